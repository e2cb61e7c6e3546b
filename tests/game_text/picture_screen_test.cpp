// The picture screen on the compiled text, in lockstep with the interpreter: video memory cleared for
// picture 0 (two black fills of the clear area, the table operation and the counter reading around
// them), the display buffers set up for 640 by 240 or 640 by 480, the picture unpacked from the table
// into the work buffer and uploaded with its pixels at (640, 0) and its palette at (0, 480); the resume
// point after the first branch; and on the console's GPU, video memory holding the unpacked picture.
// The graphics routines and the image parse are not written yet and are rows; the fill and the
// transfer hand their work to the GPU where a test needs video memory.
#include <gtest/gtest.h>

#include <vector>

#include "core/bus.h"
#include "gpu/vram.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"
#include "upload_rows.h"

namespace KV_TEST_FILE {

constexpr u32 kPictureScreen = 0x801CE3C8;
using upload::kDrawArea, upload::kFill, upload::kParse, upload::kReading, upload::kSetPosition, upload::kShowArea,
    upload::kTableOp, upload::kTransfer;
constexpr u32 kWork = 0x801E4E60, kClearArea = 0x801CBD1C;
constexpr u32 kGp1 = 0x1F801814;
constexpr u32 kFrame = BiosMachine::kStack - 40, kClearFrame = kFrame - 32;

u32 phys(u32 a) { return a & 0x1FFFFFFF; }

using Callees = upload::PictureScreenRows;

struct Case {
    const char* name;
    u32 n, m;
    bool clears;
    u32 height;
};
const Case kCases[] = {
    {"picture 0, 640 by 240, cleared first", 0, 0, true, 240},
    {"picture 1, 640 by 480, no clear", 1, 1, false, 480},
    {"picture 1 with mode flag 7: 640 by 480", 1, 7, false, 480},
    {"picture 0 with mode flag 1: cleared, 640 by 480", 0, 1, true, 480},
};

// The rows entered, in order, for a case: the clear's seven calls first when it clears.
std::vector<u32> expected_rows(const Case& c)
{
    std::vector<u32> rows;
    if (c.clears)
        rows = {kTableOp, kReading, kFill, kTableOp, kReading, kFill, kTableOp};
    for (u32 a : {kDrawArea, kDrawArea, kShowArea, kShowArea, kSetPosition, kParse, kTransfer, kTransfer, kTableOp})
        rows.push_back(a);
    for (u32& a : rows)
        a = phys(a);
    rows.push_back(phys(BiosMachine::kReturn));
    return rows;
}

void expect_picture_uploaded(GameMachine& m, const Callees& callees, u32 n)
{
    EXPECT_EQ(m.read32(kWork), 0x10u) << "an image file unpacked into the work buffer";
    EXPECT_EQ(m.read32(kWork + 4), 0x08u) << "4 bits a pixel, with a palette";
    ASSERT_EQ(m.calls(kSetPosition).size(), 1u);
    EXPECT_EQ(m.calls(kSetPosition)[0].gpr[kA0], kWork);
    const std::vector<Callees::Area> want = {{640, 0, 160, 240}, {0, 480, 16, 1}};
    EXPECT_EQ(callees.transfers, want) << "picture " << n << ": pixels at (640, 0), palette at (0, 480)";
    EXPECT_EQ(callees.transfer_data, (std::vector<u32>{kWork + 8 + 44 + 12, kWork + 8 + 12}));
}

TEST(PictureScreen, ClearsForPictureZeroSetsTheModeUnpacksAndUploads)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Callees callees(m, false);
            m.cpu.gpr[kS0] = 0x5A5A0000;
            m.cpu.gpr[kS1] = 0x5A5A0001;
            ASSERT_TRUE(m.call(kPictureScreen, {c.n, c.m}));
            EXPECT_EQ(m.row_order(), expected_rows(c));
            EXPECT_EQ(m.cpu.gpr[kV0], 1u);
            EXPECT_EQ(m.cpu.gpr[kS0], 0x5A5A0000u);
            EXPECT_EQ(m.cpu.gpr[kS1], 0x5A5A0001u);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            ASSERT_EQ(m.calls(kDrawArea).size(), 2u);
            EXPECT_EQ(m.calls(kDrawArea)[1].gpr[kA2], c.height == 240 ? 240u : 0u) << "the mode set up";
            EXPECT_EQ(m.calls(kDrawArea)[0].gpr[kS0], c.height) << "the height the mode passes";
            expect_picture_uploaded(m, callees, c.n);
            EXPECT_EQ(m.calls(kParse)[0].gpr[kRa], 0x801CCF8Cu);
            if (c.clears) {
                // Both fills black over the clear area's copy on the clear's frame.
                const std::vector<Callees::Area> area = {{0, 0, 640, 480}, {0, 0, 640, 480}};
                EXPECT_EQ(callees.fills, area);
                for (const RowCall& fill : m.calls(kFill)) {
                    EXPECT_EQ(fill.gpr[kA0], kClearFrame + 16);
                    EXPECT_EQ(fill.gpr[kA1] | fill.gpr[kA2] | fill.gpr[kA3], 0u) << "black";
                }
                EXPECT_EQ(m.calls(kFill)[0].gpr[kRa], 0x801CE2ECu);
                EXPECT_EQ(m.calls(kFill)[1].gpr[kRa], 0x801CE310u);
            }
        });
    }
}

