#include "platform/display_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kTcpBasePort = 6000;
constexpr int kTcpWaitMs = 1000;

// Connects a stream socket to `address` and closes it; the error number, 0 when it connected.
int connect_unix(const std::string& path, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path)
        return ENAMETOOLONG;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    const int result = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 ? 0 : errno;
    close(fd);
    return result;
}

// A connection to the host's port within the wait; the error number, 0 when one of its addresses took it.
int connect_tcp(const std::string& host, int port, std::string* why)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int lookup =
        getaddrinfo(host.empty() ? "localhost" : host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (lookup != 0) {
        *why = gai_strerror(lookup);
        return -1;
    }
    int result = ECONNREFUSED;
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            result = errno;
            continue;
        }
        result = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (result == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            const int ready = poll(&p, 1, kTcpWaitMs);
            socklen_t size = sizeof result;
            if (ready <= 0)
                result = ETIMEDOUT;
            else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size) != 0)
                result = errno;
        }
        close(fd);
        if (result == 0)
            break;
    }
    freeaddrinfo(found);
    *why = host + " port " + std::to_string(port) + ": " + std::strerror(result);
    return result;
}

}  // namespace

bool platform_display_answers(const std::string& display, std::string* why)
{
    std::string reason;
    PlatformDisplayName name;
    bool answers = false;
    if (!platform_display_parse(display, &name)) {
        reason = "not the name of a display";
    } else if (name.tcp) {
        answers = connect_tcp(name.host, kTcpBasePort + name.number, &reason) == 0;
    } else {
        // The server listens on an abstract socket and on a file of the same name; either will do.
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(name.number);
        const int abstract = connect_unix(socket, true);
        const int file = abstract == 0 ? 0 : connect_unix(socket, false);
        answers = abstract == 0 || file == 0;
        // An abstract name that is not there refuses as well: the file's error tells a socket left
        // behind by a server that is gone from no socket at all.
        reason = socket + ": " + std::strerror(file);
    }
    if (!answers && why)
        *why = reason;
    return answers;
}

bool platform_display_parse(const std::string& text, PlatformDisplayName* out)
{
    std::string rest = text;
    const size_t slash = rest.find('/');
    const size_t colon = rest.rfind(':');
    if (slash != std::string::npos && (colon == std::string::npos || slash < colon)) {
        const std::string protocol = rest.substr(0, slash);
        if (protocol == "tcp" || protocol == "inet" || protocol == "inet6")
            out->tcp = true;
        else if (protocol != "unix" && protocol != "local")
            return false;
        rest = rest.substr(slash + 1);
    }
    const size_t at = rest.rfind(':');
    if (at == std::string::npos || (at > 0 && rest[at - 1] == ':'))
        return false;
    std::string host = rest.substr(0, at);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string screen = rest.substr(at + 1);
    size_t digits = 0;
    while (digits < screen.size() && screen[digits] >= '0' && screen[digits] <= '9')
        digits++;
    if (digits == 0 || digits > 5 || (digits < screen.size() && screen[digits] != '.'))
        return false;
    out->number = std::stoi(screen.substr(0, digits));
    if (host == "unix")
        host.clear();
    out->host = host;
    if (!host.empty())
        out->tcp = true;
    return true;
}
