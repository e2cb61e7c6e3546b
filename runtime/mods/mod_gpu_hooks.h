// What the GPU asks of the mod runtime: its VBlank hook and the texture banks and precise coordinates
// of GPU packets that mods build in their arenas.
#pragma once

#include "core/service_hooks.h"
#include "psx_types.h"

// Counts VBlanks and runs the active plug-ins' VBlank callbacks.
void mod_runtime_on_vblank();

// For a 9-word shaded textured triangle packet inside a mod arena: the bank (bits 8-15 from the third
// colour word's top byte, bits 0-7 from the second's); 0 otherwise.
u32 mod_texture_packet_bank(u32 packet_address, const u32* words, u32 word_count);

// Precise x and y of the three vertices and their perspective weights, carried by the packet's trailer
// (ModTexturePrecision, the core's record).
int mod_texture_packet_precision(u32 packet_address, ModTexturePrecision* out, u32* scratch);

// 1 when a textured primitive drawn from a mod texture bank may join a batch: no mask check, a bank
// selected, the mods' bank batching on and blend mode 0, 1 or 3.
int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi);

// A registered texture bank's 16-bit texels, width x height with rows packed: 1, or 0 for no such bank.
int mod_texture_bank_pixels(u32 bank, const u16** pixels, int* width, int* height);
