// The audit of the registered mod plug-ins against the manifests that declare them: a plug-in that no
// manifest declares can never run, since a plan activates only plug-ins a selected package names.
#pragma once

#include <string>
#include <vector>

#include "psx_types.h"

namespace KivrelV4 {

struct ModPluginAudit {
    std::vector<std::string> undeclared;  // registered, named by no manifest read; in id order
    std::vector<std::string> declared;    // named by the manifests read; distinct, in id order
    std::vector<std::string> errors;      // manifests that failed to read, folders that could not be walked
    u64 manifests = 0;                    // read successfully
};

// Reads every file named exactly "manifest.toml" at any depth below each folder (links to folders are
// not followed). Never fails as a whole: each problem is one entry of `errors`.
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& folders);

}  // namespace KivrelV4
