/*
 * Filters one texel by mixing it with its nearest neighbours in u, in v and diagonally, each read
 * through texel_fetch so that window, page and CLUT apply.
 */
#include "renderer_sw/sw_texels.h"

#include <cmath>
#include <cstdlib>

u16 texel_fetch_bilinear(float u, float v, int page, int clut_x, int clut_y)
{
    const float fiu = std::floor(u), fiv = std::floor(v);
    const int iu = static_cast<int>(fiu), iv = static_cast<int>(fiv);
    const int fu = static_cast<int>((u - fiu) * 256.0f), fv = static_cast<int>((v - fiv) * 256.0f);
    // The neighbour lies on the side of the centre the sample falls on: u = 10.25 gives fu = 64,
    // so texel 9 weighs 64 and texel 10 weighs 192 of 256.
    const int du = fu < 128 ? -1 : 1, dv = fv < 128 ? -1 : 1;
    const int wu = std::min(std::abs(fu - 128), 128), wv = std::min(std::abs(fv - 128), 128);

    int u0 = iu & 0xFF, v0 = iv & 0xFF, u1 = (iu + du) & 0xFF, v1 = (iv + dv) & 0xFF;
    if (g_tw_mask_x == 0 && g_tw_mask_y == 0) {
        auto clamp = [](int c, int lo, int hi) { return std::min(std::max(c, lo), hi); };
        u0 = clamp(u0, g_uv_lim[0], g_uv_lim[2]);
        u1 = clamp(u1, g_uv_lim[0], g_uv_lim[2]);
        v0 = clamp(v0, g_uv_lim[1], g_uv_lim[3]);
        v1 = clamp(v1, g_uv_lim[1], g_uv_lim[3]);
    }

    const u16 t[4] = {texel_fetch(u0, v0, page, clut_x, clut_y), texel_fetch(u1, v0, page, clut_x, clut_y),
                      texel_fetch(u0, v1, page, clut_x, clut_y), texel_fetch(u1, v1, page, clut_x, clut_y)};
    // Past this test w[0] is at least 128 * 128, so total cannot be zero in the divisions below.
    if (t[0] == 0)
        return 0;
    int w[4] = {(256 - wu) * (256 - wv), wu * (256 - wv), (256 - wu) * wv, wu * wv};
    int total = 0;
    for (int i = 0; i < 4; ++i) {
        if (t[i] == 0)
            w[i] = 0;
        total += w[i];
    }
    int r = 0, g = 0, b = 0, mask = 0;
    for (int i = 0; i < 4; ++i) {
        r += (t[i] & 31) * w[i];
        g += ((t[i] >> 5) & 31) * w[i];
        b += ((t[i] >> 10) & 31) * w[i];
        mask += (t[i] >> 15) * w[i];
    }
    u16 out = static_cast<u16>(r / total | (g / total) << 5 | (b / total) << 10);
    // Bit 15 goes by majority of the remaining weight, a tie setting it.
    if (2 * mask >= total)
        out |= 0x8000;
    return out;
}
