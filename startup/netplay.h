// The netplay interface. Its back end is empty in this system: no session is ever active.
#pragma once

#include "psx_types.h"

struct CPUState;

// One pad as the front end samples it and the netplay layer would carry it.
struct PsxNetPad {
    u16 buttons;    // active low
    u8 analog[4];   // left X, left Y, right X, right Y, as sio_set_pad_sticks takes them (0x80 = centre)
    u8 type;        // 0 digital, 1 analog, 2 JogCon, 3 neGcon
    u8 normalized;
};

// Hands a sampled pad to the serial port's pad (only port 0 is served).
void psx_pad_apply_to_sio(i32 port, const PsxNetPad* pad);

i32 psx_netplay_active();
i32 psx_netplay_is_host();
// Save and load in step with the peer; 1 when the session accepted the request.
i32 psx_netplay_request_save(i32 slot);
i32 psx_netplay_request_load(i32 slot);
i32 psx_netplay_is_resimulating();
void psx_netplay_poll_snap(CPUState* cpu, u32 resume_pc);
// Asked when a guest dispatch ends with nothing pending; a non-zero result with a PC resumes there.
i32 psx_netplay_rb_recover_null_pc(CPUState* cpu, u32* pc);
u32 psx_netplay_rb_sticky_bb_pc();
