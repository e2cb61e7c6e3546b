/*
 * Carries out the launcher's netplay operations by calling the slots of the game's callback table
 * and writing the outcome into the model. A page triggers an operation and then reads the result
 * from model fields such as np_status, the dialog flags and the address list. Joining leaves the
 * LAN flag, LAN address and seat count in the model. A launch copies the back end's record into
 * the settings before it sets the play action. Back end errors arrive as short codes and are
 * turned into text in one place, np_ingest_last_error.
 */
#include "launcher/ui/netplay_ops.h"

#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/model_bios.h"
#include "launcher/model_media.h"
#include "launcher/model_text.h"
#include "launcher/udp_ports.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/network_settings.h"
#include "psx_launcher_mod_provider.h"

namespace {

// Bounds the loop in np_refresh_host_ip, so np_host_addresses must have room for at least this
// many entries.
constexpr int k_host_address_max = 8;

// Taking the field as an array reference keeps its size known to the copy; a plain char pointer is
// refused at compile time.
template <size_t N>
void set_text(char (&field)[N], const char* text)
{
    lm_copy_text(field, text);
}

void set_status(LauncherModel* m, const char* text) { set_text(m->np_status, text); }

bool has_text(const char* s) { return lm_has_text(s); }

// "<prefix><text>" into the status line, cut to fit.
void set_status_joined(LauncherModel* m, const char* prefix, const char* text)
{
    // The prefix goes in first, so its length gives both the place to append and the room left.
    // "Lobby error: " is 13 characters long, so the text starts at index 13 with 13 bytes less to
    // fill. The text must not point into np_status, because the prefix overwrites it.
    set_status(m, prefix);
    lm_copy_n(m->np_status + std::strlen(m->np_status), sizeof m->np_status - std::strlen(m->np_status), text);
}

// The error codes with their texts, in the order they are tried; the relay codes come after
// "missing_endpoints". The notes of the two dialogs are handled before this table.
struct ErrorText {
    const char* code;
    const char* text;
};
constexpr ErrorText k_errors_before_relay[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \u2014 have guests rejoin, then retry Play."},
};
// These codes are looked up only after launcher_model_relay_error_text returned null, so a code
// that function knows gets its relay text instead.
constexpr ErrorText k_errors_after_relay[] = {
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy trenlo-net-server main."},
    {"connect_timeout_ice",
     "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods", "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn "
                        "the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files", "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of "
                         "another game)."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

// Exact, case-sensitive match from the top. Null means that the table does not know the code,
// which lets the caller go on to the next source.
template <size_t N>
const char* find_text(const ErrorText (&table)[N], const char* code)
{
    for (const ErrorText& e : table)
        if (std::strcmp(e.code, code) == 0)
            return e.text;
    return nullptr;
}

// The status line for a code no dialog takes.
void write_error_status(LauncherModel* m, const TrenloLauncherCNetplayCallbacks* t, const char* code)
{
    // The first source that knows the code wins, and each return writes the status and leaves in
    // one step.
    if (const char* text = find_text(k_errors_before_relay, code))
        return set_status(m, text);
    // A table without relay_flag counts as not using the relay.
    const bool relay = t->relay_flag && t->relay_flag(t->user) != 0;
    if (const char* text = launcher_model_relay_error_text(code, relay))
        return set_status(m, text);
    if (const char* text = find_text(k_errors_after_relay, code))
        return set_status(m, text);
    // The back end can word the cooldown itself; an empty or absent text falls back to a fixed
    // phrase.
    if (std::strcmp(code, "cooldown") == 0) {
        const char* cooldown = t->cooldown_text ? t->cooldown_text(t->user) : nullptr;
        return set_status_joined(m, "Matchmaking: ", has_text(cooldown) ? cooldown : "Cooldown For Declining");
    }
    // A code that no source knows is shown as it is, so the user still has something to report.
    set_status_joined(m, "Lobby error: ", code);
}

}  // namespace

// Null covers no model, netplay not live, and live without a table. One test of the result is
// therefore enough for a caller, and a non-null result also proves that the model is not null.
const TrenloLauncherCNetplayCallbacks* np_live_table(const LauncherModel* m)
{
    return m && m->netplay_live ? m->netplay_callbacks : nullptr;
}

void np_refresh_host_ip(LauncherModel* m)
{
    const TrenloLauncherCNetplayCallbacks* t = np_live_table(m);
    if (!t)
        return;
    // The list is rebuilt from nothing; entries beyond the new count may still hold old text and
    // must not be read.
    m->np_host_address_count = 0;
    if (t->get_host_address)
        for (u32 i = 0; i < k_host_address_max; i++) {
            // A fresh zeroed entry for each index keeps text from the previous answer out of this
            // one. The first refusal ends the listing, so later indexes are not asked for.
            TrenloLauncherCNetplayHostAddress entry{};
            if (!t->get_host_address(t->user, i, &entry))
                break;
            // Both texts are ended by force before strcmp reads them, whatever the callback wrote
            // into the arrays.
            entry.address[sizeof entry.address - 1] = entry.label[sizeof entry.label - 1] = '\0';
            // An empty address starts out as already listed, which skips it without a test of its
            // own. Answers A, empty, A, B leave A and B in the list, with a count of 2 after four
            // rounds.
            bool listed = !entry.address[0];
            for (int k = 0; k < m->np_host_address_count && !listed; k++)
                listed = std::strcmp(m->np_host_addresses[k].address, entry.address) == 0;
            if (!listed)
                m->np_host_addresses[m->np_host_address_count++] = entry;
        }
    // The single LAN address is asked for only when the list above came out empty. The comma
    // expression ends the buffer before its first character is tested, so an empty answer adds no
    // entry.
    if (m->np_host_address_count == 0 && t->get_lan_address) {
        char lan[64] = {};
        if (t->get_lan_address(t->user, lan, sizeof lan) && (lan[sizeof lan - 1] = '\0', lan[0])) {
            TrenloLauncherCNetplayHostAddress& entry = m->np_host_addresses[m->np_host_address_count++];
            set_text(entry.address, lan);
            set_text(entry.label, "Local network");
        }
    }
    // Returning here leaves np_preferred_ip and the settings file untouched, so the earlier choice
    // can be found again once its address is back.
    if (m->np_host_address_count == 0) {
        set_text(m->np_host_ip, "Unavailable");
        return;
    }
    const char* wanted = m->np_preferred_ip[0] ? m->np_preferred_ip : m->np_host_ip;
    // Index 0 stands unless a match is found. With A and B listed, a wanted B gives 1, while a
    // wanted C gives 0 and so A.
    int found = 0;
    for (int k = 0; k < m->np_host_address_count; k++)
        if (std::strcmp(m->np_host_addresses[k].address, wanted) == 0) {
            found = k;
            break;
        }
    // The comparison has to come before the copies below, which make both sides equal. It keeps
    // the settings file from being written at each refresh that changes nothing; a first choice
    // replacing an empty one does count as a change.
    const bool changed = std::strcmp(m->np_preferred_ip, m->np_host_addresses[found].address) != 0;
    set_text(m->np_host_ip, m->np_host_addresses[found].address);
    set_text(m->np_preferred_ip, m->np_host_addresses[found].address);
    if (changed)
        np_save_network_settings(m);
}

void np_connect_and_list(LauncherModel* m)
{
    const TrenloLauncherCNetplayCallbacks* t = np_live_table(m);
    if (!t)
        return;
    // The name is handed over before the connection is started; an empty name is not sent.
    if (t->set_player_name && m->settings.player_name[0])
        t->set_player_name(t->user, m->settings.player_name);
    // Both states are read before connect is called. A table without is_connected counts as not
    // connected, and one without connecting as not busy.
    const bool connected = t->is_connected && t->is_connected(t->user) != 0;
    const bool busy = t->connecting && t->connecting(t->user) != 0;
    if (!connected && !busy && t->connect)
        t->connect(t->user);
    // The list is asked for without waiting for the connection to finish.
    if (t->request_lobby_list)
        t->request_lobby_list(t->user);
    m->np_list_requested = true;
    // This uses the state from before the connect call, so the text also appears while an earlier
    // attempt is still running. When already connected, the status line keeps its text.
    if (!connected)
        set_status(m, "Connecting to lobby server\u2026");
}

void np_refresh_lobby_list(LauncherModel* m)
{
    if (!m)
        return;
    if (m->np_mode == 1) {
        if (const TrenloLauncherCNetplayCallbacks* t = np_live_table(m)) {
            // The mode is set before the list is requested, so that the request is made in LAN
            // mode.
            if (t->set_net_mode)
                t->set_net_mode(t->user, 1);
            if (t->request_lobby_list)
                t->request_lobby_list(t->user);
        }
        m->np_list_requested = true;
        m->np_status[0] = '\0';
    } else {
        np_connect_and_list(m);
    }
    // The selection is an index into the list being replaced. With -1, np_join_selected asks for a
    // new selection instead of joining whatever now has the old number.
    m->np_selected_lobby = -1;
}

void np_join_selected(LauncherModel* m)
{
    const TrenloLauncherCNetplayCallbacks* t = np_live_table(m);
    if (!t)
        return;
    if (m->np_selected_lobby < 0)
        return set_status(m, "Select a lobby from the server list.");
    TrenloLauncherCNetplayLobby lobby{};
    // The lobby is fetched again by its index, because it may have gone since the list was drawn.
    if (!t->get_lobby || !t->get_lobby(t->user, static_cast<u32>(m->np_selected_lobby), &lobby))
        return set_status(m, "Selected lobby is no longer available.");
    lobby.address[sizeof lobby.address - 1] = '\0';
    // A lobby with a password is not joined here. The dialog opens with an empty field, so a
    // password typed for another lobby does not carry over.
    if (lobby.has_password) {
        m->join_password[0] = '\0';
        m->join_dialog_open = true;
        return;
    }
    if (!t->join_lobby)
        return;
    char bind[64];
    // The local UDP address must be ready before the join, which receives it as an argument; a
    // negative result means that no port could be had.
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) < 0)
        return set_status(m, "No free UDP port near 7778. Try again.");
    const int result = t->join_lobby(t->user, &lobby, "", bind);
    // Code -3 has to be tested before the general failure below, which would otherwise swallow it.
    if (result == -3)
        return set_status(m, "No LAN/Direct IP lobby at that address. If the host is online, join from the server "
                             "list.");
    if (result != 0)
        return set_status(m, "Could not join lobby.");
    // The first four characters mark a LAN lobby and are cut from the stored address: "lan:X" is
    // kept as "X". For other lobbies the stored LAN address is emptied.
    const bool lan = std::strncmp(lobby.address, "lan:", 4) == 0;
    m->np_in_lan_lobby = lan;
    set_text(m->np_lan_address, lan ? lobby.address + 4 : "");
    // A seat count of 0 or 1 is no usable room size, so the model's own maximum for this kind of
    // lobby is taken instead.
    m->netplay_room_players =
        lobby.max_players > 1 ? lobby.max_players : launcher_model_netplay_room_max_players(m, lan);
}

