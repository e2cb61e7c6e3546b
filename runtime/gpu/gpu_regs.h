// GPU registers: the register file every GPU file reads and writes directly, the reset, and the three
// register-level ports: GPUSTAT and GPUREAD (reads of 0x1F801814 / 0x1F801810) and GP1 (writes of
// 0x1F801814). GP0 is gp0.h. Everything runs on the emulation thread.
#pragma once

#include "psx_types.h"

// ---- the register file ("reset" is what gpu_reset_state stores) ----

// Draw mode (GP0 E1 and the texture-page word of textured polygons).
extern i32 texpage_x;          // 0-15, texture page x in 64-pixel units; reset 0
extern i32 texpage_y;          // 0-1, texture page y in 256-line units
extern i32 semi_transparency;  // 0-3, blend mode
extern i32 texpage_colors;     // 0-3, texture depth: 0 4-bit, 1 8-bit, 2 15-bit
extern i32 dither_enabled;
extern i32 draw_to_display;
extern i32 texture_disable;  // GPUSTAT bit 15 only
// Mask (GP0 E6).
extern i32 set_mask_bit;    // force bit 15 on every written pixel
extern i32 check_mask_bit;  // leave pixels whose bit 15 is set
// Display (GP1).
extern i32 interlace_field;  // GPUSTAT bit 13
extern i32 reverse_flag;
extern i32 hres1;          // 0-3: 256, 320, 512, 640
extern i32 vres;           // 1 = 480 lines
extern i32 video_mode;     // 0 NTSC, 1 PAL
extern i32 display_depth;  // 0 15-bit, 1 24-bit
extern i32 vertical_interlace;
extern i32 hres2;                       // 368 pixels
extern i32 display_disabled;            // reset 1: blanked
extern i32 irq1_flag;                   // GPUSTAT bit 24; only GP1 02 (clear) and snapshots change it
extern i32 dma_direction;               // 0-3, 0 off
extern i32 lcf;                         // GPUSTAT bit 31, toggled once per VBlank
extern i32 display_area_x;              // 0-1023
extern i32 display_area_y;              // 0-511
extern i32 h_display_x1, h_display_x2;  // GPU clocks; reset 512, 3072
extern i32 v_display_y1, v_display_y2;  // scanlines; reset 16, 256
// Drawing environment (GP0 E2-E5).
extern i32 draw_area_left, draw_area_top;      // inclusive
extern i32 draw_area_right, draw_area_bottom;  // inclusive
extern i32 draw_offset_x, draw_offset_y;       // signed 11 bits
// The vertical drawing offsets the frame's E5 commands set (smallest, largest, how many commands), and
// the same figures of the last frame that issued any, which the VBlank tick copies for diagnostics.
extern i32 g_doff_min_cur, g_doff_max_cur;
extern u32 g_doff_cnt_cur;
extern i32 g_doff_min_last, g_doff_max_last;
extern u32 g_doff_cnt_last;
extern u32 texture_window_value;  // the raw 20-bit E2 word
// Read-back.
extern u32 gpuread_latch;       // the last GPUREAD value
extern u32 gpustat_poll_count;  // GPUSTAT reads since the last VBlank, modulo 1000
// GPUSTAT is built from the fields above once after they change, not at every read (a wait for the field
// polls it thousands of times a frame, against a few changes): whatever writes a field it reports marks
// the word stale.
extern bool g_gpustat_stale;
inline void gpu_status_changed() { g_gpustat_stale = true; }
extern u64 g_pollhack_vblank_count;

// VRAM-to-CPU transfer, set up by GP0 C0 and drained by GPUREAD; col and row are the cursor.
extern i32 vram_read_active;
extern u16 vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;

// Display-start list: up to four distinct display-start x positions, oldest first, so that writes into
// a displayed framebuffer can be recognised.
extern i32 ws_fb_base[4];
extern i32 ws_fb_n;

// The last positive height of the vertical display range (the 24-bit display path watches it).
extern i32 s_d24_prev_disp_h;

// ---- operations ----

// Reset with VRAM cleared, then the power-on video mode. Called once when the session is built.
void gpu_init();
// Installs the GPU's ports (0x1F801810-0x1F801817) in the I/O register table; gpu_init calls it.
void gpu_install_registers();
// The video mode gpu_init applies (non-zero: PAL); also switches the video timing now.
void gpu_set_power_on_video_mode(int pal);
// Every register to its reset value, the GP0 stream idle, the renderer re-initialised on VRAM.
void gpu_reset_state(int clear_vram);

u32 gpu_read_gpustat();
u32 gpu_read_gpuread();
void gpu_write_gp1(u32 value);

u16* gpu_get_vram();
u16* gpu_get_vram_ptr();
u32 gpu_get_vram_bytes();  // 1,048,576
