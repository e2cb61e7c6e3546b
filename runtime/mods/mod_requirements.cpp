// Features switched with what they require: within a package through its requires_feature and
// ordered_integer constraints, across packages through its [[requirement]] entries (the effective
// selections). Every change is made on a working copy and stored only once every constraint holds.
#include "mods/mod_requirements.h"

#include <tuple>

#include "mods/mod_package_manager.h"
#include "mods/mod_versions.h"

namespace KivrelV4 {

namespace {

// The last step of a change: the working copy replaces the stored selection only when every constraint of
// the package holds; otherwise "<package>/<feature>: <why>" names the first that does not.
bool store_if_constraints_hold(ModSelections& selections, const ModPackage& manifest, const std::string& package,
                               const std::string& feature, ModSelection working, std::string* error)
{
    std::string failing, why;
    // Every constraint of the package is checked, not only those of the feature being changed, so
    // a refusal can name another feature. If x is switched on while a requirement of y no longer
    // holds, the error starts with the package and y, not x.
    if (!package_constraints_satisfied(manifest, working, failing, why))
        return mod_fail(error, package + "/" + (failing.empty() ? feature : failing) + ": " + why);
    selections[package] = std::move(working);
    return true;
}

}  // namespace

std::string prospective_option_value(const ModPackage& package, const ModSelection& selection,
                                     const std::string& feature, const std::string& option,
                                     const std::optional<ModOptionOverride>& override_value)
{
    // The override answers only for its exact feature and option pair; any other option reads as
    // the selection has it. A value can thus be tested without writing it into a selection.
    if (override_value && override_value->feature == feature && override_value->option == option)
        return override_value->value;
    return effective_option_value(package, selection, feature, option);
}

bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* message)
{
    const ModFeature* owner = find_feature(package, constraint.feature);
    // A constraint binds only while its owner is on. With the owner off or not found it counts as
    // met, which is why switching the owner off is enough to settle a broken requirement.
    if (!owner || !mod_feature_effective_state(package, selection, *owner))
        return true;
    if (constraint.kind == ModConstraintKind::ordered_integer) {
        // The lookup is bound to the constraint's own feature, so the options being ordered are
        // all read from that one feature.
        const ModValueLookup lookup = [&](const std::string& option) {
            return prospective_option_value(package, selection, constraint.feature, option);
        };
        return constraint_satisfied(package, constraint, lookup, message);
    }
    // An unknown kind fails while its owner is on instead of passing unnoticed, so a new kind must
    // be handled above before a package can use it.
    if (constraint.kind != ModConstraintKind::requires_feature)
        return mod_fail(message, "unsupported constraint kind");
    const ModFeature* required = find_feature(package, constraint.requires_feature);
    // The message shows the feature's name and falls back to its id when the name is empty or the
    // feature is missing.
    const std::string display = required && !required->name.empty() ? required->name : constraint.requires_feature;
    if (!required || !mod_feature_effective_state(package, selection, *required))
        return mod_fail(message, "requires " + display + " to be enabled");
    // An empty requires_option means that being on is enough. Otherwise the values are compared as
    // text, so "1" and "01" do not match.
    if (constraint.requires_option.empty() ||
        effective_option_value(package, selection, constraint.requires_feature, constraint.requires_option) ==
            constraint.requires_value)
        return true;
    const ModOption* option = find_option(package, constraint.requires_feature, constraint.requires_option);
    const std::string label = option && !option->label.empty() ? option->label : constraint.requires_option;
    return mod_fail(message, "requires " + display + " " + label + " = " + constraint.requires_value);
}

bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string& failing_feature, std::string& message)
{
    // Stops at the first failure in the package's own order. The two output strings are written
    // only on failure.
    for (const ModConstraint& c : package.constraints) {
        std::string why;
        if (!runtime_constraint_satisfied(package, selection, c, &why)) {
            failing_feature = c.feature;
            message = why;
            return false;
        }
    }
    return true;
}

