// Scripted launcher runs: ZUZ_SCRIPT holds commands separated by ';' that switch pages, pick the player
// to configure, inject keyboard, mouse, text and gamepad events, resize the window, wait, save PNG
// captures of the frame and quit. The window loop loads the script once when it starts and steps it once
// a frame, after rendering and before presenting, so a capture shows the frame about to be shown.
// Everything runs on the launcher window's thread.
#pragma once

#include "psx_types.h"

struct LauncherModel;
struct LauncherPlatform;

inline constexpr int k_launcher_script_max = 2047;
inline constexpr int k_launcher_script_commands = 64;

// The script's state, read by the tests: a copy of the text, the commands pointing into it, the next one
// to run, the steps still to skip, and whether there is anything to run.
extern char g_script[k_launcher_script_max + 1];
extern const char* g_cmds[k_launcher_script_commands];
extern i32 g_cmd_count;
extern i32 g_cmd_index;
extern i32 g_wait_frames;
extern bool g_active;

// Reads ZUZ_SCRIPT and prepares its commands; unset or empty leaves the script inactive.
void launcher_debug_init();
// The same from a text (null or empty: inactive): at most 2047 bytes are kept and 64 commands taken, each
// with its leading spaces removed; empty pieces are dropped.
void launcher_debug_load(const char* text);
bool launcher_debug_active();
// Runs the next command when its time has come. True when the script asked to quit or is used up; the
// model's `action` then becomes 2 (close the window). A model whose action is already set pauses it. After
// "size:" the next two steps do nothing, so that what follows sees the frame laid out at the new size.
bool launcher_debug_step(LauncherPlatform* platform, LauncherModel* model);
// The same step while the window shows no model (its preparation screen): only the window-level commands
// ("size:", "click:", "key:", "text:", "wait:", "shot:", "quit") run; any other stays next in line.
bool launcher_debug_step_pending(LauncherPlatform* platform);

// The decimal reading of script numbers: leading blanks, a sign, digits (no digits: 0), clamped to i32.
i32 launcher_debug_parse_int(const char* text);
