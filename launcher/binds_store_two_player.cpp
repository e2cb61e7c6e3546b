// keybinds.ini of the profiles without a store of their own: two players' keys for a 16-button pad,
// and the button word a player's held keys make.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "launcher/binds_stores.h"
#include "launcher/ini_file.h"
#include "launcher/key_binds.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"

namespace {

// A button's position here is its index in TrenlouiKeybinds::keys and its key name in the file.
// The defaults below and bit_button count in the same order, so all three have to change together.
const char* const s_buttons[k_trenloui_buttons] = {"a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
                                                   "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
// SDL scancodes in s_buttons order: 27 (X) is on "a", 29 (Z) on "b", 40 (Return) on "start", and
// the two zeros leave l3 and r3 unbound.
constexpr TrenlouiKeybinds s_default_binds = {{27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0}};
constexpr size_t k_max_folder = 497;
constexpr i32 k_sdl_key_states = 512;

TrenlouiKeybinds s_binds[2] = {s_default_binds, s_default_binds};
std::string s_ini_path;

const char k_keybinds_header[] = "# Controller Keybinds\n"
                                 "# Edit values to customize. Restart the game to apply.\n"
                                 "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
                                 "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
                                 "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
                                 "#\n"
                                 "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
                                 "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
                                 "#\n"
                                 "# Both players default to the same keys. Only a player whose Input\n"
                                 "# source is Keyboard reads them, so this is not a conflict unless you\n"
                                 "# put BOTH players on the keyboard -- rebind one if you do.\n"
                                 "\n";

// Code 0, a code outside SDL's table and a scancode SDL has no name for all become "None", so the
// file never gets an empty value.
std::string key_name(i32 code)
{
    const char* name = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
    return name && *name ? name : "None";
}

// Names are padded to seven characters to line up the equals signs, as in "select  = Right Shift".
// A line longer than the buffer would be cut by snprintf, not overrun it.
void write_player_section(std::string* out, const char* section, const TrenlouiKeybinds& record)
{
    *out += std::string("[") + section + "]\n";
    char line[96];
    for (int b = 0; b < k_trenloui_buttons; ++b) {
        std::snprintf(line, sizeof line, "%-7s = %s\n", s_buttons[b], key_name(record.keys[b]).c_str());
        *out += line;
    }
    *out += "\n";
}

// Before init has run the path is empty, and the file name alone, relative to the working
// directory, is used instead.
const char* tk_path() { return s_ini_path.empty() ? "keybinds.ini" : s_ini_path.c_str(); }
// Only 2 selects the second record; any other number, 0 and negatives included, falls to the
// first, so the index stays within s_binds.
int tk_player(i32 player) { return player == 2 ? 1 : 0; }

}  // namespace

// Overlays the text on records the caller has already filled. Button names match in any case but
// section names only in lower case, and when a button is named twice the last line wins.
void trenloui_keybinds_parse(const std::string& text, TrenlouiKeybinds* players)
{
    int record = -1;
    for (const std::string& raw : launcher_ini_lines(text)) {
        const std::string line = launcher_ini_trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            const std::string name = launcher_ini_header_text(line);
            // An unknown section sets -1, which makes the lines below it skipped rather than
            // credited to the previous player.
            record = name == "player1" ? 0 : name == "player2" ? 1 : -1;
            continue;
        }
        // Splitting at the first equals sign keeps a value that is itself one: "a = =" gives key
        // "a" and value "=".
        const size_t eq = line.find('=');
        if (record < 0 || eq == std::string::npos)
            continue;
        std::string key = launcher_ini_trim(line.substr(0, eq));
        for (char& c : key)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        const std::string value = launcher_ini_trim(line.substr(eq + 1));
        for (int b = 0; b < k_trenloui_buttons; ++b)
            if (key == s_buttons[b])
                players[record].keys[b] = psx_kb_name_to_scancode(value.c_str());
    }
}

std::string trenloui_keybinds_format(const TrenlouiKeybinds* players)
{
    std::string out = k_keybinds_header;
    write_player_section(&out, "player1", players[0]);
    write_player_section(&out, "player2", players[1]);
    return out;
}

