// The GLSL 330 sources of the six programs that draw into and read from the VRAM surfaces, and of the
// program that presents the picture:
//   geometry     untextured triangles, rectangles and lines (GeoVertex)
//   textured     textured primitives: texels through pages and CLUTs, texture window, filters, HD
//                replacements, modulation, semi-transparency passes, mask bit (TexVertex); its second
//                output is the destination factor of dual-source blending
//   blit         exact texel copies into the full-VRAM surface, split by the source's mask bit
//   blit_hi      the same with a moved x mapping, for a surface whose left edge is not VRAM x 0
//   pack         high-resolution pixels back to native 16-bit VRAM words
//   stencil      stencil wherever a source texel's mask bit is set
//   present      the picture into the window
// Positions are native VRAM pixels; the programs map them onto the bound surface with u_shift, u_xoff and
// u_xhalf. A 15-bit word has red in bits 0-4, green 5-9, blue 10-14 and the mask bit 15.
#pragma once

#include <string>

extern const char* const k_gl_geo_vs;
extern const char* const k_gl_geo_fs;
extern const char* const k_gl_tex_vs;
// The textured program's fragment stage compiled for the sampling paths in `paths` (the bits of
// GlTexPath); the other paths are left out.
std::string gl_tex_fs_source(int paths);
extern const char* const k_gl_blit_vs;
extern const char* const k_gl_blit_hi_vs;
extern const char* const k_gl_blit_fs;
extern const char* const k_gl_fullscreen_vs;  // the pack and stencil programs' vertex stage
extern const char* const k_gl_pack_fs;
extern const char* const k_gl_stencil_fs;
// The feedback program: a rectangle of one wide surface drawn into another as 15-bit texels, modulated.
extern const char* const k_gl_feedback_vs;
extern const char* const k_gl_feedback_fs;
// The present program: a texture rectangle into the window viewport with filters, chroma, scanlines, gamma.
extern const char* const k_gl_present_vs;
// The vertices of the present program's draw: glDrawArrays(GL_TRIANGLES, 0, kGlPresentVertices).
constexpr int kGlPresentVertices = 6;
// The fragment stage with the filter (0 none, 1 sharp bilinear, 2 bicubic, 3 area) and the chroma step
// fixed and the scanlines and the gamma left out where 0 (else as their uniforms say); for a negative
// `sharp`, the one that takes every step from its uniforms.
std::string gl_present_fs_source(int sharp, int chroma, int scanline, int gamma);
