/*
 * Resolves links first and compares the resulting paths afterwards, so a link leading out of the
 * folder does not pass.
 */
#include "platform/real_paths.h"

#include <filesystem>

namespace fs = std::filesystem;

std::string platform_real_path(const std::string& path)
{
    std::error_code ec;
    // The error_code form reports a failed lookup in `ec` instead of throwing.
    const fs::path real = fs::canonical(fs::path(path), ec);
    return ec ? std::string() : real.string();
}

bool platform_real_path_within(const std::string& path, const std::string& real_folder)
{
    if (real_folder.empty())
        return false;
    const std::string real = platform_real_path(path);
    if (real.empty())
        return false;
    // Component by component, so that "/pack-other" is not taken for a place inside "/pack".
    const fs::path folder(real_folder), target(real);
    auto f = folder.begin();
    auto t = target.begin();
    // Folder /a/b accepts /a/b/c and /a/b itself; /a fails, as the target runs out first.
    for (; f != folder.end(); ++f, ++t)
        if (t == target.end() || *t != *f)
            return false;
    return true;
}
