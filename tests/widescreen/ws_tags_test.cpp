// Widescreen packet tags: how long a tag lives, its guard against a reused packet address, the table's
// replacement policy, the gates of the margin-effect tags, the feedback spans and the shared split-screen
// offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/mod_arenas.h"
#include "gpu/gp0.h"
#include "gpu/gpu_snapshot.h"
#include "psx_memory_map.h"
#include "support/gpu_ports.h"
#include "support/widescreen_reset.h"
#include "support/ws_packets.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_screen_masks.h"
#include "widescreen/ws_tags.h"

namespace {

// This is the address of the node's header. The command words start four bytes later, which is why
// the HUD and rectangle lookups use the packet plus 4.
constexpr u32 kPacket = 0x80010000;

// A textured variable rectangle: colour, vertex, uv + CLUT, size.
std::vector<u32> textured_rect(u32 u, u32 width, u32 height)
{
    // The value of u must stay below 256, or it would run into the v byte above it.
    return {0x64808080, gp0_xy(10, 20), 0x7FC00000 | u, height << 16 | width};
}
const std::vector<u32> kFlatQuad = {0x28000000, gp0_xy(0, 0), gp0_xy(320, 0), gp0_xy(0, 240), gp0_xy(320, 240)};
// A shaded quad has a colour before each vertex, so its vertices are words 1, 3, 5 and 7, where
// the flat quad has them in words 1 to 4.
const std::vector<u32> kShadedQuad = {0x38000000, gp0_xy(0, 0),   0x00000000, gp0_xy(320, 0),
                                      0x00000000, gp0_xy(0, 240), 0x00000000, gp0_xy(320, 240)};

class WsTags : public testing::Test {
protected:
    void SetUp() override
    {
        ws_test_console(gpu, &frame);
        gpu_ws_set_full_2d(1);  // every frame is widened
        gpu_ws_configure(16, 9, 0, 0, 2);
    }
    void TearDown() override { widescreen_reset(); }

    static void place(u32 packet, const WsCommand& command) { ws_place_nodes(packet, {command}); }
    static void executing(u32 packet, const WsCommand& command) { ws_executing(packet, command); }
    // Gives 1 for a fresh tag whose command matches, 0 for no tag, -1 for a stale one and -2 for a
    // tag made for other words. It uses the word count of the current command, so executing() has
    // to come first.
    int hud_lookup(u32 packet) const
    {
        return ws_hud_anchor_lookup_result_ex(ws_hud_anchor_tags, psx_gpu_packet_key(packet + 4),
                                              static_cast<u32>(gp0_words_needed), ws_tag_frame(), nullptr, nullptr);
    }

