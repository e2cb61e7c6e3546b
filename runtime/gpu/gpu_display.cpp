/*
 * Works out the visible picture from the display registers and converts VRAM into ARGB pixels.
 * gpu_get_display_info produces the geometry, and the pixel and row functions take it as their
 * argument, so a caller can use one description for a whole picture. 15-bit pixels pass through an
 * optional colour table that is built on first use and again after the screen kind changes; 24-bit
 * pixels are read as bytes and bypass it. Separate state for 24-bit pictures remembers how far
 * uploads reached and counts vertical blanks after a height change.
 */
#include "gpu/gpu_display.h"

#include <algorithm>
#include <cstring>

#include "core/env.h"
#include "gpu/crt_model.h"
#include "gpu/gpu_regs.h"
#include "gpu/vram.h"

static i32 s_screen_kind_cfg = SCREEN_RAW;
// Null means that pixels are converted by shifting alone.
static u8* s_screen_lut = nullptr;
static i32 s_screen_lut_init = 0;
static u32 s_screen_lut_generation = 0;

// Right edge, as an exclusive VRAM column, of the wide uploads seen in 24-bit mode; 0 when none is
// known.
static i32 s_d24_upload_x1 = 0;
static i32 s_d24_present_hold = 0;
static i32 s_d24_present_skip = 0;

namespace {

constexpr u32 kOpaqueBlack = 0xFF000000u;

void rebuild_screen_lut()
{
    s_screen_lut_init = 1;
    ++s_screen_lut_generation;
    if (s_screen_lut) {
        color_lut_destroy(s_screen_lut);
        s_screen_lut = nullptr;
    }
    int kind = s_screen_kind_cfg;
    // Applied after the configured kind, so a name given in the environment takes precedence over
    // gpu_set_screen_kind.
    if (const char* name = psx_env_value("PSX_SCREEN"))
        screen_kind_from_name(name, &kind);
    if (kind == SCREEN_RAW)
        return;
    const ColorLutDesc desc = {kind, -1.0, 0};
    s_screen_lut = color_lut_create(&desc);
    // A table that changes nothing is dropped, which lets rows take the faster path without a
    // lookup.
    if (s_screen_lut && color_lut_is_passthrough(s_screen_lut)) {
        color_lut_destroy(s_screen_lut);
        s_screen_lut = nullptr;
    }
}

// A 15-bit pixel as opaque ARGB: through the colour model's table when there is one, else its five-bit
// channels shifted up.
inline u32 argb555(const u8* lut, u16 p)
{
    if (lut) {
        u8 r, g, b;
        color_lut_map555(lut, p, &r, &g, &b);
        return kOpaqueBlack | u32{r} << 16 | u32{g} << 8 | b;
    }
    // Red sits in the low bits of the pixel and moves to the high end: 0x001F becomes 0xFFF80000.
    // Bit 15 is ignored.
    return kOpaqueBlack | (p & 31u) << 19 | ((p >> 5) & 31u) << 11 | ((p >> 10) & 31u) << 3;
}

// 24-bit pixels of one VRAM row from byte offset `byte`, three bytes each, while they end before byte
// 2047; the rest of the `count` pixels opaque black.
void convert_row24(const u16* row_pixels, int byte, u32* out, int count)
{
    // Indexing bytes relies on a little-endian host, where the low byte of each VRAM pixel comes
    // first.
    const u8* bytes = reinterpret_cast<const u8*>(row_pixels);
    int n = 0;
    // A 24-bit row does not wrap to column 0 as a 15-bit one does. From byte 0 it yields 682
    // pixels, the last starting at byte 2043.
    for (; n < count && byte + 2 < 2047; ++n, byte += 3)
        out[n] = kOpaqueBlack | u32{bytes[byte]} << 16 | u32{bytes[byte + 1]} << 8 | bytes[byte + 2];
    for (; n < count; ++n)
        out[n] = kOpaqueBlack;
}

}  // namespace

