// The GP0 drawing commands (opcodes 0x20-0x7F but the polylines): how their words are read, which
// checks and widescreen steps run in which order, and what each renderer operation receives.
#pragma once

#include "psx_types.h"

// Runs the drawing command whose words are all in gp0_cmd_buf.
void gp0_draw_command(u32 opcode);
