// One compile run: the child started with an environment of its own in a process group that dies with
// this process, its output read line by line on the watch thread for the result line and the modules it
// announces, and failed runs retried after a delay that doubles up to five minutes.
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "debug/host_timeline.h"
#include "overlays/autocompile.h"
#include "overlays/autocompile_state.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_service_calls.h"
#include "overlays/pump_hooks.h"
#include "platform/clock.h"

// Starts the compile child, reads what it prints and deals with its failures. autocompile_request
// clears the last run's state, makes a locked work folder, spawns the child and starts the publish
// and watch threads. The watch thread cuts the output into lines under `section`: result lines set
// the shard counts, and announced paths go on the `waiting` queue for the publish thread. At the
// end of output it stores the exit code and raises input_done. Failures are worded by
// autocompile_report_failure and counted by autocompile_note_failure, which sets the earliest time
// of the next run. autocompile_shutdown stops a run at whatever point it has reached.
extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kHostSpanRunStart = 9;
constexpr int kHostSpanWatch = 12;
constexpr char kResultPrefix[] = "PSX_SHARD_RESULT ok=";
constexpr char kPublishedPrefix[] = "PSX_SHARD_PUBLISHED ";
constexpr char kPendingPrefix[] = "PSX_SHARD_PENDING n=";

// Replacement clock in milliseconds; null means the platform's monotonic clock.
u64 (*s_clock)() = nullptr;

bool digit(char c) { return c >= '0' && c <= '9'; }

// Reads decimal digits at `*at` into `value` (wrapping as %u does); false when there is none.
bool read_u32(const char* text, size_t length, size_t* at, u32* value)
{
    // Leaves `*at` behind the last digit. The value wraps at 32 bits, so "4294967297" reads as 1,
    // and with no digit it is set to 0.
    const size_t start = *at;
    u32 v = 0;
    while (*at < length && digit(text[*at]))
        v = v * 10 + static_cast<u32>(text[(*at)++] - '0');
    *value = v;
    return *at > start;
}

bool read_literal(const char* text, size_t length, size_t* at, const char* literal)
{
    // Needs `*at` no greater than `length`, because the subtraction below is unsigned. On a
    // mismatch `*at` stays where it was.
    const size_t n = std::strlen(literal);
    if (length - *at < n || std::memcmp(text + *at, literal, n) != 0)
        return false;
    *at += n;
    return true;
}

// The environment of the child: this process's, without what the run sets, and the run's own values.
std::vector<std::string> child_environment(const std::string& tmp)
{
    // The equals sign belongs to each name: "TMP=" drops TMP but leaves a variable such as
    // TMPFILES alone. Case is ignored in the comparison.
    const char* replaced[] = {"PSX_OVERLAY_CACHE_DIR=",
                              "PSX_OVERLAY_CAPTURES=",
                              "PSX_OVERLAY_LIVE_AUTOCOMPILE=",
                              "PSX_OVERLAY_FLAVOR=",
                              "PSX_OVERLAY_ARCH_ABI=",
                              "TMPDIR=",
                              "TEMP=",
                              "TMP="};
    std::vector<std::string> env;
    for (char** e = environ; e && *e; e++) {
        bool drop = false;
        for (const char* name : replaced)
            drop = drop || strncasecmp(*e, name, std::strlen(name)) == 0;
        if (!drop)
            env.emplace_back(*e);
    }
    const AutocompileState& a = g_autocompile;
    // An empty setting is left out altogether. The inherited value was dropped above, so the child
    // then sees no such variable.
    if (!a.cache_folder.empty())
        env.push_back("PSX_OVERLAY_CACHE_DIR=" + a.cache_folder);
    if (!a.capture_path.empty())
        env.push_back("PSX_OVERLAY_CAPTURES=" + a.capture_path);
    env.emplace_back("PSX_OVERLAY_LIVE_AUTOCOMPILE=1");
    env.emplace_back("PSX_OVERLAY_FLAVOR=0");
    env.push_back(std::string("PSX_OVERLAY_ARCH_ABI=") + overlay_loader_arch_abi());
    if (!tmp.empty())
        env.push_back("TMPDIR=" + tmp);
    std::sort(env.begin(), env.end(),
              [](const std::string& x, const std::string& y) { return ac_env_compare(x.c_str(), y.c_str()) < 0; });
    return env;
}

