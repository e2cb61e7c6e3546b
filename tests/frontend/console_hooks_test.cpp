// The front end's entries in the tables of the layers below it, as the session build fills them.
#include <gtest/gtest.h>

#include "frontend/present/present_shot.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/console_hooks.h"
#include "frontend/pump/display_cadence.h"
#include "gpu/gr_backend.h"
#include "gpu/renderer_diag.h"
#include "gpu/renderer_present.h"
#include "netplay/netplay_host.h"
#include "support/gl_test_context.h"
#include "support/gpu_scene.h"
#include "support/temp_dir.h"

TEST(ConsoleHooks, NetplaysPresentRulesAskTheFrontEndWhoPresentsAndAtWhatPeriod)
{
    const i32 saved_gl = video_state().gl_active, saved_vk = video_state().vk_active;
    const double saved_period = g_frame_period_ms;
    netplay_set_host(nullptr);
    EXPECT_EQ(netplay_host_frame_period_ms(), 0.0) << "an empty table answers 0";
    frontend_register_console_hooks();
    struct {
        i32 gl, vk;
        int presenter;
    } cases[] = {{0, 0, NETPLAY_PRESENTER_SOFTWARE}, {1, 0, NETPLAY_PRESENTER_GL}, {0, 1, NETPLAY_PRESENTER_VULKAN}};
    for (auto c : cases) {
        video_state().gl_active = c.gl;
        video_state().vk_active = c.vk;
        EXPECT_EQ(netplay_host_presenter(), c.presenter) << c.gl << c.vk;
    }
    g_frame_period_ms = 20.0;
    EXPECT_EQ(netplay_host_frame_period_ms(), 20.0);
    video_state().gl_active = saved_gl;
    video_state().vk_active = saved_vk;
    g_frame_period_ms = saved_period;
}

// The OpenGL presents leave a picture that did not change as the window shows it, but a screenshot the
// debug server waits for is taken all the same: the table's "needs a present" entry says so.
TEST(ConsoleHooks, AnOpenGLPresentOfAnUnchangedPictureStillTakesAWaitingScreenshot)
{
    if (!gl_scene_start(1) || !gl_test_present_window(320, 240))
        GTEST_SKIP() << "no OpenGL 3.3 core context or window";
    frontend_register_console_hooks();
    TempDir dir;
    present_shot_set_folder(dir.path().c_str());
    g_renderer_present->set_display_aspect(4, 3);
    gr_fill_rect(0, 0, 320, 240, 0x1084);
    for (int i = 0; i < 10; ++i)  // past the presents that draw after the context's start whatever they show
        g_renderer_present->present_vram(0, 0, 320, 240, 0, 0);
    const u64 swaps = g_renderer_diag->pres_total();
    g_renderer_present->present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(g_renderer_diag->pres_total(), swaps) << "the same picture is not drawn again";
    const u32 seq = present_shot_seq();
    ASSERT_EQ(present_shot_request("same.png"), 1);
    g_renderer_present->present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(present_shot_seq(), seq + 1) << "the waiting screenshot was taken";
    EXPECT_EQ(present_shot_ok(), 1);
    present_shot_set_folder(nullptr);
    gl_test_present_window_done();
    gl_test_stop();
    gpu_scene_reset();
}
