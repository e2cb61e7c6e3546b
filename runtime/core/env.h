// Environment switches. Callers read a switch once and cache it in a static that starts at -1.
#pragma once

// On when the variable is set, not empty and does not begin with '0'.
bool psx_env_on(const char* name);

// As psx_env_on, but `when_unset` when the variable is not set at all.
bool psx_env_on_or(const char* name, bool when_unset);

// True when the variable is set and its value begins with `c`.
bool psx_env_begins_with(const char* name, char c);

// The variable's value, or null when it is not set.
const char* psx_env_value(const char* name);
