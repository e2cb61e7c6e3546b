// The renderers as a tool watches and steers them: the OpenGL renderer's coherence and present rings,
// the front end's present ring, the GPU timeline and the frame trace; the frame timings, the batch flush
// sites and the interpolation state; and the rendering switches and post effects, none of which is saved.
// The renderer's getters and setters park the render thread themselves, so no GL call runs here.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "debug/debug_output.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "execution/span_runs.h"
#include "framegen/frame_trace.h"
#include "framegen/gpu_timeline.h"
#include "framegen/transaction.h"
#include "frontend/present/present_ring.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/host_ticks.h"
#include "gpu/gr_backend.h"
#include "gpu/renderer_coherence.h"
#include "gpu/renderer_diag.h"
#include "gpu/renderer_look.h"
#include "gpu/renderer_passes.h"

namespace {

using ull = unsigned long long;

// ---- rings ----

template <size_t N>
const char* name_of(const char* const (&names)[N], unsigned code)
{
    // Covers two cases with "?": a code past the table's end and a code whose entry is null. N
    // comes from the array itself, so a table may grow without a change here.
    return code < N && names[code] ? names[code] : "?";
}

// The first sequence number of a walk over the newest n of total entries.
u64 ring_first(u64 total, long n) { return total > static_cast<u64>(n) ? total - static_cast<u64>(n) : 0; }

// Whether a ring walk may add another entry: the entries written after the reply's head stay below the
// command's length limit, and the first always goes in (a limit of n x 64 - 64 is 0 for one entry, which
// would answer a request for the newest entry with none).
bool ring_room(const std::string& reply, size_t head, size_t limit, bool first)
{
    return first || reply.size() - head < limit;
}

// Lists the newest n coherence events in order of sequence number, optionally leaving out those
// before a given frame.
void handle_gl_coh_ring(int id, const char* request)
{
    // The position is the event's code, so names must keep their places. Code 0 has no name and is
    // shown as "?".
    static const char* const kKinds[] = {nullptr, "flush",  "fill",    "copy_src", "copy", "draw",
                                         "pack",  "ensure", "present", "upload",   "peek", "diff"};
    const long n = reply_clamp(json_get_int(request, "n", 200), 1, 8192);
    const long frame_min = json_get_int(request, "frame_min", -1);
    // Allows about 64 characters an event: the default of 200 events gives 12,736. The lower clamp
    // of 1 on n keeps the unsigned subtraction from wrapping.
    const size_t limit = static_cast<size_t>(n) * 64 - 64;
    const u64 total = g_renderer_coherence->coh_total();
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, ull{total});
    // Measured after the opening part, so the limit applies to the events alone and does not shift
    // with the length of the id or the total.
    const size_t head = reply.size();
    bool first = true;
    for (u64 seq = ring_first(total, n); seq < total && ring_room(reply, head, limit, first); ++seq) {
        GlCohEntry e{};
        // An entry that cannot be read is skipped, so the sequence numbers in the reply may have
        // gaps; clients should go by the printed number and not by position.
        if (!g_renderer_coherence->coh_get(seq, &e))
            continue;
        // The filter works inside the newest n entries and does not reach further back to make up
        // the number: n of 200 with 150 entries before frame_min leaves 50 at most.
        if (frame_min >= 0 && e.frame < static_cast<u64>(frame_min))
            continue;
        reply_appendf(&reply, "%s[%llu,%u,\"%s\",%d,%d,%d,%d]", first ? "" : ",", ull{seq}, e.frame,
                      name_of(kKinds, e.kind), e.x0, e.y0, e.x1, e.y1);
        first = false;
    }
    reply += "]}";
    // The finished text is passed as an argument to %s. Used as the format itself, a percent sign
    // in it would be taken for a conversion.
    debug_server_send_fmt("%s", reply.c_str());
}

// Lists the newest presents of the renderer's own ring, with the same walk and length rule as the
// coherence events.
void handle_gl_present_ring(int id, const char* request)
{
    // Codes start at 0 here, without the null entry that the coherence names begin with.
    static const char* const kPaths[] = {"vram", "wide", "cpu", "blank", "interp", "stereo"};
    const long n = reply_clamp(json_get_int(request, "n", 300), 1, 4096);
    // These records print longer, so each gets 112 characters: 300 events give 33,536.
    const size_t limit = static_cast<size_t>(n) * 112 - 64;
    const u64 total = g_renderer_diag->pres_total();
    std::string reply;
    // The records carry the window layer's ticks, which the front end's tick counter reads too.
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%u,\"events\":[", id, ull{total},
                  host_ticks_ms());
    const size_t head = reply.size();
    bool first = true;
    for (u64 seq = ring_first(total, n); seq < total && ring_room(reply, head, limit, first); ++seq) {
        PresentRecord r{};
        if (!g_renderer_diag->pres_get(seq, &r))
            continue;
        // An event is an array without member names, so clients read it by position: source
        // rectangle x, y, w, h, then dx, dy, dw, dh, the probe colour, the GL error and the source
        // colour with its valid mark. Moving a value would break them silently.
        reply_appendf(&reply, "%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]",
                      first ? "" : ",", ull{seq}, r.frame, name_of(kPaths, r.path), r.ticks, r.x, r.y, r.w, r.h, r.dx,
                      r.dy, r.dw, r.dh, r.probe_r, r.probe_g, r.probe_b, r.gl_error, r.source_r, r.source_g, r.source_b,
                      r.source_valid);
        first = false;
    }
    reply += "]}";
    debug_server_send_fmt("%s", reply.c_str());
}

