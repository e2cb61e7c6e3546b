#include "platform/thread_priority.h"

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

int platform_thread_raise_priority()
{
    // On Linux a thread's nice value is its own, and a lower value is a higher priority. Without the
    // right to lower it the call fails with EPERM or EACCES and the thread stays as it was.
    const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, tid);
    if (errno)
        return 0;
    return setpriority(PRIO_PROCESS, tid, now - 2) == 0 ? 1 : 0;
}
