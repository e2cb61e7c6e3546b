/*
 * Checks compiled code against the interpreter: the bus hooks record a run's reads and writes,
 * then the interpreter runs the same code from the saved registers, fed the recorded reads and
 * held to the same accesses. Blocks, whole functions and the overlay loader's shadow runs share
 * one trace and one mode, so only one may hold them at a time. Block level checks from leader to
 * leader; function level arms at a call, starts recording at the first leader and compares
 * registers too at the exit. Each of these two levels keeps its first divergence and then stops
 * checking.
 */
#include "execution/lockstep.h"

#include <cstring>

#include "core/bus.h"
#include "core/frame_count.h"
#include "core/guest_position.h"
#include "core/json_out.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/interpreter.h"
#include "execution/interrupt_check.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"

int g_ls_func_watch = 0;

namespace {

constexpr u32 kCodeLo = 0x10000;  // below: the kernel's low RAM, never checked
constexpr u32 kFuncStepCap = 250000;
constexpr u32 kBlockStepCap = 512;
// Drops the segment bits, so that 0x80012340 and 0xA0012340 compare as the same code address.
constexpr u32 kLow29 = 0x1FFFFFFF;

// The mode, and with it the bus's word that keeps a run's stores off the RAM store fast path.
void set_mode(int mode)
{
    g_ls_mode = mode;
    psx_store_special_refresh();
}

// The trace and the replay's place in it.
LsTraceRecord s_ls_trace[kLsTraceCapacity];
u32 s_ls_trace_n = 0, s_ls_trace_idx = 0;
// s_ls_replay_done means that the replay asked for an access past the trace's end, not that it
// finished well.
int s_ls_overflow = 0, s_ls_unreplayable = 0, s_ls_replay_done = 0;
u32 s_ls_cur_pc = 0;  // the replay's PC, for the mismatch record

// The replay's first mismatch: kind 1 read address or size, 2 write address or size, 3 written value.
int s_ls_mismatch = 0;
// Expected is the interpreter's side, actual the recorded one. For kinds 1 and 2 both are
// addresses and can be equal, when only the size or the direction of the access differs.
u32 s_ls_m_kind = 0, s_ls_m_pc = 0, s_ls_m_addr = 0, s_ls_m_exp = 0, s_ls_m_act = 0;

// Shadow verification: owner 0 idle, 1 recording, 2 replaying.
int s_ls_shadow_owner = 0, s_ls_shadow_saw_exception = 0;

// A latched divergence, shared in shape by both levels.
struct Divergence {
    int found;
    u32 kind, frame, entry, pc, addr, expected, actual;
    int reg;
    u32 trace_ops, replay_ops, steps;
    int div_idx;
};

// Function level.
u32 s_lsf_frame_lo = 0, s_lsf_frame_hi = 0;
int s_lsf_record_only = 0;
int s_lsf_active = 0, s_lsf_recording = 0, s_lsf_saw_irq = 0;
u32 s_lsf_nest = 0;  // compiled calls entered inside the armed one, whose exits are not its own
// The dispatch entry is what the exit must name; s_lsf_entry moves on to the first leader, where
// s_lsf_R0 is taken and the replay starts.
u32 s_lsf_dispatch_entry = 0, s_lsf_entry = 0, s_lsf_frame = 0;
CPUState s_lsf_R0;
Divergence s_lsf_div;
u64 s_lsf_checked = 0, s_lsf_skipped_irq = 0, s_lsf_skipped_overflow = 0, s_lsf_skipped_unhandled = 0,
    s_lsf_skipped_conflict = 0, s_lsf_skipped_disabled = 0;
LsTraceRecord s_lsf_div_trace[kLsReportTrace];
u32 s_lsf_div_trace_n = 0;

// Must follow each change of s_lsf_active or of the window's upper frame. An armed call keeps the
// watch on even after its window is cleared, so that its exit is still seen.
void lsf_watch_refresh()
{
    g_ls_func_watch = (s_lsf_active || s_lsf_frame_hi != 0) ? 1 : 0;
    psx_direct_watch_refresh();
}

// Block level.
u32 s_ls_frame_lo = 0, s_ls_frame_hi = 0;
int s_ls_record_only = 0;
int s_ls_prev_valid = 0;
u32 s_ls_block = 0;
CPUState s_ls_R0;
Divergence s_ls_div;
u64 s_ls_blocks_checked = 0;
LsTraceRecord s_ls_div_trace[kLsReportTrace];
u32 s_ls_div_trace_n = 0;

// Indexed by a divergence's kind. The two levels number differently: 5 is write-val here and
// read-addr in kBlockKinds, so each level translates the replay's mismatch kind through a small
// table of its own.
const char* const kFuncKinds[] = {
    "none",           "gpr",      "hi",         "lo", "pc", "write-val", "read-addr", "write-addr", "trace-exhausted",
    "trace-leftover", "path-cap", "unsupported"};
const char* const kBlockKinds[] = {
    "none",    "reg", "hi", "lo", "write-val", "read-addr", "write-addr", "trace-exhausted", "compiled-extra-ops",
    "path-cap"};

u32 host_frame() { return static_cast<u32>(s_frame_count); }

void trace_reset()
{
    s_ls_trace_n = 0;
    s_ls_trace_idx = 0;
    s_ls_overflow = 0;
    s_ls_unreplayable = 0;
}

void replay_reset()
{
    s_ls_trace_idx = 0;
    s_ls_replay_done = 0;
    s_ls_mismatch = 0;
    s_ls_m_kind = s_ls_m_pc = s_ls_m_addr = s_ls_m_exp = s_ls_m_act = 0;
}

void record(u8 kind, u32 address, u8 size, u32 value)
{
    if (s_ls_trace_n >= kLsTraceCapacity) {
        s_ls_overflow = 1;
        return;
    }
    s_ls_trace[s_ls_trace_n++] = {kind, size, address, value};
}

void note_mismatch(u32 kind, u32 address, u32 expected, u32 actual)
{
    // Only the first mismatch counts: the replay goes on with made-up values (a failed read
    // returns 0) until its loop sees the flag.
    if (s_ls_mismatch)
        return;
    s_ls_mismatch = 1;
    s_ls_m_kind = kind;
    s_ls_m_pc = s_ls_cur_pc;
    s_ls_m_addr = address;
    s_ls_m_exp = expected;
    s_ls_m_act = actual;
}

bool busy()
{
    return s_ls_shadow_owner != 0 || g_ls_mode != LS_MODE_OFF || g_ls_replay_active || s_lsf_active || s_ls_prev_valid;
}

bool in_code_window(u32 address)
{
    const u32 p = address & kLow29;
    return p >= kCodeLo && p < g_psx_ram_size;
}

// Keeps the start of the trace, not the part around the divergence; a long run's div_idx can lie
// beyond what is kept.
void keep_trace(LsTraceRecord* out, u32* n)
{
    *n = s_ls_trace_n < kLsReportTrace ? s_ls_trace_n : kLsReportTrace;
    std::memcpy(out, s_ls_trace, *n * sizeof(LsTraceRecord));
}

// What an interpreted replay must leave as it found: the unsupported-instruction report, the debug
// store and function addresses and the pending delayed load. Plain begin and end calls, not a scoped
// object: a thread switch inside the replayed code escapes past the frame (ls_abandon cleans up then).
struct ReplaySaved {
    u8 unsupported_seen;
    u32 unsupported_pc, unsupported_insn;
    const char* unsupported_reason;
    u32 store_pc, func;
    DirtyRamLdDelay load;
};

void replay_begin(ReplaySaved* s)
{
    *s = {g_unsupported_seen,
          g_unsupported_pc,
          g_unsupported_insn,
          g_unsupported_reason,
          g_debug_last_store_pc,
          g_debug_current_func_addr,
          {}};
    dirty_ram_ld_delay_save(&s->load);
    dirty_ram_ld_delay_discard();
    replay_reset();
    g_ls_replay_active = 1;
    interp_special_refresh();
    psx_cyc_charge_special_refresh();
    set_mode(LS_MODE_REPLAY);
}

// The trace index, the mismatch and the exhausted flag stay as the replay left them, since the
// callers take their verdict from them after this call.
void replay_end(const ReplaySaved* s)
{
    set_mode(LS_MODE_OFF);
    g_ls_replay_active = 0;
    interp_special_refresh();
    psx_cyc_charge_special_refresh();
    dirty_ram_ld_delay_restore(&s->load);
    g_unsupported_seen = s->unsupported_seen;
    g_unsupported_pc = s->unsupported_pc;
    g_unsupported_insn = s->unsupported_insn;
    g_unsupported_reason = s->unsupported_reason;
    g_debug_last_store_pc = s->store_pc;
    g_debug_current_func_addr.store(s->func, std::memory_order_relaxed);
}

// One interpreted step of a replay: 0 sequential, 1 control moved, -1 unsupported (the word in *word).
int replay_step(CPUState* cpu, u32* pc, u32* word)
{
    // Set before the instruction runs, so that a mismatch noted by its bus access names this
    // instruction.
    s_ls_cur_pc = *pc;
    *word = fetch_word(*pc);
    u32 next = *pc + 4;
    // Cleared for each step, so that the flag seen afterwards is this instruction's own. On -1 the
    // caller's pc has not moved.
    g_unsupported_seen = 0;
    const int moved = exec_one_fetched(cpu, *pc, *word, &next);
    if (g_unsupported_seen)
        return -1;
    *pc = moved ? cpu->next_pc : next;
    cpu->next_pc = *pc;
    return moved;
}

void latch_func(u32 kind, u32 pc, u32 addr, u32 expected, u32 actual, int reg, u32 frame, u32 entry, u32 steps)
{
    s_lsf_div = {1,
                 kind,
                 frame,
                 entry,
                 pc,
                 addr,
                 expected,
                 actual,
                 reg,
                 s_ls_trace_n,
                 s_ls_trace_idx,
                 steps,
                 static_cast<int>(s_ls_trace_idx)};
    keep_trace(s_lsf_div_trace, &s_lsf_div_trace_n);
}

// The replay of the block recorded since the last leader, up to the current one.
void check_block(u32 current)
{
    // The replay runs on a copy of the registers. At this level only the bus accesses are judged;
    // the copy's final registers are dropped.
    CPUState local = s_ls_R0;
    u32 pc = s_ls_block | 0x80000000u, word = 0, steps = 0;
    local.next_pc = pc;
    ReplaySaved saved;
    replay_begin(&saved);
    // The first step is taken before any test: a block that loops to itself has `current` equal to
    // its own start, say 0x80012340 for both, and a test up front would replay nothing.
    do {
        const int moved = replay_step(&local, &pc, &word);
        steps++;
        if (moved != 0)
            break;
    } while (steps < kBlockStepCap && (pc & kLow29) != (current & kLow29) && !s_ls_mismatch && !s_ls_replay_done);
    replay_end(&saved);
    s_ls_blocks_checked++;
    if (!s_ls_mismatch && !s_ls_replay_done)
        return;
    keep_trace(s_ls_div_trace, &s_ls_div_trace_n);
    if (s_ls_div.found)
        return;
    static const u32 kinds[] = {7, 5, 6, 4};
    const u32 kind = s_ls_mismatch ? kinds[s_ls_m_kind] : 7;
    s_ls_div = {1,
                kind,
                host_frame(),
                s_ls_block,
                s_ls_mismatch ? s_ls_m_pc : s_ls_cur_pc,
                s_ls_m_addr,
                s_ls_m_exp,
                s_ls_m_act,
                0,
                s_ls_trace_n,
                s_ls_trace_idx,
                steps,
                static_cast<int>(s_ls_trace_idx)};
}

int trace_json(JsonOut& out, const LsTraceRecord* trace, u32 n)
{
    const char* sep = "";
    for (u32 i = 0; i < n; i++) {
        const LsTraceRecord& r = trace[i];
        if (!out.add(48, "%s\"%c%d:%08X=%08X\"", sep, r.kind ? 'W' : 'R', r.size, r.address, r.value))
            break;
        sep = ",";
    }
    out.add(0, "]}");
    return out.len;
}

}  // namespace

