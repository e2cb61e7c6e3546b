// The two measuring aids a tool arms: the cycle watch (the guest cycles at one address, or from an anchor
// to an end) and the PC probes (up to 16 guest addresses, from a list and the intro presets). Their
// recorders are the server's; these commands set and report the state.
#include <cstdlib>

#include "debug/debug_server.h"
#include "debug/overrides.h"
#include "debug/pc_probe.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"

namespace {

using ull = unsigned long long;

// A hexadecimal address with or without its "0x"; text that is no number reads as 0.
bool read_hex_address(const char* request, const char* key, u32* out)
{
    char text[64];
    // On this path *out keeps the caller's value. The cycle watch relies on that: its end address
    // stays 0 when the request names none.
    if (!json_get_str(request, key, text, sizeof text))
        return false;
    const char* p = text;
    // Skipping the prefix by hand makes "0x80010000" and "80010000" give the same address.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    *out = static_cast<u32>(std::strtoul(p, nullptr, 16));
    return true;
}

// Arms the recorder and then answers from its status, so the addresses in the reply are those it
// holds, in raw and physical form, and not an echo of the request.
void handle_cyc_watch(int id, const char* request)
{
    u32 anchor = 0, end = 0;
    if (!read_hex_address(request, "pc", &anchor)) {
        send_error(id, "cyc_watch requires pc");
        return;
    }
    // The result is ignored on purpose: a missing end leaves 0. The reply's "region" is 1 when the
    // physical end address is nonzero and 0 otherwise.
    read_hex_address(request, "end", &end);
    // Clamped to the ring size, so no more hits are asked for than kCycleWatchRing allows; the
    // default is 16.
    const long n = reply_clamp(json_get_int(request, "n", 16), 1, kCycleWatchRing);
    cycle_watch_arm(anchor, end, static_cast<u32>(n));
    CycleWatchStatus s{};
    cycle_watch_status(&s);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                          "\"end_phys\":\"0x%08X\",\"region\":%d,\"max_hits\":%u}",
                          id, s.anchor_raw, s.anchor_phys, s.end_raw, s.end_phys, s.end_phys ? 1 : 0, s.max_hits);
}

// One JSON object goes out over several sends: a head that opens the entries array, one send for
// each hit, and the closing brackets. A return between them would leave the object open.
void handle_cyc_watch_dump(int id, const char*)
{
    CycleWatchStatus s{};
    cycle_watch_status(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
        "\"end_phys\":\"0x%08X\",\"region\":%d,\"armed\":%d,\"max_hits\":%u,\"hits\":%u,\"entries\":[",
        id, s.anchor_raw, s.anchor_phys, s.end_raw, s.end_phys, s.end_phys ? 1 : 0, s.armed ? 1 : 0, s.max_hits,
        s.hits);
    CycleWatchHit hit{};
    // The loop runs until the recorder has no hit at index i and does not rely on the "hits"
    // number sent in the head.
    for (u32 i = 0; cycle_watch_hit(i, &hit); ++i)
        debug_server_send_fmt("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}", i ? "," : "", hit.index,
                              hit.phys, static_cast<ull>(hit.cycles));
    debug_server_send_line("]}");
}

void handle_cyc_watch_clear(int id, const char*)
{
    cycle_watch_clear();
    send_ok(id);
}

// Fills the probe table from a preset, a list or both, and arms it last. The reset comes first so
// that the table holds only what this request adds.
void handle_pc_probe_arm(int id, const char* request)
{
    const long n = reply_clamp(json_get_int(request, "n", 32), 1, 64);
    pc_probe_reset(static_cast<u32>(n));
    // Zero, the default, stands for no preset, so it cannot be used as a preset number.
    const long preset = json_get_int(request, "zelq_intro", 0);
    if (preset != 0)
        pc_probe_arm_preset(preset);
    char pcs[512];
    if (json_get_str(request, "pcs", pcs, sizeof pcs))
        pc_probe_parse_list(pcs);
    // The test looks at the number of probes in the table and not at the arguments, so a list from
    // which no address was taken fails as well.
    if (g_pc_probe.pc_probe_n == 0) {
        send_error(id, "pc_probe_arm needs pcs=... and/or zelq_intro=1..5");
        return;
    }
    // Set once the table is filled, so the probes are not switched on over a half-built list.
    g_pc_probe.pc_probe_armed = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%u,\"zelq_intro\":%d}", id,
                          g_pc_probe.pc_probe_n, g_pc_probe.pc_probe_sample_max, static_cast<int>(preset));
}

// Streams the slots as pieces of one JSON object. The samples are a fixed empty list with
// "samples_n" at 0, although "sample_max" still reports the limit given when arming.
void handle_pc_probe_dump(int id, const char*)
{
    // A reference to the live table, not a copy, so the numbers are those at the moment each slot
    // is written.
    const PcProbeTable& t = g_pc_probe;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%u,\"samples_n\":0,"
                          "\"slots\":[",
                          id, t.pc_probe_armed ? 1 : 0, t.pc_probe_n, t.pc_probe_sample_max);
    for (int i = 0; i < t.pc_probe_n; ++i) {
        const PcProbeSlot& s = t.pc_probe[i];
        debug_server_send_fmt(
            "%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,\"last_t0\":\"0x%08X\","
            "\"last_fp\":\"0x%08X\",\"last_v0\":\"0x%08X\",\"last_mode\":\"0x%08X\",\"last_depth\":\"0x%08X\","
            "\"last_ot_base\":\"0x%08X\",\"last_ot_index\":\"0x%08X\",\"last_frame\":%u}",
            i ? "," : "", s.phys, static_cast<ull>(s.count), s.t0_zero, s.t0_nonzero, s.last_t0, s.last_fp, s.last_v0,
            s.last_mode, s.last_depth, s.last_ot_base, s.last_ot_index, s.last_frame);
    }
    // Ends the slots array and opens the samples array; the next send closes that array and the
    // object.
    debug_server_send_line("],\"samples\":[");
    debug_server_send_line("]}");
}

void handle_pc_probe_clear(int id, const char*)
{
    // The present limit is passed back in, so a clear keeps it: a table armed with n 64 still has
    // 64 afterwards.
    pc_probe_reset(g_pc_probe.pc_probe_sample_max);
    send_ok(id);
}

// The null pair has to stay last, since it is what tells a reader of the table where to stop.
const DebugCommand s_watch_commands[] = {
    {"cyc_watch", handle_cyc_watch},
    {"cyc_watch_dump", handle_cyc_watch_dump},
    {"cyc_watch_clear", handle_cyc_watch_clear},
    {"pc_probe_arm", handle_pc_probe_arm},
    {"pc_probe_dump", handle_pc_probe_dump},
    {"pc_probe_clear", handle_pc_probe_clear},
    {nullptr, nullptr},
};

}  // namespace

const DebugCommand* cmd_watch_commands() { return s_watch_commands; }
