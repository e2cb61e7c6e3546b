// The GPU services on the console's real GPU and DMA, called through their A0 slots in lockstep with
// the interpreter: the reset's words in order, rectangles uploaded by CPU writes and by DMA landing in
// VRAM, a command list started by DMA drawing, and the wait's time-out entered at its poll loop.
#include <gtest/gtest.h>

#include <vector>

#include "gpu/vram.h"
#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using L = KernelLayout;
constexpr u32 kGp0 = 0x1F801810, kGp1 = 0x1F801814, kChcr = 0x1F8010A8, kBcr = 0x1F8010A4;
constexpr u32 kDicr = 0x1F8010F4, kDpcr = 0x1F8010F0;
constexpr u32 kPixels = 0x80070000, kList = 0x80074000;
constexpr u32 kIdle = 0xBFC08390;  // the ROM's endless stop loop: the devices run on

u32 a0_call(BiosMachine& m, u32 slot, std::initializer_list<u32> args = {}, u32 fifth = 0)
{
    m.cpu.write32(BiosMachine::kStack + 16, fifth);
    m.cpu.gpr[kT1] = slot;
    EXPECT_TRUE(m.call(kernel::A0_VECTOR, args)) << "A0 0x" << std::hex << slot << " returned";
    return m.cpu.gpr[kV0];
}

// The kernel and its tables, and the GPU reset through GP1, as a program finds it after the boot.
void tables(BiosMachine& m)
{
    L::place(m);
    L::place_a0_table(m);
    m.replace(kernel::FORMAT_PRINT);
    m.cpu.write32(kGp1, 0);
}

// The word stores to one of the GPU's or DMA's registers from the store `from` on.
std::vector<std::pair<u32, u32>> register_writes(const BiosMachine& m, size_t from)
{
    std::vector<std::pair<u32, u32>> out;
    for (size_t i = from; i < m.stores().size(); i++) {
        const StoreRecord& s = m.stores()[i];
        if ((s.address >= 0x1F801080 && s.address < 0x1F801100) || s.address == kGp0 || s.address == kGp1)
            out.push_back({s.address, s.value});
    }
    return out;
}

u16 pixel(u32 x, u32 y) { return vram[y * VRAM_WIDTH + x]; }

TEST(GpuServices, TheResetWritesItsFourWordsInOrder)
{
    expect_lockstep([](BiosMachine& m) {
        tables(m);
        const size_t from = m.stores().size();
        a0_call(m, 0x4C);
        const std::vector<std::pair<u32, u32>> want = {
            {kChcr, 0x401}, {kGp1, 0x04000000}, {kGp1, 0x02000000}, {kGp1, 0x01000000}};
        EXPECT_EQ(register_writes(m, from), want);
        EXPECT_EQ(m.cpu.gpr[kV0], 0x1F800000u);
        EXPECT_EQ(m.cpu.gpr[kV1], 0x01000000u);
        a0_call(m, 0x48, {0x03000000});
        EXPECT_EQ(m.stores().back().address, kGp1);
        EXPECT_EQ(m.stores().back().value, 0x03000000u);
        EXPECT_EQ(a0_call(m, 0x4D) & 0x14000000, 0x14000000u) << "the status word: ready for commands and DMA";
    });
}

TEST(GpuServices, ACpuUploadLandsInVramWithItsCommandWords)
{
    expect_lockstep([](BiosMachine& m) {
        tables(m);
        for (u32 i = 0; i < 16; i++)
            m.cpu.write32(kPixels + 4 * i, (0x1000u + 2 * i + 1) << 16 | (0x1000u + 2 * i));
        const size_t from = m.stores().size();
        EXPECT_EQ(a0_call(m, 0x46, {8, 4, 16, 2}, kPixels), 0u);
        std::vector<u32> gp0;
        for (const auto& [address, value] : register_writes(m, from))
            if (address == kGp0)
                gp0.push_back(value);
        ASSERT_EQ(gp0.size(), 19u);
        EXPECT_EQ(gp0[0], 0xA0000000u);
        EXPECT_EQ(gp0[1], 0x00040008u);
        EXPECT_EQ(gp0[2], 0x00020010u);
        for (u32 i = 0; i < 32; i++)
            EXPECT_EQ(pixel(8 + i % 16, 4 + i / 16), 0x1000 + i) << "pixel " << i;
    });
    expect_lockstep([](BiosMachine& m) {
        tables(m);
        const size_t from = m.stores().size();
        a0_call(m, 0x46, {0, 0, 3, 3}, kPixels);
        EXPECT_EQ(register_writes(m, from).size(), 3u + 4) << "nine pixels: four words, the ninth not sent";
    });
}

