// The controller page's binding sections. The tables start captures and show which cell listens; the
// window loop's capture dispatch reads the input and stores it. On this console a gamepad player gets the
// pad table and everyone else the keyboard table with a primary and an alternate key per input; the other
// consoles share one generic table, which also runs its own Auto Map walk over its cells.
#include "launcher/ui/bind_tables.h"

#include <SDL.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "launcher/binds_glue.h"
#include "launcher/launcher_theme.h"
#include "launcher/model_input.h"
#include "launcher/pads.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/capture.h"
#include "launcher/ui/grow_child.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/page_help.h"
#include "launcher/ui/window_loop.h"

namespace {

constexpr int k_pad_label_cap = 96;
constexpr double k_saved_seconds = 2.5;
constexpr float k_pad_button_w = 140.0f;
constexpr float k_key_button_w = 112.0f;
constexpr float k_generic_key_w = 118.0f;
constexpr float k_generic_one_w = 160.0f;
constexpr float k_slot_gap = 6.0f;
constexpr float k_cell_gap = 16.0f;
constexpr float k_save_w = 120.0f;
constexpr int k_also_cap = 160;

// Times on ImGui's clock until which each table shows its saved message; 0 shows none.
double s_profile_saved_until = 0.0;
double s_kb_profile_saved_until = 0.0;
// The next entry of the Auto Map walk, -1 while none runs, and the walk's player counted from 0.
// They outlive a frame because the walk takes at most one step per frame.
int s_automap_i = -1;
int s_automap_player = -1;

const char* const k_unbound = "(unbound)";

// Appends `text` at `len` within `cap`, keeping the terminator; returns the new length of the whole text.
int append_text(char* buf, int len, int cap, const char* text)
{
    const int add = static_cast<int>(std::strlen(text));
    // The length goes on counting past what was stored, as with snprintf: at 90 of 96, a text of
    // 10 bytes stores 5 and returns 100. From `cap` - 1 on nothing more is written.
    if (len < cap - 1) {
        const int room = cap - 1 - len;
        const int n = add < room ? add : room;
        std::memcpy(buf + len, text, static_cast<size_t>(n));
        buf[len + n] = '\0';
    }
    return len + add;
}

// The profile's label of input `i`, "?" outside its inputs.
const char* input_label(const LauncherModel* m, int i)
{
    if (i < 0 || i >= k_launcher_buttons)
        return "?";
    // A profile with its own button table is bounded by its own count; the built-in names serve a
    // profile without one.
    if (m->profile && m->profile->buttons) {
        if (i >= m->profile->button_count)
            return "?";
        return m->profile->buttons[i].name;
    }
    return launcher_button_name(i);
}

// Measures the translated labels, because those are what `cell_label` draws; measuring the raw
// names would misalign the buttons in another language.
float widest_label(const LauncherModel* m, int count)
{
    float w = 0.0f;
    for (int i = 0; i < count; ++i)
        w = std::max(w, ImGui::CalcTextSize(launcher_i18n_text(input_label(m, i))).x);
    return w;
}

void text_in(const LauncherThemeColor& colour, const char* text)
{
    // The text goes through "%s", so a '%' in a label or a translation is not read as a format.
    ImGui::TextColored(launcher_theme_vec4(colour), "%s", text);
}

// The dimmed label of a cell, then the gap up to the cell's buttons.
void cell_label(const LauncherTheme& theme, const LauncherModel* m, int b, float label_w)
{
    const char* label = launcher_i18n_text(input_label(m, b));
    ImGui::AlignTextToFramePadding();
    text_in(theme.text_muted, label);
    // The gap fills the rest of the label's share, so the buttons of a column line up: a label of
    // 50 pixels in a share of 90 is followed by 40. At least 6 pixels remain after a label that is
    // too wide.
    ImGui::SameLine(0.0f, std::max(6.0f, label_w - ImGui::CalcTextSize(label).x));
}

// A button drawn in the accent colour while it listens; true when clicked.
bool listening_button(const LauncherTheme& theme, const char* text, float width, bool listening)
{
    // The same flag guards the push and the pop, which keeps ImGui's style stack balanced whatever
    // the click leads to.
    if (listening)
        ImGui::PushStyleColor(ImGuiCol_Button, launcher_theme_vec4(theme.accent));
    const bool pressed = ImGui::Button(text, ImVec2(width, 0.0f));
    if (listening)
        ImGui::PopStyleColor();
    return pressed;
}

// Begins with a space, so that it can follow the prompt directly.
const char* map_all_suffix(const LauncherModel* m) { return m->map_all_active ? " \xE2\x80\x94 Map All" : ""; }

// A pad that is still held when a capture starts would bind its own press: wait for the release first.
void wait_for_release(LauncherModel* m, int p)
{
    // Reads `capture_active`, so it has to run after the call that begins the capture. It only
    // ever sets the wait flag; a caller that wants it cleared does so beforehand.
    u32 pad = 0;
    if (m->capture_active && capture_player_pad(m, p, &pad) && !launcher_input_gamepad_at_rest(pad))
        m->map_all_pad_wait = true;
}

// Tells whether the running capture is for input `b` of the player tables. A shortcut capture uses
// the same index field for its row, so without the `capture_assist` test a capture for shortcut 3
// would also light up input 3. The two key slots are not told apart here; callers compare
// `capture_slot` themselves.
bool capture_targets(const LauncherModel* m, int b, bool pad)
{
    return m->capture_active && !m->capture_assist && m->capture_pad == pad && m->capture_index == b;
}

// While a key capture runs on a key file that cannot hold mouse buttons and the user clicked one.
void mouse_refused_line(const LauncherModel* m, const LauncherTheme& theme)
{
    if (m->capture_active && !m->capture_pad && !m->capture_assist && !m->capture_mouse_ok)
        text_in(theme.warn, launcher_i18n_text("Mouse buttons cannot be bound on this console; press a key."));
}

void saved_line(const LauncherTheme& theme, double until)
{
    if (ImGui::GetTime() < until)
        text_in(theme.highlight, launcher_i18n_text("Input Profile Saved!"));
}

// The console's 24 inputs in as many of their three columns of eight as the width holds (two of twelve,
// or one), so that every column is seen at any window size; `cell` draws input `b` in the current cell.
template <class Cell>
void psx_input_grid(const char* id, float column_w, Cell cell)
{
    constexpr int k_inputs = 24;
    // A table column takes up its set width plus the padding on both sides; leaving that out could
    // count one column too many.
    const float cell_w = column_w + 2.0f * ImGui::GetStyle().CellPadding.x;
    // With a cell width of 290, 700 pixels hold two columns and 1000 hold three. The clamp keeps
    // one column when not even that fits, so the row division below never divides by zero.
    const int columns = std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / cell_w), 1, 3);
    const int rows = (k_inputs + columns - 1) / columns;
    if (!ImGui::BeginTable(id, columns, ImGuiTableFlags_SizingFixedFit))
        return;
    for (int k = 0; k < columns; ++k)
        ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column_w);
    for (int r = 0; r < rows; ++r) {
        ImGui::TableNextRow();
        for (int k = 0; k < columns; ++k) {
            ImGui::TableNextColumn();
            // Entries run down the columns: with two columns there are 12 rows, and row 3 of
            // column 1 shows entry 15. The entry is a position in the bind order, and the value
            // found there is the input.
            const int entry = k * rows + r;
            if (entry < k_inputs)
                cell(kPsxGamepadBindOrder[entry]);
        }
    }
    ImGui::EndTable();
}

// Player `p` counts from 0 here, while the headings and the launcher_binds calls count from 1,
// hence each p + 1.
void psx_pad_table(LauncherModel* m, const LauncherTheme& theme, int p)
{
    char heading[64];
    // The translated text is itself the format, so a translation has to keep exactly one %d.
    std::snprintf(heading, sizeof heading, launcher_i18n_text("GAMEPAD BINDINGS - PLAYER %d"), p + 1);
    text_in(theme.highlight, heading);
    const float label_w = std::max(90.0f, widest_label(m, k_launcher_buttons) + 20.0f);
    const float column_w = label_w + k_pad_button_w + k_cell_gap;
    psx_input_grid("psx_pad_binds", column_w, [&](int b) {
        // Many buttons show the same text, such as "(unbound)"; the input's number in the id stack
        // lets ImGui tell them apart.
        ImGui::PushID(b);
        cell_label(theme, m, b, label_w);
        const bool listening = capture_targets(m, b, true);
        // A listening cell shows its prompt in place of the stored label, and an empty label gives
        // way to the placeholder.
        const char* shown =
            listening ? launcher_i18n_text(m->map_all_pad_wait ? "[ release button... ]" : "[ press a button... ]")
            : m->pad_label[p][b][0] ? m->pad_label[p][b]
                                    : launcher_i18n_text(k_unbound);
        if (listening_button(theme, shown, k_pad_button_w, listening)) {
            // Picking one cell ends a Map All run, so this capture is for that input alone. The
            // wait flag is cleared before the capture begins, because the release check afterwards
            // can set it but never clears it.
            m->map_all_active = false;
            m->map_all_pad_wait = false;
            launcher_model_begin_pad_capture(m, b);
            wait_for_release(m, p);
        }
        ImGui::PopID();
    });
    if (ImGui::Button(launcher_i18n_text("Map All Bindings"))) {
        launcher_model_begin_map_all(m);
        wait_for_release(m, p);
    }
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Reset to Defaults")))
        launcher_binds_reset_player(m, p + 1);
    ui_same_line_right(k_save_w);
    if (ImGui::Button(launcher_i18n_text("Save Profile"), ImVec2(k_save_w, 0.0f))) {
        launcher_binds_save_psx_gamepad(m, p + 1);
        s_profile_saved_until = ImGui::GetTime() + k_saved_seconds;
    }
    // Key and shortcut captures are left out, as their own tables show a prompt for them.
    if (m->capture_active && m->capture_pad && !m->capture_assist) {
        char prompt[192];
        if (m->map_all_pad_wait)
            std::snprintf(prompt, sizeof prompt,
                          launcher_i18n_text("Release Button (Esc cancels, Backspace unbinds)%s"), map_all_suffix(m));
        else
            std::snprintf(prompt, sizeof prompt,
                          launcher_i18n_text("Map an input to %s (Esc cancels, Backspace unbinds)%s"),
                          launcher_i18n_text(input_label(m, m->capture_index)), map_all_suffix(m));
        text_in(theme.warn, prompt);
    }
    saved_line(theme, s_profile_saved_until);
}

