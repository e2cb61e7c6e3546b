// Save states and rewind as the session build configures them: the folder and keys of the slots, the
// content scope of the selected mods, a load staged at start, and the rewind ring's settings.
// Stand-in until save states and rewind land: the values are kept, nothing is saved or loaded, and a
// staged load is refused.
#pragma once

#include <string>

#include "frontend/pump_standins.h"
#include "psx_types.h"

void savestate_configure(const std::string& folder, u32 bios_checksum, u32 entry_pc, const char* bios_label,
                         u32 shipped_bios_checksum);
void savestate_set_disc_scope(int disc);
int savestate_set_content_scope(const std::string& scope);  // non-zero when accepted
void savestate_set_title_blocked(bool blocked);
int savestate_request_load(int slot);  // non-zero when the load is staged
const std::string& savestate_content_scope();

extern i32 g_rewind_depth;
extern i32 g_rewind_interval;
void psx_rewind_set_enabled(bool on);
void psx_rewind_set_depth(i32 depth);
void psx_rewind_set_interval(i32 interval);
void psx_rewind_configure(u32 bios_checksum, u32 entry_pc);
void psx_rewind_set_title_blocked(bool blocked);
void psx_rewind_shutdown();
