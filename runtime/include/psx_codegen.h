// What generated code calls: the inline cycle helpers, the runtime services of the generated-function
// contract, and the few sequences the code generator emits by name (the exit sequence, multiply and
// divide, RFE, the reserved-instruction exception, the patch-range check). Generated sources include
// this header and nothing else.
#pragma once

#include "psx_bios.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_game_text.h"
#include "psx_game_text_rows.h"
#include "psx_gen_check.h"
#include "psx_gte.h"
#include "psx_guest_position.h"
#include "psx_interrupt_check.h"
#include "psx_load_timing.h"
#include "psx_memory_map.h"
#include "psx_precise_slice.h"
#include "psx_ram_store.h"
#include "psx_syscall.h"
#include "psx_traps.h"

// The slow paths generated code calls: a cache miss, a fault, the full tests of an in-place call. They are
// declared cold here, for generated code alone, so that the compiler lays their calls out apart from the
// words that run, which keeps those dense in the instruction cache; the runtime's own callers and the
// functions themselves are compiled as they were.
[[gnu::cold]] void psx_icache_fetch(CPUState* cpu, u32 pc);
[[gnu::cold]] void psx_unaligned_access(CPUState* cpu, u32 address, u32 pc);
[[gnu::cold]] void psx_break(CPUState* cpu, u32 code, u32 pc);
[[gnu::cold]] void psx_arith_overflow(CPUState* cpu);
[[gnu::cold]] int psx_direct_call_begin_full(CPUState* cpu, u32 target, void (*fn)(CPUState*), PsxDirectSite* site);
[[gnu::cold]] int psx_direct_call_return_full(CPUState* cpu, u32 target, u32 ret, void (*self)(CPUState*),
                                              PsxDirectSite* site);

// The multiply/divide unit's start, for psx_gen_mult and the others. Stands for psx_muldiv_set, which
// commits the batch first: the result's ready cycle counts from the clock with the batch added.
[[gnu::always_inline]] static inline void psx_muldiv_start(CPUState* cpu, u32 latency)
{
    if (psx_gen_muldiv_in_batch()) {
        cpu->muldiv_ready_cycle = psx_cycle_count + g_psx_cyc_batch + latency;
        return;
    }
    psx_muldiv_set(cpu, latency);
}

#include "psx_codegen_ops.h"

// The general copy of a block in a function the hot list leaves out makes its main-RAM loads and stores, the
// misses of its fetches and its block ends' flushes through calls (codegen_calls.cpp), each one copy of a
// sequence that would otherwise be expanded at thousands of words that seldom run. A function that runs
// hot takes the common case of each in place (psx_gen_load_plain, psx_gen_store_word_inline,
// psx_gen_flush_inline) and calls only on the rare path; its quiet copies keep theirs in place, and so do
// the steps of both copies. What is owed goes in and comes back by value, so that it stays in a register of
// the caller; each call does the work of its sequence, with the same charges owed or paid at the same words,
// so the clock sees what it saw with the sequences in place.
void psx_gen_flush_call(u32 owed);
[[gnu::cold]] void psx_gen_fetch_miss(CPUState* cpu, u32 pc, u32 owed);
// A load's data, and what is owed after it.
struct PsxGenLoaded {
    u32 value;
    u32 owed;
};
PsxGenLoaded psx_gen_load_word_call(CPUState* cpu, u32 address, u32 dest, u32 mask, u32 owed);
PsxGenLoaded psx_gen_load_half_call(CPUState* cpu, u32 address, u32 dest, u32 mask, u32 owed);
// A store's call gives back what is still owed: 0 where it took the bus and paid.
u32 psx_gen_store_word_call(CPUState* cpu, u32 address, u32 value, u32 owed);
u32 psx_gen_store_half_call(CPUState* cpu, u32 address, u16 value, u32 owed);
u32 psx_gen_store_byte_call(CPUState* cpu, u32 address, u8 value, u32 owed);

// The unit's start in a quiet copy that passes `known` on, with what the steps owe still unpaid, where it
// calls nothing: on the batch-only path with room left in the batch, paying would only add what is owed to
// it, so the ready cycle counts from the clock with the batch and what is owed added and nothing is paid or
// called. False, with nothing done, otherwise: the copy writes out what it holds and makes the start with
// its payment (psx_gen_muldiv_start_called). `latency` comes from psx_gen_mult_hilo and the others.
[[gnu::always_inline]] static inline bool psx_gen_muldiv_started(CPUState* cpu, u32 latency, u32 owed, u32 known)
{
    // While the last interrupt check's answer holds, the batch is empty (psx_gen_answer_holds).
    if (psx_gen_answer_holds(known)) [[likely]] {
        cpu->muldiv_ready_cycle = psx_cycle_count + owed + latency;
        return true;
    }
    if (psx_gen_muldiv_in_batch() && g_psx_cyc_batch + owed >= owed) {
        cpu->muldiv_ready_cycle = psx_cycle_count + g_psx_cyc_batch + owed + latency;
        return true;
    }
    return false;
}

