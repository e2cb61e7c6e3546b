// keybinds.ini: the keyboard and mouse keys that press the console pad's 24 inputs for players 1 to 5,
// a primary and an alternate key each. The game reads the same file. A key code is 0 unbound, 1..511 an
// SDL scancode, 513..517 mouse buttons 1 to 5. Every operation takes the file's path and loads it first
// when nothing is loaded yet; players are 0..4, inputs 0..23 in the order of kPsxKbKeyName. Launcher UI
// thread only.
#pragma once

#include <string>

#include "psx_types.h"

inline constexpr int k_psx_kb_players = 5;
inline constexpr int k_psx_kb_inputs = 24;

extern const char* const kPsxKbKeyName[k_psx_kb_inputs];
extern const i32 kPsxDefaults[k_psx_kb_inputs];

struct PsxKbTables {
    i32 primary[k_psx_kb_players][k_psx_kb_inputs];
    i32 alt[k_psx_kb_players][k_psx_kb_inputs];
};

// The file's text as the launcher and the game read it into `tables` (which start at the defaults with no
// alternates). Returns the number of player sections that held at least one binding line; 0 means the
// text holds no bindings to keep. A player whose 24 primaries all read as unbound gets the defaults.
int psx_kb_parse(const std::string& text, PsxKbTables* tables);
// The whole file for `tables`.
std::string psx_kb_format(const PsxKbTables& tables);
void psx_kb_defaults(PsxKbTables* tables);

// SDL's key names, "Mouse1".."Mouse5" and the aliases; 0 for an unknown name.
i32 psx_kb_name_to_scancode(const char* name);
// "None" for 0 and for codes SDL has no name for. The comma key is written "Comma", since a comma
// separates the primary from the alternate.
std::string psx_kb_scancode_to_name(i32 code);

void tlui_psx_binds_init(const char* path);
i32 tlui_psx_binds_get(const char* path, i32 player, i32 input);
i32 tlui_psx_binds_get_slot(const char* path, i32 player, i32 input, i32 slot);
// Setting a slot to the key the other slot holds moves it there.
void tlui_psx_binds_set(const char* path, i32 player, i32 input, i32 code);
void tlui_psx_binds_set_slot(const char* path, i32 player, i32 input, i32 slot, i32 code);
void tlui_psx_binds_save(const char* path);
void tlui_psx_binds_reset(const char* path, i32 player);
// Writes the tables to `path` atomically; false when it could not be written (the tables stay).
bool psx_kb_write_ini(const char* path);
// Drops the loaded tables, so the next operation loads its file again.
void tlui_psx_binds_forget();
// True when the last write failed: the bindings are held in memory only.
bool tlui_psx_binds_write_failed();
