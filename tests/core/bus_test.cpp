/*
 * Drives loads and stores through a CPUState and checks where they land: RAM and its mirrors, ROM,
 * scratchpad, arenas and the cache control register. The memory arrays, used sizes, counters and
 * trace state are globals, so tests either reset them in the fixture or compare against a value
 * read at the start. Several tests look behind the bus, reading or filling the arrays directly, so
 * that a load and a store wrong in the same way cannot agree by accident.
 */
#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/mod_arenas.h"
#include "execution/bios_registry.h"
#include "execution/fntrace.h"
#include "psx_guest_position.h"
#include "psx_memory_map.h"
#include "support/machine.h"

namespace {

class Bus : public testing::Test {
protected:
    // The arena sizes and BIOS image are process globals. A used size left from an earlier test
    // would make the "empty" arena rows in RegionTable fail, and a leftover BIOS checksum would
    // change the low memory guard's first retail check.
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        mod_memory_used = 0;
        mod_gpu_dma_memory_used = 0;
        psx_bios_image = {};
    }
    TempDir dir;
    CPUState cpu;
};

TEST_F(Bus, SegmentsAndMirrorsReachTheSameRam)
{
    cpu.write32(0x00001000, 0x11223344);
    // With 2 MiB of RAM, offsets repeat every 0x200000: 0x00601000 is 3 * 0x200000 + 0x1000, so it
    // reads the word at 0x1000.
    for (u32 a : {0x00001000u, 0x80001000u, 0xA0001000u, 0x00201000u, 0x00601000u, 0x80601000u})
        EXPECT_EQ(cpu.read32(a), 0x11223344u) << std::hex << a;

    test_machine_boot(&cpu, dir, true);
    cpu.write32(0x00001000, 0x11223344);
    EXPECT_EQ(cpu.read32(0x80001000), 0x11223344u);
    EXPECT_EQ(cpu.read32(0x00201000), 0u) << "8 MiB does not mirror";
    // This address aliased 0x1000 in the 2 MiB machine. Here it has storage of its own, so the
    // word at 0x1000 must survive.
    cpu.write32(0x00601000, 0x55);
    EXPECT_EQ(cpu.read32(0x00001000), 0x11223344u);
    EXPECT_EQ(cpu.read32(0xA0601000), 0x55u);
}

TEST_F(Bus, LittleEndianLanes)
{
    cpu.write32(0x80000100, 0x11223344);
    EXPECT_EQ(cpu.read8(0x80000100), 0x44);
    EXPECT_EQ(cpu.read8(0x80000103), 0x11);
    EXPECT_EQ(cpu.read16(0x80000100), 0x3344);
    EXPECT_EQ(cpu.read16(0x80000102), 0x1122);
    // Memory holds 44 33 22 11. The byte store makes it 44 AB 22 11 and the halfword store 44 AB
    // EF CD, which loads as 0xCDEFAB44.
    cpu.write8(0x80000101, 0xAB);
    cpu.write16(0x80000102, 0xCDEF);
    EXPECT_EQ(cpu.read32(0x80000100), 0xCDEFAB44u);
}

TEST_F(Bus, RegionTable)
{
    psx_store_le32(scratchpad + 0x10, 0x5CA7C4u);
    struct Case {
        const char* what;
        u32 address;
        // All three widths load from the same address, so on a little-endian bus the narrower
        // values are the low bits of the word.
        u32 word, half, byte;
    } cases[] = {
        {"ROM first word", 0xBFC00000, test_rom_word(0), test_rom_word(0) & 0xFFFF, test_rom_word(0) & 0xFF},
        {"ROM through KSEG0", 0x9FC00004, test_rom_word(1), test_rom_word(1) & 0xFFFF, test_rom_word(1) & 0xFF},
        {"scratchpad", 0x1F800010, 0x5CA7C4, 0xA7C4, 0xC4},
        {"scratchpad through KSEG0", 0x9F800010, 0x5CA7C4, 0xA7C4, 0xC4},
        {"past the scratchpad", 0x1F800400, 0, 0, 0},
        {"expansion 1", 0x1F400000, 0xFFFFFFFF, 0xFFFF, 0xFF},
        {"empty mod arena", 0x9F000000, 0xFFFFFFFF, 0xFFFF, 0xFF},
        {"empty GPU-packet arena", 0x80800000, 0, 0, 0},
        {"unmapped", 0x1E000000, 0, 0, 0},
        {"KSEG2", 0xFFFE0134, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cpu.read32(c.address), c.word) << c.what;
        EXPECT_EQ(cpu.read16(c.address), c.half) << c.what;
        EXPECT_EQ(cpu.read8(c.address), c.byte) << c.what;
    }
}

