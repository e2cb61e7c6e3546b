// Presentation on the card: the window fit and the present settings, the present paths with their skip
// test, the overlays over the picture, the present ring, screenshots and the swap-gap histogram.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <SDL.h>
#include <stb/stb_image.h>

#include "frontend/present/present_shot.h"
#include "gpu/gr_backend.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_present_draw.h"
#include "renderer_gl/gl_readback.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_swap.h"
#include "renderer_gl/gl_wide.h"
#include "support/gl_test_context.h"
#include "support/gpu_scene.h"
#include "support/temp_dir.h"

namespace {

// ---- the fit and the settings, without a context ----

TEST(PresentFit, PictureIsFittedAtTheAspectAndCentred)
{
    // W and H are the window and num : den the wanted aspect. The expected fit is the picture's
    // left and top offset, then its width and height.
    struct Case {
        int W, H, num, den;
        PresentFit fit;
    };
    // In a window wider than the aspect the height decides: 720 x 4 / 3 = 960, and (1280 - 960) /
    // 2 = 160 on each side. In a narrower one the width decides: 720 x 3 / 4 = 540, and (1280 -
    // 540) / 2 = 370 above. Halves are cut off, so 100 - 75 = 25 leaves 12 above.
    const Case cases[] = {
        {1280, 720, 4, 3, {160, 0, 960, 720}},    {720, 1280, 4, 3, {0, 370, 720, 540}},  // portrait
        {1280, 720, 16, 9, {0, 0, 1280, 720}},    {640, 480, 4, 3, {0, 0, 640, 480}},
        {1000, 1000, 16, 9, {0, 219, 1000, 562}},  // 9000 / 16 truncates to 562
        {100, 100, 0, 3, {0, 12, 100, 75}},        // a bad aspect counts as 4:3
    };
    for (const Case& c : cases) {
        const PresentFit f = gl_present_fit_window(c.W, c.H, c.num, c.den);
        EXPECT_EQ(f.vw, c.fit.vw) << c.W << "x" << c.H << " at " << c.num << ":" << c.den;
        EXPECT_EQ(f.vh, c.fit.vh) << c.W << "x" << c.H << " at " << c.num << ":" << c.den;
        EXPECT_EQ(f.dx, c.fit.dx) << c.W << "x" << c.H << " at " << c.num << ":" << c.den;
        EXPECT_EQ(f.dy, c.fit.dy) << c.W << "x" << c.H << " at " << c.num << ":" << c.den;
    }
}

// The renderer's scale state, restored after a case that sets it by hand.
struct ScaleState {
    // The member initialisers copy the state when the object is made and the destructor writes it
    // back, so the values return on every way out of the test.
    i32 max_dim = g_gl.scale.max_dim, raster = g_gl.mode.raster_ok, out = g_gl.scale.out, alloc = g_gl.scale.allocated;
    ~ScaleState()
    {
        g_gl.scale.max_dim = max_dim, g_gl.mode.raster_ok = raster, g_gl.scale.out = out, g_gl.scale.allocated = alloc;
    }
};

TEST(PresentSettings, WideAspectIsReducedToWhatTheTextureLimitHolds)
{
    // max_dim / scale is the number of columns that a surface can have at that scale. "a" is the
    // display's width at 4:3, and num : den goes in as the wanted aspect and comes out as the
    // possible one.
    struct Case {
        int max_dim, scale, a, num, den;
        int changed, out_num, out_den;
    };
    // At 21:9 a 320-wide display needs 320 x (21 / 9) / (4 / 3) = 560 columns. With 4096 / 8 = 512
    // available the aspect is cut to 511 columns: 511 x 4 over 320 x 3 is 2044 : 960, or 511 :
    // 240. Where even 4:3 leaves no room to widen, the answer is 4:3.
    const Case cases[] = {
        {8192, 8, 320, 16, 9, 0, 16, 9},     // limit 1024, 426 needed
        {4096, 8, 320, 21, 9, 1, 511, 240},  // limit 512, 560 needed: 2044:960 reduced
        {4096, 16, 320, 16, 9, 1, 4, 3},     // 512 x 16 passes the maximum: limit 1
        {4096, 8, 320, 4, 3, 0, 4, 3},       // 4:3 needs only the display
        {4096, 8, 0, 21, 9, 0, 21, 9},       // no display width
        {0, 8, 320, 21, 9, 0, 21, 9},        // no known limit
        {1024, 2, 512, 21, 9, 1, 4, 3},      // limit 512: limit - 1 <= a
    };
    ScaleState keep;
    for (const Case& c : cases) {
        g_gl.scale.max_dim = c.max_dim;
        g_gl.mode.raster_ok = 1;
        g_gl.scale.out = c.scale;
        g_gl.scale.allocated = c.scale;
        // The call changes its arguments in place, so each case works on copies and the table
        // stays as written.
        int num = c.num, den = c.den;
        EXPECT_EQ(gl_renderer_fit_wide_aspect(c.a, &num, &den), c.changed) << c.max_dim << " " << c.scale << " " << c.a;
        EXPECT_EQ(num, c.out_num) << c.max_dim << " " << c.scale << " " << c.a;
        EXPECT_EQ(den, c.out_den) << c.max_dim << " " << c.scale << " " << c.a;
    }
    g_gl.mode.raster_ok = 0;
    int num = 21, den = 9;
    EXPECT_EQ(gl_renderer_fit_wide_aspect(320, &num, &den), 0) << "nothing is reduced without a working raster";
    EXPECT_EQ(gl_renderer_fit_wide_aspect(320, nullptr, &den), 0);
}

TEST(PresentSettings, GammaIsClampedSnappedAndAChangeRedrawsTheNextPresents)
{
    struct Case {
        float in, stored;
    };
    // Finite values are clamped to 0.5 to 3, and one very close to 1 becomes exactly 1. NaN and
    // infinity both give 1; infinity is not treated as a large value to clamp to 3.
    const Case cases[] = {{std::numeric_limits<float>::quiet_NaN(), 1.0f}, {5.0f, 3.0f}, {1.004f, 1.0f}, {0.1f, 0.5f},
                          {std::numeric_limits<float>::infinity(), 1.0f},  {2.2f, 2.2f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(gl_present_gamma_value(c.in), c.stored) << c.in;

    // Everything that a gamma change touches is first set to its "nothing to redraw" value, so the
    // checks below can tell a call that did something from one that did not. Setting the gamma
    // comes first because that call may itself mark things.
    gl_renderer_set_post_gamma(1.0f);
    g_gl.coh.force_present_remaining = 0;
    g_gl.present.last_present_path = 0;
    g_gl.present.hold_kind = 1;
    std::memset(g_gl.coh.present_dirty, 0, sizeof g_gl.coh.present_dirty);
    // 1.003 snaps to 1, the value in force, so the comparison has to be made after snapping for
    // this call to count as no change.
    gl_renderer_set_post_gamma(1.003f);
    EXPECT_EQ(g_gl.coh.force_present_remaining, 0) << "the gamma in force again changes nothing";
    EXPECT_EQ(g_gl.present.last_present_path, 0);
    gl_renderer_set_post_gamma(2.0f);
    EXPECT_FLOAT_EQ(gl_renderer_get_post_gamma(), 2.0f);
    // A real change has to get past the skip test: two presents are forced, the last path becomes
    // unknown and the dirty tiles, cleared above, are all set in the entry checked.
    EXPECT_EQ(g_gl.coh.force_present_remaining, 2);
    EXPECT_EQ(g_gl.present.last_present_path, -1);
    EXPECT_EQ(g_gl.present.hold_kind, 0) << "the held picture was drawn at the old gamma";
    EXPECT_EQ(g_gl.coh.present_dirty[31], ~u64{0});
    gl_renderer_set_post_gamma(1.0f);
    // Going back to 1 is a change as well and arms the forced presents again, so the count is
    // cleared for the tests that follow.
    g_gl.coh.force_present_remaining = 0;
}

TEST(PresentSettings, SettersStoreWhatTheyAccept)
{
    EXPECT_EQ(gl_renderer_set_display_aspect(16, 9), 16);
    EXPECT_EQ(gl_renderer_set_display_aspect(0, 9), 4) << "a non-positive value gives 4:3";
    int num = 0, den = 0;
    gl_renderer_get_display_aspect(&num, &den);
    // Both numbers are checked at once: 4 and 3 give 43.
    EXPECT_EQ(num * 10 + den, 43);

    gl_renderer_set_fmv_filter(2);
    gl_renderer_set_fmv_filter(7);
    EXPECT_EQ(g_gl.present.fmv_filter_cfg, 2) << "a filter above 3 is ignored";
    gl_renderer_set_fmv_filter(0);

    float strength = 0;
    // Any mode other than 0 counts as on and reads back as 1. The strength is clamped to 0 to 1,
    // so 1.7 gives 1 and, further down, -1 gives 0.
    EXPECT_EQ(gl_renderer_set_scanlines(5, 1.7f), 1);
    EXPECT_EQ(gl_renderer_get_scanlines(&strength), 1);
    EXPECT_FLOAT_EQ(strength, 1.0f);
    gl_renderer_set_scanlines(0, -1.0f);
    EXPECT_EQ(gl_renderer_get_scanlines(&strength), 0);
    EXPECT_FLOAT_EQ(strength, 0.0f);
    // Scanlines are left off at strength 0.5, the same values that the fixture below puts back
    // after each test.
    gl_renderer_set_scanlines(0, 0.5f);

    EXPECT_EQ(gl_renderer_set_fmv_chroma_smoothing(9), 1);
    EXPECT_EQ(gl_renderer_set_fmv_chroma_smoothing(0), 0);
    EXPECT_EQ(gl_renderer_note_present_depth24(3), 1);
    EXPECT_EQ(gl_renderer_note_present_depth24(0), 0);
}

TEST(PresentQuad, AreaResolveOnlyWhenAnInternalScaleIsShrunk)
{
    // The area filter starts when more than 1.25 surface pixels fall on one window pixel. At scale
    // 1 it stays off even for 320 / 160 = 2, and a window width of 0 gives 0, not a division.
    EXPECT_EQ(gl_present_area_resolve(4, 320, 240, 640, 480), 1) << "4 x 320 / 640 = 2 > 1.25";
    EXPECT_EQ(gl_present_area_resolve(1, 320, 240, 160, 120), 0) << "never at scale 1";
    EXPECT_EQ(gl_present_area_resolve(2, 320, 240, 640, 480), 0) << "2 x 320 / 640 = 1";
    EXPECT_EQ(gl_present_area_resolve(4, 320, 240, 0, 480), 0);

    // The result is left, top, right and bottom in texture coordinates, drawn in by half a surface
    // pixel so that filtering does not reach past the picture: 0.5 / 2 = 0.25 at scale 2 and 0.5
    // at scale 1. Bottom-up sources swap top and bottom.
    float r[4];
    gl_present_uv_rect(1024, 512, 0, 0, 320, 240, 1, 2, r);
    EXPECT_FLOAT_EQ(r[0], 0.25f / 1024);
    EXPECT_FLOAT_EQ(r[2], 319.75f / 1024);
    EXPECT_FLOAT_EQ(r[1], 0.25f / 512) << "top-down: the top edge samples the first line";
    gl_present_uv_rect(1024, 512, 0, 0, 320, 240, 0, 1, r);
    EXPECT_FLOAT_EQ(r[1], 239.5f / 512) << "bottom-up: the top edge samples the last line";
    EXPECT_FLOAT_EQ(r[3], 0.5f / 512);
}

// ---- overlays' places ----

TEST(PresentOverlays, ScaleMarginAndPlacesFollowTheWindowHeight)
{
    struct Case {
        int H, scale, margin;
    };
    // The scale is the window height over 240, rounded down and held between 1 and 8: 1080 gives
    // 4, 200 would give 0 and gives 1, 4000 would give 16 and gives 8. The margin is 8 pixels
    // times the scale.
    for (const Case& c : {Case{1080, 4, 32}, Case{200, 1, 8}, Case{4000, 8, 64}, Case{480, 2, 16}}) {
        const OsdLayout l = gl_osd_layout(c.H);
        EXPECT_EQ(l.scale, c.scale) << c.H;
        EXPECT_EQ(l.margin, c.margin) << c.H;
    }
    int x = 0, y = 0;
    // The image size is passed in already enlarged, 300 x 10 texels style sizes times the scale of
    // 4 for a 960-line window. The image sits at the right edge less the margin, halfway down.
    gl_osd_volume_origin(1000, 960, 300 * 4, 20 * 4, &x, &y);
    EXPECT_EQ(x, 32) << "1000 - (1200 + 32) is not positive: moved in to the margin";
    EXPECT_EQ(y, (960 - 80) / 2);
    gl_osd_volume_origin(1000, 60, 40, 80, &x, &y);
    // A 60-line window has scale 1 and margin 8. The centred position would be (60 - 80) / 2 =
    // -10, above the window, so the margin takes its place.
    EXPECT_EQ(x, 1000 - 40 - 8);
    EXPECT_EQ(y, 8) << "taller than the window: at the margin";

    int dh = 0;
    gl_osd_rewind_place(720, 176, 1.0f, &dh, &y);
    // The strip is enlarged with the window: 176 x 720 / 240 = 528 rows, from row 192 when fully
    // shown.
    EXPECT_EQ(dh, 176 * 720 / 240);
    EXPECT_EQ(y, 720 - dh) << "a slide of 1 shows the whole strip at the bottom edge";
    gl_osd_rewind_place(720, 176, 0.0f, &dh, &y);
    EXPECT_EQ(y, 720) << "0 hides it";
    gl_osd_rewind_place(20, 176, 0.5f, &dh, &y);
    // The scaled height would be 176 x 20 / 240, under 15 rows. Below 16 rows the strip keeps its
    // own height instead.
    EXPECT_EQ(dh, 176) << "176 x 20 < 3840: its own height";
}

// ---- the present ring and the swap gaps ----

TEST(PresentRing, KeepsTheLast4096Records)
{
    // The ring is shared by the whole process and other tests may have presented already, so the
    // indices are counted from the total at the start.
    const u64 base = gl_renderer_pres_total();
    for (int i = 0; i < 5000; ++i)
        pres_record(3, i, 0, 0, 0, 0, 0, 0, 0);
    PresentRecord r{};
    // Of 5000 records the last 4096 remain, so the oldest readable one is 5000 - 4096 = 904. Each
    // record carries its own number as x, which shows that the right slot was read. Indices
    // outside the window answer 0.
    EXPECT_EQ(gl_renderer_pres_get(base + 904, &r), 1);
    EXPECT_EQ(r.x, 904);
    EXPECT_EQ(r.path, 3);
    EXPECT_EQ(gl_renderer_pres_get(base + 4999, &r), 1);
    EXPECT_EQ(gl_renderer_pres_get(base + 903, &r), 0) << "overwritten";
    EXPECT_EQ(gl_renderer_pres_get(base + 5000, &r), 0) << "not written yet";
}

TEST(PresentSwap, GapHistogramAndItsJson)
{
    // Earlier presents may have counted gaps of their own, so the histogram is emptied before the
    // test and again after it.
    gl_swap_gap_reset();
    gl_swap_gap_note(16);
    gl_swap_gap_note(100);
    gl_swap_gap_note(63);
    char buffer[1024];
    const int n = gl_renderer_swap_timing_json(buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    ASSERT_LT(n, static_cast<int>(sizeof buffer));
    const std::string json(buffer);
    // The text is a piece of a JSON object without its opening brace, to be placed inside a larger
    // one.
    EXPECT_EQ(json.rfind("\"measured\":", 0), 0u) << json;
    std::string bins = json.substr(json.find('[') + 1);
    std::vector<int> values;
    // Walks through the numbers up to the closing bracket. stoi stops at the first character that
    // is not a digit, and the search then moves on to the comma or the bracket behind the number.
    for (size_t at = 0; at < bins.size() && bins[at] != ']';) {
        values.push_back(std::stoi(bins.substr(at)));
        at = bins.find_first_of(",]", at);
        if (bins[at] == ',')
            ++at;
    }
    ASSERT_EQ(values.size(), 64u);
    EXPECT_EQ(values[16], 1);
    // Bins 0 to 62 hold one millisecond value each and bin 63 takes everything from 63 up, so the
    // gaps of 63 and 100 land there together.
    EXPECT_EQ(values[63], 2) << "a 100 ms gap counts in the last bin";
    // As with snprintf, a result at or above the buffer size tells the caller that the text was
    // cut.
    EXPECT_GE(gl_renderer_swap_timing_json(buffer, 10), 10) << "a short buffer answers at least its size";
    gl_swap_gap_reset();
}

// The swap clock is the performance counter in nanoseconds: a counter read between two stamps converts
// to a time between them, and the stamps never go back.
TEST(PresentSwap, TheSwapClockIsThePerformanceCounterInNanoseconds)
{
    const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
    ASSERT_GT(frequency, 0);
    u64 last = 0;
    for (int i = 0; i < 100; ++i) {
        const u64 before = host_now_ns_rthf();
        // The counter is read between two stamps, so its time must lie between them if both use
        // the same clock and the same zero point. The slack of 1 ns below covers the rounding
        // between whole nanoseconds and a double.
        const double counter = static_cast<double>(SDL_GetPerformanceCounter()) * 1e9 / frequency;
        const u64 after = host_now_ns_rthf();
        EXPECT_LE(static_cast<double>(before), counter + 1);
        EXPECT_GE(static_cast<double>(after) + 1, counter);
        EXPECT_GE(before, last);
        EXPECT_GE(after, before);
        last = after;
    }
}

// ---- screenshots' names ----

TEST(PresentShots, BurstLengthAndFrameNames)
{
    // The text is read as a number and held between 0 and 240 frames; 0, a negative number and a
    // null pointer all mean no burst.
    EXPECT_EQ(gl_shot_burst_length("500"), 240);
    EXPECT_EQ(gl_shot_burst_length("0"), 0);
    EXPECT_EQ(gl_shot_burst_length("-3"), 0);
    EXPECT_EQ(gl_shot_burst_length(nullptr), 0);
    EXPECT_EQ(gl_shot_burst_length("12"), 12);
    char name[600];
    ASSERT_EQ(gl_shot_burst_name(name, sizeof name, "/s/shot", 7, 'r', 42), 1);
    // The name is the base, the frame's index in two digits, the letter, the frame number and the
    // extension.
    EXPECT_STREQ(name, "/s/shot_07_r_f42.png");
    // 590 characters and the 12 of "_01_g_f0.png" make 602, more than the 600 bytes available.
    // Refusing the name avoids writing a frame to a shortened path.
    const std::string base(590, 'a');
    EXPECT_EQ(gl_shot_burst_name(name, sizeof name, base.c_str(), 1, 'g', 0), 0)
        << "a name that does not fit is refused";
}

// ---- on the card ----

constexpr u16 kRed = 31, kGreen = 31 << 5, kBlue = 31 << 10;

// What the window shows at (x, y) from its top-left corner, as RGB.
struct Rgb {
    // The channels are ints, so a failed comparison prints numbers and not characters. A 5-bit 31
    // from VRAM shows as 31 x 8 = 248, while 8-bit sources reach 255.
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

// W must be the width the picture was read with, because it gives the length of a row. The
// position is not checked against the size of the picture.
Rgb pixel(const std::vector<u8>& rgb, int W, int x, int y)
{
    const u8* p = &rgb[(static_cast<size_t>(y) * W + x) * 3];
    return {p[0], p[1], p[2]};
}

// The overlays and screenshots the tests hand the presents.
struct TestHost {
    // All state is static because the host's callbacks are plain function pointers without an
    // object. A test fills a vector and sets the matching width and height, which must multiply to
    // the vector's size.
    static inline std::vector<u32> osd, volume, rewind, menu;
    static inline int osd_w, osd_h, volume_w, volume_h, rewind_w, rewind_h, menu_w, menu_h;
    static inline float slide = 0;
    static inline int needs_present = 0;
    static inline std::string shot;
    // -1 means that no screenshot has reported yet, so it differs from both results, 0 and 1.
    static inline int shots_done = 0, shot_result = -1;

    static int image(const std::vector<u32>& v, int w, int h, const u32** px, int* pw, int* ph)
    {
        // An empty vector stands for "no such overlay". Otherwise the pointer goes straight into
        // the vector, so a test may change an overlay between presents but not during one.
        if (v.empty())
            return 0;
        *px = v.data(), *pw = w, *ph = h;
        return 1;
    }
    static void install()
    {
        GlPresentHost host{};
        host.osd_image = [](const u32** p, int* w, int* h) { return image(osd, osd_w, osd_h, p, w, h); };
        host.volume_image = [](const u32** p, int* w, int* h) { return image(volume, volume_w, volume_h, p, w, h); };
        host.rewind_image = [](const u32** p, int* w, int* h) { return image(rewind, rewind_w, rewind_h, p, w, h); };
        host.rewind_slide = [] { return slide; };
        host.menu_image = [](const u32** p, int* w, int* h) { return image(menu, menu_w, menu_h, p, w, h); };
        host.osd_needs_present = [] { return needs_present; };
        host.shot_take = [](char* buffer, int size) {
            // The size must leave room for the terminator, hence ">=". A path is handed out once
            // and then cleared, so a single request gives one screenshot or one burst, not one for
            // each present.
            if (shot.empty() || static_cast<int>(shot.size()) >= size)
                return 0;
            std::memcpy(buffer, shot.c_str(), shot.size() + 1);
            shot.clear();
            return 1;
        };
        host.shot_done = [](int ok) {
            ++shots_done;
            shot_result = ok;
        };
        // The real PNG writer is used, so the screenshot tests check files on disk as well as the
        // callbacks.
        host.png_write_rgb = present_png_write_rgb;
        gl_present_set_host(&host);
    }
    static void clear()
    {
        osd.clear(), volume.clear(), rewind.clear(), menu.clear();
        slide = 0;
        needs_present = 0;
        shot.clear();
        shots_done = 0;
        shot_result = -1;
        gl_present_set_host(nullptr);
    }
};

// Every test starts with a context at scale 1, the fake host and a 4:3 picture. The tests open
// their own windows, since the window size is what many of them vary.
class GlPresent : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl_scene_start(1));
        TestHost::install();
        gl_renderer_set_display_aspect(4, 3);
        // Invalidating drops what an earlier test presented, so the first present is drawn. It
        // also forces the next 8 presents, and clearing that count lets the skip test work from
        // the second present on.
        gl_renderer_invalidate_present();
        g_gl.coh.force_present_remaining = 0;
    }
    void TearDown() override
    {
        TestHost::clear();
        // The bezel and the other settings are undone while the context still exists; the window
        // and then the context go last.
        gl_renderer_set_bezel(nullptr, 0, 0);
        gl_renderer_set_scanlines(0, 0.5f);
        gl_renderer_set_display_aspect(4, 3);
        gl_test_present_window_done();
        gl_test_stop();
        gpu_scene_reset();
    }
    // A window of W x H that the renderer presents into.
    void window(int W, int H) { ASSERT_NE(gl_test_present_window(W, H), nullptr); }
    // The display area 320 x 240 at VRAM (0, 0): red, a blue column at x 0..15.
    void draw_display()
    {
        // Red covers the whole area first and blue is drawn over its first 16 columns. The column
        // marks the left edge, so a shifted or mirrored picture shows.
        gr_fill_rect(0, 0, 320, 240, kRed);
        gr_fill_rect(0, 0, 16, 240, kBlue);
    }
};

TEST_F(GlPresent, VramPictureSitsBetweenBarsAtFourThreeAndFillsAWideWindow)
{
    window(1280, 720);
    draw_display();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    std::vector<u8> shot = gl_test_window_rgb(1280, 720);
    // The picture is 960 wide and covers columns 160 to 1119. The pixels on both sides of each
    // edge are checked, so an offset wrong by one would fail.
    EXPECT_EQ(pixel(shot, 1280, 100, 360), (Rgb{0, 0, 0})) << "the bar left of a 960-wide picture";
    EXPECT_EQ(pixel(shot, 1280, 159, 360), (Rgb{0, 0, 0}));
    EXPECT_EQ(pixel(shot, 1280, 160, 360), (Rgb{0, 0, 248})) << "the picture starts at dx 160";
    EXPECT_EQ(pixel(shot, 1280, 640, 360), (Rgb{248, 0, 0}));
    EXPECT_EQ(pixel(shot, 1280, 1119, 360), (Rgb{248, 0, 0}));
    EXPECT_EQ(pixel(shot, 1280, 1120, 360), (Rgb{0, 0, 0}));

    gl_renderer_set_display_aspect(16, 9);
    // The aspect changed but VRAM did not, so the present is invalidated to make sure that it is
    // drawn in the new shape.
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    shot = gl_test_window_rgb(1280, 720);
    EXPECT_EQ(pixel(shot, 1280, 0, 360), (Rgb{0, 0, 248})) << "16:9 fills the window";
    EXPECT_EQ(pixel(shot, 1280, 1279, 719), (Rgb{248, 0, 0}));
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    shot = gl_test_window_rgb(1280, 720);
    EXPECT_EQ(pixel(shot, 1280, 100, 360), (Rgb{0, 0, 0})) << "four_three keeps the bars whatever the aspect";

    PresentRecord r{};
    // The newest record is at total - 1. Path 0 stands for a present from VRAM, and dx and dw are
    // those of the forced 4:3 picture, not of the 16:9 setting.
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
    EXPECT_EQ(r.path, 0);
    EXPECT_EQ(r.dx, 160);
    EXPECT_EQ(r.dw, 960);
    EXPECT_EQ(r.w, 320);
}

TEST_F(GlPresent, WideSurfaceFillsAWideWindowWithItsMargins)
{
    // The window is exactly twice the wide picture, 424 x 2 = 848 and 240 x 2 = 480, so window
    // column x shows wide column x / 2. Each margin of 52 columns takes 104 pixels.
    window(848, 480);
    gl_renderer_set_display_aspect(53, 30);  // 424 columns where 320 show at 4:3
    draw_display();
    gr_wide_configure(424, 52);
    gr_wide_set_target(0);
    gr_wide_clear_margins(0, 0, 240, kGreen, 3);
    EXPECT_EQ(gl_renderer_present_wide_fbo(320, 0, 240, 0), 0) << "no surface has that base";
    ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    const std::vector<u8> shot = gl_test_window_rgb(848, 480);
    // Pixel 2 is wide column 1, in the left margin. Pixel 110 is column 55, display column 3 and
    // so in the blue stripe; pixel 400 is display column 148, red; pixel 845 is column 422, past
    // the right edge at 372.
    EXPECT_EQ(pixel(shot, 848, 2, 240), (Rgb{0, 248, 0})) << "the left margin";
    EXPECT_EQ(pixel(shot, 848, 110, 240), (Rgb{0, 0, 248})) << "the centre is the display, from column 104";
    EXPECT_EQ(pixel(shot, 848, 400, 240), (Rgb{248, 0, 0}));
    EXPECT_EQ(pixel(shot, 848, 845, 240), (Rgb{0, 248, 0})) << "the right margin";
    PresentRecord r{};
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
    EXPECT_EQ(r.path, 1);
    EXPECT_EQ(r.w, 424);
    const u64 skipped = g_gl.coh.probe_skip;
    // A skipped present still answers 1, since the picture is on the screen. Only the skip counter
    // shows that nothing was drawn.
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    EXPECT_EQ(g_gl.coh.probe_skip, skipped + 1) << "an unchanged wide picture is not presented again";
    gr_wide_configure(0, 0);
}

TEST_F(GlPresent, BezelOnlyAroundAPictureThatLeavesRoom)
{
    window(1280, 720);
    draw_display();
    std::vector<u8> art(4 * 4 * 4, 0);  // green artwork
    // The artwork is opaque: alpha is set along with green, and the other two channels stay 0.
    for (size_t i = 0; i < art.size(); i += 4)
        art[i + 1] = 255, art[i + 3] = 255;
    ASSERT_EQ(gl_renderer_set_bezel(art.data(), 4, 4), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    std::vector<u8> shot = gl_test_window_rgb(1280, 720);
    EXPECT_EQ(pixel(shot, 1280, 50, 100), (Rgb{0, 255, 0})) << "the bezel fills the bars";
    EXPECT_EQ(pixel(shot, 1280, 640, 100), (Rgb{248, 0, 0})) << "the picture over it";

    gl_renderer_set_display_aspect(16, 9);
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    shot = gl_test_window_rgb(1280, 720);
    // At 16:9 the picture covers all 1280 columns, 4 window pixels for each display column. Pixel
    // 50 is therefore display column 12, in the blue stripe, and not bezel.
    EXPECT_EQ(pixel(shot, 1280, 50, 100), (Rgb{0, 0, 248})) << "a picture that covers the window hides no bezel";
    EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 0);
}

TEST_F(GlPresent, TheBezelIsDrawnPlainAfterAFilteredMovieFrame)
{
    window(1280, 720);
    // Artwork of the window's own size in columns of green and blue: drawn plain, each window pixel is
    // one texel of it; a resampling filter left over from another picture would mix the columns.
    std::vector<u8> art(1280 * 720 * 4, 0);
    for (size_t i = 0; i < art.size(); i += 4) {
        const bool odd = (i / 4) % 1280 % 2 != 0;
        art[i + 1] = odd ? 0 : 255, art[i + 2] = odd ? 255 : 0, art[i + 3] = 255;
    }
    ASSERT_EQ(gl_renderer_set_bezel(art.data(), 1280, 720), 1);
    // A movie frame through the bicubic filter leaves its sampling and texture size in the program.
    const std::vector<u32> frame(320 * 240, 0xFFFF0000u);
    gl_renderer_set_fmv_filter(3);
    gl_renderer_present(frame.data(), 320, 240, 1, 1, 0);
    // The filter setting is switched off again before the next present, so the state left behind
    // in the shader program is all that could still disturb the bezel.
    gl_renderer_set_fmv_filter(0);
    draw_display();
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    const std::vector<u8> shot = gl_test_window_rgb(1280, 720);
    // All four columns lie in the left bar, which is 160 wide. Even columns must be pure green and
    // odd ones pure blue; any filtering between neighbours would mix the two.
    for (int x : {40, 41, 100, 101})
        EXPECT_EQ(pixel(shot, 1280, x, 100), (x % 2 ? Rgb{0, 0, 255} : Rgb{0, 255, 0})) << "column " << x;
}

TEST_F(GlPresent, ScanlinesDarkenFromTwiceTheSizeAndAreOffAtOneToOne)
{
    gr_fill_rect(0, 0, 320, 240, 0x7FFF);
    gl_renderer_set_scanlines(1, 1.0f);
    window(640, 480);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    std::vector<u8> shot = gl_test_window_rgb(640, 480);
    int darkest = 255, brightest = 0;
    // At twice the size each display line covers two rows, so ten rows take in five lines with
    // both their bright and their dark parts. The test does not depend on which row of a pair is
    // the darker one.
    for (int y = 200; y < 210; ++y) {
        darkest = std::min(darkest, pixel(shot, 640, 300, y).r);
        brightest = std::max(brightest, pixel(shot, 640, 300, y).r);
    }
    EXPECT_LT(darkest, 200) << "at twice the size the rows between the beams are darkened";
    EXPECT_GT(brightest, darkest);

    // With one window row for each display line there is no row left to darken, so the same
    // settings must now show plain white.
    window(320, 240);
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    shot = gl_test_window_rgb(320, 240);
    for (int y : {0, 1, 100, 239})
        EXPECT_EQ(pixel(shot, 320, 100, y), (Rgb{248, 248, 248})) << "no scanlines at 1:1, row " << y;
}

// Each present draws only the steps it uses; a step dropped or one left over would show here. Grey 128
// at gamma 2 is 255 * sqrt(128 / 255), about 181, on every path.
TEST_F(GlPresent, EachPathDrawsTheStepsItsSettingsAsk)
{
    gl_renderer_set_post_gamma(2.0f);
    // 0x4210 is 16 in each 5-bit channel, and 16 x 8 = 128. The movie frames below use 0x80 in
    // every channel, the same grey, so one expected value serves both sources.
    gr_fill_rect(0, 0, 320, 240, 0x4210);
    window(320, 240);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_NEAR(pixel(gl_test_window_rgb(320, 240), 320, 100, 100).g, 181, 2) << "the VRAM picture";

    const std::vector<u32> grey(320 * 240, 0xFF808080u);
    struct Case {
        int filter, chroma, depth24;
        const char* what;
    };
    const Case cases[] = {{0, 0, 0, "a movie frame"},
                          {3, 0, 0, "a movie frame through the bicubic filter"},
                          {0, 1, 1, "a 24-bit movie frame with chroma smoothing"},
                          {2, 1, 1, "a 24-bit movie frame, sharp bilinear and chroma smoothing"}};
    for (const Case& c : cases) {
        gl_renderer_set_fmv_filter(c.filter);
        gl_renderer_set_fmv_chroma_smoothing(c.chroma);
        gl_renderer_note_present_depth24(c.depth24);
        // Smoothing is asked for whenever a filter is chosen. A flat grey picture is unchanged by
        // any filter or chroma step, so a value other than 181 points to a gamma left out or
        // applied twice.
        gl_renderer_present(grey.data(), 320, 240, c.filter != 0, 1, 0);
        const Rgb p = pixel(gl_test_window_rgb(320, 240), 320, 160, 120);
        EXPECT_NEAR(p.r, 181, 2) << c.what;
        EXPECT_NEAR(p.b, 181, 2) << c.what;
    }
    // A flat grey would look the same without the chroma step, so the counter is needed to show
    // that it ran.
    EXPECT_EQ(gl_renderer_fmv_chroma_frames() > 0, true) << "the chroma step ran";
    gl_renderer_set_fmv_filter(0);
    gl_renderer_set_fmv_chroma_smoothing(0);
    gl_renderer_note_present_depth24(0);

    gl_renderer_set_scanlines(1, 1.0f);
    window(640, 480);
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    const std::vector<u8> shot = gl_test_window_rgb(640, 480);
    int darkest = 255, brightest = 0;
    for (int y = 200; y < 210; ++y) {
        darkest = std::min(darkest, static_cast<int>(pixel(shot, 640, 300, y).g));
        brightest = std::max(brightest, static_cast<int>(pixel(shot, 640, 300, y).g));
    }
    // The plain grey is 128 and the corrected one about 181. A brightest row above 140 shows the
    // gamma, and a darkest row at least 20 below it shows the scanlines, so losing either step
    // fails one of the two checks.
    EXPECT_GT(brightest, 140) << "brighter than the grey itself: the gamma is drawn with the scanlines";
    EXPECT_LT(darkest, brightest - 20) << "and the scanlines with the gamma";
    // The fixture does not reset the gamma, so it has to be put back here.
    gl_renderer_set_post_gamma(1.0f);
}

TEST_F(GlPresent, RepeatIsSkippedUnlessAShownTileIsDirtyAndInvalidationForcesEight)
{
    window(320, 240);
    draw_display();
    // Clears the counts left from earlier. Each take below also starts them again, so every check
    // sees just the presents since the take before it.
    gl_renderer_present_probe_reset();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    u64 skipped = 0, swaps = 0;
    gl_renderer_present_probe_take(&skipped, &swaps, nullptr, nullptr);
    EXPECT_EQ(swaps, 1u);
    EXPECT_EQ(skipped, 1u) << "the repeat was skipped, not swapped";

    // Column 640 is outside the 320 x 240 display, so the tiles made dirty here must not count.
    // The 4 x 4 fill at (300, 200) further down does lie inside.
    gr_fill_rect(640, 0, 16, 16, kGreen);  // outside the display
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_probe_take(&skipped, &swaps, nullptr, nullptr);
    EXPECT_EQ(skipped, 1u) << "dirty tiles outside the display do not force a present";
    gr_fill_rect(300, 200, 4, 4, kGreen);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_probe_take(&skipped, &swaps, nullptr, nullptr);
    EXPECT_EQ(swaps, 1u) << "one dirty tile inside forces it";

    TestHost::needs_present = 1;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_probe_take(&skipped, &swaps, nullptr, nullptr);
    EXPECT_EQ(swaps, 1u) << "the on-screen display needs a present";
    TestHost::needs_present = 0;
    // Nothing in VRAM has changed; one more column in the rectangle is enough to make it a
    // different picture.
    gl_renderer_present_vram(0, 0, 321, 240, 0, 0);
    gl_renderer_present_probe_take(&skipped, &swaps, nullptr, nullptr);
    EXPECT_EQ(swaps, 1u) << "another rectangle is presented";

    gl_renderer_invalidate_present();
    // Nine presents of an unchanged picture: eight are forced and use up the count, and the ninth
    // goes through the skip test and is skipped.
    for (int i = 0; i < 9; ++i)
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    i32 forced = -1;
    gl_renderer_present_probe_take(&skipped, &swaps, nullptr, &forced);
    EXPECT_EQ(swaps, 8u) << "invalidation forces the next 8";
    EXPECT_EQ(skipped, 1u);
    EXPECT_EQ(forced, 0);
}

// The backdrop guard's counts belong to one frame: every present, drawn or skipped, publishes what the
// ending frame counted with the wide state and starts the counts again.
TEST_F(GlPresent, EveryPresentDrawnOrSkippedPublishesItsFramesBackdropCounts)
{
    window(320, 240);
    draw_display();
    // The first frame is drawn because nothing has been presented yet. The other two repeat an
    // unchanged rectangle and are skipped, so both ways through the present are covered.
    const struct {
        u64 applied, prims;
        u64 swaps;  // 1 drawn, 0 skipped
    } frames[] = {{3, 5, 1}, {0, 2, 0}, {1, 0, 0}};
    gl_renderer_present_probe_reset();
    for (const auto& f : frames) {
        // The running counts are set by hand in place of a guest frame. After the present they
        // must appear in the published copy and be 0 themselves, or the next frame would add to
        // them.
        g_gl.wide.bdg_applied = f.applied;
        g_gl.wide.bdg_prims = f.prims;
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        u64 swaps = 0;
        gl_renderer_present_probe_take(nullptr, &swaps, nullptr, nullptr);
        EXPECT_EQ(swaps, f.swaps);
        EXPECT_EQ(g_gl.wide.bdg.applied, static_cast<i32>(f.applied));
        EXPECT_EQ(g_gl.wide.bdg.prims, static_cast<i32>(f.prims));
        EXPECT_EQ(g_gl.wide.bdg.clearx, -999999);
        EXPECT_EQ(g_gl.wide.bdg.cur, 0) << "no wide target";
        EXPECT_EQ(g_gl.wide.bdg.w, g_gl.wide.wide_w);
        EXPECT_EQ(g_gl.wide.bdg_applied, 0u);
        EXPECT_EQ(g_gl.wide.bdg_prims, 0u);
    }
}

TEST_F(GlPresent, ShortCpuImageKeepsItsLineProportionCentred)
{
    window(1280, 720);
    std::vector<u32> image(320 * 100, 0xFFFF0000u);
    gl_renderer_present(image.data(), 320, 100, 0, 0, 0);
    const std::vector<u8> shot = gl_test_window_rgb(1280, 720);
    // 100 of 240 lines of a 720-line fit: 300 lines, from 210.
    EXPECT_EQ(pixel(shot, 1280, 640, 209), (Rgb{0, 0, 0}));
    EXPECT_EQ(pixel(shot, 1280, 640, 210), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixel(shot, 1280, 640, 509), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixel(shot, 1280, 640, 510), (Rgb{0, 0, 0}));
    PresentRecord r{};
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
    EXPECT_EQ(r.path, 2);
    EXPECT_EQ(r.dh, 300);
    EXPECT_EQ(r.dy, 210);

    // Green fills columns 0 to 511 and white the rest, so any white in the window means that the
    // crop at 512 did not hold.
    std::vector<u32> wide(640 * 240, 0xFF00FF00u);
    for (int y = 0; y < 240; ++y)
        for (int x = 512; x < 640; ++x)
            wide[y * 640 + x] = 0xFFFFFFFFu;
    gl_renderer_present(wide.data(), 640, 240, 0, 0, 512);
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
    EXPECT_EQ(r.dw, 960 * 512 / 640) << "a crop to 512 of 640 uses 80 % of the width";
    const std::vector<u8> cropped = gl_test_window_rgb(1280, 720);
    // The cropped picture is 768 wide and still starts at 160. Pixel 160 + 767 = 927 is its last
    // column and must show source column 511, the last green one.
    EXPECT_EQ(pixel(cropped, 1280, 160 + 767, 360), (Rgb{0, 255, 0})) << "the cropped columns are not shown";
}

TEST_F(GlPresent, BlankAndHoldLast)
{
    window(320, 240);
    // The invalidation in SetUp has dropped whatever an earlier test left to hold.
    EXPECT_EQ(gl_renderer_present_hold_last(), 0) << "nothing held";
    draw_display();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_blank();
    EXPECT_EQ(pixel(gl_test_window_rgb(320, 240), 320, 160, 120), (Rgb{0, 0, 0}));
    // VRAM is unchanged since the first present, but the window now shows black, so this present
    // must not be skipped as a repeat.
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);  // after the blank the picture is drawn again
    gl_renderer_present_blank();
    EXPECT_EQ(gl_renderer_present_hold_last(), 1);
    const std::vector<u8> shot = gl_test_window_rgb(320, 240);
    // The blank counts as a picture of its own: a hold after it shows black again and does not
    // bring back the display from before it.
    EXPECT_EQ(pixel(shot, 320, 0, 0), (Rgb{0, 0, 0})) << "the blank frame was held last";
    gl_renderer_invalidate_present();
    EXPECT_EQ(gl_renderer_present_hold_last(), 0) << "invalidation drops the held picture";
}

TEST_F(GlPresent, HeldPictureIsTheLastDrawnOne)
{
    window(320, 240);
    draw_display();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(gl_renderer_present_hold_last(), 1);
    const std::vector<u8> shot = gl_test_window_rgb(320, 240);
    EXPECT_EQ(pixel(shot, 320, 5, 5), (Rgb{0, 0, 248})) << "not flipped";
    EXPECT_EQ(pixel(shot, 320, 200, 230), (Rgb{248, 0, 0}));
}

// The largest difference of two pictures of one size, per channel.
int largest_difference(const std::vector<u8>& a, const std::vector<u8>& b)
{
    int worst = 0;
    // The loop stops at the shorter picture. A difference in size is then answered with 255, the
    // largest difference there can be, so a caller's limit cannot be met by accident.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return a.size() == b.size() ? worst : 255;
}

// A hold shows the last picture again, whatever path drew it and at any internal scale. A plain picture is
// held as its own source, not as a copy of the whole window: the VRAM rectangle is drawn again from the
// surface, exactly, while nothing was drawn there since, and from a copy made with the present once the
// guest has drawn over it (within one step of the presented colours: the copy's texture coordinates round
// apart); the CPU image from the texture it was uploaded to. A bezel around the picture makes the window
// copy the held picture again.
TEST(GlPresentHold, AHoldShowsTheLastPictureAgain)
{
    struct Case {
        const char* what;
        int scale, W, H, smooth;
        bool cpu_image, bezel;
        // As the cases show, 3 is a VRAM rectangle, 4 the uploaded CPU image and 1 a copy of the
        // whole window.
        int kind;  // the held picture's kind
    };
    const Case cases[] = {
        {"VRAM, nearest", 1, 320, 240, 0, false, false, 3},
        {"VRAM at 2x, filtered, a window of another shape", 2, 500, 410, 1, false, false, 3},
        {"VRAM at 3x into a small window", 3, 200, 150, 1, false, false, 3},
        {"VRAM with a bezel", 1, 640, 360, 0, false, true, 1},
        {"CPU image, filtered", 1, 500, 410, 1, true, false, 4},
    };
    // Each case needs its own scale and window, so the context is started and stopped inside the
    // loop and the fixture is not used.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(gl_scene_start(c.scale));
        ASSERT_NE(gl_test_present_window(c.W, c.H), nullptr);
        gl_renderer_set_display_aspect(4, 3);
        gl_renderer_invalidate_present();
        // Without this the forced presents left by the invalidation would reach into the holds.
        g_gl.coh.force_present_remaining = 0;
        const std::vector<u8> art(4 * 4 * 4, 255);
        if (c.bezel) {
            ASSERT_EQ(gl_renderer_set_bezel(art.data(), 4, 4), 1);
        }
        // A picture with edges in both directions, so that any other sampling would show.
        std::vector<u32> image(320 * 240);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                image[static_cast<size_t>(y) * 320 + x] =
                    0xFF000000u | (x * 37 & 0xFF) << 16 | (y * 53 & 0xFF) << 8 | ((x ^ y) * 29 & 0xFF);
        gr_fill_rect(0, 0, 320, 240, kRed);
        // The VRAM picture gets blue stripes 1 to 3 columns wide every 7 columns and green ones 1
        // or 2 rows high every 5 rows, fine enough to show a wrong scale or filter.
        for (int x = 0; x < 320; x += 7)
            gr_fill_rect(x, 0, 1 + x % 3, 240, kBlue);
        for (int y = 0; y < 240; y += 5)
            gr_fill_rect(0, y, 320, 1 + y % 2, kGreen);
        if (c.cpu_image)
            gl_renderer_present(image.data(), 320, 240, c.smooth, 0, 0);
        else
            gl_renderer_present_vram(0, 0, 320, 240, c.smooth, 0);
        const std::vector<u8> shown = gl_test_window_rgb(c.W, c.H);
        EXPECT_EQ(g_gl.present.hold_kind, c.kind);
        // The picture is held twice, so a hold that spoiled its own source would show in the
        // second round.
        for (int hold = 0; hold < 2; ++hold) {
            ASSERT_EQ(gl_renderer_present_hold_last(), 1);
            EXPECT_EQ(largest_difference(gl_test_window_rgb(c.W, c.H), shown), 0) << "hold " << hold;
        }
        // The guest draws the next picture over the shown one: the hold still shows the presented one.
        gr_fill_rect(0, 0, 320, 240, kGreen);
        ASSERT_EQ(gl_renderer_present_hold_last(), 1);
        // The fill has overwritten the VRAM rectangle, so kind 3 now comes from its copy and may
        // differ by 1. The other kinds do not read VRAM and must still match exactly.
        EXPECT_LE(largest_difference(gl_test_window_rgb(c.W, c.H), shown), c.kind == 3 ? 1 : 0);
        gl_renderer_set_bezel(nullptr, 0, 0);
        gl_test_present_window_done();
        gl_test_stop();
        gpu_scene_reset();
    }
}

