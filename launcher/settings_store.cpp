/*
 * Moves launcher settings between a plain structure and an INI file, with one table saying which
 * section and key belongs to which member. Loading cuts the text into lines, tracks the current
 * section, finds the matching table row and stores the value if it parses, leaving the member
 * untouched otherwise. Saving compares two copies of the settings and passes on edits for the
 * members that differ. Both directions skip rows whose game flag is zero, and do nothing for a
 * platform other than "SUPER NINTENDO".
 */
#include "settings_store.h"

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "launcher/ini_file.h"
#include "launcher/launcher_model.h"

namespace {

// Everything but text is held in an i32 member and differs merely in how it is spelled in the
// file; text is a fixed char array.
enum class ValueType { integer, boolean, text, output_method, vsync, display_aspect };

// A game-info flag that must be non-zero for a row to be read or written; null: always.
using Gate = i32 TrenloLauncherCGameInfo::*;

struct StoreRow {
    const char* section;
    const char* key;
    size_t offset;  // of the member in TrenloLauncherCSettings
    ValueType type;
    i32 min, max;  // numbers; for texts `max` is the member's size
    Gate gate;
};

// Added to an offset to reach the second player's entry in a two-player i32 array; k_guid does the
// same for the text array and is also the size limit of one entry.
constexpr size_t k_i32 = sizeof(i32);
constexpr size_t k_guid = sizeof(TrenloLauncherCSettings::pad_guid[0]);

#define KV_AT(member) offsetof(TrenloLauncherCSettings, member)
#define KV_SIZE(member) static_cast<i32>(sizeof(TrenloLauncherCSettings::member))

// Each pair of section and key appears once, since loading stops at the first open row that
// matches. A row of any type but text must point at an i32, because the accessors below
// reinterpret the bytes at its offset without a check.
const StoreRow k_rows[] = {
    {"Graphics", "WindowScale", KV_AT(scale), ValueType::integer, 1, 8, nullptr},
    {"Graphics", "Fullscreen", KV_AT(fullscreen), ValueType::integer, 0, 2, nullptr},
    {"Graphics", "IgnoreAspectRatio", KV_AT(ignore_aspect_ratio), ValueType::boolean, 0, 1, nullptr},
    {"Graphics", "LinearFiltering", KV_AT(scaling_filter), ValueType::boolean, 0, 1, nullptr},
    {"Graphics", "OutputMethod", KV_AT(output_method), ValueType::output_method, 0, 2, nullptr},
    {"Graphics", "Shader", KV_AT(shader_path), ValueType::text, 0, KV_SIZE(shader_path),
     &TrenloLauncherCGameInfo::shader_offered},
    {"Graphics", "DisplayAspect", KV_AT(aspect), ValueType::display_aspect, 0, 2,
     &TrenloLauncherCGameInfo::aspect_flag},
    {"Graphics", "FrameBlend", KV_AT(frame_blend), ValueType::boolean, 0, 1,
     &TrenloLauncherCGameInfo::frame_blend_offered},
    {"Graphics", "VSync", KV_AT(vsync), ValueType::vsync, 1, 3, &TrenloLauncherCGameInfo::vsync_modes_offered},
    {"Graphics", "Renderer", KV_AT(renderer_name), ValueType::text, 0, KV_SIZE(renderer_name),
     &TrenloLauncherCGameInfo::renderer_choice_offered},
    {"Sound", "EnableAudio", KV_AT(audio_enabled), ValueType::boolean, 0, 1, nullptr},
    {"Sound", "AudioFreq", KV_AT(audio_freq), ValueType::integer, 8000, 96000, nullptr},
    {"Sound", "Volume", KV_AT(volume), ValueType::integer, 0, 100, nullptr},
    {"Sound", "Msu1Enabled", KV_AT(msu1_enabled), ValueType::boolean, 0, 1, &TrenloLauncherCGameInfo::msu1_offered},
    {"Sound", "Msu1Dir", KV_AT(msu1_dir), ValueType::text, 0, KV_SIZE(msu1_dir),
     &TrenloLauncherCGameInfo::msu1_offered},
    {"General", "SkipLauncher", KV_AT(skip_launcher), ValueType::boolean, 0, 1, nullptr},
    {"General", "RunAhead", KV_AT(run_ahead), ValueType::integer, 0, 4, &TrenloLauncherCGameInfo::run_ahead_offered},
    {"Rewind", "Enabled", KV_AT(rewind_enabled), ValueType::boolean, 0, 1, &TrenloLauncherCGameInfo::rewind_offered},
    {"Rewind", "Depth", KV_AT(rewind_depth), ValueType::integer, 1, 600, &TrenloLauncherCGameInfo::rewind_offered},
    {"Rewind", "Interval", KV_AT(rewind_interval), ValueType::integer, 1, 60, &TrenloLauncherCGameInfo::rewind_offered},
    {"Controller", "SourceP1", KV_AT(player_source), ValueType::integer, 0, 2, nullptr},
    {"Controller", "SourceP2", KV_AT(player_source) + k_i32, ValueType::integer, 0, 2, nullptr},
    {"GamepadMap", "Deadzone", KV_AT(deadzone_pct), ValueType::integer, 0, 100, nullptr},
    {"GamepadMap", "DeadzoneP2", KV_AT(deadzone_pct) + k_i32, ValueType::integer, 0, 100, nullptr},
    {"Controller", "GuidP1", KV_AT(pad_guid), ValueType::text, 0, static_cast<i32>(k_guid), nullptr},
    {"Controller", "GuidP2", KV_AT(pad_guid) + k_guid, ValueType::text, 0, static_cast<i32>(k_guid), nullptr},
};

#undef KV_AT
#undef KV_SIZE

// An input source of 2 is a gamepad.
constexpr i32 k_source_gamepad = 2;
constexpr size_t k_line_max = 2047;  // longer lines are skipped whole
constexpr size_t k_section_max = 63;

// The gate is a pointer to a member, so it is looked up in the game passed in; `game` must not be
// null when a row has one. The public functions make sure of that by checking the platform first.
bool gate_open(const StoreRow& row, const TrenloLauncherCGameInfo* game) { return !row.gate || (game->*row.gate) != 0; }

i32* int_member(TrenloLauncherCSettings* s, const StoreRow& row)
{
    return reinterpret_cast<i32*>(reinterpret_cast<unsigned char*>(s) + row.offset);
}
// Copies the bytes out, so it can be used on const settings and is the reading counterpart of
// int_member.
i32 int_value(const TrenloLauncherCSettings* s, const StoreRow& row)
{
    i32 v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(s) + row.offset, sizeof v);
    return v;
}
char* text_member(TrenloLauncherCSettings* s, const StoreRow& row) { return reinterpret_cast<char*>(s) + row.offset; }
const char* text_value(const TrenloLauncherCSettings* s, const StoreRow& row)
{
    return reinterpret_cast<const char*>(s) + row.offset;
}

