/*
 * Turns keyboard and mouse-button state into pad input through per-player tables of control codes,
 * and reads and writes those tables as an ini file. Loading fills a primary and an alternate
 * table; the setters edit them and saving writes both back. The queries for the pad word, the
 * sticks and the d-pad go through row_held, which picks the row's codes, skips suppressed ones and
 * tests the rest. Those queries also lift suppressions, so asking can change state. Session
 * overrides replace both tables in the queries but are not written to the file.
 */
#include "frontend/input/keybinds.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/input/input_config.h"
#include "frontend/input/input_state.h"
#include "launcher/key_binds.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/kept_files.h"

namespace {

// No bindings file comes near this; a larger one was named by mistake and is not read.
constexpr u64 kKeybindsFileMax = 1u << 20;

// One pad input: its key in the ini file, its display label and its bit in the pad word, 0 for a
// stick direction.
struct KeybindRow {
    const char* name;
    const char* label;
    u16 mask;
};

// Row order is fixed by its users: rows 0..3 are the d-pad test, rows 0..15 carry the pad word's
// bits and rows 16..23 match the ROW_ numbers below.
constexpr KeybindRow s_buttons[PSX_KEYBINDS_ROWS] = {
    {"up", "Up", 0x0010},           {"down", "Down", 0x0040},
    {"left", "Left", 0x0080},       {"right", "Right", 0x0020},
    {"cross", "Cross (X)", 0x4000}, {"circle", "Circle (O)", 0x2000},
    {"square", "Square", 0x8000},   {"triangle", "Triangle", 0x1000},
    {"l1", "L1", 0x0400},           {"r1", "R1", 0x0800},
    {"l2", "L2", 0x0100},           {"r2", "R2", 0x0200},
    {"l3", "L3 (stick)", 0x0002},   {"r3", "R3 (stick)", 0x0004},
    {"start", "Start", 0x0008},     {"select", "Select", 0x0001},
    {"ls_up", "L-Stick Up", 0},     {"ls_down", "L-Stick Down", 0},
    {"ls_left", "L-Stick Left", 0}, {"ls_right", "L-Stick Right", 0},
    {"rs_up", "R-Stick Up", 0},     {"rs_down", "R-Stick Down", 0},
    {"rs_left", "R-Stick Left", 0}, {"rs_right", "R-Stick Right", 0},
};

enum : u32 {
    ROW_LS_UP = 16,
    ROW_LS_DOWN,
    ROW_LS_LEFT,
    ROW_LS_RIGHT,
    ROW_RS_UP,
    ROW_RS_DOWN,
    ROW_RS_LEFT,
    ROW_RS_RIGHT
};

// The d-pad and the left stick share the arrow keys; the right stick is unbound.
constexpr u32 s_default_binds[PSX_KEYBINDS_ROWS] = {
    82, 81, 80, 79,   // Up, Down, Left, Right arrows
    27, 22, 29, 4,    // X, S, Z, A
    20, 26, 8,  21,   // Q, W, E, R
    23, 28, 40, 229,  // T, Y, Return, Right Shift
    82, 81, 80, 79,   // the arrows again
    0,  0,  0,  0,
};

using Table = u32[PSX_KEYBINDS_PLAYERS][PSX_KEYBINDS_ROWS];

// A function cannot return an array, so the table travels inside a struct.
struct BindTable {
    Table rows;
};

constexpr BindTable default_table()
{
    BindTable table{};
    for (auto& player : table.rows)
        for (int row = 0; row < PSX_KEYBINDS_ROWS; ++row)
            player[row] = s_default_binds[row];
    return table;
}

// Every player starts with the default map.
BindTable s_binds = default_table();
// A code of 0 means no alternate.
Table s_alt_binds = {};
Table s_session_binds = {};
bool s_session_active[PSX_KEYBINDS_PLAYERS] = {};
// Indexed by the control code itself, so a code must be checked against PSX_CONTROL_CODES before
// use.
bool s_suppressed[PSX_KEYBINDS_PLAYERS][PSX_CONTROL_CODES] = {};
std::string s_ini_path;

bool player_ok(int player) { return player >= 1 && player <= PSX_KEYBINDS_PLAYERS; }

// Returns -1 for an unknown name; the comparison is case-sensitive.
int row_of(const std::string& name)
{
    for (int row = 0; row < PSX_KEYBINDS_ROWS; ++row)
        if (name == s_buttons[row].name)
            return row;
    return -1;
}

// The key names of the file are the launcher's, so both sides write and read the same text.
std::string code_name(u32 code) { return psx_kb_scancode_to_name(static_cast<i32>(code)); }

constexpr const char* s_header = "# Kivrel Keyboard Keybinds (keyboard -> DualShock).\n"
                                 "# Edit values and restart, or rebind live in the launcher's Controls page.\n"
                                 "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
                                 "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
                                 "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.\n"
                                 "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),\n"
                                 "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.\n"
                                 "# Each input accepts an optional SECOND binding after a comma - both\n"
                                 "# assert the input:  cross = X, Mouse1\n"
                                 "#\n"
                                 "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,\n"
                                 "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right\n"
                                 "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).\n"
                                 "#\n"
                                 "# Every player slot defaults to the same keyboard map. Rebind per slot\n"
                                 "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n"
                                 "\n";

// Builds the whole text first and writes it in one call to s_ini_path, which must be set before.
// Session codes and suppressions are left out.
bool write_ini()
{
    std::string text = s_header;
    char line[160];
    for (int p = 0; p < PSX_KEYBINDS_PLAYERS; ++p) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        text += line;
        for (int row = 0; row < PSX_KEYBINDS_ROWS; ++row) {
            // The primary comes first even when it is unbound, which keeps an alternate in second
            // place on the line.
            const std::string primary = code_name(s_binds.rows[p][row]);
            if (s_alt_binds[p][row] != 0)
                std::snprintf(line, sizeof line, "%-9s = %s, %s\n", s_buttons[row].name, primary.c_str(),
                              code_name(s_alt_binds[p][row]).c_str());
            else
                std::snprintf(line, sizeof line, "%-9s = %s\n", s_buttons[row].name, primary.c_str());
            text += line;
        }
        text += "\n";
    }
    if (!psx::atomic_write_file(s_ini_path, text))
        return false;
    std::printf("[Keybinds] Wrote %s\n", s_ini_path.c_str());
    return true;
}