// The rest of the start where psx_gen_muldiv_started found it would call: it pays and starts the unit as
// psx_gen_mult does, which may call out, and forgets `known`.
[[gnu::always_inline]] static inline void psx_gen_muldiv_start_called(CPUState* cpu, u32 latency, u32& owed, u32& known)
{
    psx_gen_pay(owed);
    known = 0;
    psx_muldiv_start(cpu, latency);
}

// The batch-only commit of a flush, as before every interrupt check: one commit of the batch and what is
// owed together. False, with nothing done, where a charge would take another way than the batch. `known`
// (see psx_gen_load_folds_if) is cleared wherever the commit calls out.
[[gnu::always_inline]] static inline bool psx_gen_flush_commits(u32& owed, u32& known)
{
    u32 sum = g_psx_cyc_batch + owed;
    if (sum < owed || !psx_cyc_batch_only())
        return false;
    owed = 0;
    if (sum) {
        // The limit is left as it is: every charge that finds the batch empty works it out again.
        g_psx_cyc_batch = 0;
        // psx_cyc_commit, whose replay, conservative-stepping and device-service tests the batch-only
        // test has just answered.
        psx_cycle_count += sum;
        if (psx_cycle_count >= psx_next_service_cycle) {  // a deadline of 0 (at the next commit) passes too
            known = 0;
            psx_devices_deadline_reached();
        }
    }
    return true;
}

// Pays what is owed and flushes the batch, as before every interrupt check. `known` is cleared wherever
// the flush calls out.
[[gnu::always_inline]] static inline void psx_gen_flush(u32& owed, u32& known)
{
    if (psx_gen_flush_commits(owed, known)) [[likely]]
        return;
    known = 0;
    psx_gen_pay(owed);
    psx_cyc_batch_flush();
}

// The flush, the quick check and its answer at a quiet copy's block end that goes on in a quiet copy
// (psx_gen_flush, psx_check_interrupts_quick, psx_gen_check_answered), as far as they call nothing: 1 where
// the check was answered, 0 where the full check is to be made, -1 where the flush would call out
// (psx_gen_flush_answer_called makes the rest). Where the commit is the batch-only one, time runs and the
// commit reaches no deadline, the answer is worked out from the clock and the deadline the commit read. A
// copy that holds changed registers in its locals goes on with them on 1 and writes them back otherwise.
[[gnu::always_inline]] static inline int psx_gen_flush_answer_here(CPUState* cpu, u32& owed, u32& known)
{
    const u32 sum = g_psx_cyc_batch + owed;
    const u64 now = psx_cycle_count + sum, deadline = psx_next_service_cycle;  // a deadline of 0 fails the test
    if (sum >= owed && psx_gen_muldiv_in_batch() && now < deadline) [[likely]] {
        g_psx_cyc_batch = 0;
        psx_cycle_count = now;
        owed = 0;
        if (!psx_check_interrupts_quick(cpu))
            return 0;
        const u64 left = g_psx_irq_quick_left;
        const u32 room = static_cast<u32>(deadline - now < left ? deadline - now : left);
        known = (known & 3u) | (room << kPsxGenRoomShift) | ((i_stat & i_mask) ? 4u : 0u);
        return 1;
    }
    return -1;
}

// The rest of psx_gen_flush_answer_here where it answered -1: true where the check was answered.
[[gnu::always_inline]] static inline bool psx_gen_flush_answer_called(CPUState* cpu, u32& owed, u32& known)
{
    psx_gen_flush(owed, known);
    if (!psx_check_interrupts_quick(cpu))
        return false;
    psx_gen_check_answered(known);
    return true;
}

// Both: true where the check was answered, false where the full check is to be made.
[[gnu::always_inline]] static inline bool psx_gen_flush_answered(CPUState* cpu, u32& owed, u32& known)
{
    const int answer = psx_gen_flush_answer_here(cpu, owed, known);
    return answer < 0 ? psx_gen_flush_answer_called(cpu, owed, known) : answer > 0;
}

// The flush of a general copy, which keeps no `known`: a call (psx_gen_flush_call). Both ways of the
// flush pay all that is owed.
[[gnu::always_inline]] static inline void psx_gen_flush(u32& owed)
{
    psx_gen_flush_call(owed);
    owed = 0;
}

