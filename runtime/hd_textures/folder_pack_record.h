// The record of a folder-format pack that its files share: creation, scan and configuration
// (folder_pack.cpp). Nothing outside this folder includes it.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hd_textures/folder_pack.h"
#include "hd_textures/texture_image.h"

namespace folder_pack {

constexpr u64 MAX_SCAN_ENTRIES = 1048576;
constexpr u64 MAX_FILES = 262144;
constexpr u64 MAX_ENTRIES = 262144;
constexpr int MAX_NESTING = 16;
constexpr u64 MAX_CONFIG_BYTES = 1048576;
constexpr size_t MAX_CONFIG_LINE = 4096;
constexpr size_t MAX_NOTES_STORED = 2047;
constexpr u64 DEFAULT_BUDGET = 67108864;  // 64 MiB
constexpr u64 DEFAULT_HASH_CACHE_ENTRIES = 256;
constexpr u64 MAX_HASH_CACHE_ENTRIES = 4096;

struct Entry {
    FolderTextureKey key;
    std::string path;
    bool ambiguous = false;
};

// The texture-page keys of one rectangle of a page, by texture hash.
struct PageGroup {
    u32 x = 0, y = 0, region_width = 0, region_height = 0;
    std::unordered_map<u64, std::vector<u64>> entries;
};

// VRAM rectangles in words (x, w) and rows (y, h).
struct Rect {
    u32 x = 0, y = 0, w = 0, h = 0;
};

inline bool overlap(const Rect& a, const Rect& b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

inline bool contains(const Rect& a, const Rect& b)
{
    return a.x <= b.x && a.y <= b.y && b.x + b.w <= a.x + a.w && b.y + b.h <= a.y + a.h;
}

// A draw's use of a source, kept for dumping: the region drawn from (relative to the source's rect, in
// words and rows) and the palette as VRAM held it when the draw was recorded.
struct Observation {
    Rect rect;
    std::array<u16, 256> palette = {};  // entries past palette_size, and all for C16, are 0
    u64 palette_hash = 0;               // of the first palette_size entries; 0 for C16
    u16 palette_size = 0;
    u16 clut_x = 0, clut_y = 0;
    u8 mode = 0;
    bool semi_transparent = false;
};

// The dump names already queued, so that none is written twice; shared by two packs of one root after a
// reload carried tracking over. At most MAX_DUMP_NAMES, oldest out first.
struct DumpHistory {
    std::unordered_set<std::string> names;
    std::deque<std::string> order;
};

constexpr size_t MAX_DUMP_NAMES = 8192;
constexpr size_t MAX_PALETTE_RECORDS = 8192;
constexpr size_t MAX_DUMP_JOBS = 8;
constexpr u64 MAX_QUEUED_DUMP_BYTES = 32ull << 20;

// A snapshot of a VRAM rectangle: an upload (or a run of them) as it arrived, hashed once.
struct Source {
    Rect rect;
    u64 hash = 0;
    std::vector<u16> pixels;  // w * h words, row after row
    std::vector<Observation> observations;
    FolderTexturePack* owner = nullptr;
    bool texpage = false;  // captured as a whole page for dumping
    bool used = false;     // a draw sampled it: it is never extended by coalescing
    bool pending = false;  // holds observations whose dumps are not queued yet
};

// The part of VRAM whose content still equals its source's copy at the same place.
struct Upload {
    std::shared_ptr<Source> source;
    Rect rect;
    u32 splits = 0;  // invalidations that cut this record out of a larger one
};

struct PageSource {
    std::shared_ptr<Source> source;
    u8 mode = 0;
    u16 clut_x = 0, clut_y = 0;
};

struct CopyUpdate {
    Rect source_rect;
    Rect upload_rect;
    u32 splits = 0;
};

// A page rectangle's hash while VRAM under it stays as it was.
struct RectHash {
    u32 x = 0, y = 0, w = 0, h = 0;
    u64 hash = 0;
    const u16* vram = nullptr;
};

// A draw's answer while VRAM under its page and palette stays as it was.
struct MatchCache {
    u16 page_x = 0, page_y = 0;
    u8 mode = 0, u_min = 0, u_max = 0, v_min = 0, v_max = 0;
    u16 clut_x = 0, clut_y = 0;
    const u16* vram = nullptr;
    u64 vram_words = 0;
    bool semi_transparent = false;
    int result = 0;
    std::vector<FolderTextureMatch> parts;
};

constexpr size_t MAX_MATCH_CACHE = 256;
constexpr size_t MAX_UPLOADS = 8192;
constexpr size_t MAX_SOURCES = 8192;

inline u64 page_rect_key(u32 x, u32 y, u32 w, u32 h) { return (u64{x} << 48) | (u64{y} << 32) | (u64{w} << 16) | h; }

// A decoded replacement, shared by the decode cache and every lease on it: the decoder's own record.
using Image = DecodedTextureImage;

enum : i32 { DECODE_QUEUED = 0, DECODE_DECODING = 1, DECODE_READY = 2, DECODE_FAILED = 3 };

struct Decode {
    i32 state = DECODE_QUEUED;
    std::string path;
    std::shared_ptr<const Image> image;
    u64 last_use = 0;
    bool pinned = false;  // preloaded: never evicted, not counted in decoded_bytes
};

constexpr size_t MAX_DECODE_QUEUE = 32;
constexpr size_t MAX_UNPINNED_DECODES = 512;

// The pack's background side: the decode cache and its queue, served by one thread that the first
// request starts and the pack's destruction joins.
// A dump job: the final path in the pack's "dumps" folder and the image to write there.
struct Dump {
    std::string path;
    std::shared_ptr<const Image> image;
};

struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Dump> dump_queue;  // served before any decode
    u64 queued_dump_bytes = 0;    // of the queued jobs and the one being written
    std::string worker_error;     // the last failed dump job's message, until a reset
    std::unordered_map<u64, Decode> decode_cache;
    std::deque<u64> decode_queue;
    std::thread thread;
    u64 decode_budget = DEFAULT_BUDGET;
    u64 decoded_bytes = 0;
    u64 tick = 0;
    u64 decoded_images = 0;
    u64 decode_evictions = 0;
    u64 pinned_count = 0;
    bool stop = false;
    bool busy = false;

    Worker() { decode_cache.max_load_factor(1.0f); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker();
};

// A PNG of 8-bit RGB (3 channels) or RGBA (4) rows, compressed with stored deflate blocks only: dumps are
// written fast on the worker and stay exact. Rows are `width * channels` bytes, top row first.
bool encode_png(const u8* pixels, u32 width, u32 height, u32 channels, std::vector<u8>* out);

// One dump job, without the mutex: the PNG made and published where nothing is yet; false with the
// message in `error`.
bool write_dump(const Dump& job, std::string* error);
// The worker thread's loop (folder_worker.cpp): dumps first, then decodes, until told to stop (the
// dumps still queued are written first).
void worker_main(Worker& worker);
// Starts the worker thread when it is not running; called with the worker's mutex held.
void start_worker(Worker& worker);
// The decode step for the first queued handle; called without the mutex, which it takes.
void decode_next(Worker& worker, std::unique_lock<std::mutex>& lock);

}  // namespace folder_pack

struct FolderTexturePack {
    std::string root;
    std::string notes;
    std::string info_text;
    std::string replacements_dir;
    std::string dumps_dir;
    std::vector<folder_pack::Entry> entries;                    // an entry's number is its position + 1
    std::unordered_map<u64, std::vector<u64>> upload_index[3];  // by mode: texture hash -> positions
    std::unordered_map<u64, folder_pack::PageGroup> page_index[3];
    std::unordered_map<std::string, u64> name_index;  // canonical name -> position
    // Tracking of uploads and copies, on the thread that runs the GPU.
    std::vector<folder_pack::Upload> uploads;  // in tracking order
    std::vector<folder_pack::PageSource> page_sources;
    std::deque<std::shared_ptr<folder_pack::Source>> sources;  // oldest capture first
    std::vector<folder_pack::CopyUpdate> copy_updates;
    bool copy_pending = false;
    std::vector<folder_pack::RectHash> rect_hash_cache;  // at most hash_cache_entries
    std::vector<folder_pack::MatchCache> match_cache;    // at most 256
    FolderTexturePackConfig config;
    u64 snapshot_bytes = 0;  // pixel bytes of the queued sources
    u64 palette_records = 0;
    u64 dumped_textures = 0;
    std::shared_ptr<folder_pack::DumpHistory> dump_history = std::make_shared<folder_pack::DumpHistory>();
    u32 dump_counter = 0;  // draws offered
    std::chrono::steady_clock::time_point checkpoint_deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(1);
    u64 snapshot_budget = folder_pack::DEFAULT_BUDGET;                 // "MaxHashCacheVRAMUsageMB"
    u64 hash_cache_entries = folder_pack::DEFAULT_HASH_CACHE_ENTRIES;  // "MaxHashCacheEntries"
    u64 decode_budget = folder_pack::DEFAULT_BUDGET;                   // "MaxReplacementCacheVRAMUsage"
    u64 revision = 1;
    std::string tracking_error;
    u64 notes_count = 0;
    u64 ambiguous_count = 0;
    bool budget_note_given = false;
    // Last, so that it is destroyed first: its thread is joined before anything it reads goes.
    std::unique_ptr<folder_pack::Worker> worker = std::make_unique<folder_pack::Worker>();