// A label is unbound when it is empty or equals the placeholder, which `psx_key_slot` puts in for
// an empty one. Without the second test an empty alternate slot would show the placeholder instead
// of "-".
bool is_bound_text(const char* t) { return t[0] && std::strcmp(t, k_unbound) != 0; }

// Counts both slots of each input of this player, the asking slot included, so 1 is the normal
// answer and 2 or more means a shared key. Keys are compared by label text, not by code.
int times_bound(const LauncherModel* m, int p, const char* t)
{
    int n = 0;
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < k_launcher_buttons; ++i)
            n += std::strcmp(m->key_label[p][s][i], t) == 0 ? 1 : 0;
    return n;
}

// The labels of the other inputs whose primary or alternate key is `t`, joined by ", ", without the slot
// `(b, s)` itself; an entry that would not fit the 160 bytes is left out with all after it.
void also_bound(const LauncherModel* m, int p, int b, int s, const char* t, char* out)
{
    int len = 0;
    out[0] = '\0';
    for (int i = 0; i < k_launcher_buttons; ++i) {
        // Only the asking slot is skipped, not its whole input: a key that is both primary and
        // alternate of one input lists that input's own name.
        const bool primary = std::strcmp(m->key_label[p][0][i], t) == 0 && !(i == b && s == 0);
        const bool alternate = std::strcmp(m->key_label[p][1][i], t) == 0 && !(i == b && s == 1);
        if (!primary && !alternate)
            continue;
        const char* label = launcher_i18n_text(input_label(m, i));
        // The 2 stands for the ", " before each label but the first. Testing the sum before
        // anything is appended keeps the list from ending in a separator or half a name.
        const int need = (len ? 2 : 0) + static_cast<int>(std::strlen(label));
        if (len + need > k_also_cap - 1)
            break;
        if (len)
            len = append_text(out, len, k_also_cap, ", ");
        len = append_text(out, len, k_also_cap, label);
    }
}

// Draws one key slot of input `b`, `s` being 0 for the primary and 1 for the alternate. The state
// is worked out before the button is drawn, so the colours and the text agree for the whole frame
// even when the click starts a capture.
void psx_key_slot(LauncherModel* m, const LauncherTheme& theme, int p, int b, int s)
{
    ImGui::PushID(s);
    const char* t = m->key_label[p][s][b][0] ? m->key_label[p][s][b] : k_unbound;
    const bool listening = capture_targets(m, b, false) && m->capture_slot == s;
    const bool is_bound = is_bound_text(t);
    const int count = is_bound ? times_bound(m, p, t) : 0;
    // An empty primary slot names its state, while an empty alternate, which is optional, shows
    // only a dimmed "-".
    const char* shown = listening  ? launcher_i18n_text("[ press... ]")
                        : is_bound ? t
                        : s == 0   ? launcher_i18n_text(k_unbound)
                                   : "-";
    const bool dim_text = !listening && !is_bound && s == 1;
    // An unbound slot has a count of 0, so the warning and the dimmed text cannot both apply, and
    // one pushed colour with one pop is enough.
    const bool warn_text = !listening && count >= 2;
    if (dim_text || warn_text)
        ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(warn_text ? theme.warn : theme.text_muted));
    const bool pressed = listening_button(theme, shown, k_key_button_w, listening);
    if (dim_text || warn_text)
        ImGui::PopStyleColor();
    if (pressed) {
        m->map_all_active = false;
        launcher_model_begin_capture_slot(m, b, s);
    }
    // Has to follow the button directly, since ImGui answers for the last item drawn.
    const bool hovered = ImGui::IsItemHovered();
    // Storing 0 clears the slot. A right-click is ignored while a capture runs, because a mouse
    // button may itself be the input being captured.
    if (hovered && is_bound && !m->capture_active && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
        launcher_binds_set_button_slot(m, p + 1, b, s, 0);
    if (hovered && !listening) {
        const char* n = launcher_i18n_text(s == 0 ? "Primary" : "Alternate");
        char others[k_also_cap];
        // The search runs only for a shared key under the pointer; otherwise the buffer is
        // emptied, because the test below reads it in either case.
        if (count >= 2)
            also_bound(m, p, b, s, t, others);
        else
            others[0] = '\0';
        if (others[0])
            ImGui::SetTooltip(launcher_i18n_text("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse "
                                                 "button), right-click to clear"),
                              n, t, others);
        else
            ImGui::SetTooltip(
                launcher_i18n_text("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear"), n, t);
    }
    ImGui::PopID();
}

