/*
 * Tracks which VRAM rectangles still hold the words captured in a snapshot, so that draws can be
 * tied to the upload they sample. A write first passes through the invalidation path, which cuts
 * or drops the records under it; an upload is then captured from VRAM as a new source. A copy
 * within VRAM is bracketed by a begin call before the words move and an end call after. Upload
 * records and page sources share ownership of sources with the pack's queue, and a source that
 * neither holds is finalized and freed by retire_unused. The pack's snapshot byte count must
 * change together with that queue.
 */
#include <algorithm>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "hd_textures/folder_pack_record.h"

namespace folder_pack {

namespace {

constexpr u64 k_tracking_vram_words = 1024 * 512;
constexpr size_t k_split_headroom = 8188;  // a record cut in four must still fit under 8,192

// The amount given back when a source leaves the queue; it must equal the bytes capture_source
// added for the same rectangle.
u64 pixel_bytes(const Source& source) { return u64{source.rect.w} * source.rect.h * 2; }

// The width in VRAM words of a page 256 texels wide: 4-bit texels sit four to a word (64), 8-bit
// two to a word (128), 16-bit one to a word (256).
u32 page_words(u8 mode) { return mode == 0 ? 64 : mode == 1 ? 128 : 256; }

// The palette's single row, clipped at VRAM's right edge: 256 entries from x 800 leave 224. From x
// 1024 on the width is 0, and no part inside VRAM overlaps it.
Rect clut_row(u8 mode, u16 clut_x, u16 clut_y)
{
    const u32 size = mode == 0 ? 16 : 256;
    return {clut_x, clut_y, std::min<u32>(size, clut_x < 1024 ? 1024 - clut_x : 0), 1};
}

// Leaves the queue's own reference alone: the caller still has to pop the source and give back its
// bytes.
void drop_references(FolderTexturePack& pack, const Source* source)
{
    pack.uploads.erase(std::remove_if(pack.uploads.begin(), pack.uploads.end(),
                                      [&](const Upload& u) { return u.source.get() == source; }),
                       pack.uploads.end());
    pack.page_sources.erase(std::remove_if(pack.page_sources.begin(), pack.page_sources.end(),
                                           [&](const PageSource& p) { return p.source.get() == source; }),
                            pack.page_sources.end());
}

// The parts of a write once it wraps at VRAM's right and bottom edges, in the order A, B, C, D; empty
// parts are left out.
std::vector<Rect> wrapped_parts(u32 x, u32 y, u32 w, u32 h)
{
    // Expects at most 1024 by 512, so that one wrap is enough. With x 1000 and w 48, part A takes
    // 24 words from x 1000 and part B the other 24 from x 0.
    const u32 x0 = x & 1023, y0 = y & 511;
    const u32 w0 = std::min(w, 1024 - x0), h0 = std::min(h, 512 - y0);
    std::vector<Rect> parts;
    for (const Rect& r :
         {Rect{x0, y0, w0, h0}, Rect{0, y0, w - w0, h0}, Rect{x0, 0, w0, h - h0}, Rect{0, 0, w - w0, h - h0}})
        if (r.w && r.h)
            parts.push_back(r);
    return parts;
}

bool page_source_touched(const PageSource& page, const Rect& part)
{
    if (overlap(page.source->rect, part))
        return true;
    // A write over a palette that a recorded draw used also ends the page source, even when the
    // page's own words are untouched. 16-bit draws have no palette to check.
    for (const Observation& o : page.source->observations)
        if (o.mode <= 1 && overlap(clut_row(o.mode, o.clut_x, o.clut_y), part))
            return true;
    return false;
}

bool match_entry_touched(const MatchCache& m, const Rect& part)
{
    // Tests the whole page, not just the u and v range the draw sampled, so an entry may be
    // dropped needlessly but does not outlive a change under it.
    if (overlap({m.page_x, m.page_y, page_words(m.mode), 256}, part))
        return true;
    return m.mode <= 1 && overlap(clut_row(m.mode, m.clut_x, m.clut_y), part);
}

// Whether a write over the part can change anything tracked or cached.
bool anything_under(const FolderTexturePack& pack, const Rect& part)
{
    for (const Upload& u : pack.uploads)
        if (overlap(u.rect, part))
            return true;
    for (const PageSource& p : pack.page_sources)
        if (page_source_touched(p, part))
            return true;
    for (const RectHash& r : pack.rect_hash_cache)
        if (overlap({r.x, r.y, r.w, r.h}, part))
            return true;
    for (const MatchCache& m : pack.match_cache)
        if (match_entry_touched(m, part))
            return true;
    return false;
}

// Cuts the upload records under one part of a write; true when any record changed.
bool cut_uploads(FolderTexturePack& pack, const Rect& part)
{
    // Leaves before the list is rebuilt when nothing overlaps; past this point the records are
    // moved out one by one.
    if (std::none_of(pack.uploads.begin(), pack.uploads.end(), [&](const Upload& u) { return overlap(u.rect, part); }))
        return false;
    bool changed = false;
    std::vector<Upload> kept;
    // One record cut into four pieces makes the list longer by three, which covers the common case
    // without a second allocation.
    kept.reserve(pack.uploads.size() + 3);
    for (Upload& u : pack.uploads) {
        if (!overlap(u.rect, part)) {
            // Earlier cuts may have filled the list, so even an untouched record can lose its
            // place. That only ends its tracking, but it counts as a change because its source may
            // now be unheld.
            if (kept.size() < MAX_UPLOADS)
                kept.push_back(std::move(u));
            else
                changed = true;
            continue;
        }
        changed = true;
        // The record goes whole when it was cut too often, when nothing of it is left, or when
        // four more pieces might not fit: at 8188 kept they end at exactly 8192, at 8189 they
        // could pass it.
        if (u.splits >= pack.config.max_vram_write_splits || contains(part, u.rect) || kept.size() > k_split_headroom)
            continue;
        const Rect& r = u.rect;
        // The overlap's corners. They lie within the record, so none of the unsigned subtractions
        // below can wrap.
        const u32 ox0 = std::max(r.x, part.x), oy0 = std::max(r.y, part.y);
        const u32 ox1 = std::min(r.x + r.w, part.x + part.w), oy1 = std::min(r.y + r.h, part.y + part.h);
        // Full-width bands above and below the overlap, then the pieces left and right of it. A
        // 64x64 record at 0,0 cut by 32x16 at 16,16 leaves 64x16 at 0,0, 64x32 at 0,32, 16x16 at
        // 0,16 and 16x16 at 48,16. The pieces share one source.
        for (const Rect& piece : {Rect{r.x, r.y, r.w, oy0 - r.y}, Rect{r.x, oy1, r.w, r.y + r.h - oy1},
                                  Rect{r.x, oy0, ox0 - r.x, oy1 - oy0}, Rect{ox1, oy0, r.x + r.w - ox1, oy1 - oy0}})
            if (piece.w && piece.h)
                kept.push_back({u.source, piece, u.splits + 1});
    }
    pack.uploads = std::move(kept);
    return changed;
}

void invalidate_parts(FolderTexturePack& pack, const std::vector<Rect>& parts)
{
    // Set only for upload records and page sources, as the two caches cleared below hold no
    // reference to a source.
    bool changed = false;
    for (const Rect& part : parts) {
        changed |= cut_uploads(pack, part);
        const size_t pages = pack.page_sources.size();
        pack.page_sources.erase(std::remove_if(pack.page_sources.begin(), pack.page_sources.end(),
                                               [&](const PageSource& p) { return page_source_touched(p, part); }),
                                pack.page_sources.end());
        changed |= pack.page_sources.size() != pages;
        pack.rect_hash_cache.erase(std::remove_if(pack.rect_hash_cache.begin(), pack.rect_hash_cache.end(),
                                                  [&](const RectHash& r) {
                                                      return overlap({r.x, r.y, r.w, r.h}, part);
                                                  }),
                                   pack.rect_hash_cache.end());
        pack.match_cache.erase(std::remove_if(pack.match_cache.begin(), pack.match_cache.end(),
                                              [&](const MatchCache& m) { return match_entry_touched(m, part); }),
                               pack.match_cache.end());
    }
    // Runs once after the last part, when the surviving records show which sources are still held.
    if (changed)
        retire_unused(pack);
}

bool vram_usable(const u16* vram, u64 vram_words) { return vram && vram_words >= k_tracking_vram_words; }

}  // namespace

std::shared_ptr<Source> capture_source(FolderTexturePack& pack, const Rect& rect, const u16* vram, bool texpage)
{
    // Checked before anything is evicted: the loop below would otherwise retire one snapshot after
    // another and still find no room.
    const u64 bytes = u64{rect.w} * rect.h * 2;
    if (bytes > pack.snapshot_budget) {
        pack.tracking_error = "upload snapshot exceeds bounded authoring budget";
        return nullptr;
    }
    for (;;) {
        // The upload list is part of the test because callers append a record right after a
        // capture. Each turn that finds no room retires one source, so the loop ends.
        if (pack.snapshot_bytes + bytes <= pack.snapshot_budget && pack.sources.size() < MAX_SOURCES &&
            pack.uploads.size() < MAX_UPLOADS) {
            auto source = std::make_shared<Source>();
            source->rect = rect;
            source->owner = &pack;
            source->texpage = texpage;
            source->pixels.resize(static_cast<size_t>(rect.w) * rect.h);
            // VRAM rows are 1024 words apart while the snapshot's rows are packed. The rectangle
            // is not checked here and must lie inside VRAM.
            for (u32 row = 0; row < rect.h; row++)
                std::copy_n(vram + static_cast<size_t>(rect.y + row) * 1024 + rect.x, rect.w,
                            source->pixels.begin() + static_cast<ptrdiff_t>(row) * rect.w);
            source->hash = folder_texture_hash_words_le(source->pixels.data(), source->pixels.size());
            // Added at the back, since eviction takes the front as the oldest. The caller must put
            // the result in an upload record or page source, or the next retire_unused frees it.
            pack.sources.push_back(source);
            pack.snapshot_bytes += bytes;
            return source;
        }
        if (pack.sources.empty())
            return nullptr;
        // The oldest snapshot makes room; the areas it covered stop being tracked.
        std::shared_ptr<Source> oldest = pack.sources.front();
        // Finalized while still tracked: on failure the source stays queued with its bytes
        // counted, and the capture is given up.
        if (!finalize_source(pack, *oldest))
            return nullptr;
        drop_references(pack, oldest.get());
        pack.snapshot_bytes -= pixel_bytes(*oldest);
        pack.sources.pop_front();
        pack.match_cache.clear();
    }
}

void retire_unused(FolderTexturePack& pack)
{
    // Plain pointers are enough here, because the queue keeps the sources alive while the set is
    // in use.
    std::unordered_set<const Source*> held;
    for (const Upload& u : pack.uploads)
        held.insert(u.source.get());
    for (const PageSource& p : pack.page_sources)
        held.insert(p.source.get());
    for (auto it = pack.sources.begin(); it != pack.sources.end();) {
        if (held.count(it->get())) {
            ++it;
            continue;
        }
        // A source that cannot be finalized stays queued and counted, and is tried again on the
        // next call. An error message already present is not overwritten.
        if (!finalize_source(pack, **it)) {
            if (pack.tracking_error.empty())
                pack.tracking_error = "texture dump could not be finalized";
            ++it;
            continue;
        }
        pack.snapshot_bytes -= pixel_bytes(**it);
        it = pack.sources.erase(it);
    }
}

}  // namespace folder_pack

