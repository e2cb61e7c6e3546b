// The smaller panels: the online identity, the frames around the video and audio pages, the input switches,
// the BIOS choice with FMV optimisation, the solar sensor, the hotkeys and the controller configuration.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/model_bios.h"
#include "launcher/model_cards.h"
#include "launcher/model_input.h"
#include "launcher/model_jobs.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/grow_child.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/page_audio.h"
#include "launcher/ui/page_help.h"
#include "launcher/ui/page_video.h"
#include "launcher/ui/panel_text.h"
#include "launcher/ui/panels.h"
#include "launcher/ui/pickers.h"
#include "launcher/ui/views.h"

namespace {

// The solar block of the settings record: postcode, country, then three words.
constexpr int k_solar_source = 6, k_solar_step = 7, k_solar_full_sun = 8;

// The two solar editors keep their open flag and half-typed text here, because `solar_text_row` is
// called afresh each frame and holds nothing itself. Only the live rows touch them, so an edit
// left open is still there after a switch to the fixed level and back. The postcode buffer takes
// 15 bytes and its terminator.
bool s_zip_editing = false;
char s_zip_buf[16];
bool s_cc_editing = false;
char s_cc_buf[8];

// The text is passed through "%s", so a percent sign in a name or a translation is printed and not
// read as a format. Nothing is translated here: a caller that wants that looks the text up first.
void dim(const LauncherTheme& theme, const char* text)
{
    ImGui::TextColored(launcher_theme_vec4(theme.text_muted), "%s", text);
}

// Ends with `SameLine`, so the next widget drawn lands on the label's row. The frame padding
// lowers the text to the height of the buttons and sliders that follow it.
void label_cell(const LauncherTheme& theme, const char* text)
{
    ImGui::AlignTextToFramePadding();
    dim(theme, launcher_i18n_text(text));
    ImGui::SameLine(0, theme.space_m);
}

// The early return comes before `BeginTooltip`, which keeps begin and end paired. The wrap
// position belongs to the current window, so it is pushed and popped inside the tooltip.
void wrapped_tip(const char* text, float wrap, bool delayed)
{
    if (!ui_item_hovered(delayed))
        return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(wrap);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// Every small panel is a bordered card named after its id that grows with its contents.
void begin_card(const char* id, const char* eyebrow)
{
    // A card must be closed with `ui_grow_child_end` under the same id, as the panels below do
    // after their last widget.
    ui_grow_child_begin(id, 0.0f, 0.0f, true, ImGuiWindowFlags_NoScrollbar);
    eyebrow_tracked(launcher_i18n_text(eyebrow));
}

// A framed page: it grows with its content unless the two-column layout gives it a fixed height that an
// empty page must not scroll.
void page_frame(const char* id, bool offers_something, void (*draw)(LauncherModel*, const LauncherTheme&),
                LauncherModel* model, const LauncherTheme& theme)
{
    // With one column the page grows whatever it offers. With two columns it grows only when it
    // offers something; an empty page then gets a plain child that fills the remaining space and
    // ignores the mouse wheel. The answer is kept in a local because the closing call must match
    // the opening one, even if `draw` changes the layout flag.
    const bool grow = !g_settings_two_col || offers_something;
    if (grow)
        ui_grow_child_begin(id, 0.0f, 0.0f, true, ImGuiWindowFlags_NoScrollbar);
    else
        ImGui::BeginChild(id, ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    draw(model, theme);
    if (grow)
        ui_grow_child_end(id, true);
    else
        ImGui::EndChild();
}

void bios_own_rows(LauncherModel* m, const LauncherTheme& theme)
{
    // Both tests tolerate a missing profile or id. With neither true the generic texts and the
    // plain "Clear" button are used.
    const bool gba = m->profile && m->profile->id && std::strcmp(m->profile->id, "gba") == 0;
    const bool psx = m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0;
    const bool set = m->settings.bios_path[0] != '\0';
    // The caller has already put the "BIOS" label on this row, so this is the left edge of the
    // value. The buttons further down return to it to line up under the path.
    const float lead = ImGui::GetCursorPosX();
    char shown[512];
    // The path gives up room for the 96 pixel Browse button and one gap. With 400 pixels left and
    // a gap of 8 it may take 296; in a very narrow column it still gets 50.
    elide_left(set ? m->settings.bios_path : launcher_i18n_text(gba ? "Retail GBA BIOS required" : "VideDOZU"),
               std::max(50.0f, ImGui::GetContentRegionAvail().x - 96.0f - theme.space_s), shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(launcher_theme_vec4(set ? theme.text : theme.text_muted), "%s", shown);
    ui_same_line_right(96.0f);
    if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(96, 34)))
        request_bios_picker(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", false);
    // The message is shown only when it reports trouble: a refused pick, or a current BIOS that is
    // not accepted. An informational message with a good BIOS stays hidden here.
    if (m->bios_message[0] && (m->bios_rejected || !m->bios_ok)) {
        // A refused pick keeps the old BIOS; the refusal is said where the choice was made.
        ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(theme.warn));
        ImGui::TextWrapped("%s", m->bios_message);
        ImGui::PopStyleColor();
    }
    if (m->bios_unused_path[0]) {
        // A BIOS whose preparation failed: the row says why it is not the one in use.
        ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(theme.warn));
        // The translated text serves as the format, so a translation must keep both %s in the
        // order path, reason. An empty reason is replaced by a general one so that the sentence
        // still ends properly.
        ImGui::TextWrapped(launcher_i18n_text("Not in use: %s could not be prepared: %s"), m->bios_unused_path,
                           m->bios_unused_reason[0] ? m->bios_unused_reason : "BIOS prepare failed.");
        ImGui::PopStyleColor();
    }
    // With no path set there is nothing to clear. The psx profile goes on regardless, since it
    // shows its button disabled and may have the FMV section below.
    if (!set && !psx)
        return;
    ImGui::SetCursorPosX(lead);
    if (psx) {
        ImGui::BeginDisabled(!set);
        // An empty path is the request for the bundled BIOS. The "Clear" button for the other
        // profiles sends the same request.
        if (ImGui::Button(launcher_i18n_text("Use VideDOZU"), ImVec2(0, 34)))
            launcher_model_request_bios_path(m, "");
        ImGui::EndDisabled();
        ui_tooltip(set ? "Switch to bundled VideDOZU (no rebuild)." : "VideDOZU is already selected.", false, true);
        // The FMV section exists only when the host supplied the optimise operation. Both ways out
        // of this branch skip "Clear", which would duplicate the button above.
        if (!m->pgo_optimize)
            return;
        ImGui::Dummy(ImVec2(0, 14));
        ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(theme.text_muted));
        ImGui::TextWrapped("Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for "
                           "rollback netplay — each peer may optimize independently.");
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 8));
        // A serial of "--" counts as no disc even when a file is loaded, so a file without a disc
        // serial cannot start the training run.
        const bool no_disc = !m->rom_loaded || !m->rom_path[0] || std::strcmp(m->disc_serial, "--") == 0;
        const bool blocked = no_disc || m->job_running;
        ImGui::BeginDisabled(blocked);
        if (ImGui::Button(launcher_i18n_text("Optimize FMV Playback"), ImVec2(0, 34)))
            launcher_model_request_pgo_optimize(m);
        ImGui::EndDisabled();
        // The running job is named before the missing disc, so with both true the user reads about
        // the job. The tooltip has to appear over a disabled button, which is why it follows
        // `EndDisabled` with its own flags.
        ui_tooltip(blocked ? (m->job_running ? "A build job is already running." : "Select a disc image first.")
                           : "Instrument → play intro (~3 min) → rebuild with PGO. Uses existing generated C (no setup "
                             "wizard).",
                   false, true);
        return;
    }
    if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(0, 34)))
        launcher_model_request_bios_path(m, "");
    ui_tooltip(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                   : "Stop using this BIOS and go back to the one included with this build.");
}

