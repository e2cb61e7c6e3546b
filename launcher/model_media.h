// The current ROM or disc: what it is (a cartridge ROM by its digests against the game's fingerprints and
// known dumps; a disc through the game's disc check), the texts that explain it, the disc slots of a
// multi-disc game and the ROM path remembered from an earlier run.
#pragma once

#include <cstddef>

#include "launcher/launcher_model.h"

// The current path; the prepared path the game will run when one exists, else the current path. Both are
// the empty text without a model.
const char* launcher_model_rom_path(const LauncherModel* model);
const char* launcher_model_effective_rom_path(const LauncherModel* model);
bool launcher_model_rom_verified(const LauncherModel* model);
// The game gives a source CRC-32, a SHA-256 or SHA-1 list, or a known dump marked supported.
bool launcher_model_rom_has_fingerprint(const LauncherModel* model);
// The one-line headline ("ROM verified", "Archive, not a ROM", ... with the media noun); its length.
int launcher_model_rom_headline(const LauncherModel* model, char* buffer, size_t capacity);
// Title and headline, file, digests, identification, requirement and message, a line each where they
// apply; its length, or 0 for an absent buffer or no capacity.
int launcher_model_rom_report(const LauncherModel* model, char* buffer, size_t capacity);
// The dumps the build accepts, as a text for the user ("the ROM it was built from (CRC32 1234ABCD)").
void lm_rom_requirement(const LauncherModel* model, char out[640]);
// Identifies a cartridge ROM held in memory: a 16-byte "NES" header or a 512-byte copier header is skipped.
void lm_identify_rom(LauncherModel* model, const u8* bytes, size_t size);

// Disc slots (up to 8). A slot outside the slots gives the empty text, 0 or no change.
i32 launcher_model_disc_count(const LauncherModel* model);
i32 launcher_model_disc_selected(const LauncherModel* model);  // -1 without slots
i32 launcher_model_disc_number(const LauncherModel* model, i32 slot);
const char* launcher_model_disc_label(LauncherModel* model, i32 slot);
// The user's path of the slot, else the game's default path.
const char* launcher_model_disc_path(const LauncherModel* model, i32 slot);
const char* launcher_model_disc_suggested_name(const LauncherModel* model, i32 slot);
bool launcher_model_disc_ready(const LauncherModel* model, i32 slot);
i32 launcher_model_discs_ready_count(const LauncherModel* model);
void launcher_model_select_disc(LauncherModel* model, i32 slot);
void launcher_model_set_disc_path(LauncherModel* model, i32 slot, const char* path);
// Fills the slots whose file is missing from the first slot that opens, by its "Disc N" or "CD N" in the
// file name; the number of slots filled.
i32 launcher_model_autofill_sibling_discs(LauncherModel* model);

// The remembered media path, when `start_path` does not open: the first line of the game's cache file,
// "rom.cfg" or "disc.cfg", each in the working folder and then where the program keeps it (beside the
// executable, or the writable folder of a read-only installation), that names a file that opens and fits
// the model's path. 1 with it in `out`; 0 otherwise.
int lm_load_cached_rom_path(const TrenloLauncherCGameInfo* game, const char* start_path, char out[1024]);
bool lm_try_cached_rom_name(const char* name, char out[1024]);
// The file `name` in `folder`; a name with a folder of its own, a drive or no folder given stays as it is.
bool lm_cache_candidate_path(const char* folder, const char* name, char* buffer, size_t capacity);
// The folder where the program keeps the set-up file `name` (platform/kept_files.h): the executable's,
// or the writable folder when the executable's cannot be written; empty when that folder cannot be
// written either (start-up has said so), and nothing is to be written there.
std::string lm_kept_folder(const char* name);
