/*
 * Runs the present filters on generated frames and compares whole pictures or single pixels with
 * values worked out here. The smoothing and blending filters change a frame in place and remember
 * the one before, so the order of calls decides each result. The smoothing fixture resets that
 * memory around each test. The row-fit test instead compares a partial refit with a complete one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "frontend/present/present_filters.h"
#include "frontend/present/video_state.h"

namespace {

constexpr u32 W = 64, H = 48;

std::vector<u32> frame(u32 seed)
{
    std::vector<u32> f(W * H);
    // The mask keeps each colour channel even, so halving it in average() loses no bit and the
    // expected blend is exact. Alpha is fixed at opaque.
    for (u32 i = 0; i < f.size(); ++i)
        f[i] = 0xFF000000u | ((i * 2654435761u + seed * 40503u) & 0x00FEFEFEu);
    return f;
}

// Halves each channel before adding, so the sum is at most 0x7F + 0x7F = 0xFE and cannot carry
// into the next channel. The mask removes the bit that the shift brings in from the channel above.
// For example, 0x10 and 0x20 give 0x08 + 0x10 = 0x18.
u32 average(u32 a, u32 b) { return (((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F)) | 0xFF000000u; }

class Smooth60 : public testing::Test {
protected:
    void SetUp() override
    {
        video_state().smooth_60fps = true;
        // The state is global, so it is cleared both before and after each test.
        smooth_60_reset();
    }
    void TearDown() override
    {
        video_state().smooth_60fps = false;
        smooth_60_reset();
    }
    // Takes its frame by value because the filter writes into the buffer. The caller's original
    // stays intact for the comparison.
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
    // The filter has to remember b as it arrived, not the blend it showed. Otherwise this b would
    // not count as a repeat, and c would be mixed with part of a.
    EXPECT_EQ(show(b), b);
    const std::vector<u32> bc = show(c);
    EXPECT_EQ(bc[7], average(c[7], b[7]));
}

TEST_F(Smooth60, TwoDifferentFramesInARowAreNotBlended)
{
    const std::vector<u32> a = frame(1), b = frame(2), c = frame(3);
    // Shown once, so no repeat comes before b, and b is new as well, so none comes before c.
    show(a);
    EXPECT_EQ(show(b), b);
    EXPECT_EQ(show(c), c);
}

TEST_F(Smooth60, ASizeChangeIsStoredAndShownUnblended)
{
    const std::vector<u32> a = frame(1), b = frame(2);
    show(a);
    show(a);
    // 32 x 96 has the same 3072 pixels as 64 x 48, so the change can be noticed only by comparing
    // width and height, not the pixel count. The repeat of a would otherwise make b a candidate
    // for blending.
    EXPECT_EQ(show(b, W / 2, H * 2), b) << "the new size starts over";
    EXPECT_EQ(g_smooth_60_state.width, W / 2);
}

TEST_F(Smooth60, ASceneCutAfterARepeatIsNotBlended)
{
    // Every channel jumps by 255, which must rule out the blend that the repeat would otherwise
    // allow.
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
    // c has half as many pixels as a and b. This filter is given just a pixel count, so that is
    // what defines a size here.
    std::vector<u32> a = frame(1), b = frame(2), c(W * H / 2, 0xFF102030u);
    const std::vector<u32> a0 = a, b0 = b, c0 = c;
    frame_blend_present(a.data(), W * H);
    EXPECT_EQ(a, a0) << "the first frame of a size is stored, not blended";
    frame_blend_present(b.data(), W * H);
    EXPECT_EQ(b[5], average(b0[5], a0[5]));
    frame_blend_present(c.data(), W * H / 2);
    EXPECT_EQ(c, c0) << "a new size starts over";
    // One pixel more than the largest frame that is blended.
    std::vector<u32> big(327681, 0xFF000000u);
    frame_blend_present(big.data(), 327681);
    EXPECT_EQ(big[0], 0xFF000000u) << "frames above 327,680 pixels are shown as they are";
}

}  // namespace

// A fit of only the output rows that read the picture's changed rows leaves the fit as a fit of the whole
// changed picture would: every output row that differs lies in the rows the range names, whatever the
// stretch (taller, shorter, nearly the same height) and wherever the change is (the edges included).
TEST(FitRows, RefittingTheRowsThatReadAChangeGivesTheWholeFit)
{
    constexpr int kWidth = 8;
    struct Case {
        int rows, out_rows;
    } sizes[] = {{240, 480}, {478, 480}, {480, 478}, {224, 480}, {512, 480}, {3, 480}, {480, 7}};
    for (const Case& c : sizes) {
        std::vector<u32> picture(static_cast<size_t>(kWidth) * c.rows);
        for (size_t i = 0; i < picture.size(); ++i)
            picture[i] = 0xFF000000u | static_cast<u32>(i * 2654435761u >> 8);
        std::vector<u32> before(static_cast<size_t>(kWidth) * c.out_rows);
        fit_rows_linear(picture.data(), kWidth, c.rows, 0xFF000000u, before.data(), c.out_rows);
        // Half-open row ranges: the top row, the bottom row, one in the middle and a band near the
        // top. With 3 rows the band is 1..3, which reaches the bottom edge.
        const int changes[][2] = {{0, 1}, {c.rows - 1, c.rows}, {c.rows / 2, c.rows / 2 + 1}, {1, c.rows / 3 + 2}};
        for (const auto& change : changes) {
            const int row0 = std::min(change[0], c.rows - 1), row1 = std::min(change[1], c.rows);
            std::vector<u32> changed = picture;
            for (int r = row0; r < row1; ++r)
                for (int x = 0; x < kWidth; ++x)
                    changed[static_cast<size_t>(r) * kWidth + x] ^= 0x00FFFFFFu;
            // The partial fit starts from the fit of the unchanged picture. An output row that the
            // range wrongly leaves out keeps its old pixels and differs from the whole fit.
            std::vector<u32> whole(before.size()), partial = before;
            fit_rows_linear(changed.data(), kWidth, c.rows, 0xFF000000u, whole.data(), c.out_rows);
            int first = 0, last = 0;
            fit_rows_reading(c.rows, c.out_rows, row0, row1, &first, &last);
            fit_rows_linear_range(changed.data(), kWidth, c.rows, 0xFF000000u, partial.data(), c.out_rows, first, last);
            EXPECT_EQ(partial, whole) << c.rows << " -> " << c.out_rows << ", rows " << row0 << ".." << row1;
        }
        int first = -1, last = -1;
        fit_rows_reading(c.rows, c.out_rows, 5, 5, &first, &last);
        EXPECT_EQ(first, last) << "no changed row, no output row";
    }
}
