/*
 * Reads CLOCK_MONOTONIC as one nanosecond count and turns relative sleeps into absolute deadlines
 * on it.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

uint64_t platform_monotonic_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

void platform_sleep_ns(uint64_t ns) { platform_sleep_until_ns(platform_monotonic_ns() + ns); }

void platform_sleep_until_ns(uint64_t deadline_ns)
{
    timespec deadline;
    // 2500000000 splits into 2 s and 500000000 ns; the remainder keeps tv_nsec below one second,
    // as the call requires.
    deadline.tv_sec = static_cast<time_t>(deadline_ns / 1000000000ull);
    deadline.tv_nsec = static_cast<long>(deadline_ns % 1000000000ull);
    // After a signal interrupts it, the same absolute deadline is reused, so retries never
    // lengthen the sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}
