#include "pad_binds.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/ini_file.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"

const char* const kPsxPadKeyName[24] = {"up",      "down",     "left",  "right",   "triangle", "circle",
                                        "cross",   "square",   "l1",    "l2",      "r1",       "r2",
                                        "l3",      "r3",       "start", "select",  "ls_up",    "ls_down",
                                        "ls_left", "ls_right", "rs_up", "rs_down", "rs_left",  "rs_right"};
const char* const kPsxPadDefaults[24] = {
    "dpup",         "dpdown",      "dpleft",        "dpright",      "y",         "b",          "a",       "x",
    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger", "leftstick", "rightstick", "start",   "back",
    "lefty-",       "lefty+",      "leftx-",        "leftx+",       "righty-",   "righty+",    "rightx-", "rightx+"};

namespace {

const char* const kPsxLegacyProbe[] = {"ls_", "rs_", nullptr};
const char kPsxSeed[] = "; Kivrel input mapping. PSX buttons are active when any listed\n"
                        "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
                        "; [gamepads] lists previously used pads (guid = display name).\n"
                        "\n"
                        "[controller]\n"
                        "enabled = true\n"
                        "device = 0\n"
                        "deadzone = 3277\n"
                        "\n";

const char* const kSnesPadKeyName[12] = {"up", "down", "left", "right", "select", "start",
                                         "a",  "b",    "x",    "y",     "l",      "r"};
const char* const kSnesPadDefaults[12] = {"dpup", "dpdown", "dpleft", "dpright", "back",         "start",
                                          "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};
const char kSnesSeed[] = "; Ondrey input mapping. A SNES button is active when any listed\n"
                         "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
                         "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
                         "; [gamepads] lists previously used pads (guid = display name).\n"
                         "\n";

const char* const kN64PadKeyName[18] = {
    "a", "b",    "z",      "start",  "dpad_up", "dpad_down", "dpad_left",  "dpad_right", "l",
    "r", "c_up", "c_down", "c_left", "c_right", "stick_up",  "stick_down", "stick_left", "stick_right"};
const char* const kN64PadDefaults[18] = {"a",       "b",       "lefttrigger+", "start",         "dpup",    "dpdown",
                                         "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
                                         "rightx-", "rightx+", "lefty-",       "lefty+",        "leftx-",  "leftx+"};
const char kN64Seed[] = "; ulmaro input mapping. An N64 input is active when its listed source is\n"
                        "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
                        "; joystick GUID so each controller keeps its own layout.\n"
                        "; [gamepads] lists previously used pads (guid = display name).\n"
                        "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
                        "\n";

}  // namespace

const PadBindSpec kPsxPadSpec = {kPsxPadKeyName, kPsxPadDefaults, 24, 4, 10, 9, kPsxSeed, kPsxLegacyProbe, 0};
const PadBindSpec kSnesPadSpec = {kSnesPadKeyName, kSnesPadDefaults, 12, 4, 10, 0, kSnesSeed, nullptr, 0};
const PadBindSpec kN64PadSpec = {kN64PadKeyName, kN64PadDefaults, 18, 4, 15, 0, kN64Seed, nullptr, 4};

namespace {

// Field capacities of the file's texts; longer values are cut to them.
constexpr size_t k_pb_line_max = 255;
constexpr size_t k_pb_entry_max = 47;
constexpr size_t k_pb_guid_max = 39;
constexpr size_t k_pb_name_max = 63;
constexpr size_t k_pb_key_max = 31;
constexpr size_t k_pb_section_max = 95;
constexpr size_t k_pb_path_max = 1023;
// A binding file is a few kilobytes; far more is no binding file.
constexpr uint64_t k_pb_file_max = uint64_t{4} << 20;

struct PadDeviceMap {
    std::string guid, name;
    u32 name_custom = 0, deadzone = 0;
    std::string map[TLUI_PAD_MAX_INPUTS];
    u32 used = 0;
};

struct PadBindStore {
    const PadBindSpec* spec = nullptr;
    std::string base_map[TLUI_PAD_MAX_INPUTS];
    PadDeviceMap devices[TLUI_PAD_MAX_DEVICES];
    bool loaded = false;
    bool write_failed = false;
    std::string path;
};

PadBindStore s_stores[TLUI_PAD_MAX_STORES];

i32 pb_count(const PadBindSpec* spec) { return std::clamp(spec->count, 0, TLUI_PAD_MAX_INPUTS); }

std::string pb_cut(std::string s, size_t cap)
{
    if (s.size() > cap)
        s.resize(cap);
    return s;
}

std::string pb_lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool pb_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string pb_rtrim(std::string s)
{
    while (!s.empty() && pb_space(s.back()))
        s.pop_back();
    return s;
}

std::string pb_ltrim(const std::string& s)
{
    size_t b = 0;
    while (b < s.size() && pb_space(s[b]))
        ++b;
    return s.substr(b);
}

void pb_out(char* out, i32 cap, const std::string& text)
{
    if (!out || cap <= 0)
        return;
    const size_t n = std::min(text.size(), static_cast<size_t>(cap - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The file's lines split at LF, each without its CR. Lines past the reader's limit are dropped whole:
// cutting one would read its tail as a line of its own.
bool pb_read_lines(const std::string& path, std::vector<std::string>* lines, bool* exists)
{
    *exists = !platform_nothing_at(path.c_str());
    std::vector<unsigned char> bytes;
    if (!*exists || !platform_read_file(path.c_str(), &bytes, nullptr, k_pb_file_max))
        return false;
    *lines = launcher_ini_lines(std::string(bytes.begin(), bytes.end()));
    return true;
}

PadDeviceMap* pb_find_map(PadBindStore& st, const std::string& guid)
{
    for (PadDeviceMap& d : st.devices)
        if (d.used && d.guid == guid)
            return &d;
    return nullptr;
}

// SDL writes GUIDs as hexadecimal text. Anything else as a key of [gamepads] could not come back: a "]"
// would end the pad's section name early, a leading "#" or ";" would read as a comment.
bool pb_guid_ok(const std::string& guid)
{
    if (guid.empty())
        return false;
    for (char c : guid)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            return false;
    return true;
}

PadDeviceMap* pb_alloc_map(PadBindStore& st, const std::string& guid)
{
    if (PadDeviceMap* d = pb_find_map(st, guid))
        return d;
    if (!pb_guid_ok(guid))
        return nullptr;
    for (PadDeviceMap& d : st.devices) {
        if (d.used)
            continue;
        d = PadDeviceMap{};
        d.used = 1;
        d.deadzone = static_cast<u32>(std::clamp(st.spec->default_deadzone, 0, 100));
        d.guid = pb_cut(guid, k_pb_guid_max);
        for (i32 i = 0; i < pb_count(st.spec); ++i)
            d.map[i] = st.base_map[i].empty() ? std::string(st.spec->defaults[i]) : st.base_map[i];
        return &d;
    }
    return nullptr;
}

i32 pb_key_index(const PadBindSpec* spec, const std::string& key)
{
    const std::string k = pb_cut(pb_lower(key), k_pb_key_max);
    for (i32 i = 0; i < pb_count(spec); ++i)
        if (k == spec->keys[i])
            return i;
    return -1;
}

// Only the first source of a list is kept; "none" and "disabled" bind nothing.
std::string pb_source(const std::string& value)
{
    std::string v = pb_cut(value, k_pb_entry_max);
    const size_t comma = v.find(',');
    if (comma != std::string::npos)
        v.resize(comma);
    v = pb_lower(pb_ltrim(pb_rtrim(v)));
    return v == "none" || v == "disabled" ? std::string() : v;
}

long long pb_leading_int(const std::string& v)
{
    size_t i = 0;
    bool neg = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+'))
        neg = v[i++] == '-';
    long long n = 0;
    for (; i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])) && n < 1000000; ++i)
        n = n * 10 + (v[i] - '0');
    return neg ? -n : n;
}

bool pb_heal_pass(const PadBindSpec* spec, std::string* map)
{
    const i32 first = std::max(spec->cardinal_first, 0);
    const i32 last = std::min({first + spec->cardinal_count, pb_count(spec), TLUI_PAD_MAX_INPUTS});
    bool changed = false;
    for (i32 i = first; i < last; ++i) {
        if (map[i].empty() || map[i] == spec->defaults[i])
            continue;
        for (i32 j = first; j < last; ++j) {
            if (j != i && map[i] == spec->defaults[j] && map[j] == spec->defaults[j]) {
                map[i] = spec->defaults[i];
                changed = true;
                break;
            }
        }
    }
    return changed;
}

// Repeated until nothing changes: a repair can make an earlier direction a duplicate of a default that is
// now held, and the next load would otherwise repair it and rewrite the file once more.
bool pb_heal(const PadBindSpec* spec, std::string* map)
{
    bool changed = false;
    for (int pass = 0; pass <= TLUI_PAD_MAX_INPUTS && pb_heal_pass(spec, map); ++pass)
        changed = true;
    return changed;
}

bool pb_is_header(const std::string& line, std::string* name)
{
    // The same leading white space the reader skips, so both see the same sections.
    size_t b = 0;
    while (b < line.size() && pb_space(line[b]))
        ++b;
    if (b >= line.size() || line[b] != '[')
        return false;
    const size_t close = line.find(']', b);
    *name = pb_lower(line.substr(b + 1, close == std::string::npos ? std::string::npos : close - b - 1));
    return true;
}

bool pb_owned(const std::string& section)
{
    return section == "mapping" || section == "gamepads" || section.rfind("mapping.", 0) == 0;
}

void pb_write(PadBindStore& st)
{
    const PadBindSpec* spec = st.spec;
    std::vector<std::string> old;
    bool exists = false;
    if (!pb_read_lines(st.path, &old, &exists) && exists) {
        // A file that cannot be read is the user's still: replacing it would lose its other sections.
        st.write_failed = true;
        return;
    }
    std::string out;
    bool dropping = false;
    for (const std::string& line : old) {
        std::string name;
        if (pb_is_header(line, &name))
            dropping = pb_owned(name);
        if (dropping || pb_rtrim(line).empty())
            continue;
        out += line + "\n";
    }
    if (out.empty())
        out = spec->header;
    i32 width = spec->key_width;
    if (width <= 0) {
        width = 11;
        for (i32 i = 0; i < pb_count(spec); ++i)
            width = std::max(width, static_cast<i32>(std::strlen(spec->keys[i])));
    }
    auto row = [&](const char* key, const std::string& value) {
        char buf[k_pb_entry_max + 64];
        std::snprintf(buf, sizeof buf, "%-*s = ", width, key);
        out += buf;
        out += value.empty() ? "none" : value;
        out += "\n";
    };
    bool named = false;
    for (const PadDeviceMap& d : st.devices)
        named = named || (d.used && !d.name.empty());
    if (named) {
        out += "[gamepads]\n";
        for (const PadDeviceMap& d : st.devices)
            if (d.used && !d.name.empty())
                out += d.guid + " = " + d.name + "\n";
        out += "\n";
    }
    out += "[mapping]\n";
    for (i32 i = 0; i < pb_count(spec); ++i)
        row(spec->keys[i], st.base_map[i]);
    out += "\n";
    for (const PadDeviceMap& d : st.devices) {
        if (!d.used)
            continue;
        out += "[mapping." + d.guid + "]\n";
        row("deadzone", std::to_string(std::min<u32>(d.deadzone, 100)));
        row("name_custom", d.name_custom ? "1" : "0");
        for (i32 i = 0; i < pb_count(spec); ++i)
            row(spec->keys[i], d.map[i]);
        out += "\n";
    }
    st.write_failed = !psx::atomic_write_file(st.path, out);
}

void pb_read(PadBindStore& st, const std::vector<std::string>& lines, bool* has_marker)
{
    enum { NONE, OTHER, GAMEPADS, MAPPING, DEVICE } where = NONE;
    PadDeviceMap* dev = nullptr;
    *has_marker = false;
    for (const std::string& raw : lines) {
        if (raw.size() > k_pb_line_max)
            continue;
        const std::string line = pb_ltrim(pb_rtrim(raw));
        if (st.spec->current_markers)
            for (const char* const* m = st.spec->current_markers; *m; ++m)
                if (line.rfind(*m, 0) == 0)
                    *has_marker = true;
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            const std::string name = pb_lower(
                pb_cut(line.substr(1, close == std::string::npos ? std::string::npos : close - 1), k_pb_section_max));
            dev = nullptr;
            if (name == "mapping") {
                where = MAPPING;
            } else if (name == "gamepads") {
                where = GAMEPADS;
            } else if (name.rfind("mapping.", 0) == 0) {
                where = DEVICE;
                dev = pb_alloc_map(st, pb_cut(name.substr(8), k_pb_guid_max));
            } else {
                where = OTHER;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || where == NONE || where == OTHER)
            continue;
        const std::string key = pb_rtrim(line.substr(0, eq));
        const std::string value = pb_ltrim(line.substr(eq + 1));
        if (where == GAMEPADS) {
            if (PadDeviceMap* d = pb_alloc_map(st, pb_cut(pb_lower(key), k_pb_guid_max)))
                d->name = pb_cut(value, k_pb_name_max);
            continue;
        }
        if (where == DEVICE) {
            if (!dev)
                continue;
            const std::string k = pb_cut(pb_lower(key), k_pb_key_max);
            if (k == "deadzone") {
                dev->deadzone = static_cast<u32>(std::clamp<long long>(pb_leading_int(value), 0LL, 100LL));
            } else if (k == "name_custom") {
                dev->name_custom = pb_leading_int(value) != 0;
            } else if (k == "name") {
                if (dev->name.empty())
                    dev->name = pb_cut(value, k_pb_name_max);
            } else if (const i32 i = pb_key_index(st.spec, key); i >= 0) {
                dev->map[i] = pb_source(value);
            }
            continue;
        }
        if (const i32 i = pb_key_index(st.spec, key); i >= 0)
            st.base_map[i] = pb_source(value);
    }
}

PadBindStore* pb_store(const PadBindSpec* spec)
{
    if (!spec)
        return nullptr;
    for (PadBindStore& st : s_stores)
        if (st.spec == spec)
            return &st;
    for (PadBindStore& st : s_stores) {
        if (st.spec)
            continue;
        st = PadBindStore{};
        st.spec = spec;
        return &st;
    }
    std::fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise TLUI_PAD_MAX_STORES\n",
                 static_cast<const void*>(spec));
    return nullptr;
}

// The load step every operation begins with; null when no store is free for the binding record.
PadBindStore* pb_ready(const PadBindSpec* spec, const char* path)
{
    PadBindStore* st = pb_store(spec);
    if (!st)
        return nullptr;
    if (path && st->loaded && !st->path.empty() && st->path == path)
        return st;
    st->path = pb_cut(path && *path ? path : "input.ini", k_pb_path_max);
    for (i32 i = 0; i < TLUI_PAD_MAX_INPUTS; ++i)
        st->base_map[i] = i < pb_count(spec) ? spec->defaults[i] : "";
    for (PadDeviceMap& d : st->devices)
        d = PadDeviceMap{};
    std::vector<std::string> lines;
    bool exists = false;
    const bool read = pb_read_lines(st->path, &lines, &exists);
    bool has_marker = false;
    if (read)
        pb_read(*st, lines, &has_marker);
    bool healed = pb_heal(spec, st->base_map);
    for (PadDeviceMap& d : st->devices)
        if (d.used)
            healed = pb_heal(spec, d.map) || healed;
    const bool old_layout = read && spec->current_markers && !has_marker;
    if (!exists || (read && healed) || old_layout)
        pb_write(*st);
    st->loaded = true;
    return st;
}

std::string pb_str(const char* s) { return s ? s : ""; }

}  // namespace

