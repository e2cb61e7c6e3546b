// The footer rows of the netplay pages: the lobby browser's (Host Lobby, Network Settings, Refresh, and
// Automatch online or Join Direct on the LAN) and the lobby's (Leave Lobby, the room's settings and mods, and
// PLAY for the host), with the rules a match starts by.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/model_bios.h"
#include "launcher/model_text.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/emoji.h"
#include "launcher/ui/frame.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/neon_cta.h"
#include "launcher/ui/netplay_dialogs.h"
#include "launcher/ui/netplay_lobby_snapshot.h"
#include "launcher/ui/netplay_member_table.h"
#include "launcher/ui/netplay_ops.h"
#include "launcher/ui/page_help.h"
#include "launcher/ui/views.h"

namespace {

constexpr float k_np_footer_row_h = 46.0f;
// Below this width the browser footer folds its actions into one menu.
constexpr float k_wide_footer_w = 708.0f;

// The highest latency among the other members of the room; 0 when none is known.
i32 highest_peer_latency(const TrenloLauncherCNetplayCallbacks* t)
{
    if (!t->member_count || !t->get_member)
        return 0;
    const i32 count = t->member_count(t->user);
    i32 highest = 0;
    for (i32 i = 0; i < count; ++i) {
        TrenloLauncherCLobbyMember member{};
        // A member the callback cannot deliver is skipped like the local player, so neither can
        // raise the result.
        if (!t->get_member(t->user, static_cast<u32>(i), &member) || member.local)
            continue;
        highest = std::max(highest, member.latency);
    }
    return highest;
}

// An account is signed in and has a name.
const char* signed_in_account(const LauncherModel* m)
{
    const TrenloLauncherCNetplayCallbacks* t = np_live_table(m);
    if (!t || !t->signin_state || !t->account_name || t->signin_state(t->user) != 2)
        return nullptr;
    const char* name = t->account_name(t->user);
    return lm_has_text(name) ? name : nullptr;
}

}  // namespace

// Keeps a delay within 2 to 20 frames, so 0 becomes 2 and 25 becomes 20. The upper end matches the
// cap in np_auto_input_delay.
i32 np_clamp_input_delay(i32 frames) { return std::clamp(frames, 2, 20); }

// The upper end of 16 is the same limit np_start_match puts on an automatic prediction.
i32 np_clamp_prediction(i32 frames) { return std::clamp(frames, 2, 16); }

// Turns the worst peer latency into a delay in frames. Rollback uses a table, since prediction
// hides part of the latency, while the other mode must cover the latency with delay alone. At 200
// ms rollback gives 10 frames, and the other mode gives 232 / 33 = 7, plus 3, which is also 10.
i32 np_auto_input_delay(i32 latency_ms, bool rollback)
{
    if (rollback) {
        // The limits are exclusive and must stay in ascending order, because the first match wins:
        // 49 ms gives 4 frames, 50 ms gives 5 and 199 ms gives 9. An unknown latency of 0 falls in
        // the first step.
        constexpr struct {
            i32 below_ms, frames;
        } steps[] = {{50, 4}, {80, 5}, {120, 7}, {160, 8}, {200, 9}};
        for (const auto& step : steps)
            if (latency_ms < step.below_ms)
                return step.frames;
        return 10;
    }
    // An unknown latency gets the same 4 frames as a peer at 1 to 33 ms, rather than the bare 3
    // the formula would give for 0.
    if (latency_ms <= 0)
        return 4;
    // One frame per 33 ms of round trip, rounded up, plus three frames against jitter.
    return std::min((latency_ms + 32) / 33 + 3, 20);
}

// The result is not capped here: a delay of 4 gives 8, but 20 gives 24. The caller applies the
// limit and also needs the uncapped number.
i32 np_auto_prediction(i32 input_delay) { return input_delay < 3 ? 6 : input_delay + 4; }

