/*
 * Runs a guest callback as an extra drawing pass and then puts the machine back as it was. A
 * request passes the argument and status checks, the renderer begins, the checkpoint is saved, the
 * guest runs with its cycles frozen, the renderer commits or discards, and the checkpoint is
 * restored. A watchdog or a refused device read can abandon the guest by a long jump into
 * run_guarded, after which the same ending and restore steps run. The attempt, the statistics and
 * the plan state are file statics without locks, so one pass runs at a time. Enough faults switch
 * passes off until the session reset.
 */
#include "framegen/transaction.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus.h"
#include "core/cycles.h"
#include "core/env.h"
#include "core/guest_position.h"
#include "core/host_services.h"
#include "core/interrupt_state.h"
#include "core/netplay_queries.h"
#include "core/service_framegen.h"
#include "core/service_overlays.h"
#include "devices/dma.h"
#include "devices/gte_extensions.h"
#include "framegen/checkpoint.h"
#include "framegen/frame_trace.h"
#include "framegen/mod_render_pass.h"
#include "framegen/stereo.h"
#include "gpu/gpu_primitives.h"
#include "gpu/renderer_passes.h"
#include "gpu/renderer_stereo.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "widescreen/ws_config.h"

namespace {

RenderPassStats s_stats;
RenderPassAttempt s_attempt;
RenderPassHostQueries s_host;
int s_netplay_permission;
u8 s_open_plan;
u32 s_plan_period = 1;  // source intervals of the open plan
u8 s_device_read_fault;
u8 s_in_flight;
// Where the machine stood after the last restore. begin_on_renderer compares it with the present
// to see whether the game has moved on since.
struct RestoredState {
    int valid;
    u64 plan, guest_cycle, store_count;
} s_restored;
char s_abort_detail[kRenderPassAbortDetail];
std::jmp_buf s_jump;
volatile int s_abort_armed;
CPUState* s_pass_cpu;
PsxCycleWindowSave s_freeze;
// -1 means the environment has not been read yet; after that 0 or 1.
int s_verify = -1;
double s_ms_per_tick;

// A query the host did not provide answers 0, so it blocks nothing.
int ask(int (*query)()) { return query ? query() : 0; }

double ms_per_tick()
{
    if (s_ms_per_tick <= 0.0) {
        const u64 f = g_renderer_passes->perf_frequency();
        // A frequency of 10000000 gives 0.0001 ms per tick. An unknown frequency gives 1.0, which
        // is above 0 and so is kept like a real value.
        s_ms_per_tick = f ? 1000.0 / static_cast<double>(f) : 1.0;
    }
    return s_ms_per_tick;
}

// An average of 0 means no sample yet, and the first sample is taken whole. After that 2.0 and a
// sample of 3.0 give 2.1.
void average(double* avg, double sample) { *avg = *avg > 0.0 ? 0.1 * sample + 0.9 * *avg : sample; }

int kind_of(int eye)
{
    return eye >= 0 ? RP_KIND_STEREO : eye == RP_SELECT_LOCAL_VIEW ? RP_KIND_LOCAL_VIEW : RP_KIND_PLAIN;
}

void refuse(const char* stage, int status)
{
    s_attempt.reason = stage;
    s_attempt.status = status;
    // The copy in the statistics outlives the attempt, which the next request clears.
    s_stats.last_failure = s_attempt;
}

// The abort: the guest run is abandoned where it stands. Nothing of it is resumed; the restore repairs
// what its frames left behind.
[[noreturn]] void unwind() { std::longjmp(s_jump, 1); }

// Runs the callback with the abort armed. Nothing with a destructor lives between here and the guest
// run: the abort jumps straight back into this frame, whose locals it does not read.
[[gnu::noinline]] int run_guarded(CPUState* cpu, PsxRenderPassCallback callback, void* user, u32 argument, int verify)
{
    // setjmp returns 0 when the point is set and 1 when unwind jumps here. An aborted run then
    // returns 0 like a callback that gave up, but is not counted as discarded.
    if (setjmp(s_jump) != 0) {
        s_abort_armed = 0;
        if (g_overlay_flush_pending_cycles)
            g_overlay_flush_pending_cycles();
        if (nesting_describe(s_freeze.bb_defer) > 0)
            s_stats.nesting_repairs++;
        // Copied now because note_fault empties the detail text once it has printed it.
        std::snprintf(s_stats.last_abort_detail, sizeof s_stats.last_abort_detail, "%s", s_abort_detail);
        return 0;
    }
    // Set before the abort is armed, since the watchdog and device-read messages read their
    // registers through it.
    s_pass_cpu = cpu;
    s_abort_armed = 1;
    int result = callback(cpu, user, argument);
    s_abort_armed = 0;
    if (!result)
        s_stats.discarded++;
    if (verify && !nesting_balanced()) {
        s_stats.verify_mismatch++;
        result = 0;
        std::fprintf(stderr, "kivrel: RENDER PASS VERIFY mismatch (host nesting not balanced after the pass)\n");
    }
    return result;
}

}  // namespace

