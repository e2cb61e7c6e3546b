#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cycles.h"
#include "core/diag_rings.h"
#include "devices/interrupts.h"
#include "devices/pads.h"
#include "devices/serial_driver.h"
#include "devices/sio.h"
#include "psx_memory_map.h"
#include "support/machine.h"

namespace KV_TEST_FILE {

using Bytes = std::vector<u8>;

constexpr u32 kTx = SerialDriver::kTx, kStat = SerialDriver::kStat, kCtrl = SerialDriver::kCtrl;

class SerialPort : public SerialMachine {
protected:
    SioPaceState pace()
    {
        SioPaceState p;
        sio_get_pace_state(&p);
        return p;
    }
};

TEST_F(SerialPort, PowerOnRegisters)
{
    EXPECT_EQ(cpu.read16(kStat), 5);
    EXPECT_EQ(cpu.read8(kTx), 0xFF);
    EXPECT_EQ(cpu.read16(kCtrl), 0);
    EXPECT_EQ(cpu.read16(0x1F801042), 0) << "the unassigned halfwords read 0";
    cpu.write16(0x1F80104E, 0x88);
    cpu.write16(0x1F801048, 0x0D);
    EXPECT_EQ(cpu.read16(0x1F80104E), 0x88) << "BAUD is stored";
    EXPECT_EQ(cpu.read16(0x1F801048), 0x0D) << "MODE is stored";
    cpu.write16(kStat, 0);
    EXPECT_EQ(cpu.read16(kStat), 5) << "STAT is read only";
}

TEST_F(SerialPort, AcknowledgeStaysVisibleForTwoStatReads)
{
    bus.select(0);
    cpu.write8(kTx, 0x01);
    psx_advance_cycles(1258);
    EXPECT_TRUE(bus.irq7());
    EXPECT_EQ(sio_peek_ack_visible_reads(), 2);
    EXPECT_EQ(cpu.read16(kStat) & 0x280, 0x280);
    EXPECT_EQ(cpu.read16(kStat) & 0x280, 0x280);
    EXPECT_EQ(cpu.read16(kStat) & 0x280, 0) << "gone on the third read";

    cpu.write8(kTx, 0x42);
    psx_advance_cycles(1258);
    EXPECT_EQ(cpu.read16(kStat) & 0x80, 0x80);
    cpu.write16(kCtrl, SerialDriver::kCtrlOn | 0x10);
    EXPECT_EQ(sio_peek_stat() & 0x280, 0) << "CTRL bit 4 clears it at once";
}

TEST_F(SerialPort, WithoutAcknowledgeInterruptEnableTheAcknowledgeComesWithoutInterrupt)
{
    cpu.write16(kCtrl, 0x0003);
    cpu.write8(kTx, 0x01);
    psx_advance_cycles(1258);
    EXPECT_FALSE(bus.irq7());
    EXPECT_EQ(cpu.read16(kStat) & 0x280, 0x080);
}

TEST_F(SerialPort, ASecondByteWaitsAndAThirdIsDropped)
{
    bus.select(0);
    cpu.write8(kTx, 0x01);
    cpu.write8(kTx, 0x42);
    cpu.write8(kTx, 0x00);
    SioPaceState p = pace();
    EXPECT_EQ(p.v[4], 1u) << "one byte buffered";
    EXPECT_EQ(p.v[9], 1u);
    EXPECT_EQ(p.v[10], 1u) << "the third is dropped and counted";
    EXPECT_EQ(cpu.read16(kStat) & 5, 0) << "neither ready nor idle";

    // The buffered byte shifts right after the first: its answer follows 1,088 cycles later.
    psx_advance_cycles(1088);
    EXPECT_EQ(cpu.read8(kTx), 0xFF);
    psx_advance_cycles(1088);
    EXPECT_EQ(cpu.read8(kTx), 0x41) << "the pad's identifier answers the buffered 0x42";
    EXPECT_EQ(sio_get_seq(), 2u) << "the dropped byte never reached the pad";
}

TEST_F(SerialPort, ClearingTxEnableDiscardsTheByteOnTheWire)
{
    bus.select(0);
    cpu.write8(kTx, 0x01);
    psx_advance_cycles(500);
    cpu.write16(kCtrl, 0x1002);
    EXPECT_EQ(cpu.read16(kStat) & 5, 5);
    psx_advance_cycles(2000);
    EXPECT_EQ(sio_get_seq(), 0u) << "the byte was never processed";
    EXPECT_FALSE(bus.irq7());

    u64 gated = sio_get_tx_gated();
    cpu.write8(kTx, 0x01);
    EXPECT_EQ(sio_get_tx_gated(), gated + 1) << "a write with TX enable clear is ignored";
    psx_advance_cycles(2000);
    EXPECT_EQ(sio_get_seq(), 0u);
}

TEST_F(SerialPort, ResetAndDeselectionEndTheTransfer)
{
    bus.select(0);
    SerialReply r;
    bus.send(0x01, &r);
    bus.send(0x42, &r);
    cpu.write16(kCtrl, 0x40);
    EXPECT_EQ(sio_peek_stat(), 5);
    EXPECT_EQ(sio_peek_ctrl(), 0);
    // The pad protocol starts over: the next exchange is a whole poll.
    EXPECT_EQ(bus.exchange(0, {0x01, 0x42, 0x00, 0x00, 0x00}).rx, (Bytes{0xFF, 0x41, 0x5A, 0xFF, 0xFF}));

    bus.select(0);
    bus.send(0x01, &r);
    bus.deselect();
    EXPECT_EQ(bus.exchange(0, {0x01, 0x42, 0x00, 0x00, 0x00}).rx, (Bytes{0xFF, 0x41, 0x5A, 0xFF, 0xFF}));
}

TEST_F(SerialPort, DeadlineFollowsTheByteOnTheWire)
{
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
    bus.select(0);
    cpu.write8(kTx, 0x01);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 1088u);
    EXPECT_EQ(sio_cycles_to_irq(0x7F), 0xFFFFFFFFu) << "masked off: no interrupt to wait for";
    psx_advance_cycles(1088);
    cpu.read16(kStat);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 170u);
    psx_advance_cycles(170);
    cpu.read16(kStat);
    EXPECT_EQ(g_sio_timing_active, 0);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
}

