// How a session ends: after the guest scheduler returns, either the lobby route (a netplay match that
// the launcher's lobby started; never in this system), the launcher route (the in-game menu's "Return to
// launcher": the program starts again with its launcher) or the normal route: the exit trace, the slice
// diagnostics, an orderly shutdown of the runtime and the host, exit code 0.
#pragma once

#include <string>

#include "psx_cpu.h"

// The exit trace "psx_cps_exit_trace.json" as text: the final PC, ra and sp, the last function-trace
// entries and the 40 stack words around sp.
std::string exit_trace_json(const CPUState* cpu);
// Writes it into the current folder, replacing an older one; a file that cannot be created is skipped.
void write_exit_trace(const CPUState* cpu);

// Stops the runtime services in their fixed order.
void shutdown_runtime();
// Hands the host services that stop (platform_set_runtime_stop), so that the libraries below start-up
// reach it without naming it. Part of register_console_services.
void register_runtime_stop();

// The normal end of a session; returns the exit code (0). PSX_EXIT_HALT turns it into a fatal halt.
int session_end_normal(const CPUState* cpu);

// True when a return to the lobby is requested and the match came from the launcher's lobby.
bool session_lobby_route_due();
// Ends the game session's netplay, rewind, cards (flushed), audio, player 1, renderer, in-game menu and
// windows, and resets the netplay present modes, the lobby's readiness and the return flag, keeping the
// lobby connection (and SDL) for the step that follows.
void teardown_game_session_keep_lobby();
// Tears the session down for the lobby, ends the mods' netplay, leaves the lobby and quits SDL; returns the
// exit code (0).
int session_end_for_lobby();

// True when the in-game menu asked to return to the launcher outside a match from the lobby.
bool session_launcher_route_due();
// Tears the session down as the normal end does (cards flushed) and starts the program again with the same
// arguments and "--launcher" (added when it is not there), so that the launcher opens. Returns only when
// that start failed: exit code 1, with the reason on standard error.
int session_end_for_launcher(int argc, char** argv);
