#include "startup/program_entry.h"

#include "startup/paths.h"

namespace fs = std::filesystem;

namespace {

bool exists_any(const fs::path& p)
{
    std::error_code ec;
    return fs::exists(fs::status(p, ec)) && !ec;
}

fs::path made_absolute(const fs::path& p)
{
    std::error_code ec;
    fs::path abs = KivrelV4::host_absolute(p, ec);
    return ec ? p : abs;
}

bool is_project_root(const fs::path& folder)
{
    for (const char* marker : {".git", ".gitignore", "CMakeLists.txt"})
        if (exists_any(folder / marker))
            return true;
    return false;
}

}  // namespace

fs::path resolve_existing_runtime_path(const char* name, const char* argv0, UpwardSearch upward)
{
    if (!name || !name[0])
        return {};
    fs::path path(name);
    if (KivrelV4::host_path_is_absolute(path))
        return exists_any(path) ? made_absolute(path) : fs::path();
    fs::path base = exe_dir_from_argv(argv0);
    if (exists_any(base / path))
        return made_absolute(base / path);
    fs::path folder = find_upward(base, path);
    if (folder.empty())
        return {};
    if (upward == UpwardSearch::ProjectTreeOnly && !is_project_root(folder))
        return {};
    return made_absolute(folder / path);
}

int kivrel_main(int, char**) { return 1; }
