// The decode cache: requests answered from a worker thread, failures that stay, leases that outlive
// eviction and the pack, the byte budget, and the preload that pins images under a cap.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "hd_pack_fixture.h"
#include "support/child_run.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

// Asks until the answer is no longer "not yet"; the worker has a whole minute, far more than it needs.
int settled_request(HdTexturePack* pack, u32 first, u32 second)
{
    for (int i = 0; i < 120000 * kSanitizedWaitScale; i++) {
        const int result = hd_texture_pack_request_decode(pack, first, second);
        if (result != 0)
            return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

TEST(HashesPackDecode, ARequestIsDecodedOnTheWorkerAndLeased)
{
    hd_test::Pack p({"1-1", "2-2", "3-index", "3-INDEX"}, 5);
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 1, 1), 0);
    ASSERT_EQ(settled_request(p.pack, 1, 1), 1);
    HdTexturePixels pixels;
    ASSERT_EQ(hd_texture_pack_acquire_decoded(p.pack, 1, 1, &pixels), 1);
    EXPECT_EQ(pixels.width, 5u);
    EXPECT_EQ(pixels.height, 5u);
    EXPECT_EQ(pixels.stride, 20u);
    EXPECT_EQ(pixels.pixels[0], 0x40);
    EXPECT_NE(pixels.lease, nullptr);
    hd_texture_pixels_release(&pixels);
    EXPECT_EQ(pixels.pixels, nullptr);
    EXPECT_EQ(pixels.lease, nullptr);
    hd_texture_pixels_release(&pixels);  // an empty record: nothing happens
    hd_texture_pixels_release(nullptr);

    // No entry, an ambiguous one, a null pack: never, and nothing is created.
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 9, 9), -1);
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 3, 0xFFFFFFFF), -1);
    EXPECT_EQ(hd_texture_pack_request_decode(nullptr, 1, 1), -1);
    EXPECT_EQ(p.pack->decode.items.size(), 1u);
    // Not requested: not ready; no out record or no pack: refused.
    EXPECT_EQ(hd_texture_pack_acquire_decoded(p.pack, 2, 2, &pixels), 0);
    EXPECT_EQ(hd_texture_pack_acquire_decoded(p.pack, 1, 1, nullptr), -1);
    EXPECT_EQ(hd_texture_pack_acquire_decoded(nullptr, 1, 1, &pixels), -1);
}

TEST(HashesPackDecode, TheQueueAdmitsThirtyTwoKeys)
{
    std::vector<std::string> keys;
    for (u32 i = 1; i <= 33; i++)
        keys.push_back(hd_test::hex(i) + "-0");
    hd_test::Pack p(keys);
    // Keep the worker from starting, so that what is queued stays queued.
    p.pack->decode.worker_started = true;
    for (u32 i = 1; i <= 32; i++)
        ASSERT_EQ(hd_texture_pack_request_decode(p.pack, i, 0), 0);
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 33, 0), 0);
    EXPECT_EQ(p.pack->decode.queue.size(), 32u);
    EXPECT_EQ(p.pack->decode.items.count(hashes_pack::make_key(33, 0)), 0u);
    // Once a key has left the queue, the 33rd is admitted.
    p.pack->decode.items.erase(p.pack->decode.queue.front());
    p.pack->decode.queue.pop_front();
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 33, 0), 0);
    EXPECT_EQ(p.pack->decode.queue.back(), hashes_pack::make_key(33, 0));
}

