// Automatic capture: once a frame, a look at how much the interpreter ran since the last look; when it
// was enough, a snapshot of all RAM and the interpreter's bitmaps is committed to the capture file on a
// writer thread of its own and the code provider is asked for a compile run. Then a new epoch starts: the
// bitmaps are cleared, so the next snapshot holds only code that ran since.
#include "overlays/overlay_autocapture.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "cdrom/cdrom.h"
#include "core/code_tracking.h"
#include "core/frame_count.h"
#include "execution/dirty_ram.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_capture_file.h"
#include "overlays/overlay_loader.h"
#include "overlays/pump_hooks.h"
#include "platform/clock.h"
#include "platform/thread_priority.h"
#include "psx_memory_map.h"

namespace {

enum AutocapGate : int {
    kAutocapGateNone = 0,
    kAutocapGateWriteJoin = 1,
    kAutocapGateWriteRetry = 2,
    kAutocapGateProviderPending = 3,
    kAutocapGateDisabled = 4,
    kAutocapGateWriteBusy = 5,
    kAutocapGateInterval = 6
};

enum AutocapWriteState : int { kAutocapWriteIdle = 0, kAutocapWriteRunning = 1, kAutocapWriteDone = 2 };

// Sampling at most every 120 frames or 2 s; after a snapshot a cool-down of 300 frames or 5 s, times the
// backoff multiplier after a futile request. Below both work thresholds a sample is too quiet to capture:
// a verdict on the work of 120 frames at least.
constexpr u64 kAutocapSampleFrames = 120, kAutocapSampleMs = 2000;
constexpr u64 kAutocapCooldownFrames = 300, kAutocapCooldownMs = 5000;
constexpr u64 kAutocapQuietDispatches = 128, kAutocapQuietInsns = 100000;
constexpr u32 kAutocapMaxMultiplier = 64;
// A failed commit or hand-over waits 6 frames per failure, never more than 60.
constexpr u64 kAutocapRetryStepFrames = 6, kAutocapRetryMaxFrames = 60;

struct AutocaptureState {
    int enabled = 0;
    std::unique_ptr<OverlayCaptureSnapshot> job;
    std::thread writer;
    u64 provider_digest = 0;  // a committed capture not yet handed over; 0 = none
    u32 provider_attempts = 0;
    u64 provider_retry_frame = 0;
    bool compiling = false;  // the held capture was handed over and no clean run has built it yet
    u32 clean_runs_at_hand_over = 0;
    u64 last_check_frame = 0, last_check_ms = 0, last_sample_ms = 0;
    u64 last_dispatches = 0, last_insns = 0;
    u64 measured_frame = 0;  // the frame the work in the last_* counts was measured from
    u64 dispatch_delta = 0, insns_delta = 0;
    u64 next_frame = 0, next_ms = 0;
    u32 multiplier = 1;
    u32 futile = 0;
    u64 digest_at_request = 0;
    s64 count_at_request = -1;
    u32 triggers = 0;
    int gate = kAutocapGateNone;
    u64 now_ms = 0;  // the time of the tick in progress, for the hand-over's cool-down
};

AutocaptureState s_auto;
// The writer owns the job while the state is 1 and hands it back by setting 2.
std::atomic<int> s_write_state{kAutocapWriteIdle};

u64 autocap_retry_delay(u32 failures)
{
    return std::min<u64>(kAutocapRetryStepFrames * failures, kAutocapRetryMaxFrames);
}

void autocap_job_failed(u64 frame)
{
    OverlayCaptureSnapshot& job = *s_auto.job;
    job.retry_count++;
    job.retry_frame = frame + autocap_retry_delay(job.retry_count);
}

void autocap_writer_main(OverlayCaptureSnapshot* job)
{
    platform_thread_lower_priority();
    capture_snapshot_commit(job, "autocap");
    s_write_state.store(kAutocapWriteDone, std::memory_order_release);
    s_write_state.notify_all();
}

// 0 when the thread could not be started; the state is then idle again.
bool autocap_writer_start()
{
    s_auto.job->result = 0;
    s_write_state.store(kAutocapWriteRunning, std::memory_order_release);
    try {
        s_auto.writer = std::thread(autocap_writer_main, s_auto.job.get());
    } catch (const std::system_error&) {
        s_write_state.store(kAutocapWriteIdle, std::memory_order_release);
        return false;
    }
    return true;
}

void autocap_writer_join()
{
    if (s_auto.writer.joinable())
        s_auto.writer.join();
    s_write_state.store(kAutocapWriteIdle, std::memory_order_release);
}

// Nothing waits for the provider any more. `release`: the capture file need not hold a capture for it
// either.
void autocap_drop_pending(bool release = true)
{
    if (release) {
        overlay_capture_file_release();
        s_auto.compiling = false;
    }
    s_auto.provider_digest = 0;
    s_auto.provider_attempts = 0;
    s_auto.provider_retry_frame = 0;
}

// A new epoch: the next snapshot shows only code that runs from now on.
void autocap_clear_bitmaps()
{
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
    dirty_ram_forget_page_runs(0, (PSX_RAM_BUFFER_SIZE >> 12) - 1);
}

// A run that ended clean since the hand-over was given a capture file that carried the held capture, and
// built it: later files need not carry it. Not while a capture is being committed or waits for the
// provider, since the hold is that one's too.
void autocap_release_if_built(const PsxCodeProvider* provider)
{
    AutocaptureState& a = s_auto;
    if (!a.compiling || a.job || a.provider_digest || !provider || !provider->clean_runs ||
        provider->clean_runs() == a.clean_runs_at_hand_over)
        return;
    overlay_capture_file_release();
    a.compiling = false;
}

u64 autocap_clock_ms() { return platform_monotonic_ns() / 1000000; }

// The game's last sample: the work since the sample before, measured as a tick measures it; when it is
// enough, a snapshot committed on this thread and offered. False when there was nothing to hand over.
bool autocap_last_sample()
{
    AutocaptureState& a = s_auto;
    if (!a.enabled || !overlay_capture_started())
        return false;
    const u64 dispatches = g_dirty_window_dispatches, insns = g_dirty_ram_insns_run;
    a.dispatch_delta = dispatches - a.last_dispatches;
    a.insns_delta = insns - a.last_insns;
    a.last_dispatches = dispatches;
    a.last_insns = insns;
    if (a.dispatch_delta < kAutocapQuietDispatches && a.insns_delta < kAutocapQuietInsns)
        return false;
    auto snapshot = capture_snapshot_create(0, g_psx_ram_size);
    if (!snapshot)
        return false;
    snapshot->hold = true;
    // The bitmaps are kept: shutdown's capture, made from them, is this one again rather than an empty
    // one over it.
    if (!capture_snapshot_commit(snapshot.get(), "autocap")) {
        a.job = std::move(snapshot);
        return false;
    }
    a.provider_digest = snapshot->result;
    a.provider_attempts = 0;
    return true;
}

}  // namespace

