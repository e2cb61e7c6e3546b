#include "execution/dirty_ram.h"
#include "execution/insn_watch.h"

#include <cstdio>
#include <cstdlib>

#include "core/code_tracking.h"
#include "core/cycles.h"
#include "core/env.h"
#include "core/frame_count.h"
#include "core/service_debug.h"
#include "core/service_mods.h"
#include "core/service_overlays.h"
#include "execution/bios_hle.h"
#include "execution/dispatcher.h"
#include "execution/fntrace.h"
#include "execution/game_text.h"
#include "execution/interrupt_check.h"
#include "execution/lockstep.h"
#include "execution/mixed_calls.h"
#include "execution/run_transfers.h"
#include "execution/segment_miss.h"
#include "execution/span_runs.h"
#include "execution/traps.h"
#include "psx_memory_map.h"

u32 g_dirty_interp_chain_target = 0;
u32 g_dirty_safe_resume_pc = 0;
u32 g_cosim_dirty_pump_site = 0;

DirtyRamPcEntry g_dirty_ram_pc_table[DIRTY_RAM_PC_TABLE_SIZE];

u64 g_dirty_ram_blocks_run = 0;
u64 g_dirty_ram_insns_run = 0;
u32 g_dirty_ram_dispatch_pc = 0;
u64 g_dirty_ram_window_insns = 0;
u64 g_dirty_window_dispatches = 0;
u64 g_dirty_ram_guard_yields = 0;
u64 g_dirty_ram_native_handoffs = 0;
u64 g_dirty_pump_count = 0;
u64 g_dirty_pump_max_gap_insns = 0;
u64 g_sentinel_reach_dirty = 0;
u64 g_dirty_ram_unsupported_midblock = 0;
u64 g_pczero_count = 0;

u32 g_dirty_ram_last_unsupported_entry = 0, g_dirty_ram_last_unsupported_entry_ra = 0,
    g_dirty_ram_last_unsupported_entry_sp = 0, g_dirty_ram_last_unsupported_insns = 0,
    g_dirty_ram_last_unsupported_pc = 0, g_dirty_ram_last_unsupported_insn = 0;
const char* g_dirty_ram_last_unsupported_reason = nullptr;
u8 g_pczero_latched = 0, g_pczero_in_exc = 0;
u32 g_pczero_addr = 0, g_pczero_ra = 0, g_pczero_async_rfe = 0, g_pczero_dirty_safe = 0;

DirtyRamSiteCounter g_site_interp = {{}, 0, 0, 0xFFFFFFFF, 0};
DirtyRamSiteCounter g_site_dd954 = {{}, 0, 0, 0xFFFFFFFF, 0};
DirtyRamSiteCounter g_site_dd264 = {{}, 0, 0, 0xFFFFFFFF, 0};

DirtyRamInsnLogMarker g_dirty_ram_insn_log = {};
u64 g_dirty_ram_insn_log_seq = 0;
DirtyRamBlockLogRecord g_dirty_ram_block_log = {};
u64 g_dirty_ram_block_log_seq = 0;
DirtyRamFlowLogRecord g_dirty_ram_flow_log = {};
u64 g_dirty_ram_flow_log_seq = 0;
u8 g_insn_log_frozen = 0;

static u64 s_last_dirty_irq_pump_insns = 0;
static int s_rec_limit = 0;  // 0 = not yet read
static u8 s_rec_guard = 0;
static int s_entry_poll_enabled = -1;
static int s_interp_entry_poll = 0;
// Where the guest last went on at a word the runtime stopped or moved it to (dirty_ram_note_resume), until
// that word is dispatched; 0: none.
static u32 s_resume_pc = 0;
static DirtyRamResume s_resume_kind = DIRTY_RAM_RESUME_GOES_ON;

