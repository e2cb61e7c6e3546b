/*
 * Maps keys and pad codes to shortcuts. Key bindings are read from the [KeyMap] section of
 * config.ini into s_actions, filled up with defaults, matched against events or a key-state array,
 * and written back without disturbing the other sections. Pad shortcuts are integer codes from the
 * input settings, tested against player 1's gamepad. A mod may allow a single button to act
 * without Back; hotkey_update_claimed_buttons works out which buttons that takes. All of this is
 * unlocked global state, and the key map has to be loaded before its bindings match anything.
 */
#include "frontend/input/hotkeys.h"

#include <SDL2/SDL.h>

#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "frontend/input/host_actions.h"
#include "frontend/input/input_config.h"
#include "frontend/input/input_settings.h"
#include "frontend/input/player_devices.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/kept_files.h"
#include "psx_mod_input.h"

// Bit n allows shortcut number n (0 to 3) to work from its button alone.
u32 g_direct_shortcut_allowed = 0;
// Claimed buttons that were still held at the last update.
u32 g_p1_claim_latched = 0;
u32 g_p1_claimed_buttons = 0;

namespace {

// No config.ini comes near this; a larger one was named by mistake and is not read.
constexpr u64 kConfigIniMax = 1u << 20;

// Indexed by action number, so the order must follow the HOST_KEY_ constants. These are also the
// names in config.ini, so renaming one orphans the player's saved line.
constexpr const char* s_action_names[HOST_KEY_ACTIONS] = {
    "Fullscreen",    "Turbo",     "VolumeUp",    "VolumeDown",  "DisplayPerf",  "Rewind",
    "SaveStateMenu", "Scanlines", "TurboToggle", "CaptureMark", "OpenLauncher",
};

// What each action does, in the player's words (the README's hotkey table is made from these).
constexpr const char* s_action_words[HOST_KEY_ACTIONS] = {
    "Fullscreen or window",
    "Fast forward while held",
    "Volume up",
    "Volume down",
    "Performance display on or off",
    "Rewind",
    "Save-state menu",
    "Scanlines on or off",
    "Fast forward on or off",
    "Capture mark (debug-tools builds only)",
    "Game menu (a game of several discs only)",
};

struct DefaultBindings {
    HostKeyBinding bindings[2];
    int count;
};

// Each binding is key code, scancode, modifier bits. SDL gives keys without a character their
// scancode with bit 30 set, so F8, scancode 65 (0x41), is 0x40000041. 0x300 and 0xC0 hold the left
// and right bits of Alt and Ctrl; groups_of makes either side enough.
constexpr DefaultBindings s_defaults[HOST_KEY_ACTIONS] = {
    {{{0x0D, 40, 0x300}, {'f', 9, 0xC0}}, 2},     // Alt+Return, Ctrl+F
    {{{9, 43, 0}}, 1},                            // Tab
    {{{0x40000057, 87, 0}}, 1},                   // Keypad +
    {{{0x40000056, 86, 0}}, 1},                   // Keypad -
    {{{'f', 9, 0}}, 1},                           // F
    {{{0x40000041, 65, 0}}, 1},                   // F8
    {{{0x40000040, 64, 0}}, 1},                   // F7
    {{{0x4000003F, 63, 0}}, 1},                   // F6
    {{{0x40000042, 66, 0}}, 1},                   // F9
    {{{'m', 16, 0xC0}}, 1},                       // Ctrl+M
    {{{'l', 15, 0xC0}, {0x40000043, 67, 0}}, 2},  // Ctrl+L, F10
};

// A count of 0 has two meanings: with `cleared` set the player unbound the action, without it
// nothing has been loaded for it.
HostKeyAction s_actions[HOST_KEY_ACTIONS];

struct Groups {
    bool ctrl, alt, shift;
    bool operator==(const Groups&) const = default;
};

// Folds left and right keys together and drops bits such as Caps Lock and Num Lock, which must not
// stop a hotkey from matching.
Groups groups_of(u32 modifiers)
{
    return Groups{(modifiers & HOST_MOD_CTRL) != 0, (modifiers & HOST_MOD_ALT) != 0, (modifiers & HOST_MOD_SHIFT) != 0};
}

bool starts_with_ci(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return text.size() >= n && ieq(text.substr(0, n).c_str(), prefix);
}

void apply_defaults()
{
    for (u32 a = 0; a < HOST_KEY_ACTIONS; ++a) {
        HostKeyAction& action = s_actions[a];
        // An action the file unbound must not get its default back.
        if (action.count > 0 || action.cleared)
            continue;
        action.count = s_defaults[a].count;
        for (int i = 0; i < action.count; ++i)
            action.bindings[i] = s_defaults[a].bindings[i];
    }
}

// Reads a comma-separated list such as "Alt+Return, Ctrl+F". A bad piece is skipped and the others
// still count.
void parse_assignment(HostKeyAction& action, std::string value)
{
    // Starts afresh, so when a name is assigned twice the last line wins.
    action = HostKeyAction{};
    value = value.substr(0, 255);
    std::stringstream pieces(value);
    std::string piece;
    while (std::getline(pieces, piece, ',')) {
        std::string rest = trim_copy(piece);
        if (rest.empty() || ieq(rest.c_str(), "None") || ieq(rest.c_str(), "(unbound)"))
            continue;
        i32 modifiers = 0;
        // Strips prefixes until a pass finds none, so they may come in any order. "ctrl+Shift+F5"
        // loses "ctrl+" in the first pass and "Shift+" in the second, the third finds nothing, and
        // "F5" is left.
        for (bool more = true; more;) {
            more = false;
            for (const auto& [prefix, bits] : {std::pair{"Shift+", HOST_MOD_SHIFT}, std::pair{"Ctrl+", HOST_MOD_CTRL},
                                               std::pair{"Alt+", HOST_MOD_ALT}}) {
                if (starts_with_ci(rest, prefix)) {
                    modifiers |= static_cast<i32>(bits);
                    rest.erase(0, std::strlen(prefix));
                    more = true;
                }
            }
        }
        rest = trim_copy(rest);
        if (rest.empty())
            continue;
        const SDL_Keycode key = SDL_GetKeyFromName(rest.c_str());
        // Only this piece is lost, with a message on standard error.
        if (key == SDLK_UNKNOWN) {
            std::fprintf(stderr, "host_keymap: unknown key '%s'\n", rest.c_str());
            continue;
        }
        // Bindings beyond HOST_KEY_MAX_BINDINGS are dropped silently.
        if (action.count < HOST_KEY_MAX_BINDINGS)
            action.bindings[action.count++] =
                HostKeyBinding{key, static_cast<i32>(SDL_GetScancodeFromName(rest.c_str())), modifiers};
    }
    // "None", an empty value and a list with no known key all end here, and the action stays
    // unbound.
    if (action.count == 0)
        action.cleared = 1;
}

// The section name of a header line as the reader sees it; false for any other line.
bool keymap_header(const std::string& raw, bool* is_keymap)
{
    const std::string line = trim_copy(raw);
    if (line.empty() || line[0] != '[')
        return false;
    // For "[KeyMap]" the bracket is at 7, so 6 characters from index 1 give "KeyMap". Without a
    // closing bracket the rest of the line is the name.
    const size_t close = line.find(']');
    *is_keymap = ieq(line.substr(1, close == std::string::npos ? std::string::npos : close - 1).c_str(), "KeyMap");
    return true;
}

int action_of(const std::string& name)
{
    for (u32 a = 0; a < HOST_KEY_ACTIONS; ++a)
        if (ieq(name.c_str(), s_action_names[a]))
            return static_cast<int>(a);
    return -1;
}

// The result goes into config.ini, so it must keep the prefixes and SDL key names that
// parse_assignment reads.
std::string binding_text(const HostKeyBinding& b)
{
    std::string text;
    if (b.modifiers & HOST_MOD_CTRL)
        text += "Ctrl+";
    if (b.modifiers & HOST_MOD_ALT)
        text += "Alt+";
    if (b.modifiers & HOST_MOD_SHIFT)
        text += "Shift+";
    return text + SDL_GetKeyName(b.key);
}

// A one-character punctuation key name as the word a hint shows.
const char* punctuation_word(char c)
{
    // Both characters of a US-layout key share one word, whichever of them SDL names.
    switch (c) {
    case '\'':
    case '"':
        return "APOS";
    case '+':
        return "PLUS";
    case ',':
    case '<':
        return "COMMA";
    case '-':
    case '_':
        return "MINUS";
    case '.':
    case '>':
        return "DOT";
    case '/':
    case '?':
        return "SLASH";
    case ':':
    case ';':
        return "SEMI";
    case '=':
        return "EQUAL";
    case '[':
    case '{':
        return "LBRK";
    case '\\':
    case '|':
        return "BSLH";
    case ']':
    case '}':
        return "RBRK";
    case '`':
    case '~':
        return "GRAVE";
    default:
        return nullptr;
    }
}

}  // namespace

