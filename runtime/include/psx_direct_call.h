// The in-place call of a generated `jal`, in the form generated code calls: while nothing watches and
// the site's kept answer stands, the call and its return are tested and made here, and anything else
// goes to the full tests out of line (psx_dispatch.h).
#pragma once

#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_game_text_rows.h"
#include "psx_gen_check.h"
#include "psx_interp_status.h"
#include "psx_interrupt_check.h"
#include "psx_scoreboard.h"

// What the full tests ask that moves from call to call: no unwinding or escape is under way and a
// compiled run of the loop's step runs the caller; the site's answer stands for this loop's table and
// return address, which the target is not, with nothing moved that its stamp stands for (nothing has
// watched since it was kept), and the exit pump's gap has not grown since it was found short.
[[gnu::always_inline]] static inline bool psx_direct_site_stands(const PsxDirectSite& site)
{
    return psx_run_state_plain() && psx_direct_site_current(site) && g_dirty_ram_insns_run == g_psx_direct_gap_insns;
}

// The loop's step into `a` (the callee's entry, or the return address back in the caller) once the site
// stands, up to the function: the trace writes nothing, for its two short rings are not armed while the
// site stands (g_psx_direct_watched), no game start waits to be noticed, and the entry check makes the
// interrupt check at `a`. Stands for psx_game_row_entry_check. When the cycle batch holds nothing, that
// check has nothing to flush and is answered in place exactly when a check already ran at this cycle for
// `a` or the quick check answers (which it never does while guest time is frozen or a tool watches every
// check); such an answer only counts. `quick_just_answered` says the quick check answered a moment ago
// with nothing it reads changed since, so that it is made again from what it found. True when the check
// was answered in place, which calls nothing.
[[gnu::always_inline]] static inline bool psx_direct_step(CPUState* cpu, u32 a, bool batch_empty,
                                                          bool quick_just_answered)
{
    // With the batch empty after a flush, the clock is the counter alone: a flush leaves no local
    // accumulator's count, and the batch-only commit runs with none.
    const bool answered =
        batch_empty && (psx_interrupts_checked_at_cycle(a, psx_cycle_count) ||
                        (quick_just_answered ? psx_check_interrupts_quick_again() : psx_check_interrupts_quick(cpu)));
    if (!answered) {
        cpu->next_pc = 0;
        psx_game_row_entry_check(cpu, a);
    }
    return answered;
}

// The way into a call made in place once the call's check is answered: false where the depth or the site's
// kept answer sends the call to its full tests. Else the caller leaves as at its exit (psx_gen_fn_exit), whose
// commit the call's flush has just made, with nothing charged since: the loop's step for it finds nothing to
// do on the way out. The call is counted.
// `paid`: the caller's commit stood on its last check's answer (psx_gen_check_again_paid), while which a
// generated function is running, so that its exit only leaves its level of nesting (psx_gen_fn_exit_paid).
template <bool paid = false>
[[gnu::always_inline]] static inline bool psx_direct_call_enter(const PsxDirectSite& site)
{
    if (g_psx_direct_depth >= kPsxDirectDepthLimit || !psx_direct_site_stands(site))
        return false;
    if (paid || g_psx_cyc_bb_defer > 0)
        g_psx_cyc_bb_defer--;
    g_psx_direct_depth++;
    g_psx_direct_calls++;
    return true;
}

// The call's interrupt check at the callee (psx_gen_check_interrupts, after the call's flush), then
// psx_direct_call_begin_full, which this stands for while the quick check answers and the site stands.
// `known` is the caller's (psx_gen_load_folds_if) after the flush, 0 from a general copy; where the step
// into the callee answers its check in place, its test bits are handed to the callee with that answer
// (psx_gen_call_entered). They are handed over last, so that nothing can come between them and the call.
// `board_quiet` says the caller's quiet copy knows the board quiet at the call (psx_board_quiet), which
// the callee then need not test: nothing on the way in touches the board.
[[gnu::always_inline]] static inline int psx_direct_call_begin(CPUState* cpu, u32 target, void (*fn)(CPUState*),
                                                               PsxDirectSite& site, u32 known, bool board_quiet = false)
{
    if (!psx_check_interrupts_quick(cpu)) {
        psx_check_interrupts_at(cpu, target);
        return psx_direct_call_begin_full(cpu, target, fn, &site);
    }
    if (!psx_direct_call_enter(site))
        return psx_direct_call_begin_full(cpu, target, fn, &site);
    // None of this touches what the quick check above read, so the step's check is that one again.
    if (psx_direct_step(cpu, target, true, true)) {
        g_psx_call_known = (known & 3u) | (board_quiet ? kPsxCallBoardQuiet : 0u);
        g_psx_call_known_for = fn;
    }
    cpu->next_pc = 0;  // the function's entry, which the row gives
    return 1;
}

// The answer a call hands over with its test bits (g_psx_call_known) where the call's check stood on the
// caller's last answer: the answer's masked bit and the room left from kPsxGenRoomShift up, where `known`
// keeps them, so that the callee takes the word as it is but for the board's bit. The room, at most the
// check countdown's 0x3FFF, stays below that bit.
static_assert((0x3FFFu << kPsxGenRoomShift) < kPsxCallBoardQuiet, "the room stays below the board's bit");

// The entry of a compiled function `self`, true when a call made in place has just entered it with its
// interrupt check answered and nothing called since (psx_direct_call_begin), and the board is quiet: its
// first quiet copy then goes on with the caller's tests and that check's answer: the one the caller's check
// stood on where it handed that over (psx_direct_call_begin_owed), else psx_gen_check_answered, made again
// from the same clock and registers, as a copy goes on from another's interrupt check. The
// entry's precise-slice gate is passed by: the quick check never answers while slices are on. The
// hand-over names its callee, so no other function takes it; a callee that takes none never reads it.
[[gnu::always_inline]] static inline bool psx_gen_call_entered(CPUState* cpu, void (*self)(CPUState*), u32& known)
{
    if (g_psx_call_known_for != self)
        return false;
    g_psx_call_known_for = nullptr;
    const u32 handed = g_psx_call_known;
    if (!(handed & kPsxCallBoardQuiet) && !psx_board_quiet(cpu))
        return false;
    // The answer the caller's check stood on, where it handed one over (its room), else the check's own.
    known = handed & ~kPsxCallBoardQuiet;
    if (!psx_gen_answer_holds(known))
        psx_gen_check_answered(known);
    return true;
}

// Stands for psx_direct_call_return_full while the callee went on at `ret` and the site stands.
[[gnu::always_inline]] static inline int psx_direct_call_return(CPUState* cpu, u32 target, u32 ret,
                                                                void (*self)(CPUState*), PsxDirectSite& site)
{
    g_psx_direct_depth--;
    if (cpu->next_pc != ret || !psx_direct_site_stands(site))
        return psx_direct_call_return_full(cpu, target, ret, self, &site);
    // The callee's exit committed the batch unless it ran nested in another generated function.
    psx_direct_step(cpu, ret, !g_psx_cyc_batch && !g_psx_cyc_local_acc, false);
    // The resume switch takes the token, as the caller's entry does, with its nesting count.
    cpu->next_pc = 0;
    g_psx_cyc_bb_defer++;
    return 1;
}
