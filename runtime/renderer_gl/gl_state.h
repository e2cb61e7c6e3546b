// The OpenGL renderer's state, one record g_gl: the context, the VRAM copies and work surfaces, the scales,
// the programs with their uniform locations, the vertex arrays, the authority flags and the drawing state
// kept by the back-end setters. Every file of the renderer reads and writes it; only those files and their
// tests include this header. GL objects are plain names, 0 meaning none; uniform locations start at -1.
#pragma once

#include <atomic>

#include "psx_types.h"
#include "renderer_gl/gl_api.h"
#include "renderer_gl/gl_backend.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_depth.h"
#include "renderer_gl/gl_fg.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_wide.h"

struct SDL_Window;

// A compiled variant of the textured program: the locations its draw passes set.
struct GlTexProgram {
    GLuint prog;
    GLint semipass, semimode, maskset, bcls;
    GLint shift, xoff, xhalf, xscale, xcenter;  // the target mapping of the vertex stage
};

// A compiled variant of the present program: the locations of its uniforms (a location the driver dropped
// is -1).
struct GlPresentProgram {
    GLuint prog;
    GLint tex, uv_rect, tex_size, sharp_scale, sharp, gamma, chroma, scanline, scanline_strength, scanline_lines,
        scanline_scale;
};

// A tile of the high-resolution window.
struct HiwTile {
    i32 x0, x1;  // VRAM columns [x0, x1), both multiples of 64
    GLuint tex, fbo, rb;
};

// The surface allocation at one scale (gl_surfaces.h), which set-up calls through g_gl.
int gl_hr_alloc_surface(int scale);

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
    // The present variant bound last (gl_present_use_program), whose locations the present's caller sets.
    const GlPresentProgram* present_cur = nullptr;
};

// The programs' uniform locations. The textured ones are those of the full textured program that its
// GlTexProgram does not hold.
struct GlUniforms {
    struct {
        GLint shift = -1, xoff = -1, xhalf = -1, xscale = -1, xcenter = -1, zbias = -1;
        GLint bcls = -1, badd = -1, accurate = -1, dither = -1;
    } geo;
    struct {
        GLint zbias = -1, vram = -1, palette = -1, aniso = -1, accurate = -1, dither = -1, hd_texture = -1,
              uv_bias = -1;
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
};

// The vertex arrays and their buffers.
struct GlVertexArrays {
    GLuint geo_vao = 0, geo_vbo = 0;    // GeoVertex, 24 bytes
    GLuint tex_vao = 0, tex_vbo = 0;    // TexVertex, 108 bytes
    GLuint blit_vao = 0, blit_vbo = 0;  // native VRAM positions, 8 bytes
    GLuint empty_vao = 0;               // full-viewport passes built from the vertex index
    GLuint present_vao = 0;
};

// The modes: who draws and which copy of VRAM is the truth.
struct GlModes {
    i32 raster_ok = 0;  // set-up succeeded: the card draws; while 0 the software renderer does everything
    // Dual raster (netplay): the software renderer draws everything into the CPU mirror, the authority; the
    // card draws for presentation only and is never read back.
    i32 dual_raster = 0;
    i32 hd_native_authority = 0;   // HD texture mode: the CPU mirror is the authority
    i32 depth24_skip_uploads = 0;  // a 24-bit display is shown: uploads of its scanout stay off the card
    // Owned by render passes and frame generation: bit 0 while a pass runs or a generated frame is drawn.
    // Neither runs in this system, so both stay 0.
    i32 render_pass_active = 0;
    u8 framegen_drawing = 0;
    i32 bloom_sources = 0;  // bloom sources are marked in stencil bit 1 (post effects want the mask)
};

// Shading settings: accurate blending stores a 5-bit channel k as k * 8 / 255 (else k / 31); dithering
// 0 off, 1 native grid, 2 output grid; texture LOD and its taps. Accurate blending and dithering on the
// native grid are on by default, as the video settings start.
struct GlShading {
    i32 accurate_blend = 1, dither_mode = 1, tex_lod = 0, tex_aniso = 1;
};

// The drawing state kept by the back-end setters.
struct GlDrawState {
    i32 semi_on = 0, semi_mode = 0;    // semi-transparency on; blend mode 0..3
    i32 mask_set = 0, mask_check = 0;  // GP0(E6h)
    // Texture window, units of 8 texels.
    i32 texwin_mask_x = 0, texwin_mask_y = 0, texwin_off_x = 0, texwin_off_y = 0;
    // Modulation of flat textured primitives; 128 neutral.
    i32 modulation_r = 128, modulation_g = 128, modulation_b = 128, modulation_raw = 0;
    i32 dither_bit = 0;        // GP0(E1h) dithering
    i32 precise_xy_valid = 0;  // precise vertices of the next triangle, native pixels
    float precise_x[3] = {}, precise_y[3] = {};
    i32 persp_valid = 0;  // perspective weights of the next triangle
    float persp_w[3] = {};
    i32 projected_uv_valid = 0;  // fractional texture coordinates of the next triangle (a projected piece)
    float projected_u[3] = {}, projected_v[3] = {};
    i32 precise_z_valid = 0;  // precise depths of the next triangle
    float precise_z[3] = {};
    i32 tex_filter = 0;                                           // 0 nearest, 1 bilinear, 2 stable, 3 edge-directed
    i32 area_x1 = 0, area_y1 = 0, area_x2 = 1023, area_y2 = 511;  // drawing area, inclusive, as given
    i32 offset_x = 0, offset_y = 0;                               // drawing offset
    i32 prim_shaded = 0, prim_rect = 0;  // set around a Gouraud primitive's or a sprite's geometry call
};

struct GlState {
    GlContext ctx;
    GlSurfaces surfaces;
    GlScales scale;
    GlPrograms programs;
    GlUniforms uniforms;
    GlVertexArrays arrays;
    GlModes mode;
    GlShading shading;
    GlDrawState draw;
};

// The one instance, defined in gl_state.cpp.
extern GlState g_gl;

// The drawing state as a GPU reset leaves it: what the software renderer's init gives its own.
void gl_reset_draw_state();
