/*
 * Draws the netplay page and its two dialogs from state held in `LauncherModel` and from the
 * callback table. `draw_netplay` runs once per frame: it does the first-time setup, pumps the
 * callbacks, settles the status line and then lays out the lobby list, the online players and the
 * server chat. Rows act by storing an index in the model and then calling the join operation. The
 * moderation and report dialogs follow open flags in the model. Most callbacks are optional, so
 * they are tested before use, here or by the caller.
 */
#include "launcher/ui/netplay_browser.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/model_bios.h"
#include "launcher/model_text.h"
#include "launcher/moderation.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/dialogs.h"
#include "launcher/ui/emoji.h"
#include "launcher/ui/netplay_chat.h"
#include "launcher/ui/netplay_ops.h"
#include "launcher/ui/network_settings.h"
#include "launcher/ui/utf8_text.h"
#include "launcher/ui/views.h"

// Guards `first_opening`. It is visible outside this file, so clearing it makes the next frame run
// the whole first-time setup again.
bool g_np_network_settings_loaded;

// `report_reason` in the model is an index into this table, so the order of the rows sets the
// order in the combo box. The first text is shown to the user, the second is what `report_message`
// receives.
const NpReportReason k_np_report_reason_table[k_np_report_reasons] = {
    {"Harassment", "harassment"},
    {"Hate speech", "hate_speech"},
    {"Threats", "threats"},
    {"Sexual content", "sexual_content"},
    {"Spam", "spam"},
    {"Cheating claim", "cheating_claim"},
    {"Something else", "other"},
};

