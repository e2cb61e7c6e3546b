#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "core/frame_count.h"
#include "core/service_framegen.h"
#include "framegen/console_hooks.h"
#include "framegen/video_telemetry.h"
#include "frontend/menus/host_osd.h"
#include "frontend/present/host_window.h"
#include "frontend/present/present_shot.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/host_pump.h"
#include "frontend/pump/host_ticks.h"
#include "gpu/gpu_display.h"
#include "gpu/gr_backend.h"
#include "gpu/vblank.h"
#include "gpu/vram.h"
#include "host_window_env.h"
#include "osd_run_out.h"
#include "support/present_ring_check.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

class SoftwarePresent : public testing::Test {
protected:
    void SetUp() override
    {
        if (!host_window_env_start())
            GTEST_SKIP() << "no SDL video driver";
        host_osd_run_out();          // no toast or line an earlier test raised is drawn over the pictures here
        video_state().video_aa = 0;  // nearest scaling: every output pixel is one image pixel
        video_state().video_scale = 1;
        gpu.boot();
        show_test_display(gpu, false);
        ASSERT_TRUE(host_window_open("present test", 640, 480, PSX_SDL_WINDOW_HIDDEN)) << host_window_error();
        present_shot_set_folder(dir.path().c_str());
    }
    void TearDown() override
    {
        host_window_env_close();
        present_shot_set_folder(nullptr);
        gpu_set_vblank_callback(nullptr);
        video_state().video_aa = 1;
        gpu.boot();                     // the power-on display: a 24-bit picture shown here is no movie to a later test
        s_frame_pacer = FramePacer{0};  // the presents through the VBlank paced: no deadline is left to wait for
    }

    std::string shot(const char* name) { return dir.path() + "/screenshots/" + name; }

    // Presents one frame through the VBlank callback and reads back what was presented. The shot is asked
    // for from another thread, as the debug server asks for it.
    std::vector<u8> present_and_read(int* w, int* h)
    {
        const std::string path = shot("shot.png");
        const u32 seq = present_shot_seq();
        int asked = 0;
        std::thread requester([&asked] { asked = present_shot_request("shot.png"); });
        requester.join();
        EXPECT_EQ(asked, 1);
        gpu_set_vblank_callback(sdl_vblank_present);
        gpu_vblank_tick();
        EXPECT_EQ(present_shot_seq(), seq + 1) << "the present took the screenshot";
        EXPECT_EQ(present_shot_ok(), 1);
        int n = 0;
        u8* data = stbi_load(path.c_str(), w, h, &n, 3);
        std::vector<u8> out;
        if (data)
            out.assign(data, data + static_cast<size_t>(*w) * *h * 3);
        stbi_image_free(data);
        return out;
    }

    // A distinct colour in every pixel of a 640 x 480 area of VRAM at (0, 0), and the surfaces to show it.
    void prepare_large_picture()
    {
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                vram[y * VRAM_WIDTH + x] = static_cast<u16>((x * 7 + y * 13) * 0x9E37u & 0x7FFF);
        ASSERT_EQ(ensure_sw_sdl_present(), 0);
        ASSERT_TRUE(ensure_sdl_pixel_buf_capacity(640 * 576));
    }

    // Presents `width` x `lines` of VRAM from (0, y) and reads back the 640 x 480 window (empty if it is not).
    std::vector<u8> present_directly(int width, int lines, bool fill, int y = 0, bool depth24 = false)
    {
        SwPresentFrame f{};
        f.info = GpuDisplayInfo{0, y, width, lines, lines, 0, 0, depth24 ? 1 : 0, 0, 0};
        f.presented_width = width;
        f.presented_height = lines;
        f.fill = fill;
        const u32 seq = present_shot_seq();
        EXPECT_EQ(present_shot_request("direct.png"), 1);
        EXPECT_TRUE(sw_present_frame(&f));
        EXPECT_EQ(present_shot_seq(), seq + 1);
        int w = 0, h = 0, n = 0;
        u8* data = stbi_load(shot("direct.png").c_str(), &w, &h, &n, 3);
        std::vector<u8> out;
        if (data && w == 640 && h == 480)
            out.assign(data, data + static_cast<size_t>(w) * h * 3);
        stbi_image_free(data);
        return out;
    }

    GpuPorts gpu;
    TempDir dir;
};

