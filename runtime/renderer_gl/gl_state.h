// The OpenGL renderer's state, one record g_gl: the context, the VRAM copies and work surfaces, the scales,
// the programs with their uniform locations, the vertex arrays, the authority flags and the drawing state
// kept by the back-end setters. Every file of the renderer reads and writes it; only those files and their
// tests include this header. GL objects are plain names, 0 meaning none; uniform locations start at -1.
#pragma once

#include <atomic>

#include "gpu/renderer_coherence.h"
#include "gpu/renderer_diag.h"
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
int hr_alloc_surface(int scale);

// ---- the record ----

// The context.
struct GlContext {
    SDL_Window* window = nullptr;
    void* gl_context = nullptr;  // the SDL GL context; null when there is none
    i32 vendor_nvidia = 0;       // GL_VENDOR names NVIDIA
    // The rasteriser runs on the CPU and clears a texture's rectangle by writing its rows (Mesa's
    // llvmpipe with glClearTexSubImage): a quarter of the cost of a scissored clear, which it draws.
    i32 cpu_texture_clears = 0;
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

// The flat and textured batches and their flush tallies (gl_batch.h).
struct GlBatchState {
    // The batch, and room behind it for the endpoints of its kept lines when it is drawn.
    GeoVertex fb[kFlatBatchMax + 2 * kFlatLinesMax]{};
    i32 fb_n = 0;
    i32 fb_mode = 0;   // 0 triangles, 1 lines
    i32 fb_semi = -2;  // -1 opaque or the blend mode; -2 at start
    i32 fb_mask = -1;  // mask-set bit; -1 at start
    i32 fb_depth = 0;  // 0 none (precise depth testing is not drawn by this renderer)
    i32 fb_b3d = 0;    // the vertices carry precise depth for the bloom source
    i32 fb_gate = 0;   // backdrop gate of the batch's primitives (0..2)
    // In the high-resolution window the 1x surface draws lines as one-pixel lines, the tiles as quads: each
    // line keeps its two endpoints and the index of its quad's first vertex.
    GeoVertex fbl[kFlatLinesMax][2]{};
    i32 fbl_at[kFlatLinesMax]{};
    i32 fbl_n = 0;
    TexVertex tb[kTexBatchMax]{};
    i32 tb_n = 0;
    i32 tb_semi = -2;  // blending class; -2 at start
    i32 tb_mask = -1;
    i32 tb_filter = 0;
    i32 tb_twin[4] = {};  // mask x, mask y, offset x, offset y
    i32 tb_depth = 0;
    i32 tb_b3d = 0;
    i32 tb_gate = 0;
    // The sampling paths the batch's vertices use (bit 0 nearest, 1 bilinear, 2 stable, 3 edge-directed,
    // 4 texture LOD, 5 HD replacement, 6 indexed HD replacement); the textured program runs only those.
    i32 tb_paths = 0;
    // The batch's texture source: a replacement texture, or a texture bank (its palette live or its own).
    GLuint tb_hd_tex = 0;
    GLuint tb_bank_tex = 0;
    i32 tb_bank_live_clut = 0;
    // The screen box of the batch's triangles (VRAM pixels, inclusive).
    i32 tb_box[4] = {};
    u64 batch_total = 0;
    u64 batch_reason[8]{};  // texture source, class, mask set, filter, gate, window, full, depth
    i32 twin_batching = 0;
};

// VRAM coherence: the upload queue, the dirty areas, the ring (gl_coherence.h).
struct GlCoherenceState {
    i32 up_rects[kGlUploadQueueMax][4]{};  // x0, y0, x1, y1 inclusive: the CPU mirror is newer there
    i32 up_nrects = 0;
    i32 gpu_dirty = 0;        // the card holds writes the CPU mirror lacks
    GlRect cpu_dirty = {};    // where the mirror is older; not valid with g_gl.coh.gpu_dirty set: all of VRAM
    GlRect pack_dirty = {};   // where the native card copy is older than its source
    i32 stencil_valid = 1;    // stencil bit 0 of the surface matches the mask bits
    u64 present_dirty[32]{};  // row r: lines 16r..16r+15; bit b: columns 16b..16b+15
    GlRect d24_skip_fb = {};  // scanout bands of a 24-bit display kept off the card
    GlCohEntry coh_ring[kGlCohRingSize]{};
    u64 coh_seq = 0;  // events ever written; event n is entry n mod the ring size
    // Upload diagnostics (only while PSX_RUNTIME_PERF_DIAG is on): flushes, rectangles, pixels, and the
    // conversion, texture-upload and draw times in nanoseconds.
    u64 rt_up_diag[6]{};
    // Present probe counters.
    u64 probe_skip = 0;
    u64 probe_swap = 0;
    u64 probe_dirty_marks = 0;
    i32 force_present_remaining = 0;
    unsigned raw_pbo = 0;  // pixel-unpack buffer of the buffered refresh (PSX_GL_PBO_UPLOAD)
};

// Precise-geometry depth (gl_depth.h).
struct GlDepthState {
    i32 pgxp_cpersp = 0;
    i32 depth_need_clear = 0;
    i32 depth_need_reason = GL_DEPTH_CONFIG;
    i32 depth_used = 0;
};

// The reports' counters and the widescreen ablation switch (gl_diag.h).
struct GlDiagState {
    i32 ws_ablate = 0;
    u64 scene_prims = 0;
    u64 scene_prims_tex = 0;
};

// Dynamic resolution (gl_dynres.h).
struct GlDynresState {
    i32 dyn_on = 0;
    i32 alloc_scale = 0;
    i32 dyn_pending = 0;
    // The ticks of the last swap while dynamic resolution runs; an interpolated present zeroes it first, so
    // that it can leave its own swap out of its cost.
    u64 dyn_last_swap_ticks = 0;
};

// Frame generation and reprojection (gl_fg.h).
struct GlFgState {
    GlFgShared shared{};
    GlFgFitScratch fg_fit{};
    // The back end a generated frame is drawn through: the OpenGL one, or a test's recorder.
    const GrBackend* fg_draw = &GL_BACKEND;
    // Objects-only mode of the replay: set while reprojection drew the current generated frame.
    i32 fg_replay_objects_only = 0;
    // Moved-element flags of reprojection (one per triangle of the frame drawn), or null.
    const u8* fg_moved = nullptr;
    u32 fg_moved_n = 0;
    GlRpSources rp_sources = {};
    GlRpCopies rp_ls = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {-1, -1}, 0};
    GlFgHeld fg_held{};
    // While set, the present path's burst screenshots mark their frames "g" (generated) instead of "r".
    i32 fg_presenting_generated = 0;
    GlFgSurfaces fg_surf{};
    // Recorded frames waiting behind the one being replayed (the ring's count; tests replace it).
    s64 (*fg_frames_waiting)() = rt_frames_ahead;
};

