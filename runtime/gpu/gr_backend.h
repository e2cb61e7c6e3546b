// The renderer back-end interface. The GPU emulation never calls a renderer directly: every state change,
// draw, VRAM transfer, display conversion and wide-surface request goes through the gr_ operations below,
// which call the active back-end table and keep the HD-texture service told of what was drawn, written,
// copied or uploaded.
//
// Order of use: start-up registers the back ends (gr_set_software_backend, gr_set_opengl_backend) first of
// all; the session picks one with gr_set_backend before the GPU is initialised; the GPU reset calls gr_init
// with the GPU's VRAM; then gr_set_scale and gr_set_texture_filter. Every gr_ operation runs on the
// emulation thread and reads the active table afresh.
//
// Units, for every slot:
// - Arguments are 32-bit integers unless the type says otherwise.
// - A u16 colour is a 15-bit VRAM colour: bits 0-4 red, 5-9 green, 10-14 blue, bit 15 the mask bit.
// - A 24-bit colour (shaded textured triangles) is 0x00BBGGRR, as the GPU commands carry it.
// - Coordinates of draws are VRAM pixels with the drawing offset already added; fill, copy and transfer
//   coordinates are absolute VRAM positions (they wrap at 1024 columns and 512 rows).
// - The texture page is the low nine bits of the texture-page attribute: bits 0-3 page x in units of 64,
//   bit 4 page y (0 or 256), bits 5-6 blend mode, bits 7-8 colour depth (0 4-bit CLUT, 1 8-bit CLUT,
//   2 or 3 direct 15-bit). CLUT x is in pixels (a multiple of 16), CLUT y in rows.
// - Rectangles passed in or out are packed: w pixels a row, rows one after another. 32-bit output pixels
//   are 0xAARRGGBB with alpha 0xFF; `pitch` is the distance between output rows in bytes.
#pragma once

#include "psx_types.h"

struct GteFgSource;

// A vertex of a projected triangle (slot 53): X and Y are the native VRAM position, drawing offset
// included, times the weight W; texture coordinates in texels, fractions allowed.
struct GrProjectedVertex {
    double x, y, w;  // homogeneous position
    double u, v;     // texels
    double r, g, b;  // 0..1
};
static_assert(sizeof(GrProjectedVertex) == 64, "a projected vertex is eight doubles");

// One back end: a name and 55 operations in a fixed slot order (the slot number is in each comment).
// Slots marked "optional" may be null; the gr_ layer checks those and only those.
struct GrBackend {
    const char* name;  // 0: "software", "opengl"

    // Set-up and per-primitive state.
    void (*init)(u16* vram);                                     // 1: bind to the 1024x512 VRAM array, reset draw state
    void (*set_scale)(int scale);                                // 2: internal scale (software 1-4, OpenGL 1-32)
    int (*scale)();                                              // 3
    void (*set_texture_filter)(int mode);                        // 4: 0 off; software: any non-zero is bilinear
    int (*texture_filter)();                                     // 5: the filter mode in force
    void (*set_semi_transparency)(int enabled, int mode);        // 6: mode 0-3
    void (*set_mask_bits)(int set_bit, int check_bit);           // 7: force bit 15 on write / skip if set
    void (*set_texture_window)(u32 word);                        // 8: GP0 E2 layout
    void (*set_color_modulation)(int r, int g, int b, int raw);  // 9: r, g, b 0-255; raw: no modulation
    // 10, optional: sub-pixel positions of the next triangle, 16.16 fixed point, vertex order as drawn.
    void (*set_precise_triangle)(int valid, i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2);
    // 11, optional: perspective weights of the next textured triangle.
    void (*set_perspective_triangle)(int valid, float q0, float q1, float q2);
    void (*set_dither)(int on);  // 12, optional

    // VRAM block operations: no drawing area, no blending.
    void (*fill_rect)(int x, int y, int w, int h, u16 colour);                    // 13: ignores the mask bits too
    void (*copy_rect)(int src_x, int src_y, int dst_x, int dst_y, int w, int h);  // 14

