// The dialogs that put a player into a netplay room: "Host Lobby" (a new room, online or LAN / Direct IP, on a
// UDP port that is free), "Join Lobby" (a locked room's password), "Join Direct" (a LAN / Direct IP room by
// address), "Automatch" (a matchmaking queue) and "Match found" (the matchmaker's offer).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/model_bios.h"
#include "launcher/model_text.h"
#include "launcher/theme_imgui.h"
#include "launcher/udp_ports.h"
#include "launcher/ui/dialogs.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/netplay_chat.h"
#include "launcher/ui/netplay_dialogs.h"
#include "launcher/ui/netplay_ops.h"
#include "launcher/ui/network_settings.h"
#include "launcher/ui/page_help.h"
#include "launcher/ui/utf8_text.h"

namespace {

const char* const k_no_guest_port = "No free UDP port near 7778. Try again.";

// Why the last "Create Lobby" failed; emptied whenever the dialog is not open.
char s_host_create_status[160];

// This machine's address others reach the room at is known.
bool host_address_known(const LauncherModel* m)
{
    // The address field doubles as a status text while detection runs or after it failed; those
    // two words must not pass for an address and end up in an endpoint.
    return m->np_host_ip[0] && std::strcmp(m->np_host_ip, "Unavailable") != 0 &&
           std::strcmp(m->np_host_ip, "Detecting...") != 0;
}

// The host dialog's port field is the port saved with the network settings.
void save_host_port(LauncherModel* m)
{
    lm_copy_text(m->np_preferred_port, m->netplay_local_port);
    np_save_network_settings(m);
}

i32 room_limit(const LauncherModel* m, bool lan)
{
    // Whatever the game allows, the host dialog offers at most 8 seats.
    return std::min(launcher_model_netplay_room_max_players(m, lan), 8);
}

// Two players unless the room holds more: counts below 3 become 2.
i32 clamp_host_players(i32 players, i32 limit) { return players < 3 ? 2 : std::clamp(players, 2, std::max(limit, 2)); }

void port_message(LauncherModel* m, bool lan, const char* port_text)
{
    if (lan)
        std::snprintf(s_host_create_status, sizeof s_host_create_status,
                      "Port %s is already in use. Choose a different port for this LAN lobby.", port_text);
    else
        std::snprintf(s_host_create_status, sizeof s_host_create_status, "No free UDP port near %s. Try again.",
                      port_text);
    (void)m;
}

// "Create Lobby": the name and disc checks, a free UDP port, then the room itself. True when it was created.
bool create_lobby(LauncherModel* m)
{
    const TrenloLauncherCNetplayCallbacks* t = np_live_table(m);
    // An empty title is not checked, because the default name replaces it below. The refusal goes
    // to the note under the name field, which the next edit of the name clears, rather than to the
    // status at the bottom.
    if (t && t->name_rejected && m->netplay_lobby_title[0] && t->name_rejected(t->user, m->netplay_lobby_title)) {
        lm_copy_text(m->host_dialog_note, "That lobby name can't be used. Please rename the lobby.");
        return false;
    }
    if (!launcher_model_netplay_disc_ok(m)) {
        lm_copy_text(s_host_create_status,
                     m->netplay_disc_note[0] ? m->netplay_disc_note : "Disc TOC not valid for netplay.");
        return false;
    }
    if (!t || !t->create_lobby)
        return false;
    const bool lan = m->host_lan;
    // Only an online room needs the lobby server, so a LAN room can be made without any connection
    // attempt.
    if (!lan)
        np_connect_and_list(m);
    const char* port_text = m->netplay_local_port[0] ? m->netplay_local_port : "7777";
    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "%s:%s", m->np_host_ip[0] ? m->np_host_ip : "127.0.0.1", port_text);
    const int port = launcher_endpoint_port(endpoint);
    if (!lan) {
        // An online room moves up to a nearby free port; the players reach it through the lobby server anyway.
        const int free_port = launcher_udp_find_free_port(port, 32);
        // A negative answer means no free port was found. If 7777 is taken and 7778 is free, the
        // endpoint is rewritten to end in ":7778"; a rewrite that fails is treated like no port at
        // all, since the endpoint would still name the taken one.
        if (free_port < 0 ||
            (free_port != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, free_port) != 0)) {
            port_message(m, false, port_text);
            return false;
        }
    } else if (!launcher_udp_port_available(port)) {
        // Guests type a LAN room's address by hand: it keeps the port the host chose or is not made.
        port_message(m, true, port_text);
        return false;
    }
    const char* name = m->netplay_lobby_title[0] ? m->netplay_lobby_title : "Netplay Lobby";
    // The limit depends on LAN or online, so the count is fitted again just before use: with a
    // limit of 4, a count of 6 becomes 4, and 0 or 1 becomes 2. A limit below 2 still gives 2.
    m->host_max_players = clamp_host_players(m->host_max_players, room_limit(m, lan));
    // The match settings are handed over before the room is created, so that it starts with them.
    // Each setter is optional, and a game without one keeps its own value.
    if (t->set_rollback)
        t->set_rollback(t->user, m->np_rollback);
    if (t->set_prediction)
        t->set_prediction(t->user, m->np_prediction, m->np_prediction);
    if (t->set_input_delay)
        t->set_input_delay(t->user, m->np_input_delay);
    const i32 result =
        t->create_lobby(t->user, name, endpoint, m->host_password, &m->settings, lan, m->host_max_players);
    // The port can still be lost between the probe above and the room's own bind; this answer is
    // reported with the same message as a failed probe.
    if (result == -4) {
        port_message(m, lan, port_text);
        return false;
    }
    if (result != 0) {
        lm_copy_text(s_host_create_status, "Could not create lobby.");
        return false;
    }
    // From here on the room exists. The port is read back from the endpoint because an online room
    // may have moved: an endpoint ending in ":7778" puts "7778" in the field. Doing this only
    // after success keeps the typed port after a failed try.
    const char* colon = std::strrchr(endpoint, ':');
    lm_copy_text(m->netplay_local_port, colon ? colon + 1 : endpoint);
    lm_copy_text(m->np_lan_address, endpoint);
    lm_copy_text(m->np_preferred_ip, m->np_host_ip);
    // Saves the address and the port together, so the preferred address must be set before this
    // call.
    save_host_port(m);
    m->netplay_room_players = m->host_max_players;
    s_host_create_status[0] = '\0';
    // A room made without a server connection is handled as a LAN room even if the player asked
    // for an online one. Without the `is_connected` callback only the player's choice counts.
    m->np_in_lan_lobby = lan || (t->is_connected && t->is_connected(t->user) == 0);
    m->host_dialog_open = false;
    return true;
}

