// The view anchor and the per-primitive HUD transforms: squeezing HUD boxes about their anchors in
// squash mode, the proportional size, the camera's reveal of the wide picture, and the native-wide
// moves of HUD packets and full-screen rectangles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gpu/gp0.h"
#include "psx_memory_map.h"
#include "support/gpu_ports.h"
#include "support/widescreen_reset.h"
#include "support/ws_packets.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_hud_transforms.h"
#include "widescreen/ws_linked_list.h"
#include "widescreen/ws_view.h"

namespace KV_TEST_FILE {

using Command = WsCommand;

// Corners go in the order top left, top right, bottom left, bottom right, so entries 0 and 2 share
// the left edge and 1 and 3 the right.
Command flat_quad(int x0, int y0, int x1, int y1)
{
    return {0x28FFFFFF, gp0_xy(x0, y0), gp0_xy(x1, y0), gp0_xy(x0, y1), gp0_xy(x1, y1)};
}

class WsTransforms : public testing::Test {
protected:
    void SetUp() override
    {
        ws_test_console(gpu, &frame);
        gpu_ws_set_full_2d(1);
    }
    void TearDown() override { widescreen_reset(); }

    // One-slot ordering table with these commands, each in its own node, prepassed; the nodes.
    std::vector<u32> prepass(const std::vector<Command>& commands)
    {
        // The list starts with an empty node because the prepass counts slots by empty nodes;
        // without one there is no rank and nothing is kept.
        std::vector<Command> list = {{}};
        list.insert(list.end(), commands.begin(), commands.end());
        std::vector<u32> nodes = ws_place_nodes(0x80040000, list);
        gpu_ws_prepass_linked_list(0x80040000);
        // The leading empty node's address is dropped so that nodes[i] belongs to commands[i].
        nodes.erase(nodes.begin());
        return nodes;
    }
    static void executing(u32 node, const Command& c) { ws_executing(node, c); }

    GpuPorts gpu;
    // The console is given a pointer to this counter, so a test moves time on by writing to it.
    u64 frame = 10;
};

TEST_F(WsTransforms, HudBoxesAreSqueezedAboutTheirAnchors)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_auto_ui_squash(1);
    // At 16:9 the ratio is 3/4. The right box is squeezed about 320: 280 becomes 320 - 40 * 3/4 =
    // 290 and 300 becomes 305. The centre box is squeezed about 160: the offsets of -10 and 10
    // become -7.5 and 7.5, which round outwards to 152 and 168.
    const Command right = flat_quad(280, 200, 300, 210), centre = flat_quad(150, 10, 170, 20);
    const std::vector<u32> nodes = prepass({right, centre});
    ASSERT_EQ(ws_ui_prepass_count, 2u);
    struct Case {
        const Command& c;
        u32 node;
        i32 x0, x1;
    };
    for (const Case& c : {Case{right, nodes[0], 290, 305}, Case{centre, nodes[1], 152, 168}}) {
        executing(c.node, c.c);
        // A vertex word holds x in its low half and y in its high half. The mask does not extend
        // the sign, so this unpacking holds only for coordinates that are not negative.
        i32 xs[4] = {static_cast<i32>(c.c[1] & 0xFFFF), static_cast<i32>(c.c[2] & 0xFFFF),
                     static_cast<i32>(c.c[3] & 0xFFFF), static_cast<i32>(c.c[4] & 0xFFFF)};
        i32 ys[4] = {static_cast<i32>(c.c[1] >> 16), static_cast<i32>(c.c[2] >> 16), static_cast<i32>(c.c[3] >> 16),
                     static_cast<i32>(c.c[4] >> 16)};
        const i32 y_before = ys[0];
        ASSERT_EQ(ws_auto_ui_transform_quad(xs, ys), 1);
        EXPECT_EQ(xs[0], c.x0);
        EXPECT_EQ(xs[1], c.x1);
        EXPECT_EQ(ys[0], y_before) << "only x is squeezed";
    }
    EXPECT_EQ(ws_auto_ui_transform_count, 2u);

    i32 x = 280, y = 200, w = 20, h = 10;
    executing(nodes[0], right);
    // Flipping the low bit turns the first vertex's x from 280 into 281, and that one pixel is
    // enough to fail the comparison.
    gp0_cmd_buf[1] ^= 1;  // the words no longer match the prepass
    EXPECT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 0);
    EXPECT_EQ(x, 280);
    EXPECT_EQ(ws_ui_prepass_count, 0u) << "a mismatch discards the prepass";

    gpu_ws_configure(4, 3, 0, 0, 0);
    executing(nodes[1], centre);
    i32 xs[4] = {150, 170, 150, 170}, ys[4] = {10, 10, 20, 20};
    EXPECT_EQ(ws_auto_ui_transform_quad(xs, ys), 0) << "nothing while widescreen is off";
}

