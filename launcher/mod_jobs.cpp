/*
 * Runs a mod provider's commit on the calling thread or on a worker, and turns an exception from
 * the commit into message text. In the background route, `prepare_if_changed` or `launch` asks the
 * provider through `request`, and `queue` records the commit without running it. `start` then
 * creates the thread and `finish` joins it, with `done` as the hand-over between the two threads.
 * The archive install below follows the same pattern with one file-wide job, whose progress
 * question also collects the result.
 */
#include "launcher/mod_jobs.h"

#include <exception>
#include <filesystem>

#include "launcher/launcher_model.h"
#include "launcher/model_bios.h"
#include "launcher/model_media.h"
#include "launcher/model_text.h"

namespace {

constexpr const char* k_mod_job_failed = "The mod operation failed.";
constexpr const char* k_mod_job_commit_raised = "The mod operation raised an exception.";
constexpr const char* k_mod_job_prepare_raised = "The mod preparation callback raised an exception.";

void mod_job_text(char (&out)[k_launcher_mod_message], const char* text, const char* fallback)
{
    lm_copy_text(out, lm_has_text(text) ? text : fallback);
}

// The provider's own reason for its last failure, or the fallback when it gives none.
void mod_job_provider_error(char (&out)[k_launcher_mod_message], const char* (*error_fn)(void*), void* user)
{
    mod_job_text(out, error_fn ? error_fn(user) : nullptr, k_mod_job_failed);
}

// What the current exception says: a standard exception's own text (the fallback when empty), or
// `other` for anything else. Called only inside a catch block.
void mod_job_exception_text(char (&out)[k_launcher_mod_message], const char* other)
{
    // The bare throw raises the exception being handled again, so the handlers here can share one
    // place that sorts it by type. With no exception in flight it would end the program.
    try {
        throw;
    } catch (const std::exception& e) {
        mod_job_text(out, e.what(), k_mod_job_failed);
    } catch (...) {
        lm_copy_text(out, other);
    }
}

// `launch` is less strict: with `background_prepare` but without the last two slots it still
// queues the commit, only without asking first whether one is needed.
bool mod_job_background_capable(const TrenloLauncherCModProvider& p)
{
    return p.background_prepare && p.commit && p.prepare_request && p.plan_revision;
}

void mod_job_worker(LauncherModCommitJob* job)
{
    {
        std::lock_guard<std::mutex> hold(job->lock);
        // An exception that left the thread function would end the process. The provider's error
        // slot is called inside the try as well, so a throw from it also ends as a failed commit.
        try {
            job->succeeded = job->commit_fn(job->user_data, job->rom_path.c_str()) != 0;
            if (!job->succeeded)
                mod_job_provider_error(job->job_message, job->error_fn, job->user_data);
        } catch (...) {
            job->succeeded = false;
            mod_job_exception_text(job->job_message, k_mod_job_commit_raised);
        }
    }
    // Comes after the lock's scope, so the mutex is already released when the owner sees the job
    // as over.
    job->done.store(true, std::memory_order_release);
}

}  // namespace

LauncherModCommitJob::~LauncherModCommitJob()
{
    if (thread.joinable())
        thread.join();
}

void LauncherModCommitJob::start()
{
    if (!start_pending)
        return;
    // Cleared before the thread is tried, so a failed creation is reported once and not repeated
    // every frame.
    start_pending = false;
    // Assigning to a `std::thread` that is still joinable ends the program, so an earlier worker
    // is joined first.
    if (thread.joinable())
        thread.join();
    try {
        thread = std::thread(mod_job_worker, this);
    } catch (...) {
        mod_job_exception_text(job_message, k_mod_job_failed);
        // `queue` left `succeeded` false, so `done` alone makes this read as a failed commit.
        done.store(true, std::memory_order_release);
    }
}

bool LauncherModCommitJob::finish()
{
    // A job that is queued but not yet started also answers false, because `queue` cleared `done`.
    if (!busy || !done.load(std::memory_order_acquire))
        return false;
    if (thread.joinable())
        thread.join();
    busy = false;
    return true;
}