// While recording, the value passes through. In a replay the recorded value is returned in place
// of the one passed, so the interpreter sees what the compiled code saw even if memory has changed
// since.
u32 ls_read_hook(u32 address, u8 size, u32 value)
{
    if (g_ls_mode == LS_MODE_RECORD) {
        record(0, address, size, value);
        return value;
    }
    if (g_ls_mode != LS_MODE_REPLAY)
        return value;
    if (s_ls_trace_idx >= s_ls_trace_n) {
        s_ls_replay_done = 1;
        return 0;
    }
    const LsTraceRecord& r = s_ls_trace[s_ls_trace_idx];
    if (r.kind == 0 && r.size == size && r.address == address) {
        s_ls_trace_idx++;
        return r.value;
    }
    note_mismatch(1, address, address, r.address);
    return 0;
}

void ls_write_hook(u32 address, u8 size, u32 value)
{
    if (g_ls_mode == LS_MODE_RECORD) {
        record(1, address, size, value);
        return;
    }
    if (g_ls_mode != LS_MODE_REPLAY)
        return;
    if (s_ls_trace_idx >= s_ls_trace_n) {
        s_ls_replay_done = 1;
        return;
    }
    const LsTraceRecord& r = s_ls_trace[s_ls_trace_idx];
    if (r.kind == 1 && r.size == size && r.address == address) {
        // Moved on before the value is compared: a wrong value in record 5 leaves the index at 6,
        // a wrong address leaves it at 5.
        s_ls_trace_idx++;
        if (r.value != value)
            note_mismatch(3, address, value, r.value);
        return;
    }
    note_mismatch(2, address, address, r.address);
}

void ls_shadow_record_unreplayable()
{
    if (s_ls_shadow_owner == 1)
        s_ls_unreplayable = 1;
}

// The function level discards a run with an exception in it at its exit; a shadow run only passes
// the fact to its caller.
void ls_note_exception_entry()
{
    if (s_lsf_active)
        s_lsf_saw_irq = 1;
    if (s_ls_shadow_owner == 1)
        s_ls_shadow_saw_exception = 1;
}

void ls_abandon()
{
    if (s_ls_shadow_owner)
        return;  // the overlay loader ends its own runs
    set_mode(LS_MODE_OFF);
    g_ls_replay_active = 0;
    interp_special_refresh();
    psx_cyc_charge_special_refresh();
    s_lsf_active = s_lsf_recording = 0;
    s_lsf_nest = 0;
    lsf_watch_refresh();
    s_ls_prev_valid = 0;
}

void ls_suppress_begin()
{
    // Suppressions nest, and the refresh follows each change of the count. An end without a begin
    // is ignored.
    g_ls_suppress_record++;
    psx_irq_check_special_refresh();
}

void ls_suppress_end()
{
    if (g_ls_suppress_record > 0) {
        g_ls_suppress_record--;
        psx_irq_check_special_refresh();
    }
}

// Frames lo to hi, both included: 100, 100 checks one frame. A hi of 0 turns the level off.
void ls_set_window(u32 lo, u32 hi)
{
    // A block recorded under the old window is dropped: left running, the bus would record for ever and
    // every other check would find lockstep busy.
    if (s_ls_prev_valid) {
        set_mode(LS_MODE_OFF);
        s_ls_prev_valid = 0;
    }
    s_ls_frame_lo = lo;
    s_ls_frame_hi = hi;
}

