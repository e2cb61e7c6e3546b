#include "core/segment_miss.h"

// Stand-in until the segment-miss ring lands: misses are counted only, and no home address is noted.
static u64 s_segment_misses = 0;

void psx_segment_miss_record_kind(u32, u32, u32, u32, u32, u32) { s_segment_misses++; }
u64 psx_segment_miss_count() { return s_segment_misses; }
u32 psx_segment_miss_note(u32, int (*)(u32), u32, u32, u32) { return 0; }
