#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/bus.h"
#include "core/code_tracking.h"
#include "execution/bios_registry.h"
#include "psx_memory_map.h"
#include "support/machine.h"

namespace {

class CodeTracking : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        g_text_image_lo = 0x10000;
        g_overlay_region_floor = 0x98000;
    }
    TempDir dir;
    CPUState cpu;
};

TEST_F(CodeTracking, DirtyAnswerFollowsTheRegionBounds)
{
    EXPECT_EQ(dirty_ram_is_dirty(0x8000C000), 0) << "kernel low memory follows its page bit";
    EXPECT_EQ(dirty_ram_is_dirty(0x80020000), 0) << "the text image follows its page bit";
    EXPECT_EQ(dirty_ram_is_dirty(0x80098000), 1) << "at and above the overlay floor always dirty";
    EXPECT_EQ(dirty_ram_is_dirty(0x80300000), 1) << "a mirror of 2 MiB of RAM lies above the floor";
    EXPECT_EQ(dirty_ram_is_dirty(0xBFC00000), 0) << "the ROM is not RAM";
    u32 gen = g_dirty_ram_code_gen;
    dirty_ram_mark_executable_range(0x20010, 8);
    EXPECT_EQ(dirty_ram_is_dirty(0x80020000), 1);
    EXPECT_GT(g_dirty_ram_code_gen, gen);
    dirty_ram_clear_image_baseline();
    EXPECT_EQ(dirty_ram_is_dirty(0x80020000), 0);
}

// The dirty answer is kept per page; a page that holds a region bound answers word by word, and a bound
// that moves is seen at once.
TEST_F(CodeTracking, DirtyAnswerOfAPageHoldingABoundGoesByWord)
{
    g_overlay_region_floor = 0x98800;
    EXPECT_EQ(dirty_ram_is_dirty(0x80098000), 0) << "below the floor, in the text image";
    EXPECT_EQ(dirty_ram_is_dirty(0x80098C00), 1) << "above the floor on the same page";
    EXPECT_EQ(dirty_ram_is_dirty(0x80098004), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x80050000), 0);
    g_overlay_region_floor = 0x50000;
    EXPECT_EQ(dirty_ram_is_dirty(0x80050000), 1) << "the floor moved below a page asked before";
    EXPECT_EQ(dirty_ram_is_dirty(0xA0050000), 1) << "another spelling of the page";
}

TEST_F(CodeTracking, StoresToKernelCodeMarkItsPage)
{
    u32 gen = g_dirty_ram_code_gen;
    cpu.write32(0x80003000, 0x1234);
    EXPECT_EQ(dirty_ram_is_dirty(0x3004), 1) << "a store into the kernel's low 64 KiB marks the page";
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    cpu.write32(0x80003008, 0x1234);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1) << "an already dirty page changes nothing";
}

TEST_F(CodeTracking, TextImageChecksGoFromBitToBytes)
{
    static u8 image[0x2000];
    for (u32 i = 0; i < sizeof image; i++)
        image[i] = ram[0x40000 + i] = static_cast<u8>(i ^ 0x5A);
    dirty_ram_register_text_image(0x40000, image, sizeof image);

    cpu.write32(0x80040100, psx_load_le32(image + 0x100));
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0x40 / 32) & (1u << (0x40 % 32)), 0u)
        << "a store of the word already there marks nothing";
    EXPECT_EQ(dirty_ram_text_native_ok(0x40000), 1);

    cpu.write8(0x80040005, 0xFF);
    EXPECT_NE(dirty_ram_text_modified_bitmap_word(2) & (1u << 0), 0u) << "a different byte marks the page modified";
    EXPECT_EQ(dirty_ram_text_native_ok(0x40000), 0) << "the first 256 bytes now differ";
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x40000), 0) << "and stays refused";

    // An exact range check passes on the untouched page and fails on the changed one.
    const u32 intact[] = {0x80041000, 0x100};
    const u32 changed[] = {0x80040000, 0x10};
    const u32 early[] = {0x8003FFFC, 0x10};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(intact, 1), 1);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(changed, 1), 0);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(early, 1), 0) << "a range starting before the image";
    u64 mismatches = 0;
    TextExactMismatch last;
    dirty_ram_text_exact_mismatch_stats(&mismatches, &last);
    EXPECT_EQ(last.mismatch_addr, 0x40005u);

    // Blessing the patch makes it the reference.
    u8 patched[0x10];
    std::memcpy(patched, ram + 0x40000, sizeof patched);
    dirty_ram_text_bless(0x40000, patched, sizeof patched);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(changed, 1), 1);
    EXPECT_EQ(dirty_ram_text_native_ok(0x40000), 1);
}

