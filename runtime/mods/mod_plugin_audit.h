// The audit of registered mod plug-ins against the manifests that declare them.
// Stand-in until the mod package manager lands: no manifest is read and no plug-in is registered, so an
// audit finds nothing to report.
#pragma once

#include <string>
#include <vector>

namespace KivrelV4 {

struct ModPluginAudit {
    std::vector<std::string> undeclared_ids;  // named by no manifest, yet registered
    std::vector<std::string> declared_ids;
    std::vector<std::string> manifest_errors;
    size_t manifests_read = 0;
};

// Reads every "manifest.toml" below each folder.
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& folders);
// The registered plug-ins that provide at least one callback or hook.
std::vector<std::string> mod_registered_plugin_ids();

}  // namespace KivrelV4
