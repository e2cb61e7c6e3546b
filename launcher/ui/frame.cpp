/*
 * Draws one frame of the launcher as a single window that fills the viewport: header, page body,
 * notice, footer and dialogs. draw_ui first lets the lobby state choose the view, then each part
 * reads the model and draws for m.view. Button presses write back to the model, as a new view, a
 * dialog flag or an action, so a press in the header already changes the body drawn below it in
 * the same frame. Dialogs come last and can therefore see flags set earlier in the frame. PLAY
 * runs through run_launch_steps, which sets the play action after its checks pass.
 */
#include "launcher/ui/frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_model.h"
#include "launcher/mod_jobs.h"
#include "launcher/model_bios.h"
#include "launcher/model_cards.h"
#include "launcher/model_input.h"
#include "launcher/model_media.h"
#include "launcher/model_settings.h"
#include "launcher/model_text.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/assets.h"
#include "launcher/ui/crt_background.h"
#include "launcher/ui/dashboard.h"
#include "launcher/ui/dialogs.h"
#include "launcher/ui/emoji.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/mod_listing.h"
#include "launcher/ui/neon_cta.h"
#include "launcher/ui/netplay_dialogs.h"
#include "launcher/ui/views.h"

const LauncherTheme* g_th = nullptr;
// Optional. When set, PLAY launches through it instead of mod_commit_launch, and dialogs are held
// back while it is busy.
LauncherModPreparation* g_launch_commit = nullptr;
// Cleared by follow_lobby on both entering and leaving a lobby, so a value from one room does not
// carry into the next.
bool g_lobby_settings_synced = false;
// Null or empty means no notice. The text is read several times each frame, so it must stay valid
// while the pointer is set.
const char* g_launcher_notice = nullptr;

namespace {

constexpr float k_header_button_w = 110.0f;
constexpr float k_header_button_h = 34.0f;
constexpr float k_header_button_gap = 6.0f;
constexpr float k_title_scale = 1.55f;
constexpr float k_play_w = 210.0f;
constexpr float k_footer_row_h = 46.0f;

// The brand box: 44 x 33, or 32 high and as wide as the image's aspect gives (at most 130) when the profile
// names a brand image of its own.
ImVec2 brand_box(const LauncherModel& m, const LauncherTexture& tex)
{
    const bool named = m.profile && m.profile->brand_image && m.profile->brand_image[0];
    if (!named || tex.height < 1)
        return ImVec2(44.0f, 33.0f);
    // A 200 x 100 image gives 64 wide; a 400 x 50 one would give 256 and is cut to 130. The height
    // test above also keeps this division from a zero.
    const float w = static_cast<float>(tex.width) * 32.0f / static_cast<float>(tex.height);
    return ImVec2(std::min(w, 130.0f), 32.0f);
}

// The texture's size scaled to fit the box, keeping its aspect.
ImVec2 fitted(const LauncherTexture& tex, ImVec2 box)
{
    const float tw = static_cast<float>(tex.width), th = static_cast<float>(tex.height);
    // The smaller ratio wins: a 256 x 64 image in a 240 x 20 box is scaled by 0.3125 to 80 x 20.
    // Width and height must be at least 1, which the callers check first.
    const float s = std::min(box.x / tw, box.y / th);
    return ImVec2(tw * s, th * s);
}

ImTextureID texture_id(const LauncherTexture& tex)
{
    // Widens the integer name to pointer size before the cast, as ImGui's texture handle is a
    // pointer here.
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex.name));
}

