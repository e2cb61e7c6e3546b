/*
 * Decides, at a call made by interpreted code, whether the callee runs natively on a nested host
 * frame, goes on in the interpreter, or is handed to the dispatcher. interp_call_policy tries the
 * native runners first; after_native then turns what the callee left (next_pc, the bail flag, the
 * count of jumps to 0) into one answer: resume behind the call, or follow next_pc. That state is
 * shared with the dispatcher, so it has to be read straight after the callee. The call/return ring
 * and the boundary probe watch the crossings from the side, though the probe can halt the program.
 */
#include "execution/mixed_calls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/code_tracking.h"
#include "core/cycles.h"
#include "core/env.h"
#include "core/frame_count.h"
#include "core/guest_position.h"
#include "core/json_out.h"
#include "core/service_mods.h"
#include "core/service_overlays.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/game_text.h"
#include "execution/interrupt_check.h"
#include "execution/lockstep.h"
#include "execution/precise_slice.h"
#include "execution/run_transfers.h"
#include "execution/span_runs.h"
#include "execution/traps.h"
#include "platform/fiber.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"

int g_mixed_depth = 0;
int g_nl_exit_code = 0;

CallRetRecord g_callret_ring[CALLRET_RING_SIZE];
u64 g_callret_seq = 0;
u32 g_callret_lo = 0, g_callret_hi = 0;

int g_xprobe_frame_trip = 0, g_xprobe_stk_kb = 0, g_xprobe_warmup = 0;

