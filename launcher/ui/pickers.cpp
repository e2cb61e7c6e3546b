/*
 * Turns a request for a file or a folder into one callback carrying a path or null. The
 * `request_*` and `ui_pick_*` helpers fill a `PickRequest` and hand it to `ui_pick`, which first
 * tries the desktop dialog and answers before returning. If that gives no usable result, the
 * request moves on to `open_builtin_picker`, which resets the shared `g_picker` state, works out a
 * starting folder and returns at once; the callback then waits in `g_picker` for the browser.
 * Callers must therefore cope with an answer during the call or in a later frame.
 */
#include "launcher/ui/pickers.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/env.h"
#include "launcher/file_picker.h"
#include "launcher/launcher_model.h"
#include "launcher/model_bios.h"
#include "launcher/ui/file_browser.h"

// After a desktop pick the callback receives a pointer to this buffer, so the path holds only
// until the next dialog writes here. A callback that keeps the path has to copy it.
char g_pick_buf[512];
bool g_native_picker_failed = false;

namespace {

namespace fs = std::filesystem;

// Null and empty paths give false. The `error_code` overload does not throw, so a path that cannot
// be examined also counts as no file.
bool is_regular_file(const char* path)
{
    if (!path || !*path)
        return false;
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool exists(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

bool is_folder(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

// The pointer borrows the string's storage, so the string must stay alive and unchanged while it
// is in use.
const char* or_null(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// Copies at most `size` - 1 bytes and terminates.
void copy_text(char* out, size_t size, const std::string& text)
{
    // `size` must be at least 1, as `size - 1` is unsigned and would wrap at 0. With a 512 byte
    // buffer, a text of 600 bytes is cut to 511 and terminated.
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// A null list gives an empty result whatever the count says, and null entries inside the list are
// skipped.
std::vector<std::string> non_null(const char* const* patterns, int count)
{
    std::vector<std::string> out;
    for (int i = 0; patterns && i < count; ++i)
        if (patterns[i])
            out.push_back(patterns[i]);
    return out;
}

std::string current_folder()
{
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    return ec ? std::string(".") : cwd.string();
}

}  // namespace

// The members start from their defaults and are then filled by the move assignment, so the rule
// for what stays behind is written once.
PickRequest::PickRequest(PickRequest&& other) noexcept { *this = std::move(other); }

PickRequest& PickRequest::operator=(PickRequest&& other) noexcept
{
    if (this == &other)
        return *this;
    kind = other.kind;
    embed = other.embed;
    // A plain move leaves a string or a `std::function` in a valid but unspecified state.
    // `std::exchange` with an empty value makes the moved-from request empty for certain.
    title = std::exchange(other.title, {});
    patterns = std::exchange(other.patterns, {});
    description = std::exchange(other.description, {});
    start_path = std::exchange(other.start_path, {});
    callback = std::exchange(other.callback, {});
    return *this;
}

void ui_pick(LauncherModel* model, PickRequest&& taken)
{
    // Takes the request over at once, so it lives until the end of this call and the caller's
    // object is left empty.
    PickRequest request = std::move(taken);
    if (launcher_native_file_picker_available()) {
        // These pointers, and those from `or_null`, refer to strings inside `request`. It must not
        // be changed or moved before the dialog call has returned.
        std::vector<const char*> patterns;
        for (const std::string& p : request.patterns)
            patterns.push_back(p.c_str());
        const char* const* list = patterns.empty() ? nullptr : patterns.data();
        const int count = static_cast<int>(patterns.size());
        const char* description = or_null(request.description);
        const char* title = or_null(request.title);
        const char* start = or_null(request.start_path);
        // Starts as a value that is neither answer, so an unknown kind ends up in the built-in
        // browser.
        int result = -2;
        switch (request.kind) {
        case PICK_OPEN_FILE:
            result = launcher_try_pick_file_in(title, start, list, count, description, g_pick_buf, sizeof g_pick_buf);
            break;
        case PICK_SAVE_FILE:
            result =
                launcher_try_pick_save_file_in(title, start, list, count, description, g_pick_buf, sizeof g_pick_buf);
            break;
        case PICK_FOLDER:
            result = launcher_try_pick_folder_in(title, start, g_pick_buf, sizeof g_pick_buf);
            break;
        default:
            break;
        }
        // 1 is a chosen path and 0 a cancel; both are final, and the callback hears of either. Any
        // other value means that the dialog did not do its work, and the request is still whole
        // for the fallback.
        if (result == 0 || result == 1) {
            if (request.callback)
                request.callback(result == 1 ? g_pick_buf : nullptr);
            return;
        }
        g_native_picker_failed = true;
    }
    open_builtin_picker(model, std::move(request));
}

void open_builtin_picker(LauncherModel* model, PickRequest&& taken)
{
    PickRequest request = std::move(taken);
    // Replacing the whole state keeps the entries, name and callback of an earlier pick from
    // leaking into this one.
    BuiltinPickerState fresh;
    g_picker = std::move(fresh);
    g_picker.open = true;
    g_picker.focus_name = true;
    g_picker.mode = request.kind;
    g_picker.embedded = request.embed;
    g_picker.patterns = std::move(request.patterns);
    g_picker.patterns_label = std::move(request.description);
    g_picker.on_done = std::move(request.callback);

    std::string title = request.title;
    if (title.empty())
        title = request.kind == PICK_FOLDER      ? "Select folder"
                : request.kind == PICK_SAVE_FILE ? "Save file"
                                                 : "Select file";
    copy_text(g_picker.title, sizeof g_picker.title, title);

    std::string location;
    const char* appimage = psx_env_value("TRENLO_APPIMAGE_PATH");
    const char* home = std::getenv("HOME");
    // A save proposes a name that need not exist yet; the game's own file is only ever a place to start
    // in, never a name to save under.
    const bool save = request.kind == PICK_SAVE_FILE;
    const fs::path proposed(request.start_path);
    // A save path that does not name a folder but lies in an existing one is split:
    // "/cards/new.mcd" opens "/cards" even though the file is not there yet. If the parent folder
    // is missing too, the choices below decide.
    if (save && !request.start_path.empty() && !is_folder(request.start_path) &&
        is_folder(proposed.parent_path().string())) {
        location = proposed.parent_path().string();
        copy_text(g_picker.file_name, sizeof g_picker.file_name, proposed.string());
    } else if (exists(request.start_path))
        location = request.start_path;
    else if (model && is_regular_file(model->rom_path))
        location = save ? fs::path(model->rom_path).parent_path().string() : std::string(model->rom_path);
    else if (appimage && *appimage && is_folder(fs::path(appimage).parent_path().string()))
        location = fs::path(appimage).parent_path().string();
    else if (home && *home)
        location = home;
    else
        location = current_folder();

    // A file chosen as the starting place becomes its folder plus a preselected name. A folder
    // request drops the name, as it has no use for one.
    if (is_regular_file(location.c_str())) {
        if (request.kind != PICK_FOLDER)
            copy_text(g_picker.file_name, sizeof g_picker.file_name, location);
        location = fs::path(location).parent_path().string();
    }
    // Last check for every choice above, for example a HOME that names no existing folder.
    if (!is_folder(location))
        location = current_folder();
    copy_text(g_picker.directory, sizeof g_picker.directory, location);
    // The folder's entries have not been read here; the flag leaves that to the browser.
    g_picker.rescan = true;
}

PickRequest rom_pick_request(const LauncherModel* model, const char* title, const char* const* patterns, int count,
                             const char* description, bool embed)
{
    PickRequest request;
    request.kind = PICK_OPEN_FILE;
    request.title = title && *title ? title : "Select game file";
    request.patterns = non_null(patterns, count);
    if (description)
        request.description = description;
    // The hint may be unset: `is_regular_file` answers false for null, and the start path then
    // stays empty.
    const char* hint = psx_env_value("TRENLO_DISC_HINT");
    if (model && is_regular_file(model->rom_path))
        request.start_path = model->rom_path;
    else if (is_regular_file(hint))
        request.start_path = hint;
    request.embed = embed;
    return request;
}

void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns, int count,
                        const char* description, bool embed)
{
    PickRequest request = rom_pick_request(model, title, patterns, count, description, embed);
    // The callback holds the bare model pointer and may run frames later from the built-in
    // browser, so the model must outlive the pick.
    request.callback = [model](const char* path) {
        if (path)
            launcher_model_set_rom(model, path);
    };
    ui_pick(model, std::move(request));
}

std::vector<std::string> bios_patterns(const LauncherModel* model, std::string* description)
{
    const TrenloLauncherCGameInfo* game = model ? model->game : nullptr;
    // The game's list counts only when both the pointer and the count are set. `description` may
    // be null when the caller wants the patterns alone.
    if (game && game->bios_patterns && game->bios_pattern_count > 0) {
        if (description)
            *description = game->bios_pattern_label ? game->bios_pattern_label : "BIOS image";
        return non_null(game->bios_patterns, game->bios_pattern_count);
    }
    if (description)
        *description = "BIOS image (.bin .rom)";
    return {"*.bin", "*.rom"};
}

void request_bios_picker(LauncherModel* model, const char* title, bool embed)
{
    PickRequest request;
    request.kind = PICK_OPEN_FILE;
    request.title = title && *title ? title : "Select BIOS file";
    request.patterns = bios_patterns(model, &request.description);
    // The current path is passed on without checking that it exists. The built-in browser makes
    // that check and moves on to its other starting places.
    if (model && model->settings.bios_path[0])
        request.start_path = model->settings.bios_path;
    request.embed = embed;
    request.callback = [model](const char* path) {
        if (path)
            launcher_model_request_bios_path(model, path);
    };
    ui_pick(model, std::move(request));
}

void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns, const char* description,
                  PickCallback callback)
{
    PickRequest request;
    request.kind = PICK_OPEN_FILE;
    if (title)
        request.title = title;
    if (description)
        request.description = description;
    request.patterns = std::move(patterns);
    request.callback = std::move(callback);
    ui_pick(model, std::move(request));
}

// A null title or start folder leaves the field empty; the built-in browser then shows "Select
// folder" and picks its own starting place.
void ui_pick_folder(LauncherModel* model, const char* title, const char* start_folder, PickCallback callback)
{
    PickRequest request;
    request.kind = PICK_FOLDER;
    if (title)
        request.title = title;
    if (start_folder)
        request.start_path = start_folder;
    request.callback = std::move(callback);
    ui_pick(model, std::move(request));
}
