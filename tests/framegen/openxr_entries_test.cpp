// The mods' OpenXR entries over this system's empty back end: what each refuses, the surface rules, the
// records' sizes and offsets (a contract with separately built mods), and that nothing ever starts a
// session.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/service_framegen.h"
#include "framegen/openxr_stats.h"
#include "gpu/renderer_stereo.h"
#include "psx_mod_openxr.h"

namespace KV_TEST_FILE {

// Checks the OpenXR entries by letting a call pass and then changing one condition that must
// refuse it. The entries share global state: the render pass flag and a status record, which
// status() rewrites to reach states that enabling cannot reach here. The fixture disables the back
// end before and after each of its tests, clearing the flag before that last disable. surface()
// supplies the valid descriptor that the surface and quad tests alter.
class OpenxrEntries : public testing::Test {
protected:
    void SetUp() override { psx_openxr_enable(0); }
    void TearDown() override
    {
        g_psx_render_pass_active = 0;
        psx_openxr_enable(0);
    }
    static PsxOpenxrStats stats()
    {
        PsxOpenxrStats s;
        psx_openxr_stats(&s);
        return s;
    }
    // The status of a back end with a session, which this system never has.
    static void status(u32 compiled, u32 tracking, u32 frame_open)
    {
        PsxOpenxrStats s = stats();
        s.compiled = compiled;
        s.tracking = tracking;
        s.frame_open = frame_open;
        psx_openxr_stats_set(&s);
    }
};

// 4 x 3 pixels at 4 bytes each make 48 bytes. The size must agree with the width and height in
// surface(), whose descriptors point into this vector without owning it.
std::vector<u8> s_pixels(4 * 3 * 4, 0x7F);

OpenXrSurfaceDesc surface()
{
    OpenXrSurfaceDesc d{};
    d.size = sizeof d;
    d.surface_index = 1;
    d.width = 4;
    d.height = 3;
    d.placement = 0;
    d.position[2] = -1.5f;
    // The quaternion is stored x, y, z, w, so a lone 1 in w has unit length and means no rotation.
    d.orientation[3] = 1;
    d.width_m = 0.5f;
    d.height_m = 0.25f;
    d.pixels = s_pixels.data();
    return d;
}

TEST(OpenxrRecords, TheirSizesAndOffsetsAreTheContract)
{
    EXPECT_EQ(sizeof(OpenXrSurfaceDesc), 64u);
    EXPECT_EQ(offsetof(OpenXrSurfaceDesc, surface_index), 4u);
    EXPECT_EQ(offsetof(OpenXrSurfaceDesc, width), 8u);
    EXPECT_EQ(offsetof(OpenXrSurfaceDesc, height), 12u);
    EXPECT_EQ(offsetof(OpenXrSurfaceDesc, placement), 16u);
    EXPECT_EQ(offsetof(OpenXrSurfaceDesc, position), 20u);
    EXPECT_EQ(offsetof(OpenXrSurfaceDesc, orientation), 32u);
    EXPECT_EQ(offsetof(OpenXrSurfaceDesc, width_m), 48u);
    EXPECT_EQ(offsetof(OpenXrSurfaceDesc, height_m), 52u);
    // height_m ends at 52 + 4 = 56, and an 8-byte pointer from there ends at 64, the record's
    // size, so these figures need 64-bit pointers.
    EXPECT_EQ(offsetof(OpenXrSurfaceDesc, pixels), 56u);
    EXPECT_EQ(sizeof(OpenXrInputState), 96u);
    EXPECT_EQ(offsetof(OpenXrInputState, sequence), 40u) << "the sixth 8-byte word";
    EXPECT_EQ(sizeof(OpenXrHands), 240u);
    EXPECT_EQ(offsetof(OpenXrHands, sequence), 16u) << "the third 8-byte word";
    EXPECT_EQ(offsetof(OpenXrHands, age_ms), 32u) << "the ninth 4-byte word";
    EXPECT_EQ(sizeof(PsxOpenxrStats), 864u);
    EXPECT_EQ(offsetof(PsxOpenxrStats, tracking), 20u) << "word 5, surfaces accepted";
    EXPECT_EQ(offsetof(PsxOpenxrStats, frame_open), 24u) << "word 6, a frame open";
}

TEST_F(OpenxrEntries, EnableIsRefusedDisableAcceptedAndNoSessionEverStarts)
{
    EXPECT_EQ(psx_mod_openxr_enable(1), 0);
    EXPECT_STREQ(stats().stage, "not_compiled");
    EXPECT_EQ(psx_mod_openxr_enable(0), 1);
    EXPECT_STREQ(stats().stage, "not_compiled");
    EXPECT_EQ(psx_openxr_session_active(), 0);
    EXPECT_EQ(psx_openxr_session_running(), 0);
    EXPECT_EQ(psx_mod_openxr_begin(640, 480), 0) << "frames never begin";
    EXPECT_EQ(psx_mod_openxr_view(), 0);
    EXPECT_EQ(psx_mod_openxr_quad(), 0);
    EXPECT_EQ(psx_mod_openxr_end(1), 0);
    EXPECT_EQ(openxr_copy_eye(0, 1, 64, 64), 0) << "no stereo pair to copy";
    EXPECT_EQ(openxr_copy_eye(2, 1, 64, 64), 0);

    // The same disable was accepted above, so the flag alone refuses it. It is cleared again
    // before the next check, which leaves the open frame as the one reason there.
    g_psx_render_pass_active = 1;
    EXPECT_EQ(psx_mod_openxr_enable(0), 0) << "not while a render pass runs";
    g_psx_render_pass_active = 0;
    status(0, 0, 1);
    EXPECT_EQ(psx_mod_openxr_enable(0), 0) << "not while a frame is open";

    EXPECT_EQ(psx_openxr_interp_gate(1, 1, 1, 1), 1);
    EXPECT_EQ(psx_openxr_interp_gate(1, 1, 0, 1), 0);
}

TEST_F(OpenxrEntries, InputAndHandsNeedTheirSizesAndAdvanceTheirSequences)
{
    OpenXrInputState in;
    // The 0x33 fill separates written from untouched fields: after a refusal the sequence still
    // shows the pattern, and after a success focused can be 0 only because the call wrote it.
    std::memset(&in, 0x33, sizeof in);
    in.size = 95;
    EXPECT_EQ(psx_mod_openxr_input(&in), 0);
    EXPECT_EQ(in.sequence, 0x3333333333333333ull) << "the record is untouched";
    in.size = 96;
    ASSERT_EQ(psx_mod_openxr_input(&in), 1);
    const u64 first = in.sequence;
    EXPECT_EQ(in.focused, 0u) << "the back end's fields are zero";
    ASSERT_EQ(psx_mod_openxr_input(&in), 1);
    EXPECT_EQ(in.sequence, first + 1);
    g_psx_render_pass_active = 1;
    EXPECT_EQ(psx_mod_openxr_input(&in), 0) << "not during a render pass";
    g_psx_render_pass_active = 0;

    OpenXrHands h{};
    h.size = 239;
    EXPECT_EQ(psx_mod_openxr_hands(&h), 0);
    h.size = 240;
    ASSERT_EQ(psx_mod_openxr_hands(&h), 1);
    EXPECT_EQ(h.age_ms, 0xFFFFFFFFu);
    const u64 hands = h.sequence;
    // Recentering returns one more than the last read's sequence, and the next read reports that
    // same number. After a read of 5, recentering gives 6 and the read that follows gives 6, not
    // 7.
    EXPECT_EQ(psx_mod_openxr_recenter(), hands + 1);
    ASSERT_EQ(psx_mod_openxr_hands(&h), 1);
    EXPECT_EQ(h.sequence, hands + 1);
}

TEST_F(OpenxrEntries, ASurfaceKeepsEveryRuleOfItsDescriptor)
{
    // surface() leaves x, y and z of the orientation at zero, so the squared length is w squared.
    // These two values of w fall on either side of the accepted tolerance.
    const float q102 = static_cast<float>(std::sqrt(1.02)), q1009 = static_cast<float>(std::sqrt(1.009));
    struct Case {
        const char* rule;
        void (*change)(OpenXrSurfaceDesc&);
        int valid;
    } cases[] = {
        {"the plain surface", [](OpenXrSurfaceDesc&) {}, 1},
        {"a billboard", [](OpenXrSurfaceDesc& d) { d.placement = 1; }, 1},
        {"placement 2", [](OpenXrSurfaceDesc& d) { d.placement = 2; }, 0},
        {"surface index 2", [](OpenXrSurfaceDesc& d) { d.surface_index = 2; }, 0},
        {"size 63", [](OpenXrSurfaceDesc& d) { d.size = 63; }, 0},
        {"1024 pixels wide", [](OpenXrSurfaceDesc& d) { d.width = 1024; }, 1},
        {"1025 pixels wide", [](OpenXrSurfaceDesc& d) { d.width = 1025; }, 0},
        {"no height", [](OpenXrSurfaceDesc& d) { d.height = 0; }, 0},
        {"2 metres wide", [](OpenXrSurfaceDesc& d) { d.width_m = 2; }, 1},
        {"2.5 metres wide", [](OpenXrSurfaceDesc& d) { d.width_m = 2.5f; }, 0},
        {"half a millimetre high", [](OpenXrSurfaceDesc& d) { d.height_m = 0.0005f; }, 0},
        {"101 metres away", [](OpenXrSurfaceDesc& d) { d.position[0] = 101; }, 0},
        {"a position that is not a number", [](OpenXrSurfaceDesc& d) { d.position[1] = NAN; }, 0},
        {"an orientation that is not a number", [](OpenXrSurfaceDesc& d) { d.orientation[0] = NAN; }, 0},
        {"no pixels", [](OpenXrSurfaceDesc& d) { d.pixels = nullptr; }, 0},
    };
    for (const Case& c : cases) {
        OpenXrSurfaceDesc d = surface();
        c.change(d);
        // The check has to work from the fields alone: the accepted 1024-pixel case has only 48
        // bytes behind its pointer, so reading the pixels here would run past the buffer.
        EXPECT_EQ(psx_openxr_surface_valid(&d), c.valid) << c.rule;
    }
    // These two stand outside the table because its changes are plain function pointers, and a
    // lambda that captured q102 or q1009 would not convert to one.
    OpenXrSurfaceDesc d = surface();
    d.orientation[3] = q102;
    EXPECT_EQ(psx_openxr_surface_valid(&d), 0) << "squared length 1.02";
    d.orientation[3] = q1009;
    EXPECT_EQ(psx_openxr_surface_valid(&d), 1) << "squared length 1.009";
    EXPECT_EQ(psx_openxr_surface_valid(nullptr), 0);
}

TEST_F(OpenxrEntries, SurfacesAreStoredOnlyWhileTheStatusAcceptsThem)
{
    const OpenXrSurfaceDesc d = surface();
    OpenXrSurfaceDesc out;
    EXPECT_EQ(psx_mod_openxr_surface(&d), 0) << "this system's status never accepts surfaces";
    EXPECT_EQ(psx_openxr_surface_get(1, &out), 0);
    EXPECT_EQ(stats().surface_uploads, 0u);

    status(1, 1, 1);
    ASSERT_EQ(psx_mod_openxr_surface(&d), 1);
    EXPECT_EQ(stats().surface_uploads, 1u);
    ASSERT_EQ(psx_openxr_surface_get(1, &out), 1);
    EXPECT_EQ(out.width, 4u);
    // A different address with equal bytes means the mod may reuse its buffer once the call
    // returns.
    EXPECT_NE(out.pixels, d.pixels) << "the back end keeps a copy";
    EXPECT_EQ(std::memcmp(out.pixels, d.pixels, s_pixels.size()), 0);
    EXPECT_EQ(psx_openxr_surface_get(0, &out), 0) << "only surface 1 was stored";
    EXPECT_EQ(psx_openxr_surface_get(2, &out), 0);
    g_psx_render_pass_active = 1;
    EXPECT_EQ(psx_mod_openxr_surface(&d), 0) << "not during a render pass";
    g_psx_render_pass_active = 0;
    psx_openxr_shutdown();
    EXPECT_EQ(psx_openxr_surface_get(1, &out), 0) << "a shutdown forgets the surfaces";
}

TEST_F(OpenxrEntries, TheNativeSurfaceNeedsASessionAndSaneArguments)
{
    // All zeros is the request to switch off, and even that is refused until the status says
    // compiled.
    EXPECT_EQ(psx_mod_openxr_native_surface(0, 0, 0), 0) << "no session here";
    EXPECT_EQ(psx_mod_openxr_native_surface(NAN, 1, 100), 0);
    status(1, 0, 0);
    EXPECT_EQ(psx_mod_openxr_native_surface(0, 0, 0), 1) << "switched off";
    // The second and third rows hold the accepted extremes: distance 0.25 and 20, width 10 and
    // 0.1, units 1 and 65536. Each refused row breaks one limit; a zero width is refused once the
    // other arguments are set.
    const struct {
        double distance, width, units;
        int taken;
    } cases[] = {
        {2, 3, 100, 1},    {0.25, 10, 1, 1}, {20, 0.1, 65536, 1}, {0.2, 3, 100, 0}, {21, 3, 100, 0},     {2, 0, 100, 0},
        {2, 10.5, 100, 0}, {2, 3, 0.5, 0},   {2, 3, 65537, 0},    {2, NAN, 100, 0}, {2, 3, INFINITY, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(psx_mod_openxr_native_surface(c.distance, c.width, c.units), c.taken)
            << c.distance << " m, " << c.width << " m wide, " << c.units << " a metre";
    status(1, 0, 1);
    EXPECT_EQ(psx_mod_openxr_native_surface(0, 0, 0), 0) << "not while a frame is open";
    status(1, 0, 0);
    ASSERT_EQ(psx_mod_openxr_native_surface(0, 0, 0), 1);
}

TEST(OpenxrFrames, TheFrameSizeIsAtMost1024By512)
{
    // Both limits are inclusive, and each refused call breaks just one side.
    EXPECT_EQ(openxr_frame_size_ok(1024, 512), 1);
    EXPECT_EQ(openxr_frame_size_ok(1, 1), 1);
    EXPECT_EQ(openxr_frame_size_ok(1025, 512), 0);
    EXPECT_EQ(openxr_frame_size_ok(1024, 513), 0);
    EXPECT_EQ(openxr_frame_size_ok(0, 512), 0);
    EXPECT_EQ(openxr_frame_size_ok(1024, 0), 0);
}

}  // namespace KV_TEST_FILE

namespace KV_TEST_FILE {

// Surfaces into an eye's clip space: the eye at the origin looking down -z with 45 degrees to each
// side, so that a point's clip x over w is x over -z.
TEST(OpenxrSurfaceQuads, PlaceTheSurfaceInFrontOfTheEyeOrSkipIt)
{
    // Angles are in radians, in the order left, right, up, down. The eyes lie 3 cm either side of
    // the origin, so their midpoint is the origin itself.
    const PsxOpenxrEyePose left = {{-0.03f, 0, 0}, {0, 0, 0, 1}, {-0.785398f, 0.785398f, 0.785398f, -0.785398f}};
    const PsxOpenxrEyePose right = {{0.03f, 0, 0}, {0, 0, 0, 1}, {-0.785398f, 0.785398f, 0.785398f, -0.785398f}};
    OpenXrSurfaceDesc d = surface();
    d.position[2] = -1;
    d.width_m = 0.5f;
    d.height_m = 0.5f;
    GlOpenxrQuad q;
    // The fourth argument picks the eye: 1 is the right one, at x = 0.03, which gives -0.25 - 0.03
    // = -0.28 below. The left eye would give -0.22.
    ASSERT_EQ(openxr_surface_quad(d, left, right, 1, &q), 1);
    // The first corner, (u, v) = (0, 0): a quarter metre left and down, a metre ahead, seen from 3 cm right.
    EXPECT_NEAR(q.vertices[0][0] / q.vertices[0][3], -0.28, 1e-5);
    EXPECT_NEAR(q.vertices[0][1] / q.vertices[0][3], -0.25, 1e-5);
    EXPECT_NEAR(q.vertices[0][3], 1, 1e-6);
    EXPECT_EQ(q.vertices[2][4], 1.0f);
    EXPECT_EQ(q.vertices[2][5], 1.0f);
    // The quad borrows the pointer, so the pixels must outlive it.
    EXPECT_EQ(q.pixels, d.pixels);

    OpenXrSurfaceDesc billboard = d;
    billboard.placement = 1;
    GlOpenxrQuad b;
    // The billboard turns towards the midpoint of both eyes, not the eye being drawn. Straight
    // ahead that is no turn at all; facing the right eye instead would shift a corner's depth by
    // about 0.25 x 0.03 = 0.0075, far over the tolerance.
    ASSERT_EQ(openxr_surface_quad(billboard, left, right, 1, &b), 1);
    for (int v = 0; v < 6; v++)
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(b.vertices[v][k], q.vertices[v][k], 1e-5) << "a billboard ahead faces the eyes as placed";

    OpenXrSurfaceDesc behind = d;
    behind.position[2] = 1;
    EXPECT_EQ(openxr_surface_quad(behind, left, right, 1, &q), 0) << "behind the eye";
    OpenXrSurfaceDesc at_the_eyes = billboard;
    at_the_eyes.position[2] = -0.01f;
    EXPECT_EQ(openxr_surface_quad(at_the_eyes, left, right, 0, &q), 0) << "a billboard within 2 cm";
    PsxOpenxrEyePose no_view = left;
    // Equal left and right angles leave a view of zero width, which a projection cannot divide by.
    // The altered pose is the left one, so eye 0 must be asked for.
    no_view.fov[1] = no_view.fov[0];
    EXPECT_EQ(openxr_surface_quad(d, no_view, right, 0, &q), 0) << "an empty field of view";
}

}  // namespace KV_TEST_FILE
