// Guest clock scaling: instructions charge 1/d of their guest cycles while every device keeps its rate.
// The divisor comes from the game's configuration; a mod gate and up to eight RAM conditions (checked
// once per VBlank) can hold it at 1:1.
#pragma once

#include "psx_types.h"

extern u32 g_psx_gcs_recip_q16;  // Q16 charge per guest cycle
extern u32 g_psx_gcs_frac;       // Q16 fraction carried between charges
extern i32 g_psx_gcs_batch;

// 0 counts as 1, values above 64 as 64.
void psx_guest_cycle_scale_set(u32 divisor);
void psx_guest_cycle_scale_set_gated(i32 gated);
void psx_guest_cycle_scale_gate_open(i32 open);
// The gate as a mod sets it during plug-in activation; the session start closes it.
void psx_mod_set_guest_cycle_scale_gate(i32 open);
void psx_guest_cycle_scale_set_ram_reader(u32 (*reader)(u32 address, u32 width));
// A condition (read(address, width) & mask) == (mask & value); refused (0) past eight, for a width other
// than 1, 2 or 4, or an address that is unaligned or outside the first 8 MiB of physical memory.
i32 psx_guest_cycle_scale_ram_gate_add(u32 address, u32 width, u32 mask, u32 value);
void psx_guest_cycle_scale_ram_gate_clear();
u32 psx_guest_cycle_scale_config();  // the configured divisor
u32 psx_guest_cycle_scale();         // the divisor in effect

// Frozen and uncharged windows keep the fraction and both gates across the window.
void psx_guest_cycle_scale_window_save(u32* frac, i32* gate_open, i32* ram_gate_open);
void psx_guest_cycle_scale_window_restore(u32 frac, i32 gate_open, i32 ram_gate_open);
// Fraction, gate flag, RAM-gate flag; restore recomputes the active divisor.
void psx_guest_cycle_scale_snapshot(u32 out[3]);
void psx_guest_cycle_scale_restore(const u32 in[3]);
// Called at every VBlank: re-evaluates the RAM gate.
void psx_guest_cycle_scale_vblank();
