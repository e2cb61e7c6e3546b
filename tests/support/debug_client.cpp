#include "support/debug_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "support/temp_dir.h"

namespace {

int connect_loopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool debug_client_read_connection(const std::string& writable_dir, int* port, std::string* token)
{
    const std::string text = test_read_file(writable_dir + "/debug/debug_server.json");
    std::smatch m;
    static const std::regex kForm("^\\{\"port\":([0-9]+),\"token\":\"([^\"\\\\]*)\"\\}\n$");
    if (!std::regex_match(text, m, kForm))
        return false;
    *port = std::stoi(m[1].str());
    *token = m[2].str();
    return true;
}

bool debug_client_wait_connection(const std::string& writable_dir, int* port, std::string* token)
{
    for (int i = 0; i < 1200; ++i) {
        if (debug_client_read_connection(writable_dir, port, token))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

DebugClientReply debug_client_exchange(int port, const std::string& bytes, int timeout_ms)
{
    DebugClientReply reply;
    const int fd = connect_loopback(port);
    if (fd < 0)
        return reply;
    reply.connected = true;
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char buf[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            reply.closed = true;  // an orderly close, or a reset of one that closed with bytes unread
            break;
        }
        reply.text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return reply;
}

int debug_client_open(int port, const std::string& bytes)
{
    const int fd = connect_loopback(port);
    if (fd >= 0 && !bytes.empty() &&
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string debug_client_request(int port, const std::string& line, int timeout_ms)
{
    return debug_client_exchange(port, line + "\n", timeout_ms).text;
}

bool debug_client_port_open(int port)
{
    const int fd = connect_loopback(port);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}
