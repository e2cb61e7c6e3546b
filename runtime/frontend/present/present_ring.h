// The present ring: one 28-byte record for every present decision, the last 4,096 kept, for the debug
// server. Written on the emulation thread, read on the debug server's without a lock: a reader may see
// a record being written, but never one that has been overwritten.
#pragma once

#include "psx_types.h"

enum : u8 { PRESENT_BLANK = 0, PRESENT_NATIVE43 = 1, PRESENT_WIDE = 2, PRESENT_CANONICAL = 3 };
enum : u32 { PRESENT_RING_RECORDS = 4096 };

#pragma pack(push, 1)
struct PresentRingRecord {
    u32 frame;  // low 32 bits of the frame count, from the widescreen debug record
    u16 display_width;
    u16 presented_height;
    u16 presented_width;  // 0 for blank
    u16 margin;           // the widescreen margin offset, 0 when negative
    u8 kind;              // PRESENT_*
    u8 fallback;          // a wide present fell back to canonical
    u8 ws_game_mode;
    u8 ws_native_43;
    i32 since_tag;       // frame minus the last tag stamp; 0x7FFFFFFF when it does not fit
    u16 gte_prev_verts;  // saturated
    u16 ovh_prev;        // saturated
    u8 saw_3d;           // the widescreen state has seen a 3-D frame
    u8 unused[3];
};
#pragma pack(pop)
static_assert(sizeof(PresentRingRecord) == 28, "the present ring's record is 28 bytes");

// Writes the next record and returns it (the software path patches it when a wide present falls back).
PresentRingRecord* present_ring_commit(u8 kind, int width, int height, int presented_width);
u64 present_ring_total();
// Copies record `seq` when it is written and not yet overwritten (seq < total, total - seq <= 4,096): 1.
int present_ring_get(u64 seq, PresentRingRecord* out);