// The codes of one row in the order they are tested: the session code alone while the player's session
// override is set, else the primary and then the alternate.
int row_codes(int p, int row, u32 out[2])
{
    // out[1] stays unset here, so a caller may read only as many codes as the returned count.
    if (s_session_active[p]) {
        out[0] = s_session_binds[p][row];
        return 1;
    }
    out[0] = s_binds.rows[p][row];
    out[1] = s_alt_binds[p][row];
    return 2;
}

// Needs a code below PSX_CONTROL_CODES. Mouse codes count from 513, so 515 tests bit 2, the right
// button. Without a keyboard state the keys read as up, while mouse buttons still count.
bool control_pressed(const u8* keys, u32 code, u32 mouse)
{
    if (code < PSX_CONTROL_NEVER)
        return keys && keys[code];
    if (code == PSX_CONTROL_NEVER)
        return false;
    return (mouse >> (code - PSX_CONTROL_MOUSE1)) & 1u;
}

// The first code that is pressed and not suppressed ends the loop, so a suppressed alternate
// behind it is not looked at until a later query.
bool row_held(const u8* keys, int p, int row, u32 mouse)
{
    u32 codes[2];
    const int count = row_codes(p, row, codes);
    for (int i = 0; i < count; ++i) {
        const u32 code = codes[i];
        // Code 0 is unbound, and a code from 518 up would index past s_suppressed.
        if (code < 1 || code >= PSX_CONTROL_CODES)
            continue;
        const bool pressed = control_pressed(keys, code, mouse);
        if (s_suppressed[p][code]) {
            // Taken away until it is let go; seeing it released gives it back.
            if (!pressed)
                s_suppressed[p][code] = false;
            continue;
        }
        if (pressed)
            return true;
    }
    return false;
}

}  // namespace

u32 name_to_scancode(const char* name) { return static_cast<u32>(psx_kb_name_to_scancode(name)); }

void psx_keybinds_init(const char* argv0) { psx_keybinds_init_file(kept_file_path(argv0, "keybinds.ini").string()); }

