// The in-game menu host: attaches a menu provider to the running game and hands it PsxMenuHost, the
// table through which the menu reads and changes the game. The menu may call these operations from the
// thread that draws it, so each one reads a snapshot or posts a request into a mailbox under one mutex;
// the emulation thread empties the mailbox in host_pause_service.
#pragma once

#include "core/host_services.h"
#include "psx_types.h"

struct TrenloLauncherCGameInfo;
struct TrenloLauncherCSettings;

// What the in-game menu exchanges beside the launcher's records, which have no place for it: how the menu
// was opened and the video fields of the running game.
struct PsxMenuHostLauncherExtras {
    i32 model_held_bindings;     // the launcher model keeps the key bindings
    i32 in_game;                 // opened over a running game
    i32 display_aspect_offered;  // the display-aspect choice is offered
    i32 video_fields_set;        // the video fields below hold the running game's values
    i32 render_thread;
    i32 present_thread;
    i32 frame_generation;
};

struct PsxMenuHost {
    u32 version;  // 2: the launcher operations carry PsxMenuHostLauncherExtras
    int (*set_paused)(int paused);
    int (*netplay_active)();
    void (*video_get)(PsxHostVideoSettings* out);
    int (*video_apply)(const PsxHostVideoSettings* requested);
    int (*mod_set)(const char* package, const char* feature, const char* option, const char* value);
    int (*reload_bindings)();
    int (*request_exit)(int kind);
    int (*disc_count)();
    int (*disc_mounted)();
    const char* (*disc_path)(int disc);
    int (*disc_insert)(int disc);
    // `extras` may be absent; applying without it keeps the running game's video fields.
    void (*launcher_game_info)(TrenloLauncherCGameInfo* info, PsxMenuHostLauncherExtras* extras);
    void (*launcher_settings_get)(TrenloLauncherCSettings* settings, PsxMenuHostLauncherExtras* extras);
    int (*launcher_settings_apply)(const TrenloLauncherCSettings* settings, const PsxMenuHostLauncherExtras* extras);
    const char* assets_path;
    i32 default_provider;  // the launcher library's built-in provider is used
};
extern const PsxMenuHost& g_menu_host;

extern i32 g_ovl_on;  // a provided in-game menu is attached

// Attaches the registered provider (else the built-in one) once, when OpenGL presents and the run has a
// window. `argc`/`argv` are the program's own, for a relaunch the menu asks for.
void trenlo_overlay_setup(const char* argv0, int argc, char** argv);
// Detaches the menu at the session's end; the game menu serves again.
void trenlo_overlay_shutdown();
// The mailbox's side of host_pause_service: snapshot, disc, pause, video, mods, bindings, exit.
void menu_host_pause_service();
// JSON members for the debug server (no braces); the length written.
int psx_debug_menu_host_json(char* buffer, int size);
