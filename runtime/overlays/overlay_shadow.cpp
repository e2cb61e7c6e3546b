#include "overlays/overlay_shadow.h"

#include <cstdio>
#include <cstring>

#include "core/guest_position.h"
#include "core/load_timing.h"
#include "core/mmio.h"
#include "core/service_overlays.h"
#include "devices/gte.h"
#include "devices/gte_precision.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/interrupt_check.h"
#include "execution/lockstep.h"
#include "overlays/overlay_callbacks.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_dump.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_loading.h"
#include "overlays/overlay_state.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interp_status.h"
#include "psx_memory_map.h"

namespace {

constexpr u32 kLowestComparedAddress = 0x10000;  // the kernel's RAM is never compared
constexpr int kMaxReplayCalls = 8192;            // continuations one native replay follows to its return

enum : int {
    kDivNextPc = 1,
    kDivGpr = 2,
    kDivHi = 3,
    kDivLo = 4,
    kDivCop0 = 5,
    kDivGteData = 6,
    kDivGteControl = 7,
    kDivMulDivReady = 8,
    kDivGteReady = 9,
    kDivLoadCountdown = 10,
    kDivLoadSource = 11,
    kDivLoadLast = 12,
    kDivLoadPendingReg = 13,
    kDivLoadPendingCount = 14,
    kDivCycles = 15,
    kDivReplayFailed = 16,
    kDivThreadSwitch = 18,
};

struct ShadowDivergence {
    u64 seq;
    u32 address;
    int kind, index;
    u64 cycle_native, cycle_interp;  // from the start cycle
    u32 trace_ops, replay_ops, trace_kind, trace_pc, trace_address, trace_expected, trace_actual;
    int reg;
    u32 reg_native, reg_interp;
    int hi, lo;
    s64 ram_offset;
    u32 ram_native, ram_interp;
};

struct ShadowDetail {
    int captured;
    u32 address;
    u32 native[32], interp[32];
    u32 hi_native, hi_interp, lo_native, lo_interp;
};

// What a comparison switches and puts back, on its own way out or an escape's.
struct ShadowSaved {
    int irq_suppress, native_exec;
    i32 mmio_watch;
    u32 phase, call_bail, debug_func;
    u32 irq_calls;
    u64 irq_suppressed;
    int speculative_open;  // a precision scope was open before the comparison
};

// File-level rather than on the stack: an escape may abandon the comparison's frames, and nothing in
// them may need destroying.
int s_in_shadow = 0;
i32 s_shadow_cand = -1;  // the candidate under native replay
u64 s_shadow_epoch = 0;
int s_shadow_scheduler_bail = 0;
ShadowSaved s_saved = {};
// Which recordings and sandboxes this comparison began, so that an escape ends only its own.
int s_began_record = 0, s_began_replay = 0, s_began_icache = 0, s_began_cycles = 0, s_began_gte = 0;
u32 s_trace_records = 0;  // bus accesses the interpreted run recorded
CPUState s_start_ctx, s_interp_ctx, s_replay_ctx;

u64 s_shadow_calls = 0, s_divergences = 0, s_skipped = 0, s_gated = 0;
u32 s_escapes = 0, s_escapes_native = 0;
ShadowDivergence s_sdiv[OVERLAY_SHADOW_RECORDS];
u32 s_sdiv_n = 0;
ShadowDetail s_detail = {};

const char* const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

void shadow_save_switches()
{
    const OverlayLoaderState& s = g_overlay_loader;
    s_saved.irq_suppress = s.irq_suppress;
    s_saved.native_exec = s.native_exec;
    s_saved.mmio_watch = g_shadow_mmio_watch;
    s_saved.phase = g_exec_phase;
    s_saved.call_bail = g_psx_call_bail;
    s_saved.debug_func = g_debug_current_func_addr;
    overlay_irq_counters_save(&s_saved.irq_calls, &s_saved.irq_suppressed);
    s_saved.speculative_open = gte_precision_speculative_active();
}

void shadow_restore_run_state()
{
    g_debug_current_func_addr.store(s_saved.debug_func, std::memory_order_relaxed);
    g_psx_call_bail = s_saved.call_bail;
    overlay_irq_counters_restore(s_saved.irq_calls, s_saved.irq_suppressed);
}

void shadow_restore_switches()
{
    g_overlay_loader.irq_suppress = s_saved.irq_suppress;
    g_overlay_loader.native_exec = s_saved.native_exec;
    g_shadow_mmio_watch = s_saved.mmio_watch;
}

u32 shadow_physical(u32 address) { return address & PSX_PHYS_MASK; }

bool shadow_ranges_overlap(const OverlayCandidate& a, const OverlayCandidate& b)
{
    for (i32 i = 0; i < a.count; i++)
        for (i32 j = 0; j < b.count; j++)
            if (a.starts[i] < b.starts[j] + b.lengths[j] && b.starts[j] < a.starts[i] + a.lengths[i])
                return true;
    return false;
}

bool shadow_ranges_contain(const OverlayCandidate& c, u32 phys)
{
    for (i32 r = 0; r < c.count; r++)
        if (phys >= c.starts[r] && phys - c.starts[r] < c.lengths[r])
            return true;
    return false;
}

// With a comparison address: the candidate is the one at the address, holds it in a range, or shares
// code with a candidate whose entry it is.
bool matches_diff_address(const OverlayCandidate& c, u32 phys)
{
    if (c.address == phys || shadow_ranges_contain(c, phys))
        return true;
    for (i32 i = overlay_cand_first_at(phys); i >= 0; i = g_overlay_cand[i].next)
        if (&g_overlay_cand[i] != &c && shadow_ranges_overlap(c, g_overlay_cand[i]))
            return true;
    return false;
}

bool shadow_selected(const OverlayCandidate& c)
{
    const OverlayLoaderState& s = g_overlay_loader;
    if (s.shadow_diff_addr)
        return matches_diff_address(c, shadow_physical(s.shadow_diff_addr));
    return c.shadow_passes < OVERLAY_SHADOW_PASSES;
}

// The first difference between the native copy and the interpreter's result, in the order the kinds
// are numbered; 0 when the states are equal.
int first_difference(const CPUState& n, const CPUState& i, u64 native_cycles, u64 interp_cycles, int* index)
{
    *index = -1;
    if (n.next_pc != i.next_pc)
        return kDivNextPc;
    for (int r = 0; r < 32; r++)
        if (n.gpr[r] != i.gpr[r]) {
            *index = r;
            return kDivGpr;
        }
    if (n.hi != i.hi)
        return kDivHi;
    if (n.lo != i.lo)
        return kDivLo;
    for (int r = 0; r < 32; r++)
        if (n.cop0[r] != i.cop0[r]) {
            *index = r;
            return kDivCop0;
        }
    for (int r = 0; r < 32; r++)
        if (n.cop2[r] != i.cop2[r]) {
            *index = r;
            return kDivGteData;
        }
    for (int r = 0; r < 32; r++)
        if (n.cop2[32 + r] != i.cop2[32 + r]) {
            *index = r;
            return kDivGteControl;
        }
    if (n.muldiv_ready_cycle != i.muldiv_ready_cycle)
        return kDivMulDivReady;
    if (n.gte_ready_cycle != i.gte_ready_cycle)
        return kDivGteReady;
    for (int r = 0; r < 33; r++)
        if (n.load_countdown[r] != i.load_countdown[r]) {
            *index = r;
            return kDivLoadCountdown;
        }
    if (n.load_source != i.load_source)
        return kDivLoadSource;
    if (n.load_last != i.load_last)
        return kDivLoadLast;
    if (n.load_pending_reg != i.load_pending_reg)
        return kDivLoadPendingReg;
    if (n.load_pending_count != i.load_pending_count)
        return kDivLoadPendingCount;
    if (native_cycles != interp_cycles)
        return kDivCycles;
    return 0;
}

struct ReplayTrace {
    u32 recorded, consumed, kind, pc, address, expected, actual;
};

void note_divergence(OverlayCandidate& c, int kind, int index, u64 native_cycles, u64 interp_cycles,
                     const ReplayTrace& trace)
{
    const u32 entry = c.segment | c.address;
    c.shadow_passes = 0;
    c.never_native = 1;
    s_divergences++;
    if (s_shadow_scheduler_bail) {
        if (c.state == OVERLAY_CAND_VALID)
            overlay_lower_valid_count();
        c.state = OVERLAY_CAND_BLACKLISTED;
        loader_log("blacklist shadow scheduler divergence 0x%08X", entry);
    }
    if (!s_detail.captured) {
        s_detail.captured = 1;
        s_detail.address = entry;
        std::memcpy(s_detail.native, s_replay_ctx.gpr, sizeof s_detail.native);
        std::memcpy(s_detail.interp, s_interp_ctx.gpr, sizeof s_detail.interp);
        s_detail.hi_native = s_replay_ctx.hi;
        s_detail.hi_interp = s_interp_ctx.hi;
        s_detail.lo_native = s_replay_ctx.lo;
        s_detail.lo_interp = s_interp_ctx.lo;
    }
    if (s_sdiv_n >= OVERLAY_SHADOW_RECORDS)
        return;
    u32 at_address = 0;
    for (u32 i = 0; i < s_sdiv_n; i++)
        at_address += s_sdiv[i].address == entry ? 1u : 0u;
    if (at_address >= OVERLAY_SHADOW_RECORDS_PER_ADDRESS)
        return;
    ShadowDivergence d = {};
    d.seq = s_shadow_calls;
    d.address = entry;
    d.kind = kind;
    d.index = index;
    d.cycle_native = native_cycles;
    d.cycle_interp = interp_cycles;
    d.trace_ops = trace.recorded;
    d.replay_ops = trace.consumed;
    d.trace_kind = trace.kind;
    d.trace_pc = trace.pc;
    d.trace_address = trace.address;
    d.trace_expected = trace.expected;
    d.trace_actual = trace.actual;
    d.reg = -1;
    if (kind == kDivGpr) {
        d.reg = index;
        d.reg_native = s_replay_ctx.gpr[index];
        d.reg_interp = s_interp_ctx.gpr[index];
    } else if (kind == kDivHi || kind == kDivLo) {
        d.hi = kind == kDivHi;
        d.lo = kind == kDivLo;
        d.reg_native = kind == kDivHi ? s_replay_ctx.hi : s_replay_ctx.lo;
        d.reg_interp = kind == kDivHi ? s_interp_ctx.hi : s_interp_ctx.lo;
    }
    d.ram_offset = -1;
    s_sdiv[s_sdiv_n++] = d;
}

// The interpreter's run of the call on the live context, with the bus recording: 1 when it can be
// replayed (no overflow, nothing unreplayable such as a device write, no guest exception).
bool record_interpreted(CPUState* cpu, u32 address)
{
    const u32 ra = cpu->gpr[31];
    s_began_icache = psx_icache_shadow_record_begin();
    s_began_record = ls_shadow_record_begin();
    g_shadow_mmio_watch = 1;
    dirty_ram_dispatch(cpu, address, ra);
    g_shadow_mmio_watch = s_saved.mmio_watch;
    u32 saw_exception = 0;
    s_trace_records = 0;
    const int replayable = s_began_record ? ls_shadow_record_end(&s_trace_records, &saw_exception) : 0;
    s_began_record = 0;
    return s_began_icache && replayable && !saw_exception;
}

// The native replay on the copy of the starting context: false when a sandbox could not begin or the
// bus replay failed (the trace and its first mismatch in `trace`).
bool replay_native(OverlayCandidate& c, i32 index, u64 start_cycle, u64* native_end, ReplayTrace* trace)
{
    const u32 ra = s_start_ctx.gpr[31];
    s_replay_ctx = s_start_ctx;
    s_replay_ctx.next_pc = 0;  // an entry call: module code starts from the top
    // The interpreter's batched cycles are the live clock's: committed before the replay clock starts.
    psx_cyc_batch_flush_owed();
    s_began_replay = ls_shadow_replay_begin();
    s_began_icache = s_began_replay ? psx_icache_shadow_replay_begin() : 0;
    s_began_cycles = s_began_icache ? psx_cycle_replay_begin(start_cycle) : 0;
    s_began_gte = s_began_cycles ? gte_replay_side_effects_begin() : 0;
    if (s_began_gte) {
        s_shadow_cand = index;
        void (*const saved_flush)() = g_overlay_flush_pending_cycles;
        if (saved_flush)
            saved_flush();
        core_service_set_overlay_flush(c.owner >= 0 && c.owner < OVERLAY_OWNER_NONE ? g_overlay_dll_flush[c.owner]
                                                                                    : nullptr);
        const u32 saved_phase = g_exec_phase;
        g_exec_phase = 2;
        c.function(&s_replay_ctx);
        // Module code that calls on leaves the callee in next_pc and resumes where it returns: the replay
        // follows one dispatch at a time up to the caller's return address. (A nested dispatcher call
        // would wait for a return with the callee's own stack pointer, which never comes, and run on
        // past the caller.) With native execution off every step is interpreted on the copy.
        g_exec_phase = 3;
        for (int i = 0; i < kMaxReplayCalls && s_replay_ctx.next_pc && s_replay_ctx.next_pc != ra && !g_psx_call_bail &&
                        !s_shadow_scheduler_bail;
             i++)
            if (!dirty_ram_dispatch(&s_replay_ctx, s_replay_ctx.next_pc, ra))
                break;
        if (g_overlay_flush_pending_cycles)
            g_overlay_flush_pending_cycles();
        core_service_set_overlay_flush(saved_flush);
        g_exec_phase = saved_phase;
        gte_replay_side_effects_end();
        s_began_gte = 0;
    }
    *native_end = start_cycle;
    if (s_began_cycles) {
        // What the replay batched is replay time: counted here, never committed to the live clock.
        *native_end = psx_get_cycle_count();
        g_psx_cyc_batch = 0;
        psx_cycle_replay_end();
    }
    const bool ran = s_began_cycles != 0;
    s_began_cycles = 0;
    if (s_began_icache)
        psx_icache_shadow_replay_end();
    s_began_icache = 0;
    int bus_ok = 0;
    if (s_began_replay)
        bus_ok = ls_shadow_replay_end(&trace->consumed, &trace->kind, &trace->pc, &trace->address, &trace->expected,
                                      &trace->actual);
    s_began_replay = 0;
    return ran && bus_ok;
}

void shadow_finish()
{
    shadow_restore_switches();
    s_in_shadow = 0;
    s_shadow_cand = -1;
}

}  // namespace