namespace {

constexpr u32 kSentinel = 0x80000048;
constexpr u32 kGuardInstructions = 1000000;
constexpr u32 kPumpGap = 4096;
constexpr u32 kSiteDd954 = 0x8001A954, kSiteDd264 = 0x80046264;
const char* const kReasonGuard = "instruction guard";
enum : u32 { kSp = 29, kRa = 31 };
enum : u32 { kPumpAtTransfer = 1, kPumpAtStop = 2, kPumpLeaving = 3, kPumpGuard = 4, kPumpExit = 6 };

// A physical address folded into RAM when it lies in the 8 MiB RAM region.
inline u32 ram_offset(u32 a)
{
    u32 p = a & PSX_PHYS_MASK;
    return p < PSX_RAM_BUFFER_SIZE ? (p & g_psx_ram_mask) : p;
}

// BIOS code, in the ROM or in the RAM kernel's window, when the tests let the interpreter run it.
bool s_rom_code = false;
constexpr u32 kKernelLo = 0x500, kKernelHi = 0x4BA0;
inline bool in_rom(u32 a) { return ((a & PSX_PHYS_MASK) - PSX_BIOS_BASE) < PSX_BIOS_ROM_SIZE; }
inline bool rom_code(u32 a)
{
    const u32 p = a & PSX_PHYS_MASK;
    return s_rom_code &&
           (in_rom(a) || (p >= kKernelLo && p < kKernelHi) || (p >= kDirtyRamShellLo && p < kDirtyRamShellHi));
}
// Code the interpreter takes on: dirty RAM, and the ROM when the tests allow it.
inline bool interpretable(u32 a) { return rom_code(a) || dirty_ram_is_dirty(a); }

inline bool same_page(u32 a, u32 b) { return ((a ^ b) & 0x1FFFF000u) == 0; }

inline bool same_29(u32 a, u32 b) { return ((a ^ b) & PSX_PHYS_MASK) == 0; }

int recursion_limit()
{
    if (s_rec_limit == 0) {
        const char* v = psx_env_value("PSX_RECURSION_LIMIT");
        long n = (v && *v) ? std::strtol(v, nullptr, 10) : 256;
        s_rec_limit = n < 33 ? 32 : (n > 1 << 30 ? 1 << 30 : static_cast<int>(n));
    }
    return s_rec_limit;
}

bool entry_poll_enabled()
{
    if (s_entry_poll_enabled < 0)
        s_entry_poll_enabled = psx_env_begins_with("PSX_DIRTY_ENTRY_POLL", '0') ? 0 : 1;
    return s_entry_poll_enabled != 0;
}

DirtyRamPcEntry* pc_table_entry(u32 target)
{
    const u32 phys = target & PSX_PHYS_MASK;
    if (phys == 0)
        return nullptr;  // 0 marks a free row
    u32 slot = (target * 227761u) & (DIRTY_RAM_PC_TABLE_SIZE - 1);
    for (int probe = 0; probe < 128; probe++, slot = (slot + 2) & (DIRTY_RAM_PC_TABLE_SIZE - 1)) {
        for (u32 k = 0; k < 2; k++) {
            DirtyRamPcEntry& e = g_dirty_ram_pc_table[(slot + k) & (DIRTY_RAM_PC_TABLE_SIZE - 1)];
            if (e.pc == phys)
                return &e;
            if (e.pc == 0) {
                e.pc = phys;
                return &e;
            }
        }
    }
    return nullptr;
}

// Why the sequential checks of the run loop let a word of a page go on.
enum SeqReason { kSeqDirtyRun, kSeqDirtyPage, kSeqCleanText };

// Whether every other word of the page of `pc` (RAM offset `poff`) would pass the run loop's sequential
// checks for the same reason, as long as the code generation stays: the page is RAM above the kernel's,
// holds no compiled entry the checks would enter (none at all, or only rows whose text is known to differ
// from RAM), and its dirty and text-window answers are those of the whole page (neither bound of the text
// image nor the overlay floor lies inside it).
bool straight_page_uncached(u32 pc, u32 poff, bool may_enter_compiled, SeqReason why)
{
    if ((pc & PSX_PHYS_MASK) >= PSX_RAM_BUFFER_SIZE || poff < 0x10000 || poff >= g_psx_ram_size)
        return false;
    if ((may_enter_compiled || why == kSeqCleanText) && psx_game_text_page_may_run(pc))
        return false;
    if (why == kSeqDirtyRun)
        return true;
    const u32 lo = poff & ~0xFFFu;
    auto inside = [lo](u32 bound) { return bound > lo && bound < lo + 0x1000; };
    if (inside(g_text_image_lo) || inside(g_overlay_region_floor))
        return false;
    return why == kSeqDirtyPage ||
           psx_game_address_in_text(pc & ~0xFFFu) == psx_game_address_in_text((pc & ~0xFFFu) | 0x800);
}

// The last answer of straight_page_uncached with what it was worked out from: runs enter the same pages
// again and again, one dispatch after another. Until the first answer the page is one no address folds to.
struct StraightPageAnswer {
    u32 page, gen, text_lo, floor;
    const PsxGameTextTables* tables;
    u8 may_enter, why, answer;
};
StraightPageAnswer s_straight_last = {~0u, 0, 0, 0, nullptr, 0, 0, 0};

[[gnu::noinline]] bool straight_page_worked_out(u32 pc, u32 poff, bool may_enter_compiled, SeqReason why);

// The memo's test stays in the run loop; only a new answer is worked out out of line.
[[gnu::always_inline]] inline bool straight_page(u32 pc, u32 poff, bool may_enter_compiled, SeqReason why)
{
    const StraightPageAnswer& a = s_straight_last;
    if (a.page == (pc & 0x1FFFF000u) && a.gen == g_dirty_ram_code_gen && a.may_enter == may_enter_compiled &&
        a.why == why && a.text_lo == g_text_image_lo && a.floor == g_overlay_region_floor &&
        a.tables == psx_game_text_tables())
        return a.answer != 0;
    return straight_page_worked_out(pc, poff, may_enter_compiled, why);
}

bool straight_page_worked_out(u32 pc, u32 poff, bool may_enter_compiled, SeqReason why)
{
    StraightPageAnswer& a = s_straight_last;
    const u32 page = pc & 0x1FFFF000u;
    const bool answer = straight_page_uncached(pc, poff, may_enter_compiled, why);
    a.page = page;
    a.gen = g_dirty_ram_code_gen;
    a.text_lo = g_text_image_lo;
    a.floor = g_overlay_region_floor;
    a.tables = psx_game_text_tables();
    a.may_enter = may_enter_compiled;
    a.why = static_cast<u8>(why);
    a.answer = answer;
    return answer;
}

[[gnu::noinline]] void pump_in_full(CPUState* ctx, u32 pc, u32 site);

// The interrupt check with the resume point `pc`, as every pump of this file makes it. When nothing can
// be taken the quick check answers in place of the call (time frozen, the full check returns at once).
[[gnu::always_inline]] inline void pump_at(CPUState* ctx, u32 pc, u32 site)
{
    if (!g_psx_guest_time_frozen) {
        dirty_ram_flush_for_quick_check();
        if (psx_check_interrupts_quick(ctx))
            return;
    }
    pump_in_full(ctx, pc, site);
}

void pump_in_full(CPUState* ctx, u32 pc, u32 site)
{
    const u32 saved_safe = g_dirty_safe_resume_pc, saved_site = g_cosim_dirty_pump_site;
    g_dirty_safe_resume_pc = pc;
    g_cosim_dirty_pump_site = site;
    exec_check_interrupts(ctx);
    g_dirty_safe_resume_pc = saved_safe;
    g_cosim_dirty_pump_site = saved_site;
}

// The first call that handled its target with a next PC of 0 is latched, with where it stood.
inline void latch_zero_return(CPUState* ctx, u32 target)
{
    if (!g_pczero_latched) {
        g_pczero_latched = 1;
        g_pczero_addr = target;
        g_pczero_ra = ctx->gpr[kRa];
        g_pczero_in_exc = psx_get_in_exception();
        g_pczero_async_rfe = g_async_rfe_resume_pc;
        g_pczero_dirty_safe = g_dirty_safe_resume_pc;
    }
}

// The gap since the last exit pump, with its high mark kept.
inline u64 pump_gap()
{
    const u64 gap = g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns;
    if (gap > g_dirty_pump_max_gap_insns)
        g_dirty_pump_max_gap_insns = gap;
    return gap;
}

// What every call that handled its target does last: the next-PC-0 latch and the exit pump.
[[gnu::always_inline]] inline int finish(CPUState* ctx, u32 target, int saved_active, u32 saved_phase)
{
    if (ctx->next_pc == 0) {
        g_pczero_count++;
        latch_zero_return(ctx, target);
    }
    const u64 gap = pump_gap();
    // No check where the run stops at 0: an interrupt taken there would resume at 0.
    if (gap >= kPumpGap && ctx->next_pc != 0) {
        s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
        g_dirty_pump_count++;
        const u32 next = ctx->next_pc;
        pump_at(ctx, next, kPumpExit);
        if (ctx->next_pc == 0)
            ctx->next_pc = next;
    }
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    return 1;
}

void note_stopped_run(u32 target, u32 ra, u32 sp, u64 insns, u32 pc, u32 word, const char* reason)
{
    g_dirty_ram_last_unsupported_entry = target;
    g_dirty_ram_last_unsupported_entry_ra = ra;
    g_dirty_ram_last_unsupported_entry_sp = sp;
    g_dirty_ram_last_unsupported_insns = static_cast<u32>(insns);
    g_dirty_ram_last_unsupported_pc = pc;
    g_dirty_ram_last_unsupported_insn = word;
    g_dirty_ram_last_unsupported_reason = reason;
}

// Whether the interpreter has run the word at RAM offset `off` since its page was last written.
bool word_has_run(u32 off)
{
    return off < PSX_RAM_BUFFER_SIZE && ((g_dirty_ram_exec_pc_bitmap[off >> 7] >> ((off >> 2) & 31)) & 1) != 0;
}

}  // namespace