    // Triangles.
    void (*draw_flat_triangle)(int x0, int y0, int x1, int y1, int x2, int y2, u16 colour);  // 15
    void (*draw_gouraud_triangle)(int x0, int y0, u16 c0, int x1, int y1, u16 c1, int x2, int y2,
                                  u16 c2);  // 16
    void (*draw_textured_triangle)(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                   int u2, int v2, u16 clut_x, u16 clut_y, u16 page);  // 17
    void (*draw_shaded_textured_triangle)(int x0, int y0, int u0, int v0, u32 c0, int x1, int y1, int u1, int v1,
                                          u32 c1, int x2, int y2, int u2, int v2, u32 c2, u16 clut_x, u16 clut_y,
                                          u16 page, int raw);  // 18: 24-bit colours

    // Rectangles and lines.
    void (*draw_flat_rect)(int x, int y, int w, int h, u16 colour);  // 19
    void (*draw_textured_rect)(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                               int page);  // 20
    // 21: the texture rectangle (u0, v0) towards (u1, v1) stretched over the screen rectangle; u1 < u0 mirrors.
    void (*draw_textured_rect_scaled)(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                      int clut_y, int page);
    void (*draw_line)(int x0, int y0, int x1, int y1, u16 colour);             // 22
    void (*draw_shaded_line)(int x0, int y0, u16 c0, int x1, int y1, u16 c1);  // 23

    // Display output and VRAM access.
    int (*render_display)(u32* out, int pitch, int x, int y, int w, int h);        // 24: -> pixels written
    int (*render_display_hires)(u32* out, int pitch, int x, int y, int w, int h);  // 25: at internal scale
    void (*vram_write)(int x, int y, u16 value);                                   // 26
    u16 (*vram_read)(int x, int y);                                                // 27
    void (*vram_transfer_in)(int x, int y, int w, int h, const u16* pixels);       // 28
    void (*vram_transfer_out)(int x, int y, int w, int h, u16* out);               // 29

    // Drawing area (inclusive) and offset.
    void (*set_draw_area)(int x1, int y1, int x2, int y2);      // 30
    void (*get_draw_area)(i32* x1, i32* y1, i32* x2, i32* y2);  // 31
    void (*set_draw_offset)(int x, int y);                      // 32

    // Wide surfaces (all optional): framebuffers mirrored wider than 4:3 for widescreen output. A surface
    // is keyed by its base, the VRAM x of the framebuffer it mirrors.
    void (*wide_configure)(int width, int margin);                                     // 33: width 0 = off
    void (*wide_set_view)(int enabled, int shift, int left_pad, int right_pad);        // 34
    void (*wide_set_target)(int base);                                                 // 35
    void (*wide_disable_target)();                                                     // 36
    void (*wide_clear)(int base, int y, int h, u16 colour);                            // 37
    void (*wide_clear_margins)(int base, int y, int h, u16 colour, int sides);         // 38: bit 0 left, 1 right
    int (*render_wide_display)(u32* out, int pitch, int base, int y, int h);           // 39: -> pixels written
    int (*wide_dump_full)(u32* out, int capacity, i32* width, i32* height, int base);  // 40: capacity in pixels

    void (*set_depth_triangle)(int valid, float z0, float z1, float z2);  // 41, optional
    // 42, optional: an HD-texture event (GR_HD_*) kept in command order by a recording back end.
    void (*hd_texture_note)(u32 event, u32 a, u32 b, i32 c, u32 d, u32 e, u32 f);
    void (*vram_upload_open)(int open);  // 43, optional
    // 44, optional: a rectangle of another wide surface drawn into the selected one as textured pixels;
    // semi is the blend mode, or -1 for none.
    void (*wide_feedback_rect)(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g,
                               int b, int raw, int semi);

