#include "renderer_gl/gl_render_pass.h"

// Stand-in until the planning of interpolator passes lands: it schedules when each in-between image of a
// generation is due, so until then none is due here and interpolation shows its own blended presents. No
// plan is ever made either, so the admission record stays zero.
void gl_renderer_pass_service_presents() {}

void gl_renderer_pass_plan_diag(RenderPassPlanDiag* out)
{
    if (out)
        *out = RenderPassPlanDiag{};
}