u32 rgb_at(const std::vector<u8>& rgb, int w, int x, int y)
{
    const u8* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
    return 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2];
}

// The colour of display pixel (x, y) as the console shows it, read from VRAM independently of the GPU's
// own readers: 15-bit colours expand by shifting; 24-bit pixels are three bytes, red first.
u32 expected_pixel(bool depth24, int sx, int sy, int x, int y)
{
    if (depth24) {
        const u8* row = reinterpret_cast<const u8*>(vram + (sy + y) * VRAM_WIDTH);
        const u8* p = row + 2 * sx + 3 * x;
        return 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2];
    }
    const u16 c = vram[(sy + y) * VRAM_WIDTH + sx + x];
    return 0xFF000000u | ((c & 31u) << 3) << 16 | (((c >> 5) & 31u) << 3) << 8 | ((c >> 10) & 31u) << 3;
}

TEST_F(SoftwarePresent, PresentedPixelsAreTheDisplayAreaConverted)
{
    for (bool depth24 : {false, true}) {
        SCOPED_TRACE(depth24 ? "24-bit" : "15-bit");
        const int sx = 64, sy = 16;
        show_test_display(gpu, depth24, sx, sy);
        // A distinct colour in every pixel (every byte of the 24-bit rows) of the displayed area.
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 480; ++x)
                vram[(sy + y) * VRAM_WIDTH + sx + x] = static_cast<u16>((x * 7 + y * 13) * 0x9E37u & 0x7FFF);

        int w = 0, h = 0;
        const std::vector<u8> rgb = present_and_read(&w, &h);
        ASSERT_EQ(w, 640);
        ASSERT_EQ(h, 480);
        // The 320 x 240 picture fills the 4:3 logical presentation at twice its size, nearest scaled:
        // each display pixel is a 2 x 2 block of the output.
        int mismatches = 0;
        for (int y = 0; y < 240 && mismatches < 5; ++y)
            for (int x = 0; x < 320 && mismatches < 5; ++x) {
                const u32 want = expected_pixel(depth24, sx, sy, x, y);
                for (int k = 0; k < 4; ++k) {
                    const u32 got = rgb_at(rgb, w, 2 * x + (k & 1), 2 * y + (k >> 1));
                    if (got != want && mismatches++ < 5)
                        ADD_FAILURE() << "display pixel (" << x << ", " << y << "): presented " << std::hex << got
                                      << ", wanted " << want;
                }
            }
    }
}

// The software present hands each picture it shows to the present-image ring: the newest thumbnail is the
// presented picture as the ring reduces it, stamped with the front end's frame.
TEST_F(SoftwarePresent, TheNewestThumbnailIsThePresentedPictureReduced)
{
    ScopedEnv env("PSX_PRESENT_IMAGE_RING", nullptr);
    framegen_register_console_hooks();
    present_image_ring_reset();
    present_image_ring_keep_history(1);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            vram[y * VRAM_WIDTH + x] = static_cast<u16>(x < 160 ? 0x001F : (y < 120 ? 0x03E0 : 0x7C00));
    int w = 0, h = 0;
    const std::vector<u8> shown = present_and_read(&w, &h);
    ASSERT_EQ(w, 640);
    EXPECT_EQ(present_ring_newest_sequence(), 1u) << "one thumbnail for one present";
    u32 frame = 0;
    const std::vector<u8> thumb = present_ring_thumbnail(1, &frame);
    EXPECT_EQ(frame, frame_count_read()) << "the frame of the present (its VBlank counts one more)";
    EXPECT_GT(frame, 0u);
    ASSERT_EQ(thumb.size(), 160u * kPresentImageRingHeight * 3);
    EXPECT_EQ(thumb, present_ring_reduced(shown, w, h));
    EXPECT_EQ(thumb[0], 248) << "red on the left";
    EXPECT_EQ(thumb[(160 * kPresentImageRingHeight - 1) * 3 + 2], 248) << "blue at the bottom right";
    frame_count_set(0);
    present_image_ring_reset();
    core_service_install_framegen(nullptr);
}

u64 presents_so_far()
{
    VideoTelemetrySnapshot t{};
    psx_video_telemetry_snapshot(&t);
    return t.presents;
}

