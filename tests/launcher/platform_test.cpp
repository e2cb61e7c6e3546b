// The launcher's platform layer: its sizing and scale rules as plain functions, its artwork loading, and
// once on an X server (the Xvfb registrations) the window and context themselves.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/platform.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// The row stride is w * 4, so rgba must hold w * h * 4 bytes with no padding between rows. A
// failed write is reported but does not stop the test, and the path comes back either way.
std::string write_png(const TempDir& dir, const char* name, int w, int h, const std::vector<unsigned char>& rgba)
{
    const std::string path = dir.file(name);
    EXPECT_NE(stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4), 0);
    return path;
}

// Both variables must be set and the driver must be exactly "x11". An unset SDL_VIDEODRIVER counts
// as no server, even if SDL would have picked x11 by itself.
bool on_x_server()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return std::getenv("DISPLAY") && driver && std::string(driver) == "x11";
}

TEST(LauncherPlatformSizing, TheFirstSizeShrinksToTheUsableBoundsWithItsFloors)
{
    struct Case {
        i32 w, h, bounds_w, bounds_h, want_w, want_h;
    };
    // The free area is the bounds less 64 each way, and the smaller of the two ratios shrinks both
    // sides. For 800x600 that leaves 736x536, the factor is 536 / 880, and 1100 becomes 670. For
    // 900x700 it leaves 836x636, the factor gives a width of 795, and the floor lifts it to 820,
    // which still fits in 836.
    const Case cases[] = {
        // 656 / 880 of the request, the width raised to its floor of 820.
        {1100, 880, 1280, 720, 820, 656},
        // It fits: the request stands.
        {1100, 880, 1920, 1080, 1100, 880},
        // Unknown or tiny bounds: the request stands.
        {1100, 880, 0, 0, 1100, 880},
        {1100, 880, 64, 64, 1100, 880},
        // Small displays get no floors; the result stays inside the free area.
        {1100, 880, 800, 600, 670, 536},
        // Tall and narrow: the height floor of 600 applies once the bounds are taller than 663.
        {1100, 880, 900, 700, 820, 636},
    };
    for (const Case& c : cases) {
        i32 w = 0, h = 0;
        launcher_platform_first_size(c.w, c.h, c.bounds_w, c.bounds_h, &w, &h);
        EXPECT_EQ(w, c.want_w) << c.bounds_w << "x" << c.bounds_h;
        EXPECT_EQ(h, c.want_h) << c.bounds_w << "x" << c.bounds_h;
        // Bounds of 64 or less leave no free area to compare with, so the limit is then the
        // request itself.
        EXPECT_LE(w, c.bounds_w > 64 ? c.bounds_w - 64 : c.w);
        EXPECT_LE(h, c.bounds_h > 64 ? c.bounds_h - 64 : c.h);
    }
}

TEST(LauncherPlatformSizing, ForcedBoundsParseOnlyAsTwoPositiveNumbers)
{
    // 7 is a value none of the strings contains, so an output that was left alone can be told from
    // one set to 0.
    i32 w = 7, h = 7;
    EXPECT_TRUE(launcher_platform_parse_bounds("1280x720", &w, &h));
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    for (const char* bad : {"0x0", "x", "", "1280", "-5x720", "1280x0", "wide"}) {
        // Set again on each pass, so that a write made for one bad string cannot affect the check
        // of the next.
        w = h = 7;
        EXPECT_FALSE(launcher_platform_parse_bounds(bad, &w, &h)) << bad;
        EXPECT_EQ(w, 7) << "the display's bounds are used: " << bad;
    }
    EXPECT_FALSE(launcher_platform_parse_bounds(nullptr, &w, &h));
}

TEST(LauncherPlatformSizing, AForcedScaleCountsOnlyAboveOneAndUpToFour)
{
    // The second argument is the forced scale as text. When it is null, empty, out of range or not
    // a number, the first argument is the result.
    EXPECT_FLOAT_EQ(launcher_platform_effective_scale(1.5f, nullptr), 1.5f);
    EXPECT_FLOAT_EQ(launcher_platform_effective_scale(1.5f, ""), 1.5f);
    EXPECT_FLOAT_EQ(launcher_platform_effective_scale(1.5f, "1"), 1.5f);
    EXPECT_FLOAT_EQ(launcher_platform_effective_scale(1.5f, "4"), 4.0f);
    EXPECT_FLOAT_EQ(launcher_platform_effective_scale(1.5f, "4.5"), 1.5f);
    EXPECT_FLOAT_EQ(launcher_platform_effective_scale(1.0f, "2.5"), 2.5f);
    // With no usable forced value and a display scale of 0, the result falls back to 1, so sizes
    // are not divided by zero.
    EXPECT_FLOAT_EQ(launcher_platform_effective_scale(0.0f, "junk"), 1.0f);
}

