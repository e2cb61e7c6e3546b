/*
 * Walks the given folders for manifests, collects the plug-in ids they declare in a set, then
 * compares the registry's ids with that set. Because the set is distinct and ordered and the
 * registry hands its ids over in order, both result lists come out sorted without a sort. A
 * problem in one folder or manifest becomes an error entry, and the rest is still audited.
 */
#include "mods/mod_plugin_audit.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "mods/mod_package_manager.h"
#include "mods/mod_plugin_registry.h"

namespace fs = std::filesystem;

namespace KivrelV4 {

ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& folders)
{
    ModPluginAudit audit;
    std::set<std::string> declared;
    for (const std::string& folder : folders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            audit.errors.push_back(folder + ": not a directory");
            continue;
        }
        ec.clear();
        fs::recursive_directory_iterator walk(folder, ec);
        // An error from the constructor or from increment ends this folder's walk only; the
        // manifests read before it still count.
        for (; !ec && walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
            if (walk->path().filename() != "manifest.toml")
                continue;
            std::error_code type;
            const bool regular = fs::is_regular_file(walk->path(), type);
            if (type) {
                // Moved into `ec` so that the report after the loop carries it.
                ec = type;
                break;
            }
            if (!regular)
                continue;
            ModPackage package;
            std::string error;
            if (!ModPackageManager::read_manifest(walk->path(), package, &error)) {
                audit.errors.push_back(error);  // the reader's message starts with the manifest path
                continue;
            }
            audit.manifests++;
            for (const ModPlugin& plugin : package.plugins)
                declared.insert(plugin.id);
        }
        if (ec)
            audit.errors.push_back(folder + ": " + ec.message());
    }
    audit.declared.assign(declared.begin(), declared.end());
    for (const std::string& id : mod_registered_plugin_ids())
        if (!declared.count(id))
            audit.undeclared.push_back(id);
    return audit;
}

}  // namespace KivrelV4
