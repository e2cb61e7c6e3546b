// The emulated GPU and the precision machinery around it: the GPU's display, CRTC, command and widescreen
// state, the geometry and texture corrections with PGXP's configuration and counters, the PGXP switches,
// and PGXP's rings and shadow values.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "devices/gte_extensions.h"
#include "devices/pgxp.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_primitives.h"
#include "gpu/gpu_regs.h"
#include "gpu/renderer_diag.h"
#include "gpu/renderer_look.h"
#include "widescreen/ws_config.h"

namespace {

using ull = unsigned long long;

// Answers with one JSON object built in four appends. The first opens the root and fills the GPU's
// own part, the second opens "ws", the third and fourth fill it, and the fourth closes it. Each
// piece ends with the comma the next one relies on, so a group moved or dropped must take its
// punctuation along.
void handle_gpu_state(int id, const char*)
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const u32 gpustat = gpu_read_gpustat();  // the guest's own status read: it counts as one
    i32 h1 = 0, h2 = 0, v1 = 0, v2 = 0, hres1 = 0, hres2 = 0;
    gpu_get_crtc_debug(&h1, &h2, &v1, &v2, &hres1, &hres2);
    i32 area[6] = {};
    gpu_get_draw_area(area);
    u64 nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    int split = 0, left_age = 0, right_age = 0;
    gpu_vertical_split_debug(&split, &left_age, &right_age);
    GpuWsDebug w{};
    gpu_ws_get_debug(&w);
    // Taken after the per-class GP0 counts, so it is a separate reading and not their sum.
    const u64 writes = gpu_get_gp0_count();
    std::string reply;
    // The CRTC ranges and the first four draw-area values are cast to unsigned to match %u. The
    // last two draw-area values are the drawing offset and stay signed, because an offset can be
    // negative. "depth" and "depth24" both come from the same flag: set gives 24 and 1, clear
    // gives 15 and 0.
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,"
                  "\"screen_offset_y\":%d,\"depth\":%d,\"depth24\":%d,\"disabled\":%d,\"h_display\":[%u,%u],"
                  "\"v_display\":[%u,%u],\"hres1\":%u,\"hres2\":%u,\"gpustat\":\"0x%08X\",\"gp0_writes\":%llu,"
                  "\"gp0_nop\":%llu,\"gp0_fill\":%llu,\"gp0_draw\":%llu,\"gp0_env\":%llu,\"gp0_copy\":%llu,"
                  "\"draw_area\":[%u,%u,%u,%u],\"draw_offset\":[%d,%d],"
                  "\"vertical_split\":{\"active\":%d,\"left_age\":%d,\"right_age\":%d},",
                  id, info.x, info.y, info.width, info.height, info.center_offset, info.depth24 ? 24 : 15, info.depth24,
                  info.blanked, static_cast<u32>(h1), static_cast<u32>(h2), static_cast<u32>(v1), static_cast<u32>(v2),
                  static_cast<u32>(hres1), static_cast<u32>(hres2), gpustat, ull{writes}, ull{nop}, ull{fill},
                  ull{draw}, ull{env}, ull{copy}, static_cast<u32>(area[0]), static_cast<u32>(area[1]),
                  static_cast<u32>(area[2]), static_cast<u32>(area[3]), area[4], area[5], split, left_age, right_age);
    // "cur_frame" is printed at 64 bits while the other frame numbers here are cast to 32, so
    // compare them with its low 32 bits. The object opened here stays open until the last append.
    reply_appendf(&reply,
                  "\"ws\":{\"configured\":%d,\"active\":%d,\"game_mode\":%d,\"present_native_43\":%d,\"x_margin\":%d,"
                  "\"activation_margin\":%d,\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,\"view_anchor\":%d,"
                  "\"view_left\":%d,\"view_right\":%d,\"view_shift\":%d,\"view_padding\":[%d,%d],"
                  "\"bg2d_generations\":%u,\"cur_frame\":%llu,\"last_tag_frame\":%u,\"last_3d_frame\":%u,"
                  "\"gte_verts\":%u,\"last_world3d_frame\":%u,\"ovh_prims\":%u,\"last_ovh_frame\":%u,",
                  w.configured, w.active, w.game_mode, w.native_43, w.margin, w.activation_margin, w.squash_num,
                  w.squash_den, w.mode, w.nw_extra, w.view_anchor, w.view_left, w.view_right, w.view_shift,
                  w.view_pad_left, w.view_pad_right, w.host_bg_generation, ull{w.frame},
                  static_cast<u32>(w.last_tag_frame), static_cast<u32>(w.last_3d_frame),
                  static_cast<u32>(w.gte_prev_verts), static_cast<u32>(w.sust_world3d_frame),
                  static_cast<u32>(w.ovh_prev), static_cast<u32>(w.sust_ovh_frame));
    // The eight cone counters are matched to their names purely by position: cone[0] is "calls",
    // cone[6] is "outside_reject" and cone[7] is "queue_reject". Reordering that array changes the
    // meaning of the reply without any build error.
    reply_appendf(&reply,
                  "\"auto_ui\":{\"configured\":%d,\"in_place\":%d,\"dense\":%d,\"ot_rank\":%u,\"candidates\":%llu,"
                  "\"transforms\":%llu},\"aspect_cone\":{\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,"
                  "\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,"
                  "\"queue_reject\":%llu,\"queue_highwater\":[%u,%u,%u]},\"terrain_angle\":{\"calls\":%llu,"
                  "\"identity_43\":%llu,\"max_vanilla\":%u,\"max_widened\":%u},",
                  w.ui_configured, w.ui_in_place, w.ui_dense, static_cast<u32>(w.ui_list_rank), ull{w.ui_candidates},
                  ull{w.ui_transforms}, ull{w.cone[0]}, ull{w.cone[1]}, ull{w.cone[2]}, ull{w.cone[3]}, ull{w.cone[4]},
                  ull{w.cone[5]}, ull{w.cone[6]}, ull{w.cone[7]}, w.cone_queue_high[0], w.cone_queue_high[1],
                  w.cone_queue_high[2], ull{w.angle_calls}, ull{w.angle_identity}, w.angle_max_vanilla,
                  w.angle_max_widened);
    // The three closing braces end "backdrop", then "ws", then the root object.
    reply_appendf(&reply,
                  "\"backdrop\":{\"veto\":%d,\"eval_frame\":%u,\"rects\":%u,\"full\":%d,\"short\":%d,\"x\":[%d,%d],"
                  "\"reveal\":%d,\"canon_pct\":%u,\"left_pct\":%u,\"right_pct\":%u,\"last_short\":%u,"
                  "\"evaluations\":%llu,\"short_frames\":%llu}}}",
                  w.bd_veto, static_cast<u32>(w.bd_eval_frame), static_cast<u32>(w.bd_rect_count), w.bd_full,
                  w.bd_short, w.bd_rect_x0, w.bd_rect_x1, w.bd_reveal, static_cast<u32>(w.bd_cover_pct),
                  static_cast<u32>(w.bd_cover_left_pct), static_cast<u32>(w.bd_cover_right_pct),
                  static_cast<u32>(w.bd_last_short_frame), ull{w.bd_evaluations}, ull{w.bd_short_frames});
    debug_server_send_line(reply.c_str());
}

