// The kernel vectors, the call-table services and the cache flush, called through their slots in
// lockstep with the interpreter: the flush invalidates every line of the instruction cache and keeps
// RAM and the status register, the vectors are copies of their templates in the ROM, the exit buffer
// pointer names the buffer set last, the table addresses pass the caller to the patch lookup, and the
// A0 patch leaves slot 0x0B odd, so that a call through it ends in the misaligned-target report.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/load_timing.h"
#include "kernel_layout.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using L = KernelLayout;
constexpr u32 kPatchLookup = 0xBFC07E84;
constexpr u32 kTemplates = 0x6950;  // the vector templates' offset in the image, four of 16 bytes

u32 call_slot(BiosMachine& m, u32 vector, u32 number, std::initializer_list<u32> args = {})
{
    m.cpu.gpr[kT1] = number;
    EXPECT_TRUE(m.call(vector, args)) << std::hex << vector << " 0x" << number << " returned";
    return m.cpu.gpr[kV0];
}

// The kernel with the A0 table copied from its template, as the boot leaves it.
void kernel_with_tables(BiosMachine& m)
{
    L::place(m);
    L::place_a0_table(m);
}

TEST(CacheFlush, InvalidatesEveryLineAndKeepsRamAndTheStatusRegister)
{
    expect_lockstep([](BiosMachine& m) {
        kernel_with_tables(m);
        for (u32 i = 0; i < 1024; i++)
            g_psx_icache_tv[i] = 0x80000000 + 4 * i;  // every word cached
        std::vector<u8> low(ram, ram + 0x1000);       // the vectors and the A0 table: stores of 0 would show
        m.cpu.cop0[12] = 0x40000400;
        call_slot(m, kernel::A0_VECTOR, 0x44);
        EXPECT_EQ(m.cpu.cop0[12], 0x40000400u);
        EXPECT_EQ(m.read32(0xFFFE0130), 0x1E988u);
        EXPECT_EQ(std::memcmp(ram, low.data(), low.size()), 0) << "RAM 0-0xFFF unchanged";
        u32 valid = 0;
        for (u32 i = 0; i < 1024; i++)
            valid += (g_psx_icache_tv[i] & 2) == 0;
        EXPECT_EQ(valid, 0u) << "every line's next fetch misses";
    });
}

TEST(KernelVectors, TheInstallsCopyTheTemplatesFromTheRom)
{
    expect_lockstep([](BiosMachine& m) {
        kernel_with_tables(m);
        for (u32 a = 0x80; a < 0xD0; a += 4)
            if (a < 0x90 || a >= 0xB0)  // the A0 vector is the way in
                m.cpu.write32(a, 0xDEAD0000 + a);
        EXPECT_EQ(call_slot(m, kernel::A0_VECTOR, 0x45), 16u);
        const u8* image = shipped_bios().image.data();
        EXPECT_EQ(std::memcmp(ram + 0xA0, image + kTemplates + 0x10, 48), 0) << "A0, B0 and C0";
        EXPECT_EQ(m.read32(0x80), 0xDEAD0080u) << "the exception vector is installed on its own";
        EXPECT_EQ(call_slot(m, kernel::C0_VECTOR, 0x07), 16u) << "through the vectors just copied";
        EXPECT_EQ(std::memcmp(ram + 0x80, image + kTemplates, 16), 0);
    });
}

TEST(KernelVectors, TheExitBufferIsTheOneNamedLast)
{
    expect_lockstep([](BiosMachine& m) {
        kernel_with_tables(m);
        m.stop_at(L::kBufferRa);
        EXPECT_EQ(call_slot(m, kernel::B0_VECTOR, 0x18), kernel::DEFAULT_RETURN_BUFFER);
        EXPECT_EQ(m.read32(kernel::RETURN_BUFFER_PTR), kernel::DEFAULT_RETURN_BUFFER);
        EXPECT_EQ(call_slot(m, kernel::B0_VECTOR, 0x19, {L::kBuffer}), 0u);
        EXPECT_EQ(m.read32(kernel::RETURN_BUFFER_PTR), L::kBuffer);
        EXPECT_FALSE(m.call(kernel::BUFFER_RESUME)) << "the exit leaves through the test's buffer";
        ASSERT_EQ(m.calls(L::kBufferRa).size(), 1u);
        EXPECT_EQ(m.calls(L::kBufferRa)[0].gpr[kSp], L::kBufferSp);
        EXPECT_EQ(m.calls(L::kBufferRa)[0].gpr[kV0], 1u);
    });
}