void psx_key_table(LauncherModel* m, const LauncherTheme& theme, int p)
{
    char heading[64];
    std::snprintf(heading, sizeof heading, launcher_i18n_text("KEYBOARD BINDINGS - PLAYER %d"), p + 1);
    text_in(theme.highlight, heading);
    ImGui::SameLine(0.0f, 0.0f);
    text_in(theme.text_muted,
            launcher_i18n_text("  (click to rebind, right-click to clear; yellow = bound more than once)"));
    const float label_w = std::max(90.0f, widest_label(m, k_launcher_buttons) + 20.0f);
    // With the smallest label share of 90, a column is 90 + 224 + 6 + 16 = 336 pixels wide.
    const float column_w = label_w + 2 * k_key_button_w + k_slot_gap + k_cell_gap;
    psx_input_grid("psx_key_binds", column_w, [&](int b) {
        ImGui::PushID(b);
        cell_label(theme, m, b, label_w);
        psx_key_slot(m, theme, p, b, 0);
        ImGui::SameLine(0.0f, k_slot_gap);
        psx_key_slot(m, theme, p, b, 1);
        ImGui::PopID();
    });
    if (ImGui::Button(launcher_i18n_text("Map All Bindings")))
        launcher_model_begin_map_all(m);
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Reset to Defaults")))
        launcher_binds_reset_player(m, p + 1);
    ui_same_line_right(k_save_w);
    if (ImGui::Button(launcher_i18n_text("Save Profile"), ImVec2(k_save_w, 0.0f))) {
        launcher_binds_save_psx_keyboard(m, p + 1);
        s_kb_profile_saved_until = ImGui::GetTime() + k_saved_seconds;
    }
    if (m->capture_active && !m->capture_pad && !m->capture_assist) {
        char prompt[192];
        std::snprintf(prompt, sizeof prompt, launcher_i18n_text("Map %s to %s (Esc cancels, Backspace unbinds)%s"),
                      launcher_i18n_text(m->capture_slot == 1 ? "an alternate key / mouse button" : "a key"),
                      launcher_i18n_text(input_label(m, m->capture_index)), map_all_suffix(m));
        text_in(theme.warn, prompt);
        mouse_refused_line(m, theme);
    }
    saved_line(theme, s_kb_profile_saved_until);
}

// The generic table's layout: its columns and the input each cell shows.
struct GenericLayout {
    int cells;
    int columns;
    bool grid;
    // Filled in only for a grid. It stays 0 in the flowed layout, where the table derives its rows
    // from the count and the columns.
    int rows;
};

// Uses the profile's fixed grid when it has one that fits, and otherwise flows the inputs into as
// many columns as the width holds.
GenericLayout generic_layout(const LauncherModel* m, int count, float column_w)
{
    GenericLayout l{count, 1, false, 0};
    const LauncherSystemProfile* pr = m->profile;
    // The grid must hold exactly `count` cells, because the order table is read at each index
    // below the count. A grid of 3 by 8 with only 20 active inputs therefore falls back to the
    // flowed layout.
    if (pr && pr->bind_grid_order && pr->bind_grid_columns >= 1 && pr->bind_grid_rows >= 1 &&
        count == pr->bind_grid_columns * pr->bind_grid_rows) {
        l.grid = true;
        l.columns = pr->bind_grid_columns;
        l.rows = pr->bind_grid_rows;
        return l;
    }
    const float avail = ImGui::GetContentRegionAvail().x;
    // A width of 900 with columns of 350 gives two. The clamp keeps at least one in a narrow
    // window and at most four in a wide one.
    l.columns = std::clamp(static_cast<int>(std::floor(avail / column_w)), 1, 4);
    return l;
}

// The input of walk entry `i`: the grid lists its buttons column by column.
int walk_target(const LauncherModel* m, const GenericLayout& l, int i)
{
    if (!l.grid)
        return i;
    // An order entry outside the inputs is drawn and captured as input 0, so the value can index
    // the label and bind arrays. The cells and the Auto Map walk both come through here, which
    // keeps their order the same.
    const int v = m->profile->bind_grid_order[i];
    return v >= 0 && v < k_launcher_buttons ? v : 0;
}

// Draws the buttons of one input in one of three forms: two key slots, one pad button or one key
// button. `generic_table` passes a single slot when the bindings live in the settings, so the
// two-slot form can take its texts from `key_label` alone.
void generic_cell(LauncherModel* m, const LauncherTheme& theme, int p, int b, int slots, bool pad_mode,
                  bool in_settings)
{
    if (slots >= 2) {
        for (int s = 0; s < 2; ++s) {
            if (s == 1)
                ImGui::SameLine(0.0f, k_slot_gap);
            ImGui::PushID(s);
            const bool listening = capture_targets(m, b, false) && m->capture_slot == s;
            const char* shown = listening ? launcher_i18n_text("[ press a key... ]") : m->key_label[p][s][b];
            if (listening_button(theme, shown, k_generic_key_w, listening))
                launcher_model_begin_capture_slot(m, b, s);
            ImGui::PopID();
        }
        return;
    }
    if (pad_mode) {
        ImGui::PushID("pad");
        const bool listening = capture_targets(m, b, true);
        char label[k_pad_label_cap];
        // The buffer is written only in the settings branch; the other two point `shown` elsewhere
        // and leave it unread.
        const char* shown = label;
        if (listening)
            shown = launcher_i18n_text("[ press a button... ]");
        else if (in_settings)
            settings_pad_label(m->settings.player_pads[p][b], label, sizeof label);
        else
            shown = m->pad_label[p][b][0] ? m->pad_label[p][b] : launcher_i18n_text(k_unbound);
        if (listening_button(theme, shown, k_generic_one_w, listening))
            launcher_model_begin_pad_capture(m, b);
        ImGui::PopID();
        return;
    }
    const bool listening = capture_targets(m, b, false);
    // The text is kept in a named string because `shown` points into it until the button has been
    // drawn; a temporary would be gone by then.
    const std::string code_label = in_settings ? scancode_label(m->settings.player_keys[p][b]) : std::string();
    const char* shown = listening     ? launcher_i18n_text("[ press a key... ]")
                        : in_settings ? code_label.c_str()
                                      : m->key_label[p][0][b];
    if (listening_button(theme, shown, k_generic_one_w, listening))
        launcher_model_begin_capture(m, b);
}