// Writes bare members with no braces and no comma at either end, so they can be dropped into any
// open object. handle_geom_correction puts them inside its "pgxp" object and handle_pgxp puts them
// in the root; both begin their next append with a comma.
void append_pgxp_config(std::string* out)
{
    reply_appendf(out,
                  "\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"position_fallback\":%d,"
                  "\"preserve_projection\":%d,\"culling\":%d",
                  pgxp_enabled(), pgxp_cpu_mode(), static_cast<double>(pgxp_tolerance()), pgxp_position_fallback(),
                  pgxp_preserve_projection(), pgxp_culling());
}

// Reports without changing a setting; the switches are in handle_pgxp. Two sets of counters
// appear: the outer "lookups" and misses come from the geometry correction, while the "lookups"
// inside "pgxp" come from PgxpStats, so the two need not agree.
void handle_geom_correction(int id, const char*)
{
    u32 lookups = 0, hits = 0, unrecorded = 0, ambiguous = 0;
    gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
    u64 attempts = 0, armed = 0, no_correction = 0, no_source = 0, no_depth = 0;
    gpu_texture_correction_stats(&attempts, &armed, &no_correction, &no_source, &no_depth);
    PgxpStats s{};
    pgxp_get_stats(&s);
    std::string reply;
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"texture_correction\":%d,"
                  "\"geometry_vertex_hits\":%u,\"perspective_triangles\":%u,\"texcorr\":{\"attempts\":%llu,"
                  "\"armed\":%llu,\"no_correction\":%llu,\"no_source\":%llu,\"no_depth\":%llu},\"lookups\":%u,"
                  "\"miss_unrecorded\":%u,\"miss_ambiguous\":%u,\"pgxp\":{",
                  id, gte_geometry_correction_enabled(), gpu_texture_correction_enabled(), hits,
                  static_cast<u32>(gpu_texture_correction_hits()), ull{attempts}, ull{armed}, ull{no_correction},
                  ull{no_source}, ull{no_depth}, lookups, unrecorded, ambiguous);
    append_pgxp_config(&reply);
    // Starts with a comma because append_pgxp_config leaves none behind. The final braces close
    // "word", "pgxp" and the root.
    reply_appendf(&reply,
                  ",\"lookups\":%llu,\"dataflow_hit\":%llu,\"fallback_hit\":%llu,\"native\":%llu,"
                  "\"value_mismatch\":%llu,\"trunc_reject\":%llu,\"tolerance_reject\":%llu,\"depth_only\":%llu,"
                  "\"w_valid\":%llu,\"produced\":%llu,\"swc2_stores\":%llu,\"ppp_produced\":%llu,"
                  "\"ppp_window_fallback\":%llu,\"tri_precise\":%llu,\"tri_mixed\":%llu,\"tri_native\":%llu,"
                  "\"rect_bypass\":%llu,\"rect_partial\":%llu,\"nclip_precise\":%llu,\"nclip_disagree\":%llu,"
                  "\"nclip_corrected\":%llu,\"word\":{\"lookups\":%llu,\"hit\":%llu,\"untracked\":%llu,"
                  "\"mismatch\":%llu,\"partial\":%llu,\"no_z\":%llu}}}",
                  ull{s.lookups}, ull{s.dataflow_hit}, ull{s.fallback_hit}, ull{s.native}, ull{s.value_mismatch},
                  ull{s.trunc_reject}, ull{s.tolerance_reject}, ull{s.depth_only}, ull{s.w_valid}, ull{s.produced},
                  ull{s.swc2_stores}, ull{s.ppp_produced}, ull{s.ppp_window_fallback}, ull{s.tri_precise},
                  ull{s.tri_mixed}, ull{s.tri_native}, ull{s.rect_bypass}, ull{s.rect_partial}, ull{s.nclip_precise},
                  ull{s.nclip_disagree}, ull{s.nclip_corrected}, ull{s.word_lookups}, ull{s.word_hit},
                  ull{s.word_untracked}, ull{s.word_mismatch}, ull{s.word_partial}, ull{s.word_no_z});
    debug_server_send_line(reply.c_str());
}

}  // namespace

