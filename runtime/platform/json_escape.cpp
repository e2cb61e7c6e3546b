#include "platform/json_escape.h"

#include <cstdio>

#include "platform/utf8.h"

namespace {

void append_u_escape(std::string* out, unsigned value)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", value);
    out->append(buf);
}

}  // namespace

void json_escape_append(std::string* out, std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const unsigned char b = p[i];
        switch (b) {
        case '"':
            out->append("\\\"");
            ++i;
            continue;
        case '\\':
            out->append("\\\\");
            ++i;
            continue;
        case '\n':
            out->append("\\n");
            ++i;
            continue;
        case '\r':
            out->append("\\r");
            ++i;
            continue;
        case '\t':
            out->append("\\t");
            ++i;
            continue;
        case '\b':
            out->append("\\b");
            ++i;
            continue;
        case '\f':
            out->append("\\f");
            ++i;
            continue;
        default:
            break;
        }
        if (b < 0x20) {
            append_u_escape(out, b);
            ++i;
            continue;
        }
        const size_t n = platform_utf8_sequence_length(p + i, size - i);
        if (n == 0) {
            append_u_escape(out, b);
            ++i;
            continue;
        }
        out->append(text.substr(i, n));
        i += n;
    }
}

std::string json_quoted(std::string_view text)
{
    std::string out = "\"";
    json_escape_append(&out, text);
    out += '"';
    return out;
}