void stop_walk()
{
    s_automap_i = -1;
    s_automap_player = -1;
}

// Draws the table for player `p`, counted from 0, then moves the Auto Map walk on by at most one
// step and shows its status. The bindings are either in the settings record or behind the
// launcher_binds calls, and `in_settings` picks the side for labels and reset alike.
void generic_table(LauncherModel* m, const LauncherTheme& theme, int p)
{
    const bool in_settings = launcher_model_bindings_in_settings(m);
    // Bindings in the settings have one key per input; otherwise the profile's slot count applies,
    // raised to 1 when it is lower.
    const int slots = in_settings ? 1 : std::max(1, m->profile ? m->profile->key_slots : 0);
    launcher_binds_refresh(m);
    // A profile without pad bindings shows keys even to a player whose source is a gamepad, and
    // the heading then says keyboard instead of input.
    const bool keyboard_only = !in_settings && !(m->profile && m->profile->has_pad_bindings);
    const bool pad_mode = !keyboard_only && m->settings.player_source[p] == LAUNCHER_SOURCE_GAMEPAD;
    char heading[64];
    std::snprintf(heading, sizeof heading,
                  launcher_i18n_text(keyboard_only ? "KEYBOARD BINDINGS - PLAYER %d" : "INPUT BINDINGS - PLAYER %d"),
                  p + 1);
    text_in(theme.highlight, heading);
    const int count = launcher_model_active_button_count(m, p);
    const float label_w = std::max(70.0f, widest_label(m, count) + 20.0f);
    const float column_w =
        slots >= 2 ? label_w + 2 * k_generic_key_w + k_slot_gap + k_cell_gap : label_w + k_generic_one_w + k_cell_gap;
    const GenericLayout layout = generic_layout(m, count, column_w);

    // A walk belongs to the player it was started for. While another player's table is drawn it
    // does not advance, and starting one there replaces it.
    const bool walking = s_automap_i >= 0 && s_automap_player == p;
    u32 pad = 0;
    const bool pad_held = pad_mode && capture_player_pad(m, p, &pad) && !launcher_input_gamepad_at_rest(pad);
    // The status line is decided before this frame's step of the walk.
    const bool status_waiting = walking && pad_held && !m->capture_active;
    const int status_i = s_automap_i;

    if (ImGui::BeginTable("generic_binds", layout.columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int k = 0; k < layout.columns; ++k)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column_w);
        // Rounds up, so that 14 inputs in four columns take four rows, the last one partly filled.
        const int rows = layout.grid ? layout.rows : (count + layout.columns - 1) / layout.columns;
        for (int r = 0; r < rows; ++r) {
            ImGui::TableNextRow();
            for (int k = 0; k < layout.columns; ++k) {
                // A grid fills down its columns and the flowed layout along its rows. Row 2 of
                // column 1 is entry 10 in a grid of 8 rows, but entry 7 in a flow of 3 columns.
                const int entry = layout.grid ? k * layout.rows + r : r * layout.columns + k;
                // Only the last row of the flowed layout can run out early, as a grid has exactly
                // `count` cells.
                if (entry >= count)
                    break;
                ImGui::TableNextColumn();
                const int b = walk_target(m, layout, entry);
                ImGui::PushID(b);
                cell_label(theme, m, b, label_w);
                generic_cell(m, theme, p, b, slots, pad_mode, in_settings);
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }

    // One step of the Auto Map walk. Escape reaches the capture dispatch while a capture runs, which ends
    // that capture; the walk learns of it from the dispatch and ends too.
    const bool escaped = capture_take_escape();
    if (walking) {
        // The key is also read directly, because between two captures, while the pad is still
        // held, no capture is there to take the Escape.
        if (escaped || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
            stop_walk();
        } else if (!m->capture_active && !pad_held) {
            // Tested only once the previous capture is over, so the walk still counts as running
            // while the last input listens.
            if (s_automap_i >= count) {
                stop_walk();
            } else {
                const int target = walk_target(m, layout, s_automap_i);
                ++s_automap_i;
                if (pad_mode)
                    launcher_model_begin_pad_capture(m, target);
                else
                    launcher_model_begin_capture(m, target);
            }
        }
        if (ImGui::Button(launcher_i18n_text("Cancel Auto Map")))
            stop_walk();
    } else if (ImGui::Button(launcher_i18n_text("Auto Map All"))) {
        // This only marks the start. `walking` was decided earlier in this frame, so the first
        // capture begins on the next one.
        s_automap_i = 0;
        s_automap_player = p;
    }
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Reset to Defaults"))) {
        // The reset goes to whichever side holds the bindings; the model call takes the player
        // from 0 and the binds call from 1.
        if (in_settings)
            launcher_model_reset_player_bindings(m, p);
        else
            launcher_binds_reset_player(m, p + 1);
    }

    if (walking) {
        if (status_waiting) {
            text_in(theme.warn, launcher_i18n_text("Auto Map - release the controller to continue"));
        } else {
            // The step has already moved past the entry that listens: a value of 3 means the third
            // entry, at index 2. In the frame before the first capture the value is 0, and the
            // first entry is named.
            const int current = status_i >= 1 && status_i <= count ? status_i - 1 : 0;
            char line[192];
            std::snprintf(line, sizeof line, launcher_i18n_text("Auto Map %d/%d - press %s%s"), status_i, count,
                          launcher_i18n_text(input_label(m, walk_target(m, layout, current))),
                          pad_mode ? launcher_i18n_text(" on the controller") : "");
            text_in(theme.accent, line);
        }
    } else if (m->capture_active) {
        text_in(theme.warn, launcher_i18n_text("Listening... (Esc cancels, Backspace unbinds)"));
        mouse_refused_line(m, theme);
    }
}