int LauncherModPreparation::prepare_if_changed(const TrenloLauncherCModProvider* provider, bool resume,
                                               const char* path)
{
    if (!provider || resume || busy || !mod_job_background_capable(*provider) || !lm_has_text(path))
        return LAUNCHER_MOD_NOTHING;
    // Tested before the provider is asked for its revision, so a new revision alone does not lift
    // a failure. After a failure on path A at revision 5, revision 6 of A is still skipped, while
    // path B is tried.
    if (failed && has_state && provider == last_provider && last_path == path)
        return LAUNCHER_MOD_NOTHING;
    u64 token = 0;
    try {
        token = provider->plan_revision(provider->user);
    } catch (...) {
        mod_job_exception_text(prep_message, k_mod_job_prepare_raised);
        // The failure is recorded with its provider and path, or the throwing callback would be
        // called again at the next question.
        last_provider = provider;
        last_path = path;
        last_token = 0;
        has_state = true;
        failed = true;
        return LAUNCHER_MOD_FAILED;
    }
    if (has_state && provider == last_provider && last_path == path && token == last_token)
        return LAUNCHER_MOD_NOTHING;
    // Recorded before the request, so one selection is asked for once whatever the answer:
    // revision 7 seen again gives NOTHING, revision 8 a new request.
    last_provider = provider;
    last_path = path;
    last_token = token;
    has_state = true;
    failed = false;
    return request(provider, path, false);
}

int LauncherModPreparation::launch(const TrenloLauncherCModProvider* provider, bool resume, const char* rom_path)
{
    if (busy)
        return LAUNCHER_MOD_QUEUED;
    failed = false;
    prep_message[0] = '\0';
    if (!provider || !provider->commit)
        return LAUNCHER_MOD_READY;
    const char* p = rom_path ? rom_path : "";
    // Resuming commits on this thread even when the provider offers background preparation, so the
    // caller waits here for the result.
    if (resume || !provider->background_prepare) {
        // A commit on this thread that throws must not take the launcher down with it.
        try {
            if (provider->commit(provider->user, p))
                return LAUNCHER_MOD_READY;
            mod_job_provider_error(prep_message, provider->error, provider->user);
        } catch (...) {
            mod_job_exception_text(prep_message, k_mod_job_commit_raised);
        }
        return LAUNCHER_MOD_FAILED;
    }
    if (!provider->prepare_request || !provider->plan_revision)
        return queue(provider, rom_path, true);
    u64 token = 0;
    try {
        token = provider->plan_revision(provider->user);
    } catch (...) {
        mod_job_exception_text(prep_message, k_mod_job_prepare_raised);
        failed = true;
        return LAUNCHER_MOD_FAILED;
    }
    // Shares the bookkeeping of `prepare_if_changed`, which then does not ask again for the
    // selection Play has just handled.
    last_path = p;
    last_provider = provider;
    last_token = token;
    has_state = true;
    failed = false;
    return request(provider, p, true);
}

int LauncherModPreparation::request(const TrenloLauncherCModProvider* provider, const char* path, bool after)
{
    prep_message[0] = '\0';
    int r = 0;
    try {
        r = provider->prepare_request(provider->user, path, path, 0);
    } catch (...) {
        mod_job_exception_text(prep_message, k_mod_job_prepare_raised);
        failed = true;
        return LAUNCHER_MOD_FAILED;
    }
    // The provider's answer decides: 0 means a commit has to run, 1 that nothing is left to do,
    // and any other value is a refusal.
    if (r == 0)
        return queue(provider, path, after);
    if (r == 1)
        return LAUNCHER_MOD_READY;
    // A refused preparation is a failed one too: it is not tried again until the provider or the path
    // changes, or the user presses Play.
    mod_job_provider_error(prep_message, provider->error, provider->user);
    failed = true;
    return LAUNCHER_MOD_FAILED;
}

int LauncherModPreparation::queue(const TrenloLauncherCModProvider* provider, const char* path, bool after)
{
    // Refused before anything changes: a running commit keeps the decision it was queued with.
    if (!provider || !provider->commit || busy) {
        if (!prep_message[0])
            lm_copy_text(prep_message, k_mod_job_failed);
        return LAUNCHER_MOD_FAILED;
    }
    launch_after = after;
    try {
        // The job owns a copy, since the worker reads the path after this call has returned.
        rom_path = path ? path : "";
    } catch (...) {
        mod_job_exception_text(job_message, k_mod_job_failed);
        return LAUNCHER_MOD_FAILED;
    }
    // The worker uses these copies and not the provider table, but `user_data` still has to stay
    // valid until the worker ends.
    commit_fn = provider->commit;
    error_fn = provider->error;
    user_data = provider->user;
    job_message[0] = '\0';
    succeeded = false;
    // Relaxed order is enough: no worker is running yet, and creating the thread in `start` makes
    // these writes visible to it.
    done.store(false, std::memory_order_relaxed);
    busy = true;
    start_pending = true;
    return LAUNCHER_MOD_QUEUED;
}

