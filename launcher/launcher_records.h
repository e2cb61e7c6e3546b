// The records the launcher and the game side exchange, laid out byte for byte: little-endian, natural
// alignment, 8-byte pointers. Whoever allocates a record zero-fills it first, and zero always means absent,
// not offered or none. Texts are NUL-terminated UTF-8; pointer texts belong to the game side and stay
// valid while the launcher runs; fixed arrays are filled cut to their size with a NUL. An i32 flag is true
// when it is not zero.
#pragma once

#include <cstddef>

#include "psx_launcher_mod_provider.h"
#include "psx_types.h"

// Fixes the binary contract between a game and its launcher, in which the game hands over one
// record of texts, tables, capability flags and callbacks, and a settings record and a result code
// travel back. The callbacks answer through small out records and caller-sized text buffers. The
// settings record holds values only, no pointers, so it can be copied whole; the game record
// points at one as its defaults, which is why the type is declared ahead of its definition. A
// separate check-byte-protected password record lives inside save files. Compile-time checks at
// the end pin sizes and offsets, so any field change that moves data stops the build.
struct TrenloLauncherCSettings;

// What the launcher returns to the game side when it closes.
enum TrenloLauncherCResult : i32 {
    // These values cross to the game side as plain i32 numbers, so an existing one must keep its
    // number and a new result needs an unused one.
    TRENLO_LAUNCHER_PLAY = 0,      // play with the chosen settings and media
    TRENLO_LAUNCHER_CLOSED = 1,    // the user closed the launcher
    TRENLO_LAUNCHER_NOT_RUN = 2,   // a self-test or a window failure
    TRENLO_LAUNCHER_RELAUNCH = 3,  // relaunch the program after a build
    // Goes with `regional_handoff` in the disc verification record, which is what makes the
    // launcher close this way.
    TRENLO_LAUNCHER_REGIONAL = 4,  // hand over to another regional edition
};

// What the launcher model asks of the window loop.
enum LauncherAction : i32 {
    LAUNCHER_ACTION_NONE = 0,  // the window keeps running
    // The numbering differs from TrenloLauncherCResult: play is 1 here and 0 there, close is 2
    // here and 1 there. An action therefore has to be mapped to a result case by case; a cast
    // would turn "play" into "closed".
    LAUNCHER_ACTION_PLAY = 1,
    LAUNCHER_ACTION_CLOSE = 2,
    LAUNCHER_ACTION_RELAUNCH = 3,
};

// One disc of a multi-disc game.
struct TrenloLauncherCDisc {
    // A zero-filled entry still gets a sensible number: slot index 0 counts as disc 1, slot index
    // 2 as disc 3. A game needs to set this only when its numbering differs from the slot order.
    i32 number;  // 0 or less: slot index + 1
    // Fills the four bytes that natural alignment needs before the 8-byte pointer, so no hidden
    // padding arises.
    i32 reserved;
    const char* label;  // absent or empty: "Disc %d"
    // The usable slots are the leading ones: with three discs whose second has no path, only the
    // first is usable, although the third has a path. A game must therefore fill the slots without
    // gaps.
    const char* path;   // the game's default path; absent or empty ends the usable slots
};

// Filled by `disc_verify`.
struct TrenloLauncherCDiscVerify {
    // Room for 15 characters and the NUL.
    char serial[16];
    char region[8];
    i32 identified;
    // Tell 0 and 3 apart: 0 says that no judgement was made, 3 that the media was judged and
    // turned down.
    i32 verdict;  // 1 accepted, 2 accepted with a warning, 3 not accepted; 0 none
    i32 verdict_detail;
    // Lets a reader tell a zero-filled record that nobody wrote from one whose findings happen to
    // be zero.
    i32 valid;  // the record was filled
    // The odd length of 65 leaves 64 characters for the name. Because char has no alignment needs,
    // `message` follows directly at 40 + 65 = 105.
    char name[65];
    char message[160];
    // `message` ends at 105 + 160 = 265, and the next u32 needs a multiple of 4. These three bytes
    // name the gap up to 268; a change to either text length has to adjust them too.
    u8 padding[3];
    u32 reserved;
    i32 regional_handoff;  // the file belongs to another regional edition: the launcher closes with 4
};

// Filled by `bios_verify` or `bios_verify_ex`.
struct TrenloLauncherCBiosVerify {
    // Read this together with `not_needed`: media without a BIOS step counts as usable as well.
    i32 usable;
    i32 crc_mismatch;  // not the image the build expects
    // Ends at 8 + 160 = 168, already a multiple of 4, so the flags after it need no padding,
    // unlike in the disc record.
    char message[160];
    i32 needs_prepare;  // must be prepared or generated into the build first
    i32 not_needed;     // no BIOS step applies for this media; counts as usable
};

// Filled by `memcard_inspect`.
struct TrenloLauncherCMemcard {
    i32 formatted;
    i32 bytes_read;
    // Index 0 stands for directory block 1, so block n is at index n - 1 and block 15 at index 14.
    u8 block_used[15];  // directory blocks 1 to 15
    // Rounds the record up from 23 to 24 bytes, the multiple of 4 that its i32 fields require.
    u8 padding;
};

// A media dump the game knows by name. Hexadecimal texts are compared in any case; absent or empty ones
// are not compared.
struct TrenloLauncherCKnownRom {
    const char* name;
    // This digest and the two below are texts, unlike `source_sha256` in the game info, which
    // holds raw bytes. An entry may carry just some of them, since an absent one is left out of
    // the comparison.
    const char* sha256;
    const char* sha1;
    const char* crc32;  // eight digits
    i32 supported;
    // Keeps the `note` pointer on an 8-byte boundary, at 40.
    i32 reserved;
    const char* note;  // appended when the user's file is this dump but it is not supported
};

// A transfer-pak inspection of one port; its fields belong to the pak pages.
struct TrenloLauncherCTpakInfo {
    // Opaque here: only the total size is part of this contract. A byte array has an alignment of
    // 1, so code that wants typed fields should copy the bytes into its own type instead of
    // assuming that the address is aligned.
    u8 bytes[152];
};