TEST_F(GlPresent, OverlaysDrawOverThePictureAtTheirPlaces)
{
    // 960 lines: scale 4, margin 32; the 4:3 picture is 1000 x 750 from row 105.
    window(1000, 960);
    gr_fill_rect(0, 0, 320, 240, kGreen);
    // Enlarged four times, the toast is 32 x 16 pixels and covers columns 32 to 63 and rows 32 to
    // 47. The checks below take its first and last pixel and the neighbours on both sides.
    TestHost::osd.assign(8 * 4, 0xFFFF0000u);  // red toast, 8 x 4
    TestHost::osd_w = 8, TestHost::osd_h = 4;
    // At scale 4 the image is 1200 x 40, wider than the window. It starts at the margin and runs
    // out of the window on the right, at row (960 - 40) / 2 = 460.
    TestHost::volume.assign(300 * 10, 0xFF0000FFu);  // blue, too wide to sit at the right edge
    TestHost::volume_w = 300, TestHost::volume_h = 10;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    std::vector<u8> shot = gl_test_window_rgb(1000, 960);
    const Rgb red{255, 0, 0}, green{0, 248, 0}, blue{0, 0, 255}, black{0, 0, 0};  // overlays are 8-bit, VRAM 5-bit
    EXPECT_EQ(pixel(shot, 1000, 32, 32), red) << "the toast at the margin";
    EXPECT_EQ(pixel(shot, 1000, 63, 47), red) << "drawn four times enlarged";
    EXPECT_EQ(pixel(shot, 1000, 64, 32), black) << "beside it what was there";
    EXPECT_EQ(pixel(shot, 1000, 31, 32), black);
    EXPECT_EQ(pixel(shot, 1000, 32, (960 - 40) / 2), blue) << "the volume moved in to x 32";
    EXPECT_EQ(pixel(shot, 1000, 31, (960 - 40) / 2), green);
    EXPECT_EQ(pixel(shot, 1000, 500, 700), green) << "elsewhere the picture";

    TestHost::osd.clear();
    TestHost::volume.clear();
    TestHost::rewind.assign(64 * 10, 0xFFFFFF00u);  // yellow strip
    TestHost::rewind_w = 64, TestHost::rewind_h = 10;
    TestHost::slide = 1.0f;
    // An overlay makes no VRAM tile dirty and needs_present is 0 here, so each change of overlay
    // needs an invalidation to be drawn.
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    shot = gl_test_window_rgb(1000, 960);
    EXPECT_EQ(pixel(shot, 1000, 0, 959), (Rgb{255, 255, 0})) << "the strip over the full width at the bottom";
    EXPECT_EQ(pixel(shot, 1000, 999, 960 - 40), (Rgb{255, 255, 0})) << "10 x 960 / 240 = 40 rows";
    // The strip covers rows 920 to 959. Row 919 is above it and below the picture, which ends at
    // row 854, so it shows the black bar.
    EXPECT_EQ(pixel(shot, 1000, 500, 960 - 41), black);
    TestHost::slide = 0.0f;
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(pixel(gl_test_window_rgb(1000, 960), 1000, 500, 959), black) << "slide 0 hides it";

    TestHost::rewind.clear();
    // Four texels are stretched over the whole 1000 x 960 window, so the menu is not placed by
    // scale and margin as the other overlays are.
    TestHost::menu.assign(2 * 2, 0xFF00FFFFu);
    TestHost::menu_w = TestHost::menu_h = 2;
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    shot = gl_test_window_rgb(1000, 960);
    EXPECT_EQ(pixel(shot, 1000, 0, 0), (Rgb{0, 255, 255})) << "the menu over the whole window";
    EXPECT_EQ(pixel(shot, 1000, 500, 500), (Rgb{0, 255, 255}));
}

