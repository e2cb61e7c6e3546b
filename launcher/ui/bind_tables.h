// The controller page's binding sections: the tables of the selected player's inputs with their keys or
// pad controls (a click starts a capture, which the window loop's capture dispatch completes), the prompts
// that say what the running capture expects, the Auto Map walk of the generic table, and the assist or host
// shortcuts with the fast-forward speed. Also the short labels of pad codes that the capture and the assist
// view show.
#pragma once

#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

// The label of a pad code: 1..99 a button (code - 1), 100..999 an axis direction ("lefty+"), 1000 and above a
// chord of the set bits of code - 1000 ("select + start"), else "(unbound)". Written into `out`, cut to
// `size`; returns the label's length (at most 95: the label is built in 96 bytes).
int settings_pad_label(int code, char* out, size_t size);
// SDL's name of pad button `button` with the console's words ("select", "l1", "r1", "l3", "r3"), or
// "button" when SDL knows none.
const char* settings_pad_button_label(int button);

// Whether the assist shortcuts show their controller column: always, but on this console only while player 1
// plays with a gamepad that is connected.
bool assist_pad_column_shown(const LauncherModel* model);
// The label of an assist shortcut's pad code; on this console a single button or axis reads "select + <it>",
// since it fires only with Select held.
void assist_pad_bind_label(const LauncherModel* model, int code, char* out, size_t size);

// How a table of the assist shortcuts looks: its id, fixed pixel widths of its columns and buttons (a button
// width of 0 stretches the columns over the region, each button as wide as its column), and what a listening
// key or pad button reads.
struct AssistTableLook {
    const char* id;
    float action_w, bind_w, button_w;
    const char* key_listening;
    const char* pad_listening;
};
// The table of the assist shortcuts (action, key and, where shown, pad binding; a click starts a capture) and
// the notes under it: single buttons fire with Select held on this console, or why the pad column is hidden.
void draw_assist_table(LauncherModel* model, const LauncherTheme& theme, const AssistTableLook& look);

// The binding tables of `player` (0-based) in their own bordered region "cfg_binds": the gamepad or
// keyboard table on this console, the generic table on the other profiles.
void draw_binding_tables(LauncherModel* model, const LauncherTheme& theme, int player);
// The assist (or host) shortcuts and the fast-forward speed in their own bordered region "cfg_assist_binds";
// nothing when the game names no assist actions.
void draw_assist_binds(LauncherModel* model, const LauncherTheme& theme);
