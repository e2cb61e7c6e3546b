/*
 * Draws the display settings as labelled rows and hands each change straight to the launcher
 * model. draw_display_controls picks the full or the compact set from what the game offers, and
 * the rows of optional features draw nothing when their feature is missing. A typical row measures
 * its widest label, sizes the control from that, places the dimmed label and then draws the
 * control against the right edge. No state is kept between frames: each frame reads the model's
 * settings again, and a click goes back through a model function or, for the render thread, a
 * direct write.
 */
#include "launcher/ui/page_video.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/model_cards.h"
#include "launcher/model_settings.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/page_help.h"
#include "launcher/ui/panel_text.h"
#include "launcher/ui/pickers.h"
#include "launcher/ui/shader_presets.h"

// The value is the scale itself, so 3 shows "3x". window_scale_row passes the length 6 by hand;
// change both when adding an entry.
const SettingsChoice kScaleChoices[6] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
// The value is the number of frames run ahead, with 0 for off. run_ahead_row passes the length 5
// by hand.
const SettingsChoice kRunAheadChoices[5] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};

namespace {

// The floor for combo and cycle button widths, and the fixed column width of the render thread and
// scanline strength rows.
constexpr float k_min_control_w = 150.0f;
constexpr float k_button_h = 30.0f;

struct RowHelp {
    const char* label;
    const char* help;
};
// Keyed by the untranslated label, compared exactly in row_label_right. Rewording a row's label
// without changing its key here silently drops the help; a label with no entry simply has none.
const RowHelp kRowHelp[] = {
    {"Volume", "Adjust output volume without changing game speed."},
    {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
    {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
    {"VSync", "Synchronize presentation with the display to reduce tearing. This does not increase game simulation "
              "speed."},
    {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
    {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
    {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
    {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
    {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
    {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
    {"Language", "Select the launcher interface language. The game's own language may be selected separately."},
};

// Measures the translation, since that is what gets drawn and its width differs between languages.
float text_w(const char* text) { return ImGui::CalcTextSize(launcher_i18n_text(text)).x; }

// Takes text that is already translated or must stay as it is, such as a folder path. The "%s"
// keeps a percent sign in it from being read as a format.
void dim_text(const LauncherTheme& theme, const char* text)
{
    ImGui::TextColored(launcher_theme_vec4(theme.text_muted), "%s", text);
}

void wrapped_dim(const LauncherTheme& theme, const char* text)
{
    // TextWrapped has no colour argument, so the colour is pushed around it; the pop must stay
    // paired or later text is dimmed too.
    ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(theme.text_muted));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

float frame_pad2() { return ImGui::GetStyle().FramePadding.x * 2.0f; }

// Returns true in the frame of the click. The box edits only a local copy, so the caller has to
// change the setting itself, and the next frame shows the result. With `control_w` left at 0 the
// box, one frame height wide, sits at the right edge.
bool checkbox_row(const char* label, const LauncherTheme& theme, const char* id, bool value, float control_w = 0)
{
    row_label_right(label, theme, control_w > 0 ? control_w : ImGui::GetFrameHeight());
    bool v = value;
    return ImGui::Checkbox(id, &v);
}

// A combo with a fixed preview whose items the caller adds; its width follows the row rule.
bool begin_combo_row(const char* label, const LauncherTheme& theme, const char* id, const char* preview, float widest,
                     ImGuiComboFlags flags = 0)
{
    // Room for the text, its padding on both sides and the square arrow button: a widest label of
    // 120 with padding 8 and frame height 28 asks for 120 + 16 + 28 = 164. The caller must call
    // EndCombo only when this function returned true.
    const float w = settings_control_width(label, theme, widest + frame_pad2() + ImGui::GetFrameHeight());
    row_label_right(label, theme, w);
    ImGui::SetNextItemWidth(w);
    return ImGui::BeginCombo(id, preview, flags);
}

bool window_scale_row(LauncherModel* m, const LauncherTheme& theme)
{
    // A stored scale of 0 or below is shown as 1x. Picking 1x then equals `current`, so the stored
    // value is left as it was.
    const i32 current = m->settings.scale < 2 ? 1 : m->settings.scale;
    const int picked = settings_combo_row("Window scale", theme, "##window_scale", kScaleChoices, 6, current);
    if (picked != current)
        launcher_model_set_scale(m, picked);
    return true;
}

void render_thread_rows(LauncherModel* m, const LauncherTheme& theme)
{
    if (!launcher_model_render_pipeline_offered(m))
        return;
    bool on = m->settings.render_pipeline != 0;
    row_label_right("Render thread", theme, k_min_control_w);
    // Writes the setting directly, with no model function between; the tooltip tells the user it
    // applies at the next launch.
    if (ImGui::Checkbox("##render_thread", &on))
        m->settings.render_pipeline = on ? 1 : 0;
    ui_tooltip(
        "Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see stutter "
        "or glitches. Applies at next launch.",
        true);
    // The present thread and smooth motion have no place in the settings record the game reads, so they are
    // not offered here: a switch that stores nothing would mislead.
}

// The pattern shared by the cycle rows: the same cycler and labeler first measure the width, then
// the button shows the present label, and a click runs the cycler once. The button is drawn before
// the cycler runs, so the new label appears in the next frame.
void screen_layout_row(LauncherModel* m, const LauncherTheme& theme)
{
    if (ui_game_info(m).display_layout_count <= 0)
        return;
    if (settings_cycle_row(
            "Screen layout", theme, "screen_layout", launcher_model_display_layout_label(m),
            settings_cycle_natural(m, launcher_model_cycle_display_layout, launcher_model_display_layout_label)))
        launcher_model_cycle_display_layout(m);
}

void integer_scale_row(LauncherModel* m, const LauncherTheme& theme)
{
    // The order of the test matters: checkbox_row draws as a side effect, so the offer has to be
    // checked first to keep the row off the page.
    if (ui_game_info(m).integer_scale_offered &&
        checkbox_row("Integer scaling", theme, "##intscale", m->settings.integer_scale != 0))
        launcher_model_toggle_integer_scale(m);
}

// Draws at most one filter row. An offered scaling filter wins, then the texture filter on the
// full page, and otherwise the plain checkbox unless the game hides it. The checkbox and the
// scaling filter row share the `scaling_filter` setting, and the box is ticked for any value but
// 0.
void filter_rows(LauncherModel* m, const LauncherTheme& theme, bool full)
{
    const TrenloLauncherCGameInfo& g = ui_game_info(m);
    if (g.scaling_filter_offered) {
        if (settings_cycle_row(
                "Scaling filter", theme, "scaling_filter", launcher_model_scaling_filter_label(m),
                settings_cycle_natural(m, launcher_model_cycle_scaling_filter, launcher_model_scaling_filter_label)))
            launcher_model_cycle_scaling_filter(m);
    } else if (full && g.texture_filter_offered) {
        if (settings_cycle_row(
                "Texture filtering", theme, "texture_filter", launcher_model_texture_filter_label(m),
                settings_cycle_natural(m, launcher_model_toggle_texture_filter, launcher_model_texture_filter_label)))
            launcher_model_toggle_texture_filter(m);
    } else if (!g.linear_filter_hidden) {
        if (checkbox_row("Linear filtering", theme, "##filter", m->settings.scaling_filter != 0))
            launcher_model_toggle_filter(m);
    }
}

void affine_row(LauncherModel* m, const LauncherTheme& theme)
{
    if (ui_game_info(m).affine_filter_offered &&
        checkbox_row("Affine background smoothing", theme, "##affine_filter", m->settings.affine_filter != 0))
        launcher_model_toggle_affine_filter(m);
}

void frame_blend_row(LauncherModel* m, const LauncherTheme& theme)
{
    if (!ui_game_info(m).frame_blend_offered)
        return;
    if (checkbox_row("Frame blending", theme, "##frame_blend", m->settings.frame_blend != 0))
        launcher_model_toggle_frame_blend(m);
    ui_tooltip("Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
               "explosions) as a CRT would; costs a\nlittle motion ghosting.",
               true);
}

void run_ahead_row(LauncherModel* m, const LauncherTheme& theme)
{
    if (!ui_game_info(m).run_ahead_offered)
        return;
    // Returns the stored depth unless an item was clicked, so comparing the two below avoids
    // setting the same value every frame. A stored depth outside 0 to 4 shows a blank preview and
    // stays until the user picks one.
    const int picked =
        settings_combo_row("Run-ahead", theme, "##run_ahead", kRunAheadChoices, 5, m->settings.run_ahead);
    ui_tooltip("Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
               "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
               "netplay,\nwhere a peer's input cannot be predicted.",
               true);
    if (picked != m->settings.run_ahead)
        launcher_model_set_run_ahead(m, picked);
}

void hd_folder_picked(LauncherModel* m, const char* path)
{
    // A null path leaves the stored folder as it is.
    if (path)
        launcher_model_set_hdpack_dir(m, path);
}

void hd_pack_rows(LauncherModel* m, const LauncherTheme& theme, bool full)
{
    if (!ui_game_info(m).hdpack_offered)
        return;
    bool on = m->settings.hdpack_enabled != 0;
    // The box and the folder share one line here, box first, unlike the rows that put their label
    // on the left and the control on the right.
    if (ImGui::Checkbox(launcher_i18n_text(full ? "HD textures" : "HD texture pack"), &on))
        launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0, 14);
    const char* dir = m->settings.hdpack_dir;
    char shown[512];
    if (full) {
        // The base name keeps a trailing separator: "packs/hd/" shows "hd/".
        const char* base = dir;
        // Both separators count, so "C:\packs\hd" shows "hd". A separator at the very end is
        // skipped because no character follows it.
        for (const char* p = dir; *p; ++p)
            if ((*p == '/' || *p == '\\') && p[1])
                base = p + 1;
        elide_left(*dir ? base : launcher_i18n_text("(none selected)"), ImGui::GetContentRegionAvail().x, shown,
                   sizeof shown);
        dim_text(theme, shown);
        // The shortened name hides where the folder is, so hovering shows the whole path; with no
        // folder set there is nothing to add.
        if (*dir && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", dir);
        return;
    }
    // Leaves space for the 78 wide Browse button and a gap, but at least 50 for the text. With 400
    // available and a gap of 8, the path gets 400 - 78 - 8 = 314.
    const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 78.0f - theme.space_s);
    elide_left(*dir ? dir : launcher_i18n_text("(not set)"), room, shown, sizeof shown);
    dim_text(theme, shown);
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 78.0f);
    // The callback keeps the model pointer, not a copy, so the model must still exist when the
    // picker answers.
    if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(78, k_button_h)))
        ui_pick_folder(m, "Select HD pack folder (contains hires.txt)", nullptr,
                       [m](const char* path) { hd_folder_picked(m, path); });
}

void vsync_checkbox_row(LauncherModel* m, const LauncherTheme& theme)
{
    // The offer is tested first, because draw_vsync_overridden_row draws its own row. When that
    // returns true the VSync row is already on the page, and going on would draw a second one.
    if (!ui_game_info(m).vsync_modes_offered || draw_vsync_overridden_row(m, theme))
        return;
    // 2 is the stored value for off, as in the list of vsync_combo_row, so both On (1) and
    // Adaptive (3) tick the box.
    if (checkbox_row("VSync", theme, "##vsync", m->settings.vsync != 2))
        launcher_model_toggle_vsync(m);
    ui_tooltip(
        "On: the swap waits for the panel — no tearing.\nOff: swap immediately — lowest display latency, may "
        "tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game "
        "fast.",
        true);
}

void vsync_combo_row(LauncherModel* m, const LauncherTheme& theme)
{
    if (!ui_game_info(m).vsync_modes_offered || draw_vsync_overridden_row(m, theme))
        return;
    const float w = vsync_combo_w(theme);
    row_label_right("VSync", theme, w);
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##vsync_mode", launcher_i18n_text(launcher_model_vsync_label(m)))) {
        // Listed in reading order, not by value, so the stored number must come from `value` and
        // never from the position. vsync_combo_w measures the same three labels; a new mode
        // belongs in both.
        const SettingsChoice modes[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};
        for (const SettingsChoice& c : modes)
            if (ImGui::Selectable(launcher_i18n_text(c.label), m->settings.vsync == c.value))
                launcher_model_set_vsync(m, c.value);
        ImGui::EndCombo();
    }
    ui_tooltip("On: the swap waits for the panel — no tearing.\nOff: swap immediately — lowest display latency, may "
               "tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh rate.\n\nThe "
               "runtime still paces frames to the console's own rate either way, so Off does not run the game fast.",
               true);
}

// A combo over the labels at 0..count-1 of a model list; empty labels give no item.
template <typename LabelAt, typename Pick>
void indexed_combo_row(LauncherModel* m, const LauncherTheme& theme, const char* label, const char* id, i32 count,
                       LabelAt label_at, const char* preview, i32 selected, Pick pick)
{
    // Every label is measured, not just the shown one, so the combo keeps its width when the
    // selection changes. Null labels are ignored.
    float widest = 0;
    for (i32 i = 0; i < count; ++i)
        settings_measure_label(label_at(m, i), &widest);
    if (begin_combo_row(label, theme, id, launcher_i18n_text(preview), widest)) {
        for (i32 i = 0; i < count; ++i) {
            const char* item = label_at(m, i);
            // A skipped entry leaves a hole but does not renumber the rest: with labels "A", "",
            // "C", picking "C" still passes index 2. The skip comes before PushID, which keeps the
            // ID stack balanced.
            if (!item || !*item)
                continue;
            // Two entries may carry the same label; the index gives each its own ID, so a click
            // reaches the right one.
            ImGui::PushID(i);
            if (ImGui::Selectable(launcher_i18n_text(item), i == selected))
                pick(m, i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

void renderer_rows(LauncherModel* m, const LauncherTheme& theme)
{
    if (!launcher_model_renderer_offered(m))
        return;
    indexed_combo_row(m, theme, "Renderer", "##renderer", launcher_model_renderer_count(m),
                      launcher_model_renderer_label_at, launcher_model_renderer_label(m), m->settings.renderer,
                      launcher_model_set_renderer);
    // The combo can be narrower than its text when the row is short, so hovering gives the label
    // in full. This must come right after the combo, as it tests the last item.
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", launcher_i18n_text(launcher_model_renderer_label(m)));
    const char* note = launcher_model_renderer_note(m);
    if (note && *note)
        dim_text(theme, launcher_i18n_text(note));
}

void resolution_rows(LauncherModel* m, const LauncherTheme& theme)
{
    // The list of internal resolutions takes precedence, and supersampling is offered only without
    // it, so the two never appear together.
    if (launcher_model_internal_resolution_offered(m)) {
        indexed_combo_row(m, theme, "Internal resolution", "##internal_resolution",
                          launcher_model_internal_resolution_count(m), launcher_model_internal_resolution_label_at,
                          launcher_model_internal_resolution_label(m), launcher_model_internal_resolution_index(m),
                          launcher_model_set_internal_resolution);
        ui_tooltip("Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\nMatch "
                   "display uses your monitor's full resolution.\nApplies when the game starts.\nAuto renders at your "
                   "monitor's resolution and steps down\nwhen the game would miss frames, then back up.\nNetplay: your "
                   "view only; other players are unaffected.",
                   true);
        const char* note = launcher_model_internal_resolution_note(m);
        if (note && *note)
            wrapped_dim(theme, launcher_i18n_text(note));
    } else if (ui_game_info(m).internal_res_offered) {
        if (settings_cycle_row(
                "Supersampling", theme, "supersampling", launcher_model_supersampling_label(m),
                settings_cycle_natural(m, launcher_model_cycle_supersampling, launcher_model_supersampling_label)))
            launcher_model_cycle_supersampling(m);
        ui_tooltip(
            "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality "
            "via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.",
            true);
    }
}

void aa_and_fmv_rows(LauncherModel* m, const LauncherTheme& theme)
{
    // Antialiasing comes first because the video filter depends on it: `hard` is read after a
    // click on that row has been handled.
    const TrenloLauncherCGameInfo& g = ui_game_info(m);
    if (g.aa_offered && settings_cycle_row("Antialiasing", theme, "antialiasing", launcher_model_aa_label(m),
                                           settings_cycle_natural(m, launcher_model_cycle_aa, launcher_model_aa_label)))
        launcher_model_cycle_aa(m);
    if (!g.fmv_filter_offered)
        return;
    // Without antialiasing the video is presented with hard pixels whatever the stored filter says.
    const bool hard = g.aa_offered && m->settings.aa == 0;
    // With antialiasing offered and set to 0 the row is greyed and shows "Nearest", while the
    // stored filter is left alone and returns once antialiasing is on. A game that offers no
    // antialiasing keeps this row usable.
    ImGui::BeginDisabled(hard);
    const bool clicked = settings_cycle_row(
        "FMV filtering", theme, "fmv_filter", hard ? launcher_i18n_text("Nearest") : launcher_model_fmv_filter_label(m),
        settings_cycle_natural(m, launcher_model_cycle_fmv_filter, launcher_model_fmv_filter_label));
    // ImGui reports a disabled item as not hovered by default, hence the last argument; the reason
    // appears at once rather than after the delay.
    if (hard)
        ui_tooltip("Antialiasing is off, so video is presented with hard pixels.", false, true);
    ImGui::EndDisabled();
    if (clicked && !hard)
        launcher_model_cycle_fmv_filter(m);
}

void screen_and_scanline_rows(LauncherModel* m, const LauncherTheme& theme)
{
    const TrenloLauncherCGameInfo& g = ui_game_info(m);
    if (g.screen_kind_offered &&
        settings_cycle_row(
            "Screen model", theme, "screen_model", launcher_model_screen_kind_label(m),
            settings_cycle_natural(
                m, [](LauncherModel* x) { launcher_model_cycle_screen_kind(x); }, launcher_model_screen_kind_label)))
        launcher_model_cycle_screen_kind(m);
    if (!g.scanlines_offered)
        return;
    if (checkbox_row("Scanlines", theme, "##scanlines", m->settings.scanlines != 0))
        launcher_model_toggle_scanlines(m);
    ui_tooltip("Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; "
               "cleanest when the\nwindow is at least twice the console's line count tall.",
               true);
    // The strength has no effect to show while scanlines are off, so its row is left out instead
    // of greyed.
    if (!m->settings.scanlines)
        return;
    row_label_right("Scanline strength", theme, k_min_control_w);
    ImGui::PushID("scanline_strength");
    // The slider edits this local percentage, read afresh each frame, and the model is told only
    // when it changed. The handle starts at 1 rather than 0, since switching off is the checkbox's
    // job.
    int pct = launcher_model_scanline_strength_pct(m);
    ImGui::SetNextItemWidth(k_min_control_w);
    if (ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%"))
        launcher_model_set_scanline_strength_pct(m, pct);
    ImGui::PopID();
}

void interpolation_rows(LauncherModel* m, const LauncherTheme& theme)
{
    // The whole group is also hidden while the stored renderer is 0, even if the game offers
    // interpolation.
    if (!ui_game_info(m).frame_interp_offered || m->settings.renderer == 0)
        return;
    if (checkbox_row("Frame interpolation", theme, "##fi", m->settings.frame_interp != 0))
        launcher_model_toggle_frame_interp(m);
    // The target row appears only with interpolation on, and the test must stay ahead of
    // settings_cycle_row, which draws.
    if (m->settings.frame_interp &&
        settings_cycle_row("Presentation target", theme, "interp_fps", launcher_model_interp_fps_label(m),
                           settings_cycle_natural(m, launcher_model_cycle_interp_fps, launcher_model_interp_fps_label)))
        launcher_model_cycle_interp_fps(m);
}

void rewind_rows(LauncherModel* m, const LauncherTheme& theme)
{
    if (!ui_game_info(m).rewind_offered)
        return;
    if (checkbox_row("Rewind", theme, "##rewind_enabled", m->settings.rewind_enabled != 0))
        launcher_model_toggle_rewind_enabled(m);
    ui_tooltip(
        "Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears the stored "
        "history.",
        true);
    // Depth and interval stay visible but cannot be clicked while rewind is off. Their tooltips do
    // not ask for disabled items, so they too appear only with rewind on. Each path from here must
    // reach EndDisabled, or the rows after this group are greyed as well.
    ImGui::BeginDisabled(!m->settings.rewind_enabled);
    if (settings_cycle_row(
            "Rewind buffer", theme, "rewind_depth", launcher_model_rewind_depth_label(m),
            settings_cycle_natural(m, launcher_model_cycle_rewind_depth, launcher_model_rewind_depth_label)))
        launcher_model_cycle_rewind_depth(m);
    ui_tooltip("How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more "
               "memory.\nTakes effect on the next launch.",
               true);
    if (settings_cycle_row(
            "Rewind interval", theme, "rewind_interval", launcher_model_rewind_interval_label(m),
            settings_cycle_natural(m, launcher_model_cycle_rewind_interval, launcher_model_rewind_interval_label)))
        launcher_model_cycle_rewind_interval(m);
    ui_tooltip("Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).\nSmaller intervals give finer control when "
               "choosing a moment.\nTakes effect on the next launch.",
               true);
    ImGui::EndDisabled();
}

// The short set, used when launcher_video_page_full finds none of the richer options. It has a
// checkbox for VSync and shows the HD pack folder with its Browse button.
void draw_compact(LauncherModel* m, const LauncherTheme& theme)
{
    window_scale_row(m, theme);
    render_thread_rows(m, theme);
    row_fullscreen(m, theme);
    screen_layout_row(m, theme);
    draw_aspect_row(m, theme);
    integer_scale_row(m, theme);
    filter_rows(m, theme, false);
    affine_row(m, theme);
    frame_blend_row(m, theme);
    run_ahead_row(m, theme);
    vsync_checkbox_row(m, theme);
    draw_shader_row(m, theme);
    hd_pack_rows(m, theme, false);
}

// The long set. VSync is a combo with Adaptive here, and the HD pack row shows only the folder's
// name without a Browse button. The call order is the order on screen.
void draw_full(LauncherModel* m, const LauncherTheme& theme)
{
    // The window size row replaces the plain scale row; one of the two is always drawn.
    if (ui_game_info(m).window_size_offered) {
        if (settings_cycle_row(
                "Window size", theme, "window_size", launcher_model_window_size_label(m),
                settings_cycle_natural(m, launcher_model_cycle_window_size, launcher_model_window_size_label)))
            launcher_model_cycle_window_size(m);
    } else {
        window_scale_row(m, theme);
    }
    integer_scale_row(m, theme);
    renderer_rows(m, theme);
    resolution_rows(m, theme);
    row_fullscreen(m, theme);
    screen_layout_row(m, theme);
    draw_aspect_row(m, theme);
    filter_rows(m, theme, true);
    frame_blend_row(m, theme);
    aa_and_fmv_rows(m, theme);
    affine_row(m, theme);
    draw_shader_row(m, theme);
    screen_and_scanline_rows(m, theme);
    interpolation_rows(m, theme);
    vsync_combo_row(m, theme);
    if (ui_game_info(m).skip_fmv_offered && checkbox_row("Skip FMVs", theme, "##skipfmv", m->settings.skip_fmv != 0))
        launcher_model_toggle_skip_fmv(m);
    rewind_rows(m, theme);
    run_ahead_row(m, theme);
    hd_pack_rows(m, theme, true);
}

}  // namespace

// Puts the label on the left and leaves the cursor where a control of `control_width` ends at the
// right edge. The caller draws the control next, with that same width, or it will not line up.
// Takes the untranslated label, which is also the key for the help text.
void row_label_right(const char* label, const LauncherTheme& theme, float control_width)
{
    ImGui::AlignTextToFramePadding();
    dim_text(theme, launcher_i18n_text(label));
    // Has to run before anything else is drawn, because the hover test looks at the last item,
    // which is still the label. The control itself does not show this help.
    for (const RowHelp& h : kRowHelp)
        if (std::strcmp(h.label, label) == 0 && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", launcher_i18n_text(h.help));
    ImGui::SameLine(0, 0);
    // With 400 left after the label and a control of 150, the cursor moves 250 to the right. If
    // too little is left, the gap stays at `space_m` and the control runs past the edge instead of
    // covering the label.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                         std::max(theme.space_m, ImGui::GetContentRegionAvail().x - control_width));
}

// Gives the width wanted, shrunk to the space beside the label but never under 150. A natural
// width of 260 with room for 200 gives 200; with room for 120 it gives 150. Call it before
// row_label_right, while the cursor is still at the start of the row, because it subtracts the
// label's width from the space available.
float settings_control_width(const char* label, const LauncherTheme& theme, float natural)
{
    const float want = std::max(natural, k_min_control_w);
    const float room = ImGui::GetContentRegionAvail().x - text_w(label) - theme.space_m;
    return room < want ? std::max(room, k_min_control_w) : want;
}

// Raises a running maximum to the width of the translated text. The untyped pointer lets it serve
// as the callback in settings_cycle_natural; it must point to a float that the caller has set to a
// starting value, usually 0.
void settings_measure_label(const char* text, void* max_width)
{
    float* w = static_cast<float*>(max_width);
    if (w && text)
        *w = std::max(*w, ImGui::CalcTextSize(launcher_i18n_text(text)).x);
}

// The widest label that the cycler leads to, plus padding, so the button does not change size at
// each click. Labels 40, 72 and 55 wide with padding 8 give 72 + 16 = 88, which
// settings_control_width then raises to its minimum.
float settings_cycle_natural(const LauncherModel* model, LauncherCycler cycler, LauncherLabeler labeler)
{
    float widest = 0;
    launcher_model_each_cycle_label(model, cycler, labeler, settings_measure_label, &widest);
    return widest + frame_pad2();
}

// Only reports the click; the caller advances the setting. The button's own ID comes from its
// visible text, so `id` is pushed to keep two rows that both show "Off" apart. A null `shown`
// gives a blank button.
bool settings_cycle_row(const char* label, const LauncherTheme& theme, const char* id, const char* shown, float natural)
{
    const float w = settings_control_width(label, theme, natural);
    row_label_right(label, theme, w);
    ImGui::PushID(id);
    const bool clicked = ImGui::Button(shown ? launcher_i18n_text(shown) : "", ImVec2(w, k_button_h));
    ImGui::PopID();
    return clicked;
}

// Returns the value of the clicked item, or `current` when nothing was clicked. It works with the
// values of the choices, not their positions, and stores nothing.
int settings_combo_row(const char* label, const LauncherTheme& theme, const char* id, const SettingsChoice* choices,
                       int count, int current)
{
    float widest = 0;
    // Stays blank when `current` matches none of the choices.
    const char* preview = "";
    for (int i = 0; i < count; ++i) {
        settings_measure_label(choices[i].label, &widest);
        if (choices[i].value == current)
            preview = launcher_i18n_text(choices[i].label);
    }
    int result = current;
    if (begin_combo_row(label, theme, id, preview, widest)) {
        for (int i = 0; i < count; ++i)
            if (ImGui::Selectable(launcher_i18n_text(choices[i].label), choices[i].value == current))
                result = choices[i].value;
        ImGui::EndCombo();
    }
    return result;
}

// Shared by the live combo and the greyed one of draw_vsync_overridden_row, so the control keeps
// its size and place when a mod takes over.
float vsync_combo_w(const LauncherTheme& theme)
{
    float widest = 0;
    for (const char* l : {"Off", "On", "Adaptive"})
        settings_measure_label(l, &widest);
    return settings_control_width("VSync", theme, widest + frame_pad2() + ImGui::GetFrameHeight());
}

void row_fullscreen(LauncherModel* m, const LauncherTheme& theme)
{
    // The position is the stored value: 0 off, 1 borderless, 2 exclusive. Reordering the list
    // would change what saved settings mean.
    const char* modes[] = {"Off", "Borderless", "Exclusive"};
    float widest = 0;
    for (const char* l : modes)
        settings_measure_label(l, &widest);
    if (begin_combo_row("Fullscreen", theme, "##fullscreen", launcher_i18n_text(launcher_model_fullscreen_label(m)),
                        widest)) {
        for (i32 i = 0; i < 3; ++i)
            if (ImGui::Selectable(launcher_i18n_text(modes[i]), m->settings.fullscreen == i))
                launcher_model_set_fullscreen(m, i);
        ImGui::EndCombo();
    }
}

void draw_aspect_row(LauncherModel* m, const LauncherTheme& theme)
{
    const TrenloLauncherCGameInfo& g = ui_game_info(m);
    // Either source is enough: the game's own list of aspect labels, or a non-zero mask in the
    // model.
    if (!((g.aspect_labels && g.aspect_count > 0) || m->aspect_mask != 0))
        return;
    // The game's own aspect flag marks its aspect choices as experimental.
    const bool experimental = g.aspect_flag != 0;
    const float natural = settings_cycle_natural(m, launcher_model_cycle_aspect, launcher_model_aspect_label);
    float w = settings_control_width("Aspect ratio", theme, natural);
    // The 8 is the gap before the badge, the same as in SameLine below. A badge text 90 wide
    // reserves 98, so a button of 150 starts 248 from the right edge and the badge ends at it.
    const float badge = experimental ? ImGui::CalcTextSize("EXPERIMENTAL").x + 8.0f : 0.0f;
    row_label_right("Aspect ratio", theme, w + badge);
    ImGui::PushID("aspect_ratio");
    if (ImGui::Button(launcher_model_aspect_label(m), ImVec2(w, k_button_h)))
        launcher_model_cycle_aspect(m);
    ImGui::PopID();
    if (experimental) {
        ImGui::SameLine(0, 8);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(launcher_theme_vec4(theme.warn), "EXPERIMENTAL");
    }
}

// Stands in for the VSync row while a mod forces it off, and returns whether it did. The stored
// setting is not changed, so the user's choice shows again once the mod no longer forces it.
bool draw_vsync_overridden_row(LauncherModel* m, const LauncherTheme& theme)
{
    const char* by = launcher_model_vsync_forced_off_by(m);
    if (!by)
        return false;
    const float w = vsync_combo_w(theme);
    row_label_right("VSync", theme, w);
    ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##vsync_overridden", launcher_i18n_text("Off")))
        ImGui::EndCombo();
    ImGui::EndDisabled();
    char line[256];
    // A long name is cut to fit the buffer and still ends in a zero byte.
    std::snprintf(line, sizeof line, "%s %s", launcher_i18n_text("Off while this mod is on:"), by);
    wrapped_dim(theme, line);
    return true;
}

// True if at least one option is offered that has a row only in the full set. A new row added to
// draw_full alone needs its offer here too, or a game offering nothing else gets the compact page
// without it.
bool launcher_video_page_full(const LauncherModel* m)
{
    const TrenloLauncherCGameInfo& g = ui_game_info(m);
    return g.window_size_offered || launcher_model_renderer_offered(m) || g.internal_res_offered || g.aa_offered ||
           g.texture_filter_offered || g.screen_kind_offered || g.scanlines_offered || g.fmv_filter_offered ||
           g.frame_interp_offered || g.skip_fmv_offered || g.rewind_offered;
}

// Adds the offers whose rows both sets share. Window scale and fullscreen are drawn without any
// offer, so they do not count here.
bool launcher_video_page_offers_any(const LauncherModel* m)
{
    const TrenloLauncherCGameInfo& g = ui_game_info(m);
    // `g` is usable even without a model, but the mask is read from the model itself and needs the
    // null test.
    return launcher_video_page_full(m) || (g.aspect_labels && g.aspect_count >= 1) || (m && m->aspect_mask != 0) ||
           g.shader_offered || g.scaling_filter_offered || g.affine_filter_offered || g.frame_blend_offered ||
           g.vsync_modes_offered || g.run_ahead_offered || g.display_layout_count >= 1 || g.integer_scale_offered ||
           g.hdpack_offered;
}

void draw_display_controls(LauncherModel* model, const LauncherTheme& theme)
{
    // The rows read the model's settings without a test of their own, so a null model has to stop
    // here.
    if (!model)
        return;
    eyebrow_tracked(launcher_i18n_text("DISPLAY"));
    if (launcher_video_page_full(model))
        draw_full(model, theme);
    else
        draw_compact(model, theme);
}
