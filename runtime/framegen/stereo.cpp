/*
 * Draws a stereo pair by running one callback twice, once for each eye, from the same guest state,
 * and publishes it only when both eyes succeed and agree. An attempt passes the argument and
 * status checks, then the shed policy, which may skip it to stay within a time budget, then one
 * render_transaction for each eye, and its duration goes back to the policy. The stereo_note_
 * functions fill in the statistics that the final comparison and the publish step read. All state
 * is static and unlocked, and s_pair_in_flight keeps pairs from nesting. stereo_reset_session sets
 * up the policy, so it has to run before the first attempt.
 */
#include "framegen/stereo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus.h"
#include "core/env.h"
#include "core/host_services.h"
#include "core/service_overlays.h"
#include "devices/interrupts.h"
#include "framegen/frame_trace.h"
#include "framegen/stereo_shed.h"
#include "framegen/transaction.h"
#include "gpu/renderer_passes.h"
#include "gpu/renderer_stereo.h"
#include "psx_cycles.h"

namespace {

// Packs the callback, its argument and the eye behind the single pointer a transaction passes on.
// It lives on the stack of the pair loop, so it is valid only during that call.
struct EyeRecord {
    PsxRenderPassCallback callback;
    void* user;
    int eye;
};

// The period and size that the policy's measurements belong to; valid is 0 until an attempt sets
// them.
struct ShedGeometry {
    int valid;
    int period, w, h;
};

RenderStereoStats s_st;
StereoEyeNotes s_notes;
int s_pair_in_flight;
StereoShedPolicy s_policy;
ShedGeometry s_geometry;
// In milliseconds, 0 when unset. It survives stereo_reset_session, unlike the environment's
// budget, which is read again.
double s_mod_budget;
int s_baseline = -1;  // -1 until PSX_STEREO_BASELINE is read
int s_env_budget_read;
double s_env_budget;
u64 s_prev_attempt_tick;  // the previous pair attempt, for the frame trace's time between attempts

u64 now_ms() { return psx_host_mono_ms(); }

double elapsed_ms(u64 start)
{
    // A frequency of zero yields 0 ms instead of a division by zero.
    const u64 f = g_renderer_passes->perf_frequency();
    return f ? static_cast<double>(g_renderer_passes->perf_ticks() - start) * 1000.0 / static_cast<double>(f) : 0.0;
}

void fail(const char* reason, int eye)
{
    // last_failure is cleared when the next pair starts, while the last_failed_ fields keep
    // describing this failure until another one or a session reset. Resetting the stage keeps a
    // lone finished eye from being left behind.
    s_st.failed++;
    s_st.last_failure = reason;
    s_st.last_failed_reason = reason;
    s_st.last_failed_attempt = s_st.attempts;
    s_st.last_failed_eye = eye;
    s_st.retained_pair_id = s_st.last_pair_id;
    g_renderer_stereo->stereo_stage_reset();
}

bool request_fits(const PSXRenderPassRequest* r)
{
    return r->struct_size >= 16 && r->w && r->h && r->x + r->w <= 1024 && r->y + r->h <= 512;
}

}  // namespace

double shed_budget_ms(int period)
{
    // The environment wins over the mod's value, and that over the computed default; a value
    // outside 0 to 1000 ms, or text atof reads as 0, falls through to the next source.
    if (!s_env_budget_read) {
        s_env_budget_read = 1;
        const char* v = psx_env_value("PSX_STEREO_SHED_BUDGET_MS");
        s_env_budget = v ? std::atof(v) : 0.0;
    }
    if (s_env_budget > 0.0 && s_env_budget < 1000.0) {
        s_st.budget_source = 2;
        return s_env_budget;
    }
    if (s_mod_budget > 0.0) {
        s_st.budget_source = 1;
        return s_mod_budget;
    }
    s_st.budget_source = 0;
    // The CPU runs 33,868.8 cycles a millisecond, so this is 80% of the period: 564,480 cycles a
    // vblank and a period of 2 give 33.3 ms, hence a budget of about 26.7 ms.
    return static_cast<double>(g_psx_vblank_cycles) * period / 33868.8 * 0.8;
}

int baseline_reuse_enabled()
{
    // Only a value starting with 0 turns reuse off; an absent variable leaves it on. The answer is
    // kept until the session reset puts -1 back.
    if (s_baseline < 0) {
        const char* v = psx_env_value("PSX_STEREO_BASELINE");
        s_baseline = v && v[0] == '0' ? 0 : 1;
    }
    return s_baseline;
}

