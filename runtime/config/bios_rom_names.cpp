/*
 * Turns a BIOS path that names no file into a real image by comparing model tokens, both sides
 * taken through bios_model_token so that letter case cannot keep them apart.
 */
#include "config/bios_rom_names.h"

#include "disc/disc_text.h"

namespace fs = std::filesystem;

namespace {

// The first regular file of `folder` (in the order the file system lists them) with the model token.
fs::path scan_for_token(const fs::path& folder, const std::string& token)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A missing or unreadable folder counts as one without a match.
    if (ec)
        return {};
    for (const fs::directory_entry& entry : it) {
        std::error_code type_ec;
        if (entry.is_regular_file(type_ec) && KivrelV4::bios_name_matches(entry.path(), token))
            return entry.path();
    }
    return {};
}

}  // namespace

namespace KivrelV4 {

std::string bios_model_token(const fs::path& path)
{
    std::string stem = path.stem().string();
    size_t dash = stem.rfind('-');
    std::string token = dash == std::string::npos ? stem : stem.substr(dash + 1);
    return disc_upper(token);
}

bool bios_name_matches(const fs::path& file, const std::string& token)
{
    // A name ending in '-' gives an empty token, which would otherwise match any other such name.
    if (token.empty())
        return false;
    std::string ext = disc_lower(file.extension().string());
    if (ext != ".bin" && ext != ".rom")
        return false;
    return bios_model_token(file) == token;
}

fs::path resolve_bios_rom(const fs::path& path)
{
    if (path.empty())
        return path;
    std::error_code ec;
    // The link itself is tested, so a dangling link is returned as it is and starts no search.
    const bool exists = fs::exists(fs::symlink_status(path, ec)) && !ec;
    if (exists && !fs::is_directory(path, ec))
        return path;
    std::string token = bios_model_token(path);
    fs::path parent = path.parent_path();
    // A bare file name has no parent; the current folder stands in.
    if (parent.empty())
        parent = ".";
    fs::path found = scan_for_token(parent, token);
    if (found.empty())
        found = scan_for_token(parent / "bios", token);
    return found.empty() ? path : found;
}

}  // namespace KivrelV4