// Lists the front end's own record of presents, which is kept apart from the renderer's ring and
// has its own kinds and fields.
void handle_present_ring(int id, const char* request)
{
    static const char* const kKinds[] = {"blank", "native43", "wide", "canonical"};
    const long n = reply_clamp(json_get_int(request, "n", 300), 1, 4096);
    // With n at 1 the limit is 96 characters, and with the default of 300 it is 38,368.
    const size_t limit = static_cast<size_t>(n) * 128 - 32;
    const u64 total = present_ring_total();
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, ull{total});
    const size_t head = reply.size();
    bool first = true;
    for (u64 seq = ring_first(total, n); seq < total && ring_room(reply, head, limit, first); ++seq) {
        PresentRingRecord r{};
        if (!present_ring_get(seq, &r))
            continue;
        // The values are read by position here too. The 3D flag is turned into 1 or 0 to match its
        // %u.
        reply_appendf(&reply, "%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,%u,%ld,%u,%u,%u,%u]", first ? "" : ",", ull{seq},
                      r.frame, name_of(kKinds, r.kind), r.presented_width, r.display_width, r.presented_height,
                      r.ws_game_mode, r.ws_native_43, r.fallback, static_cast<long>(r.since_tag), r.margin,
                      r.gte_prev_verts, r.ovh_prev, r.saw_3d ? 1u : 0u);
        first = false;
    }
    reply += "]}";
    debug_server_send_fmt("%s", reply.c_str());
}

// Lists the timeline events of a span of frames. It scans everything the ring still keeps, since
// events are found by sequence number and not by frame.
void handle_gpu_timeline(int id, const char* request)
{
    static const char* const kKinds[] = {nullptr,  "vblank",  "disp_start",   "draw_area",    "ll_start",
                                         "ll_end", "present", "present_skip", "disp_capture", "fill"};
    constexpr int kMaxShown = 4096;
    constexpr size_t kTextLimit = 327807;
    const u64 total = gpu_timeline_total();
    // Until the ring has filled, the walk starts at event 0; later it starts where the kept part
    // begins. The test avoids an unsigned wrap.
    const u64 oldest = total > kGpuTimelineKept ? total - kGpuTimelineKept : 0;
    GpuTimelineEvent newest{}, first_kept{};
    // With no events the newest record stays zeroed, and any selects zeros for the defaults and
    // for the range in the reply.
    const bool any = total > 0 && gpu_timeline_get(total - 1, &newest);
    if (any)
        gpu_timeline_get(oldest, &first_kept);
    const long to = json_get_int(request, "to", any ? static_cast<long>(newest.frame) : 0);
    // Without arguments the span is the newest frame and the seven before it: if the newest is
    // 500, frames 493 to 500 are listed.
    long from = json_get_int(request, "from", to - 7);
    // Raising from to 0 comes before the comparison, so a negative "to" is refused while "to" at 3
    // gives frames 0 to 3.
    if (from < 0)
        from = 0;
    if (to < from) {
        send_error(id, "to < from");
        return;
    }
    std::string reply;
    // The "frames" pair tells which frames the ring still covers, not which were asked for, so a
    // client can see whether its span is still kept.
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"frames\":[%u,%u],\"events\":[", id, ull{total},
                  any ? first_kept.frame : 0u, any ? newest.frame : 0u);
    int shown = 0;
    // Ends at the ring's newest event, after 4096 shown events, or once the text has passed its
    // limit. Events outside the span are skipped without counting as shown.
    for (u64 seq = oldest; seq < total && shown < kMaxShown && reply.size() <= kTextLimit; ++seq) {
        GpuTimelineEvent e{};
        if (!gpu_timeline_get(seq, &e))
            continue;
        // Frames compare as signed numbers, so a wrapped frame counter reads as before frame 0.
        const long frame = static_cast<i32>(e.frame);
        if (frame < from || frame > to)
            continue;
        reply_appendf(&reply, "%s[%llu,%llu,%u,\"%s\",%u,%u]", shown ? "," : "", ull{seq}, ull{e.cycle}, e.frame,
                      name_of(kKinds, e.kind), static_cast<u32>(e.value), static_cast<u32>(e.value2));
        ++shown;
    }
    reply_appendf(&reply, "],\"truncated\":%s}", shown == kMaxShown ? "true" : "false");
    debug_server_send_fmt("%s", reply.c_str());
}

