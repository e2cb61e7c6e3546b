/*
 * Decides which panels the dashboard shows and where, then draws them in that order.
 * `launcher_dashboard_plan` resolves the profile's panels into a `DashboardPlan` and makes no
 * ImGui calls of its own; `draw_dashboard` walks that plan and opens the column regions around the
 * panels. Height hints reach the panels through the three globals, written before a panel's `draw`
 * runs. A region that follows its contents uses the height measured the frame before, so a change
 * in content shows one frame late.
 */
#include "launcher/ui/dashboard.h"

#include <algorithm>

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/model_input.h"
#include "launcher/ui/panel_registry.h"

float g_game_visible_h = 0.0f;
bool g_game_fill_h = false;
bool g_save_fill_h = false;

namespace {

constexpr float k_dash_left_width = 400.0f;

// Any slot may be null; `plan_add` skips those.
struct DashboardSlots {
    const LauncherPanel *game, *controller, *save, *tpak, *identity;
};

DashboardSlots dashboard_slots(const LauncherModel* model)
{
    const char* const* list = launcher_panels_of(model->profile, LAUNCHER_PAGE_DASHBOARD);
    return {launcher_panel_resolve(list, "game", model), launcher_panel_resolve(list, "controller", model),
            launcher_panel_resolve(list, "save", model), launcher_panel_resolve(list, "tpak", model),
            launcher_panel_resolve(list, "identity", model)};
}

void plan_add(DashboardPlan& plan, const LauncherPanel* panel, int region, bool fill = false)
{
    // There is no bounds check: `placements` holds five, and no path of the plan adds one of the
    // five slots twice.
    if (panel)
        plan.placements[plan.count++] = {panel, region, fill};
}

// A child region without border or background, whose height follows its contents: the height its contents
// took last frame (stored under its id in the parent window), 1 on the first frame.
void dash_child_begin(const char* id, float width, float height)
{
    // A height of 0 asks for the measured one. The floor of 1 matters because ImGui reads a child
    // height of 0 as "take all the remaining space".
    if (height <= 0.0f)
        height = std::max(ImGui::GetStateStorage()->GetFloat(ImGui::GetID(id), 1.0f), 1.0f);
    ImGui::BeginChild(id, ImVec2(width, height), false, ImGuiWindowFlags_NoScrollbar);
}

void dash_child_end(const char* id, bool auto_height)
{
    // Read before `EndChild`, while the cursor is still the child's. The store below comes after
    // it, so that id and storage belong to the parent window, where `dash_child_begin` looks them
    // up.
    const float used = ImGui::GetCursorPosY();
    ImGui::EndChild();
    if (auto_height)
        ImGui::GetStateStorage()->SetFloat(ImGui::GetID(id), used);
}

void draw_placement(LauncherModel* model, const LauncherTheme& theme, const DashboardPlacement& p)
{
    const bool is_save = p.panel == launcher_panel_find("save");
    if (p.panel == launcher_panel_find("game"))
        g_game_fill_h = p.fill;
    if (is_save)
        g_save_fill_h = p.fill;
    p.panel->draw(model, theme);
    // The save flag holds only during the panel's own draw; the game flag keeps its value until
    // the game panel is drawn again.
    if (is_save)
        g_save_fill_h = false;
}

}  // namespace

