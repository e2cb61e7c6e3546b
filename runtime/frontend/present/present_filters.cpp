#include "frontend/present/present_filters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/env.h"

Smooth60State g_smooth_60_state;
bool g_smooth_60fps = false;

namespace {

constexpr u64 kHashBasis = 0x14650FB0739D0383ull;
constexpr u64 kHashPrime = 0x100000001B3ull;
constexpr u32 kHashSamples = 4096;
constexpr u32 kBlendMax = 0x50000;  // 327,680 pixels

u32 average(u32 a, u32 b) { return (((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F)) | 0xFF000000u; }

u32 channel_distance(u32 a, u32 b)
{
    int d = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        d += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    return static_cast<u32>(d);
}

void store_frame(Smooth60State& s, const u32* pixels, size_t n, u64 h)
{
    s.frame.assign(pixels, pixels + n);
    s.hash = h;
}

u32 s_prev_buf[kBlendMax];
u32 s_prev_px = 0;

}  // namespace

void smooth_60_reset()
{
    Smooth60State& s = g_smooth_60_state;
    s.frame.clear();
    s.hash = 0;
    s.width = s.height = 0;
    s.valid = 0;
    s.repeat = 0;
}

void smooth_60_restart()
{
    // The stored frame and its size stay; the detection starts over, so the next frame is not taken
    // for a repeat or blended with a picture from before the reset.
    g_smooth_60_state.hash = 0;
    g_smooth_60_state.valid = 0;
    g_smooth_60_state.repeat = 0;
}

void smooth_60_present(u32* pixels, u32 width, u32 height, bool enable)
{
    Smooth60State& s = g_smooth_60_state;
    const size_t n = static_cast<size_t>(width) * height;
    if (!enable || !pixels || !g_smooth_60fps || n == 0) {
        if (s.valid || n == 0)
            smooth_60_reset();
        return;
    }
    size_t stride = n / kHashSamples;
    if (stride < 1)
        stride = 1;
    u64 h = kHashBasis;
    for (size_t i = 0; i < n; i += stride)
        h = (h ^ pixels[i]) * kHashPrime;
    h = (h ^ n) * kHashPrime;

    if (!s.valid || s.width != width || s.height != height) {
        store_frame(s, pixels, n, h);
        s.width = width;
        s.height = height;
        s.valid = 1;
        s.repeat = 0;
        return;
    }
    if (h == s.hash && std::memcmp(pixels, s.frame.data(), n * sizeof(u32)) == 0) {
        s.repeat = 1;
        return;
    }
    if (!s.repeat) {
        store_frame(s, pixels, n, h);
        return;
    }
    u64 sum = 0, k = 0, far = 0;
    for (size_t i = 0; i < n; i += stride) {
        u32 d = channel_distance(pixels[i], s.frame[i]);
        sum += d;
        ++k;
        if (d > 320)
            ++far;
    }
    s.repeat = 0;
    if (k > 0 && 4 * far > 3 * k && sum > 360 * k) {  // a scene cut: shown as it is
        store_frame(s, pixels, n, h);
        return;
    }
    s.hash = h;
    if (!s.announced) {
        s.announced = 1;
        std::printf("kivrel: 60 FPS smoothing active (guest timing preserved)\n");
    }
    for (size_t i = 0; i < n; ++i) {
        u32 now = pixels[i];
        pixels[i] = average(now, s.frame[i]);
        s.frame[i] = now;
    }
}

bool frame_blend_enabled()
{
    static int cfg = -1;
    if (cfg < 0)
        cfg = psx_env_begins_with("PSX_FRAME_BLEND", '1') ? 1 : 0;
    return cfg == 1;
}

void frame_blend_present(u32* pixels, u32 count)
{
    if (!pixels || count > kBlendMax)
        return;
    if (count == s_prev_px) {
        for (u32 i = 0; i < count; ++i) {
            u32 p = pixels[i];
            u32 q = s_prev_buf[i];
            s_prev_buf[i] = p;
            pixels[i] = average(p, q);
        }
    } else {
        std::memcpy(s_prev_buf, pixels, count * sizeof(u32));
    }
    s_prev_px = count;
}
