// The smoothed costs that render passes and the interpolated presents plan with. Inline: the OpenGL
// renderer averages its present costs with it without linking frame generation.
#pragma once

#include <cmath>

// One step of the cost average: 0.75 old + 0.25 sample, the sample itself while the average is not yet
// positive. A negative, infinite or NaN sample is no measurement and leaves the average as it was.
inline double render_pass_ema(double ema, double sample)
{
    if (!std::isfinite(sample) || sample < 0)
        return ema;
    return ema > 0 ? 0.75 * ema + 0.25 * sample : sample;
}
