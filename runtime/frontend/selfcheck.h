// The self-check: snapshots, replays and compares state windows at the safe point.
#pragma once

#include "psx_types.h"

struct CPUState;
struct PsxNetPad;

void psx_selfcheck_poll(CPUState* cpu, u32 resume_pc);
i32 psx_selfcheck_enabled();
// The self-check is replaying: host output (SPU output, mouse input) is held back by its callers.
i32 psx_selfcheck_resim_active();
// 1 when the self-check wrote an input override into the record's button word.
int psx_selfcheck_mash_override(PsxNetPad* pad);
// The pad that was sampled for a port this frame.
void psx_selfcheck_note_pad(u32 port, u16 buttons, u8 a0, u8 a1, u8 a2, u8 a3, u8 type);