void overlay_autocapture_set_enabled(int enabled) { s_auto.enabled = enabled != 0; }

void overlay_autocapture_offer(u64 digest)
{
    autocap_drop_pending();
    s_auto.provider_digest = digest;
}

int autocap_write_start()
{
    auto snapshot = capture_snapshot_create(0, g_psx_ram_size);
    if (!snapshot)
        return 0;
    // Until the provider has it, every capture file written holds it too: a shutdown's, which replaces
    // the file the next compile reads, or the debug server's.
    snapshot->hold = true;
    s_auto.job = std::move(snapshot);
    if (!autocap_writer_start()) {
        s_auto.job.reset();
        return 0;
    }
    return 1;
}

void autocap_provider_request_try(const PsxCodeProvider* provider, u64 frame)
{
    AutocaptureState& a = s_auto;
    if (!a.provider_digest || frame < a.provider_retry_frame)
        return;
    if (provider && provider->busy && provider->busy())
        return;
    const s64 count = overlay_loader_registered_count();
    if (a.provider_digest == a.digest_at_request && count == a.count_at_request) {
        // The compiler would see what it saw last time and the loader has nothing new: back off.
        a.futile++;
        a.multiplier = std::min(a.multiplier * 2, kAutocapMaxMultiplier);
        a.next_frame = frame + kAutocapCooldownFrames * a.multiplier;
        a.next_ms = a.now_ms + kAutocapCooldownMs * a.multiplier;
        // Still held when the run it went to has not built it.
        autocap_drop_pending(!a.compiling);
        autocap_release_if_built(provider);
        return;
    }
    if (provider && provider->request && provider->request()) {
        a.multiplier = 1;
        a.digest_at_request = a.provider_digest;
        a.count_at_request = count;
        a.triggers++;
        // Held until a run has built it: a compile stopped at shutdown leaves it in shutdown's capture
        // file, for the next session's compile. A provider that cannot tell is trusted at once.
        a.compiling = provider->clean_runs != nullptr;
        a.clean_runs_at_hand_over = a.compiling ? provider->clean_runs() : 0;
        autocap_drop_pending(!a.compiling);
        return;
    }
    a.provider_attempts++;
    a.provider_retry_frame = frame + autocap_retry_delay(a.provider_attempts);
}

