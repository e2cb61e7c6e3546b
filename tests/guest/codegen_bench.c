/* guest-base: 0x801C8000
 * The code generator's benchmark: `bench_rounds` rounds of the interpreter benchmark's workload
 * (bench_workload.h), each from its own seed, linked in the game text window so that it also runs as
 * game-text code. */
#include "guest.h"

#include "bench_workload.h"

static struct bench_workload work;
GUEST_RESULT u32 bench_rounds = 1;
GUEST_RESULT u32 bench_result;

int main(void)
{
    u32 fold = 0;
    for (u32 i = 0; i < bench_rounds; i++)
        fold = fold * 31u + bench_workload_run(&work, 12345u + i);
    bench_result = fold;
    return 0;
}
