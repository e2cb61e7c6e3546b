// What plug-ins add to the disc during activation: data extents after the disc's last sector (their LBA,
// the sector count, cooked and raw reads with the synthesised header, the addressing limit, the
// subheader check) and the replacement CD audio list (starts, lead-out, copied tracks, all-or-nothing
// batches), that the drive sees none of it while disc patches are off, and that a guest program reading
// through the drive's registers gets an extent's user bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "disc/iso_reader.h"
#include "disc/mounted_disc.h"
#include "execution/dispatcher.h"
#include "mods/effective_disc.h"
#include "mods/mod_hooks.h"
#include "mods/mod_runtime.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"
#include "psx_mod_plugin.h"
#include "support/disc_fixture.h"
#include "support/guest_image.h"
#include "support/machine.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

using namespace KivrelV4;

// `count` Mode 2 sectors of 2336 bytes: subheader copies equal, user bytes from `seed`.
std::vector<u8> extent_sectors(u32 count, u8 seed)
{
    std::vector<u8> v(static_cast<size_t>(count) * 2336);
    for (u32 s = 0; s < count; s++) {
        u8* sector = v.data() + static_cast<size_t>(s) * 2336;
        const u8 subheader[8] = {1, 0, 0x08, 0, 1, 0, 0x08, 0};
        std::copy(subheader, subheader + 8, sector);
        for (u32 i = 8; i < 2336; i++)
            sector[i] = static_cast<u8>(seed + s + i);
    }
    return v;
}

class EffectiveDisc : public testing::Test {
protected:
    TempDir dir;
    void SetUp() override
    {
        RuntimeMods& m = mod_runtime_state();
        m.plan = ModResolution{};
        m.plan.ok = true;
        m.ready = true;
        m.activating = true;
        m.disc_patches_enabled = true;
        ModResolution::Plugin p;
        p.id = "kv.test.disc";
        p.package = "pkg";
        p.feature = "feat";
        m.plan.plugins = {p};
        m.running_plugin = &m.plan.plugins[0];
        m.disc_path = disc_fixture::write_iso(dir);
    }
    void TearDown() override { mod_runtime_initialize({}, "", 0, {}, nullptr); }
    void resource(const std::string& id, std::vector<u8> bytes)
    {
        ModResolution::Resource r;
        r.package = "pkg";
        r.feature = "feat";
        r.id = id;
        r.content = std::make_shared<const std::vector<u8>>(std::move(bytes));
        mod_runtime_state().plan.resources.push_back(r);
    }
};

TEST_F(EffectiveDisc, AnExtentFollowsTheDiscAndReadsBackCookedAndRaw)
{
    resource("data", extent_sectors(32, 7));
    u32 start = 0, second = 0;
    ASSERT_EQ(psx_mod_append_disc_extent("data", 0, 16, &start), 1);
    EXPECT_EQ(start, disc_fixture::kDataSectors);
    EXPECT_EQ(mod_runtime_disc_sector_count(disc_fixture::kDataSectors), disc_fixture::kDataSectors + 16);
    EXPECT_EQ(mod_runtime_disc_extent_start(), disc_fixture::kDataSectors);
    ASSERT_EQ(psx_mod_append_disc_extent("data", 16 * 2336, 16, &second), 1);
    EXPECT_EQ(second, start + 16) << "a second extent starts right after the first";

    const std::vector<u8> want = extent_sectors(32, 7);
    std::vector<u8> cooked(2048), raw(2352);
    ASSERT_EQ(mod_runtime_read_disc_extent(start + 17, 0, cooked.data(), 2048), 1);
    EXPECT_EQ(cooked, std::vector<u8>(want.begin() + 17 * 2336 + 8, want.begin() + 17 * 2336 + 8 + 2048));
    ASSERT_EQ(mod_runtime_read_disc_extent(start, 1, raw.data(), 2352), 1);
    EXPECT_EQ(std::vector<u8>(raw.begin() + 16, raw.end()), std::vector<u8>(want.begin(), want.begin() + 2336));
    EXPECT_EQ(mod_runtime_read_disc_extent(start + 32, 0, cooked.data(), 2048), 0) << "past the extents";
    EXPECT_EQ(mod_runtime_read_disc_extent(start, 1, raw.data(), 2351), 0) << "a raw read needs a whole sector";

    mod_runtime_state().disc_patches_enabled = false;
    EXPECT_EQ(mod_runtime_disc_extent_start(), 0u);
    EXPECT_EQ(mod_runtime_disc_sector_count(200), 200u);
    EXPECT_EQ(mod_runtime_read_disc_extent(start, 0, cooked.data(), 2048), 0);
}

