// Media preparation: the trusted preparer a package names turns the user's inputs into the package's
// verified resources. The outputs of a run are collected in a copy of the selections, which replaces
// them only when every preparer succeeded and the caller did not cancel; the content itself is checked
// against its size and digest when a plan loads it.
#include <stdexcept>

#include "mods/mod_package_manager.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_selection.h"

namespace fs = std::filesystem;

namespace KivrelV4 {

namespace {

// One matching target is enough, and "*" matches every game. A package without targets matches
// none.
bool for_game(const ModPackage& package, const std::string& game_id)
{
    for (const ModTarget& target : package.targets)
        if (target.game_id == "*" || target.game_id == game_id)
            return true;
    return false;
}

}  // namespace

bool ModPackageManager::prepare_resources(const std::string& game_id, const fs::path& game_image,
                                          const fs::path& imports_folder, std::string* error, bool use_secondary,
                                          const std::function<bool(float, const std::string&)>& progress)
{
    // The effective selections only decide which features run. Outputs go into a copy of the
    // stored selections, so nothing that exists only in the effective view is written back.
    const ModSelections effective = effective_selections(nullptr, nullptr, nullptr);
    ModSelections staged = selections;
    // Every failure below is thrown, so there is one way out: the staged copy is dropped and the
    // stored selections stay as they were, even if earlier features had already succeeded.
    try {
        for (const auto& [id, versions] : catalog) {
            const ModPackage* package = selected_package(id);
            if (!package || package->prepare.empty() || !for_game(*package, game_id))
                continue;
            const ModSelection& selection = mod_selection_or_empty(effective, id);
            for (const ModFeature& feature : package->features) {
                if (!mod_feature_effective_state(*package, selection, feature))
                    continue;
                // Looked up only for an active feature, so a package whose features are all off
                // does not fail for want of its preparer.
                const MediaPreparer* preparer = mod_media_preparer(package->prepare);
                if (!preparer)
                    throw std::runtime_error(package->name + ": media preparer is not installed");
                if (progress && !progress(-1.0f, "Preparing " + feature.name))
                    throw std::runtime_error("Preparation canceled.");
                ModPrepareContext context;
                context.package = package;
                context.feature_id = feature.id;
                context.game_image = game_image;
                context.imports_folder = imports_folder;
                context.data_folder = root.parent_path();
                context.progress = progress;
                for (const ModResource& resource : package->resources) {
                    if (resource.feature != feature.id || !resource.input_only)
                        continue;
                    const fs::path path = feature_resource_path(id, feature.id, resource.id);
                    // A missing required input stops the run. An optional one is still passed on,
                    // with an empty path, so the preparer finds its id in `inputs` either way.
                    if (path.empty() && resource.required)
                        throw std::runtime_error(package->name + ": select " + resource.label);
                    context.inputs[resource.id] = path;
                }
                // There is no fallback from secondary to primary: an empty function fails the run
                // below instead of being called, which would throw std::bad_function_call.
                const ModMediaPrepareFn& run = use_secondary ? preparer->secondary : preparer->primary;
                std::map<std::string, fs::path> outputs;
                std::string message;
                if (!run || !run(context, outputs, message))
                    throw std::runtime_error(package->name + ": " + message);
                for (const auto& [resource_id, path] : outputs) {
                    // An output must be declared for this very feature, must not be an input, and
                    // must have a digest; without one the later check would have nothing to
                    // compare it with.
                    const ModResource* resource = find_resource(*package, feature.id, resource_id);
                    if (!resource || resource->input_only || resource->sha256.empty())
                        throw std::runtime_error("preparer returned an undeclared or unverified output");
                    // u8string gives UTF-8 whatever the platform's own path encoding is; the bytes
                    // are copied into the plain string that the selections hold.
                    const std::u8string text = path.u8string();
                    staged[id].features[feature.id].resources[resource_id] = std::string(text.begin(), text.end());
                }
                // The opposite check: each required resource that is not an input must have been
                // produced. Optional ones may be left out.
                for (const ModResource& resource : package->resources)
                    if (resource.feature == feature.id && !resource.input_only && resource.required &&
                        !outputs.count(resource.id))
                        throw std::runtime_error(package->name + ": preparer omitted " + resource.label);
            }
        }
    } catch (const std::exception& failure) {
        return mod_fail(error, failure.what());
    }
    // The last point at which the caller can cancel; after it the staged selections take effect.
    // No content is read here.
    if (progress && !progress(-1.0f, "Verifying prepared content"))
        return mod_fail(error, "Preparation canceled.");
    selections = std::move(staged);
    return true;
}

}  // namespace KivrelV4