void draw_header_left(LauncherModel& m, const LauncherTheme& theme, float y0)
{
    const float line = ImGui::GetTextLineHeight();
    if (g_brand.name && g_brand.width >= 1) {
        const ImVec2 box = brand_box(m, g_brand);
        if (g_brand.height < 1) {
            // Without a usable height the image cannot be scaled, so an empty box keeps the title
            // at the same distance from the edge.
            ImGui::Dummy(box);
        } else {
            const ImVec2 size = fitted(g_brand, box);
            // Height of the title plus one normal line under it, used to centre the image. With a
            // line of 16 and spacing of 8 it is 48.8, so an image 33 high starts 7.9 below y0.
            const float block = line + k_title_scale * line + ImGui::GetStyle().ItemSpacing.y;
            ImGui::SetCursorPosY(y0 + (block - size.y) / 2.0f);
            ImGui::Image(texture_id(g_brand), size);
        }
        ImGui::SameLine(0.0f, 12.0f);
        // The image was moved down to centre it, so the title has to be put back at the top of the
        // header.
        ImGui::SetCursorPosY(y0);
    }
    // The group makes the wordmark or subtitle start under the title; without it the second line
    // would return to the window's left edge.
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(k_title_scale);
    ImGui::TextUnformatted(m.title);
    // The scale belongs to the window and would enlarge the text drawn after the title if it were
    // not reset.
    ImGui::SetWindowFontScale(1.0f);
    if (g_wordmark.name && g_wordmark.width >= 1) {
        ImGui::Dummy(ImVec2(0.0f, 2.0f));
        if (g_wordmark.height < 1)
            ImGui::Dummy(ImVec2(240.0f, 20.0f));
        else
            ImGui::Image(texture_id(g_wordmark), fitted(g_wordmark, ImVec2(240.0f, 20.0f)));
    } else if (m.subtitle[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(theme.text_muted));
        ImGui::TextUnformatted(m.subtitle);
        ImGui::PopStyleColor();
    }
    ImGui::EndGroup();
}

bool header_button(const char* label, float x, float y, float w = k_header_button_w)
{
    ImGui::SetCursorPos(ImVec2(x, y));
    return ImGui::Button(launcher_i18n_text(label), ImVec2(w, k_header_button_h));
}