DashboardPlan launcher_dashboard_plan(const LauncherModel* model, int width)
{
    DashboardPlan plan{};
    if (!model)
        return plan;
    const DashboardSlots s = dashboard_slots(model);
    // A width of 819 still gives the single column, 820 the two columns.
    if (width < k_dashboard_wide_width) {
        for (const LauncherPanel* p : {s.game, s.controller, s.tpak, s.identity, s.save})
            plan_add(plan, p, DASHBOARD_BODY);
        return plan;
    }
    plan.wide = true;
    if (!s.controller) {
        // The game panel alone on the left; the right column needs the controller panel.
        plan_add(plan, s.game, DASHBOARD_LEFT, !s.save);
        return plan;
    }
    if (s.save) {
        plan_add(plan, s.game, DASHBOARD_LEFT);
        // From three visible players on, the controller panel scrolls in its own region and the
        // save panel fills what is left; with two, the column grows with its contents.
        plan.right_scrolls = launcher_model_visible_player_count(model) >= 3;
        plan_add(plan, s.controller, plan.right_scrolls ? DASHBOARD_RIGHT_TOP : DASHBOARD_RIGHT);
        plan_add(plan, s.tpak, DASHBOARD_RIGHT);
        plan_add(plan, s.identity, DASHBOARD_RIGHT);
        plan_add(plan, s.save, DASHBOARD_RIGHT, plan.right_scrolls);
        return plan;
    }
    plan_add(plan, s.game, DASHBOARD_LEFT, true);
    plan_add(plan, s.controller, DASHBOARD_RIGHT);
    plan_add(plan, s.tpak, DASHBOARD_RIGHT);
    plan_add(plan, s.identity, DASHBOARD_RIGHT);
    return plan;
}

void draw_dashboard(LauncherModel* model, const LauncherTheme& theme, int width)
{
    if (!model)
        return;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    g_game_visible_h = avail.y;
    const DashboardPlan plan = launcher_dashboard_plan(model, width);
    const float gap = theme.space_m;
    const LauncherPanel* save = launcher_panel_find("save");
    // Both ways out below must pop this colour once, or ImGui's style stack is left unbalanced.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));

    if (!plan.wide) {
        for (int i = 0; i < plan.count; ++i) {
            if (i > 0)
                ImGui::Spacing();
            draw_placement(model, theme, plan.placements[i]);
        }
        ImGui::PopStyleColor();
        return;
    }

    const bool has_save = [&] {
        for (int i = 0; i < plan.count; ++i)
            if (plan.placements[i].panel == save)
                return true;
        return false;
    }();
    // The plan puts its one left placement first, so `i` passes it here and the right column
    // carries on from there.
    int i = 0;
    if (i < plan.count && plan.placements[i].region == DASHBOARD_LEFT) {
        const DashboardPlacement& game = plan.placements[i++];
        // With a save panel the left column follows its contents; without one the game panel fills it.
        const bool auto_height = !game.fill;
        dash_child_begin("dash_l", k_dash_left_width, auto_height ? 0.0f : avail.y);
        draw_placement(model, theme, game);
        dash_child_end("dash_l", auto_height);
        if (i < plan.count)
            ImGui::SameLine(0.0f, gap);
    }
    if (i < plan.count) {
        const bool auto_height = has_save && !plan.right_scrolls;
        if (plan.right_scrolls)
            ImGui::BeginChild("dash_r", ImVec2(0.0f, std::max(avail.y, 80.0f)), false, ImGuiWindowFlags_NoScrollbar);
        else if (auto_height)
            dash_child_begin("dash_r", 0.0f, 0.0f);
        else
            ImGui::BeginChild("dash_r", ImVec2(0.0f, 0.0f), false);
        bool first = true;
        for (; i < plan.count; ++i) {
            const DashboardPlacement& p = plan.placements[i];
            if (p.region == DASHBOARD_RIGHT_TOP) {
                // Keeps 300 and one gap free for the panels below, but never goes under 100: with
                // a gap of 12, 700 available gives 388, while 400 would give 88 and becomes 100.
                const float h = std::max(100.0f, ImGui::GetContentRegionAvail().y - 300.0f - gap);
                ImGui::BeginChild("dash_ctrl", ImVec2(0.0f, h), false);
                draw_placement(model, theme, p);
                ImGui::EndChild();
            } else {
                if (!first)
                    ImGui::Dummy(ImVec2(0.0f, gap));
                draw_placement(model, theme, p);
            }
            first = false;
        }
        // Must match the way the region was opened: only the automatic height is measured and
        // stored for the next frame.
        if (auto_height)
            dash_child_end("dash_r", true);
        else
            ImGui::EndChild();
    }
    ImGui::PopStyleColor();
}
