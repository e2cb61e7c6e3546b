// The widescreen backdrop: the tracker that vetoes widening for a backdrop stopping short of the wide
// edges, the stretch of a screen-covering backdrop quad, and the background streaming hooks on a
// synthetic layer and map in RAM.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gpu/gp0.h"
#include "psx_memory_map.h"
#include "support/gpu_ports.h"
#include "support/widescreen_reset.h"
#include "support/ws_packets.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_bg2d.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_scene.h"

namespace {

// The fixture drives a test console in 16:9 native-wide mode, where the wide picture reaches 53
// pixels beyond each side of a 320-pixel screen. Tests step the frame counter, feed GP0 packets
// and then read the tracker's state or the native 4:3 decision. The counter is shared with the
// console by address, so a draw belongs to whichever frame the counter shows at that moment. The
// derived streaming fixture adds a tile map, scratchpad pointers and a ring in RAM, and calls the
// background hooks directly. TearDown resets the widescreen state, which lives in globals and
// would otherwise leak into the next test.
class WsBackdrop : public testing::Test {
protected:
    void SetUp() override
    {
        ws_test_console(gpu, &frame);
        gpu_ws_configure(16, 9, 0, 0, 2);
    }
    void TearDown() override { widescreen_reset(); }

    // A frame whose backdrop is 8 x 8 textured rectangles over the 4:3 screen and nothing beside it,
    // followed by one triangle.
    void backdrop_frame()
    {
        // The counter moves before the draws, so the packets count for the new frame. The tiles
        // form 40 columns by 30 rows and stop exactly at x 0 and x 320.
        ++frame;
        for (int y = 0; y < 240; y += 8)
            for (int x = 0; x < 320; x += 8)
                gpu.gp0({0x74808080, gp0_xy(x, y), 0});
        gpu.gp0({0x20FFFFFF, gp0_xy(0, 0), gp0_xy(4, 0), gp0_xy(0, 4)});
    }
    void plain_frame()
    {
        ++frame;
        gpu.gp0({0x20FFFFFF, gp0_xy(0, 0), gp0_xy(4, 0), gp0_xy(0, 4)});
    }

