// The dashboard (view 0): the panels the console profile lists for it, one column on a narrow window, or the
// game panel on the left and the others stacked on the right. The panels draw themselves; this decides which
// appear, in which order, in which child regions and with which heights.
#pragma once

struct LauncherModel;
struct LauncherTheme;
struct LauncherPanel;

// Shared with the panels: the body's height this frame, and whether the game panel fills its column and the
// save panel the rest of its column.
extern float g_game_visible_h;
extern bool g_game_fill_h;
extern bool g_save_fill_h;

inline constexpr int k_dashboard_wide_width = 820;

enum : int {
    DASHBOARD_BODY = 0,       // directly in the body region (the narrow layout)
    DASHBOARD_LEFT = 1,       // the left column "dash_l"
    DASHBOARD_RIGHT = 2,      // the right column "dash_r"
    DASHBOARD_RIGHT_TOP = 3,  // the scrolling region "dash_ctrl" at the top of the right column
};

struct DashboardPlacement {
    const LauncherPanel* panel;
    int region;  // DASHBOARD_*
    bool fill;   // the game panel's or the save panel's fill flag is set while it draws
};

// What the dashboard draws at a logical width of `width`, in drawing order.
struct DashboardPlan {
    bool wide;
    bool right_scrolls;  // the right column holds the controller panel in its own scrolling region
    DashboardPlacement placements[5];
    int count;
};

DashboardPlan launcher_dashboard_plan(const LauncherModel* model, int width);
void draw_dashboard(LauncherModel* model, const LauncherTheme& theme, int width);