void ls_set_record_only(int on) { s_ls_record_only = on != 0; }

void ls_func_set_window(u32 lo, u32 hi)
{
    s_lsf_frame_lo = lo;
    s_lsf_frame_hi = hi;
    lsf_watch_refresh();
}

void ls_func_set_record_only(int on) { s_lsf_record_only = on != 0; }

// Returns 1 when the caller now owns the trace and must end or abort the run; 0 when any level is
// using it, with nothing changed.
int ls_shadow_record_begin()
{
    if (busy())
        return 0;
    trace_reset();
    s_ls_shadow_saw_exception = 0;
    s_ls_shadow_owner = 1;
    set_mode(LS_MODE_RECORD);
    return 1;
}

// Without a shadow recording it returns 0 and leaves the outputs alone. An incomplete trace also
// returns 0, but the outputs are written. An exception alone does not make it fail.
int ls_shadow_record_end(u32* out_records, u32* out_saw_exception)
{
    if (s_ls_shadow_owner != 1)
        return 0;
    set_mode(LS_MODE_OFF);
    s_ls_shadow_owner = 0;
    if (out_records)
        *out_records = s_ls_trace_n;
    if (out_saw_exception)
        *out_saw_exception = static_cast<u32>(s_ls_shadow_saw_exception);
    return !s_ls_overflow && !s_ls_unreplayable ? 1 : 0;
}