// The netplay launch request inside the settings; the launcher only zeroes and copies it.
struct TrenloLauncherCNetplayLaunch {
    // The size counts towards the layout of the settings record: everything behind
    // `netplay_launch` moves if it changes.
    u8 bytes[248];
};

// The game's netplay table (launcher/netplay_callbacks.h): the game record only points at it.
struct TrenloLauncherCNetplayCallbacks;

// Called from a job thread: fraction below 0 means unknown; text may be absent.
typedef void (*TrenloLauncherCProgressFn)(void* context, float fraction, const char* text);
// The caller owns `out` and zero-fills it before the call, so a field the callback leaves alone
// reads as absent.
typedef int (*TrenloLauncherCDiscVerifyFn)(const char* path, TrenloLauncherCDiscVerify* out);
typedef int (*TrenloLauncherCMemcardInspectFn)(const char* path, TrenloLauncherCMemcard* out);
typedef int (*TrenloLauncherCBiosVerifyFn)(const char* bios_path, TrenloLauncherCBiosVerify* out);
// Differs from the plain form in two ways: it carries a user pointer, and it sees the ROM path, so
// the verdict can depend on the chosen media.
typedef int (*TrenloLauncherCBiosVerifyExFn)(void* user, const char* bios_path, const char* rom_path,
                                             TrenloLauncherCBiosVerify* out);
// Preparation, generate, rebuild, optimise and FMV-timing jobs: output buffer of 512, message of 256.
typedef int (*TrenloLauncherCJobFn)(const char* input_path, char* output_path, int output_capacity, char* message,
                                    int message_capacity, TrenloLauncherCProgressFn progress, void* context);
// Has no output path, unlike the job functions, so the message and the progress calls are all the
// text that comes back.
typedef int (*TrenloLauncherCBiosPrepareFn)(const char* bios_path, char* message, int message_capacity,
                                            TrenloLauncherCProgressFn progress, void* context);
// Takes no user pointer, like the other toolchain callbacks, so any state it needs has to live on
// the game side.
typedef int (*TrenloLauncherCToolchainReadyFn)();
// mode: 0 install from the zip, 1 download and install, 2 download an update.
typedef int (*TrenloLauncherCToolchainEnsureFn)(int mode, const char* zip_path, char* message, int message_capacity,
                                                TrenloLauncherCProgressFn progress, void* context);
// Two results come back in two buffers, each with its own capacity; the capacities need not be
// equal.
typedef int (*TrenloLauncherCToolchainUpdateFn)(char* installed, int installed_capacity, char* newest,
                                                int newest_capacity);
typedef const char* (*TrenloLauncherCToolchainNoteFn)();
typedef void (*TrenloLauncherCPersistSetupFn)(void* user, const char* rom_path, const char* bios_path);
// The several-disc form of the setup callback: an array of `count` paths replaces the single ROM
// path, and the BIOS path stays last.
typedef void (*TrenloLauncherCPersistDiscsFn)(void* user, const char* const* disc_paths, int count,
                                              const char* bios_path);
// Works on the media's bytes in memory, not on a path. Note the two different size types: size_t
// for the input, int for the text buffer.
typedef int (*TrenloLauncherCRomDescribeFn)(void* user, const u8* bytes, size_t size, char* buffer, int capacity);
typedef int (*TrenloLauncherCTpakInspectFn)(const char* cartridge_path, const char* save_path,
                                            TrenloLauncherCTpakInfo* out);
// entering: 1 entering a netplay page, 0 leaving; mode: 1 unless the view is the netplay or lobby page.
typedef void (*TrenloLauncherCNetplayActivityFn)(int entering, int view, int mode);

