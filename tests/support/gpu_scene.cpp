/*
 * Sets up a known renderer state for a scene and judges the pictures that come out of it. A test
 * calls gpu_scene_reset, draws, cuts out the result with vram_region or surface_region, and
 * compares it with a PNG fixture or with pixels worked out by the reference functions. Those
 * compute blending and triangle coverage on their own, without calling the renderer, so the two
 * can disagree. The comparisons return a gtest result whose message lists differences and names
 * the pictures saved for inspection.
 */
#include "support/gpu_scene.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/env.h"
#include "gpu/gr_backend.h"
#include "gpu/vram.h"
#include "gpu/vram_dirty.h"
#include "renderer_sw/sw_renderer.h"
#include "renderer_sw/sw_wide.h"
#include "support/fixtures.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_config.h"

// The renderer's settings are globals that outlive a test, so whatever an earlier scene may have
// changed is put back here. A new global that affects drawing needs its default added.
void gpu_scene_reset(u16 fill)
{
    // Selected before gr_init below, so that the software back end is the one bound to VRAM.
    gr_set_backend(GR_SOFTWARE);
    for (u16& p : vram)
        p = fill;
    sw_wide_configure(0, 0);
    sw_wide_set_view(0, 0, 0, 0);
    sw_renderer_set_scale(1);
    sw_set_faithful_authority(0);
    gr_init(vram);
    sw_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    sw_set_perspective_triangle(0, 0, 0, 0);
    gpu_vram_dirty_set_tracking(0);
    // Leaves the full 0 to 255 range of an 8-bit texture coordinate open on both axes.
    g_uv_lim[0] = 0, g_uv_lim[1] = 0, g_uv_lim[2] = 255, g_uv_lim[3] = 255;
    g_ws_bd_stretch_on = 1;
    g_ws_bd_stretch_pct = 0;
    gpu_ws_set_nw_phase_backdrop(0);
    ws_backdrop_reset();
}

// Channels run from 0 to 31 and divisions drop the remainder. With back 20 and front 15, mode 0
// gives 17, mode 1 gives 31 (35 clamped), mode 2 gives 5 and mode 3 gives 23, since 15 / 4 is cut
// to 3 before the addition. Any other mode number is treated as 3.
int reference_blend(int back, int front, int mode)
{
    switch (mode) {
    case 0:
        return (back + front) / 2;
    case 1:
        return std::min(back + front, 31);
    case 2:
        return std::max(back - front, 0);
    default:
        return std::min(back + front / 4, 31);
    }
}

// The region must lie wholly inside the surface, because rows are copied without wrapping at an
// edge. With a pitch of 1024, a region at (2, 3) starts at element 3074.
std::vector<u16> surface_region(const u16* surface, int pitch, int x, int y, int w, int h)
{
    std::vector<u16> out(static_cast<size_t>(w) * h);
    for (int i = 0; i < h; ++i)
        std::memcpy(&out[static_cast<size_t>(i) * w], surface + static_cast<ptrdiff_t>(y + i) * pitch + x,
                    sizeof(u16) * w);
    return out;
}

std::vector<u16> vram_region(int x, int y, int w, int h) { return surface_region(vram, VRAM_WIDTH, x, y, w, h); }

// Both pictures must hold w * h pixels. An empty string means equal, which golden_matches relies
// on.
std::string picture_differences(const std::vector<u16>& got, const std::vector<u16>& want, int w, int h)
{
    std::string text;
    int shown = 0, total = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            if (got[i] == want[i])
                continue;
            ++total;
            // Only the first eight differences are spelled out, while total goes on counting them
            // all.
            if (shown++ < 8) {
                char line[80];
                std::snprintf(line, sizeof line, "  (%d, %d): got 0x%04X, want 0x%04X\n", x, y, got[i], want[i]);
                text += line;
            }
        }
    }
    if (total)
        text += "  " + std::to_string(total) + " pixels differ\n";
    return text;
}

static std::string fixture_path(const std::string& name) { return test_fixture_path(name + ".png"); }

