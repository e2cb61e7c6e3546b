// Captured frames, their raw triangle records and the primitives made from them.
#include "framegen/fg_capture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

// Turns a frame's recorded commands into triangles that can be compared between frames. Commands
// are appended to one growing byte buffer with an offset per command, while triangle commands also
// become raw records holding a key, screen positions and optional 3D sources. Conversion then
// drops raw records outside the display, makes the rest display-relative primitives and maps
// command indices to them, so it has to run after both the commands and the raw records are in.
// Every buffer grows through this replaceable pointer but is released with std::free, so a
// replacement must return blocks that std::free accepts.
void* (*g_fg_realloc)(void* block, size_t bytes) = std::realloc;

namespace {

constexpr u32 kFnvBasis = 2166136261u;
// Starting capacities, used while a buffer is still empty; later growth doubles.
constexpr u64 kFirstBytes = 1u << 20;
constexpr i32 kFirstOffsets = 8192;
constexpr u32 kFirstPrims = 1024;
constexpr i32 kFirstRaw = 4096;

// The render ring's triangle commands (their payload words are the back-end call's arguments).
constexpr u16 kFlatTriangle = 9, kGouraudTriangle = 10, kTexturedTriangle = 11, kShadedTexturedTriangle = 12,
              kProjectedTriangle = 28;

// A projected triangle is three vertices of eight doubles (x, y, w, u, v, r, g, b) and then the page,
// CLUT x, CLUT y and raw words.
constexpr int kProjectedDoubles = 8, kProjectedTail = 48;

// The new capacity is not recorded here: callers store it only after success. On failure the old
// block and its contents stay valid and still belong to the list.
template <class T>
bool cap_grow(T** items, u64 new_capacity)
{
    if (new_capacity > std::numeric_limits<size_t>::max() / sizeof(T))
        return false;
    void* p = g_fg_realloc(*items, static_cast<size_t>(new_capacity) * sizeof(T));
    if (!p)
        return false;
    *items = static_cast<T*>(p);
    return true;
}

float cap_float(i32 v) { return static_cast<float>(v); }

// Only the low 16 bits of each coordinate survive: u goes in the lower half, v in the upper.
u32 pack_uv(u32 u, u32 v) { return (u & 0xFFFF) | (v << 16); }

// Each double spans two payload words, so vertex 1, field 2 starts at word 2 * (8 + 2) = 20. The
// copy is needed because a word pointer need not be aligned for a double.
double projected_field(const u32* payload, int vertex, int field)
{
    double d;
    std::memcpy(&d, payload + 2 * (vertex * kProjectedDoubles + field), sizeof d);
    return d;
}

// The drawing-area words relative to the display origin that key a primitive's view.
void relative_area(const FgFrame& frame, const FgRawPrim& raw, u32 words[4])
{
    words[0] = static_cast<u32>(raw.area[0] - frame.disp_x);
    words[1] = static_cast<u32>(raw.area[1] - frame.disp_y);
    words[2] = static_cast<u32>(raw.area[2] - frame.disp_x);
    words[3] = static_cast<u32>(raw.area[3] - frame.disp_y);
}

}  // namespace

// 32-bit FNV-1a, taking each word's low byte first by shifting, so the result does not depend on
// host byte order. Passing an earlier result as the seed continues that hash as if the words had
// been joined.
u32 fg_hash(u32 seed, const u32* words, int count)
{
    u32 h = seed;
    for (int i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b) {
            h ^= (words[i] >> (8 * b)) & 0xFF;
            h *= 16777619u;
        }
    return h;
}

// Keeps the block and its capacity for the next fill.
void fg_prims_reset(FgPrimList* list) { list->count = 0; }

void fg_prims_free(FgPrimList* list)
{
    std::free(list->items);
    *list = FgPrimList{};
}

// `prim` must not refer to an element of this same list, since growing may move the items. Returns
// 0 with the list unchanged when it cannot grow.
int fg_prims_add(FgPrimList* list, const FgPrim& prim)
{
    if (list->count == list->capacity) {
        const u64 want = list->capacity ? 2ull * list->capacity : kFirstPrims;
        if (want > std::numeric_limits<u32>::max() || !cap_grow(&list->items, want))
            return 0;
        list->capacity = static_cast<u32>(want);
    }
    list->items[list->count++] = prim;
    return 1;
}

