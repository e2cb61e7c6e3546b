// "keyboard.<button>.<slot>" lines of the gb and gbc profiles' runtime_prefs.ini. The file holds the
// runtime's other preferences, so only these sixteen lines are ever replaced or appended.
#include <cstdio>
#include <cstring>

#include "launcher/binds_stores.h"
#include "launcher/ini_file.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"

// The order is the button number in every table here, and the names are part of the keys in the
// file. Reordering them means reordering kGbDefaults too.
const char* const kGbActionName[k_gb_buttons] = {"up", "down", "left", "right", "a", "b", "start", "select"};

namespace {

// Two keys for each button, 0 meaning an unbound slot: start has 40 and no second key.
constexpr i32 kGbDefaults[k_gb_buttons][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7},
                                              {29, 13}, {27, 14}, {40, 0}, {42, 229}};
// The highest code the setter accepts. Mouse codes begin at 513, so they are refused.
constexpr i32 k_gb_max_code = 511;

// One table serves the whole program. Once loaded is set, reads use memory and ignore the path
// they are given, until tlui_gb_binds_init or tlui_gb_binds_forget.
struct GbStore {
    GbBindTable table;
    bool loaded;
};
GbStore s_gb;

// Clears a key from every slot but the given one, so that one key never drives two buttons. Code 0
// is skipped because many slots may be unbound at once.
void gb_take_key_in(GbBindTable* t, i32 code, i32 button, i32 slot)
{
    if (code == 0)
        return;
    for (int b = 0; b < k_gb_buttons; ++b)
        for (int s = 0; s < 2; ++s)
            if ((b != button || s != slot) && t->keys[b][s] == code)
                t->keys[b][s] = 0;
}

// Ranks the slots that hold one key: a changed binding first, then slot 0, then the lower button.
bool gb_better(const GbBindTable& t, int b, int s, int best_b, int best_s)
{
    const bool changed = t.keys[b][s] != kGbDefaults[b][s];
    const bool best_changed = t.keys[best_b][best_s] != kGbDefaults[best_b][best_s];
    if (changed != best_changed)
        return changed;
    if (s != best_s)
        return s < best_s;
    return b < best_b;
}

// Button 4 in slot 1 gives "keyboard.a.1".
std::string gb_key(int b, int s) { return std::string("keyboard.") + kGbActionName[b] + "." + std::to_string(s); }

void gb_ensure(const char* path)
{
    if (!s_gb.loaded)
        tlui_gb_binds_init(path);
}

}  // namespace

// Changes only the table in memory; the caller has to load it first and write it afterwards.
void gb_take_key(i32 code, i32 button, i32 slot) { gb_take_key_in(&s_gb.table, code, button, slot); }

void gb_binds_parse(const std::string& text, GbBindTable* t)
{
    // Starting from the defaults means that a binding without a line in the file keeps its
    // default.
    std::memcpy(t->keys, kGbDefaults, sizeof kGbDefaults);
    for (const std::string& raw : launcher_ini_lines(text)) {
        const std::string line = launcher_ini_trim(raw);
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || line[0] == ';' || eq == std::string::npos)
            continue;
        const std::string key = launcher_ini_trim(line.substr(0, eq));
        const std::string value = launcher_ini_trim(line.substr(eq + 1));
        for (int b = 0; b < k_gb_buttons; ++b)
            for (int s = 0; s < 2; ++s) {
                if (key != gb_key(b, s))
                    continue;
                // "key:26" binds 26 and "none" unbinds. Any other value leaves the slot as it was.
                if (value.compare(0, 4, "key:") == 0)
                    t->keys[b][s] = launcher_ini_leading_int(value.c_str() + 4);
                else if (value == "none")
                    t->keys[b][s] = 0;
            }
    }
    // Settles keys held by several slots. If the file has only "keyboard.a.0=key:82", 82 sits in
    // up slot 0 by default and in a slot 0 by choice. The changed one ranks higher, so a keeps 82
    // and up is left with its second key, 26.
    for (int b = 0; b < k_gb_buttons; ++b)
        for (int s = 0; s < 2; ++s) {
            const i32 code = t->keys[b][s];
            if (code == 0)
                continue;
            int best_b = b, best_s = s;
            for (int ob = 0; ob < k_gb_buttons; ++ob)
                for (int os = 0; os < 2; ++os)
                    if (t->keys[ob][os] == code && gb_better(*t, ob, os, best_b, best_s)) {
                        best_b = ob;
                        best_s = os;
                    }
            gb_take_key_in(t, code, best_b, best_s);
        }
}

