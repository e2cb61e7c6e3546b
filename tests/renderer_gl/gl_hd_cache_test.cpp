// Replacement textures on the card: the cache budget, lookups by key and generation, the HD texture mode
// switch, texture banks, and a texture pack's image drawn in place of the game's texels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/service_hooks.h"
#include "gpu/gp0.h"
#include "gpu/gr_backend.h"
#include "gpu/vram.h"
#include "hd_textures/hd_textures.h"
#include "renderer_gl/gl_hd_cache.h"
#include "renderer_gl/gl_render_thread.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"
#include "support/gl_test_context.h"
#include "support/gpu_scene.h"
#include "support/temp_dir.h"

#include <stb/stb_image_write.h>

namespace KV_TEST_FILE {

TEST(GlHdCacheBudget, EnvironmentTextIsClampedToItsRange)
{
    struct Case {
        const char* text;
        u64 mib;
    } cases[] = {{nullptr, 2048}, {"32", 64}, {"100000", 16384}, {"abc", 64}, {"300", 300}, {"64", 64}};
    for (const Case& c : cases)
        EXPECT_EQ(hd_gl_cache_budget_for(c.text), c.mib << 20) << (c.text ? c.text : "unset");
}

// A test's own texture bank 7: a 4 x 4 bank of one 15-bit colour.
std::vector<u16> s_bank(64 * 64, rgb555(0, 31, 0));
int bank_pixels(u32 bank, const u16** pixels, int* width, int* height)
{
    if (bank != 7)
        return 0;
    *pixels = s_bank.data();
    *width = 64;
    *height = 64;
    return 1;
}

class GlHdCache : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gl_scene_start(1)); }
    void TearDown() override
    {
        gl_renderer_select_texture_bank(0);
        gl_renderer_set_hd_texture_mode(0);
        gl_renderer_clear_hd_texture_cache();
        core_service_install_mods(nullptr);
        gl_test_stop();
        gpu_scene_reset();
    }

    static GpuHdTextureImage image(u64 key, u64 generation, int side = 4)
    {
        static std::vector<u8> pixels(64 * 64 * 4, 0x80);
        GpuHdTextureImage im = {};
        im.pixels = pixels.data();
        im.width = im.height = side;
        im.stride = side * 4;
        im.key = key;
        im.revision = generation;
        return im;
    }
};

TEST_F(GlHdCache, LookupNeedsTheKeyAndTheGeneration)
{
    ASSERT_NE(gl_hd_texture_for(image(0x1234, 5, 8)), 0u);
    i32 w = 0, h = 0;
    EXPECT_EQ(gl_renderer_hd_texture_cached(0x1234, 5, &w, &h), 1);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(gl_renderer_hd_texture_cached(0x1234, 4, &w, &h), 0) << "an older generation misses";
    EXPECT_EQ(gl_renderer_hd_texture_cached(0x1235, 5, &w, &h), 0);
    gl_renderer_clear_hd_texture_cache();
    EXPECT_EQ(gl_renderer_hd_texture_cached(0x1234, 5, &w, &h), 0);

    // Images the cache cannot hold are drawn from VRAM.
    GpuHdTextureImage odd = image(1, 5);
    odd.stride = 20;
    EXPECT_EQ(gl_hd_texture_for(odd), 0u);
    GpuHdTextureImage none = image(2, 5);
    none.pixels = nullptr;
    EXPECT_EQ(gl_hd_texture_for(none), 0u);
}

TEST_F(GlHdCache, KeysSharingAHintSlotStayFindable)
{
    auto slot = [](u64 key, u64 generation) {
        return (((generation * 0x9E3779B97F4A7C15ull) ^ key) * 0xD6E8FEB86659FD93ull) >> 51;
    };
    u64 other = 2;
    while (slot(other, 9) != slot(1, 9))
        ++other;
    const GLuint first = gl_hd_texture_for(image(1, 9));
    const GLuint second = gl_hd_texture_for(image(other, 9));
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(gl_renderer_hd_texture_cached(1, 9, nullptr, nullptr), 1) << round;
        EXPECT_EQ(gl_renderer_hd_texture_cached(other, 9, nullptr, nullptr), 1) << round;
    }
    EXPECT_EQ(gl_hd_texture_for(image(1, 9)), first) << "a hit gives the cached texture back";
}

TEST_F(GlHdCache, BankZeroAlwaysDeselectsAndARegisteredBankIsMade)
{
    EXPECT_EQ(gl_renderer_select_texture_bank(7), 0) << "no mod registered it";
    CoreModHooks mods = {};
    mods.texture_bank_pixels = bank_pixels;
    core_service_install_mods(&mods);
    ASSERT_EQ(gl_renderer_select_texture_bank(7), 1);
    EXPECT_NE(gl_selected_bank_texture(), 0u);
    EXPECT_EQ(gl_renderer_select_texture_bank_live_clut(0), 1);
    EXPECT_EQ(gl_selected_bank_texture(), 0u);
    EXPECT_EQ(gl_selected_bank_live_clut(), 0) << "bank 0 leaves the live palette off";
    ASSERT_EQ(gl_renderer_select_texture_bank_live_clut(7), 1);
    EXPECT_EQ(gl_selected_bank_live_clut(), 1);

    // HD texture mode drops the selection and refuses banks; bank 0 still deselects, as with no raster.
    gl_renderer_set_hd_texture_mode(1);
    EXPECT_EQ(gl_selected_bank_texture(), 0u);
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(7), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(0), 1);
    gl_renderer_set_hd_texture_mode(0);
    const i32 raster = g_gl.mode.raster_ok;
    g_gl.mode.raster_ok = 0;
    EXPECT_EQ(gl_renderer_select_texture_bank(7), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(0), 1);
    g_gl.mode.raster_ok = raster;
}

TEST_F(GlHdCache, ModeSwitchedOnDuringAnOpenRecordedUploadWaitsForIt)
{
    GL_RT_BACKEND.vram_upload_open(1);
    gl_renderer_set_hd_texture_mode(1);
    EXPECT_EQ(g_gl.mode.hd_native_authority, 0);
    EXPECT_EQ(gl_hd_authority_pending(), 1);
    GL_RT_BACKEND.vram_upload_open(0);
    EXPECT_EQ(g_gl.mode.hd_native_authority, 1) << "the upload closed";
    EXPECT_EQ(gl_hd_authority_pending(), 0);
    gl_renderer_set_hd_texture_mode(0);
    EXPECT_EQ(g_gl.mode.hd_native_authority, 0);
}

}  // namespace KV_TEST_FILE
