#include "renderer_gl/gl_state.h"

constinit GlState g_gl;

GLuint s_geo_prog = 0, s_tex_prog = 0, s_blit_prog = 0, s_blit_hi_prog = 0, s_pack_prog = 0, s_stencil_prog = 0;
GLint s_geo_uShift = -1, s_geo_uXoff = -1, s_geo_uXhalf = -1, s_geo_uXscale = -1, s_geo_uXcenter = -1,
      s_geo_uZbias = -1;
GLint s_geo_uBcls = -1, s_geo_uBadd = -1, s_geo_uAccurate = -1, s_geo_uDither = -1;
GLint s_tex_uShift = -1, s_tex_uXoff = -1, s_tex_uXhalf = -1, s_tex_uXscale = -1, s_tex_uXcenter = -1,
      s_tex_uZbias = -1;
GLint s_uVram = -1, s_uPalette = -1, s_uSemipass = -1, s_uSemimode = -1, s_uMaskset = -1, s_uAniso = -1,
      s_uAccurate = -1, s_tex_uDither = -1;
GLint s_tex_uHdTexture = -1, s_tex_uBcls = -1, s_tex_uUvBias = -1;
GLint s_uBlitSrc = -1, s_uBlitStpPass = -1, s_uBlitMaskset = -1, s_uBlitSrcDiv = -1, s_uBlitSrcOff = -1,
      s_blit_uShift = -1;
GLint s_hi_uSrc = -1, s_hi_uStpPass = -1, s_hi_uMaskset = -1, s_hi_uSrcDiv = -1, s_hi_uSrcOff = -1,
      s_hi_uShift = -1, s_hi_uXoff = -1, s_hi_uXhalf = -1;
GLint s_pack_uHr = -1, s_pack_uScale = -1;
GLint s_stencil_uSrc = -1, s_stencil_uOff = -1;
GLuint s_present_prog = 0, s_present_vao = 0;
GLint s_pr_uTex = -1, s_pr_uUvRect = -1, s_pr_uTexSize = -1, s_pr_uSharpScale = -1, s_pr_uSharp = -1, s_pr_uGamma = -1,
      s_pr_uChroma = -1, s_pr_uScanline = -1, s_pr_uScanlineStrength = -1, s_pr_uScanlineLines = -1,
      s_pr_uScanlineScale = -1;

const GlTexProgram* s_tex_cur = nullptr;

GLuint s_geo_vao = 0, s_geo_vbo = 0;
GLuint s_tex_vao = 0, s_tex_vbo = 0;
GLuint s_blit_vao = 0, s_blit_vbo = 0;
GLuint s_empty_vao = 0;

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
