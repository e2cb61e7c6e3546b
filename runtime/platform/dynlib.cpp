#include "platform/dynlib.h"

#include <dlfcn.h>

void* platform_dynlib_open(const std::string& path, std::string* error)
{
    dlerror();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library && error) {
        const char* reason = dlerror();
        *error = reason ? reason : "unknown error";
    }
    return library;
}

void* platform_dynlib_symbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

void platform_dynlib_close(void* library)
{
    if (library)
        dlclose(library);
}

bool platform_dynlib_still_loaded(const std::string& path)
{
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return false;
    dlclose(library);
    return true;
}