// Walks the requires_feature constraints depth first and switches on what the given feature needs,
// but leaves switching on the feature itself to the caller. On failure the working selection may
// already be half changed, so the caller must throw it away.
bool apply_feature_requirements(const ModPackage& package, ModSelection& working, const std::string& feature,
                                std::set<std::string>& path, std::string* error)
{
    // The path holds the features now being expanded. When a requires b and b requires a, the
    // second visit to a ends here with success instead of recursing forever. Names are erased on
    // the way out, so a feature reached by two separate branches is expanded in both.
    if (!path.insert(feature).second)
        return true;
    for (const ModConstraint& c : package.constraints) {
        if (c.kind != ModConstraintKind::requires_feature || c.feature != feature)
            continue;
        const ModFeature* required = find_feature(package, c.requires_feature);
        if (!required || required->legacy) {
            path.erase(feature);
            return mod_fail(error, feature + ": has an invalid feature requirement");
        }
        ModFeatureSelection& entry = working.features[c.requires_feature];
        entry.enabled = true;
        entry.enabled_set = true;
        // A required value replaces whatever the user had chosen for that option.
        if (!c.requires_option.empty())
            entry.values[c.requires_option] = c.requires_value;
        if (!apply_feature_requirements(package, working, c.requires_feature, path, error)) {
            path.erase(feature);
            return false;
        }
    }
    path.erase(feature);
    return true;
}

void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& working)
{
    // Repeats until a pass changes nothing, because a switch-off can break a constraint already
    // checked. With a needing b listed before b needing c, and c off, the first pass leaves a
    // alone and switches b off, and the second switches a off. It ends because nothing here
    // switches a feature back on.
    for (bool changed = true; changed;) {
        changed = false;
        for (const ModConstraint& c : package.constraints) {
            if (c.kind != ModConstraintKind::requires_feature)
                continue;
            const ModFeature* owner = find_feature(package, c.feature);
            if (!owner || owner->legacy || !mod_feature_effective_state(package, working, *owner))
                continue;
            if (runtime_constraint_satisfied(package, working, c, nullptr))
                continue;
            ModFeatureSelection& entry = working.features[c.feature];
            entry.enabled = false;
            entry.enabled_set = true;
            changed = true;
        }
    }
}

bool ModPackageManager::set_feature_enabled(const std::string& package, const std::string& feature, bool enabled,
                                            std::string* error)
{
    const ModPackage* p = selected_package(package);
    const ModFeature* f = p ? find_feature(*p, feature) : nullptr;
    if (!f || f->legacy)
        return mod_fail(error, "unknown package feature");
    // Edits go to a copy, so a refused change leaves the package's stored choices as they were.
    ModSelection working = selections[package];
    if (enabled) {
        std::set<std::string> path;
        if (!apply_feature_requirements(*p, working, feature, path, error))
            return false;
    }
    ModFeatureSelection& entry = working.features[feature];
    entry.enabled = enabled;
    entry.enabled_set = true;
    // Must follow the write above, since the cascade judges the working copy. Only switching off
    // cascades: an enable that breaks another feature's constraint is refused instead of switching
    // that feature off.
    if (!enabled)
        cascade_unsatisfied_feature_requirements(*p, working);
    return store_if_constraints_hold(selections, *p, package, feature, std::move(working), error);
}

bool ModPackageManager::set_feature_option(const std::string& package, const std::string& feature,
                                           const std::string& option, const std::string& value, std::string* error)
{
    const ModPackage* p = selected_package(package);
    const ModFeature* f = p ? find_feature(*p, feature) : nullptr;
    const ModOption* o = f ? find_option(*p, feature, option) : nullptr;
    // A null option is tested first and also covers a null feature, so reading f->legacy is
    // reached only with a feature found.
    if (!o || f->legacy)
        return mod_fail(error, "unknown feature option");
    if (!valid_option_value(*o, value))
        return mod_fail(error, "invalid feature option value");
    ModSelection working = selections[package];
    working.features[feature].values[option] = value;
    // Features that needed the old value are switched off and the change goes through: if a
    // requires b with mode = fast, setting mode to slow switches a off. A broken ordered_integer
    // constraint is not cascaded, so it makes the store below refuse the value.
    cascade_unsatisfied_feature_requirements(*p, working);
    return store_if_constraints_hold(selections, *p, package, feature, std::move(working), error);
}