TEST_F(Bus, RomAndUnmappedWritesAreDropped)
{
    // Each width aims at a different ROM word, so a store that got through shows which width did
    // it.
    cpu.write32(0xBFC00000, 0);
    cpu.write16(0xBFC00004, 0);
    cpu.write8(0x1FC00008, 0);
    EXPECT_EQ(cpu.read32(0xBFC00000), test_rom_word(0));
    EXPECT_EQ(cpu.read32(0xBFC00004), test_rom_word(1));
    EXPECT_EQ(cpu.read32(0xBFC00008), test_rom_word(2));
    cpu.write32(0x1F400000, 0);
    EXPECT_EQ(cpu.read32(0x1F400000), 0xFFFFFFFFu);
}

TEST_F(Bus, ArenasServeOnlyBelowTheirUsedSize)
{
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(10, 4), 0x80800000u);
    cpu.write16(0x80800008, 0xBEEF);
    EXPECT_EQ(cpu.read16(0x80800008), 0xBEEF) << "a halfword wholly inside the used 10 bytes";
    // The word covers offsets 8 to 11 but only 10 bytes are used. The load gives the arena's empty
    // value, 0, and not the 0xBEEF that lies inside.
    EXPECT_EQ(cpu.read32(0x80800008), 0u) << "a word reaching past the used end";
    cpu.write32(0x80800004, 0x01020304);
    EXPECT_EQ(cpu.read32(0x80800004), 0x01020304u);
    EXPECT_EQ(mod_gpu_dma_memory[4], 4);

    ASSERT_EQ(psx_mod_memory_alloc(8, 0), 0x9F000000u);
    cpu.write32(0x9F000004, 0xCAFEF00D);
    EXPECT_EQ(cpu.read32(0x9F000004), 0xCAFEF00Du) << "last word of the used part";
    // Offsets 6 to 9 cross the used size of 8, so the whole load yields all ones, this arena's
    // empty value.
    EXPECT_EQ(cpu.read32(0x9F000006), 0xFFFFFFFFu) << "starts 2 bytes before the used end";
    EXPECT_EQ(cpu.read32(0x9F000008), 0xFFFFFFFFu);
}

TEST_F(Bus, Kseg2ReachesOnlyTheCacheControlRegister)
{
    u64 reads = g_kseg2_ignored_reads, writes = g_kseg2_ignored_writes;
    cpu.write32(0xFFFE0130, 0x0001E988);
    EXPECT_EQ(cache_ctrl, 0x0001E988u);
    EXPECT_EQ(cpu.read32(0xFFFE0130), 0x0001E988u);
    cpu.write16(0xFFFE0130, 0x1234);
    cpu.write32(0xFFFE0134, 0x1234);
    EXPECT_EQ(cache_ctrl, 0x0001E988u);
    // The two are the halfword store to the register itself and the word store to its neighbour.
    // The accepted word store is not counted.
    EXPECT_EQ(g_kseg2_ignored_writes, writes + 2);
    EXPECT_EQ(cpu.read16(0xFFFE0130), 0) << "only word reads see the register";
    EXPECT_EQ(g_kseg2_ignored_reads, reads + 1);
}

