// The settings every in-game menu offers (window mode, scaling, filters, audio, save-state slots, the exits),
// chosen by a bit set and laid out as items of the menu model; a provider's callbacks know them by id
// ("display.fullscreen", "system.quit", ...). The builder lays out items only; the values stay the caller's.
#pragma once

#include "launcher/runtime_ui.h"

enum : u64 {
    TRENLO_UI_STD_FULLSCREEN = 1ull << 0,
    TRENLO_UI_STD_WINDOW_SCALE = 1ull << 1,
    TRENLO_UI_STD_VIEW_MODE = 1ull << 2,
    TRENLO_UI_STD_WIDESCREEN_HUD = 1ull << 3,
    TRENLO_UI_STD_INTEGER_SCALE = 1ull << 4,
    TRENLO_UI_STD_LINEAR_FILTER = 1ull << 5,
    TRENLO_UI_STD_TEXTURE_FILTER = 1ull << 6,
    TRENLO_UI_STD_RESOLUTION_SCALE = 1ull << 7,
    TRENLO_UI_STD_COLOR_CORRECTION = 1ull << 8,
    TRENLO_UI_STD_LCD_GHOSTING = 1ull << 9,
    TRENLO_UI_STD_AUDIO = 1ull << 10,
    TRENLO_UI_STD_VOLUME = 1ull << 11,
    TRENLO_UI_STD_RESUME = 1ull << 12,
    TRENLO_UI_STD_SAVE_STATE = 1ull << 13,
    TRENLO_UI_STD_LOAD_STATE = 1ull << 14,
    TRENLO_UI_STD_RESET = 1ull << 15,
    TRENLO_UI_STD_FMV_FILTER = 1ull << 16,
    TRENLO_UI_STD_RETURN_TO_LAUNCHER = 1ull << 17,  // press twice
    TRENLO_UI_STD_QUIT = 1ull << 18,                // press twice
    TRENLO_UI_STD_MENU_BACKDROP = 1ull << 19,       // "Game dimming" and "Menu opacity"
    TRENLO_UI_STD_PAUSE_IN_MENU = 1ull << 20,
    TRENLO_UI_STD_STATE_SLOT = 1ull << 21,
};

enum : u32 {
    TRENLO_UI_VIEW_FIXED_WIDE = 1u << 1,  // `view_modes`: the fixed widescreen mode (value 1)
    TRENLO_UI_VIEW_ADAPTIVE = 1u << 2,    // the adaptive mode (value 2); native (value 0) is always offered
};

struct TrenloRuntimeUiStandardDesc {
    TrenloRuntimeUiDesc base;                // its items and item count are replaced by the built list
    u64 standard_items;                      // TRENLO_UI_STD_*
    u32 view_modes;                          // TRENLO_UI_VIEW_*
    const char* native_label;                // missing: "Native"
    const char* fixed_label;                 // missing: "16:9 fixed"
    const char* adaptive_label;              // missing: "Adaptive"
    i32 max_window_scale;                    // below 1: 8
    i32 max_resolution_scale;                // below 1: 8
    const TrenloRuntimeUiItem* extra_items;  // copied after the standard items
    u64 extra_count;
    i32 state_slots;  // below 1: 10
};

// Null for a null description, when nothing is chosen, or when memory runs out. The menu owns what the
// builder allocated and frees it when destroyed.
TrenloRuntimeUi* trenlo_runtime_ui_create_standard(const TrenloRuntimeUiStandardDesc* desc);
