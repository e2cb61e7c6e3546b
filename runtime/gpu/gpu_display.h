// The displayed picture: the description of the displayed VRAM area that the presenters, the widescreen
// machinery and the debug server use, the readers that turn displayed pixels into RGB through the CRT
// colour model, and the 24-bit display path (movie playback) with its upload span and present hold.
#pragma once

#include "psx_types.h"

struct GpuDisplayInfo {
    i32 x, y;    // display start in VRAM
    i32 width;   // pixels
    i32 height;  // visible lines
    i32 field_height;
    i32 top_pad;        // lines of black above the picture (24-bit display)
    i32 top_clip;       // lines of the range above the first visible line
    i32 center_offset;  // vertical offset of the range's centre from the standard one
    i32 depth24;        // 1 for a 24-bit display
    i32 blanked;
};

// Fills `out` from the display registers; returns the field height.
i32 gpu_get_display_info(GpuDisplayInfo* out);

// One displayed pixel at display-relative (x, y), from `vram_pixels` or the GPU's VRAM.
void gpu_display_pixel_rgb_in(const u16* vram_pixels, const GpuDisplayInfo* info, int x, int y, u8* r, u8* g, u8* b);
void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int x, int y, u8* r, u8* g, u8* b);
u32 gpu_display_pixel_argb(const GpuDisplayInfo* info, int x, int y);  // 0xFF000000 | r << 16 | g << 8 | b
// Displayed row y from x = 0 as `count` ARGB pixels: gpu_display_pixel_argb of each, with the colour
// model looked up once for the row instead of once a pixel.
void gpu_display_row_argb(const GpuDisplayInfo* info, int y, u32* out, int count);
// The VRAM pixels displayed row y of a 15-bit display is made of, from x = 0, as `count` pixels; and
// whether they are the `count` pixels of `kept`. A row whose pixels did not change converts as it did,
// while the colour model's generation stays the same: it changes whenever the model does.
void gpu_display_row_source(const GpuDisplayInfo* info, int y, u16* out, int count);
bool gpu_display_row_matches(const GpuDisplayInfo* info, int y, const u16* kept, int count);
u32 gpu_display_colour_generation();

// The CRT colour model of 15-bit pixels: 0 raw, 1 crt, 2 composite, 3 trinitron (above 3: raw). The
// environment variable PSX_SCREEN, when it names a kind, overrides it at every rebuild of the table.
int gpu_set_screen_kind(int kind);
int gpu_display_is_depth24();

// The 24-bit display path.
// Fills `buffer` (row_width x field height, opaque black) with the displayed 24-bit rows; `right_reserve`
// columns at the right may be blacked out where uploads did not cover. Returns the rows staged.
int gpu_depth24_stage_scanout(const GpuDisplayInfo* info, u32* buffer, int row_width, int right_reserve);
// One displayed row converted to ARGB, up to `count` pixels, the rest opaque black.
void gpu_depth24_present_row(const GpuDisplayInfo* info, int row, u32* out, int count);
// Of `count` pixels from VRAM x, how many wide uploads have covered since the span was last reset.
int gpu_depth24_rgb_limit(int vram_x, int count);
void gpu_depth24_upload_span_reset();
// The front end's question each frame: 1 when this frame's presentation is held.
int gpu_depth24_present_hold_tick();
void gpu_depth24_on_savestate_loaded();
// The path's own state as the GPU snapshot carries it: the right edge the uploads covered, the frames
// still held and whether the current frame is held.
void gpu_depth24_snapshot_get(i32* upload_x1, i32* hold, i32* skip);
void gpu_depth24_snapshot_set(i32 upload_x1, i32 hold, i32 skip);

// The GPU's own notes: a finished CPU-to-VRAM upload, a change of displayed height while 24-bit, the
// VBlank's turn of the hold, and the reset.
void gpu_depth24_note_upload(int x, int w);
void gpu_depth24_note_height_change();
void gpu_depth24_vblank();
void gpu_depth24_reset();

void gpu_get_crtc_debug(i32* h_x1, i32* h_x2, i32* v_y1, i32* v_y2, i32* h_res1, i32* h_res2);
