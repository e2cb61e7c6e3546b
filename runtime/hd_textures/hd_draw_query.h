// Where a textured draw meets the texture packs: the draw as both pack kinds match it, and the lease on a
// replacement image that the OpenGL textured draw samples in place of VRAM.
#pragma once

#include "psx_types.h"

extern "C" {

// One textured draw. Texel columns and rows are relative to the texture page (0 to 255); texel column u
// lies in VRAM word page_x + (u >> (2 - mode)). A maximum below its minimum means the range wraps past 255.
struct HdTextureDrawQuery {
    u16 page_x;  // (texpage & 0xF) * 64
    u16 page_y;  // 256 when texpage bit 4 is set, else 0
    u8 mode;     // texpage bits 7-8: 0 4-bit, 1 8-bit, 2 15-bit
    u8 u_min;    // texel ranges after the texture window
    u8 u_max;
    u8 v_min;
    u8 v_max;
    u16 clut_x;  // CLUT column in VRAM words
    u16 clut_y;
    const u16* vram;
    u64 vram_words;  // 1024 * 512
};

struct GpuHdTextureLease;

// A lease on decoded RGBA8 pixels. Texel (u, v) of the draw is the image point
// ((u - src_x) / src_w * width, (v - src_y) / src_h * height).
struct GpuHdTextureImage {
    const u8* pixels;  // null when the GL cache already holds (key, revision)
    i32 width;
    i32 height;
    i32 stride;  // width * 4
    u64 key;
    u64 revision;
    i32 src_x, src_y;
    i32 src_w, src_h;
    // 1 a "Hashes.ini" replacement, 5 the same for an entry that serves any palette, 2 a single folder
    // replacement, 3 the same marked semi-transparent, 4 a composition
    i32 kind;
    GpuHdTextureLease* lease;
};
}
