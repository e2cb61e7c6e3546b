#include <gtest/gtest.h>

#include "psx_memory_map.h"
#include "support/guest_image.h"
#include "support/machine.h"

// The build compiles tests/guest for the console's CPU; the image loads at its link address and the
// CPU's callbacks read back exactly its words.
TEST(GuestProgram, ExampleLoadsAndReadsBackThroughTheBus)
{
    TempDir dir;
    CPUState cpu;
    test_machine_boot(&cpu, dir);
    GuestImage image;
    std::string error;
    ASSERT_TRUE(guest_image_load("checksum", &image, &error)) << error;
    ASSERT_EQ(image.base, 0x80010000u);
    ASSERT_EQ(image.symbol("_start"), image.base) << "the entry comes first";
    ASSERT_GT(image.bytes.size(), 32u);
    ASSERT_EQ(image.bytes.size() % 4, 0u);
    guest_image_place_in_ram(image);

    for (size_t i = 0; i < image.bytes.size(); i += 4)
        ASSERT_EQ(cpu.read32(image.base + static_cast<u32>(i)), psx_load_le32(image.bytes.data() + i)) << i;
    // The entry saves ra on a fresh stack frame: addiu sp, sp, -8.
    EXPECT_EQ(cpu.read32(image.base), 0x27BDFFF8u);
    // Initialised data is in the image where its symbol says.
    u32 inputs = image.symbol("input_words");
    EXPECT_EQ(cpu.read32(inputs + 3 * 4), 0x80000000u);
    EXPECT_EQ(cpu.read32(image.symbol("result_sum")), 0u);
}
