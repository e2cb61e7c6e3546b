// Bringing a run's modules into the running game without stalling it: the publish thread prepares each
// announced module off the emulation thread, one ahead of the poll; the poll commits one a frame and ends
// the run once its child is gone and every module is handled; and the status report the debug server shows.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "debug/host_timeline.h"
#include "overlays/autocompile.h"
#include "overlays/autocompile_state.h"
#include "overlays/overlay_cache.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_publish.h"
#include "overlays/overlay_service_calls.h"
#include "platform/clock.h"
#include "platform/crash_signals.h"

namespace {

// Moves modules through two queues in g_autocompile. The publish thread takes an announced path
// from `waiting`, prepares it with the lock released and puts the result on `ready`. There
// autocompile_poll_main, or autocompile_finish once the game has ended, picks it up and calls
// ready_handled, which lets the publish thread go on. `section` guards the queues and their
// counters, and publish_cv signals changes to them. The run state becomes done on the publish
// thread and idle again in end_run, which joins both threads before it judges the run.
constexpr int kHostSpanCommitPoll = 10;
constexpr int kHostSpanPrepare = 11;
// Attempts per module, with a 100 ms pause between them: a module that fails throughout costs two
// pauses.
constexpr int kPrepareTries = 3;

// Unlinks the first item, or returns null on an empty queue. The caller holds `section`.
OverlayPublishItem* pop(OverlayPublishQueue* q)
{
    OverlayPublishItem* item = q->head;
    if (item) {
        q->head = item->next;
        // With the last item gone the tail must go too, or the next push would link its item
        // behind one no longer in the queue.
        if (!q->head)
            q->tail = nullptr;
        item->next = nullptr;
    }
    return item;
}

void push(OverlayPublishQueue* q, OverlayPublishItem* item)
{
    item->next = nullptr;
    if (q->tail)
        q->tail->next = item;
    else
        q->head = item;
    q->tail = item;
}

// Joins the ended run's threads, settles its result and counts it as clean or failed. `rescan`: the cache
// is indexed again, so that what the run published but no commit took is found by the running game.
void end_run(bool rescan)
{
    AutocompileState& a = g_autocompile;
    const u64 span = g_overlay_service_calls.host_span_begin();
    // Both threads write the counters and the exit code read below, so they are joined first. The
    // joins also leave the thread objects free to be assigned by the next run.
    if (a.publish_thread.joinable())
        a.publish_thread.join();
    if (a.watch_thread.joinable())
        a.watch_thread.join();
    int seen;
    u32 failed;
    {
        std::lock_guard<std::mutex> hold(a.section);
        seen = a.result_seen;
    }
    // Called with the lock released, because parse_shard_result takes `section` itself and a
    // std::mutex cannot be locked twice by one thread.
    if (!seen)
        parse_shard_result();
    bool clean;
    {
        std::lock_guard<std::mutex> hold(a.section);
        seen = a.result_seen;
        failed = seen ? a.shard_fail : 0;
        // Exit code 0 alone is not enough: a run that exits 0 with a result line but one announced
        // module that did not load still counts as failed.
        clean = a.exit_code.load() == 0 && seen && failed == 0 && a.publish_drops == 0 && a.load_fails == 0 &&
                a.parse_fails == 0;
    }
    a.shard_fail_total += failed;
    a.run_state.store(AUTOCOMPILE_IDLE);
    if (rescan) {
        overlay_loader_rescan();
        a.rescans++;
    }
    if (!clean) {
        autocompile_report_failure("");
        autocompile_note_failure();
    } else {
        a.cleans++;
        a.consecutive_fails = 0;
        // A clean run lifts the retry delay, so the next request is not held back.
        a.retry_not_before_ms = 0;
    }
    g_overlay_service_calls.host_span_end(kHostSpanCommitPoll, span, clean ? 1 : 0);
}

// The first prepared module, taken off the ready queue and counted as being committed; null when none waits.
OverlayPublishItem* take_ready()
{
    AutocompileState& a = g_autocompile;
    std::lock_guard<std::mutex> hold(a.section);
    OverlayPublishItem* item = pop(&a.ready);
    if (item) {
        // The count moves from ready to active in one locked step. In between, run_finished would
        // otherwise see nothing outstanding and end the run under a module still being committed.
        a.ready_count--;
        a.commit_active++;
    }
    return item;
}

// A taken module is handled: the publish thread may prepare the next.
void ready_handled(bool loaded)
{
    AutocompileState& a = g_autocompile;
    std::lock_guard<std::mutex> hold(a.section);
    if (!loaded)
        a.load_fails++;
    if (a.commit_active > 0)
        a.commit_active--;
    // The publish thread sleeps while a commit is active, so without this wake-up it would not
    // start on the next module.
    a.publish_cv.notify_all();
}

// The child has ended and every module it announced is handled.
bool run_finished()
{
    AutocompileState& a = g_autocompile;
    // Done says only that nothing is left to prepare. The last module may still sit in `ready`,
    // hence the look at the queues below.
    if (a.run_state.load() != AUTOCOMPILE_DONE)
        return false;
    std::lock_guard<std::mutex> hold(a.section);
    return !(a.waiting.head || a.ready.head || a.preparing || a.commit_active);
}

// One line in the log for each module a run brought into the game.
void say_published(const char* path, int result)
{
    // The result is the number of functions loaded when positive, negative when an equal module is
    // already loaded, and 0 when nothing was loaded: 3 prints "3 functions", 1 prints "1
    // function".
    if (result > 0)
        std::printf("kivrel: overlay module published: %s (%d function%s native from now on)\n", path, result,
                    result == 1 ? "" : "s");
    else if (result < 0)
        std::printf("kivrel: overlay module published: %s (its functions run from the equal module already "
                    "loaded)\n",
                    path);
    else
        std::printf("kivrel: overlay module %s was published but not loaded: %s\n", path, overlay_loader_last_msg());
    std::fflush(stdout);
}

}  // namespace