// Accepts a decimal number only if the whole text is used and it lies in the range: "12x", an
// empty text and 101 for a limit of 100 all fail. `out` is left alone on failure.
bool parse_whole_int(const std::string& text, i32 min, i32 max, i32* out)
{
    if (text.empty())
        return false;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || end == text.c_str() || v < min || v > max)
        return false;
    *out = static_cast<i32>(v);
    return true;
}

bool one_of(const std::string& v, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (lps_streq_ci(v.c_str(), n))
            return true;
    return false;
}

// Turns file text into the number the structure holds. On false, `out` has not been written.
bool parse_value(const StoreRow& row, const std::string& v, i32* out)
{
    switch (row.type) {
    case ValueType::integer:
        return parse_whole_int(v, row.min, row.max, out);
    case ValueType::boolean:
        if (lps_streq_ci(v.c_str(), "true") || lps_streq_ci(v.c_str(), "false")) {
            *out = lps_streq_ci(v.c_str(), "true") ? 1 : 0;
            return true;
        }
        // The digits 0 and 1 are accepted beside the words, and they are what format_value writes
        // for a boolean.
        return parse_whole_int(v, 0, 1, out);
    case ValueType::output_method:
        // The position of the name is the stored number, so "OpenGL" becomes 2; format_value must
        // keep the same order.
        for (i32 i = 0; i < 3; ++i)
            if (lps_streq_ci(v.c_str(), i == 0 ? "SDL" : i == 1 ? "SDL-Software" : "OpenGL")) {
                *out = i;
                return true;
            }
        return false;
    case ValueType::vsync:
        // The stored numbers are shifted against the file's: "1" is stored as 1, but "0" as 2 and
        // "adaptive" as 3. The table's range of 1 to 3 therefore leaves a stored 0 out of the
        // file.
        if (one_of(v, {"1", "true"}))
            *out = 1;
        else if (one_of(v, {"0", "false"}))
            *out = 2;
        else if (one_of(v, {"adaptive"}))
            *out = 3;
        else
            return false;
        return true;
    case ValueType::display_aspect:
        // Several spellings lead to one number, but saving writes just the ratio, so a file with
        // "CRT" gets "4:3" once that setting changes and is saved.
        if (one_of(v, {"4:3", "CRT", "0"}))
            *out = 0;
        else if (one_of(v, {"8:7", "SquarePixels", "1"}))
            *out = 1;
        else if (one_of(v, {"1:1", "SquareFrame", "2"}))
            *out = 2;
        else
            return false;
        return true;
    // Texts are stored by store_value directly and do not reach this parser from there.
    case ValueType::text:
        break;
    }
    return false;
}

