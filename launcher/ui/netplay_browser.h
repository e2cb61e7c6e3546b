// The lobby browser (view 3, `draw_netplay` in views.h) and its two moderation dialogs ("Ignored &
// Blocked", "Report Message", in dialogs.h): what it keeps for the whole process.
#pragma once

struct LauncherModel;

// Set on the browser's first frame, when it reads the network settings file; cleared only by tests.
extern bool g_np_network_settings_loaded;

// Hands the local block list to the lobby server on every connection and on every change while connected,
// never twice in a row unchanged.
void np_push_blocks(LauncherModel* model);

// The report reasons in order: the label shown and the key the server takes.
struct NpReportReason {
    const char* label;
    const char* key;
};
inline constexpr int k_np_report_reasons = 7;
extern const NpReportReason k_np_report_reason_table[k_np_report_reasons];