namespace {

enum : u32 { kV0 = 2, kA0 = 4, kS0 = 16, kS3 = 19, kSp = 29, kRa = 31 };
constexpr u32 kSiteWatch = 0x8001A954;
constexpr u32 kCallReturnSite = 5;
constexpr u32 kCallEntrySite = 8;

// -1 means the environment has not been read yet; the first use settles the value for the rest of
// the run. The same holds for the watermark below.
int s_mixed_owner = -1;     // the host-stack guard switch, PSX_MIXED_OWNER
int s_mixed_stack_kb = -1;  // its watermark in KiB, PSX_MIXED_STACK_KB

bool mixed_owner_enabled()
{
    if (s_mixed_owner < 0)
        s_mixed_owner = psx_env_begins_with("PSX_MIXED_OWNER", '0') ? 0 : 1;
    return s_mixed_owner != 0;
}

// Unset or empty gives 700; other values are held between 64 and 1048576 KiB. Text that is no
// number parses as 0 and so gives 64, the tightest guard, not the default.
int mixed_stack_watermark_kb()
{
    if (s_mixed_stack_kb < 0) {
        const char* v = psx_env_value("PSX_MIXED_STACK_KB");
        long kb = (v && *v) ? std::strtol(v, nullptr, 10) : 700;
        s_mixed_stack_kb = kb < 65 ? 64 : (kb > (1L << 20) ? (1 << 20) : static_cast<int>(kb));
    }
    return s_mixed_stack_kb;
}

u32 host_stack_kb() { return static_cast<u32>(platform_stack_bytes_in_use() / 1024); }

// Which native runner took a call, with its ring codes: bail, next PC left, contract broken, returned.
struct NativeRunner {
    u32 bail, next_left, broken, returned;
};
// The override hook has one code for each outcome, so the ring cannot tell its bail from its plain
// return; only a redirect at the return address shows, as 6 + 256 = 262.
constexpr NativeRunner kOverrideHook = {6, 6, 6, 6};
constexpr NativeRunner kCompiledText = {2, 3, 4, 5};
constexpr NativeRunner kOverlayDll = {7, 8, 9, 10};

// The native runs a call may take, in order; null when none ran the callee.
const NativeRunner* run_native(CPUState* ctx, u32 target)
{
    // Each attempt starts with next_pc at 0, so that whatever after_native finds there was left by
    // the runner that took the call and not by one that declined it.
    ctx->next_pc = 0;
    if (g_psx_func_override_hook && g_psx_func_override_hook(ctx, target & PSX_PHYS_MASK & ~3u))
        return &kOverrideHook;
    ctx->next_pc = 0;
    if (interp_enter_compiled(ctx, target))
        return &kCompiledText;
    ctx->next_pc = 0;
    if (core_service_overlay_call_native(ctx, target))
        return &kOverlayDll;
    return nullptr;
}

// After a native callee (`zero_jumps`: the count of jumps to 0 before it): where the interpreter goes on,
// and the ring code of the outcome.
int after_native(CPUState* ctx, const NativeRunner& runner, u32 return_pc, u32 sp_at_call, u64 zero_jumps,
                 u32* out_next, u32* code)
{
    // Compiled code returns by leaving its return address in next_pc: that is the callee returning,
    // whose contract is checked as for a callee that left nothing pending.
    if (!g_psx_call_bail && ctx->next_pc == return_pc)
        ctx->next_pc = 0;
    // The bail is tested before anything else: with it set, next_pc is where the unwinding must
    // continue, and neither the contract check nor the interrupt pump may touch it.
    if (g_psx_call_bail) {
        *code = runner.bail;
        return 1;
    }
    // A callee that jumped to 0 ended the run: the 0 it left is no return.
    if (g_psx_zero_jumps != zero_jumps) {
        ctx->next_pc = 0;
        *code = runner.next_left;
        return 1;
    }
    if (ctx->next_pc) {
        *code = runner.next_left;
        return 1;
    }
    if (psx_call_contract(ctx, return_pc, sp_at_call)) {
        *code = runner.broken;
        return 1;
    }
    // The callee has returned properly, but an interrupt may be due at the return address. The
    // redirect is folded into the code: compiled text that returned gives 5, or 5 + 256 = 261 when
    // the pump sent control elsewhere.
    const int finish = dirty_ram_finish_call_return(ctx, return_pc, out_next);
    *code = runner.returned + 256u * static_cast<u32>(finish);
    return finish;
}

// The boundary probe's state.
struct XprobeDetail {
    u32 frame;
    u64 cycle;
    u32 return_pc, target, value, sp, ra, stack_kb, istat, imask;
    u16 depth;
    u8 kind, site;
};
struct XprobeSummary {
    u32 frame, crossings, crossings_a954, max_depth, max_stack_kb;
    u64 cycles;
};
constexpr u32 kXdetSize = 16384, kXsumSize = 512, kXwatchMax = 32;
XprobeDetail g_xdet[kXdetSize];
// The sequence counters run on without wrapping to the ring size; a slot is the counter modulo the
// size, and the counter less the size gives the oldest record still held.
u64 s_xdet_seq = 0;
XprobeSummary g_xsum[kXsumSize];
u64 s_xsum_seq = 0;
u32 s_xprobe_watch[kXwatchMax];
int s_xprobe_watch_n = 0;
bool s_xprobe_watch_loaded = false;
bool s_xprobe_thresholds_read = false;
u8 s_xprobe_tripped = 0;
u32 s_xprobe_trip_frame = 0;
bool s_acc_open = false;
XprobeSummary s_acc = {};
u64 s_acc_cycle_start = 0;
bool s_first_depth_seen = false;
u32 s_first_depth_frame = 0;
u64 s_first_depth_cycle = 0;

// Replaces the watch list with the numbers found in `list`, separated by blanks, commas or
// semicolons; null empties it. Base 0 means hexadecimal needs its 0x prefix. "0x8001A954,foo,16"
// yields two entries, as "foo" is skipped, and entries past the 32nd are ignored. Addresses are
// masked to physical ones, as xprobe_watched does with the target it looks up.
void xprobe_parse_watch(const char* list)
{
    s_xprobe_watch_n = 0;
    if (!list)
        return;
    const char* p = list;
    while (*p && s_xprobe_watch_n < static_cast<int>(kXwatchMax)) {
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';')
            p++;
        if (!*p)
            break;
        char* end = nullptr;
        unsigned long v = std::strtoul(p, &end, 0);
        if (end == p) {
            // Not a number: skip to the next separator.
            while (*p && *p != ' ' && *p != '\t' && *p != ',' && *p != ';')
                p++;
            continue;
        }
        s_xprobe_watch[s_xprobe_watch_n++] = static_cast<u32>(v) & PSX_PHYS_MASK;
        p = end;
    }
}