namespace {

constexpr size_t k_block_list_max = 10496;
// The list last handed to `push_blocks` and whether the connection was up at that time.
// `np_push_blocks` compares against both to avoid sending the same list every frame.
char s_last_blocks[k_block_list_max];
bool s_was_connected;

// Text centred vertically in a row of `row_h`.
void row_text_in(const LauncherThemeColor& colour, const char* text, float row_h)
{
    // Moves down by half of what the line leaves free: a 16-pixel line in a 32-pixel row starts 8
    // pixels lower.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (row_h - ImGui::GetTextLineHeight()) * 0.5f);
    np_text_in(colour, text);
}

// Only sign-in state 2 counts, and only with an account name to go with it. `draw_netplay` uses
// this to spare signed-in users the name prompt.
bool signed_in(const LauncherModel* m, const TrenloLauncherCNetplayCallbacks* t)
{
    if (!m->netplay_live || !t || !t->signin_state || t->signin_state(t->user) != 2 || !t->account_name)
        return false;
    return lm_has_text(t->account_name(t->user));
}

// Expects `t` to be non-null, which `draw_netplay` has checked.
void first_opening(LauncherModel* m, const TrenloLauncherCNetplayCallbacks* t)
{
    if (g_np_network_settings_loaded)
        return;
    // Set before the work, so a failed settings load is not tried again on every frame.
    g_np_network_settings_loaded = true;
    // A stored lobby address is handed over before the opened callbacks run and before
    // `draw_netplay` asks for the list, so both already work with it.
    if (np_load_network_settings(m) && m->np_lobby_url[0] && t->set_lobby_server)
        t->set_lobby_server(t->user, m->np_lobby_url);
    // The two callbacks do not replace each other: where both are set, both are called, this one
    // first.
    if (t->browser_opened_2)
        t->browser_opened_2(t->user, 1);
    if (t->browser_opened_1)
        t->browser_opened_1(t->user, 1);
    np_refresh_host_ip(m);
}

// "<name>  [ROV-Erev] [locked]" and its shorter forms, from the server's lobby record.
void lobby_label(char (&out)[95], const TrenloLauncherCNetplayLobby& lobby)
{
    // The name field is passed with its size, as the record comes from outside. A name that comes
    // out empty is shown as "Unnamed lobby".
    char name[160];
    ui_copy_plain(name, sizeof name, lobby.name, sizeof lobby.name);
    const bool linked = lobby.link_kind == 1, locked = lobby.has_password != 0;
    const std::string full = std::string(name[0] ? name : "Unnamed lobby") + (linked && locked ? "  [ROV-Erev] [locked]"
                                                                              : linked         ? "  [ROV-Erev]"
                                                                              : locked         ? "  [locked]"
                                                                                               : "");
    // `full` can be longer than `out`, with a name of up to 159 bytes plus the suffixes against
    // 95, so the copy is given the limit.
    ui_copy_utf8(out, sizeof out, full.c_str());
}

// Must be called inside an open table with five columns. The index `i` is the lobby's identity on
// this page: it is the ImGui ID, the selection and the argument to `get_lobby`.
void draw_lobby_rows(LauncherModel* m, const LauncherTheme& theme, const TrenloLauncherCNetplayCallbacks* t)
{
    const i32 count = t->lobby_count ? t->lobby_count(t->user) : 0;
    constexpr float row_h = 32.0f;
    // Also the case when the provider has no `lobby_count`; one row with a hint replaces the list.
    if (count < 1) {
        ImGui::TableNextRow(0, row_h);
        ImGui::TableSetColumnIndex(0);
        row_text_in(theme.text, "No lobbies yet - host one.", row_h);
        return;
    }
    for (i32 i = 0; i < count; i++) {
        TrenloLauncherCNetplayLobby lobby{};
        // A lobby that cannot be read gets no row, and the ones after it keep their own index.
        if (!t->get_lobby || !t->get_lobby(t->user, static_cast<u32>(i), &lobby))
            continue;
        lobby.country[sizeof lobby.country - 1] = '\0';
        // Without an ID per row, the "##lobby_row" and "Join" items of different lobbies would
        // share one ID.
        ImGui::PushID(i);
        ImGui::TableNextRow(0, row_h);
        ImGui::TableSetColumnIndex(0);
        // Kept because the selectable below moves the cursor on; the flag, the label and the Join
        // button are placed back over it from here.
        const ImVec2 row_at = ImGui::GetCursorPos();
        // The selected lobby lies in the highlight colour, as the chosen row of the file browser does.
        ImGui::PushStyleColor(ImGuiCol_Header, launcher_theme_vec4(theme.highlight));
        // The selectable covers all five columns so that a click anywhere in the row selects it.
        // The overlap flag lets the Join button on top still receive its clicks, and the
        // double-click flag makes the second press report as well.
        const bool clicked =
            ImGui::Selectable("##lobby_row", m->np_selected_lobby == i,
                              ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                                  ImGuiSelectableFlags_AllowDoubleClick,
                              ImVec2(0.0f, row_h));
        ImGui::PopStyleColor();
        if (clicked) {
            // The selection is stored before joining, because `np_join_selected` is given only the
            // model. The old status is cleared first, so a message set by the join stays visible.
            m->np_selected_lobby = i;
            m->np_status[0] = '\0';
            if (ImGui::IsMouseDoubleClicked(0))
                np_join_selected(m);
        }
        ImGui::SetCursorPos(ImVec2(row_at.x, row_at.y + (row_h - ImGui::GetTextLineHeight()) * 0.5f));
        np_draw_country_flag(theme, lobby.country);
        char label[95];
        lobby_label(label, lobby);
        ImGui::TextUnformatted(label);

        char text[48];
        ImGui::TableSetColumnIndex(1);
        std::snprintf(text, sizeof text, "%d/%d", lobby.players, lobby.max_players);
        row_text_in(theme.text, text, row_h);
        ImGui::TableSetColumnIndex(2);
        // A lobby that allows spectators but has a limit of 0 shows "No" too; two watching with a
        // limit of four shows "2/4".
        if (!lobby.spectators_allowed || lobby.spectator_limit < 1) {
            row_text_in(theme.text_muted, "No", row_h);
        } else {
            std::snprintf(text, sizeof text, "%d/%d", lobby.spectators, lobby.spectator_limit);
            row_text_in(theme.text, text, row_h);
        }
        ImGui::TableSetColumnIndex(3);
        // A negative latency means there is no value, and a dash stands in for it. An estimate of
        // 45 reads "~45 ms" in the muted colour, a measured one "45 ms".
        if (lobby.latency_ms < 0) {
            row_text_in(theme.text_muted, "\xE2\x80\x94", row_h);
        } else {
            std::snprintf(text, sizeof text, lobby.latency_estimated ? "~%d ms" : "%d ms", lobby.latency_ms);
            row_text_in(lobby.latency_estimated ? theme.text_muted : theme.text, text, row_h);
        }
        ImGui::TableSetColumnIndex(4);
        const float cell_w = ImGui::GetContentRegionAvail().x;
        const ImVec2 cell = ImGui::GetCursorPos();
        // Centres the 64-pixel button in its column, 8 pixels in when 80 are available. The height
        // counts from the row's top, so 4 above, 24 of button and 4 below fill the 32.
        ImGui::SetCursorPos(ImVec2(cell.x + (cell_w - 64.0f) * 0.5f, row_at.y + 4.0f));
        const bool disc_ok = launcher_model_netplay_disc_ok(m);
        // The padding is derived from the font so the text sits in the middle of the 24 pixels: a
        // 16-pixel font gets 4 above and below.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                            ImVec2(ImGui::GetStyle().FramePadding.x, (24.0f - ImGui::GetFontSize()) * 0.5f));
        ImGui::BeginDisabled(!disc_ok);
        if (ImGui::Button("Join", ImVec2(64.0f, 24.0f))) {
            m->np_selected_lobby = i;
            m->np_status[0] = '\0';
            // Asked again at the click, so if the answer has changed since the button was drawn,
            // the user gets the reason instead of a join.
            if (launcher_model_netplay_disc_ok(m))
                np_join_selected(m);
            else
                lm_copy_text(m->np_status, m->netplay_disc_note[0] ? m->netplay_disc_note
                                                                   : "Mount the supported .cue dump before joining.");
        }
        ImGui::EndDisabled();
        ImGui::PopStyleVar();
        ImGui::PopID();
    }
}

void draw_lobby_list(LauncherModel* m, const LauncherTheme& theme, const TrenloLauncherCNetplayCallbacks* t,
                     bool connected)
{
    np_text_in(theme.highlight, "LOBBIES");
    if (m->np_status[0])
        np_text_in(theme.warn, m->np_status);
    ImGui::Spacing();
    (void)connected;
    // Called on every frame the list is drawn; `np_push_blocks` itself decides whether there is
    // anything to send.
    np_push_blocks(m);
    // Mode 1 is passed on as 1, any other value as 2.
    if (t->set_net_mode)
        t->set_net_mode(t->user, m->np_mode == 1 ? 1 : 2);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14.0f, 3.0f));
    if (ImGui::BeginTable("netplay_lobby_table", 5,
                          ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) {
        ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 64.0f);
        ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, 82.0f);
        ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 64.0f);
        ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 80.0f);
        ImGui::TableHeadersRow();
        draw_lobby_rows(m, theme, t);
        ImGui::EndTable();
    }
    // Popped whether or not the table was opened, because the push came before `BeginTable`.
    // `EndTable` is called only when the table did open.
    ImGui::PopStyleVar();
}

