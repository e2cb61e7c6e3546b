// The game panel's pictures: a folder per game under an artwork root holds its cover and disc images, listed
// front cover first, then the back, then disc art, then the rest; and the "file:" address of a folder, which
// the desktop opens for the mod pages.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace launcher_artwork {

// The image files of one game in display order; empty when none was found or the folder could not be read.
using Catalog = std::vector<std::filesystem::path>;

// Images larger than this are left out before anything reads them.
inline constexpr unsigned long long k_max_image_bytes = 32ull << 20;

// The artwork root for a base folder: "artwork" inside it (the parent when the base ends in a separator).
std::filesystem::path root(std::filesystem::path base);
// The normalised absolute folder of a game, or an empty path when the id is not 1 to 64 letters, digits, "-",
// "." or "_" not beginning with ".". Throws when the working folder cannot be read.
std::filesystem::path folder(const std::filesystem::path& root, const std::string& game_id);
// The game's PNG, JPEG and TGA files of at most 32 MiB, links and folders left out, sorted by `rank` and
// then by full path. Never throws.
Catalog scan(const std::filesystem::path& root, const std::string& game_id);
// 0 when the file name holds "front", 1 "back", 2 "disc", else 3 (ASCII case ignored).
int rank(const std::filesystem::path& file);

}  // namespace launcher_artwork

// A folder's "file:" address. False with the reason in `error` when the folder is missing or not a folder.
bool launcher_directory_url(const char* folder, std::string& url, std::string& error);
// The address of a folder path, every byte but letters, digits and "-._~/" percent-encoded.
std::string launcher_directory_path_url(const std::filesystem::path& folder);