// The high-resolution window and the primitive queue (gl_hiwin.h).
struct GlHiwinState {
    u8 hiw = 0;     // the window is on (chosen once at set-up)
    i32 hiw_n = 0;  // tiles, 0..4
    HiwTile hiw_t[4] = {};
    u32 hiw_grows = 0;
    i32 hiw_last_x0 = 0;
    i32 hiw_last_x1 = 0;  // the span the last VRAM present asked for
    // The u_shift of draws into tiles and wide surfaces: 0.5 / g_gl.scale.out.
    float shift_hi = 0.5f;
    u64 hq_flushes = 0;
    u8 hq_depth_cur = 0;
};

// Post effects (gl_postfx.h).
struct GlPostfxState {
    u64 bloom_passes = 0;
};

// The present settings, the last present and the held picture (gl_present_draw.h).
struct GlPresentState {
    i32 aspect_num = 4;
    i32 aspect_den = 3;
    float present_gamma = 1.0f;
    i32 scanline_on = 0;
    float scanline_strength = 0.5f;
    i32 fmv_filter_cfg = 0;  // 0 nearest, 1 bilinear, 2 sharp bilinear, 3 bicubic
    i32 fmv_chroma = 0;
    i32 present_d24 = 0;
    u64 fmv_chroma_frames = 0;
    GLuint bezel_tex = 0;
    i32 last_present_path = -1;  // -1 none, 0 VRAM, 1 wide surface, 2 CPU image, 3 blank, 4 interpolated
    i32 last_dx = 0;
    i32 last_dy = 0;
    i32 last_dw = 0;
    i32 last_dh = 0;
    // 0 none, 1 a copy of the window's picture, 2 a copy of the native source, 3 a copy of the native source
    // at the scale it was drawn at (shown again exactly as its present drew it), 4 the CPU image that the
    // last present uploaded (drawn again from its texture).
    i32 hold_kind = 0;
    // How a held native source is shown: at 4:3 and with the window filter; kind 3 also keeps its scale.
    i32 hold_force_4_3 = 0;
    i32 hold_linear = 0;
    i32 hold_scale = 1;
    // How many times a present cleared the window to black around its picture (read by tests).
    u64 present_window_clears = 0;
};

// The present thread (gl_present_thread.h).
struct GlPresentThreadState {
    i32 pt_on = 0;
    // The slots' colour format: RGBA8, or RGB8 when the window has no alpha (chosen at each start).
    GLenum pt_format = GL_RGBA8;
};

