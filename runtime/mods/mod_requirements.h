// Keeping a package's constraints true while its features are switched: what a feature requires is
// switched on with it, what loses a requirement is switched off, and a change that still breaks a
// constraint is refused. Each works on a working copy of one package's selection.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "mods/mod_selection.h"

namespace KivrelV4 {

// Switches on, depth first, every feature `feature` requires inside the package (with the option values
// the requirements name). `path` holds the features on the way, so a cycle ends. False with
// "<feature>: has an invalid feature requirement" when one names a missing or legacy feature; the working
// copy is then to be discarded.
bool apply_feature_requirements(const ModPackage& package, ModSelection& working, const std::string& feature,
                                std::set<std::string>& path, std::string* error);
// Switches off, until nothing changes, every feature that is on but lacks what it requires.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& working);
// Every constraint in manifest order; at the first that fails its feature and its message.
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string& failing_feature, std::string& message);
// One constraint; it binds only while its own feature is on.
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* message);

// An option's value as a change would leave it: `override_value` when the override names this feature
// and option, else its effective value.
struct ModOptionOverride {
    std::string feature;
    std::string option;
    std::string value;
};
std::string prospective_option_value(const ModPackage& package, const ModSelection& selection,
                                     const std::string& feature, const std::string& option,
                                     const std::optional<ModOptionOverride>& override_value = std::nullopt);

}  // namespace KivrelV4
