// Captured frames without GL: the hash and view keys, a source note tying a triangle to its 3D vertices
// only when every screen coordinate agrees, the display rectangle deciding which raw records become
// primitives, and a conversion that cannot grow its list giving up with the frame marked not valid.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "framegen/fg_capture.h"

namespace KV_TEST_FILE {

// The 32-bit FNV offset basis, the seed from which the expected keys below are computed.
constexpr u32 kBasis = 2166136261u;

// Builds extras whose note carries distinct values (identities 100 to 102, view 10 to 90), so a
// value copied to the wrong slot shows. Precise positions and depths stay off until a test enables
// them.
FgTriangleExtras extras_with_note(const i32 xy[6])
{
    FgTriangleExtras e{};
    e.src_valid = 1;
    for (int k = 0; k < 3; ++k) {
        e.src.id[k] = 100 + k;
        e.src.h[k] = 256;
    }
    for (int k = 0; k < 6; ++k)
        e.src.xy[k] = xy[k];
    for (int k = 0; k < 9; ++k)
        e.src.view[k] = 10 * (k + 1);
    e.area[2] = 319, e.area[3] = 239;
    return e;
}

// A flat triangle's payload: x0, y0, x1, y1, x2, y2, colour.
void flat_payload(u32 w[7], const i32 xy[6], u32 colour)
{
    for (int k = 0; k < 6; ++k)
        w[k] = static_cast<u32>(xy[k]);
    w[6] = colour;
}

TEST(FgHash, SeedForNoWordsAndStableOtherwise)
{
    const u32 words[3] = {9, 0x1234, 0xFFFFFFFF};
    // The count is signed: zero or less reads no words and returns the seed unchanged.
    EXPECT_EQ(fg_hash(77, words, 0), 77u);
    EXPECT_EQ(fg_hash(77, words, -3), 77u);
    EXPECT_EQ(fg_hash(kBasis, words, 3), fg_hash(kBasis, words, 3));
    // One byte: basis ^ 9, times the prime.
    const u32 one = 9;
    // The word is hashed byte by byte, lowest first. Its three zero bytes change nothing in the
    // xor but still multiply, hence four multiplications for one small word.
    EXPECT_EQ(fg_hash(kBasis, &one, 1), ((((kBasis ^ 9u) * 16777619u) * 16777619u) * 16777619u) * 16777619u);
    const u32 swapped[3] = {0x1234, 9, 0xFFFFFFFF};
    EXPECT_NE(fg_hash(kBasis, words, 3), fg_hash(kBasis, swapped, 3));
}

TEST(FgRawPrim, SourceNoteAppliesOnlyWhenEveryCoordinateIsWithinOneAndAHalf)
{
    const i32 tri[6] = {10, 20, 60, 20, 30, 70};
    struct Case {
        int coordinate;
        // The coordinate indexes x0, y0, x1, y1, x2, y2, with -1 for none. The offset is in tenths
        // of a pixel, and exactly 1.5 still passes in both directions.
        i32 note_offset_tenths;
        bool takes;
    } cases[] = {{-1, 0, true}, {0, 15, true}, {5, -15, true}, {0, 16, false}, {3, 16, false}, {5, -16, false}};
    for (const Case& c : cases) {
        // The triangle's precise positions (16.16) carry the tenths; the note keeps integers.
        FgTriangleExtras e = extras_with_note(tri);
        e.pc_valid = 1;
        for (int k = 0; k < 6; ++k)
            e.pc[k] = tri[k] * 65536;
        // Multiplying before dividing keeps the fraction: 15 tenths give 98304, exactly 1.5 in
        // 16.16, and 16 tenths give 104857, just under 1.6.
        if (c.coordinate >= 0)
            e.pc[c.coordinate] += c.note_offset_tenths * 65536 / 10;
        u32 w[7];
        flat_payload(w, tri, 0x123456);
        // The test does not clear raw, so the zeros expected for a refused note have to be written
        // by fg_raw_make.
        FgRawPrim raw;
        ASSERT_EQ(fg_raw_make(9, w, 4, e, &raw), 1);
        SCOPED_TRACE(testing::Message() << "coordinate " << c.coordinate << " off " << c.note_offset_tenths);
        EXPECT_EQ(raw.cmd, 4u);
        // One coordinate out of reach drops the note for all three vertices, not just for the one
        // that is off.
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(raw.id[k], c.takes ? 100u + k : 0u);
            EXPECT_EQ(raw.h[k], c.takes ? 256.0f : 0.0f);
        }
        EXPECT_EQ(raw.view[8], c.takes ? 90.0f : 0.0f);
    }
}

