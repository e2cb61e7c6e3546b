// The launcher's whole state: one plain record that the launcher window reads every frame and changes only
// through the launcher_model_* operations. It is built from the game's description, the user's settings
// and the media path the program was started with; it holds no heap memory (texts live in fixed arrays,
// tables stay in the game info).
#pragma once

#include "launcher/launcher_records.h"
#include "launcher/netplay_callbacks.h"

struct LauncherButton {
    const char* name;
    i32 id;
};

// A console the launcher knows, chosen once at start-up from the game's platform name.
struct LauncherSystemProfile {
    const char* id;
    const char* platform_name;
    const char* asset_prefix;
    const char* media_noun;
    const LauncherButton* buttons;  // absent where that console's input pages give them
    i32 button_count;
    const char* pad_image;
    const char* pad_image_analog;
    const char* pad_image_digital;
    i32 max_players;  // 0: no limit
    const i32* pad_modes;
    i32 pad_mode_count;
    i32 pak_ports_own;  // the console has its own controller paks: the game's transfer-pak count does not limit
    i32 ws_cells;       // the widescreen-cells setting applies
    i32 disc_based;
    const char* const* picker_patterns;
    i32 picker_pattern_count;
    const char* picker_label;
    const char* brand_image;
    const char* wordmark_image;
    i32 hides_sample_rate;  // the audio page offers no output rate: the console's mixer fixes it
    u32 hotkey_mask;        // bit n: hotkey n is shown; 0: hotkeys 0 to 10
    i32 key_slots;          // keyboard keys per input the key file holds: 0, 1 or 2
    i32 has_pad_bindings;   // the generic binding table binds pad controls as well as keys
    // An optional fixed layout of the generic binding table: `bind_grid_columns` x `bind_grid_rows` buttons,
    // listed column by column, each column top to bottom.
    const i32* bind_grid_order;
    i32 bind_grid_columns, bind_grid_rows;
};

enum : i32 {
    LAUNCHER_VIEW_DASHBOARD = 0,
    LAUNCHER_VIEW_SETTINGS = 1,
    LAUNCHER_VIEW_CONTROLLER = 2,
    LAUNCHER_VIEW_NETPLAY = 3,
    LAUNCHER_VIEW_MODS = 4,
    LAUNCHER_VIEW_ASSIST = 5,
    LAUNCHER_VIEW_CREDITS = 6,
    LAUNCHER_VIEW_LOBBY = 7,
    LAUNCHER_VIEW_NETPLAY_MODE = 8,
    LAUNCHER_VIEW_NETPLAY_MORE = 9,
};

inline constexpr int k_launcher_max_discs = 8;

// What the identification of the current ROM decided.
enum : i32 {
    LAUNCHER_ROM_UNDECIDED = 0,
    LAUNCHER_ROM_VERIFIED = 1,
    LAUNCHER_ROM_UNCHECKED = 2,  // the game gives nothing to check against
    LAUNCHER_ROM_WRONG = 3,      // a known dump the build does not accept
    LAUNCHER_ROM_UNKNOWN = 4,    // no known dump
    LAUNCHER_ROM_ARCHIVE = 5,
    LAUNCHER_ROM_UNREADABLE = 6,
};
inline constexpr int k_launcher_buttons = 24;

struct LauncherModel {
    // The game's description.
    char title[128];
    char subtitle[128];
    char platform_name[64];
    char rom_cache_name[128];
    char media_noun[32];
    const TrenloLauncherCGameInfo* game;  // every table and offer flag the pages read stays there
    bool uses_bios, per_player_sources, pad_mode_offered, build_tools_host;
    i32 default_pad_mode;
    u32 aspect_mask;
    i32 shortcut_count;
    i32 direct_shortcut_index;  // -1 none
    i32 fast_forward_min, fast_forward_max, fast_forward_divisor;
    i32 tpak_ports;
    char password_text_path[512];
    char password_save_path[512];
    i32 password_save_size, password_offset;
    char password[128];  // the game password shown, empty when none
    bool has_sram;
    i32 player_count;

    // Memory cards of slots 1 and 2; the save panel ends with the quick-mods card when set.
    u16 memcard_used_mask[2];
    bool quick_mods_card;
    bool memcard_formatted[2], memcard_inspected[2];

