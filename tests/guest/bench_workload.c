/* guest-base: 0x80010000
 * The interpreter benchmark's workload (bench_workload.h) on the console's CPU. */
#include "guest.h"

#include "bench_workload.h"

static struct bench_workload work;
GUEST_RESULT u32 bench_seed = 12345u;
GUEST_RESULT u32 bench_result;

int main(void)
{
    bench_result = bench_workload_run(&work, bench_seed);
    return 0;
}
