/*
 * Turns replacement files into RGBA8 pixels, on demand through one background worker or in bulk
 * through a preload pool, and hands them out as leases. A request adds an item and queues its key,
 * the worker decodes it with the cache unlocked and marks it ready or failed, and a later acquire
 * wraps the ready image in a lease. Acquire looks at the cache alone, so a key has to be requested
 * or preloaded first. Items, queue and byte counts are shared under the cache's one lock.
 * On-demand images are evicted by last use to fit the budget, while preloaded ones stay pinned
 * outside it.
 */
#include <stb/stb_image.h>

#include <algorithm>
#include <climits>
#include <new>

#include "hd_textures/hashes_pack_record.h"
#include "platform/file_io.h"
#include "platform/picture_guard.h"
#include "platform/thread_priority.h"

using namespace hashes_pack;

namespace {

// What a lease holds: one reference to the image, so a draw's pixels outlive eviction and the pack.
struct PixelLease {
    std::shared_ptr<const DecodedImage> image;
};

// A replacement file's bytes: 1 byte to 64 MiB of a regular file (a FIFO or device is refused unopened).
bool read_image_file(const std::string& path, std::vector<unsigned char>* bytes)
{
    if (!platform_read_file(path.c_str(), bytes, nullptr, MAX_IMAGE_FILE_BYTES))
        return false;
    return !bytes->empty();
}

// The size the file's header claims, for files the decoder handles safely; false for the rest.
bool image_header(const std::vector<unsigned char>& bytes, int* w, int* h)
{
    int channels = 0;
    // Reads the header alone, so no pixels are allocated yet and callers can weigh the claimed
    // size against their limits. The file size cap in read_image_file keeps the cast to int from
    // overflowing.
    return picture_decoder_safe(bytes.data(), bytes.size()) &&
           stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), w, h, &channels) && *w > 0 && *h > 0;
}

