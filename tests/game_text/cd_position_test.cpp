// The CD-ROM library's conversions between a sector number and a BCD disc position on the compiled text
// and in lockstep with the interpreter: the documented edges (the lead-in, a number below it, minutes of
// 100 and more, digits above 9 read at face value) and the round trip over the whole disc.
#include <gtest/gtest.h>

#include "core/bus.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kToPosition = 0x801D9620, kToSector = 0x801D9724;
constexpr u32 kPosition = 0x80100000;  // the caller's three bytes, and a guard byte after them

struct ToPositionCase {
    i32 sector;
    u8 minute, second, frame;
};
const ToPositionCase kToPositions[] = {
    {0, 0x00, 0x02, 0x00},      {-150, 0x00, 0x00, 0x00}, {16, 0x00, 0x02, 0x16},   {449849, 0x99, 0x59, 0x74},
    {449850, 0xA0, 0x00, 0x00}, {-151, 0x00, 0x00, 0xFF}, {1000, 0x00, 0x15, 0x25}, {74, 0x00, 0x02, 0x74},
};

struct ToSectorCase {
    u8 minute, second, frame;
    u32 sector;
};
const ToSectorCase kToSectors[] = {
    {0x00, 0x15, 0x25, 1000},
    {0xA0, 0x00, 0x00, 449850},
    {0xFF, 0xFF, 0xFF, 754890},
    {0x00, 0x02, 0x00, 0},
    {0x00, 0x00, 0x00, static_cast<u32>(-150)},
};

void run_to_position(GameMachine& m, const ToPositionCase& c)
{
    for (u32 i = 0; i < 4; i++)
        psx_write_byte(kPosition + i, 0xEE);
    ASSERT_TRUE(m.call(kToPosition, {static_cast<u32>(c.sector), kPosition}));
}

TEST(CdPosition, ASectorNumberBecomesItsPosition)
{
    for (const ToPositionCase& c : kToPositions) {
        SCOPED_TRACE(c.sector);
        GameMachine m;
        run_to_position(m, c);
        EXPECT_EQ(m.cpu.gpr[kV0], kPosition);
        EXPECT_EQ(m.read8(kPosition), c.minute);
        EXPECT_EQ(m.read8(kPosition + 1), c.second);
        EXPECT_EQ(m.read8(kPosition + 2), c.frame);
        EXPECT_EQ(m.read8(kPosition + 3), 0xEE) << "three bytes only";
    }
}

TEST(CdPosition, APositionBecomesItsSectorNumber)
{
    for (const ToSectorCase& c : kToSectors) {
        SCOPED_TRACE(c.sector);
        GameMachine m;
        psx_write_byte(kPosition, c.minute);
        psx_write_byte(kPosition + 1, c.second);
        psx_write_byte(kPosition + 2, c.frame);
        ASSERT_TRUE(m.call(kToSector, {kPosition}));
        EXPECT_EQ(m.cpu.gpr[kV0], c.sector);
    }
}

// Every sector of a disc, from the lead-in's start to the last of 99:59:74, comes back from its position.
TEST(CdPosition, EverySectorComesBackFromItsPosition)
{
    GameMachine m;
    for (i32 n = -150; n <= 449849; n++) {
        ASSERT_TRUE(m.call(kToPosition, {static_cast<u32>(n), kPosition}));
        ASSERT_TRUE(m.call(kToSector, {kPosition}));
        ASSERT_EQ(static_cast<i32>(m.cpu.gpr[kV0]), n);
    }
}

TEST(CdPosition, BothRunInLockstep)
{
    for (const ToPositionCase& c : kToPositions) {
        SCOPED_TRACE(c.sector);
        expect_game_lockstep([&c](GameMachine& m) {
            run_to_position(m, c);
            ASSERT_TRUE(m.call(kToSector, {kPosition}));
        });
    }
}

}  // namespace KV_TEST_FILE
