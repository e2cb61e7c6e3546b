/*
 * Decides which pack entry replaces the texels that a draw samples. The draw's texel range becomes
 * a footprint of VRAM rectangles, the grid index proposes uploads near it, and an upload counts
 * once its checksum has an entry and its surviving fragments hold the whole footprint. The result
 * is 1 for one match, 0 for none, 2 when the choice is not unique and -1 for a query that cannot
 * be evaluated. The draw variant unpacks a texture page word and passes the query on.
 */
#include "hd_textures/hashes_pack_record.h"

using namespace hashes_pack;

namespace {

struct TexelRange {
    u32 lo, hi;
};

// A range whose maximum lies below its minimum wraps past texel 255.
int texel_ranges(u8 lo, u8 hi, TexelRange out[2])
{
    // For example, lo 250 and hi 5 give 250..255 and 0..5.
    if (hi < lo) {
        out[0] = {lo, 255};
        out[1] = {0, hi};
        return 2;
    }
    out[0] = {lo, hi};
    return 1;
}

// Whether the upload's fragments hold every pixel of the rectangle.
bool covers(const Upload& upload, const Rect& rect)
{
    // Whatever no fragment has cut away stays in `rest`; a fragment that lies elsewhere leaves a
    // piece unchanged.
    std::vector<Fragment> rest = {{rect.x, rect.y, rect.w, rect.h, 0, 0}};
    for (const Fragment& f : upload.fragments) {
        std::vector<Fragment> next;
        const Rect cut = {f.x, f.y, f.w, f.h};
        for (const Fragment& piece : rest)
            for (const Fragment& left : subtract_fragment(piece, cut))
                next.push_back(left);
        rest = std::move(next);
        if (rest.empty())
            return true;
    }
    return rest.empty();
}

}  // namespace

extern "C" {

int hd_texture_pack_match(const HdTexturePack* pack, const HdTextureDrawQuery* query, HdTexturePackMatch* out)
{
    if (out)
        *out = {};
    // A mode above 2 would make the shift below wrap past zero.
    if (!pack || !query || query->mode > 2 || !query->vram || query->vram_words < VRAM_WORDS)
        return -1;
    const u32 shift = 2 - query->mode;  // texels per VRAM pixel: 4, 2 or 1
    TexelRange us[2], vs[2];
    const int u_count = texel_ranges(query->u_min, query->u_max, us);
    const int v_count = texel_ranges(query->v_min, query->v_max, vs);
    std::vector<Rect> footprint;
    for (int vi = 0; vi < v_count; vi++)
        for (int ui = 0; ui < u_count; ui++) {
            // Both ends are shifted before the subtraction, so a partly sampled pixel counts: in
            // mode 0, texels 3..4 give pixels 0..1 and w = 2.
            const u32 x = query->page_x + (us[ui].lo >> shift);
            const u32 w = (us[ui].hi >> shift) - (us[ui].lo >> shift) + 1;
            const u32 y = query->page_y + vs[vi].lo;
            const u32 h = vs[vi].hi - vs[vi].lo + 1;
            for (const Rect& r : physical_rects(x, y, w, h))
                footprint.push_back(r);
        }
    const u32 palette = query->mode == 2 ? 0
                                         : hd_texture_hash_clut(query->vram, query->vram_words, query->clut_x,
                                                                query->clut_y, query->mode);
    std::vector<u64> candidates;
    upload_index_collect(*pack, footprint, &candidates);
    const EntryRecord* matched_entry = nullptr;
    const Upload* matched_upload = nullptr;
    for (u64 serial : candidates) {
        const auto found = pack->serial_map.find(serial);
        if (found == pack->serial_map.end())
            continue;
        const Upload& upload = *found->second;
        const EntryRecord* entry = find_entry(*pack, upload.checksum, palette);
        // An entry for the exact palette wins over one for any palette; mode 2 looks up second
        // number 0 only.
        if (!entry && query->mode != 2)
            entry = find_entry(*pack, upload.checksum, ANY_PALETTE);
        if (!entry)
            continue;
        bool covered = true;
        for (const Rect& r : footprint)
            if (!covers(upload, r)) {
                covered = false;
                break;
            }
        if (!covered)
            continue;
        // Tracking cuts a new upload out of the older ones, but a loaded state is checked for
        // overlap only within each upload, so two can cover one footprint.
        if (entry->ambiguous || matched_entry)
            return 2;
        matched_entry = entry;
        matched_upload = &upload;
    }
    if (!matched_entry)
        return 0;
    if (out) {
        out->first = matched_entry->first;
        out->second = matched_entry->second;
        out->path = matched_entry->path.c_str();
        out->name = matched_entry->name.c_str();
        out->upload_serial = matched_upload->serial;
        out->upload_width = matched_upload->width;
        out->upload_height = matched_upload->height;
        // Page 960 with u_min 200 in mode 1 gives 960 + 100 = 1060, which wraps to pixel 36.
        const u32 px = (query->page_x + (query->u_min >> shift)) & (VRAM_WIDTH - 1);
        const u32 py = (query->page_y + query->v_min) & (VRAM_HEIGHT - 1);
        // The footprint contains this pixel and was covered, so a fragment that holds it exists.
        for (const Fragment& f : matched_upload->fragments)
            if (f.x <= px && px < f.x + f.w && f.y <= py && py < f.y + f.h) {
                out->source_x = static_cast<u16>(px - f.x + f.source_x);
                out->source_y = static_cast<u16>(py - f.y + f.source_y);
                break;
            }
    }
    return 1;
}

int hd_texture_pack_match_draw(const HdTexturePack* pack, u16 texpage, u16 clut_x, u16 clut_y, u8 u_min, u8 u_max,
                               u8 v_min, u8 v_max, const u16* vram, u64 vram_words, HdTexturePackMatch* out)
{
    if (out)
        *out = {};
    const u8 mode = static_cast<u8>((texpage >> 7) & 3);
    if (mode == 3)
        return -1;
    HdTextureDrawQuery query = {};
    // A texpage of 0x95 gives x = 5 * 64 = 320, y = 256 and mode 1.
    query.page_x = static_cast<u16>((texpage & 0xF) * 64);
    query.page_y = static_cast<u16>(((texpage >> 4) & 1) * 256);
    query.mode = mode;
    query.u_min = u_min;
    query.u_max = u_max;
    query.v_min = v_min;
    query.v_max = v_max;
    query.clut_x = clut_x;
    query.clut_y = clut_y;
    query.vram = vram;
    query.vram_words = vram_words;
    return hd_texture_pack_match(pack, &query, out);
}
}
