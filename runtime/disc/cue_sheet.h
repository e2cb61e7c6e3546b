// CUE sheets: the text files that describe a multi-file disc dump. The reader is tolerant: it never fails,
// a sheet it cannot open comes back with `ok` false, and lines it does not understand are skipped.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "psx_types.h"

namespace KivrelV4 {

struct CueFileRef {
    std::string name;            // as written in the sheet
    std::filesystem::path path;  // resolved against the sheet's folder
    bool is_binary = false;      // the FILE type is BINARY (any case)
    bool exists = false;         // `path` exists and is not a directory
};

// Positions are frames of 1/75 s from the start of the track's file.
struct CueTrackRef {
    i32 number = 0;
    bool is_audio = false;
    size_t file_index = 0;  // index into CueSheet::files of the FILE the track follows
    i32 index01 = 0;
    i32 index00 = 0;
    bool has_index00 = false;
    i32 pregap = 0;
    i32 postgap = 0;
    u32 sector_size = 0;  // 2048, 2336 or 2352; 0 when the track type does not say
};

struct CueSheet {
    bool ok = false;      // the file was opened, and every track number in it is 1 to 99
    std::string problem;  // why not, when it was not ("No such file or directory", "not a regular file (a FIFO)",
                          // "line 4: the track number 100 is outside 1 to 99")
    std::vector<CueFileRef> files;
    std::vector<CueTrackRef> tracks;  // in sheet order; only tracks that reached their INDEX 01

    // Opened, names a file, and every file is BINARY and exists.
    bool usable() const;
    bool has_non_binary_file() const;
    // File of the first data track; 0 when there is none.
    size_t data_file_index() const;
};

CueSheet parse_cue_sheet(const std::filesystem::path& path);

// Backslashes become '/'; a relative name is taken below `folder`. When that spelling does not exist, the
// first entry of its folder whose name matches ignoring case is taken instead.
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& folder, const std::string& name);

// `dotted_extension` is compared with the path's extension (dot included), ignoring case.
bool path_has_extension_ci(const std::filesystem::path& path, const char* dotted_extension);

}  // namespace KivrelV4