// Exports the trace in two calls: the first, without a buffer, yields the length, and the second
// fills a buffer of that size.
void handle_frame_trace(int id, const char* request)
{
    long max = json_get_int(request, "max", 240);
    if (max < 0)
        max = 0;
    // A request without a format gets the plain JSON export.
    char format[16] = "json";
    json_get_str(request, "format", format, sizeof format);
    // The comparison is exact, so any other word also selects the plain export; the reply echoes
    // the word the client sent.
    const bool chrome = std::strcmp(format, "chrome") == 0;
    // Both exporters have the same signature, so one pointer makes sure that the length and the
    // text come from the same one.
    auto export_to = chrome ? psx_frame_trace_to_chrome_json : psx_frame_trace_to_json;
    const s64 length = export_to(nullptr, 0, static_cast<int>(max));
    if (length <= 0) {
        send_error(id, "frame trace export failed");
        return;
    }
    // One byte more than the length leaves room for the terminator, which the %s in the reply
    // depends on. A failed allocation gives null and an error reply, not an exception.
    std::unique_ptr<char[]> trace(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
    if (!trace) {
        send_error(id, "out of memory");
        return;
    }
    // The maximum must be the same as in the measuring call, since the buffer was sized for it;
    // the capacity passed includes the terminator's byte.
    export_to(trace.get(), length + 1, static_cast<int>(max));
    // The format is echoed as the client wrote it, so it is escaped like any text of a reply.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,"
                          "\"missing\":%llu,\"format\":\"%s\",\"max\":%d,\"trace\":%s}",
                          id, psx_frame_trace_enabled(), psx_frame_trace_capacity(), ull{psx_frame_trace_committed()},
                          ull{psx_frame_trace_dropped()}, ull{psx_frame_trace_missing()},
                          reply_escape_cut(format, 96, false).c_str(), static_cast<int>(max), trace.get());
}

// ---- reports ----

// The aggregate's values in record order.
enum PerfField {
    // These enumerators are used directly as indexes into the aggregate's values, from 0 for the
    // frame count to 17 for the framebuffer creations. Inserting or moving one shifts what every
    // later name reads, so the code that fills the aggregate must change with it.
    PF_FRAMES,
    PF_TOTAL_AVG,
    PF_TOTAL_MAX,
    PF_EMU_CPU_AVG,
    PF_PRESENT_WALL_AVG,
    PF_SCENE_GPU_AVG,
    PF_SCENE_GPU_MAX,
    PF_PRESENT_GPU_AVG,
    PF_PRESENT_GPU_MAX,
    PF_PRIMS_AVG,
    PF_MIRROR_GPU_AVG,
    PF_MIRROR_GPU_MAX,
    PF_MIRROR_PASSES_AVG,
    PF_CPU_FLUSH_AVG,
    PF_CPU_WIDE_AVG,
    PF_BATCHES_AVG,
    PF_WIDE_SETS_AVG,
    PF_FBO_CREATES_AVG,
};

// The double result suits the floating-point conversions of the reply; the frame counts are cast
// to int where they are printed.
double perf_value(const GlPerfAggregate& a, PerfField f) { return static_cast<double>(a.values[f]); }

// Turns milliseconds for a group into microseconds for one member: 2 ms over 500 primitives is 4
// us. No units gives 0 rather than a division by zero.
double per_unit_us(double ms, double units) { return units > 0.0 ? 1000.0 * ms / units : 0.0; }

