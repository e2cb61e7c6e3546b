/*
 * Once per tick, follows the start-up state load and the OpenXR session and publishes one JSON
 * line when both are settled or the load has failed. Start-up code leaves its request in a global
 * record stamped with the execution generation; the tick copies it into a private load state and
 * watches the save-state status for its completion. A new execution or session restarts that
 * tracking, so frames and results from before do not count. The request has to be recorded before
 * its load completes, because completion is recognised by the status generation moving past the
 * recorded baseline.
 */
#include "frontend/diag/openxr_receipt.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/env.h"
#include "framegen/openxr_stats.h"
#include "frontend/input/sdl_adapter.h"
#include "frontend/states/savestate.h"
#include "platform/atomic_file.h"

OpenxrReadyLoadRequest g_openxr_ready_load_request = {};
// Starts at 1 so that the zeroed request matches no execution and the first armed tick sees a
// change from the observed value 0.
u64 g_openxr_ready_execution_generation = 1;

namespace {

constexpr u64 kRetryMs = 1000;

// `requested` means a load is awaited, `seen` that its request has been copied here, and `done`
// that `result` is final. A load can be requested before it is seen.
struct LoadState {
    u64 execution = 0;
    u64 request_id = 0;
    u32 baseline = 0;
    bool requested = false;
    bool seen = false;
    bool done = false;
    int result = 0;
    int slot = -1;
    std::string error;
};

struct Receipt {
    bool initialized = false;
    bool armed = false;
    std::string path;
    LoadState load;
    u64 observed_execution = 0;
    u64 observed_session = 0;
    // The submitted-frame count at the last restart or load completion; readiness needs a count
    // above it.
    u64 submission_floor = 0;
    bool published_for_session = false;
    u64 retry_at_ms = 0;
};
Receipt s_receipt;

// A whole decimal 0..11, else -1.
int parse_slot(const char* text)
{
    if (!text || !text[0])
        return -1;
    char* end = nullptr;
    // strtol reports overflow through errno and does not clear it on success, so an old value must
    // be removed first. "12" fails the range and "3x" fails the end test; both give -1.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    return errno == 0 && *end == 0 && v >= 0 && v <= 11 ? static_cast<int>(v) : -1;
}

void reset_load(Receipt& r)
{
    // Only the expectation of a load survives. Clearing request_id as well lets take_request adopt
    // the same request again after a session change.
    const bool requested = r.load.requested;
    r.load = LoadState{};
    r.load.requested = requested;
}

// A request of the current execution takes over the load state.
void take_request(Receipt& r)
{
    const OpenxrReadyLoadRequest& q = g_openxr_ready_load_request;
    // Id 0 means no request was made, another generation belongs to an earlier build, and an equal
    // id has been taken already.
    if (q.id == 0 || q.execution_generation != g_openxr_ready_execution_generation || q.id == r.load.request_id)
        return;
    r.load.request_id = q.id;
    r.load.execution = q.execution_generation;
    r.load.baseline = q.baseline;
    r.load.slot = q.slot;
    r.load.requested = true;
    r.load.seen = true;
    r.load.error = q.error;
    if (q.error[0]) {  // a refused or invalid request has failed already
        r.load.done = true;
        r.load.result = 0;
    }
}

void arm(Receipt& r)
{
    // Set before any return, so the environment and the path are examined once per run even when
    // arming is refused.
    r.initialized = true;
    const char* path = psx_env_value("PSX_OPENXR_READY_FILE");
    if (!path || !path[0])
        return;
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link also counts as existing. Only
    // ENOENT proves that the path is free.
    const bool exists = lstat(path, &st) == 0;
    if (exists || errno != ENOENT) {
        std::fprintf(stderr, "kivrel: refusing %s OpenXR readiness path '%s'\n", exists ? "existing" : "unreadable",
                     path);
        return;
    }
    r.armed = true;
    r.path = path;
    const char* slot_text = psx_env_value("PSX_LOAD_SLOT");
    if (!slot_text || !slot_text[0])
        return;
    const int slot = parse_slot(slot_text);
    if (slot >= 0) {
        r.load.requested = true;
        r.load.slot = slot;
    } else {
        // A bad value such as "12" becomes a request that has already failed; the same tick takes
        // it over and can report the failure without waiting for a session.
        openxr_ready_record_load_request(-1, "state_load_request_invalid");
    }
}

bool publish(Receipt& r, u64 frame, bool ready, const std::string& error, const PsxOpenxrStats& xr)
{
    struct stat st;
    if (lstat(r.path.c_str(), &st) == 0) {
        // Something appeared at the path since it was checked: it is never replaced.
        std::fprintf(stderr, "kivrel: refusing %s OpenXR readiness path '%s'\n", "existing", r.path.c_str());
        // Disarming makes later ticks return early, so this refusal is not retried, unlike a
        // failed write.
        r.armed = false;
        return false;
    }
    char savestate[512];
    savestate_status_json(savestate, sizeof savestate);
    char line[2048];
    const int n = std::snprintf(
        line, sizeof line,
        "{\"schema\":2,\"ready\":%d,\"error\":\"%s\",\"frame\":%llu,\"openxr\":{\"session_generation\":%llu,"
        "\"submitted_session_generation\":%llu,\"running\":%u,\"tracking\":%u,\"submitted\":%llu,\"empty\":%llu,"
        "\"failures\":%llu},\"savestate\":{%s}}\n",
        ready ? 1 : 0, error.c_str(), static_cast<unsigned long long>(frame),
        static_cast<unsigned long long>(xr.session_generation),
        static_cast<unsigned long long>(xr.submitted_session_generation), xr.running, xr.tracking,
        static_cast<unsigned long long>(xr.submitted), static_cast<unsigned long long>(xr.empty),
        static_cast<unsigned long long>(xr.failures), savestate);
    std::string why;
    // snprintf returns the full length even when it cuts the text, so this test keeps a truncated
    // line from being published.
    if (n > 0 && static_cast<size_t>(n) < sizeof line &&
        psx::atomic_write_file(r.path, line, static_cast<size_t>(n), &why))
        return true;
    std::fprintf(stderr, "kivrel: cannot publish OpenXR startup receipt '%s': %s\n", r.path.c_str(),
                 why.empty() ? "the receipt does not fit" : why.c_str());
    return false;
}

}  // namespace

