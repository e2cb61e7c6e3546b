// Plan resolution: which packages are active for this game, the checks of their dependencies,
// conflicts, constraints, stored values and resolvers, their order, and the sequence of contributions,
// cross checks and fingerprint that make a plan. Resolution reads the manager and changes nothing.
#include <algorithm>

#include "mods/mod_plan_steps.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_requirements.h"
#include "mods/mod_versions.h"

namespace KivrelV4 {

namespace {

using ActiveSet = std::map<std::string, const ModPackage*>;

// One feature in effect is enough, whichever position it has in the manifest. A package that lists
// no features is therefore never active.
bool first_feature_enabled(const ModPackage& p, const ModSelection& s)
{
    for (const ModFeature& f : p.features)
        if (mod_feature_effective_state(p, s, f))
            return true;
    return false;
}

// All three conditions have to hold within the same target entry; a game id from one and a hash
// from another do not combine. An empty hash in an entry accepts any image, and a package without
// targets matches no game.
bool targets_this_game(const ModPackage& p, const std::string& game_id, const std::string& exe_sha256,
                       const std::string& disc_sha256)
{
    for (const ModTarget& t : p.targets)
        if ((t.game_id == game_id || t.game_id == "*") && (t.exe_sha256.empty() || t.exe_sha256 == exe_sha256) &&
            (t.disc_sha256.empty() || t.disc_sha256 == disc_sha256))
            return true;
    return false;
}

// The stored value of an option, when one is stored.
const std::string* stored_value(const ModSelection& s, const ModFeature& f, const std::string& option)
{
    const std::map<std::string, std::string>* values = &s.values;
    // A legacy feature keeps its values on the package's selection itself, every other feature in
    // its own entry. No entry means nothing was stored, which the caller treats as valid.
    if (!f.legacy) {
        const auto entry = s.features.find(f.id);
        if (entry == s.features.end())
            return nullptr;
        values = &entry->second.values;
    }
    const auto v = values->find(option);
    return v == values->end() ? nullptr : &v->second;
}

// Appends every problem it finds instead of stopping, so one resolution can report them all; only
// the constraints stop at their first failure. `active` must already be complete, since
// dependencies and conflicts are looked up in it.
void check_package(const ModPackage& p, const ModSelections& effective, const ActiveSet& active,
                   std::vector<std::string>& errors)
{
    const ModSelection& s = mod_selection_or_empty(effective, p.id);
    for (const ModRequirement& r : p.dependencies) {
        const auto dep = active.find(r.id);
        if (dep == active.end())
            errors.push_back(p.id + " requires enabled package " + r.id);
        else if (!version_satisfies(dep->second->version, r.version))
            errors.push_back(p.id + " requires " + r.id + " " + r.version);
    }
    // A conflict counts even when only one side declares it. When both do, each package adds its
    // own error.
    for (const std::string& c : p.conflicts)
        if (active.count(c))
            errors.push_back(p.id + " conflicts with " + c);
    std::string failing, why;
    if (!package_constraints_satisfied(p, s, failing, why))
        errors.push_back(p.id + "/" + failing + ": " + why);
    // A package without a selection entry has no stored values to check. Options of features that
    // are off are passed over, so a bad value left there does not block the plan.
    if (effective.count(p.id))
        for (const ModOption& o : p.options) {
            const ModFeature* f = find_feature(p, o.feature);
            if (!f || !mod_feature_effective_state(p, s, *f))
                continue;
            const std::string* value = stored_value(s, *f, o.id);
            if (value && !valid_option_value(o, *value))
                errors.push_back(p.id + "/" + f->id + ": invalid value for " + o.id);
        }
    if (p.resolver.size() >= 8 && p.resolver.compare(0, 8, "builtin:") == 0) {
        const std::string id = p.resolver.substr(8);
        if (!mod_builtin_resolver(id))
            errors.push_back(p.id + ": built-in resolver is unavailable: " + id);
    }
}

// Depth first over the active dependencies, so each package follows those it needs.
enum class Visit { unvisited, visiting, done };

// A package is appended only after everything it needs. If A requires B, visiting A first marks it
// visiting, then appends B, then A. Meeting a package still marked visiting means the walk came
// back to it, which is a cycle: it is reported and the recursion ends there.
void order_package(const std::string& id, const ActiveSet& active, std::map<std::string, Visit>& state,
                   ModResolution& plan)
{
    Visit& v = state[id];
    if (v == Visit::done)
        return;
    if (v == Visit::visiting) {
        plan.errors.push_back("dependency cycle includes " + id);
        return;
    }
    v = Visit::visiting;
    const ModPackage* p = active.at(id);
    std::vector<std::string> needs;
    // Inactive dependencies are left out because check_package has already reported them, and
    // `active.at` would throw for an id that is not in the set.
    for (const ModRequirement& r : p->dependencies)
        if (active.count(r.id))
            needs.push_back(r.id);
    // Sorting makes the load order independent of the order in which a manifest lists its
    // dependencies.
    std::sort(needs.begin(), needs.end());
    for (const std::string& n : needs)
        order_package(n, active, state, plan);
    state[id] = Visit::done;
    plan.packages.push_back(p);
}

// Drops what the steps contributed but keeps errors, diagnostics and implicit features, so the
// caller can still show why the plan failed.
void empty_contents(ModResolution& plan)
{
    plan.packages.clear();
    plan.writes.clear();
    plan.overlays.clear();
    plan.derived_discs.clear();
    plan.plugins.clear();
    plan.resources.clear();
}

}  // namespace

// Works in stages: collect the active packages, check them, order them, gather contributions, then
// look for conflicts between them. Errors collect in the plan, and it is returned without contents
// if there are any after the ordering or at the end.
ModResolution ModPackageManager::resolve(const std::string& game_id, const std::string& exe_sha256,
                                         const std::string& disc_sha256, bool defer_prepared_media) const
{
    ModResolution plan;
    const ModSelections effective = effective_selections(&plan.implicit_features, &plan.diagnostics, &plan.errors);

    ActiveSet active;
    for (const auto& [id, versions] : catalog) {
        const ModPackage* p = find_selected(catalog, id, mod_selection_or_empty(effective, id));
        // A package that has a selection but no matching installed version is an error; one
        // without a selection is skipped silently.
        if (!p) {
            if (effective.count(id))
                plan.errors.push_back("selected package/version is not installed: " + id);
            continue;
        }
        // This comes before the target test, so a package with everything off raises no error for
        // belonging to another game.
        if (!first_feature_enabled(*p, mod_selection_or_empty(effective, id)))
            continue;
        if (targets_this_game(*p, game_id, exe_sha256, disc_sha256))
            active[id] = p;
        else
            plan.errors.push_back("package does not target this game/image: " + id);
    }
    // A separate pass, because a package may depend on or conflict with one that the loop above
    // reached later.
    for (const auto& [id, p] : active)
        check_package(*p, effective, active, plan.errors);
    std::map<std::string, Visit> state;
    for (const auto& [id, p] : active)
        order_package(id, active, state, plan);
    // The steps below run only on a checked and fully ordered set. Nothing but the package list
    // has been filled from the packages so far, so clearing it is enough.
    if (!plan.errors.empty()) {
        plan.packages.clear();
        return plan;
    }

    // Holds pointers to locals of this call, so it must not outlive it.
    const ModPlanInputs in{this, &effective, &active, defer_prepared_media};
    // Goes in dependency order, so a package's contributions come after those of the packages it
    // requires.
    for (const ModPackage* p : plan.packages) {
        const ModSelection& s = mod_selection_or_empty(effective, p->id);
        if (p->resolver == "declarative") {
            mod_plan_add_derived_discs(*p, s, plan);
            mod_plan_add_patch_writes(*p, s, plan);
        } else {
            mod_plan_run_builtin_resolver(in, *p, s, plan);
        }
        mod_plan_add_content(in, *p, s, plan);
    }
    mod_plan_check_conflicts(plan);

    if (!plan.errors.empty()) {
        empty_contents(plan);
        return plan;
    }
    // The fingerprint is taken once the contents are final, and `ok` is set only on this path.
    plan.fingerprint = fingerprint_text(mod_plan_fingerprint_text(plan, effective, disc_sha256));
    plan.selections = effective;
    plan.ok = true;
    return plan;
}

}  // namespace KivrelV4