// Reports the renderer's timing averages three times over: for all frames, for the wide ones and
// for the 4:3 ones.
void handle_frame_perf(int id, const char*)
{
    GlPerfAggregate all{}, wide{}, narrow{};
    // The first argument picks the frames: -1 takes all, 1 the wide and 0 the others. Only the
    // first call's sample count decides whether there is anything to report.
    const i32 samples = g_renderer_diag->perf_aggregate(-1, &all);
    g_renderer_diag->perf_aggregate(1, &wide);
    g_renderer_diag->perf_aggregate(0, &narrow);
    // A wide or narrow group without frames is no error; its zeroed aggregate prints as such as
    // long as there are samples overall.
    if (samples <= 0) {
        send_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
        return;
    }
    double tex_fraction = 0.0;
    g_renderer_diag->perf_prim_split(&tex_fraction);
    // The array has nine places and the reply prints all nine by index, so its size, the format
    // and the arguments have to change together.
    u64 batch[9] = {};
    g_renderer_diag->batch_diag(batch);
    auto v = [](const GlPerfAggregate& a, PerfField f) { return perf_value(a, f); };
    std::string reply;
    // The reply is put together from four pieces, and each of the first three ends by opening the
    // object that the next one fills. The pieces cannot be reordered without breaking the nesting.
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"samples\":%d,\"wide_frames\":%d,\"frames_4_3\":%d,\"tex_frac\":%.3f,"
                  "\"ws_ablate\":%d,\"batch_diag\":[%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu],\"all\":{",
                  id, samples, static_cast<int>(v(wide, PF_FRAMES)), static_cast<int>(v(narrow, PF_FRAMES)),
                  tex_fraction, g_renderer_diag->get_ws_ablate(), ull{batch[0]}, ull{batch[1]}, ull{batch[2]},
                  ull{batch[3]}, ull{batch[4]}, ull{batch[5]}, ull{batch[6]}, ull{batch[7]}, ull{batch[8]});
    reply_appendf(&reply,
                  "\"total_ms_avg\":%.3f,\"total_ms_max\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"present_wall_ms_avg\":%.3f,"
                  "\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,"
                  "\"present_gpu_ms_max\":%.3f,\"prims_avg\":%.0f},\"wide_16_9\":{",
                  v(all, PF_TOTAL_AVG), v(all, PF_TOTAL_MAX), v(all, PF_EMU_CPU_AVG), v(all, PF_PRESENT_WALL_AVG),
                  v(all, PF_SCENE_GPU_AVG), v(all, PF_SCENE_GPU_MAX), v(all, PF_PRESENT_GPU_AVG),
                  v(all, PF_PRESENT_GPU_MAX), v(all, PF_PRIMS_AVG));
    // The wide scene time includes the mirror passes, so what remains is the canonical share: 5.0
    // ms with 1.5 ms of mirroring leaves 3.5 ms. A negative difference is printed as 0 below.
    const double canon = v(wide, PF_SCENE_GPU_AVG) - v(wide, PF_MIRROR_GPU_AVG);
    reply_appendf(&reply,
                  "\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
                  "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
                  "\"mirror_gpu_ms_avg\":%.3f,\"mirror_gpu_ms_max\":%.3f,\"canon_gpu_ms_avg\":%.3f,"
                  "\"mirror_passes_avg\":%.1f,\"mirror_pass_us\":%.3f,\"cpu_flush_ms_avg\":%.3f,"
                  "\"cpu_wide_ms_avg\":%.3f,\"batches_avg\":%.1f,\"wide_sets_avg\":%.1f,\"fbo_creates_avg\":%.2f},"
                  "\"a4_3\":{",
                  static_cast<int>(v(wide, PF_FRAMES)), v(wide, PF_TOTAL_AVG), v(wide, PF_EMU_CPU_AVG),
                  v(wide, PF_SCENE_GPU_AVG), v(wide, PF_SCENE_GPU_MAX), v(wide, PF_PRESENT_GPU_AVG),
                  v(wide, PF_PRIMS_AVG), per_unit_us(v(wide, PF_SCENE_GPU_AVG), v(wide, PF_PRIMS_AVG)),
                  v(wide, PF_MIRROR_GPU_AVG), v(wide, PF_MIRROR_GPU_MAX), canon > 0.0 ? canon : 0.0,
                  v(wide, PF_MIRROR_PASSES_AVG), per_unit_us(v(wide, PF_MIRROR_GPU_AVG), v(wide, PF_MIRROR_PASSES_AVG)),
                  v(wide, PF_CPU_FLUSH_AVG), v(wide, PF_CPU_WIDE_AVG), v(wide, PF_BATCHES_AVG),
                  v(wide, PF_WIDE_SETS_AVG), v(wide, PF_FBO_CREATES_AVG));
    // Fills the last object and closes the whole reply with it, hence the two braces at the end.
    // The mirror and wide figures appear only in the wide group.
    reply_appendf(&reply,
                  "\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
                  "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
                  "\"cpu_flush_ms_avg\":%.3f,\"batches_avg\":%.1f}}",
                  static_cast<int>(v(narrow, PF_FRAMES)), v(narrow, PF_TOTAL_AVG), v(narrow, PF_EMU_CPU_AVG),
                  v(narrow, PF_SCENE_GPU_AVG), v(narrow, PF_SCENE_GPU_MAX), v(narrow, PF_PRESENT_GPU_AVG),
                  v(narrow, PF_PRIMS_AVG), per_unit_us(v(narrow, PF_SCENE_GPU_AVG), v(narrow, PF_PRIMS_AVG)),
                  v(narrow, PF_CPU_FLUSH_AVG), v(narrow, PF_BATCHES_AVG));
    debug_server_send_line(reply.c_str());
}

// Lists where batches were flushed, as pairs of a site and its count, first for textured and then
// for flat primitives.
void handle_batch_sites(int id, const char*)
{
    constexpr int kSites = 128;
    constexpr size_t kTextLimit = 8127;
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true", id);
    for (int flat = 0; flat < 2; ++flat) {
        // Both arrays start zeroed in each round, so the flat list cannot show leftovers of the
        // textured one. Their length is passed along as the capacity.
        int sites[kSites] = {};
        u64 counts[kSites] = {};
        const int n = g_renderer_diag->batch_sites(flat, sites, counts, kSites);
        reply_appendf(&reply, ",\"%s\":[", flat ? "flat" : "tex");
        // The limit is measured on the whole reply, so both lists share one budget of 8127
        // characters and a long first list leaves less for the second.
        for (int i = 0; i < n && reply.size() <= kTextLimit; ++i)
            reply_appendf(&reply, "%s[%d,%llu]", i ? "," : "", sites[i], ull{counts[i]});
        // The bracket is closed even when the limit ended the list early, so the reply stays valid
        // JSON.
        reply += "]";
    }
    reply += "}";
    debug_server_send_line(reply.c_str());
}

// Gathers the interpolation state from two getters into one reply; it changes nothing.
void handle_gl_interp(int id, const char*)
{
    // All values start at zero, so the reply has defined numbers for whatever a getter leaves
    // untouched.
    int enabled = 0, suspended = 0, history = 0, source = 0;
    double host_hz = 0.0, target_hz = 0.0;
    u64 swaps = 0, captures = 0, duplicates = 0;
    u32 flip_period = 0;
    g_renderer_diag->interpolation_diag(&enabled, &suspended, &history, &host_hz, &target_hz, &swaps);
    g_renderer_diag->interpolation_source_diag(&source, &flip_period, &captures, &duplicates);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,"
                          "\"target_hz\":%.3f,\"swaps\":%llu,\"source\":\"%s\",\"flip_period\":%u,\"captures\":%llu,"
                          "\"duplicates\":%llu}",
                          id, enabled, suspended, history, host_hz, target_hz, ull{swaps}, source ? "flip" : "vblank",
                          flip_period, ull{captures}, ull{duplicates});
}

