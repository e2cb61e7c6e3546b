// The presented-frame counter. The host pump adds one at the start of every VBlank; the console's records
// stamp themselves with its low 32 bits. A console run without the pump keeps it at 0.
#pragma once

#include "psx_types.h"

extern u64 s_frame_count;

// The emulation thread moves the count; threads of their own (the render thread, the freeze watchdog) read
// it while it moves, so those changes and reads are relaxed atomic accesses. Reads on the emulation thread
// itself may stay plain.
inline void frame_count_set(u64 frame) { __atomic_store_n(&s_frame_count, frame, __ATOMIC_RELAXED); }
inline void frame_count_advance() { frame_count_set(s_frame_count + 1); }
inline u64 frame_count_read() { return __atomic_load_n(&s_frame_count, __ATOMIC_RELAXED); }
