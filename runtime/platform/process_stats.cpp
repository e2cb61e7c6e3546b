/*
 * Takes each figure fresh from the kernel on every call and keeps no state in between.
 */
#include "platform/process_stats.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

uint32_t platform_thread_id() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

uint64_t platform_page_faults()
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    return static_cast<uint64_t>(usage.ru_minflt) + static_cast<uint64_t>(usage.ru_majflt);
}

bool platform_bytes_read(uint64_t* bytes)
{
    // Read into a buffer on the stack: the frame stamps call this once a frame and must not allocate.
    const int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[512];
    // One byte stays free for the terminator that strstr and strtoull need.
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return false;
    text[n] = '\0';
    const char* line = std::strstr(text, "rchar:");
    // The match counts only at the start of a line, so a longer label ending in "rchar:" is
    // refused.
    if (!line || (line != text && line[-1] != '\n'))
        return false;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(line + 6, &end, 10);
    // With no number after the six-character label, strtoull leaves `end` where it began.
    if (end == line + 6)
        return false;
    *bytes = value;
    return true;
}

uint64_t platform_process_cpu_ns()
{
    timespec ts;
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0)
        return 0;
    // Widened before multiplying: 2 s and 5 ns give 2000000005.
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