// The render thread: its switch, mirrors and replay state (gl_rt.h).
struct GlRenderThreadState {
    u8 rth_on = 0;
    u16* rth_vram_pub = nullptr;  // the GPU's own array: bound while direct and after stop
    i32 rth_a0_open = 0;          // an upload window is open (the GPU streams a CPU-to-VRAM transfer)
    i32 rthm_scale = 1;
    i32 rthm_wide_w = 0;
    i32 rthm_cur = 0;
    i32 rthm_base[4] = {-1, -1, -1, -1};
    i32 rthe_flat_bd = -1;
    i32 rthe_vp_w = -1;
    i32 rthe_bg_full = -1;  // last widescreen state sent; -1 none
    u64 rth_presents = 0;
    i32 rthx_prim = 0;
    i32 rthx_tagged = 0;
    i32 rthx_backdrop = 0;  // from a draw command's flags
    i32 rths_flat_bd = 0;
    i32 rths_vp_w = 0;
    i32 rths_bg_full = 0;  // from command 33
    RthOverlay rth_ov = {};
    // Presents the replay dropped as stale: counted by the render thread, read by the report.
    std::atomic<u64> rth_presents_stale{0};
    i32 dyn_rth_disp[5] = {};  // display disabled, x, y, width, height
    i32 dyn_rth_disp_valid = 0;
    // Cost measurement is wanted (set from the emulation thread, read by the render thread).
    std::atomic<i32> rthf_want{0};
    // Nanoseconds the render thread spent in swaps (left out of its measured cost).
    u64 rthf_swap_ns = 0;
};

// The surface allocation (gl_surfaces.h).
struct GlSurfaceAllocState {
    int (*hr_alloc_surface)(int scale) = ::hr_alloc_surface;
};

// The mask-bit stencils (gl_stencil.h).
struct GlStencilState {
    // Where the VRAM surface's (and the tiles') stencil may be stale at output scales above 1 (VRAM pixels,
    // inclusive); grown by every drawn primitive's clipped box.
    GlRect stencil_stale = {};
    // Per wide slot, wide-local native pixels, half-open; empty when x0 >= x1 or y0 >= y1.
    i32 wst_x0[4] = {};
    i32 wst_y0[4] = {};
    i32 wst_x1[4] = {};
    i32 wst_y1[4] = {};
};

// The wide surfaces and the backdrop guard (gl_wide.h).
struct GlWideState {
    i32 wide_w = 0;    // width of every wide surface in native pixels; 0: no wide rendering
    i32 wide_off = 0;  // the margin on each side: the 4:3 area is columns [off, w - off)
    // The view: a shift of the picture inside the surface and columns at each edge that draws never touch;
    // all 0 while it is off.
    i32 view_enabled = 0;
    i32 view_shift = 0;
    i32 view_pad_left = 0;
    i32 view_pad_right = 0;
    GLuint wide_cur = 0;    // framebuffer of the current wide target, 0 for none
    i32 wide_cur_base = 0;  // the base that selected it
    // Four slots; a framebuffer of 0 marks a free slot.
    GLuint wide_fbo[kWideSlots] = {};
    GLuint wide_tex[kWideSlots] = {};
    GLuint wide_rb[kWideSlots] = {};
    i32 wide_base[kWideSlots] = {-1, -1, -1, -1};  // -1 after freeing
    i32 wide_as[kWideSlots] = {};                  // output scale at allocation; 0 after freeing
    i32 wide_fast = 1;                             // the wide fast path (initially 1)
    // Bit 0: the batch being drawn stays out of the wide surface (a full-width rectangle draws its own band).
    i32 wide_suppress = 0;
    // The backdrop guard's counts of the frame being drawn: wide draws that took a backdrop stretch and
    // primitives drawn. The frame-boundary step publishes them with the wide state and starts them again.
    u64 bdg_applied = 0;
    u64 bdg_prims = 0;
    GlBackdropFrame bdg{0, 0, -999999, 0, 0, 0, 0};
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
    GlBatchState batch;
    GlCoherenceState coh;
    GlDepthState depth;
    GlDiagState diag;
    GlDynresState dynres;
    GlFgState fg;
    GlHiwinState hiwin;
    GlPostfxState postfx;
    GlPresentState present;
    GlPresentThreadState present_thread;
    GlRenderThreadState rt;
    GlSurfaceAllocState surface_alloc;
    GlStencilState stencil;
    GlWideState wide;
};

// The one instance, defined in gl_state.cpp.
extern GlState g_gl;

// The drawing state as a GPU reset leaves it: what the software renderer's init gives its own.
void gl_reset_draw_state();
