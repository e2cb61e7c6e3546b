#include "core/clock_scale.h"

// Stand-in until clock scaling is configured from the game: the divisor stays 1 (1:1), so the gates
// have nothing to open and the window save keeps only the fraction.
u32 g_psx_gcs_recip_q16 = 0x10000;
u32 g_psx_gcs_frac = 0;
i32 g_psx_gcs_batch = 0;

static i32 s_psx_gcs_open = 0;
static i32 s_psx_gcs_ram_open = 1;

void psx_guest_cycle_scale_window_save(u32* frac, i32* gate_open, i32* ram_gate_open)
{
    *frac = g_psx_gcs_frac;
    *gate_open = s_psx_gcs_open;
    *ram_gate_open = s_psx_gcs_ram_open;
}

void psx_guest_cycle_scale_window_restore(u32 frac, i32 gate_open, i32 ram_gate_open)
{
    s_psx_gcs_open = gate_open;
    s_psx_gcs_ram_open = ram_gate_open;
    g_psx_gcs_frac = g_psx_gcs_recip_q16 != 0x10000 ? frac : 0;
}

void psx_guest_cycle_scale_vblank() {}

u32 psx_guest_cycle_scale_config() { return 1; }

void psx_guest_cycle_scale_snapshot(u32 out[3])
{
    i32 gate, ram_gate;
    psx_guest_cycle_scale_window_save(&out[0], &gate, &ram_gate);
    out[1] = static_cast<u32>(gate);
    out[2] = static_cast<u32>(ram_gate);
}

void psx_guest_cycle_scale_restore(const u32 in[3])
{
    psx_guest_cycle_scale_window_restore(in[0], static_cast<i32>(in[1]), static_cast<i32>(in[2]));
}
