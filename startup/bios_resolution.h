// Choosing the BIOS image. The program's code was compiled against particular images: the one that
// ships with the game and possibly retail ones (compiled in, or buildable into a BIOS module). Before a
// session starts a BIOS file is found, proven to be one of those images by size and CRC-32, and the
// matching back end is made active.
#pragma once

#include <filesystem>
#include <string>

#include "config/bios_rom_names.h"
#include "psx_bios.h"

// The BIOS file a user's path means: the path itself when it exists, else a file with the same model
// token beside it, else the path found from the executable folder and the folders above it. Empty for
// an empty input.
std::filesystem::path resolve_bios_path(const char* user_path, const char* argv0);

// A usable retail BIOS in the executable folder or a folder above it ("bios", the folder itself,
// "system", "firmware", "kivrel/bios", "kivrel-v4/bios"), in canonical form; empty when there is none.
std::filesystem::path discover_retail_bios_near(const char* argv0);

// The registered back end whose image has this file's size and CRC-32, or null. The CRC and the length
// are stored when the file could be read.
const PsxBiosBackend* bios_backend_for_file(const std::filesystem::path& path, u32* crc = nullptr,
                                            u64* length = nullptr);
// The images this build accepts, for messages: "SCPH-1001 (512 KB), SCPH-5500 (512 KB, built on first use)".
std::string bios_accepted_images();
// True when a back end for this file is now active; otherwise a notice has said why.
bool validate_bios_for_launch(const std::filesystem::path& path);
// The BIOS file to load, with its back end active; empty when the session cannot start (a notice has
// said why). `explicit_choice` means the command line or the settings named `requested`.
std::filesystem::path resolve_bios_for_runtime(const char* requested, const char* argv0, bool explicit_choice);

// `path` itself when it exists; otherwise the entry of its folder whose name equals its file name without
// regard to ASCII case ("bios/videdozu.bin" finds "bios/VideDOZU.BIN"); `path` when there is none.
std::filesystem::path find_file_ignoring_case(const std::filesystem::path& path);

// The file name users are told to look for: "SCPH1001.BIN".
const char* psx_expected_bios_label();
