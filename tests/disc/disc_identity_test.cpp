/*
 * Runs identify_disc over one fixture disc stored as an ISO, a cue dump and a CHD, and over
 * damaged, missing and odd images made from it or by hand. Checked are the serial, region, TOC
 * fingerprint, CRC, netplay verdict and error text. The expected fingerprint is hashed here from a
 * written-out TOC, so a change to the text hashed by the code under test shows up as a failure.
 * The identify helper leaves out the CRC work, which the first tests ask for directly. Paths that
 * could block on opening are tried in a child process.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <istream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/sha256.h"
#include "disc/chd_reader.h"
#include "disc/cue_sheet.h"
#include "disc/disc_identity.h"
#include "disc/iso_reader.h"
#include "platform/file_io.h"
#include "support/chd_writer.h"
#include "support/child_run.h"
#include "support/disc_fixture.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

using KivrelV4::DiscIdentity;
using KivrelV4::identify_disc;
using KivrelV4::NetplayDiscExpect;
namespace fx = disc_fixture;

namespace {

// Gives lower-case hex, high nibble first, the form toc_fingerprint is compared in; 0x3F becomes
// 3f.
std::string sha256_hex(const std::string& text)
{
    u8 d[32];
    psx_sha256_compute(text.data(), text.size(), d);
    std::string s;
    for (u8 b : d) {
        static const char* digits = "0123456789abcdef";
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// The hash covers this text byte for byte, final newline included, so a changed field, order or
// separator gives another fingerprint.
const char* const kFixtureToc =
    "kivrel-toc-v1\ntracks=3\nleadout=570\nt=1,a=0,start=0,pregap=0\nt=2,a=1,start=350,pregap=200\n"
    "t=3,a=1,start=525,pregap=450\n";

// A failed read is recorded as a test failure but does not stop the caller, which then gets the
// CRC of whatever bytes there are.
u32 file_crc(const std::string& path)
{
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(platform_read_file(path.c_str(), &bytes));
    return crc32_compute(bytes.data(), bytes.size());
}

// The fixture ISO with SYSTEM.CNF's text replaced (padded with spaces to the recorded size).
std::string iso_with_system_cnf(const TempDir& dir, std::string text)
{
    std::vector<u8> iso = fx::iso_user_data();
    // The directory record on the disc keeps its old length, so the text is brought to exactly
    // that size; longer text would be cut off.
    text.resize(std::strlen(fx::kSystemCnf), ' ');
    // Sector 30 of an image with 2048-byte sectors starts at byte 30 * 2048 = 61440.
    std::memcpy(iso.data() + 30 * 2048, text.data(), text.size());
    return dir.write("cnf.iso", iso);
}

// The two false flags say that no CRC is expected and none is to be computed.
DiscIdentity identify(const std::string& path, const std::string& serial = "", const NetplayDiscExpect* e = nullptr)
{
    return identify_disc(path, serial, 0, false, false, e);
}

// Hands out `good` bytes, then fails like a device error.
class FailingBuffer : public std::streambuf {
public:
    explicit FailingBuffer(size_t good) : m_data(good, 'x')
    {
        // The stream pointers refer into m_data, so the vector must keep its size from here on.
        setg(m_data.data(), m_data.data(), m_data.data() + good);
    }

protected:
    // Called once the good bytes are used up. std::istream catches what is thrown during a read
    // and sets badbit, so the reader sees a failed stream and no exception.
    int_type underflow() override { throw std::runtime_error("device error"); }

private:
    std::vector<char> m_data;
};

}  // namespace

TEST(DiscIdentity, CueDumpGivesSerialRegionFingerprintAndDataBinCrc)
{
    TempDir dir;
    const std::string cue = fx::write_cue_bin(dir);
    // A cue dump is matched by the CRC of this one whole file, not by one over the sheet or the
    // full disc.
    const u32 bin_crc = file_crc(dir.file("disc (Track 1).bin"));
    DiscIdentity id = identify_disc(cue, "SLUS-12345", bin_crc, true, true, nullptr);
    EXPECT_TRUE(id.ok);
    EXPECT_TRUE(id.toc_ok);
    EXPECT_TRUE(id.has_iso9660);
    EXPECT_EQ(id.volume_id, "KV TEST DISC");
    EXPECT_EQ(id.serial, "SLUS-12345");
    EXPECT_EQ(id.region, "NTSC-U");
    EXPECT_TRUE(id.serial_expected);
    EXPECT_TRUE(id.serial_matches);
    EXPECT_EQ(id.track_count, 3u);
    EXPECT_EQ(id.leadout_lba, fx::kSectorCount);
    EXPECT_EQ(id.toc_fingerprint, sha256_hex(kFixtureToc));
    EXPECT_TRUE(id.crc_computed);
    EXPECT_EQ(id.image_crc32, bin_crc);
    EXPECT_TRUE(id.crc_matches);
    EXPECT_TRUE(id.mounts_cue);
    EXPECT_FALSE(id.owning_cue);
    EXPECT_TRUE(id.netplay_ok);
    EXPECT_TRUE(id.error.empty()) << id.error;

    // Picking the bare track BIN identifies the same disc through its sheet.
    DiscIdentity bare = identify_disc(dir.file("disc (Track 1).bin"), "", 0, false, true, nullptr);
    // Of the two picks, owning_cue is true for this one, where the BIN was chosen and its sheet
    // found; mounts_cue is true for both.
    EXPECT_TRUE(bare.owning_cue);
    EXPECT_TRUE(bare.mounts_cue);
    EXPECT_EQ(bare.track_count, 3u);
    EXPECT_EQ(bare.toc_fingerprint, id.toc_fingerprint);
    EXPECT_EQ(bare.image_crc32, bin_crc);
}

TEST(DiscIdentity, ChdOfTheSameDiscHasTheSameTocAndARawSectorCrc)
{
    TempDir dir;
    ChdWriteOptions options;
    options.codecs = {kChdCodecCdZstd};
    const std::string chd = write_fixture_chd(dir.file("disc.chd"), options);
    // The running CRC starts at all ones and is inverted at the end, hence ~crc below. It covers
    // 2352 bytes of each of the 570 sectors, audio included, and leaves out the 96 further bytes
    // that a 2448-byte CHD frame carries.
    u32 crc = 0xFFFFFFFFu;
    for (u32 lba = 0; lba < fx::kSectorCount; lba++)
        crc = crc32_update(crc, fx::raw_sector(lba).data(), 2352);
    DiscIdentity id = identify_disc(chd, "", ~crc, true, true, nullptr);
    EXPECT_TRUE(id.ok);
    EXPECT_TRUE(id.has_iso9660);
    EXPECT_EQ(id.serial, "SLUS-12345");
    EXPECT_EQ(id.region, "NTSC-U");
    EXPECT_EQ(id.toc_fingerprint, sha256_hex(kFixtureToc));
    EXPECT_TRUE(id.crc_computed);
    EXPECT_TRUE(id.crc_matches);
    EXPECT_EQ(id.volume_id, "KV TEST DISC");

    // A CHD answers to the netplay expectation like any other image.
    NetplayDiscExpect expect;
    expect.required_tracks = 2;
    DiscIdentity np = identify(chd, "", &expect);
    EXPECT_FALSE(np.netplay_ok);
    EXPECT_EQ(np.netplay_message, "Disc has 3 track(s); netplay requires 2 (use the supported multi-track .cue dump).");
}

TEST(DiscIdentity, AReadErrorInTheCrcPassLeavesNoCrc)
{
    TempDir dir;
    ChdWriteOptions options;
    options.codecs = {kChdCodecCdZlib};
    ChdLayout layout;
    const std::string chd = write_fixture_chd(dir.file("disc.chd"), options, &layout);
    std::vector<unsigned char> f;
    ASSERT_TRUE(platform_read_file(chd.c_str(), &f));
    // The last hunk is damaged so that the descriptor and SYSTEM.CNF, near the start, still decode
    // and only the pass over the whole disc meets the error.
    const size_t last = layout.hunk_offsets.size() - 1;
    // With an offset of 0 the bytes changed below would be at the start of the file, not in hunk
    // data.
    ASSERT_NE(layout.hunk_offsets[last], 0u);
    for (u32 i = 0; i < 8; i++)
        f[layout.hunk_offsets[last] + 4 + i] ^= 0x3C;
    dir.write("disc.chd", f);
    DiscIdentity id = identify_disc(chd, "", 0, false, true, nullptr);
    // A failed CRC pass leaves ok true and the fields found earlier in place; it withholds the CRC
    // and sets the error.
    EXPECT_TRUE(id.ok);
    EXPECT_EQ(id.serial, "SLUS-12345");  // found before the damaged part
    EXPECT_FALSE(id.crc_computed);
    EXPECT_EQ(id.error, "The CHD opened, but a raw sector could not be decoded.");

    // The file branch: a stream that fails midway gives no CRC, not the CRC of what came before.
    FailingBuffer buffer(5000);
    std::istream in(&buffer);
    u32 crc = 0;
    EXPECT_FALSE(KivrelV4::disc_image_crc32(in, 10000, &crc));
    std::istringstream whole(std::string(5000, 'x'));
    EXPECT_TRUE(KivrelV4::disc_image_crc32(whole, 5000, &crc));
    EXPECT_EQ(crc, crc32_compute(std::string(5000, 'x').data(), 5000));
    std::istringstream shorter(std::string(4000, 'x'));
    // An ordinary end of file 1000 bytes early is refused in the same way as an error.
    EXPECT_FALSE(KivrelV4::disc_image_crc32(shorter, 5000, &crc));
}

TEST(DiscIdentity, BootSerialComesFromTheBootLine)
{
    TempDir dir;
    struct Case {
        const char* cnf;
        const char* expected;
        const char* serial;
        const char* region;
        bool matches;
    };
    // SCES_123.45 becomes SCES-12345: the underscore turns into a hyphen and the dot goes. The
    // region follows the four-letter prefix, so ABCD gives a serial but no region. Without a
    // serial in the boot line, the region comes from the expected serial, even one that is not
    // found on the disc, while serial stays empty.
    const Case cases[] = {
        {"BOOT = cdrom:\\SCES_123.45;1\r\n", "", "SCES-12345", "PAL", false},
        {"BOOT=cdrom:/SLPS_012.34;1\r\n", "", "SLPS-01234", "NTSC-J", false},
        {"BOOT = CDROM:\\GAME\\SCED_555.55;1\n", "", "SCED-55555", "PAL", false},
        // No serial in the boot line; the expected one is found as a boot-file name elsewhere on the disc.
        {"BOOT = cdrom:PSX.EXE;1\r\n", "slus-12345", "", "NTSC-U", true},
        {"BOOT = cdrom:PSX.EXE;1\r\n", "SCUS-99999", "", "NTSC-U", false},
        {"BOOT = cdrom:\\ABCD_123.45;1\r\n", "", "ABCD-12345", "", false},
    };
    for (const Case& c : cases) {
        DiscIdentity id = identify(iso_with_system_cnf(dir, c.cnf), c.expected);
        EXPECT_EQ(id.serial, c.serial) << c.cnf;
        EXPECT_EQ(id.region, c.region) << c.cnf;
        EXPECT_EQ(id.serial_matches, c.matches) << c.cnf << " / " << c.expected;
    }
}

TEST(DiscIdentity, DescriptorProbeAtTheStandardPlaces)
{
    TempDir dir;
    std::vector<u8> iso = fx::iso_user_data();
    // The descriptor is sector 16, bytes 32768 to 34815. A length of 34815 ends one byte short of
    // it, and adding that byte further down makes the same file recognisable.
    std::vector<u8> small(iso.begin(), iso.begin() + 34815);
    DiscIdentity tiny = identify(dir.write("small.iso", small), "SCES-00001");
    EXPECT_TRUE(tiny.ok);
    EXPECT_FALSE(tiny.has_iso9660);
    EXPECT_EQ(tiny.error, "No ISO9660 CD001 header was found at the standard PS1 disc locations of \"" +
                              dir.file("small.iso") + "\".");
    EXPECT_EQ(tiny.region, "PAL");
    small.push_back(iso[34815]);
    EXPECT_TRUE(identify(dir.write("small.iso", small)).has_iso9660);

    // Raw Mode 1 dumps hold the descriptor right after the 16-byte sector header.
    std::vector<u8> bin;
    for (u32 lba = 0; lba < fx::kDataSectors; lba++) {
        std::vector<u8> s = fx::make_raw_sector(lba, iso.data() + lba * 2048, 1);
        bin.insert(bin.end(), s.begin(), s.end());
    }
    DiscIdentity mode1 = identify(dir.write("mode1.bin", bin));
    EXPECT_TRUE(mode1.has_iso9660);
    EXPECT_EQ(mode1.volume_id, "KV TEST DISC");
    EXPECT_EQ(mode1.serial, "SLUS-12345");

    // A CHD without a descriptor.
    std::vector<u8> frames(8 * 2448);
    // Eight blank frames end well before sector 16, where a descriptor would be.
    ASSERT_TRUE(chd_write(dir.file("blank.chd"), frames, {{1, "MODE2_RAW", 8}}, {}));
    DiscIdentity chd = identify(dir.file("blank.chd"), "SLES-00002");
    EXPECT_TRUE(chd.ok);
    EXPECT_EQ(chd.error,
              "No ISO9660 CD001 header was found in the CHD data track of \"" + dir.file("blank.chd") + "\".");
    EXPECT_EQ(chd.region, "PAL");
    DiscIdentity bad = identify(dir.write("bad.chd", {'n', 'o'}));
    EXPECT_EQ(bad.error, "Could not open or decode the CHD disc image \"" + dir.file("bad.chd") +
                             "\" (damaged or cut short): cannot open the CHD image \"" + dir.file("bad.chd") +
                             "\": not a CHD file (no \"MComprHD\" signature).");
}

TEST(DiscIdentity, MissingImagesExplainThemselves)
{
    TempDir dir;
    dir.write("lost.cue", {'F', 'I', 'L', 'E', ' ', 'g', 'o', 'n', 'e', '.', 'b',
                           'i', 'n', ' ', 'B', 'I', 'N', 'A', 'R', 'Y', '\n'});
    DiscIdentity cue = identify(dir.file("lost.cue"));
    EXPECT_FALSE(cue.toc_ok);
    EXPECT_FALSE(cue.ok);
    EXPECT_EQ(cue.error, "The cue sheet \"lost.cue\" references files that are not next to it: \"gone.bin\".");
    EXPECT_FALSE(cue.netplay_ok);  // neither the TOC nor the data file could be opened

    DiscIdentity none = identify(dir.file("absent.iso"));
    EXPECT_EQ(none.error,
              "Could not open the disc image or its CUE-referenced BIN file \"" + dir.file("absent.iso") + "\".");
    // A disc that could not be opened gets an empty fingerprint, not the hash of an empty TOC.
    EXPECT_TRUE(none.toc_fingerprint.empty());

    // Only the TOC pass fails (an empty file opens as a stream): netplay stays true without an expectation.
    DiscIdentity empty = identify(dir.write("empty.iso", {}));
    EXPECT_FALSE(empty.toc_ok);
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.netplay_ok);
    NetplayDiscExpect expect;
    // An expectation with nothing filled in is enough to turn the failed TOC pass into a netplay
    // refusal.
    EXPECT_FALSE(identify(dir.file("empty.iso"), "", &expect).netplay_ok);
}

// What a player meets most: each problem's message says what is wrong and names the file.
TEST(DiscIdentity, EachDiscProblemNamesItsCauseAndItsFile)
{
    TempDir dir;
    dir.write("lost.cue", {'F', 'I', 'L', 'E', ' ', 'g', 'o', 'n', 'e', '.', 'b',
                           'i', 'n', ' ', 'B', 'I', 'N', 'A', 'R', 'Y', '\n'});
    ChdWriteOptions options;
    options.codecs = {kChdCodecCdZlib};
    std::vector<unsigned char> chd;
    ASSERT_TRUE(platform_read_file(write_fixture_chd(dir.file("whole.chd"), options, nullptr).c_str(), &chd));
    // A third of the file keeps the signature at its start, so the message has to speak of damage
    // and not of an unknown format.
    chd.resize(chd.size() / 3);
    dir.write("cut.chd", chd);
    // The declared pregap of 2147483000 is only 648 short of 2^31, close to the limit of a signed
    // 32-bit sum, and far more than the track's 100 frames.
    ASSERT_TRUE(chd_write(dir.file("lie.chd"), disc_fixture::chd_frames(),
                          {{1, "MODE2_RAW", 200}, {2, "AUDIO", 100, 2147483000, "MODE2"}}, {}));
    std::filesystem::create_directories(dir.file("folder.cue"));
    dir.write("empty.bin", {});
    // Both cause and named must appear in the error. For lost.cue the name wanted is that of the
    // missing BIN, not of the sheet.
    struct Case {
        std::string path, cause, named;
    } cases[] = {
        {dir.file("lost.cue"), "references files that are not next to it", "gone.bin"},
        {dir.file("cut.chd"), "(damaged or cut short)", dir.file("cut.chd")},
        {dir.file("lie.chd"), "has track 2 with PREGAP:2147483000", dir.file("lie.chd")},
        {dir.file("folder.cue"), "not a regular file (a folder)", "folder.cue"},
        {dir.file("empty.bin"), " is empty.", dir.file("empty.bin")},
    };
    for (const Case& c : cases) {
        const DiscIdentity id = identify(c.path);
        EXPECT_FALSE(id.has_iso9660) << c.path;
        EXPECT_NE(id.error.find(c.cause), std::string::npos) << c.path << ": " << id.error;
        EXPECT_NE(id.error.find(c.named), std::string::npos) << id.error;
    }
}

TEST(DiscIdentity, NetplayExpectationChecksInOrder)
{
    TempDir dir;
    const std::string cue = fx::write_cue_bin(dir);
    const std::string iso = fx::write_iso(dir);
    const DiscIdentity full = identify(cue);
    struct Case {
        std::string path;
        NetplayDiscExpect expect;
        std::string message;
    };
    // Each expectation sets a single requirement and leaves the rest at their defaults, so a
    // refusal can be traced to one check.
    NetplayDiscExpect need_cue;
    need_cue.require_cue = true;
    NetplayDiscExpect tracks;
    tracks.required_tracks = 3;
    NetplayDiscExpect leadout;
    leadout.has_required_leadout = true;
    leadout.required_leadout_lba = 600;
    NetplayDiscExpect fp;
    fp.required_disc_fp = full.toc_fingerprint;
    NetplayDiscExpect wrong_fp;
    wrong_fp.required_disc_fp = std::string(64, '0');
    const Case cases[] = {
        {cue, need_cue, ""},
        {iso, need_cue, "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
        {cue, tracks, ""},
        {iso, tracks, "Disc has 1 track(s); netplay requires 3 (use the supported multi-track .cue dump)."},
        {cue, leadout, "Disc lead-out LBA 570 != required 600."},
        {cue, fp, ""},
        {iso, fp, "Disc TOC fingerprint does not match this build's required dump."},
        {cue, wrong_fp, "Disc TOC fingerprint does not match this build's required dump."},
    };
    for (const Case& c : cases) {
        DiscIdentity id = identify(c.path, "", &c.expect);
        EXPECT_EQ(id.netplay_ok, c.message.empty()) << c.path << " " << c.message;
        EXPECT_EQ(id.netplay_message, c.message);
    }
}

TEST(DiscIdentity, FingerprintOfAOneTrackDisc)
{
    TempDir dir;
    std::vector<u8> iso = fx::iso_user_data();
    // Sets the length to 1000 sectors of 2048 bytes, which must come back as leadout=1000.
    iso.resize(1000 * 2048);
    DiscIdentity id = identify(dir.write("big.iso", iso));
    EXPECT_EQ(id.toc_fingerprint, sha256_hex("kivrel-toc-v1\ntracks=1\nleadout=1000\nt=1,a=0,start=0,pregap=0\n"));
}

// A disc path that names a FIFO, a device or a folder is refused with what it is; no stream is opened on
// it, so nothing waits for a writer (the child's alarm would end such a wait as a failure).
TEST(DiscIdentity, PathsThatAreNotRegularFilesAreNamedForWhatTheyAre)
{
    TempDir dir;
    const std::string fifo = dir.file("disc.bin");
    // Nobody opens the write end, so an ordinary blocking open for reading would never return.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string cue_fifo = dir.file("sheet.cue");
    ASSERT_EQ(mkfifo(cue_fifo.c_str(), 0600), 0);
    const std::string chd_fifo = dir.file("disc.chd");
    ASSERT_EQ(mkfifo(chd_fifo.c_str(), 0600), 0);
    struct Case {
        std::string path, kind;
    } cases[] = {{fifo, "a FIFO"}, {dir.path(), "a folder"}, {"/dev/null", "a device"}};
    for (const Case& c : cases) {
        ChildResult r = run_in_child([&] {
            alarm(10);
            KivrelV4::DiscIdentity id = KivrelV4::identify_disc(c.path, "", 0, false, false, nullptr);
            PS1::ISOReader reader;
            const bool opened = reader.Open(c.path);
            // Output is the two flags, the error from identify_disc and the reader's error, parted
            // by bars; the checks below rely on that order.
            std::printf("%d%d|%s|%s", id.ok, opened, id.error.c_str(), reader.GetLastError().c_str());
            return 0;
        });
        EXPECT_EQ(r.exit_code, 0) << c.path << ": the open waited";
        EXPECT_EQ(r.out.rfind(
                      "00|The disc image \"" + c.path + "\" cannot be read: not a regular file (" + c.kind + ").|", 0),
                  0u)
            << r.out;
        // The reader words a folder differently from identify_disc and shares the wording for the
        // other kinds.
        const std::string reader_says =
            c.kind == "a folder" ? "is a folder, not a disc image" : "not a regular file (" + c.kind + ")";
        // The search starts at the last bar, because the first message also contains the kind and
        // would satisfy it for a FIFO or a device.
        EXPECT_NE(r.out.find(reader_says, r.out.rfind('|')), std::string::npos) << r.out;
    }
    ChildResult sheets = run_in_child([&] {
        alarm(10);
        ChdFile* chd = nullptr;
        std::string error;
        const bool chd_opened = chd_open(chd_fifo.c_str(), 1, nullptr, &chd, &error) == CHDERR_NONE;
        std::printf("%d%d|%s", KivrelV4::parse_cue_sheet(cue_fifo).ok, chd_opened, error.c_str());
        return 0;
    });
    EXPECT_EQ(sheets.exit_code, 0) << "a FIFO sheet or CHD was waited on";
    EXPECT_EQ(sheets.out, "00|cannot open \"" + chd_fifo + "\": not a regular file (a FIFO)");
}

}  // namespace KV_TEST_FILE
