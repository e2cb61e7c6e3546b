// Bytes from the fuzzer sent to the debug server over a real loopback connection, as a tool's would be:
// the server's own I/O thread frames them into a line (at most 8,191 bytes, a carriage return before the
// line feed dropped), answers a ping itself and posts the rest to this thread, which polls as the
// emulation thread does. The server knows one row of its own here, which answers with the size of the
// request it got, so that the seeds (which carry the session's token) reach the hand-off without any of the
// program's commands running. Whatever the bytes, the connection ends within two seconds; a line gets an
// answer that begins with its request's id; a connection closed before its line feed, or an empty line,
// gets no byte.
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug/debug_output.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "fuzz/fuzz_scratch.h"

namespace KV_TEST_FILE {

// The token the seeds carry.
const char kToken[] = "fuzzfuzzfuzzfuzzfuzzfuzzfuzzfuzz";

void row_echo(int id, const char* request)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"bytes\":%zu}", id, std::strlen(request));
}

const DebugCommand kRows[] = {{"echo", row_echo}, {nullptr, nullptr}};

int server_port()
{
    static const int port = [] {
        setenv("PSX_DEBUG_TOKEN", kToken, 1);
        debug_output_set_folder(fuzz_scratch_folder().c_str());
        debug_server_add_commands(kRows);
        debug_server_set_deadlines(2000, 2000, 2000);
        debug_server_init(kDebugServerAnyPort);
        int listening = 0;
        u32 bound = 0;
        debug_server_get_status(&listening, &bound, nullptr);
        if (!listening)
            std::abort();
        return static_cast<int>(bound);
    }();
    return port;
}

// A connection to the server. A machine short of local ports for a moment (other programs' connections)
// is waited out for a while; a server that refuses is a finding.
int connect_to(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u16>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int tries = 0;; ++tries) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        const int error = errno;
        if (fd >= 0)
            close(fd);
        if ((error != EADDRNOTAVAIL && error != EAGAIN && error != EINTR) || tries >= 200) {
            std::fprintf(stderr, "fuzz_debug_framing: connect: %s\n", std::strerror(error));
            std::abort();
        }
        usleep(10000);
    }
}

// Closed with a reset once the reply is read, as a tool that aborts would: the server has closed its side
// already, and neither end keeps the connection's address in its wait after a close, which at thousands
// of connections a second would use up the machine's local ports.
void close_at_once(int fd)
{
    const linger now{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    close(fd);
}

// What the server takes for the line of these bytes, as a C text (the server reads it up to a NUL); false
// when the bytes end before a line does.
bool line_of(const unsigned char* data, size_t size, std::string* line)
{
    const void* lf = std::memchr(data, '\n', size < 8191 ? size : 8191);
    size_t n = lf ? static_cast<size_t>(static_cast<const unsigned char*>(lf) - data) : 8191;
    if (!lf && size < 8191)
        return false;
    if (n > 0 && data[n - 1] == '\r')
        --n;
    *line = std::string(reinterpret_cast<const char*>(data), n).c_str();
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const int fd = connect_to(server_port());
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;  // the server closed after a whole line, with the rest unread
        sent += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        if (std::chrono::steady_clock::now() > deadline)
            std::abort();  // the connection did not end in time
        debug_server_poll();
        // The I/O thread reads, posts and sends on its own: this thread only yields to it between polls
        // (a wait of a millisecond a turn would be most of a run).
        pollfd item{fd, POLLIN, 0};
        if (poll(&item, 1, 0) <= 0) {
            sched_yield();
            continue;
        }
        char piece[4096];
        const ssize_t n = recv(fd, piece, sizeof piece, 0);
        if (n <= 0)
            break;
        reply.append(piece, static_cast<size_t>(n));
    }
    close_at_once(fd);
    std::string line;
    if (!line_of(data, size, &line) || line.empty()) {
        if (!reply.empty())
            std::abort();  // no line, no answer
        return 0;
    }
    const std::string head = "{\"id\":" + std::to_string(debug_request_id(line.c_str())) + ",";
    if (reply.rfind(head, 0) != 0 || reply.back() != '\n')
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE
