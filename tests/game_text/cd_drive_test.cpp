// The CD-ROM library end to end on the emulated drive, the build's test disc mounted: the
// initialisation starts the library at its first try (its waits service the controller themselves, as
// inside the dispatcher), a command's completion then raises the library's kernel event, and a guest
// routine installed as the data callback moves the disc's sector 16, read after a mode and a position
// set through the library, into RAM on DMA channel 3. The VBlank count, the dispatcher query, the prints
// and the interrupt environment are not written yet and are rows; the VBlank count stands still, so
// only the poll count bounds a wait.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/bus.h"
#include "psx_memory_map.h"
#include "spu/spu.h"
#include "support/disc_fixture.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kInit = 0x801D8F20, kCommandEvent = 0x801D8FB0, kDataEvent = 0x801D8FD8, kDmaEvent = 0x801D9000;
constexpr u32 kAnswered = 0x801D91F4, kAudioOn = 0x801DA7FC, kVolumesEntry = 0x801D959C;
constexpr u32 kCompleted = 0x801D9458, kSent = 0x801D932C, kToPosition = 0x801D9620, kDataWaitCall = 0x801D91A4,
              kSetDataCallback = 0x801D91DC;
constexpr u32 kVsync = 0x801DC3B4, kInDispatch = 0x801DC6FC, kPrint = 0x801D2464, kPrintPlain = 0x801D3594,
              kInterruptsStart = 0x801DC5A8, kInterruptHandler = 0x801DC5D8, kSetDmaCallback = 0x801DBF0C,
              kB0Vector = 0xB0;
constexpr u32 kCommandCallback = 0x801DE4D4, kDataCallback = 0x801DE4D8, kDmaCallbackCell = 0x801DE7E8;
constexpr u32 kInitFailed = 0x801CC620;
constexpr u32 kMode = 0x80100000, kPosition = 0x80100010, kReadRoutine = 0x80110000, kDest = 0x80130000;
constexpr u64 kBudget = 2000000000;

// The data callback: the sector transfer entry with the destination and one sector of words.
constexpr u32 kReadWords[] = {
    0x27BDFFE8, 0xAFBF0010,  // addiu sp, sp, -24; sw ra, 16(sp)
    0x3C048013, 0x0C07656F,  // lui a0, 0x8013 (kDest); jal 0x801D95BC
    0x24050200,              // addiu a1, zero, 512
    0x8FBF0010, 0x27BD0018,  // lw ra, 16(sp); addiu sp, sp, 24
    0x03E00008, 0x00000000,  // jr ra
};

class CdDriveLibrary : public testing::Test {
protected:
    void SetUp() override
    {
        cdrom_init(KV_TEST_DISC_CUE);
        m.replace(kInterruptsStart);
        m.replace(kInterruptHandler);
        m.replace(kSetDmaCallback, [](CPUState& cpu) {
            const u32 before = cpu.read32(kDmaCallbackCell);
            cpu.write32(kDmaCallbackCell, cpu.gpr[kA0]);
            return before;
        });
        m.replace(kVsync, 1000);
        m.replace(kInDispatch, 1);
        m.replace(kPrint);
        m.replace(kPrintPlain);
        m.replace(kB0Vector);
        m.cpu.cop0[PSX_COP0_SR] &= ~1u;
    }
    void TearDown() override { cdrom_init(nullptr); }

    // The SPU's output over `cycles` of guest time (a spin loop in RAM, interrupts off).
    std::vector<s16> output_over(u64 cycles)
    {
        psx_write_word(kSpin, 0x1000FFFF);
        psx_write_word(kSpin + 4, 0);
        m.run_for(kSpin, cycles);
        spu_catch_up();
        std::vector<s16> out(2 * SPU_OUTPUT_RING_FRAMES);
        out.resize(2 * spu_output_pop(out.data(), SPU_OUTPUT_RING_FRAMES));
        return out;
    }

    static constexpr u32 kSpin = 0x80118000;
    GameMachine m;
};

