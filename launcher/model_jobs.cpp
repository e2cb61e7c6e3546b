// One background job at a time: started from the window thread, run on a thread of its own through the
// game's callbacks, polled every frame and applied to the model that started it.
#include "launcher/model_jobs.h"

#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "launcher/model_bios.h"
#include "launcher/model_text.h"

// The one record shared by the window thread and the job thread. Owner and progress change under
// `s_prep_lock` while a job runs; the job thread writes its results without the lock, and they may
// be read only after `done` has been seen set.
LauncherPrepJob g_prep_job;

namespace {

// Never held while a game callback runs, since the callback reports progress through
// prep_progress_cb, which takes it.
std::mutex s_prep_lock;

// The job thread is joined, never detached: a callback still running when the launcher closes keeps
// writing into the job record, so the process waits for it at exit instead of ending under it.
struct PrepThread {
    std::thread thread;
    ~PrepThread()
    {
        if (thread.joinable())
            thread.join();
    }
};
// Declared after the record and the mutex, and therefore destroyed before them: the join at exit
// happens while both still exist for a callback that is finishing. Keep this order.
PrepThread s_prep_thread;

const char* or_text(const char* text, const char* fallback) { return lm_has_text(text) ? text : fallback; }

void reset_job(LauncherPrepJob& job)
{
    job.owner = nullptr;
    job.input_path[0] = job.output_path[0] = job.message[0] = job.progress_text[0] = job.zip_path[0] = '\0';
    // A negative progress means "not known"; the poll passes on only values from 0 up.
    job.progress = -1.0f;
    job.kind = job.mode = job.succeeded = job.progress_dirty = 0;
    // Relaxed is enough because no job thread exists at this point, and starting one makes all
    // earlier writes visible to it.
    job.done.store(0, std::memory_order_relaxed);
}

// Fills the job record and starts its thread; false when a job runs (in this model or, for another
// model, on the thread) or the thread could not start.
bool start_job(LauncherModel& m, i32 kind, const char* path, const char* title, const char* status, i32 mode = 0,
               const char* zip = nullptr)
{
    // Covers this model's own job; the thread check below covers one started by another model.
    if (m.job_running)
        return false;
    if (s_prep_thread.thread.joinable()) {
        // The record belongs to a job that has not ended: another model started it.
        if (!g_prep_job.done.load(std::memory_order_acquire))
            return false;
        // A thread that has finished still counts as joinable, and assigning a new std::thread
        // over a joinable one terminates the process.
        s_prep_thread.thread.join();
    }
    {
        // The paths are copied into the record, so the caller's strings need not outlive this
        // call.
        std::lock_guard<std::mutex> lock(s_prep_lock);
        reset_job(g_prep_job);
        g_prep_job.owner = &m;
        g_prep_job.kind = kind;
        g_prep_job.mode = mode;
        lm_copy_text(g_prep_job.input_path, path);
        lm_copy_text(g_prep_job.zip_path, zip);
    }
    m.job_running = true;
    m.job_spinner = 0.0f;
    m.job_progress = m.job_step_progress = -1.0f;
    // The last error is wiped here, so a caller that wants to keep one has to save it first and
    // put it back after the start.
    m.job_detail[0] = m.error_text[0] = '\0';
    lm_copy_text(m.job_title, title);
    lm_copy_text(m.status_text, status);
    try {
        s_prep_thread.thread = std::thread(prep_thread_main, &g_prep_job);
    } catch (const std::system_error&) {
        {
            std::lock_guard<std::mutex> lock(s_prep_lock);
            // With no owner the poll ignores the record. `done` stays 0, but that does not block a
            // later start, because it is looked at only when there is a thread to join.
            g_prep_job.owner = nullptr;
        }
        m.job_running = false;
        lm_copy_text(m.error_text, "Failed to start prepare thread.");
        m.status_text[0] = '\0';
        // A BIOS staged for this job would otherwise stay adopted with nothing preparing it.
        lm_bios_revert_uncommitted(&m);
        return false;
    }
    return true;
}

void commit_staged_bios(LauncherModel& m)
{
    // Makes the BIOS in `settings.bios_path` the accepted one: the mark and the path to go back to
    // are both dropped.
    m.bios_uncommitted = false;
    m.bios_previous_path[0] = '\0';
}

void fail_job(LauncherModel& m, const char* message, const char* fallback)
{
    // Shared by failed BIOS, build and disc jobs. A failed toolchain install does not come through
    // here and leaves a staged BIOS as it is.
    lm_bios_revert_uncommitted(&m);
    m.status_text[0] = '\0';
    lm_copy_text(m.error_text, or_text(message, fallback));
}

// Applies a build's success (rebuild and the two optimisations).
void finish_build(LauncherModel& m, i32 kind, const char* output)
{
    lm_copy_text(m.build_output_path, output);
    commit_staged_bios(m);
    m.bios_kick_pending = false;
    // Cleared before the set-up files are written, so that one that could not be written stays reported.
    m.error_text[0] = '\0';
    lm_persist_setup_sidecars(&m);
    m.build_succeeded = true;
    // Texts supplied by the game win over the built-in ones. The last branch stands for FMV
    // timing, as only the three build kinds reach this function.
    const char* done = kind == LAUNCHER_JOB_REBUILD ? or_text(m.rebuild_done_text, "Build complete.")
                       : kind == LAUNCHER_JOB_PGO   ? or_text(m.pgo_done_text, "FMV optimize complete.")
                                                    : or_text(m.fmv_done_text, "FMV timing applied.");
    lm_copy_text(m.status_text, done);
    // The restart wording replaces even a text supplied by the game, and the relaunch is only
    // requested here, through `action`.
    if (m.restart_after_build) {
        lm_copy_text(m.status_text, kind == LAUNCHER_JOB_REBUILD ? "Build complete — restarting…"
                                    : kind == LAUNCHER_JOB_PGO   ? "FMV optimize complete — restarting…"
                                                                 : "FMV timing applied — restarting…");
        m.action = LAUNCHER_ACTION_RELAUNCH;
    }
}

// Applies the result of an ended job; false when the job failed.
bool apply_result(LauncherModel& m, i32 kind, bool succeeded, const char* output, const char* message)
{
    switch (kind) {
    case LAUNCHER_JOB_TOOLCHAIN:
        m.job_title[0] = '\0';
        if (!succeeded) {
            m.status_text[0] = '\0';
            lm_copy_text(m.error_text, or_text(message, "Toolchain install failed."));
            return false;
        }
        m.toolchain_ready = true;
        // With both update marks cleared, launcher_model_can_advance_toolchain and
        // launcher_model_start_ensure_toolchain see nothing pending, which also holds after an
        // update job.
        m.toolchain_update_known = m.toolchain_update_skipped = false;
        m.setup_step = 1;
        m.error_text[0] = '\0';
        lm_copy_text(m.status_text, "Build tools ready — continue with BIOS and disc.");
        return true;
    case LAUNCHER_JOB_BIOS_PREPARE:
        m.job_title[0] = '\0';
        if (!succeeded) {
            // The staged BIOS goes back to the one before it: the one that failed, and why, stay on screen.
            char failed[sizeof m.bios_unused_path];
            // Taken before fail_job, because the revert inside it may change `settings.bios_path`;
            // the reason is copied afterwards, because fail_job is what sets it.
            lm_copy_text(failed, m.settings.bios_path);
            fail_job(m, message, "BIOS prepare failed.");
            lm_copy_text(m.bios_unused_path, failed);
            lm_copy_text(m.bios_unused_reason, m.error_text);
            m.bios_prepare_failed = true;
            return false;
        }
        m.bios_unused_path[0] = m.bios_unused_reason[0] = '\0';
        commit_staged_bios(m);
        launcher_model_refresh_bios_status(&m);
        m.error_text[0] = '\0';
        lm_copy_text(m.status_text, or_text(m.bios_prepare_done_text, "BIOS ready."));
        return true;
    case LAUNCHER_JOB_REBUILD:
    case LAUNCHER_JOB_PGO:
    case LAUNCHER_JOB_FMV_TIMING:
        // Success also needs an output path: a callback that reports success but leaves the path
        // empty is handled as a failure.
        if (succeeded && output[0]) {
            finish_build(m, kind, output);
            return true;
        }
        fail_job(m, message,
                 kind == LAUNCHER_JOB_REBUILD ? "Rebuild failed."
                 : kind == LAUNCHER_JOB_PGO   ? "FMV optimize failed."
                                              : "FMV timing apply failed.");
        return false;
    default:
        // The default branch is disc preparation. The refusal is recognised by the first 24
        // characters of the message, exactly the length of the phrase, so details may follow it;
        // changing the wording in the callback would lose the verdict.
        if (!(succeeded && output[0])) {
            // The generator read the disc and refused it: the disc's verdict is that, not the quick check's.
            if (message && std::strncmp(message, "Disc verification failed", 24) == 0)
                m.disc_verdict = 3;
            fail_job(m, message, "Disc prepare failed.");
            return false;
        }
        // The prepared image becomes the selected ROM, and a rebuild chained below runs on it
        // because it reads `rom_path`.
        launcher_model_set_rom(&m, output);
        m.error_text[0] = '\0';
        // The chained rebuild leaves a staged BIOS uncommitted on purpose of order: finish_build
        // commits it when the build succeeds, and fail_job reverts it when the build fails.
        // Without a rebuild to follow, it is committed just below.
        if (m.rebuild_after_generate && m.rebuild) {
            lm_copy_text(m.status_text, or_text(m.generate_done_text, "Sources ready — starting build…"));
            launcher_model_begin_rebuild_locked(&m);
            return true;
        }
        commit_staged_bios(m);
        m.bios_kick_pending = false;
        m.build_succeeded = true;
        lm_copy_text(m.status_text, or_text(m.generate_done_text, "Disc ready."));
        return true;
    }
}

// The two optimisations run on the current disc image.
void start_optimize(LauncherModel& m, i32 kind, const char* no_disc, const char* title, const char* status)
{
    if (!m.rom_path[0]) {
        lm_copy_text(m.error_text, no_disc);
        return;
    }
    const std::string rom = m.rom_path;
    start_job(m, kind, rom.c_str(), title, status);
}

}  // namespace

