// keybinds.ini of the nes profile: four players' keys, the light-gun options and the camera keys. Single
// keys are changed in place, so the user's comments and the gamepad sections stay as they are.
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/binds_stores.h"
#include "launcher/ini_file.h"
#include "launcher/key_binds.h"
#include "platform/atomic_file.h"

// Keeps the nes keys, light-gun flags and camera keys in one table and stores keys in the file by
// name, not by number. Loading parses the file over the defaults; if it cannot be read, the
// defaults are used and a commented default file is offered for creation. Camera keys absent from
// an existing file are added to it. Later changes update the table and then edit just the lines
// concerned. The write result goes into the flag shared with the other binding stores.
const char* const kNesKbKeyName[k_nes_inputs] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// These names must stay lower case, because the parser lowers the key text from the file before
// comparing. The order matches kNesCameraDefaults.
const char* const kNesCameraKeyName[k_nes_camera_keys] = {"look_up",        "look_down",     "look_left", "look_right",
                                                          "roll_left",      "roll_right",    "zoom_in",   "zoom_out",
                                                          "sprite_smaller", "sprite_larger", "reset",     "toggle"};

namespace {

constexpr i32 kNesDefaultsP1[k_nes_inputs] = {82, 81, 80, 79, 29, 27, 40, 49};
constexpr i32 kNesDefaultsP2[k_nes_inputs] = {26, 22, 4, 7, 14, 15, 49, 229};
constexpr i32 kNesCameraDefaults[k_nes_camera_keys] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

// As the flag does not record a path, a call with another path keeps using this table until init
// or forget is called.
struct NesStore {
    NesBindTable table;
    bool loaded;
};
NesStore s_nes;

const char* nes_path(const char* path) { return path && *path ? path : "keybinds.ini"; }

void nes_defaults(NesBindTable* t)
{
    // The zero fill is what leaves the keys of players after the second at 0 and every camera_seen
    // mark false; the copies then fill in the rest.
    std::memset(t, 0, sizeof *t);
    std::memcpy(t->keys[0], kNesDefaultsP1, sizeof kNesDefaultsP1);
    std::memcpy(t->keys[1], kNesDefaultsP2, sizeof kNesDefaultsP2);
    std::memcpy(t->camera, kNesCameraDefaults, sizeof kNesCameraDefaults);
    t->zapper_mouse = 1;
    t->zapper_crosshair = 1;
}

// Changes ASCII letters only and does not depend on the locale.
std::string nes_lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Mouse buttons are written "Mouse1".."Mouse5", as the console's own key file does, so they read back.
std::string nes_key_name(i32 code) { return psx_kb_scancode_to_name(code); }

// "TRUE", "Yes" and "1" turn an option on; other text, "on" and an empty value included, turns it
// off. A missing line is different: it keeps the default of 1.
bool nes_flag(const std::string& value)
{
    const std::string v = nes_lower(value.substr(0, 15));
    return v == "true" || v == "1" || v == "yes";
}

void nes_write(const char* path, const char* section, const char* key, const std::string& value)
{
    g_binds_store_write_failed = !launcher_ini_kv_write(nes_path(path), section, key, value.c_str());
}

// Writes the one line for this input, taking the value from the table, so the table has to be
// updated first. Player 0 and input 4 become the key "a" in section "player1".
void nes_write_player(const char* path, i32 player, i32 input)
{
    char section[24];
    std::snprintf(section, sizeof section, "player%d", player + 1);
    nes_write(path, section, kNesKbKeyName[input], nes_key_name(s_nes.table.keys[player][input]));
}

void nes_ensure(const char* path)
{
    if (!s_nes.loaded)
        tlui_nes_binds_init(path);
}

}  // namespace

// The inverse of nes_key_name: both use the same psx_kb pair, so names written to the file match
// the ones looked up here.
i32 nes_kb_name_to_scancode(const char* name) { return psx_kb_name_to_scancode(name); }

