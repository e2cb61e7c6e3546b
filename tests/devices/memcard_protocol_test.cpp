/*
 * Plays whole memory card commands over the serial port and checks the reply bytes, the
 * acknowledges, the transaction log and the card file on disk. The fixture boots a machine, writes
 * a formatted image into a temporary directory and opens it as the first card, leaving the second
 * slot empty. Tests build a command and pass it to bus.exchange, which ends in a deselection, or
 * drive select, send and deselect by hand where the state between bytes matters. Reply byte n
 * arrives while command byte n is sent, so indexes into rx line up with the command.
 */
#include <gtest/gtest.h>

#include "devices/interrupts.h"
#include "devices/memcard_files.h"
#include "devices/memcard_protocol.h"
#include "devices/pads.h"
#include "devices/serial_driver.h"
#include "devices/sio.h"
#include "psx_memory_map.h"
#include "support/file_size_limit.h"
#include "support/machine.h"

namespace KV_TEST_FILE {

using Bytes = std::vector<u8>;

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The card checksum covers both sector number bytes and the data. Sector 0x400 with 128 zero bytes
// gives 0x04 ^ 0x00 = 0x04, and an even run of equal bytes cancels out.
u8 xor_of(u8 msb, u8 lsb, const Bytes& data)
{
    u8 x = msb ^ lsb;
    for (u8 b : data)
        x ^= b;
    return x;
}

Bytes read_command(u16 sector)
{
    // The padding clocks out the rest of the reply: 4 bytes of acknowledge and sector echo, 128 of
    // data, then checksum and end byte. With the 6 command bytes that makes 140.
    return cat({{0x81, 0x52, 0x00, 0x00, u8(sector >> 8), u8(sector)}, Bytes(4 + 128 + 2, 0)});
}

// The caller supplies the checksum, so a test can send a wrong one. The command is 6 + 128 + 1 + 3
// = 138 bytes, the last three clocking out the result.
Bytes write_command(u16 sector, const Bytes& data, u8 checksum)
{
    return cat({{0x81, 0x57, 0x00, 0x00, u8(sector >> 8), u8(sector)}, data, {checksum, 0x00, 0x00, 0x00}});
}

Bytes file_bytes(const std::string& path)
{
    std::string s = test_read_file(path);
    return Bytes(s.begin(), s.end());
}

class CardProtocol : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        // Bit 7 unmasks interrupt 7, which carries the acknowledge of each byte.
        i_mask = 0x80;
        // Card 1 with a known sector 5; no second card.
        Bytes image(MEMCARD_IMAGE_BYTES);
        // Formatting comes first because it fills the image; the pattern then replaces sector 5,
        // bytes 640 to 767. The file must be written before memcard_init_slots opens it.
        memcard_format_image(image.data());
        for (u32 i = 0; i < 128; i++)
            image[5 * 128 + i] = static_cast<u8>(i * 3 + 1);
        dir.write("card1.mcd", image);
        MemcardConfig config{{{nullptr, 1}, {nullptr, 0}}};
        memcard_init_slots(dir.path().c_str(), &config);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // missing card.
        ASSERT_TRUE(memcard_is_present(0));
    }
    // Runs before the fixture's members are destroyed, so both slots let go of their paths while
    // dir still exists.
    void TearDown() override
    {
        memcard_rebind_path(0, "");
        memcard_rebind_path(1, "");
    }
    // Must use the same formula as SetUp. Values wrap at 256: byte 84 is 253 and byte 85 is 0.
    Bytes sector5()
    {
        Bytes d(128);
        for (u32 i = 0; i < 128; i++)
            d[i] = static_cast<u8>(i * 3 + 1);
        return d;
    }
    TempDir dir;
    CPUState cpu;
    // Declared after cpu because members are built in declaration order and the driver is given
    // cpu.
    SerialDriver bus{cpu};
};

TEST_F(CardProtocol, ReadSectorByteByByte)
{
    SerialReply r = bus.exchange(0, read_command(5));
    Bytes data = sector5();
    // The sector number comes back as 0x00, 0x05 before the data, and the checksum is computed
    // over those same two bytes. 0x47 is "G", a good end.
    Bytes expect =
        cat({{0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x00, 0x05}, data, {xor_of(0, 5, data), 0x47}});
    EXPECT_EQ(r.rx, expect);
    EXPECT_EQ(r.acked, acks_all_but_last(expect.size())) << "the end byte is not acknowledged";
    EXPECT_EQ(r.timing_faults, 0);
    EXPECT_EQ(sio_get_mc_read_done(), 1);
    EXPECT_FALSE(sio_card_protocol_active());

    const CardTxnRecord* ring = nullptr;
    u32 index = 0;
    int open = 1;
    // Exactly one closed transaction means that ring[0] is the read above.
    ASSERT_EQ(sio_get_card_txns(&ring, &index, &open), 1u);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(ring[0].end_reason, MC_TXN_SUCCESS);
    EXPECT_EQ(ring[0].cmd, 0x52);
    EXPECT_EQ(ring[0].sector, 5);
    EXPECT_EQ(ring[0].bytes, expect.size());
}

