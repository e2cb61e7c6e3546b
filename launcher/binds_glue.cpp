/*
 * Turns a binding request for the active console profile into a call on the store that keeps that
 * profile's bindings, then brings the model's labels back in line. bg_store picks the store from
 * the profile id and bg_in_store limits which players and inputs it holds. Setters check ranges,
 * change the store, renew the labels and finish by updating binds_write_failed. File names derive
 * from two global paths, so launcher_binds_load has to run before the setters to reach the files
 * the caller named. Hotkeys take a separate route: they live in config.ini and work without a
 * store.
 */
#include "binds_glue.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "launcher/binds_stores.h"
#include "launcher/config_gamepad_map.h"
#include "launcher/ini_file.h"
#include "launcher/key_binds.h"
#include "launcher/model_input.h"
#include "launcher/pad_binds.h"

// Both paths are set by launcher_binds_load. Code here reads them through bg_config and bg_keys,
// which supply the fallback names.
std::string g_launcher_config_path;
std::string g_launcher_keybinds_path;

// The position is the hotkey number used by the setter and by the model's labels, and it must
// match k_hotkey_default_label: entry 4 pairs "Turbo" with "Tab", entry 17 "TurboToggle" with
// "F9". The names are also the keys written to config.ini, so renaming one makes saved lines under
// the old name go unread.
const char* const kHotkeyKey[18] = {"Fullscreen",     "Reset",         "Pause",       "PauseDimmed", "Turbo",
                                    "WindowBigger",   "WindowSmaller", "VolumeUp",    "VolumeDown",  "DisplayPerf",
                                    "ToggleRenderer", "SolarBrighter", "SolarDimmer", "SolarLive",   "Rewind",
                                    "SaveStateMenu",  "OpenLauncher",  "TurboToggle"};