TEST(FgRawPrim, KeyFollowsAppearanceNotPositionAndDepthsBelowOneAreDropped)
{
    const i32 a[6] = {0, 0, 10, 0, 0, 10}, b[6] = {5, 5, 50, 5, 5, 50};
    FgTriangleExtras e{};
    u32 wa[7], wb[7], wc[7];
    flat_payload(wa, a, 0x111111);
    flat_payload(wb, b, 0x111111);
    flat_payload(wc, a, 0x222222);
    FgRawPrim ra, rb, rc;
    // The command numbers differ as well, so equal keys for ra and rb also show that the number
    // stays out of the key.
    fg_raw_make(9, wa, 0, e, &ra);
    fg_raw_make(9, wb, 1, e, &rb);
    fg_raw_make(9, wc, 2, e, &rc);
    EXPECT_EQ(ra.key, rb.key);
    EXPECT_NE(ra.key, rc.key);
    // Without precise positions the payload supplies the screen coordinates: sx[1] is word 2 and
    // sy[2] is word 5.
    EXPECT_EQ(ra.sx[1], 10.0f);
    EXPECT_EQ(ra.sy[2], 10.0f);

    // Gouraud colours do not enter the key; its positions are words 0, 1, 3, 4, 6, 7.
    const u32 g1[9] = {1, 2, 0x10, 3, 4, 0x20, 5, 6, 0x30}, g2[9] = {1, 2, 0x99, 3, 4, 0x98, 5, 6, 0x97};
    e.dz_valid = 1;
    // The limit is inclusive: 0.99 is stored as 0, while 1.0 is kept.
    e.dz[0] = 0.99f, e.dz[1] = 1.0f, e.dz[2] = 300.0f;
    FgRawPrim r1, r2;
    fg_raw_make(10, g1, 0, e, &r1);
    fg_raw_make(10, g2, 0, e, &r2);
    EXPECT_EQ(r1.key, r2.key);
    EXPECT_EQ(r1.sx[2], 5.0f);
    EXPECT_EQ(r1.sy[1], 4.0f);
    EXPECT_EQ(r1.depth[0], 0.0f);
    EXPECT_EQ(r1.depth[1], 1.0f);
    EXPECT_EQ(r1.depth[2], 300.0f);

    // A rectangle is no triangle.
    EXPECT_EQ(fg_raw_make(13, wa, 0, e, &r1), 0);
}

TEST(FgRawPrim, ProjectedTriangleKeysSixteenthsOfATexelAndDividesByW)
{
    u32 w[54] = {};
    // Each vertex is eight doubles, starting with x * w, y * w, w and two texture coordinates. The
    // first one divides back to 400 / 4 = 100 and 200 / 4 = 50.
    const double verts[3][8] = {{100 * 4.0, 50 * 4.0, 4.0, 1.5, 2.25, 1, 1, 1},
                                {200 * 2.0, 50 * 2.0, 2.0, 3.0, 2.0, 1, 1, 1},
                                {150 * 8.0, 90 * 8.0, 8.0, 0.0, 7.99, 1, 1, 1}};
    std::memcpy(w, verts, sizeof verts);
    // The three vertices fill 24 doubles, or 48 words, so these four values follow directly behind
    // them.
    w[48] = 0x8A, w[49] = 640, w[50] = 480, w[51] = 1;
    FgRawPrim raw;
    ASSERT_EQ(fg_raw_make(28, w, 3, FgTriangleExtras{}, &raw), 1);
    EXPECT_FLOAT_EQ(raw.sx[0], 100.0f);
    EXPECT_FLOAT_EQ(raw.sy[2], 90.0f);
    // Texture coordinates are keyed in sixteenths, the first in the low half and the second in the
    // high half: 1.5 and 2.25 give 24 and 36. Fractions are cut, not rounded, so 7.99 * 16 =
    // 127.84 gives 127. The opcode and the four trailing words complete the key.
    const u32 key[8] = {24 | 36u << 16, 48 | 32u << 16, 0 | 127u << 16, 28, 0x8A, 640, 480, 1};
    EXPECT_EQ(raw.key, fg_hash(kBasis, key, 8));
}

