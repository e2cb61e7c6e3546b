// The settings view (video and audio side by side when the window is wide enough, the other panels under
// the audio panel, the hotkeys in the right column on this console or across the bottom elsewhere) and the
// controller view, which shows the controller configuration panel alone.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/ui/grow_child.h"
#include "launcher/ui/page_audio.h"
#include "launcher/ui/page_video.h"
#include "launcher/ui/panel_registry.h"
#include "launcher/ui/views.h"

// Lays out a settings page from whichever panels the profile's list resolves to. The view first
// decides between one and two columns, then places video, audio and the remaining right-hand
// panels in turn, carrying each panel's bottom edge forward as the next one's starting height.
// Positions are window-local, so they can go straight back to the cursor.
bool g_settings_two_col = false;

namespace {

constexpr float k_compact_panel_h = 240.0f;
constexpr ImGuiWindowFlags k_region_flags = ImGuiWindowFlags_NoBackground;

// Item rectangles are in screen space; taking off the window position and adding the scroll gives
// the coordinates SetCursorPos expects, so stacking still holds when the view is scrolled.
float bottom_of_last_item() { return ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY(); }

// A height of zero or less makes the child grow with its content; a positive height stays fixed.
void child_panel(const char* id, const LauncherPanel* panel, float width, float height, LauncherModel* m,
                 const LauncherTheme& theme)
{
    ui_grow_child_begin(id, width, height, false, k_region_flags);
    panel->draw(m, theme);
    ui_grow_child_end(id, height <= 0.0f);
}

}  // namespace

void draw_settings_view(LauncherModel* m, const LauncherTheme& theme)
{
    if (!m)
        return;
    const float gap = theme.space_m;
    const float avail = ImGui::GetContentRegionAvail().x;
    const float label_w = ImGui::CalcTextSize("Affine background smoothing").x;
    const float half = (avail - gap) / 2.0f;
    // Two columns need room in each half for the longest label, a 150-pixel control and three
    // gaps. With a gap of 12 and a label of 190 that is 376, so the view must be at least 764
    // wide.
    const bool two = 3.0f * gap + label_w + 150.0f <= half;
    g_settings_two_col = two;
    const float col_w = two ? half : avail;

    const char* const* list = launcher_panels_of(m->profile, LAUNCHER_PAGE_SETTINGS);
    const LauncherPanel* video = launcher_panel_resolve(list, "video", m);
    const LauncherPanel* audio = launcher_panel_resolve(list, "audio", m);
    const LauncherPanel* hotkeys = launcher_panel_resolve(list, "hotkeys", m);
    const bool psx = m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0;

    const ImVec2 left = ImGui::GetCursorPos();
    float bottom_left = left.y;
    if (video) {
        const bool fixed = two && !launcher_video_page_offers_any(m);
        child_panel("set_l", video, col_w, fixed ? k_compact_panel_h : 0.0f, m, theme);
        bottom_left = bottom_of_last_item();
        if (audio) {
            if (two)
                ImGui::SameLine(0, gap);
            else
                ImGui::SetCursorPos(ImVec2(left.x, bottom_left + gap));
        }
    }
    // Read after the cursor was moved for audio: beside video in two columns, below it in one.
    // Later panels reuse this x.
    const ImVec2 right = ImGui::GetCursorPos();
    float bottom_right = right.y;
    if (audio) {
        const bool fixed = two && !launcher_audio_page_offers_any(m);
        child_panel("set_r", audio, col_w, fixed ? k_compact_panel_h : 0.0f, m, theme);
        bottom_right = bottom_of_last_item();
    }
    bool more_right = false;
    for (const char* const* id = list; id && *id; ++id) {
        if (!**id || !std::strcmp(*id, "video") || !std::strcmp(*id, "audio") || (!psx && !std::strcmp(*id, "hotkeys")))
            continue;
        const LauncherPanel* panel = launcher_panel_resolve(list, *id, m);
        if (!panel || !(panel->column == 1 || (psx && !std::strcmp(*id, "hotkeys"))))
            continue;
        // Without audio there is no right column to stack under, so the panel follows the normal
        // cursor flow.
        if (audio) {
            ImGui::SetCursorPos(ImVec2(right.x, bottom_right + gap));
            char name[48];
            std::snprintf(name, sizeof name, "set_r_%s", *id);
            child_panel(name, panel, col_w, 0.0f, m, theme);
        } else {
            panel->draw(m, theme);
        }
        bottom_right = bottom_of_last_item();
        more_right = true;
    }
    // The cursor now follows the right stack alone. With bottoms at 600 left and 480 right and a
    // gap of 12, hotkeys start at 612 instead of overlapping video.
    if (audio && more_right)
        ImGui::SetCursorPos(ImVec2(left.x, std::max(bottom_left, bottom_right) + gap));
    if (hotkeys && !psx)
        hotkeys->draw(m, theme);
}

void draw_controller_view(LauncherModel* m, const LauncherTheme& theme)
{
    const LauncherPanel* panel = launcher_panel_resolve(
        launcher_panels_of(m ? m->profile : nullptr, LAUNCHER_PAGE_CONTROLLER), "controller_config", m);
    if (panel)
        panel->draw(m, theme);
}