void openxr_ready_record_load_request(int slot, const char* reason)
{
    OpenxrReadyLoadRequest& q = g_openxr_ready_load_request;
    // Adding 1 to the largest id wraps to 0, which stands for no request, so 1 is used instead.
    q.id = q.id + 1 ? q.id + 1 : 1;
    q.execution_generation = g_openxr_ready_execution_generation;
    SavestateStatus status;
    savestate_get_status(&status);
    // The tick accepts only a later generation: with baseline 4, a status still at 4 describes an
    // older operation, and 5 can be this load.
    q.baseline = status.generation;
    q.slot = slot;
    std::snprintf(q.error, sizeof q.error, "%s", reason ? reason : "");
}

void openxr_ready_new_execution()
{
    ++g_openxr_ready_execution_generation;
    if (g_openxr_ready_execution_generation == 0)
        g_openxr_ready_execution_generation = 1;
}

void openxr_ready_report_tick(u64 frame)
{
    Receipt& r = s_receipt;
    if (!r.initialized)
        arm(r);
    if (!r.armed)
        return;
    PsxOpenxrStats xr;
    psx_openxr_stats(&xr);
    if (r.observed_execution != g_openxr_ready_execution_generation) {
        r.observed_execution = g_openxr_ready_execution_generation;
        reset_load(r);
        r.published_for_session = false;
        r.submission_floor = xr.submitted;
    }
    take_request(r);
    if (xr.session_generation != r.observed_session) {
        r.observed_session = xr.session_generation;
        // The end of a session (generation 0) is merely noted. A new one restarts the wait and
        // takes the request again with its old baseline, so a load that has already finished is
        // recognised in this same tick.
        if (xr.session_generation != 0) {
            reset_load(r);
            take_request(r);
            r.published_for_session = false;
            r.submission_floor = xr.submitted;
        }
    }
    if (r.load.requested && r.load.seen && !r.load.done) {
        SavestateStatus st;
        savestate_get_status(&st);
        if (!st.pending && st.generation > r.load.baseline && st.last_op == 1 &&
            static_cast<i32>(st.last_slot) == r.load.slot) {
            r.load.done = true;
            r.load.result = st.last_ok ? 1 : 0;
            // Frames submitted before the load completed do not show the loaded state, so counting
            // starts again here.
            r.submission_floor = xr.submitted;
        }
    }
    if (r.published_for_session || psx_sdl_ticks_ms() < r.retry_at_ms)
        return;
    const bool failed = r.load.requested && r.load.done && r.load.result == 0;
    const bool settled = !r.load.requested || (r.load.done && r.load.result != 0);
    // With a floor of 120, readiness needs submission 121 or later, made by the session that is
    // current now.
    const bool xr_ready = xr.running && xr.session_generation != 0 &&
                          xr.session_generation == xr.submitted_session_generation && xr.submitted > r.submission_floor;
    // A failed load is reported even when no session runs; success needs both the load and the
    // session.
    if (!failed && !(settled && xr_ready))
        return;
    const std::string error = failed ? (r.load.error.empty() ? "state_load_failed" : r.load.error) : "";
    if (publish(r, frame, !failed, error, xr))
        r.published_for_session = true;
    else
        r.retry_at_ms = psx_sdl_ticks_ms() + kRetryMs;
}