// The room type and the player count; returns the seats note shown beside a fixed count.
void draw_host_room_size(LauncherModel* m, const LauncherTheme& theme)
{
    const TrenloLauncherCNetplayCallbacks* t = np_live_table(m);
    const char* seats_note = nullptr;
    // Only a game with link kinds shows this combo. The kind then dictates the seat count on every
    // frame, so a count left from an earlier choice cannot survive it.
    if (t && t->link_kind_available && t->link_kind_available(t->user)) {
        ui_text_dim(theme, "Lobby Type");
        static const char* const kinds[] = {"Standard \u2014 1 console, 2 players",
                                            "ROV-Erev \u2014 2 consoles, 4 players"};
        // Any answer other than 1 is read as 0, which keeps the index into `kinds` in range. A
        // pick in the combo takes effect on the next frame, when the kind is read again.
        const i32 kind = t->link_kind && t->link_kind(t->user) == 1 ? 1 : 0;
        ImGui::SetNextItemWidth(220.0f);
        if (ImGui::BeginCombo("##host_lobby_kind", kinds[kind])) {
            for (i32 k = 0; k < 2; ++k)
                if (ImGui::Selectable(kinds[k], k == kind) && t->set_link_kind)
                    t->set_link_kind(t->user, k);
            ImGui::EndCombo();
        }
        if (kind == 1) {
            ImGui::SameLine();
            ui_text_dim(theme, "P1/P2 on console A, P3/P4 on console B");
            m->host_max_players = 4;
            seats_note = "(set by lobby type)";
        } else {
            m->host_max_players = 2;
            seats_note = "(one console seats 2)";
        }
        ImGui::Spacing();
    }
    const bool fixed_by_type = seats_note != nullptr;
    // Despite its name this is the limit of the room type now chosen: with `host_lan` off it is
    // the online limit, capped at 8. The online limit on the next line is uncapped and serves only
    // the hint below.
    const i32 lan_limit = room_limit(m, m->host_lan);
    const i32 online_limit = launcher_model_netplay_room_max_players(m, false);
    // Runs after the link kind has set its count, so that count too is held to the room's limit: a
    // 4 under a limit of 2 becomes 2.
    m->host_max_players = clamp_host_players(m->host_max_players, lan_limit);
    ui_text_dim(theme, "Max Players");
    // Below a limit of 3 the only possible count is 2, so the combo is shown greyed out with the
    // reason beside it.
    const bool disabled = fixed_by_type || lan_limit < 3;
    char preview[16];
    std::snprintf(preview, sizeof preview, "%d", m->host_max_players);
    ImGui::BeginDisabled(disabled);
    ImGui::SetNextItemWidth(140.0f);
    if (ImGui::BeginCombo("##host_max_players", preview)) {
        for (i32 n = 2; n <= lan_limit; ++n) {
            char item[16];
            std::snprintf(item, sizeof item, "%d", n);
            if (ImGui::Selectable(item, n == m->host_max_players)) {
                m->host_max_players = n;
                // The game may tie rollback to the number of players: an answer of 0 turns it off,
                // a positive one turns it on, and a negative one leaves the player's setting
                // alone.
                if (t && t->set_max_players) {
                    const i32 answer = t->set_max_players(t->user, n);
                    if (answer >= 0)
                        m->np_rollback = answer != 0;
                }
            }
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    // Tells the player that switching to online would allow more seats. With a LAN limit of 2 and
    // an online limit of 4 it reads "(LAN / Direct IP rooms are 2-player)", then "Host online for
    // up to 4 players." This hint takes precedence over the plain reason for a greyed combo.
    if (lan_limit < online_limit && !fixed_by_type && m->host_lan) {
        char text[64];
        ImGui::SameLine();
        std::snprintf(text, sizeof text, "(LAN / Direct IP rooms are %d-player)", lan_limit);
        ui_text_dim(theme, text);
        std::snprintf(text, sizeof text, "Host online for up to %d players.", online_limit);
        ui_text_dim(theme, text);
    } else if (disabled) {
        ImGui::SameLine();
        ui_text_dim(theme, seats_note ? seats_note : "(this game is 2-player)");
    }
}

void draw_host_connection(LauncherModel* m, const LauncherTheme& theme)
{
    // ImGui wants EndTable only after a BeginTable that returned true, hence the early return.
    if (!ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit))
        return;
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300.0f);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120.0f);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ui_text_dim(theme, "Advertised IP Address");
    ImGui::TableNextColumn();
    ui_text_dim(theme, "Port");
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-FLT_MIN);
    // With one address or none there is nothing to pick. The read-only field also shows the
    // detection's progress or failure, since that text lives in the same buffer.
    if (m->np_host_address_count < 2) {
        ImGui::InputText("##host_ip", m->np_host_ip, sizeof m->np_host_ip, ImGuiInputTextFlags_ReadOnly);
    } else {
        // The output is taken as an array reference so that sizeof inside the lambda is the full
        // 143 bytes and not the size of a pointer.
        auto entry_text = [](const TrenloLauncherCNetplayHostAddress& a, char(&out)[143]) {
            if (a.label[0])
                std::snprintf(out, sizeof out, "%s (%s)", a.address, a.label);
            else
                std::snprintf(out, sizeof out, "%s", a.address);
        };
        const i32 count = std::min(m->np_host_address_count, 8);
        i32 shown = 0;
        // The current address is found by its text, and the first match wins; the label plays no
        // part.
        for (i32 i = 0; i < count; ++i)
            if (std::strcmp(m->np_host_addresses[i].address, m->np_host_ip) == 0) {
                shown = i;
                break;
            }
        char preview[143];
        entry_text(m->np_host_addresses[shown], preview);
        if (ImGui::BeginCombo("##host_ip", preview)) {
            for (i32 i = 0; i < count; ++i) {
                char item[143];
                entry_text(m->np_host_addresses[i], item);
                // The index keeps two entries with the same text apart, which ImGui would
                // otherwise treat as one item.
                ImGui::PushID(i);
                if (ImGui::Selectable(item, i == shown)) {
                    // The pick is both the address in use and the preferred one, and it is saved
                    // at once, whether or not a lobby is created afterwards.
                    lm_copy_text(m->np_host_ip, m->np_host_addresses[i].address);
                    lm_copy_text(m->np_preferred_ip, m->np_host_addresses[i].address);
                    np_save_network_settings(m);
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##host_port", m->netplay_local_port, sizeof m->netplay_local_port,
                     ImGuiInputTextFlags_CharsDecimal);
    // Saves once when the player leaves the field after a change, not on every keystroke, so
    // half-typed ports do not reach the settings file.
    if (ImGui::IsItemDeactivatedAfterEdit())
        save_host_port(m);
    ImGui::EndTable();
}

// A join that never reached the table: no local port was free (the status says so).
constexpr i32 k_no_bind = 0x7fffffff;

// A guest's join through the table: the local bind first, then the room; the answer of `join_lobby`.
i32 join_with_bind(LauncherModel* m, const TrenloLauncherCNetplayCallbacks* t, const TrenloLauncherCNetplayLobby& lobby,
                   const char* password)
{
    char bind[64];
    // The port is prepared before the table is asked, because the join needs the bind text. On
    // failure the status is already written, and the special answer lets callers tell this case
    // from a refusal and leave that message standing.
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) < 0) {
        lm_copy_text(m->np_status, k_no_guest_port);
        return k_no_bind;
    }
    return t->join_lobby(t->user, &lobby, password, bind);
}

}  // namespace