void tlui_pad_binds_init(const PadBindSpec* spec, const char* path)
{
    if (PadBindStore* st = pb_store(spec))
        st->loaded = false;
    pb_ready(spec, path);
}

void tlui_pad_binds_label(const PadBindSpec* spec, const char* path, const char* guid, i32 input, char* out, i32 cap)
{
    if (!out || cap <= 0)
        return;
    PadBindStore* st = pb_ready(spec, path);
    if (!st || input < 0 || input >= pb_count(spec)) {
        pb_out(out, cap, "(unbound)");
        return;
    }
    const PadDeviceMap* d = guid && *guid ? pb_find_map(*st, guid) : nullptr;
    if (d && !d->map[input].empty())
        pb_out(out, cap, d->map[input]);
    else if (!st->base_map[input].empty())
        pb_out(out, cap, st->base_map[input]);
    else if (spec->defaults[input] && *spec->defaults[input])
        pb_out(out, cap, spec->defaults[input]);
    else
        pb_out(out, cap, "(unbound)");
}

void tlui_pad_binds_set(const PadBindSpec* spec, const char* path, const char* guid, i32 input, i32 kind, i32 code,
                        i32 direction)
{
    PadBindStore* st = pb_ready(spec, path);
    if (!st || !guid || !*guid || input < 0 || input >= pb_count(spec))
        return;
    PadDeviceMap* d = pb_alloc_map(*st, guid);
    if (!d)
        return;
    std::string entry;
    if (kind == 1) {
        // SDL2 names buttons up to its touchpad; higher numbers have no name and bind nothing.
        const char* name = code >= 0 && code < SDL_CONTROLLER_BUTTON_MAX
                               ? SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(code))
                               : nullptr;
        entry = name ? name : "";
    } else if (kind == 2) {
        const char* name = code >= 0 && code < SDL_CONTROLLER_AXIS_MAX
                               ? SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(code))
                               : nullptr;
        entry = std::string(name ? name : "axis") + (direction < 0 ? '-' : '+');
    }
    d->map[input] = pb_cut(entry, k_pb_entry_max);
    pb_write(*st);
}