bool ieq(const char* text, const char* name)
{
    // A null matches nothing, not even another null.
    if (!name || !text)
        return false;
    for (; *text && *name; ++text, ++name)
        if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*name)))
            return false;
    // Equal only if both ended together: "Key" against "KeyMap" stops at the terminator and 'M'.
    return *text == *name;
}

// Looks beside the program first, then in the working directory; an empty path means neither has a
// regular file.
std::filesystem::path host_keymap_config_path(const char* argv0)
{
    std::error_code ec;
    const std::filesystem::path beside = kept_file_path(argv0, "config.ini");
    if (std::filesystem::is_regular_file(beside, ec))
        return beside;
    u64 size = 0;
    std::string why;
    // A missing file is normal and stays silent; something that is there but cannot be examined is
    // reported before the fallback is tried.
    if (!platform_nothing_at(beside.c_str()) && !platform_file_size(beside.c_str(), &size, &why))
        std::fprintf(stderr, "kivrel: hotkeys: %s: %s; not read, and left as it is\n", beside.c_str(), why.c_str());
    if (std::filesystem::is_regular_file("config.ini", ec))
        return "config.ini";
    return {};
}

void host_keymap_load(const char* path)
{
    // Old bindings go first, because apply_defaults fills only actions that are empty and not
    // cleared.
    for (HostKeyAction& action : s_actions)
        action = HostKeyAction{};
    std::vector<unsigned char> bytes;
    std::string why;
    if (path && *path && !platform_read_file(path, &bytes, &why, kConfigIniMax) && !platform_nothing_at(path))
        std::fprintf(stderr, "kivrel: hotkeys: %s: %s; not read, and left as it is\n", path, why.c_str());
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    bool in_keymap = false;
    std::string raw;
    while (in && std::getline(in, raw)) {
        const std::string line = trim_copy(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        // keymap_header writes in_keymap only for header lines, so the flag holds until the next
        // section starts.
        if (keymap_header(line, &in_keymap))
            continue;
        // Splits at the first '=', so "VolumeUp = =" still binds the equals key.
        const size_t eq = line.find('=');
        if (!in_keymap || eq == std::string::npos)
            continue;
        const int action = action_of(trim_copy(line.substr(0, eq)));
        if (action >= 0)
            parse_assignment(s_actions[action], trim_copy(line.substr(eq + 1)));
    }
    // Must follow the whole file, when it is known which actions were assigned or unbound.
    apply_defaults();
}

// Builds the new text in memory and replaces the file in one step at the end. False with `error`
// filled in for an empty path or an unreadable file.
bool host_keymap_save(const char* path, std::string* error)
{
    if (!path || !*path) {
        if (error)
            *error = "no path";
        return false;
    }
    std::string section = "[KeyMap]\n";
    for (u32 a = 0; a < HOST_KEY_ACTIONS; ++a) {
        const HostKeyAction& action = s_actions[a];
        std::string value;
        for (int i = 0; i < action.count; ++i)
            value += (i ? ", " : "") + binding_text(action.bindings[i]);
        // An unbound action is written as "None"; leaving it out would bring its default back on
        // the next load.
        section += std::string(s_action_names[a]) + " = " + (value.empty() ? "None" : value) + "\n";
    }

    // Every other section of the file belongs to other parts of the program and stays as it is; inside
    // [KeyMap], only the assignments of the actions are replaced.
    std::string out;
    bool wrote = false, in_keymap = false;
    std::vector<unsigned char> bytes;
    std::string why;
    if (!platform_read_file(path, &bytes, &why, kConfigIniMax) && !platform_nothing_at(path)) {
        // The other sections of a file that cannot be read would be lost by a rewrite.
        if (error)
            *error = std::string("cannot read ") + path + ": " + why;
        return false;
    }
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string raw;
    while (in && std::getline(in, raw)) {
        bool header_is_keymap = false;
        if (keymap_header(raw, &header_is_keymap)) {
            in_keymap = header_is_keymap;
            if (in_keymap) {
                // The fresh section takes the place of the first [KeyMap] header. Further [KeyMap]
                // headers are dropped, and what is kept of their lines joins the text before them.
                if (!wrote)
                    out += section;
                wrote = true;
                continue;
            }
        } else if (in_keymap) {
            const std::string line = trim_copy(raw);
            const size_t eq = line.find('=');
            // Comments and unknown names inside the section fail this test and are kept.
            if (!line.empty() && line[0] != '#' && line[0] != ';' && eq != std::string::npos &&
                action_of(trim_copy(line.substr(0, eq))) >= 0)
                continue;
        }
        out += raw + "\n";
    }
    // A file without the section gets it at the end after a blank line: "x=1\n" gains one more
    // newline first, while an empty file or one ending in a blank line does not.
    if (!wrote)
        out += (out.empty() || out.ends_with("\n\n") ? "" : "\n") + section;
    return psx::atomic_write_file(path, out, error);
}

const HostKeyAction* host_keymap_actions() { return s_actions; }

const char* host_keymap_action_name(u32 action) { return action < HOST_KEY_ACTIONS ? s_action_names[action] : ""; }

const char* host_keymap_action_words(u32 action) { return action < HOST_KEY_ACTIONS ? s_action_words[action] : ""; }

bool host_keymap_match_event(u32 action, i32 key, i32 scancode, u32 modifiers)
{
    if (action >= HOST_KEY_ACTIONS)
        return false;
    // Modifiers must agree exactly, so Ctrl+Shift+F does not fire a Ctrl+F binding.
    const Groups groups = groups_of(modifiers);
    const HostKeyAction& a = s_actions[action];
    for (int i = 0; i < a.count; ++i) {
        const HostKeyBinding& b = a.bindings[i];
        // Matching on the scancode too keeps a binding on its physical key under another layout.
        const bool hit = b.key == key || (scancode > 0 && b.scancode == scancode);
        if (hit && groups_of(static_cast<u32>(b.modifiers)) == groups)
            return true;
    }
    return false;
}

bool host_keymap_match(u32 action, i32 key, u32 modifiers)
{
    // Scancode 0 switches the physical-key comparison off, leaving only the key code.
    return host_keymap_match_event(action, key, 0, modifiers);
}

bool host_keymap_down(u32 action, const u8 keys[512], u32 modifiers)
{
    if (action >= HOST_KEY_ACTIONS || !keys)
        return false;
    const Groups groups = groups_of(modifiers);
    const HostKeyAction& a = s_actions[action];
    for (int i = 0; i < a.count; ++i) {
        const HostKeyBinding& b = a.bindings[i];
        // The range check keeps the index inside the 512 entries and skips bindings without a
        // scancode, which can match events but not a held key.
        if (b.scancode >= 1 && b.scancode <= 511 && keys[b.scancode] &&
            groups_of(static_cast<u32>(b.modifiers)) == groups)
            return true;
    }
    return false;
}

std::string host_keymap_binding_label(const HostKeyBinding& b)
{
    std::string label;
    if (b.modifiers & HOST_MOD_CTRL)
        label += "Ctrl+";
    if (b.modifiers & HOST_MOD_ALT)
        label += "Alt+";
    if (b.modifiers & HOST_MOD_SHIFT)
        label += "Shift+";
    const char* name = SDL_GetKeyName(b.key);
    std::string key = name ? name : "";
    // "," shows as "COMMA", while a longer name such as "Keypad +" is left for the upper-casing
    // below.
    if (key.size() == 1 && punctuation_word(key[0]))
        key = punctuation_word(key[0]);
    if (key.empty())
        key = "?";
    for (char& c : key) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        // Only characters from space to 'Z' are let through; each byte of a non-ASCII name becomes
        // its own '?'.
        if (c < ' ' || c > 'Z')
            c = '?';
    }
    return label + key;
}