namespace {

// Shown until config.ini names another key for the action. These are labels only; loading them
// binds nothing.
const char* const k_hotkey_default_label[18] = {"Alt+Return", "Ctrl+R",   "Shift+P",  "P",  "Tab",    "",
                                                "",           "Keypad +", "Keypad -", "F",  "R",      "",
                                                "",           "",         "F8",       "F7", "Ctrl+L", "F9"};

// SDL's modifier bits, left and right key together in each mask, so either side counts as held.
constexpr u16 k_mod_ctrl = 0x00C0, k_mod_alt = 0x0300, k_mod_shift = 0x0003;

// Copies into a fixed label buffer, cutting text that does not fit and ending it with a zero byte.
// With a cap of 32, a source of 40 characters keeps its first 31. The cap must be at least 1,
// since one byte is kept for the terminator.
void bg_copy(char* dst, size_t cap, const std::string& src)
{
    const size_t n = src.size() < cap ? src.size() : cap - 1;
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// The pointer belongs to the global string, so it holds only until that path is set again.
const char* bg_keys() { return g_launcher_keybinds_path.empty() ? "keybinds.ini" : g_launcher_keybinds_path.c_str(); }
const char* bg_config() { return g_launcher_config_path.empty() ? "config.ini" : g_launcher_config_path.c_str(); }

// Which store holds a profile's bindings. Profiles without one of their own share the two-player key file.
enum BgStore { BG_NONE, BG_PSX, BG_SNES, BG_N64, BG_NES, BG_GENESIS, BG_GB, BG_TWO_PLAYER };

BgStore bg_store(const LauncherModel* m)
{
    // A missing model or profile gives BG_NONE. Several setters rely on this: they hand over the
    // model unchecked and leave on BG_NONE before they touch it.
    if (!m || !m->profile)
        return BG_NONE;
    const char* id = m->profile->id;
    static const struct {
        const char* id;
        BgStore store;
    } k_routes[] = {{"psx", BG_PSX},         {"snes", BG_SNES}, {"n64", BG_N64}, {"nes", BG_NES},
                    {"genesis", BG_GENESIS}, {"gb", BG_GB},     {"gbc", BG_GB}};
    // An id outside the table is no error; it falls through to the shared two-player store. A
    // profile that gets a store of its own therefore needs a row here and a case in each switch on
    // BgStore.
    for (const auto& r : k_routes)
        if (std::strcmp(id, r.id) == 0)
            return r.store;
    return BG_TWO_PLAYER;
}

// The file beside the key file that a profile's store keeps.
std::string bg_sibling(const char* file)
{
    char buf[1024];
    tlui_pad_binds_sibling_path(bg_keys(), file, buf, sizeof buf);
    return buf;
}

// Launcher button (up, down, left, right, A, B, X, Y, L, R, start, select, then l2, r2, l3, r3) to the
// two-player store's button.
constexpr i32 k_two_player_button[16] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15};

// Players and inputs each store holds; the rest read as unbound and change nothing.
bool bg_in_store(BgStore store, i32 p, i32 input)
{
    // Players count from 0 here, and callers have already ruled out negative numbers. BG_PSX lands
    // in the default and gives false, because callers handle that store on a path of its own
    // before asking. The limit of 16 also keeps input inside k_two_player_button.
    switch (store) {
    case BG_SNES:
    case BG_TWO_PLAYER:
        return p < 2 && input < 16;
    case BG_N64:
        return p == 0 && input < k_n64_inputs;  // one keyboard map for the file
    case BG_NES:
        return p < k_nes_players && input < k_nes_inputs;
    case BG_GENESIS:
        return p < k_gen_players && input < k_gen_buttons;
    case BG_GB:
        return p == 0 && input < k_gb_buttons;
    default:
        return false;
    }
}

// Reads one key as a scancode, 0 meaning unbound. Stores with a single key per input answer 0 for
// slot 1, so the second label reads "(unbound)".
i32 bg_key_code(BgStore store, i32 p, i32 input, i32 slot)
{
    if (!bg_in_store(store, p, input))
        return 0;
    switch (store) {
    case BG_SNES:
    case BG_TWO_PLAYER:
        // This store numbers players from 1, unlike the others called here, hence p + 1.
        return slot == 0 ? trenloui_keybinds_get_button(p + 1, k_two_player_button[input]) : 0;
    case BG_N64: {
        i32 kind = 0, value = 0;
        tlui_n64_binds_get(bg_sibling("input.cfg").c_str(), 0, input, slot, &kind, &value);
        // Kind 1 is a keyboard entry in input.cfg. An entry of another kind holds a value that is
        // no scancode, so it reads as unbound.
        return kind == 1 ? value : 0;
    }
    case BG_NES:
        return slot == 0 ? tlui_nes_binds_get(bg_keys(), p, input) : 0;
    case BG_GENESIS:
        return slot == 0 ? tlui_genesis_binds_get_key(bg_sibling("settings.ini").c_str(), p, input) : 0;
    case BG_GB:
        return tlui_gb_binds_get_slot(bg_sibling("runtime_prefs.ini").c_str(), input, slot);
    default:
        return 0;
    }
}

// Fills one pad label for the stores other than "psx". The N64 branch ignores the player when it
// reads, because input.cfg has one controller map, so all players show the same text. SNES comes
// out as "(unbound)" here and gets its real labels later in reload_player_display.
void bg_pad_label(LauncherModel* m, BgStore store, i32 p, i32 input)
{
    char* out = m->pad_label[p][input];
    const i32 cap = sizeof m->pad_label[p][input];
    if (store == BG_N64 && input < k_n64_inputs) {
        i32 kind = 0, value = 0;
        tlui_n64_binds_get(bg_sibling("input.cfg").c_str(), 1, input, 0, &kind, &value);
        tlui_n64_binds_label(kind, value, out, cap);
    } else if (store == BG_GENESIS && bg_in_store(store, p, input)) {
        i32 kind = 0, index = 0, direction = 0;
        tlui_genesis_binds_get_pad(bg_sibling("settings.ini").c_str(), p, input, &kind, &index, &direction);
        // Kind 1 with index 3 gives "Button 3"; kind 2 with index 2 and direction -1 gives "Axis
        // 2-". A direction of 0 counts as positive.
        if (kind == 1)
            std::snprintf(out, static_cast<size_t>(cap), "Button %d", index);
        else if (kind == 2)
            std::snprintf(out, static_cast<size_t>(cap), "Axis %d%c", index, direction < 0 ? '-' : '+');
        else
            bg_copy(out, static_cast<size_t>(cap), "(unbound)");
    } else
        bg_copy(out, static_cast<size_t>(cap), "(unbound)");
}

// Sets the flag afresh instead of adding to it, so a later success clears an earlier failure. The
// PSX key and pad files report through their own functions, the other stores through one shared
// global. Callers pass ini_failed for config.ini, which no store knows about. The model must not
// be null.
void bg_note_writes(LauncherModel* m, bool ini_failed = false)
{
    const BgStore store = bg_store(m);
    m->binds_write_failed =
        ini_failed ||
        (store == BG_PSX && (tlui_psx_binds_write_failed() || tlui_pad_binds_write_failed(&kPsxPadSpec))) ||
        (store != BG_PSX && store != BG_NONE && g_binds_store_write_failed);
}

std::string bg_lower(std::string s)
{
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be, hence the cast to unsigned char.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string bg_hotkey_shown(const std::string& value)
{
    // Lower case serves the comparison only; a real binding keeps the spelling it has in the file.
    const std::string v = bg_lower(value);
    return v.empty() || v == "none" || v == "(unbound)" ? "(unbound)" : value;
}

void bg_load_hotkeys(LauncherModel* m)
{
    // Defaults go in first, so a missing file, a missing section or an action without a line keeps
    // its default label.
    for (int i = 0; i < 18; ++i)
        bg_copy(m->hotkey_label[i], sizeof m->hotkey_label[i], k_hotkey_default_label[i]);
    std::string text;
    if (!launcher_ini_read(bg_config(), &text))
        return;
    bool in_keymap = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack a newline. It then ends at the end of the text, and start moves
        // past that, which ends the loop.
        if (end == std::string::npos)
            end = text.size();
        const std::string line = launcher_ini_trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // For "[KeyMap]" the bracket closes at 7, so 6 characters from position 1 give
            // "KeyMap", compared without regard to case. Without a closing bracket the rest of the
            // line is the name. Any other section switches reading off until the next header.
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
        // The text from a '#' on is a trailing comment and must go before trimming, or the blanks
        // in front of it would stay in the label.
        const size_t hash = value.find('#');
        if (hash != std::string::npos)
            value.resize(hash);
        value = launcher_ini_trim(value);
        // Action names match in any case. When an action occurs twice, the later line wins, since
        // each match overwrites the label.
        for (int i = 0; i < 18; ++i)
            if (action == bg_lower(kHotkeyKey[i]))
                bg_copy(m->hotkey_label[i], sizeof m->hotkey_label[i], bg_hotkey_shown(value));
    }
}

}  // namespace

