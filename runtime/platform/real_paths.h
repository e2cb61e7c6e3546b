// Where a path really leads once its symbolic links are followed: the readers of folders that come from
// outside (texture packs) follow links only to what lies inside the folder.
#pragma once

#include <string>

// The path with every link followed and "." and ".." resolved; empty when it cannot be resolved (nothing
// there, a dangling link, a loop).
std::string platform_real_path(const std::string& path);
// Whether `path`, links followed, is `real_folder` or lies inside it; `real_folder` is a real path as
// above (empty: never).
bool platform_real_path_within(const std::string& path, const std::string& real_folder);
