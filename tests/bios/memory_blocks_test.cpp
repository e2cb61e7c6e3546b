// The byte blocks and the kernel's block services, through their A0 slots where they have one, and the
// boot's two installs of the kernel, in lockstep with the interpreter: what each writes (and not one
// byte more), its result, the overlaps of the copy and the move, and the null guards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel_layout.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using L = KernelLayout;
constexpr u32 kBlock = 0x80060000;  // 64 bytes 0x00-0x3F, its bytes their own offsets
constexpr u32 kFill = 0xBFC086C4, kKernelInstall = 0xBFC05E10, kA0Install = 0xBFC05E54;

struct BlockCase {
    const char* what;
    u32 slot;  // the A0 function, or 0 for the fill's direct call
    u32 a0, a1, a2, v0;
    std::vector<u8> after;  // the block's first bytes afterwards; the rest stay as they were
};

constexpr u32 B = kBlock;

TEST(MemoryBlocks, CopyMoveCompareFillAndTheBlockServices)
{
    const BlockCase cases[] = {
        {"copy", 0x2A, B, B + 0x10, 4, B, {0x10, 0x11, 0x12, 0x13, 0x04}},
        {"copy one byte up repeats the first", 0x2A, B + 1, B, 4, B + 1, {0x00, 0x00, 0x00, 0x00, 0x00, 0x05}},
        {"copy of 0 bytes", 0x2A, B, B + 0x10, 0, B, {}},
        {"move down", 0x2C, B, B + 1, 4, B, {0x01, 0x02, 0x03, 0x04, 0x04, 0x05}},
        {"move up", 0x2C, B + 1, B, 4, B + 1, {0x00, 0x00, 0x01, 0x02, 0x03, 0x05}},
        {"move onto itself", 0x2C, B + 2, B + 2, 4, B + 2, {}},
        {"compare equal", 0x2D, B, B, 8, 0, {}},
        {"compare below, unsigned", 0x2D, B, B + 0x3F, 1, 0xFFFFFFFF, {}},
        {"compare above", 0x2D, B + 0x3F, B, 1, 1, {}},
        {"compare of 0 bytes", 0x2D, B, B + 0x3F, 0, 0, {}},
        {"fill with a1's low byte", 0, B + 1, 0x1A5, 3, B + 1, {0x00, 0xA5, 0xA5, 0xA5, 0x04}},
        {"block copy: a0 is the source", 0x27, B + 0x10, B, 2, B + 0x10, {0x10, 0x11, 0x02}},
        {"block copy from 0 copies nothing", 0x27, 0, B, 2, 0, {}},
        {"block copy of a negative count", 0x27, B + 0x10, B, 0xFFFFFFFF, B + 0x10, {}},
        {"block clear", 0x28, B + 1, 2, 0, B + 1, {0x00, 0x00, 0x00, 0x03}},
        {"block clear of 0 bytes", 0x28, B + 1, 0, 0, 0, {}},
        {"block clear at 0", 0x28, 0, 2, 0, 0, {}},
        {"block compare", 0x29, B + 0x3F, B, 1, 1, {}},
        {"block compare with 0", 0x29, B, 0, 1, 0, {}},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            L::place(m);
            L::place_a0_table(m);
            for (u32 i = 0; i < 64; i++)
                m.cpu.write8(kBlock + i, static_cast<u8>(i));
            if (c.slot) {
                m.cpu.gpr[kT1] = c.slot;
                ASSERT_TRUE(m.call(kernel::A0_VECTOR, {c.a0, c.a1, c.a2}));
            } else {
                ASSERT_TRUE(m.call(kFill, {c.a0, c.a1, c.a2}));
            }
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            for (u32 i = 0; i < 64; i++)
                EXPECT_EQ(m.read8(kBlock + i), i < c.after.size() ? c.after[i] : static_cast<u8>(i)) << "byte " << i;
        });
    }
}

// The kernel's image to RAM 0x500-0x4B9F and its work area cleared up to 0xB15C; the A0 table from its
// template.
TEST(KernelInstall, TheImageTheClearedAreaAndTheA0Table)
{
    expect_lockstep([](BiosMachine& m) {
        std::memset(ram, 0x5A, 0xC000);
        ASSERT_TRUE(m.call(kKernelInstall));
        EXPECT_EQ(m.cpu.gpr[kV0], 0x4BA0u);
        const u8* image = shipped_bios().image.data();
        EXPECT_EQ(std::memcmp(ram + 0x500, image + 0x1E4D4, 0x46A0), 0) << "the kernel's image";
        u32 nonzero = 0;
        for (u32 a = 0x4BA0; a < 0xB15C; a++)
            nonzero += ram[a] != 0;
        EXPECT_EQ(nonzero, 0u) << "its work area";
        EXPECT_EQ(ram[0x4FF], 0x5A);
        EXPECT_EQ(ram[0xB15C], 0x5A);
        ASSERT_TRUE(m.call(kA0Install));
        EXPECT_EQ(m.cpu.gpr[kV0], 0x200u);
        EXPECT_EQ(std::memcmp(ram + 0x200, ram + kernel::A0_TEMPLATE, 0x300), 0) << "the A0 table";
        EXPECT_EQ(ram[0x1FF], 0x5A);
    });
}

}  // namespace KV_TEST_FILE
