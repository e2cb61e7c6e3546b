/*
 * Decides visibility from three flags: a feature's hidden and enabled marks, and the provider's
 * wish to hide hidden features. Single features are judged directly, while the package and count
 * questions walk the provider's list by index and skip entries it fails to return. Nothing is
 * cached, so each call asks the provider again.
 */
#include "launcher/ui/mod_listing.h"

#include <cstring>

namespace {

bool mod_listing_hides(const TrenloLauncherCModProvider* provider)
{
    return provider && provider->hide_hidden_features;
}

bool mod_listing_walkable(const TrenloLauncherCModProvider* provider)
{
    return provider && provider->feature_count && provider->feature_get;
}

// The provider fills only what it knows: every read starts from a zeroed record.
bool mod_listing_get(const TrenloLauncherCModProvider* provider, int index, TrenloLauncherCModFeature& feature)
{
    std::memset(&feature, 0, sizeof feature);
    if (!provider->feature_get(provider->user, index, &feature))
        return false;
    // The package test compares this field with `strcmp`, so it must end even when the provider
    // filled the whole array.
    feature.package_id[sizeof feature.package_id - 1] = '\0';
    return true;
}

}  // namespace

int launcher_mod_feature_concealed(const TrenloLauncherCModProvider* provider, const TrenloLauncherCModFeature* feature)
{
    return provider && feature && feature->hidden && provider->hide_hidden_features ? 1 : 0;
}

int launcher_mod_feature_listed(const TrenloLauncherCModProvider* provider, const TrenloLauncherCModFeature* feature)
{
    if (!feature)
        return 0;
    if (!feature->hidden)
        return 1;
    // With hiding on, a hidden feature stays out even while it is enabled.
    if (mod_listing_hides(provider))
        return 0;
    return feature->enabled ? 1 : 0;
}

int launcher_mod_package_listed(const TrenloLauncherCModProvider* provider, const char* package_id)
{
    if (!package_id || !mod_listing_walkable(provider) || !provider->hide_hidden_features)
        return 1;
    bool has_features = false;
    TrenloLauncherCModFeature feature;
    const int count = provider->feature_count(provider->user);
    for (int i = 0; i < count; ++i) {
        if (!mod_listing_get(provider, i, feature) || std::strcmp(feature.package_id, package_id) != 0)
            continue;
        // One visible feature settles the question, so the walk stops here.
        if (!feature.hidden)
            return 1;
        has_features = true;
    }
    // Two hidden features and no visible one give 0; a package that matched no entry leaves the
    // flag false and gives 1.
    return has_features ? 0 : 1;
}

int launcher_mod_listed_feature_count(const TrenloLauncherCModProvider* provider)
{
    if (!mod_listing_walkable(provider))
        return 0;
    int listed = 0;
    TrenloLauncherCModFeature feature;
    const int count = provider->feature_count(provider->user);
    for (int i = 0; i < count; ++i)
        if (mod_listing_get(provider, i, feature) && launcher_mod_feature_listed(provider, &feature))
            ++listed;
    return listed;
}