// The game's description of itself, filled before the launcher opens.
struct TrenloLauncherCGameInfo {
    // From here on the order and width of the fields are the contract. A field may be added only
    // by taking over reserved space of the right size and alignment or by changing the layout on
    // both sides together with the checks below.
    const char* title;     // absent: "Unknown Game"
    const char* subtitle;  // absent: empty
    u32 source_crc32;
    // Needed because 0 is a possible CRC-32: without this flag a real checksum of 0 could not be
    // told from an absent one.
    i32 has_source_crc32;
    // A pointer to 32-byte rows, so `source_sha256[i]` is the whole digest i and the rows lie 32
    // bytes apart without a terminator. The row count is in the next field.
    const u8 (*source_sha256)[32];  // binary digests of acceptable media
    i32 source_sha256_count;
    // The number in a pad or reserved name is its byte offset: the count before it sits at 32 and
    // takes four bytes, which gives 36. That makes such names a quick check when fields move.
    i32 pad_36;
    // An array of pointers to texts, unlike the SHA-256 table above, whose digests lie one after
    // another in the array itself.
    const char* const* source_sha1;  // hexadecimal texts of acceptable media
    i32 source_sha1_count;
    i32 pad_52;
    i32 widescreen_offered;
    // The upper limit of 8 matches the per-player arrays of the settings, which have eight entries
    // each.
    i32 max_players;  // 0 means 2; 1..8
    // Sits at 64 and is followed by four bytes of unnamed padding, because the pointer after it
    // needs a multiple of 8 and lands at 72.
    i32 msu1_offered;
    const char* msu1_text;
    const char* msu1_patch_path;
    const char* sram_path;
    const char* platform_name;  // selects the system profile
    const char* platform_id;
    const char* config_ini_path;
    const char* keybinds_path;
    i32 per_player_sources;
    i32 pad_mode_offered;
    // Mode 0 is a real choice here, so a zero-filled record asks for mode 0 and not for "no
    // default".
    i32 default_pad_mode;  // 0..2
    i32 pak_panel_offered;
    u32 aspect_mask;
    i32 window_size_offered;
    i32 renderer_choice_offered;
    i32 internal_res_offered;
    i32 aa_offered;
    i32 texture_filter_offered;
    i32 screen_kind_offered;
    i32 frame_interp_offered;
    i32 spu_hq_offered;
    i32 skip_fmv_offered;
    i32 reserved_184;  // copied, not read
    i32 reserved_188;
    i32 uses_bios;
    i32 deadzone_offered;
    const char* media_noun;  // absent: "ROM"
    const char* const* language_names;
    i32 language_count;
    i32 pad_220;
    TrenloLauncherCDiscVerifyFn disc_verify;
    TrenloLauncherCMemcardInspectFn memcard_inspect;
    const char* boxart_path;
    const char* const* aspect_labels;
    // The length of `aspect_labels`. The label tables in this record have no terminating entry, so
    // a reader must stop at the count.
    i32 aspect_count;
    i32 aspect_flag;
    const void* renderer_ids;
    // Counts `renderer_ids` and is separate from `renderer_count`, which belongs to the labels;
    // one must not be used to walk the other table.
    i32 renderer_id_count;
    i32 pad_276;
    const char* const* renderer_labels;
    i32 renderer_count;
    i32 pad_292;
    const char* const* renderer_names;  // absent: the labels are used
    const char* const* renderer_notes;
    // The limit of 4 matches the four-entry `tpak_rom`, `tpak_save` and `tpak_enabled` arrays of
    // the settings.
    i32 tpak_ports;  // 0..4
    i32 pad_316;
    TrenloLauncherCTpakInspectFn tpak_inspect;
    i32 bindings_page_hidden;
    i32 mouse_source_offered;
    i32 integer_scale_offered;
    i32 hdpack_offered;
    // The password can come from two kinds of file: this one is plain text, while
    // `password_save_path` names a save file with the binary TrenloLauncherCPassword record
    // inside.
    const char* password_text_path;  // first line holds a game password
    const void* reserved_352;
    const char* password_save_path;  // holds a game-password record
    const void* reserved_368;
    i32 password_save_size;  // 0 means 2,048
    // Where the 22-byte record starts in the save file. With the default size of 2,048 the last
    // offset at which it still fits is 2,048 - 22 = 2,026.
    i32 password_offset;
    i32 zapper_offered;
    i32 solar_offered;
    i32 adaptive_view_offered;
    i32 netplay_offered;  // live only together with `netplay_callbacks`
    // The table's type is only declared here, so this header can hold the pointer without knowing
    // the table's fields.
    const TrenloLauncherCNetplayCallbacks* netplay_callbacks;
    i32 netplay_autostart;
    i32 pad_412;
    const char* netplay_autostart_text;
    i32 setup_required;
    i32 reserved_428;
    TrenloLauncherCBiosVerifyFn bios_verify;
    TrenloLauncherCJobFn prepare_disc;
    const char* generate_button;
    const char* generate_note;
    const char* rom_cache_name;  // absent or empty: "rom.cfg"
    TrenloLauncherCPersistSetupFn persist_setup;
    // One pointer stands beside the callback that saves the setup; `persist_setup_discs`, further
    // down, takes a user argument too but has no pointer field of its own.
    void* persist_user;
    const TrenloLauncherCModProvider* mod_provider;
    i32 gyro_offered;
    i32 scaling_filter_offered;
    i32 affine_filter_offered;
    i32 reserved_508;
    const char* const* display_layout_labels;
    i32 display_layout_count;
    i32 generate_available;
    const char* generate_title;
    const char* generate_busy_text;
    const char* generate_done_text;
    // Shares its signature with the rebuild, optimise and FMV-timing jobs, so one job runner with
    // one set of buffers can serve them all.
    TrenloLauncherCJobFn generate;
    TrenloLauncherCJobFn rebuild;
    i32 rebuild_after_generate;
    i32 restart_after_build;
    const char* rebuild_busy_text;
    const char* rebuild_done_text;
    TrenloLauncherCJobFn pgo_optimize;
    const char* pgo_busy_text;
    const char* pgo_done_text;
    TrenloLauncherCJobFn fmv_timing_optimize;
    const char* fmv_busy_text;
    const char* fmv_done_text;
    i32 build_required;
    i32 toolchain_available;
    TrenloLauncherCToolchainReadyFn toolchain_is_ready;
    TrenloLauncherCToolchainEnsureFn toolchain_ensure;
    i32 toolchain_pack_offered;  // a portable toolchain pack can be downloaded
    i32 rewind_offered;
    i32 vsync_modes_offered;
    // Guards a whole group: while it is zero, the generate, rebuild and toolchain fields must not
    // be relied on, even if some of them hold values.
    i32 build_tools_host;  // the generate, rebuild and toolchain fields are valid
    TrenloLauncherCToolchainUpdateFn toolchain_update_available;
    TrenloLauncherCToolchainNoteFn toolchain_repair_note;
    const void* settings_extra[2];
    // A starting point matters because a zero-filled settings record is not a usable one: fields
    // such as `supersampling`, `vsync` and `window_size` have no valid zero.
    const TrenloLauncherCSettings* default_settings;
    i32 assist_tools_offered;
    i32 pad_724;
    const char* assist_tools_text;
    const char* credits_text;
    i32 own_zapper_settings;
    i32 reserved_748;
    const char* const* shortcut_labels;
    // The limit of 8 is the length of the settings' `shortcut_keys` and `shortcut_pads`; a higher
    // count would index past them.
    i32 shortcut_count;  // 0..8
    i32 identity_offered;
    const char* console_nickname;
    i32 shader_offered;
    i32 fmv_filter_offered;
    // Both default tables have eight entries whatever `shortcut_count` says, so a game with three
    // shortcuts still has to provide full arrays.
    const i32* shortcut_key_defaults;  // i32[8]
    const i32* shortcut_pad_defaults;  // i32[8]
    i32 fast_forward_min;              // 0 means 2
    i32 fast_forward_max;
    i32 rom_patch_offered;
    i32 reserved_812;
    // Slots 0 and 1 are declared as void pointers but carry texts, so a reader has to cast them.
    // The array spans 24 bytes, from 816 to 840.
    const void* rom_patch_hooks[3];  // [0] the patched-ROM cache folder, [1] the patched ROM's SHA-1 (texts)
    const TrenloLauncherCDisc* discs;
    i32 disc_count;
    i32 pad_852;
    const char* window_icon_path;
    TrenloLauncherCPersistDiscsFn persist_setup_discs;
    i32 virtual_stylus_offered;
    i32 reserved_876;
    // A function pointer instead of a data pointer; it still takes eight bytes and keeps the
    // following flags at 888.
    void (*reserved_880)();
    i32 frame_blend_offered;
    i32 run_ahead_offered;
    i32 reserved_896;
    i32 keep_config_ini;
    i32 open_launcher_hotkey_offered;
    i32 scanlines_offered;
    const char* const* netplay_view_labels;
    i32 netplay_view_count;  // 0..16
    i32 pad_924;
    const void* screen_table;
    i32 screen_table_count;
    i32 pad_940;
    const void* screen_table_extra;
    const void* bios_fallback;
    const char* const* bios_patterns;
    i32 bios_pattern_count;
    i32 pad_972;
    const char* bios_pattern_label;  // absent: "BIOS image"
    TrenloLauncherCBiosVerifyExFn bios_verify_ex;
    void* bios_verify_user;
    i32 host_persists_setup;
    i32 reserved_1004;
    // Labels, values and notes are parallel tables with one shared count: entry i of each
    // describes the same choice, so they must be extended together.
    const char* const* internal_res_labels;
    const i32* internal_res_values;
    i32 internal_res_count;
    i32 pad_1028;
    const char* const* internal_res_notes;
    i32 render_pipeline_offered;
    i32 reserved_1044;
    TrenloLauncherCNetplayActivityFn netplay_activity;
    TrenloLauncherCBiosPrepareFn bios_prepare;
    const char* bios_prepare_title;
    const char* bios_prepare_note;
    const char* bios_prepare_button;
    const char* bios_prepare_busy_text;
    const char* bios_prepare_done_text;
    // The shift by one keeps 0 free for "none": 1 means `shortcut_labels[0]`, and 8 means the last
    // possible shortcut, index 7. Subtract one before indexing, and only after ruling out 0.
    i32 direct_shortcut_slot;  // shortcut index + 1; 0 none
    i32 pad_1108;
    const char* const* texture_filter_labels;
    // The value belonging to label i, which need not equal i. The list position and the number it
    // stands for must therefore be kept apart.
    const i32* texture_filter_values;
    i32 texture_filter_count;
    i32 pad_1132;
    const TrenloLauncherCKnownRom* known_roms;
    // A count without the array must be treated as 0, so check the pointer before walking the
    // table.
    i32 known_rom_count;  // counts only with the array
    i32 pad_1148;
    const char* rom_hint;
    TrenloLauncherCRomDescribeFn rom_describe;
    void* rom_describe_user;
    // Scales the speed kept in the settings: with a divisor of 10 a speed of 25 means 2.5 times,
    // and with a divisor of 1 a speed of 2 means twice. A zero-filled record falls back to 1,
    // which also rules out a division by zero.
    i32 fast_forward_divisor;  // 1..1,000, otherwise 1
    i32 rom_path_fixed;
    const char* regional_artwork_path;
    i32 artwork_flag;
    // Ends the record at exactly 1,200 bytes, a multiple of 8, so there is no tail padding in
    // which a new field could hide.
    i32 linear_filter_hidden;
};