    // Game callbacks and the job group; all zero unless the game is a build-tools host.
    TrenloLauncherCDiscVerifyFn disc_verify;
    TrenloLauncherCMemcardInspectFn memcard_inspect;
    TrenloLauncherCBiosVerifyFn bios_verify;
    TrenloLauncherCBiosVerifyExFn bios_verify_ex;
    void* bios_verify_user;
    bool host_persists_setup;
    TrenloLauncherCPersistSetupFn persist_setup;
    TrenloLauncherCPersistDiscsFn persist_setup_discs;
    void* persist_user;
    TrenloLauncherCJobFn prepare_disc, generate, rebuild, pgo_optimize, fmv_timing_optimize;
    TrenloLauncherCBiosPrepareFn bios_prepare;
    const char *bios_prepare_title, *bios_prepare_note, *bios_prepare_button, *bios_prepare_busy_text,
        *bios_prepare_done_text;
    const char *generate_button, *generate_note, *generate_title, *generate_busy_text, *generate_done_text;
    const char *rebuild_busy_text, *rebuild_done_text, *pgo_busy_text, *pgo_done_text, *fmv_busy_text, *fmv_done_text;
    bool generate_available, rebuild_after_generate, restart_after_build, build_required, toolchain_available;
    // The generate step works on the disc already chosen instead of asking for a file of its own.
    bool generate_uses_selected_media;
    TrenloLauncherCToolchainReadyFn toolchain_is_ready;
    TrenloLauncherCToolchainEnsureFn toolchain_ensure;
    TrenloLauncherCToolchainUpdateFn toolchain_update_available;
    bool setup_required;

    bool regional_handoff, build_succeeded;
    char build_output_path[512];

    TrenloLauncherCTpakInfo tpak_info[4];
    bool tpak_info_valid[4];

    // Netplay hooks; never live in this game.
    bool netplay_live, netplay_active, netplay_start_requested;
    TrenloLauncherCNetplayActivityFn netplay_activity;
    const TrenloLauncherCNetplayCallbacks* netplay_callbacks;
    i32 netplay_view_count;
    const TrenloLauncherCModProvider* mod_provider;
    char netplay_name_text[64];
    char netplay_lobby_title[96];
    char netplay_local_port[8], netplay_public_address[64], netplay_join_address[64], netplay_join_port[8];
    i32 netplay_room_players;
    bool netplay_spectators_allowed;
    // The netplay pages' state that the frame follows: a LAN lobby joined without a netplay table, the
    // lobby's dialogs, the room list asked for, and the "Player Name" prompt with its name and message.
    bool np_in_lan_lobby, lobby_settings_open, lobby_mods_open, np_list_requested;
    bool name_prompt_open;
    char name_edit[64];
    char name_prompt_note[128];

    bool rom_patch_offered;
    // The patched ROM prepared before a start (model_cards.h): its cache file, SHA-1 and the status line.
    char patched_rom_path[512];
    char patched_rom_sha1[41];
    char patch_status[256];
    const LauncherSystemProfile* profile;

    // The current ROM or disc.
    bool rom_loaded;
    char rom_path[512];
    char rom_file_name[128];
    char rom_size_text[48];
    i32 rom_status;  // LAUNCHER_ROM_* below
    bool rom_path_fixed;
    // The identification of a cartridge ROM: its digests as text and what they matched.
    bool rom_crc_match, rom_sha256_match, rom_sha1_match;
    char rom_sha256_hex[65];
    char rom_crc32_text[9];
    char rom_sha1_hex[41];
    char rom_identified_as[128];
    char rom_message[1024];
    bool msu1_armed, msu1_applied;

    // The identity of the current disc, as the game's disc check gave it.
    char disc_serial[16];
    char disc_region[8];
    bool disc_identified, disc_valid;
    i32 disc_verdict;  // 1 accepted, 2 accepted with a warning, 3 not accepted; 0 none
    i32 disc_verdict_detail;
    char disc_name[65];
    char disc_message[160];

