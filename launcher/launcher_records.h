// The launcher's records that the game side fills: the description of the game and the settings the
// launcher shows and changes.
#pragma once

#include "psx_types.h"

struct TrenloLauncherCGameInfo {
    const char* title;
    const char* platform_label;  // "PLAYSTATION"
    const char* platform_id;     // "psx"
    const char* config_path;     // config.ini
    const char* keybinds_path;   // keybinds.ini
    const char* media_noun;      // "Disc"
    const char* const* renderer_labels;
    i32 renderer_count;
    const void* mod_provider;  // the mod runtime's provider table, may be null
    i32 model_held_bindings;   // the launcher model keeps the key bindings
    i32 in_game;               // opened over a running game
    // Capabilities that gate the config.ini keys (non-zero = offered).
    i32 offers_renderer_choice;
    i32 offers_rewind;
    i32 offers_vsync;
    i32 offers_shader;
    i32 offers_frame_blend;
    i32 offers_run_ahead;
    i32 offers_display_aspect;
    i32 offers_msu1;
};

struct TrenloLauncherCSettings {
    i32 fullscreen;  // 0 windowed, 1 borderless, 2 exclusive
    i32 renderer;    // 0 software, 1 OpenGL, 2 Vulkan
    i32 frame_generation;
    i32 render_thread;
    i32 present_thread;
    i32 p1_input_source;   // 2 = gamepad
    i32 video_fields_set;  // the video fields above hold the running game's values
};