// The path is kept even when reading fails, so a later save goes there. After a failed read the
// bindings in memory stay as they were.
void psx_keybinds_init_file(const std::string& path)
{
    s_ini_path = path;
    std::vector<unsigned char> bytes;
    std::string why;
    if (!platform_read_file(path.c_str(), &bytes, &why, kKeybindsFileMax)) {
        // Only a missing file gets the defaults written; whatever else is there is the user's.
        if (platform_nothing_at(path.c_str()))
            write_ini();
        else
            std::fprintf(stderr, "kivrel: keybinds: %s: %s; not read, and left as it is\n", path.c_str(), why.c_str());
        return;
    }
    // One reader for the file, the launcher's: its inputs are in another order, so they are matched by name.
    // A player left with nothing bound at all gets the default map back there.
    PsxKbTables read{};
    psx_kb_parse(std::string(bytes.begin(), bytes.end()), &read);
    for (int p = 0; p < PSX_KEYBINDS_PLAYERS; ++p) {
        for (int i = 0; i < k_psx_kb_inputs; ++i) {
            // The index is used as it comes, so the launcher's input names must also be row names
            // in s_buttons.
            const int row = row_of(kPsxKbKeyName[i]);
            s_binds.rows[p][row] = static_cast<u32>(read.primary[p][i]);
            s_alt_binds[p][row] = static_cast<u32>(read.alt[p][i]);
        }
    }
    std::printf("[Keybinds] Loaded %s\n", path.c_str());
}

bool psx_keybinds_save()
{
    if (s_ini_path.empty())
        s_ini_path = "keybinds.ini";
    return write_ini();
}

const std::string& psx_keybinds_path() { return s_ini_path; }

// Points at the live table, so later edits show through it.
const u32 (*psx_keybinds_get())[PSX_KEYBINDS_ROWS] { return s_binds.rows; }

int psx_keybinds_button_count() { return PSX_KEYBINDS_ROWS; }

const char* psx_keybinds_button_name(u32 row) { return row < PSX_KEYBINDS_ROWS ? s_buttons[row].name : "?"; }

const char* psx_keybinds_button_label(u32 row) { return row < PSX_KEYBINDS_ROWS ? s_buttons[row].label : "?"; }

u32 psx_keybinds_get_button(int player, u32 row)
{
    return player_ok(player) && row < PSX_KEYBINDS_ROWS ? s_binds.rows[player - 1][row] : 0;
}

void psx_keybinds_set_button(int player, u32 row, u32 code)
{
    if (!player_ok(player) || row >= PSX_KEYBINDS_ROWS)
        return;
    const int p = player - 1;
    // The defaults share the arrows between the d-pad and the left stick, so giving cross the code
    // 82 empties both up and ls_up. Code 0 skips the sweep, since it unbinds this slot alone.
    if (code != 0) {
        for (u32 r = 0; r < PSX_KEYBINDS_ROWS; ++r) {
            if (r != row && s_binds.rows[p][r] == code)
                s_binds.rows[p][r] = 0;
            // The row itself is included here, so that its alternate does not repeat the new
            // primary.
            if (s_alt_binds[p][r] == code)
                s_alt_binds[p][r] = 0;
        }
    }
    s_binds.rows[p][row] = code;
}

u32 psx_keybinds_get_button_alt(int player, u32 row)
{
    return player_ok(player) && row < PSX_KEYBINDS_ROWS ? s_alt_binds[player - 1][row] : 0;
}

void psx_keybinds_set_button_alt(int player, u32 row, u32 code)
{
    if (!player_ok(player) || row >= PSX_KEYBINDS_ROWS)
        return;
    const int p = player - 1;
    if (code != 0) {
        for (u32 r = 0; r < PSX_KEYBINDS_ROWS; ++r) {
            // The row's own primary is cleared too when it holds the code, so moving a key to the
            // alternate leaves the primary unbound.
            if (s_binds.rows[p][r] == code)
                s_binds.rows[p][r] = 0;
            if (r != row && s_alt_binds[p][r] == code)
                s_alt_binds[p][r] = 0;
        }
    }
    s_alt_binds[p][row] = code;
}

// Copies the defaults straight in, because the setters' sweep would leave the shared arrows on
// only one of the two groups of rows. An active session override and any suppressions stay in
// place.
void psx_keybinds_reset_player(int player)
{
    if (!player_ok(player))
        return;
    std::memcpy(s_binds.rows[player - 1], s_default_binds, sizeof s_default_binds);
    std::memset(s_alt_binds[player - 1], 0, sizeof s_alt_binds[player - 1]);
}