// Every setting the launcher edits. The launcher works on its own copy and writes it back on commit.
struct TrenloLauncherCSettings {
    // The fields of this record are i32, float and char or byte arrays, so its alignment is 4, and
    // it stays free of hidden padding as long as each text block ends on a multiple of 4.
    i32 output_method;  // 0 SDL, 1 SDL software, 2 OpenGL
    i32 scale;
    i32 fullscreen;
    i32 ignore_aspect_ratio;  // config.ini stores
    i32 scaling_filter;
    i32 view_mode;
    i32 audio_enabled;  // config.ini stores
    i32 reserved_28;
    i32 audio_freq;
    i32 volume;
    // Index 0 is the first player. All eight entries exist even when the game offers fewer
    // players.
    i32 player_source[8];
    i32 deadzone_pct[8];
    i32 skip_launcher;
    i32 msu1_enabled;
    char msu1_dir[512];
    i32 pad_mode[8];
    i32 aspect;
    // Holds one of the listed sizes itself, not a position in a list, so 0 is not a valid entry.
    i32 window_size;  // 960, 1280, 1600 or 1920
    i32 renderer;
    i32 supersampling;  // 1..4
    i32 aa;
    i32 texture_filter;
    i32 screen_kind;
    i32 frame_interp;
    i32 interp_fps;  // 0, 90, 120, 144, 165 or 240
    i32 spu_hq;
    i32 skip_fmv;
    i32 turbo_loads;
    i32 language;
    char bios_path[512];  // empty: the built-in BIOS
    // Two paths stored back to back, 512 bytes each: the first card is at 1,220, the second at
    // 1,732. `memcard_enabled` keeps the switch apart, so a card can be off while its path is
    // kept.
    char memcard_path[2][512];
    i32 memcard_enabled[2];
    char audio_device[128];
    // Path and switch of port i sit in three separate arrays under the same index; a port is
    // handled completely only when all three are updated.
    char tpak_rom[4][512];
    char tpak_save[4][512];
    i32 tpak_enabled[4];
    i32 mouse_enabled;        // player 1 plays with the mouse
    // Zero lies outside the range, so a zero-filled record does not give a valid sensitivity.
    float mouse_sensitivity;  // 0.01..0.5
    i32 mouse_invert_x;
    i32 mouse_invert_y;
    // An exception to the rule that zero means none: 0 counts as a binding here, so clearing has
    // to write -1 into each entry and not just zero the memory.
    i32 mouse_binds[3];  // -1 none
    i32 integer_scale;
    i32 hdpack_enabled;
    char hdpack_dir[512];
    i32 ws_cells;
    i32 adaptive_view;
    char player_name[64];
    TrenloLauncherCNetplayLaunch netplay_launch;
    char pad_guid[8][40];
    float gyro_sensitivity;  // 0.25..4.0
    i32 scaling_filter_alt;
    i32 affine_filter;
    i32 solar[9];
    i32 display_layout;
    // Eight bytes that keep `multitap` at 7,740. Reserved space has to be copied along with the
    // rest, since its size is part of the layout.
    i32 reserved_7732[2];
    i32 multitap;
    i32 reserved_7744[2];
    // One row of 24 codes per player, 96 bytes each. Button b of player index p is at 7,752 + 96 *
    // p + 4 * b, so the second player's first button is at 7,848.
    i32 player_keys[8][24];  // key codes of each player's buttons
    i32 player_pads[8][24];  // pad codes
    // Only has a meaning together with the game info's divisor: the same stored number gives
    // another speed if the divisor changes.
    i32 fast_forward_speed;  // in 1 / `fast_forward_divisor`
    // Entry i belongs to `shortcut_labels[i]` of the game info, for keys here and for pads in the
    // next array.
    i32 shortcut_keys[8];
    i32 shortcut_pads[8];
    i32 rewind_depth;     // 50, 100, 150 or 200
    i32 rewind_interval;  // one of `k_launcher_rewind_intervals`
    i32 reserved_9364[16];
    char shader_path[512];
    i32 fmv_filter;  // 1..4
    i32 vsync;       // 1..3
    i32 rom_patch_enabled;
    char rom_patch_path[512];
    char rom_patch_state[512];  // transient
    // Holds 40 characters and a NUL, the length of a SHA-1 in hexadecimal.
    char rom_patch_hash[41];    // transient
    // The sizes 41 and 11 add up to 52, a multiple of 4, so `rewind_enabled` follows at 11,028
    // without padding. Changing one length without the other shifts that field or inserts hidden
    // bytes.
    char rom_patch_flag[11];    // transient
    i32 rewind_enabled;
    i32 disc_number;
    i32 virtual_stylus;
    i32 frame_blend;
    i32 run_ahead;  // 0..4
    char renderer_name[64];
    i32 player_source_aux[8];
    i32 scanlines;
    i32 scanline_strength_pct;
    // With a count of 0 there is no value below it, so the choice is then 0 as well.
    i32 netplay_choice;  // below the game info's `netplay_view_count`, else 0
    i32 internal_resolution;
    i32 zapper_mouse;
    i32 zapper_crosshair;
    i32 render_pipeline;
    i32 reserved_11172;
    i32 reserved_11176;
    // Ends the record: 11,180 + 4 = 11,184, the size checked below.
    i32 fast_forward_toggle;  // 0 hold, 1 toggle
};

