// Emulated memories: set-up, the main-RAM size, the registered SR and side-effect-free reads.
// The arrays themselves are declared in psx_memory_map.h.
#pragma once

#include "psx_types.h"

// Resets the memories and code tracking and loads the 512 KiB BIOS ROM from `path` (a longer file
// gives its first 512 KiB). A missing or short file prints a FATAL line and ends the process with 1.
void memory_init(const char* path);

// Main RAM is 2 MiB unless 8 MiB was requested before memory_init.
int psx_mod_set_main_ram_8mb(int on);
void psx_ram_reset_size_request();
void psx_ram_apply_size_request();
u32 memory_get_ram_bytes();
bool psx_ram_8mb_active();

u8* memory_get_ram_ptr();
u8* memory_get_scratchpad_ptr();
void memory_clear_low_boot_scratch();  // zeroes RAM bytes 0-15

// The guest SR, registered at session build; the bus tests its cache-isolation bit. Never null: a zero
// word stands in while none is registered.
extern const u32* sr_ptr;
void memory_set_sr_ptr(const u32* sr);
const u32* memory_get_sr_ptr();
u32 memory_get_sr();             // 0 when no SR is registered
u32 memory_get_bios_checksum();  // 32-bit sum of the ROM's little-endian words

// Whether load timing is modelled (PSX_LOAD_DELAY, on unless it begins with '0').
bool psx_load_delay_enabled();

// Returns 1 and stores the word when `address` is a 4-aligned address below KSEG2 in RAM, the
// scratchpad or the BIOS ROM; 0 otherwise. Never reaches devices, arenas or hooks. `out` may be null.
int psx_peek_word(u32 address, u32* out);
