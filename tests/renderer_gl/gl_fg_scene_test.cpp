// Frame generation sees the game's frames: tests/guest/fg_scene.c projects a textured mesh with RTPT,
// moves its camera a fixed step each real frame, flips every second VBlank and draws a HUD quad. With the
// OpenGL renderer, the render thread and frame generation on, the two frames captured last hold the
// mesh's triangles with their vertex identities (from the GPU's source notes) and the HUD without, and
// the camera fit between them finds the guest's step. With frame generation off the pictures are the
// same, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/frame_count.h"
#include "devices/gte_precision.h"
#include "framegen/console_hooks.h"
#include "framegen/fg_camera.h"
#include "gpu/gpu_display.h"
#include "renderer_gl/gl_fg.h"
#include "renderer_gl/gl_live.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_render_thread.h"
#include "renderer_gl/gl_rt.h"
#include "support/codegen_machine.h"
#include "support/gl_test_context.h"
#include "support/gpu_scene.h"
#include "support/guest_image.h"

namespace KV_TEST_FILE {

constexpr int kRealFrames = 4;
constexpr double kStep = 6.0;  // the guest's camera_step

struct SceneRun {
    std::vector<u16> buffers;  // both display buffers as the card holds them
    u32 mesh_with_ids = 0, mesh_without = 0, flat_without = 0, flat_with = 0;
    int fit = -1;
    FgFit result{};
};

// One VBlank: the frame counter the GTE's source table stamps with, then the present of what the GPU shows.
void vblank()
{
    frame_count_advance();
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    gl_renderer_present_vram(info.x, info.y, 320, 240, 0, 0);
    gl_renderer_render_thread_frame_boundary();
}

SceneRun run_scene(bool frame_generation)
{
    SceneRun run;
    CodegenMachine m("fg_scene");
    guest_image_mark_as_code(m.image);
    framegen_register_console_hooks();
    EXPECT_TRUE(gl_scene_start(1));
    EXPECT_NE(gl_test_present_window(320, 240), nullptr);
    EXPECT_EQ(gl_renderer_render_thread_start(2), 1);
    gl_renderer_set_frame_generation_method(0);
    gl_renderer_set_frame_generation(frame_generation ? 1 : 0);
    gl_renderer_render_thread_frame_boundary();
    for (int f = 0; f < kRealFrames; ++f) {
        m.call(m.sym("main"));
        vblank();  // the last frame still shown
        m.call(m.sym("flip"));
        vblank();
    }
    EXPECT_EQ(m.read32(m.sym("triangles_drawn")), 40u);
    rt_drain();
    gl_renderer_render_thread_sync("inspect");
    run.buffers = gl_peek_region(0, 0, 320, 496);
    if (frame_generation) {
        const FgFrame* older = gl_fg_older();
        const FgFrame* newer = gl_fg_newer();
        EXPECT_TRUE(older->valid && newer->valid);
        for (u32 i = 0; i < newer->prims.count; ++i) {
            const FgPrim& p = newer->prims.items[i];
            const bool mesh = p.sy[0] > 20.0f;  // the HUD sits in the top rows
            const int ids = (p.id[0] != 0) + (p.id[1] != 0) + (p.id[2] != 0);
            if (mesh)
                ++(ids == 3 ? run.mesh_with_ids : run.mesh_without);
            else
                ++(ids == 0 ? run.flat_without : run.flat_with);
        }
        FgCamParams params;
        fg_cam_defaults(&params);
        std::vector<FgVertexClass> classes(3 * newer->prims.count + 1);
        run.fit = fg_cam_fit(&older->prims, &newer->prims, &params, &run.result, classes.data());
    }
    gl_renderer_render_thread_stop();
    gl_test_present_window_done();
    gl_test_stop();
    gpu_scene_reset();
    gte_fg_source_set(0);
    return run;
}

TEST(GlFgScene, CapturedFramesHoldTheMeshWithItsSourcesAndTheFitFindsTheCameraStep)
{
    const SceneRun on = run_scene(true);
    EXPECT_EQ(on.mesh_with_ids, 40u);
    EXPECT_EQ(on.mesh_without, 0u);
    EXPECT_EQ(on.flat_without, 2u) << "the HUD quad's two triangles";
    EXPECT_EQ(on.flat_with, 0u);
    ASSERT_EQ(on.fit, 1) << on.result.reason;
    ASSERT_EQ(on.result.views, 1u);
    const FgFitView& v = on.result.view[0];
    // The bound: the projection's integer screen words leave the GTE's own view positions exact, so the
    // motion is the step to within a hundredth of a unit and a ten-thousandth of a radian.
    EXPECT_NEAR(2 * std::acos(std::min(std::fabs(v.q[0]), 1.0)), 0.0, 1e-4);
    EXPECT_NEAR(v.t[0], 0.0, 0.01);
    EXPECT_NEAR(v.t[1], 0.0, 0.01);
    EXPECT_NEAR(v.t[2], -kStep, 0.01) << "the camera moved forward: the mesh came nearer";

    const SceneRun off = run_scene(false);
    EXPECT_EQ(off.buffers, on.buffers) << "frame generation changes no picture";
}

}  // namespace KV_TEST_FILE
