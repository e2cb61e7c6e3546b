// The OpenGL renderer's state: the context, the VRAM copies and work surfaces, the scales, the programs
// with their uniform locations, the vertex arrays, the authority flags and the drawing state kept by
// the back-end setters. Every file of the renderer reads and writes it; only those files and their tests
// include this header. GL objects are plain names, 0 meaning none; uniform locations start at -1.
#pragma once

#include <atomic>

#include "psx_types.h"
#include "renderer_gl/gl_api.h"

struct SDL_Window;

// A compiled variant of the textured program: the locations its draw passes set.
struct GlTexProgram {
    GLuint prog;
    GLint semipass, semimode, maskset, bcls;
    GLint shift, xoff, xhalf, xscale, xcenter;  // the target mapping of the vertex stage
};

// ---- the record ----

// The context.
struct GlContext {
    SDL_Window* window = nullptr;
    void* gl_context = nullptr;  // the SDL GL context; null when there is none
    i32 vendor_nvidia = 0;       // GL_VENDOR names NVIDIA
    // The swap interval: 0 off, 1 vsync, negative adaptive; initially 1. Set on the emulation thread and
    // applied by whichever thread swaps (the present thread reads it while the setter may run).
    std::atomic<i32> swap_interval{1};
    std::atomic<u32> swap_interval_gen{0};  // raised on every change of the swap interval
};

// The VRAM copies and work surfaces (S = the scale of the high-resolution surface).
struct GlSurfaces {
    // CPU mirror: the GPU's VRAM array, which the software renderer draws into.
    u16* cpu_mirror = nullptr;
    // High-resolution surface, 1024*S x 512*S: RGB the colour, alpha the mask bit; stencil bit 0 mirrors
    // the mask bit, bit 1 marks bloom sources. VRAM row 0 is GL row 0.
    GLuint hr_tex = 0, hr_rb = 0, hr_fbo = 0;
    GLuint raw_tex = 0, raw_fbo = 0;          // native VRAM on the card, R16UI 1024 x 512
    GLuint upload_tex = 0;                    // RGBA8 1024 x 512 staging texture of uploads
    u8* upload_conv = nullptr;                // 2 MiB conversion buffer of uploads
    GLuint scratch_tex = 0, scratch_fbo = 0;  // copy/stencil scratch, grown on demand
    i32 scratch_w = 0, scratch_h = 0;
    i32 scratch_refused_logged = 0;  // its growth refusal has been printed
    GLenum last_fbo_status = 0;
};

// The internal scale.
struct GlScales {
    i32 requested = 1;     // requested internal scale, 1..32
    i32 hr = 1;            // scale of the high-resolution surface
    i32 out = 1;           // scale the back end reports
    i32 allocated = 0;     // scale the surface was allocated at, 0 while unallocated
    i32 max_dim = 0;       // GL size limit of surfaces, 0 when unknown
    u64 vram_budget = 0;   // bytes for the high-resolution surface, 0 = no budget
    i32 clamp_reason = 0;  // 1 texture limit, 2 memory budget, 4 ceiling
    i32 alloc_retries = 0;
    // 0.5 / S: puts the console's integer sample points on the GL pixel centres of the top-left sub-pixels.
    float shift_hr = 0.5f;
};

// The programs.
struct GlPrograms {
    GLuint geo = 0, tex = 0, blit = 0, blit_hi = 0, pack = 0, stencil = 0;
    GLuint present = 0;  // the present program that chooses its filter by uniforms
    // The variant the textured batch being drawn uses.
    const GlTexProgram* tex_cur = nullptr;
};

