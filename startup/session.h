// Building the emulated console for the session and starting the guest: the BIOS image and its back
// end, guest memory, the renderer, the devices, the disc with its roster and tray hook, the memory
// cards, the host side, the CPU context at the reset vector and the BIOS high-level-emulation plan.
#pragma once

#include <filesystem>
#include <string>

#include "frontend/present/video_state.h"
#include "psx_cpu.h"
#include "startup/run_state.h"

// The session's video and presentation record: start-up's phases write it in their order (game.toml,
// settings.toml with the launcher, the command line, the switches) and the session build reads it. It is
// handed to the front end (video_state_set) during static initialisation, before anything runs, so every
// program that links start-up has this one record.
extern SessionVideoState g_session_video;

// Builds the session into `cpu`. False, with the exit code set to 1 and the reason reported, when the
// session cannot start.
bool session_build(StartupRun& run, CPUState* cpu);

// Runs the guest under the scheduler from the context's next PC until the guest exits or the session
// is torn down (a return to the lobby of a netplay match, which this system never starts).
void session_run_guest(CPUState* cpu);

// What the disc tray's host hook works on: the run's disc values and settings.toml beside the executable.
struct DiscTrayHookContext {
    i32* run_selected_disc;
    std::string* mounted_disc;
    std::filesystem::path* run_disc_path;
    std::filesystem::path settings_path;
};
// Called by the disc tray after it switched to another roster disc: notes the disc in the run and in
// settings.toml (a file with a syntax error is left alone) and shows "Disc %d inserted".
void on_disc_inserted(void* context, int disc_number, const char* path);

// The mounted roster disc, as the mod runtime asks for it.
const char* current_disc_path();
int current_disc_number();

// The debug server's port: PSX_DEBUG_PORT when set (1..65535 as a whole decimal number, or "auto" for
// kDebugServerAnyPort), else `configured` ([runtime] debug_port); 0 for no server. Any other text is
// refused with a message naming it: 0, and *refused set.
int debug_port_choice(const char* text, u16 configured, bool* refused);
// The PSX_LOAD_SLOT request: a slot 0..11 written as a whole decimal number; -1 with the reason printed
// otherwise (null or empty: -1, silently).
int parse_load_slot(const char* text);
// PSX_PARITY_WATCH: comma-separated base-0 numbers, empty items skipped, at most six; returns the count.
int parity_watch_list_parse(const char* list, u32 out[6]);