void overlay_autocapture_tick_at(const PsxCodeProvider* provider, u64 frame, u64 now_ms)
{
    AutocaptureState& a = s_auto;
    a.now_ms = now_ms;
    autocap_release_if_built(provider);
    const int state = s_write_state.load(std::memory_order_acquire);
    if (state == kAutocapWriteDone) {
        a.gate = kAutocapGateWriteJoin;
        autocap_writer_join();
        if (!a.job)
            return;
        if (a.job->result) {
            a.provider_digest = a.job->result;
            a.provider_retry_frame = frame;
            a.provider_attempts = 0;
            a.job.reset();
            autocap_provider_request_try(provider, frame);
        } else {
            autocap_job_failed(frame);
        }
        return;
    }
    if (a.job) {
        a.gate = kAutocapGateWriteRetry;
        if (state != kAutocapWriteIdle || frame < a.job->retry_frame)
            return;
        if (!autocap_writer_start())
            autocap_job_failed(frame);
        return;
    }
    if (a.provider_digest) {
        a.gate = kAutocapGateProviderPending;
        autocap_provider_request_try(provider, frame);
        return;
    }
    if (!a.enabled || !overlay_capture_started()) {
        a.gate = kAutocapGateDisabled;
        return;
    }
    if (state != kAutocapWriteIdle) {
        a.gate = kAutocapGateWriteBusy;
        return;
    }
    if (frame - a.last_check_frame < kAutocapSampleFrames && now_ms - a.last_check_ms < kAutocapSampleMs) {
        a.gate = kAutocapGateInterval;
        return;
    }
    a.gate = kAutocapGateNone;
    a.last_check_frame = frame;
    a.last_check_ms = now_ms;
    a.last_sample_ms = now_ms;
    const u64 dispatches = g_dirty_window_dispatches, insns = g_dirty_ram_insns_run;
    a.dispatch_delta = dispatches - a.last_dispatches;
    a.insns_delta = insns - a.last_insns;
    if (a.dispatch_delta < kAutocapQuietDispatches && a.insns_delta < kAutocapQuietInsns) {
        // Quiet is a verdict on 120 frames of the game, not on 2 s of a machine that may be slow: a sample
        // the clock brought sooner keeps its work for the next, so that a loaded machine, whose frames
        // come slower, measures what an idle one does.
        if (frame - a.measured_frame < kAutocapSampleFrames)
            return;
        a.last_dispatches = dispatches;
        a.last_insns = insns;
        a.measured_frame = frame;
        return;
    }
    // A sample put off by a disc load, a running compile or the cool-down keeps what it measured: the code
    // that ran counts at the next sample instead of being forgotten, so a session whose loads or compiles
    // happen to cover its samples still captures what it ran.
    if (cdrom_load_in_progress() || (provider && provider->busy && provider->busy()))
        return;
    if (frame < a.next_frame && now_ms < a.next_ms)
        return;
    a.last_dispatches = dispatches;
    a.last_insns = insns;
    a.measured_frame = frame;
    a.next_frame = frame + kAutocapCooldownFrames;
    a.next_ms = now_ms + kAutocapCooldownMs;
    if (autocap_write_start())
        autocap_clear_bitmaps();
}