// The game-password record inside a save file: "QVYPASS\0", version 1, twelve digits 1..8, a check byte.
struct TrenloLauncherCPassword {
    // All eight bytes count, the NUL included, so compare them as raw memory over the full length.
    // A text comparison would stop at the NUL.
    char magic[8];
    u8 version;
    u8 digits[12];
    // Computed from the digits alone; the magic and the version are not covered and have to be
    // compared separately.
    u8 check;
};
// The NUL is spelled out as the eighth element, so the array has the same length as the record's
// `magic` field.
inline constexpr char k_launcher_password_magic[8] = {'Q', 'V', 'Y', 'P', 'A', 'S', 'S', '\0'};
// Part of the stored format: a reader can tell a changed record layout by it, so raise it whenever
// the meaning of the following bytes changes.
inline constexpr u8 k_launcher_password_version = 1;
// The check byte: seed ^ digit 1, then for each further digit multiply by the factor and XOR it, 8 bits.
// The reader and the writer of the record share this pair.
inline constexpr u8 k_launcher_password_check_seed = 0x5A;
// Being odd, the factor can be undone modulo 256, so each round maps different checks to different
// checks. A single altered digit therefore always alters the final byte. An even factor would lose
// this, as high bits would be shifted out for good.
inline constexpr u8 k_launcher_password_check_factor = 31;

// Folds the digits into one byte, left to right, so their order matters as well as their values.
// The parameter is really a pointer: the caller must supply twelve readable bytes, and neither
// null nor a digit outside 1..8 is checked. Example: twelve digits of 1 start at 0x5A ^ 1 = 91, go
// on with 91 * 31 = 2,821, low byte 5, XOR 1 = 4, then 125, 34, 31, 192, 65, 222, 227, 124, 5, and
// end at 154 (0x9A).
inline u8 launcher_password_check(const u8 digits[12])
{
    // The XOR is done in int after promotion; the cast moves the arithmetic to unsigned before the
    // multiplications begin. A first digit of 3 gives 0x5A ^ 3 = 0x59.
    u32 check = static_cast<u32>(k_launcher_password_check_seed ^ digits[0]) & 0xFFu;
    // Starts at 1 because digit 0 is already in the seed step. Masking in every round keeps the
    // product at or below 255 * 31 = 7,905, so it cannot overflow, and gives the same low byte as
    // a single mask at the end would.
    for (int i = 1; i < 12; ++i)
        check = ((check * k_launcher_password_check_factor) ^ digits[i]) & 0xFFu;
    // The value is already below 256, so the narrowing loses nothing.
    return static_cast<u8>(check);
}

// Stops a 32-bit build at once, with a readable reason, ahead of a long run of failing offset
// checks.
static_assert(sizeof(void*) == 8, "the records carry 8-byte pointers");
static_assert(sizeof(TrenloLauncherCDisc) == 24);
static_assert(offsetof(TrenloLauncherCDisc, label) == 8 && offsetof(TrenloLauncherCDisc, path) == 16);
// The last i32 starts at 272, which gives 276. The strictest member is an i32, so no rounding to 8
// takes place.
static_assert(sizeof(TrenloLauncherCDiscVerify) == 276);
// Spelled out in one assertion: a failure says that the record moved but not which field did. The
// macro further down reports field by field.
static_assert(offsetof(TrenloLauncherCDiscVerify, region) == 16 &&
              offsetof(TrenloLauncherCDiscVerify, identified) == 24 &&
              offsetof(TrenloLauncherCDiscVerify, verdict) == 28 &&
              offsetof(TrenloLauncherCDiscVerify, verdict_detail) == 32 &&
              offsetof(TrenloLauncherCDiscVerify, valid) == 36 && offsetof(TrenloLauncherCDiscVerify, name) == 40 &&
              offsetof(TrenloLauncherCDiscVerify, message) == 105 &&
              offsetof(TrenloLauncherCDiscVerify, reserved) == 268 &&
              offsetof(TrenloLauncherCDiscVerify, regional_handoff) == 272);