// The same flush where nothing is owed: psx_cyc_batch_flush, with the batch-only commit in place.
[[gnu::always_inline]] static inline void psx_gen_flush_batch(u32& known)
{
    u32 owed = 0;
    psx_gen_flush(owed, known);
}

[[gnu::always_inline]] static inline void psx_gen_flush_batch() { psx_gen_flush_call(0); }

// The flush of a hot function's general copy: the batch-only commit in place, with no `known` to keep, and
// the call for everything else.
[[gnu::always_inline]] static inline void psx_gen_flush_inline(u32& owed)
{
    u32 known = 0;
    if (psx_gen_flush_commits(owed, known)) [[likely]]
        return;
    psx_gen_flush_call(owed);
    owed = 0;
}

[[gnu::always_inline]] static inline void psx_gen_flush_batch_inline()
{
    u32 owed = 0;
    psx_gen_flush_inline(owed);
}

// The cache holds the word: the fetch costs nothing and leaves the scoreboard alone.
[[gnu::always_inline]] static inline bool psx_gen_fetch_hits(u32 pc) { return psx_icache_holds(pc); }

// The instruction fetch of a cached line: a line that holds the word already costs nothing, and the
// call it would make does nothing, so it is not made. A miss pays what is owed and fetches, in one call.
[[gnu::always_inline]] static inline void psx_gen_fetch(CPUState* cpu, u32 pc, u32& owed)
{
    if (!psx_gen_fetch_hits(pc)) {
        psx_gen_fetch_miss(cpu, pc, owed);
        owed = 0;
    }
}

// The fetch of an uncached word (ROM code), which no line keeps: every one is a miss of 4 cycles that
// cancels the load credit and commits the clock at once (psx_icache_fetch_miss), with what is owed paid
// first. While a charge only grows the batch and the cache is on, that is made in place: the credit
// cancelled, then one commit of the batch, what is owed and the fetch's cycles, as the payment and the
// fetch's own commit would make it. A word whose tag the isolated cache wrote is a hit, as the call finds.
// Anything else pays and calls. Every way pays all that is owed.
[[gnu::always_inline]] static inline void psx_gen_fetch_uncached(CPUState* cpu, u32 pc, u32& owed)
{
    if (psx_icache_holds(pc)) [[unlikely]] {
        psx_gen_pay(owed);
        return;
    }
    if (g_psx_icache_active > 0 && psx_cyc_batch_only()) [[likely]] {
        cpu->load_countdown[cpu->load_source] = 0;
        cpu->load_source = 0;
        // A commit the sum would overflow takes the call, whose credit is cancelled already.
        u32 charge = owed + 4, known = 0;
        if (charge > owed && psx_gen_flush_commits(charge, known)) {
            owed = 0;
            return;
        }
    }
    psx_gen_pay(owed);
    psx_icache_fetch(cpu, pc);
}

// The same out of line, for functions the hot list leaves out.
void psx_gen_fetch_uncached_call(CPUState* cpu, u32 pc, u32 owed);

// The uncached fetch of a quiet copy where the fetch calls nothing: no isolated-cache tag holds the word, a
// charge only grows the batch, the cache is on and the commit of the batch, what is owed and the fetch's
// cycles reaches no deadline. Then that commit is all psx_gen_fetch_uncached would do but the credit's
// cancel, which the copy's board makes, so nothing the copy holds in its locals and its board needs
// writing out. False, with nothing done, otherwise: the copy writes out and leaves after the full fetch.
// `ahead` adds the charges a run of register-only words owes up to its last fetch (its fetches and the
// steps in between), which nothing looks at before then: one commit for all, where it reaches no deadline.
[[gnu::always_inline]] static inline bool psx_gen_fetch_uncached_quiet(u32 pc, u32& owed, u32 ahead = 0)
{
    const u32 charge = owed + 4 + ahead, sum = g_psx_cyc_batch + charge;
    const u64 now = psx_cycle_count + sum;
    if (psx_icache_holds(pc) || g_psx_icache_active <= 0 || !psx_cyc_batch_only() || charge < owed || sum < charge ||
        now >= psx_next_service_cycle) [[unlikely]]  // a deadline of 0 (at the next commit) fails too
        return false;
    g_psx_cyc_batch = 0;
    psx_cycle_count = now;
    owed = 0;
    return true;
}

// A main-RAM load of generated code: the psx_cyc_load_word fast path with its cycles owed, not charged
// (psx_gen_load_word_call). Nothing between here and the next payment looks at the guest clock, which
// therefore sees the same charges; every other load (outside RAM, a recorder or lockstep run, no load
// delay) pays first and takes the general path.
[[gnu::always_inline]] static inline u32 psx_gen_load_word(CPUState* cpu, u32 address, u32 dest, u32 mask, u32& owed)
{
    const PsxGenLoaded loaded = psx_gen_load_word_call(cpu, address, dest, mask, owed);
    owed = loaded.owed;
    return loaded.value;
}

