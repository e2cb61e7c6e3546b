// The PC probe: up to 16 guest code addresses at which guest state is to be sampled. Start-up arms it from
// PSX_ZELQ_INTRO_PROBE and PSX_PC_PROBE, the probe commands at run time. Every function here adds to the
// table; resetting it and arming it are the caller's steps.
#pragma once

#include "psx_types.h"

constexpr int kPcProbeSlots = 16;

// One slot: the physical address and the samples the dump command reports (nothing samples them yet, so
// they stay 0).
struct PcProbeSlot {
    u32 phys;
    u64 count;
    u32 last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base, last_ot_index, last_frame;
    u32 t0_zero, t0_nonzero;
};

struct PcProbeTable {
    PcProbeSlot pc_probe[kPcProbeSlots];
    int pc_probe_n;           // slots in use, from the first on
    int pc_probe_armed;       // 1 while armed
    u32 pc_probe_sample_max;  // 32 at process start
};

extern PcProbeTable g_pc_probe;

// Empties the table, disarms it and sets the sample maximum.
void pc_probe_reset(u32 sample_max);
// Adds one address: masked to physical; 0 and one already held are skipped, and a full table drops it.
void pc_probe_add(u32 address);
// Adds the numbers (base 0) of a list split at commas, blanks, tabs and line feeds; at most its first 511
// characters are read, and a token without digits counts as 0 (skipped).
void pc_probe_parse_list(const char* text);
// The five presets of the intro code: intro (1), ordering table (2), wood (3), depth (4), wood display
// list (5).
void pc_probe_arm_zelq_intro_defaults();
void pc_probe_arm_zelq_intro_ot_defaults();
void pc_probe_arm_zelq_intro_wood_defaults();
void pc_probe_arm_zelq_intro_depth_defaults();
void pc_probe_arm_zelq_intro_wood_dl_defaults();
// The preset numbered `preset`: 2 to 5 as above, any other the intro one.
void pc_probe_arm_preset(long preset);