// Returns the new command's index, or -1. A record is an 8-byte header (op, flags, byte count) and
// the payload padded to four bytes: a 5-byte payload takes 8 + 8 = 16 bytes, while the header
// still says 5.
int fg_frame_append(FgFrame* frame, u16 op, u16 flags, const void* payload, u32 bytes)
{
    const u64 need = frame->used + 8 + ((static_cast<u64>(bytes) + 3) & ~3ull);
    if (need > std::numeric_limits<u32>::max())
        return -1;  // offsets are 32-bit
    if (need > frame->capacity) {
        u64 cap = frame->capacity ? frame->capacity : kFirstBytes;
        while (cap < need)
            cap *= 2;
        if (!cap_grow(&frame->bytes, cap))
            return -1;
        frame->capacity = cap;
    }
    // If this growth fails after the byte buffer has grown, `used` and `count` are still
    // untouched, so the frame keeps exactly its earlier commands.
    if (frame->count == frame->offset_capacity) {
        const u64 want = frame->count ? 2ull * static_cast<u64>(frame->count) : kFirstOffsets;
        if (want > static_cast<u64>(std::numeric_limits<i32>::max()) || !cap_grow(&frame->offsets, want))
            return -1;
        frame->offset_capacity = static_cast<i32>(want);
    }
    u8* at = frame->bytes + frame->used;
    std::memcpy(at, &op, 2);
    std::memcpy(at + 2, &flags, 2);
    std::memcpy(at + 4, &bytes, 4);
    if (bytes)
        std::memcpy(at + 8, payload, bytes);
    const u64 padded = ((static_cast<u64>(bytes) + 3) & ~3ull);
    if (padded > bytes)
        std::memset(at + 8 + bytes, 0, static_cast<size_t>(padded - bytes));
    frame->offsets[frame->count] = static_cast<u32>(frame->used);
    frame->used = need;
    return frame->count++;
}

// Buffers are kept for reuse. The primitive map keeps its old entries until the next conversion
// rewrites them.
void fg_frame_restart(FgFrame* frame, const FgDrawState& state)
{
    frame->used = 0;
    frame->count = 0;
    __atomic_store_n(&frame->valid, 0, __ATOMIC_RELEASE);
    fg_prims_reset(&frame->prims);
    frame->state = state;
}

void fg_frame_free(FgFrame* frame)
{
    std::free(frame->bytes);
    std::free(frame->offsets);
    std::free(frame->prim_map);
    fg_prims_free(&frame->prims);
    *frame = FgFrame{};
}

int fg_raw_make(u16 op, const u32* payload, u32 command_index, const FgTriangleExtras& extras, FgRawPrim* out)
{
    *out = FgRawPrim{};
    // The largest cases, shaded textured and projected, fill all eight entries.
    u32 key[8];
    int n = 0;
    const u32* w = payload;
    // Integer vertex positions: word indices of x0, y0, x1, y1, x2, y2 in the payload.
    int pos[6] = {0, 1, 2, 3, 4, 5};
    switch (op) {
    case kFlatTriangle:
        key[n++] = op, key[n++] = w[6];
        break;
    case kGouraudTriangle:
        // Words 2, 5 and 8 stay out of the key, so triangles differing only there share it.
        key[n++] = op;
        pos[2] = 3, pos[3] = 4, pos[4] = 6, pos[5] = 7;
        break;
    case kTexturedTriangle:
        key[n++] = pack_uv(w[2], w[3]), key[n++] = pack_uv(w[6], w[7]), key[n++] = pack_uv(w[10], w[11]);
        key[n++] = op, key[n++] = w[12], key[n++] = w[13], key[n++] = w[14];
        pos[2] = 4, pos[3] = 5, pos[4] = 8, pos[5] = 9;
        break;
    case kShadedTexturedTriangle:
        key[n++] = pack_uv(w[2], w[3]), key[n++] = pack_uv(w[7], w[8]), key[n++] = pack_uv(w[12], w[13]);
        key[n++] = op, key[n++] = w[15], key[n++] = w[16], key[n++] = w[17], key[n++] = w[18];
        pos[2] = 5, pos[3] = 6, pos[4] = 10, pos[5] = 11;
        break;
    case kProjectedTriangle:
        // Texture coordinates are keyed in sixteenths: 3.1 gives floor(49.6) = 49. The step
        // through a signed integer matters because converting a negative double straight to
        // unsigned is undefined.
        for (int k = 0; k < 3; ++k)
            key[n++] = pack_uv(static_cast<u32>(static_cast<i32>(std::floor(16.0 * projected_field(w, k, 3)))),
                               static_cast<u32>(static_cast<i32>(std::floor(16.0 * projected_field(w, k, 4)))));
        key[n++] = op;
        for (int k = 0; k < 4; ++k)
            key[n++] = w[kProjectedTail + k];
        break;
    default:
        return 0;
    }
    out->cmd = command_index;
    out->key = fg_hash(kFnvBasis, key, n);

    for (int k = 0; k < 3; ++k) {
        if (op == kProjectedTriangle) {
            // Homogeneous positions: the screen is X / W (W is the vertex's depth).
            const double x = projected_field(w, k, 0), y = projected_field(w, k, 1), hw = projected_field(w, k, 2);
            out->sx[k] = static_cast<float>(hw > 0 ? x / hw : x);
            out->sy[k] = static_cast<float>(hw > 0 ? y / hw : y);
        } else if (extras.pc_valid) {
            // 16.16 fixed point: 98304 becomes 1.5.
            out->sx[k] = static_cast<float>(extras.pc[2 * k] * (1.0 / 65536.0));
            out->sy[k] = static_cast<float>(extras.pc[2 * k + 1] * (1.0 / 65536.0));
        } else {
            out->sx[k] = cap_float(static_cast<i32>(w[pos[2 * k]]));
            out->sy[k] = cap_float(static_cast<i32>(w[pos[2 * k + 1]]));
        }
    }

    if (extras.src_valid) {
        // The 3D source is accepted only if all three of its recorded screen positions lie within
        // 1.5 pixels of this triangle on both axes. One mismatch leaves ids, `h` and view
        // positions as cleared above, so a triangle never carries a partial source.
        bool match = true;
        for (int k = 0; k < 3 && match; ++k)
            match = std::fabs(out->sx[k] - cap_float(extras.src.xy[2 * k])) <= 1.5f &&
                    std::fabs(out->sy[k] - cap_float(extras.src.xy[2 * k + 1])) <= 1.5f;
        if (match) {
            for (int k = 0; k < 3; ++k) {
                out->id[k] = extras.src.id[k];
                out->h[k] = cap_float(extras.src.h[k]);
            }
            for (int k = 0; k < 9; ++k)
                out->view[k] = cap_float(extras.src.view[k]);
        }
    }
    // Depths are taken even when the source was rejected. Values below 1, and NaN, become 0.
    if (extras.dz_valid)
        for (int k = 0; k < 3; ++k)
            out->depth[k] = extras.dz[k] >= 1.0f ? extras.dz[k] : 0.0f;
    std::memcpy(out->area, extras.area, sizeof out->area);
    return 1;
}