void render_pass_set_host_queries(const RenderPassHostQueries* queries)
{
    s_host = queries ? *queries : RenderPassHostQueries{};
}

const RenderPassHostQueries& render_pass_host_queries() { return s_host; }

// The first condition that applies decides the answer, so the order matters. The local view needs
// netplay to be running, while the other kinds are blocked during netplay unless permission was
// given.
RenderPassStatus transaction_status(int kind)
{
    if (s_stats.disabled)
        return RP_STATUS_DISABLED;
    const int netplay = netplay_query_active();
    if (kind == RP_KIND_LOCAL_VIEW ? !netplay : (netplay && !s_netplay_permission))
        return RP_STATUS_BLOCKED;
    if (netplay_query_is_resimulating() || ask(s_host.self_check_resimulating) || ask(s_host.rewind_open) ||
        g_ls_mode || g_ls_replay_active)
        return RP_STATUS_BLOCKED;
    if (ask(s_host.fast_forward))
        return RP_STATUS_FAST_FORWARD;
    if (kind == RP_KIND_LOCAL_VIEW && ask(s_host.netplay_local_view_shed))
        return RP_STATUS_FAST_FORWARD;
    const int gl = kind == RP_KIND_LOCAL_VIEW ? g_renderer_passes->local_view_unavailable()
                   : kind == RP_KIND_STEREO   ? g_renderer_stereo->stereo_unavailable()
                                              : g_renderer_passes->pass_unavailable();
    // The renderer's nonzero answer is itself a status value and is passed on unchanged.
    if (gl)
        return static_cast<RenderPassStatus>(gl);
    // s_in_flight stays set until the restore is done, so a pass requested from inside a callback
    // is refused here rather than overwriting the one checkpoint and jump buffer.
    if (s_in_flight || g_psx_guest_time_frozen || in_exception || dma_gpu_linked_list_active())
        return RP_STATUS_UNSAFE;
    return RP_STATUS_READY;
}

// Closes the pass on the renderer that began it. Only a plain pass uses the alpha, and it always
// reports 1, so for that kind the commit flag alone decides whether the pass is kept.
int transaction_end(int eye, u32 alpha_q16, int commit)
{
    if (eye >= 0)
        return g_renderer_stereo->stereo_end(eye, commit);
    if (eye == RP_SELECT_LOCAL_VIEW)
        return g_renderer_passes->local_view_end(commit);
    g_renderer_passes->pass_end(alpha_q16, commit);
    return 1;
}

void note_fault(const char* reason)
{
    // Counts every rolled-back pass, but the limit below adds up the separate fault counters
    // instead. Leaks are added by their number, so one pass that leaks 8 times reaches the limit
    // alone.
    s_stats.aborted++;
    if (s_stats.aborted <= 4)
        std::fprintf(stderr, "kivrel: render pass rolled back (%s%s%s)\n", reason,
                     s_abort_detail[0] ? "; restored skipped exits: " : "", s_abort_detail);
    s_abort_detail[0] = '\0';
    // A restore that did not verify is a fault of its own kind and counts with the others.
    if (s_stats.vram_leaks + s_stats.watchdog + s_stats.device_reads + s_stats.verify_mismatch >= 8 &&
        !s_stats.disabled) {
        s_stats.disabled = 1;
        std::fprintf(stderr, "kivrel: render passes disabled for this session after %u faults\n", 8u);
    }
}