// A range of a modified page is compared only where one of its 64-byte blocks was changed; the blocks are
// tested a map word (32 blocks, 2 KiB) at a time, so ranges that start, end or straddle such a word at
// either side of the changed block are the cases (a range inside the block but off the changed byte
// compares equal).
TEST_F(CodeTracking, TextRangesSeeEveryChangedBlockAcrossMapWords)
{
    static u8 image[0x2000];
    for (u32 i = 0; i < sizeof image; i++)
        image[i] = ram[0x40000 + i] = static_cast<u8>(i * 7);
    dirty_ram_register_text_image(0x40000, image, sizeof image);
    cpu.write8(0x80040800, 0xEE);  // the first block of the second map word of the page

    const struct {
        u32 start, len;
        int ok;
    } cases[] = {
        {0x80040000, 0x1000, 0}, {0x80040000, 0x801, 0},  {0x80040000, 0x800, 1}, {0x800407C0, 0x40, 1},
        {0x800407FC, 0x8, 0},    {0x80040800, 0x1, 0},    {0x80040840, 0x7C0, 1}, {0x80040804, 0x3C, 1},
        {0x80040100, 0x1F00, 0}, {0x80041000, 0x1000, 1},
    };
    for (const auto& c : cases) {
        const u32 range[] = {c.start, c.len};
        EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(range, 1), c.ok) << std::hex << c.start << "+" << c.len;
    }
}
// A store the guard is told of unaligned (a host's or a transfer's) may reach into the next 64-byte block;
// the block holding its differing last byte is marked, so a range over that block alone sees the change.
TEST_F(CodeTracking, AStoreReachingIntoTheNextBlockMarksThatBlock)
{
    static u8 image[0x2000];
    for (u32 i = 0; i < sizeof image; i++)
        image[i] = static_cast<u8>(i * 3 + 1);
    const struct {
        u32 offset, width;
    } stores[] = {{0x4003F, 2}, {0x4003D, 4}, {0x4003E, 4}, {0x4003F, 4}, {0x40044, 4}, {0x40041, 2}};
    for (const auto& c : stores) {
        SCOPED_TRACE(testing::Message() << std::hex << c.offset << " width " << c.width);
        std::memcpy(ram + 0x40000, image, sizeof image);
        dirty_ram_register_text_image(0x40000, image, sizeof image);
        u32 value = 0;
        for (u32 i = 0; i < c.width; i++)
            value |= static_cast<u32>(image[c.offset - 0x40000 + i]) << (8 * i);
        value ^= 0x80u << (8 * (c.width - 1));
        for (u32 i = 0; i < c.width; i++)
            ram[c.offset + i] = static_cast<u8>(value >> (8 * i));
        text_guard_note_write(c.offset, value, c.width);
        const u32 last_block = (c.offset + c.width - 1) & ~0x3Fu;
        const u32 range[] = {0x80000000u | last_block, 0x40};
        EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(range, 1), 0);
    }
}

