#include "platform/thread_priority.h"

#include <cerrno>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

int own_nice()
{
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

}  // namespace

// The background workers (texture decoding, overlay capture and cache) lower only themselves, by five
// steps, and leave the thread that started them as it was.
TEST(ThreadPriority, LoweringMovesOnlyTheCallingThreadFiveSteps)
{
    const int before = own_nice();
    if (before > 19 - 5)
        GTEST_SKIP() << "the test runs too low already to be lowered five steps";
    int inside = 0, lowered = 0;
    std::thread worker([&] {
        lowered = platform_thread_lower_priority();
        inside = own_nice();
    });
    worker.join();
    EXPECT_EQ(lowered, 1);
    EXPECT_EQ(inside, before + 5);
    EXPECT_EQ(own_nice(), before);
}
