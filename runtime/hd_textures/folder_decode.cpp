// A folder-format pack's decode cache: requests queued for the worker thread, leases on decoded pixels
// that outlive eviction, the byte budget with least recently used eviction, and the preload that decodes
// and pins the whole pack in parallel.
#include <exception>
#include <new>

#include "hd_textures/folder_pack_record.h"
#include "hd_textures/texture_image.h"
#include "platform/file_io.h"

namespace folder_pack {
namespace {

// What a lease holds: one reference to the image.
struct FolderPixelLease {
    // Shared with the cache entry. Eviction takes the image off the byte budget at once, but its
    // memory stays until the last lease is released.
    std::shared_ptr<const Image> image;
};

// Zero while queued, decoding or failed, so callers can subtract it for an entry in any state.
u64 image_bytes(const Decode& d) { return d.image ? d.image->pixels.size() : 0; }

// The least recently used item that `eligible` accepts, or end.
template <typename Eligible>
std::unordered_map<u64, Decode>::iterator victim(Worker& w, Eligible eligible)
{
    // A linear scan over the whole cache. The caller must hold the worker's mutex and must test
    // for end before erasing.
    auto best = w.decode_cache.end();
    for (auto it = w.decode_cache.begin(); it != w.decode_cache.end(); ++it)
        if (eligible(it->second) && (best == w.decode_cache.end() || it->second.last_use < best->second.last_use))
            best = it;
    return best;
}

// Only ready images free bytes. A decoding entry has to stay because decode_next comes back to it,
// and a failed one stays so that the failure is remembered.
bool evictable(const Decode& d) { return !d.pinned && d.state == DECODE_READY; }

// Evicts ready, unpinned images until `extra` more bytes fit the budget; false when they still do not.
bool make_room(Worker& w, u64 extra)
{
    // With a budget of 100 and 80 in use, 30 more evicts until at most 70 remain. Pinned images
    // are not part of decoded_bytes. What was evicted stays evicted even when the result is false.
    while (w.decoded_bytes + extra > w.decode_budget) {
        auto it = victim(w, evictable);
        if (it == w.decode_cache.end())
            return false;
        w.decoded_bytes -= image_bytes(it->second);
        ++w.decode_evictions;
        w.decode_cache.erase(it);
    }
    return true;
}

// The file's bytes decoded under `limit`; null on any failure.
std::shared_ptr<Image> decode_file(const std::string& path, u64 limit)
{
    std::vector<unsigned char> bytes;
    if (!platform_read_file(path.c_str(), &bytes, nullptr, TEXTURE_IMAGE_MAX_ENCODED_BYTES) || bytes.empty())
        return nullptr;
    DecodedTextureImage decoded;
    if (!texture_image_decode(bytes.data(), bytes.size(), limit, &decoded, nullptr))
        return nullptr;
    return std::make_shared<Image>(std::move(decoded));
}

bool usable_handle(const FolderTexturePack* pack, u64 handle)
{
    // Handles are one-based positions in entries, and 0 means none: three entries have handles 1
    // to 3.
    return pack && handle != 0 && handle <= pack->entries.size() && !pack->entries[handle - 1].ambiguous;
}

// One preload element and what the pool made of it.
struct PreloadWork {
    // Carries its own copy of the path, so pool threads need neither the pack nor the mutex. The
    // image stays null unless the element was loaded.
    u64 handle = 0;
    std::string path;
    std::shared_ptr<Image> image;
};

void preload_step(PreloadWork& work, u8& status, psx_texpreload::Budget& budget, u64 per_image_limit)
{
    // Set first, so that each early return below already reports a failure.
    status = psx_texpreload::ITEM_FAILED;
    std::vector<unsigned char> bytes;
    if (!platform_read_file(work.path.c_str(), &bytes, nullptr, TEXTURE_IMAGE_MAX_ENCODED_BYTES) || bytes.empty())
        return;
    TextureImageProbe probe;
    if (!texture_image_probe(bytes.data(), bytes.size(), per_image_limit, &probe, nullptr))
        return;
    // The probe gives the size before decoding, so the memory is reserved before it is used: 1024
    // by 512 needs 2 MiB. The u64 factor keeps the product from overflowing 32 bits.
    const u64 need = u64{probe.width} * probe.height * 4;
    if (!psx_texpreload::reserve(budget, need)) {
        status = psx_texpreload::ITEM_OVER_CAP;
        return;
    }
    DecodedTextureImage decoded;
    if (!texture_image_decode(bytes.data(), bytes.size(), per_image_limit, &decoded, nullptr)) {
        // Returned so that other elements can still use the space; one already refused as over the
        // cap is not tried again.
        psx_texpreload::give_back(budget, need);
        return;
    }
    work.image = std::make_shared<Image>(std::move(decoded));
    status = psx_texpreload::ITEM_LOADED;
}

}  // namespace

// Called with the lock held and a non-empty queue, and returns with the lock held. The mutex is
// free only during the file read and decode, so draws can keep asking.
void decode_next(Worker& w, std::unique_lock<std::mutex>& lock)
{
    const u64 handle = w.decode_queue.front();
    w.decode_queue.pop_front();
    auto it = w.decode_cache.find(handle);
    if (it == w.decode_cache.end())
        return;
    // Set before unlocking: this state keeps both eviction and the preload from removing or
    // replacing the entry meanwhile.
    it->second.state = DECODE_DECODING;
    // Copied because references into the cache must not be used while the lock is released.
    const std::string path = it->second.path;
    const u64 limit = w.decode_budget;
    lock.unlock();
    std::shared_ptr<Image> image;
    try {
        image = decode_file(path, limit);
    } catch (const std::exception&) {
        // Treated like an unreadable file. If the exception escaped, the entry would remain in the
        // decoding state and each later request would answer 0.
        image = nullptr;
    }
    lock.lock();
    it = w.decode_cache.find(handle);
    if (it == w.decode_cache.end())
        return;
    const u64 bytes = image ? image->pixels.size() : 0;
    // make_room uses the budget as it is now, which may have changed during the decode. An image
    // that does not fit is marked failed, so later requests get -1 instead of queueing it again.
    if (!image || !make_room(w, bytes)) {
        it = w.decode_cache.find(handle);
        if (it != w.decode_cache.end())
            it->second.state = DECODE_FAILED;
        return;
    }
    it = w.decode_cache.find(handle);  // eviction never takes a decoding item, but the map may rehash
    w.decoded_bytes += bytes;
    it->second.image = std::move(image);
    it->second.state = DECODE_READY;
    ++w.decoded_images;
    // Stamped on completion, so time spent in the queue does not make a new image the first to be
    // evicted.
    it->second.last_use = ++w.tick;
}

}  // namespace folder_pack