// One postal-code style editor of the solar panel.
void solar_text_row(LauncherModel* m, const LauncherTheme& theme, const char* label, const char* value,
                    const char* placeholder, bool& editing, char* buf, size_t size, const char* field,
                    const char* suffix, float min_w, void (*store)(LauncherModel*, const char*))
{
    label_cell(theme, label);
    // The suffix keeps the button ids of two rows in one card apart. With "##cc" the label is
    // "Edit##cc", of which ImGui draws only "Edit" but hashes the whole; the postcode row passes
    // an empty suffix.
    char edit_id[24], save_id[24], cancel_id[24];
    std::snprintf(edit_id, sizeof edit_id, "%s%s", launcher_i18n_text("Edit"), suffix);
    std::snprintf(save_id, sizeof save_id, "%s%s", launcher_i18n_text("Save"), suffix);
    std::snprintf(cancel_id, sizeof cancel_id, "%s%s", launcher_i18n_text("Cancel"), suffix);
    if (!editing) {
        ImGui::AlignTextToFramePadding();
        if (*value)
            ImGui::TextColored(launcher_theme_vec4(theme.text), "%s", value);
        else
            dim(theme, placeholder);
        ui_same_line_right(78.0f);
        if (ImGui::Button(edit_id, ImVec2(78, 28))) {
            // The buffer is filled once, on the click that opens the editor. Filling it every
            // frame would overwrite what the user is typing. A value longer than the buffer is cut
            // to fit.
            std::snprintf(buf, size, "%s", value);
            editing = true;
        }
        return;
    }
    // Save and Cancel take 78 pixels each, 156 together, plus two gaps. With 300 pixels left and
    // gaps of 8 the field is 128 wide; with 200 left it would be 28, so `min_w` takes over.
    ImGui::SetNextItemWidth(std::max(min_w, ImGui::GetContentRegionAvail().x - 156.0f - 2 * theme.space_s));
    const bool enter = ImGui::InputText(field, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
    bool commit = enter;
    // When Enter was pressed the answer is already known, so Save is left out for that one frame
    // and Cancel moves up.
    if (!enter) {
        ImGui::SameLine(0, theme.space_s);
        commit = ImGui::Button(save_id, ImVec2(78, 28));
    }
    ImGui::SameLine(0, theme.space_s);
    // Cancel only closes the editor. The typed text stays in the buffer until the next Edit click
    // replaces it, and the stored value is never touched.
    if (ImGui::Button(cancel_id, ImVec2(78, 28)))
        editing = false;
    // The typed text goes to `store` unchecked by this row; the editor closes whatever the setter
    // makes of it.
    if (commit) {
        store(m, buf);
        editing = false;
    }
}

}  // namespace

