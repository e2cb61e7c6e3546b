// Derived discs: a mod's delta applied by an outside decoder to the user's stock disc image.
#pragma once

#include <filesystem>
#include <string>

#include "mods/mod_plan.h"

namespace KivrelV4 {

// The file that holds the raw data track of `image`: for a CUE sheet its first FILE entry, beside the sheet;
// any other image is its own raw file. Empty on failure, with the reason in `error`.
std::filesystem::path raw_image_path(const std::filesystem::path& image, std::string& error);

// True when `file` is a regular file of the size `disc` promises. A cached derived disc is reused on this
// check alone, so that start-up does not hash hundreds of megabytes each time; its digest is checked once,
// right after it was decoded.
bool valid_cached_disc(const std::filesystem::path& file, const ModResolution::DerivedDisc& disc);

// `argument` quoted so that the Windows command-line parser gives it back unchanged; a text without blanks
// or double quotes is returned as it is.
std::wstring quote_windows_argument(const std::wstring& argument);

}  // namespace KivrelV4
