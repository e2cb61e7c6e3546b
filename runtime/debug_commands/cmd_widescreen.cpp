// The widescreen machinery and the mods: one aspect-cone site's counters, the margin override, the HUD
// tag-rectangle mode, the tag and role statistics, the counters mods register and the commands they
// register; the backdrop margin and the debug gate of its stretch, the far-depth threshold, the dome
// expansion and its probe, the census of widened primitives, native widescreen, the backdrop stretch and
// ring, the automatic UI groups, one title's background column fix and the NCLIP statistics. Nothing here
// is saved.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/frame_count.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "devices/gte_extensions.h"
#include "devices/gte_nclip_precise.h"
#include "execution/interpreter_ws.h"
#include "frontend/present/mod_presentation.h"
#include "gpu/gpu_primitives.h"
#include "gpu/renderer_diag.h"
#include "mods/mod_counters.h"
#include "platform/json_escape.h"
#include "platform/output_names.h"
#include "psx_mod_plugin.h"
#include "widescreen/ws_auto_cull.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_bg2d.h"
#include "widescreen/ws_census.h"
#include "widescreen/ws_cone_sites.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_cull_sites.h"
#include "widescreen/ws_linked_list.h"
#include "widescreen/ws_tags.h"

namespace {

using ull = unsigned long long;

// Finds one site by its guest address. An unknown site is an error and not a row of zeros, so a
// tool can tell "not configured" from "not yet reached".
void handle_ws_aspect_cone_site(int id, const char* request)
{
    u32 address = 0;
    if (!json_get_addr(request, "address", &address)) {
        send_error(id, "missing address");
        return;
    }
    u32 record[18] = {};  // the address, a spare word, then eight u64 counters
    // The mask drops the top three address bits, so the cached and uncached views of an address
    // find the same site: 0x80012340 and 0xA0012340 both become 0x00012340.
    if (!gpu_ws_get_aspect_cone_site_debug(address & 0x1FFFFFFFu, record)) {
        send_error(id, "aspect-cone site not configured");
        return;
    }
    // The counters begin at word 2 of an array aligned for u32 alone, so they are copied out
    // instead of being read through a u64 pointer. Eight of them take words 2 to 17, which uses up
    // the 18.
    u64 c[8];
    std::memcpy(c, record + 2, sizeof c);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,"
                          "\"vanilla_keep\":%llu,\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,"
                          "\"outside_reject\":%llu,\"queue_reject\":%llu}",
                          id, record[0], ull{c[0]}, ull{c[1]}, ull{c[2]}, ull{c[3]}, ull{c[4]}, ull{c[5]}, ull{c[6]},
                          ull{c[7]});
}

// Values of 0 and above force a margin, so 0 forces none at all, while -1 removes the override.
// The default of -2 lies below both and stands for a missing value.
void handle_ws_margin(int id, const char* request)
{
    const long value = json_get_int(request, "value", -2);
    if (value < -1) {
        send_error(id, "missing value (>=0 to force, -1 to clear)");
        return;
    }
    gpu_ws_set_margin_override(static_cast<int>(value));
    // Read back after the override is set. In the reply "override" echoes the request, while the
    // margins and "active" are what the widescreen code reports.
    GpuWsDebug w{};
    gpu_ws_get_debug(&w);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"override\":%ld,\"x_margin\":%d,\"activation_margin\":%d,\"active\":%d}", id, value,
        w.margin, w.activation_margin, w.active);
}

// A negative or missing value is refused, and any positive one counts as 1, so the reply shows the
// normalised flag.
void handle_ws_hud_mode(int id, const char* request)
{
    const long tag_rects = json_get_int(request, "tag_rects", -1);
    if (tag_rects < 0) {
        send_error(id, "missing tag_rects (0|1)");
        return;
    }
    gpu_ws_set_nw_hud_tag_rects(tag_rects ? 1 : 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, tag_rects ? 1 : 0);
}