static_assert(sizeof(TrenloLauncherCBiosVerify) == 176);
static_assert(offsetof(TrenloLauncherCBiosVerify, crc_mismatch) == 4 &&
              offsetof(TrenloLauncherCBiosVerify, message) == 8 &&
              offsetof(TrenloLauncherCBiosVerify, needs_prepare) == 168 &&
              offsetof(TrenloLauncherCBiosVerify, not_needed) == 172);
// The 15 block bytes start at 8 and end at 23; the named padding byte makes 24.
static_assert(sizeof(TrenloLauncherCMemcard) == 24);
static_assert(offsetof(TrenloLauncherCMemcard, bytes_read) == 4 && offsetof(TrenloLauncherCMemcard, block_used) == 8 &&
              offsetof(TrenloLauncherCMemcard, padding) == 23);
static_assert(sizeof(TrenloLauncherCKnownRom) == 48);
static_assert(offsetof(TrenloLauncherCKnownRom, sha256) == 8 && offsetof(TrenloLauncherCKnownRom, sha1) == 16 &&
              offsetof(TrenloLauncherCKnownRom, crc32) == 24 && offsetof(TrenloLauncherCKnownRom, supported) == 32 &&
              offsetof(TrenloLauncherCKnownRom, note) == 40);
// The opaque blocks are compared by size alone, since their inner fields are not known here. Types
// laid over them have to keep to these sizes.
static_assert(sizeof(TrenloLauncherCNetplayLaunch) == 248 && sizeof(TrenloLauncherCTpakInfo) == 152);
// Only one-byte members, so there is no padding and the bytes in memory equal the bytes in the
// save file: 8 + 1 + 12 + 1 = 22. The record can start at any offset, even an odd one.
static_assert(sizeof(TrenloLauncherCPassword) == 22 && offsetof(TrenloLauncherCPassword, version) == 8 &&
              offsetof(TrenloLauncherCPassword, digits) == 9 && offsetof(TrenloLauncherCPassword, check) == 21);

// Turns the field name into the assertion message, so the compiler names the field that moved.
// Moving one field usually fails for many behind it as well; look for the lowest failing offset
// first.
#define KV_LAUNCHER_AT(record, field, offset) static_assert(offsetof(record, field) == (offset), #field)
// The checks do not run strictly in declaration order, so go by the offsets and not by the
// position in this list.
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, title, 0);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, reserved_184, 184);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, reserved_188, 188);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, reserved_352, 352);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, reserved_368, 368);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, reserved_428, 428);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, reserved_508, 508);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, toolchain_pack_offered, 664);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, reserved_748, 748);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, reserved_812, 812);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, reserved_876, 876);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, reserved_896, 896);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, reserved_1004, 1004);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, reserved_1044, 1044);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, bios_prepare_note, 1072);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, bios_prepare_button, 1080);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, bios_prepare_busy_text, 1088);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, subtitle, 8);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, source_crc32, 16);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, has_source_crc32, 20);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, source_sha256, 24);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, source_sha256_count, 32);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, source_sha1, 40);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, source_sha1_count, 48);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, widescreen_offered, 56);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, max_players, 60);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, msu1_offered, 64);
// 72 and not 68: confirms the unnamed four-byte gap behind `msu1_offered`.
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, msu1_text, 72);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, msu1_patch_path, 80);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, sram_path, 88);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, platform_name, 96);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, platform_id, 104);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, config_ini_path, 112);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, keybinds_path, 120);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, per_player_sources, 128);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, pad_mode_offered, 132);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, default_pad_mode, 136);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, pak_panel_offered, 140);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, aspect_mask, 144);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, window_size_offered, 148);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, renderer_choice_offered, 152);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, internal_res_offered, 156);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, aa_offered, 160);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, texture_filter_offered, 164);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, screen_kind_offered, 168);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, frame_interp_offered, 172);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, spu_hq_offered, 176);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, skip_fmv_offered, 180);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, uses_bios, 192);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, deadzone_offered, 196);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, media_noun, 200);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, language_names, 208);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, language_count, 216);
// Pad fields have no line of their own; the offset of the field behind them proves their size,
// here that of `pad_220`.
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, disc_verify, 224);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, memcard_inspect, 232);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, boxart_path, 240);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, aspect_labels, 248);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, aspect_count, 256);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, aspect_flag, 260);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, renderer_ids, 264);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, renderer_id_count, 272);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, renderer_labels, 280);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, renderer_count, 288);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, renderer_names, 296);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, renderer_notes, 304);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, tpak_ports, 312);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, tpak_inspect, 320);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, bindings_page_hidden, 328);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, mouse_source_offered, 332);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, integer_scale_offered, 336);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, hdpack_offered, 340);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, password_text_path, 344);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, password_save_path, 360);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, password_save_size, 376);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, password_offset, 380);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, zapper_offered, 384);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, solar_offered, 388);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, adaptive_view_offered, 392);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, netplay_offered, 396);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, netplay_callbacks, 400);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, netplay_autostart, 408);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, netplay_autostart_text, 416);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, setup_required, 424);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, bios_verify, 432);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, prepare_disc, 440);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, generate_button, 448);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, generate_note, 456);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, rom_cache_name, 464);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, persist_setup, 472);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, persist_user, 480);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, mod_provider, 488);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, gyro_offered, 496);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, scaling_filter_offered, 500);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, affine_filter_offered, 504);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, display_layout_labels, 512);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, display_layout_count, 520);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, generate_available, 524);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, generate_title, 528);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, generate_busy_text, 536);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, generate_done_text, 544);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, generate, 552);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, rebuild, 560);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, rebuild_after_generate, 568);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, restart_after_build, 572);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, rebuild_busy_text, 576);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, rebuild_done_text, 584);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, pgo_optimize, 592);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, pgo_busy_text, 600);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, pgo_done_text, 608);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, fmv_timing_optimize, 616);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, fmv_busy_text, 624);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, fmv_done_text, 632);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, build_required, 640);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, toolchain_available, 644);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, toolchain_is_ready, 648);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, toolchain_ensure, 656);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, rewind_offered, 668);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, vsync_modes_offered, 672);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, build_tools_host, 676);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, toolchain_update_available, 680);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, toolchain_repair_note, 688);
// Two pointers from 696 to 712, where `default_settings` has to follow.
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, settings_extra, 696);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, default_settings, 712);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, assist_tools_offered, 720);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, assist_tools_text, 728);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, credits_text, 736);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, own_zapper_settings, 744);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, shortcut_labels, 752);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, shortcut_count, 760);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, identity_offered, 764);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, console_nickname, 768);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, shader_offered, 776);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, fmv_filter_offered, 780);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, shortcut_key_defaults, 784);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, shortcut_pad_defaults, 792);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, fast_forward_min, 800);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, fast_forward_max, 804);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, rom_patch_offered, 808);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, rom_patch_hooks, 816);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, discs, 840);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, disc_count, 848);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, window_icon_path, 856);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, persist_setup_discs, 864);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, virtual_stylus_offered, 872);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, reserved_880, 880);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, frame_blend_offered, 888);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, run_ahead_offered, 892);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, keep_config_ini, 900);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, open_launcher_hotkey_offered, 904);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, scanlines_offered, 908);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, netplay_view_labels, 912);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, netplay_view_count, 920);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, screen_table, 928);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, screen_table_count, 936);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, screen_table_extra, 944);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, bios_fallback, 952);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, bios_patterns, 960);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, bios_pattern_count, 968);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, bios_pattern_label, 976);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, bios_verify_ex, 984);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, bios_verify_user, 992);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, host_persists_setup, 1000);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, internal_res_labels, 1008);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, internal_res_values, 1016);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, internal_res_count, 1024);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, internal_res_notes, 1032);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, render_pipeline_offered, 1040);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, netplay_activity, 1048);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, bios_prepare, 1056);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, bios_prepare_title, 1064);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, bios_prepare_done_text, 1096);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, direct_shortcut_slot, 1104);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, texture_filter_labels, 1112);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, texture_filter_values, 1120);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, texture_filter_count, 1128);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, known_roms, 1136);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, known_rom_count, 1144);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, rom_hint, 1152);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, rom_describe, 1160);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, rom_describe_user, 1168);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, fast_forward_divisor, 1176);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, rom_path_fixed, 1180);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, regional_artwork_path, 1184);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, artwork_flag, 1192);
KV_LAUNCHER_AT(TrenloLauncherCGameInfo, linear_filter_hidden, 1196);
// Catches what the offset checks cannot: a field added at the very end moves no other field but
// does change the size.
static_assert(sizeof(TrenloLauncherCGameInfo) == 1200);

