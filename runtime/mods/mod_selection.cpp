// The selection model: which version, switch, feature state and option value the user's choice means,
// and the simple setters of a package's version, switch and package options.
#include "mods/mod_selection.h"

#include "mods/mod_package_manager.h"

namespace KivrelV4 {

// The reference leads into `selections` when the entry exists and otherwise to one shared
// constant, so it stays valid only until that entry is erased or the map is destroyed.
const ModSelection& mod_selection_or_empty(const ModSelections& selections, const std::string& package)
{
    static const ModSelection s_empty;
    const auto it = selections.find(package);
    return it == selections.end() ? s_empty : it->second;
}

bool mod_fail(std::string* error, std::string message)
{
    if (error)
        *error = std::move(message);
    return false;
}

// Both tests matter: a manifest with two features is feature-style even if one of them carries the
// legacy flag, and so is a single feature without the flag.
bool mod_is_legacy_package(const ModPackage& package)
{
    return package.features.size() == 1 && package.features[0].legacy;
}

const ModFeatureSelection* find_feature_selection(const ModPackage& package, const ModSelection& selection,
                                                  const std::string& feature)
{
    const ModFeature* f = find_feature(package, feature);
    // Selections may hold entries for features that the chosen version does not declare. They are
    // kept in the map but have no effect here, because the manifest is asked first.
    if (!f || f->legacy)
        return nullptr;
    const auto it = selection.features.find(feature);
    return it == selection.features.end() ? nullptr : &it->second;
}

bool mod_feature_effective_state(const ModPackage& package, const ModSelection& selection, const ModFeature& feature)
{
    if (feature.legacy)
        return selection.enabled;
    // `enabled` alone cannot tell "switched off" from "never chosen". With a default of true and a
    // stored entry that holds only option values, `enabled_set` is false and the result is true;
    // once the user switches the feature off, `enabled_set` is true and the result is false.
    const ModFeatureSelection* stored = find_feature_selection(package, selection, feature.id);
    if (stored && stored->enabled_set)
        return stored->enabled;
    return feature.default_enabled;
}

bool mod_feature_on(const ModPackage& package, const ModSelection& selection, const std::string& feature)
{
    const ModFeature* f = find_feature(package, feature);
    return f && mod_feature_effective_state(package, selection, *f);
}

std::string effective_option_value(const ModPackage& package, const ModSelection& selection, const std::string& feature,
                                   const std::string& option)
{
    // Chooses where stored values live: directly in the selection for the legacy feature, in the
    // feature's own entry for the others. An id the manifest lacks takes the second branch, gets
    // null there and goes on to the default.
    const ModFeature* f = find_feature(package, feature);
    if (f && f->legacy) {
        // Presence decides, not content, so a stored empty text still wins over the default. The
        // value is returned as stored, without a check against the option's declaration.
        const auto value = selection.values.find(option);
        if (value != selection.values.end())
            return value->second;
    } else if (const ModFeatureSelection* stored = find_feature_selection(package, selection, feature)) {
        const auto value = stored->values.find(option);
        if (value != stored->values.end())
            return value->second;
    }
    const ModOption* o = find_option(package, feature, option);
    return o ? o->default_value : std::string();
}

bool conditions_match(const ModPackage& package, const ModSelection& selection, const std::string& feature,
                      const std::map<std::string, std::string>& conditions)
{
    // No conditions means a match. An option with neither a stored value nor a declaration reads
    // as the empty text, so a condition on it fails unless it asks for exactly that.
    for (const auto& [option, value] : conditions)
        if (effective_option_value(package, selection, feature, option) != value)
            return false;
    return true;
}

std::string hex_bytes(const std::vector<u8>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    // The high half goes first and leading zeros are kept: 0xA5 gives "a5" and 0x0F gives "0f".
    for (u8 b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

// Other methods of the manager resolve the version here before they look at features or options,
// so a change of the selected version also changes which manifest supplies their declarations and
// defaults.
const ModPackage* ModPackageManager::selected_package(const std::string& package) const
{
    return find_selected(catalog, package, mod_selection_or_empty(selections, package));
}

bool ModPackageManager::feature_enabled(const std::string& package, const std::string& feature) const
{
    const ModPackage* p = selected_package(package);
    const ModFeature* f = p ? find_feature(*p, feature) : nullptr;
    // A non-null `f` implies a non-null `p`, because `f` is looked up only in an existing package;
    // that is what allows the dereference after the test.
    return f && mod_feature_effective_state(*p, mod_selection_or_empty(selections, package), *f);
}

std::string ModPackageManager::feature_option_value(const std::string& package, const std::string& feature,
                                                    const std::string& option) const
{
    const ModPackage* p = selected_package(package);
    return p ? effective_option_value(*p, mod_selection_or_empty(selections, package), feature, option) : std::string();
}

std::string ModPackageManager::feature_option_value(const ModResolution& resolution, const std::string& package,
                                                    const std::string& feature, const std::string& option) const
{
    // The version still comes from the manager's own selections; only the stored option values are
    // taken from the resolution.
    const ModPackage* p = selected_package(package);
    return p ? effective_option_value(*p, mod_selection_or_empty(resolution.selections, package), feature, option)
             : std::string();
}

std::vector<std::string> ModPackageManager::dormant_selections() const
{
    std::vector<std::string> ids;
    for (const auto& [id, selection] : selections) {
        const auto entry = catalog.find(id);
        // Only a package with no version at all counts. One whose chosen version is gone while
        // another is installed is not listed. The ids come out in map order.
        if (entry == catalog.end() || entry->second.empty())
            ids.push_back(id);
    }
    return ids;
}

bool ModPackageManager::set_enabled(const std::string& package, bool enabled, std::string* error)
{
    const char* fault = nullptr;
    const ModPackage* p = selected_package(package);
    // The catalog is asked first because `p` is null both for an unknown package and for a missing
    // version, and the two get different messages. The legacy test dereferences `p`, so it must
    // stay behind the null test.
    if (catalog.find(package) == catalog.end())
        fault = "package is not installed";
    else if (!p)
        fault = "package/version is not installed";
    else if (!mod_is_legacy_package(*p))
        fault = "feature-style packages must be enabled per feature";
    if (fault) {
        if (error)
            *error = fault;
        return false;
    }
    // Creates the entry on the first choice. Its version is then empty, so the package goes on
    // following the highest installed version.
    selections[package].enabled = enabled;
    return true;
}

bool ModPackageManager::select_version(const std::string& package, const std::string& version, std::string* error)
{
    const auto entry = catalog.find(package);
    if (entry == catalog.end() || entry->second.find(version) == entry->second.end()) {
        if (error)
            *error = "package version is not installed";
        return false;
    }
    // Pins the package to this version, so a higher one installed later is not picked up. The
    // switch and the stored values stay as they were and are read against the newly chosen
    // manifest.
    selections[package].version = version;
    return true;
}

bool ModPackageManager::set_option(const std::string& package, const std::string& option, const std::string& value,
                                   std::string* error)
{
    const char* fault = nullptr;
    const ModPackage* p = selected_package(package);
    // A package without features keeps its options under the feature id "legacy", so that id is
    // used for the lookup.
    const ModOption* o = p ? find_option(*p, "legacy", option) : nullptr;
    // The order of the tests carries the null checks: `p` is known to exist before the legacy
    // test, and `o` before its value is validated.
    if (!p)
        fault = "package/version is not installed";
    else if (!mod_is_legacy_package(*p))
        fault = "feature-style package options must name a feature";
    else if (!o)
        fault = "unknown package option";
    else if (!valid_option_value(*o, value))
        fault = "invalid option value";
    if (fault) {
        if (error)
            *error = fault;
        return false;
    }
    // Reached only with a validated value, and stored at package level, where
    // effective_option_value looks for the legacy feature's values.
    selections[package].values[option] = value;
    return true;
}

}  // namespace KivrelV4