void prep_progress_cb(void* context, float fraction, const char* text)
{
    auto* job = static_cast<LauncherPrepJob*>(context);
    if (!job)
        return;
    // Runs on the job's side while the window thread may be polling, hence the lock. Reports
    // between two polls collapse into the latest one, and a report without text keeps the previous
    // text.
    std::lock_guard<std::mutex> lock(s_prep_lock);
    job->progress = fraction;
    if (lm_has_text(text))
        lm_copy_text(job->progress_text, text);
    job->progress_dirty = 1;
}

void prep_thread_main(LauncherPrepJob* job)
{
    job->output_path[0] = job->message[0] = '\0';
    job->succeeded = 0;
    // The callbacks are read from the model that started the job, so that model must stay alive
    // until the thread has been joined.
    const LauncherModel* m = job->owner;
    const char* missing = nullptr;
    int ok = 0;
    const int out_cap = static_cast<int>(sizeof job->output_path);
    const int msg_cap = static_cast<int>(sizeof job->message);
    TrenloLauncherCJobFn fn = nullptr;
    // The disc and build kinds share one callback signature and are called through `fn` after the
    // switch; toolchain and BIOS callbacks take other arguments and are called in their cases. An
    // unknown kind calls nothing and ends as a failure without a message.
    switch (job->kind) {
    case LAUNCHER_JOB_PREPARE_DISC:
        // `generate` takes precedence when the game provides both callbacks.
        fn = m->generate ? m->generate : m->prepare_disc;
        missing = "No prepare callback.";
        break;
    case LAUNCHER_JOB_REBUILD:
        fn = m->rebuild;
        missing = "No rebuild callback.";
        break;
    case LAUNCHER_JOB_PGO:
        fn = m->pgo_optimize;
        missing = "No PGO optimize callback.";
        break;
    case LAUNCHER_JOB_FMV_TIMING:
        fn = m->fmv_timing_optimize;
        missing = "No FMV timing optimize callback.";
        break;
    case LAUNCHER_JOB_TOOLCHAIN:
        if (m->toolchain_ensure)
            ok = m->toolchain_ensure(job->mode, job->zip_path[0] ? job->zip_path : nullptr, job->message, msg_cap,
                                     prep_progress_cb, job);
        else
            lm_copy_text(job->message, "No toolchain ensure callback.");
        break;
    case LAUNCHER_JOB_BIOS_PREPARE:
        if (m->bios_prepare)
            ok = m->bios_prepare(job->input_path, job->message, msg_cap, prep_progress_cb, job);
        else
            lm_copy_text(job->message, "No BIOS prepare callback.");
        break;
    default:
        break;
    }
    if (fn)
        ok = fn(job->input_path, job->output_path, out_cap, job->message, msg_cap, prep_progress_cb, job);
    else if (missing)
        lm_copy_text(job->message, missing);
    // The callbacks fill these buffers themselves, so the last byte is forced to a terminator
    // before the poll reads them as text.
    job->output_path[sizeof job->output_path - 1] = job->message[sizeof job->message - 1] = '\0';
    // These two kinds produce no file; the marker gives them a non-empty output like the other
    // successful jobs.
    if (ok && (job->kind == LAUNCHER_JOB_TOOLCHAIN || job->kind == LAUNCHER_JOB_BIOS_PREPARE))
        lm_copy_text(job->output_path, "ok");
    job->succeeded = ok != 0;
    // Must remain the last write to the record. The release pairs with the acquire in the poll and
    // in start_job, so whoever sees 1 also sees the finished output, message and result.
    job->done.store(1, std::memory_order_release);
}

