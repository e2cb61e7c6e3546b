#include "platform/output_names.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

bool platform_bare_file_name(const char* name)
{
    if (!name || !name[0] || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\' || static_cast<unsigned char>(*p) < 0x20)
            return false;
    return true;
}

bool platform_ensure_plain_folder(const std::string& folder)
{
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT || mkdir(folder.c_str(), 0755) != 0 || lstat(folder.c_str(), &st) != 0)
            return false;
    }
    return S_ISDIR(st.st_mode);
}

bool platform_output_target_allowed(const char* path)
{
    struct stat st;
    if (lstat(path, &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode);
}