    FolderTexturePack();
};

namespace folder_pack {

// Records a problem that does not stop the pack: always counted, kept in the text while it is short.
void note(FolderTexturePack& pack, const std::string& text);
// Indexes a key under its canonical name; false (with the message) at the entry limit. A name met again
// marks the first entry ambiguous and adds nothing.
bool add_entry(FolderTexturePack& pack, const FolderTextureKey& key, const std::string& path, std::string* error);
// Reads "config.yaml" text into the pack's options, limits and aliases.
void read_config(FolderTexturePack& pack, const std::string& text);

// A new snapshot of a rectangle inside VRAM, making room by retiring the oldest; empty when it cannot be
// made (too large for the budget, or the oldest cannot be finalized).
std::shared_ptr<Source> capture_source(FolderTexturePack& pack, const Rect& rect, const u16* vram, bool texpage);
// Dumping (folder_dump.cpp). A draw's use of a source, widening a matching record; true when the
// source's records changed.
bool record_usage(FolderTexturePack& pack, Source& source, const Rect& rect, const HdTextureDrawQuery& query,
                  bool semi);
// Queues the dumps of a source's records (those not dumped before); true when every one was queued, found
// in the history or skipped. Unless `keep`, the records then go.
bool finalize_source(FolderTexturePack& pack, Source& source, bool keep = false);
// Finalizes every source; false when one failed.
bool flush_dumps(FolderTexturePack& pack);

// Finalizes and frees the sources no upload record or page source holds any more.
void retire_unused(FolderTexturePack& pack);
// The VRAM rectangle a draw samples; false for a query no pack can match.
bool query_rect(const HdTextureDrawQuery* query, Rect* out);

}  // namespace folder_pack
