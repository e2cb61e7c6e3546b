#include "renderer_gl/gl_backend.h"

// Stand-in until the OpenGL renderer lands: there is no OpenGL table yet, so a request for it falls
// back to the software renderer.
const GrBackend* gl_backend_get() { return nullptr; }
