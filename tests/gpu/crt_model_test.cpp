/*
 * Checks the tables that turn a 15-bit PlayStation colour into 8-bit red, green and blue for a
 * chosen screen kind. A test fills a descriptor with kind, strength and gamut, has
 * color_lut_create build the table, and reads entries back through map. Lut ties a table to a
 * scope, while the raw test creates and destroys its tables by hand because it also passes a null
 * descriptor.
 */
#include <gtest/gtest.h>

#include <array>

#include "gpu/crt_model.h"

namespace {

using Rgb = std::array<int, 3>;

Rgb map(const u8* table, u16 colour)
{
    u8 r, g, b;
    color_lut_map555(table, colour, &r, &g, &b);
    return {r, g, b};
}

// Destroys its table when the scope ends, even when an ASSERT leaves the test early.
struct Lut {
    explicit Lut(int kind, double strength = -1.0, int gamut = 0)
    {
        const ColorLutDesc desc = {kind, strength, gamut};
        table = color_lut_create(&desc);
    }
    ~Lut() { color_lut_destroy(table); }
    u8* table;
};

TEST(CrtModel, ScreenKindsAreNamedExactly)
{
    // 99 is no screen kind, so finding it afterwards shows that a rejected name leaves the output
    // untouched. The match is on the whole name: upper case, a trailing space or an extra digit
    // all fail.
    const struct {
        const char* name;
        int ok, kind;
    } cases[] = {{"raw", 1, 0},  {"crt", 1, 1}, {"composite", 1, 2}, {"trinitron", 1, 3},
                 {"CRT", 0, 99}, {"", 0, 99},   {"crt ", 0, 99},     {"composite2", 0, 99}};
    for (const auto& c : cases) {
        int kind = 99;
        EXPECT_EQ(screen_kind_from_name(c.name, &kind), c.ok) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
    int kind = 99;
    EXPECT_EQ(screen_kind_from_name(nullptr, &kind), 0);
    EXPECT_EQ(kind, 99);
}

TEST(CrtModel, RawTableIsThePlainExpansion)
{
    const ColorLutDesc raw = {SCREEN_RAW, -1.0, 0};
    for (const ColorLutDesc* desc : {static_cast<const ColorLutDesc*>(nullptr), &raw}) {
        u8* table = color_lut_create(desc);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(color_lut_is_passthrough(table), 1);
        EXPECT_EQ(map(table, 0x7FFF), (Rgb{255, 255, 255}));
        EXPECT_EQ(map(table, 0x0010), (Rgb{132, 0, 0}));
        for (int i = 0; i < 32768; ++i) {
            // Repeats the top bits in the low ones so that 31 reaches full white: 31 gives 248 | 7
            // = 255, and 16 gives 128 | 4 = 132.
            auto w = [](int c) { return c << 3 | c >> 2; };
            ASSERT_EQ(map(table, static_cast<u16>(i)), (Rgb{w(i & 31), w((i >> 5) & 31), w((i >> 10) & 31)}));
        }
        color_lut_destroy(table);
    }
    EXPECT_EQ(color_lut_is_passthrough(nullptr), 0);
}

// Expected entries computed independently from the primaries, white point, gamma, peak and black level
// of each kind: black is the black level, greys stay grey, and the primaries are converted into sRGB.
TEST(CrtModel, ModelledTablesFollowEachScreenKind)
{
    const struct {
        int kind;
        Rgb black, white, red, green, blue, grey16;
    } cases[] = {
        {1, {13, 13, 13}, {246, 246, 246}, {239, 39, 13}, {63, 242, 13}, {31, 38, 246}, {121, 121, 121}},
        {2, {29, 29, 29}, {244, 244, 244}, {237, 46, 29}, {67, 240, 29}, {40, 45, 244}, {118, 118, 118}},
        {3, {7, 7, 7}, {249, 249, 249}, {255, 44, 12}, {7, 245, 49}, {28, 35, 246}, {124, 124, 124}},
    };
    for (const auto& c : cases) {
        Lut lut(c.kind);
        ASSERT_NE(lut.table, nullptr);
        EXPECT_EQ(color_lut_is_passthrough(lut.table), 0);
        EXPECT_EQ(map(lut.table, 0x0000), c.black) << "kind " << c.kind;
        EXPECT_EQ(map(lut.table, 0x7FFF), c.white) << "kind " << c.kind;
        EXPECT_EQ(map(lut.table, 0x001F), c.red) << "kind " << c.kind;
        EXPECT_EQ(map(lut.table, 0x03E0), c.green) << "kind " << c.kind;
        EXPECT_EQ(map(lut.table, 0x7C00), c.blue) << "kind " << c.kind;
        // 0x4210 holds 16 in each of the three channels, the middle grey.
        EXPECT_EQ(map(lut.table, 0x4210), c.grey16) << "kind " << c.kind;
        EXPECT_EQ(map(lut.table, 0x8000), c.black) << "the mask bit plays no part";
        for (int g = 0; g < 32; ++g) {
            const Rgb grey = map(lut.table, static_cast<u16>(g | g << 5 | g << 10));
            EXPECT_TRUE(grey[0] == grey[1] && grey[1] == grey[2]) << "grey " << g << " of kind " << c.kind;
        }
    }
}

TEST(CrtModel, DisplayP3AndStrengthChangeTheTable)
{
    Lut p3(SCREEN_CRT, -1.0, 1);
    // The same entry is {239, 39, 13} in sRGB; the wider gamut needs less red and more of the
    // other two.
    EXPECT_EQ(map(p3.table, 0x001F), (Rgb{220, 62, 37})) << "red in Display P3";
    Lut crt(SCREEN_CRT), strong(SCREEN_CRT, 1.0);
    // One channel is enough to compare, since a grey has three equal ones.
    const Rgb mid = map(crt.table, 0x4210), darker = map(strong.table, 0x4210);
    EXPECT_LT(darker[0], mid[0]) << "full strength raises the gamma from 2.4 to 2.8";
    Lut trinitron(SCREEN_TRINITRON), trinitron_strong(SCREEN_TRINITRON, 1.0);
    EXPECT_EQ(map(trinitron.table, 0x4210), map(trinitron_strong.table, 0x4210)) << "trinitron ignores strength";
}

TEST(CrtModel, UnknownKindsShowColoursWithoutAModel)
{
    Lut lut(7);
    ASSERT_NE(lut.table, nullptr);
    EXPECT_EQ(color_lut_is_passthrough(lut.table), 1);
}

}  // namespace