int fg_raw_push(FgRawList* list, const FgRawPrim& raw)
{
    if (list->count == list->capacity) {
        const u64 want = list->capacity ? 2ull * static_cast<u64>(list->capacity) : kFirstRaw;
        if (want > static_cast<u64>(std::numeric_limits<i32>::max()) || !cap_grow(&list->items, want))
            return 0;
        list->capacity = static_cast<i32>(want);
    }
    list->items[list->count++] = raw;
    return 1;
}

// A 0 means either an op that is not a supported triangle or a failed growth; the list is
// unchanged in both cases.
int fg_raw_add(FgRawList* list, u16 op, const u32* payload, u32 command_index, const FgTriangleExtras& extras)
{
    FgRawPrim raw;
    return fg_raw_make(op, payload, command_index, extras, &raw) && fg_raw_push(list, raw) ? 1 : 0;
}

void fg_raw_free(FgRawList* list)
{
    std::free(list->items);
    *list = FgRawList{};
}

// Success does not set `valid`; failure clears it and may leave only part of the primitives
// converted.
int fg_frame_convert(FgFrame* frame, const FgRawPrim* raw, int count)
{
    if (frame->count > frame->prim_map_capacity) {
        if (!cap_grow(&frame->prim_map, static_cast<u64>(frame->count))) {
            __atomic_store_n(&frame->valid, 0, __ATOMIC_RELEASE);
            return 0;
        }
        frame->prim_map_capacity = frame->count;
    }
    // -1 marks commands that yield no primitive, including those whose triangle is culled below.
    for (int i = 0; i < frame->count; ++i)
        frame->prim_map[i] = -1;
    fg_prims_reset(&frame->prims);
    const i32 dx = frame->disp_x, dy = frame->disp_y;
    for (int i = 0; i < count; ++i) {
        const FgRawPrim& r = raw[i];
        // The area's right and bottom edges are inclusive, its left and top compared against an
        // exclusive display end. With dx = 0 and a width of 320, an area starting at 320 is
        // skipped and one ending at 0 is kept.
        if (r.area[2] < dx || r.area[0] >= dx + frame->disp_w || r.area[3] < dy || r.area[1] >= dy + frame->disp_h)
            continue;
        u32 rel[4];
        relative_area(*frame, r, rel);
        FgPrim p{};
        p.cmd = r.cmd;
        // Hashing display-relative areas lets frames drawn at different origins match: rows 240 to
        // 479 with the origin at 240 give the same words as rows 0 to 239 with it at 0. This hash
        // continues the triangle's key, whereas the view key covers the area alone, so all
        // triangles of one area share it.
        p.hash = fg_hash(r.key, rel, 4);
        p.view_key = fg_hash(kFnvBasis, rel, 4);
        // Going back through a signed integer restores areas that start left of or above the
        // origin: 0 - 8 wraps as unsigned but becomes -8 here.
        for (int k = 0; k < 4; ++k)
            p.box[k] = cap_float(static_cast<i32>(rel[k]));
        for (int k = 0; k < 3; ++k) {
            p.id[k] = r.id[k];
            p.sx[k] = r.sx[k] - cap_float(dx);
            p.sy[k] = r.sy[k] - cap_float(dy);
            p.h[k] = r.h[k];
            p.depth[k] = r.depth[k];
        }
        std::memcpy(p.view, r.view, sizeof p.view);
        if (!fg_prims_add(&frame->prims, p)) {
            __atomic_store_n(&frame->valid, 0, __ATOMIC_RELEASE);
            return 0;
        }
        // The check keeps a raw record with an out-of-range command index from writing past the
        // map; its primitive is still added. If several records name one command, the last wins.
        if (r.cmd < static_cast<u32>(frame->count))
            frame->prim_map[r.cmd] = static_cast<i32>(frame->prims.count - 1);
    }
    return 1;
}