// The drive's own disc layer folds the extents in: one more track, more sectors, and the extent's user
// bytes (with the plan's sector patches on top) where the image has none.
TEST_F(EffectiveDisc, TheDrivesDiscLayerReadsTheExtentAsOneMoreTrack)
{
    mods_register_console_hooks();
    IsoHandle disc = iso_open(mod_runtime_state().disc_path.c_str());
    ASSERT_NE(disc, nullptr);
    const u32 sectors = iso_sector_count(disc);
    const int tracks = iso_track_count(disc);
    resource("data", extent_sectors(16, 9));
    u32 start = 0;
    ASSERT_EQ(psx_mod_append_disc_extent("data", 0, 16, &start), 1);
    EXPECT_EQ(start, sectors);
    EXPECT_EQ(iso_sector_count(disc), sectors + 16);
    EXPECT_EQ(iso_track_count(disc), tracks + 1);
    EXPECT_EQ(iso_track_start_lba(disc, tracks + 1), start);
    ModResolution::Write w;
    w.target = ModPatchTarget::disc_user;
    w.address = static_cast<u64>(start) * 2048;
    w.expected = {extent_sectors(1, 9)[8]};
    w.bytes = {0x77};
    mod_runtime_state().plan.writes.push_back(w);
    build_disc_index();
    std::vector<u8> user(2048);
    ASSERT_NE(iso_read_sector(disc, static_cast<int>(start), user.data(), 2048), 0);
    const std::vector<u8> first = extent_sectors(1, 9);
    std::vector<u8> want(first.begin() + 8, first.begin() + 8 + 2048);
    want[0] = 0x77;
    EXPECT_EQ(user, want);
    iso_close(disc);
}

// The game's own drive code sees the extent as more disc: Setloc to the extent's first sector, ReadN and
// the data FIFO give the extent's user bytes, as they give an image sector's.
TEST_F(EffectiveDisc, AGuestProgramReadsTheExtentsFirstSectorThroughTheDrive)
{
    CPUState cpu{};
    test_machine_boot(&cpu, dir);
    mods_register_console_hooks();
    resource("data", extent_sectors(16, 5));
    u32 start = 0;
    ASSERT_EQ(psx_mod_append_disc_extent("data", 0, 16, &start), 1);
    ASSERT_EQ(start, disc_fixture::kDataSectors);
    cdrom_init(mod_runtime_state().disc_path.c_str());

    GuestImage image;
    std::string error;
    ASSERT_TRUE(guest_image_load("extent_read_guest", &image, &error)) << error;
    guest_image_place_in_ram(image);
    guest_image_mark_as_code(image);
    const u32 at = start + 150;  // the absolute time counts the two-second lead-in
    const auto bcd = [](u32 v) { return static_cast<u8>((v / 10) << 4 | v % 10); };
    u8* msf = ram + (image.symbol("read_msf") & 0x1FFFFF);
    msf[0] = bcd(at / 4500);
    msf[1] = bcd(at / 75 % 60);
    msf[2] = bcd(at % 75);
    constexpr u32 kCaller = 0x80001000;
    cpu.gpr[29] = 0x801FFF00;
    cpu.gpr[31] = kCaller;
    psx_dispatch_call(&cpu, image.symbol("_start"), kCaller);
    EXPECT_EQ(cpu.next_pc, 0u) << "the program returned";

    EXPECT_EQ(guest_ram_word(image.symbol("sector_irq")), 1u) << "the sector was announced as data, no error";
    const std::vector<u8> first = extent_sectors(1, 5);
    const u8* got = ram + (image.symbol("sector_bytes") & 0x1FFFFF);
    EXPECT_EQ(std::vector<u8>(got, got + 2048), std::vector<u8>(first.begin() + 8, first.begin() + 8 + 2048));
    cdrom_init(nullptr);
}

TEST_F(EffectiveDisc, OnALargeDiscTheExtentsReachTheLastAddressAndNoFurther)
{
    // A sparse image of 200,000 sectors: its file system from the fixture, the rest holes.
    const std::string big = dir.file("big.iso");
    std::filesystem::copy_file(mod_runtime_state().disc_path, big);
    ASSERT_EQ(::truncate(big.c_str(), 200000LL * 2048), 0);
    mod_runtime_state().disc_path = big;
    resource("data", extent_sectors(16, 1));
    u32 start = 0;
    ASSERT_EQ(psx_mod_append_disc_extent("data", 0, 16, &start), 1);
    EXPECT_EQ(start, 200000u);
    std::vector<u8> raw(2352);
    ASSERT_EQ(mod_runtime_read_disc_extent(200000, 1, raw.data(), 2352), 1);
    EXPECT_EQ(std::vector<u8>(raw.begin() + 12, raw.begin() + 16), (std::vector<u8>{0x44, 0x28, 0x50, 0x02}));
    EXPECT_EQ(std::vector<u8>(raw.begin(), raw.begin() + 12),
              (std::vector<u8>{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}));

    // 449,850 is the first address past the last one minutes, seconds and frames reach.
    for (const u32 count : {17u, 16u}) {
        SCOPED_TRACE(count);
        mod_runtime_state().disc_extents.clear();
        mod_runtime_state().extent_base = 0;
        ASSERT_EQ(::truncate(big.c_str(), (449850LL - 16) * 2048), 0);
        resource("end", extent_sectors(count, 2));
        u32 at = 9;
        EXPECT_EQ(psx_mod_append_disc_extent("end", 0, count, &at), count == 16 ? 1 : 0);
        EXPECT_EQ(at, count == 16 ? 449850u - 16 : 0u);
    }
}

