// The cost average: a quarter of each new sample, the first sample taken whole, and a sample that is no
// measurement (negative, infinite, NaN) ignored.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framegen/render_pass_cost.h"

namespace KV_TEST_FILE {

TEST(RenderPassCost, TheAverageTakesAQuarterOfEachSampleAndIgnoresNonMeasurements)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    const struct {
        double ema, sample, want;
    } cases[] = {
        {0, 8, 8},                  // the first sample is taken whole
        {-1, 8, 8},                 // so is one after a non-positive average
        {8, 4, 7},                  // 0.75 x 8 + 0.25 x 4
        {8, 0, 6},                  // a free present is a measurement too
        {8, -1, 8},                 // negative: ignored
        {8, inf, 8},                // infinite: ignored
        {8, -inf, 8}, {8, nan, 8},  // NaN: ignored
        {0, nan, 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(render_pass_ema(c.ema, c.sample), c.want) << c.ema << " with " << c.sample;
}

}  // namespace KV_TEST_FILE