void nes_binds_parse(const std::string& text, NesBindTable* t)
{
    nes_defaults(t);
    enum { NONE, PLAYER, ZAPPER, CAMERA } section = NONE;
    int player = 0;
    for (const std::string& raw : launcher_ini_lines(text)) {
        const std::string line = launcher_ini_trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            const std::string name = launcher_ini_header_text(line);
            // Any header ends the current section, known or not. Without this, lines under
            // "[gamepad1]" such as "up = dpup" would be read as keys of the player before it,
            // since the names are the same.
            section = NONE;
            // "player3" has 7 characters and its last digit gives index 2; "player5" matches
            // nothing, so its lines are skipped.
            if (name.size() == 7 && name.compare(0, 6, "player") == 0 && name[6] >= '1' && name[6] <= '4') {
                section = PLAYER;
                player = name[6] - '1';
            } else if (name == "zapper")
                section = ZAPPER;
            else if (name == "camera")
                section = CAMERA;
            continue;
        }
        const size_t eq = line.find('=');
        if (section == NONE || eq == std::string::npos)
            continue;
        const std::string key = nes_lower(launcher_ini_trim(line.substr(0, eq)));
        const std::string value = launcher_ini_trim(line.substr(eq + 1));
        if (section == PLAYER) {
            // An unknown key matches no name and is ignored, so the input it was meant for keeps
            // its default.
            for (int i = 0; i < k_nes_inputs; ++i)
                if (key == kNesKbKeyName[i])
                    t->keys[player][i] = nes_kb_name_to_scancode(value.c_str());
        } else if (section == ZAPPER) {
            if (key == "mouse")
                t->zapper_mouse = nes_flag(value);
            else if (key == "crosshair")
                t->zapper_crosshair = nes_flag(value);
        } else {
            for (int i = 0; i < k_nes_camera_keys; ++i)
                if (key == kNesCameraKeyName[i]) {
                    t->camera[i] = nes_kb_name_to_scancode(value.c_str());
                    // Marks that the line exists, whatever its value turned into, so
                    // tlui_nes_binds_init adds only keys that are absent and never replaces one
                    // the user wrote.
                    t->camera_seen[i] = true;
                }
        }
    }
}

// Builds the complete text of a new file from the table. Only the first two players get a section;
// the others have no default keys, and their lines are added when they are set.
std::string nes_binds_default_file(const NesBindTable& t)
{
    std::string out = "# NES Controller Keybinds\n"
                      "# Edit key names to customize. Use SDL key names.\n"
                      "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
                      "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
                      "\n";
    // These are indexes into kNesKbKeyName, so they affect only the order of the lines; parsing
    // works in any order.
    static const int order[k_nes_inputs] = {4, 5, 7, 6, 0, 1, 2, 3};  // a, b, select, start, up, down, left, right
    for (int p = 0; p < 2; ++p) {
        out += "[player" + std::to_string(p + 1) + "]\n";
        for (int i : order)
            out += std::string(kNesKbKeyName[i]) + " = " + nes_key_name(t.keys[p][i]) + "\n";
        out += "\n";
    }
    out += "[zapper]\n"
           "# Mouse as the Zapper light gun (default on for Zapper games):\n"
           "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    // Written as the words nes_flag accepts, so the option reads back unchanged.
    out += std::string("mouse = ") + (t.zapper_mouse ? "true" : "false") + "\n";
    out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    out += std::string("crosshair = ") + (t.zapper_crosshair ? "true" : "false") + "\n\n";
    out += "[camera]\n# Optional Viviz/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int i = 0; i < k_nes_camera_keys; ++i)
        out += std::string(kNesCameraKeyName[i]) + " = " + nes_key_name(t.camera[i]) + "\n";
    out += "\n"
           "# Gamepad bindings (SDL game-controller button names).\n"
           "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
           "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
           "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
           "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
           "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
           "\n";
    // The gamepad sections are fixed text, the same for both pads. The table does not hold them
    // and nes_binds_parse skips them, so later changes to keys leave them as the user has them.
    for (int n = 1; n <= 2; ++n)
        out += "[gamepad" + std::to_string(n) +
               "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
               "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
    return out;
}

void tlui_nes_binds_init(const char* path)
{
    std::string text;
    if (!launcher_ini_read(nes_path(path), &text)) {
        // The table gets its defaults first because the file text is generated from it. The
        // bindings are usable even if creating the file fails.
        nes_defaults(&s_nes.table);
        const std::string file = nes_binds_default_file(s_nes.table);
        // Only where nothing is: a file that exists but could not be read is never replaced.
        g_binds_store_write_failed = psx::atomic_create_file(nes_path(path), file.data(), file.size()) < 0;
        // Set on this path too, so later accessors do not try to read or create the file again
        // until forget or another init.
        s_nes.loaded = true;
        return;
    }
    nes_binds_parse(text, &s_nes.table);
    // An older file gains the camera keys it lacks, in one write.
    std::vector<LauncherIniEdit> edits;
    // The table needs no update here: a key that was not seen still holds this same default from
    // nes_binds_parse. When nothing is missing, the file is not touched.
    for (int i = 0; i < k_nes_camera_keys; ++i)
        if (!s_nes.table.camera_seen[i])
            edits.push_back({"camera", kNesCameraKeyName[i], nes_key_name(kNesCameraDefaults[i])});
    if (!edits.empty())
        g_binds_store_write_failed = !launcher_ini_apply(nes_path(path), edits.data(), edits.size());
    s_nes.loaded = true;
}

