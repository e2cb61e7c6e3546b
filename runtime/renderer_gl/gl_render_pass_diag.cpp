// Stand-in until render passes and stereo pairs land: no pass or pair ever runs, so the reports are zero
// and there are no images or captures. The forced refusal and the dump's folder are kept, and while the
// refusal is on the status answers "blocked", so a client sees the switch take effect.
#include "renderer_gl/gl_render_pass_diag.h"

#include <string>

namespace {

int s_force_refuse = 0;
std::string s_stereo_dump_folder;
int s_stereo_dump_left = 0;

}  // namespace

u64 gl_renderer_pass_diag(GlPassGenerationDiag* out)
{
    if (out)
        *out = GlPassGenerationDiag{};
    return 0;
}

void gl_renderer_pass_plan_diag(GlPassPlanDiag* out)
{
    if (out)
        *out = GlPassPlanDiag{};
}

int gl_renderer_pass_force_refuse(int on) { return s_force_refuse = on ? 1 : 0; }
int gl_renderer_pass_forced_refusal() { return s_force_refuse; }

int gl_renderer_pass_image_textures(u64* bytes)
{
    if (bytes)
        *bytes = 0;
    return 0;
}

u64 gl_renderer_pass_journaled() { return 0; }
u64 gl_renderer_pass_backups_reused() { return 0; }

void gl_renderer_stereo_diag(GlStereoPublished* out)
{
    if (out)
        *out = GlStereoPublished{};
}

unsigned gl_renderer_stereo_capture_records(GlStereoCapture*, unsigned) { return 0; }

int gl_renderer_stereo_dump_arm(const char* folder, int count)
{
    if (!folder || !folder[0] || count <= 0) {
        s_stereo_dump_folder.clear();
        return s_stereo_dump_left = 0;
    }
    s_stereo_dump_folder = std::string(folder).substr(0, 399);
    return s_stereo_dump_left = count < kGlStereoDumpMax ? count : kGlStereoDumpMax;
}

int psx_mod_render_pass_status() { return s_force_refuse ? 4 : 0; }
int psx_mod_render_local_view_status() { return s_force_refuse ? 4 : 0; }
int psx_mod_render_stereo_status() { return s_force_refuse ? 4 : 0; }
