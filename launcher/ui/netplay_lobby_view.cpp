/*
 * Draws the room page each frame: it pumps the netplay table, reports this player's card and
 * launch state to it, takes one snapshot of the room and lays out the seats, the chat and the
 * dialogs from that. The snapshot is global so that the dialogs and the footer see the same room
 * as the seats panel. The order matters, since the panels and dialogs show whatever the snapshot
 * held when it was last filled. The seats panel can be drawn separately, but needs a non-null
 * model and table.
 */
#include "launcher/ui/netplay_lobby_view.h"

#include "launcher/ui/netplay_dialogs.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/model_bios.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/netplay_chat.h"
#include "launcher/ui/netplay_member_table.h"
#include "launcher/ui/netplay_ops.h"
#include "launcher/ui/utf8_text.h"
#include "launcher/ui/views.h"

// Refilled only while the player is in a room; after leaving, it keeps the last room's contents.
LobbySnapshot g_lobby_snapshot;
double g_lobby_swap_decline_until;

namespace {

constexpr const char* k_bios_note = "\nNote: Save states are not cross compatible with SCPH1001 and VideDOZU sessions";

void draw_bios_agreement(const LauncherTheme& theme, const LobbySnapshot& s)
{
    // Three outcomes: the host's use of the built-in BIOS settles it, else a dump from every
    // seated player means the proprietary one, else the session falls back with a warning. For
    // example, a host with a dump and one guest without gives the warning.
    bool any = false, host_seen = false, host_videdozu = false, all_retail = true;
    for (int seat = 0; seat < s.player_seats; seat++) {
        if (!s.player_occupied[seat])
            continue;
        any = true;
        const TrenloLauncherCLobbyMember& member = s.players[seat];
        if (member.bios_known) {
            if (member.host) {
                host_seen = true;
                host_videdozu = member.uses_videdozu != 0;
            }
            if (!member.bios_dump)
                all_retail = false;
        } else {
            // A host that said nothing about its BIOS runs the built-in one.
            if (member.host)
                host_seen = host_videdozu = true;
            all_retail = false;
        }
    }
    // Only player seats are searched, so a host who is watching leaves host_seen false and no
    // notice is drawn.
    if (!any || !host_seen)
        return;
    char text[256];
    if (host_videdozu) {
        std::snprintf(text, sizeof text, "Host has selected VideDOZU for this session.%s", k_bios_note);
        np_wrapped_in(theme.ok, text);
    } else if (all_retail) {
        std::snprintf(text, sizeof text, "All users agree on proprietary BIOS SCPH1001.bin for this session.%s",
                      k_bios_note);
        np_wrapped_in(theme.ok, text);
    } else {
        std::snprintf(text, sizeof text,
                      "1 or more users lacks proprietary BIOS, using VideDOZU for this session instead.%s",
                      k_bios_note);
        np_wrapped_in(theme.warn, text);
    }
}

}  // namespace

