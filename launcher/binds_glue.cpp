#include "binds_glue.h"

#include <SDL.h>

#include <cctype>
#include <cstring>

#include "launcher/ini_file.h"
#include "launcher/key_binds.h"
#include "launcher/model_input.h"
#include "launcher/pad_binds.h"

std::string g_launcher_config_path;
std::string g_launcher_keybinds_path;

const char* const kHotkeyKey[18] = {"Fullscreen",     "Reset",         "Pause",       "PauseDimmed", "Turbo",
                                    "WindowBigger",   "WindowSmaller", "VolumeUp",    "VolumeDown",  "DisplayPerf",
                                    "ToggleRenderer", "SolarBrighter", "SolarDimmer", "SolarLive",   "Rewind",
                                    "SaveStateMenu",  "OpenLauncher",  "TurboToggle"};

namespace {

const char* const k_hotkey_default_label[18] = {"Alt+Return", "Ctrl+R",   "Shift+P",  "P",  "Tab",    "",
                                                "",           "Keypad +", "Keypad -", "F",  "R",      "",
                                                "",           "",         "F8",       "F7", "Ctrl+L", "F9"};

constexpr u16 k_mod_ctrl = 0x00C0, k_mod_alt = 0x0300, k_mod_shift = 0x0003;

void bg_copy(char* dst, size_t cap, const std::string& src)
{
    const size_t n = src.size() < cap ? src.size() : cap - 1;
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

const char* bg_keys() { return g_launcher_keybinds_path.empty() ? "keybinds.ini" : g_launcher_keybinds_path.c_str(); }
const char* bg_config() { return g_launcher_config_path.empty() ? "config.ini" : g_launcher_config_path.c_str(); }

bool bg_psx(const LauncherModel* m) { return m && m->profile && std::strcmp(m->profile->id, "psx") == 0; }

void bg_note_writes(LauncherModel* m, bool ini_failed = false)
{
    m->binds_write_failed = ini_failed || tlui_psx_binds_write_failed() || tlui_pad_binds_write_failed(&kPsxPadSpec);
}

std::string bg_lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string bg_hotkey_shown(const std::string& value)
{
    const std::string v = bg_lower(value);
    return v.empty() || v == "none" || v == "(unbound)" ? "(unbound)" : value;
}

void bg_load_hotkeys(LauncherModel* m)
{
    for (int i = 0; i < 18; ++i)
        bg_copy(m->hotkey_label[i], sizeof m->hotkey_label[i], k_hotkey_default_label[i]);
    std::string text;
    if (!launcher_ini_read(bg_config(), &text))
        return;
    bool in_keymap = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = launcher_ini_trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            in_keymap = bg_lower(launcher_ini_trim(
                            line.substr(1, close == std::string::npos ? std::string::npos : close - 1))) == "keymap";
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_keymap || eq == std::string::npos)
            continue;
        const std::string action = bg_lower(launcher_ini_trim(line.substr(0, eq)));
        std::string value = line.substr(eq + 1);
        const size_t hash = value.find('#');
        if (hash != std::string::npos)
            value.resize(hash);
        value = launcher_ini_trim(value);
        for (int i = 0; i < 18; ++i)
            if (action == bg_lower(kHotkeyKey[i]))
                bg_copy(m->hotkey_label[i], sizeof m->hotkey_label[i], bg_hotkey_shown(value));
    }
}

}  // namespace

bool launcher_binds_offered(const LauncherModel* model) { return bg_psx(model); }

std::string launcher_binds_psx_input_ini_path()
{
    char buf[1024];
    tlui_pad_binds_sibling_path(bg_keys(), "input.ini", buf, sizeof buf);
    return buf;
}

std::string scancode_label(i32 scancode)
{
    std::string label;
    if (scancode == 0)
        label = "(unbound)";
    else if (scancode >= 513 && scancode <= 517)
        label = "Mouse" + std::to_string(scancode - 512);
    else {
        const char* name = scancode > 0 && scancode < SDL_NUM_SCANCODES
                               ? SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode))
                               : nullptr;
        label = name && *name ? name : "(unbound)";
    }
    return label.substr(0, 31);
}

