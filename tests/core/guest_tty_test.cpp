/*
 * Checks the guest's console output: bytes go in through psx_guest_tty_putchar or a store to the
 * character port, and come out both as "tty: " lines on stderr and as a snapshot of a ring of the
 * newest bytes. The console's state is shared by the whole process, so a test resets it before
 * feeding it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bus.h"
#include "core/guest_tty.h"
#include "support/machine.h"

TEST(GuestTty, RingKeepsTheNewestBytesInOrder)
{
    psx_guest_tty_reset();
    for (int i = 0; i < 70000; i++)
        psx_guest_tty_putchar('a' + (i % 26));
    std::vector<char> out(100000);
    u64 total = 0;
    u32 n = psx_guest_tty_snapshot(out.data(), static_cast<u32>(out.size()), &total);
    EXPECT_EQ(total, 70000u);
    ASSERT_EQ(n, 65536u);
    // Of 70000 bytes the oldest 70000 - 65536 = 4464 are gone, so out[0] is byte 4464: 4464 % 26 =
    // 18, the letter 's'.
    for (u32 i = 0; i < n; i++)
        ASSERT_EQ(out[i], 'a' + ((70000 - 65536 + i) % 26)) << i;
    EXPECT_EQ(psx_guest_tty_snapshot(nullptr, 10, nullptr), 10u) << "a null buffer still answers the count";
    EXPECT_EQ(psx_guest_tty_snapshot(out.data(), 0, nullptr), 0u);
}

TEST(GuestTty, LinesGoToStderrAndSplitAt256)
{
    // The ring test ends without a newline; the reset keeps its unfinished line out of the text
    // captured here.
    psx_guest_tty_reset();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 300; i++)
        psx_guest_tty_putchar(i < 256 ? 'x' : 'y');
    psx_guest_tty_putchar('\r');
    psx_guest_tty_putchar('\n');
    std::string err = testing::internal::GetCapturedStderr();
    // The 256th 'x' fills a line, so the split needs no newline; the 44 'y' wait for '\n', and the
    // '\r' leaves no trace.
    EXPECT_EQ(err, "tty: " + std::string(256, 'x') + "\n" + "tty: " + std::string(44, 'y') + "\n");
}

// The guest's character output: byte stores to the character port of expansion region 2.
TEST(GuestTty, TheCharacterPortFeedsTheConsole)
{
    TempDir dir;
    CPUState cpu;
    test_machine_boot(&cpu, dir);
    psx_guest_tty_reset();
    testing::internal::CaptureStderr();
    // 0xBF802080 is the uncached mirror of physical 0x1F802080, the spelling used by the half-word
    // store below.
    for (char c : std::string("hi\n"))
        psx_write_byte(0xBF802080, static_cast<u8>(c));
    psx_write_byte(0x1F802081, 'x');  // a neighbouring byte is no console
    psx_write_half(0x1F802080, 'y');  // nor is a half-word store
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "tty: hi\n");
    u64 total = 0;
    psx_guest_tty_snapshot(nullptr, 0, &total);
    // The total counts 'h', 'i' and the newline; the 'x' and 'y' stores add nothing.
    EXPECT_EQ(total, 3u);
}