int overlay_autocapture_game_ended(const PsxCodeProvider* provider, u64 frame)
{
    AutocaptureState& a = s_auto;
    if (s_write_state.load(std::memory_order_acquire) != kAutocapWriteIdle)
        autocap_writer_join();
    if (a.job && !a.job->result && !capture_snapshot_commit(a.job.get(), "autocap"))
        return 0;  // still failing: shutdown hands it to the preserve writer
    if (a.job) {
        a.provider_digest = a.job->result;
        a.provider_attempts = 0;
        a.job.reset();
    }
    autocap_release_if_built(provider);
    for (bool sampled = false;;) {
        if (!a.provider_digest) {
            if (sampled || !autocap_last_sample())
                return 0;
            sampled = true;
        }
        a.provider_retry_frame = 0;
        const u32 triggers = a.triggers;
        autocap_provider_request_try(provider, frame);
        if (a.triggers != triggers)
            return 1;
        if (a.provider_digest)
            return 0;  // refused: the capture file keeps it for the next session
        // Dropped as futile; what ran since it may still be new.
    }
}

void overlay_autocapture_tick()
{
    overlay_autocapture_tick_at(code_provider_active(), frame_count_read(), autocap_clock_ms());
}

void overlay_autocapture_shutdown()
{
    if (s_write_state.load(std::memory_order_acquire) != kAutocapWriteIdle)
        autocap_writer_join();
    // Shutdown must not lose a capture: one whose commit failed, or that waited for a retry, goes to the
    // preserve writer, which the next step drains.
    if (s_auto.job && !s_auto.job->result)
        overlay_capture_preserve(std::move(s_auto.job));
    s_auto.job.reset();
}

void overlay_autocapture_get_status(int* enabled, u32* triggers, u64* last_dispatch_delta)
{
    if (enabled)
        *enabled = s_auto.enabled;
    if (triggers)
        *triggers = s_auto.triggers;
    if (last_dispatch_delta)
        *last_dispatch_delta = s_auto.dispatch_delta;
}

u64 overlay_autocapture_last_insns_delta() { return s_auto.insns_delta; }

void overlay_autocapture_get_futility(u32* multiplier, u32* futile)
{
    if (multiplier)
        *multiplier = s_auto.multiplier;
    if (futile)
        *futile = s_auto.futile;
}

const char* overlay_autocapture_gate_name()
{
    static const char* const names[] = {"none",     "write-join", "write-retry", "provider-pending",
                                        "disabled", "write-busy", "interval"};
    const int gate = s_auto.gate;
    return gate >= 1 && gate <= 6 ? names[gate] : names[0];
}

u64 overlay_autocapture_ms_since_sample()
{
    if (!s_auto.last_sample_ms)
        return 0;
    const u64 now = autocap_clock_ms();
    return now > s_auto.last_sample_ms ? now - s_auto.last_sample_ms : 0;
}

void overlay_autocapture_get_gates(int* started, int* write_state, int* job_pending, u32* job_retries,
                                   int* provider_pending, u32* provider_attempts)
{
    if (started)
        *started = overlay_capture_started();
    if (write_state)
        *write_state = s_write_state.load(std::memory_order_acquire);
    if (job_pending)
        *job_pending = s_auto.job ? 1 : 0;
    if (job_retries)
        *job_retries = s_auto.job ? s_auto.job->retry_count : 0;
    if (provider_pending)
        *provider_pending = s_auto.provider_digest ? 1 : 0;
    if (provider_attempts)
        *provider_attempts = s_auto.provider_attempts;
}

void overlay_autocapture_wait_writer()
{
    for (int state = s_write_state.load(); state == kAutocapWriteRunning; state = s_write_state.load())
        s_write_state.wait(state);
}

void overlay_autocapture_reset()
{
    if (s_auto.writer.joinable())
        s_auto.writer.join();
    s_write_state.store(kAutocapWriteIdle);
    s_auto = AutocaptureState{};
    overlay_capture_file_release();
}
