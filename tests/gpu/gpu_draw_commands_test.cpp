/*
 * Sends PlayStation GPU drawing commands through the GP0 port and checks the calls that reach the
 * renderer table. The fixture opens the drawing area to all of VRAM and empties the recorder; a
 * test then writes command words and compares the recorded calls as text, arguments included.
 * Offset, page and area persist from one command to the next, so order matters within a test. Some
 * tests look instead at parsed globals, VRAM pixels, perspective weights or split-screen ages, and
 * the last compares a whole scene with a stored image. GPU state lives outside the fixture, so
 * teardown has to undo it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/service_mods.h"
#include "devices/gte_precision.h"
#include "gpu/gp0.h"
#include "gpu/gpu_primitives.h"
#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "gpu/vram.h"
#include "support/gpu_golden_scenes.h"
#include "support/gpu_ports.h"
#include "support/gpu_recorder.h"
#include "support/gpu_scene.h"

namespace KV_TEST_FILE {

using Calls = std::vector<std::string>;
// Name prefixes that count as drawing. State calls such as set_semi_transparency fall outside
// them, so a test that cares about those asks gpu_recorded() for the full list.
const std::vector<std::string> kDraws = {"draw_", "fill_", "copy_"};

// Neither coordinate is masked here or in area_br: x must stay within 0-1023, or it spills into
// the y field at bit 10. Both corners are inclusive.
u32 area_tl(int x, int y) { return 0xE3000000 | static_cast<u32>(y) << 10 | static_cast<u32>(x); }
u32 area_br(int x, int y) { return 0xE4000000 | static_cast<u32>(y) << 10 | static_cast<u32>(x); }
// Masking to 11 bits lets negative offsets through as two's complement: y = -5 becomes 0x7FB.
u32 offset(int x, int y) { return 0xE5000000 | (static_cast<u32>(y) & 0x7FF) << 11 | (static_cast<u32>(x) & 0x7FF); }
// The high half has a different meaning per vertex: the first vertex of a textured polygon carries
// the CLUT there, the second the texture page.
u32 uv(int u, int v, u32 high = 0) { return high << 16 | static_cast<u32>(v) << 8 | static_cast<u32>(u); }
// CLUT at (x, y): x in units of 16 pixels.
u32 clut(int x, int y) { return static_cast<u32>(y) << 6 | static_cast<u32>(x / 16); }
// The texture-page word of polygons: page x in units of 64, page y 0/1, blend mode, depth.
u32 page(int px, int py, int blend, int depth) { return static_cast<u32>(px | py << 4 | blend << 5 | depth << 7); }

// Fixture that puts the recording table in place of the renderer and gives each test a known GPU
// state.
class Draw : public testing::Test {
protected:
    void SetUp() override
    {
        // Order matters: the recorder goes in after the boot, the state reset precedes the area
        // commands, and the record is cleared last so that none of this setup shows up in a test's
        // expected calls.
        gpu.boot();
        gpu_recorder_install();
        gpu_reset_state(0);
        gpu.gp0({area_tl(0, 0), area_br(1023, 511)});
        gpu_recorder_clear();
    }
    void TearDown() override
    {
        // Correction is a global switch that one test turns on; left on, it would follow into the
        // next test.
        gpu_texture_correction_set(0);
        gpu_recorder_remove();
        gpu_scene_reset();
    }
    // Calls in the order they were made, reduced to the drawing ones.
    Calls draws() const { return gpu_recorded(kDraws); }
    // Coordinates wrap as VRAM does, so x = -1 reads column 1023 and y = 512 reads row 0.
    u16 px(int x, int y) const { return vram[(y & 511) * VRAM_WIDTH + (x & 1023)]; }
    GpuPorts gpu;
};

// ---- triangles ----

TEST_F(Draw, FlatTriangleGetsTheOffsetAndTheColourAsBgr555)
{
    // Set before the record is cleared, because the comparison below takes in all calls and not
    // just the drawing ones.
    gpu.gp0(offset(100, -5));
    gpu_recorder_clear();
    // The colour word holds red in its low byte. 31 | 16 << 5 gives 543, and y = 10 with the
    // offset of -5 gives 5.
    gpu.gp0({0x220080F8, gp0_xy(0, 10), gp0_xy(20, 10), gp0_xy(0, 30)});
    EXPECT_EQ(gpu_recorded(),
              (Calls{"set_semi_transparency(1, 0)", "draw_flat_triangle(100, 5, 120, 5, 100, 25, 543)"}))
        << "red 0xF8 -> 31, green 0x80 -> 16, blue 0 -> 0";
}

TEST_F(Draw, TrianglesSpanningTheVramSizeAreRejected)
{
    // The span is the difference between the outermost coordinates, not a pixel count: 511 -
    // (-512) = 1023 is the widest accepted, and 256 - (-256) = 512 is already too high.
    gpu.gp0({0x20000000, gp0_xy(-512, 0), gp0_xy(511, 0), gp0_xy(0, 8)});
    gpu.gp0({0x20000000, gp0_xy(-512, 0), gp0_xy(512, 0), gp0_xy(0, 8)});
    gpu.gp0({0x20000000, gp0_xy(0, -256), gp0_xy(8, 0), gp0_xy(0, 256)});
    EXPECT_EQ(draws(), (Calls{"draw_flat_triangle(-512, 0, 511, 0, 0, 8, 0)"}))
        << "1023 wide passes, 1024 and 512 high do not";
}

TEST_F(Draw, QuadWithAnOversizedFirstHalfDrawsOnlyItsSecondHalf)
{
    // Vertices 0, 1, 2 span 1100 columns; 2, 1, 3 span fewer than 1024.
    gpu.gp0({0x28000000, gp0_xy(-600, 0), gp0_xy(500, 0), gp0_xy(300, 50), gp0_xy(400, 60)});
    // The size check applies to each half by itself. The surviving half arrives in vertex order 2,
    // 1, 3, the same order other split quads use.
    EXPECT_EQ(draws(), (Calls{"draw_flat_triangle(300, 50, 500, 0, 400, 60, 0)"}));
}

TEST_F(Draw, PrimitivesTouchingTheDrawingAreaInOnePixelAreDrawn)
{
    // The area covers columns and rows 100 to 199, both ends included.
    gpu.gp0({area_tl(100, 100), area_br(199, 199)});
    gpu_recorder_clear();
    // The test is on the bounding box. This triangle's pixels satisfy x + y <= 150 and so none
    // lies inside the area, but its box reaches (100, 100) and the call is made.
    gpu.gp0({0x20000000, gp0_xy(50, 50), gp0_xy(100, 50), gp0_xy(50, 100)});  // corner at (100, 50)/(50, 100)
    gpu.gp0({0x20000000, gp0_xy(50, 50), gp0_xy(99, 50), gp0_xy(50, 120)});   // ends one column before
    // Starts on the area's last pixel, (199, 199), and is kept; the next one starts at column 200
    // and is dropped.
    gpu.gp0({0x20000000, gp0_xy(199, 199), gp0_xy(250, 199), gp0_xy(199, 250)});
    gpu.gp0({0x20000000, gp0_xy(200, 150), gp0_xy(250, 150), gp0_xy(200, 160)});
    EXPECT_EQ(draws(), (Calls{"draw_flat_triangle(50, 50, 100, 50, 50, 100, 0)",
                              "draw_flat_triangle(199, 199, 250, 199, 199, 250, 0)"}));
}

TEST_F(Draw, VertexWordsAreElevenBitSignedWhateverTheirHighBits)
{
    i32 x, y;
    // Bit 10 is the sign: 0x400 alone is the lowest value, -1024.
    parse_vertex(0x00000400, &x, &y);
    EXPECT_EQ(x, -1024);
    EXPECT_EQ(y, 0);
    // The low half 0xFBFF keeps 0x3FF = 1023 after masking to 11 bits; the high half 0xF800 keeps
    // nothing.
    parse_vertex(0xF800FBFF, &x, &y);
    EXPECT_EQ(x, 1023) << "bits 11-15 are ignored";
    EXPECT_EQ(y, 0);
    parse_vertex(0x07FF0000, &x, &y);
    EXPECT_EQ(y, -1);
}

TEST_F(Draw, TexturedTriangleTakesItsPageEvenWhenItIsNotDrawn)
{
    // A small area in the corner makes the triangle at (500, 500) miss it, while the second
    // triangle at the origin is inside.
    gpu.gp0({area_tl(0, 0), area_br(10, 10)});
    gpu_recorder_clear();
    // Outside the drawing area, with page (3, 1), blend 2, 8-bit.
    gpu.gp0({0x24808080, gp0_xy(500, 500), uv(0, 0, clut(32, 480)), gp0_xy(510, 500), uv(8, 0, page(3, 1, 2, 1)),
             gp0_xy(500, 508), uv(0, 8)});
    EXPECT_TRUE(draws().empty());
    // The page word has to take effect even for a dropped triangle, since later rectangles carry
    // no page of their own and use the current one.
    EXPECT_EQ(texpage_x, 3);
    EXPECT_EQ(texpage_y, 1);
    EXPECT_EQ(semi_transparency, 2);
    EXPECT_EQ(texpage_colors, 1);
    // Command 0x25 sets the raw-texture bit, seen as the last argument of set_color_modulation.
    // The page word is 3 | 1 << 4 | 2 << 5 | 1 << 7 = 211.
    gpu.gp0({0x25808080, gp0_xy(0, 0), uv(1, 2, clut(32, 480)), gp0_xy(8, 0), uv(9, 2, page(3, 1, 2, 1)), gp0_xy(0, 8),
             uv(1, 10)});
    EXPECT_EQ(gpu_recorded(), (Calls{"set_color_modulation(128, 128, 128, 1)", "set_semi_transparency(0, 2)",
                                     "draw_textured_triangle(0, 0, 1, 2, 8, 0, 9, 2, 0, 8, 1, 10, 32, 480, 211)"}));
}

TEST_F(Draw, ShadedTexturedTrianglesGetTwentyFourBitColoursAndTheRawFlag)
{
    // Textured shading keeps the 24-bit colour words instead of reducing them: 0x102030 is
    // 1056816. The last two arguments are the page word, 2 << 7 = 256, and the raw bit of command
    // 0x35.
    gpu.gp0({0x35102030, gp0_xy(0, 0), uv(0, 0, clut(16, 2)), 0x00405060, gp0_xy(8, 0), uv(8, 0, page(0, 0, 0, 2)),
             0x00708090, gp0_xy(0, 8), uv(0, 8)});
    EXPECT_EQ(draws(), (Calls{"draw_shaded_textured_triangle(0, 0, 0, 0, 1056816, 8, 0, 8, 0, 4214880, 0, 8, 0, 8, "
                              "7372944, 16, 2, 256, 1)"}));
}

TEST_F(Draw, GouraudTriangleAndQuadHalvesTakeTheirVertexColours)
{
    // Untextured shading reduces each vertex colour to 15 bits: full red is 31, full green 31 << 5
    // = 992, full blue 31 << 10 = 31744.
    gpu.gp0({0x300000F8, gp0_xy(0, 0), 0x0000F800, gp0_xy(8, 0), 0x00F80000, gp0_xy(0, 8)});
    gpu.gp0({0x380000F8, gp0_xy(0, 0), 0x0000F800, gp0_xy(8, 0), 0x00F80000, gp0_xy(0, 8), 0x00F8F8F8, gp0_xy(8, 8)});
    EXPECT_EQ(draws(), (Calls{"draw_gouraud_triangle(0, 0, 31, 8, 0, 992, 0, 8, 31744)",
                              "draw_gouraud_triangle(0, 0, 31, 8, 0, 992, 0, 8, 31744)",
                              "draw_gouraud_triangle(0, 8, 31744, 8, 0, 992, 8, 8, 32767)"}));
}

// A mod's texture bank is drawn only by an OpenGL table that selects it. A table without the slot answers
// as the software renderer does (no banks), and a bank that cannot be selected drops the triangle.
std::vector<std::string> s_bank_calls;
// At namespace scope, like the call list, because the table's captureless lambda cannot reach a
// test's locals.
int s_bank_answer = 0;

TEST_F(Draw, ABankedShadedTexturedTriangleNeedsATableThatSelectsItsBank)
{
    // One table setup, with the bank calls and the number of draws it must lead to.
    struct Case {
        const char* table;
        int kind;
        bool slot;
        int answer;
        std::vector<std::string> bank_calls;
        size_t draws;
    };
    // The first row offers a working slot but under the software kind, which shows that the kind
    // is checked before the slot is called. In the last row the bank is put back to 0 after the
    // draw, so it cannot carry over to the next primitive.
    const Case cases[] = {
        {"the software kind", GR_SOFTWARE, true, 1, {}, 0},
        {"an OpenGL table without the slot", GR_OPENGL, false, 0, {}, 0},
        {"an OpenGL table that refuses the bank", GR_OPENGL, true, 0, {"select 5"}, 0},
        {"an OpenGL table that selects it, and deselects after the draw",
         GR_OPENGL,
         true,
         1,
         {"select 5", "select 0"},
         1},
    };
    CoreModHooks mods = {};
    // Claims bank 5 for whatever packet it is asked about, so the rows differ just in the table.
    mods.texture_packet_bank = [](u32, const u32*, u32) -> u32 { return 5; };
    core_service_install_mods(&mods);
    for (const Case& c : cases) {
        // A fresh copy per row, so that a slot filled in for one row does not remain for the next.
        GrBackend table = RECORDING_BACKEND;
        if (c.slot)
            table.select_texture_bank = [](u32 bank) {
                s_bank_calls.push_back("select " + std::to_string(bank));
                // Bank 0 is the deselect and succeeds regardless; the row's answer governs the
                // real selection.
                return bank == 0 ? 1 : s_bank_answer;
            };
        g_b = &table;
        g_effective = c.kind;
        s_bank_answer = c.answer;
        s_bank_calls.clear();
        gpu_recorder_clear();
        gpu.gp0({0x34808080, gp0_xy(0, 0), uv(0, 0, clut(16, 2)), 0x00808080, gp0_xy(8, 0), uv(8, 0, page(0, 0, 0, 2)),
                 0x00808080, gp0_xy(0, 8), uv(0, 8)});
        EXPECT_EQ(s_bank_calls, c.bank_calls) << c.table;
        EXPECT_EQ(draws().size(), c.draws) << c.table;
    }
    // The table is a local of the loop body, so g_b dangles once the loop ends. It must point at
    // the lasting table again before teardown or another test draws, and the hooks must be
    // withdrawn as well.
    g_effective = GR_SOFTWARE;
    g_b = &RECORDING_BACKEND;
    core_service_install_mods(nullptr);
}

// ---- quads ----

TEST_F(Draw, AlignedTexturedQuadIsOneSpriteAndAMirroredOneIsScaled)
{
    // The page word is 8 | 1 << 4 = 24, the last argument in both expected calls.
    const u32 c = uv(0, 0, clut(0, 500)), p = uv(16, 0, page(8, 1, 0, 0));
    gpu.gp0({0x2C808080, gp0_xy(10, 20), c, gp0_xy(26, 20), p, gp0_xy(10, 36), uv(0, 16), gp0_xy(26, 36), uv(16, 16)});
    // The same rectangle with U0 > U1.
    gpu.gp0({0x2C808080, gp0_xy(10, 20), uv(16, 0, clut(0, 500)), gp0_xy(26, 20), uv(0, 0, page(8, 1, 0, 0)),
             gp0_xy(10, 36), uv(16, 16), gp0_xy(26, 36), uv(0, 16)});
    // Sixteen texels over sixteen pixels is a plain copy. The mirrored quad needs the scaled call,
    // which takes both texture corners: U runs from 16 down to 0 while V runs from 0 to 16.
    EXPECT_EQ(draws(), (Calls{"draw_textured_rect(10, 20, 16, 16, 0, 0, 0, 500, 24)",
                              "draw_textured_rect_scaled(10, 20, 16, 16, 16, 0, 0, 16, 0, 500, 24)"}));
}

TEST_F(Draw, UnalignedTexturedQuadIsTwoTriangles)
{
    // Vertex 1 sits at y = 22 instead of 20, so the top edge is not level and no rectangle fits.
    gpu.gp0({0x2C808080, gp0_xy(10, 20), uv(0, 0, clut(0, 500)), gp0_xy(26, 22), uv(16, 0, page(8, 1, 0, 0)),
             gp0_xy(10, 36), uv(0, 16), gp0_xy(26, 36), uv(16, 16)});
    EXPECT_EQ(draws(), (Calls{"draw_textured_triangle(10, 20, 0, 0, 26, 22, 16, 0, 10, 36, 0, 16, 0, 500, 24)",
                              "draw_textured_triangle(10, 36, 0, 16, 26, 22, 16, 0, 26, 36, 16, 16, 0, 500, 24)"}));
}

TEST_F(Draw, SemiTransparentAlignedFlatQuadBlendsOnceOverItsArea)
{
    // A non-black background makes the blend visible: a pixel blended twice would differ from one
    // blended once.
    const u16 back = rgb555(20, 20, 20);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            vram[y * VRAM_WIDTH + x] = back;
    // Vertices in an order the 4:3 path would split along the diagonal.
    gpu.gp0({0x2A0000F8, gp0_xy(30, 4), gp0_xy(4, 4), gp0_xy(30, 20), gp0_xy(4, 20)});
    // The rectangle comes from the smallest and largest corners: 30 - 4 = 26 wide, 20 - 4 = 16
    // high. Columns 30 and row 20 stay untouched.
    EXPECT_EQ(draws(), (Calls{"draw_flat_rect(4, 4, 26, 16, 31)"}));
    const u16 blended = rgb555(reference_blend(20, 31, 0), reference_blend(20, 0, 0), reference_blend(20, 0, 0));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 4 && x < 30 && y >= 4 && y < 20;
            // ASSERT stops at the first wrong pixel instead of reporting up to 1600 of them.
            ASSERT_EQ(px(x, y), inside ? blended : back) << "(" << x << ", " << y << ")";
        }
}

TEST_F(Draw, FullScreenFlatQuadIsOneRectangle)
{
    // The range is in video clocks: (3168 - 608) / 8 clocks per pixel = 320 pixels.
    gpu.gp1(0x06000000 | 3168u << 12 | 608u);  // a 320-wide display
    gpu.gp1(0x08000001);
    gpu.gp0({0x28000010, gp0_xy(0, 0), gp0_xy(320, 0), gp0_xy(0, 240), gp0_xy(320, 240)});
    EXPECT_EQ(draws(), (Calls{"draw_flat_rect(0, 0, 320, 240, 2)"}));
}

TEST_F(Draw, ShadedQuadCaptureKeepsTheFirstThirtyTwo)
{
    gpu_arm_shaded_quad_capture();
    // The index doubles as the red byte and as the x position, so a stored quad tells which of the
    // forty it was.
    for (int i = 0; i < 40; ++i)
        gpu.gp0({0x38000000u | static_cast<u32>(i), gp0_xy(i, 0), 0x00FFFFFF, gp0_xy(i + 4, 0), 0, gp0_xy(i, 4), 0,
                 gp0_xy(i + 4, 4)});
    const ShadedQuadCapture* quads = nullptr;
    ASSERT_EQ(gpu_get_shaded_quad_capture(&quads), 32);
    // Index 31 holds the 32nd quad sent, so the later eight did not overwrite anything. Colours
    // are stored without the command byte: 0x3800001F is kept as 31.
    EXPECT_EQ(quads[31].x[0], 31);
    EXPECT_EQ(quads[31].color[0], 31u);
    EXPECT_EQ(quads[0].color[1], 0xFFFFFFu);
    EXPECT_EQ(quads[5].y[3], 4);
    gpu.gp0({0x38000000, gp0_xy(0, 0), 0, gp0_xy(4, 0), 0, gp0_xy(0, 4), 0, gp0_xy(4, 4)});
    EXPECT_EQ(gpu_get_shaded_quad_capture(&quads), 32) << "fetching disarmed the capture";
}

// ---- lines ----

TEST_F(Draw, LinesLongerThanTheVramAreDropped)
{
    // Lines obey the same limits as triangles: a difference of 1023 columns or 511 rows passes,
    // 1024 or 512 does not.
    gpu.gp0({0x40000000, gp0_xy(-512, 0), gp0_xy(512, 0)});
    gpu.gp0({0x40000000, gp0_xy(-512, 0), gp0_xy(511, 0)});
    gpu.gp0({0x50000000, gp0_xy(0, 0), 0, gp0_xy(0, 512)});
    gpu.gp0({0x500000F8, gp0_xy(0, 0), 0x0000F800, gp0_xy(0, 511)});
    EXPECT_EQ(draws(), (Calls{"draw_line(-512, 0, 511, 0, 0)", "draw_shaded_line(0, 0, 31, 0, 511, 992)"}));
}

// ---- rectangles ----

TEST_F(Draw, FlatRectangleClampsItsSizeAndTexturedRectangleMasksIt)
{
    gpu.gp0({0x60000010, gp0_xy(0, 0), 0xFFFFFFFF});
    // Drawing at the origin with CLUT and page zero leaves the size as the one thing that varies
    // between the two textured calls.
    gpu.gp0({0x64808080, gp0_xy(0, 0), uv(0, 0), gp0_xy(0x400, 16)});
    gpu.gp0({0x64808080, gp0_xy(0, 0), uv(0, 0), gp0_xy(0x401, 0x210)});
    EXPECT_EQ(draws(), (Calls{"draw_flat_rect(0, 0, 1023, 511, 2)", "draw_textured_rect(0, 0, 1, 16, 0, 0, 0, 0, 0)"}))
        << "width 0x400 masks to 0 (nothing drawn); 0x401 to 1 and height 0x210 to 16";
}

TEST_F(Draw, RectanglesUseTheCurrentPageAndTheirFixedSizes)
{
    // 10 | 1 << 5 | 2 << 7 = 0x12A = 298, which both textured rectangles report as their page. The
    // offset moves (1, 1) to (4, 5) and (5, 5) to (8, 9).
    gpu.gp0({0xE100012A, offset(3, 4)});  // page x 10, y 0, blend 1, 15-bit
    gpu_recorder_clear();
    gpu.gp0({0x74808080, gp0_xy(1, 1), uv(8, 9, clut(48, 7))});
    gpu.gp0({0x7C808080, gp0_xy(1, 1), uv(8, 9, clut(48, 7))});
    gpu.gp0({0x780000F8, gp0_xy(5, 5)});
    gpu.gp0({0x700000F8, gp0_xy(5, 5)});
    EXPECT_EQ(draws(), (Calls{"draw_textured_rect(4, 5, 8, 8, 8, 9, 48, 7, 298)",
                              "draw_textured_rect(4, 5, 16, 16, 8, 9, 48, 7, 298)", "draw_flat_rect(8, 9, 16, 16, 31)",
                              "draw_flat_rect(8, 9, 8, 8, 31)"}));
}

TEST_F(Draw, TexturedDotIsHandedOnOutsideTheDrawingAreaButTheFlatDotIsNot)
{
    gpu.gp0({area_tl(100, 100), area_br(199, 199)});
    gpu_recorder_clear();
    gpu.gp0({0x680000F8, gp0_xy(5, 5)});
    gpu.gp0({0x6C808080, gp0_xy(5, 5), uv(1, 2)});
    gpu.gp0({0x680000F8, gp0_xy(150, 150)});
    // A backend therefore cannot assume that a textured rectangle it receives touches the drawing
    // area.
    EXPECT_EQ(draws(), (Calls{"draw_textured_rect(5, 5, 1, 1, 1, 2, 0, 0, 0)", "draw_flat_rect(150, 150, 1, 1, 31)"}));
}

TEST_F(Draw, RectangleWhollyOutsideTheAreaIsDroppedOneTouchingItIsDrawn)
{
    gpu.gp0({area_tl(100, 100), area_br(199, 199)});
    gpu_recorder_clear();
    // Starting at 90 with size 10 ends at column 99, one short of the area; size 11 reaches pixel
    // (100, 100).
    gpu.gp0({0x60000000, gp0_xy(90, 90), gp0_xy(10, 10)});
    gpu.gp0({0x60000000, gp0_xy(90, 90), gp0_xy(11, 11)});
    gpu.gp0({0x60000000, gp0_xy(200, 150), gp0_xy(10, 10)});
    EXPECT_EQ(draws(), (Calls{"draw_flat_rect(90, 90, 11, 11, 0)"}));
}

// ---- perspective weights ----

// The depths of a triangle's three vertex words sent from `source`, stored as SWC2 of projected
// vertices leaves them.
void store_depths(u32 source, const u32 words[7], u16 z0, u16 z1, u16 z2)
{
    const u16 depths[3] = {z0, z1, z2};
    for (int v = 0; v < 3; ++v) {
        // Vertex words sit at indices 1, 3 and 5, with a texture word after each.
        const u32 w = words[1 + 2 * v];
        // Positions go in as 16.16 fixed point, hence the factor 65536, along with the packed word
        // they belong to.
        pgxp_gte_push_sxy(static_cast<s16>(w & 0xFFFF) * 65536, static_cast<s16>(w >> 16) * 65536, depths[v], w);
        // Register 14 is the GTE's newest screen position, so each push is stored at once, to the
        // guest address its word will later be sent from: source + 4, + 12 and + 20.
        pgxp_store_gte_reg(source + 4u * (1 + 2 * v), 14);
    }
}

TEST_F(Draw, TextureCorrectionSendsWeightsRelativeToTheNearestVertex)
{
    gpu_texture_correction_set(1);
    ASSERT_TRUE(pgxp_active()) << "texture correction turns PGXP on";
    const u32 words[7] = {0x24808080, gp0_xy(0, 0), uv(0, 0), gp0_xy(8, 0), uv(8, 0), gp0_xy(0, 8), uv(0, 8)};
    auto textured_triangle_from = [&](u32 source) {
        for (int i = 0; i < 7; ++i) {
            // The address must be set before each word, since it is what links a vertex word to
            // the depth stored there.
            gpu_set_gp0_source(source + 4 * i);
            gpu_write_gp0(words[i]);
        }
    };
    // The counters are cumulative, so the test compares differences.
    u64 before[5], after[5];
    gpu_texture_correction_stats(&before[0], &before[1], &before[2], &before[3], &before[4]);
    store_depths(0x80010000, words, 100, 200, 400);
    textured_triangle_from(0x80010000);
    store_depths(0x80010000, words, 100, 0, 400);
    textured_triangle_from(0x80010000);
    textured_triangle_from(0xFFFFFFFF);
    // The nearest depth divided by each depth: 100/100, 100/200 and 100/400. The other two
    // triangles send no weights.
    EXPECT_EQ(gpu_recorded({"set_perspective"}), (Calls{"set_perspective_triangle(1, 1, 0.5, 0.25)"}));
    gpu_texture_correction_stats(&after[0], &after[1], &after[2], &after[3], &after[4]);
    // The outcomes add up to the attempts: 1 armed + 0 + 1 without source + 1 without depth = 3.
    EXPECT_EQ(after[0] - before[0], 3u) << "attempts";
    EXPECT_EQ(after[1] - before[1], 1u) << "armed";
    EXPECT_EQ(after[2] - before[2], 0u) << "no correction";
    EXPECT_EQ(after[3] - before[3], 1u) << "no source";
    EXPECT_EQ(after[4] - before[4], 1u) << "no depth: a vertex of depth 0 leaves the triangle uncorrected";
}

// ---- split-screen detector ----

TEST_F(Draw, SplitScreenIsRecentWhileBothHalvesAreDrawnEachFrame)
{
    gpu.gp1(0x06000000 | 3168u << 12 | 608u);
    gpu.gp1(0x08000001);
    gpu.gp1(0x03000000);
    // One frame: the left half's drawing area, optionally the right half's, then the VBlank that
    // updates the ages.
    auto frame = [&](bool right) {
        gpu.gp0({area_tl(0, 0), area_br(159, 239)});
        if (right)
            gpu.gp0({area_tl(160, 0), area_br(319, 239)});
        split_trace_vblank();
    };
    frame(true);
    EXPECT_EQ(split_recent_left_age, 0);
    EXPECT_EQ(split_recent_right_age, 0);
    EXPECT_TRUE(split_screen_recent());
    // A half that is drawn returns to age 0, while a missing one ages by one per VBlank. Age 8 is
    // still recent, age 9 is not.
    for (int i = 0; i < 8; ++i)
        frame(false);
    EXPECT_EQ(split_recent_right_age, 8);
    EXPECT_TRUE(split_screen_recent());
    frame(false);
    EXPECT_FALSE(split_screen_recent()) << "nine frames without the right half";
    EXPECT_EQ(split_recent_left_age, 0);
}

// ---- a scene through the port ----

// Background, a flat and a gouraud triangle, a 4-bit textured sprite, a semi-transparent rectangle, a
// line and fixed-size rectangles, under a drawing offset and a drawing area smaller than the scene.
TEST_F(Draw, SceneThroughTheCommandPortMatchesItsGoldenImage)
{
    // This test needs pixels and not calls, so the recorder comes out here; teardown then removes
    // it a second time.
    gpu_recorder_remove();
    gpu_reset_state(1);
    scene_gp0(gpu);
    const std::vector<u16> got = vram_region(0, 0, 64, 64);

    // What the rules give where they are plain: the fill (no offset) and the clip at the area's edge.
    const u16 bg = rgb555(8, 8, 8);
    // The region is 64 pixels wide, so pixel (x, y) is at y * 64 + x.
    EXPECT_EQ(got[63 * 64 + 63], bg);
    EXPECT_EQ(got[5 * 64 + 62], bg) << "the 16 x 16 rectangle is clipped at column 59";
    EXPECT_EQ(got[27 * 64 + 52], rgb555(31, 0, 0));
    EXPECT_EQ(got[27 * 64 + 59], rgb555(31, 0, 0));
    EXPECT_EQ(got[27 * 64 + 60], bg);
    // The sprite: texel (u, v) at (6 + u, 33 + v); index 0 (u + v = 16) is transparent.
    auto clut_entry = [](int k) { return rgb555(2 * k, 31 - 2 * k, 10); };
    EXPECT_EQ(got[33 * 64 + 6], bg) << "texel (0, 0) is index 0";
    // Indices follow (u + v) mod 16: texel (1, 0) is 1 and texel (15, 15) is 30 - 16 = 14.
    EXPECT_EQ(got[33 * 64 + 7], clut_entry(1));
    EXPECT_EQ(got[(33 + 15) * 64 + 6 + 15], clut_entry(14));
    // The semi-transparent rectangle adds its green over the sprite and the background.
    EXPECT_EQ(got[29 * 64 + 16], rgb555(8, reference_blend(8, 31, 1), 8));
    // Blend mode 1 adds and saturates: green 9 + 31 stops at 31, while red 22 and blue 10 gain
    // nothing.
    EXPECT_EQ(got[33 * 64 + 17], rgb555(2 * 11, reference_blend(31 - 22, 31, 1), 10)) << "over texel index 11";
    EXPECT_TRUE(golden_matches("gpu/gp0_scene", got, 64, 64));
}

}  // namespace KV_TEST_FILE
