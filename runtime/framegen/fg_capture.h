// What frame generation keeps of each real frame: the captured command list (FgFrame), the triangle
// records made from it (FgPrim) with the 3D vertex sources the geometry coprocessor projected, and the
// per-triangle raw records the render thread writes while a frame records. Pure data and arithmetic: the
// renderer feeds it commands and reads the results; nothing here draws.
//
// Screen positions are display pixels (floats); view-space positions are the coprocessor's 3D vertices
// with z growing away from the camera, each with its projection distance H, so screen = view * H / z.
#pragma once

#include <cstddef>
#include <cstring>

#include "psx_types.h"

// The renderer's drawing state as frame generation snapshots and restores it: 27 values in this order.
struct FgDrawState {
    i32 semi_en, semi_mode, mask_set, mask_check;
    i32 tw_mask_x, tw_mask_y, tw_off_x, tw_off_y;  // texture window, units of 8 texels
    i32 mod_r, mod_g, mod_b, mod_raw;
    i32 area_x1, area_y1, area_x2, area_y2;  // drawing area, inclusive
    i32 off_x, off_y;                        // drawing offset
    i32 wide_cur;                            // nonzero when a wide surface was the target
    i32 wide_cur_base;
    i32 view_enabled, view_shift, view_pad_left, view_pad_right;
    i32 flat_bd, vp_w, bg_full;  // the replay's widescreen backdrop state
};
static_assert(sizeof(FgDrawState) == 27 * 4, "27 drawing-state values");

// One captured triangle. Vertex identities are 0 for a vertex without a 3D source.
struct FgPrim {
    u32 cmd;       // index of the command in the frame's command list
    u32 hash;      // the command's key continued over the drawing area relative to the display origin
    u32 view_key;  // one key per drawing area
    float box[4];  // drawing area relative to the display origin: x1, y1, x2, y2
    u32 id[3];
    float sx[3], sy[3];
    float view[9];   // x, y, z of vertex 0, then 1, then 2
    float h[3];      // projection distances
    float depth[3];  // depth-triangle values, 0 when none
};

// A growable list; empty means a null pointer and zero count and capacity.
struct FgPrimList {
    FgPrim* items;
    u32 count;
    u32 capacity;
};

// The payload of the source note (render-ring command 38): the 3D sources of the next triangle's three
// vertices as the GPU emulation saw them projected. Its layout is shared with the recording side.
struct FgSourceNote {
    u32 id[3];
    i32 xy[6];    // screen x0, y0, x1, y1, x2, y2
    i32 view[9];  // view-space x, y, z of vertex 0, 1, 2
    i32 h[3];     // projection distances
};
static_assert(sizeof(FgSourceNote) == 84, "the source note is 84 bytes");
static_assert(offsetof(FgSourceNote, xy) == 12 && offsetof(FgSourceNote, view) == 36 && offsetof(FgSourceNote, h) == 72,
              "the source note's fields sit where the recording side writes them");

// Raw record of one triangle command, written while the frame records and turned into an FgPrim when the
// frame closes.
struct FgRawPrim {
    u32 cmd;
    u32 key;  // fg_hash of the command's appearance, never its positions
    u32 id[3];
    float sx[3], sy[3];
    float view[9];
    float h[3];
    float depth[3];
    i32 area[4];  // drawing area x1, y1, x2, y2 in VRAM
};

struct FgRawList {
    FgRawPrim* items;
    i32 count;
    i32 capacity;
};

// What applies to the next triangle only: precise vertices (16.16 fixed point), precise depths and the
// pending source note, plus the drawing area in force.
struct FgTriangleExtras {
    i32 pc_valid;
    i32 pc[6];  // x0, y0, x1, y1, x2, y2
    i32 dz_valid;
    float dz[3];
    i32 src_valid;
    FgSourceNote src;
    i32 area[4];
};

// One captured real frame. A command in `bytes` is an 8-byte head (op u16, flags u16, payload length u32)
// followed by the payload padded to a multiple of 4.
struct FgFrame {
    u8* bytes;
    u64 used;
    u64 capacity;
    u32* offsets;  // byte offset of each command
    i32 count;
    i32 offset_capacity;
    FgPrimList prims;
    i32* prim_map;  // per command: the index of the FgPrim made from it, or -1
    i32 prim_map_capacity;
    FgDrawState state;  // the drawing state in force when the frame began
    i32 valid;          // complete and usable (stored with release order)
    i32 wide_present;   // shown through the wide-surface present
    i32 disp_x, disp_y, disp_w, disp_h;
    i32 wide_w, wide_margin;
    i32 scale;
    i32 linear, four_three;  // the present's two presentation settings
};

// Every growth goes through this (std::realloc unless a test makes growth fail).
extern void* (*g_fg_realloc)(void* block, size_t bytes);

// FNV-1a over the bytes of each word, lowest byte first; a count <= 0 returns the seed.
u32 fg_hash(u32 seed, const u32* words, int count);

void fg_prims_reset(FgPrimList* list);
void fg_prims_free(FgPrimList* list);
// Appends a copy, doubling the capacity (1024 when empty); 0 when the storage cannot grow (unchanged).
int fg_prims_add(FgPrimList* list, const FgPrim& prim);

// Appends a command to the frame: its index, or -1 when the bytes or the offsets cannot grow (the frame is
// unchanged).
int fg_frame_append(FgFrame* frame, u16 op, u16 flags, const void* payload, u32 bytes);
// A command's head and payload by index; null for an index outside the list. Inline: the renderer's
// replay reads captured frames without calling into frame generation.
inline const u8* fg_frame_command(const FgFrame* frame, int index, u16* op, u16* flags, u32* bytes)
{
    if (index < 0 || index >= frame->count)
        return nullptr;
    const u8* at = frame->bytes + frame->offsets[index];
    std::memcpy(op, at, 2);
    std::memcpy(flags, at + 2, 2);
    std::memcpy(bytes, at + 4, 4);
    return at + 8;
}
// Empties the frame for a new recording (storage kept) with `state` as its starting drawing state.
void fg_frame_restart(FgFrame* frame, const FgDrawState& state);
void fg_frame_free(FgFrame* frame);

// The raw record of triangle command `op` (the render ring's flat, Gouraud, textured, shaded textured and
// projected triangle) from its payload words and what applies to it; 0 for any other command.
int fg_raw_make(u16 op, const u32* payload, u32 command_index, const FgTriangleExtras& extras, FgRawPrim* out);
// Appends, doubling from 4096 records; 0 when the array cannot grow (the record is dropped).
int fg_raw_push(FgRawList* list, const FgRawPrim& raw);
// fg_raw_make, then fg_raw_push: 1 when a record was added.
int fg_raw_add(FgRawList* list, u16 op, const u32* payload, u32 command_index, const FgTriangleExtras& extras);
void fg_raw_free(FgRawList* list);

// Turns the raw records into the frame's primitives: every record whose drawing area overlaps the frame's
// display rectangle, relative to its origin, with the command's map entry set. 0 (and the frame marked not
// valid) when the map or the list cannot grow; conversion stops there.
int fg_frame_convert(FgFrame* frame, const FgRawPrim* raw, int count);
