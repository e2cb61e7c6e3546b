/* A guest workload of the code generator's benchmark and interrupt tests: a CRC-32 over a buffer, a sort
 * and a matrix product, on data made from a seed. It is shared by guest programs and compiled natively
 * by the tests and the benchmark, so it uses only the common part of C and C++. */
#ifndef KV_CODEGEN_WORKLOAD_H
#define KV_CODEGEN_WORKLOAD_H

#include "guest.h"

#define WORK_BYTES 2048
#define WORK_SORT 96
#define WORK_MAT 8

struct WorkData {
    u8 bytes[WORK_BYTES];
    s32 sort[WORK_SORT];
    s32 a[WORK_MAT * WORK_MAT], b[WORK_MAT * WORK_MAT], c[WORK_MAT * WORK_MAT];
};

struct WorkResult {
    u32 crc;
    u32 sorted_sum;  /* position-weighted sum of the sorted values */
    u32 matrix_sum;  /* position-weighted sum of the product */
};

static u32 work_next(u32* state)
{
    u32 x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

static void work_fill(struct WorkData* d, u32 seed)
{
    u32 s = seed | 1u;
    for (u32 i = 0; i < WORK_BYTES; i++)
        d->bytes[i] = (u8)work_next(&s);
    for (u32 i = 0; i < WORK_SORT; i++)
        d->sort[i] = (s32)work_next(&s) >> 8;
    for (u32 i = 0; i < WORK_MAT * WORK_MAT; i++) {
        d->a[i] = (s32)(work_next(&s) & 0xFFFF) - 0x8000;
        d->b[i] = (s32)(work_next(&s) & 0x3FF) - 0x200;
    }
}

static u32 work_crc(const u8* p, u32 n)
{
    u32 crc = 0xFFFFFFFFu;
    for (u32 i = 0; i < n; i++) {
        crc ^= p[i];
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

static void work_sort(s32* v, u32 n)
{
    for (u32 i = 1; i < n; i++) {
        s32 x = v[i];
        u32 j = i;
        while (j > 0 && v[j - 1] > x) {
            v[j] = v[j - 1];
            j--;
        }
        v[j] = x;
    }
}

static void work_matrix(const s32* a, const s32* b, s32* c)
{
    for (u32 i = 0; i < WORK_MAT; i++)
        for (u32 j = 0; j < WORK_MAT; j++) {
            s32 sum = 0;
            for (u32 k = 0; k < WORK_MAT; k++)
                sum += a[i * WORK_MAT + k] * b[k * WORK_MAT + j];
            c[i * WORK_MAT + j] = sum;
        }
}

static void work_run(struct WorkData* d, u32 seed, struct WorkResult* r)
{
    work_fill(d, seed);
    r->crc = work_crc(d->bytes, WORK_BYTES);
    work_sort(d->sort, WORK_SORT);
    r->sorted_sum = 0;
    for (u32 i = 0; i < WORK_SORT; i++)
        r->sorted_sum += (u32)d->sort[i] * (i + 1);
    work_matrix(d->a, d->b, d->c);
    r->matrix_sum = 0;
    for (u32 i = 0; i < WORK_MAT * WORK_MAT; i++)
        r->matrix_sum += (u32)d->c[i] * (i + 7);
}

#endif
