#include "mods/mod_gpu_hooks.h"

// Stand-in until texture banks land: no arena packet carries a bank or precise coordinates, no bank
// batches and no bank is registered. The VBlank hook is the activation's (mod_activation.cpp).
u32 mod_texture_packet_bank(u32, const u32*, u32) { return 0; }
int mod_texture_packet_precision(u32, ModTexturePrecision*, u32*) { return 0; }
int mod_texture_bank_batchable(int, int, int) { return 0; }
int mod_texture_bank_pixels(u32, const u16**, int*, int*) { return 0; }