// The whole file decoded to RGBA8, or null. `expect_w` and `expect_h` are the size the header gave,
// which the pixels must have.
std::shared_ptr<DecodedImage> decode_rgba(const std::vector<unsigned char>& bytes, int expect_w, int expect_h)
{
    int w = 0, h = 0, channels = 0;
    // The final 4 makes stb_image return four bytes a pixel whatever the file holds; `channels`
    // receives the file's own count and goes unused.
    stbi_uc* decoded = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    if (!decoded)
        return nullptr;
    std::shared_ptr<DecodedImage> image;
    // Budget checks and reservations were made from the header's size, so pixels of another size
    // would break the byte accounting and are refused.
    if (w > 0 && h > 0 && w == expect_w && h == expect_h) {
        // The copy can run out of memory. The stb buffer has no owner object, so it is freed here
        // before the exception goes on to the caller, which treats the image as failed.
        try {
            auto made = std::make_shared<DecodedImage>();
            made->pixels.assign(decoded, decoded + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
            made->width = w;
            made->height = h;
            image = std::move(made);
        } catch (...) {
            stbi_image_free(decoded);
            throw;
        }
    }
    stbi_image_free(decoded);
    return image;
}

// The cast comes first so that the product is formed in 64 bits: 32768 x 32768 x 4 is exactly 2^32
// and would wrap to 0 in 32 bits.
u64 image_bytes(const DecodedImage& image) { return static_cast<u64>(image.width) * image.height * 4; }

// Drops the least recently used ready images that are not pinned until `size` more bytes fit the budget.
void evict_decode_cache(DecodeCache& cache, u64 size)
{
    // The caller holds the cache lock. With a budget of 100, 90 used and a size of 30, images go
    // oldest first until at most 70 bytes are used. The loop also ends when nothing is left to
    // evict, so a caller that stores an image checks the fit again afterwards.
    while (cache.used_bytes + size > cache.budget) {
        auto victim = cache.items.end();
        for (auto it = cache.items.begin(); it != cache.items.end(); ++it)
            if (it->second.state == ITEM_READY && !it->second.preloaded &&
                (victim == cache.items.end() || it->second.last_use < victim->second.last_use))
                victim = it;
        if (victim == cache.items.end())
            return;
        cache.used_bytes -= victim->second.bytes;
        // This drops the cache's own reference; a lease taken earlier still keeps the pixels
        // alive.
        cache.items.erase(victim);
    }
}

// The one consumer of the queue. The lock is held except while waiting and while reading and
// decoding a file, so draws can go on requesting and acquiring in the meantime.
void decode_worker(DecodeCache* cache)
{
    platform_thread_lower_priority();
    std::unique_lock<std::mutex> lock(cache->lock);
    for (;;) {
        if (cache->stop)
            return;
        if (cache->queue.empty()) {
            // The wait has no predicate, so after any wakeup, spurious ones included, the loop
            // goes back to test `stop` and the queue.
            cache->wake.wait(lock);
            continue;
        }
        const u64 key = cache->queue.front();
        cache->queue.pop_front();
        auto item = cache->items.find(key);
        if (item == cache->items.end())
            continue;
        item->second.state = ITEM_DECODING;
        // Path and budget are copied because other threads may change the map and the budget once
        // the lock is released. For the same reason the item is looked up again afterwards.
        const std::string path = item->second.path;
        const u64 budget = cache->budget;
        lock.unlock();

        // An image that could never fit the budget fails from its header, before the decoder allocates
        // for it: a small file may claim gigabytes of pixels.
        std::shared_ptr<DecodedImage> image;
        try {
            std::vector<unsigned char> bytes;
            int w = 0, h = 0;
            if (read_image_file(path, &bytes) && image_header(bytes, &w, &h) &&
                static_cast<u64>(w) * static_cast<u64>(h) * 4 <= budget)
                image = decode_rgba(bytes, w, h);
        } catch (...) {
            // An exception leaving a thread function would end the program, so a throw while
            // reading or decoding becomes a failed item.
            image = nullptr;
        }

        lock.lock();
        item = cache->items.find(key);
        if (item == cache->items.end())
            continue;
        const u64 bytes = image ? image_bytes(*image) : 0;
        bool stored = false;
        // The budget may have been lowered during the decode. Testing it before evicting avoids
        // emptying the cache for an image that could not fit anyway.
        if (image && cache->budget >= bytes) {
            evict_decode_cache(*cache, bytes);
            // Eviction erases items, which may have been this one's neighbours but never itself: it is not
            // ready yet.
            item = cache->items.find(key);
            if (item != cache->items.end() && cache->used_bytes + bytes <= cache->budget) {
                item->second.image = std::move(image);
                item->second.bytes = bytes;
                // The tick grows with each use, so the smallest `last_use` marks the image that
                // has gone unused longest.
                item->second.last_use = ++cache->use_tick;
                item->second.state = ITEM_READY;
                cache->used_bytes += bytes;
                stored = true;
            }
        }
        // A failed item stays in the map, which makes later requests return -1 without reading the
        // file again. A preload can still replace it.
        if (!stored && item != cache->items.end())
            item->second.state = ITEM_FAILED;
    }
}

// One preload element: its key and path, and what the pool made of it.
struct PreloadWork {
    u64 key = 0;
    std::string path;
    std::shared_ptr<DecodedImage> image;
};

// The pool's step for one element: read, size from the header, the per-image limit, a reservation
// against the shared cap, then the decode (the reservation is given back when it fails).
void preload_step(PreloadWork& work, u8& status, psx_texpreload::Budget& budget, u64 per_image_limit)
{
    // Failure is set up front, so each early return and each exception below leaves the element
    // marked as failed.
    status = psx_texpreload::ITEM_FAILED;
    std::vector<unsigned char> bytes;
    if (!read_image_file(work.path, &bytes))
        return;
    int w = 0, h = 0;
    if (!image_header(bytes, &w, &h))
        return;
    const u64 need = static_cast<u64>(w) * static_cast<u64>(h) * 4;
    if (need > per_image_limit)
        return;
    // The reservation precedes the decode, so the threads' combined pixel memory is counted
    // against the cap before it is allocated.
    if (!psx_texpreload::reserve(budget, need)) {
        status = psx_texpreload::ITEM_OVER_CAP;
        return;
    }
    std::shared_ptr<DecodedImage> image;
    try {
        image = decode_rgba(bytes, w, h);
    } catch (...) {
        psx_texpreload::give_back(budget, need);
        throw;
    }
    if (!image) {
        psx_texpreload::give_back(budget, need);
        return;
    }
    work.image = std::move(image);
    status = psx_texpreload::ITEM_LOADED;
}

}  // namespace