void dirty_ram_note_resume(u32 pc, DirtyRamResume kind)
{
    s_resume_pc = pc;
    s_resume_kind = kind;
}

u32 fetch_word(u32 address)
{
    if (s_rom_code && in_rom(address))
        return psx_load_le32(bios_rom + (((address & PSX_PHYS_MASK) - PSX_BIOS_BASE) & ~3u));
    return psx_load_le32(ram + (address & PSX_PHYS_MASK & g_psx_ram_mask & ~3u));
}

void dirty_ram_set_rom_code(int on)
{
    s_rom_code = on != 0;
    s_interp_entry_poll = 0;
}
int dirty_ram_rom_code(u32 address) { return rom_code(address) ? 1 : 0; }

int dirty_ram_word_looks_decodable(u32 w)
{
    if (w == 0xFFFFFFFFu || w == 0xFFFFFFFDu)
        return 0;
    const u32 op = w >> 26;
    if (op >= 0x3B)
        return 0;
    if ((op >= 0x02 && op <= 0x10) || op == 0x12 || (op >= 0x20 && op <= 0x26) || (op >= 0x28 && op <= 0x2B) ||
        op == 0x2E || op == 0x30 || op == 0x32 || op == 0x38 || op == 0x3A)
        return 1;
    if (op == 0) {
        const u32 f = w & 0x3F;
        return (f == 0x00 || (f >= 0x02 && f <= 0x04) || (f >= 0x06 && f <= 0x09) || f == 0x0C || f == 0x0D ||
                (f >= 0x10 && f <= 0x13) || (f >= 0x18 && f <= 0x1B) || (f >= 0x20 && f <= 0x27) || f == 0x2A ||
                f == 0x2B)
                   ? 1
                   : 0;
    }
    if (op == 1) {
        const u32 rt = (w >> 16) & 31;
        return (rt == 0 || rt == 1 || rt == 16 || rt == 17) ? 1 : 0;
    }
    return 0;
}

