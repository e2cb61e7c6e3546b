// The files and folders a mod feature needs from the user (a texture pack's folder, a data file): one picked
// and handed to the mod provider, and, right after a feature is switched on, each required one still without
// a path asked for in turn. Also the one way a failed provider call becomes the mods view's status line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "psx_launcher_mod_provider.h"

struct LauncherModel;

// What a caller of `pick_mod_feature_resource` hears once the picker answered: the path (null for a cancel)
// and whether the provider took it.
using ModResourceFollowUp = std::function<void(const char* path, bool stored)>;

// Sets `mod_status` to the provider's error text when it has one to give, else "The mod operation failed.".
void mod_note_error(LauncherModel* model);
// The comma-separated patterns of a resource, empty pieces dropped.
std::vector<std::string> mod_resource_patterns(const char* patterns);
// Whether a resource is a folder ("directory" or "folder") rather than a file.
bool mod_resource_is_folder(const TrenloLauncherCModResource& resource);
// Opens the file or folder picker for `resource`, titled with its label; the chosen path goes to the
// provider's `feature_resource_set_path`, and `mod_status` then says what the provider made of it: the
// resource as read back ("%s selected." or its status), or the provider's error. Returns at once.
void pick_mod_feature_resource(LauncherModel* model, const char* package_id, const char* feature_id,
                               const TrenloLauncherCModResource& resource, ModResourceFollowUp follow_up);
// Asks for the first required resource without a path whose index is at least `start`; each successful
// answer asks for the next, a cancel stops with "%s not selected. Select it under Files before PLAY.".
void prompt_missing_mod_resources(LauncherModel* model, const char* package_id, const char* feature_id, int start);
