/*
 * Filters 32-bit frames in place: the blend averages a frame with the one before it, and the flash
 * guard limits how fast the colour means may move. Both keep a packed past frame in a store sized
 * by grow(), start afresh when the frame size changes, and return 1 only when they rewrote the
 * pixels. The blend remembers the frame as it came in, the guard the frame as it was shown. Frames
 * must therefore arrive in display order, and one object must not be used by two threads at once.
 */
#include "launcher/frame_filters.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr i32 kFlashHold = 45;

// `object` is the blend or the guard, so this covers its null check too. The stride counts bytes
// and may exceed the row, which leaves padding; the cast keeps width * 4 from overflowing int.
bool frame_ok(const void* object, const u32* pixels, int width, int height, size_t stride)
{
    return object && pixels && width > 0 && height > 0 && stride >= static_cast<size_t>(width) * 4;
}

// Per byte, alpha too, rounding down.
u32 average(u32 a, u32 b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu); }

u32* row_of(u32* pixels, size_t stride, int y)
{
    return reinterpret_cast<u32*>(reinterpret_cast<unsigned char*>(pixels) + stride * static_cast<size_t>(y));
}

// Grows a packed frame store; never shrinks it. False when memory runs out (the store stays as it was).
bool grow(u32** store, size_t* capacity, int width, int height)
{
    const size_t needed = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Capacity counts pixels, so going from 640x480 to 320x240 keeps the store of 307200 and
    // allocates nothing.
    if (*store && *capacity >= needed)
        return true;
    auto* bigger = static_cast<u32*>(std::realloc(*store, needed * sizeof(u32)));
    if (!bigger)
        return false;
    *store = bigger;
    *capacity = needed;
    return true;
}

// Drops the row padding, as the store holds exactly `width` pixels per row. The const_cast only
// lets row_of be shared; nothing is written through it.
void copy_in(u32* store, const u32* pixels, int width, int height, size_t stride)
{
    for (int y = 0; y < height; y++)
        std::memcpy(store + static_cast<size_t>(y) * width, row_of(const_cast<u32*>(pixels), stride, y),
                    static_cast<size_t>(width) * sizeof(u32));
}

// Channel averages from 0 to 255, taken from bits 0-7, 8-15 and 16-23 of a pixel; alpha is not
// measured.
struct Means {
    i32 blue, green, red;
};

// Every 4th pixel of every 2nd row.
Means means_of(const u32* pixels, int width, int height, size_t stride)
{
    u64 b = 0, g = 0, r = 0, n = 0;
    for (int y = 0; y < height; y += 2) {
        const u32* row = row_of(const_cast<u32*>(pixels), stride, y);
        for (int x = 0; x < width; x += 4) {
            b += row[x] & 0xFF;
            g += row[x] >> 8 & 0xFF;
            r += row[x] >> 16 & 0xFF;
            n++;
        }
    }
    n = n ? n : 1;
    return {static_cast<i32>(b / n), static_cast<i32>(g / n), static_cast<i32>(r / n)};
}

i32 abs_i32(i32 v) { return v < 0 ? -v : v; }

i32 max3(i32 a, i32 b, i32 c)
{
    const i32 m = a > b ? a : b;
    return m > c ? m : c;
}

// Moves a channel k/256 of the way from old to new and returns it in its own bits: old 100, new
// 200 and k 64 give 100 + (6400 >> 8) = 125. With k from 1 to 255 the result stays between the two
// values, so it cannot spill into a neighbouring channel.
u32 ease_channel(u32 old_px, u32 new_px, int shift, i32 k)
{
    const i32 o = static_cast<i32>(old_px >> shift & 0xFF), n = static_cast<i32>(new_px >> shift & 0xFF);
    return static_cast<u32>(o + ((n - o) * k >> 8)) << shift;
}

}  // namespace

TrenloFrameBlend* trenlo_frame_blend_create()
{
    return static_cast<TrenloFrameBlend*>(std::calloc(1, sizeof(TrenloFrameBlend)));
}

void trenlo_frame_blend_destroy(TrenloFrameBlend* fb)
{
    if (!fb)
        return;
    std::free(fb->history);
    std::free(fb);
}

