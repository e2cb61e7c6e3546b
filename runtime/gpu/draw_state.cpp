/*
 * Starts with no VRAM array bound, the drawing area covering all 1024x512 pixels and masking off.
 */
#include "gpu/draw_state.h"

u16* g_vram = nullptr;
i32 g_clip_x1 = 0, g_clip_y1 = 0, g_clip_x2 = 1023, g_clip_y2 = 511;
i32 g_mask_set_bit = 0;
i32 g_mask_check_bit = 0;
u8 g_tw_mask_x = 0, g_tw_mask_y = 0, g_tw_off_x = 0, g_tw_off_y = 0;
u64 g_perspective_triangles = 0;