extern "C" {

void folder_texture_pack_invalidate(FolderTexturePack* pack, u32 x, u32 y, u32 w, u32 h)
{
    // Sizes are taken as 16 bits, so 0x10000 becomes 0 and the call does nothing. The position is
    // wrapped later, when the parts are made.
    w &= 0xFFFF;
    h &= 0xFFFF;
    if (!pack || !w || !h)
        return;
    // A write larger than VRAM cannot be described by a single wrap, so tracking starts afresh
    // instead.
    if (w > 1024 || h > 512) {
        folder_texture_pack_reset_tracking(pack);
        return;
    }
    try {
        const std::vector<folder_pack::Rect> parts = folder_pack::wrapped_parts(x, y, w, h);
        // A write that touches nothing tracked or cached leaves the revision as it was.
        if (std::none_of(parts.begin(), parts.end(),
                         [&](const folder_pack::Rect& part) { return folder_pack::anything_under(*pack, part); }))
            return;
        // Raised before the cuts, so the new revision stands even if they run out of memory
        // halfway.
        pack->revision++;
        folder_pack::invalidate_parts(*pack, parts);
    } catch (const std::bad_alloc&) {
        // A cut that stopped midway may have moved records out of the list or left stale ones in
        // it. Forgetting everything loses matches but claims nothing untrue; the sources stay
        // queued until a later retirement or reset.
        pack->uploads.clear();
        pack->page_sources.clear();
        pack->rect_hash_cache.clear();
        pack->match_cache.clear();
    }
}

int folder_texture_pack_track_upload(FolderTexturePack* pack, u32 x, u32 y, u32 w, u32 h, const u16* vram,
                                     u64 vram_words)
{
    if (!pack)
        return 0;
    // Done before the checks below, so an upload that cannot be tracked still ends the tracking of
    // what it overwrote. VRAM must already hold the new words, as the capture reads them from
    // there.
    folder_texture_pack_invalidate(pack, x, y, w, h);
    x &= 0xFFFF;
    y &= 0xFFFF;
    w &= 0xFFFF;
    h &= 0xFFFF;
    // Uploads that wrap are not tracked: x 1000 with w 48 is invalidated and nothing more.
    if (!folder_pack::vram_usable(vram, vram_words) || !w || !h || x + w > 1024 || y + h > 512)
        return 0;
    try {
        folder_pack::Rect rect = {x, y, w, h};
        if (!pack->uploads.empty()) {
            const folder_pack::Upload& last = pack->uploads.back();
            const folder_pack::Rect s = last.source->rect;
            const FolderTexturePackConfig& c = pack->config;
            // Only a strip starting exactly where the last snapshot ends joins it. The limit
            // applies to the new strip's width, not the total: 16-word strips at x 320, 336 and
            // 352 grow into one 48-word snapshot.
            const bool across = s.h == h && s.y == y && w <= c.max_vram_write_coalesce_width && s.x + s.w == x;
            const bool down = s.w == w && s.x == x && h <= c.max_vram_write_coalesce_height && s.y + s.h == y;
            // No splits means the last snapshot is still whole in VRAM, so the joined rectangle
            // can be read again from there.
            if (last.splits == 0 && !last.source->used && (across || down)) {
                // A run of strips becomes one snapshot of the whole, hashed as the whole.
                if (s.w && s.h) {
                    const u32 x0 = std::min(s.x, x), y0 = std::min(s.y, y);
                    rect = {x0, y0, std::max(s.x + s.w, x + w) - x0, std::max(s.y + s.h, y + h) - y0};
                }
                // The old record goes before the larger capture, so that its snapshot's bytes can
                // return to the budget first.
                pack->uploads.pop_back();
                folder_pack::retire_unused(*pack);
            }
        }
        std::shared_ptr<folder_pack::Source> source = folder_pack::capture_source(*pack, rect, vram, false);
        if (!source)
            return 0;
        // Appended last because the next upload looks for its neighbour at the back of the list.
        pack->uploads.push_back({std::move(source), rect, 0});
        // The joined rectangle can be larger than the strip invalidated above, so cached answers
        // outside that strip must go too.
        pack->match_cache.clear();
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int folder_texture_pack_begin_copy(FolderTexturePack* pack, u32 src_x, u32 src_y, u32 dst_x, u32 dst_y, u32 w, u32 h,
                                   const u16* vram, u64 vram_words)
{
    if (!pack || !folder_pack::vram_usable(vram, vram_words))
        return 0;
    // Discards what a copy that was begun but never ended left behind.
    pack->copy_updates.clear();
    pack->copy_pending = false;
    src_x &= 0xFFFF;
    src_y &= 0xFFFF;
    dst_x &= 0xFFFF;
    dst_y &= 0xFFFF;
    w &= 0xFFFF;
    h &= 0xFFFF;
    const folder_pack::Rect target = {dst_x, dst_y, w, h};
    // A copy that is empty or crosses an edge only invalidates its target; with no copy pending,
    // the end call then does nothing.
    if (dst_x + w > 1024 || dst_y + h > 512 || src_x + w > 1024 || src_y + h > 512 || !w || !h) {
        folder_texture_pack_invalidate(pack, dst_x, dst_y, w, h);
        return 0;
    }
    try {
        if (pack->config.convert_copies_to_writes) {
            for (folder_pack::Upload& u : pack->uploads) {
                if (!folder_pack::overlap(u.rect, target))
                    continue;
                if (!folder_pack::finalize_source(*pack, *u.source))
                    return 0;
                // Only a record holding the entire target is captured again, like a 256x256 upload
                // that receives a 16x16 copy. One that is partly covered is left for the
                // invalidation to cut.
                if (folder_pack::contains(u.rect, target))
                    pack->copy_updates.push_back({u.source->rect, u.rect, u.splits});
            }
            // Removed before the invalidation, which would otherwise cut these records into pieces
            // around the target.
            pack->uploads.erase(
                std::remove_if(pack->uploads.begin(), pack->uploads.end(),
                               [&](const folder_pack::Upload& u) { return folder_pack::contains(u.rect, target); }),
                pack->uploads.end());
        }
        folder_texture_pack_invalidate(pack, dst_x, dst_y, w, h);
        // Set even when no record is to be captured again, so that the end call still clears the
        // match cache and raises the revision.
        pack->copy_pending = true;
        return 1;
    } catch (const std::bad_alloc&) {
        pack->copy_updates.clear();
        return 0;
    }
}

int folder_texture_pack_end_copy(FolderTexturePack* pack, const u16* vram, u64 vram_words)
{
    if (!pack || !folder_pack::vram_usable(vram, vram_words) || !pack->copy_pending)
        return 0;
    // Cleared first, so a second end call does nothing, even after a failure.
    pack->copy_pending = false;
    try {
        // VRAM holds the copied words by now. The source's full rectangle is captured, while the
        // record keeps its former, possibly smaller, area and split count.
        for (const folder_pack::CopyUpdate& update : pack->copy_updates) {
            std::shared_ptr<folder_pack::Source> source =
                folder_pack::capture_source(*pack, update.source_rect, vram, false);
            if (!source) {
                pack->copy_updates.clear();
                return 0;
            }
            pack->uploads.push_back({std::move(source), update.upload_rect, update.splits});
        }
    } catch (const std::bad_alloc&) {
        pack->copy_updates.clear();
        return 0;
    }
    pack->copy_updates.clear();
    pack->match_cache.clear();
    pack->revision++;
    return 1;
}

void folder_texture_pack_reset_tracking(FolderTexturePack* pack)
{
    if (!pack)
        return;
    // Flushed first, while the sources still have their observations. If that fails the sources
    // stay queued with their byte and palette counts, though no record refers to them.
    const bool flushed = folder_pack::flush_dumps(*pack);
    pack->uploads.clear();
    pack->page_sources.clear();
    pack->copy_updates.clear();
    pack->copy_pending = false;
    if (flushed) {
        pack->sources.clear();
        pack->snapshot_bytes = 0;
        pack->palette_records = 0;
    }
    pack->rect_hash_cache.clear();
    pack->match_cache.clear();
    pack->revision++;
}

int folder_texture_pack_copy_tracking(FolderTexturePack* target, const FolderTexturePack* origin)
{
    if (!target || !origin)
        return 0;
    if (target == origin)
        return 1;
    try {
        // Keyed by the origin's source, so four pieces cut from one upload share one clone, and
        // its bytes and observations count once. Sources held by no record are not carried over.
        std::unordered_map<const folder_pack::Source*, std::shared_ptr<folder_pack::Source>> clones;
        std::deque<std::shared_ptr<folder_pack::Source>> queue;
        u64 bytes = 0, observations = 0;
        const bool same_root = target->root == origin->root;
        auto clone = [&](const std::shared_ptr<folder_pack::Source>& source) {
            auto found = clones.find(source.get());
            if (found != clones.end())
                return found->second;
            auto copy = std::make_shared<folder_pack::Source>(*source);
            copy->owner = target;
            // Dumps observed for another folder are written again into this one's.
            if (!same_root && !copy->observations.empty())
                copy->pending = true;
            clones.emplace(source.get(), copy);
            queue.push_back(copy);
            bytes += folder_pack::pixel_bytes(*copy);
            observations += copy->observations.size();
            return copy;
        };
        std::vector<folder_pack::Upload> uploads;
        for (const folder_pack::Upload& u : origin->uploads)
            uploads.push_back({clone(u.source), u.rect, u.splits});
        std::vector<folder_pack::PageSource> pages;
        for (const folder_pack::PageSource& p : origin->page_sources)
            pages.push_back({clone(p.source), p.mode, p.clut_x, p.clut_y});
        // The target's own dumps are queued before its sources are replaced. Its tracking lists
        // have not been touched so far, so failing here or running out of memory above leaves them
        // standing.
        if (target->snapshot_budget < bytes || !folder_pack::flush_dumps(*target))
            return 0;
        if (same_root)
            target->dump_history = origin->dump_history;  // a name dumped before the reload stays dumped
        target->uploads = std::move(uploads);
        target->page_sources = std::move(pages);
        target->sources = std::move(queue);
        target->snapshot_bytes = bytes;
        target->palette_records = observations;
        target->copy_updates.clear();
        target->copy_pending = false;
        // The caches are not carried over: they are only shortcuts and fill again from later
        // draws.
        target->rect_hash_cache.clear();
        target->match_cache.clear();
        target->revision++;
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
}
