// Sounds of the mods' own: sample banks (ADPCM blocks kept outside sound RAM) and 24 plug-in voices that
// the mixer plays beside the guest's 24. A guest voice can also be told to read its next key-on from a
// bank. Every call checks its arguments and answers 0 without side effects when they are wrong; none
// catches up first, so a change takes effect from the next rendered frame. Emulation thread.
#pragma once

#include "psx_types.h"

enum : u32 { SPU_SAMPLE_BANKS = 32, SPU_SAMPLE_BANK_MAX_BYTES = 524288 };

// Copies `length` bytes (16 to 524,288, a multiple of 16) into bank 1..31. A bank that holds data is never
// replaced: registering it again answers 1 for the same bytes and 0 for different ones.
int spu_register_sample_bank(u32 index, const void* data, u32 length);
// The next key-on of guest voice 0..23 reads bank 0..31 (0 = sound RAM; others must be registered).
int spu_bind_next_voice_bank(u32 voice, u32 bank);
// Starts plug-in voice 0..23 on registered bank 1..31 with eight registers laid out like a guest voice's
// (vol_l, vol_r, pitch, start, adsr_lo, adsr_hi, envelope, loop) and mode bits 0..3 (bit 0 noise, bit 1
// reverb send). The first play switches the mixer to 48 voices and save states to their long form.
int spu_private_voice_play(u32 voice, u32 bank, const u16* registers, u32 mode);
// Releases every active plug-in voice whose bit (0..23) is set.
void spu_private_voice_stop(u32 mask);
int spu_private_voice_volume(u32 voice, u16 left, u16 right);
// Bit i set while plug-in voice i is active.
u32 spu_private_voice_active();
