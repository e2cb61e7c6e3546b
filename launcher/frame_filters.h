// Two post-filters over finished 32-bit frames (0xAARRGGBB, rows `stride` bytes apart), for the presenters:
// the frame blend averages each frame with the one before it, and the flash guard eases in large jumps of the
// picture's mean colour instead of showing them at once, holding on while the picture keeps flashing.
#pragma once

#include <cstddef>

#include "psx_types.h"

struct TrenloFrameBlend {
    u32* history;  // the previous frame, unblended
    size_t capacity;
    u32 width, height;
    u32 valid;
};

struct TrenloFlashGuard {
    u32* previous;  // the last frame as shown
    size_t capacity;
    u32 width, height;
    u32 valid;
    i32 limit;  // largest accepted jump of a mean channel per frame, 0..255; 0 switches the guard off
    i32 out_blue, out_green, out_red;
    i32 in_blue, in_green, in_red;
    i32 streak;    // consecutive limited frames
    i32 polarity;  // direction of the last large change: -1, 0 or +1
    i32 hold;      // frames left in which every large change is limited
    u64 frames, limited_frames, flashes;
    i32 max_delta;
};

struct TrenloFlashGuardStats {
    u64 frames, limited_frames, flashes;
    i32 max_delta;
    i32 holding;
};

// All apply calls ignore a null object or frame, a size of 0 or less and a stride below 4 x width.
TrenloFrameBlend* trenlo_frame_blend_create();
void trenlo_frame_blend_destroy(TrenloFrameBlend* fb);
void trenlo_frame_blend_reset(TrenloFrameBlend* fb);
// 1 when the frame was blended; the first frame after a reset or a size change passes unchanged.
int trenlo_frame_blend_apply(TrenloFrameBlend* fb, u32* pixels, int width, int height, size_t stride);
// Blends with the remembered frame without replacing it, for repeating a frame while the source is paused.
int trenlo_frame_blend_apply_holding(TrenloFrameBlend* fb, u32* pixels, int width, int height, size_t stride);
int blend_frame(TrenloFrameBlend* fb, u32* pixels, int width, int height, size_t stride, int hold);

TrenloFlashGuard* trenlo_flash_guard_create();  // limit 12
void trenlo_flash_guard_destroy(TrenloFlashGuard* fg);
void trenlo_flash_guard_set_limit(TrenloFlashGuard* fg, int limit);  // clamped to 0..255
int trenlo_flash_guard_get_limit(const TrenloFlashGuard* fg);
void trenlo_flash_guard_reset(TrenloFlashGuard* fg);  // the counters stay
// 1 when the frame was limited (eased in from the last shown one).
int trenlo_flash_guard_apply(TrenloFlashGuard* fg, u32* pixels, int width, int height, size_t stride);
void trenlo_flash_guard_get_stats(const TrenloFlashGuard* fg, TrenloFlashGuardStats* out);
