// The netplay interface. Its back end is empty in this system: no session is ever active.
#pragma once

#include "psx_types.h"

struct CPUState;

i32 psx_netplay_active();
i32 psx_netplay_is_resimulating();
void psx_netplay_poll_snap(CPUState* cpu, u32 resume_pc);
// Asked when a guest dispatch ends with nothing pending; a non-zero result with a PC resumes there.
i32 psx_netplay_rb_recover_null_pc(CPUState* cpu, u32* pc);
u32 psx_netplay_rb_sticky_bb_pc();
