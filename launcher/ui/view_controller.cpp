/*
 * Draws one player's controller page afresh each frame, from a zero-based player index clamped
 * once and handed to the sections. A section first decides whether it applies, then opens its
 * child, draws its widgets and closes it. Widgets edit local copies, and a change goes back
 * through a setter, toggle or binds call rather than straight into the settings. The rename
 * dialogs are the exception to drawing from the model alone: their open flag and text live in
 * statics between frames. The gyro meter shows a reading computed apart from the drawing.
 */
#include "launcher/ui/view_controller.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/binds_glue.h"
#include "launcher/config_gamepad_map.h"
#include "launcher/launcher_model.h"
#include "launcher/model_cards.h"
#include "launcher/model_input.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/bind_tables.h"
#include "launcher/ui/grow_child.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/page_help.h"
#include "launcher/ui/pak_cards.h"
#include "launcher/ui/panel_controller.h"
#include "launcher/ui/panel_text.h"
#include "launcher/ui/views.h"
#include "launcher/ui/window_loop.h"

namespace {

// The rename dialogs of the saved pad profiles: one per profile that keeps names.
struct RenameDialog {
    const char* title;   // the popup's title
    const char* prompt;  // above the field
    // Must start with "##": the popup's id is built from the third character on.
    const char* field;   // the field's id, also the popup's
    bool translated;     // the title and prompt pass through the text lookup
    // Takes the player counted from 1, whereas the page's index p counts from 0.
    void (*rename)(LauncherModel*, i32 player, const char* name);
    // Set by the rename button and cleared by OK, Enter, Cancel or the popup's close box; while it
    // is set the dialog is drawn each frame.
    bool open;
    char buf[64];
};

// One dialog serves whichever player is shown, since its buffer is filled again at each opening.
RenameDialog s_snes_rename{"Rename Controller",
                           "Display name for this controller:",
                           "##snes_rename_pad",
                           false,
                           launcher_binds_rename_snes_gamepad,
                           false,
                           ""};
RenameDialog s_rename{"Rename Gamepad",
                      "Display name for this gamepad:",
                      "##rename_pad",
                      true,
                      launcher_binds_rename_psx_gamepad,
                      false,
                      ""};

const char* maybe_translated(const char* text, bool translated) { return translated ? launcher_i18n_text(text) : text; }

void coloured(const LauncherThemeColor& colour, const char* text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(colour));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// Used with section_end and the same id. The sections that may not apply return before this call,
// so no child is left open.
void section_begin(const char* id) { ui_grow_child_begin(id, 0.0f, 0.0f, true, ImGuiWindowFlags_NoScrollbar); }
void section_end(const char* id) { ui_grow_child_end(id, true); }

void label_then_gap(const LauncherTheme& t, const char* label)
{
    // On the control's text line, not above it.
    ImGui::AlignTextToFramePadding();
    ui_text_dim(t, label);
    ImGui::SameLine(0.0f, t.space_m);
}

// A labelled 200-wide float slider; a change goes to `set`.
void sensitivity_row(LauncherModel* m, const LauncherTheme& t, const char* label, const char* id, float value, float lo,
                     float hi, const char* format, void (*set)(LauncherModel*, float))
{
    // The slider changes the by-value parameter `value`; the model hears of it through `set`, and
    // just on the frames where the value changed.
    label_then_gap(t, label);
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::SliderFloat(id, &value, lo, hi, format))
        set(m, value);
}

void open_rename(RenameDialog& d, const LauncherModel* m, int p)
{
    // Starts the field with the pad's present name, cut to the 63 bytes that fit before the
    // terminator. The popup itself opens when draw_rename_dialog next sees the flag.
    std::snprintf(d.buf, sizeof d.buf, "%s", m->pad_name[p]);
    d.open = true;
}

