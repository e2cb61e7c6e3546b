// The in-game menu model: a titled menu of items grouped in sections (a number, a toggle, a choice, an
// action or a text), a cursor, an open flag and a status line, steered by seven input events and drawn
// into a 32-bit ARGB image. The owner reads and writes the values through the callbacks it supplies.
#pragma once

#include "psx_types.h"

enum : i32 {
    TRENLO_UI_KIND_TOGGLE = 0,
    TRENLO_UI_KIND_NUMBER = 1,
    TRENLO_UI_KIND_CHOICE = 2,
    TRENLO_UI_KIND_ACTION = 3,
    TRENLO_UI_KIND_TEXT = 4,
};

// Input events: toggle (open or close), back, up, down, left, right, confirm.
enum : int {
    TRENLO_UI_INPUT_TOGGLE = 0,
    TRENLO_UI_INPUT_BACK,
    TRENLO_UI_INPUT_UP,
    TRENLO_UI_INPUT_DOWN,
    TRENLO_UI_INPUT_LEFT,
    TRENLO_UI_INPUT_RIGHT,
    TRENLO_UI_INPUT_CONFIRM,
};

struct TrenloRuntimeUiItem {
    const char* id;
    const char* section;
    const char* label;
    const char* help;  // may be null
    i32 kind;
    i32 min, max, step;
    const char* const* choices;  // may be null
    u64 choice_count;
    const i32* choice_values;  // may be null: the choice's index is its value
};

struct TrenloRuntimeUiDesc {
    const char* title;
    const char* subtitle;  // may be null; read again at every draw
    const TrenloRuntimeUiItem* items;
    u64 item_count;
    const char* theme_name;
    const char* select_hint;
    const char* back_hint;
    void* user;
    int (*get_value)(void* user, const TrenloRuntimeUiItem* item, i32* out);
    int (*set_value)(void* user, const TrenloRuntimeUiItem* item, i32 value);
    void (*action)(void* user, const TrenloRuntimeUiItem* item);
    int (*enabled)(void* user, const TrenloRuntimeUiItem* item);
    void (*open_changed)(void* user, int open);  // the host hears when the menu opens or closes
};

struct TrenloRuntimeUi;

// Null when the description, its items or its item count is missing, or memory runs out. The description
// is copied (its texts and items must outlive the menu).
TrenloRuntimeUi* trenlo_runtime_ui_create(const TrenloRuntimeUiDesc* desc);
void trenlo_runtime_ui_destroy(TrenloRuntimeUi* ui);  // null is ignored
void trenlo_runtime_ui_open(TrenloRuntimeUi* ui);     // at its first page
void trenlo_runtime_ui_close(TrenloRuntimeUi* ui);
int trenlo_runtime_ui_is_open(const TrenloRuntimeUi* ui);  // 0 for null
// One input event; a closed menu reacts only to toggle. Returns 1 when the event was used.
int trenlo_runtime_ui_handle_input(TrenloRuntimeUi* ui, int event, int pressed, int argument);
// Draws the menu into pixels (width x height, `pitch` bytes a row); nothing while closed. Every call
// counts the status line's display time down by one tick.
void trenlo_runtime_ui_render_argb8888(TrenloRuntimeUi* ui, u32* pixels, int width, int height, int pitch);
// The status line (at most 47 characters kept, shown for the next 180 drawn frames); null or empty
// clears it.
void trenlo_runtime_ui_set_status(TrenloRuntimeUi* ui, const char* text);
const char* trenlo_runtime_ui_status(const TrenloRuntimeUi* ui);
// The section and item under the cursor (null when the section has no items).
u64 trenlo_runtime_ui_section(const TrenloRuntimeUi* ui);
const TrenloRuntimeUiItem* trenlo_runtime_ui_current_item(const TrenloRuntimeUi* ui);