void xprobe_read_env_once()
{
    if (!s_xprobe_watch_loaded) {
        s_xprobe_watch_loaded = true;
        xprobe_parse_watch(psx_env_value("PSX_XPROBE_WATCH"));
    }
    if (!s_xprobe_thresholds_read) {
        s_xprobe_thresholds_read = true;
        struct {
            const char* name;
            int* value;
        } vars[] = {{"PSX_XPROBE_FRAME_TRIP", &g_xprobe_frame_trip},
                    {"PSX_XPROBE_STK_KB", &g_xprobe_stk_kb},
                    {"PSX_XPROBE_WARMUP", &g_xprobe_warmup}};
        for (auto& v : vars) {
            const char* s = psx_env_value(v.name);
            if (s && *s)
                *v.value = static_cast<int>(std::strtol(s, nullptr, 10));
        }
    }
}

bool xprobe_watched(u32 target)
{
    const u32 p = target & PSX_PHYS_MASK;
    for (int i = 0; i < s_xprobe_watch_n; i++)
        if (s_xprobe_watch[i] == p)
            return true;
    return false;
}

// Moves the open frame's totals to the summary ring. Its cycles run from the first crossing of
// that frame to this call, which comes with the first crossing in another frame or with a JSON
// report. Frames without crossings get no row, and a report taken in mid-frame leaves a later
// crossing of the same frame to open a second row.
void xprobe_close_frame()
{
    if (!s_acc_open)
        return;
    XprobeSummary s = s_acc;
    s.cycles = psx_get_cycle_count() - s_acc_cycle_start;
    g_xsum[s_xsum_seq % kXsumSize] = s;
    s_xsum_seq++;
    s_acc_open = false;
}

const char* xprobe_op_name(u8 kind, bool detail_list)
{
    static const char* const names[] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};
    if (kind >= 7 || (detail_list && kind >= 6))
        return "?";
    return names[kind];
}

// Writes one record as a JSON object, with the interrupt registers added for the detail list. When
// the first part is refused nothing more is written and false tells the caller to end its list.
bool xprobe_detail_json(JsonOut& out, const XprobeDetail& d, bool first, bool with_irq)
{
    const int reserve = 240;
    if (!out.add(
            reserve,
            "%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\",\"ds\":\"0x%08X\","
            "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u",
            first ? "" : ",", d.frame, static_cast<unsigned long long>(d.cycle), xprobe_op_name(d.kind, with_irq),
            static_cast<unsigned>(d.site), d.return_pc, d.target, d.value, d.sp, d.ra, static_cast<unsigned>(d.depth),
            d.stack_kb))
        return false;
    if (with_irq)
        out.add(0, ",\"ist\":\"0x%X\",\"imk\":\"0x%X\"", d.istat, d.imask);
    out.add(0, "}");
    return true;
}

}  // namespace

int interp_enter_compiled(CPUState* ctx, u32 target)
{
    if (target == kSiteWatch)
        dirty_ram_site_hit(&g_site_interp);
    if (!psx_game_text_native_ok(target))
        return 0;
    // With the default of 700 KiB the guard acts from 716801 bytes in use. It then reports the
    // call as taken although nothing ran: the bail flag makes each caller return at once, which
    // frees the nested host frames, and next_pc keeps the target for the dispatcher.
    if (mixed_owner_enabled() &&
        platform_stack_bytes_in_use() > static_cast<size_t>(mixed_stack_watermark_kb()) * 1024) {
        // Nesting deeper would risk the host stack: the outermost dispatcher goes on at the target.
        ctx->next_pc = target;
        g_psx_call_bail = 1;
        return 1;
    }
    // Depth, lockstep check and execution phase bracket the compiled run and are undone in reverse
    // order. The phase is saved and not simply reset, because these runs nest and the outer one
    // needs its own value back.
    g_mixed_depth++;
    ls_func_enter(target, ctx != nullptr);
    const u32 saved_phase = g_exec_phase;
    g_exec_phase = 3;
    int ran = psx_dispatch_game_compiled(ctx, target);
    g_exec_phase = saved_phase;
    ls_func_exit(target, ctx, ran);
    g_mixed_depth--;
    return ran;
}

