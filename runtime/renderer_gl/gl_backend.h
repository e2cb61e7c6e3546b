// The OpenGL renderer's back-end tables: GL_RT_BACKEND while its render thread records, else GL_BACKEND.
#pragma once

#include "gpu/gr_backend.h"

const GrBackend* gl_backend_get();