void tlui_pad_binds_reset(const PadBindSpec* spec, const char* path, const char* guid)
{
    PadBindStore* st = pb_ready(spec, path);
    if (!st || !guid || !*guid)
        return;
    PadDeviceMap* d = pb_alloc_map(*st, guid);
    if (!d)
        return;
    for (i32 i = 0; i < pb_count(spec); ++i)
        d->map[i] = spec->defaults[i];
    pb_write(*st);
}

void tlui_pad_binds_remember(const PadBindSpec* spec, const char* path, const char* guid, const char* name,
                             i32 deadzone)
{
    PadBindStore* st = pb_ready(spec, path);
    if (!st || !guid || !*guid)
        return;
    PadDeviceMap* d = pb_alloc_map(*st, guid);
    if (!d)
        return;
    const std::string n = pb_str(name);
    if (!n.empty() && n != "Gamepad" && (d->name.empty() || !d->name_custom))
        d->name = pb_cut(n, k_pb_name_max);
    if (deadzone >= 0)
        d->deadzone = static_cast<u32>(std::min(deadzone, 100));
    pb_write(*st);
}

void tlui_pad_binds_save_profile(const PadBindSpec* spec, const char* path, const char* guid, const char* name,
                                 i32 name_custom, i32 deadzone)
{
    PadBindStore* st = pb_ready(spec, path);
    if (!st || !guid || !*guid)
        return;
    PadDeviceMap* d = pb_alloc_map(*st, guid);
    if (!d)
        return;
    if (name && *name)
        d->name = pb_cut(name, k_pb_name_max);
    d->name_custom = name_custom != 0;
    d->deadzone = static_cast<u32>(std::clamp(deadzone < 0 ? spec->default_deadzone : deadzone, 0, 100));
    pb_write(*st);
}