// ---- switches ----

// The switch argument: its value when present and 0 or more, else -1 (which only reports).
long switch_value(const char* request, const char* key) { return json_get_int(request, key, -1); }

void handle_post_aa(int id, const char* request)
{
    const long mode = switch_value(request, "mode");
    // The setter is skipped for an absent or negative mode, and the command then works as a plain
    // query.
    if (mode >= 0)
        g_renderer_look->set_post_aa(static_cast<int>(reply_clamp(mode, 0, 1L << 30)));
    // The mode is read back from the renderer, so the reply tells the setting in force even if it
    // differs from the one asked for.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"passes\":%llu,\"gpu_us\":%.1f}", id,
                          g_renderer_look->post_aa(), ull{g_renderer_diag->post_aa_passes()},
                          g_renderer_diag->post_aa_gpu_us());
}

// Any positive number counts as on and 0 as off; the frame count beside the switch lets a client
// see whether smoothing is taking place.
void handle_fmv_chroma(int id, const char* request)
{
    const long on = switch_value(request, "on");
    if (on >= 0)
        g_renderer_look->set_fmv_chroma_smoothing(on != 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"frames\":%llu}", id,
                          g_renderer_look->fmv_chroma_smoothing(), ull{g_renderer_diag->fmv_chroma_frames()});
}

void handle_accurate_blending(int id, const char* request)
{
    const long on = switch_value(request, "on");
    if (on >= 0)
        g_renderer_look->set_accurate_blending(on != 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, g_renderer_look->accurate_blending());
}

// The filter is set and read through the gr_ functions and not through the renderer's look
// interface, unlike the switches around it.
void handle_texture_filter(int id, const char* request)
{
    const long mode = switch_value(request, "mode");
    if (mode >= 0)
        gr_set_texture_filter(static_cast<int>(reply_clamp(mode, 0, 1L << 30)));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gr_texture_filter());
}

void handle_dithering(int id, const char* request)
{
    const long mode = switch_value(request, "mode");
    if (mode >= 0)
        g_renderer_look->set_dithering(static_cast<int>(reply_clamp(mode, 0, 1L << 30)));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, g_renderer_look->dithering());
}

// The mode set here is the one that frame_perf repeats as "ws_ablate", so timings can be matched
// to the setting they were taken with.
void handle_gl_ws_ablate(int id, const char* request)
{
    const long mode = switch_value(request, "mode");
    if (mode >= 0)
        g_renderer_diag->set_ws_ablate(static_cast<int>(reply_clamp(mode, 0, 1L << 30)));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, g_renderer_diag->get_ws_ablate());
}

void handle_gl_wide_fast(int id, const char* request)
{
    const long on = switch_value(request, "on");
    if (on >= 0)
        g_renderer_diag->set_wide_fast(on != 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, g_renderer_diag->get_wide_fast());
}

void handle_gl_texwin_batch(int id, const char* request)
{
    const long on = switch_value(request, "on");
    if (on >= 0)
        g_renderer_look->set_texture_window_batching(on != 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, g_renderer_look->get_texture_window_batching());
}

// One setter takes both values, so a member that is absent is filled in from the current state. A
// request with aniso 8 alone, while the mode is 1, sets 1 and 8.
void handle_texture_lod(int id, const char* request)
{
    const long mode = json_get_int(request, "mode", -1);
    const long aniso = json_get_int(request, "aniso", -1);
    // Without either member the setter is not called at all, so a query does not write the current
    // values back.
    if (mode >= 0 || aniso >= 0)
        g_renderer_look->set_texture_lod(mode >= 0 ? static_cast<int>(mode != 0) : g_renderer_look->texture_lod(),
                                         aniso >= 0 ? static_cast<int>(reply_clamp(aniso, 0, 1L << 30))
                                                    : g_renderer_look->anisotropy());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"aniso\":%d}", id, g_renderer_look->texture_lod(),
                          g_renderer_look->anisotropy());
}

// The chain a client may load: a built-in preset, the one the game configuration named, or a bare name
// in the debug folder. Any other path is refused, so the renderer's loader never reads (and reports
// parse errors of) a file the client picked elsewhere.
bool post_shader_allowed(const char* path, std::string* resolved)
{
    // These cases are taken as written and bypass the folder check: an empty path, a preset's name
    // and an exact match with the configured chain. The test that the configured text is not empty
    // keeps an unset configuration from matching.
    if (!*path || g_renderer_look->postfx_builtin_preset(path) ||
        (!video_state().video_post_shader.empty() && video_state().video_post_shader == path)) {
        *resolved = path;
        return true;
    }
    std::string error;
    // What remains must pass as a debug folder name, and resolved then holds the full path. The
    // error text stays here, because the caller answers "bad path" in its place.
    return debug_output_path(path, resolved, &error);
}

