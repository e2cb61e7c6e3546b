/*
 * Answers whether local UDP ports are free by binding a short-lived IPv4 socket, and reads or
 * rewrites the port part of endpoint texts. The guest bind asks the range search for a port, and
 * the search puts each candidate to the single-port probe. The probe closes its socket before it
 * answers, so a port is known to be free only at that moment and nothing reserves it for the
 * caller. The text functions open no socket and share only the range check with the rest.
 */
#include "udp_ports.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int k_guest_first_port = 7778;
constexpr int k_guest_last_port = 7809;
constexpr int k_default_count = 32;
constexpr size_t k_host_max = 63;

bool port_in_range(int port) { return port >= 1 && port <= 65535; }

}  // namespace

int launcher_udp_port_available(int port)
{
    if (!port_in_range(port))
        return 0;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // The socket sets no address reuse, so a port that another UDP socket already holds makes the
    // bind fail.
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return bound ? 1 : 0;
}

int launcher_udp_find_free_port(int start, int count)
{
    if (!port_in_range(start))
        start = LAUNCHER_UDP_DEFAULT_PORT;
    if (count <= 0)
        count = k_default_count;
    // The second test stops at the top of the range: a start of 65530 with a count of 32 tries six
    // ports, 65530 to 65535.
    for (int i = 0; i < count && start + i <= 65535; ++i)
        if (launcher_udp_port_available(start + i))
            return start + i;
    return -1;
}

int launcher_udp_prepare_guest_bind(char* buf, size_t size)
{
    const int port = launcher_udp_find_free_port(k_guest_first_port, k_guest_last_port - k_guest_first_port + 1);
    // Ports of this range have four digits, so the text takes 12 characters and a terminator,
    // which 16 bytes hold.
    if (port < 0 || !buf || size < 16)
        return -1;
    char text[32];
    const int n = std::snprintf(text, sizeof(text), "0.0.0.0:%d", port);
    if (n < 0 || static_cast<size_t>(n) >= size)
        return -1;
    std::memcpy(buf, text, static_cast<size_t>(n) + 1);
    return 0;
}

bool launcher_port_text_valid(const char* text)
{
    if (!text || !*text)
        return false;
    long value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        // Held at one past the range, so that a long text cannot overflow.
        value = std::min(value * 10 + (*c - '0'), 65536L);
    }
    // Larger values all arrive here as 65536, so "70000" is refused, while "00080" passes as 80.
    return port_in_range(static_cast<int>(value));
}

int launcher_endpoint_port(const char* endpoint)
{
    if (!endpoint || !*endpoint)
        return LAUNCHER_UDP_DEFAULT_PORT;
    const char* colon = std::strrchr(endpoint, ':');
    if (!colon || !colon[1])
        return LAUNCHER_UDP_DEFAULT_PORT;
    const int port = std::atoi(colon + 1);
    return port_in_range(port) ? port : LAUNCHER_UDP_DEFAULT_PORT;
}

int launcher_endpoint_set_port(char* endpoint, size_t size, int port)
{
    if (size < 4 || !endpoint || !port_in_range(port))
        return -1;
    const size_t length = strnlen(endpoint, size);
    size_t host_length = length;
    // The scan runs on to the last ':', so "::1:7777" keeps "::1" as its host.
    for (size_t i = 0; i < length; ++i)
        if (endpoint[i] == ':')
            host_length = i;
    if (host_length > k_host_max)
        host_length = k_host_max;
    char host[k_host_max + 1];
    std::memcpy(host, endpoint, host_length);
    host[host_length] = '\0';
    char text[k_host_max + 16];
    const int n = std::snprintf(text, sizeof(text), "%s:%d", host_length ? host : "0.0.0.0", port);
    // `n` leaves out the terminator, so a text of exactly `size` characters is already one byte
    // too long.
    if (n < 0 || static_cast<size_t>(n) >= size)
        return -1;
    std::memcpy(endpoint, text, static_cast<size_t>(n) + 1);
    return 0;
}
