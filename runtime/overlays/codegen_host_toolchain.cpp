// Finding the code-generation host's toolchain pack: the bin folder that holds cmake, from the places a
// player or the installer may have put it.
#include "overlays/codegen_host_toolchain.h"

#include <cctype>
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

int read_pack_version(const char* pack_root, char* out, size_t size)
{
    if (!out || size == 0)
        return 0;
    out[0] = '\0';
    char path[1104];
    if (!join_path(path, sizeof path, pack_root, "dorvik-toolchain.json"))
        return 0;
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return 0;
    char text[4096];
    const size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    const std::string body(text, length);
    const size_t key = body.find("\"version\"");
    if (key == std::string::npos)
        return 0;
    const size_t open = body.find('"', key + 9);
    if (open == std::string::npos)
        return 0;
    const size_t close = body.find('"', open + 1);
    if (close == std::string::npos)
        return 0;
    std::string value = body.substr(open + 1, close - open - 1);
    // A NUL byte inside the value ends the text a caller sees: keep only what comes before it.
    value.resize(std::strlen(value.c_str()));
    if (value.size() >= size)
        value.resize(size - 1);
    std::memcpy(out, value.c_str(), value.size() + 1);
    return value.empty() ? 0 : 1;
}

namespace {

const char* skip_version_letter(const char* text)
{
    if ((text[0] == 'v' || text[0] == 'V') && std::isdigit(static_cast<unsigned char>(text[1])))
        return text + 1;
    return text;
}

// The run of digits at `p` as a number (0 when there is none), saturating; `p` moves past it.
unsigned long read_component(const char*& p, bool* had_digit)
{
    unsigned long value = 0;
    *had_digit = false;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        *had_digit = true;
        const unsigned long digit = static_cast<unsigned long>(*p - '0');
        value = value > (~0ul - digit) / 10 ? ~0ul : value * 10 + digit;
        p++;
    }
    return value;
}

}  // namespace

int pack_meets_min_version(const char* installed, const char* minimum)
{
    if (!minimum || !*minimum)
        return 1;
    if (!installed || !*installed)
        return 0;
    const char* have = skip_version_letter(installed);
    const char* need = skip_version_letter(minimum);
    for (;;) {
        if (!std::isdigit(static_cast<unsigned char>(*need)))
            return 1;
        bool have_digit = false, need_digit = false;
        const unsigned long a = read_component(have, &have_digit);
        const unsigned long b = read_component(need, &need_digit);
        if (a > b)
            return 1;
        if (a < b)
            return 0;
        if (!have_digit)
            return 0;
        if (*have == '.')
            have++;
        if (*need == '.')
            need++;
    }
}