void tlui_pad_binds_rename(const PadBindSpec* spec, const char* path, const char* guid, const char* name)
{
    PadBindStore* st = pb_ready(spec, path);
    if (!st || !guid || !*guid || !name || !*name)
        return;
    PadDeviceMap* d = pb_alloc_map(*st, guid);
    if (!d)
        return;
    d->name = pb_cut(name, k_pb_name_max);
    d->name_custom = 1;
    pb_write(*st);
}

void tlui_pad_binds_delete(const PadBindSpec* spec, const char* path, const char* guid)
{
    PadBindStore* st = pb_ready(spec, path);
    PadDeviceMap* d = st && guid ? pb_find_map(*st, guid) : nullptr;
    if (!d)
        return;
    *d = PadDeviceMap{};
    pb_write(*st);
}

i32 tlui_pad_binds_known_count(const PadBindSpec* spec, const char* path)
{
    PadBindStore* st = pb_ready(spec, path);
    if (!st)
        return 0;
    i32 n = 0;
    for (const PadDeviceMap& d : st->devices)
        n += d.used ? 1 : 0;
    return n;
}

i32 tlui_pad_binds_known_at(const PadBindSpec* spec, const char* path, i32 index, char* guid_out, i32 guid_cap,
                            char* name_out, i32 name_cap)
{
    PadBindStore* st = pb_ready(spec, path);
    if (!st || index < 0)
        return 0;
    i32 seen = 0;
    for (const PadDeviceMap& d : st->devices) {
        if (!d.used || seen++ != index)
            continue;
        pb_out(guid_out, guid_cap, d.guid);
        if (!d.name.empty() && d.name != "Gamepad")
            pb_out(name_out, name_cap, d.name);
        else if (d.guid.size() >= 8)
            pb_out(name_out, name_cap, "Controller \xE2\x80\xA6" + d.guid.substr(d.guid.size() - 8));
        else
            pb_out(name_out, name_cap, "Controller");
        return 1;
    }
    return 0;
}

