/*
 * Checks the drive's four byte registers at 0x1F801800 and the interrupt handshake behind them.
 * Register 0 selects a bank, and the bank decides what registers 2 and 3 mean. A command raises
 * its interrupt type in the flag register, and the controller sees it 5,000 cycles later if the
 * enable allows it. Until the flag is acknowledged, a queued command, a second response or a lid
 * interrupt has to wait, and the acknowledge lets it through.
 */
#include <gtest/gtest.h>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_drive.h"
#include "psx_memory_map.h"
#include "support/cdrom_machine.h"

namespace KV_TEST_FILE {

using CdromRegisters = CdromMachine;

constexpr u8 kGetStat = 0x01, kGetparam = 0x0F, kMotorOn = 0x07, kPause = 0x09;

TEST_F(CdromRegisters, ResetValuesOfTheStatusEnableAndFlagRegisters)
{
    // 0x18 is 0x08 (parameter FIFO empty) plus 0x10 (room left).
    EXPECT_EQ(reg(0), 0x18) << "bank 0, parameter FIFO empty and not full, nothing else";
    EXPECT_EQ(reg(3), 0x1F) << "interrupt enable after a reset";
    bank(1);
    EXPECT_EQ(reg(3), 0xE0) << "no interrupt: the flag reads its three fixed bits";
    EXPECT_EQ(reg(0) & 3, 1) << "the bank is in the status bits";
    bank(2);
    EXPECT_EQ(reg(3), 0x1F) << "banks 0 and 2 read the enable";
    bank(1);
    // In bank 1, register 2 is the interrupt enable. 0xE5 AND 0x1F leaves 0x05.
    set_reg(2, 0xE5);
    bank(0);
    EXPECT_EQ(reg(3), 0x05) << "enable writes keep bits 0-4";
}

TEST_F(CdromRegisters, ParameterFifoHoldsSixteenBytes)
{
    // Fifteen bytes leave one place free: the empty bit is off and the room bit still on. The
    // sixteenth turns the room bit off too.
    for (int i = 0; i < 15; i++)
        set_reg(2, static_cast<u8>(i));
    EXPECT_EQ(reg(0) & 0x18, 0x10) << "not empty, not full";
    set_reg(2, 15);
    set_reg(2, 16);
    EXPECT_EQ(g_cdrom.param_count, 16) << "a 17th byte is dropped";
    EXPECT_EQ(reg(0) & 0x18, 0x00) << "full: neither empty nor room left";
    bank(1);
    set_reg(3, 0x40);
    EXPECT_EQ(reg(0) & 0x18, 0x18) << "acknowledge bit 6 empties the parameter FIFO";
}

TEST_F(CdromRegisters, ResponseFifoReadsZeroPastItsEnd)
{
    mount_fixture_cue();
    send(kGetparam);
    ASSERT_LE(wait_irq(10000), 10000u);
    EXPECT_EQ(reg(0) & 0x20, 0x20) << "a response is waiting";
    const std::vector<u8> r = drain_response();
    EXPECT_EQ(r.size(), 5u);
    EXPECT_EQ(reg(0) & 0x20, 0) << "all bytes read";
    // Read twice to show that the register stays at 0 and does not start over with old bytes.
    EXPECT_EQ(reg(1), 0);
    EXPECT_EQ(reg(1), 0);
}

TEST_F(CdromRegisters, WordAccessesReachTheByteRegisters)
{
    EXPECT_EQ(cpu.read32(0x1F801800), 0x18u) << "a word read gives the register's byte";
    // Only the low byte 0x01 counts and selects bank 1; the upper bytes have no effect.
    cpu.write32(0x1F801800, 0xABCD0001);
    EXPECT_EQ(reg(0) & 3, 1) << "a word write passes its low byte";
    EXPECT_EQ(cdrom_read(0x1F801804), 0u) << "outside the four registers";
}

TEST_F(CdromRegisters, InterruptBecomesVisibleFiveThousandCyclesAfterItIsRaised)
{
    mount_fixture_cue();
    send(kGetStat);
    // irq_type() shows the drive's own flag and irq_seen() what has reached the interrupt
    // controller, so for 5,000 cycles the two differ.
    EXPECT_EQ(irq_type(), 3) << "raised at once";
    EXPECT_FALSE(irq_seen());
    advance(4999);
    EXPECT_FALSE(irq_seen()) << "not yet presented";
    advance(1);
    EXPECT_TRUE(irq_seen()) << "presented 5,000 cycles after the raise";
    // 0xFFFFFFFF as a result means that no interrupt is coming. Bit 2 is the CD-ROM's place in the
    // mask, which is why ~4 gives the same answer.
    EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFF), 0xFFFFFFFFu) << "a presented interrupt needs no more service";
    EXPECT_EQ(cdrom_cycles_to_irq(~4u), 0xFFFFFFFFu) << "mask without the CD-ROM source";
}

TEST_F(CdromRegisters, CommandWrittenWhileAnInterruptIsPendingIsQueued)
{
    mount_fixture_cue();
    send(kGetStat);
    ASSERT_LE(wait_irq(10000), 10000u);
    // The first response is read out before the second command, so the five bytes counted at the
    // end belong to Getparam alone.
    drain_response();
    send(kGetparam);
    EXPECT_EQ(reg(0) & 0x80, 0x80) << "a queued command shows in status bit 7";
    EXPECT_EQ(irq_type(), 3) << "still the first command's interrupt";
    ack();
    EXPECT_EQ(reg(0) & 0x80, 0) << "the acknowledge ran the queued command";
    const CdReply r = next_reply();
    EXPECT_EQ(r.type, 3);
    EXPECT_EQ(r.cycles, 5000u) << "its interrupt is presented 5,000 cycles after the acknowledge";
    EXPECT_EQ(r.bytes.size(), 5u) << "Getparam's answer";
}