i32 gpu_get_display_info(GpuDisplayInfo* out)
{
    GpuDisplayInfo d = {};
    d.x = display_area_x;
    d.y = display_area_y;
    d.depth24 = display_depth & 1;
    // Only reported: the pixel and row functions here do not test it.
    d.blanked = display_disabled;

    static const i32 kDivider[4] = {10, 8, 5, 4}, kNominal[4] = {256, 320, 512, 640};
    const i32 divider = hres2 ? 7 : kDivider[hres1 & 3];
    i32 width = hres2 ? 368 : kNominal[hres1 & 3];
    if (h_display_x1 < h_display_x2) {
        // The range is in video clocks and the divider is clocks per pixel; adding 2 before the
        // mask rounds to the nearest multiple of 4. A range of 608 to 3168 with divider 8 gives
        // 320, then (320 + 2) & ~3 = 320.
        width = ((h_display_x2 - h_display_x1) / divider + 2) & ~3;
        if (width == 0)
            width = 4;
    }
    d.width = std::min(width, 640);

    const bool pal = video_mode != 0;
    const i32 first = pal ? 20 : 16, last = pal ? 308 : 256;
    i32 visible, field, top_pad = 0, top_clip = 0, centre = 0;
    if (v_display_y1 < v_display_y2) {
        // The range is cut to the lines a screen can show. For 10 to 250 without PAL, top is 16
        // and bottom 250: 234 lines are visible, top_pad is 0 and top_clip is 6, the lines lost
        // above the window.
        const i32 top = std::max(v_display_y1, first);
        const i32 bottom = std::min(std::max(v_display_y2, first), last);
        field = pal ? 288 : 240;
        if (top < bottom) {
            visible = bottom - top;
            top_pad = top - first;
            top_clip = std::max(first - v_display_y1, 0);
            centre = static_cast<s16>((top + bottom - (pal ? 326 : 272)) / 2);
        } else {
            // The whole range lies outside the window, such as 300 to 310 without PAL, so there is
            // no picture at all.
            visible = field = 0;
        }
    } else {
        visible = field = 240;
    }
    if (vres) {
        visible *= 2;
        field *= 2;
        top_pad *= 2;
        top_clip *= 2;
        centre *= 2;
    }
    if (!d.depth24) {
        d.height = std::min(visible, 512);
        d.field_height = d.height;
        d.top_pad = d.top_clip = 0;
    } else {
        d.field_height = field;
        d.top_pad = std::min(top_pad, field);
        d.height = d.top_pad < field ? std::min(visible, field - d.top_pad) : 0;
        d.top_clip = top_clip;
    }
    d.center_offset = centre;
    if (out)
        *out = d;
    return d.field_height;
}

void gpu_display_pixel_rgb_in(const u16* vram_pixels, const GpuDisplayInfo* info, int x, int y, u8* r, u8* g, u8* b)
{
    const int row = (y + info->y) & 511;
    if (info->depth24) {
        // info->x counts 16-bit columns, hence two bytes each, while x counts three-byte pixels.
        // Outside the row the result is black.
        const int c = 3 * x + 2 * (info->x & 1023);
        const u8* bytes = reinterpret_cast<const u8*>(vram_pixels + row * VRAM_WIDTH);
        const bool inside = c >= 0 && c <= 2045;
        *r = inside ? bytes[c] : 0;
        *g = inside ? bytes[c + 1] : 0;
        *b = inside ? bytes[c + 2] : 0;
        return;
    }
    if (!s_screen_lut_init)
        rebuild_screen_lut();
    const u32 argb = argb555(s_screen_lut, vram_pixels[row * VRAM_WIDTH + ((x + info->x) & 1023)]);
    *r = static_cast<u8>(argb >> 16);
    *g = static_cast<u8>(argb >> 8);
    *b = static_cast<u8>(argb);
}

void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int x, int y, u8* r, u8* g, u8* b)
{
    gpu_display_pixel_rgb_in(vram, info, x, y, r, g, b);
}

u32 gpu_display_pixel_argb(const GpuDisplayInfo* info, int x, int y)
{
    u8 r, g, b;
    gpu_display_pixel_rgb(info, x, y, &r, &g, &b);
    return kOpaqueBlack | u32{r} << 16 | u32{g} << 8 | b;
}