int render_pass_verification_enabled()
{
    if (s_verify < 0) {
        const char* v = psx_env_value("PSX_RENDER_PASS_VERIFY");
        s_verify = v && v[0] && v[0] != '0' ? 1 : 0;
    }
    return s_verify;
}
int verify_on() { return render_pass_verification_enabled(); }
// A negative value forgets the setting, so the next query reads the environment again.
void render_pass_set_verification(int on) { s_verify = on < 0 ? -1 : on ? 1 : 0; }

void render_pass_reset_session()
{
    psx_mod_set_render_projective(0);
    psx_mod_set_render_pass_netplay(0);
    s_stats = {};
    std::memset(g_render_pass_dropped_writes, 0, sizeof g_render_pass_dropped_writes);
    s_open_plan = 0;
    s_plan_period = 1;
    s_device_read_fault = 0;
    // The plan count restarts at 0, so an old record could otherwise match a new plan by number.
    s_restored = {};
    s_attempt = {};
    stereo_reset_session();
    psx_frame_trace_configure_from_env();
    psx_frame_trace_set_clock(psx_host_mono_ms);
    psx_frame_trace_reset();
    g_renderer_stereo->stereo_reset();
    g_renderer_passes->pass_set_flip_shown(0);
    g_renderer_passes->pass_plan_reset();
    render_pass_trace_stages_reset(-1);
}

void render_pass_get_stats(RenderPassStats* out)
{
    if (!out)
        return;
    *out = s_stats;
    // The dropped-write counters are kept in their own array, so they are laid over the copy here.
    std::memcpy(out->dropped, g_render_pass_dropped_writes, sizeof out->dropped);
}

int psx_mod_set_render_pass_netplay(int on)
{
    s_netplay_permission = on ? 1 : 0;
    g_renderer_passes->pass_set_netplay_permission(s_netplay_permission);
    return 1;
}
int render_pass_netplay_enabled() { return s_netplay_permission; }

// Raising the count is enough to make s_restored belong to an older plan, so the first eye of a
// new pair gets no hint and the second one can.
void transaction_new_pair() { s_stats.plans++; }

void transaction_open_plan()
{
    s_stats.plans++;
    s_open_plan = 1;
    s_plan_period = 1;
}

// Nothing planned though something was wanted counts as one refusal, whatever the number wanted,
// and opens no plan. An interval count of 0 is taken as 1.
void transaction_note_plan(u32 wanted, u32 planned, u32 intervals)
{
    s_stats.wanted += wanted;
    if (planned == 0) {
        if (wanted)
            s_stats.refused++;
        return;
    }
    transaction_open_plan();
    s_stats.planned += planned;
    s_plan_period = intervals ? intervals : 1;
}

void transaction_clear_open_plan() { s_open_plan = 0; }

// For a request turned down before it reaches render_transaction: the attempt is blanked so that
// no fields of an earlier one appear in the recorded failure.
void transaction_refuse_outside(const char* stage, int kind)
{
    s_attempt = {};
    s_stats.argument_refused++;
    refuse(stage, transaction_status(kind));
}

void transaction_note_span(int ok) { (ok ? s_stats.spans : s_stats.span_failures)++; }
void transaction_note_local_attempt() { s_stats.local_attempts++; }

char* transaction_abort_detail() { return s_abort_detail; }

// The flag is set before the jump, because pass_outcome reads it afterwards to name the fault.
// With no abort armed this returns to its caller.
void transaction_watchdog_fired()
{
    s_stats.watchdog++;
    s_stats.watchdog_fired = 1;
    if (s_stats.watchdog <= 4 && s_pass_cpu)
        std::fprintf(stderr, "kivrel: render pass watchdog pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n",
                     s_pass_cpu->next_pc, g_debug_current_func_addr.load(std::memory_order_relaxed),
                     s_pass_cpu->gpr[31], g_debug_last_store_pc);
    if (s_abort_armed) {
        // Disarmed first, so that one run is abandoned at most once.
        s_abort_armed = 0;
        unwind();
    }
}