void draw_dashboard_buttons(LauncherModel& m, float right, float y)
{
    const bool mods = m.mod_provider != nullptr;
    const bool assist = m.game && m.game->assist_tools_offered == 1;
    const bool credits = m.game && m.game->credits_text && m.game->credits_text[0];
    const int n = 1 + (mods ? 1 : 0) + (assist ? 1 : 0) + (credits ? 1 : 0);
    // The row is right-aligned, so its width is worked out before drawing: three buttons take 3 *
    // 110 + 2 * 6 = 342. The count must use the same conditions as the buttons below, or the row
    // would miss the edge.
    float x = right - (k_header_button_w * static_cast<float>(n) + k_header_button_gap * static_cast<float>(n - 1));
    const float step = k_header_button_w + k_header_button_gap;
    if (header_button("Settings", x, y))
        launcher_model_set_view(&m, LAUNCHER_VIEW_SETTINGS);
    x += step;
    if (mods) {
        const bool can_open = launcher_model_can_open_mods(&m);
        ImGui::BeginDisabled(!can_open);
        if (header_button("Mods", x, y))
            launcher_model_set_view(&m, LAUNCHER_VIEW_MODS);
        ImGui::EndDisabled();
        // A disabled item normally reports no hover, so the flag is needed to show why Mods cannot
        // be opened.
        if (!can_open && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", "Please select a valid game disc first.");
        x += step;
    }
    if (assist) {
        if (header_button("Assist Tools", x, y))
            launcher_model_set_view(&m, LAUNCHER_VIEW_ASSIST);
        x += step;
    }
    if (credits && header_button("Credits", x, y))
        launcher_model_set_view(&m, LAUNCHER_VIEW_CREDITS);
}

// This game supplies no netplay table, so there is no signed-in account: the name is the settings' own.
void draw_player_name_button(LauncherModel& m, float right, float y)
{
    char shown[96];
    const char* name = m.settings.player_name;
    if (name[0])
        emoji_display(name, shown, sizeof shown);
    else
        std::snprintf(shown, sizeof shown, "%s", launcher_i18n_text("Set player name"));
    char label[128];
    // ImGui does not display the part from ## on; it only goes into the button's ID.
    std::snprintf(label, sizeof label, "%s##player_name", shown);
    // Leaves room for the Back button and a gap: with the right edge at 1000 this button spans 714
    // to 884 and Back starts at 890.
    ImGui::SetCursorPos(ImVec2(right - k_header_button_w - 170.0f - k_header_button_gap, y));
    if (ImGui::Button(label, ImVec2(170.0f, k_header_button_h))) {
        // The prompt edits a copy of the stored name, not the shortened or converted form shown on
        // the button, and opens without the note of an earlier attempt.
        lm_copy_text(m.name_edit, name);
        m.name_prompt_note[0] = '\0';
        m.name_prompt_open = true;
    }
}

void draw_header_right(LauncherModel& m, const LauncherTheme& theme, float y0)
{
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float y = y0 + 6.0f;
    // Copied once, because a button below can change m.view. Without the copy, pressing Settings
    // on the dashboard would also run the Back button's branch in the same frame.
    const int view = m.view;
    if (view == LAUNCHER_VIEW_DASHBOARD)
        draw_dashboard_buttons(m, right, y);
    if ((view == LAUNCHER_VIEW_NETPLAY || view == LAUNCHER_VIEW_NETPLAY_MODE) && m.netplay_live)
        draw_player_name_button(m, right, y);
    if (view != LAUNCHER_VIEW_DASHBOARD && view != LAUNCHER_VIEW_LOBBY &&
        header_button("< Back", right - k_header_button_w, y)) {
        // The netplay list and the sign-in page go back one step to the mode page; other pages,
        // the mode page included, go back to the dashboard. The lobby gets no Back button, since
        // follow_lobby decides when it is left.
        const bool netplay_page = view == LAUNCHER_VIEW_NETPLAY || view == LAUNCHER_VIEW_NETPLAY_MORE;
        launcher_model_set_view(&m, netplay_page ? LAUNCHER_VIEW_NETPLAY_MODE : LAUNCHER_VIEW_DASHBOARD);
    }
    if (view == LAUNCHER_VIEW_LOBBY) {
        char summary[192];
        launcher_lobby_mods_summary(m.mod_provider, summary, sizeof summary);
        // Measured first so that the text can end at the right edge and sit at the middle of the
        // button height.
        const ImVec2 size = ImGui::CalcTextSize(summary);
        ImGui::SetCursorPos(ImVec2(right - size.x, y + (k_header_button_h - size.y) / 2.0f));
        ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(theme.highlight));
        ImGui::TextUnformatted(summary);
        ImGui::PopStyleColor();
    }
}

void draw_header_band(const LauncherTheme& theme)
{
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    // Draw lists work in screen coordinates, not in the window-relative ones used for the header's
    // widgets.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 left = launcher_theme_u32(theme.highlight, 0.9f), right = launcher_theme_u32(theme.highlight, 0.15f);
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2.0f), left, right, right, left);
    const struct {
        float grow, alpha;
    } glows[] = {{6.0f, 1.0f / 60.0f}, {4.0f, 1.0f / 30.0f}, {2.0f, 1.0f / 20.0f}};
    // The glows overlap, so their opacity builds up towards the line, to nearly 1/60 + 1/30 + 1/20
    // = 0.1 at the centre. They cover the left half, where the line itself is strongest.
    for (const auto& g : glows)
        dl->AddRectFilled(ImVec2(p.x - g.grow, p.y - g.grow), ImVec2(p.x + w / 2.0f + g.grow, p.y + 2.0f + g.grow),
                          launcher_theme_u32(theme.highlight, g.alpha), g.grow);
    // Drawing through the draw list does not move the cursor, so this reserves the space for the
    // line and the gap below it.
    ImGui::Dummy(ImVec2(0.0f, 12.0f));
}