TEST(LauncherPlatformSizing, AnUnscaledWindowOnAScaledDisplayLaysOutInLogicalUnits)
{
    LauncherPlatform p = {};
    // Window and pixel sizes are equal, so nothing has been scaled yet: the whole factor of 2 goes
    // into ui_scale and 2200 / 2 gives 1100 logical units.
    launcher_platform_apply_metrics(&p, 2200, 1760, 2200, 1760, 2.0f);
    EXPECT_EQ(p.logical_width, 1100);
    EXPECT_EQ(p.logical_height, 880);
    EXPECT_FLOAT_EQ(p.ui_scale, 2.0f);
    EXPECT_EQ(p.pixel_width, 2200);
    // The system scaled the window itself: its size is the logical size.
    launcher_platform_apply_metrics(&p, 1100, 880, 2200, 1760, 2.0f);
    // Here 2200 pixels over 1100 window units already account for the display's factor of 2, which
    // leaves a ui_scale of 1. Scaling again would draw everything at twice its size.
    EXPECT_EQ(p.logical_width, 1100);
    EXPECT_FLOAT_EQ(p.ui_scale, 1.0f);
    EXPECT_FLOAT_EQ(p.display_scale, 2.0f);
}

TEST(LauncherPlatformImages, AColourKeyOfToleranceZeroClearsOnlyExactMatches)
{
    // No key colour is passed in; the expectations take it from the first pixel, 10 20 30. The
    // third pixel matches although its alpha is 200, so alpha plays no part in the comparison.
    std::vector<unsigned char> px = {10, 20, 30, 255, 10, 20, 31, 255, 10, 20, 30, 200, 0, 0, 0, 255};
    launcher_image_apply_colorkey(px.data(), 2, 2, 0);
    EXPECT_EQ(px[3], 0);
    EXPECT_EQ(px[7], 255) << "one step off in blue is no match";
    EXPECT_EQ(px[11], 0);
    EXPECT_EQ(px[15], 255);
    // The tolerance holds for each channel by itself: 12 18 32 is off by 2 in all three and is
    // cleared at tolerance 2, while 13 20 30 is off by 3 in red alone and stays.
    std::vector<unsigned char> near = {10, 20, 30, 255, 12, 18, 32, 255, 13, 20, 30, 255};
    launcher_image_apply_colorkey(near.data(), 3, 1, 2);
    EXPECT_EQ(near[7], 0);
    EXPECT_EQ(near[11], 255);
    // The call before cleared this alpha, so it is made opaque again. The pixel is within 3 of the
    // key and would be cleared if -3 were taken as its absolute value.
    near[7] = 255;
    launcher_image_apply_colorkey(near.data(), 3, 1, -3);
    EXPECT_EQ(near[7], 255) << "a negative tolerance is an exact match";
}

TEST(LauncherPlatformImages, ImagesDecodeToRgbaAndBadFilesGiveNothing)
{
    TempDir dir;
    // Alphas of 4 and 8 would show up any premultiplying or forced opacity, since the colours must
    // come back unchanged.
    const std::string path = write_png(dir, "a.png", 2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    i32 w = 0, h = 0;
    u8* px = launcher_image_load_rgba(path.c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(std::vector<unsigned char>(px, px + 8), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8}));
    launcher_image_free(px);
    // A caller that does not need the size may pass null for both outputs.
    px = launcher_image_load_rgba(path.c_str(), nullptr, nullptr);
    EXPECT_NE(px, nullptr);
    launcher_image_free(px);
    // The PNG signature is intact and only what follows is junk, so a check of the first bytes
    // alone would not refuse this file.
    test_write_file(dir.file("bad.png"), std::string("\x89PNG\r\n\x1a\nnot really", 18));
    EXPECT_EQ(launcher_image_load_rgba(dir.file("bad.png").c_str(), &w, &h), nullptr);
    EXPECT_EQ(launcher_image_load_rgba(dir.file("missing.png").c_str(), &w, &h), nullptr);
    EXPECT_EQ(launcher_image_load_rgba("", &w, &h), nullptr);
    EXPECT_EQ(launcher_image_load_rgba(nullptr, &w, &h), nullptr);
}