// Returns the file's text with the bindings replaced where they stand and missing ones appended;
// other lines keep their content and order.
std::string gb_binds_rewrite(const std::string& text, const GbBindTable& t)
{
    std::vector<std::string> lines = launcher_ini_lines(text);
    for (int b = 0; b < k_gb_buttons; ++b)
        for (int s = 0; s < 2; ++s) {
            const std::string key = gb_key(b, s);
            // An unbound slot is written as "none" and not left out, since parsing would otherwise
            // bring its default back.
            const std::string fresh = key + (t.keys[b][s] ? "=key:" + std::to_string(t.keys[b][s]) : "=none");
            bool placed = false;
            for (std::string& line : lines) {
                const size_t at = line.find_first_not_of(" \t");
                if (at == std::string::npos || line.compare(at, key.size(), key) != 0)
                    continue;
                // The next character after blanks must be '=', or a longer name that starts the
                // same way, such as "keyboard.a.10", would be taken for "keyboard.a.1".
                const size_t eq = line.find_first_not_of(" \t", at + key.size());
                if (eq != std::string::npos && line[eq] == '=') {
                    line = fresh;
                    placed = true;
                    break;
                }
            }
            if (!placed)
                lines.push_back(fresh);
        }
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

void gb_write_prefs(const char* path)
{
    if (!path)
        return;
    std::string text;
    // A file that is there but cannot be read keeps the user's preferences: nothing is written.
    if (!platform_nothing_at(path) && !launcher_ini_read(path, &text)) {
        g_binds_store_write_failed = true;
        return;
    }
    // A missing file arrives here as empty text and is created with the sixteen binding lines. The
    // flag is set on each attempt, so a success clears an old failure.
    g_binds_store_write_failed = !psx::atomic_write_file(path, gb_binds_rewrite(text, s_gb.table));
}

// Replaces the table even when one is loaded. A null path or an unreadable file gives the
// defaults, and nothing is written.
void tlui_gb_binds_init(const char* path)
{
    std::string text;
    if (!path || !launcher_ini_read(path, &text))
        text.clear();
    gb_binds_parse(text, &s_gb.table);
    s_gb.loaded = true;
}

i32 tlui_gb_binds_get_slot(const char* path, i32 button, i32 slot)
{
    gb_ensure(path);
    return button < 0 || button >= k_gb_buttons || slot < 0 || slot > 1 ? 0 : s_gb.table.keys[button][slot];
}

i32 tlui_gb_binds_get(const char* path, i32 button) { return tlui_gb_binds_get_slot(path, button, 0); }

void tlui_gb_binds_set_slot(const char* path, i32 button, i32 slot, i32 code)
{
    if (slot < 0 || slot > 1 || button < 0 || button >= k_gb_buttons || code < 0 || code > k_gb_max_code)
        return;
    // Loading must come before the change. Otherwise the write would put a table that never took
    // in the file's bindings over them.
    gb_ensure(path);
    gb_take_key(code, button, slot);
    s_gb.table.keys[button][slot] = code;
    gb_write_prefs(path);
}

void tlui_gb_binds_set(const char* path, i32 button, i32 code) { tlui_gb_binds_set_slot(path, button, 0, code); }

void tlui_gb_binds_reset(const char* path)
{
    // Loading first also sets the loaded flag, so if the write fails, a later read does not bring
    // the file's old bindings back over the defaults.
    gb_ensure(path);
    std::memcpy(s_gb.table.keys, kGbDefaults, sizeof kGbDefaults);
    gb_write_prefs(path);
}

// The next read or change loads the file again.
void tlui_gb_binds_forget() { s_gb.loaded = false; }
