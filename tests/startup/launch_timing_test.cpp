/*
 * Checks the launch timing scopes and the ring they report to. Opening a scope gives it an id from
 * its ring and the enclosing scope's id as parent; closing it writes its record into the ring, so
 * records arrive in closing order, innermost first. The chain of open scopes belongs to one thread
 * and follows the lifetimes of the scope objects, so the tests steer it with blocks and with the
 * order of destruction. Each test makes its own ring and reads the slots directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "startup/launch_timing.h"

namespace KV_TEST_FILE {

using namespace KivrelV4;

TEST(LaunchTiming, NestedScopesFormAParentChainAndTheRingKeepsTheLast256)
{
    auto ring = std::make_unique<HostLaunchTimingRing>();
    {
        std::vector<std::unique_ptr<HostLaunchTimingScope>> scopes;
        for (int i = 0; i < 300; i++)
            scopes.push_back(std::make_unique<HostLaunchTimingScope>(HOST_LAUNCH_RESOLVE, "pkg", "feature", *ring));
        // A vector does not promise to destroy its elements last to first, so the loop closes the
        // scopes one at a time from the back, which the parent chain relies on.
        while (!scopes.empty())
            scopes.pop_back();  // innermost first, as on the stack
    }
    EXPECT_EQ(ring->count, 300u);
    EXPECT_EQ(ring->next_id, 300u);
    // Scope k closes as write 301 - k; the ring holds writes 45..300, that is scopes 256 down to 1.
    std::vector<bool> seen(301, false);
    for (u32 i = 0; i < HostLaunchTimingRing::kSlots; i++) {
        const auto& slot = ring->slots[i];
        // Slot 0 ends up with write 257, since (257 - 1) mod 256 is 0, and holds scope 301 - 257 =
        // 44. Writes 1 to 44 were overwritten.
        ASSERT_GE(slot.sequence, 45u);
        EXPECT_EQ((slot.sequence - 1) % 256, i) << "write n lands in slot (n - 1) mod 256";
        const HostLaunchTimingRecord& r = slot.record;
        EXPECT_EQ(r.id, 301 - slot.sequence);
        EXPECT_EQ(r.parent_id, r.id - 1) << "each scope's parent is the one opened before it";
        EXPECT_EQ(r.stage, HOST_LAUNCH_RESOLVE);
        EXPECT_STREQ(r.name, "pkg");
        seen[r.id] = true;
    }
    for (u64 id = 1; id <= 256; id++)
        EXPECT_TRUE(seen[id]) << id;
    EXPECT_EQ(host_launch_timing_parent().ring, nullptr) << "closing every scope restores the empty chain";
}

TEST(LaunchTiming, LabelsAreCutAt63BytesAndFlagged)
{
    auto ring = std::make_unique<HostLaunchTimingRing>();
    std::string long_name(80, 'n');
    {
        HostLaunchTimingScope scope(HOST_LAUNCH_DISC_HASH, long_name.c_str(), nullptr, *ring);
        scope.record.completed = 1;
    }
    {
        // Exactly 63 characters still fit whole, so this label has the greatest length that is not
        // flagged.
        HostLaunchTimingScope scope(HOST_LAUNCH_DISC_HASH, std::string(63, 'x').c_str(), "d", *ring);
    }
    const HostLaunchTimingRecord& cut = ring->slots[0].record;
    EXPECT_EQ(std::string(cut.name), std::string(63, 'n'));
    EXPECT_STREQ(cut.detail, "");
    EXPECT_NE(cut.truncated, 0u);
    EXPECT_EQ(cut.completed, 1u);
    const HostLaunchTimingRecord& whole = ring->slots[1].record;
    EXPECT_EQ(whole.truncated, 0u);
    EXPECT_EQ(whole.completed, 0u) << "a scope nobody marked stays incomplete";
    EXPECT_EQ(ring->slots[1].sequence, 2u);
}

TEST(LaunchTiming, ParentsComeOnlyFromTheSameThreadAndRing)
{
    auto ring = std::make_unique<HostLaunchTimingRing>();
    auto other = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingScope outer(HOST_LAUNCH_COMMIT, "outer", "", *ring);
    // 99 is no id handed out here, so a worker that never stored its parent would show.
    u64 worker_parent = 99;
    std::thread worker([&] {
        HostLaunchTimingScope s(HOST_LAUNCH_OVERLAY_WORKER, "worker", "", *ring);
        worker_parent = s.record.parent_id;
    });
    worker.join();
    EXPECT_EQ(worker_parent, 0u) << "another thread starts its own chain";
    {
        HostLaunchTimingScope foreign(HOST_LAUNCH_COMMIT, "foreign", "", *other);
        EXPECT_EQ(foreign.record.parent_id, 0u) << "a scope of another ring is no parent";
        HostLaunchTimingScope inner(HOST_LAUNCH_COMMIT, "inner", "", *ring);
        EXPECT_EQ(inner.record.parent_id, 0u) << "the open scope reports to another ring";
    }
    HostLaunchTimingScope inner(HOST_LAUNCH_COMMIT, "inner", "", *ring);
    EXPECT_EQ(inner.record.parent_id, outer.record.id);
}

TEST(LaunchTiming, StageNames)
{
    EXPECT_STREQ(host_launch_timing_stage_name(0), "provider_commit");
    EXPECT_STREQ(host_launch_timing_stage_name(HOST_LAUNCH_OVERLAY_JOIN), "overlay_join");
    EXPECT_STREQ(host_launch_timing_stage_name(15), "provider_netplay_commit");
    EXPECT_STREQ(host_launch_timing_stage_name(16), "unknown");
}

}  // namespace KV_TEST_FILE