// The clear area is read whatever its alignment would be: its words are copied with unaligned pairs, so
// a changed area reaches the fills as it stands.
TEST(PictureScreen, TheClearCopiesTheAreaRecordAsItStands)
{
    expect_game_lockstep([](GameMachine& m) {
        Callees callees(m, false);
        psx_write_word(kClearArea, 0x00200010);
        psx_write_word(kClearArea + 4, 0x00400030);
        ASSERT_TRUE(m.call(0x801CE290));
        const std::vector<Callees::Area> want = {{0x10, 0x20, 0x30, 0x40}, {0x10, 0x20, 0x30, 0x40}};
        EXPECT_EQ(callees.fills, want);
        EXPECT_EQ(m.row_order().size(), 8u) << "seven calls, then the return";
    });
}

// An interrupt taken at the first branch (n not 0) resumes at the mode test, as after the clear.
TEST(PictureScreen, ResumingAfterTheFirstBranchGoesOnWithTheModeTest)
{
    expect_game_lockstep([](GameMachine& m) {
        Callees callees(m, false);
        psx_write_word(kFrame + 32, BiosMachine::kReturn);
        psx_write_word(kFrame + 28, 0x5A5A0001);
        psx_write_word(kFrame + 24, 0x5A5A0000);
        m.cpu.gpr[kSp] = kFrame;
        m.cpu.gpr[kS1] = 1;  // n
        m.cpu.gpr[kS0] = 0;  // m: 640 by 240
        ASSERT_TRUE(m.run_from(0x801CE3EC));
        Case c = {"", 1, 0, false, 240};
        EXPECT_EQ(m.row_order(), expected_rows(c));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        expect_picture_uploaded(m, callees, 1);
    });
}

// On the GPU: the clear blackens the area, and video memory then holds the unpacked picture's pixels at
// (640, 0) and its palette at (0, 480), word for word as the work buffer has them.
TEST(PictureScreen, VideoMemoryThenHoldsTheUnpackedPicture)
{
    for (u32 n : {0u, 1u}) {
        SCOPED_TRACE(n);
        expect_game_lockstep([n](GameMachine& m) {
            Callees callees(m, true);
            m.cpu.write32(kGp1, 0);
            for (u32 i = 0; i < VRAM_PIXELS; i++)
                vram[i] = 0x7C1F;
            ASSERT_TRUE(m.call(kPictureScreen, {n, 0}));
            EXPECT_EQ(vram[100 * VRAM_WIDTH + 100], n == 0 ? 0u : 0x7C1Fu) << "cleared for picture 0 only";
            EXPECT_EQ(vram[479 * VRAM_WIDTH + 639], n == 0 ? 0u : 0x7C1Fu);
            const u32 pixels = kWork + 8 + 44 + 12, palette = kWork + 8 + 12;
            u32 differing = 0;
            for (u32 y = 0; y < 240; y++)
                for (u32 x = 0; x < 160; x++)
                    differing += vram[y * VRAM_WIDTH + 640 + x] != m.cpu.read16(pixels + 2 * (y * 160 + x));
            EXPECT_EQ(differing, 0u) << "pixels differing from the unpacked picture";
            for (u32 i = 0; i < 16; i++)
                EXPECT_EQ(vram[480 * VRAM_WIDTH + i], m.cpu.read16(palette + 2 * i)) << "colour " << i;
            EXPECT_EQ(vram[240 * VRAM_WIDTH + 640], 0x7C1Fu) << "nothing below the picture";
        });
    }
}

}  // namespace KV_TEST_FILE
