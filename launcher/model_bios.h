// The BIOS the game starts with (the empty path: the project's own image, VideDOZU): its status, the
// user's choice, a retail image staged for preparation and reverted when that fails; the rules of the
// set-up wizard and of Play; and the set-up files ("rom.cfg", "disc.cfg", "bios.cfg") that remember the
// chosen media and BIOS for the next start.
#pragma once

#include <string>

#include "launcher/launcher_model.h"

// BIOS status and choice.
void launcher_model_refresh_bios_status(LauncherModel* model);
bool launcher_model_bios_applies(const LauncherModel* model);
bool launcher_model_bios_missing(const LauncherModel* model);
// Adopts a path without checking it (absent: the empty path), refreshes the status and writes the
// set-up files.
void launcher_model_set_bios_path(LauncherModel* model, const char* path);
// The user's choice: adopted when usable (or empty), refused with the reason, or staged when it needs
// preparing: outside the wizard it waits for `launcher_model_bios_confirm_accept`.
void launcher_model_request_bios_path(LauncherModel* model, const char* path);
void launcher_model_bios_confirm_accept(LauncherModel* model);
void launcher_model_bios_confirm_cancel(LauncherModel* model);
bool launcher_model_bios_blocks_play(const LauncherModel* model);
void launcher_model_bios_play_prompt(LauncherModel* model);
void launcher_model_bios_play_use_videdozu(LauncherModel* model);
void launcher_model_bios_play_generate(LauncherModel* model);
void launcher_model_bios_play_cancel(LauncherModel* model);
bool launcher_model_bios_prepare_available(const LauncherModel* model);
const char* launcher_model_bios_prepare_title(const LauncherModel* model);
const char* launcher_model_bios_prepare_note(const LauncherModel* model);
const char* launcher_model_bios_prepare_button(const LauncherModel* model);
// The failed preparation's dialog is closed; Settings still says why that BIOS is not in use.
void launcher_model_bios_prepare_failed_close(LauncherModel* model);
// Starts what the chosen BIOS needs: its preparation, or the disc preparation that generates it into the
// build; reverts a staged BIOS when nothing can start.
void lm_bios_kick_generate(LauncherModel* model);
void lm_bios_revert_uncommitted(LauncherModel* model);

// Set-up and launch rules.
bool launcher_model_setup_media_confirm_only(const LauncherModel* model);
bool launcher_model_setup_needs_bios_regen(const LauncherModel* model);
// Why a BIOS regeneration cannot start now ("Locate every disc of the set first", ...), or null.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* model);
bool launcher_model_can_start_bios_regen(const LauncherModel* model);
void launcher_model_setup_start_bios_regen(LauncherModel* model);
bool launcher_model_can_finish_setup(const LauncherModel* model);
void launcher_model_finish_setup(LauncherModel* model);
bool launcher_model_can_open_mods(const LauncherModel* model);
bool launcher_model_can_launch(const LauncherModel* model);
bool launcher_model_netplay_disc_ok(const LauncherModel* model);

// Writes the set-up files in the working folder, beside the executable and beside the build output (each
// replaced atomically; a file with no value is removed) unless the game keeps them itself, then tells the
// game. False, with the reason in `error_text`, when a file could not be written or removed.
bool lm_persist_setup_sidecars(LauncherModel* model);
// Writes "<value>\n" to `name` in `folder` (absent: the working folder), or removes it for an absent or
// empty value. False with the reason in `error` when that failed.
bool lm_write_sidecar_in_dir(const char* folder, const char* name, const char* value, std::string* error);