// Player 1's pad is connected: some polled pad has the player's instance or its GUID.
bool player_one_pad_connected(const LauncherModel* m)
{
    const u32 id = m->pad_device_id[0];
    const char* guid = m->settings.pad_guid[0];
    for (int i = 0; i < g_pad_count; ++i) {
        // An id of 0 is not compared, so a player without a known pad cannot match by it.
        if (id != 0 && g_pads[i].device_id == id)
            return true;
        // The GUID finds the player's pad when its device id does not match. Both texts must be
        // filled, or two empty ones would count as the same pad.
        if (guid[0] && g_pads[i].guid[0] && std::strncmp(g_pads[i].guid, guid, sizeof g_pads[i].guid) == 0)
            return true;
    }
    return false;
}

// The speed is stored as a whole number of 1/divisor steps: with a divisor of 10, 25 means 2.5x.
// The caller draws these controls only for a divisor of at least 2, so the divisions here never
// meet a zero.
void fast_forward_controls(LauncherModel* m)
{
    const int scale = m->fast_forward_divisor;
    const float lo = static_cast<float>(m->fast_forward_min) / static_cast<float>(scale);
    const float hi = static_cast<float>(m->fast_forward_max) / static_cast<float>(scale);
    float v = static_cast<float>(m->settings.fast_forward_speed) / static_cast<float>(scale);
    ImGui::TextUnformatted(launcher_i18n_text("FAST FORWARD"));
    ImGui::Separator();
    ImGui::SetNextItemWidth(220.0f);
    bool changed = ImGui::SliderFloat("##ff_slider", &v, lo, hi, "%.1fx");
    ui_tooltip("Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play remains at the "
               "original speed.");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120.0f);
    // The field has to stand to the left of the ||; with `changed` first, it would not be drawn in
    // a frame where the slider moved.
    changed = ImGui::InputFloat(launcher_i18n_text("Speed"), &v, 0.1f, 1.0f, "%.1f") || changed;
    ui_tooltip("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC.");
    // A typed number is not held to the slider's range, so it is clamped here, and an infinity or
    // NaN is dropped. Rounding to the nearest step matters because a product of 22.999998 would
    // otherwise be cut to 22.
    if (changed && std::isfinite(v)) {
        v = std::clamp(v, lo, hi);
        m->settings.fast_forward_speed = static_cast<i32>(std::lround(v * static_cast<float>(scale)));
    }
    for (int k = 2; k <= 5; ++k) {
        if (k > 2)
            ImGui::SameLine();
        char label[8];
        std::snprintf(label, sizeof label, "%dx", k);
        // The presets are whole speeds in stored steps: with a divisor of 10, "3x" stores 30.
        if (ImGui::Button(label))
            m->settings.fast_forward_speed = k * scale;
        ui_tooltip("Select this fast-forward speed preset.");
    }
    const char* modes[] = {launcher_i18n_text("Hold"), launcher_i18n_text("Toggle")};
    // A stored value other than 1 shows as Hold, and it is replaced only when the user picks a
    // mode.
    int mode = m->settings.fast_forward_toggle == 1 ? 1 : 0;
    if (ImGui::Combo(launcher_i18n_text("Shortcut mode"), &mode, modes, 2))
        m->settings.fast_forward_toggle = mode;
    ui_tooltip("Hold: fast-forward while pressed. Toggle: press once to start and again to stop.");
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(launcher_i18n_text("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on "
                                              "hardware. Fast-forward Toggle always switches on/off independently."));
    ImGui::PopTextWrapPos();
}

}  // namespace

