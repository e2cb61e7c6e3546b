// What the RAM-code run loop (dirty_ram_dispatch) asks of a control transfer it goes on after in the same
// run, and the record it makes of one: shared by the loop and by a straight run (exec_straight), which
// follows a transfer within its page in place of the loop. The dispatcher tests its first hooks here too.
#pragma once

#include "core/service_mods.h"
#include "execution/bios_hle.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/game_text.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"

// The boot shell's copy in RAM, whose rows the BIOS table holds.
constexpr u32 kDirtyRamShellLo = 0x30000, kDirtyRamShellHi = 0x43D44;

// None of the hooks the dispatcher tries before anything else on a target is set: the mods' guest
// functions and function overrides, and the BIOS back end's high-level calls.
inline bool psx_dispatch_first_hooks_off()
{
    return !g_psx_mod_guest_functions && !g_psx_bios_hle_hook && !g_psx_func_override_hook;
}

// A control transfer into clean game text that the dispatcher would hand straight back to the loop: none
// of the hooks it tries first is set, the target (RAM offset `off`) lies outside the boot shell's copy and
// its page holds no compiled row that may run (none in any spelling, or only rows whose text is known to
// differ from RAM), so no row can take it.
inline bool dirty_ram_clean_text_comes_back(u32 pc, u32 off)
{
    return psx_dispatch_first_hooks_off() && !(off >= kDirtyRamShellLo && off < kDirtyRamShellHi) &&
           psx_game_address_in_text(pc) && !psx_game_text_page_may_run(pc);
}

// The words of the dispatch-target maps that hold the marks of the page at RAM offset `off` for targets
// spelt as `address` is: the word map's and that segment's (a spare 32 words for a spelling that has none),
// so that a target on that page in that spelling is marked from its offset in the page alone.
struct DirtyRamDispatchPage {
    u32* words;
    u32* seg_words;
};

[[gnu::always_inline]] inline DirtyRamDispatchPage dirty_ram_dispatch_page(u32 address, u32 off)
{
    static u32 s_no_segment[32];
    const u32 first = (off & ~0xFFFu) >> 7;
    const u32 seg = address >> 29;
    u32* const seg_words = seg == 0   ? &g_dirty_ram_dispatch_seg_bitmap[0][first]
                           : seg == 4 ? &g_dirty_ram_dispatch_seg_bitmap[1][first]
                           : seg == 5 ? &g_dirty_ram_dispatch_seg_bitmap[2][first]
                                      : s_no_segment;
    return {&g_dirty_ram_dispatch_pc_bitmap[first], seg_words};
}

// The marks of the target whose offset in the page is `at`'s (an address or RAM offset on the page).
[[gnu::always_inline]] inline void dirty_ram_mark_on_dispatch_page(const DirtyRamDispatchPage& page, u32 at)
{
    const u32 word = (at >> 7) & 31, bit = 1u << ((at >> 2) & 31);
    dirty_ram_mark_bit(page.words[word], bit);
    dirty_ram_mark_bit(page.seg_words[word], bit);
}

// The dispatch-target maps' marks of a target at RAM offset `off`: the word, and its spelling's segment.
[[gnu::always_inline]] inline void dirty_ram_mark_dispatch_target(u32 target, u32 off)
{
    if (off >= PSX_RAM_BUFFER_SIZE)
        return;
    dirty_ram_mark_on_dispatch_page(dirty_ram_dispatch_page(target, off), off);
}

// True when committing the cycle batch now would reach no device: no charge takes another way, time runs,
// and the clock with the batch added is still short of the devices' next deadline. What the devices show
// is then the same with the batch left open, which goes on with the limit it opened with.
[[gnu::always_inline]] inline bool dirty_ram_batch_short_of_deadline()
{
    return g_psx_cyc_charge_special == 0 && psx_cycle_count + g_psx_cyc_batch < psx_next_service_cycle;
}

// The flush before the quick interrupt check at a transfer. Stands for psx_cyc_batch_flush while
// dirty_ram_batch_short_of_deadline: the quick check reads only the devices' view, the CPU's registers and
// its own counts, which that commit would not change. A check it leaves to the full check is flushed there.
// True when it left the batch open.
[[gnu::always_inline]] inline bool dirty_ram_flush_for_quick_check()
{
    if (dirty_ram_batch_short_of_deadline())
        return true;
    psx_cyc_batch_flush();
    return false;
}
