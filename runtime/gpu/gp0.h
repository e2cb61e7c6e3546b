// The GP0 command stream: words arrive one at a time (a guest store to 0x1F801810, DMA channel 2, the
// mods' image loader), are collected into commands by their word counts and run. CPU-to-VRAM pixels
// stream straight into VRAM; polylines of open length draw as their vertices arrive. The drawing
// commands themselves are gpu_draw_commands.h.
#pragma once

#include "devices/dma_gpu_linked_list.h"
#include "psx_types.h"

// ---- stream state ----

enum : i32 {
    GP0_IDLE = 0,
    GP0_COLLECTING = 1,
    GP0_STREAMING = 2,  // CPU-to-VRAM pixels
    GP0_POLYLINE = 3,   // monochrome
    GP0_SHADED_POLYLINE = 4,
};

extern i32 gp0_state;
extern u32 gp0_cmd_buf[16];  // word 0 is the command word; no command needs more than 12
extern i32 gp0_words_collected, gp0_words_needed;
// The guest address of the next word as the feeder told it, and that address when the current
// command's first word arrived; parameter word i lies at gp0_cmd_source_addr + 4 * i. -1 = unknown.
extern u32 gp0_next_source_addr;
extern u32 gp0_cmd_source_addr;

// Polylines.
extern u16 polyline_color, polyline_prev_c;   // BGR555
extern i32 polyline_prev_x, polyline_prev_y;  // draw offset included
extern i32 polyline_semi_trans;
extern i32 polyline_has_prev;  // the phase

// CPU-to-VRAM stream; vram_write_pixels receives the finished rectangle, w x h pixels packed.
extern u16 vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
extern i32 vram_write_remaining;  // words still expected
extern u16 vram_write_pixels[1024 * 512];

// Statistics.
extern u64 gp0_write_count, gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_env_count, gp0_copy_count;
extern u32 gp0_opcode_count[256];

// ---- operations ----

void gpu_write_gp0(u32 word);
// The guest address the next GP0 word came from (a packet in RAM or the GP0 port itself).
void gpu_set_gp0_source(u32 guest_address);
// The linked-list walker's note of each node; an empty node (word count 0) advances the rank.
void gpu_set_gp0_linked_list_node(u32 node_address, u32 word_count);

// Words of the command an opcode starts: -1 a polyline of open length, 0 an unknown opcode.
int gp0_command_word_count(u32 opcode);
int gpu_gp0_command_word_count(u32 opcode);

// The reset's GP0 steps: idle with the command buffer zeroed and both source addresses unknown; then
// no polyline, no CPU-to-VRAM stream.
void gp0_reset_stream();
void gp0_reset_transfers();
// GP1 01: idle with nothing collected or needed and no stream words remaining; a polyline's state and
// a VRAM-to-CPU transfer stay.
void gp0_abort_command();
// Runs the command in gp0_cmd_buf: the preamble, then gp0_dispatch_command.
void gp0_execute_command();
void gp0_dispatch_command(u32 opcode);
void gp0_commit_cpu_to_vram();

void gp0_exec_fill_rect();
void gp0_exec_draw_mode();
void gp0_exec_draw_area_tl();
void gp0_exec_draw_area_br();
void gp0_exec_draw_offset();

// A command word's 24-bit colour (red bits 0-7) as BGR555.
inline u16 gp0_bgr555(u32 word)
{
    return static_cast<u16>(((word >> 3) & 0x1F) | ((word >> 11) & 0x1F) << 5 | ((word >> 19) & 0x1F) << 10);
}