// Reads "tolerance" as text because the integer reader used for the other options would lose the
// fraction. Returns false and leaves *out untouched when the key is missing or does not start like
// a number, so a caller can keep the setting it has. It sits outside the unnamed namespace so that
// other source files can link to it.
bool pgxp_tolerance_argument(const char* request, float* out)
{
    char text[64];
    if (!json_get_str(request, "tolerance", text, sizeof text))
        return false;
    // strtod returns 0 for text it cannot parse, which could not be told from a real 0, so the
    // first character is tested beforehand. "0.5" and ".5" pass, while "on" and "+1" are refused.
    // No range is checked here.
    if (!((text[0] >= '0' && text[0] <= '9') || text[0] == '.' || text[0] == '-'))
        return false;
    *out = static_cast<float>(std::strtod(text, nullptr));
    return true;
}

namespace {

// Changes whichever settings the request names, then reports the state. The reply is built after
// the setters have run, so it shows the values now in force, and a request that names none is a
// plain query.
void handle_pgxp(int id, const char* request)
{
    // -1 stands for "not given". A negative value therefore leaves a setting alone, 0 turns it off
    // and a positive one turns it on.
    const long geometry = json_get_int(request, "geometry", -1);
    const long texture = json_get_int(request, "texture", -1);
    // Geometry goes first so that the texture call below runs with the new geometry state. With
    // geometry=1 and no texture given, the texture setter is still called, with its current value;
    // that leaves the texture switch as it was.
    if (geometry >= 0)
        gte_geometry_correction_set(geometry ? 1 : 0);
    if (texture >= 0)
        gpu_texture_correction_set(texture ? 1 : 0);
    else if (geometry >= 0)
        gpu_texture_correction_set(gpu_texture_correction_enabled());  // PGXP's enable follows both corrections
    struct Setter {
        const char* key;
        void (*set)(int);
    };
    // These four switches share one rule, so a table of key and setter replaces four copies of the
    // test. A further on/off option needs just another row, provided its setter takes an int.
    for (const Setter& s :
         {Setter{"cpu_mode", pgxp_set_cpu_mode}, Setter{"position_fallback", pgxp_set_position_fallback},
          Setter{"preserve_projection", pgxp_set_preserve_projection}, Setter{"culling", pgxp_set_culling}}) {
        const long v = json_get_int(request, s.key, -1);
        if (v >= 0)
            s.set(v ? 1 : 0);
    }
    // A missing or refused tolerance is not an error: the old one stays, and the reply's
    // "tolerance" shows which value holds.
    float tolerance = 0;
    if (pgxp_tolerance_argument(request, &tolerance))
        pgxp_set_tolerance(tolerance);
    u64 depth_tris = 0, depth_clears = 0, seam_tris = 0;
    g_renderer_diag->pgxp_render_stats(&depth_tris, &depth_clears, &seam_tris);
    // Filled in the order the reply names them: config, area, fill, threshold, present. The
    // array's length and that order must match what the renderer writes.
    u64 reasons[5] = {};
    g_renderer_diag->pgxp_depth_clear_reasons(reasons);
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,", id);
    append_pgxp_config(&reply);
    reply_appendf(&reply,
                  ",\"suppress\":%u,\"active\":%d,\"depth_buffer\":%d,\"depth_tris\":%llu,\"depth_clears\":%llu,"
                  "\"seam_tris\":%llu,\"depth_clear_reasons\":{\"config\":%llu,\"area\":%llu,\"fill\":%llu,"
                  "\"threshold\":%llu,\"present\":%llu}}",
                  static_cast<u32>(pgxp_test_suppress_depth()), pgxp_test_active(), g_renderer_look->get_pgxp_depth(),
                  ull{depth_tris}, ull{depth_clears}, ull{seam_tris}, ull{reasons[0]}, ull{reasons[1]}, ull{reasons[2]},
                  ull{reasons[3]}, ull{reasons[4]});
    debug_server_send_line(reply.c_str());
}

// --- PGXP's rings ---

// A triangle record as the ring keeps it: 80 bytes, the fields packed in this order.
struct TriRecord {
    // The fields add up to 78 bytes: 16 up to the end of address, 8 single bytes, 12 for x and y,
    // 12 for word, 24 for px and py, and 6 for z. The last two bytes of the 80 hold nothing that
    // is read here.
    u64 seq;
    u32 frame, address;
    u8 op, pass, src[3], idx[3];
    s16 x[3], y[3];
    u32 word[3];
    i32 px[3], py[3];
    u16 z[3];
};

// Decodes one record from the ring's raw bytes. Copying field by field avoids reading wider types
// through a byte pointer that may not be aligned for them, and keeps the decoding independent of
// how the compiler pads TriRecord. Multi-byte fields are taken in the host's byte order.
TriRecord tri_record_at(const u8* r)
{
    TriRecord t{};
    std::memcpy(&t.seq, r, 8);
    std::memcpy(&t.frame, r + 8, 4);
    std::memcpy(&t.address, r + 12, 4);
    t.op = r[16];
    t.pass = r[17];
    // The byte arrays follow on from pass: src fills offsets 18 to 20 and idx 21 to 23, which puts
    // x at 24. Changing a field's size shifts the offsets after it.
    std::memcpy(t.src, r + 18, 3);
    std::memcpy(t.idx, r + 21, 3);
    std::memcpy(t.x, r + 24, 6);
    std::memcpy(t.y, r + 30, 6);
    std::memcpy(t.word, r + 36, 12);
    std::memcpy(t.px, r + 48, 12);
    std::memcpy(t.py, r + 60, 12);
    std::memcpy(t.z, r + 72, 6);
    return t;
}

// The distance from one record to the next in the ring. It has to change together with the offsets
// in tri_record_at.
constexpr u32 kTriRecordBytes = 80;

// The newest records (numbers total - 1 downwards, at most `held`) that `keep` accepts, up to `count`,
// oldest first.
template <typename Keep>
std::vector<u64> pick_newest(u64 total, u64 held, long count, Keep keep)
{
    std::vector<u64> picked;
    // Callers pass held no larger than total, so total - 1 - n cannot wrap below zero, and an
    // empty ring never calls keep. Rejected records do not use up count, so a filter that rarely
    // matches searches everything held.
    for (u64 n = 0; n < held && static_cast<long>(picked.size()) < count; ++n)
        if (keep(total - 1 - n))
            picked.push_back(total - 1 - n);
    // The search ran from new to old, so the result is turned round. With total 10, held 4, count
    // 2 and a filter that accepts all, it visits 9 and 8 and returns 8, 9.
    return std::vector<u64>(picked.rbegin(), picked.rend());
}

// Lists triangle records chosen by frame, pass and screen box. The picks are record numbers, not
// copies, so a chosen record is decoded once for the filter and again for the reply.
void handle_pgxp_tri_ring(int id, const char* request)
{
    const long frame = json_get_int(request, "frame", -1);
    const long pass = json_get_int(request, "pass", -1);
    char given[32];
    // Other edges given without "x0" have no effect. Edges left out while "x0" is present fall
    // back to -2048 and 2047.
    const bool box = json_get_str(request, "x0", given, sizeof given) != nullptr;  // the box needs "x0"
    const long x0 = json_get_int(request, "x0", -2048), y0 = json_get_int(request, "y0", -2048);
    const long x1 = json_get_int(request, "x1", 2047), y1 = json_get_int(request, "y1", 2047);
    const long count = reply_clamp(json_get_int(request, "count", 4096), 1, 16384);
    const u8* records = nullptr;
    u32 capacity = 0;
    const u64 total = pgxp_tri_ring(&records, &capacity);
    // Once the ring has wrapped, just the newest capacity records still exist. Capacity 4 and
    // total 6 leave numbers 2 to 5, with number 5 in slot 1. A null ring or zero capacity gives
    // held 0, so at() never runs and never divides by zero.
    const u64 held = records ? (total < capacity ? total : capacity) : 0;
    auto at = [&](u64 n) { return tri_record_at(records + (n % capacity) * kTriRecordBytes); };
    const std::vector<u64> picked = pick_newest(total, held, count, [&](u64 n) {
        const TriRecord t = at(n);
        // A record's pass is one byte, so the wanted pass is cut to its low 8 bits: 257 asks for
        // pass 1. Negative values switch the frame or pass test off.
        if ((frame >= 0 && t.frame != static_cast<u64>(frame)) || (pass >= 0 && t.pass != (pass & 0xFF)))
            return false;
        if (!box)
            return true;
        // One vertex inside the box is enough, and vertices on its edges count as inside. The test
        // uses the integer x and y, not px and py.
        for (int v = 0; v < 3; ++v)
            if (t.x[v] >= x0 && t.x[v] <= x1 && t.y[v] >= y0 && t.y[v] <= y1)
                return true;
        return false;
    });
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"tris\":[", id, ull{total},
                  static_cast<int>(picked.size()));
    for (size_t i = 0; i < picked.size(); ++i) {
        const TriRecord t = at(picked[i]);
        reply_appendf(&reply, "%s{\"seq\":%llu,\"f\":%u,\"a\":\"0x%08X\",\"op\":\"0x%02X\",\"pass\":%u,\"v\":[",
                      i ? "," : "", ull{t.seq}, t.frame, t.address, t.op, t.pass);
        // Vertices are arrays without names to keep long replies small. The order is idx, word, x,
        // y, px, py, src, z, and a reader of the reply depends on it.
        for (int v = 0; v < 3; ++v)
            reply_appendf(&reply, "%s[%u,\"0x%08X\",%d,%d,%d,%d,%u,%u]", v ? "," : "", t.idx[v], t.word[v], t.x[v],
                          t.y[v], t.px[v], t.py[v], t.src[v], t.z[v]);
        reply += "]}";
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// Lists store records filtered by address range, pc and frame. It works like the triangle ring,
// but the records are typed structures and can be read in place.
void handle_pgxp_store_ring(int id, const char* request)
{
    const PgxpStoreRecord* records = nullptr;
    u32 capacity = 0;
    const u64 total = pgxp_store_ring(&records, &capacity);
    // Unlike the triangle ring, which answers with an empty list, a missing store ring is reported
    // as an error. Leaving here also guarantees a nonzero capacity for the modulo below.
    if (!records || capacity == 0) {
        send_error(id, "pgxp store ring not allocated (engine never armed)");
        return;
    }
    // The range includes addr_lo and excludes addr_hi. For one word at 0x80010000, ask for addr_lo
    // 0x80010000 and addr_hi 0x80010004.
    u32 addr_lo = 0, addr_hi = 0xFFFFFFFFu, pc = 0;
    json_get_addr(request, "addr_lo", &addr_lo);
    json_get_addr(request, "addr_hi", &addr_hi);
    // Whether a pc was given is kept apart from its value, so pc 0 can be searched for as well.
    const bool by_pc = json_get_addr(request, "pc", &pc);
    const long frame = json_get_int(request, "frame", -1);
    const long count = reply_clamp(json_get_int(request, "count", 1024), 1, 65536);
    const u64 held = total < capacity ? total : capacity;
    const std::vector<u64> picked = pick_newest(total, held, count, [&](u64 n) {
        const PgxpStoreRecord& r = records[n % capacity];
        return r.address >= addr_lo && r.address < addr_hi && (!by_pc || r.pc == pc) &&
               (frame < 0 || r.frame == static_cast<u64>(frame));
    });
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"stores\":[", id, ull{total},
                  static_cast<int>(picked.size()));
    for (size_t i = 0; i < picked.size(); ++i) {
        const PgxpStoreRecord& r = records[picked[i] % capacity];
        reply_appendf(&reply,
                      "%s{\"seq\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"a\":\"0x%08X\",\"v\":\"0x%08X\",\"op\":\"0x%02X\","
                      "\"reg\":%u,\"src_live\":%u,\"src_flags\":%u,\"dst_flags\":%u,\"x16\":%d,\"y16\":%d}",
                      i ? "," : "", ull{r.sequence}, r.frame, r.pc, r.address, r.value, r.opcode, r.reg, r.source_live,
                      r.source_flags, r.destination_flags, r.x, r.y);
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// Reads consecutive shadow slots from one of three spaces and prints the key beside each, so a
// reply that stops early still shows how far it got.
void handle_pgxp_shadow(int id, const char* request)
{
    char space_text[16] = "";
    json_get_str(request, "space", space_text, sizeof space_text);
    // "gpr" selects space 1 and "gte" space 2; any other text selects space 0. Space 0 takes its
    // key from "addr", the other two from "index".
    const int space = std::strcmp(space_text, "gpr") == 0 ? 1 : std::strcmp(space_text, "gte") == 0 ? 2 : 0;
    u32 key = 0;
    if (space == 0)
        json_get_addr(request, "addr", &key);
    else
        key = static_cast<u32>(json_get_int(request, "index", 0));
    const long count = reply_clamp(json_get_int(request, "count", 1), 1, 256);
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"slots\":[", id);
    // Space 0 moves on by 4 bytes a slot and the others by one index: addr 0x80010000 with count 3
    // reads keys ending in 00, 04 and 08. The size is tested before a slot is added, so the text
    // can pass 0x6FFF by one slot and the closing brackets.
    for (long n = 0; n < count && reply.size() <= 0x6FFF; ++n, key += space == 0 ? 4 : 1) {
        int live = 0;
        u32 value = 0;
        u16 flags = 0, z = 0;
        i32 x = 0, y = 0;
        // A refused key ends the list rather than failing the request; slots already written are
        // still sent.
        if (!pgxp_debug_shadow(space, key, &live, &value, &flags, &x, &y, &z))
            break;
        reply_appendf(&reply,
                      "%s{\"key\":\"0x%08X\",\"live\":%d,\"value\":\"0x%08X\",\"flags\":%u,\"x16\":%d,\"y16\":%d,"
                      "\"z\":%u}",
                      n ? "," : "", key, live, value, flags, x, y, z);
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// Reasons 1 to 4 carry the same names as the miss counters in the "word" object of
// handle_geom_correction, so the two can be compared. Reason 0 and anything from 5 up give "?",
// which keeps the index inside the table.
const char* miss_reason_name(u8 reason)
{
    static const char* const kNames[] = {"?", "untracked", "mismatch", "partial", "no_z"};
    return reason < 5 ? kNames[reason] : "?";
}

// Sends the newest misses, oldest first. With no filter the wanted records form one unbroken
// range, so it is worked out directly instead of through pick_newest.
void handle_pgxp_miss_ring(int id, const char* request)
{
    const long count = json_get_int(request, "count", 256);
    const PgxpMissRecord* records = nullptr;
    u32 capacity = 0;
    const u64 total = pgxp_word_miss_ring(&records, &capacity);
    u64 n = records ? (total < capacity ? total : capacity) : 0;
    // A count of zero or less gives an empty list instead of being raised to 1 as in the other
    // rings. Testing the sign first also keeps a negative count from turning into a huge unsigned
    // number in the next comparison.
    if (count <= 0)
        n = 0;
    else if (static_cast<u64>(count) < n)
        n = static_cast<u64>(count);
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull{total});
    // With total 1000, capacity 256 and count 10 this runs from 990 to 999. When there is no ring
    // n is 0, so the body never touches records or divides by capacity.
    for (u64 k = total - n; k < total; ++k) {
        const PgxpMissRecord& r = records[k % capacity];
        reply_appendf(&reply,
                      "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"packet\":\"0x%08X\",\"shadow\":\"0x%08X\",\"flags\":%u,"
                      "\"live\":%u,\"reason\":\"%s\"}",
                      k > total - n ? "," : "", ull{r.sequence}, r.address, r.word, r.shadow_value, r.shadow_flags,
                      r.live, miss_reason_name(r.reason));
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// The pair of nulls marks the end, since cmd_gpu_commands hands out a bare pointer without a
// length. New commands go above it.
const DebugCommand s_gpu_commands[] = {
    {"gpu_state", handle_gpu_state},
    {"geom_correction", handle_geom_correction},
    {"pgxp", handle_pgxp},
    {"pgxp_tri_ring", handle_pgxp_tri_ring},
    {"pgxp_store_ring", handle_pgxp_store_ring},
    {"pgxp_shadow", handle_pgxp_shadow},
    {"pgxp_miss_ring", handle_pgxp_miss_ring},
    {nullptr, nullptr},
};

}  // namespace

// The table is static, so the pointer stays valid for the whole run and the caller must not free
// it.
const DebugCommand* cmd_gpu_commands() { return s_gpu_commands; }