// Addresses inside the RAM buffer are first folded with the RAM mask, so that a mirror of a page
// is judged by the page it mirrors.
int is_local_dirty_target(u32 target)
{
    u32 p = target & PSX_PHYS_MASK;
    if (p < PSX_RAM_BUFFER_SIZE)
        p &= g_psx_ram_mask;
    return p >= 0x10000 && dirty_ram_is_dirty(p) ? 1 : 0;
}

namespace {

// Clean game text that the dispatcher would hand straight back to the interpreter (no row of its page may
// run and no hook the dispatcher tries first is set): a call there goes on in the same run, as one to
// dirty code does, with the record a dispatch would make of it made by the run.
bool clean_text_comes_back(u32 target)
{
    u32 p = target & PSX_PHYS_MASK;
    if (p >= PSX_RAM_BUFFER_SIZE)
        return false;
    p &= g_psx_ram_mask;
    return p >= 0x10000 && dirty_ram_clean_text_comes_back(target, p);
}

}  // namespace

int interp_call_policy(CPUState* ctx, u32 pc, u32 target, u32 link_reg, int is_jalr, u32* out_next)
{
    // The return address lies past the delay slot: a call at 0x80010000 returns to 0x80010008. The
    // stack pointer is taken after the delay slot has run, so a slot that adjusts sp does not
    // count as a broken contract.
    const u32 return_pc = pc + 8;
    const u32 sp_at_call = ctx->gpr[kSp];
    // Only JALR calls are recorded. For the others the index is -1, which callret_end ignores, so
    // the single exit below serves both.
    const int ring = is_jalr ? callret_begin(ctx, pc, target) : -1;
    int result = 1;
    u32 code;
    // Here the callee must stay in the interpreter: the run simply goes on at the target, the link
    // register being written already, and no host frame is added.
    if (g_ls_replay_active || g_precise_mode || dirty_ram_span_contains(pc & PSX_PHYS_MASK) || dirty_ram_rom_code(pc)) {
        ctx->next_pc = target;
        code = 1;
    } else if (is_jalr && link_reg != kRa) {
        ctx->next_pc = target;
        code = 14;
    } else {
        // Native code sees every register as it stands: a load still in flight lands first.
        dirty_ram_ld_delay_flush(ctx);
        // Taken before the callee runs. A next_pc of 0 afterwards can mean a plain return or a
        // jump to address 0, and only a changed count tells them apart.
        const u64 zero_jumps = g_psx_zero_jumps;
        if (const NativeRunner* runner = run_native(ctx, target)) {
            // Local code that no runner took continues in this same interpreter run. A JAL must
            // also find a word that looks like an instruction at the target; a JALR goes there
            // without that test, and a JAL that fails it takes the dispatcher path.
            result = after_native(ctx, *runner, return_pc, sp_at_call, zero_jumps, out_next, &code);
        } else if ((is_local_dirty_target(target) || clean_text_comes_back(target)) &&
                   (is_jalr || dirty_ram_word_looks_decodable(fetch_word(target)))) {
            ctx->next_pc = target;
            code = 14;
        } else {
            result = dispatch_nonlocal_call(ctx, target, return_pc, out_next);
            // The exit code is 13 both for a plain return and for one that the pump redirected;
            // the redirect adds 256, giving 269.
            code = static_cast<u32>(g_nl_exit_code) + (g_nl_exit_code == 13 && result == 1 ? 256u : 0u);
        }
    }
    callret_end(ring, ctx, code);
    return result;
}

