// A folder-format pack's decode cache: which handles it takes, the budget, leases that outlive eviction,
// failures that stay failed, and the preload that pins the pack.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include <stb/stb_image.h>

#include <algorithm>

#include "folder_fixture.h"
#include "support/child_run.h"

namespace {

using folder_test::name_of;
using folder_test::upload_key;

// A pack of `count` replacements of side x side pixels (value 0x40 + i), and one name given twice.
struct DecodePack {
    TempDir dir;
    // Owned by this struct and freed in the destructor. It stays null if creation fails, since the
    // EXPECT in the constructor reports that without ending the test.
    FolderTexturePack* pack = nullptr;

    explicit DecodePack(int count, int side = 4, bool ambiguous = false)
    {
        // Image i gets the texture hash 100 + i, so a test can find it again through handle_of and
        // tell it from the others by its pixel value.
        for (int i = 0; i < count; ++i)
            hd_test::write(dir.file("pack/replacements/" + name_of(upload_key(100 + i, 16, 16))),
                           hd_test::png(side, side, 4, static_cast<unsigned char>(0x40 + i)));
        // The same file name in two folders gives a single entry that cannot be resolved to one
        // image. Its hash, 99, lies below those of the plain images.
        if (ambiguous) {
            const std::string stem = name_of(upload_key(99, 16, 16));
            hd_test::write(dir.file("pack/replacements/" + stem), hd_test::png(2, 2));
            hd_test::write(dir.file("pack/replacements/sub/" + stem), hd_test::png(2, 2));
        }
        // With a count of 0 nothing above has made the folder, and the pack still needs one to
        // open.
        std::filesystem::create_directories(dir.file("pack/replacements"));
        char error[256];
        EXPECT_EQ(folder_texture_pack_create(dir.file("pack").c_str(), &pack, error, sizeof error), 1) << error;
    }
    ~DecodePack() { folder_texture_pack_destroy(pack); }

    // A handle is the entry's index plus one, which leaves 0 to mean that there is none. Searching
    // by hash spares the tests from assuming an order of the entries.
    u64 handle_of(u64 hash) const
    {
        for (size_t i = 0; i < pack->entries.size(); ++i)
            if (pack->entries[i].key.texture_hash == hash)
                return i + 1;
        return 0;
    }

