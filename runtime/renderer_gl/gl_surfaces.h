// The builders of the renderer's GL objects (textures, framebuffers, programs), the growth of staging
// textures, the allocation of the high-resolution surface and the refresh of its mask-bit stencil.
// Only the renderer's own files include this header.
#pragma once

#include "psx_types.h"
#include "renderer_gl/gl_api.h"
#include "renderer_gl/gl_state.h"

// A 2D texture with nearest filters and clamp-to-edge wrap, level 0 allocated without data; left bound.
GLuint make_tex(GLenum internal_format, int width, int height, GLenum format, GLenum type);
// How many textures make_tex has made.
u64 gl_textures_made();
// A colour surface: make_tex with 8-bit channels stored in the window's byte order (an unsized format
// and BGRA pixels let the driver take it). A software rasteriser draws a picture from a surface of that
// order onto the window by its plain copy path and converts every pixel from any other; the surfaces
// that copy between each other share it so that their copies stay copies.
GLuint make_colour_tex(int width, int height);
// The bound texture's level 0 given a colour surface's storage at a new size, without data.
void colour_tex_image(int width, int height);
// Colour attachment 0 and, when given, the depth-stencil renderbuffer; 1 when complete, else a line and
// 0. The framebuffer is left unbound.
int make_fbo(GLuint* fbo, GLuint colour, GLuint renderbuffer);
// Compiles and links; dual_source binds "frag" and "blend_factor" to colour 0, indices 0 and 1.
GLuint build_program_ex(const char* vertex, const char* fragment, int dual_source);
// The sampling paths of textured vertices: a batch's paths pick the variant of the textured program that
// draws it.
enum : int {
    GL_TEX_PATH_NEAREST = 1,
    GL_TEX_PATH_BILINEAR = 2,
    GL_TEX_PATH_STABLE = 4,
    GL_TEX_PATH_XBR = 8,
    GL_TEX_PATH_LOD = 16,
    GL_TEX_PATH_HD = 32,
    GL_TEX_PATH_HD_INDEXED = 64,
    GL_TEX_PATHS_ALL = 127,
};
// The variant for a set of paths, compiled on first use; the full program (g_gl.programs.tex) when that fails.
const GlTexProgram* gl_tex_program_for(int paths);
// Sets an int uniform in every compiled variant of the textured program, keeping the program that was
// current.
void gl_tex_programs_set_int(const char* name, int value);
void gl_tex_programs_set_float(const char* name, float value);
// Deletes a framebuffer, texture or renderbuffer when there is one and leaves the name 0.
void gl_delete_fbo(GLuint* fbo);
void gl_delete_tex(GLuint* tex);
void gl_delete_rb(GLuint* rb);
// Grows a colour staging texture to at least the needed size (contents lost); 0, with a line printed
// once per flag, when the GPU limit or the driver refuses.
int stage_tex_grow(GLuint texture, i32* width, i32* height, int need_w, int need_h, const char* name,
                   int* refused_logged);
// Stencil bit 0 of the surface made equal to its alpha again (after draws that could not keep it).
void rebuild_mask_stencils();
// The surface allocation at one scale: colour texture, copy scratch, depth-stencil renderbuffer and
// framebuffers; 1 on success, else nothing is left allocated. Set-up calls it through the pointer,
// one scale lower after each failure.
int hr_alloc_surface(int scale);
