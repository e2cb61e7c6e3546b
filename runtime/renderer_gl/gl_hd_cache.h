// The textured draw's side of replacement textures and texture banks: the GL textures cached for HD
// replacement images, and the bank the next draws sample instead of VRAM.
#pragma once

#include "hd_textures/hd_draw_query.h"
#include "psx_types.h"
#include "renderer_gl/gl_api.h"

// Bytes the GL cache of replacement textures may hold: PSX_HD_GL_CACHE_MIB (64 to 16,384 MiB), read once;
// 2 GiB when unset.
u64 hd_gl_cache_budget();
// The budget a given PSX_HD_GL_CACHE_MIB text gives (null: unset).
u64 hd_gl_cache_budget_for(const char* text);
// The GL texture of an acquired replacement: a cache hit, or the image's pixels uploaded and cached. 0 when
// it cannot be cached; the draw then samples VRAM.
GLuint gl_hd_texture_for(const GpuHdTextureImage& image);

// The bank texture the textured draw samples, 0 for none, and whether its palette comes from live VRAM.
GLuint gl_selected_bank_texture();
int gl_selected_bank_live_clut();
// Deletes the bank textures (GL teardown).
void gl_hd_banks_free();

// Fills or empties the texture-pack session's table of renderer calls.
void gl_hd_install_session_ops(int on);