// A valid frame with empty commands, one for each raw record to refer to. The caller owns its
// storage and must call fg_frame_free. EXPECT is used because ASSERT does not compile in a
// function that returns a value.
FgFrame frame_showing(int x, int y, int w, int h, int commands)
{
    FgFrame f{};
    for (int i = 0; i < commands; ++i)
        EXPECT_EQ(fg_frame_append(&f, 9, 0, nullptr, 0), i);
    f.disp_x = x, f.disp_y = y, f.disp_w = w, f.disp_h = h;
    f.valid = 1;
    return f;
}

// Only the first vertex is placed, 5 right of and 7 below the area's corner; it is enough to check
// the shift to the display origin.
FgRawPrim raw_in_area(u32 cmd, i32 x1, i32 y1, i32 x2, i32 y2)
{
    FgRawPrim r{};
    r.cmd = cmd;
    r.key = 0xABCD;
    r.area[0] = x1, r.area[1] = y1, r.area[2] = x2, r.area[3] = y2;
    r.sx[0] = static_cast<float>(x1 + 5), r.sy[0] = static_cast<float>(y1 + 7);
    return r;
}

TEST(FgFrameConvert, DisplayRectangleDecidesWhichRecordsBecomePrimitives)
{
    // Display at (320, 0), 320 x 240. The second record lies wholly left of it, the third's area starts at
    // the display's last column, the fourth's just right of it.
    FgFrame f = frame_showing(320, 0, 320, 240, 4);
    // Area corners are inclusive, so the display covers columns 320 to 639. An area ending at 319
    // or starting at 640 misses it; one starting at 639 shares a single column.
    const FgRawPrim raw[4] = {raw_in_area(0, 320, 0, 639, 239), raw_in_area(1, 0, 0, 319, 239),
                              raw_in_area(2, 639, 10, 700, 20), raw_in_area(3, 640, 0, 900, 239)};
    ASSERT_EQ(fg_frame_convert(&f, raw, 4), 1);
    ASSERT_EQ(f.prims.count, 2u);
    // The map goes from command to primitive, with -1 for a dropped record. Primitives are packed,
    // so command 2 becomes primitive 1.
    EXPECT_EQ(f.prim_map[0], 0);
    EXPECT_EQ(f.prim_map[1], -1);
    EXPECT_EQ(f.prim_map[2], 1);
    EXPECT_EQ(f.prim_map[3], -1);
    const FgPrim& p = f.prims.items[0];
    EXPECT_EQ(p.box[0], 0.0f);
    EXPECT_EQ(p.box[2], 319.0f);
    EXPECT_EQ(p.sx[0], 5.0f);  // 325 relative to the display origin
    EXPECT_EQ(p.sy[0], 7.0f);
    const u32 rel[4] = {0, 0, 319, 239};
    // The area is hashed relative to the display origin: 320 to 639 becomes 0 to 319. The same
    // picture drawn elsewhere in the framebuffer therefore keeps its key.
    EXPECT_EQ(p.view_key, fg_hash(kBasis, rel, 4));
    // The hash continues from the record's appearance key over the same four words, so equal looks
    // under different areas stay distinct.
    EXPECT_EQ(p.hash, fg_hash(0xABCD, rel, 4));
    // The same triangle under another drawing area is another view.
    EXPECT_NE(f.prims.items[1].view_key, p.view_key);
    fg_frame_free(&f);
}

