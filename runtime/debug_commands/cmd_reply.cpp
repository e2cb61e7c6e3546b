/*
 * Builds reply text for the debug commands in strings that the caller owns. A ring walk starts
 * with reply_ring_head, which reserves room through reply_reserve and then writes the opening
 * through reply_appendf. Failures that a client must hear about go out through send_error, and the
 * false result tells the caller to stop.
 */
#include "debug_commands/cmd_reply.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>

#include "debug/debug_request.h"
#include "platform/json_escape.h"

void reply_appendf(std::string* out, const char* fmt, ...)
{
    char small[512];
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The first vsnprintf uses up args, so the second pass for long text needs its own copy.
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
        // One extra byte takes the terminator vsnprintf writes, and the last resize trims it. A
        // 600-character text grows the string by 601, then ends at 600.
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

bool reply_dump_arguments(int id, const char* request, long* count, char* name, unsigned size)
{
    *count = json_get_int(request, "count", 1);
    if (!json_get_str(request, "path", name, size)) {
        send_error(id, "missing path");
        return false;
    }
    return true;
}

size_t reply_text_end(long returned, size_t capacity)
{
    if (capacity == 0 || returned < 0)
        return 0;
    // With a capacity of 512, a return of 511 or more gives 511, while 100 stays 100.
    return static_cast<size_t>(returned) >= capacity - 1 ? capacity - 1 : static_cast<size_t>(returned);
}

std::string reply_escape_cut(const char* text, size_t limit, bool drop_controls)
{
    std::string out;
    for (const char* p = text; p && *p;) {
        const unsigned char c = static_cast<unsigned char>(*p);
        size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // A sequence cut short by the end of the text is taken one byte at a time, so p never
        // steps past the terminator.
        if (std::strlen(p) < n)
            n = 1;
        std::string unit;
        if (c < 0x20 && c != '\n' && drop_controls) {
            ++p;
            continue;
        }
        if (c < 0x20 && !drop_controls) {
            char control[8];
            std::snprintf(control, sizeof control, "\\u%04X", c);
            unit = control;
        } else {
            json_escape_append(&unit, std::string_view(p, n));
        }
        // The limit counts escaped bytes. With a limit of 10, two control bytes at six each leave
        // only the first.
        if (out.size() + unit.size() > limit)
            break;
        out += unit;
        p += n;
    }
    return out;
}

bool reply_reserve(std::string* out, size_t size)
{
    try {
        out->reserve(size);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

void reply_append_hex(std::string* out, const unsigned char* bytes, size_t count, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (size_t i = 0; i < count; ++i) {
        out->push_back(digits[bytes[i] >> 4]);
        out->push_back(digits[bytes[i] & 15]);
    }
}

bool reply_ring_head(int id, std::string* reply, size_t size, unsigned long long total, unsigned long long capacity)
{
    if (!reply_reserve(reply, size)) {
        send_error(id, "oom");
        return false;
    }
    // The entries array and the object stay open for the caller to close. A total of 1000 with a
    // capacity of 256 reports 744 as the oldest.
    reply_appendf(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, total,
                  reply_ring_oldest(total, capacity));
    return true;
}
