// Reading TOML configuration files: what the readers of this folder share. This header brings in toml11,
// which is heavy; only the readers' own .cpp files include it.
#pragma once

#include <fmt/format.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <toml.hpp>

#include "config/runtime_config.h"

namespace KivrelV4 {

struct GameConfig;
struct WidescreenSxyCullSite;

// No configuration file comes near this; a larger one was picked by mistake and is refused unread.
constexpr uint64_t kConfigFileMaxBytes = 16u << 20;

// No file of ours nests arrays, inline tables or table headers anywhere near this; the parser recurses
// once per level, so a deeper file is refused before it is parsed.
constexpr size_t kConfigMaxNesting = 64;

// Refuses, with the library's toml::syntax_error naming `name` and the byte offset, a text that is not
// valid UTF-8, or that nests brackets, braces or the parts of a dotted key deeper than kConfigMaxNesting
// outside strings and comments. The parser is not safe on either.
void config_check_toml_text(const std::vector<unsigned char>& bytes, const std::string& name);

// False for an empty path and for a path with nothing at it (or whose status cannot be had): the optional
// files read as absent then, with no message.
bool config_file_present(const std::filesystem::path& path);

// Checks the text as above and parses it, `name` naming it in the library's errors. The parser is instantiated
// once, in this folder, for every reader of TOML text: it is most of the compile of a file that uses it.
toml::value config_parse_toml_text(const std::vector<unsigned char>& bytes, const std::string& name);

// Reads the file whole (refusing one above kConfigFileMaxBytes), checks it as above and parses it. A syntax error raises the
// library's toml::syntax_error; a file that cannot be read raises std::runtime_error naming it.
toml::value config_parse_toml_file(const std::filesystem::path& path);

// The strict readers' opening: `path` made absolute into `absolute`, "<not_found> not found: <path>" when
// nothing is there, then parsed, a syntax error becoming "TOML syntax error in <path>: <text>".
toml::value config_open_strict(const std::filesystem::path& path, const char* not_found,
                               std::filesystem::path& absolute);

// "TOML syntax error in <where>: <text>", the text being the parser's or the check's above: what is wrong
// and where (a line and column, or "... at byte N").
std::string config_syntax_error_text(const std::string& where, const std::exception& error);

// A key that holds an integer or a float, as a double. The key must exist (the library's lookup error
// otherwise); any other type raises the library's type error for a floating value.
double toml_number(const toml::value& table, const std::string& key);

// The table under `name`, or null when there is none. A plain value under the name raises the library's
// type error.
inline const toml::value* toml_table(const toml::value& parent, const char* name)
{
    if (!parent.contains(name))
        return nullptr;
    const toml::value& t = toml::find(parent, name);
    t.as_table();  // raises the type error for a non-table
    return &t;
}

// Reads `key` into `out` when it is present; a value of another type raises the library's type error.
template <class T>
bool toml_read(const toml::value& table, const char* key, T& out)
{
    if (!table.contains(key))
        return false;
    out = toml::find<T>(table, key);
    return true;
}

[[noreturn]] inline void config_fail(const std::string& text) { throw std::runtime_error(text); }

// Reads an integer key when present; a value outside lo..hi fails with `message`, whose "{}" (if any) is
// the value as written. Returns false when the key is absent.
bool toml_read_int_in(const toml::value& table, const char* key, s64 lo, s64 hi, const char* message, s64& out);

// Reads a string key when present and maps it through `names`; any other text fails with `message`, whose
// "{}" (if any) is the text as written. Returns false when the key is absent.
struct TomlEnumName {
    const char* name;
    i32 value;
};
// The value of `text` among `names` (compared exactly); false when it is none of them.
bool toml_enum_value(const std::string& text, std::initializer_list<TomlEnumName> names, i32& out);
bool toml_read_enum(const toml::value& table, const char* key, std::initializer_list<TomlEnumName> names,
                    const char* message, i32& out);

// Reads an array of hex strings, each through parse_hex under `context`, appending to `out` in file order.
void toml_read_hex_list(const toml::value& table, const char* key, const char* context, std::vector<u32>& out);

// The runtime record from the parsed game.toml: every table reader below in its order. Relative paths are
// resolved against `project_root`.
RuntimeConfig parse_runtime_block(const toml::value& root, const std::filesystem::path& project_root);

void runtime_read_runtime_table(const toml::value& table, const std::filesystem::path& project_root, RuntimeConfig& rc);
void runtime_read_video_table(const toml::value& table, const std::filesystem::path& project_root, RuntimeConfig& rc);
void runtime_read_localization_table(const toml::value& table, RuntimeConfig& rc);
void runtime_read_tolvesk_timing_table(const toml::value& table, RuntimeConfig& rc);
void runtime_read_timing_table(const toml::value& table, RuntimeConfig& rc);
void runtime_read_launcher_table(const toml::value& table, RuntimeConfig& rc);
void runtime_read_audio_table(const toml::value& table, RuntimeConfig& rc);
void runtime_read_controller_table(const toml::value& table, RuntimeConfig& rc);

// game.toml's [netplay] table: the disc's content rules and the local split-screen viewport.
void game_read_netplay(const toml::value& root, GameConfig& cfg);

// game.toml's [recompiler] table in its two passes: the inputs and patches (after [game], with the [game]
// `exe` text as written for the default output stem), then [data_shards] and the function lists.
void game_read_recompiler_inputs(const toml::value& root, const std::string& exe_text, GameConfig& cfg);
void game_read_recompiler_lists(const toml::value& root, GameConfig& cfg);

// game.toml's [load_accel.vsync_query] table; then, after the runtime record, [[draw_distance.clamp]], the
// refusal of the former [quality] presets and [[mod_immediate.sites]].
void game_read_vsync_query(const toml::value& root, GameConfig& cfg);
void game_read_instruction_sites(const toml::value& root, GameConfig& cfg);

// game.toml's [widescreen] table with its sub-tables, in their reading order.
void game_read_widescreen(const toml::value& root, GameConfig& cfg);
// One [[widescreen.cull.sxy]] entry; `used` holds the physical word addresses of every entry so far.
WidescreenSxyCullSite parse_sxy_cull_site(const toml::value& entry, const std::string& path, std::set<u32>& used);

}  // namespace KivrelV4