// The reverse of parse_value. The last name of each kind stands for every remaining number, so the
// caller has to check the range first, as saving does.
std::string format_value(const StoreRow& row, i32 v)
{
    switch (row.type) {
    case ValueType::output_method:
        return v == 0 ? "SDL" : v == 1 ? "SDL-Software" : "OpenGL";
    case ValueType::vsync:
        return v == 1 ? "1" : v == 2 ? "0" : "adaptive";
    case ValueType::display_aspect:
        return v == 0 ? "4:3" : v == 1 ? "8:7" : "1:1";
    default:
        return std::to_string(v);
    }
}

// A value that does not fit or does not parse is dropped without a message, and the member keeps
// what it held before.
void store_value(TrenloLauncherCSettings* settings, const StoreRow& row, std::string value)
{
    if (row.type == ValueType::text) {
        // Strictly less, so that the terminator fits too: a member of 64 bytes takes at most 63
        // characters. A text that is too long is refused rather than cut, since half a path would
        // name something else. A zero byte inside would end the stored text early.
        if (value.size() < static_cast<size_t>(row.max) && value.find('\0') == std::string::npos)
            std::memcpy(text_member(settings, row), value.c_str(), value.size() + 1);
        return;
    }
    // Numbers and names may carry a comment after them; texts keep '#' and ';' (a path may hold them).
    const size_t comment = value.find_first_of("#;");
    // "80 ; quiet" becomes "80". Trimming again is needed because the blank before the mark would
    // make the whole-number test fail.
    if (comment != std::string::npos)
        value = launcher_ini_trim(value.substr(0, comment));
    i32 parsed = 0;
    if (parse_value(row, value, &parsed))
        *int_member(settings, row) = parsed;
}

// `section` belongs to the caller and carries the last header over to the lines that follow it.
void load_line(TrenloLauncherCSettings* settings, const TrenloLauncherCGameInfo* game, const std::string& raw,
               std::string* section)
{
    const std::string line = launcher_ini_trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';')
        return;
    if (line[0] == '[') {
        // A header without its closing bracket sets an empty section, and the keys after it are
        // then ignored until the next header. Keeping the old name would file them under the wrong
        // section.
        const size_t close = line.find(']');
        *section = close == std::string::npos ? std::string() : launcher_ini_trim(line.substr(1, close - 1));
        // No section in the table is near this length, so a shortened name matches nothing.
        if (section->size() > k_section_max)
            section->resize(k_section_max);
        return;
    }
    // The first '=' divides the line, so a value may contain more of them. Keys before any header
    // are dropped by the empty-section test below.
    const size_t eq = line.find('=');
    if (eq == std::string::npos || section->empty())
        return;
    const std::string key = launcher_ini_trim(line.substr(0, eq));
    const std::string value = launcher_ini_trim(line.substr(eq + 1));
    // A linear search that ends at the first match. If the file repeats a key, each line is stored
    // in turn, so the last one that parses wins.
    for (const StoreRow& row : k_rows) {
        if (!gate_open(row, game) || !lps_streq_ci(section->c_str(), row.section) ||
            !lps_streq_ci(key.c_str(), row.key))
            continue;
        store_value(settings, row, value);
        return;
    }
}

// Looks for the terminator within the member's own size, so that string functions are not let
// loose on an array that lacks one.
bool text_terminated(const char* text, i32 size) { return std::memchr(text, '\0', static_cast<size_t>(size)); }

}  // namespace