void trenlo_frame_blend_reset(TrenloFrameBlend* fb)
{
    // Only the flag is cleared. The store and its size stay for reuse, and the next frame passes
    // unblended.
    if (fb)
        fb->valid = 0;
}

int blend_frame(TrenloFrameBlend* fb, u32* pixels, int width, int height, size_t stride, int hold)
{
    if (!frame_ok(fb, pixels, width, height, stride))
        return 0;
    // Rows are packed by width, so a stored frame cannot be read at another size even if the store
    // is large enough; the flag must drop with the size change.
    if (!fb->history || fb->width != static_cast<u32>(width) || fb->height != static_cast<u32>(height)) {
        if (!grow(&fb->history, &fb->capacity, width, height))
            return 0;
        fb->width = static_cast<u32>(width);
        fb->height = static_cast<u32>(height);
        fb->valid = 0;
        if (hold)
            return 0;
    }
    // Holding mixes with the stored frame but does not replace it, so repeated calls use the same
    // past frame.
    if (hold) {
        if (!fb->valid)
            return 0;
        for (int y = 0; y < height; y++) {
            u32* row = row_of(pixels, stride, y);
            const u32* past = fb->history + static_cast<size_t>(y) * width;
            for (int x = 0; x < width; x++)
                row[x] = average(row[x], past[x]);
        }
        return 1;
    }
    const u32 was_valid = fb->valid;
    if (was_valid) {
        for (int y = 0; y < height; y++) {
            u32* row = row_of(pixels, stride, y);
            u32* past = fb->history + static_cast<size_t>(y) * width;
            for (int x = 0; x < width; x++) {
                const u32 now = row[x];
                // Per byte, 3 and 6 give (3 & 6) + ((3 ^ 6) >> 1) = 2 + 2 = 4. The history takes
                // `now`, not the mix, so an output depends on two input frames and no trail builds
                // up.
                row[x] = average(now, past[x]);
                past[x] = now;
            }
        }
    } else {
        copy_in(fb->history, pixels, width, height, stride);
    }
    fb->valid = 1;
    return was_valid ? 1 : 0;
}

int trenlo_frame_blend_apply(TrenloFrameBlend* fb, u32* pixels, int width, int height, size_t stride)
{
    return blend_frame(fb, pixels, width, height, stride, 0);
}

int trenlo_frame_blend_apply_holding(TrenloFrameBlend* fb, u32* pixels, int width, int height, size_t stride)
{
    return blend_frame(fb, pixels, width, height, stride, 1);
}

TrenloFlashGuard* trenlo_flash_guard_create()
{
    auto* fg = static_cast<TrenloFlashGuard*>(std::calloc(1, sizeof(TrenloFlashGuard)));
    // calloc leaves the limit at 0, which would switch the guard off.
    if (fg)
        fg->limit = 12;
    return fg;
}

void trenlo_flash_guard_destroy(TrenloFlashGuard* fg)
{
    if (!fg)
        return;
    std::free(fg->previous);
    std::free(fg);
}

void trenlo_flash_guard_set_limit(TrenloFlashGuard* fg, int limit)
{
    // 0 switches the guard off. Two means differ by at most 255, so a limit of 255 never changes a
    // frame.
    if (fg)
        fg->limit = limit < 0 ? 0 : limit > 255 ? 255 : limit;
}

int trenlo_flash_guard_get_limit(const TrenloFlashGuard* fg) { return fg ? fg->limit : 0; }

// Forgets the frame sequence but keeps the limit, the store and the statistics, so it also serves
// for a change of size.
void trenlo_flash_guard_reset(TrenloFlashGuard* fg)
{
    if (!fg)
        return;
    fg->valid = 0;
    fg->streak = 0;
    fg->polarity = 0;
    fg->hold = 0;
}