TEST_F(EffectiveDisc, AnExtentIsRefusedWholeForBadBytesOrOutsideActivation)
{
    std::vector<u8> bytes = extent_sectors(4, 3);
    bytes[2 * 2336 + 5] ^= 1;  // the third sector's subheader copies differ
    resource("data", bytes);
    u32 start = 9;
    EXPECT_EQ(psx_mod_append_disc_extent("data", 0, 4, &start), 0);
    EXPECT_EQ(start, 0u);
    EXPECT_TRUE(mod_runtime_state().disc_extents.empty());
    EXPECT_EQ(psx_mod_append_disc_extent("data", 0, 2, &start), 1) << "the first two sectors are sound";
    EXPECT_EQ(psx_mod_append_disc_extent("data", 4 * 2336, 1, &start), 0) << "past the resource";
    EXPECT_EQ(psx_mod_append_disc_extent("other", 0, 1, &start), 0) << "no such resource";
    mod_runtime_state().activating = false;
    EXPECT_EQ(psx_mod_append_disc_extent("data", 0, 1, &start), 0);
}

TEST_F(EffectiveDisc, ADiscOfNinetyNineTracksTakesNoExtent)
{
    std::string cue = "FILE \"many.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    for (int t = 2; t <= 99; t++) {
        char line[96];
        std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n    INDEX 01 00:%02d:%02d\n", t, (t * 2) / 75,
                      (t * 2) % 75);
        cue += line;
    }
    std::ofstream(dir.file("many.bin"), std::ios::binary) << std::string(2352 * 210, '\0');
    test_write_file(dir.file("many.cue"), cue);
    mod_runtime_state().disc_path = dir.file("many.cue");
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(dir.file("many.cue"))) << reader.GetLastError();
    ASSERT_EQ(reader.TrackCount(), 99u);
    resource("data", extent_sectors(1, 0));
    u32 start = 0;
    EXPECT_EQ(psx_mod_append_disc_extent("data", 0, 1, &start), 0);
}

TEST_F(EffectiveDisc, ReplacementCdAudioTracksFollowEachOtherAndRollBackAsABatch)
{
    mod_runtime_state().disc_path = disc_fixture::write_cue_bin(dir);
    resource("music", std::vector<u8>(1500 * 2352, 0x5A));
    const DADUziCddaTrackSpec two[2] = {{"music", 0, 1000, 0}, {"music", 1000 * 2352, 500, 0}};
    u32 starts[3] = {9, 9, 9}, lengths[3] = {9, 9, 9};
    ASSERT_EQ(psx_mod_append_cdda_tracks(two, 2, starts, lengths), 1);
    EXPECT_EQ(starts[0], 150u);
    EXPECT_EQ(starts[1], 1150u);
    EXPECT_EQ(lengths[1], 500u);
    EXPECT_EQ(mod_runtime_cdda_track_count(), 3);
    const u32 want[5] = {1650, 0, 150, 1150, 0};  // track 0 is the lead-out
    for (int t = 0; t < 5; t++)
        EXPECT_EQ(mod_runtime_cdda_track_start(t), want[t]) << "track " << t;

    // The third of a batch names the data track: nothing of the batch stays.
    const DADUziCddaTrackSpec three[3] = {{"music", 0, 10, 0}, {nullptr, 0, 0, 3}, {nullptr, 0, 0, 1}};
    EXPECT_EQ(psx_mod_append_cdda_tracks(three, 3, starts, lengths), 0);
    EXPECT_EQ(mod_runtime_state().audio_tracks.size(), 2u);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(starts[i] | lengths[i], 0u);

    // A copy of the disc's last audio track ends at the image's end and reads from the disc.
    const disc_fixture::Track last = disc_fixture::tracks().back();
    const DADUziCddaTrackSpec copy[1] = {{nullptr, 0, 0, static_cast<u32>(last.number)}};
    ASSERT_EQ(psx_mod_append_cdda_tracks(copy, 1, starts, lengths), 1);
    EXPECT_EQ(starts[0], 1650u);
    EXPECT_EQ(lengths[0], disc_fixture::kSectorCount - last.start_lba);
    std::vector<u8> sector(2352);
    u32 source = 0;
    EXPECT_EQ(mod_runtime_read_cdda_sector(1650 + 5, sector.data(), 2352, &source), 2);
    EXPECT_EQ(source, last.start_lba + 5);
    EXPECT_EQ(mod_runtime_read_cdda_sector(150 + 3, sector.data(), 2352, &source), 1);
    EXPECT_EQ(sector, std::vector<u8>(2352, 0x5A));

    mod_runtime_state().activating = false;
    starts[0] = lengths[0] = 7;
    EXPECT_EQ(psx_mod_append_cdda_tracks(two, 1, starts, lengths), 0);
    EXPECT_EQ(starts[0] | lengths[0], 0u) << "outside activation both arrays read zero";
    mod_runtime_state().disc_patches_enabled = false;
    EXPECT_EQ(mod_runtime_cdda_track_count(), 0);
    EXPECT_EQ(mod_runtime_cdda_track_start(0), 0u);
}

}  // namespace KV_TEST_FILE
