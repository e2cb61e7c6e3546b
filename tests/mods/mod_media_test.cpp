// Verified media: the declared size and digest are checked, the size before anything is read, and a
// failure leaves nothing behind. Cartridge images come out big-endian whatever their order; a disc
// image gives the user data of its data track, which must be exactly what the manifest declares.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mods/mod_media.h"
#include "mods/mod_versions.h"
#include "support/disc_fixture.h"
#include "support/temp_dir.h"

using namespace KivrelV4;

namespace KV_TEST_FILE {

// Every row but the missing paths and the directory uses the same 11-byte file, and each refusal
// must give its exact message, so the table also fixes which check speaks first: a declared size
// of 0 is turned down as invalid, while 12 is a plausible size that fails against the file.
TEST(ModMedia, OnlyTheDeclaredBytesAreAccepted)
{
    TempDir dir;
    const std::string file = dir.file("donor.bin");
    test_write_file(file, "donor bytes");
    const std::string digest = fingerprint_text(std::string("donor bytes"));
    struct Case {
        std::string path;
        const char* format;
        u64 size;
        std::string sha256;
        const char* message;  // null: accepted
    } cases[] = {
        {file, "file", 11, digest, nullptr},
        {file, "file", 0, digest, "invalid donor size or SHA-256"},
        {file, "file", 0x20000001, digest, "invalid donor size or SHA-256"},
        {file, "file", 11, "ABC", "invalid donor size or SHA-256"},
        {file, "file", 11, std::string(64, 'A'), "invalid donor size or SHA-256"},
        {file, "psx-disc", 11, digest, "cannot read donor volume sector"},
        {dir.file("missing.bin"), "psx-disc", 11, digest, "cannot open donor disc"},
        {file, "folder", 11, digest, "unsupported donor media format"},
        {file, "file", 12, digest, "donor file size does not match"},
        {dir.file("missing.bin"), "file", 11, digest, "donor file size does not match"},
        {dir.path(), "file", 11, digest, "donor file size does not match"},
        {file, "file", 11, std::string(64, 'a'), "donor SHA-256 does not match"},
    };
    for (const Case& c : cases) {
        // The pointer and the error text start out filled, so a failure that merely left `out`
        // alone would be caught by the null check below.
        std::shared_ptr<const std::vector<u8>> out = std::make_shared<std::vector<u8>>(1, 0);
        std::string error = "(left over)";
        const bool ok = load_mod_media(c.path, c.format, c.size, c.sha256, out, &error);
        EXPECT_EQ(ok, c.message == nullptr) << c.format << " " << c.size << " " << c.path;
        if (c.message) {
            EXPECT_EQ(error, c.message) << c.format << " " << c.size;
            EXPECT_EQ(out, nullptr) << "nothing is handed out on failure";
        } else {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(std::string(out->begin(), out->end()), "donor bytes");
        }
    }
}

// What load_mod_media answers: its message, or "" with the bytes in `out`.
std::string load(const std::string& path, const char* format, u64 size, const std::string& sha256,
                 std::vector<u8>* out = nullptr)
{
    // Starts null, so a refusal that set it would show up in the check below.
    std::shared_ptr<const std::vector<u8>> bytes;
    std::string error;
    if (!load_mod_media(path, format, size, sha256, bytes, &error)) {
        EXPECT_EQ(bytes, nullptr);
        // A failure without a message must not look like success, which is the empty string.
        return error.empty() ? "(no message)" : error;
    }
    // Written on success alone: after a refusal the caller's vector still holds what it held
    // before.
    if (out)
        *out = *bytes;
    return "";
}

TEST(ModMedia, CartridgeImagesComeOutBigEndianInEachOrder)
{
    TempDir dir;
    // Neighbouring bytes of the pattern differ by 31 (7, 38, 69, 100, ...), so a pair or word left
    // unswapped cannot compare equal by chance.
    std::vector<u8> big(4096);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<u8>(i * 31 + 7);
    const u8 head[4] = {0x80, 0x37, 0x12, 0x40};
    std::copy(head, head + 4, big.begin());
    std::vector<u8> swapped = big, little = big;
    // Swapping pairs turns the head 80 37 12 40 into 37 80 40 12.
    for (size_t i = 0; i < big.size(); i += 2)
        std::swap(swapped[i], swapped[i + 1]);
    // Reversing each group of four turns the head into 40 12 37 80.
    for (size_t i = 0; i < big.size(); i += 4) {
        std::swap(little[i], little[i + 3]);
        std::swap(little[i + 1], little[i + 2]);
    }
    // One digest, taken over the big-endian bytes, has to pass for all three files, so the check
    // must cover the converted image and not the bytes as stored.
    const std::string digest = fingerprint_text(big);
    for (const auto& [name, bytes] : {std::pair{"big.z64", big}, {"swapped.v64", swapped}, {"little.n64", little}}) {
        std::vector<u8> out;
        EXPECT_EQ(load(dir.write(name, bytes), "n64-rom", bytes.size(), digest, &out), "") << name;
        EXPECT_EQ(out, big) << name;
    }
    std::vector<u8> unknown = big;
    // The head becomes 12 37 12 40, which is none of the three orders. The digest no longer fits
    // either, but the byte order must be reported first.
    unknown[0] = 0x12;
    EXPECT_EQ(load(dir.write("unknown.bin", unknown), "n64-rom", 4096, digest), "unrecognized N64 ROM byte order");
    // The same 63-byte file fails in two ways: declared as 64 it does not match its size on disk,
    // declared as 63 it does match and is then refused as a cartridge image.
    const std::string short_rom = dir.write("short.z64", std::vector<u8>(big.begin(), big.begin() + 63));
    EXPECT_EQ(load(short_rom, "n64-rom", 64, digest), "donor file size does not match");
    EXPECT_EQ(load(short_rom, "n64-rom", 63, digest), "invalid N64 ROM size");
    // 66 bytes are long enough and even, but leave half a four-byte group at the end.
    EXPECT_EQ(load(dir.write("odd.z64", std::vector<u8>(big.begin(), big.begin() + 66)), "n64-rom", 66, digest),
              "invalid N64 ROM size");
    // Sixty-four zeros are a well-formed digest, so this gets past the argument check and fails in
    // the comparison.
    EXPECT_EQ(load(dir.write("big.z64", big), "n64-rom", 4096, std::string(64, '0')), "donor SHA-256 does not match");
}

TEST(ModMedia, ADiscGivesTheUserDataOfItsDataTrack)
{
    TempDir dir;
    const std::vector<u8> user = disc_fixture::iso_user_data();
    // 200 sectors of 2048 bytes; the loops and sizes below rely on this count.
    ASSERT_EQ(user.size(), 200u * 2048);
    const std::string digest = fingerprint_text(user);
    const std::string cue = disc_fixture::write_cue_bin(dir, "disc");
    std::vector<u8> out;
    EXPECT_EQ(load(cue, "psx-disc", user.size(), digest, &out), "") << "a Mode 2 track before audio tracks";
    EXPECT_EQ(out, user) << "the 2048 bytes after each subheader";
    EXPECT_EQ(load(disc_fixture::write_iso(dir, "cooked.iso"), "psx-disc", user.size(), digest, &out), "")
        << "a cooked image has no raw sectors";
    EXPECT_EQ(out, user);
    std::vector<u8> mode1;
    // Wraps each 2048-byte slice in a raw Mode 1 sector; sector 3, for example, takes its data
    // from offset 6144. The user data must come out the same as from the Mode 2 track.
    for (u32 lba = 0; lba < 200; ++lba) {
        const std::vector<u8> s = disc_fixture::make_raw_sector(lba, user.data() + lba * 2048, 1);
        mode1.insert(mode1.end(), s.begin(), s.end());
    }
    dir.write("mode1.bin", mode1);
    test_write_file(dir.file("mode1.cue"), "FILE \"mode1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    EXPECT_EQ(load(dir.file("mode1.cue"), "psx-disc", user.size(), digest, &out), "");
    EXPECT_EQ(out, user);

    EXPECT_EQ(load(cue, "psx-disc", user.size() + 2048, digest), "donor data-track size does not match")
        << "one sector too many";
    EXPECT_EQ(load(cue, "psx-disc", user.size(), std::string(64, 'f')), "donor SHA-256 does not match");
    std::string text = disc_fixture::cue_text("disc");
    const std::string mode2 = "TRACK 01 MODE2/2352";
    std::string audio = text;
    // If the fixture's cue text ever lost this track line, find would return npos and replace
    // would throw, so the test cannot go on with an unchanged cue.
    audio.replace(audio.find(mode2), mode2.size(), "TRACK 01 AUDIO");
    test_write_file(dir.file("audio.cue"), audio);
    EXPECT_EQ(load(dir.file("audio.cue"), "psx-disc", user.size(), digest), "donor data-track size does not match")
        << "track 1 is audio";
    std::string late = text;
    // 17 is the length of the replaced index text. Cue times are minutes, seconds and frames, so
    // 00:00:02 puts the start of the track two sectors in.
    late.replace(late.find("INDEX 01 00:00:00"), 17, "INDEX 00 00:00:00\n    INDEX 01 00:00:02");
    test_write_file(dir.file("late.cue"), late);
    EXPECT_EQ(load(dir.file("late.cue"), "psx-disc", user.size(), digest), "donor data-track size does not match")
        << "track 1 starts after sector 0";
    // The size is a valid 200 sectors, but a constant fill holds no volume descriptor. The digest
    // belongs to other data, yet the volume check has to answer first.
    std::vector<u8> noise(200 * 2048, 0x5A);
    EXPECT_EQ(load(dir.write("noise.iso", noise), "psx-disc", noise.size(), digest),
              "donor disc is not a 2048-byte ISO9660 volume");
}

}  // namespace KV_TEST_FILE
