#include "debug/debug_startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/env.h"
#include "core/frame_count.h"
#include "debug/frame_recorder.h"
#include "debug/overrides.h"
#include "debug/pc_probe.h"
#include "debug/trace_ranges.h"
#include "debug/trace_rings.h"
#include "devices/pgxp.h"
#include "execution/bios_hle.h"
#include "execution/fntrace.h"
#include "psx_guest_position.h"

namespace {

// The value of a variable that is set and not empty, else null.
const char* env_text(const char* name)
{
    const char* v = psx_env_value(name);
    return v && v[0] ? v : nullptr;
}

void initial_pad_type(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 0);
    if (end != text && *end == '\0' && errno == 0 && static_cast<unsigned long>(v) <= 2) {
        debug_override_cold_boot_pad(static_cast<i32>(v));
        std::printf("kivrel: debug cold-boot pad type=%ld\n", v);
        return;
    }
    std::fprintf(stderr, "kivrel: invalid PSX_DEBUG_INITIAL_PAD_TYPE='%s' (expected 0, 1, or 2)\n", text);
}

void read_watch(const char* text)
{
    char copy[64];
    std::snprintf(copy, sizeof copy, "%s", text);
    char* comma = std::strchr(copy, ',');
    if (!comma)
        return;
    *comma = '\0';
    debug_read_watch_set(static_cast<u32>(std::strtoul(copy, nullptr, 0)),
                         static_cast<u32>(std::strtoul(comma + 1, nullptr, 0)));
}

void pc_probes()
{
    const char* intro = psx_env_value("PSX_ZELQ_INTRO_PROBE");
    const char* list = env_text("PSX_PC_PROBE");
    const bool preset = intro && intro[0] && intro[0] != '0';
    if (!preset && !list)
        return;
    pc_probe_reset(48);
    if (preset)
        pc_probe_arm_preset(std::strtol(intro, nullptr, 0));
    if (list)
        pc_probe_parse_list(list);
    if (g_pc_probe.pc_probe_n > 0) {
        g_pc_probe.pc_probe_armed = 1;
        std::printf("kivrel: pc_probe armed (%d pcs)\n", g_pc_probe.pc_probe_n);
    }
}

void cycle_watch(const char* text)
{
    char* end = nullptr;
    const u32 anchor = static_cast<u32>(std::strtoul(text, &end, 0));
    const u32 last = end && *end == '-' ? static_cast<u32>(std::strtoul(end + 1, nullptr, 0)) : 0;
    u32 limit = 16;
    if (const char* n = env_text("PSX_CYC_WATCH_N")) {
        const long v = std::strtol(n, nullptr, 0);
        limit = v < 2 ? 1 : v > kCycleWatchRing ? kCycleWatchRing : static_cast<u32>(v);
    }
    cycle_watch_arm(anchor, last, limit);
    std::printf("kivrel: cyc_watch armed from boot pc=0x%08X end=0x%08X n=%u\n", anchor, last, limit);
}

}  // namespace

void debug_startup_early_switches()
{
    if (const char* v = env_text("PSX_DEBUG_INITIAL_PAD_TYPE"))
        initial_pad_type(v);
    if (const char* v = env_text("PSX_RECORD_FRAME"))
        debug_record_frame_reads(std::strtoll(v, nullptr, 0));
    if (const char* v = env_text("PSX_READ_WATCH"))
        read_watch(v);
    pc_probes();
    if (const char* v = env_text("PSX_CYC_WATCH"))
        cycle_watch(v);
    std::fflush(stdout);
}

void debug_startup_after_listen()
{
    debug_frame_history_allocate();
    // The dispatch and stack-switch rings and the BIOS call ring are written only while a reader may ask.
    fntrace_rings_arm(1);
    psx_bios_hle_record_arm(1);
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    DebugTraceRanges& r = g_debug_trace_ranges;
    r.fn_trace_active = false;
    r.fn_trace_filter_lo = 0;
    r.fn_trace_filter_hi = 0xFFFFFFFF;
    if (const char* v = env_text("PSX_FN_FILTER"))
        trace_ranges_parse_fn_filter(v);
    // The PGXP trace stamps its records with the store's PC and the frame's low word.
    pgxp_set_trace_sources(&g_debug_last_store_pc, reinterpret_cast<const u32*>(&s_frame_count));
    trace_ranges_install_defaults();
    if (trace_ranges_apply_boot_ranges(env_text("PSX_WTRACE_BOOT_RANGES")) < 0) {
        std::printf("kivrel: PSX_WTRACE_BOOT_RANGES refused (%s); no extra write-ring ranges armed\n",
                    r.wtrace_env_error);
    }
    trace_ranges_install_mmio_defaults();
    if (!trace_rings_allocate())
        std::printf("kivrel: the debug trace rings could not be allocated; the MMIO traces stay off\n");
    debug_watch_tables_clear();
    std::fflush(stdout);
}