// The programs' uniform locations (the textured ones of the full textured program).
struct GlUniforms {
    struct {
        GLint shift = -1, xoff = -1, xhalf = -1, xscale = -1, xcenter = -1, zbias = -1;
        GLint bcls = -1, badd = -1, accurate = -1, dither = -1;
    } geo;
    struct {
        GLint shift = -1, xoff = -1, xhalf = -1, xscale = -1, xcenter = -1, zbias = -1;
        GLint vram = -1, palette = -1, semipass = -1, semimode = -1, maskset = -1, aniso = -1, accurate = -1,
              dither = -1;
        GLint hd_texture = -1, bcls = -1, uv_bias = -1;
    } tex;
    struct {
        GLint src = -1, stp_pass = -1, maskset = -1, src_div = -1, src_off = -1, shift = -1;
    } blit;
    struct {
        GLint src = -1, stp_pass = -1, maskset = -1, src_div = -1, src_off = -1, shift = -1, xoff = -1, xhalf = -1;
    } blit_hi;
    struct {
        GLint hr = -1, scale = -1;
    } pack;
    struct {
        GLint src = -1, off = -1;
    } stencil;
    // The present program bound last (present_use_program; a location the driver dropped stays -1).
    struct {
        GLint tex = -1, uv_rect = -1, tex_size = -1, sharp_scale = -1, sharp = -1, gamma = -1, chroma = -1,
              scanline = -1, scanline_strength = -1, scanline_lines = -1, scanline_scale = -1;
    } present;
};

// The vertex arrays and their buffers.
struct GlVertexArrays {
    GLuint geo_vao = 0, geo_vbo = 0;    // GeoVertex, 24 bytes
    GLuint tex_vao = 0, tex_vbo = 0;    // TexVertex, 108 bytes
    GLuint blit_vao = 0, blit_vbo = 0;  // native VRAM positions, 8 bytes
    GLuint empty_vao = 0;               // full-viewport passes built from the vertex index
    GLuint present_vao = 0;
};

struct GlState {
    GlContext ctx;
    GlSurfaces surfaces;
    GlScales scale;
    GlPrograms programs;
    GlUniforms uniforms;
    GlVertexArrays arrays;
};

// The one instance, defined in gl_state.cpp.
extern GlState g_gl;

// ---- modes ----

extern i32 s_raster_ok;  // set-up succeeded: the card draws; while 0 the software renderer does everything
// Dual raster (netplay): the software renderer draws everything into the CPU mirror, the authority; the
// card draws for presentation only and is never read back.
extern i32 s_cpu_auth_dual;
extern i32 s_hd_native_authority;  // HD texture mode: the CPU mirror is the authority
extern i32 s_depth24_skip_up;      // a 24-bit display is shown: uploads of its scanout stay off the card
// Owned by render passes and frame generation: bit 0 while a pass runs or a generated frame is drawn.
// Neither runs in this system, so both stay 0.
extern i32 s_pass_active;
extern u8 s_fg_drawing;
extern i32 s_bcls_on;  // bloom sources are marked in stencil bit 1 (post effects want the mask)

// Shading settings: accurate blending stores a 5-bit channel k as k * 8 / 255 (else k / 31); dithering
// 0 off, 1 native grid, 2 output grid; texture LOD and its taps.
extern i32 s_accurate_blend, s_dither_mode, s_tex_lod, s_tex_aniso;

// ---- drawing state kept by the back-end setters ----

extern i32 s_semi_en, s_semi_mode;    // semi-transparency on; blend mode 0..3
extern i32 s_mask_set, s_mask_check;  // GP0(E6h)
extern i32 s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y;  // texture window, units of 8 texels
extern i32 s_mod_r, s_mod_g, s_mod_b, s_mod_raw;  // modulation of flat textured primitives; 128 neutral
extern i32 s_dither_bit;                          // GP0(E1h) dithering
extern i32 s_pc_valid;                             // precise vertices of the next triangle, native pixels
extern float s_pc_x[3], s_pc_y[3];
extern i32 s_pq_valid;  // perspective weights of the next triangle
extern float s_pq[3];
extern i32 s_projected_uv_valid;  // fractional texture coordinates of the next triangle (a projected piece)
extern float s_projected_u[3], s_projected_v[3];
extern i32 s_pz_valid;  // precise depths of the next triangle
extern float s_pz[3];
extern i32 s_tex_filter;  // 0 nearest, 1 bilinear, 2 stable, 3 edge-directed
extern i32 s_area_x1, s_area_y1, s_area_x2, s_area_y2;  // drawing area, inclusive, as given
extern i32 s_off_x, s_off_y;
extern i32 s_prim_shaded, s_prim_rect;  // set around a Gouraud primitive's or a sprite's geometry call

// The drawing state as a GPU reset leaves it: what the software renderer's init gives its own.
void gl_reset_draw_state();