bool notice_shown() { return g_launcher_notice && g_launcher_notice[0]; }

// The notice's wrapped height in the window's width, with the gap under it; 0 without one.
float notice_height()
{
    if (!notice_shown())
        return 0.0f;
    // Must be the width at which draw_notice wraps; otherwise the height set aside in draw_body
    // would not match the lines drawn.
    const float w = ImGui::GetContentRegionAvail().x;
    return ImGui::CalcTextSize(g_launcher_notice, nullptr, false, w).y + ImGui::GetStyle().ItemSpacing.y;
}

void draw_notice(const LauncherTheme& theme)
{
    if (!notice_shown())
        return;
    ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(theme.warn));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(g_launcher_notice);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void draw_body(LauncherModel& m, const LauncherTheme& theme, int width)
{
    // Keeps 92 for the footer plus the notice, so both stay below the scrolling body: 700
    // available with a notice of 28 leaves 580. In a very low window the body stops shrinking at
    // 80, as when 150 would leave 58.
    const float h = std::max(ImGui::GetContentRegionAvail().y - 92.0f - notice_height(), 80.0f);
    // Transparent, so that the background shows through. It stays pushed while the page is drawn,
    // so child windows inside a page inherit it unless they set their own colour.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("body", ImVec2(0.0f, h), false);
    switch (m.view) {
    case LAUNCHER_VIEW_DASHBOARD:
        draw_dashboard(&m, theme, width);
        break;
    case LAUNCHER_VIEW_SETTINGS:
        draw_settings_view(&m, theme);
        break;
    case LAUNCHER_VIEW_CONTROLLER:
        draw_controller_view(&m, theme);
        break;
    case LAUNCHER_VIEW_NETPLAY:
        draw_netplay(&m, theme);
        break;
    case LAUNCHER_VIEW_MODS:
        draw_mods_view(&m, theme);
        break;
    case LAUNCHER_VIEW_ASSIST:
        draw_assist_tools_view(&m, theme);
        break;
    case LAUNCHER_VIEW_CREDITS:
        draw_credits_view(&m, theme);
        break;
    case LAUNCHER_VIEW_LOBBY:
        draw_lobby(&m, theme);
        break;
    case LAUNCHER_VIEW_NETPLAY_MODE:
        draw_netplay_mode_page(&m, theme);
        break;
    case LAUNCHER_VIEW_NETPLAY_MORE:
        draw_sign_in_page(&m, theme);
        break;
    default:
        break;
    }
    // ImGui requires EndChild whatever BeginChild returned, so the result is not tested and views
    // without a case still reach this call.
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

// A press of the enabled PLAY button.
void run_launch_steps(LauncherModel& m)
{
    // The checks run in a fixed order, BIOS, ROM patch, then mods, and the first that fails ends
    // the press without setting the play action.
    if (launcher_model_bios_blocks_play(&m)) {
        launcher_model_bios_play_prompt(&m);
        return;
    }
    if (!launcher_model_prepare_rom_patch(&m)) {
        // The mods view is opened for a patch that is offered and switched on; in other cases the
        // current page stays.
        if (m.rom_patch_offered && m.settings.rom_patch_enabled)
            launcher_model_set_view(&m, LAUNCHER_VIEW_MODS);
        return;
    }
    if (g_launch_commit) {
        // Results other than failed and ready change nothing here, so that press neither starts
        // the game nor leaves the page.
        const int r = g_launch_commit->launch(m.mod_provider, m.in_game, launcher_model_effective_rom_path(&m));
        if (r == LAUNCHER_MOD_FAILED) {
            lm_copy_text(m.mod_status, g_launch_commit->failure_text());
            launcher_model_set_view(&m, LAUNCHER_VIEW_MODS);
        } else if (r == LAUNCHER_MOD_READY) {
            // Removes the reason left by an earlier failed launch.
            m.mod_status[0] = '\0';
            m.action = LAUNCHER_ACTION_PLAY;
        }
        return;
    }
    // A failed commit never starts the game: its reason is on the mods view.
    if (mod_commit_launch(&m))
        m.action = LAUNCHER_ACTION_PLAY;
    else
        launcher_model_set_view(&m, LAUNCHER_VIEW_MODS);
}

bool focus_key_pressed()
{
    const ImGuiIO& io = ImGui::GetIO();
    // Backspace must keep deleting text in an input field, and neither key may pull the focus away
    // from an active widget or an open popup.
    if (io.WantTextInput || ImGui::IsAnyItemActive() ||
        ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
        return false;
    // Dear ImGui 1.86 has no gamepad Start among its navigation inputs; the gamepad's right face button
    // arrives as the Cancel input.
    const bool cancel =
        io.NavInputs[ImGuiNavInput_Cancel] > 0.0f && io.NavInputsDownDuration[ImGuiNavInput_Cancel] == 0.0f;
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false) || cancel;
}

void draw_main_footer(LauncherModel& m, ImVec2 p, float w, float y)
{
    const float x = p.x + w - k_play_w;
    // Focus goes to the next widget submitted, so a QUIT GAME or NETPLAY button drawn below comes
    // before PLAY.
    if (focus_key_pressed())
        ImGui::SetKeyboardFocusHere();
    // Both buttons use the same place left of PLAY, and a running game takes precedence. In a row
    // 1000 wide PLAY starts at 790 and this button spans 608 to 778.
    if (m.in_game) {
        ImGui::SetCursorScreenPos(ImVec2(x - 170.0f - 12.0f, y));
        if (ImGui::Button(launcher_i18n_text("QUIT GAME"), ImVec2(170.0f, k_footer_row_h)))
            m.action = LAUNCHER_ACTION_CLOSE;
    } else if (m.netplay_live && m.view < LAUNCHER_VIEW_NETPLAY) {
        // The condition relies on the numeric order of the view constants: views below
        // LAUNCHER_VIEW_NETPLAY get this button, so reordering them changes where it appears.
        ImGui::SetCursorScreenPos(ImVec2(x - 170.0f - 12.0f, y));
        if (ImGui::Button(launcher_i18n_text("NETPLAY"), ImVec2(170.0f, k_footer_row_h)))
            launcher_model_set_view(&m, LAUNCHER_VIEW_NETPLAY_MODE);
    }
    // The mode page has no PLAY button, but QUIT GAME above is still drawn there during a game.
    if (m.view == LAUNCHER_VIEW_NETPLAY_MODE)
        return;
    // A BIOS that blocks play keeps PLAY enabled, so that pressing it can explain the problem.
    const bool enabled = launcher_model_can_launch(&m) || launcher_model_bios_blocks_play(&m);
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    const bool pressed = neon_cta("##play", launcher_i18n_text(m.in_game ? "RESUME" : "PLAY"),
                                  ImVec2(k_play_w, k_footer_row_h), enabled, true);
    // Applies to the last item submitted, so it has to follow the PLAY button directly.
    ImGui::SetItemDefaultFocus();
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        char hint[512];
        launcher_play_hint(&m, hint, sizeof hint);
        ImGui::BeginTooltip();
        // Wraps long reasons at 32 font heights, so the tooltip scales with the text size.
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
        ImGui::TextUnformatted(hint);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    if (pressed)
        run_launch_steps(m);
}

void draw_footer_row(LauncherModel& m, const LauncherTheme& theme)
{
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 left = launcher_theme_u32(theme.border, 0.2f), right = launcher_theme_u32(theme.highlight, 0.7f);
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 1.5f), left, right, right, left);
    // The buttons start 23.75 below the top of the row: the line's 1.5 and a gap of 22.25.
    const float y = p.y + 1.5f + 22.25f;
    if (m.view == LAUNCHER_VIEW_SETTINGS && launcher_model_can_restore_defaults(&m)) {
        ImGui::SetCursorScreenPos(ImVec2(p.x, y + 6.0f));
        if (ImGui::Button(launcher_i18n_text("Restore Defaults"), ImVec2(150.0f, 34.0f)))
            launcher_model_request_restore_defaults(&m);
    }
    if (m.view == LAUNCHER_VIEW_DASHBOARD) {
        ImGui::SetCursorScreenPos(ImVec2(p.x, y + (k_footer_row_h - ImGui::GetFrameHeight()) / 2.0f));
        // A local copy, read anew from the settings each frame. The click sends a request, so the
        // box shows the new state once the setting itself has changed.
        bool skip = m.settings.skip_launcher != 0;
        if (ImGui::Checkbox(launcher_i18n_text("Skip launcher on boot"), &skip))
            launcher_model_request_skip_toggle(&m);
    }
    // The netplay footers lay out their row from the cursor: its left edge and top.
    if (m.view == LAUNCHER_VIEW_NETPLAY || m.view == LAUNCHER_VIEW_LOBBY)
        ImGui::SetCursorScreenPos(ImVec2(p.x, y));
    if (m.view == LAUNCHER_VIEW_NETPLAY)
        draw_footer(&m, theme);
    else if (m.view == LAUNCHER_VIEW_LOBBY)
        draw_lobby_footer(&m, theme);
    else
        draw_main_footer(m, p, w, y);
}