void launcher_jobs_join()
{
    // Waits for as long as the callback takes, and does nothing when there is no thread, so it may
    // be called repeatedly. It must not be called from the job thread itself.
    if (s_prep_thread.thread.joinable())
        s_prep_thread.thread.join();
}

void launcher_model_poll_prepare_disc(LauncherModel* model)
{
    if (!model || !model->job_running)
        return;
    LauncherModel& m = *model;
    // Advances per call and not by elapsed time: about 50 polls make one turn.
    m.job_spinner += 0.02f;
    if (m.job_spinner > 1.0f)
        m.job_spinner = 0.0f;
    std::unique_lock<std::mutex> lock(s_prep_lock);
    // The record may belong to another model's job, whose progress and result must not be applied
    // here.
    if (g_prep_job.owner != &m)
        return;
    if (g_prep_job.progress_dirty) {
        // A report with a negative fraction can still change the status text while the bar keeps
        // its last value.
        if (g_prep_job.progress >= 0.0f)
            m.job_progress = g_prep_job.progress;
        if (g_prep_job.progress_text[0])
            lm_copy_text(m.status_text, g_prep_job.progress_text);
        g_prep_job.progress_dirty = 0;
    }
    if (!g_prep_job.done.load(std::memory_order_acquire))
        return;
    const i32 kind = g_prep_job.kind;
    const bool succeeded = g_prep_job.succeeded != 0;
    // Copied out before the result is applied, because applying it can start the next job, which
    // resets the record.
    char output[512], message[256];
    lm_copy_text(output, g_prep_job.output_path);
    lm_copy_text(message, g_prep_job.message);
    g_prep_job.owner = nullptr;
    // Released before apply_result, which may start a rebuild: start_job takes this same mutex,
    // and locking it twice from one thread would hang.
    lock.unlock();
    launcher_jobs_join();  // the thread has published its end and only returns now
    // Has to be false before the result is applied, or start_job would refuse the chained rebuild.
    m.job_running = false;
    m.job_progress = m.job_step_progress = -1.0f;

    const bool ok = apply_result(m, kind, succeeded, output, message);
    // A BIOS job, whatever its result, and any failed job lead back to the set-up page at step 1
    // if a build is still owed. A disc job that chained into a rebuild skips this, so
    // `bios_kick_pending` survives until that build ends.
    if (kind == LAUNCHER_JOB_BIOS_PREPARE || !ok) {
        if (m.bios_kick_pending || m.build_required) {
            m.setup_active = true;
            m.setup_step = 1;
        }
        m.bios_kick_pending = false;
    }
}