const char* LauncherModPreparation::failure_text() const { return prep_message[0] ? prep_message : job_message; }

bool mod_commit_launch(LauncherModel* model)
{
    if (!model)
        return true;
    const TrenloLauncherCModProvider* provider = model->mod_provider;
    if (provider && provider->commit) {
        bool committed = false;
        char reason[k_launcher_mod_message] = {};
        try {
            committed = provider->commit(provider->user, launcher_model_effective_rom_path(model)) != 0;
            if (!committed)
                mod_job_provider_error(reason, provider->error, provider->user);
        } catch (...) {
            mod_job_exception_text(reason, k_mod_job_commit_raised);
        }
        if (!committed) {
            lm_copy_text(model->mod_status, reason);
            return false;
        }
    }
    // Runs after the commit, so the BIOS is judged in the state the commit left. Without a verify
    // callback this step is skipped.
    if (model->uses_bios && (model->bios_verify || model->bios_verify_ex)) {
        launcher_model_refresh_bios_status(model);
        if (!model->bios_ok) {
            lm_copy_text(model->mod_status, model->bios_message);
            return false;
        }
    }
    return true;
}

namespace {

// The one install that may run; its worker writes only `result` and then `done`.
struct InstallJob {
    std::thread thread;
    std::atomic<bool> done{false};
    i32 result = 0;
    const TrenloLauncherCModProvider* provider = nullptr;
    std::string path;

    // Destroying a joinable thread would end the program. The cancel request comes first so that
    // the join need not wait for a whole install; without `install_cancel` it waits until the
    // install ends.
    ~InstallJob()
    {
        if (!thread.joinable())
            return;
        if (provider && provider->install_cancel)
            provider->install_cancel(provider->user);
        thread.join();
    }
};

// A joinable `thread` marks the slot as taken, also for an install that has ended but has not been
// collected yet.
InstallJob s_install;

}  // namespace

bool mod_install_start(LauncherModel* model, const char* archive_path)
{
    const TrenloLauncherCModProvider* p = model ? model->mod_provider : nullptr;
    // `install_progress` is required here because `mod_install_running` calls it without a check.
    if (!p || !p->install || !p->install_progress || !archive_path || s_install.thread.joinable())
        return false;
    s_install.provider = p;
    s_install.path = archive_path;
    s_install.done = false;
    try {
        s_install.thread = std::thread([] {
            s_install.result = s_install.provider->install(s_install.provider->user, s_install.path.c_str());
            s_install.done.store(true, std::memory_order_release);
        });
    } catch (const std::exception&) {
        // No thread was created, so the slot stays free for another attempt.
        return false;
    }
    model->mod_status[0] = '\0';
    return true;
}

bool mod_install_running(LauncherModel* model, std::string* name, u64* written, u64* total)
{
    if (!s_install.thread.joinable())
        return false;
    // The acquire load makes `result` readable, and the join frees the slot. This outcome is
    // reported once, and the three outputs are left untouched.
    if (s_install.done.load(std::memory_order_acquire)) {
        s_install.thread.join();
        const TrenloLauncherCModProvider* p = s_install.provider;
        if (model && s_install.result)
            lm_copy_text(model->mod_status, "Package installed. Changes apply when you press PLAY.");
        else if (model) {
            const char* why = p->error ? p->error(p->user) : nullptr;
            lm_copy_text(model->mod_status, lm_has_text(why) ? why : k_mod_job_failed);
        }
        return false;
    }
    u64 done_bytes = 0, all_bytes = 0;
    // Called while `install` is still running on the worker, so the provider has to allow both at
    // the same time.
    s_install.provider->install_progress(s_install.provider->user, &done_bytes, &all_bytes);
    if (name)
        *name = std::filesystem::path(s_install.path).filename().string();
    if (written)
        *written = done_bytes;
    if (total)
        *total = all_bytes;
    return true;
}

void mod_install_cancel(LauncherModel*)
{
    // Only asks the provider to stop. The worker is still joined by a later `mod_install_running`,
    // which also writes the outcome.
    if (s_install.thread.joinable() && s_install.provider->install_cancel)
        s_install.provider->install_cancel(s_install.provider->user);
}
