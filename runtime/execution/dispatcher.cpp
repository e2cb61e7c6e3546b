#include "execution/dispatcher.h"

#include "core/env.h"

#include "core/code_tracking.h"
#include "core/frame_count.h"
#include "core/guest_position.h"
#include "core/load_timing.h"
#include "core/service_debug.h"
#include "core/service_mods.h"
#include "execution/bios_hle.h"
#include "execution/bios_registry.h"
#include "execution/dirty_ram.h"
#include "execution/dispatch_diag.h"
#include "execution/fntrace.h"
#include "execution/game_text.h"
#include "execution/interrupt_check.h"
#include "execution/lockstep.h"
#include "execution/run_transfers.h"
#include "execution/segment_miss.h"
#include "execution/traps.h"
#include "execution/vsync_shortcut.h"
#include "psx_codegen.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"

u32 g_psx_dispatch_depth = 0;
u64 g_psx_bail_first = 0, g_psx_bail_resolved = 0, g_psx_bail_flattened = 0;
u64 g_dispatch_static_hits = 0;
u32 g_psx_cps_mode = 0;
PsxDirectRunner g_psx_direct_next = {};
u32 g_psx_direct_next_pc = 1;
u32 g_psx_direct_depth = 0;
u64 g_psx_direct_calls = 0;
void (*g_psx_call_known_for)(CPUState*) = nullptr;
u32 g_psx_call_known = 0;
u32 g_psx_direct_watched = 1;  // the function-entry ring is worked out once the environment is read
u32 g_psx_fntrace_watched = 1;
u64 g_psx_direct_gap_insns = ~0ull;

void psx_direct_watch_refresh()
{
    // The hooks the loop tries first (the mods' guest functions, the BIOS's high-level calls, function
    // overrides) watch the loop's steps, not the trace's record, whose long way for them writes what the
    // short one does: a session with the BIOS's high-level calls on records each dispatch the short way.
    const bool noted = g_core_service_mods.function_dispatched || g_core_service_mods.text_dispatched;
    g_psx_fntrace_watched =
        noted || g_ls_func_watch || g_psx_precise_slice || g_parity_trace_armed || !g_fntrace_ring_idle ? 1 : 0;
    // The two short rings count as a watch here, not in the trace's own word: while a reader may ask for them
    // the calls take the full tests, whose step writes them, and a session without a reader pays nothing
    // for them in the call.
    const u32 watched =
        g_psx_fntrace_watched || !psx_dispatch_first_hooks_off() || !g_fntrace_short_only || g_fntrace_rings_armed ? 1
                                                                                                                   : 0;
    // No site keeps an answer while something watches (site_keep), so a site whose stamp stands was kept
    // with nothing watching since.
    if (watched != g_psx_direct_watched)
        psx_direct_epoch_bump();
    g_psx_direct_watched = watched;
}

void psx_precise_slice_set(i32 mode)
{
    g_psx_precise_slice = mode;
    psx_direct_watch_refresh();
    psx_irq_check_special_refresh();
}

void psx_precise_slice_init_from_env() { psx_precise_slice_set(psx_env_begins_with("PSX_PRECISE_SLICE", '1') ? 1 : 0); }

namespace {

// The compiled back end's layout: the RAM kernel copy, the boot shell and their ROM sources.
constexpr u32 kKernelRamLo = 0x00000500, kKernelRamHi = 0x00004BA0;
constexpr u32 kKernelRomLo = 0x1FC1E4D4, kKernelRomHi = 0x1FC22B74;
constexpr u32 kKernelRomToRam = 0x1FC1DFD4;
constexpr u32 kShellRamLo = 0x00030000, kShellRamHi = 0x00043D44;
constexpr u32 kShellRamToRom = 0x1FBDA500;
constexpr u32 kShellRomLo = 0x1FC0A500, kShellRomHi = 0x1FC1E244;
constexpr u32 kShellRomToKseg0 = 0x60425B00;
constexpr u32 kSentinel = 0x80000048;
constexpr int kSp = 29, kRa = 31, kT0 = 8;

struct BailEntry {
    u32 site, wild_pc, site_sp, guest_sp;
    u64 count;
    u32 frame;
    u8 used;
};
BailEntry s_bail_ledger[1024];
u32 s_bail_unique = 0;
bool s_bail_first_latched = false;

}  // namespace

