// Texture dumping in a folder-format pack. A draw only records which region of a source it used, with
// which palette; when the source is retired, evicted, checkpointed or flushed, each record becomes a key,
// a file name and an RGBA image, queued for the pack's worker, which writes the PNG into "dumps". The
// image is built from the snapshot, so VRAM may change in between, and a name is queued once.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <xxhash.h>

#include "hd_textures/folder_names.h"
#include "hd_textures/folder_pack_record.h"

namespace folder_pack {
namespace {

// With every number at its widest, a name such as "texupload-STP8-…" runs to 93 characters, so 192
// leaves ample room for the terminator.
constexpr size_t kMaxDumpName = 192;

// A null buffer or zero size drops the text, which lets folder_texture_pack_reset_dump flush with
// nothing to write to; longer text is cut to fit.
void put_message(char* buffer, size_t size, const std::string& text)
{
    if (buffer && size)
        std::snprintf(buffer, size, "%s", text.c_str());
}

// Right and bottom edges are exclusive, so rectangles that only touch give an empty result. For x
// 0 to 64 against x 32 to 96 the overlap starts at 32 and is 32 words wide.
Rect intersection(const Rect& a, const Rect& b)
{
    const u32 x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const u32 x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return x1 > x0 && y1 > y0 ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

Rect bounding(const Rect& a, const Rect& b)
{
    const u32 x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const u32 x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

bool same_rect(const Rect& a, const Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

// Sources with records, oldest first, are finalized until there is room for one more palette record;
// false when a finalization failed.
bool make_palette_room(FolderTexturePack& pack)
{
    // Each finalization drops that source's records and lowers the shared count, so the budget is
    // tested again before the next source is touched. Reaching the end returns true even if
    // nothing was freed, which is why record_usage checks the budget once more.
    for (const std::shared_ptr<Source>& source : pack.sources) {
        if (pack.palette_records < MAX_PALETTE_RECORDS)
            return true;
        if (source->owner == &pack && !source->observations.empty() && !finalize_source(pack, *source))
            return false;
    }
    return true;
}

// Scales 5 bits to 8 with rounding: 0 stays 0, 16 becomes 4095 / 31 = 132, and 31 becomes 255.
u8 widen(u32 v) { return static_cast<u8>((v * 255 + 15) / 31); }

// Queues one job, waiting for room; false (the tracking error set) when the worker failed.
bool queue_dump(FolderTexturePack& pack, const std::string& name, std::shared_ptr<const Image> image)
{
    Worker& w = *pack.worker;
    const u64 bytes = image->pixels.size();
    std::unique_lock<std::mutex> lock(w.mutex);
    start_worker(w);
    // The caller's thread blocks here while the queue is full by job count or by bytes. A worker
    // error also ends the wait, as no room might ever appear after one.
    w.wake.wait(lock, [&] {
        return !w.worker_error.empty() ||
               (w.dump_queue.size() < MAX_DUMP_JOBS && w.queued_dump_bytes + bytes <= MAX_QUEUED_DUMP_BYTES);
    });
    if (!w.worker_error.empty()) {
        pack.tracking_error = w.worker_error;
        return false;
    }
    DumpHistory& history = *pack.dump_history;
    // The set answers lookups and the deque remembers age, so both must change together. The
    // oldest name is erased from the set before the pop, because front() refers to the string that
    // the pop destroys. A forgotten name can be queued again.
    if (history.names.size() >= MAX_DUMP_NAMES) {
        history.names.erase(history.order.front());
        history.order.pop_front();
    }
    // The name is remembered only after the error check, so a job refused by a failed worker is
    // not taken for one already dumped.
    history.names.insert(name);
    history.order.push_back(name);
    w.queued_dump_bytes += bytes;
    w.dump_queue.push_back({pack.dumps_dir + "/" + name + ".png", std::move(image)});
    ++pack.dumped_textures;
    // Threads waiting for room or for an empty queue share this condition variable with the
    // worker, so waking just one could pick the wrong one.
    w.wake.notify_all();
    return true;
}

// One record's dump: true when queued, dumped before, or skipped.
bool dump_record(FolderTexturePack& pack, const Source& s, const Observation& o)
{
    const FolderTexturePackConfig& cfg = pack.config;
    // T is texels per 16-bit VRAM word and bits the width of one texel: 4 and 4 for mode 0, 2 and
    // 8 for mode 1, 1 and 16 for mode 2.
    const u32 T = o.mode == 0 ? 4 : o.mode == 1 ? 2 : 1;
    const u32 bits = 16 / T;
    const Rect region = s.texpage && cfg.dump_full_texture_pages ? Rect{0, 0, s.rect.w, s.rect.h} : o.rect;
    if (o.mode == 2 && !cfg.dump_c16_textures)
        return true;
    // Thresholds are in texels, while regions are kept in words: 8 words in mode 0 count as 32
    // texels.
    if (region.w * T < cfg.dump_texture_width_threshold || region.h < cfg.dump_texture_height_threshold)
        return true;
    FolderTextureKey key = {};
    key.page = s.texpage ? 1 : 0;
    key.mode = o.mode;
    key.semi_transparent = o.semi_transparent && !cfg.dump_texture_force_alpha_channel ? 1 : 0;
    // Width stays in VRAM words, but x and region_width below are texels. valid_key and the
    // matching code depend on this mix of units.
    key.width = static_cast<u16>(s.rect.w);
    key.height = static_cast<u16>(s.rect.h);
    key.x = static_cast<u16>(region.x * T);
    key.y = static_cast<u16>(region.y);
    key.region_width = static_cast<u16>(region.w * T);
    key.region_height = static_cast<u16>(region.h);
    // Rows are s.rect.w words apart in the snapshot, not 1024 as in VRAM, and region is relative
    // to the source's corner.
    const auto word_at = [&](u32 row, u32 column) {
        return s.pixels[static_cast<size_t>(region.y + row) * s.rect.w + region.x + column];
    };
    // A page key hashes just the region, row by row and low byte first, which gives the digest
    // folder_texture_hash_rect computes over the same words when matching. An upload key carries
    // the hash of the whole snapshot, since upload_candidates looks entries up by that. Changing
    // either side alone stops dumped names from matching.
    if (s.texpage) {
        XXH3_state_t* state = XXH3_createState();
        if (!state)
            throw std::bad_alloc();
        XXH3_64bits_reset(state);
        for (u32 row = 0; row < region.h; ++row)
            for (u32 c = 0; c < region.w; ++c) {
                const u16 word = word_at(row, c);
                const u8 le[2] = {static_cast<u8>(word), static_cast<u8>(word >> 8)};
                XXH3_64bits_update(state, le, 2);
            }
        key.texture_hash = XXH3_64bits_digest(state);
        XXH3_freeState(state);
    } else {
        key.texture_hash = s.hash;
    }
    // Mode 2 skips this block and leaves the palette hash and range at zero, as valid_key requires
    // of it.
    if (o.mode <= 1) {
        const u32 top = o.mode == 0 ? 15 : 255;
        u32 lo = top, hi = 0;
        if (cfg.reduce_palette_range) {
            for (u32 row = 0; row < region.h; ++row)
                for (u32 c = 0; c < region.w * T; ++c) {
                    // The leftmost texel sits in the lowest bits. In mode 0, texel 5 is in word 1,
                    // shifted right by 4 and masked with 15.
                    const u32 index = (word_at(row, c / T) >> ((c % T) * bits)) & ((1u << bits) - 1);
                    lo = std::min(lo, index);
                    hi = std::max(hi, index);
                }
            // A palette cut short by the right edge of VRAM has fewer entries than the mode
            // allows, so the range is held to those captured; with 16 captured, an index of 40
            // counts as 15.
            const u32 last = o.palette_size ? o.palette_size - 1u : 0u;
            lo = std::min(lo, last);
            hi = std::min(hi, last);
            // Hashes hi - lo + 1 words starting at entry 0: a range of 2 to 5 covers four words,
            // entries 0 to 3. palette_matches counts in the same way, and the two must stay in
            // step.
            key.palette_hash = folder_texture_hash_words_le(o.palette.data(), hi - lo + 1);
        } else {
            lo = 0;
            hi = top;
            key.palette_hash = o.palette_hash;
        }
        key.palette_first = static_cast<u8>(lo);
        key.palette_last = static_cast<u8>(hi);
    }
    char name[kMaxDumpName];
    // A key that valid_key refuses has no name. The record is then skipped as done, so it does not
    // hold up the rest of the source.
    if (folder_texture_format_name(&key, name, sizeof name) != 1)
        return true;
    if (pack.dump_history->names.count(name))
        return true;
    auto image = std::make_shared<Image>();
    image->width = region.w * T;
    image->height = region.h;
    image->pixels.resize(static_cast<size_t>(image->width) * image->height * 4);
    u8* out = image->pixels.data();
    for (u32 r = 0; r < region.h; ++r)
        for (u32 c = 0; c < region.w * T; ++c, out += 4) {
            const u16 word = word_at(r, c / T);
            const u16 colour = o.mode == 2 ? word : o.palette[(word >> ((c % T) * bits)) & ((1u << bits) - 1)];
            out[0] = widen(colour & 31);
            out[1] = widen((colour >> 5) & 31);
            out[2] = widen((colour >> 10) & 31);
            // Forced alpha wins over everything. Otherwise a colour word of 0 is fully
            // transparent, a word with bit 15 set gets 143 if the record saw a semi-transparent
            // draw, and the rest are opaque.
            out[3] = cfg.dump_texture_force_alpha_channel      ? 255
                     : colour == 0                             ? 0
                     : (colour & 0x8000) && o.semi_transparent ? 143
                                                               : 255;
        }
    if (pack.dump_history->names.count(name))
        return true;
    return queue_dump(pack, name, std::move(image));
}

}  // namespace

// Returns true only if a record was added or changed. False covers an unusable CLUT, nothing new
// and a failure alike; the caller tells a failure apart by tracking_error.
bool record_usage(FolderTexturePack& pack, Source& source, const Rect& rect, const HdTextureDrawQuery& query, bool semi)
{
    source.used = true;
    Observation o;
    // Callers pass a rectangle that lies inside the source, so these unsigned subtractions cannot
    // wrap.
    o.rect = {rect.x - source.rect.x, rect.y - source.rect.y, rect.w, rect.h};
    o.mode = query.mode;
    o.semi_transparent = semi;
    o.clut_x = query.clut_x;
    o.clut_y = query.clut_y;
    Observation* match = nullptr;
    if (query.mode <= 1) {
        if (query.clut_x % 16 || query.clut_x >= 1024 || query.clut_y >= 512)
            return false;
        // The copy must not run into the next VRAM row: a mode 1 palette at clut_x 1008 gets 1024
        // - 1008 = 16 entries instead of 256.
        o.palette_size = static_cast<u16>(std::min<u32>(query.mode == 0 ? 16 : 256, 1024u - query.clut_x));
        std::copy_n(query.vram + static_cast<size_t>(query.clut_y) * 1024 + query.clut_x, o.palette_size,
                    o.palette.begin());
        o.palette_hash = folder_texture_hash_words_le(o.palette.data(), o.palette_size);
        // The hash is a quick filter and the full comparison rules out collisions. Equal colours
        // at another CLUT position make a separate record.
        for (Observation& e : source.observations)
            if (e.mode == o.mode && e.palette_hash == o.palette_hash && e.palette == o.palette &&
                e.clut_x == o.clut_x && e.clut_y == o.clut_y) {
                match = &e;
                break;
            }
    } else {
        // Without a palette to tell draws apart, direct-colour use of a source shares a single
        // record.
        for (Observation& e : source.observations)
            if (e.mode == 2) {
                match = &e;
                break;
            }
    }
    if (match) {
        // A record grows to the bounding box of its draws, so it can cover texels between them
        // that no draw used.
        const Rect widened = match->rect.w && match->rect.h ? bounding(match->rect, o.rect) : o.rect;
        bool changed = !same_rect(widened, match->rect);
        if (!changed)
            changed = semi && !match->semi_transparent;
        match->rect = widened;
        // Once set, the flag stays set, so one semi-transparent draw decides the mark and alpha
        // for the whole record.
        match->semi_transparent |= semi;
        if (changed)
            source.pending = true;
        return changed;
    }
    // Making room may clear this very source's records; o is a local copy and match is not used
    // past this point, so neither is harmed.
    if (pack.palette_records >= MAX_PALETTE_RECORDS && !make_palette_room(pack))
        return false;
    if (pack.palette_records >= MAX_PALETTE_RECORDS) {
        pack.tracking_error = "palette record budget exhausted";
        return false;
    }
    source.observations.push_back(o);
    ++pack.palette_records;
    source.pending = true;
    return true;
}

bool finalize_source(FolderTexturePack& pack, Source& source, bool keep)
{
    // A source owned by another pack counts as done, so its records are neither written nor
    // dropped here.
    if (source.owner != &pack)
        return true;
    bool ok = true;
    for (const Observation& o : source.observations)
        if (!dump_record(pack, source, o))
            ok = false;
    // After a failure the records and the pending flag stay, so a later call can try them again.
    if (!ok)
        return false;
    source.pending = false;
    // With keep, records and their palettes remain for later draws to match and widen, and still
    // count against the budget. The min stops the unsigned total from wrapping below zero.
    if (!keep) {
        pack.palette_records -= std::min<u64>(pack.palette_records, source.observations.size());
        source.observations.clear();
    }
    return true;
}

bool flush_dumps(FolderTexturePack& pack)
{
    bool ok = true;
    for (const std::shared_ptr<Source>& source : pack.sources)
        if (!finalize_source(pack, *source))
            ok = false;
    return ok;
}

}  // namespace folder_pack

extern "C" {

int folder_texture_pack_dump_draw(FolderTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                  char* message, size_t message_size)
{
    using namespace folder_pack;
    if (!pack || !query)
        return -1;
    try {
        Rect draw;
        if (!query_rect(query, &draw))
            return 0;
        {
            // The lock ends with this block. record_usage can reach queue_dump, which takes the
            // same non-recursive mutex and would deadlock if it were still held.
            std::lock_guard<std::mutex> guard(pack->worker->mutex);
            if (!pack->worker->worker_error.empty()) {
                put_message(message, message_size, pack->worker->worker_error);
                return -1;
            }
        }
        // Touched uploads are marked used even when the draw itself is not recorded, as with mode
        // 2 dumping turned off.
        for (Upload& u : pack->uploads)
            if (overlap(u.rect, draw))
                u.source->used = true;
        if (query->mode == 2 && !pack->config.dump_c16_textures)
            return 0;
        int result = 0;
        const bool semi = semi_transparent != 0;
        if (pack->config.dump_texture_pages) {
            std::shared_ptr<Source> page;
            // The same page under another mode or CLUT gets its own snapshot; mode 2 ignores the
            // CLUT, which it does not use.
            for (const PageSource& p : pack->page_sources)
                if (p.mode == query->mode && p.source->rect.x == query->page_x && p.source->rect.y == query->page_y &&
                    (query->mode == 2 || (p.clut_x == query->clut_x && p.clut_y == query->clut_y))) {
                    page = p.source;
                    break;
                }
            if (!page) {
                // A page is 256 texels wide in each mode, hence 64, 128 or 256 words.
                const u32 words = query->mode == 0 ? 64 : query->mode == 1 ? 128 : 256;
                page = capture_source(*pack, {query->page_x, query->page_y, words, 256}, query->vram, true);
                if (page)
                    pack->page_sources.push_back({page, query->mode, query->clut_x, query->clut_y});
            }
            result = page && record_usage(*pack, *page, draw, *query, semi) ? 1 : 0;
        } else {
            // A record may be appended while the list is walked (a capture makes room), so walk by index.
            for (size_t i = 0; i < pack->uploads.size(); ++i) {
                const Upload u = pack->uploads[i];
                if (!overlap(u.rect, draw))
                    continue;
                if (record_usage(*pack, *u.source, intersection(draw, u.rect), *query, semi))
                    result = 1;
            }
        }
        // tracking_error persists until folder_texture_pack_reset_dump, so after one failure later
        // recorded draws return -1 too.
        if (!pack->tracking_error.empty()) {
            put_message(message, message_size, pack->tracking_error);
            return -1;
        }
        ++pack->dump_counter;
        const auto now = std::chrono::steady_clock::now();
        // The counter lets through every 256th draw and the deadline then limits checkpoints to
        // about one a second.
        if ((pack->dump_counter & 0xFF) == 0 && now >= pack->checkpoint_deadline) {
            if (folder_texture_pack_checkpoint_dumps(pack, message, message_size) < 0)
                return -1;
            pack->checkpoint_deadline = now + std::chrono::seconds(1);
        }
        return result;
    } catch (const std::exception& e) {
        put_message(message, message_size, e.what());
        return -1;
    } catch (...) {
        put_message(message, message_size, "texture dump allocation failed");
        return -1;
    }
}

int folder_texture_pack_checkpoint_dumps(FolderTexturePack* pack, char* message, size_t message_size)
{
    using namespace folder_pack;
    if (!pack)
        return -1;
    try {
        bool ok = true;
        // Only sources changed since their last finalization are visited, and keep is true so that
        // recording goes on. A record that has widened since gets a new name, while unchanged ones
        // are stopped by the name history.
        for (const std::shared_ptr<Source>& source : pack->sources)
            if (source->pending && !finalize_source(*pack, *source, true))
                ok = false;
        if (ok)
            return 1;
        put_message(message, message_size, pack->tracking_error);
        return -1;
    } catch (const std::exception& e) {
        put_message(message, message_size, e.what());
        return -1;
    } catch (...) {
        put_message(message, message_size, "texture dump checkpoint allocation failed");
        return -1;
    }
}

int folder_texture_pack_flush_dumps(FolderTexturePack* pack, char* message, size_t message_size)
{
    using namespace folder_pack;
    if (!pack)
        return -1;
    bool finalized = true;
    try {
        // Runs before the worker's mutex is taken, because finalizing queues jobs under that
        // mutex.
        finalized = flush_dumps(*pack);
    } catch (const std::exception& e) {
        put_message(message, message_size, e.what());
        return -1;
    } catch (...) {
        put_message(message, message_size, "texture dump finalization allocation failed");
        return -1;
    }
    Worker& w = *pack->worker;
    std::unique_lock<std::mutex> lock(w.mutex);
    // An empty queue is not enough, as the worker may still be busy with the job it took last.
    w.wake.wait(lock, [&] { return w.dump_queue.empty() && !w.busy; });
    if (!w.worker_error.empty()) {
        put_message(message, message_size, w.worker_error);
        return -1;
    }
    if (!finalized) {
        put_message(message, message_size, pack->tracking_error);
        return -1;
    }
    return 1;
}

void folder_texture_pack_reset_dump(FolderTexturePack* pack)
{
    if (!pack)
        return;
    // Flushing comes first so that outstanding records are named against the old history; its
    // result is ignored because both errors are cleared below.
    folder_texture_pack_flush_dumps(pack, nullptr, 0);
    pack->dump_history = std::make_shared<folder_pack::DumpHistory>();
    pack->tracking_error.clear();
    std::lock_guard<std::mutex> guard(pack->worker->mutex);
    pack->worker->worker_error.clear();
}
}