int stereo_eye_draw(CPUState* cpu, void* eye_record, u32)
{
    const EyeRecord* e = static_cast<const EyeRecord*>(eye_record);
    return e->callback(cpu, e->user, static_cast<u32>(e->eye));
}

int render_pass_stereo_pair_fresh(u64 pair_cycle, u64 now_cycle, u64 cycles_per_vblank)
{
    // The first test keeps the unsigned difference from wrapping when the pair lies ahead of now.
    // An age of exactly 24 vblanks still counts as fresh.
    return now_cycle >= pair_cycle && now_cycle - pair_cycle <= 24 * cycles_per_vblank;
}

StereoEyeNotes& stereo_eye_notes() { return s_notes; }

void stereo_note_eye_checkpoint(int eye, u64 guest_cycle, u64 hash)
{
    if (eye < 0 || eye > 1)
        return;
    s_st.eye_cycles[eye] = guest_cycle;
    s_st.eye_hashes[eye] = hash;
}

void stereo_note_eye_view(int eye, const i32 view[3])
{
    if (eye >= 0 && eye <= 1)
        std::memcpy(s_st.eye_view[eye], view, sizeof s_st.eye_view[eye]);
}

void stereo_note_checkpoint(int reused, u32 ram_bytes)
{
    if (reused) {
        s_st.checkpoint_reuses++;
    } else {
        s_st.checkpoint_saves++;
        s_st.checkpoint_ram_bytes += ram_bytes;
    }
}

void stereo_disable_baseline_reuse()
{
    // Prints once, because s_baseline stays 0 until the session reset.
    if (s_baseline != 0)
        std::fprintf(stderr, "kivrel: pair baseline reuse disabled after a restore-verify mismatch\n");
    s_baseline = 0;
}

void stereo_reset_session()
{
    s_st = {};
    // Clearing the structure leaves 0, a real eye, and null texts, so -1 for no eye and empty
    // strings are put in afterwards.
    s_st.last_eye = -1;
    s_st.last_failed_eye = -1;
    s_st.last_failure = "";
    s_st.last_failed_reason = "";
    s_notes = {};
    s_notes.stage = "";
    s_pair_in_flight = 0;
    stereo_shed_policy_init(&s_policy);
    stereo_shed_policy_configure_from_env(&s_policy);
    stereo_shed_policy_reset(&s_policy);
    s_geometry = {};
    s_baseline = -1;
    s_env_budget_read = 0;
    s_prev_attempt_tick = 0;
}

