/*
 * Checks the on-screen display down to its pixels: the toast, the status line, the diagnostics and
 * the volume bar. A fake tick source stands in for the host's clock, so time moves only when a
 * test changes s_now. Tests show something, then read the image directly or draw it through SDL's
 * software renderer. Once something disappears, host_osd_needs_present() keeps answering 1 until
 * host_osd_present_done() confirms the present that erased it. This state is shared by the whole
 * program, so the fixture clears it before and after each test.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/menus/host_osd.h"
#include "frontend/pump/host_ticks.h"
#include "osd_font/osd_font.h"

namespace KV_TEST_FILE {

// Milliseconds. It carries on from test to test, and being unsigned it wraps to 0 past 0xFFFFFFFF.
u32 s_now = 0;
u32 fake_ticks() { return s_now; }

struct Img {
    // Points at pixels the OSD owns. A test that compares two images copies the first into a
    // vector before it asks for the second.
    const u32* px = nullptr;
    int w = 0, h = 0;
    u32 at(int x, int y) const { return px[y * w + x]; }
};

Img text_image()
{
    Img i;
    host_osd_image(&i.px, &i.w, &i.h);
    return i;
}

class HostOsd : public testing::Test {
protected:
    void SetUp() override
    {
        // The fake clock has to be in place before run_out(), which ends toasts by moving s_now.
        host_ticks_set_source(fake_ticks);
        run_out();
        ASSERT_EQ(host_osd_needs_present(), 0) << "a test left the OSD showing";
        host_volume_set(100);
    }
    // What a test showed runs out on the test's clock, which is far ahead of the host's: left showing, a
    // toast or the volume bar would stay over every later picture of this program.
    void TearDown() override
    {
        run_out();
        host_ticks_set_source(nullptr);
    }

    // The status and diagnostics have no duration and are cleared by hand; the jump of 1,000
    // seconds ends a toast or the volume bar. The query comes after the jump, so the expiry has
    // been noticed when host_osd_present_done() settles the erasing present.
    static void run_out()
    {
        host_osd_set_status(nullptr);
        host_osd_set_diagnostics(nullptr, nullptr);
        s_now += 1000000;
        host_osd_needs_present();
        host_osd_present_done();
    }
};

TEST_F(HostOsd, AToastLastsItsDurationAndThenAsksForOneMorePresent)
{
    host_osd_push("Saved slot 1", 0);
    EXPECT_EQ(host_osd_needs_present(), 1);
    // Had either of these been accepted, its 5,000 ms would keep an image up past the 2,000 ms
    // mark checked below.
    host_osd_push("", 5000);
    host_osd_push(nullptr, 5000);
    s_now += 1999;
    ASSERT_EQ(host_osd_image(nullptr, nullptr, nullptr), 1) << "duration 0 means 2,000 ms";
    s_now += 1;
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0) << "an empty text did not replace the toast";
    EXPECT_EQ(host_osd_needs_present(), 1) << "one more present erases it";
    EXPECT_EQ(host_osd_needs_present(), 1);
    host_osd_present_done();
    EXPECT_EQ(host_osd_needs_present(), 0);

    host_osd_push("short", -5);
    s_now += 1999;
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 1) << "a negative duration means 2,000 ms";

    // The tick counter wraps while the toast is up.
    s_now = 0xFFFFFF00u;
    host_osd_push("wrap", 1000);
    // The toast ends at 0xFFFFFF00 + 1000, which wraps to 0x2E8. The clock is now at 0x100, with
    // 512 of the 1,000 ms gone. A plain comparison with the start time would get this wrong, as
    // the clock now reads lower.
    s_now += 0x200;
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 1) << "the wrap does not end the toast";
    s_now += 1000;
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0);
}

TEST_F(HostOsd, TheTextImageIsSizedByItsLines)
{
    host_osd_push(std::string(100, 'W').c_str(), 1000);
    Img i = text_image();
    EXPECT_EQ(i.w, 63 * 16 + 8) << "the toast keeps its first 63 characters";
    EXPECT_EQ(i.h, 24);
    EXPECT_EQ(host_osd_set_diagnostics("fps 60", "cpu 12%"), 1);
    EXPECT_EQ(host_osd_set_diagnostics("fps 60", "cpu 12%"), 0) << "unchanged lines";
    i = text_image();
    EXPECT_EQ(i.h, 56);
    s_now += 1000;
    i = text_image();
    EXPECT_EQ(i.h, 2 * 16 + 8) << "only the diagnostics: no empty first line";
    EXPECT_EQ(i.w, 7 * 16 + 8);
    EXPECT_EQ(host_osd_set_diagnostics(nullptr, "x"), 1);
    i = text_image();
    EXPECT_EQ(i.h, 24) << "line 2 alone";
    // The call answers 0 for cleared lines as well as for unchanged ones, so the need to erase
    // them shows only in host_osd_needs_present().
    EXPECT_EQ(host_osd_set_diagnostics("", ""), 0);
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(host_osd_needs_present(), 1) << "the lines that went need erasing";
}

TEST_F(HostOsd, GlyphPixelsAreTwoByTwoBlocksOnTheBackground)
{
    host_osd_push("AI", 1000);
    const Img i = text_image();
    ASSERT_EQ(i.w, 40);
    ASSERT_EQ(i.h, 24);
    // Character c, glyph row r, bit b (leftmost first) is the block at (4 + 16c + 2b, 4 + 2r).
    for (int c = 0; c < 2; c++) {
        const u8* glyph = osd_font_glyph("AI"[c]);
        for (int r = 0; r < 8; r++)
            for (int b = 0; b < 8; b++) {
                // Opaque white for a set bit and opaque dark grey for a clear one; the glyph's
                // highest bit is its leftmost pixel.
                const u32 want = (glyph[r] & (0x80 >> b)) ? 0xFFFFFFFFu : 0xFF202020u;
                const int x = 4 + 16 * c + 2 * b, y = 4 + 2 * r;
                EXPECT_EQ(i.at(x, y), want) << c << " " << r << " " << b;
                // The opposite corner of the same 2 x 2 block.
                EXPECT_EQ(i.at(x + 1, y + 1), want);
            }
    }
    EXPECT_EQ(i.at(0, 0), 0xFF202020u);
    EXPECT_EQ(i.at(39, 23), 0xFF202020u);
    host_osd_push("\x01", 1000);
    const Img q_img = text_image();
    const std::vector<u32> q(q_img.px, q_img.px + q_img.w * q_img.h);
    host_osd_push("?", 1000);
    const Img want = text_image();
    EXPECT_EQ(std::vector<u32>(want.px, want.px + want.w * want.h), q) << "a byte outside the font draws as '?'";
}

// Text reaches the display as UTF-8 (a mod's notice, a file name); it is drawn in the font's own glyphs:
// typed marks as their ASCII forms, any other character as one '?', never one for each of its bytes.
TEST_F(HostOsd, TextIsFoldedIntoTheFontsGlyphs)
{
    // A well-formed character that the font lacks gives one '?', but bytes that form no character
    // give one each, as the cut sequence at the end of its case shows. A newline is kept, while a
    // tab becomes '?'.
    struct Case {
        const char* text;
        const char* drawn;
    } cases[] = {
        {"Rewind is off \u2014 see Mods", "Rewind is off - see Mods"},
        {"\u201cQuoted\u201d \u2018one\u2019 \u2013 2\u00d7 \u2192 next\u2026", "\"Quoted\" 'one' - 2x -> next..."},
        {"no\u00a0break", "no break"},
        {"Caf\u00e9 \U0001F3AE!", "Caf? ?!"},
        {"bad \xff\xfe byte, cut \xe2\x80", "bad ?? byte, cut ??"},
        {"tab\there\nnext line", "tab?here\nnext line"},
    };
    for (const Case& c : cases) {
        char out[64];
        EXPECT_EQ(host_osd_fold_text(c.text, out, sizeof out), std::strlen(c.drawn)) << c.drawn;
        EXPECT_STREQ(out, c.drawn);
    }
    char small[6];
    // The full result, "ab...cd", has 7 characters. The buffer of 6 holds five and the terminator,
    // and the answer is the length written, not the length needed.
    EXPECT_EQ(host_osd_fold_text("ab\u2026cd", small, sizeof small), 5u);
    EXPECT_STREQ(small, "ab...") << "cut to the buffer, always terminated";
    EXPECT_EQ(host_osd_fold_text(nullptr, small, sizeof small), 0u);

    // The toast drawn is the folded one, pixel for pixel.
    host_osd_push("Rewind is off \u2014 see Mods", 1000);
    const Img folded = text_image();
    const std::vector<u32> folded_px(folded.px, folded.px + folded.w * folded.h);
    host_osd_push("Rewind is off - see Mods", 1000);
    const Img ascii = text_image();
    EXPECT_EQ(std::vector<u32>(ascii.px, ascii.px + ascii.w * ascii.h), folded_px);
}

TEST_F(HostOsd, AToastHidesTheStatusLineWhileItIsUp)
{
    host_osd_set_status("Paused");
    const Img status = text_image();
    const std::vector<u32> status_px(status.px, status.px + status.w * status.h);
    host_osd_push("Loaded slot 3", 500);
    // The width is that of the toast's 13 characters, so the status line is replaced and not drawn
    // beside it.
    EXPECT_EQ(text_image().w, 13 * 16 + 8);
    s_now += 500;
    const Img back = text_image();
    EXPECT_EQ(std::vector<u32>(back.px, back.px + back.w * back.h), status_px) << "the status line reappears";
    host_osd_set_status(nullptr);
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(host_osd_needs_present(), 1);
}

TEST_F(HostOsd, TheVolumeBarFillsFromTheBottom)
{
    // Counts the white rows down the middle column. The inside of the bar is rows 4 to 235, so a
    // full bar is 232 rows, and volume 1 fills 232 / 100 rounded down, which is 2.
    auto filled_rows = [] {
        const u32* px;
        int w, h;
        EXPECT_EQ(host_osd_volume_image(&px, &w, &h), 1);
        EXPECT_EQ(w, 32);
        EXPECT_EQ(h, 240);
        int rows = 0;
        for (int y = 4; y < 236; y++)
            rows += px[y * 32 + 16] == 0xFFFFFFFF;
        EXPECT_EQ(px[0], 0xFFE0E0E0u);
        EXPECT_EQ(px[239 * 32 + 31], 0xFFE0E0E0u);
        EXPECT_EQ(px[100 * 32 + 2], 0xFFE0E0E0u);
        // At volume 0 the bottom row is not filled, so it is checked only when there is a level.
        if (rows > 0) {
            EXPECT_EQ(px[235 * 32 + 4], 0xFFFFFFFFu) << "the level starts at the bottom";
        }
        return rows;
    };
    host_osd_show_volume(0, 1000);
    EXPECT_EQ(filled_rows(), 0);
    host_osd_show_volume(1, 1000);
    EXPECT_EQ(filled_rows(), 2);
    // A level above 100 is drawn as a full bar.
    host_osd_show_volume(150, 1000);
    EXPECT_EQ(filled_rows(), 232);
    EXPECT_EQ(host_volume_get(), 100) << "showing the bar does not change the volume";

    // 98 + 5 stops at 100, and the second step has nowhere to go. The step of -105 stops at 0 in
    // the same way.
    host_volume_set(98);
    EXPECT_EQ(host_volume_adjust(5), 100);
    EXPECT_EQ(host_volume_adjust(5), 100);
    EXPECT_EQ(filled_rows(), 232) << "the bar shows even when the volume stays";
    EXPECT_EQ(host_volume_adjust(-105), 0);
    host_volume_set(-4);
    EXPECT_EQ(host_volume_get(), 0);
    s_now += 2000;
    EXPECT_EQ(host_osd_volume_image(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(host_osd_needs_present(), 1) << "once more after the bar went";
    host_osd_present_done();
    EXPECT_EQ(host_osd_needs_present(), 0);
}

// Draws onto a surface through SDL's software renderer and answers the pixel at (x, y).
class OsdSurface {
public:
    OsdSurface(int w, int h)
    {
        // The same 32-bit ARGB layout as the OSD's images, so at() can be compared with their
        // colours directly.
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        renderer = SDL_CreateSoftwareRenderer(surface);
    }
    ~OsdSurface()
    {
        // The order matters: the OSD lets go of the renderer while it still exists, and the
        // renderer goes before the surface it draws into.
        host_osd_sdl_forget(renderer);
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
    }
    // SDL gives the pitch in bytes, so it is divided by 4 to step through 32-bit pixels.
    u32 at(int x, int y) const { return static_cast<const u32*>(surface->pixels)[y * surface->pitch / 4 + x]; }
    SDL_Surface* surface;
    SDL_Renderer* renderer;
};

TEST_F(HostOsd, DrawingScalesWithTheOutputHeight)
{
    host_osd_push("OK", 1000);
    struct Case {
        // The scale follows the height alone: the output 200 wide and 4320 high still draws at 8.
        // It does not fall below 1 on the smallest height.
        int w, h, scale;
    } cases[] = {{640, 480, 1}, {1920, 1080, 2}, {200, 4320, 8}, {320, 200, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        OsdSurface out(c.w, c.h);
        ASSERT_NE(out.renderer, nullptr) << SDL_GetError();
        host_osd_draw_sdl(out.renderer);
        const int m = 8 * c.scale;
        EXPECT_EQ(out.at(m, m), 0xFF202020u) << "the text image starts at the margin";
        // Only the colour is compared, since the alpha of untouched background does not matter
        // here.
        EXPECT_EQ(out.at(m - 1, m - 1) & 0x00FFFFFF, 0u);
        // The last column of the two-character image: at scale 2 it is 16 + 2 x 40 - 1 = 95. At
        // scale 8 it would be 383, outside the 200 pixel wide output, so the check below is
        // skipped there.
        const int right = m + c.scale * (2 * 16 + 8) - 1;
        if (right + 1 < c.w) {
            EXPECT_EQ(out.at(right, m), 0xFF202020u);
            EXPECT_EQ(out.at(right + 1, m) & 0x00FFFFFF, 0u);
        }
    }

    // The volume bar sits at the right edge, centred.
    host_osd_show_volume(100, 1000);
    OsdSurface out(640, 480);
    host_osd_draw_sdl(out.renderer);
    // The bar is 32 x 240 with a margin of 8, so it covers columns 600 to 631. Centred in 480
    // lines, it starts at row 120 and ends at row 359.
    EXPECT_EQ(out.at(640 - 8 - 32, 120), 0xFFE0E0E0u);
    EXPECT_EQ(out.at(640 - 8 - 1, 359), 0xFFE0E0E0u);
    EXPECT_EQ(out.at(640 - 8 - 16, 200), 0xFFFFFFFFu);
    EXPECT_EQ(out.at(640 - 8 - 33, 200) & 0x00FFFFFF, 0u);
}

}  // namespace KV_TEST_FILE