TEST(HashesPackDecode, UnreadableFilesFailForGood)
{
    hd_test::Pack p({"1-1"});
    const std::string dir = p.dir.file("pack");
    hd_test::write(dir + "/2-2.png", {});
    hd_test::write(dir + "/3-3.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
    hd_test::write(dir + "/4-4.png", hd_test::png(2, 2));
    ASSERT_EQ(truncate((dir + "/4-4.png").c_str(), (64 << 20) + 1), 0);
    hd_test::write(dir + "/5-5.png", hd_test::png(2, 2));
    p.open();
    fs::remove(dir + "/5-5.png");
    ASSERT_EQ(mkfifo((dir + "/5-5.png").c_str(), 0600), 0);  // a FIFO is refused, never waited on
    for (u32 key : {2u, 3u, 4u, 5u}) {
        EXPECT_EQ(settled_request(p.pack, key, key), -1) << key;
        HdTexturePixels pixels;
        EXPECT_EQ(hd_texture_pack_acquire_decoded(p.pack, key, key, &pixels), -1) << key;
        EXPECT_EQ(hd_texture_pack_request_decode(p.pack, key, key), -1) << key;
    }
    EXPECT_EQ(settled_request(p.pack, 1, 1), 1);
}

TEST(HashesPackDecode, LeasesOutliveEvictionAndThePack)
{
    hd_test::Pack p({"1-1", "2-2"}, 4);
    ASSERT_EQ(settled_request(p.pack, 1, 1), 1);
    HdTexturePixels pixels;
    ASSERT_EQ(hd_texture_pack_acquire_decoded(p.pack, 1, 1, &pixels), 1);

    hd_texture_pack_set_decode_budget(p.pack, 0);
    EXPECT_EQ(p.pack->decode.items.size(), 0u);
    EXPECT_EQ(p.pack->decode.used_bytes, 0u);
    EXPECT_EQ(pixels.pixels[63], 0x40);  // still the image's last byte
    // A budget of 0: new keys never decode.
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 2, 2), -1);

    hd_texture_pack_destroy(p.pack);
    p.pack = nullptr;
    EXPECT_EQ(pixels.pixels[0], 0x40);
    hd_texture_pixels_release(&pixels);
}

TEST(HashesPackDecode, TheBudgetEvictsTheLeastRecentlyUsedAndRefusesWhatNeverFits)
{
    hd_test::Pack p({"1-1", "2-2", "3-3"}, 4);  // 64 bytes each
    hd_texture_pack_set_decode_budget(p.pack, 128);
    ASSERT_EQ(settled_request(p.pack, 1, 1), 1);
    ASSERT_EQ(settled_request(p.pack, 2, 2), 1);
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 1, 1), 1);  // 1 is now the more recent
    ASSERT_EQ(settled_request(p.pack, 3, 3), 1);
    EXPECT_EQ(p.pack->decode.items.count(hashes_pack::make_key(2, 2)), 0u);
    EXPECT_EQ(p.pack->decode.items.count(hashes_pack::make_key(1, 1)), 1u);
    EXPECT_EQ(p.pack->decode.used_bytes, 128u);

    hd_texture_pack_set_decode_budget(p.pack, 63);  // no image fits any more
    EXPECT_EQ(p.pack->decode.used_bytes, 0u);
    EXPECT_EQ(settled_request(p.pack, 2, 2), -1);
    hd_texture_pack_set_decode_budget(nullptr, 10);
}