TEST(LauncherPlatformImages, AnImageOfMoreThan16MiPixelsIsRefusedFromItsHeader)
{
    // 5000 x 4000 of one colour compresses to a small file; the size is refused from the header, before
    // any decoding or any GL call. A run-length TGA of 18 bytes claims 16384 x 16384 pixels, which the
    // decoder would allocate (1 GiB) and fill from nothing.
    TempDir dir;
    const int w = 5000, h = 4000;
    // 5000 x 4000 is 20,000,000 pixels, above the limit of 16 x 1,048,576 = 16,777,216. One
    // channel is enough, as the limit counts pixels and not bytes.
    std::vector<unsigned char> grey(static_cast<size_t>(w) * h, 128);
    const std::string path = dir.file("huge.png");
    ASSERT_NE(stbi_write_png(path.c_str(), w, h, 1, grey.data(), w), 0);
    const LauncherTexture t = launcher_texture_load(path.c_str());
    EXPECT_EQ(t.name, 0u);
    EXPECT_EQ(t.width, 0);
    EXPECT_EQ(t.height, 0);
    i32 width = 0, height = 0;
    EXPECT_EQ(launcher_image_load_rgba(path.c_str(), &width, &height), nullptr);
    const std::vector<unsigned char> tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0x40, 32, 0};
    EXPECT_EQ(launcher_image_load_rgba(dir.write("claims.tga", tga).c_str(), &width, &height), nullptr);
    EXPECT_EQ(width, 0);
    LauncherTexture none = {};
    // Freeing a texture that was never loaded, or null, must do nothing, and must not need a GL
    // context, as this test opens none.
    launcher_texture_free(&none);
    launcher_texture_free(nullptr);
}

TEST(LauncherPlatformX11, TheWindowOpensWithinTheBoundsAndClosesKeepingSdlWhenAsked)
{
    if (!on_x_server())
        GTEST_SKIP() << "needs an X server (the Xvfb registration)";
    // Fixed bounds keep the size checks below independent of the server's real screen.
    setenv("ZUZ_FORCE_USABLE_BOUNDS", "1280x720", 1);
    // This switch is kept outside the platform object and must be off before the close below,
    // which would otherwise shut SDL down.
    launcher_platform_set_quit_sdl(0);
    LauncherPlatform p;
    // Set beforehand so that the check after the open shows the open itself clears it.
    p.request = true;
    // A null title selects the default one, "Launcher", which is checked below.
    ASSERT_TRUE(launcher_platform_open(&p, nullptr, 1100, 880));
    unsetenv("ZUZ_FORCE_USABLE_BOUNDS");
    EXPECT_FALSE(p.request);
    ASSERT_NE(p.window, nullptr);
    ASSERT_NE(p.gl_context, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(p.window), "Launcher");
    EXPECT_GT(p.pixel_width, 0);
    EXPECT_LE(p.logical_width, 1280 - 32);
    EXPECT_LE(p.logical_height, 720 - 32);
    EXPECT_FLOAT_EQ(p.ui_scale, 1.0f);

    TempDir dir;
    // Only the second pixel differs from the first, so the colour key clears the other three. The
    // image is loaded as a texture here because a GL context now exists.
    std::vector<unsigned char> px = {9, 9, 9, 255, 1, 2, 3, 255, 9, 9, 9, 255, 9, 9, 9, 255};
    const std::string path = write_png(dir, "key.png", 2, 2, px);
    LauncherTexture t = launcher_texture_load_colorkey(path.c_str(), 0);
    EXPECT_NE(t.name, 0u);
    EXPECT_EQ(t.width, 2);
    EXPECT_EQ(t.height, 2);
    launcher_texture_free(&t);
    EXPECT_EQ(t.name, 0u);
    EXPECT_EQ(launcher_texture_load(dir.file("missing.png").c_str()).name, 0u);
    launcher_platform_set_icon(&p, path.c_str());
    // A missing icon file must leave the window usable: the present that follows still runs on it.
    launcher_platform_set_icon(&p, dir.file("missing.png").c_str());
    launcher_platform_present(&p);

    launcher_platform_close(&p);
    EXPECT_EQ(p.window, nullptr);
    EXPECT_EQ(p.gl_context, nullptr);
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the quit-SDL switch was off";
    // The switch outlives this test, so it goes back to on for those that run later in the same
    // process. The subsystems the close left running are then shut down by hand.
    launcher_platform_set_quit_sdl(1);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);  // what the open started
}

TEST(LauncherPlatformOldGl, AContextBelow33FailsAndLeavesNoWindow)
{
    const char* version = std::getenv("MESA_GL_VERSION_OVERRIDE");
    // The override makes Mesa report GL 3.0, which is what lets context creation fail on a driver
    // that could do better.
    if (!on_x_server() || !version || std::string(version) != "3.0")
        GTEST_SKIP() << "needs an X server with MESA_GL_VERSION_OVERRIDE=3.0 (its Xvfb registration)";
    launcher_platform_set_quit_sdl(1);
    LauncherPlatform p;
    // Only the open runs under the capture, so the text searched below is its own output.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(launcher_platform_open(&p, "old gl", 640, 480));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[launcher] SDL_GL_CreateContext failed: "), std::string::npos) << err;
    EXPECT_EQ(p.window, nullptr);
    EXPECT_EQ(p.gl_context, nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "a failed open shuts SDL down by default";
}

}  // namespace KV_TEST_FILE