char* host_keymap_label(u32 action, char* buf, size_t size)
{
    static char s_empty[1] = {0};
    // With no usable buffer the caller still gets a valid empty string.
    if (!buf || size == 0)
        return s_empty;
    std::string label;
    if (action < HOST_KEY_ACTIONS) {
        const HostKeyAction& a = s_actions[action];
        if (a.count == 0) {
            // Never loaded: the two hints the menus always show.
            if (!a.cleared)
                label = action == HOST_KEY_SAVE_STATE_MENU ? "F7" : action == HOST_KEY_REWIND ? "F8" : "";
        } else {
            // Only the first binding is shown, even when the action has several.
            label = host_keymap_binding_label(a.bindings[0]);
        }
    }
    // Cut to fit with its terminator: "Ctrl+F" in 4 bytes gives "Ctr".
    const size_t n = std::min(label.size(), size - 1);
    std::memcpy(buf, label.data(), n);
    buf[n] = '\0';
    return buf;
}

bool hotkey_shortcut_direct(int shortcut)
{
    if (shortcut < 0 || shortcut > 3 || !((g_direct_shortcut_allowed >> shortcut) & 1u))
        return false;
    // Rewind also needs the host's consent at the time of the call; an empty slot refuses it.
    if (shortcut == HOTKEY_PAD_REWIND) {
        const PsxHostActions& host = psx_host_actions();
        return host.rewind_direct_allowed && host.rewind_direct_allowed() != 0;
    }
    return true;
}