void np_text_colored(const LauncherThemeColor& colour, const char* text)
{
    ImGui::TextColored(launcher_theme_vec4(colour), "%s", text);
}

void np_text_wrapped(const LauncherThemeColor& colour, const char* text, float wrap)
{
    ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(colour));
    ImGui::PushTextWrapPos(wrap > 0.0f ? ImGui::GetCursorPosX() + wrap : 0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

bool np_dialog_begin(const char* title, bool open, float width, bool* close)
{
    // Opened only while it is not yet open: asking ImGui to open a popup on every frame would
    // restart it again and again.
    if (open && !ImGui::IsPopupOpen(title))
        ImGui::OpenPopup(title);
    // The pivot of one half places the dialog's middle, not its corner, on the viewport's centre.
    // The condition applies it only on appearing, so the player can move the dialog afterwards.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // A height of 0 leaves that axis to fit the contents while the width stays fixed.
    if (width > 0.0f)
        ImGui::SetNextWindowSize(ImVec2(width, 0.0f));
    if (!ImGui::BeginPopupModal(title, close, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return false;
    if (!open) {
        // The request was withdrawn elsewhere (the room was left, the offer lapsed): the dialog follows it.
        ImGui::CloseCurrentPopup();
        // BeginPopupModal returned true, so EndPopup is owed here as well; the caller sees false
        // and will not call it.
        ImGui::EndPopup();
        return false;
    }
    return true;
}

void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme& theme)
{
    if (!m)
        return;
    if (!np_dialog_begin("Host Lobby", m->host_dialog_open, 520.0f, nullptr)) {
        s_host_create_status[0] = '\0';
        return;
    }
    ui_text_dim(theme, "Lobby name");
    ImGui::SetNextItemWidth(430.0f);
    // A refused name keeps its note until the player edits the name; the note would otherwise stay
    // beside a name it no longer speaks of.
    if (ImGui::InputText("##host_lobby_name", m->netplay_lobby_title, sizeof m->netplay_lobby_title))
        m->host_dialog_note[0] = '\0';
    else if (m->host_dialog_note[0])
        np_text_wrapped(theme.warn, m->host_dialog_note, 430.0f);
    ImGui::Spacing();
    draw_host_room_size(m, theme);
    const TrenloLauncherCNetplayCallbacks* t = np_live_table(m);
    // Offered only for online rooms, and only when the game can both read and set the choice. The
    // checkbox works on a local copy read each frame, so the game's table stays the one place that
    // holds it.
    if (t && t->spectators_allowed && t->set_spectators_allowed && !m->host_lan) {
        ImGui::Spacing();
        bool allowed = t->spectators_allowed(t->user) != 0;
        if (ImGui::Checkbox(launcher_i18n_text("Allow Spectators"), &allowed))
            t->set_spectators_allowed(t->user, allowed);
        ImGui::SameLine();
        char text[64];
        std::snprintf(text, sizeof text, "up to %d, on top of the players", 4);
        ui_text_dim(theme, text);
    }
    ImGui::Spacing();
    draw_host_connection(m, theme);
    ImGui::Spacing();
    ui_text_dim(theme, "Password (optional)");
    ImGui::SetNextItemWidth(430.0f);
    ImGui::InputText("##host_password", m->host_password, sizeof m->host_password, ImGuiInputTextFlags_Password);
    ImGui::Spacing();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120.0f, 0.0f))) {
        s_host_create_status[0] = '\0';
        // Both steps are needed: with the flag left set, `np_dialog_begin` would open the dialog
        // again on the next frame.
        m->host_dialog_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool disc_ok = launcher_model_netplay_disc_ok(m);
    // Worked out after the fields are drawn, so an edit made in this frame already counts for the
    // button.
    const bool can_create = launcher_port_text_valid(m->netplay_local_port) && host_address_known(m) && disc_ok;
    ImGui::BeginDisabled(!can_create);
    const bool create = ImGui::Button(launcher_i18n_text("Create Lobby"), ImVec2(150.0f, 0.0f));
    ImGui::EndDisabled();
    if (!disc_ok)
        ui_tooltip(m->netplay_disc_note[0] ? m->netplay_disc_note : "Mount the supported .cue dump for netplay.", false,
                   true);
    // On success `create_lobby` has already cleared the open flag, and only the popup remains to
    // be closed. On failure the dialog stays with its fields intact and the reason appears below
    // or by the name.
    if (create && can_create && create_lobby(m))
        ImGui::CloseCurrentPopup();
    if (s_host_create_status[0])
        np_text_wrapped(theme.warn, s_host_create_status, 0.0f);
    ImGui::EndPopup();
}