TEST_F(WsTransforms, ProportionalSizeShrinksOnlyBelowTheFourThreeRatio)
{
    gpu_ws_set_auto_ui_proportional(1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_DOUBLE_EQ(ws_auto_ui_size(), 1.0) << "ratio 3/4: t = 1";
    gpu_ws_configure(21, 9, 0, 0, 1);
    // Compared by cross-multiplication, so it does not matter whether the fraction is stored
    // reduced. The ratio is (4/3) / (21/9) = 4/7, and 4/7 divided by 3/4 gives the 16/21 under the
    // root below.
    ASSERT_EQ(ws_xnum * 7, ws_xden * 4);
    EXPECT_NEAR(ws_auto_ui_size(), std::sqrt(16.0 / 21.0), 1e-12);
    gpu_ws_configure(21, 9, 0, 0, 2);
    EXPECT_DOUBLE_EQ(ws_auto_ui_size(), 1.0) << "not in native wide";
}

TEST_F(WsTransforms, TheCameraRevealsWhereTheLevelGoesOn)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    // The wide picture is 426 pixels across, 320 plus a margin of 53 on each side.
    ASSERT_EQ(ws_nw_configured_offset(), 53);
    const u32 camera = 0x80001000, min = 0x80001002, max = 0x80001004, active = 0x80001006;
    psx_store_le16(ram + 0x1002, 0);
    psx_store_le16(ram + 0x1004, 1000);
    ram[0x1006] = 1;
    gpu_ws_set_view_anchor(camera, min, max, active);
    ASSERT_TRUE(ws_view_enabled());
    struct Case {
        int camera;
        WsView view;
    };
    // The two margins share 106 pixels. At camera 20 only 20 pixels of level lie to the left of
    // the view, so the right side gets the other 86 and the shift is 20 - 53 = -33. At 500 both
    // sides have room, and at 1200, past the maximum of 1000, the view is centred too.
    const Case cases[] = {{20, {20, 86, -33, 0, 0}}, {500, {53, 53, 0, 0, 0}}, {1200, {53, 53, 0, 0, 0}}};
    for (const Case& c : cases) {
        psx_store_le16(ram + 0x1000, static_cast<u16>(c.camera));
        ws_view_sample();
        EXPECT_EQ(ws_view.left, c.view.left) << "camera " << c.camera;
        EXPECT_EQ(ws_view.right, c.view.right) << "camera " << c.camera;
        EXPECT_EQ(ws_view.shift, c.view.shift) << "camera " << c.camera;
    }
    ram[0x1006] = 0;
    // Camera 20 gave a shift of -33 above, so the zero here comes from the cleared active byte
    // alone.
    psx_store_le16(ram + 0x1000, 20);
    ws_view_sample();
    EXPECT_EQ(ws_view.shift, 0) << "no scrolling level on screen";

    // The manual anchor takes effect without a new sample. All 106 pixels go to the left, hence a
    // shift of 106 - 53 = 53.
    gpu_ws_set_manual_view_anchor(1, 200);
    EXPECT_EQ(ws_view.left, 106);
    EXPECT_EQ(ws_view.right, 0);
    EXPECT_EQ(ws_view.shift, 53);
    WsView v;
    gp0_cmd_source_addr = 0xFFFFFFFF;
    ws_view_packet(&v);
    EXPECT_EQ(v.shift, 53) << "a fresh view is the command's";
    // The packet's view falls back to the centred one with 53 on each side, and it overwrites the
    // values v still holds from the call before.
    frame += 2;
    ws_view_packet(&v);
    EXPECT_EQ(v.shift, 0) << "a view two frames old is not";
    EXPECT_EQ(v.left, 53);
}

TEST_F(WsTransforms, NativeWideMovesHudPacketsAndWidensFullScreenRectangles)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    i32 x = 0, w = 320;
    ws_expand_fullscreen_rect(&x, 0, &w, 240);
    EXPECT_EQ(x, -53);
    EXPECT_EQ(w, 426);
    x = 1;
    w = 320;
    ws_expand_fullscreen_rect(&x, 0, &w, 240);
    EXPECT_EQ(x, 1) << "not full screen";

    gpu_ws_set_nw_left_hud_packet_range(0x00050000, 0x00060000);
    const Command left = flat_quad(10, 10, 40, 20), right = flat_quad(280, 10, 300, 20),
                  middle = flat_quad(150, 10, 170, 20);
    struct Case {
        const Command& c;
        u32 packet;
        i32 shift;
    };
    // Inside the range the box's position picks the direction: 10 to 40 goes left, 280 to 300 goes
    // right and 150 to 170 stays. The last case repeats the left box from an address outside the
    // range. The range is given without the 0x80000000 of the packet addresses, so the match
    // ignores those top bits.
    for (const Case& c : {Case{left, 0x80050000, -53}, Case{right, 0x80050100, 53}, Case{middle, 0x80050200, 0},
                          Case{left, 0x80070000, 0}}) {
        executing(c.packet, c.c);
        i32 xs[4] = {static_cast<i32>(c.c[1] & 0xFFFF), static_cast<i32>(c.c[2] & 0xFFFF),
                     static_cast<i32>(c.c[3] & 0xFFFF), static_cast<i32>(c.c[4] & 0xFFFF)};
        const i32 before = xs[0];
        ws_nw_hud_shift_vertices(xs, 4);
        EXPECT_EQ(xs[0] - before, c.shift) << "packet " << std::hex << c.packet;
    }
}

}  // namespace KV_TEST_FILE