void launcher_model_start_prepare_disc(LauncherModel* model, const char* path)
{
    if (!model || model->job_running || !(model->generate || model->prepare_disc) || !lm_has_text(path))
        return;
    LauncherModel& m = *model;
    // Copied first because `path` may point into the model, whose ROM path the next call rewrites.
    const std::string chosen = path;
    if (chosen != m.rom_path)
        launcher_model_set_rom(&m, chosen.c_str());
    const bool saved = lm_persist_setup_sidecars(&m);
    char save_error[256];
    lm_copy_text(save_error, m.error_text);
    const bool started = start_job(m, LAUNCHER_JOB_PREPARE_DISC, chosen.c_str(), "",
                                   or_text(m.generate_busy_text, "Preparing disc image…"));
    // The job's start clears the last error; a set-up file that could not be written is still news.
    if (started && !saved)
        lm_copy_text(m.error_text, save_error);
}

void launcher_model_start_rebuild(LauncherModel* model)
{
    if (!model || model->job_running || !model->rebuild)
        return;
    if (!model->rom_path[0]) {
        lm_copy_text(model->error_text, "Select a ROM before rebuilding.");
        return;
    }
    model->job_title[0] = '\0';
    launcher_model_begin_rebuild_locked(model);
}

// Takes no lock despite its name and must be called without `s_prep_lock` held, since start_job
// acquires it. It also leaves the checks for a ROM and a callback to its callers.
void launcher_model_begin_rebuild_locked(LauncherModel* model)
{
    if (!model)
        return;
    const std::string rom = model->rom_path;
    start_job(*model, LAUNCHER_JOB_REBUILD, rom.c_str(), model->job_title,
              or_text(model->rebuild_busy_text, "Building game…"));
}