// Takes an SDL controller button index and returns SDL's name for it, with five names replaced by
// the ones used on this console's pad. An index outside SDL's range, or one without a name, gives
// "button", so the result is never null or empty.
const char* settings_pad_button_label(int button)
{
    const char* name = button >= 0 && button < SDL_CONTROLLER_BUTTON_MAX
                           ? SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button))
                           : nullptr;
    if (!name || !name[0])
        return "button";
    if (std::strcmp(name, "back") == 0)
        return "select";
    if (std::strcmp(name, "leftstick") == 0)
        return "l3";
    if (std::strcmp(name, "rightstick") == 0)
        return "r3";
    if (std::strcmp(name, "leftshoulder") == 0)
        return "l1";
    if (std::strcmp(name, "rightshoulder") == 0)
        return "r1";
    return name;
}

// Turns a stored pad code into text. Codes 1 to 99 are a button index plus one, 100 to 999 an axis
// with its direction, and from 1000 on a bit mask of buttons pressed together. So 1 gives "a", 103
// gives "lefty+" and 1003, with mask 3, gives "a + b".
int settings_pad_label(int code, char* out, size_t size)
{
    char buf[k_pad_label_cap];
    buf[0] = '\0';
    int len = 0;
    if (code >= 1 && code <= 99) {
        len = append_text(buf, 0, k_pad_label_cap, settings_pad_button_label(code - 1));
    } else if (code >= 100 && code <= 999) {
        // Two codes share an axis, the even one for minus and the odd one for plus. Code 999 gives
        // axis 449, far beyond SDL's axes, so the index is checked before SDL is asked for a name.
        const int axis = (code - 100) / 2;
        const char* name = axis < SDL_CONTROLLER_AXIS_MAX
                               ? SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis))
                               : nullptr;
        len = append_text(buf, 0, k_pad_label_cap, name && name[0] ? name : "axis");
        len = append_text(buf, len, k_pad_label_cap, code % 2 ? "+" : "-");
    } else if (code >= 1000) {
        const unsigned mask = static_cast<unsigned>(code - 1000);
        for (int bit = 0; bit < 32; ++bit) {
            if (!(mask & (1u << bit)))
                continue;
            if (len > 0)
                len = append_text(buf, len, k_pad_label_cap, " + ");
            len = append_text(buf, len, k_pad_label_cap, settings_pad_button_label(bit));
        }
    }
    // Reached with no text for 0, for negative codes and for 1000, whose mask is empty.
    if (len == 0)
        len = append_text(buf, 0, k_pad_label_cap, k_unbound);
    // The result is cut to `size` when it does not fit, and a null `out` skips the copy. The
    // returned length is that of the local text, at most 95, even when `out` received less.
    if (out && size > 0)
        std::snprintf(out, size, "%s", buf);
    return len < k_pad_label_cap ? len : k_pad_label_cap - 1;
}

// Other consoles show the controller column in any case. On "psx" it needs both a gamepad as
// player 1's source and that pad among the connected ones.
bool assist_pad_column_shown(const LauncherModel* model)
{
    if (!launcher_model_profile_is(model, "psx"))
        return true;
    return model->settings.player_source[0] == LAUNCHER_SOURCE_GAMEPAD && player_one_pad_connected(model);
}

// Codes from 1000 on already name a chord and unbound codes have nothing to hold, so both keep
// their plain label.
void assist_pad_bind_label(const LauncherModel* model, int code, char* out, size_t size)
{
    char label[k_pad_label_cap];
    settings_pad_label(code, label, sizeof label);
    // On this console a single button or axis fires its shortcut only with Select held.
    if (launcher_model_profile_is(model, "psx") && code >= 1 && code <= 999)
        std::snprintf(out, size, "select + %s", label);
    else
        std::snprintf(out, size, "%s", label);
}