// A frame whose picture did not change is not drawn again: the window keeps showing it. A changed pixel,
// a toast, a screenshot and a window the system may have lost the contents of each draw it again.
TEST_F(SoftwarePresent, OnlyAFrameThatChangedOrIsAskedForIsDrawnAgain)
{
    int w = 0, h = 0;
    present_and_read(&w, &h);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    u16& pixel = vram[(info.y + 7) * VRAM_WIDTH + info.x + 9];
    const auto tick_draws = [] {
        const u64 before = presents_so_far();
        gpu_vblank_tick();
        return presents_so_far() - before;
    };
    EXPECT_EQ(tick_draws(), 0u) << "the same picture";
    pixel ^= 0x7FFF;
    EXPECT_EQ(tick_draws(), 1u) << "one pixel changed";
    EXPECT_EQ(tick_draws(), 0u);
    host_osd_push("Saved", 50);
    EXPECT_EQ(tick_draws(), 1u) << "a toast over the picture";
    host_osd_set_status(nullptr);
    while (host_osd_needs_present())
        tick_draws();
    EXPECT_EQ(tick_draws(), 0u) << "once the toast is gone and erased";
    SDL_Event exposed{};
    exposed.type = SDL_WINDOWEVENT;
    exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
    exposed.window.windowID = SDL_GetWindowID(sdl_window);
    ASSERT_EQ(SDL_PushEvent(&exposed), 1);
    EXPECT_EQ(tick_draws(), 1u) << "the window was exposed";
    EXPECT_EQ(tick_draws(), 0u);
    const u32 seq = present_shot_seq();
    ASSERT_EQ(present_shot_request("same.png"), 1);
    EXPECT_EQ(tick_draws(), 1u) << "a screenshot waits for a present";
    EXPECT_EQ(present_shot_seq(), seq + 1);
}

TEST_F(SoftwarePresent, DisabledDisplayShowsBlackOnce)
{
    gpu.gp1(0x04000000);
    gpu.gp1(0x03000001);  // display off
    int w = 0, h = 0;
    const std::vector<u8> rgb = present_and_read(&w, &h);
    ASSERT_EQ(rgb.size(), static_cast<size_t>(w) * h * 3);
    for (u8 byte : rgb)
        ASSERT_EQ(byte, 0);
    // The second disabled frame presents nothing: the screenshot stays pending.
    const u32 seq = present_shot_seq();
    ASSERT_EQ(present_shot_request("second.png"), 1);
    gpu_vblank_tick();
    EXPECT_EQ(present_shot_seq(), seq);
    char path[512];
    EXPECT_EQ(present_shot_take(path, sizeof(path)), 1);
}

TEST_F(SoftwarePresent, TextureGrowsOnlyWhereAskedAndKeepsTheLarger)
{
    ASSERT_EQ(ensure_sw_sdl_present(), 0);
    ASSERT_EQ(sdl_texture_width, 640);
    ASSERT_EQ(sdl_texture_height, 576);
    SDL_Texture* before = sdl_texture;
    EXPECT_EQ(ensure_sdl_present_texture(320, 240), 0);
    EXPECT_EQ(sdl_texture, before) << "a texture that is large enough stays";
    EXPECT_EQ(ensure_sdl_present_texture(1024, 480), 0);
    EXPECT_EQ(sdl_texture_width, 1024);
    EXPECT_EQ(sdl_texture_height, 576) << "the height never shrinks";
}

TEST_F(SoftwarePresent, SurfacesAtScaleSixTakeTheBufferOfFourAndTheTextureOfSix)
{
    video_state().video_scale = 6;
    ASSERT_EQ(ensure_sw_sdl_present(), 0);
    EXPECT_EQ(sdl_pixel_buf_capacity, 4u * 4u * 368640u);
    EXPECT_EQ(sdl_texture_width, 3840);
    EXPECT_EQ(sdl_texture_height, 3456);
    video_state().video_scale = 1;
}

TEST_F(SoftwarePresent, PixelBufferGrowsToExactlyTheRequestAndNeverShrinks)
{
    ASSERT_TRUE(ensure_sdl_pixel_buf_capacity(1000));
    EXPECT_EQ(sdl_pixel_buf_capacity, 1000u);
    ASSERT_TRUE(ensure_sdl_pixel_buf_capacity(10));
    EXPECT_EQ(sdl_pixel_buf_capacity, 1000u);
    ASSERT_TRUE(ensure_sdl_pixel_buf_capacity(5000));
    EXPECT_EQ(sdl_pixel_buf_capacity, 5000u);
}

