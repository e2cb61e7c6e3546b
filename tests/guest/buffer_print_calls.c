/* guest-base: 0x80060000
 * A C program's calls of the boot program's formatted print into a buffer (0x801D2CCC), variadic as a
 * compiler makes them: the values after the first two on the caller's stack. Each call prints into a
 * buffer of its own, filled with a canary first; the test compares the buffers and the results. */
#include "guest.h"

typedef int (*buffer_print_fn)(char* buffer, const char* format, ...);
#define buffer_print ((buffer_print_fn)0x801D2CCC)

#define CASES 14
#define ROOM 48
#define CANARY 0xA5

GUEST_RESULT char buffers[CASES][ROOM];
GUEST_RESULT s32 results[CASES];
GUEST_RESULT s32 result_count;
GUEST_RESULT s32 stored_count;

static char* fresh(int n)
{
    for (int i = 0; i < ROOM; i++)
        buffers[n][i] = (char)CANARY;
    return buffers[n];
}

int main(void)
{
    int n = 0;
    results[n] = buffer_print(fresh(n), ""), n++;
    results[n] = buffer_print(fresh(n), "no conversions"), n++;
    results[n] = buffer_print(fresh(n), "%d|%i|%u", -42, 17, 0xFFFFFFFFu), n++;
    results[n] = buffer_print(fresh(n), "[%5s][%-5s][%.2s]", "abc", "abc", "abc"), n++;
    results[n] = buffer_print(fresh(n), "%#o %#x %#X %p", 8, 255, 255, 0x1234), n++;
    results[n] = buffer_print(fresh(n), "[%*d][%-*d][%.*d]", 4, 7, 3, 9, 3, 5), n++;
    results[n] = buffer_print(fresh(n), "%c%c%c", 'k', 'v', 'r'), n++;
    results[n] = buffer_print(fresh(n), "%+d % d %05d %-5d|", 5, 5, -42, 3), n++;
    results[n] = buffer_print(fresh(n), "%hd %hu %ld", 0x18000, 0x18000, 77), n++;
    results[n] = buffer_print(fresh(n), "ab%ncd %%", &stored_count), n++;
    results[n] = buffer_print(fresh(n), "%#s|%#.2s", "\005hello", "\005hello"), n++;
    results[n] = buffer_print(fresh(n), "%d %d %d %d %d %d", 1, 2, 3, 4, 5, 6), n++;
    results[n] = buffer_print(fresh(n), "stop%qhere"), n++;
    results[n] = buffer_print(fresh(n), "end%"), n++;
    result_count = n;
    return 0;
}
