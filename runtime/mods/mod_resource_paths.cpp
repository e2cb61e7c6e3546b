// The paths of features' resources: the user's choice (per feature, or per shared source for every
// package that names it), the package's own default and the default the runtime generates.
#include "mods/mod_resource_paths.h"

#include <system_error>

#include "mods/mod_package_manager.h"

namespace fs = std::filesystem;

namespace KivrelV4 {

namespace {

// Both spellings mean a directory; any other format is treated as a single file.
bool names_folder(const ModResource& resource) { return resource.format == "folder" || resource.format == "directory"; }

// `status` follows links, so a link to a folder counts as a folder. A missing or unreadable path
// matches neither type and gives false without throwing.
bool is_expected_kind(const fs::path& path, const ModResource& resource)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return names_folder(resource) ? status.type() == fs::file_type::directory : status.type() == fs::file_type::regular;
}

}  // namespace

// An unknown or legacy feature gets an empty path, even when a generated default was passed in.
fs::path effective_resource_path(const ModPackage& package, const ModSelection& selection, const std::string& feature,
                                 const std::string& resource, const fs::path& generated_default)
{
    const ModFeature* f = find_feature(package, feature);
    if (!f || f->legacy)
        return {};
    // A choice stored as an empty string counts as no choice and falls through to the defaults.
    if (const ModFeatureSelection* stored = find_feature_selection(package, selection, feature)) {
        const auto chosen = stored->resources.find(resource);
        if (chosen != stored->resources.end() && !chosen->second.empty())
            return fs::path(chosen->second);
    }
    const ModResource* r = find_resource(package, feature, resource);
    // Once the package names a default, that default decides: if it is missing, of the wrong kind
    // or outside the package, the result is empty and the generated default is not tried.
    if (r && !r->default_path.empty() && !package.root.empty()) {
        const fs::path candidate = package.root / fs::path(r->default_path);
        if (!is_expected_kind(candidate, *r))
            return {};
        std::error_code ec;
        const fs::path real = fs::canonical(candidate, ec);
        if (ec)
            return {};
        // The root is resolved too, since it may itself be reached through a link; comparing a
        // resolved path with an unresolved root would reject the package's own files.
        const fs::path real_root = fs::canonical(package.root, ec);
        if (ec)
            return {};
        // A default reached through a link that leaves the package is not the package's own file.
        const fs::path relative = real.lexically_relative(real_root);
        // With the root at /mods/a, /mods/a/tex gives "tex" and passes, while /mods/b/tex gives
        // "../b/tex" and is refused. The empty test comes first because `begin()` of an empty path
        // must not be dereferenced.
        if (relative.empty() || relative.is_absolute() || *relative.begin() == "..")
            return {};
        return candidate;
    }
    return generated_default;
}

// The path's kind is checked only here, when it is chosen; later lookups return the stored path as
// it is.
bool ModPackageManager::set_feature_resource_path(const std::string& package, const std::string& feature,
                                                  const std::string& resource, const fs::path& path, std::string* error)
{
    const ModPackage* p = selected_package(package);
    const ModFeature* f = p ? find_feature(*p, feature) : nullptr;
    const ModResource* r = f ? find_resource(*p, feature, resource) : nullptr;
    // A found resource implies a found feature, so `f` is not null when `legacy` is read.
    if (!r || f->legacy)
        return mod_fail(error, "unknown feature resource");
    if (path.empty())
        return mod_fail(error, "resource path is empty");
    if (!is_expected_kind(path, *r))
        return mod_fail(error, names_folder(*r) ? "selected resource path is not a directory"
                                                : "selected resource path is not a file");
    // A private resource is stored under its feature, creating the entries on the way. A shared
    // one is stored once by source name, so the choice applies to every package that names that
    // source.
    if (r->shared_source.empty())
        selections[package].features[feature].resources[resource] = path.string();
    else
        sources[r->shared_source] = path;
    return true;
}

bool ModPackageManager::set_generated_feature_resource_default(const std::string& package, const std::string& feature,
                                                               const std::string& resource, const fs::path& relative,
                                                               std::string* error)
{
    const ModPackage* p = selected_package(package);
    const ModResource* r = p ? find_resource(*p, feature, resource) : nullptr;
    // The root name is tested as well as the root directory because on Windows "C:x" has a drive
    // but no root directory, and would not stay under the mods root when joined.
    if (!r || !r->shared_source.empty() || relative.empty() || relative.has_root_name() ||
        relative.has_root_directory())
        return mod_fail(error, "invalid generated resource default");
    // Checked element by element, so "a/../b" is refused although it would end up inside. A
    // trailing slash yields an empty last element and is refused too.
    for (const fs::path& element : relative)
        if (element.empty() || element == "." || element == "..")
            return mod_fail(error, "generated resource default must stay relative to mods root");
    std::error_code ec;
    // Made absolute so that a later change of working directory does not move it. The path need
    // not exist yet.
    const fs::path absolute = fs::absolute(root / relative, ec);
    if (ec)
        return mod_fail(error, ec.message());
    generated_resource_defaults[{package, feature, resource}] = absolute;
    return true;
}

fs::path ModPackageManager::generated_resource_default(const std::string& package, const std::string& feature,
                                                       const std::string& resource) const
{
    const auto it = generated_resource_defaults.find({package, feature, resource});
    return it == generated_resource_defaults.end() ? fs::path() : it->second;
}

// For a shared source the user's binding wins; without one, the first package in catalog order
// that yields a path for the same source supplies it.
fs::path ModPackageManager::feature_resource_path(const std::string& package, const std::string& feature,
                                                  const std::string& resource) const
{
    const ModPackage* p = selected_package(package);
    if (!p)
        return {};
    const ModResource* r = find_resource(*p, feature, resource);
    if (r && !r->shared_source.empty()) {
        const auto bound = sources.find(r->shared_source);
        if (bound != sources.end())
            return bound->second;
        for (const auto& [id, versions] : catalog) {
            const auto chosen = selections.find(id);
            // Only packages with a selection entry are asked, each in its selected version. That
            // applies to the requesting package too.
            const ModPackage* q = chosen == selections.end() ? nullptr : find_selected(catalog, id, chosen->second);
            if (!q)
                continue;
            for (const ModResource& other : q->resources) {
                if (other.shared_source != r->shared_source)
                    continue;
                // Looks the resource up under the other package's own feature and resource ids,
                // which may differ from those asked for; only the source name has to match.
                fs::path found = effective_resource_path(*q, chosen->second, other.feature, other.id,
                                                         generated_resource_default(id, other.feature, other.id));
                if (!found.empty())
                    return found;
            }
        }
        return {};
    }
    return effective_resource_path(*p, mod_selection_or_empty(selections, package), feature, resource,
                                   generated_resource_default(package, feature, resource));
}

}  // namespace KivrelV4