TEST(GpuServices, ADmaUploadLandsInVramInWholeBlocks)
{
    struct Case {
        u32 width, height, bcr;
    } const cases[] = {{16, 16, 0x00080010}, {8, 2, 0x00000010}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        expect_lockstep([&c](BiosMachine& m) {
            tables(m);
            for (u32 i = 0; i < 128; i++)
                m.cpu.write32(kPixels + 4 * i, (0x2000u + 2 * i + 1) << 16 | (0x2000u + 2 * i));
            const size_t from = m.stores().size();
            EXPECT_EQ(a0_call(m, 0x47, {64, 32, c.width, c.height}, kPixels), 0x1F800000u);
            const auto writes = register_writes(m, from);
            ASSERT_GE(writes.size(), 2u);
            EXPECT_EQ(writes[writes.size() - 2], std::make_pair(kBcr, c.bcr));
            EXPECT_EQ(writes.back(), std::make_pair(kChcr, 0x01000201u));
            EXPECT_NE(m.read32(kDpcr) & 0x800, 0u) << "channel 2 enabled";
            ASSERT_TRUE(m.run_for(kIdle, 20000)) << "let the transfer run";
            if (c.bcr >> 16) {
                for (u32 i = 0; i < c.width * c.height; i++)
                    EXPECT_EQ(pixel(64 + i % c.width, 32 + i / c.width), 0x2000 + i) << "pixel " << i;
            }
        });
    }
}

TEST(GpuServices, AListStartDrawsItsCommands)
{
    expect_lockstep([](BiosMachine& m) {
        tables(m);
        const u32 packet[] = {0x05FFFFFF, 0xE3000000, 0xE407FFFF, 0x600000FF, 0x00500040, 0x00040008};
        for (u32 i = 0; i < 6; i++)
            m.cpu.write32(kList + 4 * i, packet[i]);
        m.cpu.write32(kDicr, 0x00FF0000);
        a0_call(m, 0x4B, {kList});
        const auto& prints = m.calls(kernel::FORMAT_PRINT);
        ASSERT_EQ(prints.size(), 3u);
        EXPECT_EQ(prints[0].gpr[kA0], 0xBFC097F4u);
        EXPECT_EQ(prints[0].gpr[kA1], kList);
        EXPECT_EQ(prints[1].gpr[kA0], 0xBFC09800u);
        EXPECT_EQ(prints[2].gpr[kA0], 0xBFC09808u);
        EXPECT_EQ(prints[2].gpr[kRa], BiosMachine::kReturn) << "the last print returns to the caller";
        EXPECT_EQ(m.read32(kDicr) & 0x00FF8000, 0u) << "the DMA interrupt control cleared";
        EXPECT_EQ(register_writes(m, 0).back(), std::make_pair(kChcr, 0x01000401u)) << "started in linked-list mode";
        EXPECT_EQ(pixel(0x40, 0x50), 0x001Fu) << "the rectangle drawn in red";
        EXPECT_EQ(pixel(0x47, 0x53), 0x001Fu);
        EXPECT_EQ(pixel(0x48, 0x50), 0u);
    });
}

// Entered at its channel poll with three polls left while channel 2 stays busy: the time-out is
// printed with the status word, the GPU is reset and the wait answers -1.
TEST(GpuServices, TheWaitEnteredAtItsPollNearTheEndPrintsItsTimeOutAndAnswersMinusOne)
{
    expect_lockstep([](BiosMachine& m) {
        tables(m);
        m.cpu.write32(kDpcr, 0);
        m.cpu.write32(kChcr, 0x01000201);  // busy, and never run with the channel disabled
        const u32 frame = BiosMachine::kStack - 24;
        m.cpu.write32(frame + 20, BiosMachine::kReturn);
        m.cpu.gpr[kSp] = frame;
        m.cpu.gpr[kT0] = 0x1F800000;
        m.cpu.gpr[kT1] = 0x01000000;
        m.cpu.gpr[kV1] = 3;
        const size_t from = m.stores().size();
        ASSERT_TRUE(m.run_from(0xBFC05370));
        EXPECT_EQ(m.calls(BiosMachine::kReturn).size(), 1u);
        EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        const auto& prints = m.calls(kernel::FORMAT_PRINT);
        ASSERT_EQ(prints.size(), 1u);
        EXPECT_EQ(prints[0].gpr[kA0], 0xBFC097B4u);
        EXPECT_EQ(prints[0].gpr[kA1], 0xBFC097E4u) << "the channel wait's text";
        EXPECT_EQ(prints[0].gpr[kA2], m.read32(kGp1)) << "the status word";
        const std::vector<std::pair<u32, u32>> reset = {
            {kChcr, 0x401}, {kGp1, 0x04000000}, {kGp1, 0x02000000}, {kGp1, 0x01000000}};
        EXPECT_EQ(register_writes(m, from), reset);
    });
}

}  // namespace KV_TEST_FILE