u32 g_bail_first_site_ra, g_bail_first_wild_pc, g_bail_first_site_sp, g_bail_first_guest_sp, g_bail_first_frame;
u8 g_bail_first_in_exc;
bool g_ra_tw_latched = false;
u32 g_ra_tw_site, g_ra_tw_pc, g_ra_tw_prev_ra, g_ra_tw_frame, g_ra_tw_sp;
u8 g_ra_tw_in_exc;

namespace {

inline bool in(u32 a, u32 lo, u32 hi) { return a >= lo && a < hi; }
inline bool scratchpad_stack(u32 sp) { return (sp & 0xFFFFFC00) == 0x1F800000; }

const PsxBiosDispatchEntry* table_find(const PsxBiosDispatchEntry* table, u32 count, u32 key)
{
    u32 lo = 0, hi = count;
    while (lo < hi) {
        u32 mid = lo + (hi - lo) / 2;
        if (table[mid].address < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < count && table[lo].address == key ? &table[lo] : nullptr;
}

// One of a call vector's stub instructions at `pc`: its fetch and its step, the registers it names in
// `mask` known here, so that the touch clears them without walking a mask.
[[gnu::always_inline]] inline void stub_step(CPUState* cpu, u32 pc, u32 mask)
{
    psx_icache_fetch_missed(cpu, pc);
    psx_cyc_step(cpu, mask);
}

// The kernel call vectors 0xA0, 0xB0 and 0xC0 hold a short jump the kernel installed; follow it here
// and charge its fetches and steps as if the stub ran. The stub's jump checks for interrupts at its
// target as every jump does: an interrupt raised while the caller's last block or the stub ran is
// taken there, not after the next block, whether that block is compiled or interpreted.
bool call_vector(CPUState* cpu, u32 pc, u32 p)
{
    if ((pc & 0x1FFFFFEF) != 0xA0 && p != 0xC0)
        return false;
    // The stub's words as the CPU's bus gives them: in place from RAM while that is the bus and no hook of
    // it would act (every kernel call reads them, some 430,000 times in the test disc's boot). The four
    // words lie in one line of the first page, and reading one moves nothing the test looks at, so one
    // test answers for all four.
    u32 w0, w1, w2, w3;
    if (cpu->read32 == psx_read_word && !g_ls_mode && !g_ls_replay_active && psx_cyc_direct_ram_read_ok(p)) {
        w0 = psx_ram_word(p);
        w1 = psx_ram_word(p + 4);
        w2 = psx_ram_word(p + 8);
        w3 = psx_ram_word(p + 12);
    } else {
        w0 = psx_cyc_cpu_ram_word(cpu, p);
        w1 = psx_cyc_cpu_ram_word(cpu, p + 4);
        w2 = psx_cyc_cpu_ram_word(cpu, p + 8);
        w3 = psx_cyc_cpu_ram_word(cpu, p + 12);
    }
    u32 target;
    if ((w0 & 0xFFFF0000) == 0x3C080000 && (w1 & 0xFFFF0000) == 0x25080000 && w2 == 0x01000008 && w3 == 0) {
        target = (w0 << 16) + static_cast<u32>(static_cast<s32>(static_cast<s16>(w1 & 0xFFFF)));
        stub_step(cpu, pc, 0x100);
        stub_step(cpu, pc | 4, 0x100);
        stub_step(cpu, pc | 8, 0x101);
        stub_step(cpu, pc | 12, 1);
    } else if ((w0 & 0xFFFF0000) == 0x24080000 && w1 == 0x01000008 && w2 == 0 && w3 == 0) {
        target = static_cast<u32>(static_cast<s32>(static_cast<s16>(w0 & 0xFFFF)));
        stub_step(cpu, pc, 0x101);
        stub_step(cpu, pc | 4, 0x101);
        stub_step(cpu, pc | 8, 1);
    } else {
        return false;
    }
    cpu->gpr[kT0] = target;
    psx_cyc_batch_flush();
    psx_gen_check_interrupts(cpu, target);
    cpu->next_pc = target;
    return true;
}

// The form BIOS table rows are kept in.
u32 table_key(u32 p)
{
    u32 key = p < PSX_RAM_BUFFER_SIZE ? (p & g_psx_ram_mask) : p;
    if (in(key, kKernelRomLo, kKernelRomHi))
        key -= kKernelRomToRam;
    else if (in(key, kShellRamLo, kShellRamHi))
        key += kShellRamToRom;
    return key;
}

// A guest address whose routing below ended either in a table row or in the RAM-code dispatcher after
// finding none, kept for the loop's table with the stamp of everything else that routing was worked out
// from: while the stamp stands, the same address takes the same way without asking again. A table row
// comes with the key and expected segment it was found with, so the sorted table is searched once; the
// RAM-code dispatcher's row comes along as its hint. Call vectors are never kept; a kernel row is kept
// with the verdict's epoch it was last found dispatchable at, and asked again once that has moved, as the
// verdict moves with the kernel's words; a shell address is kept only for its table row, which it takes
// until the game has started. Of the code generation, the routing below asks only whether a text address
// is dirty (a dirty one is the RAM-code dispatcher's first and never kept); the RAM-code dispatcher's
// row stands or falls by its hint. So a route stands on the route epoch as long as its address is not
// dirty text, whatever else the generation moved. An entry never filled holds loop 0, which no loop's
// key is, and so never matches.
struct alignas(64) Route {  // a cache line each, so that a hit reads one line
    u32 pc;
    u32 loop;                         // the key of the loop's table (loop_keys)
    u32 stamp;                        // route_stamp() when it was made or last found standing
    u32 blessed;                      // a kernel row's: the verdict's epoch it was last found dispatchable at
    const PsxBiosDispatchEntry* row;  // the table row to run; null for the RAM-code dispatcher's way
    u32 key, expected;                // the row's key, and the segment it expects (0: any)
    u32 epoch;                        // g_psx_route_epoch when it was made
    bool kernel;                      // the row's body is the kernel's copy in RAM, run only while blessed
    bool plain;                       // a row that pc reaches in the segment it expects
    PsxGameRowHint hint;
};
static_assert(sizeof(Route) == 64, "a route fills one cache line");
constexpr u32 kRoutes = 256;
Route s_routes[kRoutes];

inline Route& route_slot(u32 pc) { return s_routes[(pc >> 2) & (kRoutes - 1)]; }

// What a route stands on besides its loop's table: the code generation and the route epoch, which the
// owners of the text window, the overlay floor, the RAM size and the game's start move. Both only count
// up, so their sum moves whenever one of them does.
inline u32 route_stamp() { return g_psx_route_epoch + g_dirty_ram_code_gen; }

// The same bounds as the dispatcher last saw them: a value set without moving the epoch (a test's fixture
// between runs) is found at the next loop's start and moves it there.
struct RouteBounds {
    u32 floor, text_lo, size, mask;
    int started;
};
RouteBounds s_route_bounds = {};

inline void route_bounds_check()
{
    const RouteBounds now = {g_overlay_region_floor, g_text_image_lo, g_psx_ram_size, g_psx_ram_mask,
                             g_fntrace_game_started != 0};
    if (now.floor != s_route_bounds.floor || now.text_lo != s_route_bounds.text_lo || now.size != s_route_bounds.size ||
        now.mask != s_route_bounds.mask || now.started != s_route_bounds.started) {
        s_route_bounds = now;
        psx_route_epoch_bump();
    }
}

inline bool route_current(const Route& r, u32 pc, u32 loop)
{
    return r.pc == pc && r.loop == loop && r.stamp == route_stamp();
}

// route_current, or a route whose stamp moved with the code generation alone and still stands (see
// Route), which takes the new stamp so that its next hit is the plain compare again.
inline bool route_standing(Route& r, u32 pc, u32 loop)
{
    if (r.pc != pc || r.loop != loop)
        return false;
    const u32 now = route_stamp();
    if (r.stamp == now)
        return true;
    if (r.epoch != g_psx_route_epoch || (psx_game_address_in_text(pc) && dirty_ram_is_dirty(pc & PSX_PHYS_MASK)))
        return false;
    r.stamp = now;
    return true;
}

inline Route route_for(u32 pc, u32 loop)
{
    return {pc, loop, route_stamp(), 0, nullptr, 0, 0, g_psx_route_epoch, false, false, {}};
}

// Nothing the loop's step tries on its way to a kept row would do anything: the function trace would write
// its two short rings alone (no watch, no new bail to note; a game start that waits to be noticed cannot
// come from a plain row's address, see table_dispatch), and none of the hooks tried before the row is set.
// The trace's watch word stands for its watches; the hooks are asked too, as their setters (a function
// override, a mod's guest functions, a test's fixture) set them without refreshing any word.
inline bool step_plain()
{
    return !g_psx_fntrace_watched && g_psx_bail_flattened == g_fntrace_last_flat && psx_dispatch_first_hooks_off();
}

// The game's start may be noticed at `pc` (fntrace_maybe_mark_game_started would look further): it waits to
// be noticed, and `pc` is the game's entry or lies in the text window. Whatever this depends on moves the
// route epoch (the entry's setting, the start itself), so a kept route's answer stands with its stamp.
inline bool may_start_game(u32 pc)
{
    return !g_fntrace_game_started && g_fntrace_game_entry_phys != 0 &&
           ((pc & PSX_PHYS_MASK) == g_fntrace_game_entry_phys || psx_game_address_in_text(pc));
}

// Runs the table row found for `pc` under `key`, with the segment it expects (0: any).
inline void run_row(CPUState* cpu, u32 pc, u32 key, u32 expected, const PsxBiosDispatchEntry* row)
{
    g_debug_current_func_addr.store(key, std::memory_order_relaxed);
    core_service_trace_dispatch(key);
    if (expected && (expected ^ pc) >= 0x20000000)
        psx_segment_miss_record_kind(pc, expected, cpu->gpr[kRa], cpu->gpr[kSp], static_cast<u32>(s_frame_count), 1);
    row->fn(cpu);
    g_dispatch_static_hits++;
}

// The BIOS table: normalise the address to the form rows are kept in, find and run the row. `route` (null
// when the address is not kept) takes the address with its way: the row found, or the RAM-code dispatcher.
// `rows_only` keeps only a row's way.
void table_dispatch(CPUState* cpu, u32 pc, u32 p, u32 ret, const PsxBiosDispatchEntry* table, u32 count, u32 loop,
                    Route* route, bool rows_only)
{
    u32 key = table_key(p);
    const PsxBiosDispatchEntry* row = table_find(table, count, key);
    u32 expected = 0;
    const bool kernel = row && in(key, kKernelRamLo, kKernelRamHi);
    if (kernel) {
        if (!psx_kernel_bless_dispatchable(key)) {
            route = nullptr;  // the RAM-code dispatcher's way, taken with no hint
            row = nullptr;
        } else {
            expected = key;
        }
    } else if (row) {
        if (in(key, kShellRomLo, kShellRomHi))
            expected = key + kShellRomToKseg0;
        else if ((key & 0x1FF80000) == 0x1FC00000)
            expected = key | 0xA0000000;
    }
    if (!row) {
        PsxGameRowHint* hint = nullptr;
        if (route && !rows_only) {
            *route = route_for(pc, loop);
            hint = &route->hint;
            psx_direct_epoch_bump();
        }
        if (!dirty_ram_dispatch_hinted(cpu, pc, ret, hint))
            psx_unknown_dispatch(cpu, pc, key);
        return;
    }
    if (route) {
        *route = route_for(pc, loop);
        route->row = row;
        route->key = key;
        route->expected = expected;
        route->kernel = kernel;
        route->blessed = g_psx_kernel_bless_epoch;
        // A wild jump's target (the first 64 bytes) is never one: the trace records it in full; nor is an
        // address where the game's start may be noticed, which the trace's long way tests.
        route->plain =
            (!expected || (expected ^ pc) < 0x20000000) && (p & PSX_PHYS_MASK) >= 0x40 && !may_start_game(pc);
        psx_direct_epoch_bump();  // the slot may have held a RAM-code way that a loop's step relied on
    }
    run_row(cpu, pc, key, expected, row);
}

// One guest address: the hooks in their order, then the RAM-code routing, then the table.
[[gnu::always_inline]] inline void dispatch_one(CPUState* cpu, u32 pc, u32 ret, const PsxBiosDispatchEntry* table,
                                                u32 count, u32 loop, u32 sites)
{
    Route& kept = route_slot(pc);
    // A hit on a plain row while the step is plain, a kernel row's body still found dispatchable: of
    // everything below, the two short rings, the verdict's hit and the row itself are all that would happen.
    // The loop's note for the in-place calls is left unwritten: only a compiled game row's run reads it, and
    // a table row is none (no step is about to run one).
    if (kept.plain && route_current(kept, pc, loop) && step_plain() &&
        (!kept.kernel || kept.blessed == g_psx_kernel_bless_epoch)) {
        fntrace_record_short_rings(pc, cpu->gpr[kSp], cpu->gpr[kRa]);
        cpu->next_pc = 0;
        g_psx_direct_next_pc = 1;
        g_psx_kernel_bless_hits += kept.kernel;
        run_row(cpu, pc, kept.key, 0, kept.row);
        return;
    }
    fntrace_record(cpu, pc);
    cpu->next_pc = 0;
    u32 p = pc & PSX_PHYS_MASK;
    if (g_psx_mod_guest_functions && core_service_dispatch_guest_function(cpu, pc))
        return;
    if (g_psx_bios_hle_hook && g_psx_bios_hle_hook(cpu, p)) {
        cpu->next_pc = cpu->gpr[kRa];
        return;
    }
    // Fast path for an address routed before with nothing it depends on moved since: the routing below
    // would take the same way again, to the table row kept with it or to the RAM-code dispatcher, which
    // takes its row from the hint. No call vector is ever kept, so the vector test comes after it.
    const bool routed = route_standing(kept, pc, loop);
    if (!routed && call_vector(cpu, pc, p))
        return;
    if (g_psx_func_override_hook && g_psx_func_override_hook(cpu, p)) {
        cpu->next_pc = cpu->gpr[kRa];
        return;
    }
    g_psx_direct_next = {loop, ret, sites};
    g_psx_direct_next_pc = pc;
    if (routed) {
        if (!kept.row) {
            if (!dirty_ram_dispatch_hinted(cpu, pc, ret, &kept.hint))
                psx_unknown_dispatch(cpu, pc, table_key(p));
        } else if (kept.kernel && !psx_kernel_bless_dispatchable(kept.key)) {
            // The kernel's words no longer bless the body: the way the table takes for a refused row.
            if (!dirty_ram_dispatch_hinted(cpu, pc, ret, nullptr))
                psx_unknown_dispatch(cpu, pc, kept.key);
        } else {
            if (kept.kernel)
                kept.blessed = g_psx_kernel_bless_epoch;
            run_row(cpu, pc, kept.key, kept.expected, kept.row);
        }
        return;
    }
    bool in_shell = in(p, kShellRamLo, kShellRamHi);
    bool in_text = psx_game_address_in_text(pc) != 0;
    bool route = (fntrace_is_game_started() && in_shell) || (in_shell && in_text && dirty_ram_text_native_ok(p)) ||
                 (in_text && dirty_ram_is_dirty(p));
    if (route && dirty_ram_dispatch(cpu, pc, ret))
        return;
    const bool vector = (pc & 0x1FFFFFEF) == 0xA0 || p == 0xC0;
    // A shell address's way turns on the game's start alone (the shell lies outside the text window);
    // one the RAM-code dispatcher declined above is not kept.
    table_dispatch(cpu, pc, p, ret, table, count, loop, route || vector ? nullptr : &kept, in_shell);
}

// The keys of the last loop (kPsxDirectNoLoop before the first): of its table, which a loop over any other
// table moves on, so that no key names two tables; and of its table with its return address, which the call
// sites keep and a loop with any other return address moves on as well.
struct LoopKeys {
    u32 loop = kPsxDirectNoLoop, sites = kPsxDirectNoLoop;
};
const PsxBiosDispatchEntry* s_loop_table = nullptr;
u32 s_loop_count = 0xFFFFFFFF, s_loop_ret = 0, s_loop_keys = 0, s_sites_keys = 0;  // a count no table has
LoopKeys s_loop = {};

[[gnu::always_inline]] inline LoopKeys loop_keys(const PsxBiosDispatchEntry* table, u32 count, u32 ret)
{
    if (table == s_loop_table && count == s_loop_count && ret == s_loop_ret)
        return s_loop;
    if (table != s_loop_table || count != s_loop_count) {
        s_loop_table = table;
        s_loop_count = count;
        s_loop.loop = ++s_loop_keys;
    }
    s_loop_ret = ret;
    s_loop.sites = ++s_sites_keys;
    return s_loop;
}

// The loop; kHandler for the one an exception handler runs in (psx_dispatch_handler), whose escape
// frame `frame` names. True when the handler's RFE ended it in place of the escape's jump, which would
// have left it at the same point. Each kind has a copy of its own, so that the loop every other dispatch
// runs stays as it was.
template <bool kHandler>
[[gnu::always_inline]] inline bool run_loop(CPUState* cpu, u32 pc, u32 ret, const PsxBiosDispatchEntry* table,
                                            u32 count, const void* frame)
{
    const LoopKeys keys = loop_keys(table, count, ret);
    const u32 loop = keys.loop, sites = keys.sites;
    // A handler's loop leaves the bounds to the loops of the runs around it: whatever moves them while the
    // program runs moves the route epoch too, and a test's fixture that sets them between runs is found
    // at the next run's loop.
    if constexpr (!kHandler)
        route_bounds_check();
    const u32 depth0 = g_psx_dispatch_depth++;
    const u32 sp0 = cpu->gpr[kSp];
    // What a step found on entry stands again after it, even when an escape skipped the frames that
    // would have put it back.
    const PsxDirectRunner runner0 = g_psx_direct_now.runner;
    const u32 direct0 = g_psx_direct_depth;
    bool stopped = false;
    for (;;) {
        const u64 zero_jumps = g_psx_zero_jumps;
        dispatch_one(cpu, pc, ret, table, count, loop, sites);
        // A handler's RFE that ends the loop leaves the step's state to the delivery, which puts back what
        // it found at the handler's entry: the same as this loop's entry, which ran nothing before it.
        if constexpr (kHandler) {
            if (g_rfe_escape_pending && psx_rfe_escape_take_in(cpu, frame))
                return true;
        }
        g_psx_direct_now.runner = runner0;
        g_psx_direct_depth = direct0;
        g_psx_direct_next_pc = 1;
        if constexpr (!kHandler) {
            if (g_rfe_escape_pending)
                psx_rfe_escape_take(cpu);
        }

        u32 np = cpu->next_pc;
        // The step ended in a jump to 0, however deep: the run ends, at this level and every one around
        // it. A nested call's next PC of 0 with ra and sp as the call left them is no return then.
        if (g_psx_zero_jumps != zero_jumps) {
            cpu->next_pc = 0;
            stopped = true;
            break;
        }
        if (g_psx_call_bail) {
            if (ret && np == ret && cpu->gpr[kSp] == sp0) {
                g_psx_call_bail = 0;
                g_psx_bail_resolved++;
                cpu->next_pc = 0;
                break;
            }
            if (depth0 > 0)
                break;
            g_psx_call_bail = 0;
            g_psx_bail_flattened++;
            psx_direct_epoch_bump();
            pc = np;
            continue;
        }
        if (np == 0) {
            if (ret == 0 || (cpu->gpr[kRa] == ret && cpu->gpr[kSp] == sp0))
                break;
            // The guest returned somewhere else: unwind to the outermost level, which goes on at ra.
            g_psx_bail_first++;
            g_psx_call_bail = 1;
            cpu->next_pc = cpu->gpr[kRa];
            if (depth0 > 0)
                break;
            g_psx_call_bail = 0;
            g_psx_bail_flattened++;
            psx_direct_epoch_bump();
            // An ra of 0 would come back here with nothing pending for ever: the guest has nowhere to go.
            if (!psx_is_dispatchable(cpu->gpr[kRa])) {
                cpu->next_pc = 0;
                break;
            }
            pc = cpu->gpr[kRa];
            continue;
        }
        if (np != ret) {
            pc = np;
            continue;
        }
        u32 sp = cpu->gpr[kSp];
        if (sp == sp0 || (cpu->gpr[kRa] == ret && scratchpad_stack(sp0) != scratchpad_stack(sp))) {
            cpu->next_pc = 0;
            break;
        }
        pc = ret;  // a deeper activation of the same return address
    }
    g_psx_dispatch_depth--;
    if (depth0 == 0) {
        if (ret == 0) {
            psx_check_interrupts(cpu);
        } else if (!stopped) {  // no interrupt is taken at a return that was not made
            psx_check_interrupts_at(cpu, ret);
            if (cpu->next_pc == ret)
                cpu->next_pc = 0;
        }
    }
    return false;
}

}  // namespace

void psx_dispatch_impl(CPUState* cpu, u32 pc, u32 ret, const PsxBiosDispatchEntry* table, u32 count)
{
    run_loop<false>(cpu, pc, ret, table, count, nullptr);
}

namespace {

// Nothing that a step of the loop tests on its way into a compiled function would take another way:
// no hook, watch, slice, escape or unwinding, and the state a compiled run of the loop's step has.
inline bool direct_plain()
{
    return psx_run_state_plain() && !g_ls_func_watch && !g_psx_precise_slice && psx_dispatch_first_hooks_off();
}

// The row a step of the loop would run `a` with, through the address's kept routing: the row of `fn`
// with resume PC `resume`, or null when the step would take any other way.
inline const PsxGameDispatchEntry* direct_row(u32 a, void (*fn)(CPUState*), u32 resume)
{
    const PsxDirectRunner& run = g_psx_direct_now.runner;
    if (run.loop == kPsxDirectNoLoop || a == run.ret || g_psx_vsync_query_func == a)
        return nullptr;
    const Route& kept = route_slot(a);
    if (!route_current(kept, a, run.loop) || kept.row || !psx_game_row_hint_current(&kept.hint))
        return nullptr;
    const PsxGameDispatchEntry* row = kept.hint.row;
    if (row->function != fn || row->resume_pc != resume || !dirty_ram_direct_call_plain(a))
        return nullptr;
    return row;
}

// The loop's step into `a` from its first record to the function: the trace, the game-start test and
// the entry check, leaving the next PC the row gives.
inline void direct_step(CPUState* cpu, u32 a, u32 resume)
{
    fntrace_record(cpu, a);
    cpu->next_pc = 0;
    fntrace_maybe_mark_game_started(cpu, a);
    psx_game_row_entry_check(cpu, a);
    cpu->next_pc = resume;
}

// A site whose full test passed keeps the answer for the loop running it, unless the target is one the
// trace records in full (a wild jump) or something watches the loop's steps, which the in-place test then
// need not ask (psx_direct_watch_refresh moves the epoch whenever that changes); the exit pump's gap was
// found short at the interpreter's count, and the step's dispatch record, made next, notes every bail
// flattened so far.
inline void site_keep(PsxDirectSite* site, u32 a)
{
    g_psx_direct_gap_insns = g_dirty_ram_insns_run;
    if ((a & PSX_PHYS_MASK) < 0x40 || g_psx_direct_watched)
        return;
    *site = {g_psx_direct_now.runner.sites, psx_direct_stamp()};
}

}  // namespace

int psx_direct_call_begin_full(CPUState* cpu, u32 target, void (*fn)(CPUState*), PsxDirectSite* site)
{
    if (g_psx_direct_depth >= kPsxDirectDepthLimit || !direct_plain() || !direct_row(target, fn, 0))
        return 0;
    site_keep(site, target);
    // The caller leaves as at its exit; the loop's step for it found nothing to do on the way out.
    psx_gen_fn_exit();
    g_psx_direct_depth++;
    g_psx_direct_calls++;
    direct_step(cpu, target, 0);
    return 1;
}

int psx_direct_call_return_full(CPUState* cpu, u32 target, u32 ret, void (*self)(CPUState*), PsxDirectSite* site)
{
    if (cpu->next_pc != ret) {
        // The loop goes on with what the callee left; a next PC of 0 is latched for the callee, as its
        // own exit would have.
        if (cpu->next_pc == 0)
            dirty_ram_note_zero_return(cpu, target);
        return 0;
    }
    if (!direct_plain() || !direct_row(ret, self, ret))
        return 0;
    site_keep(site, ret);
    direct_step(cpu, ret, ret);
    // The resume switch takes the token, as the caller's entry does, with its nesting count.
    cpu->next_pc = 0;
    g_psx_cyc_bb_defer++;
    return 1;
}

void psx_dispatch(CPUState* cpu, u32 pc)
{
    if (psx_bios_active) {
        if (psx_bios_active->dispatch)
            psx_bios_active->dispatch(cpu, pc);
        return;
    }
    psx_dispatch_impl(cpu, pc, 0, nullptr, 0);
}

int psx_dispatch_handler(CPUState* cpu, u32 pc, const void* frame)
{
    if (psx_bios_active) {
        if (psx_bios_active->dispatch)
            psx_bios_active->dispatch(cpu, pc);
        return 0;
    }
    return run_loop<true>(cpu, pc, 0, nullptr, 0, frame) ? 1 : 0;
}

void psx_dispatch_call(CPUState* cpu, u32 pc, u32 ret)
{
    if (psx_bios_active) {
        if (psx_bios_active->dispatch_call)
            psx_bios_active->dispatch_call(cpu, pc, ret);
        return;
    }
    psx_dispatch_impl(cpu, pc, ret, nullptr, 0);
}

int psx_is_dispatchable(u32 pc) { return pc != 0 && pc != kSentinel; }

void psx_bail_record(u32 site, u32 site_sp, u32 wild_pc, u32 guest_sp)
{
    u32 frame = static_cast<u32>(s_frame_count);
    if (!s_bail_first_latched) {
        s_bail_first_latched = true;
        g_bail_first_site_ra = site;
        g_bail_first_wild_pc = wild_pc;
        g_bail_first_site_sp = site_sp;
        g_bail_first_guest_sp = guest_sp;
        g_bail_first_frame = frame;
        g_bail_first_in_exc = psx_get_in_exception();
    }
    u32 home = ((site * 433u) ^ (wild_pc * 567u)) & 1023;
    for (u32 i = 0; i < 16; i++) {
        BailEntry& e = s_bail_ledger[(home + i) & 1023];
        if (e.used && e.site == site && e.wild_pc == wild_pc) {
            e.count++;
            return;
        }
        if (!e.used) {
            e = {site, wild_pc, site_sp, guest_sp, 1, frame, 1};
            s_bail_unique++;
            return;
        }
    }
    s_bail_ledger[home].count++;
}

void psx_bail_ledger_top(u32* site, u32* wild_pc, u32* site_sp, u32* guest_sp, u64* count, u32* unique)
{
    const BailEntry* best = nullptr;
    for (const BailEntry& e : s_bail_ledger)
        if (e.used && (!best || e.count > best->count))
            best = &e;
    BailEntry none = {};
    if (!best)
        best = &none;
    if (site)
        *site = best->site;
    if (wild_pc)
        *wild_pc = best->wild_pc;
    if (site_sp)
        *site_sp = best->site_sp;
    if (guest_sp)
        *guest_sp = best->guest_sp;
    if (count)
        *count = best->count;
    if (unique)
        *unique = s_bail_unique;
}

void psx_ra_tripwire(CPUState* cpu, u32 prev_ra, u32 pc, u32 site)
{
    if (g_ra_tw_latched || prev_ra == 1 || cpu->gpr[kRa] != 1)
        return;
    g_ra_tw_latched = true;
    g_ra_tw_site = site;
    g_ra_tw_pc = pc;
    g_ra_tw_prev_ra = prev_ra;
    g_ra_tw_frame = static_cast<u32>(s_frame_count);
    g_ra_tw_in_exc = psx_get_in_exception();
    g_ra_tw_sp = cpu->gpr[kSp];
}

void psx_cps_mark_bios_ctor() { g_psx_cps_mode = 1; }
void psx_cps_mark_game_ctor() { g_psx_cps_mode = 1; }