    GpuPorts gpu;
    u64 frame = 1000;
};

TEST_F(WsTags, TheFingerprintOfNoWordsIsTheEmptyOne)
{
    // With a count of zero the pointer is not read, so null is allowed. The checks after it show
    // that both the order and the number of words change the result.
    EXPECT_EQ(ws_fingerprint(nullptr, 0), 0x44BD2BD473CCF799ull);
    const u32 a[2] = {1, 2}, b[2] = {2, 1};
    EXPECT_NE(ws_fingerprint(a, 2), ws_fingerprint(b, 2));
    EXPECT_NE(ws_fingerprint(a, 1), ws_fingerprint(a, 2));
}

TEST_F(WsTags, AHudTagIsFreshForThreeFramesAndGuardsItsCommand)
{
    const std::vector<u32> rect = textured_rect(0, 16, 16);
    place(kPacket, rect);
    const u64 tagged = frame;
    // The side is passed as -5 and comes back as -1, because only its sign is kept.
    gpu_ws_tag_hud_prim(kPacket, -5);
    executing(kPacket, rect);
    const struct {
        u64 frame;
        int result;
    } ages[] = {{tagged, 1}, {tagged + 1, 1}, {tagged + 2, 1}, {tagged + 3, -1}, {tagged - 1, -1}};
    for (const auto& c : ages) {
        frame = c.frame;
        // Both start at 9, a value the lookup does not give for the side, so a side left unwritten
        // would show.
        i32 side = 9, projected = 9;
        EXPECT_EQ(ws_hud_anchor_lookup_result_ex(ws_hud_anchor_tags, psx_gpu_packet_key(kPacket + 4), 4, ws_tag_frame(),
                                                 &side, &projected),
                  c.result)
            << "frame +" << static_cast<s64>(c.frame - tagged);
        if (c.result == 1) {
            EXPECT_EQ(side, -1) << "the side's sign";
        }
    }

    frame = tagged;
    // Only u differs, so the address and the length still match and the fingerprint has to tell
    // the two apart.
    const std::vector<u32> other = textured_rect(8, 16, 16);
    executing(kPacket, other);
    EXPECT_EQ(hud_lookup(kPacket), -2) << "the address reused for another command";
    i32 side = 0, projected = 0;
    EXPECT_EQ(ws_explicit_hud_anchor_ex(&side, &projected), 0);
    // The count is 1 although hud_lookup() met the same mismatch just before: the raw lookup
    // leaves the statistics alone, and only the explicit lookup counts. The same holds for the
    // single hit below.
    EXPECT_EQ(ws_hud_tag_stats.guard_mismatches, 1u);
    executing(kPacket, rect);
    EXPECT_EQ(ws_explicit_hud_anchor_ex(&side, &projected), 1);
    EXPECT_EQ(ws_hud_tag_stats.hits, 1u);
}

TEST_F(WsTags, NineKeysOnOneSlotReplaceTheLastOldEntryElseTheFirst)
{
    // Keys 4096 * 4 apart share their first slot.
    auto packet = [](int i) { return 0x80100000u + static_cast<u32>(i) * 4096 * 4 - 4; };
    auto key = [&](int i) { return psx_gpu_packet_key(packet(i) + 4); };
    const std::vector<u32> rect = textured_rect(0, 16, 16);
    // The key is a byte address, so it is shifted down to a word index before it is reduced to a
    // slot. The eight probes are this slot and the seven after it, wrapping at the end of the
    // table.
    const u32 start = (key(0) >> 2) % WS_TAG_ENTRIES;
    struct Case {
        const char* what;
        std::vector<int> old;  // entries tagged 3 frames before the others
        int victim;            // the probe the ninth key takes
    };
    // With several old entries the last one in probe order goes, so 5 is taken and not 2. With
    // none old, the first probe is given up even though it is fresh.
    const Case cases[] = {{"all fresh", {}, 0},
                          {"probes 2 and 5 old", {2, 5}, 5},
                          {"only the first old", {0}, 0},
                          {"the last old", {7}, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases use the same keys, so entries left from the last one would be found again and
        // not inserted.
        ws_tag_tables_clear();
        for (int i = 0; i < 8; ++i) {
            place(packet(i), rect);
            const bool old = std::find(c.old.begin(), c.old.end(), i) != c.old.end();
            // Frame 997 is three frames before 1000, the first age at which a tag is stale.
            frame = old ? 997 : 1000;
            gpu_ws_tag_hud_prim(packet(i), 1);
        }
        // The eighth entry may have left the counter at 997, so it is set back before the ninth
        // key looks for old entries.
        frame = 1000;
        place(packet(8), rect);
        gpu_ws_tag_hud_prim(packet(8), 1);
        EXPECT_EQ(ws_hud_anchor_tags[(start + c.victim) % WS_TAG_ENTRIES].key, key(8));
        for (int i = 0; i < 8; ++i) {
            // The other seven entries must stay where they are: an insertion replaces one entry
            // and moves none.
            if (i != c.victim) {
                EXPECT_EQ(ws_hud_anchor_tags[(start + i) % WS_TAG_ENTRIES].key, key(i)) << "probe " << i;
            }
        }
    }
}

TEST_F(WsTags, TagsNeedTheirModeAndTheirKindOfCommand)
{
    // The quad is command 0x28 with the semi-transparency bit set, which makes it 0x2A.
    const std::vector<u32> rect = textured_rect(0, 16, 16), semi_quad = {0x2A000000, 0, 0, 0, 0};
    place(kPacket, rect);
    place(kPacket + 0x100, semi_quad);
    place(kPacket + 0x200, {0x40000000, 0, 0});

    gpu_ws_tag_background_prim(kPacket);
    gpu_ws_tag_background_prim(kPacket + 0x100);
    gpu_ws_tag_background_prim(kPacket + 0x200);
    // Refused tags are counted as calls too, so three calls with two refusals leave one tag made,
    // and that one is enough to turn the stretch on.
    EXPECT_EQ(ws_background_tag_stats.tag_calls, 3u);
    EXPECT_EQ(ws_background_tag_stats.rejected, 2u) << "a semi-transparent polygon and a line";
    EXPECT_TRUE(gpu_ws_background_stretch_active());

    for (const auto& [width, count] : std::vector<std::pair<int, int>>{{16, 0}, {400, 300}, {4, 8}})
        gpu_ws_tag_tiled_strip(kPacket, 1, width, count);
    // The whole table is searched, since a tag made by mistake could be in any slot. A key of zero
    // marks a free entry.
    for (const WsTag& t : ws_tags)
        ASSERT_EQ(t.key, 0u) << "no strip tag";
    gpu_ws_tag_tiled_strip(kPacket, 1, 64, 4);
    // Strip tags are keyed by the node's address itself, not by the command word four bytes on as
    // the HUD tags are.
    EXPECT_EQ(ws_tags[(psx_gpu_packet_key(kPacket) >> 2) % WS_TAG_ENTRIES].count, 4);

    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_tag_hud_prim(kPacket, 1);
    EXPECT_EQ(ws_hud_tag_stats.rejected, 1u) << "no squash and no native wide";
}

TEST_F(WsTags, MarginEffectTagsRejectOutOfRangeArgumentsAndFourThree)
{
    const u32 rect_packet = kPacket, quad_packet = kPacket + 0x100, shaded_packet = kPacket + 0x200;
    // The command is made current before the lookup, because the tag's guard is checked against
    // the current words. The result is the period, or 0 when no tag holds.
    auto repeat_found = [&](const std::vector<u32>& rect) {
        executing(rect_packet, rect);
        return ws_repeat_rect_tag_lookup(ws_repeat_rect_tags, (rect_packet + 4) & 0x1FFFFFFF, 4, ws_tag_frame());
    };
    const struct {
        i32 period;
        u32 u, width, height;
        // The period may be 1 to 4096, and the width and height must not be zero. The texture span
        // must also stay within 256 texels: u 1 with width 256 ends at 257 and is refused, while u
        // 0 with the same width just fits.
        bool made;
    } repeats[] = {{0, 0, 16, 16, false}, {4097, 0, 16, 16, false}, {16, 0, 0, 16, false},   {16, 0, 257, 16, false},
                   {16, 0, 16, 0, false}, {16, 1, 256, 16, false},  {4096, 0, 256, 16, true}};
    for (const auto& c : repeats) {
        // The same packet address serves each case, so a tag from an earlier case could otherwise
        // answer for a refused one.
        ws_tag_tables_clear();
        const std::vector<u32> rect = textured_rect(c.u, c.width, c.height);
        place(rect_packet, rect);
        gpu_ws_tag_repeat_rect(rect_packet, c.period);
        EXPECT_EQ(repeat_found(rect), c.made ? c.period : 0)
            << "period " << c.period << " u " << c.u << " size " << c.width << "x" << c.height;
    }
    const std::vector<u32> rect = textured_rect(0, 16, 16);
    place(rect_packet, rect);
    gpu_ws_tag_repeat_rect(rect_packet, 32);
    const u64 tagged = frame;
    for (u64 f : {tagged, tagged + 1, tagged + 2}) {
        frame = f;
        EXPECT_EQ(repeat_found(rect), 32);
    }
    frame = tagged + 3;
    EXPECT_EQ(repeat_found(rect), 0) << "stale";
    frame = tagged;
    EXPECT_EQ(repeat_found(textured_rect(1, 16, 16)), 0) << "other words at the address";

    place(quad_packet, kFlatQuad);
    place(shaded_packet, kShadedQuad);
    i32 xs[4] = {0, 320, 0, 320}, ys[4] = {0, 0, 240, 240};
    // The transform writes its result into the arrays, so this works on copies and leaves xs and
    // ys as they are for the later checks.
    auto radial = [&](u32 packet, const std::vector<u32>& quad) {
        executing(packet, quad);
        i32 x[4], y[4];
        std::copy(xs, xs + 4, x);
        std::copy(ys, ys + 4, y);
        return ws_nw_radial_mask_transform(x, y);
    };
    // One factor is too small and one too large. NaN needs its own case because it compares false
    // with both limits.
    for (float factor : {0.5f, 65.0f, std::numeric_limits<float>::quiet_NaN()}) {
        ws_tag_tables_clear();
        gpu_ws_tag_radial_screen_mask_quad(quad_packet, factor);
        EXPECT_EQ(radial(quad_packet, kFlatQuad), 0) << "factor " << factor;
    }
    gpu_ws_tag_radial_screen_mask_quad(quad_packet, 1.0f);
    executing(quad_packet, kFlatQuad);
    // This call works on xs and ys directly. Factor 1 leaves them unchanged, so the doubling below
    // still starts from the 320x240 quad.
    EXPECT_EQ(ws_nw_radial_mask_transform(xs, ys), 1);
    EXPECT_EQ(xs[1], 320) << "factor 1 keeps the quad";
    gpu_ws_tag_radial_screen_mask_quad(shaded_packet, 2.0f);
    executing(shaded_packet, kShadedQuad);
    EXPECT_EQ(ws_nw_radial_mask_transform(xs, ys), 1);
    // Factor 2 scales about the middle of the quad, 160 by 120: x 0 becomes 160 - 320 = -160 and x
    // 320 becomes 480, while y 0 becomes 120 - 240 = -120 and y 240 becomes 360.
    EXPECT_EQ(xs[0], -160);
    EXPECT_EQ(ys[0], -120);
    EXPECT_EQ(xs[3], 480);
    EXPECT_EQ(ys[3], 360);

    gpu_ws_tag_screen_mask_quad(shaded_packet);
    executing(shaded_packet, kShadedQuad);
    // The radial mask accepted this same packet above; the plain screen mask takes the flat quad
    // but not the shaded one.
    EXPECT_EQ(ws_screen_mask_tagged(), 0) << "a shaded quad is no screen mask";
    gpu_ws_tag_screen_mask_quad(quad_packet);
    executing(quad_packet, kFlatQuad);
    EXPECT_EQ(ws_screen_mask_tagged(), 1);

    // The tables still hold the tags made above, and the checks below look at every entry.
    ws_tag_tables_clear();
    for (int mode : {1, 2}) {
        // Mode 1 runs at 16:9 and mode 2 at 4:3, so each pass lacks one of the two conditions:
        // native wide, or a picture wider than 4:3.
        gpu_ws_configure(mode == 1 ? 16 : 4, mode == 1 ? 9 : 3, 0, 0, mode);
        gpu_ws_tag_repeat_rect(rect_packet, 32);
        gpu_ws_tag_feedback_rect(rect_packet);
        gpu_ws_tag_black_reveal_rect(rect_packet);
        gpu_ws_tag_screen_mask_quad(quad_packet);
        gpu_ws_tag_radial_screen_mask_quad(quad_packet, 2.0f);
    }
    for (const auto* table : {ws_reveal_clear_tags, ws_screen_mask_tags})
        for (int i = 0; i < WS_TAG_ENTRIES; ++i)
            ASSERT_FALSE(table[i].used) << "squash mode, or native wide at 4:3, makes no tag";
    for (const WsRadialTag& t : ws_radial_screen_mask_tags)
        ASSERT_FALSE(t.used);
    for (const auto* table : {ws_repeat_rect_tags, ws_feedback_rect_tags})
        for (int i = 0; i < WS_RECT_TAG_ENTRIES; ++i)
            ASSERT_FALSE(table[i].used);
}

TEST_F(WsTags, FeedbackSpansContinueTheRectangleIntoEachMarginItCovers)
{
    struct Case {
        i32 x, w;
        // Each span is three numbers: the screen x, the offset into the rectangle and the width.
        std::vector<i32> spans;
    };
    // The first rectangle covers -64 to 384. The left margin starts at -53, which is 11 pixels
    // into it, and the right one at 320, which is 384 pixels in. The third reaches only 10 pixels
    // into the left margin but still gets the full 53, with a start of -43, before its own left
    // edge.
    const Case cases[] = {{-64, 448, {-53, 11, 53, 320, 384, 53}},
                          {200, 200, {320, 120, 53}},
                          {-10, 100, {-53, -43, 53}},
                          {10, 100, {}},
                          {0, 0, {}}};
    for (const Case& c : cases) {
        // There is at most one span for each margin, so six numbers are enough.
        i32 out[6] = {};
        const int n = ws_feedback_rect_spans(c.x, c.w, 0, 0, 320, 53, out);
        EXPECT_EQ(std::vector<i32>(out, out + 3 * n), c.spans) << "x " << c.x << " w " << c.w;
    }
    i32 out[6];
    EXPECT_EQ(ws_feedback_rect_spans(0, 10, 0, 0, 0, 53, out), 0) << "no display";
}

TEST_F(WsTags, SharedCopiesAreCentredInEachHalf)
{
    show_test_display(gpu, false);
    const struct {
        int copy;
        i32 delta;
    } cases[] = {{-1, 0}, {0, -80}, {1, 80}};
    // Each half of the 320 pixels is 160 wide, with its middle at 80 or 240. Moving a picture
    // centred on 160 there takes -80 or 80, and copy -1 means no copy and no move.
    for (const auto& c : cases) {
        ws_shared_ui_copy = c.copy;
        EXPECT_EQ(ws_shared_ui_delta(), c.delta) << "copy " << c.copy;
    }
    ws_shared_ui_copy = -1;
}

TEST_F(WsTags, ProjectedCoordinatesAreRecentForNineFrames)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    // This note comes before tracking is switched on and is dropped, so the same point has to be
    // noted again below.
    gpu_ws_note_gte_sxy(100, 50);
    EXPECT_FALSE(gpu_ws_gte_sxy_recent(100, 50)) << "tracking is off";
    gpu_ws_set_gte_sxy_tracking(1);
    gpu_ws_note_gte_sxy(100, 50);
    const u64 noted = frame;
    // The point counts as recent in the frame it was noted and the eight after it. A neighbour one
    // pixel away does not match.
    frame = noted + 8;
    EXPECT_TRUE(gpu_ws_gte_sxy_recent(100, 50));
    EXPECT_FALSE(gpu_ws_gte_sxy_recent(101, 50));
    frame = noted + 9;
    EXPECT_FALSE(gpu_ws_gte_sxy_recent(100, 50));
}

TEST_F(WsTags, ResetAndCheckpointsEmptyAndRestoreTheTables)
{
    const std::vector<u32> rect = textured_rect(0, 16, 16);
    place(kPacket, rect);
    gpu_ws_tag_hud_prim(kPacket, 1);
    gpu_ws_tag_repeat_rect(kPacket, 32);
    std::vector<u8> saved(ws_tag_checkpoint_bytes());
    ws_tag_checkpoint_save(saved.data());
    gpu.boot();  // the GPU reset
    gpu_ws_configure(16, 9, 0, 0, 2);
    // The same command is made current again, so the 0 below means the table is empty. Other words
    // at a tagged address would give -2.
    executing(kPacket, rect);
    EXPECT_EQ(hud_lookup(kPacket), 0);
    ws_tag_checkpoint_restore(saved.data());
    EXPECT_EQ(hud_lookup(kPacket), 1);
    EXPECT_EQ(ws_repeat_rect_tag_lookup(ws_repeat_rect_tags, (kPacket + 4) & 0x1FFFFFFF, 4, ws_tag_frame()), 32);
    // The tags are back in the tables by now, so this checkpoint includes them. The snapshot
    // written next does not bring them back when it is loaded, which is why the render-pass
    // checkpoint has to.
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    std::vector<u8> record(gpu_snapshot_bytes());
    gpu_snapshot_write(record.data());
    ASSERT_EQ(gpu_snapshot_read(record.data(), gpu_snapshot_bytes()), 1);
    EXPECT_EQ(hud_lookup(kPacket), 0) << "a GPU snapshot load empties the tables";
    ASSERT_EQ(gpu_pass_checkpoint_restore(), 1);
    EXPECT_EQ(hud_lookup(kPacket), 1) << "a render-pass checkpoint puts them back";
}

}  // namespace
