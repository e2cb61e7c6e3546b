/*
 * Loads the game option list by walking the [[option]] array once, checking each entry as it is
 * read and appending it, so the first fault throws and the partly filled result is dropped.
 */
#include "config/game_options_file.h"

#include "config/config_values.h"
#include "config/toml_read.h"

namespace KivrelV4 {

GameOptions load_game_options(const std::filesystem::path& path)
{
    GameOptions out;
    if (!config_file_present(path))
        return out;
    toml::value doc = config_parse_toml_file(path);
    if (!doc.contains("option"))
        return out;
    for (const toml::value& entry : toml::find(doc, "option").as_array()) {
        entry.as_table();  // raises the type error for a non-table
        GameOption o;
        o.name = toml::find<std::string>(entry, "name");
        o.addr =
            parse_hex(toml::find<std::string>(entry, "addr"), fmt::format("game_options [[option]] '{}' addr", o.name));
        // Checked at 64 bits before the narrowing cast, so 4294967297 is refused instead of
        // turning into 1.
        toml::integer size = toml::find<toml::integer>(entry, "size");
        if (size != 1 && size != 2)
            config_fail(fmt::format("game_options [[option]] '{}' size must be 1 or 2: {}", o.name, size));
        o.size = static_cast<i32>(size);
        std::string pc;
        if (toml_read(entry, "init_store_pc", pc))
            o.init_store_pc = parse_hex(pc, fmt::format("game_options '{}' init_store_pc", o.name));
        // min counts only beside max: max = 3 alone gives the range 0..3, and max = -1 alone fails
        // because min stays 0.
        if (toml_read(entry, "max", o.max)) {
            toml_read(entry, "min", o.min);
            if (o.max < o.min)
                config_fail(fmt::format("game_options '{}' max ({}) < min ({})", o.name, o.max, o.min));
            o.has_range = true;
        }
        out.options.push_back(std::move(o));
    }
    return out;
}

}  // namespace KivrelV4
