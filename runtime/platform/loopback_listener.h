// A TCP listener on the loopback address only, and the deadline-bound reads and writes of the
// connections it accepts. Every socket is close-on-exec, so programs the system starts never hold its port,
// and no write raises SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>

struct LoopbackListener {
    int fd = -1;
    uint16_t port = 0;  // the bound port, read back from the socket (so 0 asked gives the one the system chose)
};

// Listens on 127.0.0.1:`port` (0: any free port) with the given backlog, non-blocking. 0 on success, else
// the errno of the step that failed, with nothing left open.
int loopback_listen(LoopbackListener* out, uint16_t port, int backlog);
// Waits up to `timeout_ms` for a connection and accepts it: its socket (non-blocking, close-on-exec), or
// -1 on a timeout or an interruption (errno EAGAIN or EINTR) or an accept error (errno set).
int loopback_accept(const LoopbackListener* listener, int timeout_ms);
// Receives up to `size` bytes, waiting at most `timeout_ms`: the bytes read, 0 when the peer closed, or -1
// (errno ETIMEDOUT when nothing came in time, else the receive's error).
long loopback_recv(int fd, void* data, size_t size, int timeout_ms);
// Sends `size` bytes in pieces of at most `chunk` bytes until all are sent, an error, or `deadline_ms` has
// passed since the call; `between` (may be null) runs after each piece. Returns the bytes sent.
size_t loopback_send_all(int fd, const void* data, size_t size, size_t chunk, int deadline_ms, void (*between)());
// Ends a connection: the sending side is shut, unread bytes of the peer are drained for a moment (a close
// with bytes unread resets the connection, which can discard the reply the peer has not yet read), then the
// socket is closed. -1 is ignored.
void loopback_close(int fd);
// Whether something accepts connections on 127.0.0.1:`port`, waiting at most `timeout_ms`.
bool loopback_port_answers(uint16_t port, int timeout_ms);
// Closes the listener and forgets its socket; a closed one is left as it is.
void loopback_listener_close(LoopbackListener* listener);

// For a server that serves many connections from one thread. One entry of a wait: the socket, whether
// the caller waits to read or to write it, and on return whether it is ready (an error or a hang-up
// counts as ready, so the next read or write finds it).
struct LoopbackWaitItem {
    int fd = -1;
    bool want_read = false, want_write = false;
    bool ready = false;
};
// Waits up to `timeout_ms` until one of the items is ready; the number ready (0 on a timeout or an
// interruption).
int loopback_wait(LoopbackWaitItem* items, int count, int timeout_ms);
// One send without waiting: the bytes the socket took (0 when its buffer is full), or -1 when the
// connection failed.
long loopback_send_some(int fd, const void* data, size_t size);
// Closes a connection at once, without draining what the peer sent.
void loopback_abort(int fd);
// Shuts the sending side: the peer reads the end of the data once it has read the rest.
void loopback_shut_write(int fd);
// A wake-up another thread can give a waiting loop: `read_fd` is waited on, `loopback_wake` makes it
// ready and `loopback_wake_clear` takes that back. False when it cannot be made.
struct LoopbackWaker {
    int read_fd = -1, write_fd = -1;
};
bool loopback_waker_open(LoopbackWaker* waker);
void loopback_wake(const LoopbackWaker* waker);
void loopback_wake_clear(const LoopbackWaker* waker);
