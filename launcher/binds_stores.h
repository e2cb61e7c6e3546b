// The key stores of the launcher's other console profiles, one file each (binds_store_*.cpp). Each keeps
// its table in memory, loads its file on first use and writes only what it changed, keeping every other
// line of a file it shares with other settings. The text readers are exposed for the fuzz targets.
// Key codes are SDL scancodes, 0 unbound. Launcher UI thread only.
#pragma once

#include <string>

#include "psx_types.h"

// Whether the last write of any of these stores failed (the change is then held in memory only).
extern bool g_binds_store_write_failed;

// input.cfg of the n64 profile: 2 devices (0 keyboard "kb", 1 controller "pad") × 18 inputs × 2 slots.
// A binding is a kind (0 none, 1 key, 2 pad button, 3 axis+, 4 axis-, 5 joystick button, 6 joystick
// axis+, 7 joystick axis-) and a value.
inline constexpr int k_n64_inputs = 18;
struct N64Binding {
    i32 kind, value;
};
struct N64BindTable {
    N64Binding binds[2][k_n64_inputs][2];
};
extern const char* const kN64InputKey[k_n64_inputs];
void n64_binds_defaults(N64BindTable* table);
void n64_binds_parse(const std::string& text, N64BindTable* table);  // starts from the defaults
std::string n64_binds_format(const N64BindTable& table);
void tlui_n64_binds_init(const char* path);
void tlui_n64_binds_get(const char* path, i32 device, i32 input, i32 slot, i32* kind, i32* value);
void tlui_n64_binds_set(const char* path, i32 device, i32 input, i32 slot, i32 kind, i32 value);
void tlui_n64_binds_reset_device(const char* path, i32 device);
void tlui_n64_binds_label(i32 kind, i32 value, char* out, i32 cap);
void tlui_n64_binds_forget();  // the next operation loads its file again

// keybinds.ini of the nes profile: 4 players × 8 inputs (up, down, left, right, a, b, start, select),
// the light-gun options and 12 camera keys. A missing file is created with a commented default layout.
inline constexpr int k_nes_players = 4, k_nes_inputs = 8, k_nes_camera_keys = 12;
struct NesBindTable {
    i32 keys[k_nes_players][k_nes_inputs];
    i32 camera[k_nes_camera_keys];
    bool camera_seen[k_nes_camera_keys];
    i32 zapper_mouse, zapper_crosshair;
};
extern const char* const kNesKbKeyName[k_nes_inputs];
extern const char* const kNesCameraKeyName[k_nes_camera_keys];
void nes_binds_parse(const std::string& text, NesBindTable* table);  // starts from the defaults
std::string nes_binds_default_file(const NesBindTable& table);
i32 nes_kb_name_to_scancode(const char* name);
void tlui_nes_binds_init(const char* path);
i32 tlui_nes_binds_get(const char* path, i32 player, i32 input);
void tlui_nes_binds_set(const char* path, i32 player, i32 input, i32 code);
void tlui_nes_binds_reset(const char* path, i32 player);
void tlui_nes_zapper_get(const char* path, i32* mouse, i32* crosshair);
void tlui_nes_zapper_set(const char* path, i32 mouse, i32 crosshair);
i32 tlui_nes_camera_bind_get(const char* path, i32 key);
void tlui_nes_camera_bind_set(const char* path, i32 key, i32 code);
void tlui_nes_camera_bind_reset(const char* path);
void tlui_nes_binds_forget();

// "[input.p1]".."[input.p4]" of the genesis profile's settings.ini: 12 buttons (Up, Down, Left, Right, A, B,
// C, Start, X, Y, Z, Mode), a key and a pad source each. A pad source is a kind (0 none, 1 button, 2 axis),
// an index and a direction (+1 or -1 for an axis).
inline constexpr int k_gen_players = 4, k_gen_buttons = 12;
struct GenPadSource {
    i32 kind, index, direction;
};
struct GenBindTable {
    i32 key[k_gen_players][k_gen_buttons];
    GenPadSource pad[k_gen_players][k_gen_buttons];
};
extern const char* const kGenKeyName[k_gen_buttons];
void gen_binds_parse(const std::string& text, GenBindTable* table);  // starts from the defaults
// `text` with `player`'s section rewritten from `table`, every other line kept.
std::string gen_binds_rewrite_player(const std::string& text, const GenBindTable& table, i32 player);
i32 gen_button_by_name(const char* name);
void tlui_genesis_binds_init(const char* path);
i32 tlui_genesis_binds_get_key(const char* path, i32 player, i32 button);
i32 tlui_genesis_binds_get_pad(const char* path, i32 player, i32 button, i32* kind, i32* index, i32* direction);
void tlui_genesis_binds_set_key(const char* path, i32 player, i32 button, i32 code);
void tlui_genesis_binds_set_pad(const char* path, i32 player, i32 button, i32 kind, i32 index, i32 sign);
void tlui_genesis_binds_reset(const char* path, i32 player);
void gen_write_player(const char* path, i32 player);
void tlui_genesis_binds_forget();

// "keyboard.<button>.<slot>" lines of the gb and gbc profiles' runtime_prefs.ini: 8 buttons × 2 slots.
// A key sits in one slot at most.
inline constexpr int k_gb_buttons = 8;
struct GbBindTable {
    i32 keys[k_gb_buttons][2];
};
extern const char* const kGbActionName[k_gb_buttons];
void gb_binds_parse(const std::string& text, GbBindTable* table);  // defaults, the file, then one slot a key
std::string gb_binds_rewrite(const std::string& text, const GbBindTable& table);
void tlui_gb_binds_init(const char* path);
i32 tlui_gb_binds_get_slot(const char* path, i32 button, i32 slot);
i32 tlui_gb_binds_get(const char* path, i32 button);
void tlui_gb_binds_set_slot(const char* path, i32 button, i32 slot, i32 code);
void tlui_gb_binds_set(const char* path, i32 button, i32 code);
void tlui_gb_binds_reset(const char* path);
void gb_take_key(i32 code, i32 button, i32 slot);
void gb_write_prefs(const char* path);
void tlui_gb_binds_forget();

// keybinds.ini of the profiles without a store of their own: 2 players × 16 buttons (a, b, x, y, l, r,
// start, select, up, down, left, right, l2, r2, l3, r3). Set and reset change memory; save writes.
inline constexpr int k_trenloui_buttons = 16;
struct TrenlouiKeybinds {
    i32 keys[k_trenloui_buttons];
};
// Reads `text` over `players` (2 records); buttons it does not name keep their codes.
void trenloui_keybinds_parse(const std::string& text, TrenlouiKeybinds* players);
std::string trenloui_keybinds_format(const TrenlouiKeybinds* players);
void trenloui_keybinds_init(const char* base_path);
const std::string& trenloui_keybinds_path();
bool trenloui_keybinds_save();
const TrenlouiKeybinds* trenloui_keybinds_get();
i32 trenloui_keybinds_button_count();
const char* trenloui_keybinds_button_name(i32 button);
i32 trenloui_keybinds_get_button(i32 player, i32 button);
void trenloui_keybinds_set_button(i32 player, i32 button, i32 code);
void trenloui_keybinds_reset_player(i32 player);
// The 12-bit button word of `player` from a key-state array of `count` entries; a code at or past the
// end reads as not held.
u32 trenloui_keybinds_read_player_n(const u8* keys, i32 count, i32 player);
u32 trenloui_keybinds_read_player(const u8* keys, i32 player);  // SDL's 512-entry keyboard state
