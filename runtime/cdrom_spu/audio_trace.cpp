#include "cdrom_spu/audio_trace.h"

// Stand-in until the audio trace lands: events are not kept.
void audio_trace_event(u8, u32, u32) {}
