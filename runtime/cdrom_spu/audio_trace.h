// The audio trace: audio events stamped with the frame, for the debug server.
#pragma once

#include "psx_types.h"

// Kind 8: words written to the SPU by DMA (count, start address); kind 11: words read from it.
void audio_trace_event(u8 kind, u32 value, u32 value2);