    static constexpr u32 kStateWord = 0x80180000;
    GpuPorts gpu;
    u64 frame = 100;
};

TEST_F(WsBackdrop, ABackdropShortOfTheEdgesOnFramesCloseTogetherVetoesWidescreen)
{
    // A gameplay scene whose geometry overhangs the 4:3 edges every frame: wide unless the veto holds.
    ws_gameplay_state_addr = kStateWord;
    ws_gameplay_state_values[0] = 2;
    ws_gameplay_state_value_count = 1;
    psx_store_le32(ram + (kStateWord & 0x1FFFFF), 2);
    // Stamping an overhang on the current frame removes the other reason for native 4:3, so the
    // answer depends on the veto alone.
    auto native_43 = [&] {
        ws_sust_ovh_stamp = static_cast<i32>(frame);
        return gpu_ws_present_native_43();
    };

    backdrop_frame();
    EXPECT_EQ(ws_bdx.full, 1);
    EXPECT_EQ(ws_bdx.short_of_edges, 1);
    // The tiles fill the whole 320 x 240 area, hence 100, while no tile has a negative x, hence 0
    // for the left margin.
    EXPECT_EQ(ws_bdx.cover_pct, 100);
    EXPECT_EQ(ws_bdx.left_pct, 0);
    EXPECT_FALSE(ws_bd_veto_active()) << "one short frame is no streak";
    EXPECT_EQ(native_43(), 0);
    plain_frame();
    plain_frame();
    EXPECT_EQ(native_43(), 0);
    backdrop_frame();  // three frames after the first
    const u64 streak = frame;
    EXPECT_EQ(ws_bdx.streak_frame, static_cast<u32>(streak));
    // The second short backdrop is on frame 104, so the loop checks frames 104 to 110 and leaves
    // the counter at 111, the first frame without the veto.
    for (int i = 0; i <= 6; ++i) {
        EXPECT_TRUE(ws_bd_veto_active()) << "frame +" << i;
        EXPECT_EQ(native_43(), 1) << "the streak frame and the 6 after it show native 4:3: frame +" << i;
        plain_frame();
    }
    EXPECT_FALSE(ws_bd_veto_active()) << "seven frames on";
    EXPECT_EQ(native_43(), 0) << "wide again";
    // The plain frames in between add nothing to this count; it holds the two backdrop frames.
    EXPECT_EQ(ws_bdx.short_frames, 2u);
}

// The tracker and the backdrop phase go out to a render-pass checkpoint and come back from it whatever
// the pass tracked meanwhile.
TEST_F(WsBackdrop, ACheckpointRestoresTheTrackerAndThePhase)
{
    backdrop_frame();
    plain_frame();
    gpu.gp0({0x30FFFFFF, gp0_xy(0, 0), 0x00FFFFFF, gp0_xy(4, 0), 0x00FFFFFF, gp0_xy(0, 4)});
    ASSERT_EQ(s_bg_phase_over, 1) << "a shaded polygon ends the phase";
    // The raw bytes are copied because the comparison at the end is a memcmp of the whole struct,
    // so the restore has to bring back every byte of it.
    std::vector<u8> before(sizeof ws_bdx);
    std::memcpy(before.data(), &ws_bdx, sizeof ws_bdx);
    const u64 short_frames = ws_bdx.short_frames;
    const u32 phase_frame = s_bg_phase_frame;
    std::vector<u8> saved(ws_backdrop_checkpoint_bytes());
    ws_backdrop_checkpoint_save(saved.data());

    backdrop_frame();
    plain_frame();
    backdrop_frame();
    // Without this check the test could pass on a tracker that had not changed since the save.
    ASSERT_NE(ws_bdx.short_frames, short_frames);
    ws_backdrop_checkpoint_restore(saved.data());
    EXPECT_EQ(std::memcmp(&ws_bdx, before.data(), before.size()), 0);
    EXPECT_EQ(s_bg_phase_frame, phase_frame);
    EXPECT_EQ(s_bg_phase_over, 1);
}

TEST_F(WsBackdrop, ABackdropReachingTheWideEdgesIsNotShort)
{
    ++frame;
    // The 16 x 16 tiles run from x -64 to 384, past the wide edges at -53 and 373, so both margins
    // are filled completely.
    for (int y = 0; y < 240; y += 16)
        for (int x = -64; x < 384; x += 16)
            gpu.gp0({0x7C808080, gp0_xy(x, y), 0});
    gpu.gp0({0x20FFFFFF, gp0_xy(0, 0), gp0_xy(4, 0), gp0_xy(0, 4)});
    EXPECT_EQ(ws_bdx.full, 1);
    EXPECT_EQ(ws_bdx.short_of_edges, 0);
    EXPECT_EQ(ws_bdx.left_pct, 100);
    EXPECT_EQ(ws_bdx.right_pct, 100);
}

TEST_F(WsBackdrop, AScreenCoveringQuadStretchesToTheWideSurface)
{
    gpu_ws_set_full_2d(1);
    // The corners lie one pixel outside the screen on both sides. The function edits the arrays in
    // place, so the first call, with the option off, must leave them as they are for the second.
    i32 xs[4] = {-1, 321, -1, 321}, ys[4] = {0, 0, 240, 240};
    ws_nw_backdrop_stretch_quad(xs, ys);
    EXPECT_EQ(xs[0], -1) << "the option is off";
    gpu_ws_set_nw_backdrop(1);
    ws_nw_backdrop_stretch_quad(xs, ys);
    // Both sides move out by the 53-pixel offset: -1 - 53 = -54 and 321 + 53 = 374.
    EXPECT_EQ(xs[0], -54);
    EXPECT_EQ(xs[1], 374);
    i32 small_x[4] = {40, 300, 40, 300}, small_y[4] = {0, 0, 240, 240};
    ws_nw_backdrop_stretch_quad(small_x, small_y);
    EXPECT_EQ(small_x[0], 40) << "it does not span the screen";
}

// A layer of four 256-pixel pages (1..4) in page row 0 and 5..8 in row 1, every tile entry naming its
// page, row and column.
class Bg2dStreaming : public WsBackdrop {
protected:
    static constexpr u32 kLayers = 0x80100000, kRing = 0x80110000, kRowSize = 0x80120000, kStride = 0x80120004;
    static constexpr u32 kMap = 0x80130000, kTiles = 0x80140000;