    // Features of the GPU commands that only some back ends have (all optional). An empty slot answers as
    // the software renderer does: no texture banks, no frame generation, no PGXP depth, no projected
    // triangles, nothing to hand over.
    int (*texture_banks_supported)();                // 45
    int (*select_texture_bank)(u32 bank);            // 46: 1 selected for the following draws; 0 deselects
    int (*select_texture_bank_live_clut)(u32 bank);  // 47: the same, with the live CLUT
    int (*frame_generation)();                       // 48: 1 while frame generation is on
    // 49: the next triangle's frame-generation sources, one a vertex, with the vertices' final positions.
    void (*fg_source)(const GteFgSource sources[3], const i32 xs[3], const i32 ys[3]);
    void (*note_wide_triangle_recovery)(int flag);  // 50: a triangle native-wide recovery may rescue
    int (*pgxp_render_wanted)();                    // 51: 1 when triangles are drawn with PGXP depth
    int (*projective_supported)();                  // 52: 1 when slot 53 can draw now
    // 53: a textured triangle of precise homogeneous vertices; semi is the blend mode, or -1 for none.
    int (*draw_projected_triangle)(const GrProjectedVertex triangle[3], u16 page, u16 clut_x, u16 clut_y, int raw,
                                   int semi, int perspective);
    // 54, optional: the GPU leaves this table for another kind: VRAM must be whole in the array the table
    // was bound to. 55, optional: the GPU came to this table from another kind: take that array's contents
    // and the drawing state over (gpu/draw_state.h).
    void (*leave)();
    void (*enter)();
};

static_assert(sizeof(GrBackend) == 56 * sizeof(void*), "the table is a name and 55 pointer-sized slots");

// HD-texture events of slot 42, with what a, b, c, d, e, f carry.
enum : u32 {
    GR_HD_OVERWRITE = 0,     // a VRAM rectangle was overwritten: x, y, w, h, 0, 0
    GR_HD_UPLOAD_DONE = 1,   // an upload into a rectangle finished: x, y, w, h, 0, 0
    GR_HD_UPLOAD_BEGIN = 2,  // an upload into a rectangle begins: x, y, w, h, 0, 0
    GR_HD_COPY_BEGIN = 3,    // a VRAM copy begins: dst x, dst y, w, h, src x, src y
    GR_HD_COPY_END = 4,      // the VRAM copy ended: all 0
};

// Back-end kinds.
enum : int { GR_SOFTWARE = 0, GR_OPENGL = 1, GR_VULKAN = 2 };

// The layer's state: plain globals of the emulation thread.
extern const GrBackend* g_b;     // the active table; the software one from its registration on
extern i32 g_effective;          // the active kind
extern u32 g_hd_texture_window;  // the last word given to gr_set_texture_window
extern i32 g_hd_semi;            // the enable given last to gr_set_semi_transparency
extern i32 g_hd_perspective;     // the next textured triangle has valid perspective weights

// Registration. The renderers sit above the GPU, which never names them: start-up registers the
// software table (the default, active from here on while software is the kind, and the fallback) and
// the OpenGL table source before it picks a back end. The Vulkan back end gives its source as frame
// generation starts. A kind without a source (null) has no table.
void gr_set_software_backend(const GrBackend* table);
void gr_set_opengl_backend(const GrBackend* (*get)());
void gr_set_vulkan_backend(const GrBackend* (*get)());

// Selection. Kind 1 asks the OpenGL source for its table and kind 2 the Vulkan one; when none is had,
// a fallback line goes to standard output and the software table stays. Other kinds select software.
// Changing kind calls the old table's leave slot first and the new table's enter slot last.
void gr_set_backend(int kind);
int gr_backend();  // the active kind
// With OpenGL active: fetch its table again (the render thread swaps the recording table in and out).
void gr_refresh_backend();
// Binds the HD-texture service and the active back end to `vram` and forgets the cached draw state.
// Without a registered software table there is nothing to draw with: it says so and ends the program.
void gr_init(u16* vram);