// Replays the trace the last recording left, so no other level may record in between. Unlike
// replay_begin, it saves neither the pending delayed load nor the unsupported-instruction report.
int ls_shadow_replay_begin()
{
    if (busy() || s_ls_overflow || s_ls_unreplayable)
        return 0;
    replay_reset();
    s_ls_shadow_owner = 2;
    g_ls_replay_active = 1;
    interp_special_refresh();
    psx_cyc_charge_special_refresh();
    set_mode(LS_MODE_REPLAY);
    return 1;
}

// Returns 1 only when the replay used up the trace exactly and without a mismatch. With 10
// accesses recorded and 8 replayed it returns 0, with kind 0 and consumed 8.
int ls_shadow_replay_end(u32* consumed, u32* kind, u32* pc, u32* address, u32* expected, u32* actual)
{
    if (s_ls_shadow_owner != 2)
        return 0;
    set_mode(LS_MODE_OFF);
    g_ls_replay_active = 0;
    interp_special_refresh();
    psx_cyc_charge_special_refresh();
    s_ls_shadow_owner = 0;
    if (consumed)
        *consumed = s_ls_trace_idx;
    if (kind)
        *kind = s_ls_mismatch ? s_ls_m_kind : 0;
    if (pc)
        *pc = s_ls_m_pc;
    if (address)
        *address = s_ls_m_addr;
    if (expected)
        *expected = s_ls_m_exp;
    if (actual)
        *actual = s_ls_m_act;
    return s_ls_trace_idx == s_ls_trace_n && !s_ls_replay_done && !s_ls_mismatch ? 1 : 0;
}

void ls_shadow_abort()
{
    set_mode(LS_MODE_OFF);
    g_ls_replay_active = 0;
    interp_special_refresh();
    psx_cyc_charge_special_refresh();
    s_ls_shadow_owner = 0;
    s_ls_shadow_saw_exception = 0;
}

void ls_func_enter(u32 target, int have_ctx)
{
    // Counted before any other test, whatever have_ctx says, so that each nested exit finds its
    // enter. With A calling B, B's enter makes the nest 1, B's exit brings it back to 0, and A's
    // exit is then judged.
    if (s_lsf_active) {
        s_lsf_nest++;
        s_lsf_skipped_conflict++;
        return;
    }
    if (!have_ctx || s_lsf_frame_hi == 0 || s_lsf_div.found)
        return;
    if (g_ls_replay_active || g_ls_mode != LS_MODE_OFF || s_ls_shadow_owner) {
        s_lsf_skipped_conflict++;
        return;
    }
    if (psx_get_in_exception()) {
        s_lsf_skipped_irq++;
        return;
    }
    const u32 frame = host_frame();
    if (frame < s_lsf_frame_lo || frame > s_lsf_frame_hi) {
        s_lsf_skipped_disabled++;
        return;
    }
    if (!in_code_window(target))
        return;
    s_lsf_dispatch_entry = s_lsf_entry = target;
    s_lsf_frame = frame;
    s_lsf_active = 1;
    s_lsf_recording = 0;
    s_lsf_saw_irq = 0;
    lsf_watch_refresh();
}

