/*
 * Checks that a CHD disc image reads back sector for sector as the fixture disc it was written
 * from, and that damaged images are refused or fail their reads with a telling message. Each test
 * writes its images into a temporary directory with the support writer and opens them through
 * PS1::ISOReader. The damage tests load the file's bytes, change or cut them at offsets taken from
 * the CHD header or from the ChdLayout the writer fills in, write the result back and look for
 * part of the expected reason in GetLastError.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "disc/chd_reader.h"
#include "disc/iso_reader.h"
#include "support/chd_writer.h"
#include "support/disc_fixture.h"
#include "support/temp_dir.h"

namespace fx = disc_fixture;

namespace {

// A file that cannot be opened gives an empty vector, not an error. Binary mode keeps line-end
// translation from altering the image on platforms that do it.
std::vector<u8> read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces a file that already exists, so tests can reuse one name for a series of damaged images.
void write_all(const std::string& path, const std::vector<u8>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// CHD headers and maps are big-endian: set_be32(f, 12, 4) stores 00 00 00 04 at bytes 12 to 15.
// The vector must already reach at + 3, since nothing here grows it or checks the range.
void set_be32(std::vector<u8>& f, size_t at, u32 v)
{
    for (int i = 0; i < 4; i++)
        f[at + i] = static_cast<u8>(v >> (24 - 8 * i));
}

// Compares an open disc with the fixture: track table, every raw sector, the end of the disc, the
// volume name and one sector of user data. A failed ASSERT returns from this helper only, so the
// calling test goes on to its next case; the text in what tells the cases apart.
void expect_fixture_disc(PS1::ISOReader& r, const std::string& what)
{
    ASSERT_EQ(r.GetSectorCount(), fx::kSectorCount) << what;
    ASSERT_EQ(r.TrackCount(), 3u) << what;
    for (const fx::Track& t : fx::tracks()) {
        EXPECT_EQ(r.TrackIsAudio(t.number), t.audio) << what;
        EXPECT_EQ(r.TrackStartLBA(t.number), t.start_lba) << what;
        EXPECT_EQ(r.TrackPregapLBA(t.number), t.pregap_lba) << what;
    }
    u8 raw[2352];
    for (u32 lba = 0; lba < fx::kSectorCount; lba++) {
        ASSERT_TRUE(r.ReadRawSector(lba, raw)) << what << " LBA " << lba << ": " << r.GetLastError();
        ASSERT_EQ(std::memcmp(raw, fx::raw_sector(lba).data(), 2352), 0) << what << " LBA " << lba;
    }
    // The sector count is also the first LBA past the end, which must be refused rather than
    // answered with stale or zero data.
    EXPECT_FALSE(r.ReadRawSector(fx::kSectorCount, raw)) << what;
    EXPECT_EQ(r.GetVolumeID(), "KVTESTDISC") << what;
    u8 user[2048];
    // Sector 16 holds the ISO 9660 volume descriptor. Its 2048 user bytes are compared with offset
    // 16 * 2048 = 32768 of the fixture's data, so this also checks that headers and parity are
    // stripped.
    ASSERT_TRUE(r.ReadSector(16, user));
    EXPECT_EQ(std::memcmp(user, fx::iso_user_data().data() + 16 * 2048, 2048), 0) << what;
}

// One way of packing the fixture: an empty codec list means an uncompressed image, and the hunk
// size is given in frames of 2448 bytes.
struct CodecCase {
    const char* name;
    std::vector<u32> codecs;
    u32 frames_per_hunk;
};

}  // namespace

TEST(ChdReader, EveryCodecGivesTheSameSectorsAsTheCueBin)
{
    // The hunk sizes matter as well as the codecs. At 8 frames a hunk is 8 * 2448 = 19584 bytes
    // and its length fits in two bytes; at 27 frames it is 66096, past 65535, so the CD codec has
    // to store three-byte lengths. One frame a hunk is the smallest case.
    const CodecCase cases[] = {
        {"uncompressed", {}, 8},
        {"zlib", {kChdCodecZlib}, 8},
        {"zstd", {kChdCodecZstd}, 8},
        {"lzma", {kChdCodecLzma}, 8},
        {"flac", {kChdCodecFlac}, 8},
        {"cdzl", {kChdCodecCdZlib}, 8},
        {"cdzs", {kChdCodecCdZstd}, 4},
        {"cdlz", {kChdCodecCdLzma}, 8},
        {"cdfl", {kChdCodecCdFlac}, 8},
        {"cdlz+cdzl+cdfl, one frame a hunk", {kChdCodecCdLzma, kChdCodecCdZlib, kChdCodecCdFlac}, 1},
        {"cdzl, 27 frames a hunk (3-byte lengths)", {kChdCodecCdZlib}, 27},
    };
    TempDir dir;
    for (const CodecCase& c : cases) {
        ChdWriteOptions options;
        options.codecs = c.codecs;
        options.frames_per_hunk = c.frames_per_hunk;
        ChdLayout layout;
        const std::string path = write_fixture_chd(dir.file("disc.chd"), options, &layout);
        ASSERT_FALSE(path.empty()) << c.name;
        // The case must really go through its codec: some hunks are compressed with it.
        if (!c.codecs.empty()) {
            // Type 0 stands for the first codec of the list, so in the case with three codecs this
            // count vouches for cdlz only.
            EXPECT_TRUE(std::count(layout.hunk_types.begin(), layout.hunk_types.end(), 0) > 0) << c.name;
        }
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(path)) << c.name << ": " << r.GetLastError();
        expect_fixture_disc(r, c.name);
    }
}

TEST(ChdReader, CompressedSectorsHaveTheirSyncAndParityRebuilt)
{
    // The CD codecs drop the sync and parity of sectors whose parity checks out; a sector whose parity
    // does not check out keeps its bytes as they are.
    TempDir dir;
    // Each stored frame is a 2352-byte sector followed by 96 bytes of subcode, which gives the
    // stride of 2448. The spoiled byte is at 0x900 = 2304, inside the sector's error correction
    // bytes, so the user data stays as it was.
    std::vector<u8> frames = fx::chd_frames();
    frames[5 * 2448 + 0x900] ^= 0x5A;  // spoils the parity of LBA 5
    ChdWriteOptions options;
    options.codecs = {kChdCodecCdZlib};
    const std::string path = dir.file("ecc.chd");
    ASSERT_TRUE(chd_write(path, frames,
                          {{1, "MODE2_RAW", 200}, {2, "AUDIO", 100, 150}, {3, "AUDIO", 120, 75, "VAUDIO"}}, options));
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(path));
    u8 raw[2352];
    // All of these lie in track 1, where the LBA equals the stored frame number. The list must not
    // end with 5, because the check after the loop uses the sector left in raw.
    for (u32 lba : {0u, 4u, 5u, 16u, 199u}) {
        ASSERT_TRUE(r.ReadRawSector(lba, raw));
        EXPECT_EQ(std::memcmp(raw, frames.data() + lba * 2448, 2352), 0) << "LBA " << lba;
    }
    // Here raw holds LBA 199, whose parity was never spoiled, so a correct rebuild passes the
    // check.
    EXPECT_TRUE(cd_ecc_verify(raw));
}

TEST(ChdReader, AudioComesBackAsLittleEndianPcm)
{
    TempDir dir;
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(write_fixture_chd(dir.file("a.chd"), {})));
    const std::vector<u8> stored = fx::chd_frames();
    u8 raw[2352];
    // The 150 pregap sectors of track 2 count in the LBA but are not stored: 200 + 150 = 350 on
    // the disc is frame 200 in the file.
    ASSERT_TRUE(r.ReadRawSector(350, raw));  // first frame of track 2, stored at frame 200
    std::vector<u8> swapped(stored.begin() + 200 * 2448, stored.begin() + 200 * 2448 + 2352);
    // CHD keeps CD audio as big-endian 16-bit samples, so the expected sector is the stored one
    // with the two bytes of each of its 1176 samples exchanged.
    for (size_t i = 0; i < swapped.size(); i += 2)
        std::swap(swapped[i], swapped[i + 1]);
    EXPECT_EQ(std::vector<u8>(raw, raw + 2352), swapped);
    // Silence or other samples with two equal bytes would look the same swapped or not; this shows
    // that the chosen frame can tell the difference.
    EXPECT_NE(std::memcmp(raw, stored.data() + 200 * 2448, 2352), 0);
}

TEST(ChdReader, Mode1TracksGiveUserDataFromOffset16)
{
    TempDir dir;
    const std::vector<u8> iso = fx::iso_user_data();
    std::vector<u8> frames;
    for (u32 lba = 0; lba < 20; lba++) {
        // A Mode 1 sector has 12 sync bytes and a 4-byte header before its user data, so the data
        // starts at 16. The Mode 2 offset of 24 would return it eight bytes late.
        std::vector<u8> s = fx::make_raw_sector(lba, iso.data() + lba * 2048, 1);
        frames.insert(frames.end(), s.begin(), s.end());
        frames.insert(frames.end(), 96, 0);
    }
    // Both type names are given the same raw frames and must yield the same user data.
    for (const char* type : {"MODE1_RAW", "MODE1"}) {
        ASSERT_TRUE(chd_write(dir.file("m1.chd"), frames, {{1, type, 20}}, {}));
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(dir.file("m1.chd")));
        u8 user[2048];
        ASSERT_TRUE(r.ReadSector(16, user));
        EXPECT_EQ(std::memcmp(user, iso.data() + 16 * 2048, 2048), 0) << type;
    }
}

TEST(ChdReader, TrackRecordsDecideTheLayout)
{
    TempDir dir;
    const std::vector<u8> frames = fx::chd_frames();
    // Old-style records carry no pregap: every track starts where its pregap would.
    ASSERT_TRUE(chd_write(
        dir.file("old.chd"), frames,
        {{1, "MODE2_RAW", 200, 0, "", false}, {2, "AUDIO", 100, 0, "", false}, {3, "AUDIO", 120, 0, "", false}}, {}));
    PS1::ISOReader old;
    ASSERT_TRUE(old.Open(dir.file("old.chd")));
    // With no pregap to add, the starts are plain sums of the frame counts: 200, then 200 + 100 =
    // 300, and 420 sectors in all.
    EXPECT_EQ(old.TrackStartLBA(2), 200u);
    EXPECT_EQ(old.TrackPregapLBA(2), 200u);
    EXPECT_EQ(old.TrackStartLBA(3), 300u);
    EXPECT_EQ(old.GetSectorCount(), 420u);

    struct Case {
        std::vector<ChdTrackRecord> tracks;
        const char* why;
    };
    // The frames are good in every case and only the track records are wrong. The limits are
    // tested by the smallest excess where possible: frame 300 + 121 = 421 is one past the 420
    // held. Pregaps count together, so 300 alone passes for track 2 and the error names track 3,
    // where 300 + 150 = 450 exceeds 420.
    const Case bad[] = {
        {{{1, "MODE2_RAW", 200}, {3, "AUDIO", 100}}, "out of sequence"},
        {{{2, "MODE2_RAW", 200}}, "out of sequence"},
        {{{1, "MODE3", 200}}, "unknown type"},
        {{{1, "MODE2_RAW", 0}}, "out of sequence"},
        {{}, "no CD track records"},
        // Counts past what the image holds (420 frames): a pregap it does not store reads as zeros, so one
        // of 2^31 sectors would have a walk over the disc read zeros for ever.
        {{{1, "MODE2_RAW", 200}, {2, "AUDIO", 100, 2147483000, "MODE2"}},
         "has track 2 with PREGAP:2147483000, more unstored sectors (with the pregaps before it) than the 420 "
         "frames it holds"},
        {{{1, "MODE2_RAW", 200}, {2, "AUDIO", 100, 300}, {3, "AUDIO", 120, 150}}, "has track 3 with PREGAP:150"},
        {{{1, "MODE2_RAW", 421}}, "has track 1 with FRAMES:421, which from frame 0 runs past the 420 frames"},
        {{{1, "MODE2_RAW", 200}, {2, "AUDIO", 100}, {3, "AUDIO", 121}},
         "has track 3 with FRAMES:121, which from frame 300 runs past the 420 frames"},
    };
    for (const Case& c : bad) {
        ASSERT_TRUE(chd_write(dir.file("bad.chd"), frames, c.tracks, {}));
        PS1::ISOReader r;
        EXPECT_FALSE(r.Open(dir.file("bad.chd"))) << c.why;
        EXPECT_NE(r.GetLastError().find(c.why), std::string::npos) << r.GetLastError();
        // A refused image must not leave the reader half open.
        EXPECT_FALSE(r.IsOpen());
    }
}

TEST(ChdReader, BadHeadersAreRefusedWithAReason)
{
    TempDir dir;
    const std::string good = write_fixture_chd(dir.file("good.chd"), {});
    const std::vector<u8> base = read_all(good);
    struct Case {
        const char* why;
        // Changes a copy of the good file in place. It is a plain function pointer, so the lambdas
        // below cannot capture anything.
        void (*damage)(std::vector<u8>&);
    };
    // The offsets are those of the version 5 header: version at 12, codecs from 16, logical size
    // at 32, map offset at 40, hunk and unit size at 56 and 60, and the parent's checksum from 104
    // to 123, where one nonzero byte is enough to call for a parent. The cut to 100 bytes ends
    // inside the 124-byte header.
    const Case cases[] = {
        {"signature", [](std::vector<u8>& f) { f[0] = 'X'; }},
        {"version 4", [](std::vector<u8>& f) { set_be32(f, 12, 4); }},
        {"truncated", [](std::vector<u8>& f) { f.resize(100); }},
        {"hunk size 0", [](std::vector<u8>& f) { set_be32(f, 56, 0); }},
        {"hunk size 2147483647", [](std::vector<u8>& f) { set_be32(f, 56, 0x7FFFFFFF); }},
        {"unit size", [](std::vector<u8>& f) { set_be32(f, 60, 1000); }},
        {"not a CD image",
         [](std::vector<u8>& f) {
             // A hunk of 8000 is eight whole units of 1000, so the two sizes agree with each other
             // and the image gets as far as the test for CD frames. The unit size case changes
             // only one of them and stops earlier.
             set_be32(f, 56, 8000);
             set_be32(f, 60, 1000);
         }},
        {"hunk count",
         [](std::vector<u8>& f) {
             // Offset 32 is the upper half of a 64-bit field, so the size becomes at least 0xFFFF
             // times 2^32 bytes.
             set_be32(f, 32, 0xFFFF);  // logical size far beyond any CD
         }},
        {"outside the file", [](std::vector<u8>& f) { set_be32(f, 44, 0x7FFFFFF0); }},
        {"parent", [](std::vector<u8>& f) { f[110] = 1; }},
        {"unsupported codec", [](std::vector<u8>& f) { set_be32(f, 16, chd_fourcc('a', 'v', 'h', 'u')); }},
    };
    for (const Case& c : cases) {
        // A new copy for each case keeps one damage from adding to the next and hiding the reason
        // looked for.
        std::vector<u8> f = base;
        c.damage(f);
        write_all(dir.file("bad.chd"), f);
        PS1::ISOReader r;
        EXPECT_FALSE(r.Open(dir.file("bad.chd"))) << c.why;
        EXPECT_NE(r.GetLastError().find(c.why), std::string::npos) << c.why << ": " << r.GetLastError();
    }
}

// A file cut short keeps its header and map where the map comes first (an uncompressed image), so it
// would mount and then fail every read past the cut (a boot that waits for ever on a sector it never
// gets): it is refused when opened, however little is missing. A compressed image keeps its map at the
// end, which a cut takes away. The whole files still open.
TEST(ChdReader, AFileCutShortIsRefusedWhenOpened)
{
    TempDir dir;
    ChdWriteOptions zlib;
    zlib.codecs = {kChdCodecCdZlib};
    ChdLayout plain_layout, packed_layout;
    const std::vector<u8> plain = read_all(write_fixture_chd(dir.file("plain.chd"), {}, &plain_layout));
    const std::vector<u8> packed = read_all(write_fixture_chd(dir.file("packed.chd"), zlib, &packed_layout));
    u64 last_plain_hunk = 0;
    // Takes the highest offset instead of the last entry, so the cut lands in the hunk nearest the
    // end of the file whatever order the hunks were stored in.
    for (size_t i = 0; i < plain_layout.hunk_offsets.size(); i++)
        last_plain_hunk = std::max(last_plain_hunk, plain_layout.hunk_offsets[i]);
    struct Case {
        const char* what;
        const std::vector<u8>* whole;
        size_t keep;
        const char* why;
    };
    // Keeping one byte of the last hunk leaves its start inside the file. A check of the start
    // offsets alone would accept that file; only offset plus length shows that it is short.
    const Case cases[] = {
        {"uncompressed, half", &plain, plain.size() / 2, "the CHD is cut short: hunk "},
        {"uncompressed, one byte of the last hunk", &plain, static_cast<size_t>(last_plain_hunk) + 1,
         "the CHD is cut short: hunk "},
        {"compressed, half", &packed, packed.size() / 2, "lies outside the file"},
    };
    for (const Case& c : cases) {
        write_all(dir.file("cut.chd"), std::vector<u8>(c.whole->begin(), c.whole->begin() + static_cast<long>(c.keep)));
        PS1::ISOReader r;
        EXPECT_FALSE(r.Open(dir.file("cut.chd"))) << c.what;
        EXPECT_NE(r.GetLastError().find(c.why), std::string::npos) << c.what << ": " << r.GetLastError();
    }
    // The counterpart of the refusals: the same two images uncut must open, so the length check
    // does not turn away a complete file.
    for (const char* whole : {"plain.chd", "packed.chd"}) {
        PS1::ISOReader r;
        EXPECT_TRUE(r.Open(dir.file(whole))) << whole << ": " << r.GetLastError();
    }
}

TEST(ChdReader, ACorruptHunkFailsItsReadsAndTheNextReadRetries)
{
    TempDir dir;
    ChdWriteOptions options;
    options.codecs = {kChdCodecCdZlib};
    ChdLayout layout;
    const std::string path = write_fixture_chd(dir.file("c.chd"), options, &layout);
    std::vector<u8> f = read_all(path);
    // Hunk 2 holds LBAs 16-23; its compressed bytes get garbage in the middle.
    ASSERT_EQ(layout.hunk_types[2], 0);
    // The 16 bytes start halfway into the hunk, so it must be at least about 32 bytes long to keep
    // the damage off its neighbour. XOR with a nonzero value changes every byte it touches.
    for (u32 i = 0; i < 16; i++)
        f[layout.hunk_offsets[2] + layout.hunk_lengths[2] / 2 + i] ^= 0xA5;
    write_all(path, f);

    PS1::ISOReader r;
    // The header, map and track records are intact, so the image mounts; the damage shows only
    // when hunk 2 is decoded.
    ASSERT_TRUE(r.Open(path));
    EXPECT_TRUE(r.GetVolumeID().empty());  // the descriptor is in the damaged hunk
    u8 raw[2352];
    EXPECT_FALSE(r.ReadRawSector(17, raw));
    EXPECT_NE(r.GetLastError().find("CHD hunk 2"), std::string::npos) << r.GetLastError();
    // After a failed decode no hunk may count as cached, or the next read from LBAs 16 to 23 would
    // be served from a half-filled buffer.
    EXPECT_EQ(r.chd->cached_hunk, -1);
    // LBA 30 is in hunk 3 (24 to 31), so one bad hunk leaves the others readable. The read of LBA
    // 16 after it must try hunk 2 again and fail again.
    EXPECT_TRUE(r.ReadRawSector(30, raw));
    EXPECT_FALSE(r.ReadRawSector(16, raw));

    // A stored hunk whose bytes changed fails its checksum.
    ChdWriteOptions raw_options;
    raw_options.codecs = {kChdCodecZlib};
    ChdLayout raw_layout;
    const std::string noisy = write_fixture_chd(dir.file("n.chd"), raw_options, &raw_layout);
    std::vector<u8> g = read_all(noisy);
    g[raw_layout.hunk_offsets[2] + 3] ^= 1;
    write_all(noisy, g);
    PS1::ISOReader n;
    ASSERT_TRUE(n.Open(noisy));
    EXPECT_FALSE(n.ReadRawSector(17, raw));
    EXPECT_FALSE(n.GetLastError().empty());

    // An uncompressed map entry pointing past the end of the file: refused when opened, as a file cut
    // short is, rather than mounted with a hunk that no read can reach.
    ChdLayout plain_layout;
    const std::string plain = write_fixture_chd(dir.file("p.chd"), {}, &plain_layout);
    std::vector<u8> p = read_all(plain);
    // The map of an uncompressed image has 4 bytes per hunk, so entry 2 starts at byte 8. Even
    // taken as plain bytes 0x00FFFFFF is about 16 MB, while the 420 frames fill 420 * 2448 =
    // 1,028,160 bytes.
    set_be32(p, plain_layout.map_offset + 4 * 2, 0x00FFFFFF);
    write_all(plain, p);
    PS1::ISOReader q;
    EXPECT_FALSE(q.Open(plain));
    EXPECT_NE(q.GetLastError().find("the CHD is cut short: hunk 2 of "), std::string::npos) << q.GetLastError();
}

TEST(ChdReader, ADamagedMapOrMetadataListIsRefused)
{
    TempDir dir;
    ChdWriteOptions options;
    options.codecs = {kChdCodecCdZlib};
    ChdLayout layout;
    const std::string path = write_fixture_chd(dir.file("m.chd"), options, &layout);
    const std::vector<u8> base = read_all(path);

    std::vector<u8> f = base;
    // The compressed map starts with a 16-byte header of its own; 20 bytes further on lies the
    // coded data that the header's checksum covers.
    f[layout.map_offset + 16 + 20] ^= 0xFF;  // inside the coded map
    write_all(dir.file("map.chd"), f);
    PS1::ISOReader r;
    EXPECT_FALSE(r.Open(dir.file("map.chd")));
    EXPECT_NE(r.GetLastError().find("map"), std::string::npos) << r.GetLastError();

    f = base;
    // The first four bytes of the map header give the length of the coded map. It has to be held
    // against the file size before it is used to allocate or read.
    set_be32(f, layout.map_offset, 0x7FFFFFFF);  // a coded map longer than the file
    write_all(dir.file("long.chd"), f);
    EXPECT_FALSE(r.Open(dir.file("long.chd")));
    EXPECT_NE(r.GetLastError().find("map"), std::string::npos) << r.GetLastError();

    // The last metadata entry points back at the first: the list never ends.
    f = base;
    const u64 meta = layout.meta_offset;
    u64 last = meta;
    // A metadata entry keeps the 64-bit big-endian offset of the next one at byte 8. The fixture's
    // three tracks make three entries, so two hops from the first reach the last.
    for (int i = 0; i < 2; i++) {
        u64 next = 0;
        for (int k = 0; k < 8; k++)
            next = (next << 8) | f[last + 8 + k];
        last = next;
    }
    for (int k = 0; k < 8; k++)
        f[last + 8 + k] = static_cast<u8>(meta >> (56 - 8 * k));
    write_all(dir.file("loop.chd"), f);
    EXPECT_FALSE(r.Open(dir.file("loop.chd")));
    EXPECT_FALSE(r.GetLastError().empty());
    ChdFile* chd = nullptr;
    // Opening at this level does not walk the list, so it succeeds and the endless list can be
    // tested by itself. The ASSERT also guards the calls below, which need a valid handle.
    ASSERT_EQ(chd_open(dir.file("loop.chd").c_str(), 1, nullptr, &chd), CHDERR_NONE);
    char buf[16];
    u32 length = 0;
    // The tag is one that a CD image does not carry. A tag that is present would be found before
    // the list came round, while a missing one forces the search through the whole loop, which
    // must end in an error instead of running for ever.
    EXPECT_EQ(chd_get_metadata(chd, chd_fourcc('G', 'D', 'D', 'D'), 0, buf, sizeof buf, &length), CHDERR_INVALID_FILE);
    EXPECT_NE(chd_last_error(chd).find("does not end"), std::string::npos);
    chd_close(chd);
}