[[gnu::always_inline]] static inline u16 psx_gen_load_half(CPUState* cpu, u32 address, u32 dest, u32 mask, u32& owed)
{
    const PsxGenLoaded loaded = psx_gen_load_half_call(cpu, address, dest, mask, owed);
    owed = loaded.owed;
    return static_cast<u16>(loaded.value);
}

// The common case of a word or half-word load in a hot function's general copy, made in place: the load
// reads main RAM directly at an address that `align` finds aligned (psx_ram_address_aligned) while the load
// delay is modelled, so its scoreboard work is that of psx_cyc_ram_load_owed and its cycles are owed, which
// is what psx_gen_load_word_call does for it. One test asks for all of it; the rest (the address error,
// another region, a recorder or lockstep run, no load delay or the setting not read yet) goes to the call
// after the general copy's own alignment test.
[[gnu::always_inline]] static inline bool psx_gen_load_plain(u32 address, u32 align)
{
    return ((g_ls_mode | g_ds_recording) == 0) & psx_ram_address_aligned(address, align) & (g_psx_load_delay > 0);
}

[[gnu::always_inline]] static inline u32 psx_gen_load_word_ram(CPUState* cpu, u32 address, u32 dest, u32 mask,
                                                               u32& owed)
{
    owed += psx_cyc_ram_load_owed(cpu, dest, mask);
    return psx_ram_word(address);
}

[[gnu::always_inline]] static inline u16 psx_gen_load_half_ram(CPUState* cpu, u32 address, u32 dest, u32 mask,
                                                               u32& owed)
{
    owed += psx_cyc_ram_load_owed(cpu, dest, mask);
    return psx_ram_half(address);
}

// A main-RAM byte load: psx_cyc_load_byte with its cycles owed, not committed, where that path would read
// RAM directly, add no extra cycles and leave the scoreboard as a word load's (psx_cyc_ram_load_owed)
// does, and a charge only grows the batch. Every other byte load pays first and takes the general path.
[[gnu::always_inline]] static inline u8 psx_gen_load_byte(CPUState* cpu, u32 address, u32 dest, u32 mask, u32& owed)
{
    if (psx_cyc_load_in_ram(address) && psx_cyc_load_delay_on() && g_psx_poll_proof == 0 &&
        psx_cyc_direct_ram_read_ok(address) && psx_gen_muldiv_in_batch()) {
        owed += psx_cyc_ram_load_owed(cpu, dest, mask);
        return ram[psx_ram_offset(address)];
    }
    psx_gen_pay(owed);
    return psx_cyc_load_byte(cpu, address, dest, mask);
}

// Stores of generated code (psx_gen_store_word_call and the others): the RAM fast path (psx_ram_store.h)
// needs no payment, since no hook of the bus runs; a store that takes the bus pays what is owed first.
[[gnu::always_inline]] static inline void psx_gen_store_word(CPUState* cpu, u32 address, u32 value, u32& owed)
{
    owed = psx_gen_store_word_call(cpu, address, value, owed);
}

[[gnu::always_inline]] static inline void psx_gen_store_half(CPUState* cpu, u32 address, u16 value, u32& owed)
{
    owed = psx_gen_store_half_call(cpu, address, value, owed);
}

[[gnu::always_inline]] static inline void psx_gen_store_byte(CPUState* cpu, u32 address, u8 value, u32& owed)
{
    owed = psx_gen_store_byte_call(cpu, address, value, owed);
}

// The same stores in a hot function's general copy: the RAM fast path in place, the call (which tests it
// again and takes the bus) only where it fails. `Guarded` false, for a word store the generator knows is
// not at the card-event guard's PC, leaves out the test of the guard's value (psx_ram_store_word_plain).
template <bool Guarded = true>
[[gnu::always_inline]] static inline void psx_gen_store_word_inline(CPUState* cpu, u32 address, u32 value, u32& owed)
{
    if (!psx_store_word_plain<true, Guarded>(cpu, address, value)) [[unlikely]]
        owed = psx_gen_store_word_call(cpu, address, value, owed);
}

[[gnu::always_inline]] static inline void psx_gen_store_half_inline(CPUState* cpu, u32 address, u16 value, u32& owed)
{
    if (!psx_store_half_plain(cpu, address, value)) [[unlikely]]
        owed = psx_gen_store_half_call(cpu, address, value, owed);
}

