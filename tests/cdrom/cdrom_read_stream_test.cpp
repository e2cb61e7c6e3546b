/*
 * Reads sectors the way a guest program does and checks their timing, size and content. A test
 * mounts an image, sets the mode, then sends Setloc, SeekL and a read command; after each sector
 * interrupt it requests the data and drains the FIFO by DMA or register reads. The bytes are
 * compared with the fixture image and the cycle counts with the sector rate. Other tests cover XA
 * audio sectors, interrupts left unacknowledged, and the two resident calls that complete or feed
 * a read directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_drive.h"
#include "core/cycles.h"
#include "core/device_deadlines.h"
#include "psx_memory_map.h"
#include "support/cdrom_machine.h"
#include "support/disc_fixture.h"
#include "support/xa_fixture.h"

namespace KV_TEST_FILE {

namespace fx = disc_fixture;
namespace xa = xa_fixture;
using Bytes = std::vector<u8>;

constexpr u8 kSeekL = 0x15, kReadN = 0x06, kReadS = 0x1B, kPause = 0x09;

class CdromReadStream : public CdromMachine {
protected:
    // Register 3 means something else in other banks, so bank 0 is selected first. 0x80 asks for
    // the sector's data, and 0x00 withdraws the request and empties the FIFO.
    void request_data(bool on)
    {
        bank(0);
        set_reg(3, on ? 0x80 : 0x00);
    }

    // Moves the current sector into RAM at `address` as DMA channel 3 does, word by word.
    Bytes dma_sector(u32 address)
    {
        request_data(true);
        // The word count depends on the mode and the image: 512 for user data, 585 for a whole raw
        // sector.
        const u32 words = cdrom_dma_sector_word_count();
        for (u32 i = 0; i < words; i++) {
            // Readiness is checked before each word so that a short FIFO is reported where it
            // ends. ADD_FAILURE is used because a gtest ASSERT cannot return from a function that
            // has a result; after the break, the rest of the returned range is whatever RAM held
            // before.
            if (!cdrom_dma_ready()) {
                ADD_FAILURE() << "the FIFO ran dry at word " << i;
                break;
            }
            psx_store_le32(ram + address + 4 * i, cdrom_dma_read());
        }
        EXPECT_EQ(cdrom_dma_ready(), 0) << "nothing left after the sector's words";
        // Dropping the request empties the FIFO, so the next request loads its sector from the
        // first byte.
        request_data(false);
        return Bytes(ram + address, ram + address + 4 * words);
    }

    Bytes user_data(u32 lba)
    {
        // Built on the first call and kept, since many tests compare several sectors against it.
        // `lba` must lie inside the image.
        static const Bytes iso = fx::iso_user_data();
        return Bytes(iso.begin() + 2048 * lba, iso.begin() + 2048 * (lba + 1));
    }

    // Setloc, SeekL and ReadN as a guest driver issues them; answers the cycle of the ReadN.
    u64 seek_and_read(i32 lba, u8 read = kReadN)
    {
        setloc(lba);
        EXPECT_EQ(command_complete(kSeekL).type, 2);
        // Taken after the seek has completed and before the read command is written, so the
        // measured delay includes the command's own reply but none of the seek.
        const u64 at = now();
        EXPECT_EQ(command(read).type, 3);
        return at;
    }
};

TEST_F(CdromReadStream, SetlocSeekReadDeliversSectorsByDmaAtTheSectorRate)
{
    // `first` is the delay from the read command to the first sector and `each` the time between
    // later ones. The first takes two sector times: 2 × 225,792 = 451,584 at mode 0x80, which
    // halves both figures of mode 0x00.
    struct Speed {
        u8 mode;
        u64 first, each;
    } speeds[] = {{0x00, 903168, 451584}, {0x80, 451584, 225792}};
    for (const Speed& s : speeds) {
        SCOPED_TRACE(int(s.mode));
        mount_fixture_cue();
        set_mode(s.mode);
        u64 last = seek_and_read(fx::kLevel1Lba);
        for (u32 k = 0; k < 5; k++) {
            const CdReply r = next_reply();
            ASSERT_EQ(r.type, 1) << "INT1 for sector " << k;
            EXPECT_EQ(r.bytes, Bytes{0x22}) << "[stat] with the read bit";
            // The interrupt is raised when the sector is read and seen 5,000 cycles later.
            EXPECT_EQ(now() - last, (k == 0 ? s.first + 5000 : s.each)) << "sector " << k;
            // From the second sector on, both ends of the interval are the moment an interrupt is
            // seen, so the 5,000-cycle delay cancels out and only the first sector has to add it.
            last = now();
            EXPECT_EQ(dma_sector(0x10000), user_data(fx::kLevel1Lba + k)) << "sector " << k;
        }
        EXPECT_EQ(cdrom_get_delivered_lba(), static_cast<i32>(fx::kLevel1Lba + 4));
    }
}

// DMA channel 3 started as a guest driver starts it, on the sector the drive holds while it reads on: one
// sector, and two in one transfer, where the channel waits between them on the drive's next sector with
// no event of its own and the drive's delivery wakes it. The drive and the controller post their
// deadlines all the way and neither is asked; the sectors land in RAM with the channel's interrupt.
// (Under the deadline check every post is compared with the devices' own answers at each step.)
TEST_F(CdromReadStream, ChannelThreeDrainsSectorsWhileTheDriveAndTheControllerPostTheirDeadlines)
{
    // One sector is already held when the channel starts. Asking for two makes the channel run out
    // halfway and wait for the drive.
    for (const u32 sectors : {1u, 2u}) {
        SCOPED_TRACE(sectors);
        mount_fixture_cue();
        seek_and_read(fx::kLevel1Lba);
        ASSERT_EQ(next_reply().type, 1);
        // The request comes before the channel is started, so that the sector already read is in
        // the FIFO for it.
        request_data(true);
        // Read, modify and write, so the other channels keep their settings.
        cpu.write32(0x1F8010F0, cpu.read32(0x1F8010F0) | 0x8000);  // channel 3 enabled
        cpu.write32(0x1F8010F4, (1u << 23) | (1u << 19));          // master and channel 3 interrupts on
        cpu.write32(0x1F8010B0, 0x10000);
        // One block, with its size in words in the low half: 512 words are 2,048 bytes, so two
        // sectors give 0x00010400.
        cpu.write32(0x1F8010B4, 0x00010000 | (512 * sectors));
        cpu.write32(0x1F8010B8, 0x11000000);  // start and trigger, towards RAM
        u32 services = 0, waits = 0;
        // Bit 24 stays set while the transfer runs and clears when it is done. The limit on
        // services turns a stalled transfer into a failure instead of an endless loop.
        while (cpu.read32(0x1F8010B8) & 0x01000000) {
            ASSERT_LT(++services, 4000u) << "the transfer never ended";
            ASSERT_EQ(g_device_deadlines.ask, 0u) << "a device is asked, service " << services;
            // Counts the steps at which the controller has no deadline posted, which is the state
            // it is in while it waits for the drive.
            waits += g_device_deadlines.at[DEVICE_DEADLINE_DMA] == kDeviceDeadlineNone ? 1 : 0;
            // Jumps straight to the next posted service. When that is already due, one cycle is
            // still advanced, so the loop cannot stand still.
            advance(psx_next_service_cycle > psx_cycle_count ? psx_next_service_cycle - psx_cycle_count : 1);
        }
        EXPECT_NE(cpu.read32(0x1F8010F4) & (1u << 27), 0u) << "the channel's completion flag";
        // The single sector is already there, so no wait may occur; with two there must be at
        // least one.
        EXPECT_EQ(waits > 0, sectors > 1) << "the channel waited on the drive with no event of its own";
        for (u32 k = 0; k < sectors; k++)
            EXPECT_EQ(Bytes(ram + 0x10000 + 2048 * k, ram + 0x10000 + 2048 * (k + 1)), user_data(fx::kLevel1Lba + k))
                << "sector " << k;
        // Writing ones to bits 24-30 acknowledges the completion flags, and the zeros below them
        // switch the interrupts off before the next round.
        cpu.write32(0x1F8010F4, 0x7F000000);
    }
}

TEST_F(CdromReadStream, SectorSizeFollowsTheModeAndTheImage)
{
    const std::string cue = fx::write_cue_bin(dir);
    const std::string iso = fx::write_iso(dir);
    const u32 lba = 30;
    const Bytes user = user_data(lba);
    const Bytes raw = fx::raw_sector(lba);
    // 2,060 bytes are a 12-byte header area plus 2,048 bytes of user data, or 515 words: three
    // address bytes, the mode byte 0x02, eight zeros, then the data. A cooked image stores only
    // the user data, so the drive has to make up the rest.
    Bytes cooked_whole(2060, 0);
    std::memcpy(cooked_whole.data(), msf_of(lba).data(), 3);
    cooked_whole[3] = 0x02;
    std::memcpy(cooked_whole.data() + 12, user.data(), 2048);

    // A whole raw sector is delivered without its first 12 bytes: 2,352 - 12 = 2,340 bytes, or 585
    // words.
    struct SizeCase {
        const char* what;
        std::string image;
        u8 mode;
        u32 words;
        Bytes expect;
    } cases[] = {
        {"raw image, user data", cue, 0x80, 512, user},
        {"raw image, whole sector", cue, 0xA0, 585, Bytes(raw.begin() + 12, raw.end())},
        {"cooked image, user data", iso, 0x80, 512, user},
        {"cooked image, whole sector from the header it lacks", iso, 0xA0, 515, cooked_whole},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        mount(c.image);
        set_mode(c.mode);
        seek_and_read(lba);
        ASSERT_EQ(next_reply().type, 1);
        request_data(true);
        EXPECT_EQ(cdrom_dma_sector_word_count(), c.words);
        Bytes got = dma_sector(0x20000);
        // A wrong word count has already been reported above. Resizing lets the content comparison
        // run over the expected length in any case.
        got.resize(c.expect.size());
        EXPECT_EQ(got, c.expect);
    }
}

TEST_F(CdromReadStream, DataFifoByRegisterReadsAndTheRequestRegister)
{
    mount_fixture_cue();
    set_mode(0x80);
    seek_and_read(50);
    ASSERT_EQ(next_reply().type, 1);
    EXPECT_EQ(reg(0) & 0x40, 0) << "no data until the host asks for it";
    request_data(true);
    Bytes got;
    // Status bit 6 stays set while the FIFO has bytes, so the loop ends by itself after the last
    // one.
    while (reg(0) & 0x40)
        got.push_back(reg(2));
    EXPECT_EQ(got, user_data(50));
    EXPECT_EQ(reg(2), 0) << "reads past the end give 0";

    request_data(true);
    EXPECT_EQ(reg(2), user_data(50)[0]) << "0x80 on a drained FIFO loads the read slot again (forced load)";
    // One byte has been taken from the reloaded sector at this point, so reading byte 0 again
    // further down proves a reload and not a continued read.
    request_data(false);
    EXPECT_EQ(reg(0) & 0x40, 0) << "0x00 empties the FIFO";
    request_data(true);
    EXPECT_EQ(reg(0) & 0x40, 0x40);
    EXPECT_EQ(reg(2), user_data(50)[0]) << "0x00 then 0x80 reloads from the start";
    EXPECT_EQ(reg(2), user_data(50)[1]);
    // Two bytes have been read since the last load. Getting byte 2 next shows that a repeated
    // request does not rewind the FIFO.
    request_data(true);
    EXPECT_EQ(reg(2), user_data(50)[2]) << "0x80 while bytes remain changes nothing";
}

TEST_F(CdromReadStream, UnacknowledgedSectorsHoldOnlyTheNewestInterrupt)
{
    mount_fixture_cue();
    set_mode(0x80);
    seek_and_read(60);
    ASSERT_LE(wait_irq(1000000), 1000000u);  // INT1 of sector 60, left unacknowledged
    drain_response();
    // The counters are compared as differences, so what they held before this point does not
    // matter.
    const u64 lost = cdrom_int1_lost(), held = cdrom_int1_pended();
    // Three sector times bring sectors 61, 62 and 63. 61 is held, 62 replaces it and 63 replaces
    // 62, which makes three held and two lost.
    advance(3 * 225792);
    EXPECT_EQ(cdrom_int1_pended() - held, 3u) << "sectors 61-63 held";
    EXPECT_EQ(cdrom_int1_lost() - lost, 2u) << "each held interrupt replaced the one before";
    ack();
    const CdReply r = next_reply();
    EXPECT_EQ(r.type, 1);
    EXPECT_EQ(r.cycles, 5500u) << "raised 500 cycles after the acknowledge, seen 5,000 later";
    EXPECT_EQ(dma_sector(0x30000), user_data(63)) << "the newest sector's slot";
}

TEST_F(CdromReadStream, ReadWhileReadingContinuesUnlessSetlocMovesTheTarget)
{
    mount_fixture_cue();
    set_mode(0x80);
    seek_and_read(70);
    ASSERT_EQ(next_reply().type, 1);
    u64 last = now();
    // A restarted stream would need two sector times plus 5,000 cycles. The next sector arrives
    // one sector time after the last, so the command left the stream alone.
    EXPECT_EQ(command(kReadN).type, 3) << "no Setloc: the stream goes on";
    CdReply r = next_reply();
    EXPECT_EQ(now() - last, 225792u);
    EXPECT_EQ(dma_sector(0), user_data(71));

    setloc(90);
    last = now();
    // ReadS is used here in place of ReadN and restarts the stream with the same delay.
    command(kReadS);
    r = next_reply();
    EXPECT_EQ(r.type, 1);
    EXPECT_EQ(now() - last, 451584u + 5000) << "a new target restarts the stream";
    EXPECT_EQ(dma_sector(0), user_data(90));
}

TEST_F(CdromReadStream, XaSectorsFollowTheFilterAndTheEndOfFileStopsWithAutoPause)
{
    // The image has data in sectors 0-3, 6 and 8-11 and audio in 4, 5 and 7. Sector 4 is on
    // channel 0, 5 and 7 are on channel 1, and 7 also carries the end-of-file mark.
    std::vector<Bytes> sectors;
    for (u32 lba = 0; lba < 4; lba++)
        sectors.push_back(fx::make_raw_sector(lba, fx::iso_user_data().data() + 2048 * lba, 2));
    int hl[2] = {}, hr[2] = {};
    std::vector<s16> decoded;
    const Bytes groups = xa::encode_groups(xa::tone(false, 0), false, hl, hr, &decoded);
    sectors.push_back(xa::raw_mode2_sector(4, 1, 0, xa::kAudioSubmode, 0, groups));
    sectors.push_back(xa::raw_mode2_sector(5, 1, 1, xa::kAudioSubmode, 0, groups));
    sectors.push_back(fx::make_raw_sector(6, fx::iso_user_data().data() + 2048 * 6, 2));
    sectors.push_back(xa::raw_mode2_sector(7, 1, 1, xa::kAudioSubmode | xa::kEndOfFile, 0, groups));
    for (u32 lba = 8; lba < 12; lba++)
        sectors.push_back(fx::make_raw_sector(lba, fx::iso_user_data().data() + 2048 * lba, 2));
    const std::string image = xa::write_image(dir, sectors);

    // In the first case sector 4 is skipped, 5 is decoded silently, 6 gives INT1, 7 is decoded and
    // gives INT4, and 8 gives INT1: types 1, 4, 1 and two pushes. With XA off and no filter, 4, 5
    // and 6 each give INT1 and 7 gives INT4.
    struct XaCase {
        const char* what;
        u8 mode;
        bool mute;
        std::vector<u8> types;  // interrupts from sector 4 on
        u32 pushes;             // decoded sectors sent to the CD input
    } cases[] = {
        {"XA and filter on: channel 0 skipped, channel 1 decoded, end of file INT4", 0x48, false, {1, 4, 1}, 2},
        {"XA on, filter off: every channel decoded", 0x40, false, {1, 4, 1}, 3},
        {"XA off, filter off: audio sectors arrive as data", 0x00, false, {1, 1, 1, 4}, 0},
        {"XA on but muted, filter off: audio sectors arrive as data", 0x40, true, {1, 1, 1, 4}, 0},
        {"XA off, filter on: audio sectors are neither delivered nor decoded", 0x08, false, {1, 4, 1}, 0},
    };
    for (const XaCase& c : cases) {
        SCOPED_TRACE(c.what);
        mount(image);
        set_mode(c.mode);
        // The filter is set to file 1, channel 1 in every case, so only the mode's 0x08 bit
        // decides whether it applies.
        command(0x0D, {1, 1});
        if (c.mute)
            command(0x0B);
        // Cleared just before the read so that the count below covers this case alone.
        g_cd_audio_log.clear();
        seek_and_read(4);
        std::vector<u8> types;
        // The limit has to cover silent sectors. When 4 and 5 give no interrupt, the first one
        // comes about 903,168 + 2 × 451,584 = 1,806,336 cycles after the read command.
        for (int k = 0; k < static_cast<int>(c.types.size()); k++)
            types.push_back(next_reply(2000000).type);
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(g_cd_audio_log.pushes.size(), c.pushes);
    }

    // Auto pause: the end-of-file sector stops the stream with INT4 instead of INT1.
    mount(image);
    // 0x42 is XA (0x40) plus auto pause (0x02). The push expected below also needs the mute of an
    // earlier case to be gone after the mount.
    set_mode(0x42);
    g_cd_audio_log.clear();
    seek_and_read(7);
    const CdReply end = next_reply(2000000);
    EXPECT_EQ(end.type, 4);
    EXPECT_EQ(g_cdrom.reading, 0) << "the read stream stopped";
    EXPECT_EQ(g_cd_audio_log.pushes.size(), 1u) << "the last sector still played";
    // A result above the limit means that no interrupt came within it.
    EXPECT_GT(wait_irq(2000000), 2000000u) << "no sector follows";
}

TEST_F(CdromReadStream, ResidentCompletionServesTheLastSectorWithoutAnInterrupt)
{
    mount_fixture_cue();
    set_mode(0x80);
    setloc(40);
    command(kReadN);
    // The callback is passed as a plain function, so its lambda captures nothing and the counter
    // must have static storage.
    static int commits = 0;
    auto commit = [](void*) -> int { return ++commits; };
    const Bytes wrong(2048, 0x55);
    // The call names the first sector, the count and the last sector's data. For 40 and 3 that is
    // sector 42, so these bytes do not match and the callback must not run.
    EXPECT_EQ(cdrom_resident_complete_read(40, 3, wrong.data(), commit, nullptr), 0) << "the data does not match";
    EXPECT_EQ(commits, 0) << "refused before the commit";
    // The data is right for a read of 41-43, which leaves the start address as the only reason to
    // refuse.
    EXPECT_EQ(cdrom_resident_complete_read(41, 3, user_data(43).data(), commit, nullptr), 0) << "not the Setloc";
    // A refusal leaves the stream running, so the guest's read can still go on normally.
    EXPECT_EQ(g_cdrom.reading, 1);

    EXPECT_EQ(cdrom_resident_complete_read(40, 3, user_data(42).data(), commit, nullptr), 1);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(g_cdrom.reading, 0) << "the stream ends without an interrupt";
    EXPECT_EQ(cdrom_get_delivered_lba(), 42);
    EXPECT_EQ(reg(0) & 0x40, 0) << "the FIFO is as if the host had taken the sector";
    EXPECT_GT(wait_irq(1000000), 1000000u);
    // The last three bytes of this reply are the absolute address. It is 43, one past the final
    // sector of 40-42.
    const CdReply loc = command(0x11);
    EXPECT_EQ(Bytes(loc.bytes.begin() + 5, loc.bytes.end()), msf_of(43)) << "the read position follows";
}

TEST_F(CdromReadStream, ResidentFeedDeliversTheSectorAtTheReadPosition)
{
    mount_fixture_cue();
    set_mode(0x80);
    setloc(45);
    command(kReadN);
    // Each refused call has one thing wrong: first the address, then the data. Neither disturbs
    // the stream, since the correct call after them succeeds.
    EXPECT_EQ(cdrom_resident_feed_sector(46, user_data(46).data()), 0) << "not the read position";
    EXPECT_EQ(cdrom_resident_feed_sector(45, user_data(44).data()), 0) << "not the sector's data";
    const u64 at = now();
    ASSERT_EQ(cdrom_resident_feed_sector(45, user_data(45).data()), 1);
    CdReply r = next_reply();
    EXPECT_EQ(r.type, 1);
    EXPECT_EQ(now() - at, 5000u) << "delivered at once";
    EXPECT_EQ(dma_sector(0), user_data(45));
    r = next_reply();
    // Both replies are measured from the feed, so the second is one sector time plus the
    // 5,000-cycle delay.
    EXPECT_EQ(now() - at, 225792u + 5000) << "the stream goes on one sector time later";
    EXPECT_EQ(dma_sector(0), user_data(46));
}

TEST_F(CdromReadStream, PauseStopsTheStream)
{
    mount_fixture_cue();
    seek_and_read(20);
    ASSERT_EQ(next_reply().type, 1);
    EXPECT_EQ(command_complete(kPause).type, 2);
    EXPECT_EQ(cdrom_data_read_active(), 0);
    // More than four sector times even at the slower rate of 451,584 cycles, so a stream still
    // running would show up.
    EXPECT_GT(wait_irq(2000000), 2000000u);
}

}  // namespace KV_TEST_FILE
