// The netplay and lobby interface. The rest of the program learns through it whether a netplay session
// runs; in this system the session engine and the lobby client have empty back ends, so no session ever
// runs, every action fails or does nothing and the diagnostics read "off". What does real work: the
// netplay configuration with its defaults and environment overrides, the pad record and its bridge to
// the serial port's pad 0, and the lobby endpoint lookup.
#pragma once

#include <cstddef>

#include "devices/pads.h"            // PsxNetPad
#include "mods/mod_netplay_plans.h"  // PsxLobbyMatchCaps
#include "psx_types.h"

struct CPUState;

// The run's netplay choices: defaults, then the PSX_NET* environment, then the --net* options, then the
// launcher's netplay launch record. The unnamed fields are carried from the launch record for a session
// engine, which is their only reader.
struct PsxNetplayConfig {
    i32 enabled;
    i32 slot;
    i32 launch_flag;
    i32 launch_value;
    i32 host_spectates;
    i32 seat_table_given;
    i32 seat_table[8];  // all -1 when not given
    i32 seat_extra;     // -1 when the seat table is not given
    i32 slots;
    i32 launch_slots;  // `slots` when the record gives 0 or less
    u32 seat_mask;
    i32 input_player;
    i32 delay;
    i32 prediction;
    i32 launch_flag_a;
    i32 launch_flag_b;
    i32 ice_hub;
    i32 force_turn;
    i32 transport;  // 1 ICE, 2 LAN, 0 otherwise
    i32 mode;       // 0 delay, 1 rollback
    i32 guest_memcard;
    char content_fp[65];  // 64 hexadecimal digits and a terminator
    u32 session_id;
    char bind[64];
    char peer[64];
};

// Configuration and pads.
void psx_netplay_config_defaults(PsxNetplayConfig* config);
void psx_netplay_apply_env(PsxNetplayConfig* config);
// Copies at most 63 characters of `text` (null reads as empty) into a 64-byte address field.
void psx_netplay_set_address(char* field, const char* text);
void psx_netplay_normalize_pad(PsxNetPad* pad);
// Hands a sampled pad to the serial port; only port 0 is served.
void psx_pad_apply_to_sio(i32 port, const PsxNetPad* pad);
const char* psx_lobby_default_url();
int psx_netplay_release_pads();

// Diagnostic writers: each writes into a caller's buffer and writes nothing for a null buffer or size 0.
int psx_netplay_diag_snapshot(char* buffer, size_t size, int* a, int* b);
void psx_netplay_admit_wait_info(char* buffer, size_t size, int* a, int* b);
void psx_netplay_link_diag(char* buffer, size_t size);
int psx_netplay_live_pad_buttons(u16* buttons);
int psx_lobby_mod_xfer_failed(char* buffer, size_t size);
int psx_lobby_json_str(const void* a, const void* b, char* buffer, size_t size);
int psx_lobby_replay_room(const void* a, char* buffer, size_t size, const void* b);
int psx_lobby_ingest_record(const void* a, char* buffer, size_t size, const void* b);
int psx_lobby_settle_session_bios(char* name, size_t name_size, int* flag, char* text, size_t text_size);

// Session engine: queries.
int psx_netplay_active();
int psx_netplay_is_running();
int psx_netplay_is_resimulating();
int psx_netplay_is_spectator();
int psx_netplay_is_host();
int psx_netplay_host_spectates();
int psx_netplay_ice_failed();
int psx_netplay_peer_seats();
int psx_netplay_seat_count();
int psx_netplay_input_player();
u32 psx_netplay_sim_tick();
int psx_netplay_sim_pad();
int psx_netplay_content_note();
// The local player's view of the picture (display coordinates); 0 when the whole picture is shown.
int psx_netplay_local_view(i32* x, i32* y, i32* w, i32* h);
int psx_netplay_local_view_shed();
int psx_netplay_ice_stash_from_lobby();
int psx_netplay_ice_stash_held();
int psx_netplay_cd_bisect_active();
int psx_netplay_needs_local_sample();
int psx_netplay_input_desync();
int psx_netplay_peer_disconnected();
int psx_netplay_request_save();
int psx_netplay_request_load();
int psx_netplay_in_load_barrier();
int psx_netplay_consume_load_apply_failed();
int psx_netplay_remote_lead();
int psx_netplay_catchup_budget();
u32 psx_netplay_resolved_through();
u32 psx_netplay_hash_confirm_through();
int psx_netplay_rollback_mode();
int psx_netplay_start(const PsxNetplayConfig* config);  // -1: no session could be started
int psx_netplay_local_slot();
int psx_netplay_local_port();
int psx_netplay_poll_admit();
int psx_netplay_input_delay();
int psx_netplay_running_liveness_timeout_ms();
const char* psx_netplay_transport_name();

// Session engine: actions.
void psx_netplay_diag_tick();
void psx_netplay_present_local_view();
void psx_netplay_local_view_clear();
void psx_netplay_ice_stash_discard();
void psx_netplay_shutdown();
void psx_netplay_cold_reset();
void psx_netplay_stage_local();
void psx_netplay_pad_trace_dev();
void psx_netplay_on_rb_snap_loaded();
void psx_netplay_hc_fork_recovery_restart();
void psx_netplay_hc_fork_recovery_clear();
void psx_netplay_cd_bisect_arm();
void psx_netplay_touch_peer_liveness();
void psx_netplay_bind_guest_saves();
void psx_netplay_pump();
void psx_netplay_finish_frame();
void psx_netplay_catchup_consume_frame();
void psx_netplay_wait_recv();
void psx_netplay_bind_cpu(CPUState* cpu);
void psx_netplay_poll_snap(CPUState* cpu, u32 resume_pc);
// Ends a netplay session: back to the lobby in a lobby match, otherwise the runtime shuts down and the
// process ends (exit code 0 when the player ended it, 1 when it failed).
void netplay_soft_exit(const char* reason);