// A status poll while a byte is on the wire answers between events, the devices left behind, and sees each
// change at the cycle a brought-up read sees it: the shift's end at 1,088 cycles, the pad's acknowledge 170
// later, visible for two reads.
TEST_F(SerialPort, StatusPollsBetweenEventsSeeEachChangeAtItsCycle)
{
    psx_devices_service_to_now();  // the clock's first service, which sets the watchdogs' next cycles
    bus.select(0);
    cpu.write8(kTx, 0x01);
    const u64 start = psx_get_cycle_count();
    const struct {
        u32 at;
        u16 stat;
        bool behind;
    } polls[] = {{100, 0, true},  {1000, 0, true},     {1087, 0, true},    {1088, 7, false}, {1200, 7, true},
                 {1257, 7, true}, {1258, 0x87, false}, {1300, 0x87, true}, {1400, 7, true}};
    for (const auto& poll : polls) {
        psx_advance_cycles(static_cast<u32>(start + poll.at - psx_get_cycle_count()));
        EXPECT_EQ(cpu.read16(kStat) & 0x87, poll.stat) << "at cycle " << poll.at;
        EXPECT_EQ(psx_devices_synced_cycle() < psx_get_cycle_count(), poll.behind) << "at cycle " << poll.at;
    }
}

// A second machine in one process starts with no serial progress left to note: the first one's bytes
// are not the new port's.
TEST_F(SerialPort, ABootAfterBytesWentOverTheWireLeavesNoProgressUnseen)
{
    bus.select(0);
    cpu.write8(kTx, 0x01);
    psx_advance_cycles(1258);
    ASSERT_NE(sio_get_seq(), 0u);
    interrupts_note_sio_progress();
    test_machine_boot(&cpu, dir);
    EXPECT_EQ(sio_get_seq(), 0u);
    EXPECT_FALSE(interrupts_sio_progress_unseen());
}