void ls_func_exit(u32 target, CPUState* ctx, int result)
{
    if (!s_lsf_active)
        return;
    if (s_lsf_nest) {
        s_lsf_nest--;
        return;
    }
    s_lsf_active = 0;
    lsf_watch_refresh();
    const bool recorded = s_lsf_recording != 0;
    s_lsf_recording = 0;
    if (recorded)
        set_mode(LS_MODE_OFF);
    // Each ended call falls into one counter, by the first reason that holds. A call that reached
    // no leader was never recorded and counts as unhandled.
    if (target != s_lsf_dispatch_entry)
        s_lsf_skipped_conflict++;
    else if (!recorded || !ctx || !result)
        s_lsf_skipped_unhandled++;
    else if (s_lsf_saw_irq)
        s_lsf_skipped_irq++;
    else if (s_ls_overflow)
        s_lsf_skipped_overflow++;
    else if (s_lsf_record_only)
        s_lsf_checked++;
    else
        lsf_replay_and_compare(ctx, s_lsf_frame, s_lsf_entry);
}

// Runs the interpreter from the recorded entry to the address where the compiled call ended, then
// latches the first difference found. The context is only read, so the guest keeps the compiled
// result.
void lsf_replay_and_compare(CPUState* ctx, u32 frame, u32 entry)
{
    CPUState local = s_lsf_R0;
    local.next_pc = entry;
    const u32 end = ctx->next_pc;
    u32 pc = entry, word = 0, steps = 0, stop_kind = 0, stop_pc = 0, stop_exp = 0, stop_act = 0;
    ReplaySaved saved;
    replay_begin(&saved);
    for (;;) {
        // An end address of 0 gives nothing to stop at; the run then ends on a mismatch, an
        // exhausted trace, the step cap or an unsupported instruction.
        if (end && (pc & kLow29) == (end & kLow29))
            break;
        if (s_ls_mismatch || s_ls_replay_done)
            break;
        if (steps >= kFuncStepCap) {
            stop_kind = 10;
            stop_pc = pc;
            stop_exp = end;
            stop_act = pc;
            break;
        }
        const u32 at = pc;
        const int moved = replay_step(&local, &pc, &word);
        steps++;
        if (moved < 0) {
            stop_kind = 11;
            stop_pc = at;
            stop_act = word;
            break;
        }
    }
    replay_end(&saved);
    s_lsf_checked++;
    if (s_lsf_div.found)
        return;
    // Tested from cause to consequence: after a wrong access or an early stop the final registers
    // could differ for that reason alone, so they are compared only when the accesses agreed in
    // full.
    if (s_ls_mismatch) {
        static const u32 kinds[] = {8, 6, 7, 5};
        latch_func(kinds[s_ls_m_kind], s_ls_m_pc, s_ls_m_addr, s_ls_m_exp, s_ls_m_act, 0, frame, entry, steps);
    } else if (s_ls_replay_done) {
        latch_func(8, s_ls_cur_pc, 0, s_ls_trace_n, s_ls_trace_idx, 0, frame, entry, steps);
    } else if (stop_kind) {
        latch_func(stop_kind, stop_pc, 0, stop_exp, stop_act, 0, frame, entry, steps);
    } else if (s_ls_trace_idx < s_ls_trace_n) {
        latch_func(9, pc, 0, s_ls_trace_n, s_ls_trace_idx, 0, frame, entry, steps);
    } else if ((pc & kLow29) != (ctx->next_pc & kLow29)) {
        latch_func(4, pc, 0, pc, ctx->next_pc, 0, frame, entry, steps);
    } else {
        // Lowest register first, and one only; hi and lo are looked at when all 32 agree.
        for (int r = 0; r < 32; r++)
            if (local.gpr[r] != ctx->gpr[r]) {
                latch_func(1, pc, 0, local.gpr[r], ctx->gpr[r], r, frame, entry, steps);
                return;
            }
        if (local.hi != ctx->hi)
            latch_func(2, pc, 0, local.hi, ctx->hi, 0, frame, entry, steps);
        else if (local.lo != ctx->lo)
            latch_func(3, pc, 0, local.lo, ctx->lo, 0, frame, entry, steps);
    }
}