void draw_join_lobby_modal(LauncherModel* m, const LauncherTheme& theme)
{
    if (!m || !np_dialog_begin("Join Lobby", m->join_dialog_open, 0.0f, nullptr))
        return;
    ImGui::SetNextItemWidth(320.0f);
    ImGui::InputText(launcher_i18n_text("Password"), m->join_password, sizeof m->join_password,
                     ImGuiInputTextFlags_Password);
    // The status line is shared with the page behind the modal. It is drawn before the button is
    // handled, so a failure set further down shows here from the next frame.
    if (m->np_status[0])
        np_text_wrapped(theme.warn, m->np_status, 0.0f);
    ImGui::Spacing();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120.0f, 0.0f))) {
        m->join_dialog_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const TrenloLauncherCNetplayCallbacks* t = np_live_table(m);
    // The button stands first in the condition so that it is drawn even when the table lacks a
    // function; a click then does nothing.
    if (ImGui::Button(launcher_i18n_text("Join"), ImVec2(120.0f, 0.0f)) && t && t->get_lobby && t->join_lobby) {
        TrenloLauncherCNetplayLobby lobby{};
        // The row is fetched afresh at the click, by index. No selection, or a row the table no
        // longer gives, leaves the dialog open without a message.
        if (m->np_selected_lobby >= 0 && t->get_lobby(t->user, static_cast<u32>(m->np_selected_lobby), &lobby)) {
            // Terminated before the prefix test and the address copy below, which read it as a C
            // string.
            lobby.address[sizeof lobby.address - 1] = '\0';
            const i32 result = join_with_bind(m, t, lobby, m->join_password);
            // The refusals -3 and -2 have their own texts and other non-zero answers share one.
            // The no-bind answer is left out on purpose, so that the message about the missing
            // port is not overwritten.
            if (result == -3)
                lm_copy_text(m->np_status, "No LAN/Direct IP lobby at that address.");
            else if (result == -2)
                lm_copy_text(m->np_status, "Incorrect password.");
            else if (result != 0 && result != k_no_bind)
                lm_copy_text(m->np_status, "Could not join lobby.");
            else if (result == 0) {
                // The prefix marks a LAN row; skipping its four characters leaves host and port.
                // An online room empties the LAN address, so one from an earlier room does not
                // linger.
                const bool lan = std::strncmp(lobby.address, "lan:", 4) == 0;
                m->np_in_lan_lobby = lan;
                lm_copy_text(m->np_lan_address, lan ? lobby.address + 4 : "");
                // A row that gives fewer than 2 seats is taken as not saying, and the game's own
                // limit for this room type is used.
                m->netplay_room_players =
                    lobby.max_players >= 2 ? lobby.max_players : launcher_model_netplay_room_max_players(m, lan);
                m->join_dialog_open = false;
                m->np_status[0] = '\0';
                ImGui::CloseCurrentPopup();
            }
        }
    }
    ImGui::EndPopup();
}

