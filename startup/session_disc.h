// Fixing the session's disc and mods, after the launcher (or straight after the settings when it is
// skipped): the disc from --disc, the settings, disc.cfg or the file picker; the commit of the user's
// mod selection; the per-session mod activation, which resets every value a mod may own and lets the
// selected mods claim them again; and the command-line choices that win over the launcher.
#pragma once

#include <filesystem>
#include <string>

#include "startup/run_state.h"

// The session's disc into run.run_disc_path (empty: no disc, the BIOS shell runs). False, with
// "kivrel: no disc image selected; exiting." and exit code 1, when --game was given and no disc was found.
bool choose_session_disc(StartupRun& run);

// Commits the selected mods for the session's disc (a netplay session through netplay_commit_mods);
// false (exit code 1) with the reason on failure.
bool commit_session_mods(StartupRun& run);

// Which mod commit a netplay session runs: the title profile's plan (with the match's aspect), the
// own-view features without negotiation, else the host's plan from the match or the direct commit.
bool netplay_commit_mods(const std::filesystem::path& disc, std::string* error);

// Resets the mod-owned values and activates the selected mods for this session; false after an error
// that forbids the session (already reported).
bool activate_session_mods(StartupRun& run, bool netplay);

// The load acceleration a selected mod asked for (a wall multiplier of 0 or more), the last part of the
// activation.
void apply_mod_load_acceleration();

// --renderer, --window-title, --memcard-dir and the language win over the launcher's choices.
void apply_command_line_over_launcher(StartupRun& run);
