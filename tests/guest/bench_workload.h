/* The interpreter benchmark's guest workload: a bitwise CRC-32 over a buffer, an insertion sort and a
 * small matrix product, all filled from one seed. The guest program bench_workload.c runs it on the
 * console's CPU; the benchmark also runs this same source natively. The includer defines u8..s32. */
#ifndef KV_BENCH_WORKLOAD_H
#define KV_BENCH_WORKLOAD_H

#define BENCH_BUFFER_BYTES 4096
#define BENCH_SORT_KEYS 256
#define BENCH_MATRIX_N 8

struct bench_workload {
    u8 buffer[BENCH_BUFFER_BYTES];
    u32 keys[BENCH_SORT_KEYS];
    s32 a[BENCH_MATRIX_N * BENCH_MATRIX_N];
    s32 b[BENCH_MATRIX_N * BENCH_MATRIX_N];
    s32 c[BENCH_MATRIX_N * BENCH_MATRIX_N];
};

static u32 bench_next(u32* state)
{
    *state = *state * 1664525u + 1013904223u;
    return *state;
}

static u32 bench_crc32(const u8* p, u32 n)
{
    u32 crc = 0xFFFFFFFFu, i;
    int k;
    for (i = 0; i < n; i++) {
        crc ^= p[i];
        for (k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

static void bench_sort(u32* keys, u32 n)
{
    u32 i, j;
    for (i = 1; i < n; i++) {
        u32 key = keys[i];
        for (j = i; j > 0 && keys[j - 1] > key; j--)
            keys[j] = keys[j - 1];
        keys[j] = key;
    }
}

static void bench_matmul(const s32* a, const s32* b, s32* c, u32 n)
{
    u32 i, j, k;
    for (i = 0; i < n; i++)
        for (j = 0; j < n; j++) {
            s32 sum = 0;
            for (k = 0; k < n; k++)
                sum += a[i * n + k] * b[k * n + j];
            c[i * n + j] = sum;
        }
}

/* Fills the work from the seed, runs the three parts and folds their results into one word. */
static u32 bench_workload_run(struct bench_workload* w, u32 seed)
{
    u32 state = seed, i, crc, fold;
    for (i = 0; i < BENCH_BUFFER_BYTES; i++)
        w->buffer[i] = (u8)(bench_next(&state) >> 24);
    crc = bench_crc32(w->buffer, BENCH_BUFFER_BYTES);
    for (i = 0; i < BENCH_SORT_KEYS; i++)
        w->keys[i] = bench_next(&state);
    bench_sort(w->keys, BENCH_SORT_KEYS);
    for (i = 0; i < BENCH_MATRIX_N * BENCH_MATRIX_N; i++) {
        w->a[i] = (s32)(bench_next(&state) >> 20) - 2048;
        w->b[i] = (s32)(bench_next(&state) >> 20) - 2048;
    }
    bench_matmul(w->a, w->b, w->c, BENCH_MATRIX_N);
    fold = crc;
    for (i = 0; i < BENCH_SORT_KEYS; i += 17)
        fold = fold * 31u + w->keys[i];
    for (i = 0; i < BENCH_MATRIX_N * BENCH_MATRIX_N; i++)
        fold = fold * 31u + (u32)w->c[i];
    return fold;
}

#endif
