/* guest-base: 0x80010000
 * The code generator's mixed workload: integer and logic work, shifts, multiply and divide (with the
 * R3000A's answers for a zero divisor and for 0x80000000 / -1), unaligned words, a load in a branch
 * delay slot, a dense switch the compiler turns into a jump table, recursion and calls through function
 * pointers, and GTE moves and commands that come too early for the command before them. The tests build
 * the same C natively and compare every result cell. */
#include "guest.h"

#define MIX_N 8

GUEST_RESULT u32 mix_in[MIX_N] = {1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 12345u, 0xDEADBEEFu, 3u, 0x00FF00FFu};
GUEST_RESULT s32 mix_signed[MIX_N] = {-7, 2, -2048, -2049, 0x000FFFFF, 0x00100000, -1, 100000};

GUEST_RESULT u32 res_alu[MIX_N];
GUEST_RESULT u32 res_mul_lo[MIX_N];
GUEST_RESULT u32 res_mul_hi[MIX_N];
GUEST_RESULT u32 res_mulu_hi[MIX_N];
GUEST_RESULT s32 res_div[MIX_N];
GUEST_RESULT s32 res_mod[MIX_N];
GUEST_RESULT u32 res_divu[MIX_N];
GUEST_RESULT u32 res_special[6];
GUEST_RESULT u32 res_unaligned[6];
GUEST_RESULT u32 res_delay[2];
GUEST_RESULT u32 res_switch[12];
GUEST_RESULT u32 res_fib;
GUEST_RESULT u32 res_calls[MIX_N];
GUEST_RESULT u32 res_bytes[4];

struct __attribute__((packed)) PackedRecord {
    u8 tag;
    u32 value;
    u16 half;
    u32 tail;
};
GUEST_RESULT struct PackedRecord packed_in[2] = {{1, 0x11223344u, 0x5566, 0x778899AAu},
                                                 {2, 0xCAFEBABEu, 0x8001, 0x01020304u}};
GUEST_RESULT u8 signed_bytes[4] = {0x80, 0x7F, 0xFF, 0x01};
GUEST_RESULT u16 signed_halves[2] = {0x8000, 0x7FFF};

/* The divide unit's answers where C leaves the result undefined. */
static void divide_raw(u32 n, u32 d, int is_signed, u32* lo, u32* hi)
{
#ifdef __mips__
    if (is_signed)
        __asm__ volatile("div $0, %2, %3\n\tmflo %0\n\tmfhi %1" : "=r"(*lo), "=r"(*hi) : "r"(n), "r"(d));
    else
        __asm__ volatile("divu $0, %2, %3\n\tmflo %0\n\tmfhi %1" : "=r"(*lo), "=r"(*hi) : "r"(n), "r"(d));
#else
    if (d == 0) {
        *lo = (is_signed && (s32)n < 0) ? 1u : 0xFFFFFFFFu;
        *hi = n;
    } else if (is_signed && n == 0x80000000u && d == 0xFFFFFFFFu) {
        *lo = 0x80000000u;
        *hi = 0;
    } else if (is_signed) {
        *lo = (u32)((s32)n / (s32)d);
        *hi = (u32)((s32)n % (s32)d);
    } else {
        *lo = n / d;
        *hi = n % d;
    }
#endif
}

/* A word loaded in the delay slot of a branch: it is loaded whether or not the branch is taken. */
static u32 load_in_delay_slot(const u32* p, u32 take)
{
    u32 v;
#ifdef __mips__
    __asm__ volatile(".set push\n\t.set noreorder\n\t"
                     "beq %1, $0, 1f\n\t"
                     "lw %0, 0(%2)\n\t"
                     "nop\n\t"
                     "addiu %0, %0, 1\n"
                     "1:\n\t.set pop"
                     : "=&r"(v)
                     : "r"(take), "r"(p)
                     : "memory");
#else
    v = *p;
    if (take != 0)
        v += 1;
#endif
    return v;
}

static __attribute__((noinline)) u32 classify(u32 k, u32 x)
{
    switch (k) {
    case 0:
        return x + 1;
    case 1:
        return x ^ 0x5A5A5A5Au;
    case 2:
        return x << 3;
    case 3:
        return x >> 2;
    case 4:
        return ~x;
    case 5:
        return x * 7u;
    case 6:
        return (u32)((s32)x >> 4);
    case 7:
        return x | 0x80000001u;
    case 8:
        return x & 0xFFFFu;
    case 9:
        return x - 100u;
    default:
        return 0xEEEEEEEEu;
    }
}

/* The rotation matrix of the GTE loop: its words as CTC2 writes them (two 16-bit elements each, the first
 * in the low half), and its first two rows for the native build. */
static const u32 gte_rotation_words[5] = {0xFA240BB8u, 0x04B002BCu, 0xFC7C09C4u, 0x0320FE70u, 0x00000DACu};
static const s32 gte_rotation_rows[2][3] = {{3000, -1500, 700}, {1200, 2500, -900}};
/* Each vertex padded to eight bytes, so that its first two elements load as one aligned word. */
GUEST_RESULT s16 gte_vertices[4][4]
    __attribute__((aligned(8))) = {{100, -200, 300}, {-999, 512, 7}, {0, 0, -1000}, {640, 480, -320}};
GUEST_RESULT u32 res_gte[4];

static void gte_early_moves(void);

