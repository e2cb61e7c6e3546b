/*
 * Keeps track of which VRAM pixels still come from which upload. A new upload is checksummed, its
 * rectangle is cut out of the older uploads, and it joins the list under a fresh serial; an
 * invalidation does the cutting alone. The serial map points into the upload list, so the index is
 * rebuilt whenever uploads join or leave that list. The grid cells are filled from bounds and
 * therefore yield mere candidates, whose fragments must still be tested. Nothing here takes a
 * lock, so calls that change a pack must not run alongside others on it.
 */
#include <algorithm>
#include <cstdio>

#include "core/crc32.h"
#include "hd_textures/hashes_pack_record.h"

namespace hashes_pack {

bool rects_overlap(u32 ax, u32 ay, u32 aw, u32 ah, u32 bx, u32 by, u32 bw, u32 bh)
{
    // Edges that only touch do not count: columns 0..31 and a rectangle starting at 32 are apart.
    return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

// The pieces of a rectangle once it wraps at the right and bottom edges of VRAM, as the GPU's writes do;
// each piece keeps where it starts inside the rectangle.
std::vector<Fragment> physical_fragments(u32 x, u32 y, u32 w, u32 h)
{
    std::vector<Fragment> pieces;
    // A size of at most the whole VRAM can wrap only once in each direction, which is why four
    // pieces are enough.
    if (w < 1 || w > VRAM_WIDTH || h < 1 || h > VRAM_HEIGHT)
        return pieces;
    const u32 x0 = x & (VRAM_WIDTH - 1), y0 = y & (VRAM_HEIGHT - 1);
    // For x = 1000 and w = 40, w1 = 24 pixels lie at column 1000 and w2 = 16 at column 0, the
    // latter starting 24 pixels into the rectangle.
    const u32 w1 = std::min(w, VRAM_WIDTH - x0), h1 = std::min(h, VRAM_HEIGHT - y0);
    const u32 w2 = w - w1, h2 = h - h1;
    pieces.push_back({x0, y0, w1, h1, 0, 0});
    if (w2 > 0)
        pieces.push_back({0, y0, w2, h1, w1, 0});
    if (h2 > 0)
        pieces.push_back({x0, 0, w1, h2, 0, h1});
    if (w2 > 0 && h2 > 0)
        pieces.push_back({0, 0, w2, h2, w1, h1});
    return pieces;
}

std::vector<Rect> physical_rects(u32 x, u32 y, u32 w, u32 h)
{
    std::vector<Rect> rects;
    for (const Fragment& f : physical_fragments(x, y, w, h))
        rects.push_back({f.x, f.y, f.w, f.h});
    return rects;
}

// The parts of a fragment outside a rectangle: the bands above and below at full width, then the pieces
// left and right of the overlap.
std::vector<Fragment> subtract_fragment(const Fragment& f, const Rect& r)
{
    if (!rects_overlap(f.x, f.y, f.w, f.h, r.x, r.y, r.w, r.h))
        return {f};
    // A 10 x 10 fragment at (0, 0) less a 4 x 4 rectangle at (3, 3) has top 3 and bottom 7. It
    // leaves two bands of 10 x 3 and two side pieces of 3 x 4, 84 pixels in all. The pieces do not
    // overlap, as the side pieces span only the rows between the bands.
    const u32 top = std::max(f.y, r.y), bottom = std::min(f.y + f.h, r.y + r.h);
    const u32 left = std::max(f.x, r.x), right = std::min(f.x + f.w, r.x + r.w);
    std::vector<Fragment> pieces;
    auto piece = [&](u32 x, u32 y, u32 w, u32 h) {
        // Empty pieces are dropped, so a fragment wholly inside the rectangle yields an empty
        // list. The source offset moves with the corner, so each pixel keeps its place in the
        // uploaded image.
        if (w && h)
            pieces.push_back({x, y, w, h, f.source_x + (x - f.x), f.source_y + (y - f.y)});
    };
    piece(f.x, f.y, f.w, top - f.y);
    piece(f.x, bottom, f.w, f.y + f.h - bottom);
    piece(f.x, top, left - f.x, bottom - top);
    piece(right, top, f.x + f.w - right, bottom - top);
    return pieces;
}

void bounds_unite(Rect& bounds, const Rect& rect)
{
    // Empty bounds are replaced, not united; their zero corner would otherwise stretch the box to
    // the origin.
    if (bounds.w == 0 || bounds.h == 0) {
        bounds = rect;
        return;
    }
    const u32 x0 = std::min(bounds.x, rect.x), y0 = std::min(bounds.y, rect.y);
    const u32 x1 = std::max(bounds.x + bounds.w, rect.x + rect.w), y1 = std::max(bounds.y + bounds.h, rect.y + rect.h);
    bounds = {x0, y0, x1 - x0, y1 - y0};
}

Rect fragments_bounds(const std::vector<Fragment>& fragments)
{
    Rect bounds;
    for (const Fragment& f : fragments)
        bounds_unite(bounds, {f.x, f.y, f.w, f.h});
    return bounds;
}

namespace {

// Calls `cell(number)` for every grid cell that a rectangle touches, rows outer, columns inner.
template <typename Cell>
void for_each_cell(const Rect& r, Cell cell)
{
    // The last pixel decides the last cell: x = 0 with w = 32 stays in column 0, while w = 33
    // reaches column 1. The width and height must not be zero, or the subtraction can wrap; both
    // callers skip such rectangles.
    const u32 row_end = std::min((r.y + r.h - 1) >> 5, CELL_ROWS - 1);
    const u32 column_end = std::min((r.x + r.w - 1) >> 5, CELL_COLUMNS - 1);
    for (u32 row = r.y >> 5; row <= row_end; row++)
        for (u32 column = r.x >> 5; column <= column_end; column++)
            cell(static_cast<u16>(column + CELL_COLUMNS * row));
}

bool tracking_size_ok(int w, int h)
{
    // Only the low 16 bits count, here as in the callers: -1 becomes 65535 and is refused.
    const u32 uw = static_cast<u16>(w), uh = static_cast<u16>(h);
    return uw >= 1 && uw <= VRAM_WIDTH && uh >= 1 && uh <= VRAM_HEIGHT;
}

}  // namespace

void upload_index_add(HdTexturePack& pack, Upload& upload)
{
    if (upload.fragments.empty() || upload.bounds.w == 0 || upload.bounds.h == 0)
        return;
    // This pointer holds only as long as the upload does not move within `pack.uploads`.
    pack.serial_map[upload.serial] = &upload;
    for_each_cell(upload.bounds, [&](u16 cell) {
        pack.cells[cell].push_back(upload.serial);
        // Remembering the cells lets upload_index_remove find the right lists even after the
        // bounds have changed.
        upload.cells.push_back(cell);
    });
}

void upload_index_remove(HdTexturePack& pack, Upload& upload)
{
    for (u16 cell : upload.cells) {
        std::vector<u64>& list = pack.cells[cell];
        list.erase(std::remove(list.begin(), list.end(), upload.serial), list.end());
    }
    upload.cells.clear();
    pack.serial_map.erase(upload.serial);
}

// Empties the index but leaves the uploads and their fragments alone. The old pointers in
// serial_map are not followed, so they may already be stale.
void upload_index_clear(HdTexturePack& pack)
{
    for (std::vector<u64>& list : pack.cells)
        list.clear();
    pack.serial_map.clear();
    for (Upload& upload : pack.uploads)
        upload.cells.clear();
}

void upload_index_rebuild(HdTexturePack& pack)
{
    upload_index_clear(pack);
    pack.serial_map.max_load_factor(1.0f);
    // Computed afresh so that the box can shrink again once uploads have gone.
    pack.tracked_bounds = {};
    for (Upload& upload : pack.uploads) {
        upload_index_add(pack, upload);
        bounds_unite(pack.tracked_bounds, upload.bounds);
    }
}

void upload_index_collect(const HdTexturePack& pack, const std::vector<Rect>& rects, std::vector<u64>* serials)
{
    serials->clear();
    for (const Rect& r : rects) {
        if (r.w == 0 || r.h == 0)
            continue;
        for_each_cell(
            r, [&](u16 cell) { serials->insert(serials->end(), pack.cells[cell].begin(), pack.cells[cell].end()); });
    }
    // An upload that spans several cells was gathered once per cell. std::unique drops only
    // neighbouring repeats, hence the sort, which also puts the serials in ascending order.
    std::sort(serials->begin(), serials->end());
    serials->erase(std::unique(serials->begin(), serials->end()), serials->end());
}

}  // namespace hashes_pack

using namespace hashes_pack;

extern "C" {

u32 hd_texture_crc32_words_le(const u16* words, size_t count)
{
    if (!words || count == 0)
        return 0;
    // Low byte first whatever the host's byte order, a chunk at a time.
    u8 bytes[512];
    u32 crc = 0xFFFFFFFFu;
    while (count) {
        // One chunk holds at most 256 words, two bytes each.
        const size_t n = std::min<size_t>(count, sizeof bytes / 2);
        for (size_t i = 0; i < n; i++) {
            bytes[2 * i] = static_cast<u8>(words[i]);
            bytes[2 * i + 1] = static_cast<u8>(words[i] >> 8);
        }
        crc = crc32_update(crc, bytes, 2 * n);
        words += n;
        count -= n;
    }
    return ~crc;
}

u32 hd_texture_hash_clut(const u16* vram, u64 vram_words, u32 clut_x, u32 clut_y, u32 mode)
{
    if (!vram || vram_words < VRAM_WORDS || mode > 1)
        return 0;
    const u32 count = mode == 0 ? 16 : 256;
    const u16* row = vram + static_cast<size_t>(clut_y & (VRAM_HEIGHT - 1)) * VRAM_WIDTH;
    u16 palette[256];
    // A palette that runs past the right edge goes on at the start of the same row: clut_x 1020
    // with 16 colours reads columns 1020..1023, then 0..11.
    for (u32 i = 0; i < count; i++)
        palette[i] = row[(clut_x + i) & (VRAM_WIDTH - 1)];
    return hd_texture_crc32_words_le(palette, count);
}

void hd_texture_pack_invalidate(HdTexturePack* pack, int x, int y, int w, int h)
{
    if (!pack || !tracking_size_ok(w, h) || pack->tracked_bounds.w == 0 || pack->tracked_bounds.h == 0)
        return;
    const u32 ux = static_cast<u16>(x), uy = static_cast<u16>(y), uw = static_cast<u16>(w), uh = static_cast<u16>(h);
    const Rect& tb = pack->tracked_bounds;
    // The quick exit is only for rectangles that do not wrap, because the unwrapped coordinates of
    // the others say nothing about the part that lands on the far side.
    if (ux + uw <= VRAM_WIDTH && uy + uh <= VRAM_HEIGHT && !rects_overlap(ux, uy, uw, uh, tb.x, tb.y, tb.w, tb.h))
        return;
    const std::vector<Rect> pieces = physical_rects(ux, uy, uw, uh);
    std::vector<u64> serials;
    upload_index_collect(*pack, pieces, &serials);
    bool emptied = false;
    // The serials are a copy, so the cell lists can change during the loop.
    for (u64 serial : serials) {
        const auto found = pack->serial_map.find(serial);
        if (found == pack->serial_map.end())
            continue;
        Upload& upload = *found->second;
        // Each piece cuts what the pieces before it have left, with the bounds already brought up
        // to date.
        for (const Rect& piece : pieces) {
            const Rect& b = upload.bounds;
            if (!rects_overlap(b.x, b.y, b.w, b.h, piece.x, piece.y, piece.w, piece.h))
                continue;
            std::vector<Fragment> kept;
            for (const Fragment& f : upload.fragments) {
                if (!rects_overlap(f.x, f.y, f.w, f.h, piece.x, piece.y, piece.w, piece.h)) {
                    kept.push_back(f);
                    continue;
                }
                for (const Fragment& rest : subtract_fragment(f, piece))
                    kept.push_back(rest);
            }
            upload.fragments = std::move(kept);
            if (upload.fragments.empty()) {
                upload.bounds = {};
                // The emptied upload leaves the index now but stays in the vector until the loop
                // ends. Erasing it here would shift the later uploads under the pointers in
                // serial_map.
                upload_index_remove(*pack, upload);
                emptied = true;
                break;
            }
            upload.bounds = fragments_bounds(upload.fragments);
            // Smaller bounds may touch fewer cells, so the upload is taken out of its old ones and
            // entered again.
            upload_index_remove(*pack, upload);
            upload_index_add(*pack, upload);
        }
    }
    // If no upload was emptied, the vector has not moved and the pointers still hold.
    // `tracked_bounds` may then be larger than needed, which costs the quick exit some hits but no
    // correctness.
    if (!emptied)
        return;
    pack->uploads.erase(
        std::remove_if(pack->uploads.begin(), pack->uploads.end(), [](const Upload& u) { return u.fragments.empty(); }),
        pack->uploads.end());
    upload_index_rebuild(*pack);
}

int hd_texture_pack_track_upload(HdTexturePack* pack, int x, int y, int w, int h, const u16* words, u64 word_count,
                                 u32* out_checksum)
{
    if (out_checksum)
        *out_checksum = 0;
    if (!pack || !words || !tracking_size_ok(w, h))
        return 0;
    const u32 ux = static_cast<u16>(x), uy = static_cast<u16>(y), uw = static_cast<u16>(w), uh = static_cast<u16>(h);
    // Surplus words are ignored; too few would make the checksum read past the end.
    if (word_count < static_cast<u64>(uw) * uh)
        return 0;
    const u32 checksum = hd_texture_crc32_words_le(words, static_cast<size_t>(uw) * uh);
    // This must come before the new upload is added, or it would cut away the new upload's own
    // pixels.
    hd_texture_pack_invalidate(pack, static_cast<int>(ux), static_cast<int>(uy), static_cast<int>(uw),
                               static_cast<int>(uh));
    Upload upload;
    upload.serial = pack->next_upload_serial++;
    upload.checksum = checksum;
    upload.width = static_cast<u16>(uw);
    upload.height = static_cast<u16>(uh);
    upload.fragments = physical_fragments(ux, uy, uw, uh);
    upload.bounds = fragments_bounds(upload.fragments);
    bounds_unite(pack->tracked_bounds, upload.bounds);
    pack->uploads.push_back(std::move(upload));
    // The push_back may have moved every upload, so all pointers are taken anew.
    upload_index_rebuild(*pack);
    if (out_checksum)
        *out_checksum = checksum;
    return 1;
}

void hd_texture_pack_reset_tracking(HdTexturePack* pack)
{
    if (!pack)
        return;
    pack->uploads.clear();
    upload_index_clear(*pack);
    pack->tracked_bounds = {};
}

u64 hd_texture_pack_tracking_upload_count(const HdTexturePack* pack) { return pack ? pack->uploads.size() : 0; }

int hd_texture_pack_debug_uploads_at(const HdTexturePack* pack, int x, int y, char* text, size_t size)
{
    if (!text || size == 0)
        return 0;
    text[0] = 0;
    if (!pack)
        return 0;
    // A negative coordinate becomes a huge one and hits nothing; coordinates do not wrap here.
    const u32 px = static_cast<u32>(x), py = static_cast<u32>(y);
    int written = 0;
    size_t used = 0;
    // Newest first, one object for each upload that still holds the pixel, separated by commas
    // without enclosing brackets.
    for (auto it = pack->uploads.rbegin(); it != pack->uploads.rend(); ++it) {
        const Upload& upload = *it;
        const Fragment* hit = nullptr;
        for (const Fragment& f : upload.fragments)
            if (f.x <= px && px < f.x + f.w && f.y <= py && py < f.y + f.h) {
                hit = &f;
                break;
            }
        if (!hit)
            continue;
        const int n = std::snprintf(
            text + used, size - used,
            "%s{\"serial\":%llu,\"hash\":\"%08x\",\"w\":%u,\"h\":%u,\"rect\":[%u,%u,%u,%u],\"src\":[%u,%u],\"in_pack\":%d}",
            written ? "," : "", static_cast<unsigned long long>(upload.serial), upload.checksum,
            static_cast<unsigned>(upload.width), static_cast<unsigned>(upload.height), hit->x, hit->y, hit->w, hit->h,
            hit->source_x, hit->source_y, hd_texture_pack_has_texture(pack, upload.checksum));
        // snprintf returns the length the object needs without its terminator, so a length equal
        // to the room left is already too long.
        if (n < 0 || static_cast<size_t>(n) >= size - used)
            break;
        used += static_cast<size_t>(n);
        written++;
    }
    return written;
}
}
