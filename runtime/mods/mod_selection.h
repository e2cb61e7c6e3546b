// The user's choice for each mod package (version, whole-package switch, features, option values,
// resource paths) and the lookups every part of the mod system asks of it. A package with no entry in
// the selections is read as the empty selection; no lookup inserts one.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "mods/mod_package.h"

namespace KivrelV4 {

struct ModFeatureSelection {
    bool enabled = false;
    bool enabled_set = false;  // false: the feature's manifest default applies and `enabled` is ignored
    std::map<std::string, std::string> values;     // option id -> option value text
    std::map<std::string, std::string> resources;  // resource id -> the user's path, UTF-8

    friend bool operator==(const ModFeatureSelection&, const ModFeatureSelection&) = default;
};

struct ModSelection {
    bool enabled = false;                       // the switch of a package without features (its "legacy" feature)
    std::string version;                        // empty: the highest installed version
    std::map<std::string, std::string> values;  // the options of a package without features
    std::map<std::string, ModFeatureSelection> features;

    friend bool operator==(const ModSelection&, const ModSelection&) = default;
};

// Package id -> version text -> package, every valid version found in the mods folder.
using ModCatalog = std::map<std::string, std::map<std::string, ModPackage>>;
using ModSelections = std::map<std::string, ModSelection>;

// The version a selection designates: with no version the highest by version order (the first in text
// order among equals), else exactly that version; null when there is none.
const ModPackage* find_selected(const ModCatalog& catalog, const std::string& package, const ModSelection& selection);
// Removes the developer-channel features and every entry they own; whether a feature is left.
bool strip_developer_features(ModPackage& package);

// The package's entry in `selections`, or the empty selection (never inserted).
const ModSelection& mod_selection_or_empty(const ModSelections& selections, const std::string& package);

// Writes `message` where the caller asked for one; false, so a setter can `return mod_fail(error, ...)`.
bool mod_fail(std::string* error, std::string message);

// Exactly one feature, and it is the one a package without features is given.
bool mod_is_legacy_package(const ModPackage& package);
// The stored state of a feature of the manifest, ignoring entries for features it does not declare and
// for its legacy feature.
const ModFeatureSelection* find_feature_selection(const ModPackage& package, const ModSelection& selection,
                                                  const std::string& feature);
// On or off as the user sees it: the package switch for the legacy feature, else the stored choice when
// one was made, else the manifest default.
bool mod_feature_effective_state(const ModPackage& package, const ModSelection& selection, const ModFeature& feature);
// The same for the first feature of the manifest with that id; false when there is none.
bool mod_feature_on(const ModPackage& package, const ModSelection& selection, const std::string& feature);
// The stored value of an option (whether or not its feature is on), else its manifest default, else "".
std::string effective_option_value(const ModPackage& package, const ModSelection& selection, const std::string& feature,
                                   const std::string& option);
// Every condition (option id -> value) equals the option's effective value byte for byte.
bool conditions_match(const ModPackage& package, const ModSelection& selection, const std::string& feature,
                      const std::map<std::string, std::string>& conditions);
// Two lower-case hexadecimal digits per byte.
std::string hex_bytes(const std::vector<u8>& bytes);

}  // namespace KivrelV4
