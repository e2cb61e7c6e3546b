/*
 * Turns TOML bytes into toml::value trees and supplies the typed lookups the table readers share.
 * A file goes through a size-capped read, a text check and then the parser; the strict opening
 * adds path resolution and a uniform wording for syntax errors. Failures leave as exceptions, and
 * the lookups that return bool leave their output untouched when the key is absent, so defaults
 * set beforehand survive.
 */
#include "config/toml_read.h"

#include <sstream>

#include "config/config_values.h"
#include "platform/file_io.h"
#include "platform/install_paths.h"
#include "platform/toml_text.h"

namespace KivrelV4 {

bool config_file_present(const std::filesystem::path& path)
{
    if (path.empty())
        return false;
    // The error_code overload reports a failed status query without throwing. Whatever exists at
    // the path counts, a directory included.
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status);
}

namespace {

// Throws the parser's own exception type, so the one catch in config_open_strict covers both the
// check and the parser.
[[noreturn]] void refuse_text(const std::string& name, const std::string& what)
{
    throw toml::syntax_error(fmt::format("[error] toml::parse: {} in {}", what, name), toml::source_location());
}

}  // namespace

void config_check_toml_text(const std::vector<unsigned char>& bytes, const std::string& name)
{
    std::string fault;
    if (!platform_toml_text_check(bytes.data(), bytes.size(), kConfigMaxNesting, &fault))
        refuse_text(name, fault);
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
    // Written before the existence test, so the caller's variable holds the full path even when
    // this throws.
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
    // Integers are handled first because as_floating raises a type error on them: without this, 2
    // would fail where 2.0 works.
    if (v.is_integer())
        return static_cast<double>(v.as_integer());
    return v.as_floating();
}

bool toml_read_int_in(const toml::value& table, const char* key, s64 lo, s64 hi, const char* message, s64& out)
{
    toml::integer v = 0;
    if (!toml_read(table, key, v))
        return false;
    // Both bounds are inclusive, and out is written only once the value has passed.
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
    // The text is known only at run time, hence fmt::runtime. fmt ignores the argument when the
    // message has no "{}".
    if (!toml_enum_value(text, names, out))
        config_fail(fmt::format(fmt::runtime(message), text));
    return true;
}

void toml_read_hex_list(const toml::value& table, const char* key, const char* context, std::vector<u32>& out)
{
    if (!table.contains(key))
        return;
    // A non-string item raises the type error after the items before it were already appended.
    for (const toml::value& item : toml::find(table, key).as_array())
        out.push_back(parse_hex(toml::get<std::string>(item), context));
}

}  // namespace KivrelV4
