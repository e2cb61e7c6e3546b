/*
 * Keeps one dirty bit per VRAM row in eight 64-bit words. Writers set bits through the mark
 * functions, and a consumer reads the mask and then clears it. The tracking flag gates the bulk
 * marks and the clear, and makes the summary queries report everything as changed while it is off.
 */
#include "gpu/vram_dirty.h"

#include <bit>
#include <cstring>

#include "core/env.h"

i32 g_psx_vram_dirty_tracking = 0;

static u64 s_mask[8];
static int s_verify = -1;

static void set_all(bool on) { std::memset(s_mask, on ? 0xFF : 0x00, sizeof(s_mask)); }

int gpu_vram_dirty_set_tracking(int on)
{
    g_psx_vram_dirty_tracking = on != 0;
    // Starting with every row dirty makes a consumer's first pass a full copy. Switching on again
    // while already on dirties everything once more.
    set_all(on != 0);
    return on != 0;
}

int gpu_vram_dirty_tracking() { return g_psx_vram_dirty_tracking ? 1 : 0; }

void gpu_vram_dirty_mark_row_impl(int row)
{
    u32 r = static_cast<u32>(row);
    // Row 70 sets bit 6 of word 1.
    s_mask[(r >> 6) & 7] |= u64{1} << (r & 63);
}

void gpu_vram_dirty_mark_rows(int first, int count)
{
    if (count <= 0 || !g_psx_vram_dirty_tracking)
        return;
    if (count >= 512) {
        set_all(true);
        return;
    }
    // Rows wrap past the bottom: first 510 with count 4 marks 510, 511, 0 and 1.
    for (int i = 0; i < count; ++i)
        gpu_vram_dirty_mark_row_impl(static_cast<int>((static_cast<u32>(first) + static_cast<u32>(i)) & 511));
}

void gpu_vram_dirty_mark_rect(int, int y, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    gpu_vram_dirty_mark_rows(static_cast<int>(static_cast<u32>(y) & 511), h);
}

void gpu_vram_dirty_mark_all()
{
    if (g_psx_vram_dirty_tracking)
        set_all(true);
}

void gpu_vram_dirty_clear()
{
    if (g_psx_vram_dirty_tracking)
        set_all(false);
}

int gpu_vram_dirty_any()
{
    if (!g_psx_vram_dirty_tracking)
        return 1;
    for (u64 w : s_mask)
        if (w)
            return 1;
    return 0;
}

int gpu_vram_dirty_row_count()
{
    if (!g_psx_vram_dirty_tracking)
        return 512;
    int n = 0;
    for (u64 w : s_mask)
        n += std::popcount(w);
    return n;
}

// Hands out the live words without consulting the tracking flag, so test that first: after
// switching off they read as zeros, not as all changed.
const u64* gpu_vram_dirty_mask() { return s_mask; }

int gpu_vram_dirty_verify_enabled()
{
    if (s_verify < 0)
        s_verify = psx_env_on("PSX_NET_VRAM_DIRTY_VERIFY") ? 1 : 0;
    return s_verify;
}