void reload_player_display(LauncherModel* model, i32 player)
{
    if (!model || player < 1 || player > 8)
        return;
    const i32 p = player - 1;
    const bool psx = bg_psx(model);
    const std::string pads = psx ? launcher_binds_psx_input_ini_path() : std::string();
    for (i32 i = 0; i < k_launcher_buttons; ++i) {
        for (i32 slot = 0; slot < 2; ++slot) {
            // The key file holds five players; players 6 to 8 read as unbound.
            const i32 code = psx ? tlui_psx_binds_get_slot(bg_keys(), p, i, slot) : 0;
            bg_copy(model->key_label[p][slot][i], sizeof model->key_label[p][slot][i], scancode_label(code));
        }
        if (psx)
            tlui_psx_pad_binds_label(pads.c_str(), model->settings.pad_guid[p], i, model->pad_label[p][i],
                                     sizeof model->pad_label[p][i]);
        else
            bg_copy(model->pad_label[p][i], sizeof model->pad_label[p][i], "(unbound)");
    }
}

void launcher_binds_refresh(LauncherModel* model)
{
    for (i32 player = 1; player <= 8; ++player)
        reload_player_display(model, player);
}

void launcher_binds_load(LauncherModel* model, const char* config_path, const char* keybinds_path)
{
    if (!model)
        return;
    g_launcher_config_path = config_path ? config_path : "";
    g_launcher_keybinds_path = keybinds_path ? keybinds_path : "";
    if (bg_psx(model)) {
        tlui_psx_binds_init(bg_keys());
        tlui_psx_pad_binds_init(launcher_binds_psx_input_ini_path().c_str());
        launcher_binds_hydrate_psx_pad_names(model);
    }
    launcher_binds_refresh(model);
    bg_load_hotkeys(model);
    bg_note_writes(model);
}

void launcher_binds_set_button(LauncherModel* model, i32 player, i32 input, i32 scancode)
{
    launcher_binds_set_button_slot(model, player, input, 0, scancode);
}

void launcher_binds_set_button_slot(LauncherModel* model, i32 player, i32 input, i32 slot, i32 scancode)
{
    if (!bg_psx(model) || player < 1 || player > 8 || input < 0 || input >= k_launcher_buttons)
        return;
    // The store frees the other slot when it held the same key, so both labels of the player follow.
    tlui_psx_binds_set_slot(bg_keys(), player - 1, input, slot, scancode);
    reload_player_display(model, player);
    bg_note_writes(model);
}

void launcher_binds_set_pad_button(LauncherModel* model, i32 player, i32 input, i32 kind, i32 code, i32 direction)
{
    if (!bg_psx(model) || player < 1 || player > 8 || input < 0 || input >= k_launcher_buttons)
        return;
    const i32 p = player - 1;
    const char* guid = model->settings.pad_guid[p];
    if (!*guid)
        return;
    const std::string pads = launcher_binds_psx_input_ini_path();
    tlui_psx_pad_binds_set(pads.c_str(), guid, input, kind, code, direction);
    tlui_psx_pad_binds_remember(pads.c_str(), guid, model->pad_name[p], -1);
    tlui_psx_pad_binds_label(pads.c_str(), guid, input, model->pad_label[p][input], sizeof model->pad_label[p][input]);
    bg_note_writes(model);
}

void launcher_binds_reset_player(LauncherModel* model, i32 player)
{
    if (!bg_psx(model) || player < 1 || player > 8)
        return;
    const i32 p = player - 1;
    if (model->settings.pad_guid[p][0])
        tlui_psx_pad_binds_reset(launcher_binds_psx_input_ini_path().c_str(), model->settings.pad_guid[p]);
    else
        tlui_psx_binds_reset(bg_keys(), p);
    reload_player_display(model, player);
    bg_note_writes(model);
}

void launcher_binds_set_hotkey(LauncherModel* model, i32 hotkey, i32 keycode, u16 modifiers)
{
    if (!model || hotkey < 0 || hotkey > 17)
        return;
    std::string value = "None";
    if (keycode != 0) {
        const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(keycode));
        if (name && *name) {
            value.clear();
            if (modifiers & k_mod_ctrl)
                value += "Ctrl+";
            if (modifiers & k_mod_alt)
                value += "Alt+";
            if (modifiers & k_mod_shift)
                value += "Shift+";
            value = (value + name).substr(0, 63);
        }
    }
    const bool ok = launcher_ini_kv_write(bg_config(), "KeyMap", kHotkeyKey[hotkey], value.c_str());
    bg_copy(model->hotkey_label[hotkey], sizeof model->hotkey_label[hotkey], value == "None" ? "(unbound)" : value);
    bg_note_writes(model, !ok);
}
