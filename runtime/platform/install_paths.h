// The executable's folder and the paths found from it: the installation's own files (bios.cfg, disc.cfg,
// settings.toml, bios/, mods/) live beside the executable and are never looked up relative to the current
// folder. Paths are UTF-8 throughout.
#pragma once

#include <filesystem>
#include <string>

// Folder that holds the running executable (from the process itself; then $APPIMAGE; then argument
// zero, which may be null or empty; then "."). Never empty, never cached.
std::filesystem::path exe_dir_from_argv(const char* argv0);

// Executable folder / `file_name`.
std::filesystem::path sidecar_cfg_path(const char* argv0, const char* file_name);

// An empty path stays empty; any other is resolved against the executable folder.
std::filesystem::path anchor_on_exe_dir(const char* argv0, const std::filesystem::path& path);

// The one path cached in the file `cache_name` ("bios.cfg" or "disc.cfg") where the program keeps it
// (platform/kept_files.h: beside the executable, or in the writable folder): its first line, anchored on
// the executable folder. Empty when the file is missing, unreadable or empty; what is at
// the path but cannot be read (a FIFO, a folder) is named on standard error and left as it is.
std::filesystem::path read_cached_path(const char* argv0, const char* cache_name);

// Stores `path` as the first and only line of `cache_name` where the program keeps it: relative to the
// executable folder when it lies inside it, otherwise as given. The file is replaced atomically. Returns
// false when it could not be written; callers may ignore that, a missing cache only costs a question.
bool write_cached_path(const char* argv0, const char* cache_name, const std::filesystem::path& path);

// The nearest folder at or above `start` (a folder, or a file whose folder is meant) that contains
// `relative`; empty when there is none up to the root.
std::filesystem::path find_upward(const std::filesystem::path& start, const std::filesystem::path& relative);

namespace KivrelV4 {

// Decided on the text alone: a path is absolute when it begins at the root.
bool host_path_is_absolute(const std::filesystem::path& path);

// An absolute path is returned unchanged (with `ec` cleared); a relative one is made absolute against the
// current folder, with any failure in `ec`.
std::filesystem::path host_absolute(const std::filesystem::path& path, std::error_code& ec);

// `path` when it is absolute, else base / path; a result that is still relative (a relative base) is made
// absolute against the current folder.
std::filesystem::path host_resolve(const std::filesystem::path& base, const std::filesystem::path& path);

// `path` relative to `folder` when it is an absolute path inside that folder (the folder itself gives
// "."); otherwise `path` unchanged. Never throws and reports nothing.
std::filesystem::path relative_to_folder(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace KivrelV4

// Texts for the host's wide-character interfaces. This host takes UTF-8 everywhere, so both are copies.
namespace psx_win_utf8 {

// The text itself; empty for null.
std::string from_utf8(const char* text);

// A list of NUL-terminated strings ended by an empty string (or null), returned whole and ending in two
// NUL characters.
std::string multi_sz_from_utf8(const char* list);

}  // namespace psx_win_utf8