int overlay_loader_set_diff_mode(int on)
{
    g_overlay_loader.shadow_diff = on ? 1 : 0;
    return g_overlay_loader.shadow_diff;
}

int psx_overlay_shadow_diff_active() { return s_in_shadow; }

int overlay_shadow_selects(i32 candidate, u32 address, bool range_call)
{
    const OverlayLoaderState& s = g_overlay_loader;
    if (!s.shadow_diff || s_in_shadow || shadow_physical(address) < kLowestComparedAddress)
        return 0;
    if (range_call && candidate == s_shadow_cand)
        return 0;
    if (!shadow_selected(g_overlay_cand[candidate]))
        return 0;
    if (range_call || psx_get_in_exception()) {
        s_gated++;
        return 2;
    }
    return 1;
}

i32 overlay_shadow_compare(CPUState* cpu, i32 index, u32 address)
{
    OverlayCandidate& c = g_overlay_cand[index];
    OverlayLoaderState& s = g_overlay_loader;
    s_in_shadow = 1;
    s_shadow_epoch = psx_exception_setjmp_epoch();
    shadow_save_switches();
    s.irq_suppress = 1;
    s.native_exec = 0;
    s_shadow_scheduler_bail = 0;

    s_start_ctx = *cpu;
    const u64 start_cycle = psx_get_cycle_count();
    const bool replayable = record_interpreted(cpu, address);
    s_shadow_calls++;
    s_interp_ctx = *cpu;
    const u64 interp_end = psx_get_cycle_count();
    if (!replayable) {
        s_skipped++;
        if (s_began_icache)
            psx_icache_shadow_abort();
        s_began_icache = 0;
        shadow_restore_run_state();
        shadow_finish();
        return 1;
    }

    u64 native_end = start_cycle;
    ReplayTrace trace = {};
    trace.recorded = s_trace_records;
    const bool replayed = replay_native(c, index, start_cycle, &native_end, &trace);
    shadow_restore_run_state();
    int kind = kDivReplayFailed, where = -1;
    const u64 native_cycles = native_end - start_cycle, interp_cycles = interp_end - start_cycle;
    if (replayed) {
        kind = first_difference(s_replay_ctx, s_interp_ctx, native_cycles, interp_cycles, &where);
        if (kind == 0 && s_shadow_scheduler_bail)
            kind = kDivThreadSwitch;
    }
    if (kind == 0) {
        if (c.shadow_passes < OVERLAY_SHADOW_PASSES)
            c.shadow_passes++;
    } else {
        note_divergence(c, kind, where, native_cycles, interp_cycles, trace);
    }
    shadow_finish();
    return 1;
}