// The command's count of the modules the cache lacks: a compile starts when there is one; a run that finds
// everything built says nothing. True for such a line.
bool say_compile_start(const char* line, size_t n)
{
    u32 pending = 0, total = 0;
    // The array size counts the closing zero, hence the minus 1. A line with this prefix is
    // consumed even when its counts do not parse, in which case nothing is printed.
    if (n < sizeof kPendingPrefix - 1 || std::memcmp(line, kPendingPrefix, sizeof kPendingPrefix - 1) != 0)
        return false;
    if (autocompile_parse_pending_line(line, n, &pending, &total) && pending > 0) {
        std::printf("kivrel: overlay compile started: %u of the capture's %u module%s to build from %s\n", pending,
                    total, total == 1 ? "" : "s", g_autocompile.capture_path.c_str());
        std::fflush(stdout);
    }
    return true;
}

// One finished line of the child's output (section held).
void finish_line_locked()
{
    // Tries the line as a result, then as a pending count, then as an announced module; other
    // output is ignored here. What cannot be taken in is counted, and end_run then refuses to call
    // the run clean.
    AutocompileState& a = g_autocompile;
    const size_t n = a.line_len;
    const bool overflow = a.line_overflow;
    // The buffer is released before the line is examined, so each early return leaves it ready for
    // the next line. The bytes stay valid until take_output_locked stores another.
    a.line_len = 0;
    a.line_overflow = false;
    // The end of this line is lost, so it is not parsed: a shortened path would name the wrong
    // file.
    if (overflow) {
        a.parse_fails++;
        return;
    }
    u32 ok, failed, skipped;
    if (autocompile_parse_result_line(a.line, n, &ok, &failed, &skipped)) {
        a.shard_ok = ok;
        a.shard_fail = failed;
        a.shard_skipped = skipped;
        a.result_seen = 1;
        return;
    }
    if (say_compile_start(a.line, n))
        return;
    const size_t prefix = sizeof kPublishedPrefix - 1;
    if (n <= prefix || std::memcmp(a.line, kPublishedPrefix, prefix) != 0)
        return;
    const size_t path_len = n - prefix;
    // The longest path taken is 767 bytes, which with its closing zero makes 768.
    if (path_len >= 768) {
        a.parse_fails++;
        return;
    }
    // Running out of memory becomes a counted drop; an exception leaving the watch thread would
    // end the whole process. The braces zero the item, so its `next` is null when it is linked in
    // below.
    auto* item = new (std::nothrow) OverlayPublishItem{};
    if (!item) {
        a.publish_drops++;
        return;
    }
    std::memcpy(item->path, a.line + prefix, path_len);
    item->path[path_len] = 0;
    if (a.waiting.tail)
        a.waiting.tail->next = item;
    else
        a.waiting.head = item;
    a.waiting.tail = item;
    // Wakes the publish thread, which waits on this condition while the queue is empty.
    a.publish_cv.notify_one();
}

