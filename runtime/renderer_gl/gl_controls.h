// The OpenGL renderer's registration: it registers this build's renderers with the GPU's back-end table and
// fills the renderer's control tables, one a concern (gpu/renderer_present.h, renderer_look.h,
// renderer_pacing.h, renderer_dynres.h, renderer_coherence.h, renderer_passes.h, renderer_stereo.h,
// renderer_diag.h), through which start-up, the front end, frame generation, netplay and the debug server
// reach it. A caller includes the header of the concern it calls and calls `g_renderer_present->slot(...)`;
// it never names the renderer's functions, as the GPU never names a back end.
#pragma once

#include "gpu/renderer_coherence.h"
#include "gpu/renderer_diag.h"
#include "gpu/renderer_dynres.h"
#include "gpu/renderer_look.h"
#include "gpu/renderer_pacing.h"
#include "gpu/renderer_passes.h"
#include "gpu/renderer_present.h"
#include "gpu/renderer_stereo.h"

// The OpenGL renderer's tables, which gl_backend_register puts in the control pointers.
extern const RendererPresent GL_PRESENT_CONTROLS;
extern const RendererLook GL_LOOK_CONTROLS;
extern const RendererPacing GL_PACING_CONTROLS;
extern const RendererDynres GL_DYNRES_CONTROLS;
extern const RendererCoherence GL_COHERENCE_CONTROLS;
extern const RendererPasses GL_PASSES_CONTROLS;
extern const RendererStereo GL_STEREO_CONTROLS;
extern const RendererDiag GL_DIAG_CONTROLS;

// Registers this build's renderers with the GPU's back-end table (the software table, the GPU's default
// and fallback, and the OpenGL table's source) and fills the control tables. Start-up calls it before
// anything draws; registering again installs the same tables.
void gl_backend_register();
