/* guest-base: 0x80010000
 * Integer arithmetic and logic, shifts, multiply and divide, compares, byte, half and unaligned word
 * accesses, branches, calls through pointers, a jump table and recursion: cpu_ops.h, run on the guest. */
#include "guest.h"

#include "cpu_ops.h"

u32 cpu_ops_results[CPU_OPS_RESULT_COUNT];
GUEST_RESULT u32 cpu_ops_count;

int main(void)
{
    cpu_ops_count = cpu_ops_run(cpu_ops_results);
    return 0;
}