// A refusal that callers keep stands until a store could end the difference: only a store that writes
// the reference's own value over the first differing byte moves the code generation; other stores into
// the text, into the same block or the same word, leave it, and a kept answer is then still right.
TEST_F(CodeTracking, AKeptRefusalEndsOnlyWithTheStoreThatCouldEndTheDifference)
{
    static u8 image[0x2000];
    for (u32 i = 0; i < sizeof image; i++)
        image[i] = ram[0x40000 + i] = static_cast<u8>(i * 13 + 1);
    dirty_ram_register_text_image(0x40000, image, sizeof image);
    const u32 range[] = {0x80040100, 0x30};  // three quarters of the block at 0x40100
    const u32 outside[] = {0x8003FFF0, 0x20};
    EXPECT_EQ(dirty_ram_text_ranges_refused_kept(range, 1), 0) << "intact text may run";
    EXPECT_EQ(dirty_ram_text_ranges_refused_kept(outside, 1), 1) << "a range the reference does not hold";

    cpu.write8(0x80040121, static_cast<u8>(image[0x121] ^ 0xFF));
    ASSERT_EQ(dirty_ram_text_ranges_refused_kept(range, 1), 1) << "the byte at 0x40121 differs";
    const u32 at_0x120 = psx_load_le32(image + 0x120);
    const struct {
        const char* name;
        u32 address, value, width;
        bool moves;
    } stores[] = {
        {"a differing word of the block past the range", 0x80040130, 0x12345678, 4, false},
        {"a word of the text outside the range", 0x80040400, 0x12345678, 4, false},
        {"the differing byte differing again", 0x80040121, static_cast<u32>(image[0x121] ^ 0x0F), 1, false},
        {"the reference's byte beside the differing one", 0x80040120, image[0x120], 1, false},
        {"the word with the differing byte still differing", 0x80040120, at_0x120 ^ 0x0000FF00u, 4, false},
        {"the reference's byte over the differing one", 0x80040121, image[0x121], 1, true},
    };
    for (const auto& c : stores) {
        SCOPED_TRACE(c.name);
        const u32 gen = g_dirty_ram_code_gen;
        if (c.width == 1)
            cpu.write8(c.address, static_cast<u8>(c.value));
        else
            cpu.write32(c.address, c.value);
        EXPECT_EQ(g_dirty_ram_code_gen != gen, c.moves);
        EXPECT_EQ(dirty_ram_text_ranges_refused_kept(range, 1), c.moves ? 0 : 1) << "the answer kept is right";
    }
    // A RAM restore and a registration move it too: the RAM or the reference changed past the bus.
    cpu.write8(0x80040121, 0);
    ASSERT_EQ(dirty_ram_text_ranges_refused_kept(range, 1), image[0x121] != 0 ? 1 : 0);
    for (void (*change)() : {+[] { dirty_ram_text_guard_resync_after_restore(); },
                             +[] { dirty_ram_register_text_image(0x40000, image, sizeof image); }}) {
        const u32 gen = g_dirty_ram_code_gen;
        change();
        EXPECT_NE(g_dirty_ram_code_gen, gen);
    }
}

// Each width of store into the text, against the reference's bytes there: only a store that changes a
// byte marks its page, and only one that changes a byte of a block compiled code covers moves the epoch.
// A half-word that puts back the reference's byte a kept refusal watches ends the refusal, as the other
// widths do.
TEST_F(CodeTracking, EachStoreWidthMarksAndMovesAsItsBytesDiffer)
{
    static u8 image[0x2000];
    for (u32 i = 0; i < sizeof image; i++)
        image[i] = ram[0x40000 + i] = static_cast<u8>(i * 5 + 3);
    const u32 covered = 0x40200, uncovered = 0x41200;  // on two pages, so that each has its own mark
    const struct {
        const char* name;
        u32 offset, width;
        bool differs;
    } stores[] = {
        {"the same byte", covered + 1, 1, false},
        {"another byte", covered + 1, 1, true},
        {"the same half-word", covered + 2, 2, false},
        {"another half-word", covered + 2, 2, true},
        {"the same word", covered + 4, 4, false},
        {"another word", covered + 4, 4, true},
        {"another byte, not covered", uncovered + 1, 1, true},
        {"another half-word, not covered", uncovered + 2, 2, true},
        {"another word, not covered", uncovered + 4, 4, true},
    };
    for (const auto& c : stores) {
        SCOPED_TRACE(c.name);
        std::memcpy(ram + 0x40000, image, sizeof image);
        dirty_ram_register_text_image(0x40000, image, sizeof image);
        text_guard_cover_clear();
        text_guard_cover_range(covered, 0x40);
        const u32 reference = psx_load_le32(image + (c.offset - 0x40000));
        // The last byte of the store differs, so that a store taken for a narrower one would look unchanged.
        const u32 value = c.differs ? reference ^ (1u << (8 * (c.width - 1))) : reference;
        const u32 epoch = g_text_check_epoch;
        const u32 address = 0x80000000u | c.offset;
        if (c.width == 1)
            cpu.write8(address, static_cast<u8>(value));
        else if (c.width == 2)
            cpu.write16(address, static_cast<u16>(value));
        else
            cpu.write32(address, value);
        const u32 page = c.offset >> 12;
        EXPECT_EQ((dirty_ram_text_modified_bitmap_word(page / 32) >> (page % 32)) & 1, c.differs ? 1u : 0u);
        EXPECT_EQ(g_text_check_epoch != epoch, c.differs && (c.offset & ~0x3Fu) == covered);
    }
    text_guard_cover_clear();
    text_guard_cover_all();  // as before any cover, for the tests after this one

    std::memcpy(ram + 0x40000, image, sizeof image);
    dirty_ram_register_text_image(0x40000, image, sizeof image);
    const u32 range[] = {0x80040100, 0x30};
    cpu.write8(0x80040121, static_cast<u8>(image[0x121] ^ 0xFF));
    ASSERT_EQ(dirty_ram_text_ranges_refused_kept(range, 1), 1);
    u32 gen = g_dirty_ram_code_gen;
    cpu.write16(0x80040122, static_cast<u16>(psx_load_le16(image + 0x122) ^ 0x0101u));
    EXPECT_EQ(g_dirty_ram_code_gen, gen) << "a half-word beside the differing byte";
    cpu.write16(0x80040120, psx_load_le16(image + 0x120));
    EXPECT_NE(g_dirty_ram_code_gen, gen) << "the reference's half-word over the differing byte";
    EXPECT_EQ(dirty_ram_text_ranges_refused_kept(range, 1), 1) << "worked out again: 0x40122 differs now";
}

