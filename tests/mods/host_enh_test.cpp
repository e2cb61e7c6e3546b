// The plug-ins' host enhancement requests: the record the front end reads, the two appliers it registers,
// and the internal resolution a mod may ask for.
#include <gtest/gtest.h>

#include "mods/host_enh.h"

namespace {

// The appliers below are lambdas without captures, which convert to plain function pointers, so
// what they see and answer has to live outside them.
int s_look_args[3];
int s_look_result;
int s_resolution_seen;

TEST(HostEnhRequests, TheRecordKeepsEachGroupOfRequests)
{
    // The requests outlive a test, so this one starts and ends with a reset.
    psx_host_enh_reset();
    PsxHostEnhRequests r{};
    // A value no request sets: reading 0 afterwards shows that the record was overwritten and not
    // merely left alone.
    r.crt_requested = 9;
    psx_host_enh_requests(&r);
    EXPECT_EQ(r.crt_requested, 0) << "a session starts with no requests";
    psx_host_enh_request_crt(3, 0, 40);
    psx_host_enh_request_rewind(100, 8);
    psx_host_enh_requests(&r);
    EXPECT_EQ(r.crt_requested, 1);
    EXPECT_EQ(r.screen_kind, 3);
    // Zero is a real request here; crt_requested is what tells it from a group nobody asked for.
    EXPECT_EQ(r.scanlines, 0);
    EXPECT_EQ(r.scanline_strength, 40);
    EXPECT_EQ(r.image_requested, 0) << "groups not asked for stay unasked";
    EXPECT_EQ(r.rewind_requested, 1);
    EXPECT_EQ(r.rewind_depth, 100);
    EXPECT_EQ(r.rewind_interval, 8);
    psx_host_enh_request_image(1, 3, 2);
    psx_host_enh_request_audio();
    psx_host_enh_request_resolution(-2);
    psx_host_enh_requests(&r);
    EXPECT_EQ(r.image_requested, 1);
    EXPECT_EQ(r.texture_filter, 3);
    EXPECT_EQ(r.fmv_filter, 2);
    EXPECT_EQ(r.audio_requested, 1);
    EXPECT_EQ(r.resolution_requested, 1);
    // The resolution is kept as given, negative values included.
    EXPECT_EQ(r.resolution, -2);
    // A null record has to be accepted without a write.
    psx_host_enh_requests(nullptr);
    psx_host_enh_reset();
}

TEST(HostEnhRequests, AppliersReportWhetherTheHostTookTheChange)
{
    psx_host_enh_set_live_applier(nullptr);
    psx_host_enh_set_resolution_applier(nullptr);
    EXPECT_EQ(psx_host_enh_apply_live(1, 2, 3), 0) << "no applier registered";
    EXPECT_EQ(psx_host_enh_apply_resolution_live(720), 0);

    // This applier returns 0 through s_look_result, yet the call must answer 1: for the look it
    // counts that an applier is registered. The resolution applier's answer, by contrast, is
    // passed on.
    psx_host_enh_set_live_applier([](i32 a, i32 b, i32 c) {
        s_look_args[0] = a, s_look_args[1] = b, s_look_args[2] = c;
        return s_look_result;
    });
    s_look_result = 0;
    EXPECT_EQ(psx_host_enh_apply_live(1, 2, 3), 1) << "the look applier's own answer does not matter";
    EXPECT_EQ(s_look_args[2], 3);
    psx_host_enh_set_resolution_applier([](i32 value) {
        s_resolution_seen = value;
        return value == 720 ? 1 : 0;
    });
    EXPECT_EQ(psx_host_enh_apply_resolution_live(720), 1);
    EXPECT_EQ(s_resolution_seen, 720);
    EXPECT_EQ(psx_host_enh_apply_resolution_live(1080), 0) << "the resolution applier refused";
    // Leaves no pointer to this test's lambdas registered.
    psx_host_enh_set_live_applier(nullptr);
    psx_host_enh_set_resolution_applier(nullptr);
}

TEST(HostEnhRequests, AModsInternalResolutionIsZeroOr120To8192Lines)
{
    psx_mod_internal_resolution_reset();
    struct Case {
        u32 lines;
        int taken;
        u32 after;
    } cases[] = {{100, 0, 0}, {120, 1, 120}, {119, 0, 120}, {8192, 1, 8192}, {8193, 0, 8192}, {0, 1, 0}};
    // The cases form a sequence, and `after` depends on the one before: 119 is refused and leaves
    // 120, 8193 is refused and leaves 8192, and 0 is accepted and withdraws the request.
    for (const Case& c : cases) {
        EXPECT_EQ(psx_mod_set_internal_resolution(c.lines), c.taken) << c.lines;
        EXPECT_EQ(psx_mod_internal_resolution_request(), c.after) << c.lines;
    }
    // Gives the reset a request to clear, since the last case already ended at 0.
    psx_mod_set_internal_resolution(1440);
    psx_mod_internal_resolution_reset();
    EXPECT_EQ(psx_mod_internal_resolution_request(), 0u);
}

}  // namespace