// Calls `online_count` and `get_online_player` without testing them; `draw_netplay` comes here
// only when both exist.
void draw_online_players(LauncherModel* m, const LauncherTheme& theme, const TrenloLauncherCNetplayCallbacks* t)
{
    const i32 count = t->online_count(t->user);
    np_text_in(theme.highlight, "PLAYERS ONLINE");
    ImGui::SameLine();
    char number[16];
    // The number is the provider's count, with a negative one shown as 0. Blocked players are left
    // out further down but still counted: five online with one blocked shows 5 above four rows.
    std::snprintf(number, sizeof number, "%d", count > 0 ? count : 0);
    np_text_in(theme.text_muted, number);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", "Players on the lobby server for this game.");
    ImGui::Spacing();
    if (count <= 0) {
        np_text_in(theme.text_muted, "Nobody else is online for this game.");
        return;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8.0f, 3.0f));
    if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, 72.0f);
        constexpr float row_h = 26.0f;
        for (i32 i = 0; i < count; i++) {
            TrenloLauncherCNetplayOnlinePlayer p{};
            if (!t->get_online_player(t->user, static_cast<u32>(i), &p))
                continue;
            char account[40], plain[64], name[128], room[64];
            ui_copy_plain(account, sizeof account, p.account, sizeof p.account);
            // The block list is looked up by account, not by the name shown. The user's own row is
            // exempt from it.
            if (!p.local && trenlo_moderation_is_blocked(account))
                continue;
            ui_copy_plain(plain, sizeof plain, p.name, sizeof p.name);
            // `plain` keeps the name as text for the player menu, while `name` holds the form that
            // is drawn.
            emoji_display(plain[0] ? plain : "Player", name, sizeof name);
            p.country[sizeof p.country - 1] = '\0';
            ImGui::PushID(i);
            ImGui::TableNextRow(0, row_h);
            ImGui::TableSetColumnIndex(0);
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (row_h - ImGui::GetTextLineHeight()) * 0.5f);
            np_draw_country_flag(theme, p.country);
            if (p.local) {
                np_text_in(theme.highlight, name);
                ImGui::SameLine(0.0f, 4.0f);
                np_text_in(theme.text_muted, "(you)");
            } else {
                ImGui::TextUnformatted(name);
                np_player_menu(m, theme, account, plain, nullptr);
                if (trenlo_moderation_is_ignored(account)) {
                    ImGui::SameLine(0.0f, 4.0f);
                    np_text_in(theme.text_muted, "(ignored)");
                }
            }
            ImGui::TableSetColumnIndex(1);
            if (p.in_room) {
                row_text_in(p.hosting ? theme.ok : theme.text, p.hosting ? "Hosting" : "In lobby", row_h);
                // `plain` is reused for the room's name, so the player's name must not be needed
                // after this point. The hover test below refers to the "Hosting" or "In lobby"
                // text just drawn.
                ui_copy_plain(plain, sizeof plain, p.room, sizeof p.room);
                if (plain[0] && ImGui::IsItemHovered()) {
                    emoji_display(plain, room, sizeof room);
                    ImGui::SetTooltip("%s", room);
                }
            } else {
                row_text_in(theme.text_muted, "Browsing", row_h);
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

}  // namespace