TEST_F(CdDriveLibrary, TheLibraryStartsRaisesItsEventsAndReadsASector)
{
    ASSERT_TRUE(m.call(kInit, {}, kBudget));
    EXPECT_EQ(m.cpu.gpr[kV0], 1u);
    EXPECT_EQ(m.read32(kCommandCallback), kCommandEvent);
    EXPECT_EQ(m.read32(kDataCallback), kDataEvent);
    EXPECT_EQ(m.read32(kDmaCallbackCell), kDmaEvent);
    for (const RowCall& p : m.calls(kPrint))
        EXPECT_NE(p.gpr[kA0], kInitFailed);
    ASSERT_EQ(m.calls(kInterruptHandler).size(), 1u) << "one start-up";

    // A status query completes: the command callback raises the CD-ROM's command event.
    m.cpu.gpr[kSp] = BiosMachine::kStack;
    ASSERT_TRUE(m.call(kCompleted, {1, 0, 0}, kBudget));
    EXPECT_EQ(m.cpu.gpr[kV0], 1u);
    bool command_event = false;
    for (const RowCall& k : m.calls(kB0Vector))
        command_event |= k.gpr[9] == 7 && k.gpr[kA0] == 0xF0000003 && k.gpr[kA1] == 0x20;
    EXPECT_TRUE(command_event);

    // Mode 0x80 (double speed, 2048-byte sectors), sector 16's position, the read; the data callback
    // moves the sector when the data wait services its data interrupt.
    for (u32 i = 0; i < std::size(kReadWords); i++)
        psx_write_word(kReadRoutine + 4 * i, kReadWords[i]);
    psx_write_byte(kMode, 0x80);
    m.cpu.gpr[kSp] = BiosMachine::kStack;
    ASSERT_TRUE(m.call(kCompleted, {14, kMode, 0}, kBudget));
    EXPECT_EQ(m.cpu.gpr[kV0], 1u);
    ASSERT_TRUE(m.call(kToPosition, {16, kPosition}));
    ASSERT_TRUE(m.call(kSetDataCallback, {kReadRoutine}));
    ASSERT_TRUE(m.call(kSent, {6, kPosition}, kBudget));
    EXPECT_EQ(m.cpu.gpr[kV0], 1u);
    ASSERT_TRUE(m.call(kDataWaitCall, {0, 0}, kBudget));
    EXPECT_EQ(m.cpu.gpr[kV0], 1u) << "data ready";
    char id[6] = {};
    for (u32 i = 0; i < 5; i++)
        id[i] = static_cast<char>(m.read8(kDest + 1 + i));
    EXPECT_EQ(m.read8(kDest), 1u) << "the primary volume descriptor";
    EXPECT_STREQ(id, "CD001");
}

// The disc fixture's audio track played: silent while the SPU is off, its output carries the drive's
// frames once the CD audio is switched in, and with the mixing volumes all 0 it is silent again.
TEST_F(CdDriveLibrary, TheCdAudioReachesTheSpuOutputUntilItsVolumesAreZero)
{
    cdrom_init(disc_fixture::write_cue_bin(m.dir).c_str());
    ASSERT_TRUE(m.call(kInit, {}, kBudget));
    ASSERT_EQ(m.cpu.gpr[kV0], 1u);
    ASSERT_TRUE(m.call(kToPosition, {350, kPosition}));  // track 2's first sector
    m.cpu.gpr[kSp] = BiosMachine::kStack;
    ASSERT_TRUE(m.call(kAnswered, {3, kPosition, 0}, kBudget));
    ASSERT_EQ(m.cpu.gpr[kV0], 1u) << "play answered";
    // The SPU off, its volumes 0: nothing is heard until the CD audio is switched in.
    for (u32 reg : {0x1F801DAAu, 0x1F801D80u, 0x1F801D82u, 0x1F801DB0u, 0x1F801DB2u})
        psx_write_half(reg, 0);
    output_over(2000000);
    for (s16 v : output_over(2000000))
        ASSERT_EQ(v, 0) << "silent before the switch";
    ASSERT_TRUE(m.call(kAudioOn));
    output_over(2000000);
    const std::vector<s16> playing = output_over(4000000);
    ASSERT_FALSE(playing.empty());
    size_t loud = 0;
    for (s16 v : playing)
        loud += v != 0;
    EXPECT_GT(loud, playing.size() / 4) << "the track's frames are heard";

    const u32 record = 0x80100020;
    psx_write_word(record, 0);
    ASSERT_TRUE(m.call(kVolumesEntry, {record}));
    EXPECT_EQ(m.cpu.gpr[kV0], 1u);
    output_over(20000000);  // the frames the drive mixed before the change
    const std::vector<s16> muted = output_over(4000000);
    ASSERT_FALSE(muted.empty());
    for (s16 v : muted)
        ASSERT_EQ(v, 0) << "silent once the frames mixed before have played";
}

}  // namespace KV_TEST_FILE
