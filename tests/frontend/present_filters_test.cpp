#include <gtest/gtest.h>

#include <vector>

#include "frontend/present/present_filters.h"
#include "frontend/present/video_state.h"

namespace {

constexpr u32 W = 64, H = 48;

std::vector<u32> frame(u32 seed)
{
    std::vector<u32> f(W * H);
    for (u32 i = 0; i < f.size(); ++i)
        f[i] = 0xFF000000u | ((i * 2654435761u + seed * 40503u) & 0x00FEFEFEu);
    return f;
}

u32 average(u32 a, u32 b) { return (((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F)) | 0xFF000000u; }

class Smooth60 : public testing::Test {
protected:
    void SetUp() override
    {
        video_state().smooth_60fps = true;
        smooth_60_reset();
    }
    void TearDown() override
    {
        video_state().smooth_60fps = false;
        smooth_60_reset();
    }
    std::vector<u32> show(std::vector<u32> f, u32 w = W, u32 h = H)
    {
        smooth_60_present(f.data(), w, h, true);
        return f;
    }
};

TEST_F(Smooth60, AThirtyFrameGameShowsEachNewFrameOnceBlendedWithItsPredecessor)
{
    // A, A, B, B, C: the frames after a repeat come out blended, every other frame unchanged.
    const std::vector<u32> a = frame(1), b = frame(2), c = frame(3);
    EXPECT_EQ(show(a), a) << "the first frame is stored and shown as it is";
    EXPECT_EQ(show(a), a) << "an identical frame is a repeat and stays untouched";
    EXPECT_EQ(g_smooth_60_state.repeat, 1);
    const std::vector<u32> ab = show(b);
    for (size_t i = 0; i < ab.size(); ++i)
        ASSERT_EQ(ab[i], average(b[i], a[i])) << "pixel " << i;
    EXPECT_EQ(show(b), b);
    const std::vector<u32> bc = show(c);
    EXPECT_EQ(bc[7], average(c[7], b[7]));
}

TEST_F(Smooth60, TwoDifferentFramesInARowAreNotBlended)
{
    const std::vector<u32> a = frame(1), b = frame(2), c = frame(3);
    show(a);
    EXPECT_EQ(show(b), b);
    EXPECT_EQ(show(c), c);
}

TEST_F(Smooth60, ASizeChangeIsStoredAndShownUnblended)
{
    const std::vector<u32> a = frame(1), b = frame(2);
    show(a);
    show(a);
    EXPECT_EQ(show(b, W / 2, H * 2), b) << "the new size starts over";
    EXPECT_EQ(g_smooth_60_state.width, W / 2);
}

TEST_F(Smooth60, ASceneCutAfterARepeatIsNotBlended)
{
    std::vector<u32> black(W * H, 0xFF000000u), white(W * H, 0xFFFFFFFFu);
    show(black);
    show(black);
    EXPECT_EQ(show(white), white);
}

TEST_F(Smooth60, DisabledSmoothingResetsTheState)
{
    const std::vector<u32> a = frame(1);
    show(a);
    ASSERT_EQ(g_smooth_60_state.valid, 1);
    std::vector<u32> f = a;
    smooth_60_present(f.data(), W, H, false);
    EXPECT_EQ(g_smooth_60_state.valid, 0);
    EXPECT_TRUE(g_smooth_60_state.frame.empty());
}

TEST(FrameBlend, EachFrameIsAveragedWithThePreviousOfTheSameSize)
{
    std::vector<u32> a = frame(1), b = frame(2), c(W * H / 2, 0xFF102030u);
    const std::vector<u32> a0 = a, b0 = b, c0 = c;
    frame_blend_present(a.data(), W * H);
    EXPECT_EQ(a, a0) << "the first frame of a size is stored, not blended";
    frame_blend_present(b.data(), W * H);
    EXPECT_EQ(b[5], average(b0[5], a0[5]));
    frame_blend_present(c.data(), W * H / 2);
    EXPECT_EQ(c, c0) << "a new size starts over";
    std::vector<u32> big(327681, 0xFF000000u);
    frame_blend_present(big.data(), 327681);
    EXPECT_EQ(big[0], 0xFF000000u) << "frames above 327,680 pixels are shown as they are";
}

}  // namespace
