// BIOS files by model: the model token of a file's name, and the file a path means when it is no file
// itself (one with the same token beside it, or in its folder's "bios" subfolder). The BIOS profiles
// resolve their image this way, and start-up's BIOS choice (startup/bios_resolution.h) starts from it.
#pragma once

#include <filesystem>
#include <string>

namespace KivrelV4 {
// The path itself when it is a file; otherwise the first regular file in its folder, then in its
// folder's "bios" subfolder, whose model token matches.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& path);
// The file stem after its last '-', upper-cased ("SCPH-1001" -> "1001", "scph1001" -> "SCPH1001").
std::string bios_model_token(const std::filesystem::path& path);
// A ".bin" or ".rom" file (any case) whose model token is `token`.
bool bios_name_matches(const std::filesystem::path& file, const std::string& token);
}  // namespace KivrelV4
