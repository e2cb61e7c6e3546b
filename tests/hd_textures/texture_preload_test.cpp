// The preload pool: how many workers run, that every item is taken exactly once, and that the shared byte
// cap is never exceeded whichever worker reserves first.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <stdexcept>

#include "hd_textures/texture_preload.h"

namespace KV_TEST_FILE {

TEST(TexturePreloadPool, WorkerCountFollowsTheMachineTheRequestAndTheItems)
{
    const struct {
        u32 hardware, threads;
        u64 items;
        u32 workers;
    } cases[] = {
        {8, 0, 10, 1},  // no threads asked: the caller alone
        {8, 4, 1, 1},   // a single item: the caller alone
        {2, 4, 10, 2},  // a two-core report: the caller and one thread
        {8, 4, 3, 3},   // three items: two threads and the caller
        {0, 4, 10, 1},  // a machine that reports nothing counts as one core
        {8, 4, 10, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(psx_texpreload::worker_count(c.hardware, c.threads, c.items), c.workers)
            << c.hardware << " cores, " << c.threads << " threads, " << c.items << " items";
}

TEST(TexturePreloadPool, EveryItemRunsOnceOnTheWorkersAlone)
{
    for (u32 threads : {0u, 1u, 2u, 4u}) {
        std::vector<std::atomic<int>> runs(5000);
        std::mutex lock;
        std::set<std::thread::id> seen;
        const u64 errors = psx_texpreload::run_on(2, runs.size(), threads, [&](u64 i) {
            runs[i].fetch_add(1);
            std::lock_guard<std::mutex> guard(lock);
            seen.insert(std::this_thread::get_id());
        });
        EXPECT_EQ(errors, 0u);
        for (size_t i = 0; i < runs.size(); i++)
            ASSERT_EQ(runs[i].load(), 1) << "item " << i << " with " << threads << " threads";
        EXPECT_LE(seen.size(), threads > 1 ? 2u : 1u) << threads << " threads on a two-core report";
        if (threads <= 1) {
            EXPECT_EQ(*seen.begin(), std::this_thread::get_id());
        }
    }
}

TEST(TexturePreloadPool, AStepThatThrowsCountsAndTheRestGoOn)
{
    std::vector<std::atomic<int>> runs(100);
    const u64 errors = psx_texpreload::run_on(4, runs.size(), 4, [&](u64 i) {
        runs[i].fetch_add(1);
        if (i % 3 == 0)
            throw std::runtime_error("step");
    });
    EXPECT_EQ(errors, 34u);
    for (auto& r : runs)
        EXPECT_EQ(r.load(), 1);
}

TEST(TexturePreloadPool, TheCapHoldsWhicheverWorkerReservesFirst)
{
    // Two images that together exceed the cap: exactly one gets its bytes.
    for (int round = 0; round < 50; round++) {
        psx_texpreload::Budget budget;
        budget.cap = 1000;
        std::atomic<int> loaded{0};
        psx_texpreload::run_on(4, 2, 4, [&](u64) { loaded += psx_texpreload::reserve(budget, 600); });
        ASSERT_EQ(loaded.load(), 1);
        EXPECT_EQ(budget.reserved.load(), 600u);
    }
    // Many small images on four threads, a cap that fits half of them; some are given back as failed.
    psx_texpreload::Budget budget;
    budget.cap = 64 * 500;
    std::atomic<int> kept{0};
    psx_texpreload::run_on(4, 2000, 4, [&](u64 i) {
        if (!psx_texpreload::reserve(budget, 64))
            return;
        if (i % 7 == 0) {
            psx_texpreload::give_back(budget, 64);
            return;
        }
        kept++;
    });
    EXPECT_EQ(kept.load(), 500);
    EXPECT_EQ(budget.reserved.load(), budget.cap);

    psx_texpreload::Budget small;
    small.cap = 10;
    EXPECT_FALSE(psx_texpreload::reserve(small, 11));
    EXPECT_TRUE(psx_texpreload::reserve(small, 10));
    EXPECT_FALSE(psx_texpreload::reserve(small, 1));
    EXPECT_EQ(small.reserved.load(), 10u);
}

}  // namespace KV_TEST_FILE