void draw_rename_dialog(RenameDialog& d, LauncherModel* m, int p)
{
    if (!d.open)
        return;
    const char* title = maybe_translated(d.title, d.translated);
    char id[96];
    // ImGui takes the id from "###" on, so the popup keeps its identity when the translated title
    // changes: "Rename Controller###snes_rename_pad" is known by its last part.
    std::snprintf(id, sizeof id, "%s###%s", title, d.field + 2);  // the field's name without its "##"
    // The popup is opened here and not in the button's handler, so that OpenPopup and
    // BeginPopupModal run under the same ImGui id stack. The test keeps it from being reopened on
    // each frame.
    if (!ImGui::IsPopupOpen(id))
        ImGui::OpenPopup(id);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    // The close box clears d.open through the pointer. EndPopup belongs to a true result alone,
    // hence the plain return.
    if (!ImGui::BeginPopupModal(id, &d.open, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::TextUnformatted(maybe_translated(d.prompt, d.translated));
    ImGui::SetNextItemWidth(320.0f);
    // With this flag the field reports true on Enter and not on each typed character.
    const bool entered = ImGui::InputText(d.field, d.buf, sizeof d.buf, ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120.0f, 0.0f))) {
        d.open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool empty = d.buf[0] == '\0';
    ImGui::BeginDisabled(empty);
    const bool ok = ImGui::Button(launcher_i18n_text("OK"), ImVec2(120.0f, 0.0f));
    ImGui::EndDisabled();
    // Enter does not pass through the disabled OK button, so the empty name has to be refused here
    // as well.
    if ((ok || entered) && !empty) {
        d.rename(m, p + 1, d.buf);
        d.open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// A button 130 wide whose right edge is the content region's, or right after the previous one when the
// line is too short.
bool right_aligned_button(const char* label)
{
    // Both this edge and the cursor position are relative to the window. With the edge at 800 the
    // button starts at 670, unless the line already reaches past that point; then it stays where
    // SameLine put it.
    const float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SameLine();
    if (ImGui::GetCursorPosX() < right - 130.0f)
        ImGui::SetCursorPosX(right - 130.0f);
    return ImGui::Button(label, ImVec2(130.0f, 0.0f));
}

void draw_profile_buttons(LauncherModel* m, int p)
{
    // The profile calls need a pad to work on: without a gamepad source and a GUID the buttons are
    // still drawn, but greyed out.
    const bool enabled = m->settings.player_source[p] == LAUNCHER_SOURCE_GAMEPAD && m->settings.pad_guid[p][0];
    if (launcher_model_profile_is(m, "snes")) {
        ImGui::BeginDisabled(!enabled);
        ImGui::SameLine();
        if (ImGui::Button("Save Profile"))
            launcher_binds_save_snes_gamepad(m, p + 1);
        if (enabled)
            ui_tooltip("Store this controller's mapping, name and deadzone so it comes back next time it is selected");
        ImGui::SameLine();
        if (ImGui::Button("Rename"))
            open_rename(s_snes_rename, m, p);
        if (right_aligned_button("Delete Profile"))
            launcher_binds_delete_snes_gamepad(m, p + 1);
        if (enabled)
            ui_tooltip("Forget this controller's saved profile. The mapping in use is not changed.");
        ImGui::EndDisabled();
    } else if (launcher_model_profile_is(m, "psx")) {
        // BeginDisabled and EndDisabled must stay paired around the row; the dialogs are drawn
        // after it by the section, so greying does not reach them.
        ImGui::BeginDisabled(!enabled);
        ImGui::SameLine();
        if (ImGui::Button(launcher_i18n_text("Rename Gamepad")))
            open_rename(s_rename, m, p);
        if (right_aligned_button(launcher_i18n_text("Delete Gamepad")))
            launcher_binds_delete_psx_gamepad(m, p + 1);
        ImGui::EndDisabled();
    }
}

void draw_source_section(LauncherModel* m, const LauncherTheme& t, int p)
{
    section_begin("cfg_src");
    char heading[64];
    std::snprintf(heading, sizeof heading, "%s %d", launcher_i18n_text("CONTROLLER - PLAYER"), p + 1);
    coloured(t.highlight, heading);
    label_then_gap(t, "Input source");
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::BeginCombo("##csrc", launcher_i18n_text(launcher_model_player_src_label(m, p)))) {
        draw_source_selectables(m, p);
        ImGui::EndCombo();
    }
    draw_profile_buttons(m, p);
    // Drawn on each frame, after the buttons that may have just set a flag, so a dialog can appear
    // in the frame of the click. A dialog that is not open returns at once.
    draw_rename_dialog(s_snes_rename, m, p);
    draw_rename_dialog(s_rename, m, p);

    label_then_gap(t, "Deadzone");
    const int stored = m->settings.deadzone_pct[p];
    // The range follows the stored value: 30 gives a slider to 50, 60 gives one to 100, so a
    // larger stored deadzone can be shown without being cut. A negative value is shown as 0, and
    // the stored one changes when the slider is moved.
    const int top = controller_deadzone_slider_max(stored);
    int value = std::clamp(stored, 0, top);
    ImGui::SetNextItemWidth(240.0f);
    if (ImGui::SliderInt("##dz", &value, 0, top, "%d%%", ImGuiSliderFlags_AlwaysClamp))
        launcher_model_set_deadzone(m, p, value);
    section_end("cfg_src");
}

void draw_pak_section(LauncherModel* m, const LauncherTheme& t, int p)
{
    // Ports are counted from 0 here: with 2 pak ports the section appears for p 0 and 1.
    if (p >= launcher_model_pak_ports(m))
        return;
    section_begin("cfg_pak");
    eyebrow_tracked(launcher_i18n_text("CONTROLLER PAK"));
    // Keeps the widget ids of one player's pak apart from another's.
    ImGui::PushID(p);
    pak_kind_picker(m, p, ImGui::GetContentRegionAvail().x);
    if (launcher_model_tpak_enabled(m, p)) {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        pak_body_transfer(m, t, p);
    }
    ImGui::PopID();
    section_end("cfg_pak");
}

// Gives null for an unbound index such as -1, an index past the table, or a profile without
// buttons; the caller turns null into "None".
const char* button_label(const LauncherModel* m, i32 index)
{
    if (!m->profile || !m->profile->buttons || index < 0 || index >= m->profile->button_count)
        return nullptr;
    return m->profile->buttons[index].name;
}

void draw_mouse_section(LauncherModel* m, const LauncherTheme& t, int p)
{
    // The mouse goes with the keyboard source, so a player on a gamepad does not get this section.
    if (!m->game || !m->game->mouse_source_offered || m->settings.player_source[p] != LAUNCHER_SOURCE_KEYBOARD)
        return;
    section_begin("cfg_mouse");
    eyebrow_tracked(launcher_i18n_text("MOUSE"));
    sensitivity_row(m, t, "Sensitivity", "##msens", m->settings.mouse_sensitivity, 0.01f, 0.5f, "%.2f",
                    launcher_model_set_mouse_sensitivity);
    // The boxes edit copies. Checkbox returns true once per click, so one toggle brings the model
    // to the state the box now shows.
    bool invert_x = m->settings.mouse_invert_x != 0, invert_y = m->settings.mouse_invert_y != 0;
    if (ImGui::Checkbox(launcher_i18n_text("Invert X"), &invert_x))
        launcher_model_toggle_mouse_invert_x(m);
    ImGui::SameLine();
    if (ImGui::Checkbox(launcher_i18n_text("Invert Y"), &invert_y))
        launcher_model_toggle_mouse_invert_y(m);
    static const char* const k_clicks[3] = {"Left click", "Right click", "Middle click"};
    // A count of 0 without a button table keeps the loop below from running, so Selectable is not
    // handed button_label's null for a missing table.
    const i32 buttons = m->profile && m->profile->buttons ? m->profile->button_count : 0;
    for (int k = 0; k < 3; ++k) {
        // The three combos share the id "##mbtn"; the pushed index tells them apart.
        ImGui::PushID(k);
        label_then_gap(t, k_clicks[k]);
        const i32 bound = m->settings.mouse_binds[k];
        const char* preview = button_label(m, bound);
        ImGui::SetNextItemWidth(200.0f);
        if (ImGui::BeginCombo("##mbtn", preview ? preview : launcher_i18n_text("None"))) {
            if (ImGui::Selectable(launcher_i18n_text("None"), bound < 0))
                launcher_model_set_mouse_bind(m, k, -1);
            for (i32 i = 0; i < buttons; ++i) {
                ImGui::PushID(i);
                if (ImGui::Selectable(button_label(m, i), bound == i))
                    launcher_model_set_mouse_bind(m, k, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
    section_end("cfg_mouse");
}

// Finds the connected pad behind player 1's gamepad source, or null when the source is something
// else or no pad matches. The pointer leads into g_pads, so it is used within the frame and not
// kept.
const LauncherPadInfo* player_one_pad(const LauncherModel* m)
{
    if (m->settings.player_source[0] != LAUNCHER_SOURCE_GAMEPAD)
        return nullptr;
    const char* guid = m->settings.pad_guid[0];
    // Bounded by the array's slots as well as the count, so a larger count cannot index past
    // g_pads.
    for (int i = 0; i < g_pad_count && i < LAUNCHER_PAD_SLOTS; ++i) {
        const LauncherPadInfo& pad = g_pads[i];
        // A device id of 0 and an empty GUID mean nothing to compare: without these tests two
        // blanks would count as a match.
        if ((m->pad_device_id[0] != 0 && m->pad_device_id[0] == pad.device_id) ||
            (guid[0] && pad.guid[0] && std::strcmp(guid, pad.guid) == 0))
            return &pad;
    }
    return nullptr;
}

void draw_gyro_meter(const LauncherTheme& t, float fraction, bool sensor)
{
    const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f);
    constexpr float h = 26.0f;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Takes up the meter's space in the layout; the draw list calls below do not move the cursor.
    ImGui::InvisibleButton("##gyro_meter", ImVec2(w, h));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float x0 = at.x, y0 = at.y;
    dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x0 + w, y0 + h), launcher_theme_u32(t.button), t.radius_s);
    dl->AddRect(ImVec2(x0, y0), ImVec2(x0 + w, y0 + h), launcher_theme_u32(t.border), t.radius_s, 0, 1.0f);
    const float cx = x0 + w * 0.5f;
    // Offsets are in full widths, so these marks stand at fractions of -0.8, -0.4, 0.4 and 0.8.
    for (float at_x : {-0.4f, -0.2f, 0.2f, 0.4f})
        dl->AddLine(ImVec2(cx + at_x * w, y0 + 7.0f), ImVec2(cx + at_x * w, y0 + h - 7.0f),
                    launcher_theme_u32(t.border), 1.0f);
    dl->AddLine(ImVec2(cx, y0 + 7.0f), ImVec2(cx, y0 + h - 7.0f), launcher_theme_u32(t.text_muted), 2.0f);
    const float needle = cx + w * fraction * 0.5f;
    if (fraction != 0.0f)
        dl->AddRectFilled(ImVec2(std::min(cx, needle), y0 + 9.0f), ImVec2(std::max(cx, needle), y0 + h - 9.0f),
                          launcher_theme_u32(t.accent), 3.0f);
    dl->AddLine(ImVec2(needle, y0 + 3.0f), ImVec2(needle, y0 + h - 3.0f), launcher_theme_u32(sensor ? t.ok : t.warn),
                3.0f);
}

void draw_motion_section(LauncherModel* m, const LauncherTheme& t, int p)
{
    // The reading comes from player 1's pad, so other players get no motion section.
    if (p != 0 || !m->game || !m->game->gyro_offered)
        return;
    section_begin("cfg_motion");
    eyebrow_tracked(launcher_i18n_text("MOTION"));
    sensitivity_row(m, t, "Gyro sensitivity", "##gyrosens", m->settings.gyro_sensitivity, 0.25f, 4.0f, "%.2fx",
                    launcher_model_set_gyro_sensitivity);
    const LauncherPadInfo* pad = player_one_pad(m);
    // A missing pad and a pad without a valid gyro both read as a rate of 0: the meter stays drawn
    // with its needle centred and in the warning colour.
    const bool sensor = pad && pad->gyro_valid;
    const float rate = sensor ? pad->gyro_z : 0.0f;
    const GyroReading reading = controller_gyro_reading(rate, m->settings.gyro_sensitivity);
    if (!pad)
        ImGui::TextUnformatted("No gyro controller detected");
    else if (!sensor)
        ImGui::TextUnformatted("Selected controller has no gyro sensor");
    else
        ImGui::TextUnformatted(pad->name);
    draw_gyro_meter(t, reading.fraction, sensor);
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", static_cast<double>(reading.output),
                static_cast<double>(rate));
    ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(t.text_muted));
    ImGui::TextWrapped("A compatible controller motion sensor is used automatically. Mouse drag remains available "
                       "as a fallback.");
    ImGui::PopStyleColor();
    section_end("cfg_motion");
}

void draw_zapper_section(LauncherModel* m, const LauncherTheme& t)
{
    if (!m->game || !m->game->zapper_offered)
        return;
    section_begin("cfg_zapper");
    coloured(t.accent, "ZAPPER (LIGHT GUN)");
    ui_text_dim(t, "The mouse is the Zapper: move to aim, left-click to fire.");
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    // Copies again, as with the mouse boxes: a click calls the model's toggle.
    bool mouse = m->zapper_mouse_on, crosshair = m->zapper_crosshair_on;
    if (ImGui::Checkbox(launcher_i18n_text("Mouse acts as the Zapper"), &mouse))
        launcher_model_toggle_zapper_mouse(m);
    if (ImGui::Checkbox(launcher_i18n_text("Show crosshair (hides the OS cursor)"), &crosshair))
        launcher_model_toggle_zapper_crosshair(m);
    section_end("cfg_zapper");
}

}  // namespace