TEST_F(Bus, IsolatedCacheKeepsStoresOutOfRam)
{
    cpu.write32(0x00000000, 0x0BADF00D);
    // Bit 16 of the status register isolates the cache.
    cpu.cop0[PSX_COP0_SR] |= 1u << 16;

    cache_ctrl = 0x80;  // scratchpad enabled, cache off: stores land in the scratchpad
    cpu.write32(0x00000000, 0x11223344);
    cpu.write8(0x00000005, 0x55);
    EXPECT_EQ(psx_load_le32(scratchpad), 0x11223344u);
    EXPECT_EQ(scratchpad[5], 0x55);

    // With bit 0 also set, the store reaches neither the scratchpad nor RAM; the RAM half is
    // checked once isolation is lifted.
    cache_ctrl = 0x81;
    cpu.write32(0x00000000, 0x99999999);
    EXPECT_EQ(psx_load_le32(scratchpad), 0x11223344u);

    cpu.cop0[PSX_COP0_SR] &= ~(1u << 16);
    EXPECT_EQ(cpu.read32(0x00000000), 0x0BADF00Du);

    // Host stores are not the CPU's and ignore isolation.
    cpu.cop0[PSX_COP0_SR] |= 1u << 16;
    psx_host_write_word(0x00000000, 0x600D);
    cpu.cop0[PSX_COP0_SR] &= ~(1u << 16);
    EXPECT_EQ(cpu.read32(0x00000000), 0x600Du);
    EXPECT_EQ(g_host_store_depth, 0);
}

TEST_F(Bus, LowMemoryGuardActsOnlyOnceTheGameRuns)
{
    // No guest instruction runs here, so the test sets by hand the store PC that the guard looks
    // at.
    g_debug_last_store_pc = 0x80012434;
    cpu.write32(0x80000000, 0x1234);
    EXPECT_EQ(cpu.read32(0), 0x1234u) << "before the game starts the store is written";
    fntrace_restore_game_started(1);
    cpu.write32(0x80000000, 0);
    EXPECT_EQ(cpu.read32(0), 0x1234u) << "after the game starts the kernel store is dropped";
    g_debug_last_store_pc = 0x80012438;
    cpu.write32(0x80000000, 0);
    EXPECT_EQ(cpu.read32(0), 0u) << "other store PCs are not guarded";

    // Rows tied to the retail kernel act only while its code is intact.
    g_debug_last_store_pc = 0x80056EB4;
    cpu.write32(0, 7);
    EXPECT_EQ(cpu.read32(0), 7u) << "no retail image active";
    psx_bios_image.crc32 = PSX_BIOS_CRC32_SCPH1001;
    // The guarded PC 0x80056EB4 is RAM offset 0x56EB4. Putting the matching ROM word there makes
    // the kernel code count as intact; test_rom_word takes a word index, hence the division by 4.
    psx_store_le32(ram + 0x56EB4, test_rom_word(0x3EEB4 / 4));
    cpu.write32(0, 9);
    EXPECT_EQ(cpu.read32(0), 7u);
    // The PC is a global, so clear it or later tests would store under a guarded one.
    g_debug_last_store_pc = 0;
}

TEST_F(Bus, StoreTraceAndWatchedWord)
{
    u64 stores = g_guest_store_count;
    g_psx_track_last_store = 1;
    // Called after each change of the tracking flag, here and when it is switched off again.
    psx_store_special_refresh();
    cpu.write32(0x80000040, 0xABCD);
    EXPECT_EQ(g_guest_last_store_addr, 0x80000040u);
    EXPECT_EQ(g_guest_last_store_val, 0xABCDu);
    cpu.write8(0x80000040, 1);
    // A byte store replaces the traced address with all ones, so a stale word address is not left
    // behind.
    EXPECT_EQ(g_guest_last_store_addr, 0xFFFFFFFFu);
    g_psx_track_last_store = 0;
    psx_store_special_refresh();
    EXPECT_EQ(g_guest_store_count, stores + 2);

    u64 seq = g_d44_seq;
    cpu.write32(0x80079D44, 0x10);
    cpu.write32(0x00079D44, 0x20);
    cpu.write16(0x80079D44, 0x30);  // only word stores are recorded
    ASSERT_EQ(g_d44_seq, seq + 2);
    // The ring has 32 slots indexed by the running sequence number. Starting from seq 40, the two
    // stores fill slots 8 and 9, and this picks the second, whose old value is what the first
    // wrote through the KSEG0 alias.
    const D44Record& r = g_d44_ring[(seq + 1) & 31];
    EXPECT_EQ(r.old_value, 0x10u);
    EXPECT_EQ(r.new_value, 0x20u);
    // All ones marks a store made by the CPU and not by a DMA channel.
    EXPECT_EQ(r.dma_channel, 0xFFFFFFFFu);
}

}  // namespace
