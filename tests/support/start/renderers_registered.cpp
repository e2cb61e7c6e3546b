// Compiled into every test, benchmark and fuzz program (not into the support library, whose objects join a
// link only when named): before main, the renderers are registered with the GPU's back-end table, as the
// program's start-up registers them. The GPU sits below the renderers and cannot name them itself.
#include "renderer_gl/gl_controls.h"

namespace {
const bool s_renderers_registered = (gl_backend_register(), true);
}  // namespace
