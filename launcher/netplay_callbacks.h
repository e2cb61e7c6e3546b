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

// One player online for this game.
struct TrenloLauncherCNetplayOnlinePlayer {
    char name[64];
    char account[40];
    char country[4];
    char room[64];  // the room the player is in
    i32 in_room, hosting, local;
};

// One line of a chat log.
struct TrenloLauncherCNetplayChatLine {
    char sender[64];
    char message_id[40];  // the server's id of the line, what a report names
    char account[40];     // empty for a signed-out sender
    char text[256];
    i32 own, system, sequence;
};
static_assert(sizeof(TrenloLauncherCNetplayChatLine) == 412, "chat line");

// One member of the room, zeroed before each read.
struct TrenloLauncherCLobbyMember {
    i32 slot;       // players from 0, spectators from the spectator base
    char name[64];  // empty: an empty seat
    char player_id[40];
    i32 ready, host;
    i32 latency;  // ms; negative: unknown
    i32 local;
    i32 bios_known, bios_dump, uses_videdozu;
    i32 spectator;
    i32 card_capable, card_present, card_offered;
    char country[4];
    i32 content_checked, missing_mods, missing_files;
    char files[256];  // "<package>/<feature>" entries separated by ";"
};

// One package of the room's mod plan, zeroed before each read.
struct TrenloLauncherCNetplayPlanEntry {
    char package_id[128];
    char package_name[64];
    i32 enabled;
    char version[32];
    i32 installed;
    char status[128];
    i32 built_in;
    char host_runs[128];  // lines separated by "\n"
    char features[192];   // feature ids separated by ","
};
static_assert(offsetof(TrenloLauncherCNetplayPlanEntry, enabled) == 192, "plan entry");
static_assert(offsetof(TrenloLauncherCNetplayPlanEntry, features) == 492, "plan entry");
static_assert(sizeof(TrenloLauncherCNetplayPlanEntry) == 684, "plan entry");

// A mod package fetched from the room's host, held in a staging folder outside the mods folder until the player
// agrees to install it. The digest is of the staged archive as this machine read it, never the host's claim.
struct TrenloLauncherCNetplayStagedMod {
    char package_id[128];
    char version[32];
    char sha256[65];  // hex
    i32 replaces_installed;
};

// One matchmaking queue.
struct TrenloLauncherCNetplayQueue {
    char id[48];
    char label[64];
    char description[128];
    char release[52];
};

// The matchmaker's offer of an opponent.
struct TrenloLauncherCNetplayOffer {
    char opponent[64];
    char handle[64];
    char country[4];
    char queue[64];
    i32 latency_ms;    // negative: unknown
    i32 seconds_left;  // until the offer lapses
};

// A slot whose arguments come with the page that calls it.
typedef void (*TrenloNetplaySlot)();