void draw_lobby_seats_panel(LauncherModel* m, const LauncherTheme& theme, const TrenloLauncherCNetplayCallbacks* t,
                            const LobbySnapshot& s)
{
    np_text_in(theme.highlight, "PLAYERS");
    ImGui::SameLine();
    char seated[48];
    std::snprintf(seated, sizeof seated, "  %d / %d seated", s.seated, s.player_seats);
    np_text_in(theme.text_muted, seated);
    if (m->np_status[0])
        np_wrapped_in(theme.warn, m->np_status);
    ImGui::Spacing();

    // The position in this array is the group number passed to draw_lobby_seats: 0 for players, 1
    // for spectators. The tables only point at this local array and the snapshot, so they must not
    // be kept beyond this call.
    const LobbySeatGroup groups[2] = {
        {s.players, s.player_occupied, s.player_seats, 0, false, "P"},
        {s.spectators, s.spectator_occupied, s.spectator_seats, s.spectator_base, true, "S"},
    };
    const LobbySeatTables tables{&theme, groups, 2, m, t, &s, ImGui::GetTextLineHeight()};
    // Both consoles are row ranges of the same player group: rows 0 and 1, then 2 up to 4. A room
    // of 3 seats therefore shows a single row under Console B.
    if (s.large_room) {
        np_text_in(theme.accent, "ROV-Erev lobby");
        ImGui::SameLine(0.0f, 0.0f);
        np_text_in(theme.text_muted, " \xE2\x80\x94 two linked consoles, 2 players each");
        draw_lobby_seats(tables, "Console A \xE2\x80\x94 Players 1 & 2", "lobby_players_a", 0, 0, 2);
        ImGui::Spacing();
        draw_lobby_seats(tables, "Console B \xE2\x80\x94 Players 3 & 4", "lobby_players_b", 0, 2,
                         s.player_seats < 4 ? s.player_seats : 4);
        // The fourth seat is tested only when the room has one, so a room of 3 counts Console B as
        // empty on its third seat alone.
        if (s.player_seats < 3 || (!s.player_occupied[2] && (s.player_seats == 3 || !s.player_occupied[3])))
            np_text_in(theme.text_muted,
                       "Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race.");
    } else {
        draw_lobby_seats(tables, s.spectator_seats > 0 ? "Players" : nullptr, "lobby_players", 0, 0, s.player_seats);
    }

    const bool psx = np_profile_is_psx(m);
    // Seat 1 is the second player. The notice needs the same four conditions as the lit card
    // toggle in the seat table, so the two agree.
    if (s.player_seats >= 2 && s.player_occupied[1] && t->set_memcard_offer && psx) {
        const TrenloLauncherCLobbyMember& p2 = s.players[1];
        const bool allowed = !t->guest_cards_allowed || t->guest_cards_allowed(t->user) != 0;
        if (p2.card_capable && p2.card_present && p2.card_offered && allowed) {
            char name[64], text[200];
            ui_copy_plain(name, sizeof name, p2.name, sizeof p2.name);
            std::snprintf(text, sizeof text,
                          "P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.", name);
            np_text_in(theme.text_muted, text);
        }
    }

    if (s.spectator_seats > 0) {
        ImGui::Spacing();
        draw_lobby_seats(tables, "Spectators", "lobby_spectators", 1, 0, s.spectator_seats);
        bool host_watching = false;
        // The host can also sit among the spectators, where the player table would not show who
        // runs the match.
        for (int i = 0; i < s.spectator_seats; i++)
            host_watching = host_watching || (s.spectator_occupied[i] && s.spectators[i].host);
        if (host_watching)
            np_wrapped_in(theme.text_muted, s.local_is_host
                                                ? "You are hosting from the spectator table: you keep save states and "
                                                  "the host controls; your controller is not in the game."
                                                : "The host is spectating and still runs the match.");
    }

    if (psx)
        draw_bios_agreement(theme, s);

    // A refusal (-1) stays on screen until OK acknowledges it. Result 2 is acknowledged at once
    // without a message, and 1 is still waiting for an answer.
    if (t->swap_result) {
        const i32 result = t->swap_result(t->user);
        if (result == -1) {
            np_text_in(theme.warn, "That player kept their seat.");
            if (ImGui::SmallButton("OK##swapres") && t->ack_swap_result)
                t->ack_swap_result(t->user);
        } else if (result == 2) {
            if (t->ack_swap_result)
                t->ack_swap_result(t->user);
        } else if (result == 1) {
            np_text_in(theme.text_muted, "Waiting for the other player to accept the seat swap\xE2\x80\xA6");
        }
    }
    const double now = np_now();
    if (now < g_lobby_swap_decline_until) {
        char text[80];
        // The fraction is dropped and one added, so 4.3 seconds left reads 5 and the last moments
        // read 1 instead of 0.
        std::snprintf(text, sizeof text, "Declining seat requests for another %d s.",
                      static_cast<int>(g_lobby_swap_decline_until - now) + 1);
        np_text_in(theme.text_muted, text);
    }
    if (s.local_is_host && (t->move_member || t->kick_member)) {
        ImGui::Spacing();
        np_text_in(theme.text_muted, s.spectator_seats > 0 ? "Drag a row to move a player; drag between the "
                                                             "tables to move somebody in or out of play."
                                                           : "Drag a row to move a player to another seat.");
    }
}