// Sends the blocked list when a connection is first seen and again whenever the list changes while
// it lasts. Frames in between cost a comparison and send nothing.
void np_push_blocks(LauncherModel* m)
{
    const TrenloLauncherCNetplayCallbacks* t = m ? m->netplay_callbacks : nullptr;
    if (!t || !t->push_blocks)
        return;
    // Zeroed as a whole, because the whole buffer is copied into `s_last_blocks` below; the two
    // share one size constant.
    char list[k_block_list_max] = {};
    trenlo_moderation_blocked_list(list, sizeof list);
    const bool connected = t->is_connected && t->is_connected(t->user) != 0;
    if (!connected) {
        // Forgets the connection, so the next one is sent the list even if it has not changed.
        s_was_connected = false;
        return;
    }
    if (s_was_connected && std::strcmp(list, s_last_blocks) == 0)
        return;
    // Remembered before the call, whose outcome is not looked at: an unchanged list is not sent a
    // second time on the same connection.
    std::memcpy(s_last_blocks, list, sizeof list);
    s_was_connected = true;
    t->push_blocks(t->user, list);
}

// The order matters: setup comes before the list request, the pump before the connection state is
// read, and the status is settled before the lobby list draws it.
void draw_netplay(LauncherModel* m, const LauncherTheme& theme)
{
    const TrenloLauncherCNetplayCallbacks* t = m ? m->netplay_callbacks : nullptr;
    if (!m || !m->netplay_live || !t)
        return;
    np_draw_display_choice(m);
    first_opening(m, t);
    // Asks for a player name once, when the user is neither signed in nor has one stored. The seen
    // flag is set on opening, so dismissing the prompt does not bring it back on the next frame.
    if (!signed_in(m, t) && !m->settings.player_name[0] && !m->name_prompt_open && !m->name_prompt_seen) {
        m->name_prompt_seen = true;
        lm_copy_text(m->name_edit, m->settings.player_name);
        m->name_prompt_note[0] = '\0';
        m->name_prompt_open = true;
    }
    if (!m->np_list_requested)
        np_refresh_lobby_list(m);
    // Pumped before the error, the pending launch and the connection are asked about, so that this
    // frame sees what the pump brought in.
    if (t->pump)
        t->pump(t->user);
    np_ingest_last_error(m, t);
    if (t->launch_pending && t->launch_pending(t->user) != 0)
        np_try_launch(m);

    const bool connected = t->is_connected && t->is_connected(t->user) != 0;
    const bool busy = t->connecting && t->connecting(t->user) != 0;
    // The beginning of the status text serves as the state: only a line starting with "Connecting"
    // is cleared on success or turned into the failure message. Other messages stay. A text
    // reworded elsewhere must keep these ten characters.
    const bool connecting_text = std::strncmp(m->np_status, "Connecting", 10) == 0;
    if (connected && connecting_text)
        m->np_status[0] = '\0';
    else if (!connected && !busy && m->np_list_requested && connecting_text)
        lm_copy_text(m->np_status, "Could not reach lobby server.");

    const bool online = m->np_mode == 2;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The player column appears only in mode 2 and from 880 pixels up. At 900 the list gets 580,
    // the gap 20 and the column 300; on a narrower page the list takes the full width.
    const bool players = online && t->online_count && t->get_online_player && avail.x >= 880.0f;
    const float list_w = players ? avail.x - 300.0f - 20.0f : avail.x;
    const bool chat = online && t->server_chat_send && t->server_chat_count && t->server_chat_line && connected;
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float s = 2.0f * spacing > 10.0f ? 2.0f * spacing : 10.0f;
    // Leaves room for the 230-pixel chat and the gap above it. With an item spacing of 4, `s` is
    // 10, and 600 available pixels give a list of 358. Without chat, or at 430 pixels or less, the
    // height is 0, which ImGui takes as all that remains.
    const float list_h = chat && avail.y > 430.0f ? avail.y - 230.0f - s - 2.0f : 0.0f;

    if (ImGui::BeginChild("netplay_lobbies", ImVec2(list_w, list_h), false, ImGuiWindowFlags_NoBackground))
        draw_lobby_list(m, theme, t, connected);
    // `EndChild` is owed even when `BeginChild` returns false, so it stands outside the condition.
    ImGui::EndChild();
    if (players) {
        ImGui::SameLine(0.0f, 20.0f);
        if (ImGui::BeginChild("netplay_online", ImVec2(300.0f, list_h), false, ImGuiWindowFlags_NoBackground))
            draw_online_players(m, theme, t);
        ImGui::EndChild();
    }
    if (chat) {
        // ImGui adds its own item spacing before and after this spacer, so only the rest of `s` is
        // filled: with a spacing of 4 that is 2 pixels, 10 in all.
        ImGui::Dummy(ImVec2(0.0f, s - 2.0f * spacing));
        if (ImGui::BeginChild("netplay_server_chat", ImVec2(0.0f, 230.0f), false, ImGuiWindowFlags_NoBackground)) {
            const ChatPanelIo io{t->user, t->server_chat_send, t->server_chat_count, t->server_chat_line};
            draw_chat_panel(m, theme, io, "server_chat", "SERVER CHAT",
                            "Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while "
                            "you are here.",
                            "Message everyone playing this game\xE2\x80\xA6", "Server chat is not available right now.",
                            m->server_chat_input, sizeof m->server_chat_input, &m->server_chat_seen,
                            &m->server_chat_focus);
        }
        ImGui::EndChild();
    }
}

