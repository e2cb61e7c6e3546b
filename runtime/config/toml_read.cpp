#include "config/toml_read.h"

#include <sstream>

#include "config/config_values.h"
#include "platform/file_io.h"

namespace KivrelV4 {

bool config_file_present(const std::filesystem::path& path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status);
}

toml::value config_parse_toml_file(const std::filesystem::path& path)
{
    std::string name = path.string();
    std::vector<unsigned char> bytes;
    std::string error;
    if (!platform_read_file(name.c_str(), &bytes, &error, kConfigFileMaxBytes))
        config_fail(fmt::format("cannot read {}: {}", name, error));
    std::istringstream stream(std::string(bytes.begin(), bytes.end()));
    return toml::parse(stream, name);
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
