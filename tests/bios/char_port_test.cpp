// The character port's writers, the stop loop, the start-up routine tables and the port writers of the
// BIOS's own print: what reaches the port (the guest console ring) and what the routines leave in their
// registers, compiled and interpreted alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/guest_tty.h"
#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/check_recorder.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

// Each test calls a routine at its fixed address and checks the registers it leaves; the writer
// tests also compare the whole guest console ring with the bytes expected. The ring is not part of
// the BiosMachine, so each writer test resets it inside the lockstep body, or an earlier run's
// output would be counted too. The stop loop does not return and is run for a bounded stretch with
// the check recorder on. The table test patches the image and passes it to the lockstep run.
constexpr u32 kWriteText = 0xBFC08338, kWriteChar = 0xBFC08360, kStop = 0xBFC08390, kTables = 0xBFC083B8;
constexpr u32 kSpan = 0xBFC09198, kCharAt = 0xBFC091E0, kText = 0x80020000;

std::string console_ring()
{
    // The string is built from the snapshot's count and not up to a terminator, so a NUL or a byte
    // above 0x7F is compared as it is.
    char buffer[4096];
    const u32 n = psx_guest_tty_snapshot(buffer, sizeof buffer, nullptr);
    return std::string(buffer, n);
}

void put_text(BiosMachine& m, const std::string& text)
{
    for (size_t i = 0; i < text.size(); i++)
        m.cpu.write8(kText + static_cast<u32>(i), static_cast<u8>(text[i]));
    m.cpu.write8(kText + static_cast<u32>(text.size()), 0);
}

TEST(CharPort, TheTextWriterStoresEveryByteBeforeTheTerminator)
{
    // The empty text stores nothing yet moves a0 to kText + 1; the five bytes of the second move
    // it to kText + 6.
    for (const std::string text : {"", "hi\n\x80\xff"}) {
        SCOPED_TRACE(text.size());
        expect_lockstep([&text](BiosMachine& m) {
            psx_guest_tty_reset();
            put_text(m, text);
            ASSERT_TRUE(m.call(kWriteText, {kText}));
            EXPECT_EQ(console_ring(), text) << "bytes as they are, a line feed alone";
            EXPECT_EQ(m.cpu.gpr[kV0], 0u);
            EXPECT_EQ(m.cpu.gpr[kV1], 0x1F800000u);
            EXPECT_EQ(m.cpu.gpr[kA0], kText + text.size() + 1) << "past the terminator";
        });
    }
}

TEST(CharPort, TheCharacterWritersStoreTheLowByte)
{
    expect_lockstep([](BiosMachine& m) {
        psx_guest_tty_reset();
        ASSERT_TRUE(m.call(kWriteChar, {0x141}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0x1F800000u);
        put_text(m, "xyz");
        // A count of 0 adds nothing. The ring therefore gets 'A' (the low byte of 0x141), "xyz"
        // from the span of 3 and 'y' from kText + 1.
        ASSERT_TRUE(m.call(kSpan, {kText, 0}));
        ASSERT_TRUE(m.call(kSpan, {kText, 3}));
        ASSERT_TRUE(m.call(kCharAt, {kText + 1})) << "the character writer returns to the caller";
        EXPECT_EQ(console_ring(), "Axyzy");
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    });
}

TEST(CharPort, B0Call0x3DWritesTheCharacterToThePort)
{
    expect_lockstep([](BiosMachine& m) {
        KernelLayout::place(m);
        psx_guest_tty_reset();
        m.cpu.gpr[9] = 0x3D;
        ASSERT_TRUE(m.call(kernel::B0_VECTOR, {'K'}));
        EXPECT_EQ(console_ring(), "K");
    });
}

TEST(CharPort, TheStopLoopStaysAtItsAddressCheckingForInterrupts)
{
    BiosMachine m;
    check_recorder_start();
    ASSERT_TRUE(m.run_for(kStop, 50000));
    const std::vector<u32> pcs = check_pcs(check_recorder_stop());
    // all_of holds for an empty list, so the count must be checked first.
    ASSERT_GT(pcs.size(), 1000u);
    EXPECT_TRUE(std::all_of(pcs.begin(), pcs.end(), [](u32 pc) { return pc == kStop; }));
}

// The image's word at 0xBFC00080 is the second table's one entry; the first table is empty.
TEST(StartUpTables, TheOneEntryIsCalledOnceUnlessItIsZero)
{
    constexpr u32 kRoutine = 0x80100000;
    for (u32 entry : {0u, kRoutine}) {
        SCOPED_TRACE(entry);
        BiosModule module = shipped_bios();
        // The entry goes in low byte first: 0x80100000 becomes 00 00 10 80.
        for (u32 i = 0; i < 4; i++)
            module.image[0x80 + i] = static_cast<unsigned char>(entry >> (8 * i));
        expect_lockstep(
            [entry](BiosMachine& m) {
                if (entry)
                    m.stand_in(kRoutine, 9);
                // A marker, so that a0 at the end shows it was loaded from this word.
                m.cpu.write32(0x4B88, 0x80004444);
                ASSERT_TRUE(m.call(kTables));
                if (entry) {
                    ASSERT_EQ(m.calls(kRoutine).size(), 1u);
                    EXPECT_EQ(m.calls(kRoutine)[0].gpr[kRa], 0xBFC0846Cu);
                }
                EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "cleared before the loop test";
                EXPECT_EQ(m.cpu.gpr[kA0], 0x80004444u) << "the error location pointer";
                EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            },
            module);
    }
}

}  // namespace KV_TEST_FILE
