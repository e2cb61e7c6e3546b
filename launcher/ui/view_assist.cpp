// The assist tools view (the optional assist mode with the fast-forward speed and the assist or host
// shortcuts bound to keys and pad buttons) and the credits view. The shortcuts' keys and buttons are read by
// the window loop's capture dispatch; this view starts the captures and shows which row listens.
#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/model_input.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/bind_tables.h"
#include "launcher/ui/grow_child.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/panel_text.h"
#include "launcher/ui/views.h"

namespace {

constexpr float k_action_w = 150.0f;
constexpr float k_bind_column_w = 180.0f;
constexpr float k_bind_button_w = 170.0f;
constexpr float k_speed_slider_w = 360.0f;

// The text goes through TextUnformatted, so a % in a game's own description or credits is drawn as
// it stands. A wrap position of 0 wraps at the right edge of the window's content. Both pushes are
// popped here, so neither reaches the next widget.
void colored_wrapped(const LauncherThemeColor& colour, const char* text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(colour));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// Needs m->game to be set: the view checks the game and a shortcut count of at least 1 before the
// call. An assist_tools_offered of 1 picks the assist wording; with another value the same table
// is headed as host shortcuts.
void assist_controls(LauncherModel* m, const LauncherTheme& theme)
{
    const TrenloLauncherCGameInfo& game = *m->game;
    const bool assist = game.assist_tools_offered == 1;
    ImGui::TextColored(launcher_theme_vec4(theme.highlight), "%s",
                       launcher_i18n_text(assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
    ImGui::TextColored(launcher_theme_vec4(theme.text_muted), "%s",
                       launcher_i18n_text(assist ? "Global controls: they work whether Assist Tools is on or off."
                                                 : "Press a controller button or chord."));
    AssistTableLook look{};
    look.id = "assist_binds";
    look.action_w = k_action_w;
    look.bind_w = k_bind_column_w;
    look.button_w = k_bind_button_w;
    look.key_listening = "[ press a key... ]";
    look.pad_listening = "[ press a button... ]";
    draw_assist_table(m, theme, look);
    if (ImGui::Button(launcher_i18n_text(assist ? "Reset Assist Controls" : "Reset Host Shortcuts")))
        launcher_model_reset_assist_bindings(m);
    // Both flags are needed: a running capture without capture_assist does not show this prompt
    // here.
    if (m->capture_active && m->capture_assist)
        ImGui::TextColored(launcher_theme_vec4(theme.warn), "%s",
                           launcher_i18n_text("Listening... (Esc cancels, Backspace unbinds)"));
}

}  // namespace

void draw_assist_tools_view(LauncherModel* model, const LauncherTheme& theme)
{
    LauncherModel* m = model;
    // Returning before the child begins keeps its begin and end paired.
    if (!m)
        return;
    ui_grow_child_begin("assist_tools_page", 0.0f, 0.0f, true, ImGuiWindowFlags_NoScrollbar);
    eyebrow_tracked(launcher_i18n_text("ASSIST TOOLS / CHEATS"));
    // ImGui edits a bool while the model holds a number: a nonzero value shows as ticked, and a
    // click writes back exactly 1 or 0.
    bool enabled = m->assist_enabled != 0;
    if (ImGui::Checkbox(launcher_i18n_text("Enable Assist Tools / Cheats"), &enabled))
        m->assist_enabled = enabled ? 1u : 0u;
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    // A missing game, a null text and an empty text all end in the built-in sentence below.
    const char* description = m->game ? m->game->assist_tools_text : nullptr;
    colored_wrapped(theme.text_muted, description && description[0]
                                          ? description
                                          : "This optional host mode enables game-specific convenience features. "
                                            "The game window should disclose when it is active.");
    // Games with a finer speed scale set it on the controller page, in tenths.
    if (m->fast_forward_divisor < 2 && m->fast_forward_min < m->fast_forward_max) {
        // Reached with a divisor below 2 and a real range: limits of 1 and 8 show the slider,
        // limits of 1 and 1 leave it out.
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        ImGui::TextColored(launcher_theme_vec4(theme.highlight), "%s", launcher_i18n_text("FAST-FORWARD SPEED"));
        ImGui::TextColored(launcher_theme_vec4(theme.text_muted), "%s",
                           "Target emulation speed while Fast-forward is held or latched.");
        ImGui::SetNextItemWidth(k_speed_slider_w);
        // The slider works on a copy, so the setting is written when the user changes it and not
        // merely because the page was drawn.
        int speed = m->settings.fast_forward_speed;
        if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, m->fast_forward_min, m->fast_forward_max, "%dx"))
            m->settings.fast_forward_speed = speed;
    }
    // The game offers assist controls when it names its shortcuts.
    if (m->game && m->game->shortcut_labels) {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        // Labels with a shortcut count of 0 leave just the gap above.
        if (m->shortcut_count >= 1)
            assist_controls(m, theme);
    }
    ui_grow_child_end("assist_tools_page", true);
}

void draw_credits_view(LauncherModel* model, const LauncherTheme& theme)
{
    if (!model)
        return;
    ui_grow_child_begin("credits_page", 0.0f, 0.0f, true, ImGuiWindowFlags_NoScrollbar);
    eyebrow_tracked(launcher_i18n_text("CREDITS"));
    // The same fallback as the description's: null or empty credits give the fixed sentence.
    const char* text = model->game ? model->game->credits_text : nullptr;
    colored_wrapped(theme.text, text && text[0] ? text : "Credits have not been supplied for this title.");
    ui_grow_child_end("credits_page", true);
}
