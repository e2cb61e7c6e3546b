// Stand-in until the resident packs land: see resident_packs.h.
#include "mods/resident_packs.h"

#include <cstdio>

// Answers both queries with fixed JSON, an empty array and an empty log, and returns 0 when the
// buffer cannot hold the text and its NUL.
int psx_resident_status_json(char* buffer, int size)
{
    if (!buffer || size < 3)
        return 0;
    std::snprintf(buffer, static_cast<size_t>(size), "[]");
    return 1;
}

int psx_resident_events_json(char* buffer, int size, u64, u64, u32)
{
    if (!buffer || size <= 0)
        return 0;
    const int n = std::snprintf(buffer, static_cast<size_t>(size), "{\"total\":0,\"capacity\":0,\"entries\":[]}");
    return n > 0 && n < size ? 1 : 0;
}