[[gnu::always_inline]] static inline void psx_gen_store_byte_inline(CPUState* cpu, u32 address, u8 value, u32& owed)
{
    if (!psx_store_byte_plain(cpu, address, value)) [[unlikely]]
        owed = psx_gen_store_byte_call(cpu, address, value, owed);
}

// The test of the store fast path (psx_store_word_plain and the others) made ahead of a store of `size`
// bytes, for the quiet copy of a block, which leaves for the general copy's store where it fails. An
// address that `size` does not divide fails it too: the general copy raises the address error, so the
// copy needs no test of its own for it. `page` keeps the page of the last store that passed, for the tests
// after it (psx_gen_store_folds_again). `Guarded` as for psx_gen_store_word_inline.
template <bool Guarded = true>
[[gnu::always_inline]] static inline bool psx_gen_store_folds(CPUState* cpu, u32 address, u32 value, u32 size,
                                                              u32& page)
{
    const bool bus = size == 4   ? cpu->write32 == psx_write_word
                     : size == 2 ? cpu->write16 == psx_write_half
                                 : cpu->write8 == psx_write_byte;
    if (!bus || (Guarded && size == 4 && value == 0x2000u) || !psx_ram_plain_store_at(address, size - 1))
        return false;
    page = address & 0xFFFFF000u;
    return true;
}

// The page a function's quiet stores start from: none. Its offset bits are set, so no address matches it
// (psx_gen_store_folds_again) and the first store tests its page, also where a call made in place handed
// the callee the caller's passed store test (psx_gen_call_entered) without the page it passed for.
constexpr u32 kPsxGenNoPlainPage = 0xFFFu;

// psx_gen_store_folds for a later store of the same run of quiet copies, when the earlier test passed and
// nothing called or wrote SR since: the callbacks, recorders, lockstep mode, store tracker and cache
// isolation are as they were, and so are the page watches, so only the value and the alignment are tested
// again, and the page where it is not the page of the last store that passed. `page` holds no offset bits,
// so one test asks for the same page and an aligned address.
template <bool Guarded = true>
[[gnu::always_inline]] static inline bool psx_gen_store_folds_again(u32 address, u32 value, u32 size, u32& page)
{
    if (Guarded && size == 4 && value == 0x2000u)
        return false;
    if ((address & (0xFFFFF000u | (size - 1))) == page)
        return true;
    if (!psx_ram_plain_page_at(address, size - 1))
        return false;
    page = address & 0xFFFFF000u;
    return true;
}

// After a fetch's miss in a quiet copy that goes on past it: what its last load test (`load`) and store
// test (`store`, which passed for `page`) found still holds. The miss called out and may have run the
// devices, and with them whatever can switch a recorder or a callback or watch a page; the copy's later
// tests, made as for the same run (psx_gen_load_folds_again, psx_gen_store_folds_again), stand on it.
[[gnu::always_inline]] static inline bool psx_gen_miss_kept(CPUState* cpu, bool load, bool store, u32 page)
{
    if (load && !psx_gen_load_folds(0, 0))
        return false;
    return !store || (cpu->write32 == psx_write_word && cpu->write16 == psx_write_half &&
                      cpu->write8 == psx_write_byte && psx_ram_plain_store_at(page));
}

// The first load and store tests of a quiet copy entered from another one's interrupt check: `known`
// holds bit 0 when a load test and bit 1 when a store test of that run passed, with nothing called since
// (the copies clear the bits where they call and the flush where it calls out). With its bit set, only
// what moves from word to word is tested again.
[[gnu::always_inline]] static inline bool psx_gen_load_folds_if(u32 known, u32 address, u32 align)
{
    return (known & 1) ? psx_gen_load_folds_again(address, align) : psx_gen_load_folds(address, align);
}

template <bool Guarded = true>
[[gnu::always_inline]] static inline bool psx_gen_store_folds_if(u32 known, CPUState* cpu, u32 address, u32 value,
                                                                 u32 size, u32& page)
{
    return (known & 2) ? psx_gen_store_folds_again<Guarded>(address, value, size, page)
                       : psx_gen_store_folds<Guarded>(cpu, address, value, size, page);
}

// A store whose test (psx_gen_store_folds) passed: psx_store_word_plain and the others without the test and
// the count of the store, which the quiet copy adds to g_guest_store_count itself: a run of its stores adds
// them up in one write, where anything may read it.
[[gnu::always_inline]] static inline void psx_gen_store_folded(u32 address, u32 value, u32 size)
{
    u8* p = ram + psx_ram_offset(address);
    if (size == 4)
        psx_store_le32(p, value);
    else if (size == 2)
        psx_store_le16(p, static_cast<u16>(value));
    else
        *p = static_cast<u8>(value);
}