void transaction_device_read_refused(u32 address, u32 width)
{
    // Keeps the pass from being committed even when no abort is armed and the callback goes on to
    // return success.
    s_device_read_fault = 1;
    s_stats.device_reads++;
    s_stats.last_device_read = address;
    s_stats.last_device_read_width = width;
    if (s_stats.device_reads <= 4 && s_pass_cpu)
        std::fprintf(stderr,
                     "kivrel: render pass device read=0x%08X pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n",
                     address, s_pass_cpu->next_pc, g_debug_current_func_addr.load(std::memory_order_relaxed),
                     s_pass_cpu->gpr[31], g_debug_last_store_pc);
    // pass_outcome leaves a reason that is already set, so this one is not replaced by
    // "discarded".
    s_attempt.reason = "device_read";
    s_stats.last_failure = s_attempt;
    if (s_abort_armed) {
        s_abort_armed = 0;
        unwind();
    }
}

namespace {

// The attempt's record, opened from the request before it is checked.
void open_attempt(const PSXRenderPassRequest* request)
{
    s_attempt = {};
    // Empty text, since pass_outcome tests the first character to see whether a reason was given.
    s_attempt.reason = "";
    s_attempt.attempt = ++s_stats.pass_attempts;
    s_attempt.plan = s_stats.plans;
    s_attempt.guest_cycle = psx_cycle_count;
    render_pass_trace_stages_reset(-1);
    if (request) {
        s_attempt.struct_size = request->struct_size;
        // The size is checked before the other fields are read, so a shorter request is recorded
        // by its size alone.
        if (request->struct_size >= 16) {
            s_attempt.alpha_q16 = request->alpha_q16;
            s_attempt.x = request->x;
            s_attempt.y = request->y;
            s_attempt.w = request->w;
            s_attempt.h = request->h;
        }
    }
}

// Whether the pass may run: its arguments and the status of its kind; a refusal is counted and told.
bool request_accepted(const CPUState* cpu, const PSXRenderPassRequest* request, PsxRenderPassCallback callback,
                      int kind)
{
    // Only a plain pass has its alpha checked. It must lie strictly between two frames: 32768 is
    // halfway in Q16, while 0 and 65536 would be the frames themselves.
    if (!request || !cpu || !callback || request->struct_size < 16 || request->w == 0 || request->h == 0 ||
        (kind == RP_KIND_PLAIN && (request->alpha_q16 < 1 || request->alpha_q16 > 65535))) {
        s_stats.argument_refused++;
        refuse("arguments", transaction_status(kind));
        return false;
    }
    const RenderPassStatus status = transaction_status(kind);
    if (status != RP_STATUS_READY) {
        s_stats.status_refused++;
        refuse("status", status);
        return false;
    }
    return true;
}

// The renderer's side of the pass begun: a stereo eye, the local view or a plain pass. The hint says the
// machine is still as the last pass of this plan left it.
int begin_on_renderer(int kind, int eye, const PSXRenderPassRequest& r)
{
    // The open plan belongs to plain passes, and its first one gets no hint. Later plain passes
    // and stereo eyes get one if the plan, the guest cycle and the store count all equal those of
    // the last restore; a single guest store in between is enough to withhold it. The local view
    // takes no hint.
    const int first_of_plan = eye == RP_SELECT_PLAIN && s_open_plan;
    const int hint = ((kind != RP_KIND_LOCAL_VIEW) != (first_of_plan != 0)) && s_restored.valid &&
                     s_restored.plan == s_stats.plans && s_restored.guest_cycle == psx_cycle_count &&
                     s_restored.store_count == g_guest_store_count;
    return kind == RP_KIND_STEREO ? g_renderer_stereo->stereo_begin(r.x, r.y, r.w, r.h, hint)
           : kind == RP_KIND_LOCAL_VIEW
               ? g_renderer_passes->local_view_begin(r.x, r.y, r.w, r.h)
               : g_renderer_passes->pass_begin(r.x, r.y, r.w, r.h, first_of_plan, s_plan_period, hint);
}

// The machine saved before the guest runs, and a stereo eye's projective geometry begun; on failure the
// pass is ended and refused.
bool checkpoint_for_pass(CPUState* cpu, int eye, int kind, bool stereo, bool capture_only, bool reuse)
{
    if (!checkpoint_save(cpu, reuse)) {
        // The diagnostics and the status are taken before the pass is ended, so they describe the
        // renderer at the moment of failure.
        g_renderer_passes->pass_begin_diag(&s_attempt.gl);
        s_stats.checkpoint_refused++;
        const int st = transaction_status(kind);
        transaction_end(eye, 0, 0);
        refuse(checkpoint_failure()[0] ? checkpoint_failure() : "checkpoint", st);
        return false;
    }
    // The checkpoint already exists here, so this failure must also restore it. The freeze and
    // s_in_flight have not begun and need no undoing.
    if (stereo && !capture_only && !gpu_render_projective_begin()) {
        g_renderer_passes->pass_begin_diag(&s_attempt.gl);
        const int st = transaction_status(RP_KIND_STEREO);
        transaction_end(eye, 0, 0);
        checkpoint_restore(cpu);
        refuse("projective_pgxp", st);
        return false;
    }
    return true;
}

// The guest's callback run under the cycle freeze and the watchdog, the console told a pass is active:
// the callback's result.
int run_pass_guest(CPUState* cpu, PsxRenderPassCallback callback, void* user, int kind, int eye, u32 alpha_q16,
                   bool verify, u64 hash_before, bool stereo, bool capture_only)
{
    s_in_flight = 1;
    // Cleared for each run, since a flag left by an earlier pass would discard this one.
    s_device_read_fault = 0;
    s_stats.watchdog_fired = 0;
    const u64 cycle_start = psx_cycle_count;
    if (stereo)
        stereo_note_eye_checkpoint(eye, cycle_start, hash_before);
    psx_cycle_freeze_begin(&s_freeze, watchdog_cycles(), watchdog_overrun);
    if (kind == RP_KIND_LOCAL_VIEW)
        gpu_ws_set_local_view_scope(1);
    core_service_set_render_pass_active(1);

    // A capture pair's eyes tell left from right by their user pointers.
    const u32 argument = kind == RP_KIND_PLAIN ? alpha_q16 : stereo && !capture_only ? static_cast<u32>(eye) : 0;
    if (stereo && !capture_only && psx_frame_trace_enabled())
        render_pass_trace_stages_reset(eye);
    const int result = run_guarded(cpu, callback, user, argument, verify);
    // Reached after an abort too, because the jump ends inside run_guarded, which then returns
    // normally. Without that the console would go on believing a pass is active.
    render_pass_trace_stages_reset(-1);
    core_service_set_render_pass_active(0);
    s_stats.guest_cycles_last = psx_cycle_count - cycle_start;
    if (stereo) {
        i32 view[3];
        // Read before restore_after_pass, while what the eye's guest code set still stands.
        gte_render_view_get(view);
        stereo_note_eye_view(eye, view);
    }
    return result;
}

// The machine put back as the checkpoint holds it, and what the next pass of the plan may take as a hint.
void restore_after_pass(CPUState* cpu, int kind, int kept)
{
    if (kind == RP_KIND_LOCAL_VIEW)
        gpu_ws_set_local_view_scope(0);
    gpu_render_projective_end();
    // The checkpoint goes back while cycles are still frozen. The record below is taken after the
    // freeze has ended, so it holds the cycle count the next pass will compare with.
    checkpoint_restore(cpu);
    psx_cycle_freeze_end(&s_freeze);
    s_in_flight = 0;
    // A kept local view leaves no usable record, so the pass after it starts without a hint.
    s_restored.valid = kind != RP_KIND_LOCAL_VIEW || !kept;
    s_restored.plan = s_stats.plans;
    s_restored.guest_cycle = psx_cycle_count;
    s_restored.store_count = g_guest_store_count;
}

// The renderer's clock at the pass's steps: its start, the guest's start and end, and its end.
struct PassTicks {
    u64 start, guest, guest_end, end;
};

// Must be called right after the restore: the restore time is measured from the end tick to now.
void average_pass_steps(const PassTicks& t)
{
    const double ms = ms_per_tick();
    average(&s_stats.avg_begin_ms, static_cast<double>(t.guest - t.start) * ms);
    average(&s_stats.avg_guest_ms, static_cast<double>(t.guest_end - t.guest) * ms);
    average(&s_stats.avg_end_ms, static_cast<double>(t.end - t.guest_end) * ms);
    average(&s_stats.avg_restore_ms, static_cast<double>(g_renderer_passes->perf_ticks() - t.end) * ms);
}

// Whether the machine was not put back exactly (state or VRAM), told and counted. A stereo pair that
// reused its baseline stops reusing it.
bool restore_mismatch(CPUState* cpu, u64 hash_before, bool reused_baseline)
{
    const u64 hash_after = state_hash(cpu);
    s_stats.verify_checks++;
    // The VRAM check is made only when the state hashes agree; either difference makes the pass
    // fail.
    if (hash_after == hash_before && g_renderer_passes->pass_verify_vram())
        return false;
    if (reused_baseline && baseline_reuse_enabled())
        stereo_disable_baseline_reuse();
    s_stats.verify_mismatch++;
    if (s_stats.verify_mismatch <= 8)
        std::fprintf(stderr, "kivrel: RENDER PASS VERIFY mismatch (state %016llx -> %016llx)\n",
                     static_cast<unsigned long long>(hash_before), static_cast<unsigned long long>(hash_after));
    return true;
}

// A traced eye's four durations and its guest cycles.
void trace_eye(int eye, const PassTicks& t, u32 leaked, bool baseline_reused)
{
    const double ms = ms_per_tick();
    // The left eye fills trace stages 2 to 5 and the right eye 6 to 9, in microseconds: 1.25 ms is
    // stored as 1250. The last span runs to the present, so it includes the verification when that
    // is on.
    const int base = eye == 0 ? 2 : 6;
    const u64 spans[4] = {t.guest - t.start, t.guest_end - t.guest, t.end - t.guest_end,
                          g_renderer_passes->perf_ticks() - t.end};
    for (int i = 0; i < 4; i++)
        psx_frame_trace_add(base + i, static_cast<u32>(static_cast<double>(spans[i]) * ms * 1000.0));
    psx_frame_trace_eye_cycles(eye, static_cast<u32>(s_stats.guest_cycles_last));
    psx_frame_trace_gpu(0, leaked);
    if (baseline_reused)
        psx_frame_trace_flag(FRAME_TRACE_BASELINE_REUSED);
}

// What the pass left: whether it is kept, with the fault that discarded it counted and named.
int pass_outcome(int kind, bool stereo, bool capture_only, int kept, bool mismatch, u32 leaked, int result)
{
    // The tests run from the gravest down and at most one fault is noted per pass: a failed
    // restore overrides a kept pass, and a leak is named before a watchdog or a device read.
    StereoEyeNotes& notes = stereo_eye_notes();
    // A machine not put back exactly is a failed pass whatever its kind: it is not kept, and it counts
    // toward the switch-off like any other fault.
    if (mismatch) {
        note_fault("restore verification mismatch");
        s_stats.watchdog_fired = 0;
        refuse("restore_verify", transaction_status(kind));
        if (stereo) {
            notes.stage = "restore_verify";
            notes.baseline_ready = 0;
        }
        return 0;
    }
    if (kept && kind == RP_KIND_LOCAL_VIEW) {
        s_stats.local_views++;
        if (s_host.netplay_local_view_clear)
            s_host.netplay_local_view_clear();
        s_stats.watchdog_fired = 0;
        return 1;
    }
    if (stereo)
        notes.baseline_ready = kept && (!capture_only || notes.capture_pair);
    if (kept) {
        s_stats.passes++;
    } else if (leaked) {
        note_fault("VRAM write outside the pass rect");
    } else if (s_stats.watchdog_fired) {
        note_fault("guest-cycle watchdog");
    } else if (s_device_read_fault) {
        note_fault("read from an uncheckpointed device");
    }
    // Without an earlier reason, a callback that returned 0 or was abandoned gives "discarded",
    // and one that succeeded gives "eye_capture".
    if (!kept && s_attempt.reason[0] == '\0')
        s_attempt.reason = result ? "eye_capture" : "discarded";
    s_stats.watchdog_fired = 0;
    // Presents that came due while the pass ran are made now rather than at the next frame.
    if (kind == RP_KIND_PLAIN)
        g_renderer_passes->pass_service_presents();
    return kept;
}

}  // namespace