// Feeds each byte to the line buffer and also keeps the raw output twice: its beginning in `head`,
// for the failure report, and its newest part in `tail`. The caller holds `section`.
void take_output_locked(const char* data, size_t length)
{
    AutocompileState& a = g_autocompile;
    for (size_t i = 0; i < length; i++) {
        const char c = data[i];
        // Dropped from the line buffer only; `head` and `tail` keep it, which is why the result
        // parser accepts it as a blank.
        if (c == '\r')
            continue;
        if (c == '\n') {
            finish_line_locked();
            continue;
        }
        if (a.line_len < sizeof a.line - 1)
            a.line[a.line_len++] = c;
        else
            a.line_overflow = true;
    }
    // Once `head` is full the room left is 0 and nothing more is copied, so it keeps the first
    // bytes of the run.
    const size_t head = std::min(length, sizeof a.head - a.head_len);
    std::memcpy(a.head + a.head_len, data, head);
    a.head_len += head;
    // Only the newest bytes are kept: the oldest go first.
    const size_t keep = std::min(length, sizeof a.tail);
    // With room for 10 bytes, 8 held and 5 arriving, the oldest 3 are moved out and 5 + 5 fill it
    // exactly.
    if (a.tail_len + keep > sizeof a.tail) {
        const size_t drop = a.tail_len + keep - sizeof a.tail;
        std::memmove(a.tail, a.tail + drop, a.tail_len - drop);
        a.tail_len -= drop;
    }
    std::memcpy(a.tail + a.tail_len, data + (length - keep), keep);
    a.tail_len += keep;
}

// Body of the watch thread. It works on its own copy of the child, while the copy in g_autocompile
// serves autocompile_shutdown.
void watch_thread(PlatformChild child)
{
    const u64 span = g_overlay_service_calls.host_span_begin();
    AutocompileState& a = g_autocompile;
    char block[1024];
    while (true) {
        const ssize_t n = read(child.out_fd, block, sizeof block);
        // A signal that interrupts the read is not the end of the output; other errors, like a
        // return of 0, end the loop.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Taken per block, not around the read, so the game's poll is not held up while the child
        // is silent.
        std::lock_guard<std::mutex> hold(a.section);
        take_output_locked(block, static_cast<size_t>(n));
    }
    // Noted before the wait and the close, which are handed a pointer to the struct.
    const long pid = child.pid;
    const int code = platform_child_wait(&child);
    platform_child_close(&child);
    {
        std::lock_guard<std::mutex> hold(a.section);
        // Output that stops in mid-line counts as unreadable, as the missing part may have been an
        // announcement.
        if (a.line_len > 0 || a.line_overflow) {
            a.parse_fails++;
            a.line_len = 0;
            a.line_overflow = false;
        }
        // The process has been waited for, so its id may be given to another one. Clearing it
        // keeps autocompile_shutdown from signalling that id.
        if (a.child.pid == pid)
            a.child = PlatformChild{};
        // The exit code is in place before input_done lets the publish thread declare the run
        // done, since end_run judges the run by it.
        a.exit_code.store(code);
        a.input_done = true;
        a.publish_cv.notify_all();
    }
    g_overlay_service_calls.host_span_end(kHostSpanWatch, span, code);
}

// A run that could not be set up: the child (when one started) killed, the threads stopped.
int abandon_run(PlatformChild* child)
{
    // Reached when a thread cannot be started. The watch thread does not exist in that case, so
    // the child is waited for here, and it is killed first because that wait would otherwise last
    // as long as the compile.
    AutocompileState& a = g_autocompile;
    if (child->pid > 0) {
        platform_child_kill_group(*child);
        platform_child_wait(child);
    }
    platform_child_close(child);
    {
        std::lock_guard<std::mutex> hold(a.section);
        // Stops a publish thread that was already started; when it was that thread which failed,
        // the join below is skipped.
        a.publish_stop = true;
        a.child = PlatformChild{};
        a.publish_cv.notify_all();
    }
    if (a.publish_thread.joinable())
        a.publish_thread.join();
    a.run_state.store(AUTOCOMPILE_IDLE);
    autocompile_note_failure();
    return 0;
}