// The publish thread prepares modules through this pointer, so another function can stand in for
// the loader's. It is called without `section` held, on that thread.
PreparedOverlay* (*g_autocompile_prepare)(const char* path) = overlay_loader_prepare_published;

// Needs `section` held and the queues already emptied by publish_discard_all, since it resets the
// counters but not the queues. A stop or input_done flag left from the run before would make the
// new publish thread return at once.
void publish_reset_run_locked()
{
    AutocompileState& a = g_autocompile;
    a.ready_count = a.ready_highwater = 0;
    a.publish_stop = a.input_done = false;
    a.prepare_count = a.prepare_fail = a.prepare_retry = a.prepare_giveup = 0;
    a.prepare_total_us = a.prepare_max_us = a.prepare_last_us = 0;
}

// Body of the publish thread. It holds `section` except while it prepares a module, pauses before
// a retry or sleeps on publish_cv, and returns on a stop or when the input has ended and `waiting`
// is empty.
void publish_prepare_thread_main()
{
    AutocompileState& a = g_autocompile;
    std::unique_lock<std::mutex> lock(a.section);
    while (true) {
        a.publish_cv.wait(lock, [&] { return a.publish_stop || a.waiting.head || a.input_done; });
        // At most one prepared module waits for the poll.
        while (a.waiting.head && !a.publish_stop && (a.ready.head || a.commit_active))
            a.publish_cv.wait(lock);
        if (a.publish_stop)
            return;
        if (!a.waiting.head) {
            // input_done is raised after the child's last line was handled, so an empty queue now
            // stays empty for this run.
            if (a.input_done) {
                a.run_state.store(AUTOCOMPILE_DONE);
                return;
            }
            continue;
        }
        OverlayPublishItem* item = pop(&a.waiting);
        // While it is being prepared the item is in neither queue. This flag stands for it, and
        // publish_discard_all refuses to work while it is set.
        a.preparing = 1;
        lock.unlock();
        PreparedOverlay* prepared = nullptr;
        u64 last_us = 0;
        for (int attempt = 1;; attempt++) {
            const u64 span = g_overlay_service_calls.host_span_begin();
            const u64 start = platform_monotonic_ns();
            prepared = g_autocompile_prepare(item->path);
            // Times this attempt alone. If three attempts take 40, 45 and 50 ms, the module adds
            // 50000 us to the total and one to prepare_count; the pauses are left out.
            last_us = (platform_monotonic_ns() - start) / 1000;
            g_overlay_service_calls.host_span_end(kHostSpanPrepare, span, prepared ? 1 : 0);
            if (prepared || attempt >= kPrepareTries)
                break;
            // The pause ends early only for a stop; other wake-ups of publish_cv go back to
            // waiting. A pause cut short is not counted as a retry.
            lock.lock();
            const bool stop =
                a.publish_cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return a.publish_stop; });
            if (!stop)
                a.prepare_retry++;
            lock.unlock();
            if (stop)
                break;
        }
        lock.lock();
        a.preparing = 0;
        a.prepare_count++;
        a.prepare_total_us += last_us;
        a.prepare_last_us = last_us;
        if (last_us > a.prepare_max_us)
            a.prepare_max_us = last_us;
        a.publish_cv.notify_all();
        // A stop during the pause arrives here too, with nothing prepared; the item is dropped and
        // the top of the loop then returns.
        if (!prepared) {
            a.prepare_fail++;
            a.prepare_giveup++;
            a.load_fails++;
            delete item;
            continue;
        }
        while (a.ready.head && !a.publish_stop)
            a.publish_cv.wait(lock);
        // The prepared module is in no queue yet, so publish_discard_all could not find it: it has
        // to be released here. The lock is let go first to keep the loader's work outside it.
        if (a.publish_stop) {
            lock.unlock();
            overlay_loader_discard_prepared(prepared);
            delete item;
            return;
        }
        item->prepared = prepared;
        push(&a.ready, item);
        // `ready` was empty just above and this thread alone adds to it, so the count goes from 0
        // to 1 and the high-water mark does not pass 1.
        a.ready_count++;
        if (a.ready_count > a.ready_highwater)
            a.ready_highwater = a.ready_count;
        a.publish_cv.notify_all();
    }
}