// The wait for the unit's result at `now`, the clock with the batch and what is owed added, owed like a
// step's cycle; false when it is too long to owe. `Credit` false where the caller knows the credit's
// countdown is 0, which the wait then leaves as it is.
template <bool Credit = true>
[[gnu::always_inline]] static inline bool psx_gen_muldiv_wait_owed(CPUState* cpu, u64 now, u32& owed)
{
    const u64 d = psx_muldiv_wait_at(cpu, now);
    if (d == 0)
        return true;
    if (d < 0x10000 && owed + static_cast<u32>(d) >= owed) {
        if constexpr (Credit)
            psx_muldiv_wait_pays_credit(cpu, d);
        owed += static_cast<u32>(d);
        return true;
    }
    return false;
}

// MFHI and MFLO wait for the unit's result after their step. Stands for psx_gen_pay and psx_muldiv_stall:
// the clock is read with the batch and what is owed added, and the wait is owed like the step's own
// cycle, so the same cycles reach the clock before anything reads it.
// True when the wait was owed, false when it paid and stalled, which may call out.
[[gnu::always_inline]] static inline bool psx_gen_muldiv_wait(CPUState* cpu, u32& owed)
{
    if (psx_gen_muldiv_in_batch() && psx_gen_muldiv_wait_owed(cpu, psx_cycle_count + g_psx_cyc_batch + owed, owed))
        return true;
    psx_gen_pay(owed);
    psx_muldiv_stall(cpu);
    return false;
}

// The same in a quiet copy that passes `known` on, where it calls nothing: true where the wait was owed.
// While the last check's answer holds, the batch is empty (psx_gen_answer_holds). False, with nothing done,
// where the wait would stall: the copy makes it (psx_gen_muldiv_wait_called). `Credit` false where the copy's
// board knows the credit's countdown is 0 (no load counts down), so that the wait pays nothing from it.
template <bool Credit = true>
[[gnu::always_inline]] static inline bool psx_gen_muldiv_waited(CPUState* cpu, u32& owed, u32 known)
{
    if (psx_gen_answer_holds(known) && psx_gen_muldiv_wait_owed<Credit>(cpu, psx_cycle_count + owed, owed)) [[likely]]
        return true;
    return psx_gen_muldiv_in_batch() &&
           psx_gen_muldiv_wait_owed<Credit>(cpu, psx_cycle_count + g_psx_cyc_batch + owed, owed);
}

// The same where the copy counted the cycles since a divide's start, which tell the wait it will most
// likely find: `Wait`, at least 2 cycles, or 0 for a result already ready. One compare of the unit's ready
// cycle with the clock confirms it: true, with the wait owed, where psx_gen_muldiv_waited would owe that
// wait; the copy pays it from the credit as psx_muldiv_wait_pays_credit would. False, with nothing done,
// otherwise: the copy makes the wait as it comes.
template <u32 Wait>
[[gnu::always_inline]] static inline bool psx_gen_muldiv_due_at(CPUState* cpu, u64 now, u32& owed)
{
    static_assert(Wait == 0 || (Wait >= 2 && Wait < 0x10000), "a wait the unit's reads owe in place");
    if constexpr (Wait == 0) {
        return cpu->muldiv_ready_cycle <= now;
    } else {
        if (cpu->muldiv_ready_cycle != now + Wait || owed + Wait < owed)
            return false;
        owed += Wait;
        return true;
    }
}

template <u32 Wait>
[[gnu::always_inline]] static inline bool psx_gen_muldiv_due(CPUState* cpu, u32& owed, u32 known)
{
    if (psx_gen_answer_holds(known)) [[likely]]
        return psx_gen_muldiv_due_at<Wait>(cpu, psx_cycle_count + owed, owed);
    return psx_gen_muldiv_in_batch() &&
           psx_gen_muldiv_due_at<Wait>(cpu, psx_cycle_count + g_psx_cyc_batch + owed, owed);
}

// The same where the copy started the unit itself, `Since` charges ago, has called and paid nothing since
// and no credit counts down: while the last check's answer holds, it held at the start too (no check came
// between), so the batch is empty, the clock is where the start read it and the cycles since are those
// charges. The wait is then the start's `latency` less them, with no look at the clock. Anything else is
// psx_gen_muldiv_waited's.
template <u32 Since>
[[gnu::always_inline]] static inline bool psx_gen_muldiv_waited_since(CPUState* cpu, u32 latency, u32& owed, u32 known)
{
    // At least two cycles left: the read waits (psx_muldiv_wait_at).
    const u32 wait = latency - Since;
    if (psx_gen_answer_holds(known) && latency >= Since + 2 && owed + wait >= owed) [[likely]] {
        owed += wait;
        return true;
    }
    return psx_gen_muldiv_waited<false>(cpu, owed, known);
}