void dirty_ram_site_hit(DirtyRamSiteCounter* site)
{
    const u32 frame = static_cast<u32>(s_frame_count);
    if (site->cur_frame == frame) {
        site->cur_count++;
        return;
    }
    if (site->cur_frame != 0xFFFFFFFFu) {
        site->history[site->history_seq % 32] = {site->cur_frame, site->cur_count, psx_cycle_count};
        site->history_seq++;
        if (site->cur_count > site->max_per_frame)
            site->max_per_frame = site->cur_count;
    }
    site->cur_frame = frame;
    site->cur_count = 1;
}

int dirty_ram_pump_boundary(CPUState* ctx, u32 pc, u32 site)
{
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    if (!psx_interrupts_checked_at_current_cycle(pc))
        pump_at(ctx, pc, site);
    if (g_psx_call_bail)
        return 1;
    if (ctx->next_pc == 0 && pc != 0) {
        ctx->next_pc = pc;
        g_async_rfe_fire_count++;
    }
    if (!same_29(ctx->next_pc, pc))
        return 1;
    ctx->next_pc = pc;
    return 0;
}

int dirty_ram_direct_call_plain(u32 target)
{
    const u32 phys = target & PSX_PHYS_MASK;
    if (phys >= PSX_RAM_BUFFER_SIZE || (target & 3) || target == kSentinel || target == kSiteDd264 ||
        target == kSiteDd954 || dirty_ram_span_contains(phys))
        return 0;
    return pump_gap() < kPumpGap ? 1 : 0;
}

void dirty_ram_note_zero_return(CPUState* cpu, u32 target) { latch_zero_return(cpu, target); }

int dirty_ram_dispatch(CPUState* ctx, u32 target, u32 stop_pc)
{
    return dirty_ram_dispatch_hinted(ctx, target, stop_pc, nullptr);
}