void tlui_pad_binds_name(const PadBindSpec* spec, const char* path, const char* guid, char* out, i32 cap)
{
    PadBindStore* st = pb_ready(spec, path);
    const PadDeviceMap* d = st && guid ? pb_find_map(*st, guid) : nullptr;
    pb_out(out, cap, d ? d->name : std::string());
}

i32 tlui_pad_binds_name_is_custom(const PadBindSpec* spec, const char* path, const char* guid)
{
    PadBindStore* st = pb_ready(spec, path);
    const PadDeviceMap* d = st && guid ? pb_find_map(*st, guid) : nullptr;
    return d && d->name_custom ? 1 : 0;
}

i32 tlui_pad_binds_deadzone(const PadBindSpec* spec, const char* path, const char* guid)
{
    PadBindStore* st = pb_ready(spec, path);
    const PadDeviceMap* d = st && guid ? pb_find_map(*st, guid) : nullptr;
    if (d)
        return static_cast<i32>(std::min<u32>(d->deadzone, 100));
    return spec ? spec->default_deadzone : 0;
}

void tlui_pad_binds_sibling_path(const char* path, const char* file, char* out, i32 cap)
{
    if (!file || !*file) {
        pb_out(out, cap, "");
        return;
    }
    const std::string p = pb_str(path);
    const size_t sep = p.find_last_of("/\\");
    pb_out(out, cap, sep == std::string::npos ? std::string(file) : p.substr(0, sep + 1) + file);
}

