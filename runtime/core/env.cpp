#include "core/env.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::string_view kSwitchPrefix = "PSX_";

// The families of the program's own variables: the switches, the launcher window's (ZUZ_) and its hand-overs
// (TRENLO_), and the code-generation set-up's (KIVREL_, KELVARION_, DORVIK_, ZUK_).
constexpr std::string_view kProjectPrefixes[] = {"PSX_", "ZUZ_", "TRENLO_", "KIVREL_", "KELVARION_", "DORVIK_", "ZUK_"};

// A name of the program's own outside the registry is a fault in the program, not in the user's environment:
// stop where it is read, so that the test that reaches it fails with the name rather than the switch being
// left unlisted. A row with an older name reads that one while its own is unset or empty.
const char* registered_value(const char* name)
{
    if (!name)
        return nullptr;
    const PsxEnvSwitch* row = psx_env_find(name);
    if (!row && psx_env_is_project_name(name)) {
        std::fprintf(stderr, "kivrel: environment switch %s is read but not registered\n", name);
        std::fflush(stderr);
        std::abort();
    }
    const char* value = std::getenv(name);
    if (row && !row->older_name.empty() && (!value || !value[0]))
        value = std::getenv(std::string(row->older_name).c_str());
    return value;
}

}  // namespace

const char* psx_env_value(const char* name) { return registered_value(name); }

bool psx_env_on(const char* name) { return psx_env_on_or(name, false); }

bool psx_env_on_or(const char* name, bool when_unset)
{
    const char* v = registered_value(name);
    if (!v)
        return when_unset;
    return v[0] != '\0' && v[0] != '0';
}

bool psx_env_begins_with(const char* name, char c)
{
    const char* v = registered_value(name);
    return v && v[0] == c;
}

const PsxEnvSwitch* psx_env_find(std::string_view name)
{
    const std::span<const PsxEnvSwitch> all = psx_env_switches();
    const auto it = std::lower_bound(all.begin(), all.end(), name,
                                     [](const PsxEnvSwitch& s, std::string_view n) { return s.name < n; });
    return it != all.end() && it->name == name ? &*it : nullptr;
}

bool psx_env_is_project_name(std::string_view name)
{
    for (std::string_view prefix : kProjectPrefixes)
        if (name.starts_with(prefix))
            return true;
    return false;
}

const char* psx_env_type_name(PsxEnvType type)
{
    switch (type) {
    case PsxEnvType::flag:
        return "flag";
    case PsxEnvType::integer:
        return "int";
    case PsxEnvType::number:
        return "float";
    case PsxEnvType::text:
        return "text";
    case PsxEnvType::path:
        return "path";
    case PsxEnvType::list:
        return "list";
    }
    return "?";
}

void psx_env_write_list(std::FILE* out)
{
    std::fprintf(out, "Environment switches (a default of \"setting\" or \"game.toml\" leaves that file's value):\n");
    size_t width = 0;
    for (const PsxEnvSwitch& s : psx_env_switches())
        width = std::max(width, s.name.size());
    for (const PsxEnvSwitch& s : psx_env_switches())
        std::fprintf(out, "  %-*.*s  %-5s  %-14.*s  %.*s\n", static_cast<int>(width), static_cast<int>(s.name.size()),
                     s.name.data(), psx_env_type_name(s.type), static_cast<int>(s.fallback.size()), s.fallback.data(),
                     static_cast<int>(s.line.size()), s.line.data());
}

int psx_env_report_unknown(char* const* environment, std::FILE* out)
{
    int named = 0;
    for (char* const* e = environment; e && *e; ++e) {
        const std::string_view entry(*e);
        if (!entry.starts_with(kSwitchPrefix))
            continue;
        const std::string_view name = entry.substr(0, entry.find('='));
        if (psx_env_find(name))
            continue;
        std::fprintf(out, "kivrel: unknown environment switch %.*s (Kelvarion --help-env lists them)\n",
                     static_cast<int>(name.size()), name.data());
        named++;
    }
    return named;
}
