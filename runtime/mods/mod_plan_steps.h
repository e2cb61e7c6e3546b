// The steps of plan resolution that the mod_resolve.cpp and mod_plan_*.cpp files share: each active
// package's contributions, the checks of the contributions against each other and the fingerprint.
// Every failure is one message appended to the plan's `errors`; no step stops the others.
#pragma once

#include <map>
#include <string>

#include "mods/mod_package_manager.h"
#include "mods/mod_plan.h"

namespace KivrelV4 {

// What every step reads of the resolution in progress.
struct ModPlanInputs {
    const ModPackageManager* manager = nullptr;
    const ModSelections* effective = nullptr;                          // the selections closed over requirements
    const std::map<std::string, const ModPackage*>* active = nullptr;  // id -> the active version
    bool defer_prepared_media = false;
};

// Writes (mod_plan_writes.cpp): the package's applying patches in order, or its built-in resolver's.
void mod_plan_add_patch_writes(const ModPackage& package, const ModSelection& selection, ModResolution& plan);
void mod_plan_run_builtin_resolver(const ModPlanInputs& in, const ModPackage& package, const ModSelection& selection,
                                   ModResolution& plan);

// Content (mod_plan_content.cpp): derived discs, then, after the writes, overlays, plug-ins and resources.
void mod_plan_add_derived_discs(const ModPackage& package, const ModSelection& selection, ModResolution& plan);
void mod_plan_add_content(const ModPlanInputs& in, const ModPackage& package, const ModSelection& selection,
                          ModResolution& plan);

// mod_plan_conflicts.cpp: keeps each plug-in, write and overlay only when it agrees with everything kept
// before it; the later side of a conflict is dropped and reported.
void mod_plan_check_conflicts(ModResolution& plan);

// mod_plan_fingerprint.cpp: the canonical text of a finished plan, which peers compare by its SHA-256.
std::string mod_plan_fingerprint_text(const ModResolution& plan, const ModSelections& effective,
                                      const std::string& disc_sha256);

}  // namespace KivrelV4
