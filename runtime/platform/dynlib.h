// Loading shared objects whose code the runtime runs (BIOS modules).
#pragma once

#include <string>

// Opens the shared object at `path` with every symbol bound now; null with the loader's reason in
// `error` when it cannot. Running its constructors is part of opening it.
void* platform_dynlib_open(const std::string& path, std::string* error);
// The address of the exported symbol `name`, or null.
void* platform_dynlib_symbol(void* library, const char* name);
void platform_dynlib_close(void* library);
// True when a shared object opened by the name `path` is still loaded (a close does not unload one that
// holds unique symbols, as C++ code often does).
bool platform_dynlib_still_loaded(const std::string& path);