// Reads one pad code: 1 to 26 is Back with button code - 1, 100 to 111 is Back with half an axis,
// and above 1000 the rest is a mask of buttons held together. Anything else is unbound, as is
// every code without a gamepad.
bool hotkey_shortcut_down(int shortcut, int code)
{
    SDL_GameController* pad = g_players[0].gamepad;
    if (!pad || code <= 0)
        return false;
    const bool back = psx_gamepad_button(pad, PSX_GAMEPAD_BACK);
    if (code <= 26)
        return back && psx_gamepad_button(pad, static_cast<u32>(code - 1));
    if (code >= 100 && code <= 111) {
        // Two codes share an axis, even for its negative half and odd for its positive: 105 gives
        // axis (105 - 100) / 2 = 2, pushed beyond 16000.
        const s16 value = psx_gamepad_axis(pad, static_cast<u32>((code - 100) / 2));
        return back && ((code & 1) ? value >= 16001 : value < -16000);
    }
    if (code <= 1000)
        return false;
    const u32 mask = static_cast<u32>(code - 1000);
    // Code 1016 is mask 16, one button, so it needs Back unless allowed directly. Code 1048 is
    // mask 48, two buttons, and stands on its own.
    if (std::popcount(mask) == 1 && !hotkey_shortcut_direct(shortcut) && !back)
        return false;
    for (u32 bit = 0; bit < 32; ++bit) {
        if (!((mask >> bit) & 1u))
            continue;
        // A mask bit past button 25 can never be held, so it fails the whole chord.
        if (bit > 25 || !psx_gamepad_button(pad, bit))
            return false;
    }
    return true;
}

