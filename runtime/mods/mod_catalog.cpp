// The catalog of package versions in the mods folder: the scan of the bundled and installed roots, the
// move of the old "packages" layout into the installed root, developer features stripped, the
// quick-mod choices and the version a selection designates.
#include <algorithm>
#include <set>
#include <system_error>

#include "mods/mod_package_manager.h"
#include "mods/mod_selection.h"
#include "mods/mod_versions.h"

namespace fs = std::filesystem;

namespace KivrelV4 {

namespace {

bool is_folder(const fs::path& path)
{
    // The error code keeps this from throwing; a path that cannot be examined counts as no folder.
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool path_exists(const fs::path& path)
{
    // As above, a failed lookup reads as absent.
    std::error_code ec;
    return fs::exists(path, ec);
}

// Whether `path`, once every link is resolved, still lies in `root` (itself canonical). The scan never
// reads a package through a link that leaves the mods folder.
bool stays_inside(const fs::path& path, const fs::path& root)
{
    std::error_code ec;
    // Fails for a missing path, which then counts as outside. An empty root, left when the mods
    // folder itself could not be resolved, refuses everything.
    const fs::path real = fs::canonical(path, ec);
    if (ec || root.empty())
        return false;
    const fs::path relative = real.lexically_relative(root);
    // For the root /mods, /mods/installed/a gives "installed/a" and passes, while /other/a gives
    // "../other/a" and is refused. The comparison is purely textual, so both sides must already be
    // canonical.
    return !relative.empty() && *relative.begin() != ".." && !relative.is_absolute();
}

// The folders in `parent` (links followed), by name; the first listing error in `ec`, with what was
// listed before it.
std::vector<fs::path> sorted_folders(const fs::path& parent, std::error_code& ec)
{
    std::vector<fs::path> folders;
    fs::directory_iterator it(parent, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (is_folder(it->path()))
            folders.push_back(it->path());
    // Directory iteration has no defined order, so the names are sorted here.
    std::sort(folders.begin(), folders.end());
    return folders;
}

// Works on any list whose entries name their owner in a feature member.
template <typename List>
void remove_owned_by(List& list, const std::set<std::string>& features)
{
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& e) { return features.count(e.feature) != 0; }),
               list.end());
}

}  // namespace

// The result points into the catalog and is invalid after the next scan or set_root.
const ModPackage* find_selected(const ModCatalog& catalog, const std::string& package, const ModSelection& selection)
{
    const auto entry = catalog.find(package);
    if (entry == catalog.end() || entry->second.empty())
        return nullptr;
    // A chosen version that is not present gives null; there is no fallback to another one.
    if (!selection.version.empty()) {
        const auto version = entry->second.find(selection.version);
        return version == entry->second.end() ? nullptr : &version->second;
    }
    const ModPackage* best = nullptr;
    // Versions are compared as semver because text order would put 1.10.0 before 1.9.0. On a tie
    // the first one met stays.
    for (const auto& [version, candidate] : entry->second)
        if (!best || compare_semver(version, best->version) > 0)
            best = &candidate;
    return best;
}

bool strip_developer_features(ModPackage& package)
{
    // The ids are gathered first, because the owned lists are filtered after the features
    // themselves are gone.
    std::set<std::string> developer;
    for (const ModFeature& f : package.features)
        if (f.channel == ModChannel::developer)
            developer.insert(f.id);
    if (!developer.empty()) {
        package.features.erase(std::remove_if(package.features.begin(), package.features.end(),
                                              [&](const ModFeature& f) { return developer.count(f.id) != 0; }),
                               package.features.end());
        remove_owned_by(package.options, developer);
        remove_owned_by(package.constraints, developer);
        remove_owned_by(package.requirements, developer);
        remove_owned_by(package.patches, developer);
        remove_owned_by(package.overlays, developer);
        remove_owned_by(package.plugins, developer);
        remove_owned_by(package.resources, developer);
    }
    // False means that no feature is left, also for a package that declared none; the scan then
    // leaves the package out.
    return !package.features.empty();
}

// Forgets what belonged to the previous folders but reads nothing; the catalog stays empty until
// scan runs.
void ModPackageManager::set_root(fs::path mods_root, fs::path shipped)
{
    root = std::move(mods_root);
    shipped_root = std::move(shipped);
    state_kept = true;
    catalog.clear();
    selections.clear();
    sources.clear();
    generated_resource_defaults.clear();
}

bool ModPackageManager::scan(std::string* error)
{
    catalog.clear();
    scan_warnings.clear();
    // Comes after the warnings are cleared, so its own warning is kept, and before the roots are
    // read, so a moved package is found in this same scan.
    migrate_legacy_root();
    // The order of the roots matters. A later root replaces the same id and version from an
    // earlier one, and shadows_bundled can only be determined once the bundled packages are in the
    // catalog.
    if (!scan_root(bundled_root(), ModPackageOrigin::bundled, error))
        return false;
    if (!shipped_root.empty() && !scan_root(shipped_root / "installed", ModPackageOrigin::installed, error))
        return false;
    return scan_root(installed_root(), ModPackageOrigin::installed, error);
}