// Sends the match settings first and asks for the start last, so that the start request finds them
// in place. Each setting callback is optional, and a missing one only skips its step. Delay comes
// before prediction because the automatic prediction is worked out from the delay.
void np_start_match(LauncherModel* m)
{
    const TrenloLauncherCNetplayCallbacks* t = np_live_table(m);
    if (!t)
        return;
    if (t->set_rollback)
        t->set_rollback(t->user, m->np_rollback);
    const i32 latency = highest_peer_latency(t);
    // A delay chosen by hand is left as it stands in the model and is not sent from here.
    if (!m->np_manual_delay && t->set_input_delay) {
        m->np_input_delay = np_auto_input_delay(latency, m->np_rollback);
        t->set_input_delay(t->user, m->np_input_delay);
    }
    if (m->np_rollback && !m->np_manual_prediction && t->set_prediction) {
        // Automatic rollback delays run from 4 to 10, so they want 8 to 14 and stay under the
        // limit. Only a larger delay kept in the model reaches it: 15 wants 19, so 16 is stored
        // and the callback receives both 16 and 19.
        const i32 wanted = np_auto_prediction(m->np_input_delay);
        m->np_prediction = std::min(wanted, 16);
        t->set_prediction(t->user, m->np_prediction, wanted);
    }
    // The flag is 0 when missing_count reports anything and 1 when it reports nothing or does not
    // exist. A flag of 0 does not stop this function, which still goes on to request the start.
    if (t->set_start_flag)
        t->set_start_flag(t->user, t->missing_count && t->missing_count(t->user) != 0 ? 0 : 1);
    // Zero means success. A missing callback ends in the same message as a refusal.
    if (!t->start_match || t->start_match(t->user, &m->settings) != 0) {
        lm_copy_text(m->np_status, "Could not start lobby (need at least two players, or server rejected start).");
        return;
    }
    m->np_status[0] = '\0';
    // The launch may already be pending when start_match returns, in which case it is tried at
    // once; otherwise the status line tells the host that the start is under way.
    if (t->launch_pending && t->launch_pending(t->user) != 0)
        np_try_launch(m);
    else
        lm_copy_text(m->np_status, "Starting match\u2026");
}

// Runs its checks in order and stops at the first that fails, so the host dialog opens only with a
// usable disc and a name to host under.
void np_host_lobby_action(LauncherModel* m)
{
    if (!m)
        return;
    if (!launcher_model_netplay_disc_ok(m)) {
        lm_copy_text(m->np_status,
                     m->netplay_disc_note[0] ? m->netplay_disc_note : "Mount the supported .cue dump before hosting.");
        return;
    }
    const char* account = signed_in_account(m);
    // A signed-in account name is enough by itself. Only when the saved player name is empty as
    // well does the name prompt open in place of the host dialog.
    if (!account && !m->settings.player_name[0]) {
        lm_copy_text(m->name_edit, m->settings.player_name);
        m->name_prompt_note[0] = '\0';
        m->name_prompt_open = true;
        return;
    }
    m->host_lan = m->np_mode == 1;
    const TrenloLauncherCNetplayCallbacks* t = np_live_table(m);
    if (!m->host_lan && t)
        np_connect_and_list(m);
    np_refresh_host_ip(m);
    // Only an empty title gets the default, so one entered earlier survives reopening the dialog.
    // The account name goes before the saved player name.
    if (!m->netplay_lobby_title[0])
        std::snprintf(m->netplay_lobby_title, sizeof m->netplay_lobby_title, "%s's Lobby",
                      account ? account : m->settings.player_name);
    // The password is emptied on each opening, unlike the title, so an old one is not carried into
    // a new room.
    m->host_password[0] = '\0';
    m->host_dialog_open = true;
}