// Loads a chain when a path is given, then reports the chain in use. Without a path it only
// reports.
void handle_post_shader(int id, const char* request)
{
    char path[512];
    if (json_get_str(request, "path", path, sizeof path)) {
        std::string resolved;
        if (!post_shader_allowed(path, &resolved)) {
            send_error(id, "bad path");
            return;
        }
        // The renderer gets the resolved path and not the client's text, since a bare name means a
        // file in the debug folder.
        g_renderer_look->set_post_shader(resolved.c_str());
    }
    char report[1536];
    // The report is read after the change, so an error here does not undo it: the new chain stays
    // set although the client gets no report.
    if (!g_renderer_diag->post_shader_debug(report, sizeof report) || !report[0]) {
        send_error(id, "post shader diagnostics exceed response capacity");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"loaded\":%d,%s}", id, g_renderer_look->post_shader_loaded(),
                          report);
}

// A decimal argument: the member's number, -1 when it is absent and 0 when it is no number.
float decimal_argument(const char* request, const char* key)
{
    char text[64];
    if (!json_get_str(request, key, text, sizeof text))
        return -1.0f;
    // strtod leaves end at the start of the text when it found no number, which is what tells
    // "abc" from a written 0. Text after a number is ignored, so "0.5x" gives 0.5.
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end == text ? 0.0f : static_cast<float>(value);
}

// Hands the arguments to the renderer and prints what it reports back. An absent strength,
// threshold or time is passed on as -1, so the meaning of a negative value is decided there and
// not here.
void handle_bloom(int id, const char* request)
{
    const float strength = decimal_argument(request, "strength");
    const float threshold = decimal_argument(request, "threshold");
    const long time = json_get_int(request, "time", -1);
    BloomDebugInfo info{};
    g_renderer_diag->bloom_debug(strength, threshold, static_cast<float>(time), &info);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"strength\":%.3f,\"threshold\":%.3f,\"passes\":%llu,\"timed\":%llu,"
                          "\"us_mean\":%.1f,\"gen_timed\":%llu,\"gen_us_mean\":%.1f,\"reused\":%llu}",
                          id, static_cast<double>(info.strength), static_cast<double>(info.threshold), ull{info.runs},
                          ull{info.timed_runs}, info.mean_us, ull{info.timed_generated_runs}, info.generated_mean_us,
                          ull{info.reused});
}

// ---- render passes ----

std::string pass_admission_json(const RenderPassPlanDiag& a)
{
    // The result is a complete JSON object, which render_pass_stats places in its reply as it is.
    std::string out;
    reply_appendf(&out,
                  "{\"plans\":%llu,\"frame\":%llu,\"zero_credit_refusals\":%llu,\"idle_ms\":%.3f,\"present_ms\":%.3f,"
                  "\"prior_pass_ms\":%.3f,\"present_reserve_ms\":%.3f,\"spare_ms\":%.3f,\"frame_ms\":%.3f,"
                  "\"cost_ms\":%.3f,\"budget_ms\":%.3f,\"wanted\":%u,\"planned\":%u}",
                  ull{a.plans}, ull{a.frame}, ull{a.zero_credit_refusals}, a.idle_ms, a.present_ms, a.prior_pass_ms,
                  a.present_reserve_ms, a.spare_ms, a.frame_ms, a.cost_ms, a.budget_ms, a.wanted, a.planned);
    return out;
}

// The failure's texts come from the renderer and the pass machinery; they are escaped like any reply text.
std::string pass_failure_json(const RenderPassAttempt& f)
{
    // Without a reason there is no failure to describe, and the member's value is a bare null that
    // a client can test for.
    if (!f.reason || !f.reason[0])
        return "null";
    std::string out;
    // This piece ends with a comma and leaves the object open; the next one adds "gl" and closes
    // both levels.
    reply_appendf(&out,
                  "{\"reason\":\"%s\",\"attempt\":%llu,\"plan\":%llu,\"guest_cycle\":%llu,\"status\":%u,"
                  "\"alpha_q16\":%u,\"struct_size\":%u,\"rect\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u},",
                  reply_escape_cut(f.reason, 512, false).c_str(), ull{f.attempt}, ull{f.plan}, ull{f.guest_cycle},
                  static_cast<unsigned>(f.status), f.alpha_q16, f.struct_size, f.x, f.y, f.w, f.h);
    // Its reason and resource are cut to 512 characters each, so a long text from the renderer
    // cannot swell the reply.
    reply_appendf(&out,
                  "\"gl\":{\"reason\":\"%s\",\"resource\":\"%s\",\"status\":%u,\"active\":%d,\"open_gen\":%d,"
                  "\"generation\":%d,\"valid\":%d,\"promoted\":%d,\"hr_scale\":%d,\"out_scale\":%d,"
                  "\"source_path\":%d,\"wide\":%d,\"requested_w\":%d,\"requested_h\":%d,\"capture_w\":%d,"
                  "\"capture_h\":%d,\"generation_rect\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d},\"fbo_status\":%u,"
                  "\"gl_error_before\":%u,\"gl_error\":%u}}",
                  reply_escape_cut(f.gl.reason, 512, false).c_str(),
                  reply_escape_cut(f.gl.resource, 512, false).c_str(), f.gl.status, f.gl.active, f.gl.open_gen,
                  f.gl.generation, f.gl.valid, f.gl.promoted, f.gl.hr_scale, f.gl.out_scale, f.gl.source_path,
                  f.gl.wide, f.gl.requested_w, f.gl.requested_h, f.gl.capture_w, f.gl.capture_h,
                  f.gl.generation_rect[0], f.gl.generation_rect[1], f.gl.generation_rect[2], f.gl.generation_rect[3],
                  f.gl.fbo_status, f.gl.gl_error_before, f.gl.gl_error);
    return out;
}