void launcher_model_request_pgo_optimize(LauncherModel* model)
{
    // Only raises the question; the job starts in the matching accept function. The FMV timing
    // pair works the same way.
    if (model && !model->job_running && model->pgo_optimize)
        model->pgo_confirm = true;
}

void launcher_model_pgo_confirm_cancel(LauncherModel* model)
{
    if (model)
        model->pgo_confirm = false;
}

void launcher_model_request_fmv_timing_optimize(LauncherModel* model)
{
    if (model && !model->job_running && model->fmv_timing_optimize)
        model->fmv_timing_confirm = true;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* model)
{
    if (model)
        model->fmv_timing_confirm = false;
}

void launcher_model_pgo_confirm_accept(LauncherModel* model)
{
    if (!model || model->job_running)
        return;
    // The question closes even when no disc is selected and only an error is shown. While a job
    // runs, the accept is ignored and the question stays open.
    model->pgo_confirm = false;
    start_optimize(*model, LAUNCHER_JOB_PGO, "Select a disc image before optimizing FMV.", "Optimize FMV Playback",
                   or_text(model->pgo_busy_text, "Optimizing FMV (instrument → train → rebuild)…"));
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel* model)
{
    if (!model || model->job_running)
        return;
    model->fmv_timing_confirm = false;
    start_optimize(*model, LAUNCHER_JOB_FMV_TIMING, "Select a disc image before applying FMV timing.",
                   "Apply FMV Timing Opt", or_text(model->fmv_busy_text, "Regenerating sources and rebuilding…"));
}

