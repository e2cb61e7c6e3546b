// The sequences that every form of generated code expands alike: the step with its owed charge, the
// multiply unit, RFE, the reserved-instruction exception and the patch-range check. The file that
// includes this one first declares the services they call (psx_cyc_charge, psx_muldiv_start,
// psx_mult_latency_s, psx_mult_latency_u, psx_rfe_mark_escape, psx_cyc_cpu_ram_word): the runtime's own
// for code linked into the program, the callback table's for an overlay module.
#pragma once

#include "psx_cpu.h"
#include "psx_scoreboard.h"

// Generated code expands the step in place and owes the one-cycle charges of its steps in a local count,
// which it pays (psx_gen_pay) before anything that can look at the guest clock: before every call into the
// runtime, every memory access and every block end. The clock therefore sees the same charges, in the same
// amount, by the time anyone reads it, as if every step had charged its own cycle.
[[gnu::always_inline]] static inline void psx_gen_step(CPUState* cpu, u32 mask, u32& owed)
{
    owed += psx_cyc_take_credit(cpu);
    psx_cyc_touch(cpu, mask);
    psx_cyc_commit_pending(cpu);
}

// The step of a word that follows a plain step in the same straight run: that step committed, and
// nothing has been pending since, so committing again would write the values already there.
[[gnu::always_inline]] static inline void psx_gen_step_in_run(CPUState* cpu, u32 mask, u32& owed)
{
    owed += psx_cyc_take_credit(cpu);
    psx_cyc_touch(cpu, mask);
}

[[gnu::always_inline]] static inline void psx_gen_pay(u32& owed)
{
    if (owed) {
        psx_cyc_charge(owed);
        owed = 0;
    }
}

// MULT, MULTU, DIV, DIVU after their step: hi:lo, and the unit's latency for its start. A multiply's
// latency depends on its first operand; a divide always takes 37 cycles.
[[gnu::always_inline]] static inline u32 psx_gen_mult_hilo(CPUState* cpu, u32 a, u32 b)
{
    u64 p = static_cast<u64>(static_cast<s64>(static_cast<s32>(a)) * static_cast<s64>(static_cast<s32>(b)));
    cpu->lo = static_cast<u32>(p);
    cpu->hi = static_cast<u32>(p >> 32);
    return psx_mult_latency_s(a);
}

[[gnu::always_inline]] static inline u32 psx_gen_multu_hilo(CPUState* cpu, u32 a, u32 b)
{
    u64 p = static_cast<u64>(a) * b;
    cpu->lo = static_cast<u32>(p);
    cpu->hi = static_cast<u32>(p >> 32);
    return psx_mult_latency_u(a);
}

// The R3000A's answers where a host divide would fault: by zero, and the most negative value by -1.
[[gnu::always_inline]] static inline u32 psx_gen_div_hilo(CPUState* cpu, u32 n, u32 d)
{
    s32 sn = static_cast<s32>(n), sd = static_cast<s32>(d);
    if (sd == 0) {
        cpu->lo = sn >= 0 ? 0xFFFFFFFFu : 1u;
        cpu->hi = n;
    } else if (n == 0x80000000u && d == 0xFFFFFFFFu) {
        cpu->lo = 0x80000000u;
        cpu->hi = 0;
    } else {
        cpu->lo = static_cast<u32>(sn / sd);
        cpu->hi = static_cast<u32>(sn % sd);
    }
    return 37;
}

[[gnu::always_inline]] static inline u32 psx_gen_divu_hilo(CPUState* cpu, u32 n, u32 d)
{
    cpu->lo = d ? n / d : 0xFFFFFFFFu;
    cpu->hi = d ? n % d : n;
    return 37;
}

// The four after their step, with the clock paid up: hi:lo and the unit's start.
[[gnu::always_inline]] static inline void psx_gen_mult(CPUState* cpu, u32 a, u32 b)
{
    psx_muldiv_start(cpu, psx_gen_mult_hilo(cpu, a, b));
}

[[gnu::always_inline]] static inline void psx_gen_multu(CPUState* cpu, u32 a, u32 b)
{
    psx_muldiv_start(cpu, psx_gen_multu_hilo(cpu, a, b));
}

[[gnu::always_inline]] static inline void psx_gen_div(CPUState* cpu, u32 n, u32 d)
{
    psx_muldiv_start(cpu, psx_gen_div_hilo(cpu, n, d));
}

[[gnu::always_inline]] static inline void psx_gen_divu(CPUState* cpu, u32 n, u32 d)
{
    psx_muldiv_start(cpu, psx_gen_divu_hilo(cpu, n, d));
}

// RFE pops the mode stack: the previous and old interrupt-enable and mode pairs move down one place,
// and the old pair (bits 4 and 5) stays as it was, as the processor keeps it.
static inline void psx_gen_rfe(CPUState* cpu)
{
    u32 sr = cpu->cop0[PSX_COP0_SR];
    cpu->cop0[PSX_COP0_SR] = (sr & ~0x0Fu) | ((sr >> 2) & 0x0Fu);
    psx_rfe_mark_escape();
}

// An exception the word itself raises, with `code` in Cause. `epc` is the word's address, or the
// branch's when it stands in a delay slot (branch_delay = 1); the next-PC word becomes the vector.
static inline void psx_gen_raise(CPUState* cpu, u32 code, u32 epc, u32 branch_delay)
{
    u32 sr = cpu->cop0[PSX_COP0_SR];
    cpu->cop0[PSX_COP0_EPC] = epc;
    cpu->cop0[PSX_COP0_CAUSE] =
        (cpu->cop0[PSX_COP0_CAUSE] & 0x7FFFFF83u) | (code & 31) << 2 | (branch_delay ? 0x80000000u : 0);
    cpu->cop0[PSX_COP0_SR] = (sr & 0xFFFFFFC0u) | ((sr & 0x0Fu) << 2);
    cpu->next_pc = (sr & 0x400000u) ? 0xBFC00180u : 0x80000080u;
}

// A word with no R3000A meaning raises the reserved-instruction exception (code 10).
static inline void psx_gen_reserved_instruction(CPUState* cpu, u32 epc, u32 branch_delay)
{
    psx_gen_raise(cpu, 10, epc, branch_delay);
}

// A half-word or word access at an address that is not a multiple of its size raises the address
// error, code 4 for a load and 5 for a store, with the address in BadVaddr, before the access is made:
// the processor's meaning, which the interpreter gives it too.
static inline void psx_gen_address_error(CPUState* cpu, u32 code, u32 address, u32 epc, u32 branch_delay)
{
    cpu->cop0[PSX_COP0_BADVADDR] = address;
    psx_gen_raise(cpu, code, epc, branch_delay);
}

// A patch range still holds the words the code was generated from, as the guest would read them: a
// kernel function's guard runs hundreds of times a frame in the test disc's boot, so the words come from
// RAM in place where the runtime can tell that no recorder, lockstep run, read watch or transfer would
// see the read.
static inline bool psx_gen_words_intact(CPUState* cpu, u32 address, const u32* words, u32 count)
{
    for (u32 i = 0; i < count; i++)
        if (psx_cyc_cpu_ram_word(cpu, address + 4 * i) != words[i])
            return false;
    return true;
}
