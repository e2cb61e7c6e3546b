// The UI prepass over an ordering table in guest RAM: which primitives it keeps as HUD, how it groups
// and anchors them, its caps, and the validation that throws it away when the game rewrites the list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/gp0.h"
#include "psx_memory_map.h"
#include "support/gpu_ports.h"
#include "support/widescreen_reset.h"
#include "support/ws_packets.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_linked_list.h"
#include "widescreen/ws_tags.h"

namespace KV_TEST_FILE {

using Command = WsCommand;

// A textured quad of nine words: the colour, then a vertex and a texture word for each corner. The
// CLUT sits in the high half of the first texture word, and the page in that of the second.
Command quad(int x0, int y0, int x1, int y1, u32 clut = 0x1234)
{
    return {0x2C808080, gp0_xy(x0, y0), clut << 16, gp0_xy(x1, y0), 0x00080000, gp0_xy(x0, y1), 0, gp0_xy(x1, y1), 0};
}
Command triangle(int x0, int y0, int x1, int y1, int x2, int y2)
{
    return {0x20FFFFFF, gp0_xy(x0, y0), gp0_xy(x1, y1), gp0_xy(x2, y2)};
}
// The width and height share one word, so a negative width would spill into the height.
Command rect(int x, int y, int w, int h, u32 clut = 0x4321)
{
    return {0x64808080, gp0_xy(x, y), clut << 16, static_cast<u32>(h) << 16 | static_cast<u32>(w)};
}

// An ordering table in RAM from base: each slot an empty node followed by one node per command, the
// front-most slot last. Returns the head and keeps every node's address.
struct OrderingTable {
    // The base is the same for every build, so building the same list again puts its nodes at the
    // same addresses.
    u32 base = 0x80040000;
    std::vector<u32> nodes;
    std::vector<u32> command_nodes;

    // Without the empty nodes the slots run together and nothing marks where one ends.
    u32 build(const std::vector<std::vector<Command>>& slots, bool empty_nodes = true)
    {
        std::vector<Command> list;
        for (const auto& slot : slots) {
            if (empty_nodes)
                list.push_back({});
            list.insert(list.end(), slot.begin(), slot.end());
        }
        nodes = ws_place_nodes(base, list);
        // A table may be built several times in a test, so the addresses of the last build are
        // dropped first.
        command_nodes.clear();
        for (size_t i = 0; i < list.size(); ++i)
            if (!list[i].empty())
                command_nodes.push_back(nodes[i]);
        return base;
    }
};

class WsPrepass : public testing::Test {
protected:
    void SetUp() override
    {
        ws_test_console(gpu, &frame);
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_auto_ui_squash(1);
    }
    void TearDown() override { widescreen_reset(); }

    static void executing(u32 node, const Command& c) { ws_executing(node, c); }
    // The anchors come out in prepass order, which lets a test compare them with a plain list.
    static std::vector<i32> anchors()
    {
        std::vector<i32> out;
        for (u32 i = 0; i < ws_ui_prepass_count; ++i)
            out.push_back(ws_ui_prepass[i].anchor);
        return out;
    }

