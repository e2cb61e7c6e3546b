// The per-VBlank host pump.
#pragma once

#include "psx_types.h"

// Presented-frame counter; readers stamp records with its low 32 bits.
extern u64 s_frame_count;
