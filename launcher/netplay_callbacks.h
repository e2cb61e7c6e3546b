// The game's netplay table: the launcher's netplay pages talk to a lobby and a match only through it. Every
// slot is pointer-sized and optional (null: not offered); each operation receives `user` first. This game
// fills no table, so the pages stay in their no-table states; a back end that honours the slots will do.
#pragma once

#include <cstddef>

#include "launcher/launcher_records.h"

// One lobby of the current list.
struct TrenloLauncherCNetplayLobby {
    char address[40];  // "lan:<host>:<port>" for a LAN or Direct IP lobby
    char name[160];
    i32 players;
    i32 max_players;  // 1 or less: not stated
    i32 has_password;
    i32 latency_ms;  // negative: unknown
    i32 link_kind;   // 1: two linked consoles
    char country[4];
    i32 spectators_allowed, spectator_limit, spectators;
    i32 latency_estimated;
};

// One of this machine's addresses that others may reach a hosted lobby at.
struct TrenloLauncherCNetplayHostAddress {
    char address[64];
    char label[64];
};

// A slot whose arguments come with the page that calls it.
typedef void (*TrenloNetplaySlot)();

struct TrenloLauncherCNetplayCallbacks {
    void* user;
    TrenloNetplaySlot lobby_server_label;
    TrenloNetplaySlot set_lobby_server;
    void (*connect)(void* user);
    i32 (*is_connected)(void* user);
    TrenloNetplaySlot pump;
    void (*set_player_name)(void* user, const char* name);
    TrenloNetplaySlot get_player_name;
    void (*request_lobby_list)(void* user);
    TrenloNetplaySlot lobby_count;
    i32 (*get_lobby)(void* user, u32 index, TrenloLauncherCNetplayLobby* out);
    i32 (*get_lan_address)(void* user, char* out, size_t size);
    TrenloNetplaySlot get_public_address;
    TrenloNetplaySlot create_lobby;
    i32 (*join_lobby)(void* user, const TrenloLauncherCNetplayLobby* lobby, const char* password, const char* bind);
    TrenloNetplaySlot leave_lobby;
    TrenloNetplaySlot in_lobby;
    TrenloNetplaySlot reserved_1;
    TrenloNetplaySlot member_count;
    TrenloNetplaySlot get_member;
    TrenloNetplaySlot move_member;
    TrenloNetplaySlot reserved_2;
    TrenloNetplaySlot reserved_3;
    TrenloNetplaySlot set_start_flag;
    TrenloNetplaySlot start_match;
    TrenloNetplaySlot launch_pending;
    void (*ack_launch)(void* user);
    // Non-zero with `out` (zero-filled by the caller) holding the settled match.
    i32 (*get_launch_record)(void* user, TrenloLauncherCNetplayLaunch* out);
    i32 (*get_host_address)(void* user, u32 index, TrenloLauncherCNetplayHostAddress* out);
    TrenloNetplaySlot kick_member;
    const char* (*last_error)(void* user);
    void (*clear_error)(void* user);
    TrenloNetplaySlot get_input_delay;
    TrenloNetplaySlot set_input_delay;
    TrenloNetplaySlot reserved_4;
    TrenloNetplaySlot reserved_5;
    TrenloNetplaySlot reserved_6;
    TrenloNetplaySlot reserved_7;
    TrenloNetplaySlot reserved_8;
    TrenloNetplaySlot rollback_enabled;
    TrenloNetplaySlot set_rollback;
    TrenloNetplaySlot get_prediction;
    TrenloNetplaySlot set_prediction;
    TrenloNetplaySlot get_multitap_analog;
    TrenloNetplaySlot set_multitap_analog;
    i32 (*connecting)(void* user);
    TrenloNetplaySlot reserved_9;
    TrenloNetplaySlot reserved_10;
    TrenloNetplaySlot reserved_11;
    TrenloNetplaySlot reserved_12;
    TrenloNetplaySlot cancel_download;
    TrenloNetplaySlot download_all_progress;
    TrenloNetplaySlot transfer_error;
    TrenloNetplaySlot link_kind_available;
    TrenloNetplaySlot link_kind;
    TrenloNetplaySlot set_link_kind;
    TrenloNetplaySlot mods_changed;
    TrenloNetplaySlot plan_count;
    TrenloNetplaySlot get_plan_entry;
    TrenloNetplaySlot missing_count;
    TrenloNetplaySlot download_all;
    TrenloNetplaySlot can_download;
    TrenloNetplaySlot download_one;
    TrenloNetplaySlot entry_progress;
    TrenloNetplaySlot reserved_13;
    TrenloNetplaySlot reserved_14;
    TrenloNetplaySlot swap_request;
    TrenloNetplaySlot answer_swap;
    TrenloNetplaySlot swap_result;
    TrenloNetplaySlot ack_swap_result;
    TrenloNetplaySlot spectators_allowed;
    TrenloNetplaySlot set_spectators_allowed;
    TrenloNetplaySlot reserved_15;
    TrenloNetplaySlot reserved_16;
    TrenloNetplaySlot reserved_17;
    TrenloNetplaySlot reserved_18;
    TrenloNetplaySlot reserved_19;
    TrenloNetplaySlot set_memcard_offer;
    TrenloNetplaySlot guest_cards_allowed;
    TrenloNetplaySlot reserved_20;
    TrenloNetplaySlot chat_send;
    TrenloNetplaySlot chat_count;
    TrenloNetplaySlot chat_line;
    TrenloNetplaySlot reserved_21;
    TrenloNetplaySlot online_count;
    TrenloNetplaySlot get_online_player;
    TrenloNetplaySlot server_chat_send;
    TrenloNetplaySlot server_chat_count;
    TrenloNetplaySlot server_chat_line;
    TrenloNetplaySlot name_rejected;
    TrenloNetplaySlot signin_available;
    TrenloNetplaySlot start_signin;
    TrenloNetplaySlot signin_state;
    TrenloNetplaySlot account_name;
    TrenloNetplaySlot account_handle;
    TrenloNetplaySlot signin_error;
    TrenloNetplaySlot sign_out;
    TrenloNetplaySlot set_account_name;
    TrenloNetplaySlot report_message;
    TrenloNetplaySlot push_blocks;
    void (*set_net_mode)(void* user, i32 mode);
    TrenloNetplaySlot automatch_supported;
    TrenloNetplaySlot queue_count;
    TrenloNetplaySlot get_queue;
    TrenloNetplaySlot join_queue;
    TrenloNetplaySlot leave_queue;
    TrenloNetplaySlot automatch_state;
    TrenloNetplaySlot queue_wait_seconds;
    TrenloNetplaySlot queue_waiting;
    TrenloNetplaySlot get_match_offer;
    TrenloNetplaySlot answer_offer;
    const char* (*cooldown_text)(void* user);
    TrenloNetplaySlot conn_type_count;
    TrenloNetplaySlot conn_type_name;
    TrenloNetplaySlot conn_type_current;
    TrenloNetplaySlot set_conn_type;
    TrenloNetplaySlot reserved_22;
    TrenloNetplaySlot set_max_players;
    // 0 accepts the record's text; otherwise the reason may be in `reason`.
    int (*accept_launch_record)(void* user, const char* text, char* reason, int reason_size);
    TrenloNetplaySlot reserved_23;
    TrenloNetplaySlot browser_opened_1;
    TrenloNetplaySlot relay_text;
    TrenloNetplaySlot set_can_launch;
    i32 (*relay_flag)(void* user);
    TrenloNetplaySlot browser_opened_2;
};

// The table is a contract with the game: the slots a match negotiated by another process uses stay where the
// game puts them.
static_assert(offsetof(TrenloLauncherCNetplayCallbacks, ack_launch) == 26 * 8, "ack_launch");
static_assert(offsetof(TrenloLauncherCNetplayCallbacks, get_launch_record) == 27 * 8, "get_launch_record");
static_assert(offsetof(TrenloLauncherCNetplayCallbacks, last_error) == 30 * 8, "last_error");
static_assert(offsetof(TrenloLauncherCNetplayCallbacks, accept_launch_record) == 118 * 8, "accept_launch_record");
static_assert(sizeof(TrenloLauncherCNetplayCallbacks) == 125 * 8, "netplay table");
