/*
 * Saves the drive's state as a block of bytes, loads it back and checks that the guest cannot tell
 * the difference; the last tests cover the disc list and disc swaps. A loaded state has to give
 * the same replies, delays and sector data as the run it was taken from. Three section sizes are
 * accepted, each an extension of the shorter one, and a malformed section is refused. Loading with
 * the lid open and swapping discs both start a full lid cycle, during which the drive reports no
 * disc.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_drive.h"
#include "cdrom/cdrom_snapshot.h"
#include "devices/interrupts.h"
#include "psx_memory_map.h"
#include "support/cdrom_machine.h"
#include "support/disc_fixture.h"

namespace KV_TEST_FILE {

namespace fx = disc_fixture;
using Bytes = std::vector<u8>;

constexpr u8 kGetStat = 0x01, kSeekL = 0x15, kReadN = 0x06;
// How long the lid stays open: two seconds of the 33,868,800 Hz clock.
constexpr u64 kLidCycles = 67737600;

class CdromSnapshot : public CdromMachine {
protected:
    Bytes save()
    {
        // The writer is given no length, so the buffer has to be sized by cdrom_snapshot_bytes()
        // first.
        Bytes b(cdrom_snapshot_bytes());
        cdrom_snapshot_write(b.data());
        return b;
    }

    // What the guest sees of the drive from now on: each reply with its delay, and the sector data.
    std::vector<std::string> future(int replies)
    {
        // Taking the replies moves the machine forward, so two results can be compared only if the
        // state was restored before the second call.
        std::vector<std::string> seen;
        for (int i = 0; i < replies; i++) {
            const CdReply r = next_reply(4000000);
            std::string line = std::to_string(r.type) + " after " + std::to_string(r.cycles) + ":";
            for (u8 b : r.bytes)
                line += " " + std::to_string(b);
            // An INT1 has sector data behind it, which is reduced to a checksum. Multiplying by 31
            // before each addition makes word order count, and the sum simply wraps at 32 bits.
            if (r.type == 1) {
                bank(0);
                set_reg(3, 0x80);
                u32 sum = 0;
                for (u32 w = 0, n = cdrom_dma_sector_word_count(); w < n && cdrom_dma_ready(); w++)
                    sum = sum * 31 + cdrom_dma_read();
                set_reg(3, 0x00);
                line += " data " + std::to_string(sum);
            }
            seen.push_back(line);
        }
        return seen;
    }
};

TEST_F(CdromSnapshot, AStateWithAReadInFlightResumesWithTheSameRemainingDelays)
{
    mount_fixture_cue();
    set_mode(0x80);
    setloc(fx::kLevel1Lba);
    ASSERT_EQ(command_complete(kSeekL).type, 2);
    ASSERT_EQ(command(kReadN).type, 3);
    ASSERT_LE(wait_irq(2000000), 2000000u);  // INT1 of the first sector, left unacknowledged
    // 300,000 cycles are more than one sector time of 225,792 and fewer than two, so exactly one
    // more sector arrives.
    advance(300000);                         // the next sector is held behind it
    send(kGetStat);                          // queued behind the pending interrupt
    advance(1234);

    const Bytes state = save();
    // The controller's pending bits are not part of the drive's section, so the test carries them
    // over itself.
    const u32 istat = i_stat;
    const std::vector<std::string> first = future(6);

    // A different drive, much later, then the state again.
    advance(9000000);
    // Starting the drive afresh after a long wait means that the delays can match only if the
    // section brings them back, and counted from the moment of loading.
    cdrom_init(nullptr);
    i_stat = istat;
    ASSERT_EQ(cdrom_snapshot_read(state.data(), static_cast<u32>(state.size())), 1);
    EXPECT_TRUE(save() == state) << "the section reads back to the same bytes";
    EXPECT_EQ(future(6), first);
}

TEST_F(CdromSnapshot, TheBaseLayoutLoadsWithTheDataFifoAsTheOnlyRingSlot)
{
    mount_fixture_cue();
    Bytes b = save();
    b.resize(CDROM_SNAPSHOT_BASE_BYTES);
    // The FIFO's bytes run from 65 up to its read position at 2405, which is room for 2,340 bytes,
    // the largest sector delivered.
    const u32 fifo_at = 65, pos_at = 2405, count_at = 2413;
    for (u32 i = 0; i < 2048; i++)
        b[fifo_at + i] = static_cast<u8>(i * 7);
    psx_store_le32(b.data() + pos_at, 100);
    psx_store_le32(b.data() + count_at, 2048);
    b[2] |= 0x80;  // the guest has asked for the data
    ASSERT_EQ(cdrom_snapshot_read(b.data(), CDROM_SNAPSHOT_BASE_BYTES), 1);
    // The view points into the drive's live state, so the same view shows the result of the second
    // load further down.
    const CdromStreamView s = cdrom_stream_view();
    EXPECT_EQ(s.ring[0].size, 2048);
    EXPECT_EQ(s.ring[0].loaded, 100);
    EXPECT_EQ(std::memcmp(s.ring[0].data, b.data() + fifo_at, 2048), 0);
    for (u32 i = 1; i < CDROM_RING_SLOTS; i++)
        EXPECT_EQ(s.ring[i].size, 0) << "slot " << i;
    EXPECT_EQ(*s.ring_read, 0);
    EXPECT_EQ(*s.ring_write, 0);
    bank(0);
    EXPECT_EQ(reg(2), static_cast<u8>(100 * 7)) << "the FIFO goes on at its read position";

    // Counts past the FIFO are read as an empty FIFO.
    psx_store_le32(b.data() + count_at, 5000);
    ASSERT_EQ(cdrom_snapshot_read(b.data(), CDROM_SNAPSHOT_BASE_BYTES), 1);
    EXPECT_EQ(s.fifo->count, 0);
    EXPECT_EQ(s.fifo->pos, 0);
}

TEST_F(CdromSnapshot, MalformedSectionsAreRefused)
{
    mount_fixture_cue();
    const Bytes good = save();
    // Copies the good section and overwrites a single field, so each case built with it has one
    // reason to be refused.
    auto with = [&](u32 offset, u32 value, int width = 4) {
        Bytes b = good;
        if (width == 1)
            b[offset] = static_cast<u8>(value);
        else
            psx_store_le32(b.data() + offset, value);
        return b;
    };
    // After the shorter layout come the tag, the read index, the write index, the held slot and
    // the held presentation, four bytes each, then the slots from offset 20. A slot is 2,348
    // bytes: 2,340 of data, its loaded count and its size. `slot3` points at the loaded count of
    // slot 3, so +4 is its size.
    const u32 ring = CDROM_SNAPSHOT_BASE_BYTES, slot3 = ring + 20 + 3 * 2348 + 2340;
    // The size is given apart from the bytes because a shorter layout is tested by passing a
    // smaller size with the same buffer.
    struct Case {
        const char* why;
        Bytes bytes;
        u32 size;
    } cases[] = {
        {"a size of no layout", good, 4936},
        {"a size of no layout", good, 0},
        {"the Setloc flag 2", with(CDROM_SNAPSHOT_BYTES - 1, 2, 1), CDROM_SNAPSHOT_BYTES},
        {"no Setloc tag", with(CDROM_SNAPSHOT_RING_BYTES, 0), CDROM_SNAPSHOT_BYTES},
        {"no ring tag", with(ring, 0x32464443 ^ 1), CDROM_SNAPSHOT_RING_BYTES},
        {"a read index of 8", with(ring + 4, 8), CDROM_SNAPSHOT_BYTES},
        {"a negative write index", with(ring + 8, 0xFFFFFFFF), CDROM_SNAPSHOT_BYTES},
        {"a held slot of 9", with(ring + 12, 9), CDROM_SNAPSHOT_BYTES},
        {"a held presentation past 501", with(ring + 16, 502), CDROM_SNAPSHOT_BYTES},
        {"a slot larger than a sector", with(slot3 + 4, 2341), CDROM_SNAPSHOT_BYTES},
        {"a slot loaded past its size", with(slot3, 1), CDROM_SNAPSHOT_BYTES},
    };
    for (const Case& c : cases) {
        // The validation and the load must agree, so every case goes through both.
        EXPECT_EQ(cdrom_snapshot_validate(c.bytes.data(), c.size), 0) << c.why;
        EXPECT_EQ(cdrom_snapshot_read(c.bytes.data(), c.size), 0) << c.why;
    }
    EXPECT_EQ(cdrom_snapshot_validate(nullptr, CDROM_SNAPSHOT_BASE_BYTES), 0);
    EXPECT_EQ(cdrom_snapshot_validate(good.data(), CDROM_SNAPSHOT_RING_BYTES), 1);
    // 501 is the largest held presentation accepted; the table above has 502 refused.
    EXPECT_EQ(cdrom_snapshot_validate(with(ring + 16, 501).data(), CDROM_SNAPSHOT_BYTES), 1);
}

TEST_F(CdromSnapshot, AStateTakenWithTheLidOpenReopensItForAWholeCycle)
{
    mount_fixture_cue();
    debug_force_cd_reinsert();
    // The lid interrupt is taken before the save, so an interrupt seen after the load could only
    // be a new one.
    ASSERT_EQ(next_reply().type, 5);
    advance(kLidCycles / 2);
    const Bytes state = save();
    advance(kLidCycles);
    ASSERT_EQ(cdrom_has_disc(), 1);

    ASSERT_EQ(cdrom_snapshot_read(state.data(), static_cast<u32>(state.size())), 1);
    EXPECT_EQ(cdrom_has_disc(), 0) << "the lid is open again";
    EXPECT_FALSE(irq_seen()) << "without a new lid interrupt";
    // About half the open time was left when the state was saved. The lid still stays open for the
    // full count after the load, closing on the last cycle and not before.
    advance(kLidCycles - 1);
    EXPECT_EQ(cdrom_has_disc(), 0);
    advance(1);
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_EQ(command(kGetStat).bytes.at(0) & 0x10, 0x10) << "the shell latch reports the open lid once";
}

TEST_F(CdromSnapshot, TheRosterKeepsEightUsablePathsAndAValidSelection)
{
    std::vector<std::string> names;
    for (int i = 0; i < 10; i++)
        names.push_back("disc" + std::to_string(i) + ".cue");
    // Replaced before the pointers are collected, because the assignment can move the string's
    // storage.
    names[1] = std::string(1024, 'x');
    std::vector<const char*> paths;
    for (const std::string& n : names)
        paths.push_back(n.c_str());
    paths[2] = nullptr;
    cdrom_disc_roster_set(paths.data(), 10, 9);
    // Entries 0-7 are looked at, and 1 and 2 drop out, leaving 0, 3, 4, 5, 6 and 7. Positions
    // count from 1, so disc3 is second, and 0 and 7 are out of range.
    EXPECT_EQ(cdrom_disc_roster_count(), 6) << "eight looked at, a null and an overlong path skipped";
    EXPECT_STREQ(cdrom_disc_roster_path(1), "disc0.cue");
    EXPECT_STREQ(cdrom_disc_roster_path(2), "disc3.cue");
    EXPECT_EQ(cdrom_disc_roster_path(0), nullptr);
    EXPECT_EQ(cdrom_disc_roster_path(7), nullptr);
    EXPECT_EQ(cdrom_disc_selected(), 0) << "a selection past the roster is ignored";
    cdrom_disc_roster_set(paths.data(), 10, 2);
    EXPECT_EQ(cdrom_disc_selected(), 2);
    // A null list empties the roster whatever count comes with it, and the selection goes back to
    // 0.
    cdrom_disc_roster_set(nullptr, 3, 1);
    EXPECT_EQ(cdrom_disc_roster_count(), 0);
    EXPECT_EQ(cdrom_disc_selected(), 0);
}

TEST_F(CdromSnapshot, ASwapRunsTheLidCycleAndOnlyGivesUpTheOldDiscForAnOpenedOne)
{
    const std::string cue = mount_fixture_cue();
    const std::string iso = fx::write_iso(dir);
    const std::string missing = dir.file("gone.cue");
    const char* paths[3] = {cue.c_str(), iso.c_str(), missing.c_str()};
    cdrom_disc_roster_set(paths, 3, 1);
    // The track count tells the two images apart: three for the cue sheet, one for the ISO.
    ASSERT_EQ(cdrom_mounted_track_count(), 3u);

    // The new image has to open before the old one is given up, so a failed swap leaves the disc,
    // the selection and the lid as they were.
    EXPECT_EQ(cdrom_disc_select(3), 0) << "the image cannot be opened";
    EXPECT_EQ(cdrom_disc_selected(), 1);
    EXPECT_EQ(cdrom_mounted_track_count(), 3u) << "the old disc is still in the drive";
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_FALSE(irq_seen()) << "no lid cycle for a swap that did not happen";
    EXPECT_EQ(cdrom_disc_select(0), 0);
    EXPECT_EQ(cdrom_disc_select(4), 0);

    // Selecting the disc that is already in the drive still opens and closes the lid, so the guest
    // sees a disc change.
    ASSERT_EQ(cdrom_disc_select(1), 1) << "the mounted disc again";
    CdReply r = next_reply();
    EXPECT_EQ(r.type, 5);
    EXPECT_EQ(r.bytes, (Bytes{0x11, 0x08}));
    EXPECT_EQ(cdrom_has_disc(), 0);
    advance(kLidCycles);
    EXPECT_EQ(cdrom_has_disc(), 1);

    ASSERT_EQ(cdrom_disc_select(2), 1);
    EXPECT_EQ(next_reply().type, 5);
    EXPECT_EQ(cdrom_disc_selected(), 2);
    EXPECT_EQ(cdrom_mounted_track_count(), 1u) << "the ISO is mounted";
    // The swap also drops the read target and the last delivered sector, which belonged to the old
    // disc; -1 stands for none.
    EXPECT_EQ(cdrom_get_setloc_lba(), -1);
    EXPECT_EQ(cdrom_get_delivered_lba(), -1);
}

}  // namespace KV_TEST_FILE