int psx_mod_render_stereo(CPUState* cpu, const PSXRenderPassRequest* request, PsxRenderPassCallback callback,
                          void* user)
{
    // A callback that asks for a pair while one is being drawn gets 0, and the call is not counted
    // as an attempt.
    if (s_pair_in_flight)
        return 0;
    // The count also serves as the pair's id, so refused, shed and failed attempts leave gaps in
    // the published ids.
    s_st.attempts++;
    s_st.last_eye = -1;
    // alpha_q16 carries the period in vblanks here, 1 to 8, not a blend phase.
    if (!request || !cpu || !callback || !request_fits(request) || request->alpha_q16 < 1 || request->alpha_q16 > 8) {
        s_st.refused++;
        s_st.last_failure = "arguments";
        return 0;
    }
    if (transaction_status(RP_KIND_STEREO) != RP_STATUS_READY) {
        s_st.refused++;
        s_st.last_failure = "status";
        return 0;
    }
    const int traced = psx_frame_trace_open();
    const u64 attempt_tick = g_renderer_passes->perf_ticks();
    if (s_prev_attempt_tick)
        psx_frame_trace_add(0, static_cast<u32>(elapsed_ms(s_prev_attempt_tick) * 1000.0));
    s_prev_attempt_tick = attempt_tick;
    psx_frame_trace_attempt(s_st.attempts, 0, 0);
    const int period = static_cast<int>(request->alpha_q16);
    s_st.budget_ms = shed_budget_ms(period);
    const ShedGeometry g = {1, period, request->w, request->h};
    // Costs measured at another size or period say nothing about this one, so the policy starts
    // afresh. The first geometry is not counted as a reset.
    if (!s_geometry.valid || s_geometry.period != g.period || s_geometry.w != g.w || s_geometry.h != g.h) {
        if (s_geometry.valid)
            s_st.budget_resets++;
        s_geometry = g;
        stereo_shed_policy_reset(&s_policy);
    }
    stereo_shed_policy_set_budget(&s_policy, s_st.budget_ms);
    const u64 now = now_ms();
    // Taken before the policy decides, so that the end of a streak can be told from an ordinary
    // attempt.
    const int was_shedding = static_cast<int>(s_policy.shedding);
    // A shed attempt returns before the stage is reset or guest code runs, so last_pair_id still
    // names the earlier pair.
    if (stereo_shed_policy_should_shed(&s_policy, now)) {
        s_st.shed++;
        s_st.stale_frames++;
        s_st.shed_streak = stereo_shed_policy_streak_sheds(&s_policy);
        if (s_st.shed_streak > s_st.shed_streak_max)
            s_st.shed_streak_max = s_st.shed_streak;
        s_st.shed_streak_ms = stereo_shed_policy_streak_ms(&s_policy, now);
        s_st.shedding = 1;
        psx_frame_trace_attempt(s_st.attempts, static_cast<u32>(s_st.shed_streak), s_st.shed_streak_ms);
        psx_frame_trace_flag(FRAME_TRACE_STALE | FRAME_TRACE_SHED);
        if (traced)
            psx_frame_trace_commit();
        return 0;
    }
    if (was_shedding && s_st.shed_streak)
        std::fprintf(stderr, "kivrel: stereo shed streak ended after %llu skipped, %u ms\n",
                     static_cast<unsigned long long>(s_st.shed_streak), s_st.shed_streak_ms);
    // Cleared only after the message above has used the streak's length.
    s_st.shed_streak = 0;
    s_st.shedding = static_cast<i32>(s_policy.shedding);

    // Has to come before the counters are sampled: cycles added by a later flush would look like a
    // changed checkpoint.
    if (g_overlay_flush_pending_cycles)
        g_overlay_flush_pending_cycles();
    const u64 cycle = psx_cycle_count, stores = g_guest_store_count;
    RenderPassStats before;
    render_pass_get_stats(&before);
    s_st.last_failure = "";
    std::memset(s_st.eye_cycles, 0, sizeof s_st.eye_cycles);
    std::memset(s_st.eye_hashes, 0, sizeof s_st.eye_hashes);
    g_renderer_stereo->stereo_stage_reset();
    // From here to the end there is no early return, so the flag is always cleared again.
    s_pair_in_flight = 1;
    transaction_new_pair();
    s_notes.baseline_ready = 0;
    const u64 start = g_renderer_passes->perf_ticks();
    const PSXRenderPassRequest eye_request = {16, 0, request->x, request->y, request->w, request->h};
    const char* reason = "";
    int failed_eye = -1;
    for (int eye = 0; eye < 2 && !reason[0]; eye++) {
        s_st.last_eye = eye;
        // Both eyes must start from the sampled state. If the left eye's run leaves one more store
        // counted, the right eye is not drawn and the pair fails.
        if (psx_cycle_count != cycle || g_guest_store_count != stores) {
            reason = "checkpoint_changed";
            failed_eye = eye;
            break;
        }
        s_notes.stage = "";
        RenderPassStats at;
        render_pass_get_stats(&at);
        EyeRecord record = {callback, user, eye};
        if (!render_transaction(cpu, &eye_request, stereo_eye_draw, &record, eye)) {
            RenderPassStats after;
            render_pass_get_stats(&after);
            // A stage noted during the transaction is the most exact reason. Without one, the
            // abort counter decides: 5 before and 6 after means eye_abort, 5 and 5 a refusal or
            // discard.
            reason = s_notes.stage[0]              ? s_notes.stage
                     : after.aborted == at.aborted ? "eye_refused_or_discarded"
                                                   : "eye_abort";
            failed_eye = eye;
        }
    }
    if (!reason[0]) {
        RenderPassStats after;
        render_pass_get_stats(&after);
        // Cycles are compared for each pair, hashes only while verification is on. The right eye
        // is blamed because the left one is the reference.
        if (after.verify_mismatch != before.verify_mismatch || s_st.eye_cycles[0] != s_st.eye_cycles[1] ||
            (verify_on() && s_st.eye_hashes[0] != s_st.eye_hashes[1])) {
            reason = "eye_checkpoint_mismatch";
            failed_eye = 1;
        }
    }
    const double pair_ms = elapsed_ms(start);
    s_st.last_pair_ms = pair_ms;
    int published = 0;
    if (!reason[0]) {
        published = g_renderer_stereo->stereo_publish(s_st.attempts, cycle, s_st.eye_view[0], s_st.eye_view[1]);
        if (published) {
            s_st.pairs++;
            s_st.last_pair_id = s_st.attempts;
            s_st.last_guest_cycle = cycle;
        } else {
            reason = "pair_publish";
        }
    }
    if (!published) {
        // When publishing itself fails, failed_eye is still -1, since neither eye is at fault.
        fail(reason, failed_eye);
        s_st.stale_frames++;
    }
    // Failed pairs are reported too, with their time and published as 0; the averages below are
    // read after this update.
    stereo_shed_policy_note_pair(&s_policy, pair_ms, now_ms(), published);
    s_st.avg_pair_ms = stereo_shed_policy_avg_ms(&s_policy);
    s_st.last_pair_age_ms = stereo_shed_policy_pair_age_ms(&s_policy, now_ms());
    s_st.shedding = static_cast<i32>(s_policy.shedding);
    psx_frame_trace_add(1, static_cast<u32>(pair_ms * 1000.0));
    psx_frame_trace_result(published, published ? s_st.last_pair_id : 0, published ? -1 : failed_eye,
                           published ? nullptr : reason);
    if (traced)
        psx_frame_trace_commit();
    // A baseline belongs to one pair and must not be reused by the next, whose guest state may
    // differ.
    s_notes.baseline_ready = 0;
    s_pair_in_flight = 0;
    return published;
}