namespace {

// A dispatch leaves the interpreter's flags as it found them, whichever way it returns.
struct DispatchSaved {
    int active;
    u32 phase;
};

// A target the interpreter does not take: the dispatcher reports it.
inline int decline(DispatchSaved saved)
{
    g_dirty_interp_active = saved.active;
    g_exec_phase = saved.phase;
    return 0;
}

// What every dispatch notes first: the runaway-recursion guard, the game's start and the watched sites.
inline void note_dispatch_entry(CPUState* ctx, u32 target)
{
    if (!s_rec_guard && g_psx_dispatch_depth > static_cast<u32>(recursion_limit())) {
        s_rec_guard = 1;
        psx_fatal_halt("dispatch recursion guard tripped \xE2\x80\x94 runaway self-call (see dispatch_depth + "
                       "dirty_block cycle for the recursing PC)");
    }
    fntrace_maybe_mark_game_started(ctx, target);
    if (target == kSiteDd264)
        dirty_ram_site_hit(&g_site_dd264);
    if (target == kSiteDd954)
        dirty_ram_site_hit(&g_site_dd954);
}

// Exception entry planted this return address: reaching it is the handler's return.
void reach_sentinel(CPUState* ctx)
{
    const bool in_exc = psx_get_in_exception() != 0;
    g_sentinel_reach_dirty++;
    if (!in_exc)
        g_sentinel_reach_traps++;
    g_sentinel_reach_async = g_async_rfe_resume_pc;
    ctx->next_pc = 0;
    if (in_exc)
        psx_exception_longjmp();
    if (g_async_rfe_resume_pc) {
        g_async_rfe_fire_count++;
        ctx->next_pc = g_async_rfe_resume_pc;
    }
}

// A target outside the spans that compiled code or the overlay loader runs is theirs: true when one of
// them ran it. *in_text says whether the target lies in the game text's window.
bool run_elsewhere(CPUState* ctx, u32 target, PsxGameRowHint* hint, bool* in_text)
{
    const bool hinted = psx_game_row_hint_current(hint) != 0;
    if (hinted || psx_game_text_native_ok(target)) {
        g_mixed_depth++;
        ls_func_enter_watched(target, ctx != nullptr);
        g_exec_phase = 3;
        int ran = 1;
        if (hinted)
            psx_game_run_row(ctx, target, hint->row);
        else
            ran = psx_dispatch_game_compiled_hinted(ctx, target, hint);
        g_exec_phase = 1;
        ls_func_exit_watched(target, ctx, ran);
        g_mixed_depth--;
        if (ran)
            return true;
    }
    *in_text = psx_game_address_in_text(target) != 0;
    // A page with no row in any spelling has no other spelling of the target to note.
    if (*in_text && psx_game_text_page_has_rows(target))
        psx_segment_miss_note(target, psx_game_is_function_entry, ctx->gpr[kRa], ctx->gpr[kSp],
                              static_cast<u32>(s_frame_count));
    insn_freeze_note(target);
    return core_service_overlay_dispatch(ctx, target) != 0;
}

// A target outside the text window that is not yet the interpreter's: a word of the windows code is loaded
// into that looks like an instruction becomes code; anything else is declined.
bool admit_loaded_word(u32 target, u32 off)
{
    const u32 w = fetch_word(target);
    const bool window = off >= g_overlay_region_floor || (off >= 0x10000 && off < g_text_image_lo);
    if (off >= g_psx_ram_size || !window || !dirty_ram_word_looks_decodable(w))
        return false;
    dirty_ram_mark_executable_range(off, 4);
    return true;
}

// The dispatch record of a target outside the spans: the watched PC, the window count, the plug-ins'
// function-entry hooks and the target's row of the PC table (*entry). True when a plug-in's hook ran it.
bool note_dispatch(CPUState* ctx, u32 target, u32 off, bool target_dirty, DirtyRamPcEntry** entry)
{
    __atomic_store_n(&g_dirty_ram_dispatch_pc, target, __ATOMIC_RELAXED);
    if (g_debug_dispatch_watch) [[unlikely]]
        core_service_debug_dispatch_watch(target, ctx);
    if (off < 0x10000 || off >= g_overlay_region_floor || target_dirty)
        g_dirty_window_dispatches++;
    if (g_psx_mod_function_entry_hooks && core_service_mod_function_entry(ctx, target))
        return true;
    DirtyRamPcEntry* row = pc_table_entry(target);
    *entry = row;
    if (row)
        row->dispatches++;
    const bool resumed = target == s_resume_pc;
    if (!resumed || (s_resume_kind == DIRTY_RAM_RESUME_MOVED && !word_has_run(off)))
        dirty_ram_mark_dispatch_target(target, off);
    if (resumed)
        s_resume_pc = 0;
    if (row && target != g_dirty_interp_chain_target) {
        u32 flag = 0;
        row->block_entries++;
        row->resident_crc = core_service_overlay_resident_crc_at(target & PSX_PHYS_MASK, &flag);
        row->resident_flag = static_cast<u8>(flag);
        row->entry_ra = ctx->gpr[kRa];
    }
    return false;
}

// An interrupt that is pending and enabled (and, seldom, one that is not) is checked for before the first
// word. True when taking it moved the run to another target, which the dispatcher then takes.
bool poll_on_entry(CPUState* ctx, u32 target)
{
    const u32 sr = ctx->cop0[PSX_COP0_SR];
    bool poll = (i_stat & i_mask) && !psx_get_in_exception() && (sr & 1) && (sr & 0x400);
    if (!poll)
        poll = (++s_interp_entry_poll & 63) == 0;
    if (!poll)
        return false;
    ctx->next_pc = target;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    psx_check_interrupts_at(ctx, target);
    if (ctx->next_pc == 0)
        ctx->next_pc = target;
    if (same_29(ctx->next_pc, target))
        return false;
    g_dirty_ram_blocks_run++;
    g_dirty_interp_chain_target = ctx->next_pc;
    dirty_ram_ld_delay_flush(ctx);
    return true;
}

// How a run of words ends: handed back to the dispatcher, or refused at its first word with nothing run.
enum class RunEnd { kStopped, kRefused };

// One interpreted run from a dispatched target: its words, and the transfers the run follows itself,
// until one hands back to the dispatcher. Its parts run once per word, so they are kept inline.
struct WordRun {
    CPUState* ctx;
    u32 target, stop_pc;
    bool may_enter_compiled;
    // Kernel and ROM code hands every control transfer back to the dispatcher, where rows wait.
    bool kernel_entry;
    bool page_dirty;
    u32 entry_ra, entry_sp;
    // The word to run and the count of words run, the caller's: only they are handed to the straight run,
    // so the rest of the run's state can stay in registers.
    u32& pc;
    u64& n;
    // The RAM page on which the sequential checks below found that the next word needs none of them, at
    // the code generation they found it: there the words run as one straight run.
    bool seq_on;
    u32 seq_page, seq_gen;
    // Which transfers within that page the straight run follows itself: those this loop would go on after,
    // for the reason the page passed, with no more than it can do there (a kernel or span run hands every
    // transfer back).
    int seq_follow;

