// Who may use the debug server: the holder of the session's token. The token is 256 random bits (or
// PSX_DEBUG_TOKEN, 32 characters or more), written with the port to debug/debug_server.json in the
// writable folder (the folder 0700, the file 0600) for the tools of the user who runs the game, and never
// printed. Every request but "ping" and "frame" carries it as "token".
#pragma once

#include <string>

#include "psx_types.h"

// Makes the token; false (with a message) when no random bytes can be had, PSX_DEBUG_TOKEN is too short,
// or there is no writable folder to publish it in.
bool debug_access_prepare();
// Creates the connection file {"port":N,"token":"..."} where none is, or in place of a stale one whose
// server no longer answers; a live server's file is never replaced. False with a message.
bool debug_access_publish(u16 port);
// Whether the connection file names a server that answers (another program's, before this one publishes).
bool debug_access_folder_held();
// Removes the connection file, only when this process wrote it and it is unchanged, and forgets the token.
void debug_access_withdraw();
// Whether the request may run the command `name`: "ping" and "frame" always, every other only with the
// token, compared in constant time.
bool debug_access_allowed(const char* name, const char* request);
// The port a connection file's text names, 0 when it names none (the file is another program's, or a
// stale one, so anything may be in it).
unsigned debug_access_file_port(const std::string& text);
// Where the connection file is (empty before debug_access_prepare).
const char* debug_access_file_path();
