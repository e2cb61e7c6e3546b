#include "core/env.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::string_view kSwitchPrefix = "PSX_";

// A PSX_ name outside the registry is a fault in the program, not in the user's environment: stop where it
// is read, so that the test that reaches it fails with the name rather than the switch being left unlisted.
const char* registered_value(const char* name)
{
    if (name && std::strncmp(name, kSwitchPrefix.data(), kSwitchPrefix.size()) == 0 && !psx_env_find(name)) {
        std::fprintf(stderr, "kivrel: environment switch %s is read but not registered\n", name);
        std::fflush(stderr);
        std::abort();
    }
    return std::getenv(name);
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