// The synchronous mode is chosen by an environment switch read once per process, so it runs in a fresh
// process of its own.
TEST_F(SerialPort, SynchronousPadModeAnswersAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("PSX_SIO_PAD_SYNC_RX", "1", 1);
            std::string faults;
            bus.select(0);
            cpu.write8(kTx, 0x01);
            if (sio_peek_rx_data() != 0xFF || !(sio_peek_stat() & 2))
                faults += "pad answer not in RX at once; ";
            psx_advance_cycles(1257);
            if (bus.irq7())
                faults += "interrupt before 1,258 cycles; ";
            psx_advance_cycles(1);
            if (!bus.irq7())
                faults += "no interrupt at 1,258 cycles; ";
            cpu.write8(kTx, 0x42);
            if (sio_peek_rx_data() != 0x41)
                faults += "identifier not in RX at once; ";
            bus.deselect();
            // Card bytes still take the wire's time.
            bus.select(0);
            cpu.write8(kTx, 0x81);
            if (sio_get_seq() != 2)
                faults += "card byte processed at once; ";
            psx_advance_cycles(1088);
            cpu.read16(kStat);
            if (sio_get_seq() != 3)
                faults += "card byte not processed after 1,088 cycles; ";
            std::fputs(faults.c_str(), stderr);
            std::exit(faults.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(SerialPort, SaveStateRoundTripAndOlderSections)
{
    sio_set_pad_type(0, PAD_ANALOG, 0x80, 0x80, 0x80, 0x80);
    bus.exchange(0, {0x01, 0x43, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
    bus.exchange(0, {0x01, 0x44, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00});
    bus.select(0);
    cpu.write8(kTx, 0x01);
    psx_advance_cycles(300);
    cpu.read16(kStat);
    // The status read between events leaves the devices where they were; a save brings them up first.
    psx_devices_service_to_now();

    ASSERT_EQ(sio_snapshot_bytes(), 549u);
    std::vector<u8> saved(549);
    sio_snapshot_write(saved.data());
    u32 ends[5];
    sio_snapshot_section_ends(ends);
    EXPECT_EQ(ends[4], 549u);

    // A fresh port takes the section and goes on where the byte left off.
    sio_init();
    ASSERT_TRUE(sio_snapshot_read(saved.data(), 549));
    std::vector<u8> again(549);
    sio_snapshot_write(again.data());
    EXPECT_EQ(again, saved);
    EXPECT_EQ(sio_get_pad_mode_locked(0), 1);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 1088u - 300u);

    // Older sections: a 545-byte one lacks the JogCon motor state, the lock and the analog device.
    std::vector<u8> old(saved.begin(), saved.begin() + 545);
    ASSERT_TRUE(sio_snapshot_read(old.data(), 545));
    EXPECT_EQ(sio_get_pad_mode_locked(0), 0);
    std::vector<u8> oldest(saved.begin(), saved.begin() + 537);
    ASSERT_TRUE(sio_snapshot_read(oldest.data(), 537));
    sio_snapshot_write(again.data());
    EXPECT_EQ(Bytes(again.begin() + 537, again.begin() + 543), (Bytes{0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}))
        << "the default motor mapping";
}

TEST_F(SerialPort, ARefusedSectionLeavesThePortAsItWas)
{
    std::vector<u8> before(549), after(549);
    bus.select(0);
    cpu.write8(kTx, 0x01);
    sio_snapshot_write(before.data());
    std::vector<u8> bad = before;
    EXPECT_FALSE(sio_snapshot_read(bad.data(), 548)) << "a length of no known version";
    bad[38] = 7;  // card slot beyond the two slot records
    EXPECT_FALSE(sio_snapshot_validate(bad.data(), 549));
    EXPECT_FALSE(sio_snapshot_read(bad.data(), 549));
    sio_snapshot_write(after.data());
    EXPECT_EQ(after, before);
}

TEST_F(SerialPort, ByteTraceRecordsEveryProcessedByte)
{
    sio_set_pad_state_slot(0, 0x1234);
    bus.exchange(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    const SioTraceRecord* ring = nullptr;
    u32 index = 0;
    EXPECT_EQ(sio_get_trace(&ring, &index), 5u);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring[1].tx, 0x42);
    EXPECT_EQ(ring[1].rx, 0x41);
    EXPECT_EQ(ring[4].rx, 0x12);
    const SioIrqRecord* irqs = nullptr;
    EXPECT_EQ(sio_get_irq_ring(&irqs, &index), 4u) << "one interrupt per acknowledged byte";
    EXPECT_EQ(irqs[0].src, 2) << "from the pad";
    EXPECT_EQ(irqs[0].delay, 170);
}

// Without a debug server the counts others read go on, and the pad answers the same, but neither ring
// is written.
TEST_F(SerialPort, WithTheHistoriesOffTheCountsGoOnAndTheRingsStayUnwritten)
{
    sio_set_pad_state_slot(0, 0x1234);
    const SioTraceRecord* ring = nullptr;
    const SioIrqRecord* irqs = nullptr;
    u32 index = 0, irq_index = 0;
    const u32 bytes = sio_get_trace(&ring, &index), acks = sio_get_irq_ring(&irqs, &irq_index);
    const std::vector<SioTraceRecord> trace_before(ring + index, ring + index + 5);
    const std::vector<SioIrqRecord> irqs_before(irqs + irq_index, irqs + irq_index + 4);
    debug_histories_set(false);
    const SerialReply answer = bus.exchange(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    debug_histories_set(true);
    EXPECT_EQ(answer.rx.at(4), 0x12);
    EXPECT_EQ(answer.acked, acks_all_but_last(5));
    EXPECT_EQ(answer.timing_faults, 0);
    EXPECT_EQ(sio_get_trace(nullptr, nullptr), bytes + 5);
    EXPECT_EQ(sio_get_irq_ring(nullptr, nullptr), acks + 4);
    EXPECT_EQ(std::memcmp(trace_before.data(), ring + index, 5 * sizeof(SioTraceRecord)), 0);
    EXPECT_EQ(std::memcmp(irqs_before.data(), irqs + irq_index, 4 * sizeof(SioIrqRecord)), 0);
}

}  // namespace KV_TEST_FILE
