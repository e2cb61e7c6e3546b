// input.cfg of the n64 profile: keyboard and controller bindings, two slots each, one line a slot.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "launcher/binds_stores.h"
#include "launcher/ini_file.h"
#include "platform/atomic_file.h"

// Holds the n64 bindings in one table indexed by device, input and slot, and converts it to and
// from text. The getter, setter and device reset load the table on first use, and a change
// regenerates the entire file from it, so anything else that was in the file is not kept. A
// binding is a kind and a value, and the same kind numbers run through the default tables, the
// field words and the label switch. The write-failure flag defined here is shared with the other
// binding stores.
const char* const kN64InputKey[k_n64_inputs] = {
    "A", "B",    "Z",      "START",  "DPAD_UP", "DPAD_DOWN", "DPAD_LEFT",  "DPAD_RIGHT", "L",
    "R", "C_UP", "C_DOWN", "C_LEFT", "C_RIGHT", "STICK_UP",  "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};

// Each write attempt overwrites this, so it tells how the latest one ended, not which store or
// file it concerned.
bool g_binds_store_write_failed = false;

namespace {

// Kind 0 is unbound, and -1 is a value no real binding in the default tables uses.
constexpr N64Binding k_none = {0, -1};
constexpr N64Binding kN64DefaultsKb[k_n64_inputs][2] = {
    {{1, 27}, k_none}, {{1, 29}, k_none}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, k_none}, {{1, 81}, k_none},
    {{1, 80}, k_none}, {{1, 79}, k_none}, {{1, 20}, k_none},   {{1, 8}, k_none},   {{1, 12}, k_none}, {{1, 14}, k_none},
    {{1, 13}, k_none}, {{1, 15}, k_none}, {{1, 26}, k_none},   {{1, 22}, k_none},  {{1, 4}, k_none},  {{1, 7}, k_none}};
// Rows follow the order of kN64InputKey. The third row, "Z", holds {3, 4} and {3, 5}, which are
// written as "axis+:4" and "axis+:5".
constexpr N64Binding kN64DefaultsPad[k_n64_inputs][2] = {
    {{2, 0}, k_none},  {{2, 1}, k_none},  {{3, 4}, {3, 5}}, {{2, 6}, k_none},  {{2, 11}, k_none}, {{2, 12}, k_none},
    {{2, 13}, k_none}, {{2, 14}, k_none}, {{2, 9}, k_none}, {{2, 10}, k_none}, {{4, 3}, k_none},  {{3, 3}, k_none},
    {{4, 2}, k_none},  {{3, 2}, k_none},  {{4, 1}, k_none}, {{3, 1}, k_none},  {{4, 0}, k_none},  {{3, 0}, k_none}};

// Indexed by device, so 0 is the keyboard and 1 the controller, as in the first dimension of the
// table.
const char* const k_device_word[2] = {"kb", "pad"};
// The position is the binding's kind. Reordering the words would change the meaning of the default
// tables and of the cases in tlui_n64_binds_label.
const char* const k_field_word[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

const char k_n64_header[] = "# Pelvoran input bindings - managed by the launcher's\n"
                            "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
                            "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
                            "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";

// The flag does not say which path was loaded, so a switch to another file needs init or forget
// first.
struct N64Store {
    N64BindTable table;
    bool loaded;
};
N64Store s_n64_binds;

const char* n64_path(const char* path) { return path && *path ? path : "input.cfg"; }

int n64_input_by_name(const std::string& name)
{
    for (int i = 0; i < k_n64_inputs; ++i)
        if (name == kN64InputKey[i])
            return i;
    return -1;
}

// Reads one line such as "pad.Z.1=axis+:5": device 1, input "Z", slot 1, and the binding {3, 5}. A
// malformed line returns before the table is touched, so the earlier binding stays. Blanks around
// "=" are not trimmed: "kb.A.0= key:27" gives the word " key", which matches nothing.
void n64_parse_line(const std::string& line, N64BindTable* t)
{
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
        return;
    const std::string left = line.substr(0, eq), right = line.substr(eq + 1);
    const size_t first = left.find('.'), last = left.rfind('.');
    // Two separate dots are required, since the input name is what lies between the first and the
    // last.
    if (first == std::string::npos || first == last)
        return;
    const std::string dev = left.substr(0, first), input_name = left.substr(first + 1, last - first - 1);
    const int slot = launcher_ini_leading_int(left.c_str() + last + 1, -1);
    const int device = dev == "kb" ? 0 : dev == "pad" ? 1 : -1;
    const int input = n64_input_by_name(input_name);
    if (device < 0 || input < 0 || slot < 0 || slot > 1)
        return;
    N64Binding b = k_none;
    if (right != "none") {
        const size_t colon = right.find(':');
        if (colon == std::string::npos)
            return;
        const std::string word = right.substr(0, colon);
        int kind = 0;
        // The search starts at 1, so "none:5" is not taken as a binding; only the bare word "none"
        // unbinds.
        for (int k = 1; k < 8; ++k)
            if (word == k_field_word[k])
                kind = k;
        bool digits = false;
        const int value = launcher_ini_leading_int(right.c_str() + colon + 1, 0, &digits);
        // Without digits, as in "key:", the line is dropped rather than stored as value 0.
        if (kind == 0 || !digits)
            return;
        b = {kind, value};
    }
    t->binds[device][input][slot] = b;
    // A slot-0 line clears slot 1: a slot-1 line only counts when it comes after its slot 0.
    if (slot == 0)
        t->binds[device][input][1] = k_none;
}

void load_file(const char* path)
{
    std::string text;
    // Set before reading, so a file that cannot be read leaves the defaults in force. Loading
    // never creates the file.
    n64_binds_defaults(&s_n64_binds.table);
    if (launcher_ini_read(n64_path(path), &text))
        n64_binds_parse(text, &s_n64_binds.table);
    s_n64_binds.loaded = true;
}

void save_file(const char* path)
{
    // A failed write keeps the new values in memory; the next change tries again.
    g_binds_store_write_failed = !psx::atomic_write_file(n64_path(path), n64_binds_format(s_n64_binds.table));
}

void n64_ensure(const char* path)
{
    if (!s_n64_binds.loaded)
        load_file(path);
}

}  // namespace

void n64_binds_defaults(N64BindTable* t)
{
    std::memcpy(t->binds[0], kN64DefaultsKb, sizeof kN64DefaultsKb);
    std::memcpy(t->binds[1], kN64DefaultsPad, sizeof kN64DefaultsPad);
}

// Starts from the defaults, so an input without a line keeps its default. The "#" test also skips
// the header that n64_binds_format writes.
void n64_binds_parse(const std::string& text, N64BindTable* t)
{
    n64_binds_defaults(t);
    for (const std::string& line : launcher_ini_lines(text))
        if (!line.empty() && line[0] != '#')
            n64_parse_line(line, t);
}

std::string n64_binds_format(const N64BindTable& t)
{
    std::string out = k_n64_header;
    // The longest line, "pad.STICK_RIGHT.0=joyaxis+:" with an 11-character number and the newline,
    // takes 39 characters, well within the buffer.
    char line[96];
    // Slot must stay the innermost, ascending loop: the parser clears slot 1 on reading slot 0, so
    // the reverse order would lose the second binding.
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < k_n64_inputs; ++i)
            for (int s = 0; s < 2; ++s) {
                const N64Binding& b = t.binds[d][i][s];
                // An unbound slot is written "none": without a line it would read back as its default.
                if (b.kind >= 1 && b.kind <= 7)
                    std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", k_device_word[d], kN64InputKey[i], s,
                                  k_field_word[b.kind], b.value);
                else
                    std::snprintf(line, sizeof line, "%s.%s.%d=none\n", k_device_word[d], kN64InputKey[i], s);
                out += line;
            }
    return out;
}

