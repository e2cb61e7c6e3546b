// The launcher window's loop: from the open platform window until the user or the model asks for an end,
// one frame a pass: wait briefly for events, hand them to ImGui (or to a binding capture), keep the fonts
// sharp at the display's scale, draw the launcher's frame (or "Preparing game" while the mod commit runs),
// prepare mods in the background while the user is idle, and present. Runs on the thread that opened the
// window.
#pragma once

#include "launcher/pads.h"

struct LauncherModel;
struct LauncherModPreparation;
struct LauncherPlatform;
struct LauncherTheme;

// The gamepads of the last poll.
extern LauncherPadInfo g_pads[LAUNCHER_PAD_SLOTS];
extern int g_pad_count;

// Watches the running loop's frames: called once a pass after the frame is rendered and before it is
// presented (where the scripted run steps), so a test or tool may read the frame back or queue the input
// for the next pass. Empty: nobody watches.
struct LauncherLoopObserver {
    void (*frame)(void* user, LauncherPlatform* platform, LauncherModel* model);
    void* user;
};
extern LauncherLoopObserver g_launcher_loop_observer;

// "Dear ImGui".
const char* launcher_backend_name();
// Runs the loop over the open platform window and the model, in `theme`, until the model's action is set
// (and no mod commit runs) or the window is closed; returns the action: 1 play, 2 closed, 3 relaunch after
// a build. A close over a running game resumes it (1) once its mods are committed; when that commit fails
// the window stays open on the mods view with the reason. Null arguments return 0 at once.
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme& theme);

// Whether the loop may prepare the mods of the current selection in the background after this frame: no
// commit runs, nothing ends the window, a game is chosen and no set-up job runs, the view is none of the
// netplay ones, and the user is not editing a field or looking at a popup. Asked after the frame's render.
bool launcher_idle_preparation_allowed(const LauncherModel* model, const LauncherPlatform* platform,
                                       const LauncherModPreparation& job);
