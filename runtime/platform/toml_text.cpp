/*
 * Checks TOML text before it is parsed and writes quoted TOML strings. The check first validates
 * the whole text as UTF-8, then walks it once with a small state machine that tells strings and
 * comments from structure, and holds open brackets and the dots of a key to the same limit. The
 * quoting function copies text sequence by sequence and escapes what a basic string cannot hold as
 * it is.
 */
#include "platform/toml_text.h"

#include "platform/utf8.h"

#include <cstdio>

namespace {

// Returns false so that a check can store its message and fail in one statement; a null `fault`
// drops the message.
bool refuse(std::string* fault, std::string what)
{
    if (fault)
        *fault = std::move(what);
    return false;
}

}  // namespace

bool platform_toml_text_check(const unsigned char* p, size_t size, size_t max_nesting, std::string* fault)
{
    const size_t invalid = platform_utf8_invalid_offset(p, size);
    if (invalid != size)
        return refuse(fault, "invalid UTF-8 at byte " + std::to_string(invalid));
    // Brackets and braces outside strings and comments each open one level of the parser's recursion, and
    // so does each part of a dotted key. A run without '=', ',', braces or a line end holds one key (a
    // number or a date in a value has one dot at most), so its dots count the key's parts.
    enum { kPlain, kComment, kBasic, kLiteral, kMultiBasic, kMultiLiteral } state = kPlain;
    // The depth is unsigned, so a closing bracket without an opener leaves it at 0 instead of
    // wrapping.
    size_t depth = 0, dots = 0;
    for (size_t i = 0; i < size; i++) {
        const unsigned char c = p[i];
        // The bound on i keeps the look-ahead inside the text.
        const bool triple = i + 2 < size && p[i + 1] == c && p[i + 2] == c;
        if (state == kPlain) {
            // With a limit of 2, a.b.c passes with its two dots and a.b.c.d is refused at its
            // third dot, byte 5.
            if (c == '.' && ++dots > max_nesting)
                return refuse(fault, "a dotted key deeper than " + std::to_string(max_nesting) + " levels at byte " +
                                         std::to_string(i));
            // The comma keeps the dots of [1.5, 2.5] from adding up as if they were one key's.
            if (c == '=' || c == ',' || c == '\n' || c == '{' || c == '}')
                dots = 0;
        }
        switch (state) {
        case kPlain:
            if (c == '#')
                state = kComment;
            else if (c == '"' || c == '\'') {
                // An empty string "" is not triple, so it opens here and closes at the next byte.
                // For a triple quote the other two are skipped, or they would be read as content
                // or as the close.
                state = c == '"' ? (triple ? kMultiBasic : kBasic) : (triple ? kMultiLiteral : kLiteral);
                if (triple)
                    i += 2;
            } else if (c == '[' || c == '{') {
                // Counted before the test: with a limit of 2, the text [[[ is refused at byte 2.
                if (++depth > max_nesting)
                    return refuse(fault, "nesting deeper than " + std::to_string(max_nesting) + " levels at byte " +
                                             std::to_string(i));
            } else if ((c == ']' || c == '}') && depth > 0)
                depth--;
            break;
        case kComment:
            if (c == '\n')
                state = kPlain;
            break;
        case kBasic:
        case kMultiBasic:
            if (c == '\\')
                i++;  // the escaped character, a quote among them, is part of the string
            else if (c == '\n' && state == kBasic)
                state = kPlain;  // a one-line string cannot go on; the parser reports it
            else if (c == '"' && (state == kBasic || triple)) {
                if (state == kMultiBasic)
                    i += 2;
                state = kPlain;
            }
            break;
        // Literal strings have no escapes, so a backslash before the closing quote does not keep
        // the string open.
        case kLiteral:
        case kMultiLiteral:
            if (c == '\n' && state == kLiteral)
                state = kPlain;
            else if (c == '\'' && (state == kLiteral || triple)) {
                if (state == kMultiLiteral)
                    i += 2;
                state = kPlain;
            }
            break;
        }
    }
    return true;
}

std::string platform_toml_quote(const std::string& text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = p[i];
        if (c >= 0x80) {
            // The remaining length is passed so that a sequence cut off by the end of the text
            // counts as invalid.
            const size_t n = platform_utf8_sequence_length(p + i, text.size() - i);
            if (n == 0) {
                out += "\\uFFFD";
                // Only one byte is skipped, so the next one is judged afresh: E2 82 followed by
                // the letter A gives two replacements and then A.
                i++;
            } else {
                out.append(text, i, n);
                i += n;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04X", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
        i++;
    }
    return out + "\"";
}
