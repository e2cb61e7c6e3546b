#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/crash_signals.h"
#include "support/child_run.h"

namespace {

int s_soft_signal = 0;
void note_soft_exit(int sig) { s_soft_signal = sig; }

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
