#include "config/toml_read.h"

#include <sstream>

#include "config/config_values.h"
#include "platform/file_io.h"
#include "startup/paths.h"

namespace KivrelV4 {

bool config_file_present(const std::filesystem::path& path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status);
}

namespace {

[[noreturn]] void refuse_text(const std::string& name, const std::string& what)
{
    throw toml::syntax_error(fmt::format("[error] toml::parse: {} in {}", what, name), toml::source_location());
}

// The length of the UTF-8 sequence at `p` (at most `left` bytes), or 0 when it is not a valid one:
// overlong forms, surrogates and code points above U+10FFFF are refused as the format requires.
size_t utf8_sequence_length(const unsigned char* p, size_t left)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else
        return 0;
    if (left < n || p[1] < lo || p[1] > hi)
        return 0;
    for (size_t i = 2; i < n; i++)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return n;
}

}  // namespace

void config_check_toml_text(const std::vector<unsigned char>& bytes, const std::string& name)
{
    const unsigned char* p = bytes.data();
    const size_t size = bytes.size();
    for (size_t i = 0; i < size;) {
        const size_t n = utf8_sequence_length(p + i, size - i);
        if (n == 0)
            refuse_text(name, fmt::format("invalid UTF-8 at byte {}", i));
        i += n;
    }
    // Brackets and braces outside strings and comments each open one level of the parser's recursion, and
    // so does each part of a dotted key. A run without '=', ',', braces or a line end holds one key (a
    // number or a date in a value has one dot at most), so its dots count the key's parts.
    enum { kPlain, kComment, kBasic, kLiteral, kMultiBasic, kMultiLiteral } state = kPlain;
    size_t depth = 0, dots = 0;
    for (size_t i = 0; i < size; i++) {
        const unsigned char c = p[i];
        const bool triple = i + 2 < size && p[i + 1] == c && p[i + 2] == c;
        if (state == kPlain) {
            if (c == '.' && ++dots > kConfigMaxNesting)
                refuse_text(name, fmt::format("a dotted key deeper than {} levels at byte {}", kConfigMaxNesting, i));
            if (c == '=' || c == ',' || c == '\n' || c == '{' || c == '}')
                dots = 0;
        }
        switch (state) {
        case kPlain:
            if (c == '#')
                state = kComment;
            else if (c == '"' || c == '\'') {
                state = c == '"' ? (triple ? kMultiBasic : kBasic) : (triple ? kMultiLiteral : kLiteral);
                if (triple)
                    i += 2;
            } else if (c == '[' || c == '{') {
                if (++depth > kConfigMaxNesting)
                    refuse_text(name, fmt::format("nesting deeper than {} levels at byte {}", kConfigMaxNesting, i));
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
}

toml::value config_parse_toml_text(const std::vector<unsigned char>& bytes, const std::string& name)
{
    config_check_toml_text(bytes, name);
    std::istringstream stream(std::string(bytes.begin(), bytes.end()));
    return toml::parse(stream, name);
}

toml::value config_parse_toml_file(const std::filesystem::path& path)
{
    std::string name = path.string();
    std::vector<unsigned char> bytes;
    std::string error;
    if (!platform_read_file(name.c_str(), &bytes, &error, kConfigFileMaxBytes))
        config_fail(fmt::format("cannot read {}: {}", name, error));
    return config_parse_toml_text(bytes, name);
}

toml::value config_open_strict(const std::filesystem::path& path, const char* not_found,
                               std::filesystem::path& absolute)
{
    absolute = host_path_is_absolute(path) ? path : std::filesystem::absolute(path);
    const std::string where = absolute.string();
    if (!std::filesystem::exists(std::filesystem::status(absolute)))
        config_fail(fmt::format("{} not found: {}", not_found, where));
    try {
        return config_parse_toml_file(absolute);
    } catch (const toml::syntax_error& e) {
        config_fail(config_syntax_error_text(where, e));
    }
}

std::string config_syntax_error_text(const std::string& where, const std::exception& error)
{
    return fmt::format("TOML syntax error in {}: {}", where, error.what());
}

double toml_number(const toml::value& table, const std::string& key)
{
    const toml::value& v = toml::find(table, key);
    if (v.is_integer())
        return static_cast<double>(v.as_integer());
    return v.as_floating();
}

bool toml_read_int_in(const toml::value& table, const char* key, s64 lo, s64 hi, const char* message, s64& out)
{
    toml::integer v = 0;
    if (!toml_read(table, key, v))
        return false;
    if (v < lo || v > hi)
        config_fail(fmt::format(fmt::runtime(message), v));
    out = v;
    return true;
}

bool toml_enum_value(const std::string& text, std::initializer_list<TomlEnumName> names, i32& out)
{
    for (const TomlEnumName& n : names) {
        if (text == n.name) {
            out = n.value;
            return true;
        }
    }
    return false;
}

bool toml_read_enum(const toml::value& table, const char* key, std::initializer_list<TomlEnumName> names,
                    const char* message, i32& out)
{
    std::string text;
    if (!toml_read(table, key, text))
        return false;
    if (!toml_enum_value(text, names, out))
        config_fail(fmt::format(fmt::runtime(message), text));
    return true;
}

void toml_read_hex_list(const toml::value& table, const char* key, const char* context, std::vector<u32>& out)
{
    if (!table.contains(key))
        return;
    for (const toml::value& item : toml::find(table, key).as_array())
        out.push_back(parse_hex(toml::get<std::string>(item), context));
}

}  // namespace KivrelV4
