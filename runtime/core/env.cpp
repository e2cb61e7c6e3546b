#include "core/env.h"

#include <cstdlib>

const char* psx_env_value(const char* name) { return std::getenv(name); }

bool psx_env_on(const char* name) { return psx_env_on_or(name, false); }

bool psx_env_on_or(const char* name, bool when_unset)
{
    const char* v = std::getenv(name);
    if (!v)
        return when_unset;
    return v[0] != '\0' && v[0] != '0';
}

bool psx_env_begins_with(const char* name, char c)
{
    const char* v = std::getenv(name);
    return v && v[0] == c;
}