    [[gnu::always_inline]] void straight_from(u32 at, u32 at_off, SeqReason why)
    {
        // While a debugger watches dispatches, every transfer comes back here, where the watch sees it.
        seq_on = !g_debug_dispatch_watch && straight_page(at, at_off, may_enter_compiled, why);
        seq_page = at;
        seq_gen = g_dirty_ram_code_gen;
        seq_follow = kernel_entry           ? EXEC_FOLLOW_NONE
                     : why == kSeqCleanText ? EXEC_FOLLOW_CLEAN_TEXT
                     : may_enter_compiled   ? EXEC_FOLLOW_NONE
                                            : EXEC_FOLLOW_DIRTY;
    }

    [[gnu::always_inline]] RunEnd run()
    {
        for (;;) {
            if (n == kGuardInstructions) {
                yield_at_guard();
                return RunEnd::kStopped;
            }
            u32 word, next;
            int moved;
            int straight = EXEC_STRAIGHT_NONE;
            if (seq_on && same_page(pc, seq_page) && seq_gen == g_dirty_ram_code_gen)
                straight = exec_straight(ctx, &pc, &word, &next, &moved, seq_page, stop_pc, &n, kGuardInstructions,
                                         seq_follow);
            if (straight == EXEC_STRAIGHT_DONE)
                continue;
            if (straight == EXEC_STRAIGHT_HANDED_OFF) {
                // A transfer the straight run followed as the round below does, whose target the overlay loader ran.
                g_dirty_ram_native_handoffs++;
                return RunEnd::kStopped;
            }
            if (straight == EXEC_STRAIGHT_NONE) {
                word = fetch_word(pc);
                next = pc + 4;
                moved = exec_one_fetched(ctx, pc, word, &next);
            }
            if (g_unsupported_seen)
                return stop_unsupported();
            dirty_ram_count_step(pc);
            n++;
            if (exec_word_writes_sr(word))
                take_unmasked_interrupt(next);
            if (!(moved ? follow_transfer() : go_on_to(next)))
                return RunEnd::kStopped;
        }
    }

    // A run that never leaves interpreted code still gives the dispatcher its turn.
    [[gnu::always_inline]] void yield_at_guard()
    {
        g_dirty_ram_guard_yields++;
        note_stopped_run(target, entry_ra, entry_sp, n, pc, fetch_word(pc), kReasonGuard);
        ctx->next_pc = pc;
        dirty_ram_note_resume(pc, DIRTY_RAM_RESUME_GOES_ON);
        if (g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns >= kPumpGap) {
            s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
            pump_at(ctx, pc, kPumpGuard);
            if (ctx->next_pc == 0)
                ctx->next_pc = pc;
        }
    }

    // Every word of the text window is the interpreter's to run where no compiled code may, a first word
    // too, as compiled code runs it; elsewhere an unsupported first word is not taken, and the dispatcher
    // reports the target.
    [[gnu::always_inline]] RunEnd stop_unsupported()
    {
        if (n == 0 && !may_enter_compiled)
            return RunEnd::kRefused;
        if (n)
            g_dirty_ram_unsupported_midblock++;
        note_stopped_run(target, entry_ra, entry_sp, n, g_unsupported_pc, g_unsupported_insn, g_unsupported_reason);
        // No instruction of this CPU: the console answers it with the reserved-instruction exception.
        exec_raise_unsupported(ctx);
        return RunEnd::kStopped;
    }

    // A word that wrote the status register may have unmasked a pending software interrupt, which is taken
    // before the next word.
    [[gnu::always_inline]] void take_unmasked_interrupt(u32 next)
    {
        const u32 sr = ctx->cop0[PSX_COP0_SR];
        if (!((sr & ctx->cop0[PSX_COP0_CAUSE] & 0x300) && (sr & 1)))
            return;
        const u32 saved_safe = g_dirty_safe_resume_pc;
        ctx->next_pc = next;
        g_dirty_safe_resume_pc = next;
        dirty_ram_ld_delay_flush(ctx);
        psx_check_interrupts(ctx);
        g_dirty_safe_resume_pc = saved_safe;
    }

