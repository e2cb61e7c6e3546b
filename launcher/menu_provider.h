// The pair of tables between the in-game menu and the running game: the provider's operations, which the
// game attaches, and the host's (PsxMenuHost), through which the menu reads and changes the game. Every
// provider operation receives the provider's context first, and any operation of either may be absent.
#pragma once

#include "core/host_video_settings.h"
#include "psx_types.h"

struct SDL_Window;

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

struct PsxMenuProvider {
    u32 version;  // 1
    const char* name;
    void* context;
    int (*attach)(void* context, SDL_Window* window, void* gl_context, const PsxMenuHost* host);
    int (*event)(void* context, const void* sdl_event);  // non-zero when consumed
    int (*is_open)(void* context);
    void (*set_open)(void* context, int open);
    void (*draw)(void* context, int width, int height);
    void (*detach)(void* context);
};

struct TrenloRuntimeUi;

// The launcher library's built-in provider "trenlo-ui": the game menu of the standard settings and the
// disc choice, opened with F10, Ctrl+L or Back + Left Stick, drawn with Dear ImGui over the game's OpenGL
// frame, pausing the game while open. It accepts host tables of version 2; chosen as the fallback (the
// host's `default_provider`), it attaches only to a game of two or more discs.
const PsxMenuProvider* trenlo_ui_psx_menu_provider();
// One menu event (TRENLO_UI_INPUT_*; TOGGLE opens or closes) as if a key had sent it.
void trenlo_ui_psx_menu_input(int event);
// Releases the menu's ImGui context and its GL objects; on the GL thread with its context current.
void trenlo_ui_psx_menu_release_gl();
// The menu's ImGui context and GL objects: 0 none, 1 held, 2 held until the next draw releases them.
int trenlo_ui_psx_menu_gl_state();
// The attached menu (null when detached), for tests and diagnostics; not while another thread draws.
TrenloRuntimeUi* trenlo_ui_psx_menu_model();
