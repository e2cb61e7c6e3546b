// Verified media a mod resource names ("donor" media): bytes that must be exactly what the manifest
// declares before a plan may carry them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "psx_types.h"

namespace KivrelV4 {

// The largest verified media.
constexpr u64 kModMediaMaxBytes = 0x20000000;

// Loads the media at `path` in `format` and checks its size and SHA-256 (64 lower-case hexadecimal
// digits): "file" is the whole file, "n64-rom" a cartridge image brought to big-endian order, "psx-disc"
// the 2048-byte user data of a disc image's data track. True with `out` pointing at exactly `size`
// verified bytes; false with `out` empty and one message in `error` (when not null). Sizes are checked
// before anything is read, so a wrong file costs nothing. Defined in donor_media.cpp.
bool load_mod_media(const std::filesystem::path& path, const std::string& format, u64 size, const std::string& sha256,
                    std::shared_ptr<const std::vector<u8>>& out, std::string* error);

}  // namespace KivrelV4
