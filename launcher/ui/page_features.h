// The "Features" page of the mods view: every feature of every installed package in one grouped, sorted and
// searchable list with a check box each, and the selected feature's details, files and options. The quick-mods
// card of the save panel lists and switches features with the same order and the same switch.
#pragma once

#include <vector>

#include "psx_launcher_mod_provider.h"

struct LauncherModel;
struct LauncherTheme;

// One row of the list: the provider's index of the feature and its record.
struct ModFeatureListItem {
    i32 index;
    TrenloLauncherCModFeature feature;
};

// The list order: group, name, package id, then id, each compared byte by byte.
bool mod_feature_less(const TrenloLauncherCModFeature& a, const TrenloLauncherCModFeature& b);
// Switches one feature through the provider when mods may change now and the feature is listed; a switched-on
// feature then asks for its missing required files. A failure says why in `mod_status`.
void change_mod_feature(LauncherModel* model, const TrenloLauncherCModFeature& feature, bool enable);
// Switches off every enabled feature that is not kept out of bulk changes, all or nothing: a failure switches
// the ones already off back on and says why in `mod_status`.
void mod_disable_all_features(LauncherModel* model);
// The page's list this frame: the listed features that the search keeps, sorted; `mod_feature_selected`
// clamped and repaired as the page does; `listed_count` gets the number listed before the search.
std::vector<ModFeatureListItem> mod_feature_list(LauncherModel* model, int* listed_count = nullptr);
// Draws the page into the current window; nothing without a provider offering all five feature operations.
void draw_mod_features(LauncherModel* model, const LauncherTheme& theme);
