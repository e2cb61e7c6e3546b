#include "devices/gte_extensions.h"

#include <numeric>

// Stand-in until the projection extensions land: geometry correction is off, and the squeeze and the
// field-of-view scale are only kept (projection does not apply them yet).
namespace {
u32 s_ws_xnum = 1, s_ws_xden = 1;
i32 s_h_scale_num = 1, s_h_scale_den = 1;
}  // namespace

int gte_geometry_correction_enabled() { return 0; }

int gte_set_display_aspect(int w, int h)
{
    if (w <= 0 || h <= 0) {
        s_ws_xnum = s_ws_xden = 1;
        return w > 0 ? 1 : 0;
    }
    const u64 a = 4ull * static_cast<u32>(h), b = 3ull * static_cast<u32>(w), g = std::gcd(a, b);
    s_ws_xnum = static_cast<u32>(a / g);
    s_ws_xden = static_cast<u32>(b / g);
    return static_cast<int>(s_ws_xden);
}

void gte_ws_squeeze(u32* num, u32* den)
{
    if (num)
        *num = s_ws_xnum;
    if (den)
        *den = s_ws_xden;
}

int gte_set_fov_scale(int num, int den)
{
    if (num <= 0 || den <= 0)
        num = den = 1;
    s_h_scale_num = num;
    s_h_scale_den = den;
    return 1;
}

void gte_fov_scale(i32* num, i32* den)
{
    if (num)
        *num = s_h_scale_num;
    if (den)
        *den = s_h_scale_den;
}
