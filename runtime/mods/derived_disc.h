// Derived discs: a mod's delta applied by an outside decoder to the user's stock disc image.
#pragma once

#include <filesystem>
#include <string>

#include "mods/mod_plan.h"

namespace KivrelV4 {

// The file that holds the raw data track of `image`: for a CUE sheet its first FILE entry, beside the sheet;
// any other image is its own raw file. Empty on failure, with the reason in `error`.
std::filesystem::path raw_image_path(const std::filesystem::path& image, std::string& error);

// Whether the image is a CHD (by its extension, in any letter case): read through its decoder, never as bytes.
bool disc_image_is_chd(const std::filesystem::path& image);

// True when `file` is a regular file of the size `disc` promises.
bool valid_cached_disc(const std::filesystem::path& file, const ModResolution::DerivedDisc& disc);
// The size, then the SHA-256 the image had when it was built (the one the package promises): a cached image
// is mounted only on this check.
bool cached_disc_intact(const std::filesystem::path& file, const ModResolution::DerivedDisc& disc);

// `argument` quoted so that the Windows command-line parser gives it back unchanged; a text without blanks
// or double quotes is returned as it is.
std::wstring quote_windows_argument(const std::wstring& argument);

// The decoder program: KIVREL_XDELTA3 when set and not empty, else "xdelta3" beside the mods folder, else
// the system's installed one (its fixed install path, never a PATH search).
std::filesystem::path derived_disc_decoder(const std::filesystem::path& mods_root);

// Decodes the VCDIFF delta `patch` against `source` into `output` (replaced) with the outside decoder,
// started from an argument vector with absolute paths and ended with its process group when it runs past
// `timeout_ms`. False with the reason in `error`.
bool run_xdelta_decode(const std::filesystem::path& decoder, const std::filesystem::path& source,
                       const std::filesystem::path& patch, const std::filesystem::path& output, std::string& error,
                       long timeout_ms = 30 * 60 * 1000);

// The derived disc of a plan, from the cache ("cache"/"<fingerprint>.bin" in the mods folder) when an
// intact file is there, else decoded from `stock_disc` into a work file, checked by size and SHA-256 and
// published by one rename. The cache then keeps this image and the one used before it; older images are
// removed. `package_root` is the folder the patch must lie in. Empty on failure, with the reason in
// `error`; an older cached file then stays as it was.
std::filesystem::path build_or_reuse_derived_disc(const std::filesystem::path& mods_root,
                                                  const std::filesystem::path& stock_disc,
                                                  const std::string& fingerprint,
                                                  const std::filesystem::path& package_root,
                                                  const ModResolution::DerivedDisc& disc, std::string& error);

}  // namespace KivrelV4