// Returns a complete object, braces included, so the caller can place it directly after a member
// name.
std::string tag_stats_json(const WsTagStats& s)
{
    std::string text;
    reply_appendf(&text,
                  "{\"tag_calls\":%llu,\"tag_rejected\":%llu,\"hit\":%llu,\"stale\":%llu,\"guard_mismatch\":%llu,"
                  "\"last_tag_frame\":%u,\"last_hit_frame\":%u}",
                  ull{s.tag_calls}, ull{s.rejected}, ull{s.hits}, ull{s.stale}, ull{s.guard_mismatches},
                  s.last_tag_frame, s.last_hit_frame);
    return text;
}

// Four sets of the same counters in one reply. The current frame number goes with them, so the
// last-tag and last-hit frames can be read as ages.
void handle_ws_tag_stats(int id, const char*)
{
    WsTagStats hud{}, background{}, hud_roles{}, world_roles{};
    gpu_ws_get_tag_stats(&hud, &background);
    gpu_ws_get_role_stats(&hud_roles, &world_roles);
    // The temporary strings live until the end of this full statement, so their c_str() pointers
    // are valid for the whole send.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"hud\":%s,\"background\":%s,\"hud_roles\":%s,"
                          "\"world_roles\":%s}",
                          id, ull{s_frame_count}, tag_stats_json(hud).c_str(), tag_stats_json(background).c_str(),
                          tag_stats_json(hud_roles).c_str(), tag_stats_json(world_roles).c_str());
}

void handle_mod_counters(int id, const char*)
{
    const char* names[kModCounterCapacity] = {};
    u64 totals[kModCounterCapacity] = {};
    u64 last_vblanks[kModCounterCapacity] = {};
    u64 overflow = 0;
    const int registered = psx_mod_counters_snapshot(names, totals, last_vblanks, kModCounterCapacity, &overflow);
    // The snapshot's count is capped before it is used as a bound, so the loop stays inside the
    // three arrays even if the count exceeds their capacity.
    const int listed = registered < kModCounterCapacity ? registered : kModCounterCapacity;
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"counters\":[", id, ull{s_frame_count});
    for (int i = 0; i < listed; ++i) {
        // "last_frame" carries the counter's last vblank number. The name is registered by a mod,
        // so it is escaped and cut before it enters the JSON text.
        reply_appendf(&reply, "%s{\"name\":\"%s\",\"count\":%llu,\"last_frame\":%llu}", i ? "," : "",
                      reply_escape_cut(names[i], 94, true).c_str(), ull{totals[i]}, ull{last_vblanks[i]});
    }
    reply_appendf(&reply, "],\"overflow\":%llu}", ull{overflow});
    debug_server_send_line(reply.c_str());
}

// Runs a command that a mod registered under "name" and returns its number and text. An empty name
// is refused just like a missing one.
void handle_mod_cmd(int id, const char* request)
{
    char name[64] = "";
    if (!json_get_str(request, "name", name, sizeof name) || !name[0]) {
        send_error(id, "name required");
        return;
    }
    // The buffer starts zeroed and the read's result is ignored, so a request without "args" hands
    // the mod an empty string.
    std::vector<char> args(1024, '\0');
    json_get_str(request, "args", args.data(), static_cast<unsigned>(args.size()));
    std::vector<char> text(1024, '\0');
    const int result = psx_mod_run_command(name, args.data(), text.data(), static_cast<int>(text.size()));
    // The value -1 is reserved for a name that is not registered. Other negative results are the
    // command's own and go back as "result".
    if (result == -1) {
        send_error(id, "unknown mod command");
        return;
    }
    // The mod writes into this buffer, and the last byte is forced to zero so that reading the
    // reply stops inside it even if the mod filled all 1024 bytes.
    text.back() = '\0';
    // The cut of 2046 leaves two characters for each of the 1023 possible bytes, enough for a text
    // made up entirely of quotes or backslashes.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"result\":%d,\"reply\":\"%s\"}", id, result,
                          reply_escape_cut(text.data(), 2046, true).c_str());
}

// "m" or "t" given as this leaves the value as it is.
constexpr long kKeepValue = -123456789;

// A hexadecimal argument (a bare decimal keeps its value); false when absent.
bool hex_argument(const char* request, const char* key, u32* out)
{
    char text[40];
    // Returns before *out is written, so a caller may reuse one variable for several keys as long
    // as it checks the result.
    if (!json_get_str(request, key, text, sizeof text))
        return false;
    const char* p = text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? text + 2 : text;
    *out = static_cast<u32>(std::strtoul(p, nullptr, 16));
    return true;
}