    // Disc slots.
    i32 disc_count;                             // usable slots, 0..8
    i32 selected_disc;                          // -1 without slots
    char disc_path[k_launcher_max_discs][512];  // the user's path of each slot; empty: the game's default
    char disc_label[k_launcher_max_discs][64];

    // The settings being edited, and the game's defaults.
    TrenloLauncherCSettings settings;
    TrenloLauncherCSettings default_settings;
    bool has_default_settings;
    i32 shortcut_key_defaults[8], shortcut_pad_defaults[8];

    // View and action.
    i32 view;
    i32 action;            // LauncherAction
    bool in_game;          // the launcher was opened over a running game: Play resumes it
    char mod_status[256];  // the mods view's status line: the last failed mod operation's reason
    // The mods view's choices: its page (0 features, 1 installed packages), the search text both pages
    // share, the selected package's index and the selected feature's provider index.
    u8 mod_tab;
    char mod_search[96];
    i32 mod_selected;
    i32 mod_feature_selected;
    bool quick_controls;  // the game lets the user choose which features the quick-mods card lists
    i32 config_player;
    bool setup_active;
    i32 setup_step;  // 0 the toolchain step, 1 the media and BIOS step
    bool toolchain_auto_download, toolchain_ready, toolchain_update_known, toolchain_update_skipped;
    bool toolchain_pack_offered;  // a portable pack can be downloaded (else the system's toolchain is asked)
    char toolchain_version[64], toolchain_latest[64];
    char toolchain_zip_path[512];  // the toolchain archive to install from, or empty

    // BIOS state (model_bios.h).
    bool bios_ok, bios_crc_mismatch, bios_needs_prepare, bios_not_needed;
    char bios_message[256];
    bool bios_rejected;         // the last chosen file was refused
    bool bios_confirm_pending;  // `bios_pending_path` needs preparing and waits for the user's yes
    char bios_pending_path[512];
    bool bios_uncommitted;  // `bios_path` was adopted for a preparation that has not succeeded yet
    char bios_previous_path[512];
    bool bios_kick_pending;  // set-up asked for the regeneration: its failure reopens the wizard
    bool bios_play_prompt;
    // A BIOS whose preparation failed and that is therefore not in use, with the reason; said in Settings
    // until another BIOS is chosen or one is prepared. `bios_prepare_failed` holds its dialog open until the
    // player closes it.
    char bios_unused_path[512];
    char bios_unused_reason[256];
    bool bios_prepare_failed;

    // Job display (model_jobs.h).
    bool job_running;
    bool pgo_confirm, fmv_timing_confirm;
    char job_title[128];
    float job_spinner, job_progress;  // progress below 0: unknown
    float job_step_progress;          // the current step's fraction; below 0 while the job reports none
    char job_detail[256];             // a second line under the progress bar; cleared when a job starts
    char status_text[256];
    char error_text[1024];

    // Binding labels of players 1 to 8: two key slots and a pad label per button.
    char key_label[8][2][k_launcher_buttons][32];
    char pad_label[8][k_launcher_buttons][32];
    char hotkey_label[18][32];
    char camera_label[12][32];
    bool zapper_mouse_on, zapper_crosshair_on;

    // The gamepad each player holds (device id 0: not connected) and its name.
    u32 pad_device_id[8];
    char pad_name[8][64];
    // The host's audio playback devices, as the window listed them when it opened.
    char audio_devices[16][128];
    i32 audio_device_count;
    bool skip_confirm_pending;
    bool restore_confirm_pending;  // the settings page asks before the game's defaults replace the settings

    // The binding capture of the controller page (model_input.h): at most one of the key or pad
    // capture, the hotkey capture and the camera capture runs.
    bool capture_active, capture_pad, capture_assist, capture_mouse_ok;
    i32 capture_index, capture_slot;
    bool map_all_active, map_all_pad_wait;
    i32 map_all_step;
    bool hotkey_capture_active, camera_capture_active;
    i32 hotkey_capture_index, camera_capture_index;
    // Set when a binding file could not be written: the change stays in memory and the page says so.
    bool binds_write_failed;
    // The assist view's switch for the game's assist mode. The settings record has no place for it, so it
    // lasts one launcher visit.
    u32 assist_enabled;

