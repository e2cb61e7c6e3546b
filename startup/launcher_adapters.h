// The game side of the launcher: the game-info record that tells the launcher what this game is, and the
// callbacks through which the launcher judges the user's disc, BIOS image and memory card exactly as the
// session that it starts will judge them, converts a dump with 2,448-byte sectors and prepares a retail
// BIOS once. The checks run on the launcher's window thread; the two preparations on its preparation
// thread. Every text copied into a fixed field of a record is cut to that field with a NUL.
#pragma once

#include <filesystem>
#include <string>

#include "launcher/launcher_records.h"

// The sidecar files the launcher reads and writes beside the executable, in UTF-8
// (`yorn_tlui_set_sidecar_paths`); empty until then.
extern std::string g_tlui_keybinds_path;
extern std::string g_tlui_config_ini_path;
// The last disc path the launcher asked about.
extern std::filesystem::path g_launcher_disc_path;

// The renderer labels ("Software", "OpenGL (Recommended)", "Vulkan") and the assist actions ("Rewind",
// "Save states", "Fast-forward", "Fast-forward toggle") the launcher offers, in index order.
extern const char* const kPsxRendererLabels[3];
extern const char* const kPsxHostShortcutLabels[4];

// Sets the two sidecar paths to the executable folder of `argv0` / "keybinds.ini" and / "config.ini";
// with a null `argv0` they are the bare file names.
void yorn_tlui_set_sidecar_paths(const char* argv0);

// Fills the fields of `info` that this game sets and leaves every other one as the caller initialised it
// (zero). `players` is passed as given (the launcher reads 0 as 2); `p1_pad_mode` is 1 analog or 2
// digital; `languages` counts only when `language_count` is above 0 and the list is not null. The texts
// and tables the record points to live as long as the process.
void yorn_fill_psx_launcher_game_info(TrenloLauncherCGameInfo* info, const char* title, const char* region_label,
                                      int players, bool vulkan_offered, bool pad_mode_locked, bool device_locked,
                                      int p1_pad_mode, const char* const* languages, int language_count);

// The disc check: boot serial (or the expected game id when none is found), region, whether an ISO 9660
// volume was found and the verdict (1 good, 2 the right game with an image CRC-32 other than expected, 3
// not the expected game or unreadable), or a hand-off to another regional edition. 1 when `out` was
// filled; 0 for a null or empty path or a null record, which leaves `out` untouched.
int yorn_disc_verify(const char* path, TrenloLauncherCDiscVerify* out);

// The BIOS check: whether the image (empty path: the bundled one) can be played now, or after it was
// prepared once, with one line for the user. 1, or 0 for a null record.
int yorn_bios_verify(const char* path, TrenloLauncherCBiosVerify* out);

// The memory-card summary of a card file: formatted, blocks in use and the in-use flags of directory
// blocks 1 to 15. A missing or unreadable file is an unformatted card with no blocks, not a failure. 1
// when `out` was filled; 0 for a null or empty path or a null record.
int yorn_memcard_inspect(const char* path, TrenloLauncherCMemcard* out);

// Converts a raw dump with 2,448-byte sectors into "Gorvath (USA).cue" and ".bin" in the "gorv" folder of
// the nearest folder at or above the executable folder that holds "tools/prepare_disc.py", by running that
// script with /usr/bin/python3 from an argument vector. True with the image to mount in `out` (cut to
// `out_size`); false with one line in `error` (when given, cut to `error_size`).
bool yorn_prepare_disc(const char* dump_path, char* out, int out_size, char* error, int error_size);

// Builds the BIOS-module back end of a known retail image (registered, not activated), handing the
// builder's progress to `progress` with `user`. One preparation runs at a time. True when the back end
// exists; false with one line in `error` (when given).
bool yorn_bios_prepare(const char* path, char* error, int error_size, TrenloLauncherCProgressFn progress, void* user);
// The builder's progress hook during `yorn_bios_prepare`: `user` is the preparation's record of the
// caller's callback and user pointer; forwards (fraction, text) to that callback, nothing when either is
// missing.
void yorn_bios_prepare_progress(void* user, float fraction, const char* text);

// Whether a netplay launch from the launcher runs its match through the lobby's relay hub: only for an
// active launch record whose lobby join record is valid and names a hub. This build has no lobby, so its
// join record is empty and the answer is false.
bool yorn_np_launch_is_ice_hub(const TrenloLauncherCNetplayLaunch* launch);

namespace KivrelV4 {

// A controller device name as the launcher compares it: blanks around it removed (C-locale white space),
// the rest in lower case.
std::string normalize_launcher_device(const std::string& device);
// The launcher's input source of a device name: 0 none (empty or "none"), 1 keyboard, 2 any other device.
int launcher_source_from_device(const std::string& device);

}  // namespace KivrelV4