TEST_F(SoftwarePresent, ShortPicturesWithTheFillFlagKeepTheirLineAspect)
{
    ASSERT_EQ(ensure_sw_sdl_present(), 0);
    struct Case {
        int lines, y, h;
    } cases[] = {{240, 0, 480}, {224, 16, 448}, {200, 40, 400}};
    for (const Case& c : cases) {
        SwPresentFrame f{};
        f.info = GpuDisplayInfo{0, 0, 320, c.lines, c.lines, 0, 0, 0, 0, 0};
        f.presented_width = 320;
        f.presented_height = c.lines;
        f.fill = true;
        ASSERT_TRUE(ensure_sdl_pixel_buf_capacity(320 * 576));
        ASSERT_TRUE(sw_present_frame(&f)) << c.lines;
        EXPECT_EQ(s_sw_hold_valid, 1);
        EXPECT_EQ(s_sw_hold_dst[1], c.y) << c.lines << " lines";
        EXPECT_EQ(s_sw_hold_dst[3], c.h) << c.lines << " lines";
        EXPECT_EQ(s_sw_hold_dst[2], 640) << "the fill box is 4:3 wide";
        EXPECT_EQ(s_sw_hold_src[3], c.lines);
    }
}

// A picture on the window's pixels one for one is the display area exactly, under either filter, and a
// picture that leaves bars after one that covered the window has black bars.
TEST_F(SoftwarePresent, PicturesOnTheWindowsPixelsAreShownExactlyAndBarsAreBlack)
{
    prepare_large_picture();
    for (int aa : {1, 0}) {
        video_state().video_aa = aa;
        SCOPED_TRACE(aa ? "linear" : "nearest");
        const std::vector<u8> rgb = present_directly(640, 480, false);
        ASSERT_FALSE(rgb.empty());
        int mismatches = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if (rgb_at(rgb, 640, x, y) != expected_pixel(false, 0, 0, x, y) && mismatches++ < 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): presented " << std::hex
                                  << rgb_at(rgb, 640, x, y) << ", wanted " << expected_pixel(false, 0, 0, x, y);
    }
    // 200 lines with the fill flag: drawn 400 high from line 40, black above and below.
    const std::vector<u8> rgb = present_directly(640, 200, true);
    ASSERT_FALSE(rgb.empty());
    for (int y : {0, 39, 440, 479})
        for (int x : {0, 320, 639})
            EXPECT_EQ(rgb_at(rgb, 640, x, y), 0xFF000000u) << "bar pixel (" << x << ", " << y << ")";
    EXPECT_EQ(rgb_at(rgb, 640, 320, 240), expected_pixel(false, 0, 0, 320, 100));
}

// A smoothed picture as wide as the window but shorter or taller is stretched to the window's height before
// it is shown: the window shows what the renderer's own linear stretch of the picture shows, within one step
// of the eight-bit weights (drivers round their weights each their own way).
TEST_F(SoftwarePresent, PicturesOfAnotherHeightShowTheRenderersLinearStretch)
{
    prepare_large_picture();
    video_state().video_aa = 1;
    for (int lines : {478, 448, 240, 512}) {
        SCOPED_TRACE(lines);
        const std::vector<u8> shown = present_directly(640, lines, false);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(s_sw_hold_src[3], 480) << "the picture went to the window stretched to its height";

        // The renderer's stretch of the same picture, with the black row under it.
        const std::vector<u32> picture(sdl_pixel_buf, sdl_pixel_buf + 640 * lines);
        const std::vector<u32> black(640, 0xFF000000u);
        ASSERT_TRUE(psx_sdl_update_texture(sdl_texture, 0, 0, 640, lines, picture.data(), 640 * 4));
        ASSERT_TRUE(psx_sdl_update_texture(sdl_texture, 0, lines, 640, 1, black.data(), 640 * 4));
        ASSERT_TRUE(psx_sdl_set_texture_scale_mode(sdl_texture, false));
        const i32 src[4] = {0, 0, 640, lines}, dst[4] = {0, 0, 640, 480};
        ASSERT_TRUE(psx_sdl_render_copy(sdl_renderer, sdl_texture, src, dst));
        std::vector<u32> drawn;
        int w = 0, h = 0;
        ASSERT_TRUE(psx_sdl_render_read_argb(sdl_renderer, drawn, &w, &h));
        ASSERT_EQ(drawn.size(), 640u * 480u);
        int far = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const u32 got = rgb_at(shown, 640, x, y), want = drawn[static_cast<size_t>(y) * 640 + x];
                for (int shift = 0; shift <= 16; shift += 8) {
                    const int d = static_cast<int>(got >> shift & 0xFF) - static_cast<int>(want >> shift & 0xFF);
                    if ((d > 1 || d < -1) && far++ < 5)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << "): shown " << std::hex << got
                                      << ", the renderer's stretch " << want;
                }
            }
        psx_sdl_render_present(sdl_renderer);
    }
    sw_present_release_surfaces();  // the texture's scale mode was set behind the present's back
}