void draw_join_direct_modal(LauncherModel* m, const LauncherTheme& theme)
{
    if (!m || !np_dialog_begin("Join Direct", m->join_direct_open, 0.0f, nullptr))
        return;
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
    ImGui::TextUnformatted(
        "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \u2014 hosts announce "
        "via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting room open. "
        "Use their LAN IP on the same network, or their Public IP with UDP port-forwarded to the host PC. Online "
        "(Gorv) lobbies: join from the server list instead.");
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    ImGui::SetNextItemWidth(280.0f);
    ImGui::InputText(launcher_i18n_text("Host IP"), m->netplay_join_address, sizeof m->netplay_join_address);
    ImGui::SetNextItemWidth(160.0f);
    ImGui::InputText(launcher_i18n_text("Port"), m->netplay_join_port, sizeof m->netplay_join_port,
                     ImGuiInputTextFlags_CharsDecimal);
    ImGui::SetNextItemWidth(280.0f);
    ImGui::InputText(launcher_i18n_text("Password (optional)"), m->join_password, sizeof m->join_password,
                     ImGuiInputTextFlags_Password);
    ImGui::Spacing();
    if (m->np_status[0])
        np_text_wrapped(theme.warn, m->np_status, 0.0f);
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120.0f, 0.0f))) {
        m->join_direct_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool can_join = m->netplay_join_address[0] && launcher_port_text_valid(m->netplay_join_port);
    ImGui::BeginDisabled(!can_join);
    const bool join = ImGui::Button(launcher_i18n_text("Join Direct"), ImVec2(140.0f, 0.0f));
    ImGui::EndDisabled();
    const TrenloLauncherCNetplayCallbacks* t = np_live_table(m);
    if (join && can_join && t && t->join_lobby) {
        // There is no list row behind a typed address, so the rest of the record stays zero and
        // only the address is filled in.
        TrenloLauncherCNetplayLobby lobby{};
        char address[96];
        const int n = std::snprintf(address, sizeof address, "lan:%s:%s",
                                    m->netplay_join_address[0] ? m->netplay_join_address : "127.0.0.1",
                                    m->netplay_join_port[0] ? m->netplay_join_port : "7777");
        // A cut address would reach another host or port than the one typed: it is refused instead.
        const bool fits = n >= 0 && static_cast<size_t>(n) < sizeof lobby.address;
        // snprintf returns the length without the terminator, even when it had to cut. The strict
        // comparison above therefore leaves room for the terminator, and the added 1 copies it.
        if (fits)
            std::memcpy(lobby.address, address, static_cast<size_t>(n) + 1);
        // The 1 stands for a join that was not tried. The length test comes first in the chain
        // below, so its message wins over the general one.
        const i32 result = fits ? join_with_bind(m, t, lobby, m->join_password) : 1;
        if (!fits)
            lm_copy_text(m->np_status, "That address is too long to join. Use the host's IP address.");
        else if (result == -3)
            lm_copy_text(m->np_status, "No response from that IP:port. Check the host is in the LAN waiting room, "
                                       "UDP is forwarded, and the firewall allows the game port.");
        else if (result == -2)
            lm_copy_text(m->np_status, "Incorrect password.");
        else if (result != 0 && result != k_no_bind)
            lm_copy_text(m->np_status, "Could not join (lobby full, already started, or game/version mismatch).");
        else if (result == 0) {
            m->np_in_lan_lobby = true;
            lm_copy_text(m->np_lan_address, lobby.address + 4);
            // A typed address brings no seat count with it, so the game's LAN limit is used for
            // the room.
            m->netplay_room_players = launcher_model_netplay_room_max_players(m, true);
            m->np_status[0] = '\0';
            m->join_direct_open = false;
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndPopup();
}

void draw_automatch_modal(LauncherModel* m, const LauncherTheme& theme)
{
    const TrenloLauncherCNetplayCallbacks* t = np_live_table(m);
    if (!t || !np_dialog_begin("Automatch", m->automatch_open, 0.0f, nullptr))
        return;
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
    ImGui::TextUnformatted("Pick a queue. The server owns these settings for the whole match -- both players agreed "
                           "to them by queueing here, so neither side can change them once a pair is found.");
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    // A game without `queue_count` counts as having no queues and gets the warning at the end of
    // the list.
    const i32 count = t->queue_count ? t->queue_count(t->user) : 0;
    if (count >= 1 && t->get_queue) {
        for (i32 i = 0; i < count; ++i) {
            TrenloLauncherCNetplayQueue raw{}, queue{};
            // A queue that cannot be read is skipped without ending the list, so the remaining
            // ones can still be chosen.
            if (!t->get_queue(t->user, static_cast<u32>(i), &raw))
                continue;
            // The server's texts, cut to their fields and without control characters. The id goes back as
            // the server gave it.
            std::memcpy(queue.id, raw.id, sizeof queue.id);
            queue.id[sizeof queue.id - 1] = '\0';
            ui_copy_plain(queue.label, sizeof queue.label, raw.label, sizeof raw.label);
            ui_copy_plain(queue.description, sizeof queue.description, raw.description, sizeof raw.description);
            ui_copy_plain(queue.release, sizeof queue.release, raw.release, sizeof raw.release);
            char shown_id[sizeof queue.id];
            ui_copy_plain(shown_id, sizeof shown_id, raw.id, sizeof raw.id);
            ImGui::PushID(i);
            // Drawn by position, not by its text: a label from the server never becomes part of an id.
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const bool pressed = ImGui::Button("##queue", ImVec2(280.0f, 34.0f));
            const char* caption = queue.label[0] ? queue.label : shown_id;
            const ImVec2 size = ImGui::CalcTextSize(caption);
            // The caption is centred by hand: text 100 wide and 14 high starts 90 to the right and
            // 10 down inside the 280 by 34 button.
            ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + (280.0f - size.x) / 2.0f, at.y + (34.0f - size.y) / 2.0f),
                                                ImGui::GetColorU32(ImGuiCol_Text), caption);
            // Text painted through the draw list does not reach ImGui's log, so the caption is
            // written there separately.
            ImGui::LogText("%s", caption);
            if (pressed) {
                // A missing `join_queue` counts as a refusal, so the player gets a message instead
                // of a click without effect.
                const i32 result = t->join_queue ? t->join_queue(t->user, queue.id) : 1;
                if (result != 0) {
                    // Asked only after a refusal. When the game gives no cooldown text, or an
                    // empty one, the general message is used.
                    const char* why = t->cooldown_text ? t->cooldown_text(t->user) : nullptr;
                    lm_copy_text(m->np_status, lm_has_text(why) ? why : "Could not join the automatch queue.");
                } else {
                    m->np_status[0] = '\0';
                }
                // The dialog closes on either outcome; a refusal stays in the model's status line
                // for the page to show.
                m->automatch_open = false;
                ImGui::CloseCurrentPopup();
            }
            if (queue.description[0])
                np_text_colored(theme.text_muted, queue.description);
            if (queue.release[0]) {
                char release[64];
                std::snprintf(release, sizeof release, "Release %s", queue.release);
                np_text_colored(theme.text_muted, release);
            }
            ImGui::Spacing();
            ImGui::PopID();
        }
    } else if (count < 1) {
        np_text_colored(theme.warn, "This server has no automatch queues.");
    }
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120.0f, 0.0f))) {
        m->automatch_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_match_found_modal(LauncherModel* m, const LauncherTheme& theme)
{
    const TrenloLauncherCNetplayCallbacks* t = np_live_table(m);
    if (!t)
        return;
    const i32 state = t->automatch_state ? t->automatch_state(t->user) : 0;
    // State 2 waits for this player's answer and shows the two buttons; state 3 shows the wait for
    // the other player. Both keep the same dialog open.
    const bool offer = state == 2 || state == 3;
    // One opening per offer: a dialog the player closed by answering stays closed until the next offer.
    bool open_now = false;
    // On the first frame of an offer `open_now` is true and the flag is set; later frames of that
    // offer find the flag set and do not open again. Leaving states 2 and 3 clears it for the next
    // offer.
    if (offer && !m->match_popup_shown)
        m->match_popup_shown = open_now = true;
    else if (!offer)
        m->match_popup_shown = false;
    // After the first frame the dialog is kept only while it is already open. When the offer ends,
    // the condition turns false and `np_dialog_begin` closes it.
    if (!np_dialog_begin("Match found", open_now || (offer && ImGui::IsPopupOpen("Match found")), 0.0f, nullptr))
        return;
    TrenloLauncherCNetplayOffer raw{}, details{};
    // If no details come back, `raw` stays zeroed, the copied texts are empty, and the general
    // wording is drawn below.
    const bool filled = t->get_match_offer && t->get_match_offer(t->user, &raw);
    ui_copy_plain(details.opponent, sizeof details.opponent, raw.opponent, sizeof raw.opponent);
    ui_copy_plain(details.handle, sizeof details.handle, raw.handle, sizeof raw.handle);
    ui_copy_plain(details.country, sizeof details.country, raw.country, sizeof raw.country);
    ui_copy_plain(details.queue, sizeof details.queue, raw.queue, sizeof raw.queue);
    details.latency_ms = raw.latency_ms;
    details.seconds_left = raw.seconds_left;
    char line[128];
    if (filled) {
        // The flag leaves the cursor on the same line, so the name follows it; an unusable country
        // code draws nothing and the name starts the line.
        np_draw_country_flag(theme, details.country);
        ImGui::TextUnformatted(details.opponent[0] ? details.opponent : "Opponent");
        if (details.handle[0]) {
            ImGui::SameLine();
            std::snprintf(line, sizeof line, "@%s", details.handle);
            np_text_colored(theme.text_muted, line);
        }
        ImGui::Spacing();
        if (details.queue[0]) {
            std::snprintf(line, sizeof line, "Queue: %s", details.queue);
            np_text_colored(theme.text_muted, line);
        }
        // A negative latency means it is not known. Zero is a real value and reads "~0 ms".
        if (details.latency_ms < 0)
            std::snprintf(line, sizeof line, "Estimated latency: unknown");
        else
            std::snprintf(line, sizeof line, "Estimated latency: ~%d ms", details.latency_ms);
        np_text_colored(theme.text_muted, line);
        ImGui::Spacing();
        if (state == 2) {
            std::snprintf(line, sizeof line, "Auto-declines in %ds", details.seconds_left);
            // The countdown turns to the warning colour at 5 seconds; at 6 it is still in the
            // normal colour.
            np_text_colored(details.seconds_left < 6 ? theme.warn : theme.text, line);
        }
    } else {
        ImGui::TextUnformatted("An opponent is ready.");
        ImGui::Spacing();
    }
    if (state == 2) {
        ImGui::Spacing();
        // Answering does not close the dialog. The next state does the rest: 3 swaps the buttons
        // for the waiting text, and a state other than 2 and 3 closes the dialog.
        if (ImGui::Button(launcher_i18n_text("Accept"), ImVec2(140.0f, 34.0f)) && t->answer_offer)
            t->answer_offer(t->user, 1);
        ImGui::SameLine();
        if (ImGui::Button(launcher_i18n_text("Decline"), ImVec2(140.0f, 34.0f)) && t->answer_offer)
            t->answer_offer(t->user, 0);
        np_text_colored(theme.text_muted, "Declining or letting this lapse puts you on a short queue cooldown.");
    } else {
        // The name is used only if the offer was filled in and the name is not empty after
        // cleaning, so the sentence reads well in both cases.
        std::snprintf(line, sizeof line, "Waiting for %s to accept...",
                      filled && details.opponent[0] ? details.opponent : "the other player");
        np_text_colored(theme.highlight, line);
        ImGui::Spacing();
        np_text_colored(theme.text_muted, "If they decline you go back to the front of the queue, not the back.");
    }
    ImGui::EndPopup();
}