void ls_at_leader(u32 block_pc, const CPUState* ctx)
{
    // An armed function has the trace to itself, so the block level rests. The first leader after
    // the arming fixes the start; later ones change nothing.
    if (s_lsf_active) {
        if (!s_lsf_recording && !s_lsf_div.found && g_ls_mode == LS_MODE_OFF && ctx) {
            s_lsf_R0 = *ctx;
            s_lsf_entry = block_pc | 0x80000000u;
            trace_reset();
            s_lsf_recording = 1;
            set_mode(LS_MODE_RECORD);
        }
        return;
    }
    if (!ctx || s_ls_frame_hi == 0 || g_ls_replay_active || s_ls_div.found || s_ls_shadow_owner)
        return;
    const u32 frame = host_frame();
    if (frame < s_ls_frame_lo || frame > s_ls_frame_hi) {
        // Outside the window the open block is dropped unchecked, so that the bus does not go on
        // recording.
        if (s_ls_prev_valid) {
            set_mode(LS_MODE_OFF);
            s_ls_prev_valid = 0;
        }
        return;
    }
    // This leader ends the block the previous one began. Recording stops before the check, because
    // the replay reads the same trace.
    if (s_ls_prev_valid) {
        set_mode(LS_MODE_OFF);
        s_ls_prev_valid = 0;
        if (s_ls_record_only)
            s_ls_blocks_checked++;
        else
            check_block(block_pc);
        if (s_ls_div.found)
            return;
    }
    if (!in_code_window(block_pc))
        return;
    s_ls_R0 = *ctx;
    s_ls_block = block_pc;
    trace_reset();
    s_ls_prev_valid = 1;
    set_mode(LS_MODE_RECORD);
}

int ls_get_diverge_json(char* buffer, int size)
{
    JsonOut out{buffer, size};
    const Divergence& d = s_ls_div;
    const char* kind = d.kind < sizeof kBlockKinds / sizeof kBlockKinds[0] ? kBlockKinds[d.kind] : kBlockKinds[0];
    if (!out.add(
            0,
            "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
            "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,\"blocks_checked\":%llu,"
            "\"window\":[%u,%u],\"div_idx\":%d,\"trace\":[",
            d.found, kind, d.frame, d.entry, d.pc, d.addr, d.expected, d.actual, 0,
            static_cast<unsigned long long>(s_ls_blocks_checked), s_ls_frame_lo, s_ls_frame_hi, d.div_idx))
        return 0;
    return trace_json(out, s_ls_div_trace, s_ls_div_trace_n);
}

// What expected and actual hold depends on the kind: register values for gpr, the end address and
// the replay's pc for path-cap, 0 and the instruction word for unsupported.
int ls_get_func_json(char* buffer, int size)
{
    JsonOut out{buffer, size};
    const Divergence& d = s_lsf_div;
    const char* kind = d.kind < sizeof kFuncKinds / sizeof kFuncKinds[0] ? kFuncKinds[d.kind] : kFuncKinds[0];
    if (!out.add(
            0,
            "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
            "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,\"segments_checked\":%llu,"
            "\"skipped_irq\":%llu,\"skipped_overflow\":%llu,\"skipped_unhandled\":%llu,\"skipped_conflict\":%llu,"
            "\"skipped_disabled\":%llu,\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%u,"
            "\"div_idx\":%d,\"trace\":[",
            d.found, kind, d.frame, d.entry, d.pc, d.addr, d.expected, d.actual, d.reg,
            static_cast<unsigned long long>(s_lsf_checked), static_cast<unsigned long long>(s_lsf_skipped_irq),
            static_cast<unsigned long long>(s_lsf_skipped_overflow),
            static_cast<unsigned long long>(s_lsf_skipped_unhandled),
            static_cast<unsigned long long>(s_lsf_skipped_conflict),
            static_cast<unsigned long long>(s_lsf_skipped_disabled), s_lsf_frame_lo, s_lsf_frame_hi, d.trace_ops,
            d.replay_ops, d.steps, d.div_idx))
        return 0;
    return trace_json(out, s_lsf_div_trace, s_lsf_div_trace_n);
}
