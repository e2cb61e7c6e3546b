// The in-game menu model: a flat list of items, each tagged with a section path such as "Display" or
// "System/Advanced", shown as pages (the first path segment), folders (deeper segments) and rows. The model
// keeps the open state, the cursor, a status line, a toast and a one-line text editor, and turns seven
// navigation events into calls of the owner's callbacks; the values live with the owner. The record is
// public because the renderers read its fields directly.
#pragma once

#include "psx_types.h"

enum : i32 {
    TRENLO_UI_KIND_TOGGLE = 0,
    TRENLO_UI_KIND_NUMBER = 1,  // a range: min..max by step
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

enum : u32 {
    TRENLO_UI_NAV_SKIP_DISABLED = 1u,  // `nav_flags`: up and down pass over disabled item rows
};

constexpr u64 kTrenloUiMaxDepth = 8;

struct TrenloRuntimeUiItem {
    const char* id;       // callbacks and the press-twice prompt compare ids
    const char* section;  // "Page" or "Page/Folder/..."; missing or empty is "Settings"
    const char* label;
    const char* help;  // may be null
    i32 kind;
    i32 min, max, step;          // step below 2 counts as 1
    const char* const* choices;  // may be null
    u64 choice_count;            // 0: max - min + 1 values for stepping
    const i32* choice_values;    // may be null: label i stands for min + i
};

struct TrenloRuntimeUiDesc {
    const char* title;     // missing: "Settings"
    const char* subtitle;  // may be null; read again at every draw
    const TrenloRuntimeUiItem* items;
    u64 item_count;
    void* user;  // handed to every callback
    // All callbacks are optional.
    int (*get_value)(void* user, const TrenloRuntimeUiItem* item, i32* out);
    int (*set_value)(void* user, const TrenloRuntimeUiItem* item, i32 value);
    int (*activate)(void* user, const TrenloRuntimeUiItem* item);  // non-zero: done
    int (*is_enabled)(void* user, const TrenloRuntimeUiItem* item);
    void (*on_changed)(void* user);
    void (*on_visibility)(void* user, int open);  // once per open and once per close
    int (*get_text)(void* user, const TrenloRuntimeUiItem* item, char* buf, u64 cap);
    int (*set_text)(void* user, const TrenloRuntimeUiItem* item, const char* text);
    const char* theme_name;   // see launcher_theme_by_name
    const char* select_hint;  // names of the accept and back controls, such as "Enter / Cross"
    const char* back_hint;
    u32 layout_flags;
    u32 nav_flags;  // TRENLO_UI_NAV_*
};

struct TrenloRuntimeUi {
    TrenloRuntimeUiDesc desc;
    char** page_names;  // distinct first path segments, in order of first appearance
    u64 page_count;
    u64 page;  // cursor of the page list
    u64 row;   // selected row inside the current page and folder
    u32 open;
    u32 in_section;    // 0 while the page list has the cursor
    char folder[192];  // folder path below the page; empty at the page's top
    u64 depth;
    u64 row_stack[kTrenloUiMaxDepth];  // the row each entered folder was entered from
    u32 status_ticks;                  // display time left in 1/60 s; 0 hides the status
    float status_fraction;             // part of a tick carried by time-based renderers
    char status[96];
    TrenloRuntimeUiItem* owned_items;  // what the standard builder allocated; freed with the menu
    const char** owned_view_labels;
    i32* owned_view_values;
    const char** confirm_texts;  // per item: the prompt of a press-twice action, or null
    const TrenloRuntimeUiItem* pending_confirm;
    u32 text_active;  // the text editor of the selected text row is open
    char text_buffer[128];
    float dim;      // 0..1: how dark the game is drawn behind the menu
    float opacity;  // 0..1: how solid the panels are
    char toast_title[96];
    char toast_body[320];
    u32 status_writes;  // counts set_status calls, so a change's own report is not overwritten
};

struct TrenloRuntimeUiViewRow {
    const TrenloRuntimeUiItem* item;  // null for page and folder rows
    char label[96];
    char value[96];
    i32 enabled;
};

// Null when the description, its items or its item count is missing, or memory runs out. The description
// is copied (its texts and items must outlive the menu).
TrenloRuntimeUi* trenlo_runtime_ui_create(const TrenloRuntimeUiDesc* desc);
void trenlo_runtime_ui_destroy(TrenloRuntimeUi* ui);  // null is ignored; reports the close of an open menu

int trenlo_runtime_ui_is_open(const TrenloRuntimeUi* ui);  // 0 for null
void trenlo_runtime_ui_open(TrenloRuntimeUi* ui);          // on the page list, at the last page
void trenlo_runtime_ui_close(TrenloRuntimeUi* ui);
int trenlo_runtime_ui_open_section(TrenloRuntimeUi* ui, const char* name);  // 0: no such page
void trenlo_runtime_ui_enter_section(TrenloRuntimeUi* ui, u64 page);
void trenlo_runtime_ui_leave_section(TrenloRuntimeUi* ui);

// One input event. Returns 1 when it was used, 0 when the menu is missing or closed and stays closed.
int trenlo_runtime_ui_handle_input(TrenloRuntimeUi* ui, int event, int pressed, int repeat);

// The status line (95 characters kept, shown for 180 ticks); null or empty hides it at once.
void trenlo_runtime_ui_set_status(TrenloRuntimeUi* ui, const char* text);
const char* trenlo_runtime_ui_status(const TrenloRuntimeUi* ui);
// Press twice: 1 when `item` is pending and its prompt still shows; else shows the prompt (null: "Press
// again to confirm"), makes `item` pending and returns 0.
int trenlo_runtime_ui_confirm(TrenloRuntimeUi* ui, const TrenloRuntimeUiItem* item, const char* prompt);
// The toast stays until both texts are set empty.
void trenlo_runtime_ui_set_toast(TrenloRuntimeUi* ui, const char* title, const char* body);
int trenlo_runtime_ui_toast_visible(const TrenloRuntimeUi* ui);
void trenlo_runtime_ui_set_backdrop(TrenloRuntimeUi* ui, float dim, float opacity);  // each clamped to 0..1

// Rows of the current page and folder: an item row gives its item, a folder row null and its name.
u64 trenlo_runtime_ui_page_entry_count(const TrenloRuntimeUi* ui);
const TrenloRuntimeUiItem* trenlo_runtime_ui_page_entry(const TrenloRuntimeUi* ui, u64 row, char* name, u64 cap);
int trenlo_runtime_ui_enter_folder(TrenloRuntimeUi* ui, u64 row);  // 0: not a folder, or too deep or long
int trenlo_runtime_ui_leave_folder(TrenloRuntimeUi* ui);           // 0: at the page's top
// "Page > Folder > Sub"; empty when `cap` is below 5.
void trenlo_runtime_ui_page_title(const TrenloRuntimeUi* ui, char* buf, u64 cap);
// The items whose section is exactly the page's name.
u64 trenlo_runtime_ui_section_item_count(const TrenloRuntimeUi* ui, u64 page);
const TrenloRuntimeUiItem* trenlo_runtime_ui_section_item(const TrenloRuntimeUi* ui, u64 page, u64 index);
int trenlo_runtime_ui_item_enabled(const TrenloRuntimeUi* ui, const TrenloRuntimeUiItem* item);
int trenlo_runtime_ui_current_value(const TrenloRuntimeUi* ui, const TrenloRuntimeUiItem* item, i32* out);
// Changes the selected row: delta -1 or +1, confirm for accept presses, repeat for held keys.
void trenlo_runtime_ui_adjust_current(TrenloRuntimeUi* ui, int delta, int confirm, int repeat);
void trenlo_runtime_ui_current_text(const TrenloRuntimeUi* ui, const TrenloRuntimeUiItem* item, char* buf, u64 cap);
int trenlo_runtime_ui_commit_text(TrenloRuntimeUi* ui, const TrenloRuntimeUiItem* item, const char* text);
int trenlo_runtime_ui_wants_text_input(const TrenloRuntimeUi* ui);
// The value text of an item row: ">" for an action, "?" when unknown, "On"/"Off", a label or a number.
void trenlo_runtime_ui_item_value(const TrenloRuntimeUi* ui, const TrenloRuntimeUiItem* item, char* buf, u64 cap);

// What is shown, whichever renderer draws it: pages on the page list, else the rows of the folder.
u64 trenlo_runtime_ui_view_row_count(const TrenloRuntimeUi* ui);
u64 trenlo_runtime_ui_view_selected_row(const TrenloRuntimeUi* ui);
int trenlo_runtime_ui_view_row(const TrenloRuntimeUi* ui, u64 index, TrenloRuntimeUiViewRow* out);

// The page under the cursor and the item of the selected row (null on the page list or a folder row).
u64 trenlo_runtime_ui_section(const TrenloRuntimeUi* ui);
const TrenloRuntimeUiItem* trenlo_runtime_ui_current_item(const TrenloRuntimeUi* ui);

// Walks the rows of the current page and folder: asked for row `wanted` it fills the outputs and returns
// `wanted`; asked for an absent row it returns the row count.
u64 page_walk(const TrenloRuntimeUi* ui, u64 wanted, const TrenloRuntimeUiItem** item, const char** name,
              u64* name_len);
void select_first_row(TrenloRuntimeUi* ui);

// The software picture (runtime_ui_soft.cpp): dims the image, draws the menu when open and the toast,
// and counts the status display down by one tick. Nothing unless the stride is at least 4 x width.
void trenlo_runtime_ui_render_argb8888(TrenloRuntimeUi* ui, u32* pixels, int width, int height, int stride);
void render_toast_argb(const TrenloRuntimeUi* ui, u32* pixels, int width, int height, int stride, int scale);
// Whether the software picture's 5x7 font has a shape of its own for `c` (a lowercase letter is drawn as
// its capital); the rest is drawn as a substitute box.
int trenlo_runtime_ui_soft_has_glyph(char c);

// The Dear ImGui picture (runtime_ui_imgui.cpp), between NewFrame and Render of the current context, whose
// display size is the frame's: the backdrop, the window and the toast; the status counts down by DeltaTime.
// Nothing without a menu, a current context or a display of some area.
extern "C" void trenlo_runtime_ui_render_imgui(TrenloRuntimeUi* ui);