bool launcher_binds_offered(const LauncherModel* model) { return bg_store(model) != BG_NONE; }

std::string launcher_binds_psx_input_ini_path()
{
    char buf[1024];
    tlui_pad_binds_sibling_path(bg_keys(), "input.ini", buf, sizeof buf);
    return buf;
}

std::string scancode_label(i32 scancode)
{
    // Codes from 513 stand for mouse buttons and lie above SDL's scancode range: 514 gives
    // "Mouse2". A code outside both ranges, or one SDL has no name for, reads "(unbound)". The
    // result is cut to 31 characters.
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

// Rereads every label of one player from the store, both key slots and the pad, so the display
// follows what the store holds and not what was asked for. Players count from 1 here, the model's
// arrays from 0.
void reload_player_display(LauncherModel* model, i32 player)
{
    if (!model || player < 1 || player > 8)
        return;
    const i32 p = player - 1;
    const BgStore store = bg_store(model);
    const bool psx = store == BG_PSX;
    const std::string pads = psx ? launcher_binds_psx_input_ini_path() : std::string();
    for (i32 i = 0; i < k_launcher_buttons; ++i) {
        for (i32 slot = 0; slot < 2; ++slot) {
            // The key file holds five players; players 6 to 8 read as unbound.
            const i32 code = psx ? tlui_psx_binds_get_slot(bg_keys(), p, i, slot) : bg_key_code(store, p, i, slot);
            bg_copy(model->key_label[p][slot][i], sizeof model->key_label[p][slot][i], scancode_label(code));
        }
        if (psx)
            tlui_psx_pad_binds_label(pads.c_str(), model->settings.pad_guid[p], i, model->pad_label[p][i],
                                     sizeof model->pad_label[p][i]);
        else
            bg_pad_label(model, store, p, i);
    }
    // Has to follow the loop, where bg_pad_label has just put "(unbound)" into each of this
    // player's pad labels.
    if (store == BG_SNES)
        snes_gamepad_fill_labels(model, player);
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
    // The paths must be set before the switch, because bg_keys and bg_sibling build each file name
    // from them.
    g_launcher_config_path = config_path ? config_path : "";
    g_launcher_keybinds_path = keybinds_path ? keybinds_path : "";
    // Opens only the store of the active profile. After a profile change this has to run again, so
    // that the new profile's store is opened and the labels come from it.
    switch (bg_store(model)) {
    case BG_PSX:
        tlui_psx_binds_init(bg_keys());
        tlui_psx_pad_binds_init(launcher_binds_psx_input_ini_path().c_str());
        launcher_binds_hydrate_psx_pad_names(model);
        break;
    case BG_SNES:
        trenloui_keybinds_init(bg_keys());
        launcher_binds_hydrate_snes_pad_names(model, nullptr, 0);
        break;
    case BG_TWO_PLAYER:
        trenloui_keybinds_init(bg_keys());
        break;
    case BG_N64:
        tlui_n64_binds_init(bg_sibling("input.cfg").c_str());
        break;
    case BG_NES:
        tlui_nes_binds_init(bg_keys());
        break;
    case BG_GENESIS:
        tlui_genesis_binds_init(bg_sibling("settings.ini").c_str());
        break;
    case BG_GB:
        tlui_gb_binds_init(bg_sibling("runtime_prefs.ini").c_str());
        break;
    case BG_NONE:
        break;
    }
    // Runs for BG_NONE too: each label then becomes "(unbound)" and nothing of the former profile
    // stays on screen. Hotkeys do not depend on the store and load in either case.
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
    // The checks guard the model's arrays as well as the stores, since player and input become
    // indices further down.
    if (player < 1 || player > 8 || input < 0 || input >= k_launcher_buttons || slot < 0 || slot > 1)
        return;
    const BgStore store = bg_store(model);
    const i32 p = player - 1;
    if (store == BG_PSX) {
        // The store frees the other slot when it held the same key, so both labels of the player follow.
        tlui_psx_binds_set_slot(bg_keys(), p, input, slot, scancode);
    } else {
        // This also stops a null model, whose store is BG_NONE, before the label reload and the
        // flag update that dereference it.
        if (!bg_in_store(store, p, input))
            return;
        switch (store) {
        case BG_SNES:
        case BG_TWO_PLAYER:
            if (slot != 0)
                return;
            // Setting and saving are two steps for this store; without the second call the change
            // would not be saved.
            trenloui_keybinds_set_button(player, k_two_player_button[input], scancode);
            trenloui_keybinds_save();
            break;
        case BG_N64:
            // Device 0 is the keyboard map. Scancode 26 is stored as kind 1 with value 26, while 0
            // clears the entry as kind 0 with value -1.
            tlui_n64_binds_set(bg_sibling("input.cfg").c_str(), 0, input, slot, scancode ? 1 : 0,
                               scancode ? scancode : -1);
            break;
        case BG_NES:
            if (slot != 0)
                return;
            tlui_nes_binds_set(bg_keys(), p, input, scancode);
            break;
        case BG_GENESIS:
            if (slot != 0)
                return;
            tlui_genesis_binds_set_key(bg_sibling("settings.ini").c_str(), p, input, scancode);
            break;
        case BG_GB:
            tlui_gb_binds_set_slot(bg_sibling("runtime_prefs.ini").c_str(), input, slot, scancode);
            break;
        default:
            return;
        }
    }
    // The whole player is reloaded because one binding can change another: the gb store, for one,
    // clears the key from whichever slot held it before.
    reload_player_display(model, player);
    bg_note_writes(model);
}

void launcher_binds_set_pad_button(LauncherModel* model, i32 player, i32 input, i32 kind, i32 code, i32 direction)
{
    if (player < 1 || player > 8 || input < 0 || input >= k_launcher_buttons)
        return;
    const i32 p = player - 1;
    // Profiles without pad bindings here, and a null model, leave through the default. PSX breaks
    // out to the code after the switch.
    switch (bg_store(model)) {
    case BG_SNES:
        snes_gamepad_bind(model, player, input, kind, code, direction);
        bg_note_writes(model);
        return;
    case BG_N64:
        // The controller map of input.cfg is shared by every pad.
        if (p == 0 && input < k_n64_inputs) {
            // The map has its own kinds: 2 for a button, 3 and 4 for an axis in the positive and
            // negative direction. Axis 1 pushed negative (kind 2, code 1, direction -1) becomes
            // kind 4, code 1. Any other kind clears the entry with code -1.
            const i32 n64_kind = kind == 1 ? 2 : kind == 2 ? (direction < 0 ? 4 : 3) : 0;
            tlui_n64_binds_set(bg_sibling("input.cfg").c_str(), 1, input, 0, n64_kind, n64_kind ? code : -1);
            // A pad the player holds keeps its own map too, in the shared pad-binding file.
            if (model->settings.pad_guid[p][0]) {
                char pads[1024];
                tlui_n64_pad_binds_path(bg_sibling("input.cfg").c_str(), pads, sizeof pads);
                // This file takes the launcher's kind, code and direction as they came, not the
                // kinds converted above.
                tlui_n64_pad_binds_set(pads, model->settings.pad_guid[p], input, kind, code, direction);
            }
            bg_pad_label(model, BG_N64, p, input);
            bg_note_writes(model);
        }
        return;
    case BG_GENESIS:
        if (bg_in_store(BG_GENESIS, p, input)) {
            // An unknown kind is stored as 0, which the label shows as "(unbound)".
            tlui_genesis_binds_set_pad(bg_sibling("settings.ini").c_str(), p, input, kind == 1 || kind == 2 ? kind : 0,
                                       kind ? code : 0, direction);
            bg_pad_label(model, BG_GENESIS, p, input);
            bg_note_writes(model);
        }
        return;
    case BG_PSX:
        break;
    default:
        return;
    }
    const char* guid = model->settings.pad_guid[p];
    // PSX pad bindings are filed under the pad's GUID, so a player without a pad has nothing to
    // bind to.
    if (!*guid)
        return;
    const std::string pads = launcher_binds_psx_input_ini_path();
    tlui_psx_pad_binds_set(pads.c_str(), guid, input, kind, code, direction);
    tlui_psx_pad_binds_remember(pads.c_str(), guid, model->pad_name[p], -1);
    tlui_psx_pad_binds_label(pads.c_str(), guid, input, model->pad_label[p][input], sizeof model->pad_label[p][input]);
    bg_note_writes(model);
}

// Restores the defaults of one device, not both: for PSX and SNES, the pad when the player holds
// one, otherwise the keys.
void launcher_binds_reset_player(LauncherModel* model, i32 player)
{
    if (player < 1 || player > 8)
        return;
    const i32 p = player - 1;
    const BgStore store = bg_store(model);
    if (store != BG_PSX) {
        // Input 0 stands for the player as a whole: a store that does not hold it has nothing for
        // this player to reset.
        if (!bg_in_store(store, p, 0))
            return;
        switch (store) {
        case BG_SNES:
        case BG_TWO_PLAYER:
            // The pad reset counts players from 0 and the key reset from 1, so the arguments
            // differ on purpose.
            if (store == BG_SNES && model->settings.pad_guid[p][0])
                snes_gamepad_reset_player(p);
            else {
                trenloui_keybinds_reset_player(player);
                trenloui_keybinds_save();
            }
            break;
        case BG_N64:
            // Device 0 is the keyboard map alone; the controller map in input.cfg keeps its
            // bindings.
            tlui_n64_binds_reset_device(bg_sibling("input.cfg").c_str(), 0);
            break;
        case BG_NES:
            tlui_nes_binds_reset(bg_keys(), p);
            break;
        case BG_GENESIS:
            tlui_genesis_binds_reset(bg_sibling("settings.ini").c_str(), p);
            break;
        case BG_GB:
            tlui_gb_binds_reset(bg_sibling("runtime_prefs.ini").c_str());
            break;
        default:
            return;
        }
        reload_player_display(model, player);
        bg_note_writes(model);
        return;
    }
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
    // "None" stays in place for key code 0 and also for a key SDL has no name for, so the file
    // never gets modifiers without a key.
    std::string value = "None";
    if (keycode != 0) {
        const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(keycode));
        if (name && *name) {
            value.clear();
            // Modifiers are written in a fixed order, whatever order they were pressed in. With
            // modifiers 0x0041 (left Ctrl and left Shift) and the R key the value is
            // "Ctrl+Shift+R".
            if (modifiers & k_mod_ctrl)
                value += "Ctrl+";
            if (modifiers & k_mod_alt)
                value += "Alt+";
            if (modifiers & k_mod_shift)
                value += "Shift+";
            value = (value + name).substr(0, 63);
        }
    }
    // The label follows even when the write fails; the failure reaches the user through
    // binds_write_failed. bg_note_writes cannot learn of it from a store, so the result is passed
    // in.
    const bool ok = launcher_ini_kv_write(bg_config(), "KeyMap", kHotkeyKey[hotkey], value.c_str());
    bg_copy(model->hotkey_label[hotkey], sizeof model->hotkey_label[hotkey], value == "None" ? "(unbound)" : value);
    bg_note_writes(model, !ok);
}

void launcher_binds_set_camera(LauncherModel* model, i32 action, i32 scancode)
{
    if (!model || action < 0 || action >= k_nes_camera_keys || bg_store(model) != BG_NES)
        return;
    // The game keeps these settings itself, so the key file must not gain a second copy.
    if (model->game && model->game->own_zapper_settings)
        return;
    tlui_nes_camera_bind_set(bg_keys(), action, scancode);
    bg_copy(model->camera_label[action], sizeof model->camera_label[action], scancode_label(scancode));
    bg_note_writes(model);
}

bool launcher_binds_holds_mouse(const LauncherModel* model)
{
    const BgStore store = bg_store(model);
    return store == BG_PSX || store == BG_NES;
}

void launcher_binds_set_zapper(LauncherModel* model, bool mouse, bool crosshair)
{
    if (!model)
        return;
    tlui_nes_zapper_set(bg_keys(), mouse ? 1 : 0, crosshair ? 1 : 0);
    // The write goes through the nes store whatever the profile is, so its flag is read directly.
    // bg_note_writes would choose by profile and look at the PSX flags under "psx".
    model->binds_write_failed = g_binds_store_write_failed;
}