    void SetUp() override
    {
        WsBackdrop::SetUp();
        gpu_ws_set_full_2d(1);
        gpu_ws_bg2d_configure(kLayers, kRing, kRowSize, kStride, 64, 1, 84, 1000);
        // A page row of the map is 8 bytes long, which is why the second row of pages is written
        // at offset 8 although four pages are used per row.
        ram[kRowSize & 0x1FFFFF] = 8;
        psx_store_le16(ram + (kStride & 0x1FFFFF), 0);
        // The streaming code finds the page map and the tile table through these two scratchpad
        // words, so they must be set before a column is filled.
        psx_store_le32(scratchpad + 4, kMap);
        psx_store_le32(scratchpad + 8, kTiles);
        for (u32 p = 0; p < 4; ++p) {
            ram[(kMap & 0x1FFFFF) + p] = static_cast<u8>(1 + p);
            ram[(kMap & 0x1FFFFF) + 8 + p] = static_cast<u8>(5 + p);
        }
        // A page is 16 x 16 halfwords, 512 bytes, and its number indexes the table directly,
        // leaving slot 0 unused. Page 5, row 1, column 0 holds 0x0510, so a wrong ring entry shows
        // where it came from.
        for (u32 page = 1; page <= 8; ++page)
            for (u32 r = 0; r < 16; ++r)
                for (u32 c = 0; c < 16; ++c)
                    psx_store_le16(ram + (kTiles & 0x1FFFFF) + page * 512 + r * 32 + c * 2,
                                   static_cast<u16>(page << 8 | r << 4 | c));
        // These bytes of the layer record give the first and last page column, 0 and 3, so the
        // layer is 4 * 256 = 1024 pixels wide.
        ram[(kLayers & 0x1FFFFF) + 77] = 0;
        ram[(kLayers & 0x1FFFFF) + 78] = 3;
    }
    static u16 ring_entry(u32 row, u32 column)
    {
        return psx_load_le16(ram + (kRing & 0x1FFFFF) + (row * 64 + column) * 2);
    }
};

TEST_F(Bg2dStreaming, ColumnsWrapAroundTheRingAndStopAtTheLayersEnd)
{
    // 1030 is 6 pixels past the layer's 1024, so the source is page 1, column 0. Its ring column
    // is 1030 / 16 = 64, which wraps to 0 in a ring of 64.
    EXPECT_EQ(bg2d_fill_column(0, 1030, 0, 0, 1), 1) << "past the last page, it wraps to the first";
    EXPECT_EQ(ring_entry(0, 0), 1 << 8 | 0 << 4 | 0) << "x 1030 lands in ring column 0";
    EXPECT_EQ(ring_entry(17, 0), 5 << 8 | 1 << 4 | 0) << "the 18th row comes from the next page row";
    EXPECT_EQ(bg2d_fill_column(0, 1030, 0, 1024, 1), 2) << "the reference x is already past the layer";
    EXPECT_EQ(bg2d_fill_column(0, -1, 0, 0, 1), 0);
    EXPECT_EQ(bg2d_fill_column(0, 300, 0, 0, 1), 1);
    // 300 / 16 is ring column 18; in the layer that is the second page, column 18 - 16 = 2.
    EXPECT_EQ(ring_entry(0, 18), 2 << 8 | 0 << 4 | 2);
    int mismatches = -1;
    EXPECT_GT(gpu_ws_qvy6_validate(&mismatches), 0);
}

TEST_F(Bg2dStreaming, TheHooksStreamTheRevealedColumnsUnlessAHostArenaDrawsThem)
{
    // 53 pixels need four 16-pixel columns, so 21 becomes 21 + 2 * 4 = 29, the start moves left by
    // 64 pixels and the right edge moves right by 64.
    EXPECT_EQ(psx_ws_bg2d_cols(21), 29) << "four extra columns each side for 53 pixels";
    EXPECT_EQ(psx_ws_bg2d_startx(100), 36);
    EXPECT_EQ(psx_ws_bg2d_stream_right(100), 164);
    // The start column moves back by the same four columns; 63 is the mask of the 64-column ring.
    EXPECT_EQ(psx_ws_bg2d_startcol(10, 63), 6);
    EXPECT_EQ(psx_ws_bg2d_undercap(999, 500), 1) << "the packet cap of extra columns";
    EXPECT_GT(gpu_ws_qvy6_refill_cols(), 21) << "the refill rewrote the widened range";
    int mismatches = -1;
    gpu_ws_qvy6_validate(&mismatches);
    EXPECT_EQ(mismatches, 0);

    // With a host arena set, the hooks hand back the guest's own values, so the columns are not
    // widened twice.
    gpu_ws_bg2d_set_host_arena(0x80150000, 1024);
    ASSERT_EQ(g_bg2d_host_size, 1024u);
    EXPECT_EQ(psx_ws_bg2d_cols(21), 21);
    EXPECT_EQ(psx_ws_bg2d_startx(100), 100);
    EXPECT_EQ(psx_ws_bg2d_stream_right(100), 100);
    EXPECT_EQ(psx_ws_bg2d_undercap(999, 500), 0);
    gpu_ws_bg2d_set_host_arena(0x80150004, 1024);
    EXPECT_EQ(g_bg2d_host_size, 0u) << "a base off the 32-byte grid is no arena";
}

TEST_F(Bg2dStreaming, ViewLayersRevealWhatTheirOwnExtentHas)
{
    gpu_ws_set_manual_view_anchor(1, 20);
    gpu_ws_bg2d_begin_view_layer(0, 0x80160000, 0);
    gpu_ws_bg2d_end_view_layer(0, 0x80160100);
    WsView v;
    // The shift is the left reveal minus the 53-pixel offset: 73 - 53 = 20 here, and 0 - 53 = -53
    // for the independent layer below, whose 106 revealed pixels all lie on the right.
    ASSERT_EQ(gpu_ws_bg2d_get_view(0, &v), 320);
    EXPECT_EQ(v.shift, 20) << "a dependent layer takes the view";
    EXPECT_EQ(v.left, 73);

    ram[(kLayers & 0x1FFFFF) + 82] = 0x80;  // an independent view, the layer scrolled to its left edge
    gpu_ws_bg2d_begin_view_layer(0, 0x80160000, 1);
    gpu_ws_bg2d_end_view_layer(0, 0x80160100);
    gpu_ws_bg2d_get_view(0, &v);
    EXPECT_EQ(v.left, 0) << "nothing left of the layer's first page";
    EXPECT_EQ(v.right, 106);
    EXPECT_EQ(v.shift, -53);

    // A packet is matched to a layer by its source address: 0x80160010 lies between the begin and
    // end addresses given above, 0x80170010 does not.
    gp0_cmd_source_addr = 0x80160010;
    WsView packet;
    ws_view_packet(&packet);
    EXPECT_EQ(packet.shift, -53) << "a packet of the layer gets the layer's view";
    gp0_cmd_source_addr = 0x80170010;
    ws_view_packet(&packet);
    EXPECT_EQ(packet.shift, 20) << "others the view";
    ++frame;
    ++frame;
    EXPECT_EQ(ws_bg2d_view_layer_lookup(0x00160010, &packet), 0) << "a layer two frames old";
}

}  // namespace