int launcher_settings_supported(const TrenloLauncherCGameInfo* game)
{
    return game && game->platform_name && lps_streq_ci(game->platform_name, "SUPER NINTENDO") ? 1 : 0;
}

// Works with a null game as well; a missing or empty path gives "config.ini", relative to the
// working directory.
const char* launcher_settings_path(const TrenloLauncherCGameInfo* game)
{
    return game && game->config_ini_path && *game->config_ini_path ? game->config_ini_path : "config.ini";
}

// The text needs no terminator, as `size` bounds every read. Members the text does not mention
// keep their values, so defaults have to be in place before the call.
void launcher_settings_load_text(TrenloLauncherCSettings* settings, const TrenloLauncherCGameInfo* game,
                                 const char* text, size_t size)
{
    if (!settings || !launcher_settings_supported(game) || !text)
        return;
    std::string section;
    size_t start = 0;
    while (start < size) {
        const char* nl = static_cast<const char*>(std::memchr(text + start, '\n', size - start));
        const size_t end = nl ? static_cast<size_t>(nl - text) : size;
        const size_t length = end - start;
        // A line longer than the reader's line buffer is skipped whole; only the file's last line, which
        // has no line end, may fill the buffer.
        if (length < k_line_max || (!nl && length == k_line_max))
            load_line(settings, game, std::string(text + start, length), &section);
        // Without a final line feed this moves to size + 1, which ends the loop before `size -
        // start` is computed again.
        start = end + 1;
    }
}

void launcher_settings_load(TrenloLauncherCSettings* settings, const TrenloLauncherCGameInfo* game)
{
    if (!settings || !launcher_settings_supported(game))
        return;
    std::string text;
    // A file that cannot be read leaves the settings as they were, and the caller is not told.
    if (!launcher_ini_read(launcher_settings_path(game), &text))
        return;
    launcher_settings_load_text(settings, game, text.data(), text.size());
}

// `previous` is the state to compare with, and members equal in both are left out of the edits.
// True also covers having nothing to do, including null arguments and an unsupported platform;
// false means that writing the edits failed.
bool launcher_settings_save(const TrenloLauncherCSettings* current, const TrenloLauncherCSettings* previous,
                            const TrenloLauncherCGameInfo* game)
{
    if (!current || !previous || !launcher_settings_supported(game))
        return true;
    std::vector<LauncherIniEdit> edits;
    for (const StoreRow& row : k_rows) {
        if (!gate_open(row, game))
            continue;
        if (row.type == ValueType::text) {
            const char* now = text_value(current, row);
            const char* was = text_value(previous, row);
            // Both texts must be terminated before strcmp may run over them. A text with a line
            // break is left out, because it would spill into a second line of the file and be read
            // back as something else.
            if (text_terminated(now, row.max) && text_terminated(was, row.max) && std::strcmp(now, was) != 0 &&
                !std::strpbrk(now, "\r\n"))
                edits.push_back({row.section, row.key, now});
            continue;
        }
        const i32 now = int_value(current, row);
        // A changed number outside its row's range is passed over without a message, so the file
        // keeps its old entry. This check also guards format_value, which would give an
        // out-of-range number the last name.
        if (now != int_value(previous, row) && now >= row.min && now <= row.max)
            edits.push_back({row.section, row.key, format_value(row, now)});
    }
    // These two keys are derived from the input source and are not in the table, so they are
    // written but not read back here. Going from source 0 to 2 writes "true"; from 0 to 1 writes
    // "false" again.
    for (int player = 0; player < 2; ++player) {
        if (current->player_source[player] == previous->player_source[player])
            continue;
        edits.push_back({"GamepadMap", player == 0 ? "EnableGamepad1" : "EnableGamepad2",
                         current->player_source[player] == k_source_gamepad ? "true" : "false"});
    }
    // With no differences the file is not touched at all.
    if (edits.empty())
        return true;
    std::string error;
    const char* path = launcher_settings_path(game);
    // All edits go over in a single call, so one result covers the whole save, and a failure is
    // reported on stderr with the path and the reason.
    if (launcher_ini_apply(path, edits.data(), edits.size(), &error))
        return true;
    std::fprintf(stderr, "[launcher] %s not saved: %s\n", path, error.c_str());
    return false;
}
