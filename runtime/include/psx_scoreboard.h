// The load-delay scoreboard's per-instruction work: plain work on the CPU context, with no state of its
// own, so code built apart from the runtime (overlay modules) expands the same steps.
#pragma once

#include "psx_cpu.h"

// The three parts of the step every instruction takes. The credit: a load's remaining countdown pays for
// the instruction's cycle; 1 when nothing pays and the cycle is to be charged. Always expanded in place:
// generated code calls them once per word.
[[gnu::always_inline]] static inline u32 psx_cyc_take_credit(CPUState* cpu)
{
    u8& credit = cpu->load_countdown[cpu->load_source];
    if (credit) {
        credit--;
        return 0;
    }
    return 1;
}

// psx_cyc_take_credit where the source register is known but its countdown is not (generated code after a
// multiply's wait, which pays from it by an amount known only then).
[[gnu::always_inline]] static inline u32 psx_cyc_take_credit_from(CPUState* cpu, u32 source)
{
    u8& credit = cpu->load_countdown[source];
    if (credit) {
        credit--;
        return 0;
    }
    return 1;
}

// The touch: the registers the instruction names lose what is left of their countdowns.
[[gnu::always_inline]] static inline void psx_cyc_touch(CPUState* cpu, u32 mask)
{
    mask &= 0xFFFFFFFEu;
    while (mask) {
        cpu->load_countdown[__builtin_ctz(mask)] = 0;
        mask &= mask - 1;
    }
}

// The commit of a pending load: its destination takes the pending countdown and becomes the source.
[[gnu::always_inline]] static inline void psx_cyc_commit_pending(CPUState* cpu)
{
    u8 r = cpu->load_pending_reg;
    cpu->load_countdown[r] = static_cast<u8>(cpu->load_pending_count);
    cpu->load_last = r;
    cpu->load_source = static_cast<u8>(cpu->load_source | (r & 31));
    cpu->load_pending_reg = PSX_LOAD_REG_NONE;
}

// Whether every register countdown but register `s`'s is 0 (s 32 or more: every one), read as four words.
[[gnu::always_inline]] static inline bool psx_board_countdowns_zero_but(const CPUState* cpu, u32 s)
{
    u64 w0, w1, w2, w3;
    __builtin_memcpy(&w0, cpu->load_countdown, 8);
    __builtin_memcpy(&w1, cpu->load_countdown + 8, 8);
    __builtin_memcpy(&w2, cpu->load_countdown + 16, 8);
    __builtin_memcpy(&w3, cpu->load_countdown + 24, 8);
    const u64 other = ~(0xFFull << (8 * (s % 8)));
    w0 &= s / 8 == 0 ? other : ~0ull;
    w1 &= s / 8 == 1 ? other : ~0ull;
    w2 &= s / 8 == 2 ? other : ~0ull;
    w3 &= s / 8 == 3 ? other : ~0ull;
    return (w0 | w1 | w2 | w3) == 0;
}

// No register holds a countdown, no load is pending and the credit's source is a register: every step
// then charges its cycle, and generated code knows the scoreboard until its next load (the quiet copy of
// a block, which stands for the general copy's steps).
[[gnu::always_inline]] static inline bool psx_board_quiet(const CPUState* cpu)
{
    return psx_board_countdowns_zero_but(cpu, PSX_LOAD_REG_NONE) && cpu->load_pending_reg == PSX_LOAD_REG_NONE &&
           cpu->load_source < 32;
}

// psx_board_quiet but for the credit's source `s`, whose countdown may be left: the board a return leaves
// when the callee's last load went to s, so that the caller's words after the call pay from it until one
// names s. Generated code then knows the scoreboard but that one countdown, which its steps take from the
// context.
[[gnu::always_inline]] static inline bool psx_board_quiet_but(const CPUState* cpu, u32 s)
{
    return psx_board_countdowns_zero_but(cpu, s) && cpu->load_pending_reg == PSX_LOAD_REG_NONE && cpu->load_source == s;
}

// The test of a block that both copies start from, with the countdowns read once: 1 where psx_board_quiet
// holds, else 2 where psx_board_quiet_but(s) does, else 0.
[[gnu::always_inline]] static inline u32 psx_board_quiet_or_but(const CPUState* cpu, u32 s)
{
    if (!psx_board_countdowns_zero_but(cpu, s) || cpu->load_pending_reg != PSX_LOAD_REG_NONE)
        return 0;
    if (cpu->load_countdown[s] == 0 && cpu->load_source < 32)
        return 1;
    return cpu->load_source == s ? 2 : 0;
}

// A move from coprocessor 0 has a load delay like a load: after its step its destination is pending
// with no countdown of its own, so the next step retires it and a load right after it is charged as a
// load after a load.
[[gnu::always_inline]] static inline void psx_cyc_cop0_move_pending(CPUState* cpu, u32 rt)
{
    cpu->load_pending_reg = static_cast<u8>(rt);
    cpu->load_pending_count = 0;
}