TEST_F(GlPresent, ScreenshotIsTheWindowWrittenAtomically)
{
    window(320, 240);
    draw_display();
    TempDir dir;
    const std::string path = dir.path() + "/shot.png";
    {
        // The inner block closes the file before the present writes to the same path. The old
        // content is no PNG, so it could not be taken for a new shot either.
        std::ofstream old(path, std::ios::binary);
        old << std::string(100000, 'x');  // an old shot, larger than the new one
    }
    TestHost::shot = path;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    // The result is there as soon as the present returns, so the test needs no waiting.
    EXPECT_EQ(TestHost::shots_done, 1);
    EXPECT_EQ(TestHost::shot_result, 1);
    int w = 0, h = 0, n = 0;
    u8* png = stbi_load(path.c_str(), &w, &h, &n, 3);
    ASSERT_NE(png, nullptr) << "the old shot was replaced whole";
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(png[0] * 65536 + png[1] * 256 + png[2], 0x0000F8) << "top-left: the blue column";
    EXPECT_EQ(png[(239 * 320 + 319) * 3], 248) << "bottom-right: red";
    stbi_image_free(png);
    // Counts the regular files in the folder: a temporary file left beside the shot would make it
    // 2.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u) << "no temporary file is left";

    // The folder does not exist, so the write must fail. The callback still has to come, with 0,
    // or whoever asked for the shot would wait for an answer.
    const std::string missing = dir.path() + "/no-such-folder/shot.png";
    TestHost::shot = missing;
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(TestHost::shots_done, 2);
    EXPECT_EQ(TestHost::shot_result, 0) << "a failed write reports 0";
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(GlPresent, BurstTakesItsFramesOverTheNextPresentsAndWritesThemAll)
{
    window(64, 48);
    TempDir dir;
    const std::string base = dir.path() + "/burst";
    gl_shot_burst_set_length(3);
    // The path is handed out once, at the first present. The second and third frames belong to the
    // burst already running, without a new request.
    TestHost::shot = base;
    for (int i = 0; i < 3; ++i) {
        // The fill does two things: it makes shown tiles dirty, so that each present is drawn and
        // not skipped, and it gives every frame a colour of its own.
        gr_fill_rect(0, 0, 320, 240, static_cast<u16>(10 + i));  // each frame another colour
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        EXPECT_EQ(TestHost::shots_done, i == 2 ? 1 : 0) << "one result, after the last frame";
    }
    gl_shot_burst_set_length(0);
    EXPECT_EQ(TestHost::shot_result, 1);
    for (int i = 0; i < 3; ++i) {
        char name[600];
        ASSERT_EQ(gl_shot_burst_name(name, sizeof name, base.c_str(), i, 'r', 0), 1);
        int w = 0, h = 0, n = 0;
        u8* png = stbi_load(name, &w, &h, &n, 3);
        ASSERT_NE(png, nullptr) << name;
        EXPECT_EQ(w, 64);
        // Reads red at (32, 24), the middle of the 64 x 48 picture. The 5-bit values 10, 11 and 12
        // show as 80, 88 and 96, so files with swapped or repeated frames would be noticed.
        EXPECT_EQ(png[(24 * 64 + 32) * 3], (10 + i) * 8) << "frame " << i << " holds its own picture";
        stbi_image_free(png);
    }
}

}  // namespace