namespace {

// Calls `run(start, n, done)` for the runs of displayed row y from x = 0 over `count` pixels: at most two,
// split where the row wraps past column 1023; `start` is the run's first VRAM column and `done` the
// pixels before it.
template <typename Run>
void for_row_runs(const GpuDisplayInfo* info, int count, Run run)
{
    // With x0 = 1000 and a count of 320 the runs are (1000, 24, 0) and (0, 296, 24).
    const int x0 = info->x & 1023;
    for (int done = 0; done < count;) {
        const int start = (x0 + done) & 1023;
        const int n = std::min(count - done, 1024 - start);
        run(start, n, done);
        done += n;
    }
}

const u16* display_row(const GpuDisplayInfo* info, int y) { return vram + ((y + info->y) & 511) * VRAM_WIDTH; }

}  // namespace

void gpu_display_row_argb(const GpuDisplayInfo* info, int y, u32* out, int count)
{
    if (info->depth24) {
        for (int x = 0; x < count; ++x)
            out[x] = gpu_display_pixel_argb(info, x, y);
        return;
    }
    const u16* row = display_row(info, y);
    if (!s_screen_lut_init)
        rebuild_screen_lut();
    // Fetched only after the rebuild, which may destroy the previous table.
    const u8* lut = s_screen_lut;
    // Each run is contiguous pixels. With no colour model in between the channels only shift, eight pixels
    // a step: straight-line code the compiler turns into vector instructions at the optimisation level the
    // build uses.
    for_row_runs(info, count, [&](int start, int n, int done) {
        const u16* __restrict src = row + start;
        u32* __restrict dst = out + done;
        int i = 0;
        if (lut) {
            for (; i < n; ++i)
                dst[i] = argb555(lut, src[i]);
        } else {
            for (; i + 8 <= n; i += 8)
                for (int k = 0; k < 8; ++k)
                    dst[i + k] = argb555(nullptr, src[i + k]);
            for (; i < n; ++i)
                dst[i] = argb555(nullptr, src[i]);
        }
    });
}

// Copies raw pixels, before any colour conversion. count is in 16-bit columns whatever the depth;
// 320 pixels of 24 bits span 480 of them.
void gpu_display_row_source(const GpuDisplayInfo* info, int y, u16* out, int count)
{
    const u16* row = display_row(info, y);
    for_row_runs(info, count, [&](int start, int n, int done) { std::memcpy(out + done, row + start, n * 2); });
}

// Compares raw pixels only, so a changed colour table goes unnoticed here;
// gpu_display_colour_generation reveals that.
bool gpu_display_row_matches(const GpuDisplayInfo* info, int y, const u16* kept, int count)
{
    const u16* row = display_row(info, y);
    bool same = true;
    for_row_runs(info, count,
                 [&](int start, int n, int done) { same = same && std::memcmp(kept + done, row + start, n * 2) == 0; });
    return same;
}

u32 gpu_display_colour_generation()
{
    // A pending change of kind is carried out first, so that the number returned already reflects
    // it.
    if (!s_screen_lut_init)
        rebuild_screen_lut();
    return s_screen_lut_generation;
}

int gpu_set_screen_kind(int kind)
{
    const i32 k = kind >= SCREEN_RAW && kind <= SCREEN_TRINITRON ? kind : SCREEN_RAW;
    // The table is only marked stale; the next user rebuilds it. Setting the same kind again keeps
    // it.
    if (k != s_screen_kind_cfg)
        s_screen_lut_init = 0;
    s_screen_kind_cfg = k;
    return k;
}

int gpu_display_is_depth24() { return display_depth & 1; }

// ---- the 24-bit display path ----

int gpu_depth24_rgb_limit(int vram_x, int count)
{
    if (count == 0 || !gpu_display_is_depth24())
        return count;
    const int x = vram_x & 1023;
    // Less than two columns cannot hold a three-byte pixel. The 0 also stands for no known upload.
    if (s_d24_upload_x1 == 0 || x >= s_d24_upload_x1 || s_d24_upload_x1 - x < 2)
        return 0;
    // Columns to pixels, at two bytes against three: uploads reaching column 480 cover 320 pixels
    // from column 0.
    return std::min(2 * (s_d24_upload_x1 - x) / 3, count);
}