// The wait that psx_gen_muldiv_waited left: it pays and stalls, which may call out, and forgets `known`.
[[gnu::always_inline]] static inline void psx_gen_muldiv_wait_called(CPUState* cpu, u32& owed, u32& known)
{
    psx_gen_pay(owed);
    psx_muldiv_stall(cpu);
    known = 0;
}

// The GTE's wait at `now`, the clock with the batch and what is owed added, owed like a step's cycle: the
// cycles it waits (0 where the GTE is free), or -1 where that is too long to owe.
[[gnu::always_inline]] static inline i32 psx_gen_gte_wait_owed(CPUState* cpu, u64 now, u32& owed)
{
    const u64 ready = cpu->gte_ready_cycle;
    const u64 d = ready > now ? ready - now : 0;
    if (d >= 0x10000 || owed + static_cast<u32>(d) < owed)
        return -1;
    owed += static_cast<u32>(d);
    return static_cast<i32>(d);
}

// The same for a coprocessor-2 read (MFC2, CFC2): true where the wait was owed, with `dest` left pending with
// it, as a load leaves its destination; false, with nothing done, where it is too long to owe.
[[gnu::always_inline]] static inline bool psx_gen_gte_read_owed(CPUState* cpu, u32 dest, u64 now, u32& owed)
{
    const i32 d = psx_gen_gte_wait_owed(cpu, now, owed);
    if (d < 0)
        return false;
    cpu->load_pending_count = static_cast<u32>(d);
    cpu->load_pending_reg = static_cast<u8>(dest);
    return true;
}

// The GTE's wait before a coprocessor-2 write (MTC2, CTC2, LWC2). Stands for psx_gen_pay and
// psx_gte_stall: on the batch-only path the clock is read with the batch and what is owed added, and the
// wait is owed like a step's cycle, so the same cycles reach the clock before anything reads it.
[[gnu::always_inline]] static inline void psx_gen_gte_stall(CPUState* cpu, u32& owed)
{
    if (psx_gen_muldiv_in_batch() && psx_gen_gte_wait_owed(cpu, psx_cycle_count + g_psx_cyc_batch + owed, owed) >= 0)
        return;
    psx_gen_pay(owed);
    psx_gte_stall(cpu);
}

// The GTE's wait before a coprocessor-2 read (MFC2, CFC2): its destination is left pending with the wait
// as its countdown. Stands for psx_gen_pay and psx_gte_read, with the wait owed as in psx_gen_gte_stall.
[[gnu::always_inline]] static inline void psx_gen_gte_read(CPUState* cpu, u32 dest, u32& owed)
{
    if (psx_gen_muldiv_in_batch() && psx_gen_gte_read_owed(cpu, dest, psx_cycle_count + g_psx_cyc_batch + owed, owed))
        return;
    psx_gen_pay(owed);
    psx_gte_read(cpu, dest);
}

// The same waits in a quiet copy that passes `known` on, where they call nothing: true where the wait was
// owed (a read leaves its destination pending with it), with nothing paid, since the move reads no clock.
// While the last check's answer holds, the batch is empty (psx_gen_answer_holds). `Free` where the copy knows
// the GTE free (a wait of its own since its last command): then no wait is left, and a read's destination is
// pending with none, which the copy's board writes. False, with nothing done, where the wait would stall: the
// copy makes it (psx_gen_gte_wait_called).
template <bool Free = false>
[[gnu::always_inline]] static inline bool psx_gen_gte_waited(CPUState* cpu, u32& owed, u32 known)
{
    if (psx_gen_answer_holds(known)) [[likely]] {
        if (Free || psx_gen_gte_wait_owed(cpu, psx_cycle_count + owed, owed) >= 0)
            return true;
    }
    return psx_gen_muldiv_in_batch() &&
           (Free || psx_gen_gte_wait_owed(cpu, psx_cycle_count + g_psx_cyc_batch + owed, owed) >= 0);
}

[[gnu::always_inline]] static inline bool psx_gen_gte_read_waited(CPUState* cpu, u32 dest, u32& owed, u32 known)
{
    if (psx_gen_answer_holds(known)) [[likely]]
        return psx_gen_gte_read_owed(cpu, dest, psx_cycle_count + owed, owed);
    return psx_gen_muldiv_in_batch() &&
           psx_gen_gte_read_owed(cpu, dest, psx_cycle_count + g_psx_cyc_batch + owed, owed);
}