// "status" and "local_status" are the transaction's admission codes of plain passes and local views, as
// the mods' status calls answer them: 0 ready, else why a pass of that kind would be refused now.
void handle_render_pass_stats(int id, const char*)
{
    // Collects everything before any text is built. The structures start zeroed, so fields that a
    // getter leaves alone print as 0.
    RenderPassStats s{};
    render_pass_get_stats(&s);
    RenderPassGlDiag g{};
    g_renderer_passes->pass_diag(&g);
    RenderPassPlanDiag admission{};
    g_renderer_passes->pass_plan_diag(&admission);
    DirtyRamSpanFailure span{};
    dirty_ram_span_last_failure(&span);
    u64 image_bytes = 0;
    // One call gives two results: the number of textures as the return value and their bytes
    // through the pointer.
    const int image_textures = g_renderer_passes->pass_image_textures(&image_bytes);
    // The detail is a fixed array: read it only up to its end, terminated or not.
    const std::string detail(s.last_abort_detail, strnlen(s.last_abort_detail, sizeof s.last_abort_detail));
    std::string reply;
    // The six drop counters are stored by index, and the format gives them their names: 0 spu, 1
    // cd, 2 timer, 3 dma, 4 gpu, 5 other. Changing the order of either side would mislabel them
    // without an error.
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"plans\":%llu,\"planned\":%llu,\"wanted\":%llu,\"refused\":%llu,"
                  "\"passes\":%llu,\"aborted\":%llu,\"discarded\":%llu,\"watchdog\":%llu,\"vram_leaks\":%llu,"
                  "\"nesting_repairs\":%llu,\"device_reads\":%llu,\"last_device_read\":\"0x%08X\","
                  "\"last_device_read_width\":%u,\"verify_checks\":%llu,\"verify_mismatch\":%llu,\"dropped\":{"
                  "\"spu\":%llu,\"cd\":%llu,\"timer\":%llu,\"dma\":%llu,\"gpu\":%llu,\"other\":%llu},",
                  id, ull{s.plans}, ull{s.planned}, ull{s.wanted}, ull{s.refused}, ull{s.passes}, ull{s.aborted},
                  ull{s.discarded}, ull{s.watchdog}, ull{s.vram_leaks}, ull{s.nesting_repairs}, ull{s.device_reads},
                  s.last_device_read, s.last_device_read_width, ull{s.verify_checks}, ull{s.verify_mismatch},
                  ull{s.dropped[0]}, ull{s.dropped[1]}, ull{s.dropped[2]}, ull{s.dropped[3]}, ull{s.dropped[4]},
                  ull{s.dropped[5]});
    reply_appendf(&reply,
                  "\"last_pass_ms\":%.3f,\"avg_pass_ms\":%.3f,\"avg_begin_ms\":%.3f,\"avg_guest_ms\":%.3f,"
                  "\"avg_end_ms\":%.3f,\"avg_restore_ms\":%.3f,\"guest_cycles_last\":%llu,\"disabled\":%d,",
                  s.last_pass_ms, s.avg_pass_ms, s.avg_begin_ms, s.avg_guest_ms, s.avg_end_ms, s.avg_restore_ms,
                  ull{s.guest_cycles_last}, s.disabled);
    // Figures kept by the renderer, from g and its own counters, whereas the pieces before came
    // from the pass statistics in s. Each piece ends with a comma for the next.
    reply_appendf(
        &reply,
        "\"promotions\":%llu,\"pass_presents\":%llu,\"blended_presents\":%llu,\"expired\":%llu,"
        "\"late_presents\":%llu,\"unmatched_flips\":%llu,\"early_presents\":%llu,\"cost_us\":%llu,"
        "\"cost_rewarms\":%llu,\"frame_images\":%llu,\"journaled\":%llu,\"image_textures\":%u,"
        "\"image_bytes\":%llu,\"status\":%u,\"backups_reused\":%llu,",
        ull{g.promotions}, ull{g.pass_presents}, ull{g.blended_presents}, ull{g.expired}, ull{g.late_presents},
        ull{g.unmatched_flips}, ull{g.early_presents}, ull{g.cost_us}, ull{g.cost_rewarms}, ull{g.frame_images},
        ull{g_renderer_passes->pass_journaled()}, static_cast<unsigned>(image_textures), ull{image_bytes},
        static_cast<unsigned>(transaction_status(RP_KIND_PLAIN)), ull{g_renderer_passes->pass_backups_reused()});
    reply_appendf(&reply,
                  "\"pass_attempts\":%llu,\"argument_refused\":%llu,\"status_refused\":%llu,\"begin_refused\":%llu,"
                  "\"checkpoint_refused\":%llu,\"spans\":%llu,\"span_failures\":%llu,\"local_views\":%llu,"
                  "\"local_attempts\":%llu,\"local_status\":%u,",
                  ull{s.pass_attempts}, ull{s.argument_refused}, ull{s.status_refused}, ull{s.begin_refused},
                  ull{s.checkpoint_refused}, ull{s.spans}, ull{s.span_failures}, ull{s.local_views},
                  ull{s.local_attempts}, static_cast<unsigned>(transaction_status(RP_KIND_LOCAL_VIEW)));
    // The two helpers return finished JSON and go in without quotes, while the abort detail is
    // plain text, quoted and escaped. The temporary strings live until the call has ended, so
    // their c_str() pointers stay good.
    reply_appendf(&reply,
                  "\"admission\":%s,\"last_failure\":%s,\"last_abort_detail\":\"%s\",\"span_fail\":{\"reason\":%u,"
                  "\"pc\":\"0x%08X\",\"start\":\"0x%08X\",\"stop\":\"0x%08X\",\"ra\":\"0x%08X\",\"after\":\"0x%08X\","
                  "\"insns\":%llu}}",
                  pass_admission_json(admission).c_str(), pass_failure_json(s.last_failure).c_str(),
                  render_pass_escape_detail(detail.c_str()).c_str(), span.kind, span.pc, span.start, span.end, span.ra,
                  span.offending_pc, ull{span.instructions});
    debug_server_send_fmt("%s", reply.c_str());
}