// A picture drawn as the last one was uploads only its changed rows and what the fit makes of them: the
// window then shows what a whole upload of the same picture shows, for a stretched picture and one on the
// window's rows alike.
TEST_F(SoftwarePresent, APictureWithSomeRowsChangedShowsWhatAWholeUploadShows)
{
    prepare_large_picture();
    video_state().video_aa = 1;
    for (int lines : {478, 480}) {
        SCOPED_TRACE(lines);
        present_directly(640, lines, false);
        for (int y : {100, 200, 201, 202})
            for (int x = 0; x < 640; x += 3)
                vram[y * VRAM_WIDTH + x] ^= 0x5555;
        const std::vector<u8> rows_only = present_directly(640, lines, false);
        sw_present_forget_shown();
        const std::vector<u8> whole = present_directly(640, lines, false);
        ASSERT_FALSE(whole.empty());
        EXPECT_TRUE(rows_only == whole) << "the window differs from a whole upload of the same picture";
    }
}

// The scan-out converts only the rows whose VRAM differs from what the shown picture was made of, by what
// they hold, not where: a picture from the other of two buffers, with rows changed in colour or only in the
// mask bit, and one after a frame that wrote the pixel buffer otherwise, show what a whole scan-out shows.
TEST_F(SoftwarePresent, APictureFromTheOtherBufferShowsWhatAWholeScanOutShows)
{
    prepare_large_picture();
    const auto other_buffer = [](int y) { return &vram[(256 + y) * VRAM_WIDTH]; };
    for (int y = 0; y < 240; ++y)
        std::copy_n(&vram[y * VRAM_WIDTH], 640, other_buffer(y));
    present_directly(640, 240, true);
    for (int x = 0; x < 640; x += 5) {
        other_buffer(50)[x] ^= 0x1234;
        other_buffer(51)[x] ^= 0x0421;
        other_buffer(100)[x] ^= 0x8000;
    }
    const std::vector<u8> changed_rows = present_directly(640, 240, true, 256);
    sw_present_forget_shown();
    const std::vector<u8> whole = present_directly(640, 240, true, 256);
    ASSERT_FALSE(whole.empty());
    EXPECT_TRUE(changed_rows == whole) << "the window differs from a whole scan-out of the same picture";

    // A 24-bit frame writes the pixel buffer with other pixels; the next 15-bit one is whole again.
    present_directly(640, 240, true, 0, true);
    other_buffer(60)[7] ^= 0x7FFF;
    const std::vector<u8> after_other = present_directly(640, 240, true, 256);
    sw_present_forget_shown();
    EXPECT_TRUE(after_other == present_directly(640, 240, true, 256));
}

TEST_F(SoftwarePresent, HeldFrameIsShownAgainByThePausePresent)
{
    int w = 0, h = 0;
    present_and_read(&w, &h);
    ASSERT_EQ(s_sw_hold_valid, 1);
    // VRAM changes while paused; the pause present still shows the held picture.
    const std::string first = shot("shot.png");
    const std::string again = shot("again.png");
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    vram[info.y * VRAM_WIDTH + info.x] ^= 0x7FFF;
    ASSERT_EQ(present_shot_request("again.png"), 1);
    rewind_pause_present();
    ASSERT_EQ(present_shot_ok(), 1);
    EXPECT_EQ(test_read_file(first), test_read_file(again));
}

}  // namespace