// The test for -2 must come before the one for negatives, which would otherwise claim it. So -2 is
// "adaptive", -1 is "whole-row", 0 is "off" and 24 is "widen-cols".
const char* backdrop_margin_name(i32 margin)
{
    return margin == -2 ? "adaptive" : margin < 0 ? "whole-row" : margin == 0 ? "off" : "widen-cols";
}

// Negative margins have meanings of their own, so absence is marked by kKeepValue and not by -1. A
// request without "m" changes nothing and reports the margin in force.
void handle_ws_backdrop_margin(int id, const char* request)
{
    const long m = json_get_int(request, "m", kKeepValue);
    if (m != kKeepValue)
        g_ws_bd_margin = static_cast<i32>(m);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, g_ws_bd_margin,
                          backdrop_margin_name(g_ws_bd_margin));
}

// Each argument is optional and changes its own setting; a request with none only reports. A mode
// of 0 or more has a side effect: it also sets the stretch and its phase mode to 1, and mode 0
// does not undo that.
void handle_ws_dbg_stretch(int id, const char* request)
{
    const long mode = json_get_int(request, "mode", -1);
    const long pct = json_get_int(request, "pct", -1);
    if (mode >= 0) {
        g_dbg_mode = static_cast<i32>(mode);
        g_ws_bd_stretch_on = 1;  // the gate acts on the stretch through the phase gate
        g_ws_bd_phase_mode = 1;
    }
    if (pct >= 0)
        g_ws_bd_stretch_pct = static_cast<i32>(pct);
    // Shared by the three arguments below, which is sound because each use follows a successful
    // read. The two address bounds keep 29 bits and the clut value 16.
    u32 value = 0;
    if (hex_argument(request, "lo", &value))
        g_dbg_lo = value & 0x1FFFFFFFu;
    if (hex_argument(request, "hi", &value))
        g_dbg_hi = value & 0x1FFFFFFFu;
    if (hex_argument(request, "clut", &value))
        g_dbg_clut = value & 0xFFFFu;
    // The record describes the last present, so a setting changed by this request shows its effect
    // in "applied" only on a later call.
    GlBackdropFrame backdrop{};
    g_renderer_diag->backdrop_frame(&backdrop);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\","
                          "\"clut\":\"%04x\",\"matched\":%d,\"matched_tagged\":%d,\"applied\":%d}",
                          id, g_dbg_mode, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_dbg_lo, g_dbg_hi, g_dbg_clut,
                          g_dbg_match_n, g_dbg_match_tagged, backdrop.applied);
}

// Sets the threshold if "t" is given, then reports the depth statistics with the threshold read
// back. Any integer except the keep marker is passed on.
void handle_ws_far_threshold(int id, const char* request)
{
    const long t = json_get_int(request, "t", kKeepValue);
    if (t != kKeepValue)
        gte_ws_set_far_threshold(static_cast<int>(t));
    int sz_min = 0, sz_max = 0, count = 0, far = 0;
    gte_ws_get_sz_stats(&sz_min, &sz_max, &count, &far);
    // With no samples there is no smallest depth, so "sz_min" is sent as 0 whatever the statistics
    // hold; "sz_n" at 0 tells that case from a real depth of 0.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,\"sz_n\":%u,\"sz_far\":%u}", id,
        gte_ws_get_far_threshold(), count ? sz_min : 0, sz_max, static_cast<u32>(count), static_cast<u32>(far));
}

// The defaults act as a command, not as a query: an empty request turns the expansion on at 16/9.
// The reply repeats the values passed on.
void handle_ws_dome(int id, const char* request)
{
    const int on = json_get_int(request, "on", 1) != 0 ? 1 : 0;
    const long num = json_get_int(request, "num", 16);
    const long den = json_get_int(request, "den", 9);
    gte_ws_set_dome_expand(on, static_cast<int>(num), static_cast<int>(den));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%ld,\"den\":%ld}", id, on, num, den);
}

