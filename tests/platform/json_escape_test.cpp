// Any text copied into a JSON string leaves it well formed: quotes, backslashes and control bytes are
// escaped, valid UTF-8 passes as it is, and each byte of an invalid sequence becomes a \u escape.
#include <gtest/gtest.h>

#include <string>

#include "platform/json_escape.h"

namespace {

TEST(JsonEscape, EscapesWhatWouldBreakAStringAndKeepsValidUtf8)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain text", "plain text"},
        {"a\"b\\c", "a\\\"b\\\\c"},
        {"line\nfeed\ttab\rcr", "line\\nfeed\\ttab\\rcr"},
        {std::string("nul\0x", 5), "nul\\u0000x"},
        {"\x01\x1F\x7F", "\\u0001\\u001f\\u007f"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xFF", "\\u00ff"},                                   // never a UTF-8 byte
        {"\xC3", "\\u00c3"},                                   // a sequence cut short by the end
        {"\xC3(", "\\u00c3("},                                 // ... or by a byte that does not continue it
        {"\xC0\xAF", "\\u00c0\\u00af"},                        // an overlong form
        {"\xED\xA0\x80", "\\u00ed\\u00a0\\u0080"},             // a surrogate
        {"\xF4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        std::string out;
        json_escape_append(&out, c.in.data(), c.in.size());
        EXPECT_EQ(out, c.out) << c.in;
    }
    EXPECT_EQ(json_escape("x\"y"), "x\\\"y");
    EXPECT_EQ(json_escape(nullptr), "");
}

}  // namespace