static bool write_golden(const std::string& path, const std::vector<u16>& pixels, int w, int h)
{
    std::vector<u8> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const u16 p = pixels[i];
        // Repeats the top three bits below the five, so 31 becomes 255 and 16 becomes 132.
        // Shifting right by three in golden_picture gives back the exact value.
        auto expand = [](int c) { return static_cast<u8>((c << 3) | (c >> 2)); };
        rgba[i * 4 + 0] = expand(p & 31);
        rgba[i * 4 + 1] = expand((p >> 5) & 31);
        rgba[i * 4 + 2] = expand((p >> 10) & 31);
        rgba[i * 4 + 3] = (p & 0x8000) ? 128 : 255;
    }
    return stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4) != 0;
}

std::vector<u16> golden_picture(const std::string& name, int w, int h)
{
    int fw = 0, fh = 0, channels = 0;
    // Asks for four channels whatever the file holds; a PNG without alpha then reads as 255, which
    // means mask bit clear.
    u8* data = stbi_load(fixture_path(name).c_str(), &fw, &fh, &channels, 4);
    if (!data)
        return {};
    std::vector<u16> want;
    // On a size mismatch want stays empty, and the decoded data is still freed below.
    if (fw == w && fh == h) {
        want.resize(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < want.size(); ++i) {
            const u8* p = data + i * 4;
            want[i] = static_cast<u16>((p[0] >> 3) | (p[1] >> 3) << 5 | (p[2] >> 3) << 10 | (p[3] != 255 ? 0x8000 : 0));
        }
    }
    stbi_image_free(data);
    return want;
}

testing::AssertionResult golden_matches(const std::string& name, const std::vector<u16>& pixels, int w, int h)
{
    const std::string path = fixture_path(name);
    // In write mode the fixture is replaced and nothing is compared, so a pass says only that the
    // file was written.
    if (psx_env_on("KV_WRITE_GOLDEN")) {
        if (!write_golden(path, pixels, w, h))
            return testing::AssertionFailure() << "cannot write " << path;
        return testing::AssertionSuccess();
    }
    const std::vector<u16> want = golden_picture(name, w, h);
    if (want.empty())
        return testing::AssertionFailure() << "missing, unreadable or wrongly sized golden image " << path;
    const std::string diff = picture_differences(pixels, want, w, h);
    if (diff.empty())
        return testing::AssertionSuccess();
    // Drops the folder part, so "a/b" is saved as b.live.png. Without a slash, npos + 1 wraps to 0
    // and the whole name is kept.
    const std::string base = name.substr(name.find_last_of('/') + 1);
    const std::string live = (std::filesystem::current_path() / (base + ".live.png")).string();
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << "picture differs from " << path << ":\n" << diff;
    if (write_golden(live, pixels, w, h))
        failure << "the live picture is " << live;
    return failure;
}

static bool write_argb_png(const std::string& path, const std::vector<u32>& argb, int w, int h)
{
    // The pixel count must match the size, since the PNG writer reads w * h pixels from the
    // buffer.
    if (argb.empty() || argb.size() != static_cast<size_t>(w) * h)
        return false;
    std::vector<u8> rgba(argb.size() * 4);
    for (size_t i = 0; i < argb.size(); ++i) {
        rgba[i * 4 + 0] = static_cast<u8>(argb[i] >> 16);
        rgba[i * 4 + 1] = static_cast<u8>(argb[i] >> 8);
        rgba[i * 4 + 2] = static_cast<u8>(argb[i]);
        rgba[i * 4 + 3] = static_cast<u8>(argb[i] >> 24);
    }
    return stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4) != 0;
}