// Worked through: 1.5 rad/s at sensitivity 2 gives 1.5 * -128 * 2 = -384, a fraction of -0.25. At
// sensitivity 1 the limit of 1536 is reached at 12 rad/s, and a faster turn stays there.
GyroReading controller_gyro_reading(float rate, float sensitivity)
{
    float output = rate * -128.0f * sensitivity;
    // A NaN from the pad fails both comparisons: it reads as no motion rather than reaching the meter.
    if (!(output == output))
        output = 0.0f;
    // Adding 0 turns the -0 of a resting pad (0 times a negative factor) into 0, which reads "+0".
    output = std::clamp(output, -1536.0f, 1536.0f) + 0.0f;
    // Dividing by the clamp's own limit keeps the fraction within -1..1, which the meter relies on
    // to stay inside its frame.
    return {output, output / 1536.0f};
}

int controller_deadzone_slider_max(int stored) { return stored > 50 ? 100 : 50; }

void draw_controller_config_view(LauncherModel* m, const LauncherTheme& t)
{
    if (!m)
        return;
    // p indexes the per-player arrays from here on, so a stray config_player is brought into 0..7
    // first.
    const int p = std::clamp<i32>(m->config_player, 0, 7);
    // Runs before the source section, which copies pad_name into the rename field, and just for a
    // selected pad whose name is still empty.
    if (launcher_model_profile_is(m, "psx") && m->settings.player_source[p] == LAUNCHER_SOURCE_GAMEPAD &&
        m->settings.pad_guid[p][0] && !m->pad_name[p][0])
        launcher_binds_hydrate_psx_pad_names(m);
    draw_source_section(m, t, p);
    draw_pak_section(m, t, p);
    draw_mouse_section(m, t, p);
    draw_motion_section(m, t, p);
    // A game that hides its bindings page also loses the light gun and assist sections, as they
    // come after this return.
    if (m->game && m->game->bindings_page_hidden)
        return;
    draw_binding_tables(m, t, p);
    draw_zapper_section(m, t);
    draw_assist_binds(m, t);
}
