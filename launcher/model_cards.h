// What sits around the console before a game starts: the two memory cards, the multitap, the audio
// device, the battery save (imported and cleared with a verified ".bak" copy), the game password and the
// file names of patched ROMs.
#pragma once

#include <cstddef>
#include <vector>

#include "launcher/launcher_model.h"

// Results of launcher_model_new_memcard besides the inspection's 1 (inspected) or 0 (not inspected).
enum : int {
    LAUNCHER_MEMCARD_FORMAT_FAILED = -1,  // the card could not be created (something is there, or no folder)
    LAUNCHER_MEMCARD_BAD_SLOT = -2,
    LAUNCHER_MEMCARD_NO_PATH = -3,
};

// Memory cards of slots 0 and 1; other slots are ignored.
void launcher_model_set_memcard_path(LauncherModel* model, int slot, const char* path);
void launcher_model_toggle_memcard(LauncherModel* model, int slot);
// Creates a formatted card at `path`, selects it for the slot and inspects it.
int launcher_model_new_memcard(LauncherModel* model, int slot, const char* path);
// Bit n + 1 set for each directory block n in use. `known`, when given, is false when the card could not
// be inspected (no inspection, no card, unreadable): the mask is then 0, never a guess.
u32 launcher_model_memcard_blocks_used(const LauncherModel* model, int slot, bool* known = nullptr);
// Fills the slot's used mask and flags through the game's `memcard_inspect`; false when not inspected.
bool lm_inspect_memcard(LauncherModel* model, int slot);

// The multitap: three or more players on this console (launcher_model_visible_player_count shows them).
bool launcher_model_multitap_available(const LauncherModel* model);
bool launcher_model_multitap_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap(LauncherModel* model);

void launcher_model_set_audio_device(LauncherModel* model, const char* name);
// The device name, or "(system default)".
const char* launcher_model_audio_device_label(const LauncherModel* model);

// The battery save. The old save is copied to "<save>.bak" first, and that copy is checked before the save
// is replaced or deleted: false, with the reason in `error_text`, when anything fails, and the save is
// then as it was.
bool launcher_model_import_sram(LauncherModel* model, const char* source);
bool launcher_model_clear_sram(LauncherModel* model);
// Copies `source` over `target` through a temporary file, replaced only once the copy is whole and of the
// source's size; false (target untouched) otherwise.
bool lm_copy_file(const char* source, const char* target);
// The whole file; false when it cannot be opened or fully read.
bool lm_read_whole_file(const char* path, std::vector<u8>* out);

// The game password typed by the user: twelve digits 1 to 8, spaces, tabs, line ends and "-" ignored,
// written as the game's password record (or as the first line of its text file). False when nothing was
// written. The shown password is reloaded afterwards.
bool launcher_model_password_commit(LauncherModel* model, const char* text);
// Reloads the shown password from the game's record or text file.
void lm_load_password(LauncherModel* model);

// ROM patches (when the game offers them). The game's `rom_patch_hooks` give the cache folder ([0]) and
// the expected SHA-1 of the patched ROM ([1]), both texts, either may be absent.
void launcher_model_set_rom_patch(LauncherModel* model, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* model);
void launcher_model_toggle_rom_patch(LauncherModel* model);
// Applies the chosen patch to the verified ROM and publishes the result in the cache folder under a name
// made of both SHA-1s; 1 when the game may start (nothing to do, or prepared), 0 with the reason in
// `patch_status`.
i32 launcher_model_prepare_rom_patch(LauncherModel* model);

// Transfer Paks of the pak ports (launcher_model_pak_ports); the setters return 0, or the port count for a
// port outside them.
i32 launcher_model_set_tpak_rom(LauncherModel* model, i32 port, const char* path);
i32 launcher_model_set_tpak_save(LauncherModel* model, i32 port, const char* path);
void launcher_model_clear_tpak(LauncherModel* model, i32 port);
bool launcher_model_tpak_enabled(const LauncherModel* model, i32 port);
void launcher_model_toggle_tpak(LauncherModel* model, i32 port);
// Asks the game about the port's cartridge; the record stays zero unless it answers.
void lm_probe_tpak(LauncherModel* model, i32 port);

// The MSU-1 audio form of the ROM, written beside it and then selected; reports on stderr.
void launcher_model_apply_msu1_patch(LauncherModel* model);

// Other offers of other consoles' games.
void launcher_model_toggle_integer_scale(LauncherModel* model);
void launcher_model_toggle_hdpack(LauncherModel* model);
void launcher_model_set_hdpack_dir(LauncherModel* model, const char* path);
bool launcher_model_virtual_stylus_available(const LauncherModel* model);
bool launcher_model_virtual_stylus_enabled(const LauncherModel* model);
void launcher_model_toggle_virtual_stylus(LauncherModel* model);
void launcher_model_toggle_msu1(LauncherModel* model);
void launcher_model_set_msu1_dir(LauncherModel* model, const char* path);
void launcher_model_skip_msu1_patch(LauncherModel* model);
// The solar sensor (when offered): the place as a postcode and country (spaces and tabs trimmed), live or
// manual light, the manual step 0..8 and the full-sun level 300..1200.
void launcher_model_set_solar_zip(LauncherModel* model, const char* text);
void launcher_model_set_solar_country(LauncherModel* model, const char* text);
void launcher_model_set_solar_source(LauncherModel* model, i32 value);
void launcher_model_set_solar_manual_step(LauncherModel* model, i32 step);
void launcher_model_set_solar_full_sun(LauncherModel* model, i32 value);
const char* launcher_model_solar_zip(const LauncherModel* model);
const char* launcher_model_solar_country(const LauncherModel* model);
// The light gun (when offered): the game's own settings take 1 / -1, else the key file keeps both flags.
void launcher_model_toggle_zapper_mouse(LauncherModel* model);
void launcher_model_toggle_zapper_crosshair(LauncherModel* model);

// The ROM file's extension with its dot, when shorter than 13 characters; else ".rom".
const char* lm_path_extension(const char* path);
// "<folder>[/]<rom sha1>-<patch sha1><extension>" in `out`; false when it does not fit.
bool lm_patched_rom_cache_name(const char* folder, const char* rom_sha1, const char* patch_sha1, const char* rom_path,
                               char* out, size_t capacity);
// The ROM path with ".msu1" before its extension ("roms/Game.sfc" -> "roms/Game.msu1.sfc").
void lm_msu1_target_path(const char* rom_path, char out[600]);