int trenlo_flash_guard_apply(TrenloFlashGuard* fg, u32* pixels, int width, int height, size_t stride)
{
    if (!frame_ok(fg, pixels, width, height, stride) || fg->limit <= 0)
        return 0;
    if (!fg->previous || fg->width != static_cast<u32>(width) || fg->height != static_cast<u32>(height)) {
        if (!grow(&fg->previous, &fg->capacity, width, height))
            return 0;
        fg->width = static_cast<u32>(width);
        fg->height = static_cast<u32>(height);
        trenlo_flash_guard_reset(fg);
    }
    fg->frames++;
    const Means m = means_of(pixels, width, height, stride);
    if (fg->valid) {
        // Flashes are looked for in the incoming means. The shown means are already damped and
        // could hide a reversal.
        const i32 db = m.blue - fg->in_blue, dg = m.green - fg->in_green, dr = m.red - fg->in_red;
        const i32 d = max3(abs_i32(db), abs_i32(dg), abs_i32(dr));
        // The sum gives the direction, brighter or darker. Blue up 20 and red down 20 is a change
        // of 20 with a sum of 0, which has no direction and is passed over.
        const i32 s = db + dg + dr;
        if (d > fg->max_delta)
            fg->max_delta = d;
        if (d >= fg->limit && s != 0) {
            const i32 p = s > 0 ? 1 : -1;
            // A reversal of a large change is a flash; it holds the guard on.
            if (fg->polarity != 0 && p != fg->polarity) {
                // A reversal during a hold renews it without counting another flash. With limit
                // 12, means going 50, 200, 50 set the polarity to 1 and then meet -1, which is one
                // flash.
                if (fg->hold == 0)
                    fg->flashes++;
                fg->hold = kFlashHold;
            }
            // Small changes leave the polarity alone, so a reversal is still noticed after calm
            // frames in between.
            fg->polarity = p;
        }
    }
    // The frame that sets the hold is counted down too, so a hold of 45 covers 44 frames, that one
    // included.
    if (fg->hold > 0)
        fg->hold--;
    fg->in_blue = m.blue;
    fg->in_green = m.green;
    fg->in_red = m.red;
    const auto keep_shown = [&](const Means& shown) {
        copy_in(fg->previous, pixels, width, height, stride);
        fg->out_blue = shown.blue;
        fg->out_green = shown.green;
        fg->out_red = shown.red;
    };
    if (!fg->valid) {
        keep_shown(m);
        fg->valid = 1;
        fg->streak = 0;
        return 0;
    }
    const i32 e = max3(abs_i32(m.blue - fg->out_blue), abs_i32(m.green - fg->out_green), abs_i32(m.red - fg->out_red));
    // Measured against what was last shown. Outside a hold at most two frames in a row are limited
    // and the third passes, so a lasting scene change gets through; during a hold there is no such
    // end.
    if (e > fg->limit && (fg->streak < 2 || fg->hold > 0)) {
        // The share of the step that keeps the means near the limit: limit 12 and a difference of
        // 48 give k = 64, a quarter of the way.
        i32 k = fg->limit * 256 / e;
        k = k < 1 ? 1 : k > 255 ? 255 : k;
        for (int y = 0; y < height; y++) {
            u32* row = row_of(pixels, stride, y);
            u32* shown = fg->previous + static_cast<size_t>(y) * width;
            for (int x = 0; x < width; x++) {
                const u32 now = row[x], old = shown[x];
                const u32 out = (now & 0xFF000000u) | ease_channel(old, now, 16, k) | ease_channel(old, now, 8, k) |
                                ease_channel(old, now, 0, k);
                row[x] = out;
                shown[x] = out;
            }
        }
        // Measured again because rounding in each pixel can move the means away from the computed
        // step, and the next frame is compared with what was really written.
        const Means written = means_of(pixels, width, height, stride);
        fg->out_blue = written.blue;
        fg->out_green = written.green;
        fg->out_red = written.red;
        fg->streak++;
        fg->limited_frames++;
        return 1;
    }
    fg->streak = 0;
    keep_shown(m);
    return 0;
}

void trenlo_flash_guard_get_stats(const TrenloFlashGuard* fg, TrenloFlashGuardStats* out)
{
    if (!out)
        return;
    // Cleared before the guard is checked, so a null guard yields all zeros instead of leaving old
    // contents.
    std::memset(out, 0, sizeof *out);
    if (!fg)
        return;
    out->frames = fg->frames;
    out->limited_frames = fg->limited_frames;
    out->flashes = fg->flashes;
    out->max_delta = fg->max_delta;
    out->holding = fg->hold > 0 ? 1 : 0;
}
