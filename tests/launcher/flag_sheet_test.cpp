// The flag sheet over sheets the test draws: which images are sheets, which cells hold a flag, the codes
// that name a cell, and a cell scaled to a height with its colours weighted by their alpha.
#include <stb/stb_image_write.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/ui/emoji.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// Four bytes without padding, in the order PNG stores them, so a vector of these goes to the PNG
// writer as it is. Another field or another order would corrupt the sheets.
struct Rgba {
    u8 r, g, b, a;
};

// A sheet of 26 x 26 cells of `cell_w` x `cell_h` pixels, all transparent black but what `paint` sets.
struct Sheet {
    int cell_w, cell_h;
    std::vector<Rgba> pixels;
    // Sheet(3, 2), for example, is 78 x 52 pixels.
    Sheet(int cw, int ch) : cell_w(cw), cell_h(ch), pixels(static_cast<size_t>(26 * cw) * 26 * ch, Rgba{0, 0, 0, 0}) {}
    // Pixel (x, y) of the cell of the code `first`, `second` (capitals).
    Rgba& at(char first, char second, int x, int y)
    {
        // The first letter picks the row and the second the column. In a sheet of 3 x 2 cells,
        // pixel (2, 1) of JP has row 9 and column 15, so its index is (9 * 2 + 1) * 78 + 15 * 3 +
        // 2 = 1529. Nothing checks the range: an x of `cell_w` or more lands in a neighbouring
        // cell.
        const int row = first - 'A', column = second - 'A';
        return pixels[static_cast<size_t>(row * cell_h + y) * 26 * cell_w + column * cell_w + x];
    }
    std::string write(const TempDir& dir, const std::string& name) const
    {
        const std::string path = dir.file(name);
        // EXPECT and not ASSERT, because an ASSERT can only stand in a function that returns void.
        EXPECT_NE(stbi_write_png(path.c_str(), 26 * cell_w, 26 * cell_h, 4, pixels.data(), 26 * cell_w * 4), 0);
        return path;
    }
};

// A grey PNG (every pixel opaque once read as RGBA) of any size, small on disk.
std::string grey_png(const TempDir& dir, const std::string& name, int w, int h)
{
    const std::vector<u8> grey(static_cast<size_t>(w) * h, 0x80);
    const std::string path = dir.file(name);
    EXPECT_NE(stbi_write_png(path.c_str(), w, h, 1, grey.data(), w), 0);
    return path;
}

// A grey PNG of zeros written here, fast for any size: one compressed image-data chunk.
std::string zero_grey_png(const TempDir& dir, const std::string& name, u32 w, u32 h)
{
    std::vector<u8> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // PNG numbers are big-endian: 4108 is written as 00 00 10 0C.
    const auto put32 = [&file](u32 v) {
        file.insert(file.end(),
                    {static_cast<u8>(v >> 24), static_cast<u8>(v >> 16), static_cast<u8>(v >> 8), static_cast<u8>(v)});
    };
    const auto chunk = [&](const char* type, const std::vector<u8>& data) {
        put32(static_cast<u32>(data.size()));
        // Taken after the length is written, because a chunk's checksum covers its type and data
        // but not its length.
        const size_t from = file.size();
        file.insert(file.end(), type, type + 4);
        file.insert(file.end(), data.begin(), data.end());
        put32(static_cast<u32>(crc32(0, file.data() + from, static_cast<uInt>(file.size() - from))));
    };
    std::vector<u8> header;
    for (const u32 v : {w, h})
        for (const int shift : {24, 16, 8, 0})
            header.push_back(static_cast<u8>(v >> shift));
    header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit grey
    chunk("IHDR", header);
    // The filter byte makes each row w + 1 bytes long. As filter 0 and black are both zero, one
    // zeroed buffer holds the whole image.
    const std::vector<u8> rows(static_cast<size_t>(w + 1) * h, 0);  // each row: filter 0, then its pixels
    // Goes in as the room available and comes back as the bytes used. Without the resize below,
    // the chunk would carry unused bytes after the compressed data.
    uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
    std::vector<u8> packed(packed_size);
    EXPECT_EQ(compress2(packed.data(), &packed_size, rows.data(), static_cast<uLong>(rows.size()), 1), Z_OK);
    packed.resize(packed_size);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return dir.write(name, file);
}