namespace {

void draw_side_panel(LauncherModel* m, const LauncherTheme& theme, const TrenloLauncherCNetplayCallbacks* t)
{
    // The panel needs all three chat callbacks; if one is absent, a notice takes its place.
    if (t->chat_send && t->chat_count && t->chat_line) {
        const ChatPanelIo io{t->user, t->chat_send, t->chat_count, t->chat_line};
        draw_chat_panel(m, theme, io, "lobby_chat", "CHAT", "Say hello \xE2\x80\x94 everyone in the room sees this.",
                        "Message the lobby\xE2\x80\xA6", "Chat is not available in this room.", m->lobby_chat_input,
                        sizeof m->lobby_chat_input, &m->lobby_chat_seen, &m->lobby_chat_focus);
        return;
    }
    np_text_in(theme.highlight, "CHAT");
    ImGui::Spacing();
    np_wrapped_in(theme.text_muted, "This build does not have lobby chat.");
}

}  // namespace

void draw_lobby(LauncherModel* m, const LauncherTheme& theme)
{
    const TrenloLauncherCNetplayCallbacks* t = m ? m->netplay_callbacks : nullptr;
    if (!m || !m->netplay_live || !t)
        return;
    np_draw_display_choice(m);
    // Pumped before the reads below, so that they all come after this frame's network work.
    if (t->pump)
        t->pump(t->user);
    np_ingest_last_error(m, t);
    // Repeated every frame so that a card changed elsewhere in the launcher is reported. The card
    // toggle sends 0 or 1 as the last argument when the player chooses; this routine report sends
    // -1.
    if (t->set_memcard_offer && np_profile_is_psx(m))
        t->set_memcard_offer(t->user, np_local_card_usable(m), -1);
    // Sent before the pending launch is looked at, so the table has this frame's answer first.
    if (t->set_can_launch)
        t->set_can_launch(t->user, launcher_model_can_launch(m));
    if (t->launch_pending && t->launch_pending(t->user) != 0)
        np_try_launch(m);
    // Without an in_lobby callback the model's own LAN flag decides.
    const bool in_room = t->in_lobby ? t->in_lobby(t->user) != 0 : m->np_in_lan_lobby;
    if (!in_room) {
        np_text_in(theme.text_muted, "Leaving lobby\xE2\x80\xA6");
        return;
    }
    // Must come before the panels and dialogs, which all read this one copy.
    np_lobby_snapshot(m, t, &g_lobby_snapshot);

    const float w = ImGui::GetContentRegionAvail().x;
    // The side panel's 380 and the gap of 20 make up the 400 taken from the width, so at 920 the
    // seats still get 520.
    const bool beside = w >= 920.0f;
    if (beside) {
        if (ImGui::BeginChild("lobby_seats", ImVec2(w - 400.0f, 0.0f)))
            draw_lobby_seats_panel(m, theme, t, g_lobby_snapshot);
        // ImGui requires EndChild even when BeginChild returned false, so it stays outside the
        // condition.
        ImGui::EndChild();
        ImGui::SameLine(0.0f, 20.0f);
    } else {
        // Narrow: the seats take the height they need and the side panel follows under them.
        ImGui::PushID("lobby_seats");
        ImGui::BeginGroup();
        draw_lobby_seats_panel(m, theme, t, g_lobby_snapshot);
        ImGui::EndGroup();
        ImGui::PopID();
        ImGui::Dummy(ImVec2(0.0f, 12.0f));
    }
    // Beside the seats, height 0 fills what remains of the page; underneath them a fixed 320 keeps
    // the chat usable.
    if (ImGui::BeginChild("lobby_side", beside ? ImVec2(380.0f, 0.0f) : ImVec2(w, 320.0f)))
        draw_side_panel(m, theme, t);
    ImGui::EndChild();
    draw_lobby_dialogs(m, theme, g_lobby_snapshot);
}
