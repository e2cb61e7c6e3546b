/*
 * Holds the netplay settings, prepares controller records for the console's pads, and answers
 * session and lobby calls with fixed results. A configuration goes through
 * psx_netplay_config_defaults and then psx_netplay_apply_env, which overrides fields whose
 * variables are set. psx_netplay_normalize_pad brings a pad record into a common form, and
 * psx_pad_apply_to_sio feeds one to port 0. The session and lobby functions keep no state:
 * starting a session or joining a lobby fails with -1, and most queries answer 0, so callers can
 * run the same path with no session.
 */
#include "netplay/netplay.h"

#include <cstdlib>
#include <cstring>

#include "core/env.h"
#include "core/netplay_queries.h"
#include "devices/host_polls.h"
#include "devices/pads.h"
#include "mods/mod_netplay_profile.h"
#include "netplay/netplay_rollback.h"

namespace {

// Where the lobby service listens when PSX_NET_LOBBY_URL does not say otherwise.
constexpr const char* kDefaultLobbyUrl = "ws://127.0.0.1:8765";
constexpr const char* kNoLobbyClient = "this build has no lobby client";

// Set means present and not empty.
const char* env_set(const char* name)
{
    const char* value = psx_env_value(name);
    return value && value[0] ? value : nullptr;
}

// Only the first character counts: "1" and "yes" are on, "0" and "01" are off. Null is off, which
// lets psx_netplay_apply_env pass an unset variable straight in.
bool first_char_on(const char* value) { return value && value[0] && value[0] != '0'; }

// The text cut to fit `size` with its terminator (an empty text for a size of 1).
void write_text(char* buffer, size_t size, const char* text)
{
    if (!buffer || size == 0)
        return;
    size_t n = std::strlen(text);
    // "off" fits a size of 4 whole; a size of 3 leaves "of".
    if (n >= size)
        n = size - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

// Within 23 of the centre 128 on either side: 105 and 151 snap, 104 and 152 do not.
bool snaps_to_centre(u8 value) { return value >= 105 && value <= 151; }

}  // namespace

void psx_netplay_config_defaults(PsxNetplayConfig* config)
{
    if (!config)
        return;
    // Clears everything first, so that each field not named below starts at 0: disabled, slot 0,
    // delay mode, force_turn off.
    std::memset(config, 0, sizeof *config);
    config->slots = 2;
    config->input_player = -1;
    config->delay = 2;
    config->prediction = 4;
    config->session_id = 1;
    psx_netplay_set_address(config->bind, "0.0.0.0:7777");
}

// `field` must be as large as `bind`; `peer` is filled through here too. `text` must not point
// into the field, which is wiped before the copy.
void psx_netplay_set_address(char* field, const char* text)
{
    constexpr size_t kField = sizeof PsxNetplayConfig{}.bind;
    std::memset(field, 0, kField);
    // Copies at most one byte less than the field, so the last zero from the memset ends even a
    // cut text.
    if (text)
        std::strncpy(field, text, kField - 1);
}

void psx_netplay_apply_env(PsxNetplayConfig* config)
{
    if (!config)
        return;
    if (const char* v = env_set("PSX_NETPLAY"); first_char_on(v))
        config->enabled = 1;
    // The number is taken as strtol reads it: "3x" gives 3, "abc" gives 0, and "-1" stays -1. The
    // signed numbers below work alike.
    if (const char* v = env_set("PSX_NET_SLOT"))
        config->slot = static_cast<i32>(std::strtol(v, nullptr, 10));
    if (const char* v = env_set("PSX_NET_SLOTS"))
        config->slots = static_cast<i32>(std::strtol(v, nullptr, 10));
    if (const char* v = env_set("PSX_NET_INPUT_PLAYER"))
        config->input_player = static_cast<i32>(std::strtol(v, nullptr, 10));
    if (const char* v = env_set("PSX_NET_DELAY"))
        config->delay = static_cast<i32>(std::strtol(v, nullptr, 10));
    if (const char* v = env_set("PSX_NET_PREDICTION"))
        config->prediction = static_cast<i32>(std::strtol(v, nullptr, 10));
    if (const char* v = env_set("PSX_NET_SESSION_ID"))
        config->session_id = static_cast<u32>(std::strtoul(v, nullptr, 10));
    if (const char* v = env_set("PSX_NET_BIND"))
        psx_netplay_set_address(config->bind, v);
    if (const char* v = env_set("PSX_NET_PEER"))
        psx_netplay_set_address(config->peer, v);
    // An unknown name changes nothing, so the transport set earlier stays.
    if (const char* v = env_set("PSX_NET_TRANSPORT")) {
        if (!std::strcmp(v, "ice") || !std::strcmp(v, "ICE"))
            config->transport = 1;
        else if (!std::strcmp(v, "lan") || !std::strcmp(v, "LAN"))
            config->transport = 2;
    }
    if (const char* v = env_set("PSX_NET_FORCE_TURN"); first_char_on(v))
        config->force_turn = 1;
    if (const char* v = env_set("PSX_NET_MODE")) {
        if (!std::strcmp(v, "rollback") || !std::strcmp(v, "rb"))
            config->mode = 1;
        else if (!std::strcmp(v, "delay") || !std::strcmp(v, "delay-sync"))
            config->mode = 0;
    }
    // Unlike PSX_NETPLAY and PSX_NET_FORCE_TURN, this one works both ways: a leading "0" turns it
    // off, anything else on.
    if (const char* v = env_set("PSX_NET_GUEST_MEMCARD"))
        config->guest_memcard = v[0] == '0' ? 0 : 1;
    if (const char* v = env_set("PSX_NET_HOST_SPECTATES"))
        config->host_spectates = v[0] == '0' ? 0 : 1;
    // Stays last, so that it overrides a rollback mode from either the variable or the caller's
    // configuration.
    if (!psx_mod_netplay_rollback_supported())
        config->mode = 0;
}

void psx_netplay_normalize_pad(PsxNetPad* pad)
{
    if (!pad)
        return;
    pad->normalized = 1;
    if (pad->type > 3)
        pad->type = 0;
    // Type 0 has no sticks; its four bytes are set to the centre so that stray values do not stay
    // in the record. An unknown type has just become 0 and ends here too.
    if (pad->type == 0) {
        std::memset(pad->analog, 0x80, sizeof pad->analog);
        return;
    }
    // So a stick byte of 120 becomes 128 on any of four axes, while on a neGcon only a twist of
    // 120 does and an L of 120 stays.
    int snapped = pad->type == 3 ? 1 : 4;  // a neGcon's other bytes are buttons pressed in degrees
    for (int i = 0; i < snapped; i++)
        if (snaps_to_centre(pad->analog[i]))
            pad->analog[i] = 0x80;
}

void psx_pad_apply_to_sio(i32 port, const PsxNetPad* pad)
{
    if (port != 0 || !pad)
        return;
    if (sio_pad_on_multitap(0) && !sio_get_multitap_analog())
        sio_set_pad_config_capable(0, 0);
    sio_set_pad_state_slot(0, pad->buttons);
    if (pad->type == PAD_NEGCON) {
        // A neGcon's record holds twist, L, I and II; the twist travels as the first stick byte.
        sio_set_pad_sticks(0, pad->analog[0], 0x80, 0x80, 0x80);
        // The call takes I, II and then L, which is why the indexes run 2, 3, 1.
        sio_set_pad_negcon(0, pad->analog[2], pad->analog[3], pad->analog[1]);
    } else {
        sio_set_pad_sticks(0, pad->analog[0], pad->analog[1], pad->analog[2], pad->analog[3]);
        // Clears the neGcon values, so presses from an earlier neGcon record do not linger.
        sio_set_pad_negcon(0, 0, 0, 0);
    }
    // A record that skipped normalising may hold a type above the neGcon's; it is requested as
    // digital.
    sio_request_pad_type(0, pad->type > PAD_NEGCON ? PAD_DIGITAL : pad->type);
}

const char* psx_lobby_default_url()
{
    const char* url = env_set("PSX_NET_LOBBY_URL");
    return url ? url : kDefaultLobbyUrl;
}

int psx_netplay_release_pads()
{
    sio_netplay_canonicalize_session_pads();
    return g_pad.connected;
}

// Each output may be null. Those given are still filled, so the caller can print them without
// checking the result.
int psx_netplay_diag_snapshot(char* buffer, size_t size, int* a, int* b)
{
    write_text(buffer, size, "off");
    if (a)
        *a = 0;
    if (b)
        *b = 0;
    return 0;
}

void psx_netplay_admit_wait_info(char* buffer, size_t size, int* a, int* b)
{
    write_text(buffer, size, "off");
    if (a)
        *a = 0;
    if (b)
        *b = 0;
}

void psx_netplay_link_diag(char* buffer, size_t size) { write_text(buffer, size, "off"); }

// PlayStation pad buttons are active low, so 0xFFFF means that nothing is pressed.
int psx_netplay_live_pad_buttons(u16* buttons)
{
    if (buttons)
        *buttons = 0xFFFF;
    return 0;
}

int psx_lobby_mod_xfer_failed(char* buffer, size_t size)
{
    write_text(buffer, size, "");
    return 0;
}

int psx_lobby_json_str(const void*, const void*, char* buffer, size_t size)
{
    write_text(buffer, size, "");
    return 0;
}

int psx_lobby_replay_room(const void*, char* buffer, size_t size, const void*)
{
    write_text(buffer, size, kNoLobbyClient);
    return -1;
}

int psx_lobby_ingest_record(const void*, char* buffer, size_t size, const void*)
{
    write_text(buffer, size, kNoLobbyClient);
    return -1;
}

int psx_lobby_settle_session_bios(char* name, size_t name_size, int* flag, char* text, size_t text_size)
{
    // The name written is 8 letters plus its terminator, so a smaller buffer would cut it. This
    // refusal comes before `flag` and `text` are touched, so on -1 they hold their old contents.
    if (!name || name_size < 9)
        return -1;
    write_text(name, name_size, "videdozu");
    if (flag)
        *flag = 0;
    write_text(text, text_size, "");
    return 0;
}

// Session engine, empty back end.
int psx_netplay_active() { return 0; }
// The answers from here on are constants: they need no earlier call and do not change after
// psx_netplay_start.
int psx_netplay_is_running() { return 0; }
int psx_netplay_is_resimulating() { return 0; }
int psx_netplay_is_spectator() { return 0; }
int psx_netplay_is_host() { return 0; }
int psx_netplay_host_spectates() { return 0; }
int psx_netplay_ice_failed() { return 0; }
int psx_netplay_peer_seats() { return 0; }
int psx_netplay_seat_count() { return 0; }
int psx_netplay_input_player() { return 0; }
u32 psx_netplay_sim_tick() { return 0; }
int psx_netplay_sim_pad() { return 0; }
int psx_netplay_content_note() { return 0; }
// The four outputs are not written, so with this 0 a caller must not read them.
int psx_netplay_local_view(i32*, i32*, i32*, i32*) { return 0; }
int psx_netplay_local_view_shed() { return 0; }
int psx_netplay_ice_stash_from_lobby() { return 0; }
int psx_netplay_ice_stash_held() { return 0; }
int psx_netplay_cd_bisect_active() { return 0; }
int psx_netplay_needs_local_sample() { return 0; }
int psx_netplay_input_desync() { return 0; }
int psx_netplay_peer_disconnected() { return 0; }
int psx_netplay_request_save() { return 0; }
int psx_netplay_request_load() { return 0; }
int psx_netplay_in_load_barrier() { return 0; }
int psx_netplay_consume_load_apply_failed() { return 0; }
int psx_netplay_remote_lead() { return 0; }
int psx_netplay_catchup_budget() { return 0; }
u32 psx_netplay_resolved_through() { return 0; }
u32 psx_netplay_hash_confirm_through() { return 0; }
int psx_netplay_rollback_mode() { return 0; }
// Refuses without reading the configuration, so null is accepted and psx_netplay_active stays 0.
int psx_netplay_start(const PsxNetplayConfig*) { return -1; }
int psx_netplay_local_slot() { return -1; }
int psx_netplay_local_port() { return -1; }
// Non-zero, unlike its neighbours, so a loop that waits for a non-zero answer ends on the first
// call.
int psx_netplay_poll_admit() { return 1; }
int psx_netplay_input_delay() { return 2; }
int psx_netplay_running_liveness_timeout_ms() { return 1500; }
const char* psx_netplay_transport_name() { return "none"; }

// Doing nothing, these may be called at any time and in any order, with or without a session.
void psx_netplay_diag_tick() {}
void psx_netplay_present_local_view() {}
void psx_netplay_local_view_clear() {}
void psx_netplay_ice_stash_discard() {}
void psx_netplay_shutdown() {}
void psx_netplay_cold_reset() {}
void psx_netplay_stage_local() {}
void psx_netplay_pad_trace_dev() {}
void psx_netplay_on_rb_snap_loaded() {}
void psx_netplay_hc_fork_recovery_restart() {}
void psx_netplay_hc_fork_recovery_clear() {}
void psx_netplay_cd_bisect_arm() {}
void psx_netplay_touch_peer_liveness() {}
void psx_netplay_bind_guest_saves() {}
void psx_netplay_pump() {}
void psx_netplay_finish_frame() {}
void psx_netplay_catchup_consume_frame() {}
void psx_netplay_wait_recv() {}
void psx_netplay_bind_cpu(CPUState*) {}
// Empty, but still needed as a function: its address goes into the host polls below.
void psx_netplay_poll_snap(CPUState*, u32) {}

void psx_netplay_register_console_hooks()
{
    // Starts from the polls now in force, changes one and writes the set back; starting from an
    // empty set would drop the other hooks.
    PsxHostPolls polls = psx_host_polls();
    polls.netplay_snapshot = psx_netplay_poll_snap;
    psx_host_polls_set(&polls);
    // The values go in by position. Several share a signature, so two swapped by mistake would
    // compile and answer each other's question.
    const PsxNetplayQueries queries = {
        psx_netplay_active,          psx_netplay_rb_sticky_bb_pc, psx_netplay_rb_recover_null_pc,
        psx_netplay_is_resimulating, psx_netplay_sim_tick,        psx_netplay_cd_bisect_active};
    psx_netplay_queries_set(&queries);
}

// Lobby client, empty back end.
int psx_lobby_connect() { return -1; }
int psx_lobby_create() { return -1; }
int psx_lobby_join() { return -1; }
int psx_lobby_leave() { return -1; }
int psx_lobby_kick() { return -1; }
int psx_lobby_move_member() { return -1; }
int psx_lobby_ice_take_hub() { return -1; }
int psx_lobby_spectator_slot() { return -1; }
int psx_lobby_local_wire_slot() { return -1; }
int psx_lobby_mod_xfer_start() { return -1; }
int psx_lobby_mod_xfer_progress() { return -1; }
int psx_lobby_set_match_caps() { return -1; }
int psx_lobby_member_latency_ms() { return -1; }
int psx_lobby_send_server_chat() { return -1; }
int psx_lobby_send_signal() { return -1; }
int psx_lobby_request_turn_credentials() { return -1; }
int psx_lobby_set_ready(int) { return -1; }
int psx_lobby_send_chat() { return -1; }
int psx_lobby_report_chat() { return -1; }
int psx_lobby_set_blocks() { return -1; }
int psx_lobby_automatch_request_rulesets() { return -1; }
int psx_lobby_automatch_queue() { return -1; }
int psx_lobby_automatch_cancel() { return -1; }
int psx_lobby_automatch_accept() { return -1; }
int psx_lobby_seat_move_self() { return -1; }
int psx_lobby_seat_swap_request() { return -1; }
int psx_lobby_seat_swap_respond() { return -1; }
int psx_lobby_request_start() { return -1; }
int psx_lobby_ready_message() { return -1; }
int psx_lobby_start_message() { return -1; }

int psx_lobby_connected() { return 0; }
int psx_lobby_connecting() { return 0; }
// With a count of 0, a loop over the list ends before it asks for an entry. The other count and
// get pairs below work the same way.
int psx_lobby_list_count() { return 0; }
int psx_lobby_list_get() { return 0; }
int psx_lobby_online_count() { return 0; }
int psx_lobby_online_get() { return 0; }
int psx_lobby_relay_host_pref() { return 0; }
int psx_lobby_host_relay_status() { return 0; }
int psx_lobby_relay_via_ice_pref() { return 0; }
int psx_lobby_ice_available() { return 0; }
int psx_lobby_host_ice_status() { return 0; }
int psx_lobby_ice_take_guest_agent() { return 0; }
int psx_lobby_allow_spectators_pref() { return 0; }
int psx_lobby_allow_spectators() { return 0; }
int psx_lobby_max_spectators() { return 0; }
int psx_lobby_spectator_count() { return 0; }
int psx_lobby_local_is_spectator() { return 0; }
int psx_lobby_in_lobby() { return 0; }
int psx_lobby_is_host() { return 0; }
int psx_lobby_need_mods_count() { return 0; }
int psx_lobby_need_mods_get() { return 0; }
int psx_lobby_need_mods_can_transfer() { return 0; }
int psx_lobby_encode_match_caps() { return 0; }
int psx_lobby_decode_match_caps() { return 0; }
int psx_lobby_member_count() { return 0; }
int psx_lobby_member_get() { return 0; }
int psx_lobby_server_chat_count() { return 0; }
int psx_lobby_server_chat_get() { return 0; }
int psx_lobby_member_is_host() { return 0; }
int psx_lobby_poll_signal() { return 0; }
int psx_lobby_local_ready() { return 0; }
int psx_lobby_all_ready() { return 0; }
int psx_lobby_automatch_available() { return 0; }
int psx_lobby_automatch_ruleset_count() { return 0; }
int psx_lobby_automatch_ruleset_get() { return 0; }
int psx_lobby_automatch_state() { return 0; }
int psx_lobby_automatch_queued_secs() { return 0; }
int psx_lobby_automatch_pool() { return 0; }
int psx_lobby_automatch_found_get() { return 0; }
int psx_lobby_automatch_room() { return 0; }
int psx_lobby_seat_swap_incoming() { return 0; }
int psx_lobby_seat_swap_outgoing() { return 0; }
int psx_lobby_chat_count() { return 0; }
int psx_lobby_chat_get() { return 0; }
int psx_lobby_handoff_active() { return 0; }
int psx_lobby_launch_pending() { return 0; }

// Empty text rather than null, so callers can print or compare the result directly.
const char* psx_lobby_display_name() { return ""; }
const char* psx_lobby_player_id() { return ""; }
const char* psx_lobby_disc_fp() { return ""; }
const char* psx_lobby_ice_launch_error() { return ""; }
const char* psx_lobby_host_player_id() { return ""; }
const char* psx_lobby_automatch_error() { return ""; }
const char* psx_lobby_game_version() { return "0.0.0"; }
// Far above the seats psx_lobby_seat_valid accepts, so no number from here on passes as a player's
// seat.
int psx_lobby_spectator_slot_base() { return 64; }
// Seats 0 to 7 are valid. The argument is unsigned, so a -1 passed in becomes 4294967295 and
// fails.
int psx_lobby_seat_valid(u32 seat) { return seat < 8 ? 1 : 0; }

namespace {
// The records the lobby getters hand out; zero for the whole run.
struct LobbyRecord {
    // Backs getters that return an untyped pointer, so what a caller reads through one must fit in
    // 256 bytes.
    u8 bytes[256];
};
const LobbyRecord s_lobby_join_info = {};
const PsxLobbyMatchCaps s_lobby_match_caps = {};
const LobbyRecord s_lobby_mod_offer = {};
const LobbyRecord s_lobby_turn_credentials = {};
const LobbyRecord s_lobby_bios_offer = {};
const LobbyRecord s_lobby_memcard_offer = {};
}  // namespace

// The pointer is not null even though there is no lobby; a caller has to go by the contents, which
// are all zero.
const void* psx_lobby_join_info() { return &s_lobby_join_info; }
const PsxLobbyMatchCaps* psx_lobby_match_caps() { return &s_lobby_match_caps; }
const void* psx_lobby_mod_offer() { return &s_lobby_mod_offer; }
const void* psx_lobby_turn_credentials() { return &s_lobby_turn_credentials; }
const void* psx_lobby_bios_offer() { return &s_lobby_bios_offer; }
const void* psx_lobby_memcard_offer() { return &s_lobby_memcard_offer; }

void psx_lobby_disconnect() {}
// Setters drop their argument: psx_lobby_display_name still returns an empty text after this.
void psx_lobby_set_display_name(const char*) {}
void psx_lobby_pump() {}
void psx_lobby_request_list() {}
void psx_lobby_set_game_identity() {}
void psx_lobby_set_disc_fp(const char*) {}
void psx_lobby_set_max_slots(int) {}
void psx_lobby_set_relay_host_pref(int) {}
void psx_lobby_host_relay_release_port() {}
void psx_lobby_set_relay_via_ice_pref(int) {}
void psx_lobby_ice_discard() {}
void psx_lobby_ice_destroy_agent() {}
void psx_lobby_set_allow_spectators(int) {}
void psx_lobby_set_mod_offer() {}
void psx_lobby_mod_xfer_cancel() {}
void psx_lobby_set_local_match_caps() {}
void psx_lobby_resume_waiting_room_rtt() {}
void psx_lobby_clear_signals() {}
void psx_lobby_set_ice_signal_accept(int) {}
void psx_lobby_set_bios_offer() {}
void psx_lobby_set_memcard_offer() {}
void psx_lobby_automatch_refuse_local() {}
void psx_lobby_seat_swap_clear() {}
void psx_lobby_chat_clear() {}
void psx_lobby_set_last_error(const char*) {}
// psx_lobby_launch_pending is 0 already, so there is nothing to clear.
void psx_lobby_clear_launch_pending() {}
