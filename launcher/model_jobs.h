// The launcher's background jobs: one at a time on a thread of its own, through the game's callbacks
// (disc preparation or code generation, rebuild, toolchain, the two optimisations, BIOS preparation),
// while the window polls for progress every frame and applies the result when the job ends.
#pragma once

#include <atomic>

#include "launcher/launcher_model.h"

enum : i32 {
    LAUNCHER_JOB_PREPARE_DISC = 0,
    LAUNCHER_JOB_REBUILD = 1,
    LAUNCHER_JOB_TOOLCHAIN = 2,
    LAUNCHER_JOB_PGO = 3,
    LAUNCHER_JOB_FMV_TIMING = 4,
    LAUNCHER_JOB_BIOS_PREPARE = 5,
};

// The one job of the process. The window thread writes it only while no job runs; the job thread
// writes `output_path`, `message` and `succeeded`, then publishes `done` (release). Progress and `owner`
// cross under `g_prep_lock`.
struct LauncherPrepJob {
    LauncherModel* owner;  // cleared when the result is taken
    char input_path[512];
    char output_path[512];  // "ok" after a successful toolchain or BIOS job
    char message[256];
    char progress_text[256];
    char zip_path[512];
    float progress;  // below 0: unknown
    i32 kind;        // LAUNCHER_JOB_*
    i32 mode;        // toolchain: 0 install from the zip, 1 download and install, 2 download an update
    i32 succeeded;
    std::atomic<int> done;
    i32 progress_dirty;
};

extern LauncherPrepJob g_prep_job;

// Starting jobs; each is ignored while a job runs.
void launcher_model_start_prepare_disc(LauncherModel* model, const char* path);
void launcher_model_start_rebuild(LauncherModel* model);
void launcher_model_begin_rebuild_locked(LauncherModel* model);
void launcher_model_request_pgo_optimize(LauncherModel* model);
void launcher_model_pgo_confirm_cancel(LauncherModel* model);
void launcher_model_pgo_confirm_accept(LauncherModel* model);
void launcher_model_request_fmv_timing_optimize(LauncherModel* model);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* model);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* model);
void launcher_model_begin_bios_prepare(LauncherModel* model);
void launcher_model_start_ensure_toolchain(LauncherModel* model);
bool launcher_model_can_advance_toolchain(const LauncherModel* model);
void launcher_model_skip_toolchain_update(LauncherModel* model);

// Called by the window every frame: progress, and the result once the job has ended.
void launcher_model_poll_prepare_disc(LauncherModel* model);
// Waits for the job thread to end (the window's shutdown; tests that wait for a job's end).
void launcher_jobs_join();

// The thread body and the progress function handed to the game's callbacks.
void prep_thread_main(LauncherPrepJob* job);
void prep_progress_cb(void* job, float fraction, const char* text);
