/*
 * Scopes write one entry each to a ring as they close, and these tests check what the ring and its
 * snapshots then hold. Opening order sets scope ids and parents, while closing order sets sequence
 * numbers and slots. Most tests make a ring of their own, so numbering starts at 1 and exact
 * values can be checked. The process-wide ring is only compared before and after a scope.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/launch_timing.h"

namespace KV_TEST_FILE {

using namespace KivrelV4;

TEST(LaunchTiming, NestedScopesFormAParentChainAndTheRingKeepsTheLast256)
{
    auto ring = std::make_unique<HostLaunchTimingRing>();
    {
        std::vector<std::unique_ptr<HostLaunchTimingScope>> scopes;
        for (int i = 0; i < 300; i++)
            scopes.push_back(std::make_unique<HostLaunchTimingScope>(HOST_LAUNCH_RESOLVE, "pkg", "feature", *ring));
        // Popping closes scope 300 first and scope 1 last; a vector's own destruction promises no
        // such order, and the sequence checks below depend on it.
        while (!scopes.empty())
            scopes.pop_back();  // innermost first, as on the stack
    }
    EXPECT_EQ(ring->write_count, 300u);
    EXPECT_EQ(ring->scope_count, 300u);
    // Scope k closes as write 301 - k; the ring holds writes 45..300, that is scopes 256 down to 1.
    std::vector<bool> seen(301, false);
    // Slot 0 holds write 257 (scope 44), slot 43 the last write, 300 (scope 1), and slot 44 the
    // oldest one left, 45 (scope 256).
    for (u32 i = 0; i < HostLaunchTimingRing::kSlots; i++) {
        const HostLaunchTimingEntry& r = ring->slots[i];
        ASSERT_GE(r.seq, 45u);
        EXPECT_EQ((r.seq - 1) % 256, i) << "write n lands in slot (n - 1) mod 256";
        EXPECT_EQ(r.scope_id, 301 - r.seq);
        // Scope 1 was opened with nothing around it, so its parent is 0.
        EXPECT_EQ(r.parent_id, r.scope_id - 1) << "each scope's parent is the one opened before it";
        EXPECT_EQ(r.stage, static_cast<u32>(HOST_LAUNCH_RESOLVE));
        EXPECT_STREQ(r.package, "pkg");
        EXPECT_STREQ(r.feature, "feature");
        seen[r.scope_id] = true;
    }
    // With 256 slots and 256 ids to find, each id must appear exactly once.
    for (u64 id = 1; id <= 256; id++)
        EXPECT_TRUE(seen[id]) << id;
    EXPECT_EQ(host_launch_timing_parent().ring, nullptr) << "closing every scope restores the empty chain";

    std::vector<HostLaunchTimingEntry> out(1000);
    u64 total = 0, overwritten = 0;
    // The total counts every write, not just the entries copied: 300 written less 256 kept gives
    // 44 overwritten.
    u32 n = host_launch_timing_snapshot_of(*ring, out.data(), 1000, &total, &overwritten);
    EXPECT_EQ(n, 256u) << "never more than the ring holds";
    EXPECT_EQ(total, 300u);
    EXPECT_EQ(overwritten, 44u);
    for (u32 k = 0; k < n; k++)
        EXPECT_EQ(out[k].seq, 45u + k) << "oldest first, with its sequence number";
    EXPECT_EQ(out[0].scope_id, 256u);

    n = host_launch_timing_snapshot_of(*ring, out.data(), 3, nullptr, nullptr);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(out[0].seq, 298u) << "a short snapshot takes the newest entries";
    EXPECT_EQ(out[2].seq, 300u);
    EXPECT_EQ(host_launch_timing_snapshot_of(*ring, nullptr, 1000, &total, nullptr), 0u);
    EXPECT_EQ(total, 300u) << "the counts come without entries too";
}

TEST(LaunchTiming, SnapshotOfAFreshRingIsEmptyAndTheProcessRingCounts)
{
    auto ring = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingEntry out[4];
    // Starting at 7 shows that the call itself stores the zeros.
    u64 total = 7, overwritten = 7;
    EXPECT_EQ(host_launch_timing_snapshot_of(*ring, out, 4, &total, &overwritten), 0u);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(overwritten, 0u);

    u64 before = 0;
    // Other code in this process may already have written to the shared ring, so its count is
    // taken as a baseline.
    host_launch_timing_snapshot(nullptr, 0, &before, nullptr);
    {
        HostLaunchTimingScope scope(HOST_LAUNCH_SAVE_STATE, "p", "f");
        // The mark has to be set while the scope is open, since closing writes the entry out.
        scope.entry.ok = 1;
    }
    u64 after = 0;
    // Room for one entry yields the newest, the scope just closed, whose sequence number equals
    // the total.
    ASSERT_EQ(host_launch_timing_snapshot(out, 1, &after, nullptr), 1u);
    EXPECT_EQ(after, before + 1);
    EXPECT_EQ(out[0].seq, after);
    EXPECT_EQ(out[0].stage, static_cast<u32>(HOST_LAUNCH_SAVE_STATE));
    EXPECT_EQ(out[0].ok, 1u);
}

TEST(LaunchTiming, LabelsAreCutAt63BytesAndFlagged)
{
    auto ring = std::make_unique<HostLaunchTimingRing>();
    std::string long_name(80, 'n');
    {
        HostLaunchTimingScope scope(HOST_LAUNCH_DISC_HASH, long_name.c_str(), nullptr, *ring);
        scope.entry.ok = 1;
    }
    {
        HostLaunchTimingScope scope(HOST_LAUNCH_DISC_HASH, std::string(63, 'x').c_str(), "d", *ring);
    }
    {
        // The temporary string dies at the end of this declaration, before the scope closes, so
        // the label must be copied on construction.
        HostLaunchTimingScope scope(HOST_LAUNCH_DISC_HASH, "p", std::string(64, 'f').c_str(), *ring);
    }
    // The three scopes closed in turn, so slots 0 to 2 hold them in that order; the null feature
    // was stored as an empty string.
    const HostLaunchTimingEntry& cut = ring->slots[0];
    EXPECT_EQ(std::string(cut.package), std::string(63, 'n'));
    EXPECT_STREQ(cut.feature, "");
    EXPECT_EQ(cut.labels_truncated, 1u);
    EXPECT_EQ(cut.ok, 1u);
    const HostLaunchTimingEntry& whole = ring->slots[1];
    EXPECT_EQ(whole.labels_truncated, 0u) << "63 bytes fit";
    EXPECT_EQ(whole.ok, 0u) << "a scope nobody marked stays incomplete";
    EXPECT_EQ(whole.seq, 2u);
    const HostLaunchTimingEntry& feature_cut = ring->slots[2];
    EXPECT_EQ(std::string(feature_cut.feature), std::string(63, 'f'));
    EXPECT_EQ(feature_cut.labels_truncated, 1u) << "a 64-byte label is cut";
}

TEST(LaunchTiming, ParentsComeOnlyFromTheSameThreadAndRing)
{
    auto ring = std::make_unique<HostLaunchTimingRing>();
    auto other = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingScope outer(HOST_LAUNCH_COMMIT, "outer", "", *ring);
    // 99 is no expected result, so the 0 checked after the join must come from the worker.
    u64 worker_parent = 99;
    std::thread worker([&] {
        HostLaunchTimingScope s(HOST_LAUNCH_OVERLAY_WORKER, "worker", "", *ring);
        worker_parent = s.entry.parent_id;
    });
    worker.join();
    EXPECT_EQ(worker_parent, 0u) << "another thread starts its own chain";
    {
        HostLaunchTimingScope foreign(HOST_LAUNCH_COMMIT, "foreign", "", *other);
        EXPECT_EQ(foreign.entry.parent_id, 0u) << "a scope of another ring is no parent";
        // The innermost open scope is the foreign one; the parent is 0 even though outer, on the
        // same ring, is still open further out.
        HostLaunchTimingScope inner(HOST_LAUNCH_COMMIT, "inner", "", *ring);
        EXPECT_EQ(inner.entry.parent_id, 0u) << "the open scope reports to another ring";
    }
    // Closing the block made outer the innermost open scope again.
    HostLaunchTimingScope inner(HOST_LAUNCH_COMMIT, "inner", "", *ring);
    EXPECT_EQ(inner.entry.parent_id, outer.entry.scope_id);
}

TEST(LaunchTiming, StageNames)
{
    EXPECT_STREQ(host_launch_timing_stage_name(0), "provider_commit");
    EXPECT_STREQ(host_launch_timing_stage_name(HOST_LAUNCH_OVERLAY_JOIN), "overlay_join");
    EXPECT_STREQ(host_launch_timing_stage_name(15), "provider_netplay_commit");
    // 15 is the last number with a name; the next one gets the fallback text.
    EXPECT_STREQ(host_launch_timing_stage_name(16), "unknown");
}

}  // namespace KV_TEST_FILE
