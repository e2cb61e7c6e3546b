// Environment switches. Callers read a switch once and cache it in a static that starts at -1.
//
// Every variable of the program's own that it reads, whatever its family (PSX_, ZUZ_, TRENLO_, KIVREL_,
// DORVIK_, ...), is a row of one registry (env_switches.cpp): its name, the kind of value it takes, what it
// does when unset and one line. The readers below look such a name up there first: one missing from the
// registry is a programming fault and stops the program at the read, so a new switch cannot be read without
// being listed. The platform's variables (HOME, PATH, XDG_*, DISPLAY, ...) are no switches of the program's:
// they pass straight through, and the files that use them may read them directly.
#pragma once

#include <cstdio>
#include <span>
#include <string_view>

// On when the variable is set, not empty and does not begin with '0'.
bool psx_env_on(const char* name);

// As psx_env_on, but `when_unset` when the variable is not set at all.
bool psx_env_on_or(const char* name, bool when_unset);

// True when the variable is set and its value begins with `c`.
bool psx_env_begins_with(const char* name, char c);

// The variable's value, or null when it is not set.
const char* psx_env_value(const char* name);

// The kind of value a switch takes; each switch still parses its own value as it always has.
enum class PsxEnvType { flag, integer, number, text, path, list };

struct PsxEnvSwitch {
    std::string_view name;
    PsxEnvType type;
    std::string_view fallback;  // what holds while the variable is unset
    std::string_view line;
    std::string_view older_name = {};  // read in its place while this one is unset or empty
};

// Every registered switch, sorted by name.
std::span<const PsxEnvSwitch> psx_env_switches();

// The switch of that name, or null.
const PsxEnvSwitch* psx_env_find(std::string_view name);

// Whether the name is of one of the program's own families (PSX_, ZUZ_, ...), which the registry must hold.
bool psx_env_is_project_name(std::string_view name);

// "flag", "int", "float", "text", "path" or "list".
const char* psx_env_type_name(PsxEnvType type);

// Writes the registry as the --help-env list: one switch a line, name, type, default and its line.
void psx_env_write_list(std::FILE* out);

// Names each variable of `environment` (a null-ended "NAME=value" array, as environ) that begins with PSX_
// and is not registered, one line each on `out`; returns how many it named.
int psx_env_report_unknown(char* const* environment, std::FILE* out);