// Called once a frame. The commit runs without `section` held, so the child's output can still be
// taken in meanwhile.
void autocompile_poll_main()
{
    AutocompileState& a = g_autocompile;
    if (!a.section_ready)
        return;
    if (OverlayPublishItem* item = take_ready()) {
        const int result = overlay_loader_commit_published(item->prepared);
        say_published(item->path, result);
        // The path lives inside the item, so it is deleted only after the log line is printed.
        delete item;
        ready_handled(result > 0);
        a.rescans++;
    }
    // Checked in the same call as the commit, so the last module can also end the run. The joins
    // in end_run barely wait: done is the last thing the publish thread stores, after the watch
    // thread raised input_done.
    if (run_finished())
        end_run(true);
}

// Returns 1 when no run is left and 0 when the limit passed or an exit was asked for. On 0 the
// child and the threads are still going, and autocompile_shutdown is what stops them.
int autocompile_finish(u64 limit_ms)
{
    AutocompileState& a = g_autocompile;
    if (!a.section_ready || a.run_state.load() == AUTOCOMPILE_IDLE)
        return 1;
    std::printf("kivrel: the overlay compile is still running: the session waits for it to end (at most %llu s; "
                "SIGINT or SIGTERM stops it)\n",
                static_cast<unsigned long long>(limit_ms / 1000));
    std::fflush(stdout);
    const u64 deadline = autocompile_now_ms() + limit_ms;
    while (!platform_soft_exit_pending() && autocompile_now_ms() < deadline) {
        // Prepared means recorded in the cache: nothing is loaded into a game that has ended.
        if (OverlayPublishItem* item = take_ready()) {
            std::printf("kivrel: overlay module published: %s (the next run loads it)\n", item->path);
            std::fflush(stdout);
            overlay_loader_discard_prepared(item->prepared);
            delete item;
            // Marks the module as handled although it was not loaded. Otherwise the publish thread
            // would keep waiting for room in `ready` and the run would not reach done.
            ready_handled(true);
        }
        if (run_finished()) {
            end_run(false);
            return 1;
        }
        // One module is taken per 20 ms pass, so at most about 50 a second: 100 modules need some
        // two seconds here even if all are quick to prepare.
        platform_sleep_ns(20000000);
    }
    return 0;
}

// Fallback for a result line that was not recognised as it arrived: looks for it in the kept end
// of the output. Takes `section` twice, so the caller must not hold it. Returns 0 and changes
// nothing when no line parses.
int parse_shard_result()
{
    AutocompileState& a = g_autocompile;
    std::string tail;
    if (a.section_ready) {
        std::lock_guard<std::mutex> hold(a.section);
        tail.assign(a.tail, a.tail_len);
    }
    // Searching from the end picks the newest result when the output holds several.
    const size_t at = tail.rfind("PSX_SHARD_RESULT");
    if (at == std::string::npos)
        return 0;
    // The line runs to its newline, or to the end of the kept output when none follows.
    std::string line =
        tail.substr(at, tail.find('\n', at) == std::string::npos ? std::string::npos : tail.find('\n', at) - at);
    line = line.substr(0, 255);
    u32 ok, failed, skipped;
    if (!autocompile_parse_result_line(line.c_str(), line.size(), &ok, &failed, &skipped))
        return 0;
    std::lock_guard<std::mutex> hold(a.section);
    a.shard_ok = ok;
    a.shard_fail = failed;
    a.shard_skipped = skipped;
    a.result_seen = 1;
    return 1;
}

// Empties both queues and returns 1, or returns 0 untouched while a module is in the hands of a
// thread. The lists are cut loose under the lock and freed after it, so the loader is not called
// with `section` held.
int publish_discard_all()
{
    AutocompileState& a = g_autocompile;
    OverlayPublishItem *waiting, *ready;
    {
        std::lock_guard<std::mutex> hold(a.section);
        if (a.preparing || a.commit_active)
            return 0;
        waiting = a.waiting.head;
        ready = a.ready.head;
        a.waiting = {};
        a.ready = {};
        a.ready_count = 0;
        a.publish_cv.notify_all();
    }
    while (waiting) {
        OverlayPublishItem* next = waiting->next;
        delete waiting;
        waiting = next;
    }
    while (ready) {
        OverlayPublishItem* next = ready->next;
        // Only items in `ready` carry a prepared module to give back; those in `waiting` are just
        // paths.
        overlay_loader_discard_prepared(ready->prepared);
        delete ready;
        ready = next;
    }
    return 1;
}

