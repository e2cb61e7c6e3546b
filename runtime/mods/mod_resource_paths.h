// Which path a feature's resource uses: the user's choice, else the package's own default file or
// folder (only while it stays inside the package once links are resolved), else the generated default.
#pragma once

#include <filesystem>
#include <string>

#include "mods/mod_selection.h"

namespace KivrelV4 {

// An empty path when there is none. The user's choice is not checked against the disk; the package
// default is.
std::filesystem::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                              const std::string& feature, const std::string& resource,
                                              const std::filesystem::path& generated_default);

}  // namespace KivrelV4
