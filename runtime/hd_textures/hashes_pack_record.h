// The record of a "Hashes.ini" pack that the pack's files share: the index (hashes_pack_index.cpp), the
// upload tracking (hashes_pack_tracking.cpp, hashes_pack_state.cpp), and the decode cache
// (hashes_pack_decode.cpp). Nothing outside those files includes it.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hd_textures/hashes_pack.h"

namespace hashes_pack {

constexpr u32 VRAM_WIDTH = 1024;
constexpr u32 VRAM_HEIGHT = 512;
constexpr u64 VRAM_WORDS = 1024 * 512;
constexpr u32 CELL_COLUMNS = 32;
constexpr u32 CELL_ROWS = 16;
constexpr u32 CELL_COUNT = CELL_COLUMNS * CELL_ROWS;  // cells of 32 x 32 VRAM pixels
constexpr u32 ANY_PALETTE = 0xFFFFFFFFu;              // "index" as the second number
constexpr u64 MAX_IMAGE_FILE_BYTES = 64ull << 20;
constexpr u64 DEFAULT_DECODE_BUDGET = 64ull << 20;
constexpr size_t MAX_QUEUED_DECODES = 32;

inline u64 make_key(u32 first, u32 second) { return (static_cast<u64>(first) << 32) | second; }

struct EntryRecord {
    u32 first = 0;
    u32 second = 0;
    std::string path;
    std::string name;
    bool ambiguous = false;
};

struct Rect {
    u32 x = 0, y = 0, w = 0, h = 0;
};

// A piece of VRAM that still holds an upload's pixels; (source_x, source_y) is where its top-left pixel
// lies inside the uploaded image.
struct Fragment {
    u32 x = 0, y = 0, w = 0, h = 0;
    u32 source_x = 0, source_y = 0;
};

struct Upload {
    u64 serial = 0;
    u32 checksum = 0;
    u16 width = 0;
    u16 height = 0;
    Rect bounds;                      // all zero once no fragment remains
    std::vector<Fragment> fragments;  // never overlapping
    std::vector<u16> cells;           // where the serial is indexed
};

struct DecodedImage {
    std::vector<u8> pixels;  // RGBA8, width * height * 4 bytes
    i32 width = 0;
    i32 height = 0;
};

enum : u32 { ITEM_QUEUED = 0, ITEM_DECODING = 1, ITEM_READY = 2, ITEM_FAILED = 3 };

struct DecodeItem {
    u32 state = ITEM_QUEUED;
    std::string path;
    std::shared_ptr<const DecodedImage> image;
    u64 bytes = 0;
    u64 last_use = 0;
    bool preloaded = false;  // never evicted, not counted in used_bytes
};

struct DecodeCache {
    std::mutex lock;
    std::condition_variable wake;
    std::unordered_map<u64, DecodeItem> items;
    std::deque<u64> queue;
    std::thread worker;
    u64 budget = DEFAULT_DECODE_BUDGET;
    u64 used_bytes = 0;
    u64 use_tick = 0;
    bool worker_started = false;
    bool stop = false;
};

// Geometry shared by tracking and matching.
bool rects_overlap(u32 ax, u32 ay, u32 aw, u32 ah, u32 bx, u32 by, u32 bw, u32 bh);
std::vector<Fragment> physical_fragments(u32 x, u32 y, u32 w, u32 h);
std::vector<Rect> physical_rects(u32 x, u32 y, u32 w, u32 h);
std::vector<Fragment> subtract_fragment(const Fragment& fragment, const Rect& rect);
void bounds_unite(Rect& bounds, const Rect& rect);
Rect fragments_bounds(const std::vector<Fragment>& fragments);

}  // namespace hashes_pack

struct HdTexturePack {
    std::string root;
    std::string replacement_dir;
    std::unordered_map<u64, hashes_pack::EntryRecord> entries;
    std::unordered_set<u32> first_numbers;
    u32 identity = 0;
    u64 image_file_count = 0;
    u64 ambiguous_count = 0;
    u64 named_key_count = 0;

    u64 next_upload_serial = 1;  // only grows, also across a reset
    std::vector<hashes_pack::Upload> uploads;
    std::vector<u64> cells[hashes_pack::CELL_COUNT];
    std::unordered_map<u64, hashes_pack::Upload*> serial_map;  // rebuilt whenever `uploads` changes
    hashes_pack::Rect tracked_bounds;

    hashes_pack::DecodeCache decode;

    ~HdTexturePack();
};

namespace hashes_pack {

// Key texts: "1A2B3C4D-00FF00FF" (1 to 8 hexadecimal digits each side, "index" in any case for any
// palette), and file names of that stem with the extension ".png" in any case.
bool parse_key_text(const std::string& text, u32* first, u32* second);
bool parse_png_filename(const std::string& path, u32* first, u32* second);

const EntryRecord* find_entry(const HdTexturePack& pack, u32 first, u32 second);
void upload_index_add(HdTexturePack& pack, Upload& upload);
void upload_index_remove(HdTexturePack& pack, Upload& upload);
void upload_index_clear(HdTexturePack& pack);
void upload_index_rebuild(HdTexturePack& pack);
void upload_index_collect(const HdTexturePack& pack, const std::vector<Rect>& rects, std::vector<u64>* serials);
// Stops and joins the decode worker; the destructor calls it first.
void decode_cache_stop(DecodeCache& cache);

}  // namespace hashes_pack
