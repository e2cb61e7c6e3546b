#include "debug/debug_server.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/diag_rings.h"
#include "debug/debug_access.h"
#include "debug/debug_output.h"
#include "debug/debug_request.h"
#include "debug/debug_startup.h"
#include "debug/overrides.h"
#include "debug/phase_sampler.h"
#include "execution/freeze_watchdog.h"
#include "execution/lockstep.h"
#include "framegen/present_image_ring.h"
#include "platform/clock.h"
#include "platform/loopback_listener.h"

namespace {

constexpr size_t kRequestSize = 8192;  // a line of at most 8,191 bytes and its NUL
constexpr u64 kReplyStart = 65536;
constexpr u64 kReplyMax = 64ull << 20;
constexpr size_t kSendChunk = 1u << 20;
constexpr int kSendDeadlineMs = 15000;
constexpr int kWaitSliceMs = 200;  // how soon the I/O thread notices a shutdown
const char kPong[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
const char kBusy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";

enum IoState { kIdle = 0, kPosted = 1, kReplied = 2 };

int s_port = 4370;
LoopbackListener s_listen;
int s_listen_err = 0;
std::atomic<int> s_io_running{0};
std::thread s_io_thread;
std::mutex s_io_mutex;
std::condition_variable s_io_resp_cv;
bool s_hand_off_ready = false;  // the I/O thread and the reply buffer exist; polls serve requests
char s_io_req[kRequestSize];
int s_io_state = kIdle;
// Each posted line gets its number: a reply is handed to the client whose line it answers, never to a
// client that posted while an older request was still running (that one runs at the next poll).
u64 s_io_req_seq = 0;
bool s_in_command = false;
char* s_resp_buf = nullptr;
u64 s_resp_len = 0;
u64 s_resp_cap = 0;
std::atomic<u64> s_tcp_send_stall_ms{0};
std::atomic<int> s_line_deadline_ms{5000};
std::atomic<int> s_reply_wait_ms{30000};

void append_reply(const char* text, size_t length)
{
    const u64 need = s_resp_len + length + 2;
    if (need > s_resp_cap) {
        u64 cap = s_resp_cap ? s_resp_cap : kReplyStart;
        while (cap < need)
            cap *= 2;
        if (cap > kReplyMax)
            return;
        char* grown = static_cast<char*>(std::realloc(s_resp_buf, cap));
        if (!grown)
            return;
        s_resp_buf = grown;
        s_resp_cap = cap;
    }
    std::memcpy(s_resp_buf + s_resp_len, text, length);
    s_resp_buf[s_resp_len + length] = '\n';
    s_resp_buf[s_resp_len + length + 1] = '\0';
    s_resp_len += length + 1;
}

void send_all_blocking(int fd, const char* data, u64 length)
{
    const u64 start = platform_monotonic_ns();
    loopback_send_all(fd, data, length, kSendChunk, kSendDeadlineMs, starvation_watchdog_heartbeat);
    s_tcp_send_stall_ms += (platform_monotonic_ns() - start) / 1000000u;
}

// Reads one line of the connection into `line` (at most 8,191 bytes, NUL-terminated, without its line
// feed and a carriage return before it). False when the peer closed or failed, the line's deadline passed
// or the server stops: the connection is then closed with no reply.
bool read_line(int fd, char* line)
{
    const u64 deadline = platform_monotonic_ns() + static_cast<u64>(s_line_deadline_ms.load()) * 1000000u;
    size_t fill = 0;
    for (;;) {
        if (!s_io_running)
            return false;
        const u64 now = platform_monotonic_ns();
        if (now >= deadline)
            return false;
        const u64 left_ms = (deadline - now + 999999u) / 1000000u;
        const int wait = static_cast<int>(left_ms < kWaitSliceMs ? left_ms : kWaitSliceMs);
        const long n = loopback_recv(fd, line + fill, kRequestSize - 1 - fill, wait);
        if (n < 0 && errno == ETIMEDOUT)
            continue;
        if (n <= 0)
            return false;
        const size_t before = fill;
        fill += static_cast<size_t>(n);
        line[fill] = '\0';
        if (char* lf = static_cast<char*>(std::memchr(line + before, '\n', fill - before))) {
            *lf = '\0';
            fill = static_cast<size_t>(lf - line);
            break;
        }
        if (fill >= kRequestSize - 1)
            break;  // 8,191 bytes without a line feed are the line
    }
    if (fill > 0 && line[fill - 1] == '\r')
        line[fill - 1] = '\0';
    return true;
}

// A ping is answered here, without the emulation thread, so a tool can tell a stalled game from a gone one.
bool is_ping(const char* line)
{
    char name[64];
    bool object = false;
    if (!debug_request_parse_ok(line, &object) || !object)
        return false;
    debug_request_command(line, name, sizeof name);
    return std::strcmp(name, "ping") == 0;
}

void serve_connection(int fd)
{
    static char line[kRequestSize];
    if (!read_line(fd, line))
        return;
    if (is_ping(line)) {
        send_all_blocking(fd, kPong, sizeof kPong - 1);
        return;
    }
    std::unique_lock<std::mutex> lock(s_io_mutex);
    std::snprintf(s_io_req, sizeof s_io_req, "%s", line);
    const u64 seq = ++s_io_req_seq;
    s_io_state = kPosted;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(s_reply_wait_ms.load());
    while (s_io_state != kReplied && s_io_running && s_io_req_seq == seq) {
        if (s_io_resp_cv.wait_until(lock, give_up) == std::cv_status::timeout && s_io_state != kReplied)
            break;
    }
    if (s_io_state == kReplied) {
        if (s_resp_len)
            send_all_blocking(fd, s_resp_buf, s_resp_len);
        s_io_state = kIdle;
    } else {
        send_all_blocking(fd, kBusy, sizeof kBusy - 1);
    }
}

void io_thread_main()
{
    while (s_io_running) {
        const int fd = loopback_accept(&s_listen, kWaitSliceMs);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        serve_connection(fd);
        loopback_close(fd);
    }
}

// The request that a poll copied out: run on the emulation thread with lockstep recording suspended.
void run_request(const char* request)
{
    if (!request[0])
        return;  // an empty line is answered by closing the connection
    bool object = false;
    if (!debug_request_parse_ok(request, &object) && object) {
        send_error(0, "bad request");
        return;
    }
    char name[64];
    debug_request_command(request, name, sizeof name);
    const int id = debug_request_id(request);
    if (!debug_access_allowed(name, request)) {
        send_error(id, "bad token");
        return;
    }
    const DebugCommand* row = debug_command_find(name);
    if (!row) {
        send_error(id, "unknown command");
        return;
    }
    ls_suppress_begin();
    row->handler(id, request);
    ls_suppress_end();
}

}  // namespace

void debug_server_set_deadlines(int line_ms, int reply_ms)
{
    if (line_ms > 0)
        s_line_deadline_ms = line_ms;
    if (reply_ms > 0)
        s_reply_wait_ms = reply_ms;
}

void debug_server_init(int port)
{
    if (s_hand_off_ready || s_listen.fd >= 0)
        return;  // one server a process
    if (port > 0)
        s_port = port;
    g_debug_overrides_live = 1;
    debug_startup_early_switches();
    if (!debug_access_prepare()) {
        s_listen_err = EACCES;
        return;
    }
    const int err = loopback_listen(&s_listen, s_port == kDebugServerAnyPort ? 0 : static_cast<u16>(s_port), 16);
    if (err) {
        s_listen_err = err;
        std::printf("kivrel: debug server bind(%d) FAILED\n", s_port == kDebugServerAnyPort ? 0 : s_port);
        std::fflush(stdout);
        return;
    }
    s_port = s_listen.port;
    if (!debug_access_publish(static_cast<u16>(s_port))) {
        loopback_listener_close(&s_listen);
        s_listen_err = EACCES;
        return;
    }
    // The core's named outputs (the cycle-profile CSV, the event-ring dump) land beside the server's own.
    std::string connection_file;
    if (debug_output_path("debug_server.json", &connection_file, nullptr))
        diag_rings_set_output_folder(std::filesystem::path(connection_file).parent_path().c_str());
    // Its clients read back what was shown, so the presents keep thumbnails from now on.
    present_image_ring_keep_history(1);
    std::printf("kivrel: debug server LISTENING on 127.0.0.1:%d\n", s_port);
    std::fflush(stdout);
    // The phase sampler runs until the process ends; it only counts into its own tables.
    try {
        std::thread(phase_sampler_main).detach();
    } catch (const std::system_error&) {
        std::printf("kivrel: debug server phase sampler thread FAILED\n");
    }
    s_resp_buf = static_cast<char*>(std::malloc(kReplyStart));
    if (s_resp_buf) {
        s_resp_cap = kReplyStart;
        s_io_running = 1;
        try {
            s_io_thread = std::thread(io_thread_main);
            s_hand_off_ready = true;
        } catch (const std::system_error&) {
            s_io_running = 0;
        }
    }
    debug_startup_after_listen();
}

void debug_server_poll()
{
    starvation_watchdog_heartbeat();
    if (!s_hand_off_ready || s_in_command)
        return;
    static char request[kRequestSize];
    u64 seq = 0;
    {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        if (s_io_state != kPosted)
            return;
        std::memcpy(request, s_io_req, sizeof request);
        seq = s_io_req_seq;
    }
    s_resp_len = 0;
    if (s_resp_buf)
        s_resp_buf[0] = '\0';
    s_in_command = true;
    run_request(request);
    s_in_command = false;
    std::lock_guard<std::mutex> lock(s_io_mutex);
    if (s_io_state == kPosted && s_io_req_seq == seq) {
        s_io_state = kReplied;
        s_io_resp_cv.notify_all();
    }
}

bool debug_server_run_row(const DebugCommand& row, const char* request, std::string* reply)
{
    if (s_hand_off_ready || s_listen.fd >= 0 || s_in_command || !request || !reply)
        return false;
    s_resp_len = 0;
    s_in_command = true;
    row.handler(debug_request_id(request), request);
    s_in_command = false;
    reply->assign(s_resp_buf ? s_resp_buf : "", s_resp_len);
    s_resp_len = 0;
    return true;
}

void debug_server_send_line(const char* text)
{
    if (!s_in_command || !text)
        return;
    append_reply(text, std::strlen(text));
}

void debug_server_send_fmt(const char* fmt, ...)
{
    if (!s_in_command || !fmt)
        return;
    // Static, not on the stack: handlers may run on a guest fiber's small stack.
    static char s_line[65536];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(s_line, sizeof s_line, fmt, args);
    va_end(args);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof s_line) {
        append_reply(s_line, static_cast<size_t>(n));
        return;
    }
    char* big = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    if (!big)
        return;
    va_start(args, fmt);
    std::vsnprintf(big, static_cast<size_t>(n) + 1, fmt, args);
    va_end(args);
    append_reply(big, static_cast<size_t>(n));
    std::free(big);
}

void debug_server_get_status(int* listening, u32* port, int* last_error)
{
    if (listening)
        *listening = s_listen.fd >= 0 ? 1 : 0;
    if (port)
        *port = static_cast<u32>(s_port == kDebugServerAnyPort ? 0 : s_port);
    if (last_error)
        *last_error = s_listen_err;
}

int debug_server_is_connected() { return 0; }
u64 debug_server_get_tcp_stall_ms() { return s_tcp_send_stall_ms; }
int debug_server_get_tcp_drops() { return 0; }

void debug_server_shutdown()
{
    s_io_running = 0;
    if (s_io_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(s_io_mutex);
            if (s_in_command && s_io_state == kPosted)
                s_io_state = kReplied;  // a quit's reply so far reaches its client
            s_io_resp_cv.notify_all();
        }
        s_io_thread.join();
    }
    s_hand_off_ready = false;
    loopback_listener_close(&s_listen);
    debug_access_withdraw();
}