// Returns 1 once the child and both threads are going. It returns 0 without counting a failure
// when a run is in progress, no command is set, the retry delay has not passed or a module is
// still in hand; a setup that goes wrong is counted and delays the next try.
int request_run()
{
    AutocompileState& a = g_autocompile;
    if (!a.section_ready || a.argv.empty() || a.run_state.load() != AUTOCOMPILE_IDLE ||
        (a.retry_not_before_ms != 0 && autocompile_now_ms() < a.retry_not_before_ms))
        return 0;
    if (!publish_discard_all())
        return 0;
    {
        // Done before the child exists, so that none of its output can be wiped by the reset.
        std::lock_guard<std::mutex> hold(a.section);
        a.publish_drops = a.parse_fails = a.load_fails = 0;
        publish_reset_run_locked();
        a.line_len = 0;
        a.line_overflow = false;
        a.tail_len = a.head_len = 0;
        a.shard_ok = a.shard_fail = a.shard_skipped = 0;
        a.result_seen = 0;
        // A clean run needs 0 here, so a run that has not reached its exit cannot pass for one.
        a.exit_code.store(-1);
    }
    std::string tmp;
    if (!a.cache_folder.empty()) {
        tmp = autocompile_work_folder(a.cache_folder);
        if (tmp.empty()) {
            autocompile_report_failure("the temporary folder " + a.cache_folder + "/tmp cannot be made");
            autocompile_note_failure();
            return 0;
        }
    }
    PlatformChild child;
    std::string error;
    if (a.argv[0].find('/') == std::string::npos) {
        // Configuration found no such program on PATH.
        autocompile_report_failure(a.argv[0] + " is not on PATH");
        autocompile_note_failure();
        return 0;
    }
    if (!platform_spawn_child(a.argv[0], a.argv, child_environment(tmp), a.folder, true, &child, &error)) {
        autocompile_report_failure("cannot start " + a.argv[0] + ": " + error);
        autocompile_note_failure();
        return 0;
    }
    {
        // Stored before the threads start, so autocompile_shutdown can reach the child and the
        // watch thread finds its id to clear.
        std::lock_guard<std::mutex> hold(a.section);
        a.child = child;
    }
    // Stored before the threads start: set later, it could overwrite the done of a very short run.
    a.run_state.store(AUTOCOMPILE_RUNNING);
    a.runs++;
    try {
        a.publish_thread = std::thread(publish_prepare_thread_main);
    } catch (const std::system_error&) {
        return abandon_run(&child);
    }
    try {
        // If this fails the publish thread is already waiting, and abandon_run has to stop and
        // join it.
        a.watch_thread = std::thread(watch_thread, child);
    } catch (const std::system_error&) {
        return abandon_run(&child);
    }
    return 1;
}

// This session's work folder and the descriptor whose lock marks it as in use (-1: none yet).
std::string s_work_folder;
int s_work_lock = -1;