void handle_ws_dome_probe(int id, const char* request)
{
    const long on = json_get_int(request, "on", -1);
    // Without "on" the probe's state is left alone and the request only dumps the table. The
    // threshold is read only together with "on", and -1 is passed when it is missing.
    if (on >= 0)
        gte_dome_probe(static_cast<int>(on), static_cast<int>(json_get_int(request, "thr", -1)));
    constexpr int kEntries = 48;
    u32 sites[kEntries] = {}, counts[kEntries] = {}, depths[kEntries] = {};
    const int n = gte_dome_probe_dump(sites, counts, depths, kEntries);
    // Left uninitialised because pass i of the loop fills places 0 to i, so no place is read
    // before it is written.
    int order[kEntries];
    // Sorts indices and leaves the three arrays as they are, so they stay in step. Counts 5, 9, 9
    // give the order 0, then 1 0, then 1 2 0: the strict comparison stops the second 9 behind the
    // first.
    for (int i = 0; i < n; ++i) {
        // Insertion by hit count, largest first; equal counts keep their order.
        int at = i;
        while (at > 0 && counts[order[at - 1]] < counts[i]) {
            order[at] = order[at - 1];
            --at;
        }
        order[at] = i;
    }
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[", id, n);
    // The size test may drop entries from the end, which are those with the fewest hits because of
    // the sort. "n" keeps the full number of entries, so the cut can be seen.
    for (int k = 0; k < n && reply.size() < 4016; ++k)
        reply_appendf(&reply, "%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%d}", k ? "," : "", sites[order[k]],
                      counts[order[k]], static_cast<int>(depths[order[k]]));
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// Two uses in one command: "action" with on or off switches the recording, and anything else, a
// missing action included, is taken as a dump that needs both start and end.
void handle_ws_census(int id, const char* request)
{
    char action[16] = "";
    json_get_str(request, "action", action, sizeof action);
    const std::string which = action;
    // Read before the switch, so the reply to on or off gives the sequence number from before the
    // change. The dump reply reads it afresh.
    const unsigned long long seq = gpu_ws_census_seq();
    if (which == "on" || which == "off") {
        gpu_ws_census_set(which == "on" ? 1 : 0);
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, which == "on" ? 1 : 0, seq);
        return;
    }
    const long start = json_get_int(request, "start", -1);
    const long end = json_get_int(request, "end", -1);
    if (start < 0 || end < 0) {
        send_error(id, "missing start/end (or action on|off)");
        return;
    }
    // The default name stays in place when the request has no "out".
    char out[256] = "psx_census.csv";
    json_get_str(request, "out", out, sizeof out);
    // The dump goes only into the census folder, under a bare name.
    if (!platform_bare_file_name(out)) {
        send_error(id, "bad path");
        return;
    }
    const int rows = gpu_ws_census_dump(static_cast<u32>(start), static_cast<u32>(end), out);
    // Only a negative number is a failure; 0 rows is a valid dump of a range that holds nothing.
    if (rows < 0) {
        send_error(id, "census dump: cannot open file");
        return;
    }
    // A bare file name can still contain characters that JSON must escape, such as a quote, so the
    // name is escaped before it is placed in the reply.
    std::string escaped;
    json_escape_append(&escaped, out);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%d,\"path\":\"%s\",\"seq\":%llu}", id, rows, escaped.c_str(),
                          static_cast<unsigned long long>(gpu_ws_census_seq()));
}

// The two switches are independent, and a missing or negative one is left as it is. The state is
// read after both are applied, so the same command serves as a query.
void handle_ws_nw(int id, const char* request)
{
    const long on = json_get_int(request, "on", -1);
    const long correction = json_get_int(request, "projection_correction", -1);
    if (on >= 0)
        psx_ws_set_native_wide(on ? 1 : 0);
    if (correction >= 0)
        psx_mod_set_native_wide_projection_correction(correction ? 1 : 0);
    GpuWsDebug w{};
    gpu_ws_get_debug(&w);
    u64 vertices = 0;
    // One call gives two values: the returned state of the correction and, through the pointer,
    // the number of vertices.
    const int corrected = gpu_ws_native_wide_projection_correction(&vertices);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d,"
                          "\"projection_correction\":%d,\"projection_vertices\":%llu,\"nclip_rescues\":%llu,"
                          "\"oversize_triangles\":%llu}",
                          id, psx_ws_get_native_wide(), w.mode, w.nw_extra, corrected, ull{vertices},
                          ull{gpu_ws_native_wide_nclip_rescues()},
                          ull{g_renderer_diag->wide_triangle_recovery_count()});
}

