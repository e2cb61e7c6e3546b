// The launcher's mod provider: the one table through which the launcher's mod pages list the catalog,
// its versions, features, options, diagnostics and resources, and install, remove, switch, set and
// commit. Each callback works on the mod runtime's record under one lock, because the launcher calls
// from its window thread and from its commit and install workers; an install unpacks its archive without
// the lock, and its progress and cancel never take it, so the window keeps drawing while it runs.
#pragma once

#include "psx_launcher_mod_provider.h"

namespace KivrelV4 {

// The one table, for the whole process; each call stores `feature_set_quick` and returns the same address.
TrenloLauncherCModProvider* mod_runtime_launcher_provider();
// Whether the launcher lists hidden features only while they are enabled (false) or never (true).
void mod_runtime_set_hide_hidden_features(bool hide);

// The callbacks of the table's filled slots; `user` is ignored.
i32 provider_package_count(void* user);
i32 provider_package_get(void* user, i32 index, TrenloLauncherCModPackage* out);
i32 provider_option_get(void* user, const char* package, i32 index, TrenloLauncherCModOption* out);
i32 provider_choice_get(void* user, const char* package, const char* option, i32 index, TrenloLauncherCModChoice* out);
i32 provider_version_count(void* user, const char* package);
i32 provider_version_get(void* user, const char* package, i32 index, TrenloLauncherCModVersion* out);
i32 provider_install(void* user, const char* archive_path);
i32 provider_remove(void* user, const char* package, const char* version);
i32 provider_enable(void* user, const char* package, i32 enabled);
i32 provider_select(void* user, const char* package, const char* version);
i32 provider_set_option(void* user, const char* package, const char* option, const char* value);
i32 provider_commit(void* user, const char* disc_path);
const char* provider_error(void* user);
i32 provider_feature_count(void* user);
i32 provider_feature_get(void* user, i32 index, TrenloLauncherCModFeature* out);
i32 provider_feature_option_get(void* user, const char* package, const char* feature, i32 index,
                                TrenloLauncherCModOption* out);
i32 provider_feature_choice_get(void* user, const char* package, const char* feature, const char* option, i32 index,
                                TrenloLauncherCModChoice* out);
i32 provider_feature_enable(void* user, const char* package, const char* feature, i32 enabled);
i32 provider_feature_set_option(void* user, const char* package, const char* feature, const char* option,
                                const char* value);
i32 provider_diagnostic_count(void* user, const char* package, const char* feature);
i32 provider_diagnostic_get(void* user, const char* package, const char* feature, i32 index,
                            TrenloLauncherCModDiagnostic* out);
i32 provider_commit_netplay(void* user, const char* disc_path);
i32 provider_feature_resource_count(void* user, const char* package, const char* feature);
i32 provider_feature_resource_get(void* user, const char* package, const char* feature, i32 index,
                                  TrenloLauncherCModResource* out);
i32 provider_feature_resource_set_path(void* user, const char* package, const char* feature, const char* resource,
                                       const char* path);
i32 provider_feature_set_quick(void* user, const char* package, const char* feature, i32 visible);
i32 provider_load_failure_count(void* user);
i32 provider_load_failure_get(void* user, i32 index, TrenloLauncherCModDiagnostic* out);
i32 provider_install_progress(void* user, u64* written, u64* total);
void provider_install_cancel(void* user);

}  // namespace KivrelV4
