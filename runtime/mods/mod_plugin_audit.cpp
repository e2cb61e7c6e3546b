// Stand-in until the mod package manager lands: see mod_plugin_audit.h.
#include "mods/mod_plugin_audit.h"

namespace KivrelV4 {

ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>&) { return {}; }
std::vector<std::string> mod_registered_plugin_ids() { return {}; }

}  // namespace KivrelV4