testing::AssertionResult argb_frame_matches(const std::string& name, const std::vector<u32>& got, int gw, int gh,
                                            const std::vector<u32>& want, int ww, int wh)
{
    testing::AssertionResult failure = testing::AssertionFailure();
    // The vectors' lengths are checked along with the stated sizes, so the scans below can index
    // both by one counter.
    if (gw != ww || gh != wh || got.size() != static_cast<size_t>(gw) * gh || want.size() != got.size()) {
        failure << "the frame is " << gw << " x " << gh << ", the reference " << ww << " x " << wh << " ("
                << want.size() << " pixels)";
    } else {
        size_t i = 0;
        while (i < got.size() && got[i] == want[i])
            i++;
        if (i == got.size())
            return testing::AssertionSuccess();
        size_t count = 0;
        for (size_t j = i; j < got.size(); j++)
            count += got[j] != want[j];
        char text[160];
        // At least one pixel differs here, so gw is not zero. In a frame 320 wide, index 645 is
        // named as (5, 2).
        std::snprintf(text, sizeof text, "pixel (%zu, %zu) is %08X, the reference %08X; %zu pixels differ", i % gw,
                      i / gw, got[i], want[i], count);
        failure << text;
    }
    const std::string live = (std::filesystem::current_path() / (name + ".live.png")).string();
    const std::string reference = (std::filesystem::current_path() / (name + ".reference.png")).string();
    if (write_argb_png(live, got, gw, gh))
        failure << "\nthe frame is " << live;
    if (write_argb_png(reference, want, ww, wh))
        failure << "\nthe reference is " << reference;
    return failure;
}

u64 picture_fnv1a(const u16* pixels, size_t n)
{
    u64 h = 0xCBF29CE484222325ull;
    // Takes the bytes by shifting, so the hash does not depend on the host's byte order. With n
    // zero the starting value is returned.
    for (size_t i = 0; i < n; ++i)
        for (int b = 0; b < 2; ++b)
            h = (h ^ ((pixels[i] >> (8 * b)) & 0xFF)) * 0x100000001B3ull;
    return h;
}

// Needs a positive den. Division truncates towards zero, which is already the ceiling for a
// negative quotient, so only a positive remainder adds one: 7 / 2 gives 4 and -7 / 2 gives -3.
static s64 ceil_div(s64 num, s64 den) { return num / den + ((num % den != 0 && num > 0) ? 1 : 0); }

// For the triangle (0, 0), (10, 0), (0, 4), row 1 has its long edge at 0 and its short edge at 30
// / 4 = 7.5, rounded up to 8, so it covers pixels 0 to 7. The row is written only when the result
// is true.
bool reference_row(const int xs[3], const int ys[3], int y, RefRow* row)
{
    int order[3] = {0, 1, 2};
    std::stable_sort(order, order + 3, [&](int a, int b) { return ys[a] < ys[b]; });
    const int t = order[0], m = order[1], b = order[2];
    // Also turns away triangles without height, so the long edge's divisor below is positive.
    if (y < ys[t] || y >= ys[b])
        return false;
    // A row level with the middle vertex takes the lower edge. The chosen short edge therefore
    // spans at least one row and is not horizontal.
    const int sa = y < ys[m] ? t : m, sb = y < ys[m] ? m : b;
    auto crossing = [&](int p, int q) {
        return ceil_div(s64{xs[p]} * (ys[q] - ys[p]) + s64{xs[q] - xs[p]} * (y - ys[p]), ys[q] - ys[p]);
    };
    const s64 x_long = crossing(t, b), x_short = crossing(sa, sb);
    row->y = y;
    // Equal bounds count as long edge left; such a row is returned as true but holds no pixels.
    row->long_left = x_long <= x_short;
    row->left = static_cast<int>(std::min(x_long, x_short));
    row->right = static_cast<int>(std::max(x_long, x_short));
    row->fl = static_cast<float>(y - ys[t]) / static_cast<float>(ys[b] - ys[t]);
    row->fs = static_cast<float>(y - ys[sa]) / static_cast<float>(ys[sb] - ys[sa]);
    row->t = t, row->b = b, row->sa = sa, row->sb = sb;
    return true;
}

bool reference_covers(const int xs[3], const int ys[3], int x, int y)
{
    RefRow row;
    return reference_row(xs, ys, y, &row) && x >= row.left && x < row.right;
}
