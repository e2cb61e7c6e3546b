#include <gtest/gtest.h>

#include <string>

#include "platform/json_escape.h"

// Every text from outside that goes into a JSON reply must come out as one valid JSON string.
TEST(JsonEscape, QuotesBackslashesControlBytesAndBrokenUtf8)
{
    struct Case {
        const char* what;
        std::string text, quoted;
    } cases[] = {
        {"plain text", "abc", "\"abc\""},
        {"a quote and a backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"short forms", "\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
        {"other control bytes", std::string("\x01\x1f\0", 3), "\"\\u0001\\u001f\\u0000\""},
        {"valid UTF-8 stays", "\xE3\x81\x82\xC3\xA9\xF0\x9F\x98\x80", "\"\xE3\x81\x82\xC3\xA9\xF0\x9F\x98\x80\""},
        {"a lone lead byte of Shift-JIS", "\x82\x60", "\"\\u0082`\""},
        {"a sequence cut short", "\xE3\x81", "\"\\u00e3\\u0081\""},
        {"a lead byte whose next byte does not continue it", "\xC3(", "\"\\u00c3(\""},
        {"an overlong form", "\xC0\xAF", "\"\\u00c0\\u00af\""},
        {"a surrogate", "\xED\xA0\x80", "\"\\u00ed\\u00a0\\u0080\""},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_quoted(c.text), c.quoted) << c.what;
    std::string out = "x";
    json_escape_append(&out, "\"");
    EXPECT_EQ(out, "x\\\"");
}
