// The OpenGL renderer's back-end tables: GL_RT_BACKEND while its render thread records, else GL_BACKEND.
#pragma once

#include "gpu/gr_backend.h"

const GrBackend* gl_backend_get();

// After a save-state load: VRAM staged again, the next present redrawn, the post-load present probe reset.
void gl_renderer_restage_vram_after_savestate();
void gl_renderer_invalidate_present();
void gl_renderer_present_probe_reset();
