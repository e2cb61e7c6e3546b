#include "debug/debug_server.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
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
#include "platform/clock.h"
#include "platform/loopback_listener.h"

namespace {

constexpr size_t kRequestSize = 8192;  // a line of at most 8,191 bytes and its NUL
constexpr u64 kReplyStart = 65536;
constexpr u64 kReplyMax = 64ull << 20;
// The reply memory held for all clients together: as much as the largest reply, so that one still goes
// out to a client alone, while clients that do not read cannot make the program grow by more. Past it,
// the clients holding the most are dropped at once.
constexpr size_t kHeldRepliesMax = kReplyMax;
constexpr size_t kSendChunk = 1u << 20;
constexpr int kWaitSliceMs = 200;  // how soon the I/O thread notices a shutdown
// Connections served at once; the listen backlog holds as many more. When all are taken, the oldest
// one that has not sent its line for a while makes room, so silent connections cannot lock a tool out.
constexpr int kMaxConnections = 64;
constexpr int kListenBacklog = kMaxConnections;
constexpr int kEvictAfterMs = 250;
constexpr int kCloseDrainMs = 100;      // unread bytes of the peer are drained this long before the close
constexpr int kShutdownFlushMs = 2000;  // replies still going out when the server stops get this long
// The I/O thread's own replies, each with the id of the request it answers, as every reply has.
const char kPong[] = "{\"id\":%d,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
const char kBusy[] = "{\"id\":%d,\"ok\":false,\"err\":\"emu busy or frozen\"}\n";

// One connection, owned by the I/O thread: it reads its line, waits for the emulation thread's reply,
// sends it, then drains the peer for a moment and closes.
struct Connection {
    enum Phase { kFree, kReading, kWaiting, kSending, kDraining };
    Phase phase = kFree;
    int fd = -1;
    u64 id = 0;
    int request_id = 0;  // the id its line carries, for the replies the I/O thread writes itself
    u64 accepted_ns = 0;
    u64 deadline_ns = 0;  // reading: the line's; waiting: the busy reply's; sending: the stall's; draining: the close
    u64 send_start_ns = 0;
    size_t fill = 0;
    size_t sent = 0;
    std::string out;
    char line[kRequestSize];
};

// A request line the I/O thread posted, and the reply the emulation thread handed back, each naming the
// connection it belongs to: a reply goes only to the client whose line it answers.
struct Posted {
    u64 connection;
    std::string line;
};
struct Reply {
    u64 connection;
    std::string text;
};

int s_port = 4370;
LoopbackListener s_listen;
int s_listen_err = 0;
std::atomic<int> s_io_running{0};
// Never destroyed: a process that ends while the server runs (a signal, a fatal halt) must not meet a
// joinable thread in a destructor, which would abort it.
std::thread* s_io_thread = nullptr;
LoopbackWaker s_waker;
std::mutex s_io_mutex;
// Guarded by s_io_mutex: the posted lines in arrival order (one a connection at most), the replies the
// I/O thread has yet to take, and the connection whose request is running (0 none).
std::deque<Posted> s_posted;
std::deque<Reply> s_replies;
u64 s_running_connection = 0;
bool s_hand_off_ready = false;  // the I/O thread exists; polls serve requests
bool s_in_command = false;
std::string s_reply;  // the reply of the running command, written by the emulation thread only
std::atomic<u64> s_tcp_send_stall_ms{0};
std::atomic<int> s_tcp_drops{0};
std::atomic<int> s_line_deadline_ms{5000};
std::atomic<int> s_reply_wait_ms{30000};
// A client that takes no byte of its reply for this long is dropped, so a tool that stopped reading
// holds nothing but its own connection.
std::atomic<int> s_send_stall_ms{15000};
Connection s_connections[kMaxConnections];
u64 s_next_connection = 0;

void append_reply(const char* text, size_t length)
{
    const u64 need = s_reply.size() + length + 2;  // the line feed, and the NUL the buffer always had
    if (need > kReplyMax)
        return;
    if (need > s_reply.capacity()) {
        u64 cap = s_reply.capacity() < kReplyStart ? kReplyStart : s_reply.capacity();
        while (cap < need)
            cap *= 2;
        try {
            s_reply.reserve(cap < kReplyMax ? cap : kReplyMax);
        } catch (const std::bad_alloc&) {
            return;
        }
    }
    s_reply.append(text, length);
    s_reply.push_back('\n');
}

u64 ms_from_now(int ms) { return platform_monotonic_ns() + static_cast<u64>(ms) * 1000000u; }

// One of the I/O thread's replies above, with the connection's request id.
std::string io_reply(const char* format, int request_id)
{
    char text[96];
    const int n = std::snprintf(text, sizeof text, format, request_id);
    return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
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

void connection_free(Connection& c)
{
    c.phase = Connection::kFree;
    c.fd = -1;
    c.out.clear();
    c.out.shrink_to_fit();
}

void connection_abort(Connection& c)
{
    loopback_abort(c.fd);
    connection_free(c);
}

// The reply (possibly empty) is all the connection will get: sent, then the connection closes.
void connection_reply(Connection& c, std::string text)
{
    c.out = std::move(text);
    c.sent = 0;
    c.phase = Connection::kSending;
    c.send_start_ns = platform_monotonic_ns();
    c.deadline_ns = ms_from_now(s_send_stall_ms.load());
}

void connection_finish_send(Connection& c)
{
    s_tcp_send_stall_ms += (platform_monotonic_ns() - c.send_start_ns) / 1000000u;
    c.out.clear();
    c.out.shrink_to_fit();
    loopback_shut_write(c.fd);
    c.phase = Connection::kDraining;
    c.deadline_ns = ms_from_now(kCloseDrainMs);
}

// A complete line: answered here (a ping), closed (an empty line) or posted to the emulation thread.
void connection_line_done(Connection& c)
{
    if (c.fill > 0 && c.line[c.fill - 1] == '\r')
        --c.fill;
    c.line[c.fill] = '\0';
    if (c.fill == 0) {
        connection_reply(c, std::string());
        return;
    }
    c.request_id = debug_request_id(c.line);
    if (is_ping(c.line)) {
        connection_reply(c, io_reply(kPong, c.request_id));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        s_posted.push_back({c.id, std::string(c.line, c.fill)});
    }
    c.phase = Connection::kWaiting;
    c.deadline_ns = ms_from_now(s_reply_wait_ms.load());
}

void connection_read(Connection& c)
{
    const long n = loopback_recv(c.fd, c.line + c.fill, kRequestSize - 1 - c.fill, 0);
    if (n < 0 && errno == ETIMEDOUT)
        return;
    if (n <= 0) {
        connection_abort(c);  // the peer closed or failed before its line was whole
        return;
    }
    const size_t before = c.fill;
    c.fill += static_cast<size_t>(n);
    if (const char* lf = static_cast<const char*>(std::memchr(c.line + before, '\n', c.fill - before))) {
        c.fill = static_cast<size_t>(lf - c.line);
        connection_line_done(c);
    } else if (c.fill >= kRequestSize - 1) {
        connection_line_done(c);  // 8,191 bytes without a line feed are the line
    }
}

void connection_send(Connection& c)
{
    while (c.sent < c.out.size()) {
        size_t piece = c.out.size() - c.sent;
        if (piece > kSendChunk)
            piece = kSendChunk;
        const long n = loopback_send_some(c.fd, c.out.data() + c.sent, piece);
        if (n < 0) {
            connection_abort(c);
            return;
        }
        if (n == 0)
            return;  // the socket is full: the wait says when it takes more
        c.sent += static_cast<size_t>(n);
        c.deadline_ns = ms_from_now(s_send_stall_ms.load());
    }
    connection_finish_send(c);
}

void connection_drain(Connection& c)
{
    char sink[4096];
    const long n = loopback_recv(c.fd, sink, sizeof sink, 0);
    if (n > 0 || (n < 0 && errno == ETIMEDOUT))
        return;
    connection_abort(c);
}

// A client whose reply did not come in time gets the busy line; its line is not run later, since the
// tool has been told it failed.
void connection_give_up(Connection& c)
{
    {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        for (auto it = s_posted.begin(); it != s_posted.end(); ++it) {
            if (it->connection == c.id) {
                s_posted.erase(it);
                break;
            }
        }
    }
    connection_reply(c, io_reply(kBusy, c.request_id));
}

// The reply bytes the server holds for a connection: its buffer, until the last byte went out.
size_t connection_held(const Connection& c) { return c.phase == Connection::kSending ? c.out.capacity() : 0; }

void connection_drop_unread(Connection& c, const char* why)
{
    ++s_tcp_drops;
    std::printf("kivrel: debug server dropped a client %s (%zu of %zu bytes sent)\n", why, c.sent, c.out.size());
    std::fflush(stdout);
    s_tcp_send_stall_ms += (platform_monotonic_ns() - c.send_start_ns) / 1000000u;
    connection_abort(c);
}

// While the replies held for all clients pass their bound, the client holding the most (which is past
// its even share of the bound) is dropped, the one that has waited longest first among equals.
void drop_past_share()
{
    for (;;) {
        size_t held = 0;
        Connection* most = nullptr;
        for (Connection& c : s_connections) {
            const size_t mine = connection_held(c);
            held += mine;
            if (mine && (!most || mine > connection_held(*most) ||
                         (mine == connection_held(*most) && c.send_start_ns < most->send_start_ns)))
                most = &c;
        }
        if (held <= kHeldRepliesMax || !most)
            return;
        connection_drop_unread(*most, "past its share of the reply memory");
    }
}

void connection_deadline(Connection& c)
{
    switch (c.phase) {
    case Connection::kReading:
        connection_abort(c);  // silent past its deadline: closed without a reply
        break;
    case Connection::kWaiting:
        connection_give_up(c);
        break;
    case Connection::kSending:
        connection_drop_unread(c, "that did not read its reply");
        break;
    default:
        connection_abort(c);
        break;
    }
}

// The replies the emulation thread handed back, to their connections; a reply whose client is gone is
// dropped.
void take_replies()
{
    std::deque<Reply> ready;
    {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        ready.swap(s_replies);
    }
    for (Reply& r : ready) {
        for (Connection& c : s_connections) {
            if (c.phase == Connection::kWaiting && c.id == r.connection) {
                connection_reply(c, std::move(r.text));
                connection_send(c);
                drop_past_share();
                break;
            }
        }
    }
}

int connections_in_use()
{
    int n = 0;
    for (const Connection& c : s_connections)
        n += c.phase != Connection::kFree;
    return n;
}

// Room for one more connection: a free slot, or the oldest one still reading its line after a while.
Connection* connection_slot()
{
    Connection* oldest = nullptr;
    for (Connection& c : s_connections) {
        if (c.phase == Connection::kFree)
            return &c;
        if (c.phase == Connection::kReading && (!oldest || c.accepted_ns < oldest->accepted_ns))
            oldest = &c;
    }
    if (!oldest || platform_monotonic_ns() - oldest->accepted_ns < static_cast<u64>(kEvictAfterMs) * 1000000u)
        return nullptr;
    connection_abort(*oldest);
    return oldest;
}

void accept_connections()
{
    for (;;) {
        Connection* c = connection_slot();
        if (!c)
            return;
        const int fd = loopback_accept(&s_listen, 0);
        if (fd < 0)
            return;
        c->phase = Connection::kReading;
        c->fd = fd;
        c->id = ++s_next_connection;
        c->accepted_ns = platform_monotonic_ns();
        c->deadline_ns = ms_from_now(s_line_deadline_ms.load());
        c->fill = 0;
        c->sent = 0;
        c->request_id = 0;
    }
}

void io_thread_main()
{
    LoopbackWaitItem items[kMaxConnections + 2];
    Connection* owners[kMaxConnections + 2];
    u64 stop_deadline = 0;
    for (;;) {
        const bool stopping = !s_io_running;
        take_replies();
        if (stopping) {
            if (!stop_deadline)
                stop_deadline = ms_from_now(kShutdownFlushMs);
            // Only the replies already going out are finished.
            for (Connection& c : s_connections)
                if (c.phase == Connection::kReading || c.phase == Connection::kWaiting ||
                    (c.phase != Connection::kFree && platform_monotonic_ns() >= stop_deadline))
                    connection_abort(c);
            if (connections_in_use() == 0)
                break;
        }
        const u64 now = platform_monotonic_ns();
        u64 next = now + static_cast<u64>(kWaitSliceMs) * 1000000u;
        int n = 0;
        items[n] = LoopbackWaitItem{s_waker.read_fd, true, false, false};
        owners[n++] = nullptr;
        const bool room = connections_in_use() < kMaxConnections;
        int listener_at = -1;
        if (!stopping && room) {
            listener_at = n;
            items[n] = LoopbackWaitItem{s_listen.fd, true, false, false};
            owners[n++] = nullptr;
        }
        for (Connection& c : s_connections) {
            if (c.phase == Connection::kFree)
                continue;
            if (now >= c.deadline_ns) {
                connection_deadline(c);
                if (c.phase == Connection::kFree)
                    continue;
            }
            if (c.deadline_ns < next)
                next = c.deadline_ns;
            if (c.phase == Connection::kWaiting)
                continue;  // nothing to read or write until its reply comes
            items[n] = LoopbackWaitItem{c.fd, c.phase != Connection::kSending, c.phase == Connection::kSending, false};
            owners[n++] = &c;
        }
        // With every slot taken the listener is looked at again only when one may have freed.
        if (!stopping && !room && next > now + 20000000u)
            next = now + 20000000u;
        const int wait_ms = next > now ? static_cast<int>((next - now + 999999u) / 1000000u) : 0;
        loopback_wait(items, n, wait_ms);
        if (items[0].ready)
            loopback_wake_clear(&s_waker);
        if (!stopping && (listener_at < 0 || items[listener_at].ready))
            accept_connections();
        for (int i = 0; i < n; ++i) {
            Connection* c = owners[i];
            if (!c || !items[i].ready || c->phase == Connection::kFree)
                continue;
            if (c->phase == Connection::kReading)
                connection_read(*c);
            else if (c->phase == Connection::kSending)
                connection_send(*c);
            else if (c->phase == Connection::kDraining)
                connection_drain(*c);
        }
    }
    for (Connection& c : s_connections)
        if (c.phase != Connection::kFree)
            connection_abort(c);
}

// Hands the running command's reply to the I/O thread; false when its client is no longer waited for.
void hand_reply(u64 connection, std::string text)
{
    {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        if (s_running_connection != connection)
            return;
        s_running_connection = 0;
        s_replies.push_back({connection, std::move(text)});
    }
    loopback_wake(&s_waker);
}

// The request that a poll copied out: run on the emulation thread with lockstep recording suspended.
void run_request(const char* request)
{
    if (!request[0])
        return;  // an empty line is answered by closing the connection
    bool object = false;
    if (!debug_request_parse_ok(request, &object) && object) {
        send_error(0, "bad request");  // a broken object has no id to echo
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

// A process that ends without the session's shutdown (a signal's grace run out, which ends it with a quick
// exit, or a fatal halt) stops the I/O thread before the connections and queues it uses are destroyed, and
// removes its connection file.
void stop_at_exit()
{
    if (s_io_thread) {
        s_io_running = 0;
        loopback_wake(&s_waker);
        s_io_thread->join();
        delete s_io_thread;
        s_io_thread = nullptr;
    }
    debug_access_withdraw();
}

}  // namespace

void debug_server_set_deadlines(int line_ms, int reply_ms, int stall_ms)
{
    if (stall_ms > 0)
        s_send_stall_ms = stall_ms;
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
    const int err =
        loopback_listen(&s_listen, s_port == kDebugServerAnyPort ? 0 : static_cast<u16>(s_port), kListenBacklog);
    if (err) {
        s_listen_err = err;
        std::printf("kivrel: debug server bind(%d) FAILED\n", s_port == kDebugServerAnyPort ? 0 : s_port);
        if (debug_access_folder_held())
            std::printf("kivrel: another debug server holds %s; it is left alone\n", debug_access_file_path());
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
    if (debug_output_server_path(kDebugConnectionFile, &connection_file, nullptr))
        diag_rings_set_output_folder(std::filesystem::path(connection_file).parent_path().c_str());
    std::printf("kivrel: debug server LISTENING on 127.0.0.1:%d\n", s_port);
    std::fflush(stdout);
    // The phase sampler runs until the process ends; it only counts into its own tables.
    try {
        std::thread(phase_sampler_main).detach();
    } catch (const std::system_error&) {
        std::printf("kivrel: debug server phase sampler thread FAILED\n");
    }
    try {
        s_reply.reserve(kReplyStart);
    } catch (const std::bad_alloc&) {
    }
    if (loopback_waker_open(&s_waker)) {
        s_io_running = 1;
        try {
            s_io_thread = new std::thread(io_thread_main);
            s_hand_off_ready = true;
        } catch (const std::exception&) {
            s_io_running = 0;
        }
    }
    std::atexit(stop_at_exit);
    std::at_quick_exit(stop_at_exit);
    debug_startup_after_listen();
}

void debug_server_poll()
{
    starvation_watchdog_heartbeat();
    if (!s_hand_off_ready || s_in_command)
        return;
    static char request[kRequestSize];
    u64 connection = 0;
    {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        // One reply at a time waits for the I/O thread: the next request runs once that one is taken, so
        // that the replies of clients that do not read pile up only where their bound holds them.
        if (s_posted.empty() || !s_replies.empty())
            return;
        const Posted& next = s_posted.front();
        const size_t n = next.line.size() < kRequestSize - 1 ? next.line.size() : kRequestSize - 1;
        std::memcpy(request, next.line.data(), n);
        request[n] = '\0';
        connection = next.connection;
        s_running_connection = connection;
        s_posted.pop_front();
    }
    s_reply.clear();
    s_in_command = true;
    run_request(request);
    s_in_command = false;
    // The reply leaves with its buffer; the next command starts a fresh one.
    std::string text;
    text.swap(s_reply);
    hand_reply(connection, std::move(text));
}

bool debug_server_run_row(const DebugCommand& row, const char* request, std::string* reply)
{
    if (s_hand_off_ready || s_listen.fd >= 0 || s_in_command || !request || !reply)
        return false;
    s_reply.clear();
    s_in_command = true;
    row.handler(debug_request_id(request), request);
    s_in_command = false;
    reply->swap(s_reply);
    s_reply.clear();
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
int debug_server_get_tcp_drops() { return s_tcp_drops; }

void debug_server_shutdown()
{
    if (s_io_thread && s_in_command) {
        // A quit's reply so far reaches its client, handed over before the I/O thread is told to stop;
        // what the handler appends later goes nowhere.
        u64 running = 0;
        {
            std::lock_guard<std::mutex> lock(s_io_mutex);
            running = s_running_connection;
        }
        if (running)
            hand_reply(running, s_reply);
    }
    s_io_running = 0;
    if (s_io_thread) {
        loopback_wake(&s_waker);
        s_io_thread->join();
        delete s_io_thread;
        s_io_thread = nullptr;
    }
    s_hand_off_ready = false;
    loopback_listener_close(&s_listen);
    debug_access_withdraw();
}
