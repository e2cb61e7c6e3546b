// The interrupt checks of quiet copies that go on in one another: the room and answer a copy keeps in
// its `known` after a flush and a quick check, and the later checks that stand on that answer.
#pragma once

#include "psx_cycles.h"
#include "psx_interrupt_check.h"
#include "psx_memory_map.h"
#include "psx_ram_store.h"

// The interrupt checks of quiet copies keep the last answer in `known` (psx_gen_check_answered): the room
// from bit kPsxGenRoomShift up, none where no answer is kept.
constexpr u32 kPsxGenRoomShift = 3;
constexpr u32 kPsxGenRoomMax = 0xFFFFFFFFu >> kPsxGenRoomShift;

// True while a quiet copy's `known` keeps the last interrupt check's answer. That check came right after a
// flush, where psx_gen_muldiv_in_batch held, and the copies have paid and called nothing since (whatever
// does forgets the answer), so the batch is still empty and that test still holds: the multiply unit's
// start and waits read the clock with only what is owed added.
[[gnu::always_inline]] static inline bool psx_gen_answer_holds(u32 known) { return known >> kPsxGenRoomShift != 0; }

// The interrupt checks of quiet copies that go on in one another, between two full ones. After the
// flush and the quick check answered (psx_gen_check_answered), and while the copies call nothing, pay
// nothing and write no SR, nothing that check read can change: no device is serviced before the cycles
// owed since then reach the devices' deadline, the room, and no word of the copies touches I_STAT, I_MASK,
// SR, CAUSE or the idle-loop watch. Every later check would therefore find what that one found, and each
// flush would only add to the clock what the next one adds as well. psx_gen_check_again stands for such a
// flush and check: it keeps the cycles owed and counts the check as the quick check counted the last one.
// `known` above its two test bits holds that answer: bit 2 set when the check found pending interrupts
// masked off in SR (else nothing pending), and the room from bit 3 up, none where no answer is kept, so
// that whatever clears those bits forgets the answer (kPsxGenRoomShift above). The room is also no more
// than the quick checks the answer left before the full check's polls (see psx_gen_check_again).
[[gnu::always_inline]] static inline void psx_gen_check_answered(u32& known)
{
    // Only charges that grow the batch unscaled keep the cycles owed comparable with the deadline; time runs
    // too, so that the multiply unit may stand on the answer as well (psx_gen_answer_holds).
    known &= 3u;
    if (!psx_gen_muldiv_in_batch())
        return;
    const u64 now = psx_cycle_count, deadline = psx_next_service_cycle;  // 0: at the next commit
    // The countdown is at most 0x3FFF (psx_irq_check_special_refresh), so the room keeps its bits.
    static_assert(0x3FFFu <= kPsxGenRoomMax);
    const u64 left = g_psx_irq_quick_left;
    const u32 room = deadline > now ? static_cast<u32>(deadline - now < left ? deadline - now : left) : 0;
    known |= (room << kPsxGenRoomShift) | ((i_stat & i_mask) ? 4u : 0u);
}

// Each check here follows at least one step charged since the check before it, the answer's included: the
// copies go on in a quiet, entered or held copy. A quiet or entered copy starts from a quiet board (an entered
// one knows more of it), so its first step charges its cycle. A held copy starts from that board too, or
// from the one its own round ends with; a round that ends with a load's credit it began with has made a load
// again, and a load charges its cycles. So while what is owed stays below the room, fewer checks than the
// room have passed since the answer, and the countdown the answer left, which the room does not exceed, has
// not run out: the quick check's test of it always holds. Without `counted`, the check is left for the
// caller to count.
template <bool counted = true>
[[gnu::always_inline]] static inline bool psx_gen_check_again(u32 owed, u32 known)
{
    if (owed >= known >> kPsxGenRoomShift)
        return false;
    if constexpr (counted)
        psx_irq_count_quick((known & 4u) != 0);
    return true;
}

// The rounds of a held copy that went on in that copy since it last counted them (psx_gen_check_again_round);
// 0 outside such a run. In memory, the count costs a round one add, where a local would take a host register
// from the guest's registers in the loop.
extern u32 g_psx_gen_rounds;

// psx_gen_check_again at the end of a held copy's round that goes on in that copy: the check is not counted
// here but as a round, with the round's quiet stores, and the copy counts them all on its way out
// (psx_gen_rounds_counted), so that such a round writes neither count.
[[gnu::always_inline]] static inline bool psx_gen_check_again_round(u32 owed, u32 known)
{
    if (owed >= known >> kPsxGenRoomShift)
        return false;
    g_psx_gen_rounds++;
    return true;
}

// What the rounds a held copy went on in itself leave to count, made in front of anything that can read the
// counts: on the copy's ways out and on the sides of its block end that do not go on in it. Each round's
// check counts as psx_gen_check_again counts it and each round adds its `stores`. The checks found what the
// answer found: I_STAT and I_MASK are as they were then, since only a call can change them, and the copy
// counts its rounds before it calls.
[[gnu::always_inline]] static inline void psx_gen_rounds_counted(u32 stores)
{
    const u32 rounds = g_psx_gen_rounds;
    g_guest_store_count += static_cast<u64>(rounds) * stores;
    if (i_stat & i_mask)
        g_psx_irq_quick_sr += rounds;
    g_psx_irq_quick_left -= rounds;
    g_psx_gen_rounds = 0;
}

// psx_gen_check_again where the copy leaves (a return, a jump out of the function, a call): it stands for the
// flush and check, so what is owed is committed as the flush would commit it. While the answer holds the batch
// is empty and nothing has been committed since, and what is owed stays below the room, which the devices'
// deadline does not exceed: the commit reaches no deadline, and needs none of the flush's tests. `known`'s
// answer does not stand for the clock after the commit; its room less what was owed does (see
// psx_direct_call_begin). `counted` as for psx_gen_check_again.
template <bool counted = true>
[[gnu::always_inline]] static inline bool psx_gen_check_again_paid(u32& owed, u32 known)
{
    if (!psx_gen_check_again<counted>(owed, known))
        return false;
    psx_cycle_count += owed;
    owed = 0;
    return true;
}
