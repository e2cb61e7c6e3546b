#include "platform/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

long platform_read_file_prefix(const char* path, void* buffer, size_t capacity, std::string* error)
{
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        if (error)
            *error = path ? std::strerror(errno) : "no path";
        return -1;
    }
    size_t total = 0;
    while (total < capacity) {
        size_t n = std::fread(static_cast<char*>(buffer) + total, 1, capacity - total, f);
        if (n == 0)
            break;
        total += n;
    }
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        if (error)
            *error = "read error";
        return -1;
    }
    return static_cast<long>(total);
}

bool platform_read_file(const char* path, std::vector<unsigned char>* out, std::string* error)
{
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        if (error)
            *error = path ? std::strerror(errno) : "no path";
        return false;
    }
    out->clear();
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        out->insert(out->end(), chunk, chunk + n);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed && error)
        *error = "read error";
    return !failed;
}
