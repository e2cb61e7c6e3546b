/*
 * Checks the on-screen font by drawing into plain pixel buffers and by reading glyph rows
 * directly. The first test measures the drawn pixels with a bounding box, the second looks for
 * writes outside the image, and the third checks which glyphs are blank.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "osd_font/osd_font.h"

namespace {

struct Box {
    // The limits start reversed, so the first matching pixel sets all four.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, count = 0;
};

Box drawn(const std::vector<u32>& image, int w, u32 colour)
{
    Box b;
    for (size_t i = 0; i < image.size(); ++i)
        if (image[i] == colour) {
            // With w = 200, index 1010 is x 10, y 5. This holds only when the rows are w pixels
            // apart.
            const int x = static_cast<int>(i) % w, y = static_cast<int>(i) / w;
            b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
            ++b.count;
        }
    return b;
}

TEST(OsdFont, TextStaysInsideItsBoxOfEightPixelsACharacter)
{
    for (int scale : {1, 2, 3}) {
        const int w = 200, h = 60;
        std::vector<u32> image(w * h, 0);
        osd_font_draw(image.data(), w, h, w, 10, 5, "HELLO", 0xFFFFFFFFu, scale);
        const Box b = drawn(image, w, 0xFFFFFFFFu);
        ASSERT_GT(b.count, 0) << "scale " << scale;
        EXPECT_GE(b.x0, 10);
        EXPECT_GE(b.y0, 5);
        // At scale 2 the five letters take 5 * 8 * 2 = 80 pixels, so x1 stays below 90.
        EXPECT_LT(b.x1, 10 + osd_font_text_width("HELLO", scale));
        EXPECT_LT(b.y1, 5 + OSD_FONT_SIZE * scale);
        EXPECT_EQ(b.count % (scale * scale), 0) << "every glyph pixel is a whole block";
    }
    EXPECT_EQ(osd_font_text_width("HELLO", 2), 80);
    EXPECT_EQ(osd_font_text_width(nullptr, 1), 0);
}

TEST(OsdFont, DrawingIsClippedToTheImage)
{
    // A 16 x 16 image inside a larger buffer: nothing may land outside it, whatever the position.
    const int w = 16, h = 16, pitch = 40;
    for (int x : {-12, -3, 0, 9, 15, 40}) {
        for (int y : {-7, 0, 12, 30}) {
            // 24 rows of 40 leave room right of and below the image, where a stray write shows up.
            std::vector<u32> buffer(pitch * 24, 0);
            osd_font_draw(buffer.data(), w, h, pitch, x, y, "W#@", 0xFF00FF00u, 1);
            for (int i = 0; i < static_cast<int>(buffer.size()); ++i) {
                if (buffer[i]) {
                    ASSERT_TRUE(i % pitch < w && i / pitch < h) << "text at " << x << ", " << y << " wrote " << i;
                }
            }
        }
    }
}

TEST(OsdFont, SpaceIsBlankAndOtherCharactersHaveInk)
{
    for (int i = 0; i < OSD_FONT_SIZE; ++i)
        EXPECT_EQ(osd_font_glyph(' ')[i], 0);
    for (char c = '!'; c <= '~'; ++c) {
        int ink = 0;
        for (int i = 0; i < OSD_FONT_SIZE; ++i)
            ink |= osd_font_glyph(c)[i];
        EXPECT_NE(ink, 0) << c;
    }
    // Compares pointers: characters without a glyph share the one for '?'.
    EXPECT_EQ(osd_font_glyph('\x01'), osd_font_glyph('?'));
    EXPECT_EQ(osd_font_glyph('\xE9'), osd_font_glyph('?'));
}

}  // namespace
