/*
 * Checks the two mod arenas, which hand out guest addresses from 0x9F000000 and 0x80800000 in
 * increasing order and keep their fill level in a global counter each. Those counters decide which
 * packet addresses resolve to the arena, how long the snapshot blob is and which bytes the hash
 * covers. Stores made through the bus while the render pass flag is set are journalled by page,
 * and a rollback puts the old contents back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/bus.h"
#include "core/mod_arenas.h"
#include "core/service_framegen.h"
#include "psx_memory_map.h"

namespace {

class ModArenas : public testing::Test {
protected:
    void SetUp() override
    {
        // Zeroing the counters empties the arenas but leaves their old bytes in place.
        mod_memory_used = 0;
        mod_gpu_dma_memory_used = 0;
        g_psx_ram_mask = 0x1FFFFF;
    }
    void TearDown() override
    {
        // Ends a pass that a test left open and rolls its pages back, so that no journal carries
        // over into the next test.
        g_psx_render_pass_active = 0;
        render_pass_mod_arenas_rollback();
    }
};

TEST_F(ModArenas, AllocationRules)
{
    EXPECT_EQ(psx_mod_memory_alloc(16, 3), 0u) << "alignment not a power of two";
    EXPECT_EQ(psx_mod_memory_alloc(16, 8192), 0u) << "alignment above a page";
    EXPECT_EQ(psx_mod_memory_alloc(0, 4), 0u);
    EXPECT_EQ(mod_memory_used, 0u);

    mod_memory[0] = 0xEE;
    // Alignment 0 means no alignment: 5 bytes put the next block at offset 5, which ends at 6, and
    // alignment 16 then rounds up to 0x10.
    EXPECT_EQ(psx_mod_memory_alloc(5, 0), 0x9F000000u);
    EXPECT_EQ(mod_memory[0], 0) << "allocations are zeroed";
    EXPECT_EQ(psx_mod_memory_alloc(1, 0), 0x9F000005u);
    EXPECT_EQ(psx_mod_memory_alloc(4, 16), 0x9F000010u);

    u32 rest = PSX_MOD_MEMORY_SIZE - mod_memory_used;
    EXPECT_EQ(psx_mod_memory_alloc(rest + 1, 1), 0u) << "one byte past the end";
    EXPECT_NE(psx_mod_memory_alloc(rest, 1), 0u) << "ending exactly at 1 MiB";
    EXPECT_EQ(mod_memory_used, PSX_MOD_MEMORY_SIZE);
    EXPECT_EQ(psx_mod_memory_alloc(1, 0), 0u);

    // The packet arena has its own counter, so it still allocates while the other one is full.
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(64, 4), 0x80800000u);
}

TEST_F(ModArenas, PacketAddressesResolveToTheArenaOnlyWhenUsed)
{
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(16, 4), 0x80800000u);
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80000C), 0x80000Cu);
    // Offset 0x10 equals the 16 bytes used, so the address is masked with 0x1FFFFF instead;
    // 0x1FFFFE below also loses its low two bits.
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x800010), 0x000010u) << "past the used end falls to RAM";
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x1FFFFE), 0x1FFFFCu);
    EXPECT_EQ(psx_gpu_packet_key(0x80800004), 0x800004u);
    EXPECT_EQ(psx_gpu_packet_key(0x80200104), 0x000104u);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800000, 16), 1);
    // 4 + 13 is 17, one past the 16 used bytes; the range above ends exactly at 16 and is
    // accepted.
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800004, 13), 0);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800000, 0), 0);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80000000, 4), 0);
}

TEST_F(ModArenas, EmptyArenasHaveNoBlob)
{
    EXPECT_EQ(psx_mod_memory_snapshot_bytes(), 0u);
    EXPECT_EQ(psx_mod_memory_layout_cookie(), 0u);
    u8 untouched[4] = {1, 2, 3, 4};
    psx_mod_memory_snapshot_write(untouched);
    EXPECT_EQ(untouched[0], 1);
}

TEST_F(ModArenas, BlobRoundTripAndRejections)
{
    psx_mod_memory_alloc(6, 0);
    psx_mod_gpu_dma_memory_alloc(8, 0);
    for (int i = 0; i < 6; i++)
        mod_memory[i] = static_cast<u8>(0x10 + i);
    for (int i = 0; i < 8; i++)
        mod_gpu_dma_memory[i] = static_cast<u8>(0x80 + i);
    // A 16-byte header comes first, then the 6 used bytes at offset 16 and the 8 packet bytes at
    // offset 22.
    ASSERT_EQ(psx_mod_memory_snapshot_bytes(), 16u + 6 + 8);
    EXPECT_EQ(psx_mod_memory_layout_cookie(), (6u * 16777619u) ^ 8u ^ 0x4D4F4402u);

    std::vector<u8> blob(psx_mod_memory_snapshot_bytes());
    psx_mod_memory_snapshot_write(blob.data());
    EXPECT_EQ(psx_load_le32(blob.data()), 1u);
    EXPECT_EQ(psx_load_le32(blob.data() + 4), 0x00800000u);
    EXPECT_EQ(blob[16], 0x10);
    EXPECT_EQ(blob[22], 0x80);

    // One byte in each arena is spoiled so that the read has to restore both.
    mod_memory[0] = 0;
    mod_gpu_dma_memory[7] = 0;
    ASSERT_EQ(psx_mod_memory_snapshot_validate(blob.data(), static_cast<u32>(blob.size())), 1);
    ASSERT_EQ(psx_mod_memory_snapshot_read(blob.data(), static_cast<u32>(blob.size())), 1);
    EXPECT_EQ(mod_memory[0], 0x10);
    EXPECT_EQ(mod_gpu_dma_memory[7], 0x87);

    auto rejected = [&](std::vector<u8> bad, const char* why) {
        // The good blob holds 0x11 at this place, so a read that copied anything before rejecting
        // would overwrite the marker.
        mod_memory[1] = 0x55;
        EXPECT_EQ(psx_mod_memory_snapshot_validate(bad.data(), static_cast<u32>(bad.size())), 0) << why;
        EXPECT_EQ(psx_mod_memory_snapshot_read(bad.data(), static_cast<u32>(bad.size())), 0) << why;
        EXPECT_EQ(mod_memory[1], 0x55) << why << ": arenas untouched";
    };
    std::vector<u8> b = blob;
    b[0] = 2;
    rejected(b, "version");
    b = blob;
    // Byte 6 is the 0x80 of the little-endian word 0x00800000 at offset 4.
    b[6] = 0;
    rejected(b, "magic word");
    b = blob;
    // Byte 8 starts the first arena's used size, so the blob claims 7 bytes where 6 are in use.
    b[8] = 7;
    rejected(b, "arena size");
    b = blob;
    b.pop_back();
    rejected(b, "blob size");
}

TEST_F(ModArenas, RenderPassStoresAreJournalledAndRolledBack)
{
    psx_mod_memory_alloc(8192, 0);
    psx_mod_memory_alloc(4, 0);  // spills into a third page
    // These direct stores bypass the bus and its journal; they set the contents that the rollback
    // must bring back.
    mod_memory[0] = 1;
    mod_memory[8192] = 2;
    u64 before_hash = render_pass_mod_arenas_hash();
    u64 pages = g_render_pass_mod_pages;

    g_psx_render_pass_active = 1;
    psx_write_word(0x9F000000, 0xFFFFFFFF);
    psx_write_byte(0x9F002000, 0x77);
    psx_write_word(0x9F000004, 0xFFFFFFFF);  // same page, journalled once
    g_psx_render_pass_active = 0;

    EXPECT_EQ(mod_memory[0], 0xFF) << "the pass writes the arena directly";
    EXPECT_EQ(mod_memory[8192], 0x77);
    // Offsets 0 and 4 share the first page and 0x2000 lies in the third, so two pages are saved
    // and the untouched middle one is not.
    EXPECT_EQ(g_render_pass_mod_pages - pages, 2u);
    EXPECT_NE(render_pass_mod_arenas_hash(), before_hash);

    render_pass_mod_arenas_rollback();
    EXPECT_EQ(mod_memory[0], 1);
    EXPECT_EQ(mod_memory[8192], 2);
    EXPECT_EQ(render_pass_mod_arenas_hash(), before_hash);
}

TEST_F(ModArenas, HashIsFnv1aOverTheUsedBytes)
{
    EXPECT_EQ(render_pass_mod_arenas_hash(), 0x14650FB0739D0383ull);
    psx_mod_memory_alloc(1, 0);
    mod_memory[0] = 0x61;
    // One used byte makes one round: the byte is XORed in first, then the product wraps at 64
    // bits.
    EXPECT_EQ(render_pass_mod_arenas_hash(), (0x14650FB0739D0383ull ^ 0x61) * 0x100000001B3ull);
}

}  // namespace