// Returns 1 only for a pass that was committed, accepted by the renderer and, with verification
// on, restored exactly. A negative eye selects the plain pass or the local view. The refusals
// before the guest runs leave through early returns; from then on every path goes through the
// restore.
int render_transaction(CPUState* cpu, const PSXRenderPassRequest* request, PsxRenderPassCallback callback, void* user,
                       int eye)
{
    const int kind = kind_of(eye);
    open_attempt(request);
    if (!request_accepted(cpu, request, callback, kind))
        return 0;
    // Pending overlay cycles are added first, so that the cycle recorded here and held by the
    // checkpoint is the current one.
    if (g_overlay_flush_pending_cycles)
        g_overlay_flush_pending_cycles();
    s_attempt.guest_cycle = psx_cycle_count;
    PassTicks ticks{g_renderer_passes->perf_ticks(), 0, 0, 0};
    // Copied, so that the rest of the pass does not depend on memory the callback could change.
    const PSXRenderPassRequest r = *request;
    if (!begin_on_renderer(kind, eye, r)) {
        g_renderer_passes->pass_begin_diag(&s_attempt.gl);
        s_stats.begin_refused++;
        refuse(s_attempt.gl.reason && s_attempt.gl.reason[0] ? s_attempt.gl.reason : "gl_begin",
               static_cast<int>(s_attempt.gl.status));
        return 0;
    }
    // Closed only once the renderer has begun; a refused begin leaves the plan open, and the next
    // plain pass is still its first.
    s_open_plan = 0;
    const u32 leaks_before = g_renderer_passes->pass_leaks();

    StereoEyeNotes& notes = stereo_eye_notes();
    const bool stereo = kind == RP_KIND_STEREO;
    const bool capture_only = stereo && notes.capture_only;
    // Set for an eye whose predecessor left a good checkpoint. Reuse counts as real only if the
    // save then copied no RAM, hence the tests for 0 below.
    const bool reuse =
        stereo && notes.baseline_ready && baseline_reuse_enabled() && (!capture_only || notes.capture_pair);
    if (!checkpoint_for_pass(cpu, eye, kind, stereo, capture_only, reuse))
        return 0;
    const u32 ram_copied = checkpoint_ram_copied();
    stereo_note_checkpoint(reuse && ram_copied == 0, ram_copied);
    const bool verify = verify_on();
    const u64 hash_before = verify ? state_hash(cpu) : 0;
    ticks.guest = g_renderer_passes->perf_ticks();
    const int result =
        run_pass_guest(cpu, callback, user, kind, eye, r.alpha_q16, verify, hash_before, stereo, capture_only);
    ticks.guest_end = g_renderer_passes->perf_ticks();
    s_pass_cpu = nullptr;
    // The renderer's counter keeps running, so this pass's share is the difference: 3 before and 5
    // after is 2 leaks, and any leak prevents the commit.
    const u32 leaked = g_renderer_passes->pass_leaks() - leaks_before;
    const int commit = leaked == 0 && !s_device_read_fault && result != 0;
    s_stats.vram_leaks += leaked;
    const int ended = transaction_end(eye, commit ? r.alpha_q16 : 0, commit);
    const int kept = commit && ended;
    if (stereo && commit && !ended)
        notes.stage = "eye_capture";
    ticks.end = g_renderer_passes->perf_ticks();
    restore_after_pass(cpu, kind, kept);
    average_pass_steps(ticks);
    // Hashed after the restore and before pass_outcome, which must know of a mismatch before it
    // counts the pass as kept.
    const bool mismatch = verify && restore_mismatch(cpu, hash_before, stereo && reuse);
    if (stereo && !capture_only && psx_frame_trace_enabled())
        trace_eye(eye, ticks, leaked, reuse && ram_copied == 0);
    s_stats.last_pass_ms = static_cast<double>(g_renderer_passes->perf_ticks() - ticks.start) * ms_per_tick();
    if (kind == RP_KIND_PLAIN)
        g_renderer_passes->pass_note_cost(g_renderer_passes->perf_ticks() - ticks.start);
    average(&s_stats.avg_pass_ms, s_stats.last_pass_ms);
    return pass_outcome(kind, stereo, capture_only, kept, mismatch, leaked, result);
}
