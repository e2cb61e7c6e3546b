// What the GPU and the renderers ask of the mod runtime: its VBlank hook (mod_activation.cpp) and the
// texture banks and precise coordinates of the packets plug-ins build in their texture packet arenas
// (mod_gpu_api.cpp, whose plug-in side is runtime/include/psx_mod_output.h).
#pragma once

#include "psx_types.h"

// Counts VBlanks and runs the active plug-ins' VBlank callbacks.
void mod_runtime_on_vblank();

// For a 9-word shaded textured triangle (command 0x34..0x37) whose words lie in a texture packet arena:
// its bank key (bits 8-15 from the third colour word's top byte, bits 0-7 from the second's); 0 otherwise.
u32 mod_texture_packet_bank(u32 packet_address, const u32* words, u32 word_count);

// The packet's precision trailer, read from guest memory: three perspective values and the six screen
// positions x1, y1, x2, y2, x3, y3 relative to the drawing offset. 1 when the whole trailer is valid;
// values are written as they pass, so a rejected trailer may leave the first ones written.
int mod_texture_packet_precision(u32 packet_address, float* perspective, float* positions);

// 1 when a textured triangle drawn from a bank may join a batch: bank batching on, a bank selected, no
// mask check and blend mode 0, 1 or 3 (-1 is opaque).
int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi);

// The pixels of the bank the key's low 16 bits name, its size written (0 x 0 for none). An undefined
// bank goes to the plug-ins' resolver first, once per thread at a time. Any thread: a bank is published
// whole and never changes or goes away while the process runs.
const u16* mod_texture_bank_pixels(u64 key, int* width, int* height);

// Tests forget every texture bank, the resolver, bank batching and the texture packet arenas.
void mod_texture_banks_reset_for_tests();