// Starts from the stored selections and adds what requirements across packages call for, without
// changing what is stored. The three output lists are optional. An unmet requirement is only
// reported; the feature that asked stays on in the result.
ModSelections ModPackageManager::effective_selections(std::vector<ModResolution::ImplicitFeature>* implicit,
                                                      std::vector<ModResolution::Diagnostic>* diagnostics,
                                                      std::vector<std::string>* messages) const
{
    ModSelections result = selections;
    std::set<std::tuple<std::string, std::string, std::string, std::string>> edges;
    auto report = [&](const std::string& package, const ModFeatureRequirement& r, const std::string& reason) {
        const std::string message =
            package + "/" + r.feature + " requires " + r.package + "/" + r.requires_feature + ", but " + reason;
        if (messages)
            messages->push_back(message);
        // If a/x needs b/y, the second field reads "requirement:b/y" and the last four are a, x,
        // b, y.
        if (diagnostics)
            diagnostics->push_back({message, "requirement:" + r.package + "/" + r.requires_feature, package, r.feature,
                                    r.package, r.requires_feature});
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& [package, versions] : catalog) {
            const ModPackage* p = find_selected(catalog, package, mod_selection_or_empty(result, package));
            if (!p)
                continue;
            for (const ModFeatureRequirement& r : p->requirements) {
                // Fetched again for each requirement, because an earlier one may have just
                // replaced an entry of the result, even this package's own.
                const ModSelection& own = mod_selection_or_empty(result, package);
                if (!mod_feature_on(*p, own, r.feature) || !conditions_match(*p, own, r.feature, r.conditions))
                    continue;
                // Recorded only after the requirement is found to apply, so one whose feature
                // comes on in a later pass is still handled. Each edge is taken once, which
                // prevents repeated reports and bounds the loop, since a further pass needs a new
                // edge.
                if (!edges.emplace(package, r.feature, r.package, r.requires_feature).second)
                    continue;
                const auto entry = catalog.find(r.package);
                if (entry == catalog.end() || entry->second.empty()) {
                    report(package, r, "package " + r.package + " is not in this build's mod catalog");
                    continue;
                }
                const ModSelection& theirs = mod_selection_or_empty(result, r.package);
                const ModPackage* q = find_selected(catalog, r.package, theirs);
                if (!q) {
                    report(package, r, "the selected version of " + r.package + " is not installed");
                    continue;
                }
                if (!version_satisfies(q->version, r.version)) {
                    report(package, r, r.package + " " + q->version + " does not satisfy " + r.version);
                    continue;
                }
                const ModFeature* wanted = find_feature(*q, r.requires_feature);
                if (!wanted || wanted->legacy) {
                    report(package, r, r.package + " " + q->version + " has no feature " + r.requires_feature);
                    continue;
                }
                // A feature that is already on needs no change and is not listed as implicit.
                if (mod_feature_effective_state(*q, theirs, *wanted))
                    continue;
                // Worked on as a copy, so a failure partway through the nested requirements leaves
                // the result untouched.
                ModSelection working = theirs;
                ModFeatureSelection& switched = working.features[r.requires_feature];
                switched.enabled = true;
                switched.enabled_set = true;
                std::set<std::string> path;
                std::string why;
                if (!apply_feature_requirements(*q, working, r.requires_feature, path, &why)) {
                    report(package, r, why);
                    continue;
                }
                result[r.package] = std::move(working);
                // The feature just switched on may have requirements of its own in a package this
                // pass has already visited, so another pass is needed.
                changed = true;
                if (implicit)
                    implicit->push_back({r.package, r.requires_feature, package, r.feature});
            }
        }
    }
    return result;
}

bool ModPackageManager::feature_implicitly_enabled(const std::string& package, const std::string& feature) const
{
    if (feature_enabled(package, feature))
        return false;
    std::vector<ModResolution::ImplicitFeature> implicit;
    // The returned selections are dropped; only the list of implicit features matters. The whole
    // catalog is walked again on each such call, and nothing is cached.
    effective_selections(&implicit, nullptr, nullptr);
    for (const ModResolution::ImplicitFeature& i : implicit)
        if (i.package == package && i.feature == feature)
            return true;
    return false;
}

}  // namespace KivrelV4