bool ModPackageManager::scan_root(const fs::path& packages_root, ModPackageOrigin origin, std::string* error)
{
    std::error_code ec;
    const fs::file_status status = fs::status(packages_root, ec);
    // A root that does not exist is an empty tree and no error.
    if (status.type() == fs::file_type::none || status.type() == fs::file_type::not_found)
        return true;
    // Each tree is checked against its own mods folder: the kept one or the installation's.
    std::error_code root_ec;
    // On failure this stays empty, and stays_inside then refuses each manifest of the tree.
    const fs::path real_root = fs::canonical(packages_root.parent_path(), root_ec);

    // Folders are visited in name order, so the warnings of one tree always come in the same order.
    ec.clear();
    for (const fs::path& package_folder : sorted_folders(packages_root, ec)) {
        const std::string package_id = package_folder.filename().string();
        for (const fs::path& version_folder : sorted_folders(package_folder, ec)) {
            const fs::path manifest = version_folder / "manifest.toml";
            if (!path_exists(manifest))
                continue;
            // Checked before the manifest is opened, so nothing is read through a link that leads
            // out.
            if (!stays_inside(manifest, real_root)) {
                scan_warnings.push_back(manifest.string() + ": package folder links outside the mods root");
                continue;
            }
            ModPackage package;
            std::string reason;
            if (!read_manifest(manifest, package, &reason)) {
                scan_warnings.push_back(reason);  // the reader's message starts with the manifest path
                continue;
            }
            // The folder names must repeat the manifest: foo/1.2.0 has to declare id foo and
            // version 1.2.0. Otherwise the catalog key would not lead back to the folder.
            if (package.id != package_id || package.version != version_folder.filename().string()) {
                scan_warnings.push_back(manifest.string() + ": package path does not match manifest id/version");
                continue;
            }
            // Excluded packages are dropped without a warning, as are those below that hold only
            // developer features.
            if (std::find(excluded_package_ids.begin(), excluded_package_ids.end(), package.id) !=
                excluded_package_ids.end())
                continue;
            if (!allow_developer_features && !strip_developer_features(package))
                continue;
            package.origin = origin;
            package.shadows_bundled = false;
            if (origin == ModPackageOrigin::installed) {
                const auto known = catalog.find(package.id);
                // Any bundled version of the same id counts: an installed 2.0.0 shadows a bundled
                // 1.0.0.
                if (known != catalog.end())
                    for (const auto& [version, other] : known->second)
                        if (other.origin == ModPackageOrigin::bundled)
                            package.shadows_bundled = true;
            }
            // Copied out first, because the package is moved into the slot these two strings
            // select.
            const std::string id = package.id;
            const std::string version = package.version;
            catalog[id][version] = std::move(package);
        }
        // A package folder that cannot be listed ends the scan at the next package.
        if (ec)
            break;
    }
    if (ec) {
        if (error)
            *error = "cannot scan packages: " + ec.message();
        // What was read before the error stays in the catalog.
        return false;
    }
    return true;
}

void ModPackageManager::migrate_legacy_root()
{
    const fs::path legacy = root / "packages";
    if (!path_exists(legacy))
        return;
    const fs::path installed = installed_root();
    size_t failures = 0;
    std::error_code ec;
    // Each listing is taken whole before anything in it moves.
    for (const fs::path& package_folder : sorted_folders(legacy, ec)) {
        const fs::path id = package_folder.filename();
        const std::vector<fs::path> versions = sorted_folders(package_folder, ec);
        // A listing error stops the migration, since versions that were not listed would be lost
        // when the old folder is deleted.
        if (ec)
            break;
        for (const fs::path& from : versions) {
            const fs::path version = from.filename();
            std::error_code ignored;
            // A version already known to either root wins, and the old copy is deleted rather than
            // merged.
            if (path_exists(bundled_root() / id / version) || path_exists(installed / id / version)) {
                fs::remove_all(from, ignored);
                continue;
            }
            std::error_code step;
            fs::create_directories(installed / id, step);
            if (step) {
                failures++;
                continue;
            }
            // A rename cannot cross file systems, so a failure here falls back to copying and then
            // deleting the source.
            fs::rename(from, installed / id / version, step);
            if (!step)
                continue;
            step.clear();
            fs::copy(from, installed / id / version, fs::copy_options::recursive, step);
            if (step) {
                failures++;
                // A partial copy must go. The next migration would take it for an installed
                // version and delete the intact source.
                fs::remove_all(installed / id / version, ignored);
                continue;
            }
            fs::remove_all(from, ignored);
        }
    }
    // After any failure the old folder stays, and the next scan tries again with what is left in
    // it.
    if (failures != 0 || ec) {
        scan_warnings.push_back(legacy.string() + ": could not migrate " + std::to_string(failures) +
                                " package version(s) to " + installed.string() + "; the old catalog was left in place");
        return;
    }
    std::error_code ignored;
    // Removes the whole old folder, including loose files that were never part of a package.
    fs::remove_all(legacy, ignored);
}

bool ModPackageManager::quick_visible(const std::string& package, const std::string& feature) const
{
    // A stored choice beats the manifest's default, and false is a choice as well. Without one, an
    // unknown feature is not shown.
    const auto stored = quick_visibility.find(package + "/" + feature);
    if (stored != quick_visibility.end())
        return stored->second;
    const ModFeature* f = selected_feature(package, feature);
    return f && f->quick;
}

bool ModPackageManager::set_quick_visible(const std::string& package, const std::string& feature, bool visible,
                                          std::string* error)
{
    if (!selected_feature(package, feature)) {
        if (error)
            *error = "unknown feature: " + package + "/" + feature;
        return false;
    }
    // Kept so that a failed save can be undone and memory does not show a choice that was never
    // stored.
    std::map<std::string, bool> previous = quick_visibility;
    quick_visibility[package + "/" + feature] = visible;
    if (!save_state(error)) {
        quick_visibility = std::move(previous);
        return false;
    }
    return true;
}

// Looks only in the selected version, so a feature that exists just in another version gives null.
const ModFeature* ModPackageManager::selected_feature(const std::string& package, const std::string& feature) const
{
    const ModPackage* p = selected_package(package);
    return p ? find_feature(*p, feature) : nullptr;
}

}  // namespace KivrelV4