// The codes are copied, so the caller's array need not outlive the call. The stored bindings stay
// untouched underneath and count again once the override is cleared.
int psx_keybinds_set_session_player(int player, const u32 codes[PSX_KEYBINDS_ROWS])
{
    if (!player_ok(player) || !codes)
        return 0;
    std::memcpy(s_session_binds[player - 1], codes, sizeof s_session_binds[player - 1]);
    s_session_active[player - 1] = true;
    return 1;
}

void psx_keybinds_clear_session_players()
{
    // Dropping the flags is enough: the old codes are not read while a flag is off.
    for (bool& active : s_session_active)
        active = false;
}

// Suppression belongs to the code, not to a row, so it covers each of the player's rows that holds
// the code.
void psx_keybinds_suppress_control(int player, u32 code)
{
    if (player_ok(player) && code >= 1 && code < PSX_CONTROL_CODES)
        s_suppressed[player - 1][code] = true;
}

// Gives the control back at once, without waiting for a query to see it released.
void psx_keybinds_release_control(int player, u32 code)
{
    if (player_ok(player) && code >= 1 && code < PSX_CONTROL_CODES)
        s_suppressed[player - 1][code] = false;
}

bool psx_keybinds_control_suppressed(int player, u32 code)
{
    return player_ok(player) && code >= 1 && code < PSX_CONTROL_CODES && s_suppressed[player - 1][code];
}

// Starts with all bits set and clears one per held row: up and cross together give 0xFFFF &
// ~0x0010 & ~0x4000 = 0xBFEF. The stick rows have no bit and are not asked.
u16 psx_keybinds_pad_word(const u8* keys, int player)
{
    if (!keys || !player_ok(player))
        return 0xFFFF;
    const u32 mouse = psx_input_mouse_buttons();
    u16 word = 0xFFFF;
    for (int row = 0; row < 16; ++row)
        if (row_held(keys, player - 1, row, mouse))
            word &= static_cast<u16>(~s_buttons[row].mask);
    return word;
}

// Bytes 0 and 1 are the left stick's X and Y, bytes 2 and 3 the right stick's; 0 is left or up,
// 255 right or down. The caller fills in a resting position first, since a byte without a held
// direction is not written.
void psx_keybinds_sticks(const u8* keys, int player, u8 out[4])
{
    if (!player_ok(player) || !out)
        return;
    const int p = player - 1;
    const u32 mouse = psx_input_mouse_buttons();
    // The second direction of each axis is tested last and wins when both are held.
    struct Direction {
        u32 row;
        int byte;
        u8 value;
    };
    constexpr Direction directions[] = {
        {ROW_LS_LEFT, 0, 0}, {ROW_LS_RIGHT, 0, 255}, {ROW_LS_UP, 1, 0}, {ROW_LS_DOWN, 1, 255},
        {ROW_RS_LEFT, 2, 0}, {ROW_RS_RIGHT, 2, 255}, {ROW_RS_UP, 3, 0}, {ROW_RS_DOWN, 3, 255},
    };
    for (const Direction& d : directions)
        if (row_held(keys, p, static_cast<int>(d.row), mouse))
            out[d.byte] = d.value;
}

// Asks rows 0..3 through row_held, so alternates, session codes and mouse buttons count as well.
bool psx_keybinds_dpad_active(const u8* keys, int player)
{
    if (!player_ok(player))
        return false;
    const u32 mouse = psx_input_mouse_buttons();
    for (int row = 0; row < 4; ++row)
        if (row_held(keys, player - 1, row, mouse))
            return true;
    return false;
}

// Unlike the queries above, this hides a suppressed key without lifting the suppression. Mouse
// codes lie past the 512 bytes and have no place in the result.
void psx_keybinds_host_keys(const u8* keys, u8 out[512])
{
    if (!out)
        return;
    if (!keys) {
        std::memset(out, 0, 512);
        return;
    }
    std::memcpy(out, keys, 512);
    for (u32 code = 1; code < 512; ++code)
        if (s_suppressed[0][code])
            out[code] = 0;
}
