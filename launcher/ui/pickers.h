// One way for every page to ask the user for a file or a folder: a request record handed to `ui_pick`, which
// runs the desktop's own dialog and falls back to the launcher's built-in browser (file_browser.h) when that
// dialog cannot run. The answer arrives through the request's callback: a path, or null for a cancel.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct LauncherModel;

using PickCallback = std::function<void(const char* path)>;

enum : int { PICK_OPEN_FILE = 0, PICK_SAVE_FILE = 1, PICK_FOLDER = 2 };

struct PickRequest {
    int kind = PICK_OPEN_FILE;
    std::string title;                  // empty: the dialog's default
    std::vector<std::string> patterns;  // such as "*.cue"; empty: every file
    std::string description;            // the patterns' description; empty: none
    std::string start_path;             // a file to preselect or a folder to start in; empty: the picker decides
    bool embed = false;                 // the built-in browser is drawn inside the set-up window
    PickCallback callback;

    PickRequest() = default;
    // Moved, never copied: the moved-from request keeps empty texts, no patterns and no callback.
    PickRequest(PickRequest&& other) noexcept;
    PickRequest& operator=(PickRequest&& other) noexcept;
    PickRequest(const PickRequest&) = delete;
    PickRequest& operator=(const PickRequest&) = delete;
};

// The desktop dialog's answer.
extern char g_pick_buf[512];
// Set once a desktop dialog program was there but could not run; it stays set, and the game panel then offers
// the built-in browser beside its Browse button.
extern bool g_native_picker_failed;

// Shows the desktop dialog, or the built-in browser when there is no dialog program or it failed to run.
void ui_pick(LauncherModel* model, PickRequest&& request);
// Opens the built-in browser with the request, replacing a pick in progress (its callback is dropped uncalled).
void open_builtin_picker(LauncherModel* model, PickRequest&& request);

// The request for a game file: the title ("Select game file" when empty), the non-null patterns among the
// first `count`, the description, and as start file the current game file or else TRENLO_DISC_HINT, whichever
// names an existing regular file first. No callback.
PickRequest rom_pick_request(const LauncherModel* model, const char* title, const char* const* patterns, int count,
                             const char* description, bool embed);
// The same request, whose answer becomes the game file (`launcher_model_set_rom`); a cancel changes nothing.
void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns, int count,
                        const char* description, bool embed);
// The game's own BIOS patterns and their description ("BIOS image" when it names none), or "*.bin" and
// "*.rom" with "BIOS image (.bin .rom)" for a game without any.
std::vector<std::string> bios_patterns(const LauncherModel* model, std::string* description);
// Asks for a BIOS file ("Select BIOS file" when the title is null or empty), starting at the chosen one; the
// answer goes to `launcher_model_request_bios_path`.
void request_bios_picker(LauncherModel* model, const char* title, bool embed);
// An open-file request with the given title, patterns and description (each when given) and callback.
void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns, const char* description,
                  PickCallback callback);
// A folder request starting in `start_folder` when given.
void ui_pick_folder(LauncherModel* model, const char* title, const char* start_folder, PickCallback callback);