// Arms a dump of the coming passes into a named folder. A count of zero or less, or one without a
// usable name, leaves the folder empty.
void handle_render_pass_dump(int id, const char* request)
{
    long count = 0;
    char name[400];
    // Nothing is sent on this path, so the helper has to answer a bad request itself; it gets the
    // id for that.
    if (!reply_dump_arguments(id, request, &count, name, sizeof name))
        return;
    std::string folder;
    // The folder is made only when there is something to dump, so a request that disarms the dump
    // creates nothing.
    if (count > 0 && name[0]) {
        // The folder is a bare name that the dump makes inside the debug folder, never a path of the client's.
        std::string error;
        if (!debug_output_folder(name, &folder, &error)) {
            send_error(id, error.c_str());
            return;
        }
    }
    // Any count that is not positive arms with 0. A positive one is held to 2 to the power 30, so
    // that the cast to int keeps its value.
    g_renderer_passes->pass_dump_arm(folder.c_str(), count > 0 ? static_cast<int>(reply_clamp(count, 1, 1L << 30)) : 0);
    // Echoes the client's count, negative ones included, clamped on both sides to fit the %d.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id,
                          static_cast<int>(reply_clamp(count, -(1L << 30), 1L << 30)));
}

// Unlike the switches above, this one has no pure query: a request without "on" turns the refusal
// on, and 0 has to be sent to lift it.
void handle_render_pass_refuse(int id, const char* request)
{
    const int on = json_get_int(request, "on", 1) != 0;
    g_renderer_passes->pass_force_refuse(on);
    // The status is asked for after the switch has been set, so the reply shows the admission code
    // under the new setting.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"status\":%u}", id, on,
                          static_cast<unsigned>(transaction_status(RP_KIND_PLAIN)));
}

// The command has nothing to run in this build; a client is told so rather than left with a connection
// that closes without a line.
void handle_synth_recurse(int id, const char*) { send_error(id, "synth_recurse does nothing in this build"); }

// Maps command names to handlers up to the null pair. A handler that is not listed here cannot be
// reached, since the functions are local to this source.
const DebugCommand s_renderer_commands[] = {
    {"gl_coh_ring", handle_gl_coh_ring},
    {"gl_present_ring", handle_gl_present_ring},
    {"present_ring", handle_present_ring},
    {"gpu_timeline", handle_gpu_timeline},
    {"frame_trace", handle_frame_trace},
    {"frame_perf", handle_frame_perf},
    {"batch_sites", handle_batch_sites},
    {"gl_interp", handle_gl_interp},
    {"post_aa", handle_post_aa},
    {"post_shader", handle_post_shader},
    {"fmv_chroma", handle_fmv_chroma},
    {"texture_lod", handle_texture_lod},
    {"accurate_blending", handle_accurate_blending},
    {"texture_filter", handle_texture_filter},
    {"bloom", handle_bloom},
    {"dithering", handle_dithering},
    {"gl_ws_ablate", handle_gl_ws_ablate},
    {"gl_wide_fast", handle_gl_wide_fast},
    {"gl_texwin_batch", handle_gl_texwin_batch},
    {"render_pass_stats", handle_render_pass_stats},
    {"render_pass_dump", handle_render_pass_dump},
    {"render_pass_refuse", handle_render_pass_refuse},
    {"synth_recurse", handle_synth_recurse},
    {nullptr, nullptr},
};

}  // namespace

// The server side gets the table through this function, as the array itself has internal linkage.
// It is static data, valid for the whole run.
const DebugCommand* cmd_renderer_commands() { return s_renderer_commands; }

// Stands outside the unnamed namespace, so other sources can link to it. render_pass_stats calls
// it further up, so its declaration has to come from a header and must match this signature.
std::string render_pass_escape_detail(const char* detail)
{
    // The escaped text stays within 1,151 characters and a terminator, and no escape is ever cut.
    return reply_escape_cut(detail, 1151, false);
}
