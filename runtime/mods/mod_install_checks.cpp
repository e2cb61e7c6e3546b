// The install checks: what keeps an installed package from running for this game, found when it is
// installed (and again whenever the catalog or the selection changes) rather than at the first PLAY, every
// problem at once, each in words that say what to do.
#include "mods/mod_package_manager.h"
#include "mods/mod_versions.h"

namespace KivrelV4 {

namespace {

// The list follows the map's key order, which is plain string order and not version order: with
// "1.9.0" and "1.10.0" installed the text reads "1.10.0, 1.9.0". An empty map gives an empty text.
std::string installed_versions(const std::map<std::string, ModPackage>& versions)
{
    std::string text;
    for (const auto& [version, package] : versions) {
        (void)package;
        text += (text.empty() ? "" : ", ") + version;
    }
    return text;
}

// An empty map gives false, the same answer as versions that are all out of range, so
// package_problems tests for an empty map first to word the two cases differently.
bool any_version_satisfies(const std::map<std::string, ModPackage>& versions, const std::string& range)
{
    for (const auto& [version, package] : versions) {
        (void)package;
        if (version_satisfies(version, range))
            return true;
    }
    return false;
}

// The result is a reference, either into `package` or to the `feature` argument itself when the
// feature is unknown or has no name. Both must outlive the use; a temporary string passed as
// `feature` would leave it dangling.
const std::string& feature_name(const ModPackage& package, const std::string& feature)
{
    const ModFeature* f = find_feature(package, feature);
    return f && !f->name.empty() ? f->name : feature;
}

}  // namespace

// Builds the list without storing it; check_packages puts it into the package. A problem with an
// empty feature concerns the whole package, while one that names a feature counts in
// blocking_packages only while that feature is on.
std::vector<ModPackageProblem> ModPackageManager::package_problems(const ModPackage& p,
                                                                   const std::string& game_id) const
{
    std::vector<ModPackageProblem> problems;
    auto add = [&problems](const std::string& feature, std::string message) {
        problems.push_back({feature, std::move(message), {}, {}, {}});
    };
    // Without a game id to compare with, or without targets in the package, there is nothing to
    // judge and the package counts as fitting.
    if (!game_id.empty() && !p.targets.empty()) {
        std::string games;
        bool ours = false;
        for (const ModTarget& t : p.targets) {
            ours = ours || t.game_id == game_id || t.game_id == "*";
            if (games.find(t.game_id) == std::string::npos)
                games += (games.empty() ? "" : ", ") + t.game_id;
        }
        if (!ours)
            add("", "This package is made for " + games + ", not for this game (" + game_id +
                        "); it never runs here. Remove it on the Installed page.");
    }
    for (const ModRequirement& r : p.dependencies) {
        const auto versions = catalog.find(r.id);
        if (versions == catalog.end() || versions->second.empty())
            add("", "Needs the package " + r.id + " (" + r.version + "), which is not installed. Install it first.");
        else if (!any_version_satisfies(versions->second, r.version))
            add("", "Needs " + r.id + " " + r.version + ", but only " + installed_versions(versions->second) +
                        " is installed. Install a matching version.");
    }
    // Unlike the dependencies above, each of these belongs to one feature, so the problem is filed
    // under that feature and leaves the package's other features unblocked.
    for (const ModFeatureRequirement& r : p.requirements) {
        const size_t before = problems.size();
        const std::string what = "\"" + feature_name(p, r.feature) + "\" needs " + r.package + "/" +
                                 r.requires_feature + " (" + r.version + ")";
        const auto versions = catalog.find(r.package);
        if (versions == catalog.end() || versions->second.empty()) {
            add(r.feature, what + ", and " + r.package + " is not installed. Install it first.");
            continue;
        }
        // The loop doesn't stop at the first version in range, because a later one may be the one
        // with the feature. A version outside the range never sets `found`, even when it has the
        // feature.
        bool found = false, in_range = false;
        for (const auto& [version, other] : versions->second)
            if (version_satisfies(version, r.version)) {
                in_range = true;
                found = found || find_feature(other, r.requires_feature) != nullptr;
            }
        if (!in_range)
            add(r.feature, what + ", but only " + installed_versions(versions->second) + " of " + r.package +
                               " is installed. Install a matching version.");
        else if (!found)
            add(r.feature, what + ", and no installed version of " + r.package + " has that feature.");
        // Only when this round added a problem is the last entry its own. Without the size test, a
        // satisfied requirement would relabel an earlier problem or call back() on an empty list.
        if (problems.size() > before) {
            problems.back().resource = "requirement:" + r.package + "/" + r.requires_feature;
            problems.back().other_package = r.package;
            problems.back().other_feature = r.requires_feature;
        }
    }
    // A resource matters once its feature is on: switched off, the feature asks for nothing. What a media
    // preparer makes at PLAY is not the user's to choose.
    const bool selected = selected_package(p.id) == &p;
    // Switches and chosen paths are looked up by package id alone, so they describe the selected
    // version only. The test compares addresses: `p` must be the very object selected_package
    // returns, since an equal copy would have its resources skipped.
    for (const ModResource& r : p.resources) {
        // With `prepare` set, a required resource is still reported if it is input_only and passed
        // over if it isn't; with `prepare` empty, both kinds are reported.
        if (!r.required || !selected || !feature_enabled(p.id, r.feature) || (!p.prepare.empty() && !r.input_only))
            continue;
        if (feature_resource_path(p.id, r.feature, r.id).empty())
            add(r.feature, "\"" + feature_name(p, r.feature) + "\" needs " + (r.label.empty() ? r.id : r.label) +
                               ", which is not chosen yet. Choose it on the Features page, under this feature.");
    }
    return problems;
}

// Reads the problems that check_packages stored last and works out none itself, so check_packages
// has to run after a change for this answer to be current.
std::vector<std::string> ModPackageManager::blocking_packages() const
{
    std::vector<std::string> ids;
    for (const auto& [id, versions] : catalog) {
        (void)versions;
        const ModPackage* p = selected_package(id);
        if (!p)
            continue;
        // Both flags are needed. A package-wide problem sets `blocked` even with every feature
        // off, and `on` keeps such a package out. With feature a on and b off, a problem filed
        // under b alone doesn't block.
        bool on = false, blocked = false;
        for (const ModFeature& f : p->features)
            on = on || feature_enabled(id, f.id);
        for (const ModPackageProblem& problem : p->problems)
            blocked = blocked || problem.feature.empty() || feature_enabled(id, problem.feature);
        if (on && blocked)
            ids.push_back(id);
    }
    return ids;
}

// Empty when nothing blocks. Otherwise there is one line for each problem that applies, led by
// "name (id)" or by the bare id when the package has no name, and a closing hint.
std::string ModPackageManager::blocking_problems_text() const
{
    std::string text;
    for (const std::string& id : blocking_packages()) {
        // Not tested for null: blocking_packages lists only ids for which selected_package found a
        // package.
        const ModPackage* p = selected_package(id);
        for (const ModPackageProblem& problem : p->problems)
            if (problem.feature.empty() || feature_enabled(id, problem.feature))
                text += (text.empty() ? "" : "\n") + (p->name.empty() ? id : p->name + " (" + id + ")") + ": " +
                        problem.message;
    }
    if (!text.empty())
        text += "\nSwitch the package off on the Mods page to play without it.";
    return text;
}

// Covers every version in the catalog, not just the selected ones. Each list is replaced as a
// whole, so a problem that has been solved disappears on the next run.
void ModPackageManager::check_packages(const std::string& game_id)
{
    for (auto& [id, versions] : catalog) {
        (void)id;
        for (auto& [version, package] : versions) {
            (void)version;
            package.problems = package_problems(package, game_id);
        }
    }
}

}  // namespace KivrelV4
