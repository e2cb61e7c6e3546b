// Software VRAM access: single pixels, rectangle upload and download, and the conversion of a VRAM
// rectangle into 32-bit pixels (0xFFRRGGBB) for presentation. Positions wrap at 1024 columns and 512 rows;
// no mask bits or drawing area apply. Uploads keep the internal-scale surface in step by replicating
// each pixel into its S x S block.
#pragma once

#include "psx_types.h"

void sw_vram_write(int x, int y, u16 value);
u16 sw_vram_read(int x, int y);
// `pixels` holds w x h packed pixels; nothing when the rectangle is empty or no VRAM is bound.
void sw_vram_transfer_in(int x, int y, int w, int h, const u16* pixels);
void sw_vram_transfer_out(int x, int y, int w, int h, u16* out);

// The rectangle as 15-bit pixels (24-bit display modes are decoded by the GPU's display path), rows
// `pitch` bytes apart. Returns w * h, or 0 for an empty rectangle.
int sw_render_display(u32* out, int pitch, int x, int y, int w, int h);
// At internal scale the output is (w * S) x (h * S) from the internal-scale surface; at scale 1 it is
// sw_render_display. Returns the pixels written.
int sw_render_display_hires(u32* out, int pitch, int x, int y, int w, int h);