    // The word moved the PC (a transfer, an exception): true when the run goes on at the new PC itself.
    [[gnu::always_inline]] bool follow_transfer()
    {
        if (g_psx_call_bail)
            return false;
        psx_rfe_escape_check(ctx);
        pc = ctx->next_pc;
        if (pc == 0)
            return false;
        if (!psx_interrupts_checked_at_current_cycle(pc)) {
            pump_at(ctx, pc, kPumpAtTransfer);
            if (g_psx_call_bail)
                return false;
            if (ctx->next_pc == 0) {
                ctx->next_pc = pc;
                g_async_rfe_fire_count++;
            } else if (!same_29(ctx->next_pc, pc)) {
                return false;
            }
        }
        ctx->next_pc = pc;
        const u32 moff = ram_offset(pc);
        if (pc == stop_pc || kernel_entry || moff < 0x10000)
            return false;
        // Dirty code goes on here; clean text that would come straight back goes on too, with the
        // dispatch record the dispatcher makes of every target (its function trace and services).
        const bool dirty = dirty_ram_is_dirty(pc) != 0;
        if (!dirty) {
            if (!dirty_ram_clean_text_comes_back(pc, moff))
                return false;
            fntrace_record(ctx, pc);
            dirty_ram_mark_dispatch_target(pc, moff);
        }
        if (core_service_overlay_dispatch(ctx, pc)) {
            g_dirty_ram_native_handoffs++;
            return false;
        }
        // A clean target's page holds no row that may run, so there is no compiled code to enter.
        if (dirty && may_enter_compiled && interp_enter_compiled(ctx, pc)) {
            g_dirty_ram_native_handoffs++;
            return false;
        }
        if (g_psx_mod_function_entry_hooks && core_service_mod_function_entry(ctx, pc))
            return false;
        page_dirty = dirty;
        __atomic_store_n(&g_dirty_ram_dispatch_pc, pc, __ATOMIC_RELAXED);
        if (g_debug_dispatch_watch) [[unlikely]]
            core_service_debug_dispatch_watch(pc, ctx);
        if (n % 4096 == 0) {
            core_service_debug_poll();
            core_service_debug_wait_if_paused();
        }
        if (!dirty) {
            // As a run entered there does, the clean target starts straight when its page allows.
            straight_from(pc, moff, kSeqCleanText);
        }
        return true;
    }

    // The word went on to the one after it, at `next`: true when the run goes on there.
    [[gnu::always_inline]] bool go_on_to(u32 next)
    {
        const u32 prev = pc;
        pc = next;
        if (may_enter_compiled && psx_game_text_native_ok_full(pc) && interp_enter_compiled(ctx, pc)) {
            g_dirty_ram_native_handoffs++;
            return false;
        }
        if (stop_pc && pc == stop_pc) {
            ctx->next_pc = stop_pc;
            if (!psx_interrupts_checked_at_current_cycle(stop_pc)) {
                pump_at(ctx, stop_pc, kPumpAtStop);
                if (ctx->next_pc == 0)
                    ctx->next_pc = stop_pc;
            }
            return false;
        }
        const u32 poff = ram_offset(pc);
        if (poff < 0x10000 && !dirty_ram_ld_delay_pending() && psx_kernel_patch_range_ends_at(poff) &&
            psx_kernel_bless_dispatchable(poff)) {
            ctx->next_pc = pc;
            g_dirty_ram_native_handoffs++;
            return false;
        }
        if (page_dirty && same_page(pc, prev)) {
            straight_from(pc, poff, kSeqDirtyRun);
            return true;
        }
        if (interpretable(pc)) {
            page_dirty = true;
            straight_from(pc, poff, kSeqDirtyPage);
            return true;
        }
        if (psx_game_address_in_text(pc) && !psx_game_text_native_ok(pc)) {
            page_dirty = false;
            straight_from(pc, poff, kSeqCleanText);
            return true;
        }
        ctx->next_pc = pc;
        dirty_ram_pump_boundary(ctx, pc, kPumpLeaving);
        return false;
    }
};

}  // namespace

