// Texture packs on screen, with tests/guest/hd_scene.c as the game: it uploads a 15-bit texture and a
// 4-bit one with two colour tables through GP0 and draws them as three raw textured quads. The OpenGL
// renderer at 4x presents into a 1280 x 960 window, whose picture is read just before each swap (on
// the render thread when it is on), as a screenshot reads it.
//
// A pack written here holds 4x images of patterns no native texel can make: the window shows them on the
// quads whose texture and table they name and the native texels elsewhere; an upload over half a
// texture puts that quad's native texels back; a part over half a texture leaves the other half native.
// A pack that holds only an empty "replacements" with dumping on gets the 4-bit textures dumped; one
// repainted and moved into "replacements" is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/service_framegen.h"
#include "core/service_hd_textures.h"
#include "hd_test_pattern.h"
#include "hd_textures/folder_names.h"
#include "hd_textures/hashes_pack.h"
#include "hd_textures/hd_textures.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_render_thread.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_rt_ring.h"
#include "support/codegen_machine.h"
#include "support/gl_test_context.h"
#include "support/gpu_scene.h"
#include "support/guest_image.h"
#include "support/temp_dir.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace KV_TEST_FILE {

constexpr int kScale = 4, kWidth = 320 * kScale, kHeight = 240 * kScale;
// The quads' screen corners, in the order the guest draws them: 15-bit, 4-bit with the first table,
// 4-bit with the second.
constexpr int kQuadX[3] = {16, 112, 208};
constexpr int kQuadY = 16;

// What the guest uploaded, read back from its result cells.
struct SceneTextures {
    std::vector<u16> direct, indexed, first_table, second_table, half;
    u16 background = 0;
};

// The pack's images: pattern 0 for the 15-bit texture, 1 for the 4-bit one.
u16 pattern(int which, int x, int y) { return hd_test_pattern(which, x, y); }

// The window's picture before each swap.
std::vector<std::vector<u8>> s_shots;
void read_at_swap(int mark)
{
    if (mark == 2)
        s_shots.push_back(gl_test_window_rgb(kWidth, kHeight));
}

// What one quad of a picture shows, texel by texel: the expected 15-bit colour of window pixel (x, y)
// inside the quad, or -1 for a pixel not checked.
using Expected = int (*)(const SceneTextures& t, int quad, int x, int y);

// The pixels of quad `quad` whose top five bits of each channel are not the expected colour's. The bound:
// away from the quad's edges (one native texel, four pixels, where filtering may mix in the background)
// every pixel is exact.
int quad_misses(const std::vector<u8>& shot, const SceneTextures& t, int quad, Expected expected)
{
    int wrong = 0;
    const int x0 = kQuadX[quad] * kScale, y0 = kQuadY * kScale;
    for (int y = 4; y < 252; ++y)
        for (int x = 4; x < 252; ++x) {
            const int want = expected(t, quad, x, y);
            if (want < 0)
                continue;
            const u8* p = &shot[(static_cast<size_t>(y0 + y) * kWidth + x0 + x) * 3];
            const int got = rgb555(p[0] >> 3, p[1] >> 3, p[2] >> 3);
            if (got != want && wrong++ < 3)
                ADD_FAILURE() << "quad " << quad << " pixel " << x << ", " << y << ": " << std::hex << got << " for "
                              << want;
        }
    return wrong;
}

// The native texel under a quad's pixel, upscaled: each texel a 4 x 4 block; a transparent 4-bit texel
// shows the background.
int native(const SceneTextures& t, int quad, int x, int y)
{
    const int u = x / kScale, v = y / kScale;
    if (quad == 0)
        return t.direct[static_cast<size_t>(v) * 64 + u] & 0x7FFF;
    const int index = (t.indexed[static_cast<size_t>(v) * 16 + u / 4] >> (4 * (u & 3))) & 15;
    const u16 c = (quad == 1 ? t.first_table : t.second_table)[static_cast<size_t>(index)];
    return (c == 0 ? t.background : c) & 0x7FFF;
}
int first_pattern(const SceneTextures&, int, int x, int y) { return pattern(0, x, y); }
int second_pattern(const SceneTextures&, int, int x, int y) { return pattern(1, x, y); }
// A "Hashes.ini" pack's image keeps the game's own transparency: where the native texel is clear, the
// background shows.
int second_pattern_cut(const SceneTextures& t, int quad, int x, int y)
{
    const int u = x / kScale, v = y / kScale;
    const int index = (t.indexed[static_cast<size_t>(v) * 16 + u / 4] >> (4 * (u & 3))) & 15;
    return t.first_table[static_cast<size_t>(index)] == 0 ? native(t, quad, x, y) : pattern(1, x, y);
}
// After the half upload: the new left half, the old right half; the columns where they meet are left out.
int half_overwritten(const SceneTextures& t, int quad, int x, int y)
{
    if (x >= 124 && x < 132)
        return -1;
    return x < 128 ? t.half[static_cast<size_t>(y / kScale) * 32 + x / kScale] & 0x7FFF : native(t, quad, x, y);
}