int gpu_depth24_stage_scanout(const GpuDisplayInfo* info, u32* buffer, int row_width, int right_reserve)
{
    if (!buffer || !info || row_width <= 0 || info->field_height <= 0)
        return 0;
    // Blackens the whole field, so the lines above and below the picture need no further work.
    std::fill(buffer, buffer + static_cast<size_t>(row_width) * info->field_height, kOpaqueBlack);
    if (info->top_pad >= info->field_height)
        return 0;
    const int rows = std::min(info->height, info->field_height - info->top_pad);
    const int byte = (2 * info->x) & 0x7FE;
    for (int j = 0; j < rows; ++j) {
        // Skips the VRAM lines that fall above the visible window.
        const int row = (info->top_clip + j + info->y) & 511;
        convert_row24(vram + row * VRAM_WIDTH, byte, buffer + static_cast<size_t>(info->top_pad + j) * row_width,
                      row_width);
    }
    if (right_reserve > 0 && right_reserve < row_width && row_width > 7 && rows > 0) {
        // The reserved strip is blacked out, and more if the uploads ended sooner. With a width of
        // 320 and a reserve of 8, blanking starts at 312, or at 300 if only 300 pixels are
        // covered.
        int from = row_width - right_reserve;
        if (gpu_display_is_depth24()) {
            const int covered = gpu_depth24_rgb_limit(info->x, row_width);
            if (covered != 0 && covered < row_width && covered < row_width - right_reserve)
                from = covered;
        }
        for (int j = 0; j < rows; ++j) {
            u32* out = buffer + static_cast<size_t>(info->top_pad + j) * row_width;
            std::fill(out + from, out + row_width, kOpaqueBlack);
        }
    }
    return rows > 0 ? rows : 0;
}

// row counts from info->y; unlike the staging above, top_pad and top_clip are not applied.
void gpu_depth24_present_row(const GpuDisplayInfo* info, int row, u32* out, int count)
{
    if (!info || !out || count <= 0)
        return;
    convert_row24(vram + ((row + info->y) & 511) * VRAM_WIDTH, (2 * info->x) & 0x7FE, out, count);
}

void gpu_depth24_upload_span_reset() { s_d24_upload_x1 = 0; }

// Only reads the flag; the counting is done in gpu_depth24_vblank.
int gpu_depth24_present_hold_tick() { return s_d24_present_skip; }

// The upload edge is left as it is, unlike in gpu_depth24_reset.
void gpu_depth24_on_savestate_loaded()
{
    s_d24_present_hold = 0;
    s_d24_present_skip = 0;
}

// All three pointers must be valid, as they are written without a test.
void gpu_depth24_snapshot_get(i32* upload_x1, i32* hold, i32* skip)
{
    *upload_x1 = s_d24_upload_x1;
    *hold = s_d24_present_hold;
    *skip = s_d24_present_skip;
}

void gpu_depth24_snapshot_set(i32 upload_x1, i32 hold, i32 skip)
{
    s_d24_upload_x1 = upload_x1;
    s_d24_present_hold = hold;
    s_d24_present_skip = skip;
}

void gpu_depth24_note_upload(int x, int w)
{
    // Narrow uploads, and those made during a hold, do not move the edge, which otherwise only
    // grows until it is cleared.
    if (gpu_display_is_depth24() && w >= 256 && s_d24_present_hold == 0)
        s_d24_upload_x1 = std::max(s_d24_upload_x1, std::min(x + w, 1024));
}

void gpu_depth24_note_height_change()
{
    s_d24_upload_x1 = 0;
    s_d24_present_hold = 3;
}

void gpu_depth24_vblank()
{
    // The flag is set before the count drops, so a hold of 3 raises it for three vertical blanks
    // and the fourth clears it.
    s_d24_present_skip = s_d24_present_hold > 0 ? 1 : 0;
    if (s_d24_present_hold > 0)
        --s_d24_present_hold;
}

void gpu_depth24_reset()
{
    s_d24_upload_x1 = 0;
    s_d24_present_hold = 0;
    s_d24_present_skip = 0;
}

// Gives the raw register values, before the rounding and clamping of gpu_get_display_info; null
// pointers are skipped.
void gpu_get_crtc_debug(i32* h_x1, i32* h_x2, i32* v_y1, i32* v_y2, i32* h_res1, i32* h_res2)
{
    if (h_x1)
        *h_x1 = h_display_x1;
    if (h_x2)
        *h_x2 = h_display_x2;
    if (v_y1)
        *v_y1 = v_display_y1;
    if (v_y2)
        *v_y2 = v_display_y2;
    if (h_res1)
        *h_res1 = hres1;
    if (h_res2)
        *h_res2 = hres2;
}
