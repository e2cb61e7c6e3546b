// Guest clock scaling: instructions charge 1/d of their guest cycles while every device keeps its rate.
#pragma once

#include "psx_types.h"

extern u32 g_psx_gcs_recip_q16;
extern u32 g_psx_gcs_frac;
extern i32 g_psx_gcs_batch;

// Frozen and uncharged windows keep the fraction and both gates across the window.
void psx_guest_cycle_scale_window_save(u32* frac, i32* gate_open, i32* ram_gate_open);
void psx_guest_cycle_scale_window_restore(u32 frac, i32 gate_open, i32 ram_gate_open);
// Called at every VBlank: re-evaluates the RAM gate.
void psx_guest_cycle_scale_vblank();