enum class Pack { hashes, folder };

class GlHdScene : public testing::TestWithParam<bool> {
protected:
    TempDir dir;
    SceneTextures textures;
    void (*saved_mark)(int) = nullptr;

    void TearDown() override
    {
        char error[256];
        gpu_hd_textures_end_queued_calls();
        gpu_hd_textures_configure("", 0, 0, error, sizeof error);
        core_service_install_hd_textures(nullptr);
    }

    static std::vector<u16> cells(CodegenMachine& m, const char* name, u32 count)
    {
        const std::vector<u8> bytes = m.read_bytes(m.sym(name), count * 2);
        std::vector<u16> words(count);
        std::memcpy(words.data(), bytes.data(), bytes.size());
        return words;
    }

    void present()
    {
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        gl_renderer_render_thread_frame_boundary();
        if (GetParam()) {
            rt_drain();
            gl_renderer_render_thread_sync("hd_scene_test");
        }
    }

    // Runs the scene: `main`, a present; then (when asked) the half upload, the scene again, a present.
    // The pack at `dir` is opened first with the switches given. Returns the pictures and leaves the
    // session's counters after each in `diags`.
    std::vector<std::vector<u8>> run(bool open_pack, int replacements, int dumping, bool overwrite,
                                     std::vector<GpuHdTextureDiag>* diags = nullptr)
    {
        CodegenMachine m("hd_scene");
        guest_image_mark_as_code(m.image);
        hd_textures_register_console_hooks();
        saved_mark = g_core_service_framegen.latency_mark;
        g_core_service_framegen.latency_mark = read_at_swap;
        s_shots.clear();
        EXPECT_TRUE(gl_scene_start(kScale));
        EXPECT_NE(gl_test_present_window(kWidth, kHeight), nullptr);
        if (GetParam()) {
            EXPECT_EQ(gl_renderer_render_thread_start(2), 1);
        }
        if (open_pack) {
            char error[256];
            EXPECT_EQ(gpu_hd_textures_configure(dir.path().c_str(), replacements, dumping, error, sizeof error), 1)
                << error;
        }
        GpuHdTextureDiag d;
        m.call(m.sym("main"));
        present();
        gpu_hd_textures_get_diag(&d);
        if (diags)
            diags->push_back(d);
        if (overwrite) {
            m.call(m.sym("overwrite_half"));
            m.call(m.sym("draw_scene"));
            present();
            gpu_hd_textures_get_diag(&d);
            if (diags)
                diags->push_back(d);
        }
        EXPECT_EQ(m.read32(m.sym("quads_drawn")), overwrite ? 6u : 3u);
        textures.direct = cells(m, "direct_texels", 64 * 64);
        textures.indexed = cells(m, "indexed_words", 16 * 64);
        textures.first_table = cells(m, "first_table", 16);
        textures.second_table = cells(m, "second_table", 16);
        textures.half = cells(m, "half_texels", 32 * 64);
        textures.background = cells(m, "background", 1)[0];
        if (dumping)
            gpu_hd_textures_set_dump_enabled(0);  // writes what was observed
        char error[256];
        gpu_hd_textures_configure("", 0, 0, error, sizeof error);
        gl_renderer_render_thread_stop();
        g_core_service_framegen.latency_mark = saved_mark;
        gl_test_present_window_done();
        gl_test_stop();
        gpu_scene_reset();
        return s_shots;
    }

    void write_png(const std::string& name, int which)
    {
        std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
        ASSERT_TRUE(stbi_write_png(dir.file(name).c_str(), 256, 256, 4, hd_test_pattern_rgba(which).data(), 256 * 4));
    }