namespace hashes_pack {

// Called from the pack's destructor. A decode under way is finished first, and a cache whose
// worker was never started passes straight through.
void decode_cache_stop(DecodeCache& cache)
{
    {
        // The flag is set under the lock so that the worker cannot miss it between testing `stop`
        // and starting to wait. The lock is released before the join because the worker needs it
        // to see the flag.
        std::lock_guard<std::mutex> guard(cache.lock);
        cache.stop = true;
    }
    cache.wake.notify_all();
    if (cache.worker.joinable())
        cache.worker.join();
}

}  // namespace hashes_pack

// The worker holds a raw pointer to `decode`, so it has to be joined before the members are
// destroyed.
HdTexturePack::~HdTexturePack() { decode_cache_stop(decode); }

extern "C" {

int hd_texture_pack_request_decode(HdTexturePack* pack, u32 first, u32 second)
{
    if (!pack)
        return -1;
    const EntryRecord* entry = find_entry(*pack, first, second);
    if (!entry || entry->ambiguous)
        return -1;
    const u64 key = make_key(first, second);
    DecodeCache& cache = pack->decode;
    std::unique_lock<std::mutex> lock(cache.lock);
    const auto found = cache.items.find(key);
    if (found != cache.items.end()) {
        DecodeItem& item = found->second;
        if (item.state == ITEM_FAILED)
            return -1;
        if (item.state == ITEM_READY) {
            // Asking for a ready image counts as a use and moves it away from eviction.
            item.last_use = ++cache.use_tick;
            return 1;
        }
        return 0;
    }
    if (cache.budget == 0)
        return -1;
    // Nothing is recorded for the key here, so the request is lost unless the caller repeats it.
    if (cache.queue.size() >= MAX_QUEUED_DECODES)
        return 0;
    // The lock is held throughout, so the worker cannot take the key before this block has
    // succeeded or been undone. `worker_started` is set after the thread exists, so a failed start
    // is tried again by the next new key.
    try {
        DecodeItem item;
        item.path = entry->path;
        cache.items.emplace(key, std::move(item));
        cache.queue.push_back(key);
        if (!cache.worker_started) {
            cache.worker = std::thread(decode_worker, &cache);
            cache.worker_started = true;
        }
    } catch (...) {
        // No thread or no memory: the key is forgotten and asked for again on a later draw.
        cache.queue.erase(std::remove(cache.queue.begin(), cache.queue.end(), key), cache.queue.end());
        cache.items.erase(key);
        return 0;
    }
    cache.wake.notify_one();
    return 0;
}

int hd_texture_pack_acquire_decoded(HdTexturePack* pack, u32 first, u32 second, HdTexturePixels* out)
{
    if (!out)
        return -1;
    *out = {};
    if (!pack)
        return -1;
    DecodeCache& cache = pack->decode;
    std::lock_guard<std::mutex> guard(cache.lock);
    const auto found = cache.items.find(make_key(first, second));
    // A key that was never requested, or whose image was evicted, also gives 0; nothing is queued
    // here.
    if (found == cache.items.end())
        return 0;
    DecodeItem& item = found->second;
    if (item.state == ITEM_FAILED)
        return -1;
    if (item.state != ITEM_READY || !item.image)
        return 0;
    PixelLease* lease = new (std::nothrow) PixelLease;
    if (!lease)
        return -1;
    lease->image = item.image;
    item.last_use = ++cache.use_tick;
    // The pointer leads into the image that the lease keeps alive, so it stays valid after the
    // lock is released and the item is evicted.
    out->pixels = lease->image->pixels.data();
    out->width = static_cast<u32>(lease->image->width);
    out->height = static_cast<u32>(lease->image->height);
    out->stride = out->width * 4;
    out->lease = lease;
    return 1;
}

void hd_texture_pixels_release(HdTexturePixels* pixels)
{
    if (!pixels)
        return;
    // Clearing the record makes a second release of it harmless. A copied record shares the same
    // lease, so just one of the copies may be released.
    delete static_cast<PixelLease*>(pixels->lease);
    *pixels = {};
}

void hd_texture_pack_set_decode_budget(HdTexturePack* pack, u64 bytes)
{
    if (!pack)
        return;
    std::lock_guard<std::mutex> guard(pack->decode.lock);
    pack->decode.budget = bytes;
    // A lower budget takes effect at once for ready images that are not pinned. An image still
    // being decoded meets the new budget when the worker stores it.
    evict_decode_cache(pack->decode, 0);
}

// Works in three phases: list the entries not yet pinned under the lock, decode them on the pool
// without it, then install the results under it again. The cache may change during the middle
// phase, so the last one checks each key anew.
int hd_texture_pack_preload(HdTexturePack* pack, u64 byte_cap, u32 threads, TexturePreloadStats* out)
{
    if (out)
        *out = {};
    if (!pack)
        return -1;
    DecodeCache& cache = pack->decode;
    TexturePreloadStats stats = {};
    u64 pinned = 0;
    auto report = [&](int result) {
        // Whatever is neither loaded nor over the cap counts as failed, including elements skipped
        // because the worker has their key.
        stats.failed = stats.total - stats.over_cap - stats.loaded;
        stats.bytes = pinned;
        if (out)
            *out = stats;
        return result;
    };
    try {
        std::vector<PreloadWork> work;
        u64 budget = 0;
        {
            std::lock_guard<std::mutex> guard(cache.lock);
            budget = cache.budget;
            for (const auto& [key, item] : cache.items)
                if (item.preloaded)
                    pinned += item.bytes;
            for (const auto& [key, entry] : pack->entries) {
                if (entry.ambiguous)
                    continue;
                stats.total++;
                const auto item = cache.items.find(key);
                if (item != cache.items.end() && item->second.preloaded) {
                    stats.loaded++;
                    continue;
                }
                work.push_back({key, entry.path, nullptr});
            }
            // Images pinned by earlier calls count towards the cap. Refusing a smaller cap here
            // also keeps the subtraction below from wrapping.
            if (byte_cap < pinned)
                return report(-1);
        }

        std::vector<u8> status(work.size(), psx_texpreload::ITEM_UNTOUCHED);
        psx_texpreload::Budget shared;
        // With a cap of 100 MiB and 30 MiB already pinned, the new images share 70 MiB. The decode
        // budget serves separately as the limit for each single image.
        shared.cap = byte_cap - pinned;
        stats.worker_errors = static_cast<i32>(psx_texpreload::run(
            work.size(), threads, [&](u64 i) { preload_step(work[i], status[i], shared, budget); }));

        std::lock_guard<std::mutex> guard(cache.lock);
        for (size_t i = 0; i < work.size(); i++) {
            if (status[i] == psx_texpreload::ITEM_OVER_CAP) {
                stats.over_cap++;
                continue;
            }
            if (status[i] != psx_texpreload::ITEM_LOADED || !work[i].image)
                continue;
            auto item = cache.items.find(work[i].key);
            // A key the worker picked up meanwhile, or that another preload pinned, keeps what it has.
            if (item != cache.items.end() &&
                (item->second.preloaded || item->second.state == ITEM_QUEUED || item->second.state == ITEM_DECODING))
                continue;
            if (item == cache.items.end())
                item = cache.items.emplace(work[i].key, DecodeItem{}).first;
            DecodeItem& slot = item->second;
            // `used_bytes` covers evictable images alone. The pinned copy replaces the ready one,
            // so the old bytes leave the count and the new ones go to `pinned`.
            if (slot.state == ITEM_READY)
                cache.used_bytes -= slot.bytes;
            const u64 bytes = image_bytes(*work[i].image);
            slot.state = ITEM_READY;
            slot.path = work[i].path;
            slot.image = std::move(work[i].image);
            slot.bytes = bytes;
            slot.last_use = ++cache.use_tick;
            slot.preloaded = true;
            stats.loaded++;
            pinned += bytes;
        }
        return report(stats.loaded == stats.total ? 1 : 0);
    } catch (...) {
        return report(-1);
    }
}
}
