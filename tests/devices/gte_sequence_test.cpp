/*
 * Checks one GTE program in three ways: the instructions in its image, the results of the same
 * commands made through direct calls, and the words it leaves in RAM when it is dispatched as
 * guest code. run_sequence_directly supplies the reference for the last two and takes its inputs
 * from the image itself, so both runs start from the same data. The order in which it consumes
 * inputs and fills results must match the program's.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "devices/gte.h"
#include "devices/gte_commands.h"
#include "execution/dispatcher.h"
#include "psx_memory_map.h"
#include "support/guest_image.h"
#include "support/machine.h"

using namespace Kivrel::GTE;

namespace KV_TEST_FILE {

// tests/guest/gte_sequence.S runs a short GTE sequence through COP2 instructions and stores what it
// reads into gte_results. The same sequence made through the direct entry points gives the words the
// program must leave there once the interpreter runs it.
constexpr size_t kResultWords = 17;
// The low six bits name the command: 0x30 RTPT, 0x06 NCLIP, 0x2D AVSZ3, 0x28 SQR and 0x3D GPF.
// Bits 25 and up are left out, as in the words the image scan collects.
constexpr u32 kCommandWords[] = {0x0280030, 0x1400006, 0x158002D, 0x0A80428, 0x0198003D};  // as in the program

u32 input_word(const GuestImage& image, u32 index)
{
    return psx_load_le32(image.bytes.data() + (image.symbol("gte_inputs") - image.base) + 4 * index);
}

std::array<u32, kResultWords> run_sequence_directly(const GuestImage& image, CPUState* cpu)
{
    // Inputs are consumed in order: 14 control words, one for LZCS and six for the three vertices,
    // 21 in all. The image scan finds the same counts as 14 CTC2, 1 MTC2 and 6 LWC2.
    const u8 ctrl_order[] = {GTE_RT11RT12, GTE_RT13RT21, GTE_RT22RT23, GTE_RT31RT32, GTE_RT33, GTE_TRX, GTE_TRY,
                             GTE_TRZ,      GTE_OFX,      GTE_OFY,      GTE_H,        GTE_DQA,  GTE_DQB, GTE_ZSF3};
    u32 k = 0;
    for (u8 reg : ctrl_order)
        gte_write_ctrl(cpu, reg, input_word(image, k++));
    gte_write_data(cpu, GTE_LZCS, input_word(image, k++));
    for (u8 reg = GTE_VXY0; reg <= GTE_VZ2; ++reg)
        gte_write_data(cpu, reg, input_word(image, k++));

    std::array<u32, kResultWords> r{};
    gte_execute(cpu, kCommandWords[0]);
    gte_execute(cpu, kCommandWords[1]);
    r[0] = gte_read_data(cpu, GTE_SXY0);
    r[1] = gte_read_data(cpu, GTE_SXY1);
    r[2] = gte_read_data(cpu, GTE_SXY2);
    // MAC0 must be read here, because the averaging command that follows overwrites it with the
    // scaled depth sum.
    r[3] = gte_read_data(cpu, GTE_MAC0);
    gte_execute(cpu, kCommandWords[2]);
    r[4] = gte_read_data(cpu, GTE_OTZ);
    r[5] = gte_read_data(cpu, GTE_MAC0);
    r[6] = gte_read_data(cpu, GTE_SZ1);
    r[7] = gte_read_data(cpu, GTE_SZ2);
    r[8] = gte_read_data(cpu, GTE_SZ3);
    r[9] = gte_read_data(cpu, GTE_IR0);
    gte_execute(cpu, kCommandWords[3]);
    r[10] = gte_read_data(cpu, GTE_MAC1);
    r[11] = gte_read_data(cpu, GTE_MAC2);
    r[12] = gte_read_data(cpu, GTE_MAC3);
    r[13] = gte_read_data(cpu, GTE_IRGB);
    gte_execute(cpu, kCommandWords[4]);
    r[14] = gte_read_data(cpu, GTE_RGB2);
    r[15] = gte_read_ctrl(cpu, GTE_FLAG);
    r[16] = gte_read_data(cpu, GTE_LZCR);
    return r;
}

GuestImage load_sequence()
{
    GuestImage image;
    std::string error;
    // An ASSERT cannot be used in a function that returns a value, so each caller checks for an
    // empty image itself.
    EXPECT_TRUE(guest_image_load("gte_sequence", &image, &error)) << error;
    return image;
}

TEST(GteSequence, ProgramIsBuiltWithItsCopInstructionsInOrder)
{
    GuestImage image = load_sequence();
    ASSERT_FALSE(image.bytes.empty());
    EXPECT_EQ(image.symbol("_start"), image.base);
    const u32 results = image.symbol("gte_results");
    EXPECT_GE(results, image.bss_start);
    EXPECT_LE(results + 4 * kResultWords, image.bss_end);

    std::vector<u32> commands;
    u32 lwc2 = 0, swc2 = 0, mfc2 = 0, cfc2 = 0, mtc2 = 0, ctc2 = 0;
    const u32 text_end = image.symbol("gte_inputs") - image.base;
    for (u32 off = 0; off + 4 <= text_end; off += 4) {
        const u32 w = psx_load_le32(image.bytes.data() + off);
        const u32 op = w >> 26;
        if (op == 0x32)
            ++lwc2;
        if (op == 0x3A)
            ++swc2;
        if (op != 0x12)
            continue;
        // In a COP2 word bit 25 marks a GTE command; without it, the field from bit 21 up tells
        // which register move it is.
        if (w & (1u << 25)) {
            commands.push_back(w & 0x1FFFFFF);
            continue;
        }
        switch ((w >> 21) & 0x1F) {
        case 0:
            ++mfc2;
            break;
        case 2:
            ++cfc2;
            break;
        case 4:
            ++mtc2;
            break;
        case 6:
            ++ctc2;
            break;
        }
    }
    EXPECT_EQ(commands, std::vector<u32>(std::begin(kCommandWords), std::end(kCommandWords)));
    EXPECT_EQ(lwc2, 6u);
    EXPECT_EQ(swc2, 11u);
    EXPECT_EQ(ctc2, 14u);
    EXPECT_EQ(mtc2, 1u);
    EXPECT_EQ(mfc2, 5u);
    EXPECT_EQ(cfc2, 1u);
    // The last instruction before the section padding is the delay slot of jr $ra.
    u32 last = text_end - 4;
    // A no-op is the zero word, so the delay slot must hold a real instruction. With a no-op
    // there, the loop would stop on the jr itself and the check would look at the word before it.
    while (last > 0 && psx_load_le32(image.bytes.data() + last) == 0)
        last -= 4;
    EXPECT_EQ(psx_load_le32(image.bytes.data() + last - 4), 0x03E00008u) << "returns with jr $ra";
}

TEST(GteSequence, DirectCallsGiveTheWordsTheProgramMustLeave)
{
    GuestImage image = load_sequence();
    ASSERT_FALSE(image.bytes.empty());
    CPUState cpu{};
    const std::array<u32, kResultWords> r = run_sequence_directly(image, &cpu);

    // Identity rotation, TRZ = 0x200: the depths are 0x200 plus each Z.
    EXPECT_EQ(r[6], 612u);
    EXPECT_EQ(r[7], 712u);
    EXPECT_EQ(r[8], 812u);
    // The winding of the three projected points.
    auto sx = [](u32 w) { return s64{static_cast<s16>(w & 0xFFFF)}; };
    auto sy = [](u32 w) { return s64{static_cast<s16>(w >> 16)}; };
    const s64 area =
        sx(r[0]) * (sy(r[1]) - sy(r[2])) + sx(r[1]) * (sy(r[2]) - sy(r[0])) + sx(r[2]) * (sy(r[0]) - sy(r[1]));
    EXPECT_EQ(static_cast<i32>(r[3]), area);
    EXPECT_GT(area, 0);
    // A third of the depth sum, in 12-bit fixed point.
    EXPECT_EQ(r[5], 0x155u * (612 + 712 + 812));
    // 341 * 2136 = 728376, and dropping the 12 fraction bits gives an OTZ of 177.
    EXPECT_EQ(r[4], (0x155u * (612 + 712 + 812)) >> 12);
    EXPECT_EQ(r[16], 8u) << "LZCS 0x00F00000";
}

TEST(GteSequence, InterpretedProgramLeavesTheDirectCallsWords)
{
    GuestImage image = load_sequence();
    ASSERT_FALSE(image.bytes.empty());
    CPUState direct{};
    const std::array<u32, kResultWords> expected = run_sequence_directly(image, &direct);

    TempDir dir;
    CPUState cpu;
    test_machine_boot(&cpu, dir);
    guest_image_place_in_ram(image);
    guest_image_mark_as_code(image);
    constexpr u32 kCaller = 0x80001000;
    cpu.gpr[29] = 0x801FFF00;
    cpu.gpr[31] = kCaller;
    // r31 and the caller address passed here are the same, so the program's jr $ra lands where the
    // call is expected to end.
    psx_dispatch_call(&cpu, image.symbol("_start"), kCaller);
    EXPECT_EQ(cpu.next_pc, 0u) << "the program returned";
    // The mask cuts the guest address down to an offset into the ram array.
    const u32 results = image.symbol("gte_results") & g_psx_ram_mask;
    for (size_t i = 0; i < kResultWords; ++i)
        EXPECT_EQ(psx_load_le32(ram + results + 4 * i), expected[i]) << "gte_results[" << i << "]";
}

}  // namespace KV_TEST_FILE