KV_LAUNCHER_AT(TrenloLauncherCSettings, output_method, 0);
KV_LAUNCHER_AT(TrenloLauncherCSettings, ignore_aspect_ratio, 12);
KV_LAUNCHER_AT(TrenloLauncherCSettings, audio_enabled, 24);
KV_LAUNCHER_AT(TrenloLauncherCSettings, reserved_28, 28);
KV_LAUNCHER_AT(TrenloLauncherCSettings, reserved_11172, 11172);
KV_LAUNCHER_AT(TrenloLauncherCSettings, reserved_11176, 11176);
KV_LAUNCHER_AT(TrenloLauncherCSettings, scale, 4);
KV_LAUNCHER_AT(TrenloLauncherCSettings, fullscreen, 8);
KV_LAUNCHER_AT(TrenloLauncherCSettings, scaling_filter, 16);
KV_LAUNCHER_AT(TrenloLauncherCSettings, view_mode, 20);
KV_LAUNCHER_AT(TrenloLauncherCSettings, audio_freq, 32);
KV_LAUNCHER_AT(TrenloLauncherCSettings, volume, 36);
KV_LAUNCHER_AT(TrenloLauncherCSettings, player_source, 40);
KV_LAUNCHER_AT(TrenloLauncherCSettings, deadzone_pct, 72);
KV_LAUNCHER_AT(TrenloLauncherCSettings, skip_launcher, 104);
KV_LAUNCHER_AT(TrenloLauncherCSettings, msu1_enabled, 108);
KV_LAUNCHER_AT(TrenloLauncherCSettings, msu1_dir, 112);
KV_LAUNCHER_AT(TrenloLauncherCSettings, pad_mode, 624);
KV_LAUNCHER_AT(TrenloLauncherCSettings, aspect, 656);
KV_LAUNCHER_AT(TrenloLauncherCSettings, window_size, 660);
KV_LAUNCHER_AT(TrenloLauncherCSettings, renderer, 664);
KV_LAUNCHER_AT(TrenloLauncherCSettings, supersampling, 668);
KV_LAUNCHER_AT(TrenloLauncherCSettings, aa, 672);
KV_LAUNCHER_AT(TrenloLauncherCSettings, texture_filter, 676);
KV_LAUNCHER_AT(TrenloLauncherCSettings, screen_kind, 680);
KV_LAUNCHER_AT(TrenloLauncherCSettings, frame_interp, 684);
KV_LAUNCHER_AT(TrenloLauncherCSettings, interp_fps, 688);
KV_LAUNCHER_AT(TrenloLauncherCSettings, spu_hq, 692);
KV_LAUNCHER_AT(TrenloLauncherCSettings, skip_fmv, 696);
KV_LAUNCHER_AT(TrenloLauncherCSettings, turbo_loads, 700);
KV_LAUNCHER_AT(TrenloLauncherCSettings, language, 704);
KV_LAUNCHER_AT(TrenloLauncherCSettings, bios_path, 708);
// Follows from 708 + 512, the end of `bios_path`. The two cards then take it to 2,244.
KV_LAUNCHER_AT(TrenloLauncherCSettings, memcard_path, 1220);
KV_LAUNCHER_AT(TrenloLauncherCSettings, memcard_enabled, 2244);
KV_LAUNCHER_AT(TrenloLauncherCSettings, audio_device, 2252);
KV_LAUNCHER_AT(TrenloLauncherCSettings, tpak_rom, 2380);
KV_LAUNCHER_AT(TrenloLauncherCSettings, tpak_save, 4428);
KV_LAUNCHER_AT(TrenloLauncherCSettings, tpak_enabled, 6476);
KV_LAUNCHER_AT(TrenloLauncherCSettings, mouse_enabled, 6492);
KV_LAUNCHER_AT(TrenloLauncherCSettings, mouse_sensitivity, 6496);
// Also vouches for the two invert flags, which have no line of their own: they fill 6,500 to 6,508
// behind the sensitivity.
KV_LAUNCHER_AT(TrenloLauncherCSettings, mouse_binds, 6508);
KV_LAUNCHER_AT(TrenloLauncherCSettings, integer_scale, 6520);
KV_LAUNCHER_AT(TrenloLauncherCSettings, hdpack_enabled, 6524);
KV_LAUNCHER_AT(TrenloLauncherCSettings, hdpack_dir, 6528);
KV_LAUNCHER_AT(TrenloLauncherCSettings, ws_cells, 7040);
KV_LAUNCHER_AT(TrenloLauncherCSettings, adaptive_view, 7044);
KV_LAUNCHER_AT(TrenloLauncherCSettings, player_name, 7048);
KV_LAUNCHER_AT(TrenloLauncherCSettings, netplay_launch, 7112);
// 7,112 + 248: fails if the opaque netplay block and the record around it no longer agree on the
// size.
KV_LAUNCHER_AT(TrenloLauncherCSettings, pad_guid, 7360);
KV_LAUNCHER_AT(TrenloLauncherCSettings, gyro_sensitivity, 7680);
KV_LAUNCHER_AT(TrenloLauncherCSettings, scaling_filter_alt, 7684);
KV_LAUNCHER_AT(TrenloLauncherCSettings, affine_filter, 7688);
KV_LAUNCHER_AT(TrenloLauncherCSettings, solar, 7692);
KV_LAUNCHER_AT(TrenloLauncherCSettings, display_layout, 7728);
KV_LAUNCHER_AT(TrenloLauncherCSettings, multitap, 7740);
KV_LAUNCHER_AT(TrenloLauncherCSettings, player_keys, 7752);
// 768 bytes behind `player_keys`, that is 8 players times 24 codes times 4 bytes. A change in the
// number of buttons shows up here first.
KV_LAUNCHER_AT(TrenloLauncherCSettings, player_pads, 8520);
KV_LAUNCHER_AT(TrenloLauncherCSettings, fast_forward_speed, 9288);
KV_LAUNCHER_AT(TrenloLauncherCSettings, shortcut_keys, 9292);
KV_LAUNCHER_AT(TrenloLauncherCSettings, shortcut_pads, 9324);
KV_LAUNCHER_AT(TrenloLauncherCSettings, rewind_depth, 9356);
KV_LAUNCHER_AT(TrenloLauncherCSettings, rewind_interval, 9360);
// 9,364 + 16 * 4, which proves the length of the reserved array in front of it.
KV_LAUNCHER_AT(TrenloLauncherCSettings, shader_path, 9428);
KV_LAUNCHER_AT(TrenloLauncherCSettings, fmv_filter, 9940);
KV_LAUNCHER_AT(TrenloLauncherCSettings, vsync, 9944);
KV_LAUNCHER_AT(TrenloLauncherCSettings, rom_patch_enabled, 9948);
KV_LAUNCHER_AT(TrenloLauncherCSettings, rom_patch_path, 9952);
KV_LAUNCHER_AT(TrenloLauncherCSettings, rom_patch_state, 10464);
KV_LAUNCHER_AT(TrenloLauncherCSettings, rom_patch_hash, 10976);
KV_LAUNCHER_AT(TrenloLauncherCSettings, rom_patch_flag, 11017);
KV_LAUNCHER_AT(TrenloLauncherCSettings, rewind_enabled, 11028);
KV_LAUNCHER_AT(TrenloLauncherCSettings, disc_number, 11032);
KV_LAUNCHER_AT(TrenloLauncherCSettings, virtual_stylus, 11036);
KV_LAUNCHER_AT(TrenloLauncherCSettings, frame_blend, 11040);
KV_LAUNCHER_AT(TrenloLauncherCSettings, run_ahead, 11044);
KV_LAUNCHER_AT(TrenloLauncherCSettings, renderer_name, 11048);
KV_LAUNCHER_AT(TrenloLauncherCSettings, player_source_aux, 11112);
KV_LAUNCHER_AT(TrenloLauncherCSettings, scanlines, 11144);
KV_LAUNCHER_AT(TrenloLauncherCSettings, scanline_strength_pct, 11148);
KV_LAUNCHER_AT(TrenloLauncherCSettings, netplay_choice, 11152);
KV_LAUNCHER_AT(TrenloLauncherCSettings, internal_resolution, 11156);
KV_LAUNCHER_AT(TrenloLauncherCSettings, zapper_mouse, 11160);
KV_LAUNCHER_AT(TrenloLauncherCSettings, zapper_crosshair, 11164);
KV_LAUNCHER_AT(TrenloLauncherCSettings, render_pipeline, 11168);
KV_LAUNCHER_AT(TrenloLauncherCSettings, fast_forward_toggle, 11180);
// The launcher keeps a copy of its own and writes it back, so both sides must agree on this
// number: a larger size on one side would make the copy run past the other's record.
static_assert(sizeof(TrenloLauncherCSettings) == 11184);
#undef KV_LAUNCHER_AT
