// The present-image ring: thumbnails of the last presented images, for the debug server.
#pragma once

#include <cstddef>

#include "psx_types.h"

// The presented-image ring: thumbnails of the last 600 presented frames, 120 lines high and at most 720
// wide, kept as RGB565 in one block of about 99 MiB that the first push allocates. PSX_PRESENT_IMAGE_RING
// beginning with "0" switches it off. One presenting thread pushes at a time; readers may see a slot
// being rewritten.
constexpr int kPresentImageRingSlots = 600;
constexpr int kPresentImageRingHeight = 120;
constexpr int kPresentImageRingMaxWidth = 720;
// Hold the ring as it is (1) or let it take images again (0); pushes made while frozen are lost.
void present_image_ring_set_frozen(int frozen);
int present_image_ring_frozen();
// The thumbnail width for a source of that size: width x 120 / height rounded, within 1..720; 0 when
// either is 0 or less.
int present_image_ring_thumb_w(int width, int height);
// 1 when a push would be stored now (on, not frozen, its block not refused).
int present_image_ring_accepting();
// A thumbnail already reduced: width x 120 pixels of four bytes (red, green, blue, unused), rows
// row_step bytes apart, the last row first when bottom_up. Nothing is stored for null pixels or a width
// outside 1..720.
void present_image_ring_push(int frame, const u8* pixels, int width, int row_step, int bottom_up);
// A full image of 0xAARRGGBB words, rows row_step pixels apart, reduced by a box filter. A negative step
// takes a bottom-up image (as GL reads a window) given by its top row.
void present_image_ring_push_argb(int frame, const u32* pixels, int width, int height, int row_step);
// The lowest and highest frame of the held images (0 when none) and their number, which is answered.
u32 present_image_ring_span(u32* oldest, u32* newest, u32* count);
// The lowest and highest present sequence of the held images (0 when none); the highest is answered.
u32 present_image_ring_sequence_span(u32* oldest, u32* newest);
// A new copy (3 bytes a pixel; the caller frees it with std::free) of the thumbnail of `frame`, or of
// present sequence `sequence` (which also reports its frame): 1, or 0 when no such image is held.
int present_image_ring_get_rgb(int frame, u8** rgb, int* width, int* height);
int present_image_ring_get_sequence_rgb(int sequence, u8** rgb, int* width, int* height, u32* frame);

// The presents offer their pictures only while a reader keeps the history; until then a present reads
// nothing back, so a player's frames cost no read-back.
void present_image_ring_keep_history(int on);
// The history kept for `ms` from now, as a reader that asked for pictures (the debug server's thumbnail
// commands) leases it; once the lease runs out without another ask, the presents stop reading back.
void present_image_ring_keep_history_for(u32 ms);

// For tests: the allocator of the pixel block (null: the C library's zeroing one; another must hand out
// zeroed memory that std::free releases), and a ring as at start-up (unconfigured, empty, its block freed,
// no history asked for).
void present_image_ring_set_allocator(void* (*allocate_zeroed)(size_t bytes));
void present_image_ring_reset();
