// The front end's entries in the tables of the layers below it, as the session build fills them.
#include <gtest/gtest.h>

#include "frontend/present/video_state.h"
#include "frontend/pump/console_hooks.h"
#include "frontend/pump/display_cadence.h"
#include "netplay/netplay_host.h"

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
