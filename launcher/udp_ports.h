// The local UDP ports and endpoint texts of the netplay pages: whether a port is free on this machine, the
// first free one of a range, a guest's local bind endpoint, and the port part of a "host:port" text (the
// decimal text after the last ':').
#pragma once

#include <cstddef>

constexpr int LAUNCHER_UDP_DEFAULT_PORT = 7777;

// 1 when an IPv4 UDP socket can bind every local address at `port` (1..65535), else 0.
int launcher_udp_port_available(int port);
// The first available port of `start` (7777 when outside 1..65535) and the `count` - 1 after it (32 when
// not above 0), never past 65535; -1 when none is free.
int launcher_udp_find_free_port(int start, int count);
// "0.0.0.0:<port>" for the first free port of 7778..7809 into `buf` (at least 16 bytes); -1, with `buf`
// untouched, when no port is free or the buffer is too small.
int launcher_udp_prepare_guest_bind(char* buf, size_t size);
// A port as the user typed it: only decimal digits, at least one, with a value of 1..65535.
bool launcher_port_text_valid(const char* text);
// The port after the last ':' of `endpoint`, or 7777 when there is none in 1..65535.
int launcher_endpoint_port(const char* endpoint);
// Rewrites `endpoint` as "<host>:<port>", the host being the text before the last ':' (or the whole text
// without one; "0.0.0.0" when empty). -1, with `endpoint` untouched, for a bad port or when it does not fit.
int launcher_endpoint_set_port(char* endpoint, size_t size, int port);