bool tlui_pad_binds_write_failed(const PadBindSpec* spec)
{
    for (const PadBindStore& st : s_stores)
        if (spec && st.spec == spec)
            return st.write_failed;
    return false;
}

void tlui_pad_binds_release_all()
{
    for (PadBindStore& st : s_stores)
        st = PadBindStore{};
}

void tlui_n64_pad_binds_path(const char* binds_path, char* out, i32 cap)
{
    tlui_pad_binds_sibling_path(binds_path, "input.ini", out, cap);
}

namespace {

struct LegacyToken {
    const char* old_name;
    const char* source;
};
constexpr LegacyToken kLegacyToken[19] = {
    {"dpadup", "dpup"},
    {"dpaddown", "dpdown"},
    {"dpadleft", "dpleft"},
    {"dpadright", "dpright"},
    {"a", "a"},
    {"b", "b"},
    {"x", "x"},
    {"y", "y"},
    {"back", "back"},
    {"start", "start"},
    {"guide", "guide"},
    {"l1", "leftshoulder"},
    {"lb", "leftshoulder"},
    {"r1", "rightshoulder"},
    {"rb", "rightshoulder"},
    {"l2", "lefttrigger"},
    {"r2", "righttrigger"},
    {"l3", "leftstick"},
    {"r3", "rightstick"},
};
constexpr u8 kUiToStore[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

}  // namespace

const char* tlui_snes_pad_binds_legacy_token(const char* name)
{
    if (!name || !*name || std::strlen(name) >= 24)
        return nullptr;
    const std::string key = pb_lower(name);
    for (const LegacyToken& t : kLegacyToken)
        if (key == t.old_name)
            return t.source;
    return nullptr;
}

i32 tlui_snes_pad_binds_index_from_ui(i32 row) { return row >= 0 && row < 12 ? kUiToStore[row] : -1; }
