/* guest-base: 0x801C8000
 * The code generator's benchmark workload in the game text window: `bench_rounds` rounds of the CRC,
 * the sort and the matrix product, each round on data from its own seed. */
#include "codegen_workload.h"

GUEST_RESULT u32 bench_rounds = 1;
GUEST_RESULT struct WorkResult bench_result;
static struct WorkData bench_data;

int main(void)
{
    struct WorkResult r, total = {0, 0, 0};
    for (u32 i = 0; i < bench_rounds; i++) {
        work_run(&bench_data, 0x9E3779B9u * (i + 1), &r);
        total.crc ^= r.crc;
        total.sorted_sum += r.sorted_sum;
        total.matrix_sum += r.matrix_sum;
    }
    bench_result = total;
    return 0;
}
