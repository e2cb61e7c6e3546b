// The Vulkan renderer's interface with its empty back end: no context, no table, nothing presented, and
// the GPU's selection falls back to software.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framegen/console_hooks.h"
#include "framegen/vk_backend.h"
#include "gpu/gr_backend.h"

namespace KV_TEST_FILE {

// Calls the renderer's interface directly and then through the GPU's back-end selection, to show
// that callers get zeros and a null table instead of a failure.
TEST(VulkanInterface, HasNoContextNoTableAndPresentsNothing)
{
    EXPECT_EQ(vk_renderer_init_context(), 0);
    EXPECT_EQ(vk_backend_get(), nullptr);
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 0);
    EXPECT_EQ(vk_renderer_present_wide(0, 0, 240, 0), 0);
    vk_renderer_set_present_mode(1);
    vk_renderer_set_display_aspect(16.0 / 9);
    vk_renderer_sync_cpu();
    vk_renderer_restage_vram_after_savestate();
    vk_renderer_shutdown();

    // The empty list needs three bytes with its terminator, so a size of 2 writes nothing, and a
    // size of 3 returns 2, the length without the terminator.
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(vk_perf_json(buffer, 2, 60), 0);
    EXPECT_EQ(buffer[0], 'x') << "a buffer too small is left alone";
    EXPECT_EQ(vk_perf_json(buffer, 3, 60), 2);
    EXPECT_STREQ(buffer, "[]");
}

TEST(VulkanInterface, TheGpusSelectionFallsBackToSoftware)
{
    framegen_register_console_hooks();
    // The notice is printed while the back end is being selected, so the capture encloses just
    // that call.
    testing::internal::CaptureStderr();
    gr_set_backend(GR_VULKAN);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gr_backend(), GR_SOFTWARE);
    EXPECT_NE(err.find("renderer = vulkan requested but unavailable"), std::string::npos) << err;
    gr_set_backend(GR_SOFTWARE);
}

}  // namespace KV_TEST_FILE