// Per-primitive state.
void gr_set_scale(int scale);
int gr_scale();
void gr_set_texture_filter(int mode);
int gr_texture_filter();
void gr_set_semi_transparency(int enabled, int mode);
void gr_set_mask_bits(int set_bit, int check_bit);
void gr_set_texture_window(u32 word);
void gr_set_color_modulation(int r, int g, int b, int raw);
void gr_set_precise_triangle(int valid, i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2);
void gr_set_perspective_triangle(int valid, float q0, float q1, float q2);
void gr_set_depth_triangle(int valid, float z0, float z1, float z2);
void gr_set_dither(int on);
void gr_set_draw_area(int x1, int y1, int x2, int y2);
void gr_get_draw_area(i32* x1, i32* y1, i32* x2, i32* y2);
void gr_set_draw_offset(int x, int y);

// Draws. Each invalidates HD-texture matches over what it may have covered.
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, u16 colour);
void gr_draw_gouraud_triangle(int x0, int y0, u16 c0, int x1, int y1, u16 c1, int x2, int y2, u16 c2);
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, u16 clut_x, u16 clut_y, u16 page);
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, u32 c0, int x1, int y1, int u1, int v1, u32 c1,
                                      int x2, int y2, int u2, int v2, u32 c2, u16 clut_x, u16 clut_y, u16 page,
                                      int raw);
void gr_draw_flat_rect(int x, int y, int w, int h, u16 colour);
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int page);
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                  int page);
void gr_draw_line(int x0, int y0, int x1, int y1, u16 colour);
void gr_draw_shaded_line(int x0, int y0, u16 c0, int x1, int y1, u16 c1);

// VRAM writes, uploads and reads.
void gr_fill_rect(int x, int y, int w, int h, u16 colour);
void gr_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gr_vram_write(int x, int y, u16 value);
u16 gr_vram_read(int x, int y);
// A CPU-to-VRAM transfer: begin when the command starts (the words then stream into the GPU's own VRAM),
// commit with the finished rectangle read back out of it; set_open(0) closes a cancelled one.
void gr_vram_upload_begin(int x, int y, int w, int h);
void gr_vram_upload_commit(int x, int y, int w, int h, const u16* pixels);
void gr_vram_upload_set_open(int open);
// The commit without the open/close bracket (a save state restoring VRAM).
void gr_vram_transfer_in(int x, int y, int w, int h, const u16* pixels);
void gr_vram_transfer_out(int x, int y, int w, int h, u16* out);

// Display output.
int gr_render_display(u32* out, int pitch, int x, int y, int w, int h);
int gr_render_display_hires(u32* out, int pitch, int x, int y, int w, int h);

// Wide surfaces; each does nothing (or returns 0) when the active table leaves its slot empty.
int gr_wide_supported();  // 1 when the table can show a wide surface (slot 39)
void gr_wide_configure(int width, int margin);
void gr_wide_set_view(int enabled, int shift, int left_pad, int right_pad);
void gr_wide_set_target(int base);
void gr_wide_disable_target();
void gr_wide_clear(int base, int y, int h, u16 colour);
void gr_wide_clear_margins(int base, int y, int h, u16 colour, int sides);
int gr_render_wide_display(u32* out, int pitch, int base, int y, int h);
int gr_wide_dump_full(u32* out, int capacity, i32* width, i32* height, int base);
void gr_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g, int b,
                           int raw, int semi);

// The optional features of slots 45-53; each answers as the software renderer does (0, or nothing)
// when the active table leaves its slot empty.
int gr_texture_banks_supported();
int gr_select_texture_bank(u32 bank);
int gr_select_texture_bank_live_clut(u32 bank);
int gr_frame_generation();
void gr_fg_source(const GteFgSource sources[3], const i32 xs[3], const i32 ys[3]);
void gr_note_wide_triangle_recovery(int flag);
int gr_pgxp_render_wanted();
int gr_projective_supported();
int gr_draw_projected_triangle(const GrProjectedVertex triangle[3], u16 page, u16 clut_x, u16 clut_y, int raw, int semi,
                               int perspective);
