/* Integer work that the guest program cpu_ops.c runs on the console's CPU and the host tests compute
 * natively from this same source: every result word must agree. The includer defines u8..u64 and s8..s64.
 * Everything here is defined C on both sides: unsigned wrapping, no signed overflow, no division by 0. */
#ifndef KV_CPU_OPS_H
#define KV_CPU_OPS_H

#define CPU_OPS_INPUT_COUNT 12
#define CPU_OPS_PER_PAIR 48
#define CPU_OPS_RESULT_COUNT (CPU_OPS_INPUT_COUNT * CPU_OPS_INPUT_COUNT * CPU_OPS_PER_PAIR + 64)

static const u32 cpu_ops_inputs[CPU_OPS_INPUT_COUNT] = {
    0u,          1u,          2u,          7u,          0x7FFFFFFFu, 0x80000000u,
    0xFFFFFFFFu, 0xFFFFFFF9u, 0x12345678u, 0x89ABCDEFu, 0x00010000u, 0x0000FFFFu,
};

/* Packed so that the compiler reaches the word through unaligned loads and stores. */
struct __attribute__((packed)) cpu_ops_unaligned {
    u8 pad[1];
    u32 at1;
    u8 pad2[1];
    u32 at6;
    u8 pad3[3];
    u32 at13;
};

typedef u32 (*cpu_ops_fn)(u32 a, u32 b);

static u32 cpu_ops_f_add(u32 a, u32 b) { return a + b; }
static u32 cpu_ops_f_xor(u32 a, u32 b) { return a ^ (b << 3); }
static u32 cpu_ops_f_mix(u32 a, u32 b) { return (a >> 5) | (b << 27); }
static u32 cpu_ops_f_neg(u32 a, u32 b) { return 0u - a - b; }

/* A dense switch: the compiler makes a jump table and a register jump. */
static u32 cpu_ops_select(u32 k, u32 a, u32 b)
{
    switch (k & 7u) {
    case 0:
        return a;
    case 1:
        return b + 3u;
    case 2:
        return a ^ 0x5A5A5A5Au;
    case 3:
        return b >> 2;
    case 4:
        return a << 4;
    case 5:
        return ~b;
    case 6:
        return a - 9u;
    default:
        return a * 3u + b;
    }
}

/* Recursion: calls that nest and return through the saved return address. */
static __attribute__((noinline)) u32 cpu_ops_fib(u32 n) { return n < 2 ? n : cpu_ops_fib(n - 1) + cpu_ops_fib(n - 2); }
static __attribute__((noinline)) u32 cpu_ops_gcd(u32 a, u32 b) { return b == 0 ? a : cpu_ops_gcd(b, a % b); }

/* Signs and zero of a value, through every compare-with-zero branch. */
static __attribute__((noinline)) u32 cpu_ops_classify(s32 x)
{
    u32 m = 0;
    if (x < 0)
        m |= 1u;
    if (x >= 0)
        m |= 2u;
    if (x <= 0)
        m |= 4u;
    if (x > 0)
        m |= 8u;
    if (x == 0)
        m |= 16u;
    if (x != 7)
        m |= 32u;
    return m;
}

/* The results of one pair, appended at out; returns the new end. */
static u32* cpu_ops_pair(u32 a, u32 b, u32* out)
{
    static cpu_ops_fn const fns[4] = {cpu_ops_f_add, cpu_ops_f_xor, cpu_ops_f_mix, cpu_ops_f_neg};
    volatile u32 words[2];
    volatile struct cpu_ops_unaligned un;
    u64 pu = (u64)a * (u64)b;
    s64 ps = (s64)(s32)a * (s64)(s32)b;
    u32 i;

    *out++ = a + b;
    *out++ = a - b;
    *out++ = a & b;
    *out++ = a | b;
    *out++ = a ^ b;
    *out++ = ~(a | b);
    *out++ = a << (b & 31u);
    *out++ = a >> (b & 31u);
    *out++ = (u32)((s32)a >> (b & 31u));
    *out++ = a << 7;
    *out++ = a >> 13;
    *out++ = (u32)((s32)a >> 29);
    *out++ = (s32)a < (s32)b;
    *out++ = a < b;
    *out++ = (s32)a < -3;
    *out++ = a < 100u;
    *out++ = a + 0x7FF0u;
    *out++ = (a & 0xF0F0u) | 0x0F00u;
    *out++ = a ^ 0xFFFFu;
    *out++ = (u32)pu;
    *out++ = (u32)(pu >> 32);
    *out++ = (u32)ps;
    *out++ = (u32)((u64)ps >> 32);
    *out++ = b != 0 ? a / b : 0xDEAD0001u;
    *out++ = b != 0 ? a % b : 0xDEAD0002u;
    *out++ = (b != 0 && !(a == 0x80000000u && b == 0xFFFFFFFFu)) ? (u32)((s32)a / (s32)b) : 0xDEAD0003u;
    *out++ = (b != 0 && !(a == 0x80000000u && b == 0xFFFFFFFFu)) ? (u32)((s32)a % (s32)b) : 0xDEAD0004u;

    /* Bytes and halves through memory: signed and unsigned loads of each lane. */
    words[0] = a;
    words[1] = b;
    for (i = 0; i < 8; i += 3) {
        *out++ = (u32)(s32)((volatile s8*)words)[i];
        *out++ = (u32)((volatile u8*)words)[i];
    }
    *out++ = (u32)(s32)((volatile s16*)words)[1];
    *out++ = (u32)((volatile u16*)words)[2];

    /* Unaligned words: stored and loaded at odd offsets. */
    un.at1 = a;
    un.at6 = b;
    un.at13 = a ^ b;
    *out++ = un.at1 + un.at6;
    *out++ = un.at13;
    *out++ = ((volatile u8*)&un)[2] | ((u32)((volatile u8*)&un)[7] << 8) | ((u32)((volatile u8*)&un)[16] << 16);

    *out++ = fns[a & 3u](a, b);
    *out++ = fns[b & 3u](b, a);
    *out++ = cpu_ops_select(a ^ b, a, b);
    *out++ = cpu_ops_classify((s32)a) | (cpu_ops_classify((s32)b) << 8);
    *out++ = cpu_ops_gcd(a & 0xFFFFu, b & 0xFFFFu) + (cpu_ops_fib((a ^ b) & 7u) << 16);
    *out++ = (s32)a > (s32)b ? a - b : b - a;
    *out++ = a > b ? 1u : 2u;
    return out;
}

/* Every ordered pair of inputs, then a few loops that run to their counts. */
static u32 cpu_ops_run(u32* out)
{
    u32* start = out;
    u32 i, j, acc = 1;
    for (i = 0; i < CPU_OPS_INPUT_COUNT; i++)
        for (j = 0; j < CPU_OPS_INPUT_COUNT; j++) {
            u32* end = cpu_ops_pair(cpu_ops_inputs[i], cpu_ops_inputs[j], out);
            while (out < end)
                acc = acc * 31u + *out++;
            while (out < start + (i * CPU_OPS_INPUT_COUNT + j + 1) * CPU_OPS_PER_PAIR)
                *out++ = 0;
        }
    for (i = 0; i < 1000; i++)
        acc = (acc << 1) ^ ((s32)acc < 0 ? 0x04C11DB7u : 0u) ^ i;
    *out++ = acc;
    return (u32)(out - start);
}

#endif
