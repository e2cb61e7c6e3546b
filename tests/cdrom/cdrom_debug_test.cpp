// What the drive records about itself: the trace ring, the command and sector histories, the debug
// record, the copy of the last sector and the timing JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_debug.h"
#include "core/diag_rings.h"
#include "support/cdrom_machine.h"
#include "support/disc_fixture.h"

namespace KV_TEST_FILE {

using Bytes = std::vector<u8>;

// Adds two helpers to the shared machine: one gives the expected bytes of a sector, the other
// performs a short read that leaves a known last sector behind.
class CdromDebug : public CdromMachine {
protected:
    // The image is built once and then sliced, so sector 50 is bytes 102,400 up to 104,448.
    // Nothing checks the range: `lba` must lie inside the fixture image.
    Bytes user_data(u32 lba)
    {
        static const Bytes iso = disc_fixture::iso_user_data();
        return Bytes(iso.begin() + 2048 * lba, iso.begin() + 2048 * (lba + 1));
    }
    // Setloc, SeekL, ReadN and the first sector's INT1, in 2,048-byte mode.
    void read_one(i32 lba)
    {
        // A failed ASSERT in this helper returns from the helper only, and the calling test goes
        // on with its own checks.
        set_mode(0x80);
        setloc(lba);
        ASSERT_EQ(command_complete(0x15).type, 2);
        ASSERT_EQ(command(0x06).type, 3);
        ASSERT_EQ(next_reply().type, 1);
        ASSERT_EQ(command(0x09).type, 3);  // Pause: no more sectors overwrite the last one
    }
};

TEST_F(CdromDebug, TheTraceKeepsTheNewest65536RegisterAccesses)
{
    mount("");
    cdrom_debug_clear_trace();
    // One access more than the ring holds: index 65,536 wraps to slot 0, while slot 1 still has
    // the second access.
    for (u32 i = 0; i < 65537; ++i)
        reg(1);
    const CdromTraceRecord* ring = nullptr;
    // The count is the number of records written since the clear, not the number still held, so it
    // can exceed the ring's size.
    ASSERT_EQ(cdrom_debug_get_trace(&ring), 65537u);
    EXPECT_EQ(ring[0].seq, 65536u) << "the 65,537th access overwrote the first";
    EXPECT_EQ(ring[1].seq, 1u);
    EXPECT_EQ(ring[0].kind, 'R');
    EXPECT_EQ(ring[0].a, 0x1F801801);
    EXPECT_EQ(ring[0].c, 1);
    cdrom_debug_clear_trace();
    EXPECT_EQ(cdrom_debug_get_trace(&ring), 0u);
}

TEST_F(CdromDebug, CommandsAndSectorsLeaveTheirHistoriesAndTraceRecords)
{
    mount_fixture_cue();
    // Clearing after the mount and before the read leaves only the read's own records, which the
    // fixed indices below rely on.
    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
    cdrom_debug_clear_sector_history();
    read_one(50);

    const CdromCommandRecord* commands = nullptr;
    const u64 ncmd = cdrom_debug_get_command_history(&commands);
    ASSERT_GE(ncmd, 4u);
    // Index 0 is the mode command that read_one() sends first, so Setloc is at index 1.
    const CdromCommandRecord& setloc_record = commands[1];
    EXPECT_EQ(setloc_record.kind, CDROM_HISTORY_EXECUTED);
    EXPECT_EQ(setloc_record.command, 0x02);
    EXPECT_EQ(setloc_record.param_count, 3);
    EXPECT_EQ(Bytes(setloc_record.params, setloc_record.params + 3), msf_of(50));
    EXPECT_EQ(setloc_record.response_count, 1) << "the record is taken after the command ran";

    const CdromSectorRecord* sectors = nullptr;
    ASSERT_GE(cdrom_debug_get_sector_history(&sectors), 1u);
    EXPECT_EQ(sectors[0].lba, 50);
    EXPECT_EQ(sectors[0].size, 2048);
    EXPECT_EQ(sectors[0].delivered, 1);
    EXPECT_EQ(sectors[0].have_raw, 1);
    ASSERT_EQ(sectors[0].captured, CDROM_SECTOR_HISTORY_BYTES);
    const Bytes sector = user_data(50);
    // Only the first 128 captured bytes are compared with the image.
    EXPECT_EQ(Bytes(sectors[0].bytes, sectors[0].bytes + 128), Bytes(sector.begin(), sector.begin() + 128));

    const CdromTraceRecord* ring = nullptr;
    const u64 n = cdrom_debug_get_trace(&ring);
    std::string kinds;
    // Indexing from 0 up to n works only while n is at most 65,536; past that the ring has
    // wrapped. Register reads and writes are left out so that an interrupt's 'I' and 'F' records
    // stand side by side in the string even with polling between them.
    for (u64 i = 0; i < n; ++i)
        if (ring[i].kind != 'R' && ring[i].kind != 'W')
            kinds += static_cast<char>(ring[i].kind);
    EXPECT_NE(kinds.find("C"), std::string::npos) << kinds;
    EXPECT_NE(kinds.find("S"), std::string::npos) << "a sector read" << kinds;
    EXPECT_NE(kinds.find("IF"), std::string::npos) << "an interrupt raised and passed on" << kinds;
}

// A session without a debug server keeps none of the three rings, and the drive reads the same sector.
TEST_F(CdromDebug, WithTheHistoriesOffTheDriveKeepsNoRecords)
{
    mount_fixture_cue();
    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
    cdrom_debug_clear_sector_history();
    // The switch is put back right after the read and before the checks. A failed ASSERT inside
    // read_one() does not skip that, because it leaves only the helper.
    debug_histories_set(false);
    read_one(50);
    // With the histories on, this read would leave an 'R' record in the trace.
    reg(1);
    debug_histories_set(true);
    const CdromTraceRecord* ring = nullptr;
    const CdromCommandRecord* commands = nullptr;
    const CdromSectorRecord* sectors = nullptr;
    EXPECT_EQ(cdrom_debug_get_trace(&ring), 0u);
    EXPECT_EQ(cdrom_debug_get_command_history(&commands), 0u);
    EXPECT_EQ(cdrom_debug_get_sector_history(&sectors), 0u);
    // The getter hands back the ring's address even when its count is 0, so the first record can
    // be looked at.
    EXPECT_EQ(ring[0].kind, 0) << "the ring was never written";
    CdromDebugRecord debug{};
    cdrom_debug_snapshot(&debug);
    // The last sector's address is kept apart from the histories and is still updated while they
    // are off.
    EXPECT_EQ(debug.last_sector_lba, 50);
}

TEST_F(CdromDebug, TheLastSectorIsCopiedFromAnOffsetUpToItsEnd)
{
    mount_fixture_cue();
    read_one(50);
    u8 buffer[2048];
    CdromLastSectorInfo info{};
    // 100 bytes from offset 2000 would run to 2100, past the 2048-byte sector, so the copy stops
    // after 48.
    EXPECT_EQ(cdrom_debug_copy_last_sector(2000, 100, buffer, &info), 48u);
    const Bytes sector = user_data(50);
    EXPECT_EQ(Bytes(buffer, buffer + 48), Bytes(sector.begin() + 2000, sector.end()));
    EXPECT_EQ(info.lba, 50);
    EXPECT_EQ(info.size, 2048);
    // The info pointer is optional, so null is passed here.
    EXPECT_EQ(cdrom_debug_copy_last_sector(2048, 16, buffer, nullptr), 0u) << "an offset at the end";
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 16, nullptr, &info), 0u) << "no destination";

    CdromDebugRecord r;
    cdrom_debug_snapshot(&r);
    EXPECT_EQ(r.last_sector_lba, 50);
    EXPECT_EQ(r.disc_present, 1);
    EXPECT_EQ(r.mode_reg, 0x80);
    // A null record has to be accepted without a write; the check is that the call returns.
    cdrom_debug_snapshot(nullptr);
}

