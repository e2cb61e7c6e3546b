#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/crash_signals.h"
#include "support/child_run.h"

namespace {

int s_soft_signal = 0;
void note_soft_exit(int sig) { s_soft_signal = sig; }

void say(const char* text) { (void)!write(1, text, std::strlen(text)); }
void say_quick_exit_flush() { say("quick-exit flush\n"); }
void say_exit_handler() { say("exit handler\n"); }

// Installs the handlers with the two kinds of exit handler registered, and sends this process SIGTERM;
// false when the signal did not arrive.
bool install_and_send_sigterm()
{
    const PlatformCrashHandlers handlers = {nullptr, note_soft_exit};
    if (!platform_crash_install(&handlers))
        return false;
    std::at_quick_exit(say_quick_exit_flush);
    std::atexit(say_exit_handler);
    kill(getpid(), SIGTERM);
    for (int waited = 0; waited < 2000 && !platform_soft_exit_pending(); waited++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return platform_soft_exit_pending() == SIGTERM;
}

}  // namespace

// SIGTERM is taken by the signal thread and handed to the session, which ends the run itself on its own
// thread once its frame is done: the signal thread does not exit the process under it while it works.
TEST(PlatformCrashSignals, SigtermIsLeftToTheSessionToEndOnItsOwnThread)
{
    ChildResult r = run_in_child([] {
        const PlatformCrashHandlers handlers = {nullptr, note_soft_exit};
        if (!platform_crash_install(&handlers))
            return 2;
        if (platform_soft_exit_pending() != 0)
            return 3;
        kill(getpid(), SIGTERM);
        int pending = 0;
        for (int waited = 0; waited < 2000 && !(pending = platform_soft_exit_pending()); waited++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (pending != SIGTERM || s_soft_signal != SIGTERM)
            return 4;
        // The rest of the frame, longer than an exit from the signal thread would take.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return 7;
    });
    EXPECT_EQ(r.exit_code, 7) << "the session's own end, not an exit from the signal thread";
}

// A session that never takes the end (a host stuck outside the frame loop) is ended by the signal thread
// after its grace: exit code 0, the quick-exit flushes (the cards, the settings) run, but not the exit
// handlers and destructors that would run under the stuck thread.
TEST(PlatformCrashSignals, ASessionThatNeverEndsIsEndedAfterTheGraceWithoutItsDestructors)
{
    ChildResult r = run_in_child([] {
        if (!install_and_send_sigterm())
            return 2;
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 7;
    });
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "quick-exit flush\n");
}

// A session that took the end is never ended under it, however long its end takes; a second signal is a
// user who will not wait, and ends the run at once, flushed.
TEST(PlatformCrashSignals, AClaimedEndIsTheSessionsOwnUntilASecondSignal)
{
    ChildResult r = run_in_child([] {
        if (!install_and_send_sigterm() || platform_soft_exit_claim() != SIGTERM)
            return 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(5500));  // past the grace
        say("past the grace\n");
        kill(getpid(), SIGINT);
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 7;
    });
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "past the grace\nquick-exit flush\n");
}