// Without a netplay table, the model's LAN lobby flag says whether a lobby is joined.
void follow_lobby(LauncherModel& m)
{
    if (!m.netplay_live)
        return;
    const bool in_lobby = m.np_in_lan_lobby;
    if (in_lobby && m.view != LAUNCHER_VIEW_LOBBY) {
        launcher_model_set_view(&m, LAUNCHER_VIEW_LOBBY);
        g_lobby_settings_synced = false;
    } else if (!in_lobby && m.view == LAUNCHER_VIEW_LOBBY) {
        // The lobby's own panels are closed too, so they do not reappear open in the next room.
        m.np_in_lan_lobby = m.lobby_settings_open = m.lobby_mods_open = false;
        g_lobby_settings_synced = false;
        np_lobby_dialogs_forget_room(&m);
        launcher_model_set_view(&m, LAUNCHER_VIEW_NETPLAY);
        m.np_list_requested = false;
    }
}

void draw_modal_pass(LauncherModel& m, const LauncherTheme& theme)
{
    if (g_launch_commit && g_launch_commit->busy)
        return;
    // Every dialog function is called each frame in this order and decides from the model whether
    // to show itself. A new dialog needs this signature and an entry here.
    void (*const dialogs[])(LauncherModel*, const LauncherTheme&) = {
        draw_setup_wizard_modal, draw_bios_switch_modal,      draw_bios_play_modal,      draw_bios_prepare_failed_modal,
        draw_fmv_optimize_modal, draw_fmv_timing_modal,       draw_builtin_picker_modal, draw_skip_confirm_modal,
        draw_player_name_modal,  draw_network_settings_modal, draw_netplay_host_modal,   draw_join_lobby_modal,
        draw_join_direct_modal,  draw_automatch_modal,        draw_match_found_modal,    draw_moderation_modal,
        draw_report_modal,       draw_restore_defaults_modal,
    };
    for (auto draw : dialogs)
        draw(&m, theme);
}

}  // namespace

