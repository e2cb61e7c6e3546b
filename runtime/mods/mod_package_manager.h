// The mod package manager: the packages found in the mods folder, the user's choices among them and the
// files those choices are kept in. One instance lives in the mod runtime, which calls it from one thread
// at a time. Setters and file operations return false with a message in `error` (when not null) and
// change nothing on failure.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "mods/mod_package.h"
#include "mods/mod_plan.h"
#include "mods/mod_selection.h"
#include "psx_types.h"

namespace KivrelV4 {

// What an install reports while it runs and how the user stops it.
struct ModInstallControl {
    void (*progress)(void* user, u64 written, u64 total) = nullptr;
    bool (*cancelled)(void* user) = nullptr;
    void* user = nullptr;
};

class ModPackageManager {
public:
    explicit ModPackageManager(std::filesystem::path mods_root = {}) : root(std::move(mods_root)) {}

    // Reads one manifest.toml into `out` and checks all of it. False on the first fault, with
    // "<manifest path>: <what is wrong>" in `error` (when not null); `out` is then to be discarded.
    // Payload files are read only inside the manifest's folder.
    static bool read_manifest(const std::filesystem::path& manifest, ModPackage& out, std::string* error);

    // The catalog (mod_catalog.cpp). set_root drops the catalog, the selections, the shared sources and
    // the generated defaults, and reads nothing; scan rebuilds the catalog from the bundled root and the
    // installed ones (an installed version replaces a bundled one of the same version) after moving the
    // old root/"packages" layout into the installed root. `shipped` is the installation's mods folder when
    // the one the manager writes to is kept elsewhere (a read-only installation): its bundled packages,
    // the ones installed there before and, until root has one, its state.toml are read from it.
    void set_root(std::filesystem::path mods_root, std::filesystem::path shipped = {});
    std::filesystem::path installed_root() const { return root / "installed"; }
    std::filesystem::path bundled_root() const { return (shipped_root.empty() ? root : shipped_root) / "bundled"; }
    bool scan(std::string* error = nullptr);
    bool scan_root(const std::filesystem::path& packages_root, ModPackageOrigin origin, std::string* error = nullptr);
    void migrate_legacy_root();
    // Whether a feature shows among the quick mods: the user's choice, else the manifest's `quick` flag.
    bool quick_visible(const std::string& package, const std::string& feature) const;
    // Stores the choice and saves state.toml; on a failed save the choice is taken back.
    bool set_quick_visible(const std::string& package, const std::string& feature, bool visible,
                           std::string* error = nullptr);
    const ModFeature* selected_feature(const std::string& package, const std::string& feature) const;

    // state.toml (mod_state_file.cpp): replaced atomically, so a crash or a full disk leaves the
    // previous file whole; load replaces the selections, quick-mod choices and shared sources, from the
    // shipped root's file while root has none.
    bool save_state(std::string* error = nullptr) const;
    bool load_state(std::string* error = nullptr);

    // The selection (mod_selection.cpp).
    const ModPackage* selected_package(const std::string& package) const;
    bool feature_enabled(const std::string& package, const std::string& feature) const;
    std::string feature_option_value(const std::string& package, const std::string& feature,
                                     const std::string& option) const;
    // The value as a committed plan fixed it: the plan's selections over the selected manifest.
    std::string feature_option_value(const ModResolution& resolution, const std::string& package,
                                     const std::string& feature, const std::string& option) const;
    // Selections kept for packages with no installed version, in id order.
    std::vector<std::string> dormant_selections() const;
    bool set_enabled(const std::string& package, bool enabled, std::string* error = nullptr);
    bool select_version(const std::string& package, const std::string& version, std::string* error = nullptr);
    bool set_option(const std::string& package, const std::string& option, const std::string& value,
                    std::string* error = nullptr);

    // Switching features with what they require (mod_requirements.cpp).
    bool set_feature_enabled(const std::string& package, const std::string& feature, bool enabled,
                             std::string* error = nullptr);
    bool set_feature_option(const std::string& package, const std::string& feature, const std::string& option,
                            const std::string& value, std::string* error = nullptr);
    // The stored selections closed over the requirements between packages; the stored ones are not
    // touched. Each vector given is appended to.
    ModSelections effective_selections(std::vector<ModResolution::ImplicitFeature>* implicit,
                                       std::vector<ModResolution::Diagnostic>* diagnostics,
                                       std::vector<std::string>* messages) const;
    // On only because another package's enabled feature requires it.
    bool feature_implicitly_enabled(const std::string& package, const std::string& feature) const;

