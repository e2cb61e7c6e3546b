// The binding capture of the controller page: while a capture runs, the next key, mouse button or gamepad
// input becomes the binding instead of reaching the interface.
#pragma once

#include "psx_types.h"

struct LauncherModel;
union SDL_Event;

// True when a running capture took the event; the window loop hands every other event to ImGui.
bool capture_dispatch_event(LauncherModel* model, const SDL_Event& event);
// The pad `player` (0-based) holds, in `id`: the open instance the model keeps, else the polled pad with the
// player's chosen GUID (SDL numbers its first pad 0, which the model's field cannot tell from none). False
// when the player holds no pad.
bool capture_player_pad(const LauncherModel* model, int player, u32* id);
// Once a frame while no mod commit runs: follows held gamepad buttons and axes of a running capture.
void capture_poll_frame(LauncherModel* model);
// True once after Escape ended a key or pad capture (and clears that): the Auto Map walk of the binding table
// ends with it, since the Escape itself never reaches the interface.
bool capture_take_escape();
