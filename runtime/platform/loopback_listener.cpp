#include "platform/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "platform/clock.h"

namespace {

sockaddr_in loopback_address(uint16_t port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

}  // namespace

int loopback_listen(LoopbackListener* out, uint16_t port, int backlog)
{
    out->fd = -1;
    out->port = 0;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return errno;
    sockaddr_in addr = loopback_address(port);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        const int err = errno;
        close(fd);
        return err;
    }
    out->fd = fd;
    out->port = ntohs(addr.sin_port);
    return 0;
}

int loopback_accept(const LoopbackListener* listener, int timeout_ms)
{
    pollfd p{listener->fd, POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms);
    if (ready <= 0) {
        if (ready == 0)
            errno = EAGAIN;
        return -1;
    }
    return accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

long loopback_recv(int fd, void* data, size_t size, int timeout_ms)
{
    const uint64_t end = platform_monotonic_ns() + static_cast<uint64_t>(timeout_ms < 0 ? 0 : timeout_ms) * 1000000u;
    for (;;) {
        const long n = recv(fd, data, size, 0);
        if (n >= 0)
            return n;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return -1;
        const uint64_t now = platform_monotonic_ns();
        if (now >= end) {
            errno = ETIMEDOUT;
            return -1;
        }
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, static_cast<int>((end - now + 999999u) / 1000000u));
    }
}

size_t loopback_send_all(int fd, const void* data, size_t size, size_t chunk, int deadline_ms, void (*between)())
{
    const uint64_t end = platform_monotonic_ns() + static_cast<uint64_t>(deadline_ms < 0 ? 0 : deadline_ms) * 1000000u;
    const char* bytes = static_cast<const char*>(data);
    size_t sent = 0;
    while (sent < size) {
        const uint64_t now = platform_monotonic_ns();
        if (now >= end)
            break;
        size_t piece = size - sent;
        if (chunk && piece > chunk)
            piece = chunk;
        const long n = send(fd, bytes + sent, piece, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, static_cast<int>((end - now + 999999u) / 1000000u));
            continue;
        }
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
        if (between)
            between();
    }
    return sent;
}

void loopback_close(int fd)
{
    if (fd < 0)
        return;
    shutdown(fd, SHUT_WR);
    char sink[4096];
    size_t drained = 0;
    const uint64_t end = platform_monotonic_ns() + 100u * 1000000u;
    while (drained < (1u << 20)) {
        const uint64_t now = platform_monotonic_ns();
        if (now >= end)
            break;
        const long n = recv(fd, sink, sizeof sink, 0);
        if (n > 0) {
            drained += static_cast<size_t>(n);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            break;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, static_cast<int>((end - now + 999999u) / 1000000u));
    }
    close(fd);
}

bool loopback_port_answers(uint16_t port, int timeout_ms)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr = loopback_address(port);
    bool open = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (!open && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        open = poll(&p, 1, timeout_ms) > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    close(fd);
    return open;
}

void loopback_listener_close(LoopbackListener* listener)
{
    if (listener->fd >= 0)
        close(listener->fd);
    listener->fd = -1;
}

int loopback_wait(LoopbackWaitItem* items, int count, int timeout_ms)
{
    constexpr int kMaxItems = 256;
    pollfd fds[kMaxItems];
    const int n = count < kMaxItems ? count : kMaxItems;
    for (int i = 0; i < n; ++i) {
        fds[i].fd = items[i].fd;
        fds[i].events = static_cast<short>((items[i].want_read ? POLLIN : 0) | (items[i].want_write ? POLLOUT : 0));
        fds[i].revents = 0;
        items[i].ready = false;
    }
    const int ready = poll(fds, static_cast<nfds_t>(n), timeout_ms);
    if (ready <= 0)
        return 0;
    for (int i = 0; i < n; ++i)
        items[i].ready = fds[i].revents != 0;
    return ready;
}

long loopback_send_some(int fd, const void* data, size_t size)
{
    for (;;) {
        const long n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

void loopback_abort(int fd)
{
    if (fd >= 0)
        close(fd);
}

void loopback_shut_write(int fd)
{
    if (fd >= 0)
        shutdown(fd, SHUT_WR);
}

bool loopback_waker_open(LoopbackWaker* waker)
{
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    waker->read_fd = fds[0];
    waker->write_fd = fds[1];
    return true;
}

void loopback_wake(const LoopbackWaker* waker)
{
    const char one = 1;
    // A full pipe is already a wake-up; the result says nothing more.
    [[maybe_unused]] const long n = write(waker->write_fd, &one, 1);
}

void loopback_wake_clear(const LoopbackWaker* waker)
{
    char sink[64];
    while (read(waker->read_fd, sink, sizeof sink) > 0) {
    }
}
