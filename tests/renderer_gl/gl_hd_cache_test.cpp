// Replacement textures on the card: the cache budget, lookups by key and generation, the HD texture mode
// switch, texture banks, and a texture pack's image drawn in place of the game's texels.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/service_hd_textures.h"
#include "core/service_mods.h"
#include "gpu/gp0.h"
#include "gpu/gr_backend.h"
#include "gpu/vram.h"
#include "hd_test_pattern.h"
#include "hd_textures/folder_names.h"
#include "hd_textures/hashes_pack.h"
#include "hd_textures/hd_textures.h"
#include "renderer_gl/gl_hd_cache.h"
#include "renderer_gl/gl_render_thread.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"
#include "support/gl_test_context.h"
#include "support/gpu_scene.h"
#include "support/temp_dir.h"

#include <stb/stb_image.h>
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

// With a registered bank selected (dual raster off), a textured sprite draws the bank's words where
// VRAM's texels would be; deselected, it draws VRAM's again.
TEST_F(GlHdCache, ASelectedBanksPixelsAreDrawnInsteadOfVramTexels)
{
    ASSERT_EQ(g_gl.mode.dual_raster, 0);
    static std::vector<u16> s_whole(1024 * 512, rgb555(0, 31, 0));
    CoreModHooks mods = {};
    mods.texture_bank_pixels = [](u32 bank, const u16** pixels, int* width, int* height) {
        if (bank != 9)
            return 0;
        *pixels = s_whole.data();
        *width = 1024;
        *height = 512;
        return 1;
    };
    core_service_install_mods(&mods);
    const std::vector<u16> texels(64 * 64, rgb555(20, 4, 8));
    gr_vram_transfer_in(64, 0, 64, 64, texels.data());
    const auto sprite = [] {
        gpu_write_gp0(0xE1000000 | 1 | 2u << 7);  // page 1, 15-bit
        for (u32 word : {0x65808080u, 0u, 0u, 64u | 64u << 16})
            gpu_write_gp0(word);
        return gl_display_region(0, 0, 64, 64);
    };
    ASSERT_EQ(gl_renderer_select_texture_bank(9), 1);
    std::vector<u16> shown = sprite();
    ASSERT_EQ(shown.size(), 64u * 64u);
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](u16 c) { return (c & 0x7FFF) != rgb555(0, 31, 0); }), 0)
        << "the bank's words";
    ASSERT_EQ(gl_renderer_select_texture_bank(0), 1);
    shown = sprite();
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](u16 c) { return (c & 0x7FFF) != rgb555(20, 4, 8); }), 0)
        << "VRAM's texels again";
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

// A texture pack's 4x image of a 64 x 64 15-bit texture, drawn by a sprite at scale 4: the picture
// shows the image's own texels, which vary inside every native texel's 4 x 4 block. With the render
// thread on, the session's hooks run there as the recorded commands replay.
class GlHdPicture : public testing::TestWithParam<bool> {
protected:
    TempDir dir;
    std::vector<u16> texture = std::vector<u16>(64 * 64, rgb555(10, 12, 14));

    void SetUp() override
    {
        hd_textures_register_console_hooks();
        ASSERT_TRUE(gl_scene_start(4));
        gl_hd_install_session_ops(1);
        if (GetParam()) {
            ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
        }
    }
    void TearDown() override
    {
        char error[256];
        gpu_hd_textures_end_queued_calls();
        gpu_hd_textures_configure("", 0, 0, error, sizeof error);
        gl_renderer_render_thread_stop();
        gl_hd_install_session_ops(0);
        core_service_install_hd_textures(nullptr);
        gl_test_stop();
        gpu_scene_reset();
    }

    static u16 pattern(int x, int y) { return hd_test_pattern(0, x, y); }
    static std::vector<u8> pattern_rgba() { return hd_test_pattern_rgba(0); }

    // A "Hashes.ini" pack of the flat kind: the image named by the upload's CRC-32.
    void write_pack()
    {
        const std::vector<u8> rgba = pattern_rgba();
        char name[32];
        std::snprintf(name, sizeof name, "%08X-0.png", hd_texture_crc32_words_le(texture.data(), texture.size()));
        ASSERT_TRUE(stbi_write_png(dir.file(name).c_str(), 256, 256, 4, rgba.data(), 256 * 4));
    }

