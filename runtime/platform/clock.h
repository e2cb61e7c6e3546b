// The host's monotonic clock.
#pragma once

#include <cstdint>

// Nanoseconds of a clock that never goes back; its origin is arbitrary.
uint64_t platform_monotonic_ns();

// Sleeps for at least `ns` nanoseconds of the monotonic clock.
void platform_sleep_ns(uint64_t ns);

// Sleeps until the monotonic clock reads `deadline_ns` (a time of platform_monotonic_ns) or later; returns
// at once when that time has passed. An absolute wake time does not drift by the time the call takes.
void platform_sleep_until_ns(uint64_t deadline_ns);
