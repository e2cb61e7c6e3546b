#include "renderer_gl/gl_state.h"

constinit GlState g_gl;

i32 s_raster_ok = 0;
i32 s_cpu_auth_dual = 0;
i32 s_hd_native_authority = 0;
i32 s_depth24_skip_up = 0;
i32 s_pass_active = 0;
u8 s_fg_drawing = 0;
i32 s_bcls_on = 0;

// Accurate blending and dithering on the native grid are on by default, as the video settings start.
i32 s_accurate_blend = 1, s_dither_mode = 1, s_tex_lod = 0, s_tex_aniso = 1;

i32 s_semi_en = 0, s_semi_mode = 0;
i32 s_mask_set = 0, s_mask_check = 0;
i32 s_tw_mask_x = 0, s_tw_mask_y = 0, s_tw_off_x = 0, s_tw_off_y = 0;
i32 s_mod_r = 128, s_mod_g = 128, s_mod_b = 128, s_mod_raw = 0;
i32 s_dither_bit = 0;
i32 s_pc_valid = 0;
float s_pc_x[3], s_pc_y[3];
i32 s_pq_valid = 0;
float s_pq[3];
i32 s_projected_uv_valid = 0;
float s_projected_u[3], s_projected_v[3];
i32 s_pz_valid = 0;
float s_pz[3];
i32 s_tex_filter = 0;
i32 s_area_x1 = 0, s_area_y1 = 0, s_area_x2 = 1023, s_area_y2 = 511;
i32 s_off_x = 0, s_off_y = 0;
i32 s_prim_shaded = 0, s_prim_rect = 0;

void gl_reset_draw_state()
{
    s_semi_en = 0, s_semi_mode = 0;
    s_mask_set = 0, s_mask_check = 0;
    s_tw_mask_x = s_tw_mask_y = s_tw_off_x = s_tw_off_y = 0;
    s_mod_r = s_mod_g = s_mod_b = 128;
    s_mod_raw = 0;
    s_area_x1 = 0, s_area_y1 = 0, s_area_x2 = 1023, s_area_y2 = 511;
}