int g_allocations_left = 0;
// Lets g_allocations_left calls through and then returns null. As with realloc itself, the old
// block stays valid after a failure.
void* failing_realloc(void* block, size_t bytes)
{
    if (g_allocations_left-- <= 0)
        return nullptr;
    return std::realloc(block, bytes);
}

TEST(FgFrameConvert, ListThatCannotGrowMarksTheFrameNotValid)
{
    FgFrame f = frame_showing(0, 0, 320, 240, 2);
    const FgRawPrim raw[2] = {raw_in_area(0, 0, 0, 319, 239), raw_in_area(1, 0, 0, 319, 239)};
    // The command-to-primitive map may grow; the primitive list may not.
    g_allocations_left = 1;
    // Installed only after frame_showing, whose appends need memory too and would use up the one
    // permitted allocation.
    g_fg_realloc = failing_realloc;
    const int ok = fg_frame_convert(&f, raw, 2);
    // Put back before the first check, so nothing later runs with the failing allocator.
    g_fg_realloc = std::realloc;
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(f.valid, 0);
    EXPECT_EQ(f.prims.count, 0u);
    // The map did get its storage, and its entries must read -1 rather than point at primitives
    // that were never added.
    EXPECT_EQ(f.prim_map[0], -1);
    EXPECT_EQ(f.prim_map[1], -1);
    fg_frame_free(&f);
}

TEST(FgFrame, CommandsRoundTripPaddedToFourBytes)
{
    FgFrame f{};
    const u8 odd[5] = {1, 2, 3, 4, 5};
    const u32 words[2] = {7, 8};
    EXPECT_EQ(fg_frame_append(&f, 20, 3, odd, 5), 0);
    EXPECT_EQ(fg_frame_append(&f, 21, 0, words, 8), 1);
    // Each command takes 8 bytes of header plus its payload rounded up to a multiple of 4: 5 bytes
    // become 8, and 8 stay 8.
    EXPECT_EQ(f.used, 8u + 8u + 8u + 8u);
    u16 op, flags;
    u32 bytes;
    const u8* p = fg_frame_command(&f, 1, &op, &flags, &bytes);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(op, 21);
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(std::memcmp(p, words, 8), 0);
    p = fg_frame_command(&f, 0, &op, &flags, &bytes);
    EXPECT_EQ(flags, 3);
    EXPECT_EQ(p[4], 5);
    // An index equal to the command count is already out of range and gives null.
    EXPECT_EQ(fg_frame_command(&f, 2, &op, &flags, &bytes), nullptr);
    FgDrawState s{};
    s.area_x2 = 99;
    // Restarting drops the commands and takes over the new draw state, so the next recording
    // begins from it.
    fg_frame_restart(&f, s);
    EXPECT_EQ(f.count, 0);
    EXPECT_EQ(f.used, 0u);
    EXPECT_EQ(f.state.area_x2, 99);
    EXPECT_NE(f.bytes, nullptr);  // storage kept
    fg_frame_free(&f);
}

TEST(FgPrims, AddGrowsFromAThousandAndTwentyFourAndResetKeepsStorage)
{
    FgPrimList list{};
    FgPrim p{};
    ASSERT_EQ(fg_prims_add(&list, p), 1);
    EXPECT_EQ(list.capacity, 1024u);
    // With the one already added this makes 1025 items, one more than fit, which forces a single
    // doubling.
    for (int i = 0; i < 1024; ++i)
        fg_prims_add(&list, p);
    EXPECT_EQ(list.capacity, 2048u);
    fg_prims_reset(&list);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.capacity, 2048u);
    fg_prims_free(&list);
    EXPECT_EQ(list.items, nullptr);
    EXPECT_EQ(list.capacity, 0u);
}

}  // namespace KV_TEST_FILE
