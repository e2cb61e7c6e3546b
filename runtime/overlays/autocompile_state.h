// The state the autocompile files share: the settings, one run's child and threads, the queues of
// announced and prepared modules and the counters, all guarded by one lock (`section`) except where
// marked. The lock is never held while a child starts, a thread is joined or a module loads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "psx_types.h"

struct PreparedOverlay;

struct OverlayPublishItem {
    OverlayPublishItem* next;
    PreparedOverlay* prepared;
    char path[768];
};

struct OverlayPublishQueue {
    OverlayPublishItem* head;
    OverlayPublishItem* tail;
};

enum : int { AUTOCOMPILE_IDLE = 0, AUTOCOMPILE_RUNNING = 1, AUTOCOMPILE_DONE = 2 };

struct AutocompileState {
    // Settings, written once by configuration.
    std::string command;            // the shell command; empty with argv
    std::vector<std::string> argv;  // the program run: "/bin/sh -c <command>" or the script's vector
    std::string folder, cache_folder, capture_path;
    char degraded[600];

    std::mutex section;
    std::condition_variable publish_cv;
    bool section_ready;

    std::atomic<int> run_state;
    PlatformChild child;  // (section) the running child; pid -1 when none
    std::thread watch_thread, publish_thread;
    char tail[8192];  // (section) the last bytes the child wrote
    size_t tail_len;
    char head[2048];  // (section) the first bytes the child wrote, where a failure's cause stands
    size_t head_len;
    char line[1024];  // (section) the child's current line
    size_t line_len;
    bool line_overflow;
    std::atomic<int> exit_code;
    u32 runs, fails, consecutive_fails, cleans;
    u64 retry_not_before_ms;
    u32 shard_ok, shard_fail, shard_skipped;  // (section)
    int result_seen;
    u32 publish_drops, parse_fails, load_fails;  // (section) of this run
    bool reported;
    std::string failure_said;  // (emulation thread) the last failure's cause, said once until it changes
    std::string notice;        // (emulation thread) a toast for the host pump to show, taken once

    // Publication (section).
    OverlayPublishQueue waiting, ready;
    u32 ready_count, ready_highwater, preparing, commit_active;
    bool publish_stop, input_done;
    u32 prepare_count, prepare_fail, prepare_retry, prepare_giveup;
    u64 prepare_total_us, prepare_max_us, prepare_last_us;
    u32 rescans;           // not guarded: the emulation thread's
    u32 shard_fail_total;  // not guarded

    // A process that ends without the shutdown step (an exit from deep inside) must not end in
    // std::terminate over a run's threads: they are let go, and the child's group dies with the process.
    ~AutocompileState()
    {
        if (watch_thread.joinable())
            watch_thread.detach();
        if (publish_thread.joinable())
            publish_thread.detach();
    }
};
extern AutocompileState g_autocompile;

// Milliseconds of the pipeline's clock.
u64 autocompile_now_ms();
// The publish thread's body (one per run).
void publish_prepare_thread_main();
// Reads the result-line grammar: "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u" then only KEY=DIGITS items
// separated by spaces, tabs or carriage returns. 1 with the three values.
int autocompile_parse_result_line(const char* line, size_t length, u32* ok, u32* failed, u32* skipped);
// Reads "PSX_SHARD_PENDING n=%u of=%u" (nothing after it): 1 with the modules to build and the capture's
// modules in all.
int autocompile_parse_pending_line(const char* line, size_t length, u32* pending, u32* total);
// Resets the per-run publication values (section held).
void publish_reset_run_locked();
// Says a failed run's cause once: the exit code and the first lines of its error output, in the log and as
// a toast the host pump takes; a run that fails for the same cause again says nothing new. `cause` is the
// text when the run could not start at all.
void autocompile_report_failure(const std::string& cause);
// Orders two environment entries without regard to case.
int ac_env_compare(const char* a, const char* b);
// What the publish thread prepares with: overlay_loader_prepare_published (tests put a failing one in).
extern PreparedOverlay* (*g_autocompile_prepare)(const char* path);
// The compiler's work files lie in cache/tmp/run.<pid>, a folder its session keeps locked for as long as it
// lives. The sweep, at start, removes every other entry of cache/tmp that no live session holds: what a
// killed session's compile left. The work folder is made (and locked) for a run; "" when it cannot be.
void autocompile_sweep_work_files(const std::string& cache_folder);
std::string autocompile_work_folder(const std::string& cache_folder);
void autocompile_release_work_folder();