TEST_F(CdromRegisters, AcknowledgeClearsOnlyTheWrittenBits)
{
    mount_fixture_cue();
    send(kGetStat);
    ASSERT_LE(wait_irq(10000), 10000u);
    // 3 AND NOT 1 leaves 2. The flag is not zero, so the drive still counts the interrupt as
    // pending and makes no new request for the changed type.
    ack(0x01);
    EXPECT_EQ(irq_type(), 2) << "3 with bit 0 cleared";
    EXPECT_EQ(g_cdrom.cdrom_intc_request_latched, 1) << "bits left: the request stays latched";
    advance(10000);
    EXPECT_FALSE(irq_seen()) << "no second request for the same interrupt";
    ack(0x07);
    EXPECT_EQ(irq_type(), 0);
    EXPECT_EQ(g_cdrom.cdrom_intc_request_latched, 0);
}

TEST_F(CdromRegisters, MaskedInterruptNeverReachesTheControllerButBlocksCommands)
{
    mount_fixture_cue();
    bank(1);
    // 3 AND 0x1C is 0, so the type is set in the flag but never passed on.
    set_reg(2, 0x1C);  // type 3 shares no bit with the enable
    bank(0);
    send(kGetStat);
    EXPECT_GT(wait_irq(100000), 100000u) << "type 3 AND enable 0x1C AND 7 is 0";
    EXPECT_EQ(irq_type(), 3);
    send(kGetparam);
    EXPECT_EQ(reg(0) & 0x80, 0x80) << "the flag still blocks commands";
    bank(1);
    // The enable is restored before the acknowledge, because the acknowledge runs the queued
    // command and that command's type 3 has to get through.
    set_reg(2, 0x1F);
    ack();
    EXPECT_EQ(next_reply().bytes.size(), 5u) << "the queued command ran after the acknowledge";
}

TEST_F(CdromRegisters, LidOpenRaisesInt5AndShellBitClearsOnTheSecondGetStatAfterClosing)
{
    mount_fixture_cue();
    debug_force_cd_reinsert();
    CdReply r = next_reply();
    EXPECT_EQ(r.type, 5);
    // 0x11 is the shell bit 0x10 plus the error bit 0x01; 0x08 is the error code that goes with
    // it.
    EXPECT_EQ(r.bytes, (std::vector<u8>{0x11, 0x08}));
    EXPECT_EQ(cdrom_has_disc(), 0) << "no disc while the lid is open";
    r = command(kGetStat);
    EXPECT_EQ(r.bytes.at(0) & 0x10, 0x10);
    r = command(0x06);
    EXPECT_EQ(r.type, 5) << "reads are refused with the lid open";
    // The lid stays open for 67,737,600 cycles, two seconds of the 33,868,800 Hz clock.
    advance(67737600);
    EXPECT_EQ(cdrom_has_disc(), 1) << "the lid closed again";
    // The GetStat sent while the lid was open did not use up the shell bit. Only one sent after
    // closing does: 0x12 first, then 0x02.
    r = command(kGetStat);
    EXPECT_EQ(r.bytes.at(0), 0x12) << "first GetStat after closing still reports the shell bit";
    r = command(kGetStat);
    EXPECT_EQ(r.bytes.at(0), 0x02) << "second GetStat: motor on, shell closed";
}

TEST_F(CdromRegisters, LidOpenInterruptWaitsForThePendingOneToBeAcknowledged)
{
    mount_fixture_cue();
    send(kGetStat);
    ASSERT_LE(wait_irq(10000), 10000u);
    // Opening the lid while a type 3 is pending leaves that flag alone; the lid's interrupt is
    // kept back until the acknowledge.
    debug_force_cd_reinsert();
    EXPECT_EQ(irq_type(), 3) << "the pending interrupt is not replaced";
    drain_response();
    ack();
    EXPECT_EQ(irq_type(), 5) << "raised by the acknowledge";
    const CdReply r = next_reply();
    EXPECT_EQ(r.bytes, (std::vector<u8>{0x11, 0x08}));
}

TEST_F(CdromRegisters, NoImageRunsWithTheShellOpenStatus)
{
    // Nothing has been mounted in this test. The status has the shell bit but not the motor bit
    // 0x02.
    EXPECT_EQ(cdrom_has_disc(), 0);
    const CdReply r = command(kGetStat);
    EXPECT_EQ(r.type, 3);
    EXPECT_EQ(r.bytes, (std::vector<u8>{0x10}));
}

TEST_F(CdromRegisters, SecondResponseWaitsForTheFirstToBeAcknowledged)
{
    mount_fixture_cue();
    command_complete(kPause);  // motor on, idle
    send(kMotorOn);
    EXPECT_EQ(wait_irq(10000), 5000u);
    const std::vector<u8> first = drain_response();
    // 0x03 is the motor bit plus the error bit, followed by the error code 0x20.
    EXPECT_EQ(first, (std::vector<u8>{0x03, 0x20})) << "motor already on: refused";
    ack();
    EXPECT_GT(wait_irq(200000), 200000u) << "a refused command arms nothing";

    const u64 start = now();
    send(kPause);
    ASSERT_LE(wait_irq(10000), 10000u);
    // Long enough for the pause to finish, so the second response is ready and held back only by
    // the first one's flag.
    advance(2000000);
    EXPECT_EQ(irq_type(), 3) << "the second response is due but the first is not acknowledged";
    ack();
    const CdReply second = next_reply();
    EXPECT_EQ(second.type, 2);
    EXPECT_EQ(second.cycles, 5000u) << "raised at the acknowledge, presented 5,000 cycles later";
    EXPECT_GT(now() - start, 2000000u);
}

}  // namespace KV_TEST_FILE