TEST_F(CodeTracking, OverlayWatchCountsWrites)
{
    overlay_watch_set_range(0x50000, 0x2000);
    u32 sum = overlay_watch_pagegen_sum(0x50000, 0x2000);
    cpu.write32(0x80051000, 1);
    cpu.write32(0x80060000, 1);  // not watched
    EXPECT_EQ(overlay_watch_pagegen_sum(0x50000, 0x2000), sum + 1);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x1FF000, 0x10000), overlay_watch_pagegen_sum(0x1FF000, 0x1000))
        << "a range past the end of RAM stops at the last page";
}

class KernelBlessing : public CodeTracking {
protected:
    void SetUp() override
    {
        CodeTracking::SetUp();
        image = {};
        image.kbless_ram_lo = 0x500;
        image.kbless_ram_hi = 0x700;
        image.kbless_rom_off = 0x100;
        image.size = 0x80000;
        image.image_id = "KB";
        backend = {&image, nullptr, nullptr, bodies, 2, patches, 1};
        psx_bios_activate(&backend);
        psx_kernel_bless_reset_for_boot();
        std::memcpy(ram + 0x500, bios_rom + 0x100, 0x200);  // the kernel copy, as the BIOS makes it
    }
    PsxBiosImage image;
    PsxBiosKernelBody bodies[2] = {{0x500, 0x500, 0x580}, {0x600, 0x600, 0x680}};
    PsxBiosPatchRange patches[1] = {{0x610, 0x620}};
    PsxBiosBackend backend;
};

TEST_F(KernelBlessing, IntactBodiesRunNativelyAndPatchesAreForgiven)
{
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x504), 0) << "not a body's entry";
    ram[0x614] ^= 0xFF;  // a game patches inside the patch range
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
    cpu.write32(0x80000540, 0);  // a store into the first body forgets its verdict
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0) << "its code no longer equals the ROM";
    PsxKernelBlessStats stats;
    psx_kernel_bless_stats(&stats);
    EXPECT_EQ(stats.entries, 2u);
    EXPECT_EQ(stats.mismatch, 1u);
    EXPECT_EQ(stats.clean, 1u);
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x620), 1);
}

TEST_F(KernelBlessing, WithoutPatchRangesAPatchIsAMismatch)
{
    setenv("PSX_KERNEL_PATCH_RANGES", "0", 1);
    ram[0x614] ^= 0xFF;
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0);
    unsetenv("PSX_KERNEL_PATCH_RANGES");
}

TEST(KernelPatchCmp, SkipsPatchRangesAndComparesTheRest)
{
    u8 rom[0x100] = {};
    u8 mem[0x1000] = {};
    PsxBiosPatchRange r[] = {{0x810, 0x820}, {0x830, 0x840}};
    u64 skips = 0;
    EXPECT_EQ(psx_kernel_patch_cmp(r, 2, mem, rom, 0x800, 0, 0x800, 0x850, &skips), 0);
    EXPECT_EQ(skips, 2u);
    mem[0x812] = 1;
    EXPECT_EQ(psx_kernel_patch_cmp(r, 2, mem, rom, 0x800, 0, 0x800, 0x850, nullptr), 0) << "inside a range";
    mem[0x825] = 1;
    EXPECT_EQ(psx_kernel_patch_cmp(r, 2, mem, rom, 0x800, 0, 0x800, 0x850, nullptr), 1) << "between ranges";
}

}  // namespace
