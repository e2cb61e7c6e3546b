// Guest clock scaling: instructions charge 1/d of their guest cycles while every device keeps its rate.
#pragma once

#include "psx_types.h"

extern u32 g_psx_gcs_recip_q16;
extern u32 g_psx_gcs_frac;
extern i32 g_psx_gcs_batch;

// Frozen and uncharged windows keep the fraction and both gates across the window.
void psx_guest_cycle_scale_window_save(u32* frac, i32* gate_open, i32* ram_gate_open);
void psx_guest_cycle_scale_window_restore(u32 frac, i32 gate_open, i32 ram_gate_open);
// The configured scale (1 = unscaled); save states keep the three words below only when it is not 1.
u32 psx_guest_cycle_scale_config();
// Fraction, gate flag, RAM-gate flag; restore recomputes the active divisor.
void psx_guest_cycle_scale_snapshot(u32 out[3]);
void psx_guest_cycle_scale_restore(const u32 in[3]);
// Called at every VBlank: re-evaluates the RAM gate.
void psx_guest_cycle_scale_vblank();