// Writes `in` as the inside of a JSON string, closed with a zero byte. Null input gives an empty
// string, and carriage returns are left out.
void json_escape_into(char* out, size_t capacity, const char* in, size_t length)
{
    if (!out || capacity == 0)
        return;
    size_t n = 0;
    for (size_t i = 0; i < length && in && n + 8 < capacity; i++) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == '\t') {
            out[n++] = '\\';
            out[n++] = 't';
        } else if (c == '\n') {
            out[n++] = '\\';
            out[n++] = 'n';
        } else if (c == '\r') {
        } else if (c == '"' || c == '\\') {
            out[n++] = '\\';
            out[n++] = static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x80) {
            n += static_cast<size_t>(std::snprintf(out + n, capacity - n, "\\u%04x", c));
        } else {
            out[n++] = static_cast<char>(c);
        }
    }
    out[n] = 0;
}

// Returns what snprintf returns: the full length of the text, which is `capacity` or more when it
// was cut short.
int autocompile_status_json(char* out, size_t capacity)
{
    AutocompileState& a = g_autocompile;
    // Indexed by the run state, so the order must follow the values of the AUTOCOMPILE_ states. A
    // value outside 0 to 2 is shown as idle.
    static const char* const kStates[] = {"idle", "running", "done"};
    char reason[720], tail[2048];
    const char* degraded = autocompile_degraded_reason();
    json_escape_into(reason, sizeof reason, degraded ? degraded : "", degraded ? std::strlen(degraded) : 0);
    tail[0] = 0;
    u32 shard_ok = 0, shard_fail = 0, shard_skipped = 0, ready = 0, highwater = 0, preparing = 0;
    u32 count = 0, fail = 0, retry = 0, giveup = 0;
    u64 total = 0, max = 0, last = 0;
    int seen = 0;
    if (a.section_ready) {
        // The counters are copied in one locked step, so they fit together, and the lock is
        // released before the long formatting below.
        std::lock_guard<std::mutex> hold(a.section);
        // The newest 900 bytes at most: of 1500 kept bytes, those from offset 600 on.
        const size_t n = a.tail_len < 900 ? a.tail_len : 900;
        json_escape_into(tail, sizeof tail, a.tail + a.tail_len - n, n);
        shard_ok = a.shard_ok;
        shard_fail = a.shard_fail;
        shard_skipped = a.shard_skipped;
        seen = a.result_seen;
        ready = a.ready_count;
        highwater = a.ready_highwater;
        preparing = a.preparing;
        count = a.prepare_count;
        fail = a.prepare_fail;
        retry = a.prepare_retry;
        giveup = a.prepare_giveup;
        total = a.prepare_total_us;
        max = a.prepare_max_us;
        last = a.prepare_last_us;
    }
    const int state = a.run_state.load();
    const u64 now = autocompile_now_ms();
    // Time still to wait, not a moment: a retry allowed at 5000 shows 1800 when the clock reads
    // 3200, and 0 once it has passed.
    const u64 retry_ms = a.retry_not_before_ms > now ? a.retry_not_before_ms - now : 0;
    using ull = unsigned long long;
    return std::snprintf(
        out, capacity,
        "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,\"fails\":%u,"
        "\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,\"shard_ok\":%u,\"shard_fail\":%u,"
        "\"shard_skipped\":%u,\"shard_fail_total\":%u,\"shard_result_seen\":%d,\"publish_ready\":%u,"
        "\"publish_ready_highwater\":%u,\"publish_preparing\":%u,\"publish_prepare_count\":%u,"
        "\"publish_prepare_fail\":%u,\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,"
        "\"publish_prepare_total_us\":%llu,\"publish_prepare_max_us\":%llu,\"publish_prepare_last_us\":%llu,"
        "\"output_tail\":\"%s\"}",
        degraded ? 1 : 0, reason, autocompile_configured(), kStates[state >= 0 && state <= 2 ? state : 0], a.runs,
        a.fails, a.rescans, a.exit_code.load(), a.consecutive_fails, static_cast<ull>(retry_ms), shard_ok, shard_fail,
        shard_skipped, a.shard_fail_total, seen, ready, highwater, preparing, count, fail, retry, giveup,
        static_cast<ull>(total), static_cast<ull>(max), static_cast<ull>(last), tail);
}
