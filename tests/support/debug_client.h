// A debug server's client for tests: connect to 127.0.0.1, send bytes, read until the server closes.
#pragma once

#include <string>

// The port and token a running server wrote to debug/debug_server.json in `writable_dir`; false while
// the file is missing or not yet whole.
bool debug_client_read_connection(const std::string& writable_dir, int* port, std::string* token);
// The same, waiting up to a minute for the file to be whole (a session writes it once its server listens).
bool debug_client_wait_connection(const std::string& writable_dir, int* port, std::string* token);

struct DebugClientReply {
    bool connected = false;
    bool closed = false;  // the server closed the connection (rather than the wait running out)
    std::string text;     // every byte received
};

// Connects, sends `bytes` as they are (a request line ends in "\n"; without one the server reads on),
// and reads until the server closes the connection or `timeout_ms` has passed.
DebugClientReply debug_client_exchange(int port, const std::string& bytes, int timeout_ms = 60000);
// One request line: `line` and a line feed; the reply's text.
std::string debug_client_request(int port, const std::string& line, int timeout_ms = 60000);
// Connects, sends `bytes` and leaves the connection open and unread: its socket (-1 when the connect
// failed), for the caller to close. A client that stalls or never reads.
int debug_client_open(int port, const std::string& bytes);
// Whether anything accepts connections on 127.0.0.1 at `port`.
bool debug_client_port_open(int port);