void launcher_model_begin_bios_prepare(LauncherModel* model)
{
    if (!model || model->job_running || !model->bios_prepare || !model->settings.bios_path[0])
        return;
    // Works on the BIOS currently in the settings, which may still be staged; apply_result then
    // commits it or goes back.
    const std::string bios = model->settings.bios_path;
    start_job(*model, LAUNCHER_JOB_BIOS_PREPARE, bios.c_str(), or_text(model->bios_prepare_title, "Prepare this BIOS"),
              or_text(model->bios_prepare_busy_text, "Compiling your BIOS for this build…"));
}

void launcher_model_start_ensure_toolchain(LauncherModel* model)
{
    if (!model || model->job_running)
        return;
    LauncherModel& m = *model;
    // A game without a toolchain step passes straight to step 1 and counts as ready.
    if (!m.toolchain_available) {
        m.toolchain_ready = true;
        m.setup_step = 1;
        return;
    }
    const bool update_pending = m.toolchain_update_known && !m.toolchain_update_skipped;
    const bool update = m.toolchain_ready && update_pending;
    // Two cases need no job: the tools are ready with no update waiting, or they were not marked
    // ready but the game's own check finds them. That check is called only in the second case.
    if ((m.toolchain_ready && !update_pending) ||
        (!m.toolchain_ready && m.toolchain_is_ready && m.toolchain_is_ready())) {
        m.toolchain_ready = true;
        m.setup_step = 1;
        m.error_text[0] = '\0';
        lm_copy_text(m.status_text, "Using existing portable toolchain.");
        return;
    }
    if (!m.toolchain_ensure) {
        lm_copy_text(m.error_text, "Toolchain install is not available in this build.");
        return;
    }
    // With a pack on offer, the tools must come from a download or a chosen zip; without one, the
    // job may go on to check the system's tools.
    if (!m.toolchain_auto_download && !m.toolchain_zip_path[0] && m.toolchain_pack_offered) {
        lm_copy_text(m.error_text, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return;
    }
    const char* title = update ? "Updating build tools…" : "Installing build tools…";
    // Automatic download wins over a chosen zip. Mode 1 installs and 2 updates by download, while
    // 0 uses the zip if given and the system's tools otherwise: ready tools with an unskipped
    // update and downloading enabled give 2.
    if (m.toolchain_auto_download)
        start_job(m, LAUNCHER_JOB_TOOLCHAIN, "", title,
                  update ? "Downloading toolchain update…" : "Downloading portable cmake/clang…", update ? 2 : 1);
    else if (!m.toolchain_zip_path[0])
        start_job(m, LAUNCHER_JOB_TOOLCHAIN, "", title, "Checking the system toolchain…", 0);
    else
        start_job(m, LAUNCHER_JOB_TOOLCHAIN, "", title, "Installing toolchain from zip…", 0, m.toolchain_zip_path);
}

bool launcher_model_can_advance_toolchain(const LauncherModel* model)
{
    // Example: tools are ready and an update is known but not skipped, downloading is off, no zip
    // is chosen and a pack is offered. The answer is then false until
    // launcher_model_skip_toolchain_update is called or a source is chosen.
    if (!model || !model->toolchain_available)
        return true;
    if (model->job_running)
        return false;
    // Without a pack to download, Next asks the system's toolchain again.
    return (model->toolchain_ready && (!model->toolchain_update_known || model->toolchain_update_skipped)) ||
           model->toolchain_auto_download || model->toolchain_zip_path[0] || !model->toolchain_pack_offered;
}

void launcher_model_skip_toolchain_update(LauncherModel* model)
{
    if (!model || !model->toolchain_available || !model->toolchain_ready || !model->toolchain_update_known)
        return;
    // The update stays known but no longer counts as pending, so the tools in place are accepted
    // by both the advance check and the install function.
    model->toolchain_update_skipped = true;
    model->setup_step = 1;
    model->error_text[0] = '\0';
    lm_copy_text(model->status_text, "Keeping current toolchain — continue with BIOS and disc.");
}
