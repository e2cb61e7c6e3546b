/*
 * Answers from the installed source, or else from the monotonic clock less its first reading.
 */
#include "frontend/host_ticks.h"

#include "platform/clock.h"

static u32 (*s_source)() = nullptr;
static uint64_t s_origin_ns = 0;

u32 host_ticks_ms()
{
    if (s_source)
        return s_source();
    const uint64_t now = platform_monotonic_ns();
    // Zero means no origin yet.
    if (s_origin_ns == 0)
        s_origin_ns = now;
    return static_cast<u32>((now - s_origin_ns) / 1000000u);
}

void host_ticks_set_source(u32 (*source)()) { s_source = source; }
