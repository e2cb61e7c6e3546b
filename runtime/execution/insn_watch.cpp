// The debugger's watch cells over interpreted code, zero at start.
#include "execution/insn_watch.h"

#include "execution/dirty_ram.h"

u32 g_insn_freeze_addr = 0;
u32 g_insn_freeze_nth = 0, g_insn_freeze_count = 0;

u32 g_insn_freeze_on_target = 0;
u32 g_freeze_snap_valid = 0, g_freeze_snap_pc = 0, g_freeze_snap_insn = 0, g_freeze_snap_tcb = 0;
u32 g_freeze_snap_gpr[32] = {};

u32 g_s3_smear_lo = 0, g_s3_smear_hi = 0, g_s3_smear_excl = 0;
u32 g_s3_smear_valid = 0, g_s3_smear_pc = 0, g_s3_smear_insn = 0, g_s3_smear_old = 0, g_s3_smear_new = 0,
    g_s3_smear_tgt = 0, g_s3_smear_frame = 0;

u32 g_ra_load_watch = 0;
u32 g_ra_load_snap_valid = 0, g_ra_load_snap_pc = 0, g_ra_load_snap_insn = 0, g_ra_load_snap_before_ra = 0,
    g_ra_load_snap_srcaddr = 0;
u32 g_ra_load_snap_gpr[32] = {};

u32 g_insn_gate_lo = 0, g_insn_gate_hi = 0;

void insn_freeze_count_hit()
{
    // The test is for equality, so one hit sets the flag: with nth at 3, hits 1 and 2 only count,
    // the third freezes the log, and a fourth does not freeze it again if the flag was cleared
    // meanwhile. The count must start from 0 for this.
    if (++g_insn_freeze_count == g_insn_freeze_nth)
        g_insn_log_frozen = 1;
}