// A folder (made when missing) that is a folder; false for anything else at the path.
bool make_folder(const std::string& path)
{
    // lstat does not follow links, so a symbolic link to a folder is refused. Mode 0700 opens a
    // new folder to this user alone.
    struct stat st;
    return (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Clears out what earlier sessions left in the cache's tmp folder. When that folder is missing,
// `ec` is set and the loop does not run.
void autocompile_sweep_work_files(const std::string& cache_folder)
{
    const fs::path tmp = fs::path(cache_folder) / "tmp";
    std::error_code ec;
    for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        if (entry.string() == s_work_folder)
            continue;
        // A run folder is removed only when its lock can be taken: no live session holds it.
        const bool run_folder = entry.filename().string().rfind("run.", 0) == 0;
        // The kernel drops a flock once no process has the descriptor open any more, so the folder
        // of a session that crashed can be locked, and removed, by a later one.
        const int fd = run_folder ? open(entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
        if (run_folder && fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        // Kept apart from `ec`, which the loop tests: an entry that cannot be removed does not end
        // the sweep.
        std::error_code removed;
        fs::remove_all(entry, removed);
        // Closing gives up the lock, so it waits until the folder is gone.
        if (fd >= 0)
            close(fd);
    }
}

// Returns this process's folder, such as <cache>/tmp/run.4211 for process 4211, made and locked;
// an empty string means failure. Later calls with the same cache folder keep the lock already
// held.
std::string autocompile_work_folder(const std::string& cache_folder)
{
    const std::string tmp = cache_folder + "/tmp";
    const std::string own = tmp + "/run." + std::to_string(static_cast<long>(getpid()));
    if (s_work_lock >= 0 && s_work_folder == own && make_folder(own))
        return own;
    // Only one work folder is held at a time, so the one of another cache folder is removed first.
    autocompile_release_work_folder();
    if (own.size() > 516 || !make_folder(tmp) || !make_folder(own))
        return {};
    // O_CLOEXEC keeps the descriptor out of the compile child, which could otherwise hold the lock
    // after this process has ended.
    const int fd = open(own.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0)
            close(fd);
        return {};
    }
    s_work_lock = fd;
    s_work_folder = own;
    return own;
}

void autocompile_release_work_folder()
{
    if (s_work_lock < 0)
        return;
    std::error_code ec;
    // Removed while the lock is still held, so another session's sweep leaves the folder alone
    // until it is gone.
    fs::remove_all(s_work_folder, ec);
    close(s_work_lock);
    s_work_lock = -1;
    s_work_folder.clear();
}

// Compares whole NAME=value entries without regard to case.
int ac_env_compare(const char* a, const char* b) { return strcasecmp(a, b); }

// Accepts exactly "PSX_SHARD_PENDING n=3 of=12", giving 3 and 12; any text after the second number
// is refused. The outputs are written only on success.
int autocompile_parse_pending_line(const char* line, size_t length, u32* pending, u32* total)
{
    size_t at = 0;
    u32 p, t;
    if (!read_literal(line, length, &at, kPendingPrefix) || !read_u32(line, length, &at, &p) ||
        !read_literal(line, length, &at, " of=") || !read_u32(line, length, &at, &t) || at != length)
        return 0;
    *pending = p;
    *total = t;
    return 1;
}

// The three counts must come first and in order; further key=number items may follow and are
// checked but ignored. "PSX_SHARD_RESULT ok=5 failed=1 skipped=2 ms=340" gives 5, 1 and 2. On a
// refusal the outputs stay untouched.
int autocompile_parse_result_line(const char* line, size_t length, u32* ok, u32* failed, u32* skipped)
{
    size_t at = 0;
    u32 o, f, s;
    if (!read_literal(line, length, &at, kResultPrefix) || !read_u32(line, length, &at, &o) ||
        !read_literal(line, length, &at, " failed=") || !read_u32(line, length, &at, &f) ||
        !read_literal(line, length, &at, " skipped=") || !read_u32(line, length, &at, &s))
        return 0;
    while (at < length) {
        const size_t gap = at;
        while (at < length && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r'))
            at++;
        if (at == length)
            break;
        // Catches leftovers of a number too: in "ms=1.5" the value ends after the 1, and ".5"
        // follows without a blank.
        if (at == gap)
            return 0;  // an item must be set apart from the one before
        const size_t key = at;
        while (at < length && (digit(line[at]) || line[at] == '_' || (line[at] >= 'A' && line[at] <= 'Z') ||
                               (line[at] >= 'a' && line[at] <= 'z')))
            at++;
        u32 ignored;
        // The tests run left to right, so the end of the line is checked before the byte is read.
        if (at == key || at >= length || line[at++] != '=' || !read_u32(line, length, &at, &ignored))
            return 0;
    }
    *ok = o;
    *failed = f;
    *skipped = s;
    return 1;
}

// Retry times are compared on this clock, and the monotonic default does not move when the wall
// clock is set.
u64 autocompile_now_ms() { return s_clock ? s_clock() : platform_monotonic_ns() / 1000000; }

void autocompile_set_clock(u64 (*now_ms)()) { s_clock = now_ms; }

u32 autocompile_clean_runs() { return g_autocompile.cleans; }

// A run that is done still counts as busy until autocompile_poll_main or autocompile_finish has
// ended it.
int autocompile_busy() { return g_autocompile.run_state.load() != AUTOCOMPILE_IDLE ? 1 : 0; }

int autocompile_request()
{
    const u64 span = g_overlay_service_calls.host_span_begin();
    const int started = request_run();
    // The span is recorded only for a run that started, so refused requests leave no entry in the
    // timeline.
    if (started)
        g_overlay_service_calls.host_span_end(kHostSpanRunStart, span, 1);
    return started;
}

namespace {

bool protocol_line(const std::string& line)
{
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    return line.rfind("PSX_SHARD_", 0) == 0 || line.rfind("{\"event\":\"result\"", 0) == 0 ||
           line.rfind("{\"event\":\"phase\"", 0) == 0;
}

bool names_a_fault(const std::string& line)
{
    // Lowers ASCII letters only and looks for the words anywhere, so "Errors" matches as well.
    std::string lower = line;
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (const char* word : {"error", "not found", "no such file", "cannot", "fatal"})
        if (lower.find(word) != std::string::npos)
            return true;
    return false;
}

// The first lines of a run's output that say what went wrong (those naming a fault first), at most three.
std::vector<std::string> failure_lines(const std::string& output)
{
    // With faults found, only those are returned: 2 faults among 5 lines give 2 lines, while 5
    // lines without a fault give the first 3.
    std::vector<std::string> all, faults;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty() || protocol_line(line))
            continue;
        // Cut before the search for fault words, so a word beyond byte 200 does not mark the line.
        if (line.size() > 200)
            line = line.substr(0, 200) + "...";
        all.push_back(line);
        if (names_a_fault(line))
            faults.push_back(line);
    }
    std::vector<std::string>& pick = faults.empty() ? all : faults;
    if (pick.size() > 3)
        pick.resize(3);
    return pick;
}

}  // namespace

// With a cause, reports a run that could not start. With an empty one, works out the reason from
// the exit code, the counters and the kept output. It takes `section` itself, so the caller must
// not hold it, and it must come before the next run resets those values.
void autocompile_report_failure(const std::string& cause)
{
    AutocompileState& a = g_autocompile;
    std::string text, said;
    if (!cause.empty()) {
        said = cause;
        text = "kivrel: overlay compile failed: " + cause + "; overlays stay in the interpreter\n";
    } else {
        std::string output;
        {
            std::lock_guard<std::mutex> hold(a.section);
            output.assign(a.head, a.head_len);
        }
        const int code = a.exit_code.load();
        const std::vector<std::string> lines = failure_lines(output);
        u32 failed, parse_fails, dropped;
        int seen;
        {
            std::lock_guard<std::mutex> hold(a.section);
            failed = a.shard_fail;
            seen = a.result_seen;
            parse_fails = a.parse_fails;
            dropped = a.publish_drops + a.load_fails;
        }
        char head[96];
        // The first matching case wins: exit 0 with a result line, 2 failed modules and 1
        // unreadable line prints "exit 0, 2 modules failed". The last branch is left for modules
        // dropped or not loaded.
        if (code < 0)
            std::snprintf(head, sizeof head, "ended by a signal");
        else if (code != 0)
            std::snprintf(head, sizeof head, "exit %d", code);
        else if (!seen)
            std::snprintf(head, sizeof head, "exit 0 without a result line");
        else if (failed)
            std::snprintf(head, sizeof head, "exit 0, %u module%s failed", failed, failed == 1 ? "" : "s");
        else if (parse_fails)
            std::snprintf(head, sizeof head, "exit 0, %u unreadable output line%s", parse_fails,
                          parse_fails == 1 ? "" : "s");
        else
            std::snprintf(head, sizeof head, "exit 0, %u announced module%s not taken in", dropped,
                          dropped == 1 ? "" : "s");
        said = head;
        text = std::string("kivrel: overlay compile failed (") + head + "); overlays stay in the interpreter" +
               (lines.empty() ? "" : ":") + "\n";
        for (const std::string& line : lines) {
            said += "\n" + line;
            text += "  " + line + "\n";
        }
    }
    // A failure worded like the one last printed is not repeated, so retries that keep failing the
    // same way do not fill the log or raise the notice again.
    if (said == a.failure_said)
        return;
    a.failure_said = said;
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    a.notice = "Overlay compile failed: see the log";
}

// Hands the notice out once: it is cleared even when `capacity` cut it short.
int autocompile_take_notice(char* out, size_t capacity)
{
    AutocompileState& a = g_autocompile;
    if (a.notice.empty() || !out || capacity == 0)
        return 0;
    std::snprintf(out, capacity, "%s", a.notice.c_str());
    a.notice.clear();
    return 1;
}

void autocompile_note_failure()
{
    AutocompileState& a = g_autocompile;
    a.fails++;
    // Stops growing at 31, long after the delay has reached its limit.
    if (a.consecutive_fails <= 30)
        a.consecutive_fails++;
    // Failures in a row wait 1, 2, 4 seconds and so on; the ninth gives 256 s, and from the tenth
    // on the limit of 300 s applies. The cap of 18 keeps the shifted value well within 64 bits.
    const u32 shift = std::min<u32>(a.consecutive_fails - 1, 18);
    a.retry_not_before_ms = autocompile_now_ms() + std::min<u64>(1000ull << shift, 300000);
    // The long warning comes at the third failure in a row, and the flag keeps it from being
    // printed a second time.
    if (a.consecutive_fails < 3 || a.reported)
        return;
    a.reported = true;
    const int code = a.exit_code.load();
    autocompile_set_degraded("overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled "
                             "to native code, so overlay execution stays in the interpreter. Check [runtime] "
                             "overlay_autocompile_cmd in game.toml: every path in it must resolve from the process "
                             "working directory.",
                             a.consecutive_fails, code);
    std::string tail;
    {
        std::lock_guard<std::mutex> hold(a.section);
        // The newest 8191 bytes at most are copied, so the printing is done without the lock.
        const size_t n = std::min<size_t>(a.tail_len, 8191);
        tail.assign(a.tail + a.tail_len - n, n);
    }
    const char* end = "";
    if (tail.empty())
        tail = "    (no output captured)\n";
    else if (tail.back() != '\n')
        end = "\n";
    std::printf("kivrel: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n  Nothing is "
                "being compiled to native code, so overlay execution stays in the interpreter and\n  frame times "
                "will be far worse than this build is capable of.\n  Check [runtime] overlay_autocompile_cmd in "
                "game.toml: every path in it must resolve from the\n  process working directory, and the recompiler "
                "and tools/compile_overlays.py it names must exist.\n  Last compiler output:\n%s%s",
                a.consecutive_fails, code, tail.c_str(), end);
    std::fflush(stdout);
}

// Stops a run without counting a failure. The stop flag ends the publish thread, and killing the
// group ends the child's output, on which the watch thread would otherwise keep waiting.
void autocompile_shutdown()
{
    AutocompileState& a = g_autocompile;
    if (!a.section_ready)
        return;
    PlatformChild running;
    {
        std::lock_guard<std::mutex> hold(a.section);
        a.publish_stop = true;
        a.publish_cv.notify_all();
        running = a.child;
    }
    platform_child_kill_group(running);
    if (a.publish_thread.joinable())
        a.publish_thread.join();
    if (a.watch_thread.joinable())
        a.watch_thread.join();
    // Only after both joins: until then the watch thread can still add to `waiting`, and a module
    // being prepared would make this call refuse.
    publish_discard_all();
    // The child has been killed and its watch thread joined before its temporary folder is taken
    // away.
    autocompile_release_work_folder();
    a.run_state.store(AUTOCOMPILE_IDLE);
}