    // The netplay pages' address settings (network_settings.h): the lobby's address ("lan" for the local
    // network), the address and port the user prefers to host on, and the host address found on this machine.
    char np_lobby_url[256];
    char np_preferred_ip[64];
    char np_preferred_port[8];
    char np_host_ip[64];

    // The netplay operations' state (netplay_ops.h): the mode chosen (1 LAN or Direct IP, 2 online), the one
    // status line, the lobby selected in the list (-1 none), the LAN lobby's "host:port", this machine's
    // host addresses, and the dialogs those operations open with their notes.
    i32 np_mode;
    char np_status[160];
    i32 np_selected_lobby;
    char np_lan_address[96];
    TrenloLauncherCNetplayHostAddress np_host_addresses[8];
    i32 np_host_address_count;
    bool name_prompt_seen, host_dialog_open, join_dialog_open;
    char host_dialog_note[128];
    char join_password[64];

    // The netplay dialogs' state (netplay_dialogs.h): the room being hosted (a LAN or Direct IP room, its
    // password and player count), the other dialogs' requests, the match settings the lobby commits (input
    // delay 2..20 and prediction 2..16 frames, each set by hand or from the players' latencies at the start),
    // this machine's public address and the match relay's description, fetched once per room.
    bool host_lan;
    char host_password[64];
    i32 host_max_players;
    bool join_direct_open, automatch_open, match_popup_shown;
    i32 np_input_delay, np_prediction;
    bool np_manual_delay, np_manual_prediction, np_rollback;
    char np_public_ip[64];
    bool np_public_ip_fetched;
    char np_relay_text[200];

    // The netplay pages' own state (netplay_browser.h, netplay_mode_signin.h, netplay_lobby_view.h): the
    // sizes of this player's view the game offers, the dialogs they open, the report being written, the two
    // chats' input lines with the last line shown and the refocus flag.
    const char* const* np_display_choices;
    i32 np_display_choice_count, np_display_choice;
    bool network_settings_open, moderation_dialog_open, report_dialog_open;
    char report_message_id[40];
    char report_player_name[64];
    i32 report_reason;  // 0..6
    char report_note[512];
    char report_result[128];
    char netplay_disc_note[160];  // why the selected disc cannot be used for netplay; empty: the usual text
    char server_chat_input[256];
    u32 server_chat_seen;
    bool server_chat_focus;
    char lobby_chat_input[256];
    u32 lobby_chat_seen;
    bool lobby_chat_focus;
};

// Builds the model; each argument may be absent. Returns `model`.
LauncherModel* launcher_model_init(LauncherModel* model, const TrenloLauncherCSettings* settings,
                                   const TrenloLauncherCGameInfo* game_info, const char* start_path);
// Views above 9 are ignored; the netplay pages (3, 7, 8, 9) are entered only with live netplay.
void launcher_model_set_view(LauncherModel* model, i32 view);
// Copies the edited settings into `settings_out` (when present) and remembers a cartridge ROM's path in the
// ROM cache file, in the working folder and in the executable's folder. Returns false, with the reason in
// `error_text`, when a cache file could not be written; the other one is still written.
bool launcher_model_commit(LauncherModel* model, TrenloLauncherCSettings* settings_out);
// Makes `path` (absent unloads) the current ROM or disc: measures and identifies it, selects its disc
// slot and refreshes the BIOS status that depends on it (model_media.h has the rest).
void launcher_model_set_rom(LauncherModel* model, const char* path);

// The message for a netplay relay error code, or null.
const char* launcher_model_relay_error_text(const char* code, bool guest_side);
// Controller ports the pak panels show; 0 without a model.
i32 launcher_model_pak_ports(const LauncherModel* model);
// Players a netplay room holds, 2..8; 2 without a model.
i32 launcher_model_netplay_room_max_players(const LauncherModel* model, bool for_spectators);
// ASCII case-insensitive equality; false when either is absent.
bool lps_streq_ci(const char* a, const char* b);

// The profile of a platform name, or null for a name no profile has.
const LauncherSystemProfile* launcher_profile_by_platform(const char* platform_name);
const LauncherSystemProfile* launcher_profile_by_id(const char* id);