// The first matching reason wins, so the order sets which problem the player is told to solve
// first. The output is always terminated when there is room for a byte, cut to fit the capacity,
// and empty for a null model.
void launcher_play_hint(const LauncherModel* model, char* out, size_t capacity)
{
    if (!out || !capacity)
        return;
    out[0] = '\0';
    if (!model)
        return;
    const LauncherModel& m = *model;
    const char* noun = launcher_media_noun(&m);
    if (m.uses_bios && !m.bios_ok) {
        // A missing BIOS comes before any problem with the game file.
        std::snprintf(out, capacity, "%s", "Select a valid BIOS first (or Use VideDOZU when this build allows it).");
    } else if (!m.rom_loaded || std::strcmp(m.rom_size_text, "--") == 0) {
        // A size text of "--" counts as no game, even when the loaded flag is set.
        std::snprintf(out, capacity, "Select a valid %s first", noun);
    } else if (m.profile && m.profile->disc_based && (m.disc_verdict == 0 || m.disc_verdict == 3)) {
        // For disc-based games, verdicts 0 and 3 are treated as not verified.
        std::snprintf(out, capacity, "Select a verified %s first", noun);
    } else if (m.job_running) {
        std::snprintf(out, capacity, "%s", "Wait for the current setup job to finish");
    } else if (m.rom_message[0]) {
        char headline[64];
        launcher_model_rom_headline(&m, headline, sizeof headline);
        // Two lines: the short headline, then the full message.
        std::snprintf(out, capacity, "%s\n%s", headline, m.rom_message);
    } else {
        std::snprintf(out, capacity, "Select a valid %s first", noun);
    }
}