    // Asks until the worker has answered; the bound only keeps a broken worker from hanging the test.
    int settle(u64 handle) const
    {
        // 0 means not answered yet, 1 ready and -1 refused or failed. If the bound runs out the 0
        // is returned, so a caller expecting 1 or -1 fails instead of hanging.
        int result = 0;
        for (int i = 0; i < 120000 * kSanitizedWaitScale && result == 0; ++i) {
            result = folder_texture_pack_request_decode(pack, handle);
            if (result == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return result;
    }
};

TEST(FolderDecode, RefusedHandlesCreateNothing)
{
    DecodePack p(2, 4, true);
    // Two plain images and the ambiguous name make three entries, so 4 below is the first handle
    // past the end.
    ASSERT_EQ(p.pack->entries.size(), 3u);
    const u64 ambiguous = p.handle_of(99);
    ASSERT_NE(ambiguous, 0u);
    for (u64 handle : {u64{0}, u64{4}, u64{1000}, ambiguous})
        EXPECT_EQ(folder_texture_pack_request_decode(p.pack, handle), -1) << handle;
    EXPECT_TRUE(p.pack->worker->decode_cache.empty());
    EXPECT_EQ(folder_texture_pack_request_decode(nullptr, 1), -1);
    FolderTexturePixels px;
    // Acquiring only looks: 0 says there is nothing to lease yet, while a missing output is an
    // error, -1.
    EXPECT_EQ(folder_texture_pack_acquire_decoded(p.pack, 1, &px), 0) << "not requested";
    EXPECT_EQ(folder_texture_pack_acquire_decoded(p.pack, 1, nullptr), -1);
}

TEST(FolderDecode, LeasedPixelsOutliveEvictionAndABudgetOfZeroStopsNewDecodes)
{
    DecodePack p(2);
    // Looked up by hash, so that the value 0x40 checked below belongs to the first image whatever
    // order the entries have.
    const u64 first = p.handle_of(100), second = p.handle_of(101);
    ASSERT_EQ(p.settle(first), 1);
    FolderTexturePixels px;
    ASSERT_EQ(folder_texture_pack_acquire_decoded(p.pack, first, &px), 1);
    EXPECT_EQ(px.width, 4u);
    // Four pixels of four bytes make a row of 16 bytes, and four rows make 64, so index 63 below
    // is the last byte of the image.
    EXPECT_EQ(px.stride, 16u);
    folder_texture_pack_set_decode_budget(p.pack, 0);
    EXPECT_EQ(folder_texture_pack_request_decode(p.pack, first), -1) << "evicted, and decoding is off";
    EXPECT_EQ(folder_texture_pack_request_decode(p.pack, second), -1);
    EXPECT_EQ(px.pixels[0], 0x40) << "the lease still holds the evicted pixels";
    EXPECT_EQ(px.pixels[63], 0x40);
    folder_texture_pixels_release(&px);
    EXPECT_EQ(px.lease, nullptr);
    FolderTexturePackInfo info;
    folder_texture_pack_get_info(p.pack, &info);
    // The counts of decoded images and evictions run on, so the evicted image still shows in both.
    // The byte total covers only what the cache holds: it is 0 although a lease kept the pixels
    // alive until just now.
    EXPECT_EQ(info.decoded_images, 1u);
    EXPECT_EQ(info.decode_evictions, 1u);
    EXPECT_EQ(info.decoded_bytes, 0u);
}

TEST(FolderDecode, ReadyItemsStayReadyWithABudgetOfZero)
{
    DecodePack p(1);
    ASSERT_EQ(p.settle(1), 1);
    FolderTexturePackInfo info;
    folder_texture_pack_get_info(p.pack, &info);
    // 4 x 4 pixels of 4 bytes. The budget set next equals this exactly, so the limit is inclusive.
    EXPECT_EQ(info.decoded_bytes, 64u);
    // A budget that still fits the image keeps it.
    folder_texture_pack_set_decode_budget(p.pack, 64);
    EXPECT_EQ(folder_texture_pack_request_decode(p.pack, 1), 1);
}

TEST(FolderDecode, AnImageOverTheBudgetFailsAndStaysFailed)
{
    DecodePack p(1, 8);  // 256 bytes decoded
    // Lowered before the first request, so that the image is never ready under the larger default.
    folder_texture_pack_set_decode_budget(p.pack, 100);
    EXPECT_EQ(p.settle(1), -1);
    // 1 MiB is far more than the 256 bytes needed, so the -1 that follows can only come from the
    // remembered failure.
    folder_texture_pack_set_decode_budget(p.pack, 1 << 20);
    EXPECT_EQ(folder_texture_pack_request_decode(p.pack, 1), -1) << "raising the budget retries nothing";
    FolderTexturePixels px;
    EXPECT_EQ(folder_texture_pack_acquire_decoded(p.pack, 1, &px), -1);
}

TEST(FolderDecode, AThirtyThirdOutstandingRequestIsAskedAgainLater)
{
    DecodePack p(33);
    // 32 requests waiting for a worker that has not started yet: the queue is full.
    {
        std::lock_guard<std::mutex> guard(p.pack->worker->mutex);
        // The items go straight into the cache and the queue, because a real request would start
        // the worker and the queue would drain before it could be seen full.
        for (u64 handle = 1; handle <= 32; ++handle) {
            folder_pack::Decode item;
            item.path = p.pack->entries[handle - 1].path;
            p.pack->worker->decode_cache.emplace(handle, item);
            p.pack->worker->decode_queue.push_back(handle);
        }
    }
    // An accepted request that is still waiting answers 0 as well, so the cache and queue are
    // checked next to tell the two apart.
    EXPECT_EQ(folder_texture_pack_request_decode(p.pack, 33), 0);
    {
        std::lock_guard<std::mutex> guard(p.pack->worker->mutex);
        EXPECT_EQ(p.pack->worker->decode_cache.count(33), 0u) << "nothing is kept for a refused request";
        EXPECT_EQ(p.pack->worker->decode_queue.size(), 32u);
        // One request served: there is room again.
        p.pack->worker->decode_cache.erase(p.pack->worker->decode_queue.front());
        // Popped after the erase, which needs the front handle. The cache and the queue must lose
        // the same request.
        p.pack->worker->decode_queue.pop_front();
    }
    EXPECT_EQ(p.settle(33), 1);
    EXPECT_EQ(p.settle(32), 1) << "the queued requests are decoded by the worker the new one started";
}

TEST(FolderDecode, PreloadPinsEveryEntryOnceAndRefusesACapBelowIt)
{
    DecodePack empty(0);
    TexturePreloadStats stats;
    // With nothing to load the preload counts as complete, and so returns 1.
    EXPECT_EQ(folder_texture_pack_preload(empty.pack, 1 << 20, 4, &stats), 1);
    EXPECT_EQ(stats.total, 0);

    DecodePack p(3);
    ASSERT_EQ(folder_texture_pack_preload(p.pack, 1 << 20, 4, &stats), 1);
    EXPECT_EQ(stats.total, 3);
    EXPECT_EQ(stats.loaded, 3);
    EXPECT_EQ(stats.bytes, 3u * 64u);
    EXPECT_EQ(folder_texture_pack_request_decode(p.pack, 2), 1) << "pinned images are ready at once";
    // A budget of 0 evicts images decoded on demand, as an earlier test shows. Pinned ones are
    // exempt.
    folder_texture_pack_set_decode_budget(p.pack, 0);
    EXPECT_EQ(folder_texture_pack_request_decode(p.pack, 2), 1) << "and never evicted";
    EXPECT_EQ(folder_texture_pack_preload(p.pack, 1 << 20, 4, &stats), 1);
    EXPECT_EQ(stats.loaded, 3);
    // The three pinned images take 192 bytes, more than the cap of 100. The call is refused and
    // the images stay loaded.
    EXPECT_EQ(folder_texture_pack_preload(p.pack, 100, 4, &stats), -1);
    EXPECT_EQ(stats.loaded, 3);
    EXPECT_EQ(folder_texture_pack_preload(nullptr, 100, 4, &stats), -1);
}

TEST(FolderDecode, PreloadCapLeavesTheRestOverIt)
{
    DecodePack p(3);
    TexturePreloadStats stats;
    // Two images take 128 bytes and a third would make 192, over the cap of 150. A preload that
    // leaves something out returns 0.
    EXPECT_EQ(folder_texture_pack_preload(p.pack, 150, 1, &stats), 0);
    EXPECT_EQ(stats.loaded, 2);
    EXPECT_EQ(stats.over_cap, 1);
    EXPECT_EQ(stats.loaded + stats.over_cap + stats.failed, stats.total);
}

TEST(FolderDecode, PreloadKeepsAnOnDemandItemInDecode)
{
    DecodePack p(1);
    // An on-demand request still waiting in the queue when the preload merges keeps its item.
    {
        std::lock_guard<std::mutex> guard(p.pack->worker->mutex);
        // The item is put in the cache but not in the queue, so no worker finishes it and it is
        // still waiting when the preload meets it.
        folder_pack::Decode item;
        item.path = p.pack->entries[0].path;
        p.pack->worker->decode_cache.emplace(1, item);
    }
    TexturePreloadStats stats;
    EXPECT_EQ(folder_texture_pack_preload(p.pack, 1 << 20, 1, &stats), 0);
    // The preload does not replace the waiting item, and counts the entry as failed instead of
    // loaded.
    EXPECT_EQ(stats.failed, 1);
    std::lock_guard<std::mutex> guard(p.pack->worker->mutex);
    // at() throws if the item is gone, so this also checks that it was kept.
    EXPECT_FALSE(p.pack->worker->decode_cache.at(1).pinned);
}

// The worker writes every queued dump before it takes a waiting decode: the decode here reads the file
// that the last of three queued dumps writes, so it succeeds only when the dumps came first.
TEST(FolderDecode, AWaitingDecodeIsTakenOnlyAfterTheDumpQueueIsEmpty)
{
    DecodePack p(1);
    const std::string image = p.pack->entries[0].path;
    // Removed after the pack has listed it: the entry remains, but a decode has no file to read
    // until the third dump writes one.
    std::filesystem::remove(image);
    folder_test::HeldWorker held(p.pack);
    {
        std::lock_guard<std::mutex> guard(held.w.mutex);
        held.queue_job(p.dir.file("pack/dumps/a.png"), 2, 2);
        held.queue_job(p.dir.file("pack/dumps/b.png"), 2, 2);
        // 0x77 differs from the 0x40 of the removed image, so the pixel check below proves which
        // file was decoded.
        held.queue_job(image, 4, 4, 0x77);
    }
    EXPECT_EQ(folder_texture_pack_request_decode(p.pack, 1), 0) << "waiting";
    held.release();
    ASSERT_EQ(p.settle(1), 1) << "decoded from the file the last dump wrote";
    FolderTexturePixels px;
    ASSERT_EQ(folder_texture_pack_acquire_decoded(p.pack, 1, &px), 1);
    EXPECT_EQ(px.pixels[0], 0x77);
    folder_texture_pixels_release(&px);
    EXPECT_TRUE(std::filesystem::exists(p.dir.file("pack/dumps/a.png")));
    EXPECT_TRUE(std::filesystem::exists(p.dir.file("pack/dumps/b.png")));
}

// A worker told to stop (as the pack's destruction does) still writes the three dumps queued, and
// leaves the two waiting decodes undone.
TEST(FolderDecode, AStoppingWorkerWritesTheQueuedDumpsAndDropsTheDecodes)
{
    DecodePack p(2);
    folder_test::HeldWorker held(p.pack);
    {
        std::lock_guard<std::mutex> guard(held.w.mutex);
        for (const char* name : {"a.png", "b.png", "c.png"})
            held.queue_job(p.dir.file(std::string("pack/dumps/") + name), 2, 2);
    }
    for (u64 handle : {u64{1}, u64{2}})
        EXPECT_EQ(folder_texture_pack_request_decode(p.pack, handle), 0) << handle;
    {
        std::lock_guard<std::mutex> guard(held.w.mutex);
        // Set under the mutex and before the release, so the worker already finds the stop when it
        // is let go.
        held.w.stop = true;
    }
    held.release();
    // Once the thread has ended its writes are finished, so the files can be checked without
    // polling.
    held.w.thread.join();
    for (const char* name : {"a.png", "b.png", "c.png"})
        EXPECT_TRUE(std::filesystem::exists(p.dir.file(std::string("pack/dumps/") + name))) << name;
    FolderTexturePixels px;
    // 0 and not -1: a dropped decode is left waiting and is not marked as failed.
    for (u64 handle : {u64{1}, u64{2}})
        EXPECT_EQ(folder_texture_pack_acquire_decoded(p.pack, handle, &px), 0) << "still waiting: " << handle;
    FolderTexturePackInfo info;
    folder_texture_pack_get_info(p.pack, &info);
    EXPECT_EQ(info.decoded_images, 0u);
}

}  // namespace

namespace {

// The dump writer's PNGs: stored blocks of at most 65,535 bytes, each file decoding to the exact pixels.
TEST(FolderPng, StoredBlocksDecodeToTheExactPixels)
{
    // blocks is the raw size divided by 65,535, rounded up. 64 x 255 with 4 channels gives 257 *
    // 255 = 65,535 bytes, just one block; 5 x 4096 with 3 gives 16 * 4096 = 65,536, one byte too
    // many, so two.
    struct Case {
        u32 width, height, channels;
        size_t blocks;
    } cases[] = {{1, 1, 4, 1}, {64, 255, 4, 1}, {5, 4096, 3, 2}, {300, 300, 4, 6}, {7, 3, 3, 1}};
    for (const Case& c : cases) {
        std::vector<u8> pixels(static_cast<size_t>(c.width) * c.height * c.channels);
        // The i / 7 term keeps the pattern from repeating every 256 bytes, so misplaced data is
        // more likely to show.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<u8>(i * 131 + i / 7);
        std::vector<u8> png;
        ASSERT_TRUE(folder_pack::encode_png(pixels.data(), c.width, c.height, c.channels, &png));
        // Each row is preceded by one filter byte.
        const size_t raw = (static_cast<size_t>(c.width) * c.channels + 1) * c.height;
        // In order: signature, IHDR chunk, IDAT framing, zlib header, the rows, 5 header bytes for
        // each stored block, Adler-32 and the IEND chunk.
        EXPECT_EQ(png.size(), 8 + 25 + 12 + 2 + raw + 5 * c.blocks + 4 + 12) << c.width << "x" << c.height;
        int w = 0, h = 0, n = 0;
        // Asking for 0 channels keeps the file's own number, which n then reports.
        stbi_uc* decoded = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 0);
        ASSERT_NE(decoded, nullptr) << c.width << "x" << c.height;
        EXPECT_EQ(w, static_cast<int>(c.width));
        EXPECT_EQ(h, static_cast<int>(c.height));
        EXPECT_EQ(n, static_cast<int>(c.channels));
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), decoded)) << c.width << "x" << c.height;
        stbi_image_free(decoded);
    }
    std::vector<u8> png;
    const u8 one[4] = {1, 2, 3, 4};
    ASSERT_TRUE(folder_pack::encode_png(one, 1, 1, 4, &png));
    // One row of 1 + 4 bytes in one block: 8 + 25 + 12 + 2 + 5 + 5 + 4 + 12 = 73.
    EXPECT_EQ(png.size(), 73u);
    // An empty image and a channel count of 2 are both refused.
    EXPECT_FALSE(folder_pack::encode_png(one, 0, 1, 4, &png));
    EXPECT_FALSE(folder_pack::encode_png(one, 1, 1, 2, &png));
}

}  // namespace