    GpuPorts gpu;
    OrderingTable ot;
    u64 frame = 50;
};

TEST_F(WsPrepass, AListWithoutEmptyNodesHasNoRankAndNoItems)
{
    gpu_ws_prepass_linked_list(ot.build({{quad(10, 10, 30, 20)}, {rect(280, 200, 20, 10)}}, false));
    EXPECT_EQ(ws_ui_prepass_count, 0u);
    // 0xFFFF stands for no rank, since 0 is a real slot.
    EXPECT_EQ(ws_ui_prepass_rank, 0xFFFF);
    EXPECT_EQ(ws_ui_reject[WS_UI_REJECT_RANK], 0u) << "nothing is measured before a rank";
}

TEST_F(WsPrepass, TheFrontSlotIsKeptWithItsBackingPanelAndItsEnclosedGauge)
{
    // The panel spans 10 to 70 by 15 to 35 and so surrounds the HUD quad at 20 to 60 by 20 to 30.
    // The gauge, a triangle with no texture, lies inside that quad. The far quad touches none of
    // them.
    const Command hud = quad(20, 20, 60, 30), panel = quad(10, 15, 70, 35, 0x7777), far = quad(200, 100, 220, 120),
                  gauge = triangle(25, 21, 55, 21, 25, 29), full = rect(0, 0, 320, 240);
    gpu_ws_prepass_linked_list(ot.build({{far}, {panel}, {hud, gauge, full}}));
    ASSERT_EQ(ws_ui_prepass_count, 3u) << "the HUD quad, its panel and the gauge";
    // Ranks count slots from zero at the back, so the front one of three is 2. The panel is kept
    // although it is in slot 1, while the far quad in slot 0 is not.
    EXPECT_EQ(ws_ui_prepass_rank, 2);
    // This counter and the next one count items that were kept, although they share an array with
    // the rejections.
    EXPECT_EQ(ws_ui_reject[WS_UI_REJECT_BACKING_PANELS], 1u);
    EXPECT_EQ(ws_ui_reject[WS_UI_REJECT_ENCLOSED_PARTS], 1u);
    EXPECT_EQ(ws_ui_reject[WS_UI_REJECT_TOO_BIG], 1u) << "the full-screen rectangle";
    EXPECT_EQ(ws_ui_reject[WS_UI_REJECT_RANK], 1u) << "the far quad";
    // The joined bounds run from 10 to 70, with their middle at 40, in the left third of the 320
    // pixels.
    for (u32 i = 0; i < ws_ui_prepass_count; ++i)
        EXPECT_EQ(ws_ui_prepass[i].anchor, 0) << "one group at the left edge";

    char json[4096];
    const int n = psx_ws_ui_groups_json(json, sizeof json);
    const std::string text(json, static_cast<size_t>(n));
    // The comma is part of the search text so that a rank such as 20 cannot match.
    EXPECT_NE(text.find("\"rank\":2,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"backing_panels\":1,\"enclosed_parts\":1,\"n\":3,"), std::string::npos) << text;
    EXPECT_EQ(text.back(), ']');
}

TEST_F(WsPrepass, IconsOfOneClutJoinAndTheRightThirdAnchorsToTheRightEdge)
{
    // The first two icons are 20 pixels apart and share a CLUT. Together they span 240 to 292,
    // whose middle, 266, is past two thirds of 320. The third has its own CLUT and its middle at
    // 150, so it anchors to the centre.
    gpu_ws_prepass_linked_list(
        ot.build({{rect(240, 100, 16, 16, 0x55), rect(276, 100, 16, 16, 0x55), rect(140, 10, 20, 10, 0x66)}}));
    ASSERT_EQ(ws_ui_prepass_count, 3u);
    EXPECT_EQ(ws_ui_prepass[0].root, ws_ui_prepass[1].root);
    EXPECT_EQ(anchors(), (std::vector<i32>{320, 320, 160}));
    // The arguments are the left edge, the width and the screen width: the middles are 20, 160 and
    // 300, one in each third.
    EXPECT_EQ(ws_ui_anchor_for_bounds(10, 20, 320), 0);
    EXPECT_EQ(ws_ui_anchor_for_bounds(150, 20, 320), 160);
    EXPECT_EQ(ws_ui_anchor_for_bounds(290, 20, 320), 320);
}

TEST_F(WsPrepass, FortyItemsAreDenseAndAnchorAtTheCentre)
{
    std::vector<Command> icons;
    // The icons form four rows of ten, each with its own CLUT. They all lie between x 0 and 76, in
    // the left third, so an anchor of 160 can come only from the dense rule.
    for (int i = 0; i < 40; ++i)
        icons.push_back(rect(8 * (i % 10), 200 + 8 * (i / 10), 4, 4, static_cast<u32>(i)));
    gpu_ws_prepass_linked_list(ot.build({icons}));
    ASSERT_EQ(ws_ui_prepass_count, 40u);
    EXPECT_EQ(ws_auto_ui_dense, 1);
    EXPECT_EQ(anchors(), std::vector<i32>(40, 160));
}

TEST_F(WsPrepass, ARewrittenNodeDiscardsThePrepassAndLeavesTheListUnhandled)
{
    const Command hud = rect(280, 200, 20, 10);
    gpu_ws_prepass_linked_list(ot.build({{hud}}));
    ASSERT_EQ(ws_ui_prepass_count, 1u);
    const u32 node = ot.command_nodes[0];
    executing(node, hud);
    // The count is read before the lookup because the lookup itself raises it.
    const u64 candidates = ws_auto_ui_candidate_count;
    ASSERT_NE(ws_auto_ui_item(), nullptr);
    EXPECT_EQ(ws_auto_ui_candidate_count, candidates + 1);

    // This replays the walk over the unchanged list, header first and then the node with the word
    // count from the header's top byte. The mask turns a guest address into an offset in the 2 MB
    // of RAM.
    for (u32 n : ot.nodes) {
        gpu_ws_validate_linked_list_header(n, psx_load_le32(ram + (n & 0x1FFFFF)));
        gpu_ws_validate_linked_list_node(n, psx_load_le32(ram + (n & 0x1FFFFF)) >> 24);
    }
    EXPECT_EQ(ws_ui_prepass_count, 1u) << "the list as the prepass saw it";

    // The stale reasons are compared with this copy, so each check sees only its own increase.
    const std::vector<u32> before(ws_ui_stale_why, ws_ui_stale_why + 6);
    // The header is at the node, the command at +4 and the vertex at +8. Moving x from 280 to 10
    // leaves the link and the word count alone, so only a comparison of the contents can notice
    // it.
    psx_store_le32(ram + ((node + 8) & 0x1FFFFF), gp0_xy(10, 200));
    gpu_ws_validate_linked_list_node(node, 4);
    EXPECT_EQ(ws_ui_stale_why[5], before[5] + 1);
    EXPECT_EQ(ws_ui_reject[WS_UI_REJECT_STALE], 1u);
    EXPECT_EQ(ws_ui_prepass_count, 0u);
    executing(node, hud);
    EXPECT_EQ(ws_auto_ui_item(), nullptr) << "drawn without HUD handling";

    const struct {
        // Reason 2 is a node at an address the prepass did not expect, 3 a changed header and 4 a
        // changed word count. The delta is used for reason 3 only.
        int reason;
        u32 header_delta, count;
    } others[] = {{2, 0, 4}, {3, 1, 4}, {4, 0, 3}};
    for (const auto& c : others) {
        // Each mismatch empties the prepass, so it has to be built again before the next reason
        // can be tried.
        gpu_ws_prepass_linked_list(ot.build({{hud}}));
        const u32 header = psx_load_le32(ram + (node & 0x1FFFFF));
        if (c.reason == 2)
            gpu_ws_validate_linked_list_node(node + 0x1000, c.count);
        else if (c.reason == 3)
            gpu_ws_validate_linked_list_header(node, header + c.header_delta);
        else
            gpu_ws_validate_linked_list_node(node, c.count);
        EXPECT_EQ(ws_ui_stale_why[c.reason], before[c.reason] + 1) << "reason " << c.reason;
        EXPECT_EQ(ws_ui_prepass_count, 0u);
    }
}

TEST_F(WsPrepass, LongListsAreCutAndTheCapCounted)
{
    // Each empty slot is one node, so this list is eight nodes over the limit. It is thrown away
    // whole, not kept up to the cut.
    std::vector<std::vector<Command>> slots(8200);
    gpu_ws_prepass_linked_list(ot.build(slots));
    EXPECT_EQ(ws_ui_reject[WS_UI_REJECT_CAP], 1u) << "past 8,192 nodes";
    EXPECT_EQ(ws_ui_prepass_node_count, 0u);

    std::vector<Command> many;
    for (int i = 0; i < 2050; ++i)
        many.push_back(rect(i % 300, 200, 2, 2, static_cast<u32>(i)));
    gpu_ws_prepass_linked_list(ot.build({many}));
    // The counter starts afresh with each prepass. Here it counts the dropped items, 2050 - 2048 =
    // 2, and the first 2,048 stay.
    EXPECT_EQ(ws_ui_reject[WS_UI_REJECT_CAP], 2u) << "past 2,048 items";
    EXPECT_EQ(ws_ui_prepass_count, 2048u);

    // A node that points at itself never ends.
    psx_store_le32(ram + 0x40000, 0x00040000);
    // The header has a word count of zero and links to its own address, so the walk meets empty
    // nodes until the node limit stops it.
    gpu_ws_prepass_linked_list(0x80040000);
    EXPECT_EQ(ws_ui_reject[WS_UI_REJECT_CAP], 1u);
    EXPECT_EQ(ws_ui_prepass_node_count, 0u);
}

TEST_F(WsPrepass, GroupingTable)
{
    struct Case {
        const char* what;
        std::vector<WsUiGroupRecord> in;
        int dense, in_place;
        std::vector<i32> anchors;
    };
    // Each record gives the left edge and width, then the top and height, after its first field.
    // The stacked pair is 3 pixels apart vertically. In place, the anchor is the middle of the
    // joined bounds, 100 to 150, which is 125 and not a screen edge or centre. Dense sends both
    // boxes to 160 although they lie at opposite edges.
    const Case cases[] = {
        {"stacked boxes join", {{1, 10, 20, 10, 10, 0, 0}, {2, 12, 20, 23, 10, 0, 0}}, 0, 0, {0, 0}},
        {"apart and unrelated", {{1, 10, 20, 10, 10, 0, 0}, {2, 150, 20, 100, 10, 0, 0}}, 0, 0, {0, 160}},
        {"in place", {{1, 100, 20, 10, 10, 0, 0}, {1, 130, 20, 10, 10, 0, 0}}, 0, 1, {125, 125}},
        {"dense", {{1, 10, 20, 10, 10, 0, 0}, {2, 290, 20, 100, 10, 0, 0}}, 1, 0, {160, 160}},
    };
    for (const Case& c : cases) {
        // The grouping writes the anchors into the records it is given, so it works on a copy of
        // the case.
        std::vector<WsUiGroupRecord> r = c.in;
        ws_ui_group_assign(r.data(), static_cast<int>(r.size()), 320, c.dense, c.in_place);
        std::vector<i32> got;
        for (const WsUiGroupRecord& x : r)
            got.push_back(x.anchor);
        EXPECT_EQ(got, c.anchors) << c.what;
    }
}

}  // namespace KV_TEST_FILE
