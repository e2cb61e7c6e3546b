/*
 * Boots a test machine from a BIOS image in a temporary directory, then checks what memory_init
 * leaves in the ROM, RAM and bus register globals. A bad image ends the process, so those cases
 * are death tests that match the exit code and message. The last tests look at the memory map,
 * first through the RAM mask and then through psx_peek_word.
 */
#include <gtest/gtest.h>

#include "core/memory.h"
#include "psx_memory_map.h"
#include "support/machine.h"

TEST(MemoryInit, LoadsTheRomAndSumsItsWords)
{
    TempDir dir;
    CPUState cpu;
    test_machine_boot(&cpu, dir);
    // The sum is a u32 and wraps modulo 2^32, so the checksum under test has to wrap the same way.
    u32 sum = 0;
    for (u32 i = 0; i < PSX_BIOS_ROM_SIZE / 4; i++)
        sum += test_rom_word(i);
    EXPECT_EQ(memory_get_bios_checksum(), sum);
    EXPECT_EQ(psx_load_le32(bios_rom + 0x1234 * 4), test_rom_word(0x1234));
}

TEST(MemoryInit, ClearsRamScratchpadAndBusRegisters)
{
    TempDir dir;
    CPUState cpu;
    test_machine_boot(&cpu, dir);
    ram[5] = 1;
    // The last byte catches a clear that stops short of the end of the buffer.
    ram[PSX_RAM_BUFFER_SIZE - 1] = 1;
    scratchpad[7] = 1;
    mem_ctrl[3] = 9;
    i_stat = 4;
    i_mask = 4;
    // This second init reads the image the boot left in the directory; if bios.bin were absent,
    // the process would exit here.
    memory_init(dir.file("bios.bin").c_str());
    EXPECT_EQ(ram[5], 0);
    EXPECT_EQ(ram[PSX_RAM_BUFFER_SIZE - 1], 0);
    EXPECT_EQ(scratchpad[7], 0);
    EXPECT_EQ(mem_ctrl[3], 0u);
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(i_mask, 0u);
}

TEST(MemoryInit, LongerFileGivesItsFirstHalf)
{
    TempDir dir;
    std::vector<unsigned char> big = test_rom_image();
    // The 0xEE filler follows the real image, so the last ROM word still matches only if the load
    // stops at PSX_BIOS_ROM_SIZE.
    big.resize(2 * PSX_BIOS_ROM_SIZE, 0xEE);
    memory_init(dir.write("big.bin", big).c_str());
    EXPECT_EQ(psx_load_le32(bios_rom + PSX_BIOS_ROM_SIZE - 4), test_rom_word(PSX_BIOS_ROM_SIZE / 4 - 1));
}

TEST(MemoryInitDeathTest, MissingFileIsFatal)
{
    TempDir dir;
    std::string path = dir.file("absent.bin");
    EXPECT_EXIT(memory_init(path.c_str()), testing::ExitedWithCode(1), "FATAL: cannot open BIOS file: .*absent\\.bin");
}

TEST(MemoryInitDeathTest, ShortFileIsFatalWithItsSize)
{
    TempDir dir;
    std::vector<unsigned char> rom = test_rom_image();
    rom.pop_back();
    std::string path = dir.write("short.bin", rom);
    EXPECT_EXIT(memory_init(path.c_str()), testing::ExitedWithCode(1),
                "FATAL: BIOS file .*short\\.bin is 524287 bytes \\(expected 524288\\)");
}

TEST(MemoryMap, RamSizeRequestDecidesTheMirror)
{
    TempDir dir;
    CPUState cpu;
    test_machine_boot(&cpu, dir, false);
    EXPECT_EQ(memory_get_ram_bytes(), 0x200000u);
    EXPECT_FALSE(psx_ram_8mb_active());
    test_machine_boot(&cpu, dir, true);
    EXPECT_EQ(memory_get_ram_bytes(), 0x800000u);
    EXPECT_EQ(g_psx_ram_mask, 0x7FFFFFu);
    EXPECT_TRUE(psx_ram_8mb_active());
    // Resetting the request and applying it are separate calls; after both, the mask is back from
    // 8 MiB to 2 MiB.
    psx_ram_reset_size_request();
    psx_ram_apply_size_request();
    EXPECT_EQ(g_psx_ram_mask, 0x1FFFFFu);
}

TEST(MemoryMap, PeekReadsOnlyRamScratchpadAndRom)
{
    TempDir dir;
    CPUState cpu;
    test_machine_boot(&cpu, dir);
    psx_store_le32(ram + 0x100, 0xDEADBEEF);
    psx_store_le32(scratchpad + 0x3FC, 0x5C5C5C5C);
    u32 v = 0;
    // With the 2 MiB mask, 0x00200100 & 0x1FFFFF is 0x100, the word stored above. 0x1F8003FC and
    // 0xBFC7FFFC are the last words of their regions.
    struct Case {
        u32 address;
        int readable;
        u32 expect;
    } cases[] = {
        {0x80000100, 1, 0xDEADBEEF},
        {0x00200100, 1, 0xDEADBEEF},  // mirror of 2 MiB
        {0x1F8003FC, 1, 0x5C5C5C5C},
        {0xBFC00008, 1, test_rom_word(2)},
        {0xBFC7FFFC, 1, test_rom_word(PSX_BIOS_ROM_SIZE / 4 - 1)},
        {0x80000102, 0, 0},  // unaligned
        {0xFFFE0130, 0, 0},  // KSEG2
        {0x1F801070, 0, 0},  // I/O
        {0x9F000000, 0, 0},  // mod arena
        {0x80800000, 0, 0},  // GPU-packet arena
    };
    for (const Case& c : cases) {
        // Cleared each round so that a refused peek can't pass on the previous case's value.
        v = 0;
        EXPECT_EQ(psx_peek_word(c.address, &v), c.readable) << std::hex << c.address;
        EXPECT_EQ(v, c.expect) << std::hex << c.address;
        // A null output pointer is allowed and gives the same readable answer.
        EXPECT_EQ(psx_peek_word(c.address, nullptr), c.readable);
    }
}
