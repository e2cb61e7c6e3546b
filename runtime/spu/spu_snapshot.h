// The SPU in a save state: the state section (registers, voices, latches, noise, reverb, the position
// inside the current output frame), sound RAM, and the queued CD audio input.
#pragma once

#include "psx_types.h"

enum : u32 {
    SPU_SNAPSHOT_SHORT_OLD = 3312,  // without the cycle offset
    SPU_SNAPSHOT_SHORT = 3316,
    SPU_SNAPSHOT_LONG_OLD = 6456,  // with the plug-in voices, without the cycle offset
    SPU_SNAPSHOT_LONG = 6460,
};

// 6,460 while plug-in voices are in use, else 3,316.
u32 spu_snapshot_bytes();
bool spu_snapshot_len_ok(u32 length);
// Catches up, then fills spu_snapshot_bytes() bytes; a null dst only measures.
void spu_snapshot_write(u8* dst);
// Restores in place; a failure part-way leaves a mixture (the image loader keeps a backup).
int spu_snapshot_read(const u8* src, u32 length);

// The CD audio input: u32 n, then n stereo frames oldest first.
u32 spu_cd_snapshot_bytes();
void spu_cd_snapshot_write(u8* dst);
int spu_cd_snapshot_read(const u8* src, u32 length);

// CRC-32 values of a freshly written state section: registers, guest voices, the rest.
void spu_snapshot_part_digests(u32 out[3]);