int psx_mod_render_capture_rgba_pair(CPUState* cpu, const PSXRenderPassRequest* request, PsxRenderPassCallback callback,
                                     void* left, void* right, u8* output, u32 bytes)
{
    // The output holds two images of four bytes a pixel: 320x240 needs 614,400 bytes. The product
    // is formed in 64 bits so that it cannot wrap. This path neither sheds nor publishes, and
    // leaves the attempt counters alone.
    if (!cpu || !request || !callback || !left || !right || !output || s_pair_in_flight || !request_fits(request) ||
        static_cast<u64>(bytes) < static_cast<u64>(request->w) * request->h * 8 ||
        transaction_status(RP_KIND_STEREO) != RP_STATUS_READY)
        return 0;
    if (g_overlay_flush_pending_cycles)
        g_overlay_flush_pending_cycles();
    s_pair_in_flight = 1;
    transaction_new_pair();
    g_renderer_stereo->stereo_stage_reset();
    const PSXRenderPassRequest eye_request = {16, 0, request->x, request->y, request->w, request->h};
    s_notes.capture_only = 1;
    s_notes.capture_pair = 1;
    s_notes.baseline_ready = 0;
    const u64 cycle = psx_cycle_count, stores = g_guest_store_count;
    int ok = render_transaction(cpu, &eye_request, callback, left, 0);
    // A state changed by the left eye does not fail the capture; it only stops the right eye from
    // reusing the left one's baseline.
    if (psx_cycle_count != cycle || g_guest_store_count != stores)
        s_notes.baseline_ready = 0;
    if (ok)
        ok = render_transaction(cpu, &eye_request, callback, right, 1);
    s_notes.capture_only = 0;
    s_notes.capture_pair = 0;
    s_notes.baseline_ready = 0;
    // The readback must precede the stage reset, which runs after a failure as well.
    const int result = ok ? g_renderer_stereo->stereo_stage_readback_pair(request->w, request->h, output) : 0;
    g_renderer_stereo->stereo_stage_reset();
    s_pair_in_flight = 0;
    return result;
}

int psx_mod_render_stereo_status()
{
    // While a pair is being drawn the answer is RP_STATUS_UNSAFE, without asking the transaction.
    return s_pair_in_flight ? static_cast<int>(RP_STATUS_UNSAFE) : static_cast<int>(transaction_status(RP_KIND_STEREO));
}

void render_stereo_get_stats(RenderStereoStats* out)
{
    if (out)
        *out = s_st;
}

int psx_mod_set_stereo_presentation(int mode)
{
    if (mode != 0 && mode != 1)
        return 0;
    return g_renderer_stereo->stereo_set_presentation(mode);
}

double psx_mod_stereo_set_budget_ms(double ms)
{
    // Zero, negative, NaN or 1000 and above are stored as 0, which hands the choice back to the
    // computed default unless the environment sets a budget.
    s_mod_budget = ms > 0.0 && ms < 1000.0 ? ms : 0.0;
    return ms;
}

void psx_mod_stereo_reset_budget()
{
    stereo_shed_policy_reset(&s_policy);
    // With the geometry invalid, the next attempt counts as a first one, so this reset is counted
    // once, here.
    s_geometry = {};
    s_mod_budget = 0.0;
    s_st.budget_resets++;
}
