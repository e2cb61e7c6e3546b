// The debugger's watch cells over code that runs out of RAM: the instruction freeze (the interpreter's
// log stops after the n-th hand-off of one address to the overlay loader), the freeze-on-target and
// register-load snapshots, the s3 smear window and the dirty-instruction gate. The debug server sets
// them; only the freeze count is fed by the dispatcher, the snapshot cells are kept for the watches'
// reply forms and stay 0 until a recorder fills them.
#pragma once

#include "psx_types.h"

extern u32 g_insn_freeze_addr;  // physical (29 bits); 0 = off
extern u32 g_insn_freeze_nth, g_insn_freeze_count;

extern u32 g_insn_freeze_on_target;
extern u32 g_freeze_snap_valid, g_freeze_snap_pc, g_freeze_snap_insn, g_freeze_snap_tcb;
extern u32 g_freeze_snap_gpr[32];

extern u32 g_s3_smear_lo, g_s3_smear_hi, g_s3_smear_excl;
extern u32 g_s3_smear_valid, g_s3_smear_pc, g_s3_smear_insn, g_s3_smear_old, g_s3_smear_new, g_s3_smear_tgt,
    g_s3_smear_frame;

extern u32 g_ra_load_watch;
extern u32 g_ra_load_snap_valid, g_ra_load_snap_pc, g_ra_load_snap_insn, g_ra_load_snap_before_ra,
    g_ra_load_snap_srcaddr;
extern u32 g_ra_load_snap_gpr[32];

extern u32 g_insn_gate_lo, g_insn_gate_hi;

// One hand-off of the freeze address: counts it and freezes the interpreter's log at the n-th.
void insn_freeze_count_hit();
// The dirty-RAM dispatcher hands `target` to the overlay loader.
inline void insn_freeze_note(u32 target)
{
    if (g_insn_freeze_addr != 0 && (target & 0x1FFFFFFFu) == g_insn_freeze_addr)
        insn_freeze_count_hit();
}
