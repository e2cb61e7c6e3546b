/*
 * Finds the pack images that replace what a draw samples from VRAM. match_parts turns the query
 * into a VRAM rectangle, tries the match cache, then gathers candidates from tracked uploads and
 * from page rectangles hashed in place; place checks the palette and clips each one to the draw.
 * Duplicates are merged, one result code is chosen, and the sorted parts are cached and copied
 * out. Neither cache key reflects the contents of VRAM, so both caches must be emptied whenever
 * VRAM, the tracked uploads or the pack's entries change.
 */
#include <algorithm>

#include "hd_textures/folder_pack_record.h"

namespace folder_pack {

namespace {

constexpr u64 k_match_vram_words = 1024 * 512;
constexpr u64 k_max_candidates = 4096;
constexpr u64 k_max_page_groups = 4096;
// A whole mode 0 page is 64 x 256 words, or 32768 bytes, so 128 uncached pages just fit.
constexpr u64 k_max_hashed_bytes = 4194304;  // 4 MiB of VRAM hashed in one search
// Limits parts before duplicates are merged; k_max_parts applies afterwards.
constexpr size_t k_max_collected = 256;
// Also the size of the array in folder_texture_pack_match_draw, so that call never runs short of
// capacity.
constexpr size_t k_max_parts = 64;

// State of one search. over_budget is sticky and turns the whole result into -1, so a partial set
// of parts is never delivered.
struct Search {
    FolderTexturePack& pack;
    const HdTextureDrawQuery& q;
    Rect draw;
    u32 texels;  // per VRAM word
    u64 candidates = 0;
    bool over_budget = false;
    std::vector<FolderTextureMatch> parts;
};

// Whether the palette the draw uses hashes to the key's: the words from the CLUT's entry 0 up to the
// key's last index, or to the VRAM edge for a key of the whole palette.
bool palette_matches(const Search& s, const FolderTextureKey& key)
{
    if (s.q.mode == 2)
        return key.palette_hash == 0;
    const u32 first = key.palette_first, last = key.palette_last, size = s.q.mode == 0 ? 16 : 256;
    const u32 clut_x = s.q.clut_x, clut_y = s.q.clut_y;
    // An impossible range or CLUT position means no match, not an error. These checks also keep
    // the read below inside VRAM.
    if (last < first || last >= size || clut_x > 1023 || clut_x % 16 || clut_y > 511)
        return false;
    u32 n;
    if (first == 0 && last == size - 1) {
        // Clipped as in record_usage: at clut_x 1008 a 256-entry palette hashes 16 words, so names
        // dumped there still match.
        n = std::min(size, 1024 - clut_x);
    } else {
        if (clut_x + last > 1023)
            return false;
        // A count of words from entry 0, as dump_record does for a reduced range: first 2 and last
        // 5 hash entries 0 to 3.
        n = last - first + 1;
    }
    return folder_texture_hash_words_le(s.q.vram + static_cast<size_t>(clut_y) * 1024 + clut_x, n) == key.palette_hash;
}

// One candidate entry whose image begins at texel (ou, ov) of the page, clipped to the VRAM area `clip`
// whose data it stands for.
void place(Search& s, u64 position, i32 ou, i32 ov, const Rect& clip)
{
    if (s.parts.size() >= k_max_collected) {
        s.over_budget = true;
        return;
    }
    const Entry& entry = s.pack.entries[position];
    const FolderTextureKey& key = entry.key;
    if (!palette_matches(s, key))
        return;
    // Signed arithmetic is needed because an image may begin left of or above the page. In mode 0,
    // an upload at x 32 seen from a page at x 64 has ou = 4 * (32 - 64) = -128.
    const i32 t = static_cast<i32>(s.texels);
    const i32 page_x = s.q.page_x, page_y = s.q.page_y;
    // The target is the overlap of three spans in page texels: the clip area, the image and the
    // draw. u_max and v_max are inclusive, hence the + 1. For ou -128, width 256, a 64-word clip
    // at x 32 and a draw over 0 to 255, it runs from 0 to 128.
    const i32 left = std::max({(static_cast<i32>(clip.x) - page_x) * t, ou, static_cast<i32>(s.q.u_min)});
    const i32 right = std::min(
        {(static_cast<i32>(clip.x + clip.w) - page_x) * t, ou + key.region_width, static_cast<i32>(s.q.u_max) + 1});
    const i32 top = std::max({static_cast<i32>(clip.y) - page_y, ov, static_cast<i32>(s.q.v_min)});
    const i32 bottom =
        std::min({static_cast<i32>(clip.y + clip.h) - page_y, ov + key.region_height, static_cast<i32>(s.q.v_max) + 1});
    if (left >= right || top >= bottom)
        return;
    FolderTextureMatch part = {};
    part.key = key;
    // Handles are positions plus one, so 0 is never a handle; match_parts subtracts one to get
    // back to the entry.
    part.handle = position + 1;
    // Borrowed from the entry and also kept in the match cache, so it must not outlive the pack's
    // entries.
    part.path = entry.path.c_str();
    part.source_x = ou;
    part.source_y = ov;
    part.source_width = key.region_width;
    part.source_height = key.region_height;
    part.target_x = left;
    part.target_y = top;
    part.target_width = static_cast<u16>(right - left);
    part.target_height = static_cast<u16>(bottom - top);
    s.parts.push_back(part);
}

// Counts each entry tried, matching or not, to bound the work when many keys share one hash.
bool count_candidate(Search& s)
{
    if (++s.candidates > k_max_candidates) {
        s.over_budget = true;
        return false;
    }
    return true;
}

// Tracked uploads under the draw whose snapshot hashes to an upload key.
void upload_candidates(Search& s)
{
    const auto& index = s.pack.upload_index[s.q.mode];
    for (const Upload& upload : s.pack.uploads) {
        if (s.over_budget)
            return;
        if (!overlap(upload.rect, s.draw))
            continue;
        Source& source = *upload.source;
        source.used = true;
        const auto found = index.find(source.hash);
        if (found == index.end())
            continue;
        for (u64 position : found->second) {
            if (!count_candidate(s))
                return;
            const FolderTextureKey& key = s.pack.entries[position].key;
            // Equal hashes are not enough: the key's offsets make sense only for an upload of the
            // same width and height.
            if (key.width != source.rect.w || key.height != source.rect.h)
                continue;
            // Key x and region_width are texels and become words here; valid_key demands multiples
            // of the texels per word, so nothing is lost.
            const Rect region = {source.rect.x + key.x / s.texels, source.rect.y + key.y, key.region_width / s.texels,
                                 key.region_height};
            if (!overlap(region, s.draw))
                continue;
            // The origin comes from the source's full rectangle, while the clip is upload.rect,
            // the area still tracked. In mode 0, a source at x 96, page x 64 and key x 16 give ou
            // = 16 + 4 * 32 = 144.
            const i32 ou = key.x + static_cast<i32>(s.texels) * (static_cast<i32>(source.rect.x) - s.q.page_x);
            const i32 ov = static_cast<i32>(source.rect.y) + key.y - s.q.page_y;
            place(s, position, ou, ov, upload.rect);
            if (s.over_budget)
                return;
        }
    }
}

// Texture-page keys whose rectangle of the page, hashed in VRAM as it is now, equals their hash.
void page_candidates(Search& s)
{
    FolderTexturePack& pack = s.pack;
    u64 groups = 0, hashed = 0;
    // Keys with the same rectangle share a group, so VRAM is hashed once for all of them.
    for (const auto& [rect_key, group] : pack.page_index[s.q.mode]) {
        const Rect r = {s.q.page_x + group.x / s.texels, s.q.page_y + group.y, group.region_width / s.texels,
                        group.region_height};
        if (!overlap(r, s.draw))
            continue;
        const RectHash* cached = nullptr;
        for (const RectHash& c : pack.rect_hash_cache)
            if (c.vram == s.q.vram && c.x == r.x && c.y == r.y && c.w == r.w && c.h == r.h) {
                cached = &c;
                break;
            }
        // Cached rectangles add nothing to the byte budget but still count as groups. Both limits
        // are tested before the hashing, not after.
        if (!cached)
            hashed += u64{r.w} * r.h * 2;
        if (++groups > k_max_page_groups || hashed > k_max_hashed_bytes) {
            s.over_budget = true;
            return;
        }
        u64 hash;
        if (cached) {
            hash = cached->hash;
        } else {
            hash = folder_texture_hash_rect(s.q.vram, s.q.vram_words, r.x, r.y, r.w, r.h);
            // Zero entries turns the cache off; when full, it drops its oldest hash.
            if (pack.hash_cache_entries > 0) {
                if (pack.rect_hash_cache.size() >= pack.hash_cache_entries)
                    pack.rect_hash_cache.erase(pack.rect_hash_cache.begin());
                pack.rect_hash_cache.push_back({r.x, r.y, r.w, r.h, hash, s.q.vram});
            }
        }
        const auto found = group.entries.find(hash);
        if (found == group.entries.end())
            continue;
        for (u64 position : found->second) {
            if (!count_candidate(s))
                return;
            // Page keys are already relative to the page, so their x and y serve directly as the
            // image's origin.
            place(s, position, static_cast<i32>(group.x), static_cast<i32>(group.y), r);
            if (s.over_budget)
                return;
        }
    }
}

// Leaves out semi_transparent, handle and path, so the plain and ST images of one texture count as
// the same part and match_parts can choose between them.
bool same_part(const FolderTextureMatch& a, const FolderTextureMatch& b)
{
    return a.key.page == b.key.page && a.key.mode == b.key.mode && a.key.texture_hash == b.key.texture_hash &&
           a.key.palette_hash == b.key.palette_hash && a.key.palette_first == b.key.palette_first &&
           a.key.palette_last == b.key.palette_last && a.source_x == b.source_x && a.source_y == b.source_y &&
           a.source_width == b.source_width && a.source_height == b.source_height && a.target_x == b.target_x &&
           a.target_y == b.target_y && a.target_width == b.target_width && a.target_height == b.target_height;
}

// Later parts are drawn over earlier ones: pages first, then the larger images, so smaller ones end on top.
bool drawn_before(const FolderTextureMatch& a, const FolderTextureMatch& b)
{
    // The later tests make the order independent of how candidates were found. A 256 x 256 image
    // comes before a 64 x 64 one of the same kind.
    if (a.key.page != b.key.page)
        return a.key.page > b.key.page;
    const u32 area_a = u32{a.source_width} * a.source_height, area_b = u32{b.source_width} * b.source_height;
    if (area_a != area_b)
        return area_a > area_b;
    if (a.handle != b.handle)
        return a.handle < b.handle;
    if (a.target_y != b.target_y)
        return a.target_y < b.target_y;
    return a.target_x < b.target_x;
}

// The vram pointer is compared, not the words behind it. The blend flag is part of the key because
// it decides which duplicate is kept.
bool cache_hit(const MatchCache& m, const HdTextureDrawQuery& q, bool semi)
{
    return m.semi_transparent == semi && m.vram == q.vram && m.page_x == q.page_x && m.page_y == q.page_y &&
           m.mode == q.mode && m.clut_x == q.clut_x && m.clut_y == q.clut_y && m.u_min == q.u_min &&
           m.u_max == q.u_max && m.v_min == q.v_min && m.v_max == q.v_max;
}

int deliver(const std::vector<FolderTextureMatch>& parts, int result, FolderTextureMatch* out, u64 capacity, u64* count)
{
    // Too little room gives -1 and leaves out and count untouched. Results other than 1 carry no
    // parts, so they pass even with capacity 0.
    if (capacity < parts.size())
        return -1;
    std::copy(parts.begin(), parts.end(), out);
    *count = parts.size();
    return result;
}

int match_parts(FolderTexturePack& pack, const HdTextureDrawQuery& q, bool semi, FolderTextureMatch* out, u64 capacity,
                u64* count)
{
    Rect draw;
    // An unusable query is simply unmatched and is not cached.
    if (!query_rect(&q, &draw))
        return 0;
    for (const MatchCache& m : pack.match_cache)
        if (cache_hit(m, q, semi))
            return deliver(m.parts, m.result, out, capacity, count);

    Search s{pack, q, draw, q.mode == 0 ? 4u : q.mode == 1 ? 2u : 1u, 0, false, {}};
    upload_candidates(s);
    if (!s.over_budget)
        page_candidates(s);
    if (s.over_budget && !pack.budget_note_given) {
        note(pack, "page candidate geometry/hash budget exceeded");
        pack.budget_note_given = true;
    }
    std::vector<FolderTextureMatch> kept;
    // The first of several equal parts is kept unless a later one fits the draw's blending and the
    // kept one does not. With semi set, an ST image thus replaces a plain one wherever it appears.
    for (const FolderTextureMatch& part : s.parts) {
        auto same =
            std::find_if(kept.begin(), kept.end(), [&](const FolderTextureMatch& k) { return same_part(k, part); });
        if (same == kept.end())
            kept.push_back(part);
        else if ((part.key.semi_transparent != 0) == semi && (same->key.semi_transparent != 0) != semi)
            *same = part;
    }
    int result = 1;
    // The order of tests matters: an exceeded budget hides ambiguity, and ambiguity in any single
    // part spoils the whole set.
    if (s.over_budget || kept.size() > k_max_parts)
        result = -1;
    else if (std::any_of(kept.begin(), kept.end(),
                         [&](const FolderTextureMatch& p) { return pack.entries[p.handle - 1].ambiguous; }))
        result = 2;
    else if (kept.empty())
        result = 0;
    if (result != 1)
        kept.clear();
    std::stable_sort(kept.begin(), kept.end(), drawn_before);

    MatchCache entry;
    entry.page_x = q.page_x;
    entry.page_y = q.page_y;
    entry.mode = q.mode;
    entry.u_min = q.u_min;
    entry.u_max = q.u_max;
    entry.v_min = q.v_min;
    entry.v_max = q.v_max;
    entry.clut_x = q.clut_x;
    entry.clut_y = q.clut_y;
    entry.vram = q.vram;
    entry.vram_words = q.vram_words;
    entry.semi_transparent = semi;
    entry.result = result;
    // Failures and misses are cached too, so repeating the same draw does not repeat the search.
    entry.parts = kept;
    if (pack.match_cache.size() >= MAX_MATCH_CACHE)
        pack.match_cache.erase(pack.match_cache.begin());
    pack.match_cache.push_back(std::move(entry));
    return deliver(kept, result, out, capacity, count);
}

}  // namespace

// Shared by matching and dumping, so both accept the same draws. The result is in VRAM words and
// lies wholly inside one page.
bool query_rect(const HdTextureDrawQuery* q, Rect* out)
{
    if (!q || !q->vram || q->vram_words < k_match_vram_words || q->mode > 2 || q->u_min > q->u_max ||
        q->v_min > q->v_max)
        return false;
    const u32 page_width = q->mode == 0 ? 64 : q->mode == 1 ? 128 : 256;
    // Pages may not wrap past the right edge: in mode 2 page_x 768 is the last accepted, since 832
    // + 256 exceeds 1024.
    if (q->page_x % 64 || q->page_x >= 1024 || (q->page_y != 0 && q->page_y != 256) || q->page_x + page_width > 1024)
        return false;
    // Shifts texels to words by 2, 1 or 0. In mode 0, u 5 to 10 touches words 1 and 2, so the
    // width is 2 - 1 + 1 = 2.
    const u32 s = 2 - q->mode;
    *out = {q->page_x + (u32{q->u_min} >> s), q->page_y + u32{q->v_min},
            (u32{q->u_max} >> s) - (u32{q->u_min} >> s) + 1, u32{q->v_max} - q->v_min + 1};
    return true;
}

}  // namespace folder_pack