struct TrenloLauncherCNetplayCallbacks {
    void* user;
    const char* (*lobby_server_label)(void* user);
    void (*set_lobby_server)(void* user, const char* url);
    void (*connect)(void* user);
    i32 (*is_connected)(void* user);
    void (*pump)(void* user);
    void (*set_player_name)(void* user, const char* name);
    TrenloNetplaySlot get_player_name;
    void (*request_lobby_list)(void* user);
    i32 (*lobby_count)(void* user);
    i32 (*get_lobby)(void* user, u32 index, TrenloLauncherCNetplayLobby* out);
    i32 (*get_lan_address)(void* user, char* out, size_t size);
    i32 (*get_public_address)(void* user, char* out, size_t size);
    i32 (*create_lobby)(void* user, const char* name, const char* endpoint, const char* password,
                        TrenloLauncherCSettings* settings, i32 lan, i32 max_players);
    i32 (*join_lobby)(void* user, const TrenloLauncherCNetplayLobby* lobby, const char* password, const char* bind);
    void (*leave_lobby)(void* user);
    i32 (*in_lobby)(void* user);
    i32 (*is_host)(void* user);
    i32 (*member_count)(void* user);
    i32 (*get_member)(void* user, u32 index, TrenloLauncherCLobbyMember* out);
    i32 (*move_member)(void* user, i32 from_slot, i32 to_slot);  // 0: moved
    TrenloNetplaySlot reserved_2;
    TrenloNetplaySlot reserved_3;
    void (*set_start_flag)(void* user, i32 lacks_no_mods);
    i32 (*start_match)(void* user, TrenloLauncherCSettings* settings);
    i32 (*launch_pending)(void* user);
    void (*ack_launch)(void* user);
    // Non-zero with `out` (zero-filled by the caller) holding the settled match.
    i32 (*get_launch_record)(void* user, TrenloLauncherCNetplayLaunch* out);
    i32 (*get_host_address)(void* user, u32 index, TrenloLauncherCNetplayHostAddress* out);
    i32 (*kick_member)(void* user, i32 slot);  // 0: kicked
    const char* (*last_error)(void* user);
    void (*clear_error)(void* user);
    i32 (*get_input_delay)(void* user);
    void (*set_input_delay)(void* user, i32 frames);
    TrenloNetplaySlot reserved_4;
    TrenloNetplaySlot reserved_5;
    i32 (*room_max_players)(void* user);
    TrenloNetplaySlot reserved_7;
    TrenloNetplaySlot reserved_8;
    i32 (*rollback_enabled)(void* user);
    void (*set_rollback)(void* user, i32 on);
    i32 (*get_prediction)(void* user);
    // `frames` is what the room commits (2..16); `wanted` what the latencies asked for before that cap.
    void (*set_prediction)(void* user, i32 frames, i32 wanted);
    i32 (*get_multitap_analog)(void* user);
    void (*set_multitap_analog)(void* user, i32 on);
    i32 (*connecting)(void* user);
    // Non-zero while a package fetched for plan entry `index` waits in the staging folder for the player's
    // answer; it is installed, or replaces an installed copy, only through `answer_staged_mod` with 1.
    i32 (*staged_mod)(void* user, u32 index, TrenloLauncherCNetplayStagedMod* out);
    void (*answer_staged_mod)(void* user, u32 index, i32 install);
    TrenloNetplaySlot reserved_11;
    TrenloNetplaySlot reserved_12;
    void (*cancel_download)(void* user);
    i32 (*download_all_progress)(void* user);
    i32 (*transfer_error)(void* user, char* out, size_t size);
    i32 (*link_kind_available)(void* user);
    i32 (*link_kind)(void* user);
    void (*set_link_kind)(void* user, i32 kind);
    void (*mods_changed)(void* user);
    i32 (*plan_count)(void* user);
    i32 (*get_plan_entry)(void* user, u32 index, TrenloLauncherCNetplayPlanEntry* out);
    i32 (*missing_count)(void* user);
    i32 (*download_all)(void* user);
    i32 (*can_download)(void* user);
    i32 (*download_one)(void* user, u32 index);
    i32 (*entry_progress)(void* user, u32 index);
    i32 (*ask_seat)(void* user, i32 slot);  // 0: asked
    i32 (*ask_swap)(void* user, i32 slot);  // 0: asked
    i32 (*swap_request)(void* user, char* name, i32 name_size, i32* seat);
    void (*answer_swap)(void* user, i32 accept);
    i32 (*swap_result)(void* user);  // -1 refused, 1 waiting, 2 done
    void (*ack_swap_result)(void* user);
    i32 (*spectators_allowed)(void* user);
    void (*set_spectators_allowed)(void* user, i32 on);
    i32 (*spectators_enabled)(void* user);
    i32 (*spectator_seats)(void* user);
    TrenloNetplaySlot reserved_17;
    TrenloNetplaySlot reserved_18;
    i32 (*spectator_base)(void* user, i32 reserved);               // called with 0
    void (*set_memcard_offer)(void* user, i32 usable, i32 offer);  // offer -1: unchanged
    i32 (*guest_cards_allowed)(void* user);
    void (*allow_guest_cards)(void* user, i32 allow);
    i32 (*chat_send)(void* user, const char* text);  // 0: sent
    i32 (*chat_count)(void* user);
    i32 (*chat_line)(void* user, u32 index, TrenloLauncherCNetplayChatLine* out);
    i32 (*host_may_spectate)(void* user);
    i32 (*online_count)(void* user);
    i32 (*get_online_player)(void* user, u32 index, TrenloLauncherCNetplayOnlinePlayer* out);
    i32 (*server_chat_send)(void* user, const char* text);  // 0: sent
    i32 (*server_chat_count)(void* user);
    i32 (*server_chat_line)(void* user, u32 index, TrenloLauncherCNetplayChatLine* out);
    i32 (*name_rejected)(void* user, const char* name);
    i32 (*signin_available)(void* user);
    i32 (*start_signin)(void* user);  // 0: started
    i32 (*signin_state)(void* user);  // 1 signing in, 2 signed in, 3 failed
    const char* (*account_name)(void* user);
    const char* (*account_handle)(void* user);
    const char* (*signin_error)(void* user);
    void (*sign_out)(void* user);
    i32 (*set_account_name)(void* user, const char* name);  // 0: accepted
    i32 (*report_message)(void* user, const char** ids, i32 count, const char* reason, const char* note);
    void (*push_blocks)(void* user, const char* list);
    void (*set_net_mode)(void* user, i32 mode);
    i32 (*automatch_supported)(void* user);
    i32 (*queue_count)(void* user);
    i32 (*get_queue)(void* user, u32 index, TrenloLauncherCNetplayQueue* out);
    i32 (*join_queue)(void* user, const char* queue_id);
    void (*leave_queue)(void* user);
    i32 (*automatch_state)(void* user);
    i32 (*queue_wait_seconds)(void* user);
    i32 (*queue_waiting)(void* user);
    i32 (*get_match_offer)(void* user, TrenloLauncherCNetplayOffer* out);
    void (*answer_offer)(void* user, i32 accept);
    const char* (*cooldown_text)(void* user);
    i32 (*conn_type_count)(void* user);
    const char* (*conn_type_name)(void* user, u32 index, i32* id);
    i32 (*conn_type_current)(void* user);
    void (*set_conn_type)(void* user, i32 id);
    TrenloNetplaySlot reserved_22;
    i32 (*set_max_players)(void* user, i32 players);
    // 0 accepts the record's text; otherwise the reason may be in `reason`.
    int (*accept_launch_record)(void* user, const char* text, char* reason, int reason_size);
    TrenloNetplaySlot reserved_23;
    void (*browser_opened_1)(void* user, i32 opened);
    i32 (*relay_text)(void* user, char* out, size_t size);
    void (*set_can_launch)(void* user, i32 can);
    i32 (*relay_flag)(void* user);
    void (*browser_opened_2)(void* user, i32 opened);
};

// The table is a contract with the game: the slots a match negotiated by another process uses stay where the
// game puts them.
static_assert(offsetof(TrenloLauncherCNetplayCallbacks, ack_launch) == 26 * 8, "ack_launch");
static_assert(offsetof(TrenloLauncherCNetplayCallbacks, get_launch_record) == 27 * 8, "get_launch_record");
static_assert(offsetof(TrenloLauncherCNetplayCallbacks, last_error) == 30 * 8, "last_error");
static_assert(offsetof(TrenloLauncherCNetplayCallbacks, accept_launch_record) == 118 * 8, "accept_launch_record");
static_assert(sizeof(TrenloLauncherCNetplayCallbacks) == 125 * 8, "netplay table");