// Enters the session engine in the console's tables: its snapshot poll at the interrupt check's safe
// points and the questions the console asks of it (core/netplay_queries.h). Called when the session is
// built.
void psx_netplay_register_console_hooks();

// Lobby client: every request is refused (-1).
int psx_lobby_connect();
int psx_lobby_create();
int psx_lobby_join();
int psx_lobby_leave();
int psx_lobby_kick();
int psx_lobby_move_member();
int psx_lobby_ice_take_hub();
int psx_lobby_spectator_slot();
int psx_lobby_local_wire_slot();
int psx_lobby_mod_xfer_start();
int psx_lobby_mod_xfer_progress();
int psx_lobby_set_match_caps();
int psx_lobby_member_latency_ms();
int psx_lobby_send_server_chat();
int psx_lobby_send_signal();
int psx_lobby_request_turn_credentials();
int psx_lobby_set_ready(int ready);
int psx_lobby_send_chat();
int psx_lobby_report_chat();
int psx_lobby_set_blocks();
int psx_lobby_automatch_request_rulesets();
int psx_lobby_automatch_queue();
int psx_lobby_automatch_cancel();
int psx_lobby_automatch_accept();
int psx_lobby_seat_move_self();
int psx_lobby_seat_swap_request();
int psx_lobby_seat_swap_respond();
int psx_lobby_request_start();
int psx_lobby_ready_message();
int psx_lobby_start_message();

// Lobby client: queries that answer 0.
int psx_lobby_connected();
int psx_lobby_connecting();
int psx_lobby_list_count();
int psx_lobby_list_get();
int psx_lobby_online_count();
int psx_lobby_online_get();
int psx_lobby_relay_host_pref();
int psx_lobby_host_relay_status();
int psx_lobby_relay_via_ice_pref();
int psx_lobby_ice_available();
int psx_lobby_host_ice_status();
int psx_lobby_ice_take_guest_agent();
int psx_lobby_allow_spectators_pref();
int psx_lobby_allow_spectators();
int psx_lobby_max_spectators();
int psx_lobby_spectator_count();
int psx_lobby_local_is_spectator();
int psx_lobby_in_lobby();
int psx_lobby_is_host();
int psx_lobby_need_mods_count();
int psx_lobby_need_mods_get();
int psx_lobby_need_mods_can_transfer();
int psx_lobby_encode_match_caps();
int psx_lobby_decode_match_caps();
int psx_lobby_member_count();
int psx_lobby_member_get();
int psx_lobby_server_chat_count();
int psx_lobby_server_chat_get();
int psx_lobby_member_is_host();
int psx_lobby_poll_signal();
int psx_lobby_local_ready();
int psx_lobby_all_ready();
int psx_lobby_automatch_available();
int psx_lobby_automatch_ruleset_count();
int psx_lobby_automatch_ruleset_get();
int psx_lobby_automatch_state();
int psx_lobby_automatch_queued_secs();
int psx_lobby_automatch_pool();
int psx_lobby_automatch_found_get();
int psx_lobby_automatch_room();
int psx_lobby_seat_swap_incoming();
int psx_lobby_seat_swap_outgoing();
int psx_lobby_chat_count();
int psx_lobby_chat_get();
int psx_lobby_handoff_active();
int psx_lobby_launch_pending();

// Lobby client: texts and constants.
const char* psx_lobby_display_name();
const char* psx_lobby_player_id();
const char* psx_lobby_disc_fp();
const char* psx_lobby_ice_launch_error();
const char* psx_lobby_host_player_id();
const char* psx_lobby_automatch_error();
const char* psx_lobby_game_version();  // "0.0.0"
int psx_lobby_spectator_slot_base();   // 64
int psx_lobby_seat_valid(u32 seat);    // seat < 8

// Lobby records: zero-filled, living for the whole run.
const void* psx_lobby_join_info();
const PsxLobbyMatchCaps* psx_lobby_match_caps();
const void* psx_lobby_mod_offer();
const void* psx_lobby_turn_credentials();
const void* psx_lobby_bios_offer();
const void* psx_lobby_memcard_offer();

// Lobby client: actions that do nothing.
void psx_lobby_disconnect();
void psx_lobby_set_display_name(const char* name);
void psx_lobby_pump();
void psx_lobby_request_list();
void psx_lobby_set_game_identity();
void psx_lobby_set_disc_fp(const char* fingerprint);
void psx_lobby_set_max_slots(int slots);
void psx_lobby_set_relay_host_pref(int on);
void psx_lobby_host_relay_release_port();
void psx_lobby_set_relay_via_ice_pref(int on);
void psx_lobby_ice_discard();
void psx_lobby_ice_destroy_agent();
void psx_lobby_set_allow_spectators(int on);
void psx_lobby_set_mod_offer();
void psx_lobby_mod_xfer_cancel();
void psx_lobby_set_local_match_caps();
void psx_lobby_resume_waiting_room_rtt();
void psx_lobby_clear_signals();
void psx_lobby_set_ice_signal_accept(int on);
void psx_lobby_set_bios_offer();
void psx_lobby_set_memcard_offer();
void psx_lobby_automatch_refuse_local();
void psx_lobby_seat_swap_clear();
void psx_lobby_chat_clear();
void psx_lobby_set_last_error(const char* text);
void psx_lobby_clear_launch_pending();
