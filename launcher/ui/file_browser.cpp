/*
 * Holds the state of one pick in `g_picker` and draws it each frame as a folder field, a listing,
 * a name field and an action button. The steps do not list anything themselves: they change the
 * folder text or set `rescan`, and `builtin_picker_refresh` rebuilds the rows when it next runs.
 * Mouse and keyboard choices both go through `builtin_picker_choose`, and the answer is checked in
 * `builtin_picker_act`. A finished pick goes through `builtin_picker_finish`, which resets
 * `g_picker`, so drawing code must stop using the old pick once either function reports the end.
 */
#include "launcher/ui/file_browser.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "launcher/launcher_theme.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/dialogs.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/utf8_text.h"

BuiltinPickerState g_picker;

namespace {

// Whether the folder field had the keyboard when the previous frame was drawn; it outlives single
// picks because it is not part of `g_picker`.
bool s_directory_was_active = false;

namespace fs = std::filesystem;

// Text longer than the buffer is cut at size - 1 bytes and still terminated. The "%s" keeps a
// percent sign in a path from being read as a format.
void set_text(char* out, size_t size, const std::string& text) { std::snprintf(out, size, "%s", text.c_str()); }

void set_message(const char* text) { set_text(g_picker.message, sizeof g_picker.message, text); }

// The one way the steps change folder. The name, the message and the overwrite question all
// belonged to the folder being left, so they go with it, and `rescan` forces a listing even when
// the text is the same as before.
void set_directory(const std::string& folder)
{
    set_text(g_picker.directory, sizeof g_picker.directory, folder);
    g_picker.file_name[0] = '\0';
    g_picker.message[0] = '\0';
    g_picker.overwrite_armed = false;
    g_picker.rescan = true;
}

bool is_folder(const fs::path& path)
{
    // With an error code the check does not throw on a missing or unreadable path; it answers
    // false instead.
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Byte order after lower-casing ASCII letters; a prefix sorts first.
bool name_before(const PickerEntry& a, const PickerEntry& b)
{
    // Folders come before files whatever their names: a folder "Zeta" sorts ahead of a file
    // "alpha.bin".
    if (a.is_dir != b.is_dir)
        return a.is_dir;
    return ui_ascii_lowered(fs::path(a.path).filename().string()) <
           ui_ascii_lowered(fs::path(b.path).filename().string());
}

// On this system only a leading "/" makes a typed name absolute; "C:/x" is a name inside the shown folder.
bool typed_absolute(const std::string& name) { return !name.empty() && name[0] == '/'; }

void finish_in(bool in_popup, const char* path)
{
    // ImGui closes the popup that is being drawn, so this has to run between its begin and end
    // calls.
    if (in_popup)
        ImGui::CloseCurrentPopup();
    builtin_picker_finish(path);
}

ImVec4 color(const LauncherThemeColor& c) { return launcher_theme_vec4(c); }

}  // namespace

bool builtin_picker_matches(const char* path)
{
    // No patterns means no filter, and this is tested first, so even a null path passes then.
    if (g_picker.patterns.empty())
        return true;
    if (!path)
        return false;
    const std::string name = ui_ascii_lowered(fs::path(path).filename().string());
    for (const std::string& raw : g_picker.patterns) {
        const std::string pattern = ui_ascii_lowered(raw);
        if (pattern.empty() || pattern == "*" || pattern == "*.*")
            return true;
        // Only a leading star is a wildcard; the rest must be the end of the name. "*.ISO" gives
        // the suffix ".iso", which "Game.iso" has once lowered. A star elsewhere is compared as an
        // ordinary character.
        if (pattern.size() > 1 && pattern[0] == '*') {
            const std::string suffix = pattern.substr(1);
            // The size test comes first because name.size() - suffix.size() would wrap round for a
            // name shorter than the suffix.
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                return true;
        } else if (pattern == name) {
            return true;
        }
    }
    return false;
}

void builtin_picker_finish(const char* path)
{
    // The callback is moved out before the state is replaced, or the reset would destroy it.
    // `path` must not point into `g_picker`, whose buffers are overwritten before the callback
    // reads it.
    PickCallback done = std::move(g_picker.on_done);
    BuiltinPickerState idle;
    g_picker = std::move(idle);
    if (done)
        done(path);
}

void builtin_picker_refresh()
{
    // The texts are compared as well as the flag, so a path typed straight into the folder field
    // is noticed without going through `set_directory`.
    if (!g_picker.rescan && g_picker.listed_directory == g_picker.directory)
        return;
    // Both marks are set before the folder is opened, so a folder that fails is not tried again on
    // every frame.
    g_picker.rescan = false;
    g_picker.listed_directory = g_picker.directory;
    g_picker.entries.clear();
    // The cursor is an index into the old rows and would point at an unrelated entry, or past the
    // end, in the new ones.
    g_picker.cursor = -1;
    std::error_code ec;
    fs::directory_iterator it(fs::path(g_picker.directory), fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        // A message already set, such as the folder field's own after Enter, is more specific and
        // stays.
        if (!g_picker.message[0])
            set_message("Unable to open this folder.");
        return;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code status_ec;
        // The status follows links, so a link to a folder is listed as a folder. An entry whose
        // status cannot be read is left out, and the listing goes on.
        const fs::file_status status = fs::status(it->path(), status_ec);
        if (!status_ec) {
            const bool dir = fs::is_directory(status);
            const std::string path = it->path().string();
            const bool hidden = it->path().filename().string().rfind('.', 0) == 0;
            if (hidden && !g_picker.show_hidden)
                continue;
            // Patterns filter files only; folders stay listed so the user can walk through them. A
            // folder pick lists no files at all.
            if (dir || (g_picker.mode != PICK_FOLDER && builtin_picker_matches(path.c_str())))
                g_picker.entries.push_back({path, dir});
        }
        if (ec)
            break;
    }
    std::sort(g_picker.entries.begin(), g_picker.entries.end(), name_before);
}

void builtin_picker_up()
{
    // "/home/user" leads to "/home". The root is its own parent, so there the folder stays the
    // same and is merely listed again, while a bare name like "roms" has no parent and nothing
    // happens.
    const fs::path parent = fs::path(g_picker.directory).parent_path();
    if (!parent.empty())
        set_directory(parent.string());
}

void builtin_picker_home()
{
    const char* home = std::getenv("HOME");
    if (home)
        set_directory(home);
}

void builtin_picker_choose(const PickerEntry& entry)
{
    if (entry.is_dir) {
        // Through its links, so that a link back to a folder above leads there instead of one level deeper.
        std::error_code ec;
        const fs::path real = fs::canonical(entry.path, ec);
        // When the links cannot be resolved, the listed path itself is entered, and the next
        // refresh reports whether it opens.
        set_directory(ec ? entry.path : real.string());
        return;
    }
    set_text(g_picker.file_name, sizeof g_picker.file_name, entry.path);
    g_picker.message[0] = '\0';
    g_picker.overwrite_armed = false;
}

void builtin_picker_name_edited() { g_picker.overwrite_armed = false; }

bool builtin_picker_act()
{
    std::error_code ec;
    if (g_picker.mode == PICK_FOLDER) {
        if (is_folder(g_picker.directory)) {
            // Copied because `builtin_picker_finish` resets `directory` before the callback gets
            // the text; `name` and `full` below serve the same purpose.
            const std::string folder = g_picker.directory;
            builtin_picker_finish(folder.c_str());
            return true;
        }
        set_message("Open an existing folder first.");
        return false;
    }
    const std::string name = g_picker.file_name;
    if (g_picker.mode == PICK_SAVE_FILE) {
        if (name.empty() || name.back() == '/' || name.back() == '\\') {
            set_message("Type a file name to save as.");
            return false;
        }
        fs::path target = typed_absolute(name) ? fs::path(name) : fs::path(g_picker.directory) / name;
        fs::path parent = target.parent_path();
        if (parent.empty())
            parent = g_picker.directory;
        if (!is_folder(parent)) {
            set_message("That folder does not exist.");
            return false;
        }
        const bool there = fs::exists(target, ec);
        // An existing file needs two presses: the first arms the question and returns false, the
        // second finds it armed and finishes. Editing the name, choosing a row or changing folder
        // in between disarms it, so a confirmation never carries over to another file.
        if (!there || ec || g_picker.overwrite_armed) {
            const std::string full = target.string();
            builtin_picker_finish(full.c_str());
            return true;
        }
        g_picker.overwrite_armed = true;
        set_message("That file already exists. Press Overwrite to replace it.");
        return false;
    }
    if (!name.empty() && fs::is_regular_file(name, ec) && builtin_picker_matches(name.c_str())) {
        builtin_picker_finish(name.c_str());
        return true;
    }
    if (g_picker.patterns_label.empty())
        set_message("Select an existing file of the right type.");
    else
        set_message(("Select an existing file matching: " + g_picker.patterns_label).c_str());
    return false;
}

void draw_builtin_rom_picker_contents(LauncherModel*, const LauncherTheme& theme, bool in_popup)
{
    ImGui::TextColored(color(theme.accent), "%s", g_picker.title);
    ImGui::TextColored(color(theme.text_muted), "%s",
                       launcher_i18n_text("Built-in browser (no desktop file-picker service required)"));
    if (!g_picker.patterns_label.empty())
        ImGui::TextColored(color(theme.text_muted), "Showing: %s", g_picker.patterns_label.c_str());
    ImGui::Dummy(ImVec2(0, 6));

    ImGui::TextUnformatted(launcher_i18n_text("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500);
    if (ImGui::InputText("##builtin_picker_directory", g_picker.directory, sizeof g_picker.directory,
                         ImGuiInputTextFlags_EnterReturnsTrue)) {
        if (is_folder(g_picker.directory))
            g_picker.message[0] = '\0';
        else
            set_message("That folder does not exist or cannot be opened.");
    }
    // Taken from the frame before: keyboard navigation may activate the field in the very frame that Enter
    // is pressed to take a row.
    const bool directory_typing = s_directory_was_active;
    // Asks about the last item drawn, so it must stay directly after the folder field and before
    // the Up button.
    s_directory_was_active = ImGui::IsItemActive();
    if (ImGui::Button(launcher_i18n_text("Up"), ImVec2(82, 30)))
        builtin_picker_up();
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Home"), ImVec2(82, 30)))
        builtin_picker_home();
    ImGui::SameLine();
    // The folder text does not change with this setting, so the listing has to be asked for.
    if (ImGui::Checkbox(launcher_i18n_text("Hidden"), &g_picker.show_hidden))
        g_picker.rescan = true;

    // Runs after the controls that can change the folder and before the rows are counted, so
    // count, cursor and rows below belong to one listing.
    builtin_picker_refresh();

    // The arrows move through the list and Enter takes the row, as a click would (a file is then used at once),
    // except while the folder field is being typed into.
    const int count = static_cast<int>(g_picker.entries.size());
    bool enter = false;
    if (count > 0 && !directory_typing) {
        // From no row (-1) either arrow lands on row 0; after that the cursor stops at the first
        // and last row instead of wrapping.
        int cursor = g_picker.cursor;
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow)))
            cursor = std::min(cursor + 1, count - 1);
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow)))
            cursor = std::max(cursor - 1, 0);
        if (cursor != g_picker.cursor) {
            g_picker.cursor = cursor;
            // A name field being typed into would write its own text back over the row's.
            if (ImGui::GetActiveID() == ImGui::GetID("##builtin_picker_selected"))
                ImGui::ClearActiveID();
            if (!g_picker.entries[cursor].is_dir)
                builtin_picker_choose(g_picker.entries[cursor]);
        }
        // Without key repeat, a held Enter cannot run down through several folders. A new listing
        // also resets the cursor, so the next Enter needs an arrow key first.
        enter = g_picker.cursor >= 0 && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
    }

    // Choosing a folder replaces the list: act on a copy after the rows are drawn.
    PickerEntry clicked;
    bool was_clicked = false;
    // The chosen row stands out in the theme's highlight colour.
    ImGui::PushStyleColor(ImGuiCol_Header, color(theme.highlight));
    if (ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), true)) {
        for (int i = 0; i < count; ++i) {
            const PickerEntry& e = g_picker.entries[i];
            const std::string name = fs::path(e.path).filename().string();
            // ImGui hides what follows "##" but uses it for the row's identity, so the full path
            // keeps rows apart.
            const std::string label = (e.is_dir ? "[Folder] " + name : name) + "##" + e.path;
            // A file is marked by the name field's text, so the mark follows a click, the arrows
            // and typing alike; a folder is marked only by the cursor.
            const bool selected = e.is_dir ? i == g_picker.cursor : e.path == g_picker.file_name;
            if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
                clicked = e;
                was_clicked = true;
            }
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // A row activated in the same frame wins over Enter, so one frame applies one choice.
    if (!was_clicked && enter) {
        const PickerEntry row = g_picker.entries[g_picker.cursor];
        builtin_picker_choose(row);
        // Choosing the row has just disarmed the overwrite question, so in a save pick Enter on an
        // existing file only asks; the button has to confirm.
        if (!row.is_dir && builtin_picker_act()) {
            if (in_popup)
                ImGui::CloseCurrentPopup();
            return;
        }
    }
    if (was_clicked)
        builtin_picker_choose(clicked);

    if (g_picker.mode != PICK_FOLDER) {
        ImGui::TextUnformatted(launcher_i18n_text(g_picker.mode == PICK_SAVE_FILE ? "Save as" : "File"));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1);
        // Asked for once and then cleared, or the field would pull the keyboard back on every
        // frame.
        if (g_picker.focus_name) {
            ImGui::SetKeyboardFocusHere();
            g_picker.focus_name = false;
        }
        if (ImGui::InputText("##builtin_picker_selected", g_picker.file_name, sizeof g_picker.file_name))
            builtin_picker_name_edited();
    }
    if (g_picker.message[0])
        ImGui::TextColored(color(theme.warn), "%s", g_picker.message);
    ImGui::Dummy(ImVec2(0, 6));

    const char* action = g_picker.mode == PICK_FOLDER      ? "Use this folder"
                         : g_picker.mode == PICK_SAVE_FILE ? (g_picker.overwrite_armed ? "Overwrite" : "Save here")
                                                           : "Use selected file";
    if (ImGui::Button(launcher_i18n_text(action), ImVec2(180, 34))) {
        if (builtin_picker_act()) {
            if (in_popup)
                ImGui::CloseCurrentPopup();
            // The pick is over and the callback may already have started another, so nothing more
            // is drawn from `g_picker`.
            return;
        }
    }
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110, 34)))
        finish_in(in_popup, nullptr);
}

void draw_builtin_picker_modal(LauncherModel* model, const LauncherTheme& theme)
{
    if (!g_picker.open || g_picker.embedded)
        return;
    const char* id = "##builtin_picker_modal";
    // The popup follows `g_picker.open`: should ImGui close it while the pick is still running, it
    // is opened again here.
    if (!ImGui::IsPopupOpen(id))
        ImGui::OpenPopup(id);
    const ImGuiViewport* view = ImGui::GetMainViewport();
    // Kept in the middle on every frame: its height follows the listing, which changes with every folder.
    ImGui::SetNextWindowPos(view->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(720, 0), ImGuiCond_Always);
    if (ImGui::BeginPopupModal(
            id, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
        draw_builtin_rom_picker_contents(model, theme, true);
        ImGui::EndPopup();
    }
}