static __attribute__((noinline)) u32 fib(u32 n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

static __attribute__((noinline)) u32 op_add(u32 a, u32 b) { return a + b; }
static __attribute__((noinline)) u32 op_sub(u32 a, u32 b) { return a - b; }
static __attribute__((noinline)) u32 op_rotl(u32 a, u32 b) { return (a << (b & 31)) | (a >> ((32 - b) & 31)); }
static __attribute__((noinline)) u32 op_min(u32 a, u32 b) { return (s32)a < (s32)b ? a : b; }
typedef u32 (*BinaryOp)(u32, u32);
static BinaryOp const ops[4] = {op_add, op_sub, op_rotl, op_min};

int main(void)
{
    for (u32 i = 0; i < MIX_N; i++) {
        u32 a = mix_in[i], b = mix_in[(i + 3) % MIX_N];
        u32 v = (a + b) ^ (a - b);
        v |= (a & ~b) >> (i & 7);
        v += (u32)((s32)a >> 5) + (a << (b & 31));
        v += ((s32)a < (s32)b) + (a < b) * 2u + ((s32)a < 100) * 4u + (a < 0x8000u) * 8u;
        v ^= ~(a | b) + (b >> (a & 31));
        res_alu[i] = v;

        s32 x = mix_signed[i], y = mix_signed[(i + 1) % MIX_N];
        s64 p = (s64)x * (s64)y;
        res_mul_lo[i] = (u32)p;
        res_mul_hi[i] = (u32)((u64)p >> 32);
        res_mulu_hi[i] = (u32)(((u64)a * (u64)b) >> 32);
        if (y != 0) {
            res_div[i] = x / y;
            res_mod[i] = x % y;
        }
        res_divu[i] = b != 0 ? a / b : 0;
    }
    divide_raw(5, 0, 1, &res_special[0], &res_special[1]);
    divide_raw((u32)-5, 0, 1, &res_special[2], &res_special[3]);
    divide_raw(0x80000000u, 0xFFFFFFFFu, 1, &res_special[4], &res_special[5]);

    res_unaligned[0] = packed_in[0].value;
    res_unaligned[1] = packed_in[1].value;
    res_unaligned[2] = packed_in[0].tail + packed_in[1].half;
    packed_in[0].value = packed_in[1].tail ^ 0xF0F0F0F0u;
    packed_in[1].tail = res_unaligned[0] + 1u;
    res_unaligned[3] = packed_in[0].value;
    res_unaligned[4] = packed_in[1].tail;
    res_unaligned[5] = packed_in[0].tag + packed_in[1].tag;

    res_delay[0] = load_in_delay_slot(&mix_in[4], 0);
    res_delay[1] = load_in_delay_slot(&mix_in[4], 1);

    for (u32 k = 0; k < 12; k++)
        res_switch[k] = classify(k, mix_in[k % MIX_N]);
    res_fib = fib(12);
    for (u32 i = 0; i < MIX_N; i++)
        res_calls[i] = ops[mix_in[i] & 3](mix_in[i], mix_in[(i + 5) % MIX_N]);

    res_bytes[0] = (u32)(s32)(s8)signed_bytes[0];
    res_bytes[1] = signed_bytes[2];
    res_bytes[2] = (u32)(s32)(s16)signed_halves[0];
    res_bytes[3] = signed_halves[0];

    gte_early_moves();
    return 0;
}

/* MVMVA (the rotation matrix, V0, shifted by 12) in a loop: the MTC2 right after a command and the MFC2
 * right after the next wait for it, so the generated code must wait the very cycles the interpreter
 * waits, including where it knows the GTE free after a wait of its own. */
static void gte_early_moves(void)
{
#ifdef __mips__
    __asm__ volatile("ctc2 %0, $0\n\tnop" ::"r"(gte_rotation_words[0]));
    __asm__ volatile("ctc2 %0, $1\n\tnop" ::"r"(gte_rotation_words[1]));
    __asm__ volatile("ctc2 %0, $2\n\tnop" ::"r"(gte_rotation_words[2]));
    __asm__ volatile("ctc2 %0, $3\n\tnop" ::"r"(gte_rotation_words[3]));
    __asm__ volatile("ctc2 %0, $4\n\tnop" ::"r"(gte_rotation_words[4]));
    for (u32 i = 0; i < 4; i++) {
        const s16* v = gte_vertices[i];
        const u32 xy = ((u32)(u16)v[1] << 16) | (u16)v[0], z = (u16)v[2];
        u32 a, b;
        __asm__ volatile(".set push\n\t.set noreorder\n\t"
                         "mtc2 %2, $0\n\t"
                         "mtc2 %3, $1\n\t"
                         "nop\n\tnop\n\t"
                         "cop2 0x0486012\n\t"
                         "mtc2 %3, $1\n\t" /* the same VZ0, written while the command runs */
                         "cop2 0x0486012\n\t"
                         "mfc2 %0, $9\n\t" /* IR1 while the second command runs */
                         "mfc2 %1, $10\n\t"
                         "nop\n\t"
                         ".set pop"
                         : "=&r"(a), "=&r"(b)
                         : "r"(xy), "r"(z)
                         : "memory");
        res_gte[i] = (a & 0xFFFFu) | (b << 16);
    }
#else
    for (u32 i = 0; i < 4; i++) {
        const s16* v = gte_vertices[i];
        u32 out[2];
        for (u32 r = 0; r < 2; r++) {
            const s32* m = gte_rotation_rows[r];
            out[r] = (u32)((m[0] * v[0] + m[1] * v[1] + m[2] * v[2]) >> 12);
        }
        res_gte[i] = (out[0] & 0xFFFFu) | (out[1] << 16);
    }
#endif
}
