#include "startup/netplay.h"

i32 psx_netplay_active() { return 0; }
i32 psx_netplay_is_resimulating() { return 0; }
void psx_netplay_poll_snap(CPUState*, u32) {}
i32 psx_netplay_rb_recover_null_pc(CPUState*, u32*) { return 0; }
u32 psx_netplay_rb_sticky_bb_pc() { return 0; }

// Stand-in until the serial port's pad setters land: the sampled pad has nowhere to go yet.
void psx_pad_apply_to_sio(i32, const PsxNetPad*) {}
