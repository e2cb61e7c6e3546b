// The stretch of the start-up between game.toml and the launcher: the user's settings.toml over the
// game's values (only where the command line is silent), the values that mods now own, the PSX_*
// overrides of this stretch, the writable-state folder, game-option persistence, the mod runtime, game
// mode and whether the launcher runs.
#pragma once

#include <filesystem>
#include <string>

#include "startup/run_state.h"

namespace KivrelV4 {
struct UserSettings;
}

// Reads settings.toml and applies it, then the mod-owned values and the environment overrides. The file is
// the writable folder's (--memcard-dir, else the [memcard] dir of the file beside the executable) when that
// folder holds one, else the one beside the executable. A file with a syntax error is moved aside as
// settings.toml.bad (or the next free .bad.N) and reported; the run then continues with the game's values.
// Never fails.
void apply_user_settings(StartupRun& run);

// The language and the first pad's device, mode and dead zones of `s`, where it sets them: the user's file
// at start-up and the launcher's copy-back apply them alike.
void apply_language_and_first_pad(const KivrelV4::UserSettings& s, StartupRun& run);

// --memcard-dir (a relative path under the executable folder), created with its parents; else the
// game's or the settings' folder; else the executable folder. False (exit code 1) when it cannot be
// created. It becomes the writable folder of the kept files (platform/kept_files.h), which fixes the
// settings.toml the run writes back; what the run cannot keep there is said in one line on standard
// error and kept in the run for the screen.
bool settle_writable_dir(StartupRun& run);

// The settings.toml the run writes back: the one settled with the writable folder, else (a run that has not
// settled it) where the program keeps it.
std::filesystem::path run_settings_path(const StartupRun& run);

// Takes the writable folder's session lock (platform/session_lock.h) for the run. False (exit code 1) when
// another program holds it: that is said in one line and, with a window allowed, a box titled
// kAlreadyRunningTitle. A lock that cannot be made is one line, and the run goes on.
bool lock_writable_dir(StartupRun& run);
inline constexpr const char* kAlreadyRunningTitle = "Already running";

// The folder a --memcard-dir value names: an absolute path as it is, a relative one under the executable
// folder, made lexically normal.
std::filesystem::path memcard_dir_from_command_line(const std::string& value, const char* argv0);

// game_options.toml beside a --game file, armed for persistence in the writable folder.
void arm_game_options(const StartupRun& run);
// The base name of the game-option persistence file: the game id with every character other than an ASCII
// letter, a digit or "-" turned into "_", so that the file stays in the writable folder; "game" for none.
std::string game_options_file_stem(const std::string& game_id);

// The BIOS the launcher starts from: the user's choice, else the one cached in bios.cfg; empty when BIOS
// selection is not available or the choice names nothing. With neither a choice nor a bios.cfg, a retail
// image found near the executable is adopted into bios.cfg.
std::filesystem::path launcher_starting_bios(const StartupRun& run);

// Starts the mod runtime on the "mods" folder where the program keeps it (platform/kept_files.h), with the
// installation's own mods folder read too when that is elsewhere; a failure is one line, no more.
void start_mod_runtime(const StartupRun& run);

// Game mode and the launcher decision; a launcher that runs gets SDL's video and gamepads, kept up for the
// session after the window closes.
void decide_launcher(StartupRun& run);

// --launcher-disc-check: the launcher's verdict on the --disc (or the run's) disc as one line on standard
// output; exit code 0 only for a disc this build accepts and plays itself.
int launcher_disc_check(StartupRun& run);

// A pad hotkey code is 0 (none), 1..26, 100..111 or above 1000.
bool pad_hotkey_code_valid(i32 code);
// `code` when it is a valid pad hotkey code, else `fallback`.
i32 pad_hotkey_or_default(i32 code, i32 fallback);
// Not finite: 4.0; otherwise clamped to 1.0..5.0 and rounded to one decimal.
double fast_forward_speed_from_settings(double value);
// A field of view scale: the whole text a number (trailing blanks allowed), finite, > 0 and <= 8.
bool parse_fov_scale_text(const char* text, double* out);