// Sets up to four globals through a table of keys and pointers, so a further setting needs one
// more row and a member in the reply.
void handle_ws_backdrop_stretch(int id, const char* request)
{
    struct Setting {
        const char* key;
        i32* value;
    };
    for (const Setting& s : {Setting{"on", &g_ws_bd_stretch_on}, Setting{"pct", &g_ws_bd_stretch_pct},
                             Setting{"thresh", &g_ws_bd_phase_thresh}, Setting{"mode", &g_ws_bd_phase_mode}}) {
        // -1 stands for absent and negatives are skipped, so these settings cannot be made
        // negative from here.
        const long v = json_get_int(request, s.key, -1);
        if (v >= 0)
            *s.value = static_cast<i32>(v);
    }
    // What the last present did with the backdrop, as the renderer published it.
    GlBackdropFrame backdrop{};
    g_renderer_diag->backdrop_frame(&backdrop);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{\"applied\":%d,"
        "\"prims\":%d,\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,\"bd_lo\":\"%08x\","
        "\"bd_hi\":\"%08x\",\"src_lo\":\"%08x\",\"src_hi\":\"%08x\"}}",
        id, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh, g_ws_bd_phase_mode, backdrop.applied,
        backdrop.prims, backdrop.cur, backdrop.base, backdrop.w, backdrop.off, g_ws_backdrop_lo, g_ws_backdrop_hi,
        g_bdg_src_lo, g_bdg_src_hi);
}

// A reply of the members a widescreen writer appends, in a buffer of `size` bytes.
template <typename Writer>
void send_ws_members(int id, size_t size, Writer writer)
{
    std::string text;
    // The buffer can be half a mebibyte, so a failed allocation is answered with an error instead
    // of letting the exception leave the handler.
    try {
        text.assign(size, '\0');
    } catch (const std::bad_alloc&) {
        send_error(id, "alloc failed");
        return;
    }
    // The writer is given four bytes less than the buffer holds, and reply_text_end gets the same
    // reduced limit, so both work to one bound.
    const int n = writer(text.data(), size - 4);
    // Drops the unused rest of the zero-filled buffer, so the string's length matches its text.
    text.resize(reply_text_end(n, size - 4));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, text.c_str());
}

void handle_ws_backdrop_ring(int id, const char*)
{
    // The buffer is 64 KiB; a writer plugged in here has to return its length as an int and write
    // members without outer braces.
    send_ws_members(id, 65536, [](char* b, size_t n) { return psx_ws_backdrop_ring_json(b, n); });
}

void handle_ws_ui_groups(int id, const char*)
{
    // Uses 512 KiB, eight times the ring's buffer. The lambda exists to match the signatures, as
    // this writer takes its size as an int.
    send_ws_members(id, 524288, [](char* b, size_t n) { return psx_ws_ui_groups_json(b, static_cast<int>(n)); });
}

// The switch is applied before the validation, so one request can change the fix and check the
// result.
void handle_qvy6_freshfix(int id, const char* request)
{
    const long on = json_get_int(request, "on", -1);
    if (on >= 0)
        gpu_ws_qvy6_set_freshfix(on ? 1 : 0);
    // These stay at 0 and -1 when no validation is asked for, so a total of 0 with -1 bad marks a
    // check that did not run.
    int total = 0, bad = -1;
    if (json_get_int(request, "validate", 0) > 0)
        total = gpu_ws_qvy6_validate(&bad);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%ld,\"validate_total\":%d,"
                          "\"validate_bad\":%d}",
                          id, gpu_ws_qvy6_freshfix_get(), static_cast<long>(gpu_ws_qvy6_refill_cols()), total, bad);
}

