#include "core/segment_miss.h"

// Stand-in until the segment-miss ring lands: misses are counted only.
static u64 s_segment_misses = 0;

void psx_segment_miss_record_kind(u32, u32, u32, u32, u32, u32) { s_segment_misses++; }
u64 psx_segment_miss_count() { return s_segment_misses; }