void np_ingest_last_error(LauncherModel* m, const TrenloLauncherCNetplayCallbacks* t)
{
    if (!m || !t || !t->last_error)
        return;
    const char* code = t->last_error(t->user);
    if (!has_text(code))
        return;
    if (std::strcmp(code, "name_rejected") == 0) {
        set_text(m->name_prompt_note, "That name can't be used. Please pick another one.");
        // Emptying the refused name also keeps np_connect_and_list from sending it again before
        // the user picks another.
        m->settings.player_name[0] = '\0';
        m->name_prompt_open = m->name_prompt_seen = true;
    } else if (std::strcmp(code, "lobby_name_rejected") == 0) {
        set_text(m->host_dialog_note, "That lobby name can't be used. Please rename the lobby.");
        m->host_dialog_open = true;
    } else {
        write_error_status(m, t, code);
    }
    // Clearing comes last, after the code has been compared and shown, because code points to text
    // owned by the back end. It also happens for unknown codes, so that one error is not reported
    // again on the next call.
    if (t->clear_error)
        t->clear_error(t->user);
}

void np_try_launch(LauncherModel* m)
{
    const TrenloLauncherCNetplayCallbacks* t = np_live_table(m);
    if (!t || !t->get_launch_record)
        return;
    TrenloLauncherCNetplayLaunch record{};
    if (!t->get_launch_record(t->user, &record))
        return;
    u32 active = 0;
    // The record's first four bytes are read as a number, and zero there means that no match is
    // waiting. This depends on the record beginning with that field.
    std::memcpy(&active, &record, sizeof active);
    if (active == 0)
        return;
    // A refusal here is acknowledged, so the back end can drop the match and the message is not
    // raised again for it.
    if (!launcher_model_can_launch(m)) {
        std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", launcher_media_noun(m));
        std::snprintf(m->np_status, sizeof m->np_status, "Cannot start: select your %s first.", launcher_media_noun(m));
        if (t->ack_launch)
            t->ack_launch(t->user);
        return;
    }
    const TrenloLauncherCModProvider* mods = m->mod_provider;
    // Only a result of 0 counts as a failure. Without a provider or without this slot there is
    // nothing to commit and the launch goes on.
    if (mods && mods->commit_netplay && mods->commit_netplay(mods->user, launcher_model_rom_path(m)) == 0) {
        const char* error = mods->error ? mods->error(mods->user) : nullptr;
        set_text(m->mod_status, has_text(error) ? error : "The mod operation failed.");
        // Kept pending: the launch is tried again on the next call.
        set_status_joined(m, "Cannot start: ",
                          m->mod_status[0] ? m->mod_status : "this lobby's mods could not be applied on this machine.");
        return;
    }
    // The record is copied before the acknowledgement, and the action is set last, so the settings
    // already hold the match when play is requested.
    m->settings.netplay_launch = record;
    if (t->ack_launch)
        t->ack_launch(t->user);
    m->action = LAUNCHER_ACTION_PLAY;
}
