// The candidate index on functions registered straight from records, with host functions that say which
// one ran: chains ordered by tier, range look-ups that only return a function's own body, the page index
// running out, and the exact-entry map.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/code_tracking.h"
#include "core/crc32.h"
#include "execution/dispatcher.h"
#include "overlays/console_hooks.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_state.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"
#include "support/temp_dir.h"

namespace {

int s_ran = 0;
template <int N>
void host_fn(CPUState*)
{
    s_ran = N;
}

// A record of one function at `entry` (KSEG0) with the given physical ranges, its CRC that of RAM now.
OverlayManifestFunction record_at(u32 entry, std::vector<std::pair<u32, u32>> ranges)
{
    OverlayManifestFunction f = {};
    f.entry = entry;
    f.present = 1;
    u32 crc = 0xFFFFFFFFu;
    for (const auto& [start, length] : ranges) {
        f.starts[f.count] = 0x80000000u | start;
        f.lengths[f.count] = length;
        f.count++;
        crc = crc32_update(crc, ram + start, length);
    }
    f.crc = ~crc;
    return f;
}

// The loader started on an empty cache, so the index is active and empty.
struct EmptyLoader {
    TempDir cache;
    EmptyLoader()
    {
        overlays_register_console_hooks();
        overlay_loader_init(cache.path().c_str(), "SLUS_000.01", 0);
        s_ran = 0;
    }
    ~EmptyLoader() { overlay_loader_reset(); }
};

std::vector<u8> chain_tiers(u32 phys)
{
    std::vector<u8> tiers;
    for (i32 i = overlay_cand_first_at(phys); i >= 0; i = g_overlay_cand[i].next)
        tiers.push_back(g_overlay_cand[i].tier);
    return tiers;
}

TEST(OverlayCandidates, TheHigherTierAtAnEntryIsTriedFirst)
{
    EmptyLoader loader;
    std::memset(ram + 0x40000, 0, 0x40);
    const OverlayManifestFunction f = record_at(0x80040000, {{0x40000, 0x20}});
    ASSERT_EQ(cand_register(0x40000, host_fn<1>, &f, OVERLAY_OWNER_NONE, 1), 1);
    ASSERT_EQ(cand_register(0x40000, host_fn<2>, &f, OVERLAY_OWNER_NONE, 2), 1);
    CPUState cpu = {};
    EXPECT_EQ(overlay_loader_dispatch_full(&cpu, 0x80040000), 1);
    EXPECT_EQ(s_ran, 2) << "the tier-2 function ran";
}

TEST(OverlayCandidates, ChainsKeepTiersInOrderAndTheLatestFirstWithinOne)
{
    EmptyLoader loader;
    const OverlayManifestFunction f = record_at(0x80040000, {{0x40000, 0x20}});
    struct Step {
        u8 tier;
        std::vector<u8> chain;  // after the registration
    } steps[] = {
        {2, {2}},          {2, {2, 2}},          {1, {2, 2, 1}},  // a third, of a lower tier, goes to the end
        {1, {2, 2, 1, 1}}, {2, {2, 2, 2, 1, 1}},
    };
    i32 row = 0;
    for (const Step& s : steps) {
        ASSERT_EQ(cand_register(0x40000, host_fn<1>, &f, OVERLAY_OWNER_NONE, s.tier), 1);
        EXPECT_EQ(chain_tiers(0x40000), s.chain) << "after row " << row;
        row++;
    }
    EXPECT_EQ(overlay_cand_first_at(0x40000), 4) << "the latest tier-2 registration heads the chain";
    EXPECT_EQ(g_overlay_cand[3].next, 2) << "within tier 1 too the later registration comes first";
    EXPECT_EQ(g_overlay_cand[2].next, -1);
}

TEST(OverlayCandidates, RangeLookupsReturnOnlyAFunctionsOwnBody)
{
    EmptyLoader loader;
    std::memset(ram + 0x50000, 0, 0x2000);
    // Its entry is its lowest range start: an address inside finds it.
    const OverlayManifestFunction own = record_at(0x80050000, {{0x50000, 0x40}});
    // Its lowest range lies below its entry: an address inside belongs to code it runs into, not to it.
    const OverlayManifestFunction below = record_at(0x80051000, {{0x51000, 0x40}, {0x50800, 0x40}});
    ASSERT_EQ(cand_register(0x50000, host_fn<1>, &own, OVERLAY_OWNER_NONE, 2), 1);
    ASSERT_EQ(cand_register(0x51000, host_fn<2>, &below, OVERLAY_OWNER_NONE, 2), 1);
    struct Case {
        u32 address;
        i32 found;
    } cases[] = {
        {0x50010, 0}, {0x5003C, 0}, {0x50040, -1}, {0x51010, -1}, {0x50810, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(overlay_find_by_range(0x80000000u, c.address), c.found) << std::hex << c.address;
    EXPECT_EQ(overlay_find_by_range(0xA0000000u, 0x50010), -1) << "another segment";
}

TEST(OverlayCandidates, RangeLookupsGoOnOnceThePageLinksRunOut)
{
    EmptyLoader loader;
    std::memset(ram, 0, 0x200000);
    // 16,384 functions of 16 one-word ranges on distinct pages of the first 2 MiB use the 262,144 links
    // exactly.
    constexpr u32 kRows = OVERLAY_RANGE_LINK_CAP / 16;
    OverlayManifestFunction f = {};
    f.present = 1;
    f.count = 16;
    f.crc = crc32_compute(std::vector<u8>(64, 0).data(), 64);
    for (u32 i = 0; i < kRows; i++) {
        for (u32 r = 0; r < 16; r++) {
            f.starts[r] = 0x80000000u + ((i + r * 32) % 512) * 0x1000 + (i / 512) * 4;
            f.lengths[r] = 4;
        }
        f.entry = f.starts[0];
        ASSERT_EQ(cand_register(f.entry & PSX_PHYS_MASK, host_fn<1>, &f, OVERLAY_OWNER_NONE, 1), 1) << i;
    }
    EXPECT_EQ(overlay_loader_range_index_overflow(), 0) << "the pool is full, not overrun";
    const OverlayManifestFunction late = record_at(0x80100800, {{0x100800, 0x40}});
    ASSERT_EQ(cand_register(0x100800, host_fn<2>, &late, OVERLAY_OWNER_NONE, 2), 1);
    EXPECT_EQ(overlay_loader_range_index_overflow(), 1);
    EXPECT_EQ(overlay_find_by_range(0x80000000u, 0x100810), static_cast<i32>(kRows)) << "found by a scan";
    EXPECT_EQ(overlay_find_by_range(0x80000000u, 0x1000), 1) << "an early one is found too";
}

TEST(OverlayCandidates, AnAddressOffAWordIsNeverACandidate)
{
    EmptyLoader loader;
    const OverlayManifestFunction f = record_at(0x80060000, {{0x60000, 0x20}});
    EXPECT_EQ(overlay_loader_is_candidate(0x80060000), 0);
    ASSERT_EQ(cand_register(0x60000, host_fn<1>, &f, OVERLAY_OWNER_NONE, 2), 1);
    EXPECT_EQ(overlay_loader_is_candidate(0x80060000), 1);
    EXPECT_EQ(overlay_loader_is_candidate(0xA0060000), 1) << "the bit is the physical word's";
    for (u32 off : {1u, 2u, 3u})
        EXPECT_EQ(overlay_loader_is_candidate(0x80060000 + off), 0) << off;
    overlay_loader_reset();
    EXPECT_EQ(overlay_loader_is_candidate(0x80060000), 0) << "an inactive loader has none";
}

// 64 calls of one function fill the stack the self-modification check walks; the function called
// beyond them, not on it, still may not write its own code and run natively again.
int s_depth = 0;
void deep_caller(CPUState* cpu)
{
    if (++s_depth < 64)
        overlay_loader_dispatch_full(cpu, 0x80070000);
    else
        overlay_loader_dispatch_full(cpu, 0x80071000);
}
void deep_writer(CPUState*)
{
    s_ran = overlay_loader_native_depth();
    overlay_loader_active_write_check(0x71008, 4);  // as the bus reports a store into its first range
}

TEST(OverlayCandidates, AStorePastSixtyFourNestedCallsStillBlacklistsItsWriter)
{
    EmptyLoader loader;
    std::memset(ram + 0x70000, 0, 0x2000);
    const OverlayManifestFunction caller = record_at(0x80070000, {{0x70000, 0x20}});
    const OverlayManifestFunction writer = record_at(0x80071000, {{0x71000, 0x20}});
    const OverlayManifestFunction bystander = record_at(0x80072000, {{0x72000, 0x20}});
    ASSERT_EQ(cand_register(0x70000, deep_caller, &caller, OVERLAY_OWNER_NONE, 2), 1);
    ASSERT_EQ(cand_register(0x71000, deep_writer, &writer, OVERLAY_OWNER_NONE, 2), 1);
    ASSERT_EQ(cand_register(0x72000, host_fn<1>, &bystander, OVERLAY_OWNER_NONE, 2), 1);
    CPUState cpu = {};
    s_depth = 0;
    EXPECT_EQ(overlay_loader_dispatch_full(&cpu, 0x80070000), 1);
    EXPECT_EQ(s_ran, 65) << "the writer ran 65 calls deep";
    EXPECT_EQ(g_overlay_cand[1].state, OVERLAY_CAND_BLACKLISTED);
    EXPECT_EQ(g_overlay_cand[0].state, OVERLAY_CAND_VALID) << "the store missed the callers' ranges";
    EXPECT_EQ(g_overlay_cand[2].state, OVERLAY_CAND_VALID);
    EXPECT_EQ(overlay_loader_counters().deep_write_checks, 1u);
    EXPECT_EQ(overlay_loader_native_depth(), 0) << "every level came back";
    EXPECT_EQ(overlay_loader_dispatch_full(&cpu, 0x80071000), 0) << "never native again";
}

// The interpreter records, for each block it enters, the CRC RAM holds over the function that covers
// the address: the CRC of that address's function, not of whatever was hashed last.
TEST(OverlayCandidates, TheResidentCrcIsThatOfTheFunctionAtTheAddress)
{
    EmptyLoader loader;
    for (u32 i = 0; i < 0x40; i++)
        ram[0x74000 + i] = static_cast<u8>(i * 7);
    const OverlayManifestFunction f = record_at(0x80074000, {{0x74000, 0x40}});
    const OverlayManifestFunction other = record_at(0x80075000, {{0x75000, 0x40}});
    ASSERT_EQ(cand_register(0x74000, host_fn<1>, &f, OVERLAY_OWNER_NONE, 2), 1);
    ASSERT_EQ(cand_register(0x75000, host_fn<1>, &other, OVERLAY_OWNER_NONE, 2), 1);
    u32 flag = 9;
    EXPECT_EQ(psx_overlay_resident_crc_at(0x75010, &flag), other.crc) << "the CRC last computed was this one";
    EXPECT_EQ(psx_overlay_resident_crc_at(0x74010, &flag), f.crc);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(psx_overlay_resident_crc_at(0x76000, &flag), 0u) << "no function there";
    EXPECT_EQ(flag, 0u);
    ram[0x74020] ^= 0xFF;
    overlay_watch_note_write(0x74020, 1);  // as the bus reports the store
    EXPECT_EQ(psx_overlay_resident_crc_at(0x74010, &flag), crc32_compute(ram + 0x74000, 0x40));
    EXPECT_NE(psx_overlay_resident_crc_at(0x74010, &flag), f.crc);
}

// A miss on watched code is remembered until something that could change the answer moves: a write to
// watched code, a load, the dirty map, or the misses being cleared.
TEST(OverlayCandidates, AMissStandsUntilAGenerationMoves)
{
    EmptyLoader loader;
    CPUState cpu = {};
    const u32 address = 0x800C0000;  // above the overlay floor: watched
    struct Step {
        const char* what;
        void (*between)();
        bool cached;
    } steps[] = {
        {"the first look", [] {}, false},
        {"the same look again", [] {}, true},
        {"after the misses were cleared", [] { overlay_loader_clear_lazy_miss(); }, false},
        {"again", [] {}, true},
        {"after a write to watched code", [] { overlay_loader_note_code_write(); }, false},
        {"and again", [] {}, true},
    };
    for (const Step& s : steps) {
        s.between();
        const u64 hits = overlay_loader_counters().miss_cache_hits;
        EXPECT_EQ(overlay_loader_dispatch_full(&cpu, address), 0) << s.what;
        EXPECT_EQ(overlay_loader_counters().miss_cache_hits - hits, s.cached ? 1u : 0u) << s.what;
    }
}

}  // namespace
