// The launcher window's loop: from the open platform window until the user or the model asks for an end,
// one frame a pass: wait briefly for events, hand them to ImGui (or to a binding capture), keep the fonts
// sharp at the display's scale, draw the launcher's frame (or "Preparing game" while the mod commit runs),
// prepare mods in the background while the user is idle, and present. Runs on the thread that opened the
// window.
#pragma once

#include "launcher/pads.h"

struct LauncherModel;
struct LauncherPlatform;
struct LauncherTheme;

// The gamepads of the last poll.
extern LauncherPadInfo g_pads[LAUNCHER_PAD_SLOTS];
extern int g_pad_count;

const char* launcher_backend_name();
