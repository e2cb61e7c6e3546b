#include "frontend/selfcheck.h"

// Stand-in until the self-check lands: no phase is ever active, so it neither overrides nor records input.
void psx_selfcheck_poll(CPUState*, u32) {}
i32 psx_selfcheck_enabled() { return 0; }
i32 psx_selfcheck_resim_active() { return 0; }
int psx_selfcheck_mash_override(PsxNetPad*) { return 0; }
void psx_selfcheck_note_pad(u32, u16, u8, u8, u8, u8, u8) {}