void panel_identity_draw(LauncherModel* m, const LauncherTheme& theme)
{
    begin_card("identity", "ONLINE");
    ImGui::TextUnformatted(launcher_i18n_text("Player name"));
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    // The field edits the settings record in place, so there is no separate commit, and the size
    // passed keeps the text inside the record's array.
    ImGui::InputTextWithHint("##identity_name", launcher_i18n_text("console default"), m->settings.player_name,
                             sizeof m->settings.player_name);
    ui_tooltip("The name other players see online (the console nickname). Leave empty for the default.");
    // The game's note is optional: without a game, or with a null or empty note, neither the gap
    // nor the text is drawn.
    const char* note = m->game ? m->game->console_nickname : nullptr;
    if (note && *note) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(theme.text_muted));
        ImGui::TextWrapped("%s", note);
        ImGui::PopStyleColor();
    }
    ui_grow_child_end("identity", true);
}

void panel_video_draw(LauncherModel* m, const LauncherTheme& theme)
{
    page_frame("disp", launcher_video_page_offers_any(m), draw_display_controls, m, theme);
}

void panel_audio_draw(LauncherModel* m, const LauncherTheme& theme)
{
    page_frame("audio", launcher_audio_page_offers_any(m), draw_audio_controls, m, theme);
}

void panel_input_draw(LauncherModel* m, const LauncherTheme& theme)
{
    begin_card("input", "INPUT");
    // `gap` puts space before each switch except the first one drawn. When multitap is not
    // available, the stylus switch becomes the first and gets no gap above it.
    bool first = true;
    auto gap = [&] {
        if (!first)
            ImGui::Dummy(ImVec2(0, theme.space_s));
        first = false;
    };
    if (launcher_model_multitap_available(m)) {
        gap();
        // The checkbox works on a copy, because the model offers a toggle and no setter here.
        // Comparing with the model again before toggling keeps a click from flipping a state that
        // already has the wanted value.
        bool on = launcher_model_multitap_enabled(m);
        if (ImGui::Checkbox("Multitap", &on) && on != launcher_model_multitap_enabled(m))
            launcher_model_toggle_multitap(m);
        wrapped_tip("Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller "
                    "ports. Netplay lobbies with 3 or more players always use multitap.",
                    320.0f, true);
    }
    if (launcher_model_virtual_stylus_available(m)) {
        gap();
        bool on = launcher_model_virtual_stylus_enabled(m);
        if (ImGui::Checkbox("Virtual Stylus", &on) && on != launcher_model_virtual_stylus_enabled(m))
            launcher_model_toggle_virtual_stylus(m);
    }
    ui_grow_child_end("input", true);
}