int dispatch_nonlocal_call(CPUState* ctx, u32 target, u32 return_pc, u32* out_next)
{
    // The call's jump checks for interrupts at the callee's entry, as a compiled call does before the
    // dispatcher takes the callee: the dispatcher makes no check of its own there (a call vector checks
    // only at its stub's target). An interrupt taken there resumes at the callee.
    ctx->next_pc = target;
    // When the pump redirects here the callee has not run yet. The codes 11 and 12 are the same as
    // after a run, and the caller follows next_pc in either case.
    if (dirty_ram_pump_boundary(ctx, target, kCallEntrySite)) {
        g_nl_exit_code = g_psx_call_bail ? 11 : 12;
        return 1;
    }
    ctx->next_pc = 0;
    const u32 saved_phase = g_exec_phase;
    g_exec_phase = 3;
    const u64 zero_jumps = g_psx_zero_jumps;
    psx_dispatch_call(ctx, target, return_pc);
    g_exec_phase = saved_phase;
    if (g_psx_call_bail) {
        g_nl_exit_code = 11;
        return 1;
    }
    // The callee jumped to 0: the run ends with the next PC of 0 it left, as it would have without the call.
    if (ctx->next_pc || g_psx_zero_jumps != zero_jumps) {
        g_nl_exit_code = 12;
        return 1;
    }
    // Set before the pump runs, so that a redirect at the return address still reads as a call
    // that returned, with result 1 marking the difference.
    g_nl_exit_code = 13;
    ctx->next_pc = return_pc;
    if (dirty_ram_pump_boundary(ctx, return_pc, kCallReturnSite))
        return 1;
    ctx->next_pc = 0;
    *out_next = return_pc;
    return 0;
}

// With a bail pending, the frame whose return address and sp both match is the one the unwinding
// was looking for: it clears the flag and the call counts as returned. Without one, a mismatch
// starts a bail. If sp was 0x801FFF00 at the call and is 0x801FFEE8 now, next_pc becomes the
// callee's ra and the result is 1, even if that ra is the expected return address.
int psx_call_contract(CPUState* ctx, u32 return_pc, u32 sp_at_call)
{
    if (g_psx_call_bail) {
        if (ctx->next_pc == return_pc && ctx->gpr[kSp] == sp_at_call) {
            g_psx_bail_resolved++;
            g_psx_call_bail = 0;
            ctx->next_pc = 0;
            return 0;
        }
        return 1;
    }
    if (ctx->gpr[kSp] != sp_at_call || ctx->gpr[kRa] != return_pc) {
        g_psx_call_bail = 1;
        g_psx_bail_first++;
        psx_bail_record(return_pc, sp_at_call, ctx->gpr[kRa], ctx->gpr[kSp]);
        ctx->next_pc = ctx->gpr[kRa];
        return 1;
    }
    return 0;
}

int dirty_ram_finish_call_return(CPUState* ctx, u32 return_pc, u32* out_next)
{
    // The pump needs the return address in next_pc as the place to resume. If it takes nothing,
    // the former value is put back, since a non-zero next_pc would read as a pending jump.
    const u32 saved = ctx->next_pc;
    ctx->next_pc = return_pc;
    if (dirty_ram_pump_boundary(ctx, return_pc, kCallReturnSite))
        return 1;
    ctx->next_pc = saved;
    *out_next = return_pc;
    return 0;
}

// An empty window, as at start with both bounds 0, records nothing.
int callret_armed() { return g_callret_lo < g_callret_hi ? 1 : 0; }

int callret_begin(CPUState* ctx, u32 pc, u32 target)
{
    if (pc < g_callret_lo || pc >= g_callret_hi)
        return -1;
    const int index = static_cast<int>(g_callret_seq % CALLRET_RING_SIZE);
    g_callret_seq++;
    CallRetRecord& r = g_callret_ring[index];
    r = {};
    r.cycle = psx_get_cycle_count();
    r.frame = static_cast<u32>(s_frame_count);
    r.site_pc = pc;
    r.target = target;
    r.sp = ctx->gpr[kSp];
    r.ra = ctx->gpr[kRa];
    r.s0 = ctx->gpr[kS0];
    r.s3 = ctx->gpr[kS3];
    // The deltas start as the counters at the call.
    r.static_hits_delta = static_cast<u32>(g_dispatch_static_hits);
    r.blocks_run_delta = static_cast<u32>(g_dirty_ram_blocks_run);
    r.exception_entries_delta = static_cast<u32>(exception_entries_total);
    return index;
}