// Gives "LOBBY" without a provider; otherwise it counts the mods that are both enabled and listed.
// None gives "Mods: vanilla match", one gives its name, and three starting with A give "Mods: A +2
// more".
void launcher_lobby_mods_summary(const TrenloLauncherCModProvider* provider, char* out, size_t capacity)
{
    if (!out || !capacity)
        return;
    if (!provider) {
        std::snprintf(out, capacity, "%s", launcher_i18n_text("LOBBY"));
        return;
    }
    int listed = 0;
    char first[128] = {};
    // Both callbacks are optional; without them the count stays 0 and the text is the same as for
    // no mods.
    if (provider->feature_count && provider->feature_get) {
        const int count = provider->feature_count(provider->user);
        for (int i = 0; i < count; ++i) {
            TrenloLauncherCModFeature f;
            // Cleared for each feature, so fields the provider leaves unset do not keep values
            // from the one before.
            std::memset(&f, 0, sizeof f);
            if (!provider->feature_get(provider->user, i, &f) || !f.enabled ||
                !launcher_mod_feature_listed(provider, &f))
                continue;
            // The provider may have filled the whole array, so the end is forced before the name
            // is read as a string.
            f.name[sizeof f.name - 1] = '\0';
            if (listed++ == 0)
                lm_copy_text(first, f.name);
        }
    }
    char text[192];
    if (listed == 1)
        std::snprintf(text, sizeof text, "Mods: %s", first);
    else if (listed > 1)
        std::snprintf(text, sizeof text, "Mods: %s +%d more", first, listed - 1);
    else
        std::snprintf(text, sizeof text, "%s", "Mods: vanilla match");
    std::snprintf(out, capacity, "%s", text);
}

void draw_ui(LauncherModel* model, const LauncherTheme& theme, int width, int)
{
    if (!model)
        return;
    LauncherModel& m = *model;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    // Drawn before the window begins, whose transparent background lets it show through.
    draw_crt_background(viewport->Pos, viewport->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    // Begin has already used the colour, so popping it here gives windows and dialogs opened later
    // the theme's own background.
    ImGui::PopStyleColor();

    // Has to come before the header, so that header, body and footer start from the same view.
    follow_lobby(m);

    const float y0 = ImGui::GetCursorPosY();
    draw_header_left(m, theme, y0);
    // The left column sets the header's height. The right side is placed freely at the same top,
    // then the cursor returns here so that the band follows the title.
    const ImVec2 header_end = ImGui::GetCursorPos();
    draw_header_right(m, theme, y0);
    ImGui::SetCursorPos(header_end);
    draw_header_band(theme);

    draw_body(m, theme, width);
    draw_notice(theme);
    draw_footer_row(m, theme);
    // Called before End, so the dialogs are submitted inside this window and share its ID stack.
    draw_modal_pass(m, theme);
    ImGui::End();
}