// One NCLIP table's entries: the guest address and the entry's four counters.
void append_nclip_entries(std::string* reply, const GteNclipStat* entries, int n)
{
    // The comma depends on the index, so an empty table adds nothing and its brackets close as a
    // valid empty list.
    for (int i = 0; i < n; ++i) {
        const GteNclipStat& e = entries[i];
        reply_appendf(reply, "%s[\"0x%08X\",%u,%u,%u,%u]", i ? "," : "", e.key, e.count, e.a, e.b, e.last_frame);
    }
}

// Reads both tables and builds the reply in full, then makes the requested changes, then sends. A
// tool can thus fetch the last numbers and clear them in one request.
void handle_nclip_stats(int id, const char* request)
{
    constexpr int kEntries = 256;
    // Both tables are static and refilled by each call, so two calls must not overlap; only the
    // first funcs and sites entries belong to the current one.
    static GteNclipStat s_funcs[kEntries], s_sites[kEntries];
    u64 hits = 0, fallbacks = 0, disagreements = 0;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    const int funcs = gte_nclip_func_stats(s_funcs, kEntries);
    const int sites = gte_nclip_site_stats(s_sites, kEntries);
    std::string reply;
    try {
        // An entry needs at most 59 characters with every number at ten digits, so 72 covers it.
        // Two full tables reserve 512 * 72 + 256 = 37120 bytes.
        reply.reserve(static_cast<size_t>(funcs + sites) * 72 + 256);
        reply_appendf(&reply,
                      "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"exact\":%d,\"hits\":%llu,\"fallbacks\":%llu,"
                      "\"disagreements\":%llu,\"funcs\":[",
                      id, gpu_ws_precise_nclip_enabled(), gte_nclip_exact_enabled(), ull{hits}, ull{fallbacks},
                      ull{disagreements});
        // These appends sit inside the try as well, because a string may allocate while it grows
        // and not just in the reserve above.
        append_nclip_entries(&reply, s_funcs, funcs);
        reply += "],\"sites\":[";
        append_nclip_entries(&reply, s_sites, sites);
        reply += "]}";
    } catch (const std::bad_alloc&) {
        send_error(id, "alloc failed");  // nothing reset or switched
        return;
    }
    // The reply shows the tables and the switch as they were before these two changes.
    if (json_get_int(request, "reset", 0) != 0)
        gte_nclip_stats_reset();
    // A missing "exact" reads as -1 and leaves the switch alone, and any positive value counts as
    // on. The "exact" in the reply is the old state, so confirming a change takes a second
    // request.
    const long exact = json_get_int(request, "exact", -1);
    if (exact >= 0)
        gte_nclip_exact_set_enabled(exact ? 1 : 0);
    debug_server_send_line(reply.c_str());
}

// The order of the rows carries no meaning within this file, except that the null pair must close
// the list.
const DebugCommand s_widescreen_commands[] = {
    {"ws_backdrop_margin", handle_ws_backdrop_margin},
    {"ws_dbg_stretch", handle_ws_dbg_stretch},
    {"ws_far_threshold", handle_ws_far_threshold},
    {"ws_dome", handle_ws_dome},
    {"ws_dome_probe", handle_ws_dome_probe},
    {"ws_census", handle_ws_census},
    {"ws_nw", handle_ws_nw},
    {"ws_backdrop_stretch", handle_ws_backdrop_stretch},
    {"ws_backdrop_ring", handle_ws_backdrop_ring},
    {"ws_ui_groups", handle_ws_ui_groups},
    {"qvy6_freshfix", handle_qvy6_freshfix},
    {"nclip_stats", handle_nclip_stats},
    {"ws_aspect_cone_site", handle_ws_aspect_cone_site},
    {"ws_margin", handle_ws_margin},
    {"ws_hud_mode", handle_ws_hud_mode},
    {"ws_tag_stats", handle_ws_tag_stats},
    {"mod_counters", handle_mod_counters},
    {"mod_cmd", handle_mod_cmd},
    {nullptr, nullptr},
};

}  // namespace

// The returned pointer refers to constant static data, so it may be kept for as long as the
// program runs.
const DebugCommand* cmd_widescreen_commands() { return s_widescreen_commands; }
