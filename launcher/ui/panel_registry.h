// The panels the dashboard, the settings page and the controller page are built from. Each console profile
// lists, by id, the panels of each page; the registry maps an id to the panel's page, its column in the page's
// layout, its availability test and its draw function. A page walks its list, looks each id up here, skips
// the panels that are not available and draws the rest.
#pragma once

struct LauncherModel;
struct LauncherTheme;
struct LauncherSystemProfile;

enum : int {
    LAUNCHER_PAGE_DASHBOARD = 0,
    LAUNCHER_PAGE_SETTINGS = 1,
    LAUNCHER_PAGE_CONTROLLER = 2,
};

struct LauncherPanel {
    const char* id;
    int page;                                       // LAUNCHER_PAGE_*
    int column;                                     // 0..2, the column of the page's layout
    bool (*available)(const LauncherModel* model);  // null: always available
    void (*draw)(LauncherModel* model, const LauncherTheme& theme);
};

// The first entry; the table ends at the entry whose id is null.
const LauncherPanel* launcher_panels_all();
// Exact, case-sensitive; null for a null or unknown id.
const LauncherPanel* launcher_panel_find(const char* id);
// False for a null panel; true without a test; otherwise the test's answer.
bool launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model);
// The null-terminated ids a profile shows on a page (`page` LAUNCHER_PAGE_*); a missing or unknown profile
// shows the common lists. Null for a page number outside them.
const char* const* launcher_panels_of(const LauncherSystemProfile* profile, int page);
// The entry for `id` when `list` names it and it exists and is available; else null.
const LauncherPanel* launcher_panel_resolve(const char* const* list, const char* id, const LauncherModel* model);