void callret_end(int index, CPUState* ctx, u32 code)
{
    if (index < 0 || index >= static_cast<int>(CALLRET_RING_SIZE))
        return;
    CallRetRecord& r = g_callret_ring[index];
    r.code = code;
    r.end_next_pc = ctx->next_pc;
    r.end_ra = ctx->gpr[kRa];
    r.end_sp = ctx->gpr[kSp];
    r.end_s0 = ctx->gpr[kS0];
    r.end_s3 = ctx->gpr[kS3];
    r.end_v0 = ctx->gpr[kV0];
    r.bail = g_psx_call_bail;
    r.rfe_escape_pending = static_cast<u32>(psx_rfe_escape_pending());
    r.escape_reason = psx_exception_escape_reason();
    r.in_exception = psx_get_in_exception();
    // Both sides are cut to 32 bits, and unsigned subtraction stays right across a wrap: from
    // 0xFFFFFFFE to 3 gives 5.
    r.static_hits_delta = static_cast<u32>(g_dispatch_static_hits) - r.static_hits_delta;
    r.blocks_run_delta = static_cast<u32>(g_dirty_ram_blocks_run) - r.blocks_run_delta;
    r.exception_entries_delta = static_cast<u32>(exception_entries_total) - r.exception_entries_delta;
    r.current_func = g_debug_current_func_addr;
}

// Also clears the trip latch, so a probe that has tripped can trip again.
void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup)
{
    g_xprobe_frame_trip = frame_trip;
    g_xprobe_stk_kb = stk_kb;
    g_xprobe_warmup = warmup;
    s_xprobe_tripped = 0;
}

void dirty_ram_xprobe_watch_set(const char* list)
{
    // Marks the list as loaded, so that the first probed call does not replace it with the one
    // from the environment.
    s_xprobe_watch_loaded = true;
    xprobe_parse_watch(list);
}

int dirty_ram_xprobe_watch_get(int index, u32* out)
{
    if (index < 0 || index >= s_xprobe_watch_n)
        return 0;
    if (out)
        *out = s_xprobe_watch[index];
    return 1;
}

int dirty_ram_xprobe_watch_count() { return s_xprobe_watch_n; }

int dirty_ram_xprobe_call_note(CPUState* ctx, u32 target, u32 return_pc, u8 after)
{
    xprobe_read_env_once();
    if (!ctx || !xprobe_watched(target))
        return 0;
    const u32 frame = static_cast<u32>(s_frame_count);
    const u64 now = psx_get_cycle_count();
    // The first crossing seen in a new frame closes the previous frame's totals and starts new
    // ones.
    if (!s_acc_open || s_acc.frame != frame) {
        xprobe_close_frame();
        s_acc = {};
        s_acc.frame = frame;
        s_acc_open = true;
        s_acc_cycle_start = now;
        g_mixed_depth = 0;
    }
    s_acc.crossings++;
    if ((target & PSX_PHYS_MASK) == (kSiteWatch & PSX_PHYS_MASK))
        s_acc.crossings_a954++;
    // The count can stand below 0, because a new frame zeroes it even inside nested calls whose
    // exits still decrement it; such a value is taken as 0.
    const u32 depth = g_mixed_depth > 0 ? static_cast<u32>(g_mixed_depth) : 0;
    if (depth > s_acc.max_depth)
        s_acc.max_depth = depth;
    if (depth > 0 && !s_first_depth_seen) {
        s_first_depth_seen = true;
        s_first_depth_frame = frame;
        s_first_depth_cycle = now;
    }
    const u32 stk = host_stack_kb();
    if (stk > s_acc.max_stack_kb)
        s_acc.max_stack_kb = stk;

    XprobeDetail& d = g_xdet[s_xdet_seq % kXdetSize];
    s_xdet_seq++;
    d.frame = frame;
    d.cycle = now;
    d.return_pc = return_pc;
    d.target = target;
    // Before the call the first argument is kept, after it the return value.
    d.value = after ? ctx->gpr[kV0] : ctx->gpr[kA0];
    d.sp = ctx->gpr[kSp];
    d.ra = ctx->gpr[kRa];
    d.stack_kb = stk;
    d.istat = i_stat;
    d.imask = i_mask;
    d.depth = static_cast<u16>(depth > 0xFFFF ? 0xFFFF : depth);
    d.kind = 6;
    d.site = after ? 21 : 20;

    // A threshold of 0 is off, and the limit itself is still allowed. The notes before and after a
    // call each count as a crossing, so with a limit of 100 and no nesting the trip comes at the
    // note before the 51st call. The latch and the frame are set ahead of the halt, for reports
    // made during it.
    if (!s_xprobe_tripped && frame >= static_cast<u32>(g_xprobe_warmup < 0 ? 0 : g_xprobe_warmup) &&
        ((g_xprobe_frame_trip > 0 && s_acc.crossings > static_cast<u32>(g_xprobe_frame_trip)) ||
         (g_xprobe_stk_kb > 0 && stk > static_cast<u32>(g_xprobe_stk_kb)))) {
        s_xprobe_tripped = 1;
        s_xprobe_trip_frame = frame;
        psx_fatal_halt("xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed "
                       "threshold \xE2\x80\x94 see xprobe rings)");
    }
    return 1;
}