void shadow_escape_cleanup()
{
    const i32 index = s_shadow_cand;
    if (index >= 0 && index < g_overlay_cand_n) {
        g_overlay_cand[index].shadow_passes = 0;
        g_overlay_cand[index].never_native = 1;
    }
    if (s_began_gte)
        gte_replay_side_effects_end();
    if (s_began_cycles) {
        g_psx_cyc_batch = 0;
        psx_cycle_replay_end();
    }
    if (s_began_icache)
        psx_icache_shadow_abort();
    if (s_began_record || s_began_replay)
        ls_shadow_abort();
    s_began_gte = s_began_cycles = s_began_icache = s_began_record = s_began_replay = 0;
    s_escapes++;
    if (index >= 0) {
        s_escapes_native++;
        // Only a scope the replay opened: one open before the comparison belongs to its owner.
        if (!s_saved.speculative_open && gte_precision_speculative_active())
            gte_precision_speculative_end();
    }
    shadow_restore_switches();
    g_exec_phase = s_saved.phase;
    shadow_restore_run_state();
    s_in_shadow = 0;
    s_shadow_cand = -1;
}

// An escape (an exception handler's, or a thread switch's) left module code without its exit: the
// cycles it batched are handed over now. A comparison running inside the frames the escape abandons
// ends there. The native calls it left restore their nesting where a call still running returns; a
// thread switch leaves every one.
void overlay_loader_shadow_escape_fixup(u64 exception_epoch)
{
    if (void (*flush)() = g_overlay_flush_pending_cycles) {
        core_service_set_overlay_flush(nullptr);
        flush();
    }
    if (s_in_shadow && s_shadow_epoch >= exception_epoch)
        shadow_escape_cleanup();
}

