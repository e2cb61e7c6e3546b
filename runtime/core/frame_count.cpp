/*
 * Defines the frame counter's storage, which starts at zero.
 */
#include "core/frame_count.h"

u64 s_frame_count = 0;