int dirty_ram_xprobe_json(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    // Closing the open frame puts its totals so far into the summary below.
    xprobe_close_frame();
    JsonOut out{buffer, size};
    out.add(0,
            "{\n    \"tripped\": %d, \"trip_frame\": %u, \"mixed_depth_now\": %d,\n    \"first_depth_frame\": %u, "
            "\"first_depth_cycle\": %llu,\n    \"frame_trip\": %d, \"stk_kb_trip\": %d, \"warmup\": %d,\n",
            static_cast<int>(s_xprobe_tripped), s_xprobe_trip_frame, g_mixed_depth, s_first_depth_frame,
            static_cast<unsigned long long>(s_first_depth_cycle), g_xprobe_frame_trip, g_xprobe_stk_kb,
            g_xprobe_warmup);

    const u64 oldest = s_xdet_seq > kXdetSize ? s_xdet_seq - kXdetSize : 0;
    out.add(0, "    \"watched\": [");
    bool first = true;
    for (u64 i = oldest; i < s_xdet_seq; i++) {
        const XprobeDetail& d = g_xdet[i % kXdetSize];
        if (!xprobe_watched(d.target) && d.kind != 6)
            continue;
        if (!xprobe_detail_json(out, d, first, false))
            break;
        first = false;
    }
    out.add(0, "],\n");

    out.add(0, "    \"summary\": [");
    const u64 sum_oldest = s_xsum_seq > kXsumSize ? s_xsum_seq - kXsumSize : 0;
    for (u64 i = sum_oldest; i < s_xsum_seq; i++) {
        const XprobeSummary& s = g_xsum[i % kXsumSize];
        if (!out.add(160, "%s{\"f\":%u,\"cr\":%u,\"a954\":%u,\"dmax\":%d,\"stk\":%u,\"cyc\":%llu}",
                     i == sum_oldest ? "" : ",", s.frame, s.crossings, s.crossings_a954, static_cast<int>(s.max_depth),
                     s.max_stack_kb, static_cast<unsigned long long>(s.cycles)))
            break;
    }
    out.add(0, "],\n");

    // The current frame's records with the 24 before them, or the newest 24.
    const u32 frame = static_cast<u32>(s_frame_count);
    // Walks back from the newest record to the first one of the current frame and stops at the
    // frame before it. With 1000 records of which 990 to 999 are current, start is 990 and the
    // list begins at 966; with none current, start stays at 1000 and the list begins at 976. It
    // never begins before the oldest record held.
    u64 start = s_xdet_seq;
    for (u64 i = s_xdet_seq; i > oldest; i--)
        if (g_xdet[(i - 1) % kXdetSize].frame == frame)
            start = i - 1;
        else if (start != s_xdet_seq)
            break;
    start = start >= oldest + 24 ? start - 24 : oldest;
    out.add(0, "    \"detail\": [");
    for (u64 i = start; i < s_xdet_seq; i++)
        if (!xprobe_detail_json(out, g_xdet[i % kXdetSize], i == start, true))
            break;
    out.add(0, "]\n  }");
    return out.len;
}