// Places the file beside base_path, then creates it or loads it. "games/launcher" gives
// "games/keybinds.ini"; a path with no separator, or with its last one past index 497, leaves the
// file in the working directory.
void trenloui_keybinds_init(const char* base_path)
{
    s_ini_path = "keybinds.ini";
    if (base_path && *base_path) {
        const std::string base = base_path;
        const size_t sep = base.find_last_of("/\\");
        if (sep != std::string::npos && sep <= k_max_folder)
            s_ini_path = base.substr(0, sep + 1) + "keybinds.ini";
    }
    // Only a path with nothing at it gets a new file. One that exists but cannot be read is left
    // alone, and the bindings in memory stay.
    if (platform_nothing_at(tk_path())) {
        const std::string file = trenloui_keybinds_format(s_binds);
        if (psx::atomic_create_file(tk_path(), file.data(), file.size()) == 1)
            std::printf("[Keybinds] Wrote %s\n", tk_path());
        return;
    }
    std::string text;
    if (!launcher_ini_read(tk_path(), &text))
        return;
    // Buttons the file does not mention keep what s_binds holds, which is the defaults on a first
    // call.
    trenloui_keybinds_parse(text, s_binds);
    std::printf("[Keybinds] Loaded %s\n", tk_path());
}

const std::string& trenloui_keybinds_path() { return s_ini_path; }

// Replaces the whole file with text formatted from s_binds. The shared failure flag is set or
// cleared by each call, so a later success wipes an earlier failure.
bool trenloui_keybinds_save()
{
    g_binds_store_write_failed = !psx::atomic_write_file(tk_path(), trenloui_keybinds_format(s_binds));
    if (g_binds_store_write_failed)
        return false;
    std::printf("[Keybinds] Wrote %s\n", tk_path());
    return true;
}

// Points at the live pair of records, player 1 first, so later set and reset calls show through
// it.
const TrenlouiKeybinds* trenloui_keybinds_get() { return s_binds; }
i32 trenloui_keybinds_button_count() { return k_trenloui_buttons; }

const char* trenloui_keybinds_button_name(i32 button)
{
    return button >= 0 && button < k_trenloui_buttons ? s_buttons[button] : "?";
}

i32 trenloui_keybinds_get_button(i32 player, i32 button)
{
    return button >= 0 && button < k_trenloui_buttons ? s_binds[tk_player(player)].keys[button] : 0;
}

// The code is stored unchecked; key_name and the read functions do their own range tests.
void trenloui_keybinds_set_button(i32 player, i32 button, i32 code)
{
    if (button >= 0 && button < k_trenloui_buttons)
        s_binds[tk_player(player)].keys[button] = code;
}

void trenloui_keybinds_reset_player(i32 player) { s_binds[tk_player(player)] = s_default_binds; }

// With the defaults, holding Z and Return gives 0x900: bit 11 looks up button 1 (b, code 29) and
// adds 0x800, bit 8 looks up button 6 (start, code 40) and adds 0x100. Buttons 12 to 15 (l2, r2,
// l3, r3) have no bit.
u32 trenloui_keybinds_read_player_n(const u8* keys, i32 count, i32 player)
{
    if (!keys)
        return 0;
    // Bit 11 down to bit 0: b, y, select, start, up, down, left, right, a, x, l, r.
    static const int bit_button[12] = {5, 4, 2, 0, 11, 10, 9, 8, 6, 7, 3, 1};
    const TrenlouiKeybinds& r = s_binds[tk_player(player)];
    u32 word = 0;
    for (int bit = 0; bit < 12; ++bit) {
        const i32 code = r.keys[bit_button[bit]];
        // A code past the caller's array (a mouse button, or any number the file held) is not held.
        if (code > 0 && code < count && keys[code])
            word |= 1u << bit;
    }
    return word;
}

// The array must really hold 512 entries, since that count is the only bound on the lookup.
u32 trenloui_keybinds_read_player(const u8* keys, i32 player)
{
    return trenloui_keybinds_read_player_n(keys, k_sdl_key_states, player);
}