    // The same image as a folder-format pack's replacement, named by the key of the uploaded words.
    void write_folder_pack()
    {
        FolderTextureKey key = {};
        key.texture_hash = folder_texture_hash_words_le(texture.data(), texture.size());
        key.width = key.height = key.region_width = key.region_height = 64;
        key.mode = 2;  // 15-bit
        char name[160];
        ASSERT_EQ(folder_texture_format_name(&key, name, sizeof name), 1);
        std::filesystem::create_directories(dir.file("replacements"));
        ASSERT_TRUE(stbi_write_png(dir.file(std::string("replacements/") + name + ".png").c_str(), 256, 256, 4,
                                   pattern_rgba().data(), 256 * 4));
    }

    // The texture at page 1 (VRAM 64, 0) and a raw 64 x 64 sprite of it at the origin.
    std::vector<u16> draw()
    {
        gr_vram_transfer_in(64, 0, 64, 64, texture.data());
        gpu_write_gp0(0xE1000000 | 1 | 2u << 7);  // page 1, 15-bit
        gpu_write_gp0(0xE2000000);
        gpu_write_gp0(0xE3000000);
        gpu_write_gp0(0xE4000000 | 255u << 10 | 511u);
        gpu_write_gp0(0xE5000000);
        for (u32 word : {0x65808080u, 0u, 0u, 64u | 64u << 16})
            gpu_write_gp0(word);
        return picture();
    }

