// Turns the file a user picked into the image to mount: a bare track BIN becomes the CUE sheet that owns
// it (so CD audio tracks are there), and a CUE sheet whose files are missing falls back to a BIN beside it.
// Only the file system is consulted; no image is opened. `message` explains any substitution or problem.
#pragma once

#include <filesystem>
#include <string>

namespace KivrelV4 {

struct DiscPathResolution {
    std::filesystem::path requested;   // the picked path made absolute
    std::filesystem::path mount_path;  // what the image reader opens
    std::filesystem::path data_path;   // the one file holding the data track
    bool mounts_cue = false;           // mount_path is a usable CUE sheet
    bool owning_cue = false;           // a bare binary file was replaced by the sheet that owns it
    bool cue_fallback = false;         // an unusable sheet was replaced by a binary file
    std::string message;               // for the user; empty when nothing needs saying
};

DiscPathResolution resolve_disc_path(const std::filesystem::path& path);

}  // namespace KivrelV4