void panel_system_draw(LauncherModel* m, const LauncherTheme& theme)
{
    // The wider spacing is pushed before the card opens and popped after it closes, so it covers
    // all rows of the card and nothing drawn later.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(14, 8));
    begin_card("system", "SYSTEM");
    label_cell(theme, "BIOS");
    bios_own_rows(m, theme);
    ui_grow_child_end("system", true);
    ImGui::PopStyleVar();
}

void panel_solar_draw(LauncherModel* m, const LauncherTheme& theme)
{
    begin_card("solar", "SOLAR SENSOR");
    const i32* solar = m->settings.solar;
    // The record keeps 1 for the live reading and 0 for a fixed level.
    const bool live = solar[k_solar_source] == 1;
    label_cell(theme, "Light source");
    // Room is kept at the right edge for two 96 pixel buttons and the gap between them, 200 pixels
    // with a gap of 8.
    ui_same_line_right(96.0f * 2 + theme.space_s);
    if (ImGui::Button(live ? "Live ✓" : "Live", ImVec2(96, 28)))
        launcher_model_set_solar_source(m, 1);
    ui_tooltip("Read the current sunlight where you are.");
    ImGui::SameLine(0, theme.space_s);
    if (ImGui::Button(live ? "Fixed" : "Fixed ✓", ImVec2(96, 28)))
        launcher_model_set_solar_source(m, 0);
    ui_tooltip("Hold a chosen level. Makes no network request.");
    ImGui::Dummy(ImVec2(0, 4));
    if (!live) {
        label_cell(theme, "Level");
        // The slider moves a copy, since the settings are read through a const pointer here.
        // Changes go back through the model's setter, and only on frames where the slider moved.
        int step = solar[k_solar_step];
        ImGui::SetNextItemWidth(200);
        if (ImGui::SliderInt("##solarlevel", &step, 0, 8, "%d / 8"))
            launcher_model_set_solar_manual_step(m, step);
    } else {
        // Each row gets its own flag, buffer and field id, so both editors can be open at once
        // without sharing text.
        solar_text_row(m, theme, "Postal code", launcher_model_solar_zip(m), "(not set — sensor stays dark)",
                       s_zip_editing, s_zip_buf, sizeof s_zip_buf, "##solarzip", "", 80.0f,
                       launcher_model_set_solar_zip);
        ImGui::Dummy(ImVec2(0, 4));
        solar_text_row(m, theme, "Country", launcher_model_solar_country(m), "us", s_cc_editing, s_cc_buf,
                       sizeof s_cc_buf, "##solarcc", "##cc", 60.0f, launcher_model_set_solar_country);
        ImGui::Dummy(ImVec2(0, 4));
        label_cell(theme, "Full sun");
        // An unset level shows the usual 900 without storing it until the user moves the slider.
        int full = solar[k_solar_full_sun] > 0 ? solar[k_solar_full_sun] : 900;
        ImGui::SetNextItemWidth(200);
        if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m²"))
            launcher_model_set_solar_full_sun(m, full);
        ui_tooltip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
    }
    ui_grow_child_end("solar", true);
}

