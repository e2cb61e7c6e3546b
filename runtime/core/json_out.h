// Formatted JSON text into a caller's buffer, for the debug server's report getters: each piece is
// added while at least a reserve of bytes remains, so a report that runs out of room stops between
// pieces and still ends where its writer closes it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/json_escape.h"

struct JsonOut {
    char* buf;
    int size;
    int len = 0;
    // Appends formatted text while at least `reserve` bytes remain; false once it stops.
    template <typename... A>
    bool add(int reserve, const char* fmt, A... args)
    {
        if (!buf || size <= 0 || size - len < reserve)
            return false;
        int n = std::snprintf(buf + len, static_cast<size_t>(size - len), fmt, args...);
        if (n > 0)
            len = len + n < size ? len + n : size - 1;
        return true;
    }
    // Appends `text` as a JSON string (quoted and escaped) while at least `reserve` bytes remain: texts
    // from outside (paths, names, guest bytes) go in this way, never through a format.
    bool add_text(int reserve, std::string_view text) { return add(reserve, "%s", json_quoted(text).c_str()); }
};
