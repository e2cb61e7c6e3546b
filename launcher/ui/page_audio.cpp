/*
 * Draws the audio settings as rows of ImGui controls, rebuilt from the model on each call. A
 * control works on a local copy or a label, and a click calls a launcher_model function that makes
 * the change, so the rows hold nothing between frames. Which rows appear depends on the game's
 * info, the console profile and the number of audio devices found.
 */
#include "launcher/ui/page_audio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/model_cards.h"
#include "launcher/model_settings.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/page_help.h"
#include "launcher/ui/page_video.h"
#include "launcher/ui/panel_text.h"
#include "launcher/ui/pickers.h"

namespace {

void volume_row(LauncherModel* m, const LauncherTheme& theme)
{
    row_label_right("Volume", theme, 150.0f);
    // The button labels "-" and "+" serve as ImGui ids too, so this scope keeps them apart from
    // equal labels elsewhere on the page.
    ImGui::PushID("vol");
    const bool down = ImGui::Button("-", ImVec2(32, 30));
    ImGui::SameLine(0, 6);
    char value[16];
    std::snprintf(value, sizeof value, "%d%s", m->settings.volume, "%");
    // The number is centred in a slot 74 wide. A text 30 wide starts 22 in, and the "+" button
    // begins at 80 whatever the text's width, so it does not shift under the mouse as the volume
    // changes.
    const float slot_x = ImGui::GetCursorPosX();
    const float w = ImGui::CalcTextSize(value).x;
    ImGui::SetCursorPosX(slot_x + std::max(0.0f, (74.0f - w) * 0.5f));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(value);
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosX(slot_x + 74.0f + 6.0f);
    const bool up = ImGui::Button("+", ImVec2(32, 30));
    ui_tooltip("Adjust the game's output volume.");
    ImGui::PopID();
    // The change is made after drawing, so the new number appears in the next frame.
    if (up)
        launcher_model_volume_delta(m, 5);
    else if (down)
        launcher_model_volume_delta(m, -5);
}

void device_row(LauncherModel* m, const LauncherTheme& theme)
{
    if (m->audio_device_count <= 0)
        return;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(launcher_theme_vec4(theme.text_muted), "%s", launcher_i18n_text("Output device"));
    ImGui::SameLine(0, theme.space_m);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    // EndCombo may be called only when BeginCombo returned true, hence the early return for a
    // closed list.
    if (!ImGui::BeginCombo("##audiodev", launcher_i18n_text(launcher_model_audio_device_label(m))))
        return;
    const char* chosen = m->settings.audio_device;
    // An empty stored name stands for the system default, and choosing that entry passes null
    // instead of a name.
    if (ImGui::Selectable(launcher_i18n_text("(system default)"), !*chosen))
        launcher_model_set_audio_device(m, nullptr);
    // At most 16 names are read from the model, even if the count is higher.
    const i32 n = std::min<i32>(m->audio_device_count, 16);
    for (i32 i = 0; i < n; ++i) {
        const char* name = m->audio_devices[i];
        if (!*name)
            continue;
        // The index serves as the id, so two devices with the same name remain separate entries.
        ImGui::PushID(i);
        if (ImGui::Selectable(name, std::strcmp(name, chosen) == 0))
            launcher_model_set_audio_device(m, name);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void msu1_row(LauncherModel* m, const LauncherTheme& theme)
{
    const TrenloLauncherCGameInfo& g = ui_game_info(m);
    if (!g.msu1_offered)
        return;
    // The checkbox flips only this copy; the toggle call is what changes the model.
    bool on = m->settings.msu1_enabled != 0;
    if (ImGui::Checkbox(launcher_i18n_text("Enable MSU-1 music"), &on))
        launcher_model_toggle_msu1(m);
    if (g.msu1_text && *g.msu1_text) {
        ImGui::SameLine(0, 6);
        ImGui::TextColored(launcher_theme_vec4(theme.accent), "(?)");
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(360.0f);
            ImGui::TextUnformatted(g.msu1_text);
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
    }
    ImGui::SameLine(0, 14);
    char shown[512];
    const char* dir = m->settings.msu1_dir;
    // The path gets the width left after the 78 wide button and a gap: with 400 available and a
    // gap of 8 it is 314. It never drops below 50, so a narrow window still shows part of the
    // path.
    elide_left(*dir ? dir : launcher_i18n_text("(not set)"),
               std::max(50.0f, ImGui::GetContentRegionAvail().x - 78.0f - theme.space_s), shown, sizeof shown);
    ImGui::TextColored(launcher_theme_vec4(theme.text_muted), "%s", shown);
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 78.0f);
    // The callback keeps the model's pointer, so the model must outlive the picker. A null path
    // leaves the chosen folder unchanged.
    if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(78, 30)))
        ui_pick_folder(m, "Select MSU-1 music folder", nullptr, [m](const char* path) {
            if (path)
                launcher_model_set_msu1_dir(m, path);
        });
}

}  // namespace

bool launcher_audio_page_offers_any(const LauncherModel* m)
{
    // The model is tested before its device count is read, so null is accepted at that point.
    return ui_game_info(m).spu_hq_offered || ui_game_info(m).language_count > 0 || (m && m->audio_device_count > 0);
}

void draw_audio_controls(LauncherModel* m, const LauncherTheme& theme)
{
    if (!m)
        return;
    const TrenloLauncherCGameInfo& g = ui_game_info(m);
    eyebrow_tracked(launcher_i18n_text("AUDIO"));
    // Without a profile the row is shown; it is left out only when a profile asks for that.
    if (!(m->profile && m->profile->hides_sample_rate)) {
        // The row returns true when it is clicked, and the cycle function then moves on to the
        // next rate.
        if (settings_cycle_row("Sample rate", theme, "sample_rate", launcher_model_freq_label(m),
                               settings_cycle_natural(m, launcher_model_cycle_freq, launcher_model_freq_label)))
            launcher_model_cycle_freq(m);
        ui_tooltip("Choose the host audio output sample rate. Game and music speed stay unchanged.");
    }
    volume_row(m, theme);
    device_row(m, theme);
    if (g.spu_hq_offered) {
        row_label_right("High-quality SPU", theme, ImGui::GetFrameHeight());
        bool hq = m->settings.spu_hq != 0;
        if (ImGui::Checkbox("##spuhq", &hq))
            launcher_model_toggle_spu_hq(m);
        ui_tooltip("Enhance supported SPU voices after verification. CD/XA movie audio immediately uses the full "
                   "original mix; other unsupported mixes fall back after verification. No extra delay is added.");
    }
    msu1_row(m, theme);
    // A game that reports no languages gets neither the heading nor the row.
    if (g.language_count > 0) {
        ImGui::Dummy(ImVec2(0, 6));
        eyebrow_tracked(launcher_i18n_text("LOCALIZATION"));
        if (settings_cycle_row("Language", theme, "language", launcher_model_language_label(m),
                               settings_cycle_natural(m, launcher_model_cycle_language, launcher_model_language_label)))
            launcher_model_cycle_language(m);
    }
}