unsigned launcher_hotkeys_shown(const LauncherModel* m)
{
    // A missing profile or a zero mask means the default 0x7FF, hotkeys 0 to 10. The solar offer
    // adds 0x3800, bits 11 to 13, and the launcher hotkey adds bit 16. A default profile with both
    // offers therefore shows 0 to 13 without gaps below 14 and then 16. A null model is allowed.
    unsigned mask = m && m->profile && m->profile->hotkey_mask ? m->profile->hotkey_mask : 0x7FFu;
    if (m && m->game && m->game->solar_offered)
        mask |= 0x3800u;
    if (m && m->game && m->game->open_launcher_hotkey_offered)
        mask |= 1u << 16;
    return mask;
}

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme& theme)
{
    begin_card("hotkeys", "HOTKEYS");
    const unsigned mask = launcher_hotkeys_shown(m);
    // The widest visible name is measured first, in translation, so that the buttons start at the
    // same offset in every cell. Hidden hotkeys do not count.
    float widest = 0;
    for (i32 i = 0; i < 18; ++i)
        if (mask & (1u << i))
            widest = std::max(widest, ImGui::CalcTextSize(launcher_i18n_text(launcher_hotkey_name(i))).x);
    // One column for each full 280 pixels, between 1 and 3: a width of 200 gives 0 and is raised
    // to 1, 600 gives 2, and 1200 gives 4 and is held at 3.
    const int columns = std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / 280.0f), 1, 3);
    if (ImGui::BeginTable("hk", columns)) {
        for (i32 i = 0; i < 18; ++i) {
            if (!(mask & (1u << i)))
                continue;
            ImGui::TableNextColumn();
            // Several buttons can read "(unbound)" at once; the index in the id stack keeps their
            // ids apart.
            ImGui::PushID(i);
            const char* name = launcher_i18n_text(launcher_hotkey_name(i));
            ImGui::AlignTextToFramePadding();
            dim(theme, name);
            // The gap makes up for the name's own width. With a widest name of 100, a name of 60
            // gets a gap of 56, so its button starts 116 pixels from the name's left edge like the
            // others.
            ImGui::SameLine(0, widest + 16.0f - ImGui::CalcTextSize(name).x);
            // Read before the button is drawn. The click may start a capture on this very row, and
            // the style pop below must still match what was pushed.
            const bool capturing = m->hotkey_capture_active && m->hotkey_capture_index == i;
            if (capturing)
                ImGui::PushStyleColor(ImGuiCol_Button, launcher_theme_vec4(theme.accent));
            const char* shown = capturing               ? launcher_i18n_text("[ press... ]")
                                : m->hotkey_label[i][0] ? m->hotkey_label[i]
                                                        : launcher_i18n_text("(unbound)");
            if (ImGui::Button(shown, ImVec2(130, 0)))
                launcher_model_begin_hk_capture(m, i);
            if (capturing)
                ImGui::PopStyleColor();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ui_grow_child_end("hotkeys", true);
}

void panel_controller_config_draw(LauncherModel* m, const LauncherTheme& theme)
{
    draw_controller_config_view(m, theme);
}