TEST_F(CardProtocol, WritesReachTheCardFileAndClearTheFlag)
{
    Bytes data(128);
    for (u32 i = 0; i < 128; i++)
        data[i] = static_cast<u8>(0xA0 ^ i);
    SerialReply w = bus.exchange(0, write_command(0x3FF, data, xor_of(0x03, 0xFF, data)));
    // The sector bytes are echoed one byte late: 0x03 arrives while the low byte is sent, 0xFF
    // with the first data byte. The other 127 data bytes and the checksum are answered with 0x00.
    Bytes expect = cat({{0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x03, 0xFF}, Bytes(127, 0x00), {0x00, 0x5C, 0x5D, 0x47}});
    EXPECT_EQ(w.rx, expect);
    EXPECT_EQ(w.acked, acks_all_but_last(expect.size()));
    Bytes file = file_bytes(dir.file("card1.mcd"));
    ASSERT_EQ(file.size(), MEMCARD_IMAGE_BYTES);
    // 0x3FF is the last sector, so its 128 bytes are the end of the file.
    EXPECT_EQ(Bytes(file.end() - 128, file.end()), data) << "the file holds the sector at once";

    // The card has been written since power-on: FLAG reads 0 from now on, and the sector reads back.
    SerialReply r = bus.exchange(0, read_command(0x3FF));
    EXPECT_EQ(r.rx[1], 0x00);
    EXPECT_EQ(Bytes(r.rx.begin() + 10, r.rx.begin() + 138), data);

    // A wrong checksum changes nothing and answers "N".
    Bytes other(128, 0x11);
    // The right checksum would be 0x03 ^ 0xFE = 0xFD, since the 128 equal bytes cancel. Comparing
    // the whole file also catches a write that lands in another sector.
    SerialReply bad = bus.exchange(0, write_command(0x3FE, other, 0x00));
    EXPECT_EQ(bad.rx.back(), 0x4E);
    EXPECT_EQ(file_bytes(dir.file("card1.mcd")), file);
}

TEST_F(CardProtocol, AWriteTheFileRefusesAnswersN)
{
    Bytes data(128, 0x5A);
    SerialReply w;
    {
        // The limit is smaller than a card image, so saving the card fails. The inner scope lifts
        // it before the checks, and the captured error output is discarded.
        FileSizeLimit limit(4096);
        testing::internal::CaptureStderr();
        w = bus.exchange(0, write_command(0x100, data, xor_of(0x01, 0x00, data)));
        testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(w.rx.back(), 0x4E);
    EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_FAILED);
    Bytes file = file_bytes(dir.file("card1.mcd"));
    // The formatted byte is 0xFF and the refused data is 0x5A, so this byte tells which version is
    // on disk.
    EXPECT_EQ(file[0x100 * 128], 0xFF) << "the old card file is kept";
}