extern "C" {

// Returns 1 with parts, 0 for no match, 2 for an ambiguous one and -1 on failure. Once count is
// non-null it is zeroed first, so it is valid on every path.
int folder_texture_pack_match_parts(FolderTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                    FolderTextureMatch* parts, u64 capacity, u64* count)
{
    if (!count)
        return -1;
    *count = 0;
    if (!pack || !query || (!parts && capacity))
        return -1;
    try {
        return folder_pack::match_parts(*pack, *query, semi_transparent != 0, parts, capacity, count);
    } catch (...) {
        *count = 0;
        return -1;
    }
}

int folder_texture_pack_match_draw(FolderTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                   FolderTextureMatch* out)
{
    if (!out)
        return -1;
    *out = {};
    if (!pack || !query)
        return -1;
    FolderTextureMatch parts[64];
    u64 count = 0;
    const int result = folder_texture_pack_match_parts(pack, query, semi_transparent, parts, 64, &count);
    if (result != 1)
        return result;
    const FolderTextureMatch* whole = nullptr;
    int covering = 0;
    for (u64 i = 0; i < count; i++) {
        const FolderTextureMatch& p = parts[i];
        // Parts are clipped to the draw, so one passes only when it fills the draw exactly.
        // Smaller parts are ignored, and a draw needing several images gives 0.
        if (p.target_x <= query->u_min && p.target_y <= query->v_min && query->u_max < p.target_x + p.target_width &&
            query->v_max < p.target_y + p.target_height) {
            whole = &p;
            covering++;
        }
    }
    if (covering == 0)
        return 0;
    // Two images that both fill the draw leave no single answer, so this reports ambiguity even
    // though match_parts could layer them.
    if (covering > 1)
        return 2;
    *out = *whole;
    return 1;
}

int folder_texture_pack_match(FolderTexturePack* pack, const HdTextureDrawQuery* query, FolderTextureMatch* out)
{
    return folder_texture_pack_match_draw(pack, query, 0, out);
}
}
