// Applying game.toml to the running system, once, on the main thread, before the user settings, the
// launcher and the session exist: session values for the later phases, the video and presentation
// defaults, and the switches of the CPU core, the serial port and the mod runtime. The game
// configuration record is discarded afterwards; nothing keeps a reference to it.
#pragma once

#include <string>
#include <vector>

#include "startup/run_state.h"

// Loads run.game_config_path and applies it. On any fault prints "kivrel: failed to load --game %s: %s",
// sets the exit code to 1 and returns false.
bool apply_game_config(StartupRun& run);

// Gives the dirty-RAM interpreter a reference copy of the game's text as it lies in RAM. When the game
// text's tables carry the words they were compiled from, those are the reference, and the booted program
// (as found below) is reported as matching them or not. Otherwise the reference comes from the program
// file when it is longer than its 2,048-byte header, else from the disc's boot file (the program's
// name, or the one SYSTEM.CNF names). Reports on standard output either way.
void arm_text_image_guard(const std::string& program_file, u32 load_address, const std::string& disc_path);

// The `size` bytes of main RAM at `address` (modulo the active RAM size) as a little-endian value; 0
// without RAM or for size 0. The guest-cycle-scale gate reads its conditions through it.
u32 gcs_gate_read_ram(u32 address, u32 size);

// The boot file SYSTEM.CNF names ("BOOT = cdrom:\SLUS_123.45;1" gives "SLUS_123.45"); empty when none.
std::string boot_file_from_system_cnf(const std::string& text);

// The booted program's whole EXE file (header included): the local program file when it holds text past
// its 2,048-byte header, else the disc's boot file (the program's name, or the one SYSTEM.CNF names), at
// most 8 MiB of text. `origin` says which ("local EXE", "disc NAME"). False when neither holds any text.
bool read_boot_program(const std::string& program_file, const std::string& disc_path, std::vector<u8>* exe,
                       std::string* origin);
