// Segment-miss records: one physical address reaches the same code through KUSEG, KSEG0 and KSEG1, and
// compiled functions are known under the address the generator saw. A dispatch through another segment
// than the known one is recorded, with the known (home) address, so the generator can learn the entry.
#pragma once

#include "psx_types.h"

struct PsxSegmentMiss {
    u64 seq;
    u32 address, home, ra, sp, frame, kind;  // kind 0 game, 1 BIOS
};
constexpr u32 kSegmentMissRingEntries = 4096;

// A game-text target: records and returns its home when another segment has the entry and it has none;
// 0 otherwise (also for a null `is_entry`).
u32 psx_segment_miss_note(u32 address, int (*is_entry)(u32), u32 ra, u32 sp, u32 frame);
// The home psx_segment_miss_note would use, without recording; 0 when none.
u32 psx_segment_miss_home(u32 address, int (*is_entry)(u32));
void psx_segment_miss_record_kind(u32 address, u32 home, u32 ra, u32 sp, u32 frame, u32 kind);
void psx_segment_miss_record(u32 address, u32 home, u32 ra, u32 sp, u32 frame);

u64 psx_segment_miss_total();
u32 psx_segment_miss_unique();
void psx_segment_miss_get(PsxSegmentMiss* out, u32 index);  // ring slot index mod 4096
const char* psx_segment_miss_kind_name(u32 kind);           // "bios" for 1, else "game"
void psx_segment_miss_reset();
// Up to `max` distinct addresses by descending count (ties by ascending address); any output may be null.
u32 psx_segment_miss_summary(u32* addresses, u32* homes, u64* counts, u32* kinds, u32 max);