TEST(KernelVectors, TheSmallServicesAnswerTheirConstants)
{
    expect_lockstep([](BiosMachine& m) {
        kernel_with_tables(m);
        m.cpu.write32(0x1018, 0x1234);
        m.cpu.gpr[kV0] = 0x7777;
        EXPECT_EQ(call_slot(m, kernel::C0_VECTOR, 0x1E, {0x1000}), 0x7777u) << "v0 as the caller had it";
        EXPECT_EQ(m.read32(0x1018), 0u);
        EXPECT_EQ(call_slot(m, kernel::C0_VECTOR, 0x1F), 0u);
        EXPECT_EQ(call_slot(m, kernel::A0_VECTOR, 0xB5), 0xBFC00080u);
    });
}

TEST(KernelVectors, TheTableAddressesPassTheCallerToThePatchLookup)
{
    struct Case {
        u32 number, table, which;
    } const cases[] = {{0x57, kernel::B0_TABLE, 0}, {0x56, kernel::C0_TABLE, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        expect_lockstep([&c](BiosMachine& m) {
            kernel_with_tables(m);
            m.replace(kPatchLookup);
            EXPECT_EQ(call_slot(m, kernel::B0_VECTOR, c.number), c.table);
            ASSERT_EQ(m.calls(kPatchLookup).size(), 1u);
            EXPECT_EQ(m.calls(kPatchLookup)[0].gpr[kA0], BiosMachine::kReturn) << "the program's code after its call";
            EXPECT_EQ(m.calls(kPatchLookup)[0].gpr[kA1], c.which);
            EXPECT_EQ(m.cpu.gpr[kRa], BiosMachine::kReturn);
        });
    }
}

TEST(KernelVectors, TheA0PatchCopiesTheFileAndConsoleSlotsAndLeavesSlot0BOdd)
{
    expect_lockstep([](BiosMachine& m) {
        kernel_with_tables(m);
        const u32 slot_0b = m.read32(kernel::A0_TABLE + 4 * 0x0B);
        EXPECT_EQ(call_slot(m, kernel::C0_VECTOR, 0x1C), kernel::A0_TABLE);
        for (u32 k = 0; k < 10; k++)
            EXPECT_EQ(m.read32(kernel::A0_TABLE + 4 * k), m.read32(kernel::B0_TABLE + 4 * (0x32 + k))) << k;
        for (u32 k = 0; k < 4; k++)
            EXPECT_EQ(m.read32(kernel::A0_TABLE + 4 * (0x3B + k)), m.read32(kernel::B0_TABLE + 4 * (0x3C + k))) << k;
        EXPECT_EQ(m.read32(kernel::A0_TABLE + 4 * 0x0B), slot_0b | 1);
        EXPECT_EQ(m.read32(kernel::A0_TABLE + 4 * 0x0A), m.read32(kernel::A0_TEMPLATE + 4 * 0x0A)) << "left alone";
    });
}

// The patched slot 0x0B names the stub's address plus one: compiled and interpreted, the call ends in
// the dispatcher's report of a misaligned target, not in the stub.
TEST(KernelVectorsDeathTest, AnA00BCallAfterThePatchEndsInTheMisalignedTargetReport)
{
    for (BiosCode code : {BiosCode::Compiled, BiosCode::Interpreted}) {
        SCOPED_TRACE(code == BiosCode::Compiled ? "compiled" : "interpreted");
        TempDir crash_dir;  // the forked child writes its crash note here
        EXPECT_EXIT(
            {
                if (chdir(crash_dir.path().c_str()) != 0)
                    std::exit(2);
                BiosMachine m(shipped_bios(), code);
                kernel_with_tables(m);
                call_slot(m, kernel::C0_VECTOR, 0x1C);
                m.cpu.gpr[kT1] = 0x0B;
                m.call(kernel::A0_VECTOR);
                std::exit(0);
            },
            testing::ExitedWithCode(1), "DISPATCH FATAL: misaligned target 0x00002AFD\n  aligned form: 0x00002AFC");
    }
}

}  // namespace KV_TEST_FILE