extern "C" {

// Returns 1 when the pixels are ready, 0 when they are pending or the caller should ask again, and
// -1 when the handle is unusable or decoding failed. It never waits for a decode.
int folder_texture_pack_request_decode(FolderTexturePack* pack, u64 handle)
{
    using namespace folder_pack;
    if (!usable_handle(pack, handle))
        return -1;
    try {
        Worker& w = *pack->worker;
        std::lock_guard<std::mutex> guard(w.mutex);
        auto found = w.decode_cache.find(handle);
        if (found != w.decode_cache.end()) {
            found->second.last_use = ++w.tick;
            return found->second.state == DECODE_READY ? 1 : found->second.state == DECODE_FAILED ? -1 : 0;
        }
        // A zero budget stops new decodes only; entries already cached, such as preloaded ones,
        // were answered above.
        if (w.decode_budget == 0)
            return -1;
        // Nothing is recorded when the queue is full, so the caller has to repeat the request.
        if (w.decode_queue.size() >= MAX_DECODE_QUEUE)
            return 0;
        // This limit counts entries, not bytes, so failed ones may go as well. If all unpinned
        // entries are queued or decoding, the request is put off.
        if (w.decode_cache.size() - w.pinned_count >= MAX_UNPINNED_DECODES) {
            auto it = victim(
                w, [](const Decode& d) { return !d.pinned && (d.state == DECODE_READY || d.state == DECODE_FAILED); });
            if (it == w.decode_cache.end())
                return 0;
            w.decoded_bytes -= image_bytes(it->second);
            w.decode_cache.erase(it);
        }
        // Done before the entry is added: if starting throws, no entry is left waiting without a
        // worker.
        start_worker(w);
        Decode item;
        item.path = pack->entries[handle - 1].path;
        w.decode_cache.emplace(handle, std::move(item));
        w.decode_queue.push_back(handle);
        w.wake.notify_one();
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

// Does not queue anything: 0 means not ready or never requested, and
// folder_texture_pack_request_decode must be called to start a decode. A result of 1 hands the
// caller a lease to release.
int folder_texture_pack_acquire_decoded(FolderTexturePack* pack, u64 handle, FolderTexturePixels* out)
{
    using namespace folder_pack;
    if (!out)
        return -1;
    *out = {};
    if (!pack)
        return -1;
    Worker& w = *pack->worker;
    std::lock_guard<std::mutex> guard(w.mutex);
    auto found = w.decode_cache.find(handle);
    if (found == w.decode_cache.end())
        return 0;
    if (found->second.state == DECODE_FAILED)
        return -1;
    if (found->second.state != DECODE_READY || !found->second.image)
        return 0;
    // Allocation failure is reported as -1, since there is no try block here to stop an exception
    // at the C interface.
    auto* lease = new (std::nothrow) FolderPixelLease;
    if (!lease)
        return -1;
    lease->image = found->second.image;
    // Valid until this lease is released, even if the entry is evicted first. The stride is in
    // bytes: a width of 256 gives 1024.
    out->pixels = lease->image->pixels.data();
    out->width = lease->image->width;
    out->height = lease->image->height;
    out->stride = lease->image->width * 4;
    out->lease = lease;
    found->second.last_use = ++w.tick;
    return 1;
}

void folder_texture_pixels_release(FolderTexturePixels* pixels)
{
    using namespace folder_pack;
    if (!pixels)
        return;
    // Needs no mutex, because the reference count is thread-safe. Clearing the struct makes a
    // second release harmless, but a copy of it shares the lease and must not be released too.
    delete static_cast<FolderPixelLease*>(pixels->lease);
    *pixels = {};
}

void folder_texture_pack_set_decode_budget(FolderTexturePack* pack, u64 bytes)
{
    using namespace folder_pack;
    if (!pack)
        return;
    Worker& w = *pack->worker;
    std::lock_guard<std::mutex> guard(w.mutex);
    w.decode_budget = bytes;
    // A lower budget takes effect at once. Pinned images stay, and so do pixels under lease.
    make_room(w, 0);
}

// Returns 1 when every unambiguous entry is pinned, 0 when some are not, and -1 on a null pack, an
// exception or a cap below what is already pinned.
int folder_texture_pack_preload(FolderTexturePack* pack, u64 byte_cap, u32 threads, TexturePreloadStats* out)
{
    using namespace folder_pack;
    TexturePreloadStats stats = {};
    if (out)
        *out = {};
    if (!pack)
        return -1;
    Worker& w = *pack->worker;
    u64 pinned_bytes = 0;
    int result = -1;
    try {
        std::vector<PreloadWork> work;
        u64 per_image_limit = 0;
        {
            // The lock covers only this snapshot; the decoding runs without it, so requests and
            // the worker can proceed.
            std::lock_guard<std::mutex> guard(w.mutex);
            for (const auto& [handle, item] : w.decode_cache)
                if (item.pinned)
                    pinned_bytes += image_bytes(item);
            for (size_t i = 0; i < pack->entries.size(); ++i) {
                if (pack->entries[i].ambiguous)
                    continue;
                ++stats.total;
                auto found = w.decode_cache.find(i + 1);
                // Images pinned by an earlier call count as loaded, so a repeated preload works
                // only on the rest. Unpinned ones are decoded again and replaced below.
                if (found != w.decode_cache.end() && found->second.pinned)
                    ++stats.loaded;
                else
                    work.push_back({i + 1, pack->entries[i].path, nullptr});
            }
            per_image_limit = w.decode_budget;
            // Also protects the subtraction below: a cap of 100 with 120 already pinned would wrap
            // to a huge unsigned allowance.
            if (byte_cap < pinned_bytes) {
                stats.failed = stats.total - stats.loaded;
                stats.bytes = pinned_bytes;
                if (out)
                    *out = stats;
                return -1;
            }
        }
        // Sized before the pool starts, and each step writes only its own element, so the threads
        // need no lock for it.
        std::vector<u8> status(work.size(), psx_texpreload::ITEM_UNTOUCHED);
        psx_texpreload::Budget shared;
        shared.cap = byte_cap - pinned_bytes;
        stats.worker_errors = static_cast<i32>(psx_texpreload::run(
            work.size(), threads, [&](u64 i) { preload_step(work[i], status[i], shared, per_image_limit); }));
        std::lock_guard<std::mutex> guard(w.mutex);
        for (size_t i = 0; i < work.size(); ++i) {
            if (status[i] == psx_texpreload::ITEM_OVER_CAP) {
                ++stats.over_cap;
                continue;
            }
            if (status[i] != psx_texpreload::ITEM_LOADED || !work[i].image)
                continue;
            auto found = w.decode_cache.find(work[i].handle);
            // A draw asked for this entry meanwhile and its decode is under way: that item stays.
            if (found != w.decode_cache.end() && (found->second.pinned || found->second.state == DECODE_QUEUED ||
                                                  found->second.state == DECODE_DECODING))
                continue;
            if (found != w.decode_cache.end()) {
                // The unpinned image was charged to the decode budget, so its bytes are taken off.
                // The pinned replacement is not charged there but counted in pinned_bytes.
                w.decoded_bytes -= image_bytes(found->second);
                w.decode_cache.erase(found);
            }
            Decode item;
            item.state = DECODE_READY;
            item.path = work[i].path;
            const u64 bytes = work[i].image->pixels.size();
            item.image = std::move(work[i].image);
            item.last_use = ++w.tick;
            item.pinned = true;
            w.decode_cache.emplace(work[i].handle, std::move(item));
            ++w.pinned_count;
            ++w.decoded_images;
            pinned_bytes += bytes;
            ++stats.loaded;
        }
        result = stats.loaded == stats.total ? 1 : 0;
    } catch (const std::exception&) {
        result = -1;
    }
    // Covers everything else, including entries skipped because their own decode was under way: 10
    // in total with 7 loaded and 2 over the cap leaves 1.
    stats.failed = stats.total - stats.over_cap - stats.loaded;
    stats.bytes = pinned_bytes;
    if (out)
        *out = stats;
    return result;
}
}
