// The mod package manager: the packages found in the mods folder, the user's choices among them and the
// plan they resolve to. What exists so far is the manifest reader.
#pragma once

#include <filesystem>
#include <string>

#include "mods/mod_package.h"

namespace KivrelV4 {

class ModPackageManager {
public:
    // Reads one manifest.toml into `out` and checks all of it. False on the first fault, with
    // "<manifest path>: <what is wrong>" in `error` (when not null); `out` is then to be discarded.
    // Payload files are read only inside the manifest's folder.
    static bool read_manifest(const std::filesystem::path& manifest, ModPackage& out, std::string* error);
};

}  // namespace KivrelV4
