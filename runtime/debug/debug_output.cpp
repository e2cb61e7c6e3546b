#include "debug/debug_output.h"

#include <cstring>
#include <filesystem>
#include <set>

#include "platform/output_names.h"

namespace {

std::string s_writable_dir;
// The paths handed out to clients in this session: only those may be replaced by a later request.
std::set<std::string> s_handed_out;

}  // namespace

void debug_output_set_folder(const char* writable_dir)
{
    s_writable_dir = writable_dir ? writable_dir : "";
    s_handed_out.clear();
}

namespace {

// The debug folder, made when missing and closed to others; empty when it cannot be had.
std::string debug_folder()
{
    if (s_writable_dir.empty())
        return "";
    const std::string folder = (std::filesystem::path(s_writable_dir) / "debug").string();
    if (!platform_ensure_plain_folder(folder, 0700))
        return "";
    // The folder holds the server's token: a folder made before is closed to others as well.
    std::error_code ec;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
    return folder;
}

}  // namespace

bool debug_output_server_path(const char* name, std::string* out, std::string* error)
{
    auto fail = [error](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    if (!platform_bare_file_name(name))
        return fail("bad path");
    const std::string folder = debug_folder();
    if (folder.empty())
        return fail("bad path");
    const std::string path = folder + "/" + name;
    if (!platform_output_target_allowed(path.c_str()))
        return fail("bad path");
    if (out)
        *out = path;
    return true;
}

bool debug_output_path(const char* name, std::string* out, std::string* error)
{
    std::string path;
    if (!debug_output_server_path(name, &path, error))
        return false;
    std::error_code ec;
    if (std::strcmp(name, kDebugConnectionFile) == 0 ||
        (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found &&
         !s_handed_out.count(path))) {
        if (error)
            *error = "bad path";
        return false;
    }
    s_handed_out.insert(path);
    if (out)
        *out = path;
    return true;
}

bool debug_output_folder(const char* name, std::string* out, std::string* error)
{
    const std::string folder = platform_bare_file_name(name) ? debug_folder() : "";
    const std::string path = folder.empty() ? "" : folder + "/" + name;
    std::error_code ec;
    const bool there =
        !path.empty() && std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
    if (path.empty() || (there && !s_handed_out.count(path)) || !platform_ensure_plain_folder(path, 0700)) {
        if (error)
            *error = "bad path";
        return false;
    }
    s_handed_out.insert(path);
    if (out)
        *out = path;
    return true;
}