// The wait those left: it pays and stalls (a read leaves its destination pending), which may call out, and
// forgets `known`. `dest` 32 for a write, which has none.
[[gnu::always_inline]] static inline void psx_gen_gte_wait_called(CPUState* cpu, u32 dest, u32& owed, u32& known)
{
    psx_gen_pay(owed);
    if (dest < 32)
        psx_gte_read(cpu, dest);
    else
        psx_gte_stall(cpu);
    known = 0;
}

// A command's start in a quiet copy that passes `known` on, where it calls nothing: where the GTE is free and
// a charge only grows the batch, the command's ready cycle counts from the clock with the batch and what is
// owed added, as gte_execute's charge counts it after the payment, and the copy runs the command without its
// charge (psx_hle_gte_execute), with nothing paid. `Free` as for psx_gen_gte_waited. False, with nothing
// done, where the command would stall, and for an undefined command number (no latency): the copy pays and
// makes gte_execute, and forgets `known`.
template <bool Free = false>
[[gnu::always_inline]] static inline bool psx_gen_gte_started(CPUState* cpu, u32 latency, u32 owed, u32 known)
{
    u64 now;
    if (psx_gen_answer_holds(known)) [[likely]]
        now = psx_cycle_count + owed;
    else if (psx_gen_muldiv_in_batch() && g_psx_cyc_batch + owed >= owed)
        now = psx_cycle_count + g_psx_cyc_batch + owed;
    else
        return false;
    if (latency == 0 || (!Free && cpu->gte_ready_cycle > now))
        return false;
    cpu->gte_ready_cycle = now + latency;
    return true;
}

// The exit sequence of every generated function: it leaves one level of nesting, and the outermost
// generated function to leave commits the cycle batch.
[[gnu::always_inline]] static inline void psx_gen_fn_exit()
{
    if (g_psx_cyc_bb_defer > 0)
        g_psx_cyc_bb_defer--;
    // psx_cyc_batch_flush, called only when it has something to commit.
    if (g_psx_cyc_bb_defer == 0 && (g_psx_cyc_batch || g_psx_cyc_local_acc))
        psx_cyc_batch_flush();
}

// psx_gen_fn_exit after a commit that stood on the last check's answer (psx_gen_check_again_paid): while the
// answer holds, a generated function is running and the batch is empty, with no local accumulator (the
// answer needs the batch-only path), so the exit only leaves its level of nesting.
[[gnu::always_inline]] static inline void psx_gen_fn_exit_paid() { g_psx_cyc_bb_defer--; }

#include "psx_direct_call.h"  // the in-place call, with the cold declarations of its full tests above

// The call of a quiet copy that passes `known` on, with what its steps owe still unpaid. Where the last
// check's answer stands for the call's check (psx_gen_check_again_paid), that check only counts and the
// commit needs no test; the step into the callee counts as before (psx_direct_step), and the callee goes on
// with the answer's room less what the caller owed and that step: the answer's proof (psx_gen_check_again)
// runs on, since the callee's first quiet copy starts from a quiet board, whose first step charges its cycle.
// Anything else flushes and takes psx_direct_call_begin.
[[gnu::always_inline]] static inline int psx_direct_call_begin_owed(CPUState* cpu, u32 target, void (*fn)(CPUState*),
                                                                    PsxDirectSite& site, u32& owed, u32& known,
                                                                    bool board_quiet = false)
{
    const u32 paid = owed;
    if (!psx_gen_check_again_paid<false>(owed, known)) [[unlikely]] {
        psx_gen_flush(owed, known);
        return psx_direct_call_begin(cpu, target, fn, site, known, board_quiet);
    }
    // The call's check, which the commit above stands on, is counted with the step's where the call goes on,
    // nothing on the way reading the counts.
    const bool masked = (known & 4u) != 0;
    if (!psx_direct_call_enter<true>(site)) {  // the commit made above stands for the call's flush
        psx_irq_count_quick(masked);
        return psx_direct_call_begin_full(cpu, target, fn, &site);
    }
    // The step into the callee (psx_direct_step): its check is the call's again, which leaves a quick check
    // before the full check's polls, since what was owed stayed below the room; so it is answered in place,
    // and counted with the call's, unless a check already ran at this cycle for the callee (then it is none).
    if (psx_interrupts_checked_at_cycle(target, psx_cycle_count)) [[unlikely]]
        psx_irq_count_quick(masked);
    else
        psx_irq_count_quick(masked, 2);
    // The room less what was owed and the step's cycle, below the test bits, which stay as they are: the room
    // exceeded what was owed.
    g_psx_call_known = (known - ((paid + 1) << kPsxGenRoomShift)) | (board_quiet ? kPsxCallBoardQuiet : 0u);
    g_psx_call_known_for = fn;
    cpu->next_pc = 0;
    return 1;
}