void draw_assist_table(LauncherModel* m, const LauncherTheme& theme, const AssistTableLook& look)
{
    if (!m || !m->game || !m->game->shortcut_labels)
        return;
    const bool fixed = look.button_w > 0.0f;
    // A width of -FLT_MIN makes ImGui stretch the button to the right edge of its cell, which
    // suits the columns that share the width.
    const float button_w = fixed ? look.button_w : -FLT_MIN;
    const ImGuiTableColumnFlags sizing = fixed ? ImGuiTableColumnFlags_WidthFixed : ImGuiTableColumnFlags_WidthStretch;
    const bool psx = launcher_model_profile_is(m, "psx");
    const bool pad_column = assist_pad_column_shown(m);
    // Gathered while the rows are drawn, because the note about Select comes after the table and
    // is needed only if some row holds a single button or axis.
    bool single = false;
    if (ImGui::BeginTable(look.id, pad_column ? 3 : 2,
                          ImGuiTableFlags_RowBg |
                              (fixed ? ImGuiTableFlags_SizingFixedFit : ImGuiTableFlags_SizingStretchProp))) {
        // Fixed columns take their widths in pixels; stretched ones share the width in these proportions.
        ImGui::TableSetupColumn(launcher_i18n_text("Action"), sizing, fixed ? look.action_w : 1.1f);
        ImGui::TableSetupColumn(launcher_i18n_text("Keyboard"), sizing, fixed ? look.bind_w : 1.0f);
        if (pad_column)
            ImGui::TableSetupColumn(launcher_i18n_text("Controller"), sizing, fixed ? look.bind_w : 1.0f);
        ImGui::TableHeadersRow();
        for (int i = 0; i < m->shortcut_count && i < 8; ++i) {
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            const char* name = m->game->shortcut_labels[i];
            ImGui::TextUnformatted(launcher_i18n_text(name ? name : ""));
            ImGui::TableNextColumn();
            // The key and pad buttons of a row can show the same text, so each gets its own id
            // below the row's number.
            ImGui::PushID("key");
            // Here `capture_index` is a shortcut row and not an input, which is why the test asks
            // for `capture_assist`, the reverse of `capture_targets`.
            const bool key_listening =
                m->capture_active && m->capture_assist && !m->capture_pad && m->capture_index == i;
            const std::string key_label = scancode_label(m->settings.shortcut_keys[i]);
            const char* key_shown = key_listening ? launcher_i18n_text(look.key_listening) : key_label.c_str();
            if (listening_button(theme, key_shown, button_w, key_listening))
                launcher_model_begin_assist_capture(m, i, false);
            ImGui::PopID();
            if (pad_column) {
                ImGui::TableNextColumn();
                ImGui::PushID("pad");
                const i32 code = m->settings.shortcut_pads[i];
                single = single || (code >= 1 && code <= 999);
                const bool pad_listening =
                    m->capture_active && m->capture_assist && m->capture_pad && m->capture_index == i;
                // The longest case is 9 characters of "select + ", 95 of label and the terminator,
                // 105 bytes in all.
                char label[112];
                if (pad_listening)
                    std::snprintf(label, sizeof label, "%s", launcher_i18n_text(look.pad_listening));
                else
                    assist_pad_bind_label(m, code, label, sizeof label);
                if (listening_button(theme, label, button_w, pad_listening))
                    launcher_model_begin_assist_capture(m, i, true);
                ImGui::PopID();
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (pad_column && psx && single)
        text_in(theme.text_muted, launcher_i18n_text("Single-button shortcuts fire with Select held; capture two "
                                                     "buttons together for a chord without Select."));
    // The column is hidden for one of two reasons, so the source is looked at again to tell the
    // user which one applies.
    if (!pad_column)
        text_in(theme.text_muted,
                launcher_i18n_text(m->settings.player_source[0] == LAUNCHER_SOURCE_GAMEPAD
                                       ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                       : "Controller shortcuts hidden: set Player 1's input source to a gamepad."));
}

void draw_binding_tables(LauncherModel* model, const LauncherTheme& theme, int player)
{
    if (!model)
        return;
    // The player number indexes per-player arrays, so it is clamped to 0..7 before anything uses
    // it.
    const int p = std::clamp(player, 0, 7);
    ui_grow_child_begin("cfg_binds", 0.0f, 0.0f, true, ImGuiWindowFlags_NoScrollbar);
    if (launcher_model_profile_is(model, "psx")) {
        // A gamepad source alone is not enough: until a pad has been chosen its GUID is empty, and
        // the player gets the keyboard table.
        if (model->settings.player_source[p] == LAUNCHER_SOURCE_GAMEPAD && model->settings.pad_guid[p][0])
            psx_pad_table(model, theme, p);
        else
            psx_key_table(model, theme, p);
    } else {
        generic_table(model, theme, p);
    }
    ui_grow_child_end("cfg_binds", true);
}

void draw_assist_binds(LauncherModel* model, const LauncherTheme& theme)
{
    LauncherModel* m = model;
    if (!m || m->shortcut_count < 1 || !m->game || !m->game->shortcut_labels)
        return;
    ui_grow_child_begin("cfg_assist_binds", 0.0f, 0.0f, true, ImGuiWindowFlags_NoScrollbar);
    const bool assist = m->game->assist_tools_offered == 1;
    text_in(theme.highlight, launcher_i18n_text(assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
    ImGui::SameLine();
    text_in(theme.text_muted,
            launcher_i18n_text(assist ? "(global; with Assist Tools on or off)" : "(keyboard and controller)"));
    // A divisor below 2 leaves the speed controls out, which also keeps a zero divisor away from
    // their divisions.
    if (m->fast_forward_divisor >= 2)
        fast_forward_controls(m);
    AssistTableLook look{};
    look.id = "controller_assist_binds";
    look.key_listening = "[ key... ]";
    look.pad_listening = "[ button... ]";
    draw_assist_table(m, theme, look);
    // The prompt is for shortcut captures alone; a capture from the binding tables shows its
    // prompt there.
    if (m->capture_active && m->capture_assist)
        text_in(theme.warn, launcher_i18n_text("Listening... (Esc cancels, Backspace unbinds)"));
    ui_grow_child_end("cfg_assist_binds", true);
}
