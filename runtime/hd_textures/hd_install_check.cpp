// Stand-in until the texture-pack install check lands: see hd_install_check.h.
#include "hd_textures/hd_install_check.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

int gpu_hd_textures_validate_install(const char* path, const char*, char* status, size_t status_size, char* message,
                                     size_t message_size)
{
    namespace fs = std::filesystem;
    // Null means accepted. The first failing test sets the text, and those ending in a colon get
    // the path appended.
    const char* verdict = nullptr;
    // The error_code overloads keep these checks from throwing; a path that cannot be examined
    // reads as missing.
    std::error_code ec;
    if (!path || !path[0])
        verdict = "texture pack folder is not set";
    else if (!fs::exists(path, ec))
        verdict = "texture pack folder is missing: ";
    else if (!fs::is_directory(path, ec))
        verdict = "texture pack path is not a folder: ";
    if (status && status_size)
        std::snprintf(status, status_size, "%s", verdict ? "invalid" : "folder");
    // Success writes an empty message, clearing whatever the buffer held.
    if (message && message_size)
        std::snprintf(message, message_size, "%s%s", verdict ? verdict : "", verdict && path && path[0] ? path : "");
    return verdict ? 0 : 1;
}