TEST_F(CardProtocol, SectorsBeyondTheCardAndIdentification)
{
    SerialReply id = bus.exchange(0, {0x81, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(id.rx, (Bytes{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
    EXPECT_EQ(id.acked, acks_all_but_last(8));

    // One past the last sector, 0x3FF. The command still runs to its full length, with 0xFF in
    // place of data.
    SerialReply high = bus.exchange(0, read_command(0x400));
    Bytes data(128, 0xFF);
    EXPECT_EQ(Bytes(high.rx.begin() + 10, high.rx.begin() + 138), data);
    EXPECT_EQ(high.rx.back(), 0xFF) << "ends with FF instead of G";

    // 0x04 is the correct checksum here, so the 0xFF ending comes from the sector number and not
    // from a checksum error.
    SerialReply write_high = bus.exchange(0, write_command(0x400, Bytes(128, 0), 0x04));
    EXPECT_EQ(write_high.rx.back(), 0xFF);
    // Two bytes are enough, because FLAG arrives with the command byte.
    EXPECT_EQ(bus.exchange(0, {0x81, 0x53}).rx[1], 0x00) << "any finished write clears FLAG";
}

TEST_F(CardProtocol, AbsentCardsAndUnknownCommands)
{
    SerialReply none = bus.exchange(1, {0x81, 0x52});
    EXPECT_EQ(none.rx, (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(none.acked, (std::vector<int>{0, 0})) << "no second card: the probe is not acknowledged";

    SerialReply bad = bus.exchange(0, {0x81, 0x99, 0x00});
    EXPECT_EQ(bad.rx, (Bytes{0xFF, 0xFF, 0xFF}));
    // The card acknowledges its address byte, then drops out at the unknown command.
    EXPECT_EQ(bad.acked, (std::vector<int>{1, 0, 0}));
    const CardTxnRecord* ring = nullptr;
    u32 index = 0;
    u32 closed = sio_get_card_txns(&ring, &index, nullptr);
    ASSERT_GE(closed, 1u);
    // index is the next slot to fill, so the newest record is one before it. Adding MC_TXN_RING
    // first keeps the unsigned subtraction from wrapping when index is 0.
    EXPECT_EQ(ring[(index + MC_TXN_RING - 1) % MC_TXN_RING].end_reason, MC_TXN_ABORT_BAD_CMD);
}

TEST_F(CardProtocol, DeselectionCutsACommandShort)
{
    bus.exchange(0, {0x81, 0x52, 0x00, 0x00, 0x00, 0x05, 0x00});
    EXPECT_FALSE(sio_card_protocol_active()) << "deselection ends the command";
    const CardTxnRecord* ring = nullptr;
    u32 index = 0;
    sio_get_card_txns(&ring, &index, nullptr);
    EXPECT_EQ(ring[(index + MC_TXN_RING - 1) % MC_TXN_RING].end_reason, MC_TXN_ABORT_OTHER);

    // A card command keeps presentation held while bytes move, and lets it go after ten frames without.
    bus.select(0);
    SerialReply r;
    bus.send(0x81, &r);
    bus.send(0x52, &r);
    EXPECT_TRUE(sio_card_protocol_active());
    EXPECT_TRUE(sio_hold_present_for_card());
    // Ten frames are 5,644,800 cycles, 564,480 each. This stops one cycle short, so the next
    // single cycle has to release the hold.
    psx_advance_cycles(5644799);
    EXPECT_TRUE(sio_hold_present_for_card());
    psx_advance_cycles(1);
    EXPECT_FALSE(sio_hold_present_for_card());
    bus.send(0x00, &r);
    EXPECT_TRUE(sio_hold_present_for_card()) << "progress holds it again";
    bus.deselect();
    EXPECT_FALSE(sio_hold_present_for_card());
}

TEST_F(CardProtocol, PadAndCardShareTheSelection)
{
    // After a card command ends, a pad exchange follows on the same selection, and a card one after it.
    sio_set_pad_connected(0, 1);
    bus.select(0);
    SerialReply r;
    // The identification command is sent to its eighth and last byte, so the card has finished
    // before the pad is addressed.
    for (u8 b : {0x81, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})
        bus.send(b, &r);
    for (u8 b : {0x01, 0x42, 0x00, 0x00, 0x00})
        bus.send(b, &r);
    bus.deselect();
    // The first 8 replies belong to the card. The pad then answers as a digital one with no button
    // pressed.
    EXPECT_EQ(Bytes(r.rx.begin() + 8, r.rx.end()), (Bytes{0xFF, 0x41, 0x5A, 0xFF, 0xFF}));
}

TEST_F(CardProtocol, ProtocolStateSurvivesASaveState)
{
    bus.select(0);
    SerialReply r;
    // Ten bytes take the read up to just before its first data byte, so the snapshot is taken in
    // mid-command.
    for (u8 b : {0x81, 0x52, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00})
        bus.send(b, &r);
    std::vector<u8> saved(sio_snapshot_bytes());
    sio_snapshot_write(saved.data());
    // Deselecting ends the live command, so an active protocol after the restore can come only
    // from the snapshot.
    bus.deselect();
    ASSERT_TRUE(sio_snapshot_read(saved.data(), static_cast<u32>(saved.size())));
    EXPECT_TRUE(sio_card_protocol_active());
    // The remaining 128 data bytes, checksum and end byte. r spans the restore, so rx[10] is the
    // first byte answered by the restored state.
    for (int i = 0; i < 128 + 2; i++)
        bus.send(0x00, &r);
    bus.deselect();
    Bytes data = sector5();
    EXPECT_EQ(Bytes(r.rx.begin() + 10, r.rx.begin() + 138), data);
    EXPECT_EQ(r.rx.back(), 0x47);
}

}  // namespace KV_TEST_FILE