int dirty_ram_dispatch_hinted(CPUState* ctx, u32 target, u32 stop_pc, PsxGameRowHint* hint)
{
    note_dispatch_entry(ctx, target);
    const u32 phys = target & PSX_PHYS_MASK;
    if (phys >= PSX_RAM_BUFFER_SIZE && !rom_code(target))
        return 0;  // the interpreter runs RAM only; the ROM and devices are never fetched from here
    if (target & 3)
        return 0;  // no instruction starts there: the dispatcher reports the misaligned target
    const DispatchSaved saved = {g_dirty_interp_active, g_exec_phase};
    g_dirty_interp_active = 1;
    g_exec_phase = 1;

    if (target == kSentinel) {
        reach_sentinel(ctx);
        return finish(ctx, target, saved.active, saved.phase);
    }

    const bool in_span = dirty_ram_span_contains(phys) != 0;
    bool in_text = true;
    if (!in_span && run_elsewhere(ctx, target, hint, &in_text))
        return finish(ctx, target, saved.active, saved.phase);

    const u32 off = ram_offset(target);
    if (!in_text && !interpretable(target) && !admit_loaded_word(target, off))
        return decline(saved);

    // The call fingerprint log records each interpreted run with the registers it started from.
    u32 fp_in[CORE_FP_REGS];
    const bool fingerprint = core_service_overlay_fp_enabled() != 0;
    if (fingerprint)
        core_service_overlay_fp_snap(fp_in, ctx);
    g_unsupported_seen = 0;
    DirtyRamPcEntry* entry = nullptr;
    // The target's dirty answer, asked once for the window count and the run below while the code
    // generation it was given at stays.
    const u32 target_gen = g_dirty_ram_code_gen;
    const bool target_dirty = dirty_ram_is_dirty(target) != 0;
    if (!in_span && note_dispatch(ctx, target, off, target_dirty, &entry))
        return finish(ctx, target, saved.active, saved.phase);
    g_dirty_interp_chain_target = 0;
    const bool page_dirty =
        rom_code(target) || (target_gen == g_dirty_ram_code_gen ? target_dirty : dirty_ram_is_dirty(target));
    if (entry_poll_enabled() && poll_on_entry(ctx, target))
        return finish(ctx, target, saved.active, saved.phase);

    const bool may_enter_compiled = !in_span && in_text;
    u32 pc = target;
    u64 n = 0;
    WordRun run = {.ctx = ctx,
                   .target = target,
                   .stop_pc = stop_pc,
                   .may_enter_compiled = may_enter_compiled,
                   .kernel_entry = off < 0x10000 || in_span || rom_code(target),
                   .page_dirty = page_dirty,
                   .entry_ra = ctx->gpr[kRa],
                   .entry_sp = ctx->gpr[kSp],
                   .pc = pc,
                   .n = n,
                   .seq_on = false,
                   .seq_page = 0,
                   .seq_gen = 0,
                   .seq_follow = EXEC_FOLLOW_NONE};
    // A target whose page passes the sequential checks for every word runs straight from its first word on.
    if (!run.kernel_entry && (page_dirty || in_text))
        run.straight_from(target, off, page_dirty ? kSeqDirtyPage : kSeqCleanText);
    if (run.run() == RunEnd::kRefused)
        return decline(saved);

    g_dirty_ram_blocks_run++;
    if (entry)
        entry->instructions += n;
    g_dirty_interp_chain_target = ctx->next_pc;
    dirty_ram_ld_delay_flush(ctx);
    if (fingerprint)
        core_service_overlay_fp_log(target, fp_in, ctx);
    return finish(ctx, target, saved.active, saved.phase);
}

int dirty_ram_interp_is_active() { return g_dirty_interp_active; }

void dirty_ram_irq_ambient_resync_after_restore()
{
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    s_interp_entry_poll = 0;
}

int dirty_ram_re954_json(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    struct Named {
        const char* name;
        const DirtyRamSiteCounter* site;
    } sites[] = {
        {"reentry_interp_8001A954", &g_site_interp},
        {"dispatch_8001A954", &g_site_dd954},
        {"dispatch_80046264", &g_site_dd264},
    };
    int len = 0;
    buffer[0] = 0;
    auto add = [&](int n) {
        if (n > 0)
            len = len + n < size ? len + n : size - 1;
    };
    for (const Named& s : sites) {
        if (size - len < 96)
            break;
        add(std::snprintf(buffer + len, static_cast<size_t>(size - len),
                          "  \"%s\": {\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,\"history\":[", s.name,
                          s.site->max_per_frame, s.site->cur_frame, s.site->cur_count));
        const u64 seq = s.site->history_seq;
        const u64 first = seq > 32 ? seq - 32 : 0;
        for (u64 i = first; i < seq && size - len >= 96; i++) {
            const DirtyRamSiteCounter::Frame& f = s.site->history[i % 32];
            add(std::snprintf(buffer + len, static_cast<size_t>(size - len), "%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}",
                              i == first ? "" : ",", f.frame, f.count, static_cast<unsigned long long>(f.cycle)));
        }
        add(std::snprintf(buffer + len, static_cast<size_t>(size - len), "]},\n"));
    }
    return len;
}

void dirty_ram_log_marker(int kind, int value, char tag)
{
    if (g_insn_log_frozen)
        return;
    g_dirty_ram_insn_log = {};
    g_dirty_ram_insn_log.seq = ++g_dirty_ram_insn_log_seq;
    g_dirty_ram_insn_log.kind = kind;
    g_dirty_ram_insn_log.value = value;
    g_dirty_ram_insn_log.frame = static_cast<u32>(s_frame_count);
    g_dirty_ram_insn_log.tag = static_cast<u8>(static_cast<u8>(tag) + 200);
}
