#include "debug/debug_output.h"

#include <filesystem>

#include "platform/output_names.h"

namespace {

std::string s_writable_dir;

}  // namespace

void debug_output_set_folder(const char* writable_dir) { s_writable_dir = writable_dir ? writable_dir : ""; }

bool debug_output_path(const char* name, std::string* out, std::string* error)
{
    auto fail = [error](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    if (s_writable_dir.empty())
        return fail("bad path");
    if (!platform_bare_file_name(name))
        return fail("bad path");
    const std::string folder = (std::filesystem::path(s_writable_dir) / "debug").string();
    if (!platform_ensure_plain_folder(folder, 0700))
        return fail("bad path");
    // The folder holds the server's token: a folder made before is closed to others as well.
    std::error_code ec;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
    const std::string path = folder + "/" + name;
    if (!platform_output_target_allowed(path.c_str()))
        return fail("bad path");
    if (out)
        *out = path;
    return true;
}