    FolderTextureKey direct_key() const
    {
        FolderTextureKey key = {};
        key.texture_hash = folder_texture_hash_words_le(textures.direct.data(), textures.direct.size());
        key.width = key.height = key.region_width = key.region_height = 64;
        key.mode = 2;
        return key;
    }
    // The 4-bit texture's key with the table entries 0..last (hashed from entry 0).
    FolderTextureKey indexed_key(const std::vector<u16>& table, int last) const
    {
        FolderTextureKey key = {};
        key.texture_hash = folder_texture_hash_words_le(textures.indexed.data(), textures.indexed.size());
        key.palette_hash = folder_texture_hash_words_le(table.data(), static_cast<size_t>(last) + 1);
        key.width = 16;
        key.height = key.region_width = key.region_height = 64;
        key.mode = 0;
        key.palette_last = static_cast<u8>(last);
        return key;
    }
    static std::string name_of(const FolderTextureKey& key)
    {
        char name[160];
        EXPECT_EQ(folder_texture_format_name(&key, name, sizeof name), 1);
        return name;
    }
};

TEST_P(GlHdScene, WithoutAPackTheNativeTexturesAreUpscaled)
{
    const std::vector<std::vector<u8>> shots = run(false, 0, 0, false);
    ASSERT_EQ(shots.size(), 1u);
    for (int quad = 0; quad < 3; ++quad)
        EXPECT_EQ(quad_misses(shots[0], textures, quad, native), 0) << quad;
}

// Both kinds of pack, each naming the 15-bit texture and the 4-bit one with its first table: those two
// quads show the pack's images, the third (the second table) its native texels. The half upload drops
// the 15-bit replacement only.
TEST_P(GlHdScene, PackImagesAreShownOnTheQuadsTheyNameUntilAnUploadCutsTheirTexture)
{
    // The textures as the guest makes them, to name the pack's files.
    run(false, 0, 0, false);
    for (Pack kind : {Pack::hashes, Pack::folder}) {
        SCOPED_TRACE(kind == Pack::hashes ? "Hashes.ini pack" : "folder-format pack");
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        char name[64];
        if (kind == Pack::hashes) {
            std::snprintf(name, sizeof name, "%08X-0.png",
                          hd_texture_crc32_words_le(textures.direct.data(), textures.direct.size()));
            write_png(name, 0);
            std::snprintf(name, sizeof name, "%08X-%08X.png",
                          hd_texture_crc32_words_le(textures.indexed.data(), textures.indexed.size()),
                          hd_texture_crc32_words_le(textures.first_table.data(), 16));
            write_png(name, 1);
        } else {
            write_png("replacements/" + name_of(direct_key()) + ".png", 0);
            write_png("replacements/" + name_of(indexed_key(textures.first_table, 15)) + ".png", 1);
        }
        std::vector<GpuHdTextureDiag> diags;
        const std::vector<std::vector<u8>> shots = run(true, 1, 0, true, &diags);
        ASSERT_EQ(shots.size(), 2u);
        ASSERT_EQ(diags.size(), 2u);
        EXPECT_EQ(quad_misses(shots[0], textures, 0, first_pattern), 0);
        const Expected indexed = kind == Pack::hashes ? second_pattern_cut : second_pattern;
        EXPECT_EQ(quad_misses(shots[0], textures, 1, indexed), 0);
        EXPECT_EQ(quad_misses(shots[0], textures, 2, native), 0) << "the second table is not in the pack";
        EXPECT_EQ(quad_misses(shots[1], textures, 0, half_overwritten), 0) << "the cut texture is native again";
        EXPECT_EQ(quad_misses(shots[1], textures, 1, indexed), 0);
        // Each replaced quad is counted; after the upload only the 4-bit one is.
        const u64 first = diags[0].applied_draws;
        EXPECT_GE(first, 2u);
        EXPECT_EQ(first % 2, 0u) << "two quads, equally many draws each";
        EXPECT_EQ(diags[1].applied_draws - first, first / 2);
    }
}