    // The plan the stored selection means for one game executable and disc (mod_resolve.cpp). Never
    // fails as a whole: a selection that cannot work gives a plan with `ok` false and its messages.
    // `defer_prepared_media` leaves out what a media preparer has to produce first.
    ModResolution resolve(const std::string& game_id, const std::string& exe_sha256, const std::string& disc_sha256,
                          bool defer_prepared_media) const;

    // Installing and removing package versions (mod_install.cpp). install_archive checks the whole
    // archive, unpacks it into root/".staging"/"install-<CRC-32 of the archive>", reads its manifest there
    // and moves it to installed_root()/<id>/<version> with one rename, then adds that one catalog entry;
    // any failure leaves the installed tree as it was and no staging folder of its own. remove_version
    // refuses a version that is in effect or another active package depends on, and a bundled one. Neither
    // rescans, touches a selection or writes state.toml.
    // `control`, when given, hears the bytes written against the archive's expanded total and is asked
    // between pieces whether to stop (a stop is a failure like any other). A staging folder that an ended
    // process left (a kill, a crash) is removed by the next install and by remove_abandoned_staging, which
    // start-up calls; one that a running install holds is left alone.
    bool install_archive(const std::filesystem::path& archive, std::string* package_id, std::string* version,
                         std::string* error, const ModInstallControl* control = nullptr);
    void remove_abandoned_staging();
    // The install checks (mod_install_checks.cpp): every problem that keeps a package from running for
    // `game_id` (empty: any game), all at once: another game, a dependency missing or outside its range, a
    // feature's requirement on another package unmet, a required resource not chosen. check_packages keeps
    // each catalog version's problems in its `problems`.
    std::vector<ModPackageProblem> package_problems(const ModPackage& package, const std::string& game_id) const;
    void check_packages(const std::string& game_id);
    // The selected packages that are on and have a problem that concerns them as they are switched, in id
    // order, and the text a PLAY refused for them shows: each problem on a line of its own, with the fix.
    std::vector<std::string> blocking_packages() const;
    std::string blocking_problems_text() const;
    bool remove_version(const std::string& package_id, const std::string& version, std::string* error);

    // Runs the media preparer of every enabled feature of each package for the game (mod_prepare.cpp) and
    // records the declared, verifiable outputs it returns as the feature's resource paths. All or
    // nothing: a failure or a cancel through `progress` (called with -1 and a text; false stops) leaves
    // the selections as they were. `use_secondary` runs each preparer's second function.
    bool prepare_resources(const std::string& game_id, const std::filesystem::path& game_image,
                           const std::filesystem::path& imports_folder, std::string* error, bool use_secondary,
                           const std::function<bool(float, const std::string&)>& progress);

    // Resource paths (mod_resource_paths.cpp).
    bool set_feature_resource_path(const std::string& package, const std::string& feature, const std::string& resource,
                                   const std::filesystem::path& path, std::string* error = nullptr);
    // `relative` is taken under the mods root and recorded as an absolute path; memory only.
    bool set_generated_feature_resource_default(const std::string& package, const std::string& feature,
                                                const std::string& resource, const std::filesystem::path& relative,
                                                std::string* error = nullptr);
    std::filesystem::path generated_resource_default(const std::string& package, const std::string& feature,
                                                     const std::string& resource) const;
    std::filesystem::path feature_resource_path(const std::string& package, const std::string& feature,
                                                const std::string& resource) const;

    // (package id, feature id, resource id) -> absolute path.
    std::map<std::tuple<std::string, std::string, std::string>, std::filesystem::path> generated_resource_defaults;
    std::filesystem::path root;
    std::filesystem::path shipped_root;  // empty when root is the installation's own
    // False when root cannot be written, which start-up has said: the choices are kept in memory for the
    // run, and save_state succeeds without writing.
    bool state_kept = true;
    bool allow_developer_features = true;
    std::vector<std::string> scan_warnings;
    ModCatalog catalog;
    std::vector<std::string> excluded_package_ids;
    ModSelections selections;
    std::map<std::string, bool> quick_visibility;          // "<package>/<feature>" -> shown
    std::map<std::string, std::filesystem::path> sources;  // shared source id -> path
};

}  // namespace KivrelV4
