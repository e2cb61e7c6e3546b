// Which mod features and packages the mod pages, the save panel and the lobby list show. A provider may ask
// to hide features marked hidden; with hiding off a hidden feature shows only while it is enabled.
#pragma once

#include "psx_launcher_mod_provider.h"

// 1 when the feature is hidden and the provider hides hidden features (both given); else 0.
int launcher_mod_feature_concealed(const TrenloLauncherCModProvider* provider,
                                   const TrenloLauncherCModFeature* feature);
// 0 for a null feature; 1 for one that is not hidden; a hidden one is listed only when the provider does not
// hide hidden features and it is enabled.
int launcher_mod_feature_listed(const TrenloLauncherCModProvider* provider, const TrenloLauncherCModFeature* feature);
// 0 when hiding is on and every feature of the package is hidden; 1 otherwise (also for a package without
// features, and when the provider or the id is missing or the provider cannot list features).
int launcher_mod_package_listed(const TrenloLauncherCModProvider* provider, const char* package_id);
// The features `launcher_mod_feature_listed` accepts; 0 when the provider cannot list features.
int launcher_mod_listed_feature_count(const TrenloLauncherCModProvider* provider);
