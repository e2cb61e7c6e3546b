// The widescreen machinery back to its start: 4:3, mode off, every site table, gate, detector and option
// empty or at its default, no scene predicates, and frames read from `frame_counter` (null: frame 0).
// Its state lives for the process, so each widescreen test starts from here.
#pragma once

#include "psx_types.h"

void widescreen_reset(const u64* frame_counter = nullptr);
