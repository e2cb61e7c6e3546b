// The latency models as generated code meets them: the instruction cache's tags and the fetch of a line,
// the multiply/divide unit and the GTE's waits. Each charges through the commit rules of psx_cycles.h.
#pragma once

#include "psx_cpu.h"

extern u32 g_psx_icache_tv[1024];  // one tag per word of the 4 KiB cache; bit 1 set = invalid
extern int g_psx_poll_proof;       // extra cycles of a main-RAM load on the timing path; -1 until read
extern i32 g_psx_icache_active;    // the cache model on (1) or off (0); -1 until read

// Multiply latency by the leading-zero count of the operand, expanded in place by every multiply of
// generated code and of the interpreter.
constexpr u8 PSX_MULT_TAB24[32] = {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 10, 10, 10, 10,
                                   10, 10, 10, 10, 10, 7,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
[[gnu::always_inline]] inline u32 psx_mult_latency_u(u32 v) { return PSX_MULT_TAB24[__builtin_clz(v | 0x400)]; }
[[gnu::always_inline]] inline u32 psx_mult_latency_s(u32 v)
{
    u32 sign = static_cast<u32>(static_cast<s32>(v) >> 31);
    return psx_mult_latency_u(v ^ sign);
}
u64 psx_muldiv_set(CPUState* cpu, u32 latency);
void psx_muldiv_stall(CPUState* cpu);
// The cycles a read of the multiply unit's result waits at `now`: none once the result is ready, and none
// when only its last cycle is left, which overlaps the reading instruction (the ready cycle moves to now).
// A wait, the usual case where the read follows the unit's start closely, is known by one test.
[[gnu::always_inline]] inline u64 psx_muldiv_wait_at(CPUState* cpu, u64 now)
{
    const u64 ready = cpu->muldiv_ready_cycle;
    if (ready > now + 1) [[likely]] {
        // At least two cycles (the clock never comes near the top of its range): said, so that a caller's
        // test for no wait on this side folds away.
        const u64 d = ready - now;
        if (d < 2)
            __builtin_unreachable();
        return d;
    }
    if (ready == now + 1)
        cpu->muldiv_ready_cycle = now;
    return 0;
}
// A wait of `d` cycles pays first from the countdown of the load in flight.
[[gnu::always_inline]] inline void psx_muldiv_wait_pays_credit(CPUState* cpu, u64 d)
{
    u8& credit = cpu->load_countdown[cpu->load_source];
    credit = d >= credit ? 0 : static_cast<u8>(credit - d);
}

void psx_gte_stall(CPUState* cpu);
void psx_gte_read(CPUState* cpu, u32 dest);
// GTE command latency by command number (the command word's low six bits); 0 for an undefined number.
// Here, so that generated code that charges a command itself (psx_gen_gte_started) reads it as a constant.
constexpr u8 kPsxGteLatency[64] = {
    14, 14, 0, 0,  0,  0, 7,  0, 0, 0, 0,  0,  5,  0, 0,  0,   // 0x00
    7,  7,  7, 18, 12, 0, 43, 0, 0, 0, 7,  16, 10, 0, 13, 0,   // 0x10
    29, 0,  0, 0,  0,  0, 0,  0, 4, 7, 16, 0,  0,  4, 4,  0,   // 0x20
    22, 0,  0, 0,  0,  0, 0,  0, 0, 0, 0,  0,  0,  4, 4,  38,  // 0x30
};

// Called once per fetch line generated code enters; a hit costs nothing.
void psx_icache_fetch(CPUState* cpu, u32 pc);
// The cache holds the word at `pc`: its fetch costs nothing and leaves the scoreboard alone, so a caller
// that tests this in place makes the call above only on a real miss.
[[gnu::always_inline]] inline bool psx_icache_holds(u32 pc) { return g_psx_icache_tv[(pc & 0xFFC) >> 2] == pc; }
[[gnu::always_inline]] inline void psx_icache_fetch_missed(CPUState* cpu, u32 pc)
{
    if (!psx_icache_holds(pc))
        psx_icache_fetch(cpu, pc);
}
