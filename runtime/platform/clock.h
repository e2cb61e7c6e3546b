// The host's monotonic clock.
#pragma once

#include <cstdint>

// Nanoseconds of a clock that never goes back; its origin is arbitrary.
uint64_t platform_monotonic_ns();

// Sleeps for at least `ns` nanoseconds of the monotonic clock.
void platform_sleep_ns(uint64_t ns);