void overlay_loader_shadow_scheduler_escape_fixup()
{
    if (void (*flush)() = g_overlay_flush_pending_cycles) {
        core_service_set_overlay_flush(nullptr);
        flush();
    }
    if (s_in_shadow)
        shadow_escape_cleanup();
    overlay_loader_set_native_nesting(0, 0);
}

// A guest thread switch must not happen inside a native replay: it would switch the live machine from
// a copy of the context. The replay unwinds instead, and the comparison judges what it ran.
int overlay_loader_shadow_native_thread_switch_bail()
{
    if (!s_in_shadow || s_shadow_cand < 0)
        return 0;
    s_shadow_scheduler_bail = 1;
    g_psx_call_bail = 1;
    return 1;
}

void overlay_loader_get_shadow_summary(u64* shadow_calls, u64* divergences, u32* first_address)
{
    if (shadow_calls)
        *shadow_calls = s_shadow_calls;
    if (divergences)
        *divergences = s_divergences;
    if (first_address)
        *first_address = s_detail.captured ? s_detail.address : 0;
}

size_t overlay_loader_dump_shadow(char* buffer, size_t size)
{
    constexpr size_t kReserve = 200;
    DumpBuffer dump(buffer, size);
    if (!dump.putf(3,
                   "{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,"
                   "\"interior_gated\":%llu,\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%u,\"escapes_native\":%u,"
                   "\"records\":[",
                   g_overlay_loader.shadow_diff, static_cast<unsigned long long>(s_shadow_calls),
                   static_cast<unsigned long long>(s_divergences), static_cast<unsigned long long>(s_skipped),
                   static_cast<unsigned long long>(s_gated), s_in_shadow, g_overlay_loader.native_exec, s_escapes,
                   s_escapes_native))
        return dump.length;
    for (u32 i = 0; i < s_sdiv_n && dump.room() >= kReserve; i++) {
        const ShadowDivergence& d = s_sdiv[i];
        if (!dump.putf(
                3,
                "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
                "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,\"ram_native\":\"0x%08X\","
                "\"ram_interp\":\"0x%08X\",\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,"
                "\"replay_ops\":%u,\"trace_kind\":%d,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\","
                "\"trace_expected\":\"0x%08X\",\"trace_actual\":\"0x%08X\"}",
                i ? "," : "", static_cast<unsigned long long>(d.seq), d.address, d.kind, d.index, d.reg, d.reg_native,
                d.reg_interp, d.hi, d.lo, static_cast<long long>(d.ram_offset), d.ram_native, d.ram_interp,
                static_cast<unsigned long long>(d.cycle_native), static_cast<unsigned long long>(d.cycle_interp),
                d.trace_ops, d.replay_ops, static_cast<int>(d.trace_kind), d.trace_pc, d.trace_address,
                d.trace_expected, d.trace_actual))
            break;
    }
    dump.put("]}", 1);
    return dump.length;
}

size_t overlay_loader_dump_shadow_detail(char* buffer, size_t size)
{
    DumpBuffer dump(buffer, size);
    const ShadowDetail& d = s_detail;
    char tail[128];
    std::snprintf(tail, sizeof tail,
                  "],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\","
                  "\"interp\":\"0x%08X\"}}",
                  d.hi_native, d.hi_interp, d.lo_native, d.lo_interp);
    const size_t keep = std::strlen(tail) + 1;
    if (!dump.putf(keep, "{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", d.captured, d.address))
        return dump.length;
    bool first = true;
    for (int r = 0; d.captured && r < 32; r++) {
        if (d.native[r] == d.interp[r])
            continue;
        if (!dump.putf(keep, "%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}",
                       first ? "" : ",", r, kRegNames[r], d.native[r], d.interp[r]))
            break;
        first = false;
    }
    dump.put(tail, 1);
    return dump.length;
}

void overlay_shadow_reset()
{
    s_in_shadow = 0;
    s_shadow_cand = -1;
    s_shadow_scheduler_bail = 0;
    s_shadow_calls = s_divergences = s_skipped = s_gated = 0;
    s_escapes = s_escapes_native = 0;
    s_sdiv_n = 0;
    s_detail = {};
}
