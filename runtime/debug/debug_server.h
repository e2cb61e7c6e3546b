// The debug server: a loopback TCP service through which an outside tool inspects and steers the running
// game. A tool connects to 127.0.0.1, sends one request line and reads the reply lines until the server
// closes the connection. The socket work runs on an I/O thread of its own, which serves up to 64
// connections at once and sends every reply itself, so the game never waits for a client; every command
// runs on the emulation thread inside debug_server_poll, at the points the console calls it, so handlers
// touch the machine without locks. Every request but "ping" and "frame" carries the session's token (written with
// the port to debug/debug_server.json in the writable folder), so no other local process can read guest
// memory or change state.
#pragma once

#include <string>

#include "psx_types.h"

struct CPUState;
struct CoreDebugHooks;
struct DebugCommand;

// Fills the debug server's group of the console's service table (core/service_debug.h), through which
// alone the console calls the hooks below; start-up calls it before the guest runs.
void debug_register_console_hooks();
// Fills or empties the group's MMIO trace slots: the trace rings fill them when they start recording.
void debug_console_hooks_fill_mmio_trace(CoreDebugHooks* hooks, bool recording);

// Registers the session's CPU for the diagnostics and installs the guest cycle profile: its sampling
// period (0 when null is registered, which installs nothing).
u32 debug_server_set_cpu(CPUState* cpu);

// The port that asks the system for any free one, read back from the socket once bound.
constexpr int kDebugServerAnyPort = 65536;
// Starts the server, once a process, on the emulation thread before the guest runs: the start-up
// switches, the token and its connection file, the listener and the I/O thread. A port of 1..65535 (or
// kDebugServerAnyPort) replaces the current one (4370 until changed); 0 or less keeps it. A failure is
// printed and shows in debug_server_get_status; the program runs on without a server.
void debug_server_init(int port);
// Serves at most one posted request on the calling (emulation) thread, oldest first, and hands its reply
// to the I/O thread; returns at once when the server was never started, a handler is running or the last
// reply handed over has not been taken yet.
void debug_server_poll();
// Appends a line (the text and a line feed) to the reply of the running command; outside a command they do
// nothing. A reply is capped at 64 MiB: a line that would pass it is dropped.
void debug_server_send_line(const char* text);
void debug_server_send_fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Runs one command row on the calling thread, as the server runs it once the token is checked, and puts
// its reply lines in `reply`: for the program's own callers (the command tests), never for a request from
// outside. False, with nothing run, once the server has started (its reply buffer is the I/O thread's
// then) or from inside a command.
bool debug_server_run_row(const DebugCommand& row, const char* request, std::string* reply);
// Whether a socket listens, its port (4370 before start-up) and the errno of the start-up step that
// failed (0 when none did); any pointer may be null.
void debug_server_get_status(int* listening, u32* port, int* last_error);
int debug_server_is_connected();      // always 0: a connection lives for one request only
u64 debug_server_get_tcp_stall_ms();  // milliseconds replies have spent being sent
// Clients dropped because they took no byte of their reply in time (each is a line in the log).
int debug_server_get_tcp_drops();
// Stops the I/O thread, closes the listener and removes the connection file. From a running handler
// (a quit) the reply appended so far is delivered first.
void debug_server_shutdown();

// The deadlines of one connection: the whole request line, which carries the token, must arrive within
// `line_ms` (a client silent past it is closed without a reply), and the I/O thread answers "emu busy or
// frozen" once the emulation thread has not served a request within `reply_ms` (that request is then
// not run). When all 64 connections are taken, the oldest one still without its line makes room.
// A client that takes no byte of its reply within `stall_ms` is dropped. 5,000, 30,000 and 15,000 unless
// changed (a value of 0 or less keeps one), which tests do before start-up. Whatever the deadlines, the
// reply buffers held for all clients together stay within 64 MiB: past it, the client holding the most
// is dropped at once, with its line in the log.
void debug_server_set_deadlines(int line_ms, int reply_ms, int stall_ms = 0);

void debug_server_trace_mmio_read(u32 address, u32 value, u32 size);
void debug_server_trace_mmio_write(u32 address, u32 value, u32 size);
void debug_server_trace_dispatch(u32 address);
// Would hold the emulation while a debugger paused it; nothing pauses it (overrides.h), so it returns.
void debug_server_wait_if_paused();
void debug_server_log_thread_event(u32 kind, CPUState* cpu, u32 from_tcb, u32 to_tcb, u32 pc);
