/*
 * Defines the presented-frame counter, which starts at zero.
 */
#include "frontend/host_pump.h"

u64 s_frame_count = 0;
