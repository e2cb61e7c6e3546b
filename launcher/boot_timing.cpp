/*
 * Each mark reads the monotonic clock, prints the elapsed milliseconds to stderr and becomes the
 * reference for the next; when switched off it returns before touching the clock.
 */
#include "launcher/boot_timing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/env.h"
#include "platform/clock.h"

namespace {
// -1 means the environment has not been consulted yet.
int s_enabled = -1;
uint64_t s_first_ns = 0, s_last_ns = 0;

bool switch_on()
{
    // The registry reads the older ZUZ_BOOT_TIMING while this one is unset or empty.
    const char* v = psx_env_value("PSX_LAUNCHER_BOOT_TIMING");
    return v && v[0] && std::strcmp(v, "0") != 0;
}
}  // namespace

void launcher_boot_timing_mark(const char* step)
{
    if (s_enabled < 0)
        s_enabled = switch_on() ? 1 : 0;
    if (!s_enabled)
        return;
    uint64_t now = platform_monotonic_ns();
    // The first mark sets both times, so it prints 0.0 ms twice.
    if (!s_first_ns)
        s_first_ns = s_last_ns = now;
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", (now - s_last_ns) / 1e6,
                 (now - s_first_ns) / 1e6, step && step[0] ? step : "?");
    std::fflush(stderr);
    s_last_ns = now;
}
