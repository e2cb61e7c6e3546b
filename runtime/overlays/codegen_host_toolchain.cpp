// Finding the code-generation host's toolchain pack: the bin folder that holds cmake, from the places a
// player or the installer may have put it.
#include "overlays/codegen_host_toolchain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "overlays/codegen_host_state.h"

namespace fs = std::filesystem;

char g_toolchain_bin[1400];
char g_cli_toolchain_bin[1400];

namespace {

bool bin_holds_cmake(const fs::path& bin)
{
    std::error_code ec;
    return fs::is_regular_file(bin / "cmake", ec);
}

int take_bin(const fs::path& bin, char* out, size_t size)
{
    const std::string text = bin.string();
    if (text.size() >= size)
        return 0;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 1;
}

}  // namespace

int resolve_toolchain_bin_under(const char* dir, char* out, size_t size)
{
    std::error_code ec;
    if (!dir || !*dir || !fs::is_directory(dir, ec))
        return 0;
    const fs::path folder(dir);
    if (bin_holds_cmake(folder / "bin"))
        return take_bin(folder / "bin", out, size);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' || !it->is_directory(ec))
            continue;
        if (bin_holds_cmake(it->path() / "bin"))
            return take_bin(it->path() / "bin", out, size);
    }
    return 0;
}

int shared_toolchain_base_dir(char* out, size_t size)
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string base;
    if (cache && *cache && cache[0] == '/') {
        base = cache;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home)
            return 0;
        base = std::string(home) + "/.cache";
    }
    return join_path(out, size, base.c_str(), "kivrel/toolchain");
}

int resolve_toolchain_bin(char* out, size_t size)
{
    if (g_cli_toolchain_bin[0] && bin_holds_cmake(g_cli_toolchain_bin))
        return take_bin(g_cli_toolchain_bin, out, size);
    for (const char* variable :
         {"DORVIK_TOOLCHAIN_DIR", "KIVREL_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "ZUK_TOOLCHAIN_DIR"}) {
        const char* value = std::getenv(variable);
        if (value && *value && resolve_toolchain_bin_under(value, out, size))
            return 1;
    }
    if (g_project_root[0]) {
        char stamp[1104];
        if (join_path(stamp, sizeof stamp, g_project_root, "toolchain/.kivrel-bin")) {
            std::ifstream file(stamp);
            std::string line;
            if (file && std::getline(file, line)) {
                while (!line.empty() &&
                       (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
                    line.pop_back();
                if (!line.empty() && bin_holds_cmake(line))
                    return take_bin(line, out, size);
            }
        }
        char project_toolchain[1104];
        if (join_path(project_toolchain, sizeof project_toolchain, g_project_root, "toolchain") &&
            resolve_toolchain_bin_under(project_toolchain, out, size))
            return 1;
    }
    char base[1104];
    if (shared_toolchain_base_dir(base, sizeof base)) {
        char candidate[1104];
        for (const char* leaf : {"latest", "offline"})
            if (join_path(candidate, sizeof candidate, base, leaf) && resolve_toolchain_bin_under(candidate, out, size))
                return 1;
        if (resolve_toolchain_bin_under(base, out, size))
            return 1;
    }
    return 0;
}