void draw_moderation_modal(LauncherModel* m, const LauncherTheme& theme)
{
    if (!m)
        return;
    // The flag in the model asks for the dialog and the popup is opened to match. Closing must
    // therefore clear the flag as well, or the popup would open again on the next frame.
    if (m->moderation_dialog_open && !ImGui::IsPopupOpen("Ignored & Blocked"))
        ImGui::OpenPopup("Ignored & Blocked");
    const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520.0f, 0.0f));
    // `EndPopup` may be called only when this returned true, hence the return without it.
    if (!ImGui::BeginPopupModal("Ignored & Blocked", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    const int count = trenlo_moderation_count();
    if (count <= 0) {
        np_text_in(theme.text_muted, "Nobody is ignored or blocked.");
        np_text_in(theme.text_muted, "Right-click a player's name to add one.");
    } else {
        np_text_in(theme.text_muted,
                   "Names are only labels -- the list follows the account, so renaming does not escape it.");
        ImGui::Spacing();
        if (ImGui::BeginTable("moderation_table", 3, ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_RowBg)) {
            ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed, 90.0f);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90.0f);
            ImGui::TableHeadersRow();
            for (int i = 0; i < count; i++) {
                char id[40], name[64], shown[128];
                int level = 0;
                // An entry that cannot be read is skipped before the ID is pushed, which keeps the
                // ID stack balanced.
                if (!trenlo_moderation_get(i, id, sizeof id, name, sizeof name, &level))
                    continue;
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                emoji_display(name[0] ? name : "(unknown)", shown, sizeof shown);
                ImGui::TextUnformatted(shown);
                ImGui::TableSetColumnIndex(1);
                if (level == TRENLO_MODERATION_BLOCKED)
                    np_text_in(theme.warn, "Blocked");
                else
                    np_text_in(theme.text_muted, "Ignored");
                ImGui::TableSetColumnIndex(2);
                const bool removed = ImGui::Button("Remove", ImVec2(84.0f, 0.0f));
                // Popped before the removal is handled, because the `break` below would otherwise
                // leave the ID on the stack.
                ImGui::PopID();
                if (removed) {
                    // The list closes the gap with its last entry: the rest waits for the next frame.
                    trenlo_moderation_set(id, name, 0);
                    break;
                }
            }
            ImGui::EndTable();
        }
    }
    ImGui::Spacing();
    if (ImGui::Button("Close", ImVec2(120.0f, 0.0f))) {
        m->moderation_dialog_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_report_modal(LauncherModel* m, const LauncherTheme& theme)
{
    if (!m)
        return;
    // Works like the moderation dialog: the flag opens the popup, and both ways of closing it
    // clear the flag.
    if (m->report_dialog_open && !ImGui::IsPopupOpen("Report Message"))
        ImGui::OpenPopup("Report Message");
    const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520.0f, 0.0f), ImGuiCond_Appearing);
    if (!ImGui::BeginPopupModal("Report Message", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    np_text_in(theme.text_muted, "Reporting a message from");
    ImGui::SameLine(0.0f, 5.0f);
    char name[128];
    char plain[64];
    ui_copy_plain(plain, sizeof plain, m->report_player_name, sizeof m->report_player_name);
    emoji_display(plain, name, sizeof name);
    ImGui::TextUnformatted(name);
    ImGui::Spacing();
    // The unsigned cast catches negative values too, since -1 becomes a very large number. The
    // index has to be valid before the combo box and the send button read the table with it.
    if (static_cast<unsigned>(m->report_reason) >= static_cast<unsigned>(k_np_report_reasons))
        m->report_reason = 0;
    np_text_in(theme.text_muted, "Reason");
    ImGui::SetNextItemWidth(260.0f);
    if (ImGui::BeginCombo("##report_reason", k_np_report_reason_table[m->report_reason].label)) {
        for (int i = 0; i < k_np_report_reasons; i++)
            if (ImGui::Selectable(k_np_report_reason_table[i].label, i == m->report_reason))
                m->report_reason = i;
        ImGui::EndCombo();
    }
    ImGui::Spacing();
    np_text_in(theme.text_muted, "Anything to add (optional)");
    ImGui::SetNextItemWidth(460.0f);
    ImGui::InputTextWithHint("##report_note", "What happened, in a sentence", m->report_note, sizeof m->report_note);
    ImGui::Spacing();
    np_wrapped_in(theme.text_muted,
                  "The server already has the message and records its own copy, along with a little of the "
                  "conversation around it. Nothing is sent from here except the reason and your note.",
                  460.0f);
    // The outcome of a failed send, which stays under the form while the dialog is open.
    if (m->report_result[0]) {
        ImGui::Spacing();
        np_text_in(theme.warn, m->report_result);
    }
    ImGui::Spacing();
    if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f))) {
        m->report_dialog_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const TrenloLauncherCNetplayCallbacks* t = m->netplay_callbacks;
    // Needs a live netplay session, the callback and the ID of the message being reported; without
    // one of them the button is drawn disabled.
    const bool can_send = m->netplay_live && t && t->report_message && m->report_message_id[0];
    ImGui::BeginDisabled(!can_send);
    if (ImGui::Button("Send Report", ImVec2(150.0f, 0.0f)) && can_send) {
        // The callback takes a list of message IDs; this dialog reports one.
        const char* ids[1] = {m->report_message_id};
        // A result other than 0 is a failure: the dialog stays open with the reason and note
        // intact, so the user can try again. On 0 it closes, and the confirmation goes to the
        // page's status line because the dialog is no longer there to show it.
        if (t->report_message(t->user, ids, 1, k_np_report_reason_table[m->report_reason].key, m->report_note) != 0) {
            lm_copy_text(m->report_result, "Could not send the report. Are you still connected?");
        } else {
            m->report_dialog_open = false;
            ImGui::CloseCurrentPopup();
            lm_copy_text(m->np_status, "Report sent to the moderation queue.");
        }
    }
    ImGui::EndDisabled();
    ImGui::EndPopup();
}
