#include "platform/thread_priority.h"

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Moves the calling thread's nice value by `step`. On Linux a thread's nice value is its own, and a
// lower value is a higher priority; without the right to lower it the call fails with EPERM or EACCES
// and the thread stays as it was.
int nudge_priority(int step)
{
    const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, tid);
    if (errno)
        return 0;
    return setpriority(PRIO_PROCESS, tid, now + step) == 0 ? 1 : 0;
}

}  // namespace

int platform_thread_raise_priority() { return nudge_priority(-2); }

// Background work steps further down than the raise steps up: a nice value of 5 leaves such a thread a small
// share of a core the emulation wants, while it still runs on an idle machine.
int platform_thread_lower_priority() { return nudge_priority(5); }
