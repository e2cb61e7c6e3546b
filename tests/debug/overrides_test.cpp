// What a debugger forces on the pads, frame by frame as the pad sampling asks: held words that expire,
// the route of button words with its start frame and held steps, and the axis, trigger, host-layer, type
// and presence queries.
#include "debug/overrides.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/frame_count.h"

namespace {

void release_all_overrides()
{
    debug_server_set_input_override(0, -1, 0);
    debug_server_set_input_override(1, -1, 0);
    debug_server_input_route_clear();
    debug_server_set_axis_override(0, 0x80808080);
    debug_server_set_trigger_override(0, 0, 0);
    debug_server_set_host_pad(0, 0xFFFF, 0x80808080, 0, 0);
    debug_server_set_pad_type_override(-1);
    debug_server_set_pad_connected_override(0, -1);
    debug_server_set_pad_connected_override(1, -1);
    debug_server_set_turbo(0);
    frame_count_set(0);
}

struct RouteStepCase {
    u32 frames;
    u16 buttons;
};

// What port 1 reports on each of `frames` frames, the frame counter advancing once a frame as the pump
// advances it.
std::vector<int> port1_words(int frames)
{
    std::vector<int> seen;
    for (int i = 0; i < frames; ++i) {
        seen.push_back(debug_server_get_input_override());
        frame_count_advance();
    }
    return seen;
}

TEST(DebugOverrides, HeldWordsAndRoutesReportTheirWordsFrameByFrame)
{
    const struct {
        const char* rule;
        i32 held, held_frames;             // port 1's held word (-1 none) and its frames
        std::vector<RouteStepCase> route;  // empty: no route
        u64 start_frame;
        std::vector<int> want;  // the first frames' words
    } cases[] = {
        {"a 1-frame override is reported once and then gone", 0xFFEF, 1, {}, 0, {0xFFEF, -1, -1}},
        {"a 3-frame override reports its last frame too", 0xFFBF, 3, {}, 0, {0xFFBF, 0xFFBF, 0xFFBF, -1}},
        {"an override of no frame count is held", 0xFFFE, 0, {}, 0, {0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE}},
        {"a route plays each step for its frames and then ends",
         -1,
         0,
         {{2, 0xFFF0}, {1, 0xFF0F}},
         0,
         {0xFFF0, 0xFFF0, 0xFF0F, -1, -1}},
        {"a route step of 0 frames is held until the route is cleared",
         -1,
         0,
         {{1, 0xAAAA}, {0, 0x5555}},
         0,
         {0xAAAA, 0x5555, 0x5555, 0x5555, 0x5555, 0x5555}},
        {"a route starts only at its start frame; the held word shows before it",
         0x1234,
         0,
         {{1, 0x4321}},
         3,
         {0x1234, 0x1234, 0x1234, 0x4321, 0x1234}},
        {"a finished route gives way to the held word", 0xFFFF, 0, {{1, 0x0000}}, 0, {0x0000, 0xFFFF, 0xFFFF}},
    };
    for (const auto& c : cases) {
        release_all_overrides();
        debug_server_set_input_override(0, c.held, c.held_frames);
        for (const RouteStepCase& s : c.route)
            ASSERT_TRUE(debug_server_input_route_append(s.frames, s.buttons));
        if (!c.route.empty()) {
            ASSERT_TRUE(debug_server_input_route_start(c.start_frame));
        }
        EXPECT_EQ(port1_words(static_cast<int>(c.want.size())), c.want) << c.rule;
    }
    release_all_overrides();
}

TEST(DebugOverrides, PortTwoHasItsOwnHeldWordAndNoRoute)
{
    release_all_overrides();
    debug_server_set_input_override(1, 0xFFEF, 2);
    ASSERT_TRUE(debug_server_input_route_append(0, 0x0000));
    ASSERT_TRUE(debug_server_input_route_start(0));
    EXPECT_EQ(debug_server_get_input_override_port2(), 0xFFEF);
    EXPECT_EQ(debug_server_get_input_override_port2(), 0xFFEF);
    EXPECT_EQ(debug_server_get_input_override_port2(), -1) << "expired after its 2 frames";
    EXPECT_EQ(debug_server_get_input_override(), 0x0000) << "the route is port 1's alone";
    debug_server_set_input_override(2, 0x0000, 0);  // no third port: ignored
    EXPECT_EQ(debug_server_get_input_override_port2(), -1);
    release_all_overrides();
}

TEST(DebugOverrides, ARouteIsBoundedAndAnEmptyOneDoesNotStart)
{
    release_all_overrides();
    EXPECT_FALSE(debug_server_input_route_start(0)) << "nothing to play";
    for (int i = 0; i < kDebugInputRouteSteps; ++i)
        ASSERT_TRUE(debug_server_input_route_append(1, static_cast<u16>(i)));
    EXPECT_FALSE(debug_server_input_route_append(1, 0)) << "the route holds 4,096 steps";
    ASSERT_TRUE(debug_server_input_route_start(0));
    EXPECT_EQ(debug_server_get_input_override(), 0);
    debug_server_input_route_stop();
    EXPECT_EQ(debug_server_get_input_override(), -1) << "a stopped route reports nothing";
    release_all_overrides();
}

TEST(DebugOverrides, TheOtherQueriesReportWhatWasSetOnlyWhileItIsOn)
{
    release_all_overrides();
    u32 axes = 0;
    i32 lt = -5, rt = -5;
    u16 buttons = 0;
    u32 host_axes = 0;
    u8 hlt = 0, hrt = 0;
    EXPECT_EQ(debug_server_get_axis_override(&axes), 0);
    EXPECT_EQ(debug_server_get_trigger_override(&lt, &rt), 0);
    EXPECT_EQ(debug_server_get_host_pad(&buttons, &host_axes, &hlt, &hrt), 0);
    EXPECT_EQ(lt, -5) << "nothing is written while the override is off";

    debug_server_set_axis_override(1, 0x11223344);
    EXPECT_EQ(debug_server_get_axis_override(&axes), 1);
    EXPECT_EQ(axes, 0x11223344u) << "the four axis bytes";
    debug_server_set_trigger_override(1, 200, 7);
    EXPECT_EQ(debug_server_get_trigger_override(&lt, &rt), 1);
    EXPECT_EQ(lt, 200);
    EXPECT_EQ(rt, 7);
    debug_server_set_host_pad(1, 0xFFF7, 0x01020304, 9, 10);
    EXPECT_EQ(debug_server_get_host_pad(&buttons, nullptr, &hlt, nullptr), 1) << "any pointer may be null";
    EXPECT_EQ(buttons, 0xFFF7);
    EXPECT_EQ(hlt, 9);

    const struct {
        unsigned port;
        i32 set;
        int want;
    } presence[] = {{0, 0, 0}, {1, 1, 1}, {2, 1, -1}, {7, 0, -1}, {0, 5, 0}};
    for (const auto& p : presence) {
        debug_server_set_pad_connected_override(p.port, p.set);
        EXPECT_EQ(debug_server_get_pad_connected_override(p.port), p.want)
            << "port index " << p.port << ": only ports 0 and 1 exist, and only 1, 0 and -1 are states";
    }
    debug_server_set_pad_type_override(2);
    debug_server_set_pad_type_override(3);  // no such type: ignored
    EXPECT_EQ(debug_server_get_pad_type_override(), 2);
    debug_server_set_turbo(5);
    EXPECT_EQ(debug_server_turbo_enabled(), 1);
    release_all_overrides();
    EXPECT_EQ(debug_server_turbo_enabled(), 0);
}

}  // namespace