TEST(HashesPackDecode, PreloadPinsWhatFitsTheCap)
{
    hd_test::Pack p({"1-1", "2-2", "3-3", "4-4", "5-5", "7-7", "07-7"}, 16);  // 1,024 bytes each; 7-7 twice
    hd_test::write(p.dir.file("pack/6-6.png"), {1, 2, 3});
    p.open();
    TexturePreloadStats stats;
    EXPECT_EQ(hd_texture_pack_preload(p.pack, 2 * 1024 + 512, 4, &stats), 0);
    EXPECT_EQ(stats.total, 6);
    EXPECT_EQ(stats.loaded, 2);
    EXPECT_EQ(stats.over_cap, 3);
    EXPECT_EQ(stats.failed, 1);
    EXPECT_EQ(stats.worker_errors, 0);
    EXPECT_EQ(stats.bytes, 2048u);
    EXPECT_EQ(p.pack->decode.used_bytes, 0u) << "pinned images are not counted against the budget";

    // Pinned images stay through a budget of 0, and a second run works only on the rest.
    hd_texture_pack_set_decode_budget(p.pack, 0);
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 1, 1) + hd_texture_pack_request_decode(p.pack, 2, 2) +
                  hd_texture_pack_request_decode(p.pack, 3, 3) + hd_texture_pack_request_decode(p.pack, 4, 4) +
                  hd_texture_pack_request_decode(p.pack, 5, 5),
              2 - 3);
    hd_texture_pack_set_decode_budget(p.pack, 64 << 20);  // the decode budget also bounds each preloaded image
    EXPECT_EQ(hd_texture_pack_preload(p.pack, 4 * 1024, 2, &stats), 0);
    EXPECT_EQ(stats.loaded, 4);
    EXPECT_EQ(stats.over_cap, 1);
    EXPECT_EQ(stats.bytes, 4096u);
    // A cap below what is pinned is refused, with the record filled.
    EXPECT_EQ(hd_texture_pack_preload(p.pack, 1024, 1, &stats), -1);
    EXPECT_EQ(stats.total, 6);
    EXPECT_EQ(stats.loaded, 4);
    EXPECT_EQ(stats.failed, 2);
    EXPECT_EQ(stats.bytes, 4096u);
    // Everything that can be pinned, but a broken file: still 0; and then acquiring a pinned image works.
    EXPECT_EQ(hd_texture_pack_preload(p.pack, 1 << 20, 3, &stats), 0);
    EXPECT_EQ(stats.loaded, 5);
    EXPECT_EQ(stats.failed, 1);
    HdTexturePixels pixels;
    ASSERT_EQ(hd_texture_pack_acquire_decoded(p.pack, 5, 5, &pixels), 1);
    EXPECT_EQ(pixels.width, 16u);
    hd_texture_pixels_release(&pixels);
    EXPECT_EQ(hd_texture_pack_preload(nullptr, 1, 1, &stats), -1);
}

TEST(HashesPackDecode, PreloadRefusesImagesAboveTheDecodeBudget)
{
    hd_test::Pack p({"1-1", "2-2"}, 8);  // 256 bytes each
    hd_texture_pack_set_decode_budget(p.pack, 255);
    TexturePreloadStats stats;
    EXPECT_EQ(hd_texture_pack_preload(p.pack, 1 << 20, 2, &stats), 0);
    EXPECT_EQ(stats.loaded, 0);
    EXPECT_EQ(stats.over_cap, 0);
    EXPECT_EQ(stats.failed, 2);
    hd_texture_pack_set_decode_budget(p.pack, 256);
    EXPECT_EQ(hd_texture_pack_preload(p.pack, 1 << 20, 2, &stats), 1);
    EXPECT_EQ(stats.loaded, 2);
}

TEST(HashesPackDecode, ManyThreadsShareTheCapOfAPreload)
{
    std::vector<std::string> keys;
    for (u32 i = 1; i <= 64; i++)
        keys.push_back(hd_test::hex(i) + "-0");
    hd_test::Pack p(keys, 4);  // 64 bytes each
    TexturePreloadStats stats;
    EXPECT_EQ(hd_texture_pack_preload(p.pack, 32 * 64, 4, &stats), 0);
    EXPECT_EQ(stats.loaded, 32);
    EXPECT_EQ(stats.over_cap, 32);
    EXPECT_EQ(stats.bytes, 32u * 64);
    // Requests from another thread meanwhile see pinned images ready or queue the others.
    std::thread asker([&] {
        for (u32 i = 1; i <= 64; i++)
            hd_texture_pack_request_decode(p.pack, i, 0);
    });
    EXPECT_EQ(hd_texture_pack_preload(p.pack, 64 * 64, 4, &stats) >= 0, true);
    asker.join();
    EXPECT_LE(stats.bytes, 64u * 64);
}

}  // namespace KV_TEST_FILE