// A folder-format replacement for the left half of the 15-bit upload: the draw gets one image composed
// of the part and its own VRAM texels, so the window shows the pack's pattern on the quad's left half
// and the native texels on its right.
TEST_P(GlHdScene, APartOverHalfATextureLeavesTheOtherHalfNativeInTheWindow)
{
    run(false, 0, 0, false);
    FolderTextureKey key = direct_key();
    key.region_width = 32;
    const std::vector<u8> whole = hd_test_pattern_rgba(0);
    std::vector<u8> half(128 * 256 * 4);
    for (int y = 0; y < 256; ++y)
        std::copy_n(&whole[static_cast<size_t>(y) * 256 * 4], 128 * 4, &half[static_cast<size_t>(y) * 128 * 4]);
    const std::string file = dir.file("replacements/" + name_of(key) + ".png");
    std::filesystem::create_directories(dir.file("replacements"));
    ASSERT_TRUE(stbi_write_png(file.c_str(), 128, 256, 4, half.data(), 128 * 4));
    std::vector<GpuHdTextureDiag> diags;
    const std::vector<std::vector<u8>> shots = run(true, 1, 0, false, &diags);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(quad_misses(shots[0], textures, 0,
                          [](const SceneTextures& t, int quad, int x, int y) {
                              if (x >= 124 && x < 132)
                                  return -1;  // where the halves meet, filtering may mix them
                              return x < 128 ? static_cast<int>(pattern(0, x, y)) : native(t, quad, x, y);
                          }),
              0);
    EXPECT_EQ(quad_misses(shots[0], textures, 1, native), 0);
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_EQ(diags[0].composition_builds, 1u);
}

// A texture pack made as a new user would: an empty "replacements", dumping on. The 4-bit texture is
// dumped once per colour table, named by its key and holding the texels the quads sampled (the table's
// 0x0000 clear, the others opaque); the 15-bit one is not (a pack asks for those). One dump repainted
// and moved into "replacements" is drawn once replacements are on; the other quads stay native.
TEST_P(GlHdScene, ADumpedTextureRepaintedIsWhatTheWindowShows)
{
    std::filesystem::create_directories(dir.file("replacements"));
    run(true, 0, 1, false);
    std::vector<std::string> dumps;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("dumps")))
        dumps.push_back(e.path().filename().string());
    ASSERT_EQ(dumps.size(), 2u) << "one a colour table";
    // The texels use table entries 0..14: the names say so.
    const std::string first_name = name_of(indexed_key(textures.first_table, 14)) + ".png";
    const std::string second_name = name_of(indexed_key(textures.second_table, 14)) + ".png";
    for (const std::string& want : {first_name, second_name})
        EXPECT_TRUE(std::filesystem::exists(dir.file("dumps/" + want)))
            << want << " among " << testing::PrintToString(dumps);
    for (int t = 0; t < 2; ++t) {
        const std::vector<u16>& table = t == 0 ? textures.first_table : textures.second_table;
        int w = 0, h = 0, channels = 0;
        unsigned char* dumped =
            stbi_load(dir.file("dumps/" + (t == 0 ? first_name : second_name)).c_str(), &w, &h, &channels, 4);
        ASSERT_NE(dumped, nullptr);
        ASSERT_EQ(w, 64);
        ASSERT_EQ(h, 64);
        int wrong = 0;
        for (int v = 0; v < 64; ++v)
            for (int u = 0; u < 64; ++u) {
                const int index = (textures.indexed[static_cast<size_t>(v) * 16 + u / 4] >> (4 * (u & 3))) & 15;
                const u16 c = table[static_cast<size_t>(index)];
                const unsigned char want[4] = {static_cast<unsigned char>(((c & 31) * 255 + 15) / 31),
                                               static_cast<unsigned char>((((c >> 5) & 31) * 255 + 15) / 31),
                                               static_cast<unsigned char>((((c >> 10) & 31) * 255 + 15) / 31),
                                               static_cast<unsigned char>(c == 0 ? 0 : 255)};
                wrong += std::memcmp(dumped + (v * 64 + u) * 4, want, 4) != 0;
            }
        stbi_image_free(dumped);
        EXPECT_EQ(wrong, 0) << "table " << t;
    }

    // The first table's dump repainted at 4x and moved into "replacements".
    write_png("replacements/" + first_name, 1);
    std::filesystem::remove(dir.file("dumps/" + first_name));
    const std::vector<std::vector<u8>> shots = run(true, 1, 0, false);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(quad_misses(shots[0], textures, 1, second_pattern), 0) << "the repainted texture";
    EXPECT_EQ(quad_misses(shots[0], textures, 0, native), 0);
    EXPECT_EQ(quad_misses(shots[0], textures, 2, native), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("dumps/" + first_name))) << "nothing dumped with dumping off";
}

INSTANTIATE_TEST_SUITE_P(RenderThread, GlHdScene, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

}  // namespace KV_TEST_FILE