    // Pixels of a 4x picture that are not the pack image's. Away from the sprite's edges every pixel is the
    // image's; at the edges filtering may mix in a neighbour, so they are left out (four pixels, one
    // native texel).
    static int pattern_misses(const std::vector<u16>& picture)
    {
        int wrong = 0;
        for (int y = 4; y < 252; ++y)
            for (int x = 4; x < 252; ++x)
                if ((picture[static_cast<size_t>(y) * 256 + x] & 0x7FFF) != pattern(x, y) && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex
                                  << (picture[static_cast<size_t>(y) * 256 + x] & 0x7FFF) << " for " << pattern(x, y);
        return wrong;
    }

    // What was drawn, once the render thread (when on) has replayed it.
    std::vector<u16> picture()
    {
        if (GetParam()) {
            gl_renderer_render_thread_frame_boundary();
            gl_renderer_render_thread_sync("hd_picture_test");
        }
        return gl_display_region(0, 0, 64, 64);
    }

    // The native texture upscaled first; then a pack of the pattern (a folder-format one, or one of the
    // "Hashes.ini" kind) is opened and its image drawn; then half the texture is uploaded anew, and the
    // draws sampling it are native again.
    void pack_replaces_then_drops(bool folder_format)
    {
        const std::vector<u16> native = draw();
        ASSERT_EQ(native.size(), 256u * 256u);
        EXPECT_EQ(native[130 * 256 + 130] & 0x7FFF, rgb555(10, 12, 14)) << "without a pack the texture upscaled";

        if (folder_format)
            write_folder_pack();
        else
            write_pack();
        char error[256];
        ASSERT_EQ(gpu_hd_textures_configure(dir.path().c_str(), 1, 0, error, sizeof error), 1) << error;
        ASSERT_EQ(g_gl.mode.hd_native_authority, 1);
        const std::vector<u16> replaced = draw();
        ASSERT_EQ(replaced.size(), 256u * 256u);
        EXPECT_EQ(pattern_misses(replaced), 0);
        GpuHdTextureDiag d;
        gpu_hd_textures_get_diag(&d);
        EXPECT_GE(d.applied_draws, 1u);
        EXPECT_GE(d.gl_uploads, 1u);

        // Half the texture uploaded anew: the replacement no longer covers what the sprite samples.
        std::vector<u16> half(32 * 64, rgb555(3, 3, 3));
        gr_vram_transfer_in(64, 0, 32, 64, half.data());
        std::fill(texture.begin(), texture.end(), rgb555(10, 12, 14));
        gpu_hd_textures_get_diag(&d);
        const u64 applied = d.applied_draws;
        gpu_write_gp0(0xE1000000 | 1 | 2u << 7);
        for (u32 word : {0x65808080u, 0u, 0u, 64u | 64u << 16})
            gpu_write_gp0(word);
        const std::vector<u16> after = picture();
        gpu_hd_textures_get_diag(&d);
        EXPECT_EQ(d.applied_draws, applied);
        EXPECT_EQ(after[130 * 256 + 10] & 0x7FFF, rgb555(3, 3, 3));
        EXPECT_EQ(after[130 * 256 + 200] & 0x7FFF, rgb555(10, 12, 14));
    }
};

TEST_P(GlHdPicture, PackImageReplacesTheNativeTexels) { pack_replaces_then_drops(false); }

TEST_P(GlHdPicture, FolderPackImageReplacesTheNativeTexels) { pack_replaces_then_drops(true); }

// A folder-format part for the left half of the texture only: the draw gets one image composed of the
// part and its own VRAM texels, so the window shows the pack's pattern on the left and the native
// texels on the right.
TEST_P(GlHdPicture, FolderPackPartOverHalfTheTextureLeavesTheOtherHalfNative)
{
    const std::vector<u16> left(32 * 64, rgb555(10, 12, 14)), right(32 * 64, rgb555(20, 4, 8));
    FolderTextureKey key = {};
    key.texture_hash = folder_texture_hash_words_le(left.data(), left.size());
    key.width = key.region_width = 32;
    key.height = key.region_height = 64;
    key.mode = 2;
    char name[160];
    ASSERT_EQ(folder_texture_format_name(&key, name, sizeof name), 1);
    const std::vector<u8> whole = pattern_rgba();
    std::vector<u8> half(128 * 256 * 4);
    for (int y = 0; y < 256; ++y)
        std::copy_n(&whole[static_cast<size_t>(y) * 256 * 4], 128 * 4, &half[static_cast<size_t>(y) * 128 * 4]);
    std::filesystem::create_directories(dir.file("replacements"));
    ASSERT_TRUE(stbi_write_png(dir.file(std::string("replacements/") + name + ".png").c_str(), 128, 256, 4, half.data(),
                               128 * 4));
    char error[256];
    ASSERT_EQ(gpu_hd_textures_configure(dir.path().c_str(), 1, 0, error, sizeof error), 1) << error;

    gr_vram_transfer_in(64, 0, 32, 64, left.data());
    gr_vram_transfer_in(96, 0, 32, 64, right.data());
    gpu_write_gp0(0xE1000000 | 1 | 2u << 7);
    for (u32 word : {0x65808080u, 0u, 0u, 64u | 64u << 16})
        gpu_write_gp0(word);
    const std::vector<u16> shown = picture();
    ASSERT_EQ(shown.size(), 256u * 256u);
    int wrong = 0;
    for (int y = 4; y < 252; ++y)
        for (int x = 4; x < 252; ++x) {
            if (x >= 124 && x < 132)
                continue;  // where the halves meet, filtering may mix them
            const u16 want = x < 128 ? pattern(x, y) : rgb555(20, 4, 8);
            const u16 got = shown[static_cast<size_t>(y) * 256 + x] & 0x7FFF;
            if (got != want && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << got << " for " << want;
        }
    EXPECT_EQ(wrong, 0);
    GpuHdTextureDiag d;
    gpu_hd_textures_get_diag(&d);
    EXPECT_EQ(d.composition_builds, 1u);
    EXPECT_GE(d.applied_draws, 1u);
}

// A texture pack made as a new user would: dumping into an empty pack writes the texture the game drew
// as a PNG named by its key, holding its texels; repainted and moved into "replacements", it is what the
// window shows once replacements are on.
TEST_P(GlHdPicture, ADumpedTextureRepaintedReplacesTheGamesTexels)
{
    std::filesystem::create_directories(dir.file("replacements"));
    std::FILE* config = std::fopen(dir.file("config.yaml").c_str(), "w");
    ASSERT_NE(config, nullptr);
    std::fputs("DumpC16Textures: true\n", config);
    std::fclose(config);
    char error[256];
    ASSERT_EQ(gpu_hd_textures_configure(dir.path().c_str(), 0, 1, error, sizeof error), 1) << error;
    for (int i = 0; i < 64 * 64; ++i)
        texture[static_cast<size_t>(i)] = pattern(i % 64, i / 64);
    const std::vector<u16> native = draw();
    gpu_hd_textures_set_dump_enabled(0);  // writes what was observed

    std::vector<std::string> dumps;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("dumps")))
        dumps.push_back(e.path().filename().string());
    ASSERT_EQ(dumps.size(), 1u);
    FolderTextureKey key;
    ASSERT_EQ(folder_texture_parse_name(dumps[0].c_str(), &key), 1) << dumps[0];
    EXPECT_EQ(key.texture_hash, folder_texture_hash_words_le(texture.data(), texture.size()));
    int w = 0, h = 0, channels = 0;
    unsigned char* dumped = stbi_load(dir.file("dumps/" + dumps[0]).c_str(), &w, &h, &channels, 4);
    ASSERT_NE(dumped, nullptr);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 64);
    int wrong = 0;
    for (int i = 0; i < 64 * 64; ++i) {
        const u16 c = texture[static_cast<size_t>(i)];
        const unsigned char want[4] = {static_cast<unsigned char>(((c & 31) * 255 + 15) / 31),
                                       static_cast<unsigned char>((((c >> 5) & 31) * 255 + 15) / 31),
                                       static_cast<unsigned char>((((c >> 10) & 31) * 255 + 15) / 31),
                                       static_cast<unsigned char>(c == 0 ? 0 : 255)};  // 0x0000 is clear
        wrong += std::memcmp(dumped + i * 4, want, 4) != 0;
    }
    stbi_image_free(dumped);
    EXPECT_EQ(wrong, 0) << "the dump holds the texels the draw sampled";

    // Repainted at 4x and moved into "replacements": the window shows the new pixels.
    std::vector<u8> repainted(256 * 256 * 4);
    for (size_t i = 0; i < repainted.size(); i += 4) {
        repainted[i] = 200;
        repainted[i + 1] = static_cast<u8>(i / 4 % 256);
        repainted[i + 2] = 16;
        repainted[i + 3] = 255;
    }
    ASSERT_TRUE(stbi_write_png(dir.file("replacements/" + dumps[0]).c_str(), 256, 256, 4, repainted.data(), 256 * 4));
    std::filesystem::remove(dir.file("dumps/" + dumps[0]));
    ASSERT_EQ(gpu_hd_textures_configure(dir.path().c_str(), 1, 0, error, sizeof error), 1) << error;
    const std::vector<u16> shown = draw();
    ASSERT_EQ(shown.size(), 256u * 256u);
    wrong = 0;
    for (int y = 4; y < 252; ++y)
        for (int x = 4; x < 252; ++x)
            wrong += (shown[static_cast<size_t>(y) * 256 + x] & 0x7FFF) != rgb555(200 >> 3, x >> 3, 16 >> 3);
    EXPECT_EQ(wrong, 0) << "the repainted texture is drawn";
    EXPECT_NE(native[130 * 256 + 130] & 0x7FFF, shown[130 * 256 + 130] & 0x7FFF);
}

// Reloads asked for on another thread (as the debug server would) wait for the emulation thread's
// VBlank, where the render thread can be parked for the swap of packs; the frames drawn meanwhile keep
// the pack's image, and so does the frame after the last reload.
TEST_P(GlHdPicture, ReloadsFromAnotherThreadRunBetweenFrames)
{
    write_pack();
    char error[256];
    ASSERT_EQ(gpu_hd_textures_configure(dir.path().c_str(), 1, 0, error, sizeof error), 1) << error;
    gpu_hd_textures_run_queued_calls();  // this thread is the emulation thread from now on

    std::atomic<bool> finished{false};
    int failed = 0;
    std::thread other([&] {
        char message[256];
        for (int i = 0; i < 100; ++i)
            if (gpu_hd_textures_reload(message, sizeof message) != 1)
                ++failed;
        finished = true;
    });
    int misses = 0;
    while (!finished) {
        misses += pattern_misses(draw());
        gpu_hd_textures_run_queued_calls();
    }
    other.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(misses, 0);
    EXPECT_EQ(pattern_misses(draw()), 0);
}

INSTANTIATE_TEST_SUITE_P(RenderThread, GlHdPicture, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

}  // namespace KV_TEST_FILE