void hotkey_update_claimed_buttons()
{
    const InputSettings& settings = input_settings();
    // Must stay in the order of the shortcut numbers, because the loop uses the same index for the
    // permission bit and the code.
    const i32 codes[4] = {settings.hotkey_pad_rewind, settings.hotkey_pad_save_state_menu,
                          settings.hotkey_pad_fast_forward, settings.hotkey_pad_fast_forward_toggle};
    u32 shortcut_mask = 0;
    for (int shortcut = 0; shortcut < 4; ++shortcut) {
        // Shortcuts that need Back or several buttons claim nothing.
        if (!hotkey_shortcut_direct(shortcut) || codes[shortcut] <= 1000)
            continue;
        const u32 mask = static_cast<u32>(codes[shortcut] - 1000);
        if (std::popcount(mask) == 1)
            shortcut_mask |= mask;
    }
    const u32 held = g_players[0].gamepad ? psx_gamepad_buttons_mask(g_players[0].gamepad) : 0;
    // A claimed button stays claimed until released, even if its permission ends meanwhile. With
    // mask 16 held the latch is 16; once the permission goes it is (16 | 0) & 16 = 16, and on
    // release it drops to 0.
    g_p1_claim_latched = (g_p1_claim_latched | shortcut_mask) & held;
    // Allowed buttons are included before they are pressed, so the very first press is already
    // claimed.
    g_p1_claimed_buttons = g_p1_claim_latched | shortcut_mask;
}

// The latch is left alone, so a button still held is claimed again by the next
// hotkey_update_claimed_buttons until it is let go.
void hotkey_forget_direct_shortcuts()
{
    g_direct_shortcut_allowed = 0;
    g_p1_claimed_buttons = 0;
}

// Permissions add up until hotkey_forget_direct_shortcuts; a number above 3 changes nothing and
// answers 0.
int psx_mod_allow_direct_shortcut(u32 bit)
{
    if (bit > 3)
        return 0;
    g_direct_shortcut_allowed |= 1u << bit;
    return 1;
}
