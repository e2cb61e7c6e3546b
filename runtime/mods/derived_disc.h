// Derived discs: a mod's delta applied by an outside decoder to the user's stock disc image.
#pragma once

#include <filesystem>
#include <string>

namespace KivrelV4 {

// The file that holds the raw data track of `image`: for a CUE sheet its first FILE entry, beside the sheet;
// any other image is its own raw file. Empty on failure, with the reason in `error`.
std::filesystem::path raw_image_path(const std::filesystem::path& image, std::string& error);

// `argument` quoted so that the Windows command-line parser gives it back unchanged; a text without blanks
// or double quotes is returned as it is.
std::wstring quote_windows_argument(const std::wstring& argument);

}  // namespace KivrelV4