// Owns the pixels a render hands out. std::free accepts null, so a bitmap that was never filled is
// fine too. Use a fresh one for each render and do not copy it: the destructor frees the one
// pointer it holds, and a copy would free it again.
struct Bitmap {
    TrenloEmojiBitmap b{};
    ~Bitmap() { std::free(b.pixels); }
    Rgba pixel(int x, int y) const
    {
        // Rows follow each other without gaps. Call this only after a render that succeeded, since
        // `pixels` is null otherwise.
        const u8* p = b.pixels + (static_cast<size_t>(y) * b.width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

// The state a refused render must leave: both sizes and the pointer cleared.
bool zeroed(const TrenloEmojiBitmap& b) { return b.width == 0 && b.height == 0 && b.pixels == nullptr; }

TEST(FlagSheet, OnlyPngsOfWholeCellsAreSheetsAndAFailedLoadKeepsTheSheetBefore)
{
    TempDir dir;
    Sheet small(2, 2);
    // This single pixel identifies the sheet: SE is a flag and AA is not. The grey images below
    // are opaque everywhere, so if one of them were taken by mistake AA would become a flag.
    small.at('S', 'E', 0, 0) = {0, 0, 255, 255};
    ASSERT_EQ(trenlo_emoji_flags_load(small.write(dir, "small.png").c_str()), 1);
    ASSERT_EQ(trenlo_emoji_flags_available(), 1);

    std::vector<u8> rgb(26 * 26 * 3, 0x40);
    // At 26 x 26 its size would do for cells of one pixel, so only the format can refuse it.
    const std::string tga = dir.file("sheet.tga");
    ASSERT_NE(stbi_write_tga(tga.c_str(), 26, 26, 3, rgb.data()), 0);
    std::filesystem::create_directory(dir.file("folder.png"));
    // Whole cells of 158 x 158 pixels: a sheet that decodes, but of more pixels than a texture may have.
    const std::string huge = zero_grey_png(dir, "huge.png", 26 * 158, 26 * 158);
    // The sizes miss by one: 2601 is 26 * 100 + 1, and 53 is 2 * 26 + 1 beside a width of 52 that
    // does divide. Each of these rows breaks the rule in one dimension only.
    struct Case {
        const char* what;
        std::string path;
    } const refused[] = {
        {"one pixel too wide", grey_png(dir, "wide.png", 2601, 26)},
        {"narrower than 26", grey_png(dir, "narrow.png", 25, 26)},
        {"lower than 26", grey_png(dir, "low.png", 26, 25)},
        {"a height of no whole cells", grey_png(dir, "odd.png", 52, 53)},
        {"not a PNG", tga},
        {"more pixels than a texture may have", huge},
        {"a folder", dir.file("folder.png")},
        {"no file", dir.file("missing.png")},
        {"an empty path", ""},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(trenlo_emoji_flags_load(c.path.c_str()), 0);
        EXPECT_EQ(trenlo_emoji_flags_has('S', 'E'), 1) << "the sheet before stays";
        EXPECT_EQ(trenlo_emoji_flags_has('A', 'A'), 0);
    }
    // Stands outside the table because a std::string cannot be made from null.
    EXPECT_EQ(trenlo_emoji_flags_load(nullptr), 0);

    // 2600 x 1950: cells of 100 x 75, every one a flag here; 16 pixels high is 21.33 + 0.5 wide.
    ASSERT_EQ(trenlo_emoji_flags_load(grey_png(dir, "large.png", 2600, 1950).c_str()), 1);
    // AA was no flag until now, so this shows that the new sheet has replaced the small one.
    EXPECT_EQ(trenlo_emoji_flags_has('A', 'A'), 1);
    Bitmap at16, at75;
    ASSERT_EQ(trenlo_emoji_flags_render('J', 'P', 16, &at16.b), 1);
    EXPECT_EQ(at16.b.width, 21);
    EXPECT_EQ(at16.b.height, 16);
    ASSERT_EQ(trenlo_emoji_flags_render('J', 'P', 75, &at75.b), 1);
    EXPECT_EQ(at75.b.width, 100) << "a cell at its own height keeps its width";
    // The bottom right pixel of the 21 x 16 result, where the averaged area reaches the cell's far
    // edge. An even grey must come out as exactly 0x80, with no drift from rounding.
    const Rgba p = at16.pixel(20, 15);
    // Rgba has no comparison of its own, and as ints the values print as numbers when the check
    // fails.
    EXPECT_EQ((std::vector<int>{p.r, p.g, p.b, p.a}), (std::vector<int>{0x80, 0x80, 0x80, 255}));
}

TEST(FlagSheet, ACellWithAnyVisiblePixelIsAFlagForEitherCase)
{
    TempDir dir;
    Sheet sheet(3, 2);
    // It is also the last pixel of the 3 x 2 cell, so the search for a visible one has to cover
    // the whole cell.
    sheet.at('J', 'P', 2, 1) = {0, 0, 0, 1};  // one barely visible pixel
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++)
            sheet.at('Z', 'Z', x, y) = {255, 255, 255, 0};  // colour without alpha
    ASSERT_EQ(trenlo_emoji_flags_load(sheet.write(dir, "flags.png").c_str()), 1);
    // PJ shows that the order of the letters matters. '@' and '[' are the neighbours of 'A' and
    // 'Z', and '{' follows 'z', so a range that is one too wide would show here.
    struct Case {
        char first, second;
        int has;
    } const cases[] = {
        {'J', 'P', 1}, {'j', 'p', 1},  {'J', 'p', 1}, {'j', 'P', 1}, {'Z', 'Z', 0}, {'P', 'J', 0},
        {'J', '1', 0}, {'J', '\0', 0}, {'[', 'A', 0}, {'@', 'A', 0}, {'J', '{', 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << c.second);
        // Asking and rendering must agree: a code without a flag also has no bitmap.
        EXPECT_EQ(trenlo_emoji_flags_has(c.first, c.second), c.has);
        Bitmap bitmap;
        EXPECT_EQ(trenlo_emoji_flags_render(c.first, c.second, 8, &bitmap.b), c.has);
        if (!c.has) {
            EXPECT_TRUE(zeroed(bitmap.b));
        }
    }
}

TEST(FlagSheet, ACellIsAveragedByAlpha)
{
    TempDir dir;
    Sheet sheet(2, 2);
    // The plain averages are easy to follow: red is (10 + 20 + 30 + 40) / 4 = 25, green 50 and
    // blue 75.
    const Rgba opaque[4] = {{10, 20, 30, 255}, {20, 40, 60, 255}, {30, 60, 90, 255}, {40, 80, 120, 255}};
    for (int i = 0; i < 4; i++)
        sheet.at('A', 'B', i % 2, i / 2) = opaque[i];
    // Two opaque reds on one diagonal, two transparent pixels on the other. Alpha is 510 / 4 =
    // 127.5, rounded to 128. Red is 200 * 510 / 510 = 200, where an unweighted average would
    // darken it to 100 and let in the hidden green.
    sheet.at('A', 'C', 0, 0) = {200, 0, 0, 255};
    sheet.at('A', 'C', 1, 1) = {200, 0, 0, 255};
    sheet.at('A', 'C', 1, 0) = {0, 255, 0, 0};  // transparent: its colour lends nothing
    ASSERT_EQ(trenlo_emoji_flags_load(sheet.write(dir, "flags.png").c_str()), 1);
    struct Case {
        const char* what;
        char second;
        int px;
        Rgba expected;
    } const cases[] = {
        {"an opaque box keeps its plain average", 'B', 1, {25, 50, 75, 255}},
        {"a half transparent box", 'C', 1, {200, 0, 0, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bitmap bitmap;
        ASSERT_EQ(trenlo_emoji_flags_render('A', c.second, c.px, &bitmap.b), 1);
        ASSERT_EQ(bitmap.b.width, 1);
        ASSERT_EQ(bitmap.b.height, 1);
        const Rgba p = bitmap.pixel(0, 0);
        EXPECT_EQ((std::vector<int>{p.r, p.g, p.b, p.a}),
                  (std::vector<int>{c.expected.r, c.expected.g, c.expected.b, c.expected.a}));
    }
    Bitmap doubled;
    // Twice the height turns each source pixel into a 2 x 2 block. Pixel (3, 0) comes from the
    // transparent (1, 0) and pixel (0, 0) from the opaque red, with no blending between them.
    ASSERT_EQ(trenlo_emoji_flags_render('A', 'C', 4, &doubled.b), 1) << "scaled up, each pixel its source's";
    EXPECT_EQ(doubled.b.width, 4);
    EXPECT_EQ(doubled.pixel(3, 0).a, 0);
    EXPECT_EQ(doubled.pixel(0, 0).r, 200);
    EXPECT_EQ(doubled.pixel(0, 0).a, 255);

    for (const int px : {0, -3, 1025}) {
        SCOPED_TRACE(px);
        // Starts at 7 x 7 so that the check sees the sizes being cleared, not merely left at zero.
        TrenloEmojiBitmap b{7, 7, nullptr};
        EXPECT_EQ(trenlo_emoji_flags_render('A', 'B', px, &b), 0);
        EXPECT_TRUE(zeroed(b));
    }
    EXPECT_EQ(trenlo_emoji_flags_render('A', 'B', 8, nullptr), 0);
}

TEST(FlagSheet, OnlyTwoRegionalIndicatorsAreACode)
{
    // Each indicator is four bytes, and the last is 0xA6 plus the letter's place from A: J is 9,
    // giving 0xAF, and P is 15, giving 0xB5.
    const std::string jp = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";
    // The row with a byte between is 4 + 1 + 3 = 8 bytes long, the right length, so it has to be
    // refused by its content. The rows on either side of the range use 0xA5 and 0xC0, one below A
    // and one above Z.
    struct Case {
        const char* what;
        std::string text;
        int code;
        char first = 0, second = 0;
    } const cases[] = {
        {"JP", jp, 1, 'J', 'P'},
        {"AZ, the ends of the range", "\xF0\x9F\x87\xA6\xF0\x9F\x87\xBF", 1, 'A', 'Z'},
        {"seven bytes", jp.substr(0, 7), 0},
        {"nine bytes", jp + "x", 0},
        {"a byte between", jp.substr(0, 4) + "x" + jp.substr(4, 3), 0},
        {"below the range", "\xF0\x9F\x87\xA5\xF0\x9F\x87\xB5", 0},
        {"above the range", "\xF0\x9F\x87\xAF\xF0\x9F\x87\xC0", 0},
        {"another block", "\xF0\x9F\x98\x80\xF0\x9F\x87\xB5", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No code yields '?', so a call that returned 1 without setting the letters would be
        // caught.
        char first = '?', second = '?';
        EXPECT_EQ(trenlo_emoji_flags_code(c.text.data(), c.text.size(), &first, &second), c.code);
        if (c.code) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(second, c.second);
        }
    }
    // The letters are optional, for a caller who only wants to know whether the text is a code.
    // The null text below comes with the valid length 8, so the length cannot be what refuses it.
    EXPECT_EQ(trenlo_emoji_flags_code(jp.data(), jp.size(), nullptr, nullptr), 1);
    EXPECT_EQ(trenlo_emoji_flags_code(nullptr, 8, nullptr, nullptr), 0);
}

}  // namespace KV_TEST_FILE
