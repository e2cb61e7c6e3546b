// Committing the user's mod selection before the game starts. A commit can take long, so the window loop runs
// it on a worker thread (`LauncherModCommitJob`) and keeps drawing; a provider that offers background
// preparation is asked to prepare the current selection while the user is still on the pages
// (`LauncherModPreparation`), so that Play finds the work done. Every operation is called on the launcher's
// interface thread; the worker runs only the provider's commit and error slots and writes only its own result
// fields.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "psx_launcher_mod_provider.h"

struct LauncherModel;

// What `launch`, `prepare_if_changed`, `request` and `queue` answer.
enum : int {
    LAUNCHER_MOD_NOTHING = 0,
    LAUNCHER_MOD_READY = 1,   // the game may start
    LAUNCHER_MOD_QUEUED = 2,  // a commit is queued or running on the worker
    LAUNCHER_MOD_FAILED = 3,  // the text is in `prep_message` (or `job_message` when `queue` failed)
};

inline constexpr size_t k_launcher_mod_message = 1024;

// One commit on a worker thread: idle -> queued (`busy`, `start_pending`) -> running -> finished (`busy`,
// `done`) -> idle once the window loop has joined the worker (`join`) and cleared `busy`.
struct LauncherModCommitJob {
    std::thread thread;
    // Set by the worker as its last action (release); `succeeded` and `job_message` are final once it reads
    // true (acquire).
    std::atomic<bool> done{false};
    bool busy = false;
    bool start_pending = false;
    bool succeeded = false;
    i32 (*commit_fn)(void* user, const char* disc_path) = nullptr;
    const char* (*error_fn)(void* user) = nullptr;
    void* user_data = nullptr;
    std::string rom_path;
    char job_message[k_launcher_mod_message] = {};
    // Held by the worker while it writes its results.
    std::mutex lock;

    LauncherModCommitJob() = default;
    LauncherModCommitJob(const LauncherModCommitJob&) = delete;
    LauncherModCommitJob& operator=(const LauncherModCommitJob&) = delete;
    // Waits for a running worker: it writes into this object until it ends.
    ~LauncherModCommitJob();

    // Called once per frame: launches the queued worker. When no thread can be had, the reason goes into
    // `job_message` and `done` is set, so the loop reports it as a failed commit.
    void start();
    // The worker has set `done`: joins it and clears `busy`. False while it runs or when nothing is queued.
    bool finish();
};

// The launcher's preparation bookkeeping around one commit job; the window loop owns one for the lifetime of
// the window.
struct LauncherModPreparation : LauncherModCommitJob {
    const TrenloLauncherCModProvider* last_provider = nullptr;
    std::string last_path;
    u64 last_token = 0;
    bool has_state = false;  // the three fields above are valid
    bool launch_after = false;
    bool failed = false;  // not retried for the same provider and path
    char prep_message[k_launcher_mod_message] = {};
    bool close_requested = false;

    // While the launcher is idle: prepares a changed selection for `rom_path`.
    int prepare_if_changed(const TrenloLauncherCModProvider* provider, bool resume, const char* rom_path);
    // Play (RESUME when `resume`): commits now, or queues the commit with the game to start after it.
    int launch(const TrenloLauncherCModProvider* provider, bool resume, const char* rom_path);
    int request(const TrenloLauncherCModProvider* provider, const char* path, bool launch_after);
    int queue(const TrenloLauncherCModProvider* provider, const char* path, bool launch_after);
    // The text of a failed launch: `prep_message`, or the commit's `job_message` when that is empty.
    const char* failure_text() const;
};

// Installing a picked archive on a worker thread, so that the window draws on: one install at a time,
// through a provider that reports its progress (`install_progress`); the window asks each frame how far it
// is (`mod_install_running`) and may stop it (`mod_install_cancel`). When it ends, the next frame's
// question joins the worker and writes the outcome into the model's `mod_status`.
bool mod_install_start(LauncherModel* model, const char* archive_path);
// While an install runs: true, with its file name, bytes written and the archive's expanded total.
bool mod_install_running(LauncherModel* model, std::string* name, u64* written, u64* total);
void mod_install_cancel(LauncherModel* model);

// Commits the mod selection for the effective game path on the calling thread and checks the BIOS once more.
// False, with the reason in the model's `mod_status`, when the commit or the BIOS check failed; true for a
// null model or a provider without a commit.
bool mod_commit_launch(LauncherModel* model);