// Reloads even when a table is already loaded, unlike n64_ensure.
void tlui_n64_binds_init(const char* path) { load_file(path); }

void tlui_n64_binds_get(const char* path, i32 device, i32 input, i32 slot, i32* kind, i32* value)
{
    // The outputs are preset to unbound, so an index out of range still gives the caller defined
    // values. Either pointer may be null.
    if (kind)
        *kind = 0;
    if (value)
        *value = -1;
    if (input < 0 || input >= k_n64_inputs || device < 0 || device > 1 || slot < 0 || slot > 1)
        return;
    n64_ensure(path);
    const N64Binding& b = s_n64_binds.table.binds[device][input][slot];
    if (kind)
        *kind = b.kind;
    if (value)
        *value = b.value;
}

void tlui_n64_binds_set(const char* path, i32 device, i32 input, i32 slot, i32 kind, i32 value)
{
    if (input < 0 || input >= k_n64_inputs || device < 0 || device > 1 || slot < 0 || slot > 1)
        return;
    // The save writes the complete table, so the file's other bindings must be loaded before this
    // one changes, or they would be replaced by whatever the table held.
    n64_ensure(path);
    // Setting slot 0 leaves slot 1 alone, unlike a slot-0 line in the parser. A kind outside 1 to
    // 7 is saved as "none".
    s_n64_binds.table.binds[device][input][slot] = {kind, value};
    save_file(path);
}