// One button both joins and leaves, and the caller passes the state it drew, so a click does what
// the label showed. State 1 means queued and leads to leaving.
void np_automatch_action(LauncherModel* m, i32 automatch_state)
{
    const TrenloLauncherCNetplayCallbacks* t = np_live_table(m);
    if (!t)
        return;
    if (automatch_state == 1) {
        if (t->leave_queue)
            t->leave_queue(t->user);
        return;
    }
    // With two or more queues the player has to choose, so the automatch window opens; otherwise
    // the join is requested directly.
    if (t->queue_count && t->queue_count(t->user) >= 2) {
        m->automatch_open = true;
        return;
    }
    if (!t->join_queue)
        return;
    // Nonzero is a refusal. The cooldown text is preferred as the reason when there is one, and a
    // successful join clears any earlier message.
    if (t->join_queue(t->user, "") != 0) {
        const char* why = t->cooldown_text ? t->cooldown_text(t->user) : nullptr;
        lm_copy_text(m->np_status, lm_has_text(why) ? why : "Could not join the automatch queue.");
    } else {
        m->np_status[0] = '\0';
    }
}

namespace {

// What the browser footer's automatch button shows and allows this frame.
struct AutomatchView {
    bool supported, offered, queued, offer_pending;
    i32 state, waiting, seconds;
    char label[80];
    const char* tooltip;
};

// Reads the callbacks once per frame so that label, tooltip and enabled state agree. Without a
// live table the fields stay zero, which leaves the button disabled.
AutomatchView automatch_view(const LauncherModel* m)
{
    AutomatchView v{};
    if (const TrenloLauncherCNetplayCallbacks* t = np_live_table(m)) {
        v.supported = t->automatch_supported != nullptr;
        v.offered = v.supported && t->automatch_supported(t->user) != 0;
        v.state = t->automatch_state ? t->automatch_state(t->user) : 0;
        v.queued = v.state == 1;
        v.offer_pending = v.state == 2 || v.state == 3;
        // The waiting count and the time in the queue only mean something while queued.
        if (v.queued) {
            v.waiting = t->queue_waiting ? t->queue_waiting(t->user) : 0;
            // A negative time is raised to 0 so the clock cannot show a minus sign; 125 seconds
            // reads as 2:05.
            v.seconds = std::max(0, t->queue_wait_seconds ? t->queue_wait_seconds(t->user) : 0);
        }
    }
    char label[64];
    if (v.queued)
        std::snprintf(label, sizeof label, "\u26a1 %s %d:%02d", launcher_i18n_text("Queued"), v.seconds / 60,
                      v.seconds % 60);
    else
        std::snprintf(label, sizeof label, "\u26a1 %s", launcher_i18n_text("Automatch"));
    emoji_display(label, v.label, sizeof v.label);
    // The tests go from the most basic obstacle to the normal case, and the first that holds
    // supplies the text. The texts are literals, so the pointer stays valid when the view is
    // copied.
    if (!v.supported)
        v.tooltip = "This build has no automatch support yet";
    else if (!v.offered)
        v.tooltip = "This lobby server does not offer automatch";
    else if (v.offer_pending)
        v.tooltip = "Answer the match offer to continue";
    else if (v.queued)
        v.tooltip = v.waiting >= 1 ? "Others are waiting in this queue - click to leave"
                                   : "Nobody else is waiting yet - click to leave";
    else
        v.tooltip = "Queue for a match against anyone else waiting";
    return v;
}

void open_network_settings(LauncherModel* m)
{
    const TrenloLauncherCNetplayCallbacks* t = np_live_table(m);
    // The server's own address replaces the one shown; without one the saved address stays, so that opening
    // the dialog never empties what the network settings file holds.
    const char* label = t && t->lobby_server_label ? t->lobby_server_label(t->user) : nullptr;
    if (lm_has_text(label))
        lm_copy_text(m->np_lobby_url, label);
    m->network_settings_open = true;
}

void draw_compact_footer(LauncherModel* m, const AutomatchView& am, ImVec2 p)
{
    ImGui::SetCursorScreenPos(p);
    if (ImGui::Button(launcher_i18n_text("Actions##np_footer"), ImVec2(160.0f, k_np_footer_row_h)))
        ImGui::OpenPopup("##netplay_footer_menu");
    // EndPopup may only follow a BeginPopup that returned true, hence the early return while the
    // menu is closed.
    if (!ImGui::BeginPopup("##netplay_footer_menu"))
        return;
    ImGui::BeginChild("##np_footer_scroll", ImVec2(220.0f, 168.0f), false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
    if (ImGui::Selectable(launcher_i18n_text("Host Lobby")))
        np_host_lobby_action(m);
    if (ImGui::Selectable(launcher_i18n_text("Network Settings")))
        open_network_settings(m);
    if (ImGui::Selectable(launcher_i18n_text("Refresh")))
        np_refresh_lobby_list(m);
    ui_tooltip("Reload server lobbies and rescan LAN/Direct IP");
    if (m->np_mode == 1) {
        if (ImGui::Selectable(launcher_i18n_text("Join Direct")))
            m->join_direct_open = true;
    } else {
        // Being queued does not disable the entry, since clicking it is how the player leaves.
        // Only a missing offer of automatch or an unanswered match offer does.
        const bool enabled = am.offered && !am.offer_pending;
        if (ImGui::Selectable(am.label, false, enabled ? 0 : ImGuiSelectableFlags_Disabled) && enabled)
            np_automatch_action(m, am.state);
        ui_tooltip(am.tooltip, false, true);
    }
    ImGui::EndChild();
    ImGui::EndPopup();
}

}  // namespace

void draw_footer(LauncherModel* m, const LauncherTheme& theme)
{
    if (!m)
        return;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    const AutomatchView am = automatch_view(m);
    // The three left buttons end at 500 and the right one takes 190, so at the limit of 708 the
    // right button starts at 518 and 18 pixels remain between them.
    if (w < k_wide_footer_w) {
        draw_compact_footer(m, am, p);
        return;
    }
    ImGui::SetCursorScreenPos(p);
    if (neon_cta("##np_host", launcher_i18n_text("Host Lobby"), ImVec2(190.0f, k_np_footer_row_h), true, false))
        np_host_lobby_action(m);
    ImGui::SetCursorScreenPos(ImVec2(p.x + 200.0f, p.y));
    if (ImGui::Button(launcher_i18n_text("Network Settings"), ImVec2(170.0f, k_np_footer_row_h)))
        open_network_settings(m);
    ImGui::SetCursorScreenPos(ImVec2(p.x + 380.0f, p.y));
    if (ImGui::Button(launcher_i18n_text("Refresh"), ImVec2(120.0f, k_np_footer_row_h)))
        np_refresh_lobby_list(m);
    ui_tooltip("Reload server lobbies and rescan LAN/Direct IP");
    const float right = p.x + w - 190.0f;
    ImGui::SetCursorScreenPos(ImVec2(right, p.y));
    if (m->np_mode == 1) {
        if (ImGui::Button(launcher_i18n_text("Join Direct"), ImVec2(190.0f, k_np_footer_row_h)))
            m->join_direct_open = true;
        return;
    }
    const bool enabled = am.offered && !am.offer_pending;
    if (neon_cta("##np_automatch", am.label, ImVec2(190.0f, k_np_footer_row_h), enabled, false))
        np_automatch_action(m, am.state);
    ui_tooltip(am.tooltip, false, true);
    if (am.queued) {
        char waiting[32];
        std::snprintf(waiting, sizeof waiting, "%d waiting", am.waiting);
        const float tw = ImGui::CalcTextSize(waiting).x;
        // The count is centred under the automatch button, 2 pixels below the row, so it takes
        // space outside the footer's own height.
        ImGui::SetCursorScreenPos(ImVec2(right + (190.0f - tw) / 2.0f, p.y + k_np_footer_row_h + 2.0f));
        ImGui::TextColored(launcher_theme_vec4(theme.text_muted), "%s", waiting);
    }
}

namespace {

// Why the host cannot start the match yet, the first reason that holds; null when PLAY may be pressed.
const char* start_blocker(const LobbySnapshot& s)
{
    if (s.seated < 2)
        return "Waiting for another player to join";
    if (s.local_cannot_launch)
        return "Select your copy of the game first";
    if (s.local_missing_count > 0)
        return "Select the files this lobby's mods need first";
    if (s.not_ready_count > 0)
        return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
    if (s.needs_files_count > 0)
        return "Waiting for every player to select the files this lobby's mods need";
    return nullptr;
}

// The caller must pass a non-null table. The room's dialogs and flags are cleared even if there is
// no leave callback, so the player returns to the browser in any case.
void leave_lobby(LauncherModel* m, const TrenloLauncherCNetplayCallbacks* t)
{
    np_lobby_dialogs_forget_room(m);
    m->np_in_lan_lobby = m->lobby_settings_open = m->lobby_mods_open = false;
    m->netplay_room_players = 0;
    if (t->leave_lobby)
        t->leave_lobby(t->user);
    launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
    m->np_list_requested = false;
}

}  // namespace

void draw_lobby_footer(LauncherModel* m, const LauncherTheme& theme)
{
    const TrenloLauncherCNetplayCallbacks* t = np_live_table(m);
    if (!t)
        return;
    LobbySnapshot snapshot;
    // One snapshot serves the whole row, so the buttons and the reason PLAY is blocked describe
    // the same moment.
    np_lobby_snapshot(m, t, &snapshot);
    const bool host = snapshot.local_is_host;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;

    ImGui::SetCursorScreenPos(p);
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 1.0f, 1.0f, 1.0f));
    const bool leave = ImGui::Button(launcher_i18n_text("Leave Lobby"), ImVec2(150.0f, k_np_footer_row_h));
    // The count must match the four pushes above, or the red would spread to later widgets.
    ImGui::PopStyleColor(4);

    ImGui::SetCursorScreenPos(ImVec2(p.x + 160.0f, p.y));
    if (ImGui::Button(launcher_i18n_text(host ? "Settings" : "Room Info"), ImVec2(130.0f, k_np_footer_row_h))) {
        g_lobby_settings_synced = false;
        m->lobby_settings_open = true;
    }
    ui_tooltip(host ? "Room address, match settings, and the mod plan" : "Room address and the settings the host chose",
               true);
    // Without a mod provider this slot stays empty and the other buttons keep their places.
    if (m->mod_provider) {
        ImGui::SetCursorScreenPos(ImVec2(p.x + 300.0f, p.y));
        if (ImGui::Button(launcher_i18n_text(host ? "Mods" : "View Mods"), ImVec2(130.0f, k_np_footer_row_h)))
            m->lobby_mods_open = true;
        ui_tooltip(host ? "Pick the mods everyone in this lobby will run"
                        : "See the mods the host has enabled for this lobby",
                   true);
    }

    const float x = p.x + w - 210.0f;
    // The right side has three forms: a guest who can launch sees a waiting text, a guest who
    // cannot gets a button to select the game, and the host gets PLAY. A host without a copy still
    // sees PLAY, held back by start_blocker.
    if (!host && !snapshot.local_cannot_launch) {
        const char* waiting = launcher_i18n_text("Waiting for the host to start\u2026");
        const ImVec2 size = ImGui::CalcTextSize(waiting);
        ImGui::SetCursorScreenPos(ImVec2(x, p.y + (k_np_footer_row_h - size.y) / 2.0f));
        ImGui::TextColored(launcher_theme_vec4(theme.text_muted), "%s", waiting);
    } else if (!host) {
        char label[64];
        std::snprintf(label, sizeof label, "Select %s\u2026", launcher_media_noun(m));
        ImGui::SetCursorScreenPos(ImVec2(x, p.y));
        if (neon_cta("##lobby_select_rom", label, ImVec2(210.0f, k_np_footer_row_h), true, true))
            lobby_pick_game_rom(m);
        ui_tooltip("The match cannot start until you select your copy of the game.");
    } else {
        const char* blocker = start_blocker(snapshot);
        ImGui::SetCursorScreenPos(ImVec2(x, p.y));
        // np_start_match does not test the blocker itself, so the enabled argument here is what
        // ties PLAY to those conditions.
        if (neon_cta("##lobby_play", launcher_i18n_text("PLAY"), ImVec2(210.0f, k_np_footer_row_h), !blocker, true))
            np_start_match(m);
        if (blocker)
            ui_tooltip(blocker, false, true);
    }
    // Leaving last: the buttons above still read the room this frame.
    if (leave)
        leave_lobby(m, t);
}
