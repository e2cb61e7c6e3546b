#include "debug_commands/cmd_reply.h"

#include <cstdarg>
#include <cstdio>

#include "debug/debug_request.h"

void reply_appendf(std::string* out, const char* fmt, ...)
{
    char small[512];
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        out->append(small, static_cast<size_t>(n));
    } else {
        const size_t at = out->size();
        out->resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(&(*out)[at], static_cast<size_t>(n) + 1, fmt, again);
        out->resize(at + static_cast<size_t>(n));
    }
    va_end(again);
}

long reply_clamp(long value, long lo, long hi) { return value < lo ? lo : value > hi ? hi : value; }

int reply_switch(const char* request, const char* key)
{
    const long v = json_get_int(request, key, -1);
    return v == 0 || v == 1 ? static_cast<int>(v) : -1;
}

size_t reply_text_end(long returned, size_t capacity)
{
    if (capacity == 0 || returned < 0)
        return 0;
    return static_cast<size_t>(returned) >= capacity - 1 ? capacity - 1 : static_cast<size_t>(returned);
}