i32 tlui_nes_binds_get(const char* path, i32 player, i32 input)
{
    nes_ensure(path);
    // An input out of range reads as 0, the same value an unassigned key of the later players has.
    if (player < 0 || player >= k_nes_players || input < 0 || input >= k_nes_inputs)
        return 0;
    return s_nes.table.keys[player][input];
}

void tlui_nes_binds_set(const char* path, i32 player, i32 input, i32 code)
{
    if (player < 0 || player >= k_nes_players || input < 0 || input >= k_nes_inputs)
        return;
    // Loading first keeps the new code from being overwritten by a later load of the file.
    nes_ensure(path);
    s_nes.table.keys[player][input] = code;
    nes_write_player(path, player, input);
}

void tlui_nes_binds_reset(const char* path, i32 player)
{
    if (player < 0 || player >= k_nes_players)
        return;
    nes_ensure(path);
    for (int i = 0; i < k_nes_inputs; ++i) {
        // The first two players return to their own defaults, and the others are cleared to 0.
        // Each key goes through the single-key write, so comments within the section stay.
        s_nes.table.keys[player][i] = player == 0 ? kNesDefaultsP1[i] : player == 1 ? kNesDefaultsP2[i] : 0;
        nes_write_player(path, player, i);
    }
}

void tlui_nes_zapper_get(const char* path, i32* mouse, i32* crosshair)
{
    nes_ensure(path);
    // Either pointer may be null when the caller wants just one option.
    if (mouse)
        *mouse = s_nes.table.zapper_mouse;
    if (crosshair)
        *crosshair = s_nes.table.zapper_crosshair;
}

void tlui_nes_zapper_set(const char* path, i32 mouse, i32 crosshair)
{
    s_nes.table.zapper_mouse = mouse ? 1 : 0;
    s_nes.table.zapper_crosshair = crosshair ? 1 : 0;
    // Both options go into one call, so the file is updated once. Any nonzero argument counts as
    // on and is written as "true".
    const LauncherIniEdit edits[2] = {{"zapper", "mouse", mouse ? "true" : "false"},
                                      {"zapper", "crosshair", crosshair ? "true" : "false"}};
    g_binds_store_write_failed = !launcher_ini_apply(nes_path(path), edits, 2);
}

i32 tlui_nes_camera_bind_get(const char* path, i32 key)
{
    nes_ensure(path);
    // A key out of range gives 0 instead of reading past the table.
    return key < 0 || key >= k_nes_camera_keys ? 0 : s_nes.table.camera[key];
}

void tlui_nes_camera_bind_set(const char* path, i32 key, i32 code)
{
    nes_ensure(path);
    if (key < 0 || key >= k_nes_camera_keys)
        return;
    // The table takes the code before the write, so the new key applies in this session even if
    // the file cannot be updated.
    s_nes.table.camera[key] = code;
    nes_write(path, "camera", kNesCameraKeyName[key], nes_key_name(code));
}

void tlui_nes_camera_bind_reset(const char* path)
{
    nes_ensure(path);
    // The edits are collected so that all camera keys reach the file in a single write, unlike the
    // player reset.
    std::vector<LauncherIniEdit> edits;
    for (int i = 0; i < k_nes_camera_keys; ++i) {
        s_nes.table.camera[i] = kNesCameraDefaults[i];
        edits.push_back({"camera", kNesCameraKeyName[i], nes_key_name(kNesCameraDefaults[i])});
    }
    g_binds_store_write_failed = !launcher_ini_apply(nes_path(path), edits.data(), edits.size());
}

// Leaves the table as it is; the next call that goes through nes_ensure runs init again, including
// its adding of missing camera keys.
void tlui_nes_binds_forget() { s_nes.loaded = false; }
