// Host events and the modal loops. Every VBlank the pump drains the host event queue, runs the in-game
// menu's service once, then enters each loop whose condition holds: the game menu, the save-state menu,
// the rewind browser and the host pause. While a loop runs the guest is frozen: the loop polls events,
// steers its menu, re-presents the held picture and feeds the watchdogs, and returns when its condition
// clears, restoring the pump's pacing state so that the first frames after a pause are not skipped or
// counted as slow. A window close in any of them ends the program cleanly.
#pragma once

#include "psx_types.h"

extern bool savestate_menu_open;
extern int savestate_menu_slot;                    // 0..11
extern int savestate_menu_open_key;                // key code that opened the menu, ignored until released; 0 none
extern bool savestate_menu_ignore_toggle_release;  // the pad hotkey that opened the menu is still held
extern bool runtime_menu_chord_was;                // Back + Left Stick when the game menu loop ended

constexpr int SAVESTATE_MENU_SLOTS = 12;

// Ends the program cleanly from the session's thread (a window close, a signal): the exit origin noted,
// the runtime shut down, exit code 0.
[[noreturn]] void end_program(const char* origin);
// The same with the exit code given (a run that cannot go on ends with 1).
[[noreturn]] void end_program_with_code(const char* origin, int code);
// Ends the program as end_program does once SIGINT or SIGTERM has arrived; returns otherwise. The pump
// asks every frame and every modal loop every round, so a held game ends as a running one does.
void end_program_if_signalled();
// False when a netplay soft exit was started (the pump stops the frame); true otherwise.
bool drain_host_events();
void host_pause_service();
void runtime_menu_host_loop();
void savestate_menu_host_pause_loop();
void rewind_host_pause_loop();
void host_pause_loop();
// The refuse probe of the host pause stack: 1 while netplay is active.
int host_pause_refuse_netplay(const char* reason);
// Clears the pump's presentation state (held frame, pacer, skip counters, smoothing) at session start and
// when the game-menu and pause loops end.
void present_session_reset();

// The save-state menu's slot step with wrap-around.
int savestate_menu_step_slot(int slot, int delta);
// Opens or closes the save-state menu as its toggle does; `open_key` is the key that opened it (0 pad).
void savestate_menu_toggle(int open_key);
// The save-state menu's entries for the host action table of the hotkeys.
int savestate_menu_is_open();
void savestate_menu_set_open(int open, i32 open_key);
// Sets the load input guard window: input is blocked for 90 ms, and up to 700 ms while still held.
void savestate_input_guard_arm();