void tlui_n64_binds_reset_device(const char* path, i32 device)
{
    if (device < 0 || device > 1)
        return;
    n64_ensure(path);
    // Both default tables have the same type, so one sizeof fits either. The other device's
    // bindings keep their values.
    std::memcpy(s_n64_binds.table.binds[device], device == 0 ? kN64DefaultsKb : kN64DefaultsPad, sizeof kN64DefaultsKb);
    save_file(path);
}

// Turns a binding into display text: kind 3 with value 4 gives "LT", kind 2 with value 20 just
// "Button". The text is built locally, then cut to fit cap and terminated.
void tlui_n64_binds_label(i32 kind, i32 value, char* out, i32 cap)
{
    if (!out || cap <= 0)
        return;
    static const char* const buttons[15] = {"A",     "B",        "X",          "Y",          "Back",
                                            "Guide", "Start",    "L3",         "R3",         "LB",
                                            "RB",    "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    static const char* const axis_pos[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right",
                                            "R-Stick Down",  "LT",           "RT"};
    static const char* const axis_neg[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
    char text[64];
    // Guards both axis tables, which have six entries each; beyond them the label is a plain
    // "Axis+" or "Axis-".
    const bool in6 = value >= 0 && value < 6;
    switch (kind) {
    case 1: {
        const char* name =
            value > 0 && value < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(value)) : nullptr;
        if (name && *name)
            std::snprintf(text, sizeof text, "%s", name);
        else
            std::snprintf(text, sizeof text, "Key %d", value);
        break;
    }
    case 2:
        std::snprintf(text, sizeof text, "%s", value >= 0 && value < 15 ? buttons[value] : "Button");
        break;
    case 3:
        std::snprintf(text, sizeof text, "%s", in6 ? axis_pos[value] : "Axis+");
        break;
    case 4:
        std::snprintf(text, sizeof text, "%s", in6 ? axis_neg[value] : "Axis-");
        break;
    // The three joystick kinds show raw numbers, as they have no name table here.
    case 5:
        std::snprintf(text, sizeof text, "Btn %d", value);
        break;
    case 6:
        std::snprintf(text, sizeof text, "Axis %d+", value);
        break;
    case 7:
        std::snprintf(text, sizeof text, "Axis %d-", value);
        break;
    // Kind 0 and any unknown kind end up here.
    default:
        std::snprintf(text, sizeof text, "\xE2\x80\x94");
        break;
    }
    std::snprintf(out, static_cast<size_t>(cap), "%s", text);
}

// The next get, set or device reset reloads from its path, dropping values that never reached the
// file.
void tlui_n64_binds_forget() { s_n64_binds.loaded = false; }
