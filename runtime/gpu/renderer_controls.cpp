// The renderer's control tables, one a concern (renderer_present.h, ...): empty until the renderer fills
// them at registration.
#include "gpu/renderer_coherence.h"
#include "gpu/renderer_diag.h"
#include "gpu/renderer_dynres.h"
#include "gpu/renderer_look.h"
#include "gpu/renderer_pacing.h"
#include "gpu/renderer_passes.h"
#include "gpu/renderer_present.h"
#include "gpu/renderer_stereo.h"

const RendererPresent* g_renderer_present = nullptr;
const RendererLook* g_renderer_look = nullptr;
const RendererPacing* g_renderer_pacing = nullptr;
const RendererDynres* g_renderer_dynres = nullptr;
const RendererCoherence* g_renderer_coherence = nullptr;
const RendererPasses* g_renderer_passes = nullptr;
const RendererStereo* g_renderer_stereo = nullptr;
const RendererDiag* g_renderer_diag = nullptr;