TEST_F(CdromDebug, TimingJsonRightAfterAResetHasNoRecordsAndTheWindowSinceIt)
{
    mount("");
    cdrom_timing_reset();
    // These 1,000 cycles are the only time that passes after the reset, and they come back as
    // window_cycles.
    advance(1000);
    char text[4096];
    const int n = cdrom_timing_stats_json(text, sizeof text);
    ASSERT_GT(n, 0);
    const std::string json(text);
    // rfind with position 0 can match only at the start, so this is a prefix test. The text is a
    // run of members with no opening brace.
    EXPECT_EQ(json.rfind("\"stream_starts\":0,\"records\":0,\"dropped\":0,\"data_sectors\":0,", 0), 0u) << json;
    EXPECT_NE(json.find("\"window_cycles\":1000,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"late_bins\":[0,0,0,0,0]"), std::string::npos) << json;
    // A null buffer and a size of 0 both give a length of 0.
    EXPECT_EQ(cdrom_timing_stats_json(nullptr, 10), 0);
    EXPECT_EQ(cdrom_timing_stats_json(text, 0), 0);

    ASSERT_GT(cdrom_warm_route_stats_json(text, sizeof text), 0);
    EXPECT_EQ(std::string(text).rfind("\"configured\":0,\"enabled\":0,\"armed\":0,\"active\":0,\"routes\":0,"
                                      "\"active_route\":-1,\"arm_lba\":-1,\"route_entries\":0,\"rate\":0,",
                                      0),
              0u)
        << text;
}

}  // namespace KV_TEST_FILE
