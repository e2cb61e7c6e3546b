// The launcher's own file browser, drawn with Dear ImGui where the desktop's dialog cannot run: one pick at a
// time in `g_picker`, opened by `open_builtin_picker` (pickers.h) and ended by `builtin_picker_finish`, which
// hands the answer to the request's callback. The folder is listed when it changes, not every frame.
#pragma once

#include <string>
#include <vector>

#include "launcher/ui/pickers.h"

struct LauncherModel;
struct LauncherTheme;

struct PickerEntry {
    std::string path;
    bool is_dir = false;
};

struct BuiltinPickerState {
    bool open = false;
    bool embedded = false;    // drawn inside the set-up window instead of the modal popup
    bool focus_name = false;  // the name field takes the keyboard on the next frame
    bool rescan = false;      // list `directory` on the next frame
    int mode = PICK_OPEN_FILE;
    char title[96] = "Select file";
    char directory[1024] = {};
    char file_name[1024] = {};  // a full path picked from the list, or the name as typed
    char message[256] = {};     // the current error or hint; empty when none
    bool overwrite_armed = false;
    bool show_hidden = false;  // names beginning with "." are listed only when the user asks
    std::vector<std::string> patterns;
    std::string patterns_label;
    PickCallback on_done;
    // The listing of `listed_directory`, folders first.
    std::vector<PickerEntry> entries;
    std::string listed_directory;
    int cursor = -1;  // the keyboard's row in `entries`
};

extern BuiltinPickerState g_picker;

// Draws the browser for one frame into the current window or popup; in a popup every way of finishing also
// closes it. The model is not used.
void draw_builtin_rom_picker_contents(LauncherModel* model, const LauncherTheme& theme, bool in_popup);
// Whether the file name of `path` passes the pick's patterns (ASCII case ignored; "*", "*.*" or an empty
// pattern pass everything).
bool builtin_picker_matches(const char* path);
// Ends the pick: `g_picker` is idle again before the callback, if any, gets `path` (null for a cancel), so the
// callback may start another pick.
void builtin_picker_finish(const char* path);

// The steps the drawing takes, for the keyboard and for callers without a frame.
// Lists `directory` into `entries` when it changed or a rescan was asked for; a folder that cannot be opened
// leaves the list empty and says "Unable to open this folder." unless another message is shown.
void builtin_picker_refresh();
// Goes to the parent folder (nothing when the folder text has no parent part) or to HOME.
void builtin_picker_up();
void builtin_picker_home();
// A click on a listed entry: a folder is entered (through its links), a file becomes the choice.
void builtin_picker_choose(const PickerEntry& entry);
// The name field was edited: the overwrite question must be asked again.
void builtin_picker_name_edited();
// The action button: finishes the pick or says in `message` why not. True when the pick finished.
bool builtin_picker_act();
