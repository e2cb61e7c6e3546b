// Read-only snapshots of the SPU for the debug server: a summary with the mixer's statistics, the global
// registers and latches, and one voice. Each zeroes its record first and ignores a null pointer; none
// catches up first.
#pragma once

#include "psx_types.h"

struct SpuDebugInfo {
    u16 ctrl;
    u32 active_mask;     // guest voices 0..23
    s16 main_l, main_r;  // current main volume, halved
    s16 cd_l, cd_r;      // CD input volume registers
    u32 key_on_count;
    u64 render_frames;
    u64 nonzero_frames;
    i32 last_peak;
    i32 peak;
    u32 cd_frames;  // CD frames queued
    u64 cd_push_frames;
    u64 cd_overflow_frames;
    u64 cd_underflow_frames;
};

struct SpuGlobalState {
    u16 ctrl;
    u16 main_l, main_r;  // raw registers
    u32 kon, koff;       // the latches, 24 bits
    u32 pmon, non, eon;  // both halves of each register
    u32 endx;            // 24 bits
    u32 active_mask;
    u8 irq_flag;
    u8 reverb_on;      // ctrl bit 7
    u32 irq_addr;      // bytes
    u32 reverb_start;  // bytes
    u32 rev_cur;
    u32 capture_pos;
    u16 noise_lfsr;
    u32 sweep_l_mask;  // bit v: voice v's left volume is in sweep mode
    u32 sweep_r_mask;
    u32 main_sweep;  // bit 0 left, bit 1 right
};

struct SpuVoiceState {
    i32 active;
    u16 vol_l, vol_r, pitch, start, adsr_lo, adsr_hi, loop;  // raw registers
    u32 cur_addr;
    u32 repeat_addr;
    u8 flags;
    u8 sample_idx;
    u16 phase;  // low 16 bits
    u16 env;
    u8 env_phase;
    s16 vol_cur_l, vol_cur_r;  // sweep level, or register x 2
};

void spu_debug_info(SpuDebugInfo* out);
void spu_get_global_state(SpuGlobalState* out);
// Guest voices 0..23 only; any other voice leaves the record all zero.
void spu_get_voice_state(u32 voice, SpuVoiceState* out);
