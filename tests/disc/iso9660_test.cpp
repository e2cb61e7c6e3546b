#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disc/iso_reader.h"
#include "support/disc_fixture.h"
#include "support/temp_dir.h"

namespace fx = disc_fixture;

namespace {

std::vector<std::string> names(const std::vector<PS1::ISOFileEntry>& entries)
{
    std::vector<std::string> n;
    for (const PS1::ISOFileEntry& e : entries)
        n.push_back(e.name);
    return n;
}

// The fixture ISO with `patch` applied to its bytes.
std::string patched_iso(const TempDir& dir, void (*patch)(std::vector<u8>&))
{
    std::vector<u8> iso = fx::iso_user_data();
    patch(iso);
    return dir.write("patched.iso", iso);
}

// Offset in the ISO of the root's record for DATA (the third record of the root's first sector).
size_t data_record_offset() { return fx::kRootLba * 2048 + 34 + 34; }

}  // namespace

TEST(Iso9660, RootListingFollowsRecordsIntoTheNextSector)
{
    TempDir dir;
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(fx::write_iso(dir)));
    // SYSTEM.CNF sits in the root's second sector, after the first sector's zero padding.
    EXPECT_EQ(names(r.ListFiles("")), (std::vector<std::string>{"DATA", "SLUS_123.45", "SYSTEM.CNF"}));
    std::vector<PS1::ISOFileEntry> data = r.ListFiles("data");
    ASSERT_EQ(names(data), (std::vector<std::string>{"LEVEL1.BIN", "SUB"}));
    EXPECT_EQ(data[0].lba, fx::kLevel1Lba);
    EXPECT_EQ(data[0].size, fx::kLevel1Bytes);
    EXPECT_FALSE(data[0].is_directory);
    EXPECT_TRUE(data[1].is_directory);
    EXPECT_EQ(names(r.ListFilesByLBA(fx::kSubDirLba, 2048)), (std::vector<std::string>{"DEEP.TXT"}));
    EXPECT_TRUE(r.ListFiles("NOPE").empty());
}

TEST(Iso9660, FindFileMatchesBareNamesOneLevelDeep)
{
    TempDir dir;
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(fx::write_iso(dir)));
    struct Case {
        const char* path;
        bool found;
    };
    const Case cases[] = {
        {"system.cnf", true},      {"SYSTEM.CNF;1", false},    {"\\SYSTEM.CNF", true},       {"/SYSTEM.CNF", true},
        {"DATA/LEVEL1.BIN", true}, {"data\\level1.bin", true}, {"DATA/SUB/DEEP.TXT", false}, {"DATA", true},
        {"MISSING.BIN", false}};
    for (const Case& c : cases) {
        PS1::ISOFileEntry e;
        EXPECT_EQ(r.FindFile(c.path, &e), c.found) << c.path;
    }
    PS1::ISOFileEntry e;
    ASSERT_TRUE(r.FindFile("DATA/LEVEL1.BIN", &e));
    EXPECT_EQ(e.name, "LEVEL1.BIN");
    EXPECT_EQ(r.GetFileSize("SYSTEM.CNF"), std::strlen(fx::kSystemCnf));
    EXPECT_EQ(r.GetFileSize("nothing"), 0u);
}

TEST(Iso9660, ReadFileStopsAtTheLimitOrTheFirstFailedSector)
{
    TempDir dir;
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(fx::write_iso(dir)));
    std::vector<u8> buf(20000, 0xEE);
    EXPECT_EQ(r.ReadFile("DATA/LEVEL1.BIN", buf.data(), 4096), 4096u);
    EXPECT_EQ(buf[4096], 0xEE);
    EXPECT_EQ(r.ReadFile("DATA/LEVEL1.BIN", buf.data(), buf.size()), fx::kLevel1Bytes);
    const std::vector<u8> want = fx::file_bytes("DATA/LEVEL1.BIN");
    EXPECT_EQ(std::vector<u8>(buf.begin(), buf.begin() + fx::kLevel1Bytes), want);
    EXPECT_EQ(r.ReadFile("DATA/LEVEL1.BIN", nullptr, 100), 0u);

    // An image that ends after the file's first sector.
    std::vector<u8> iso = fx::iso_user_data();
    iso.resize((fx::kLevel1Lba + 1) * 2048);
    PS1::ISOReader cut;
    ASSERT_TRUE(cut.Open(dir.write("cut.iso", iso)));
    EXPECT_EQ(cut.ReadFile("DATA/LEVEL1.BIN", buf.data(), buf.size()), 2048u);
}

TEST(Iso9660, RecordsThatDoNotFitTheirLengthAreSkipped)
{
    TempDir dir;
    PS1::ISOReader r;
    // DATA's identifier length claims more bytes than its record holds.
    ASSERT_TRUE(r.Open(patched_iso(dir, [](std::vector<u8>& iso) { iso[data_record_offset() + 32] = 200; })));
    EXPECT_EQ(names(r.ListFiles("")), (std::vector<std::string>{"SLUS_123.45", "SYSTEM.CNF"}));

    // A record running past the end of the extent ends the walk with what was found before it.
    PS1::ISOReader tail;
    ASSERT_TRUE(tail.Open(patched_iso(dir, [](std::vector<u8>& iso) {
        std::vector<u8> rec = fx::dir_record("LAST.BIN;1", 60, 10, false);
        rec[0] = 250;
        std::memcpy(iso.data() + (fx::kRootLba + 1) * 2048 + 2000, rec.data(), 40);
    })));
    EXPECT_EQ(names(tail.ListFiles("")), (std::vector<std::string>{"DATA", "SLUS_123.45", "SYSTEM.CNF"}));

    // The root's second sector filled to its last byte, which claims a one-byte record: nothing of that
    // record beyond its length byte lies inside the extent, so nothing of it is read.
    PS1::ISOReader full;
    ASSERT_TRUE(full.Open(patched_iso(dir, [](std::vector<u8>& iso) {
        const size_t sector = (fx::kRootLba + 1) * 2048;
        size_t o = fx::dir_record("SYSTEM.CNF;1", 0, 0, false).size();
        while (o < 2047) {
            const size_t len = std::min<size_t>(200, 2047 - o);
            std::memset(iso.data() + sector + o, 0, len);
            iso[sector + o] = static_cast<u8>(len);  // a record without an identifier: skipped
            o += len;
        }
        iso[sector + 2047] = 1;
    })));
    EXPECT_EQ(names(full.ListFiles("")), (std::vector<std::string>{"DATA", "SLUS_123.45", "SYSTEM.CNF"}));

    PS1::ISOFileEntry e;
    const u8 short_record[33] = {32};
    EXPECT_FALSE(r.ParseDirectoryRecord(short_record, &e));
}

TEST(Iso9660, LoopingOrForgedDirectoriesEndWithoutHangingOrAllocating)
{
    TempDir dir;
    PS1::ISOReader loop;
    // DATA points back at the root.
    ASSERT_TRUE(loop.Open(patched_iso(dir, [](std::vector<u8>& iso) {
        std::vector<u8> rec = fx::dir_record("DATA", fx::kRootLba, fx::kRootBytes, true);
        std::memcpy(iso.data() + data_record_offset(), rec.data(), rec.size());
    })));
    EXPECT_EQ(names(loop.ListFiles("DATA")), (std::vector<std::string>{"DATA", "SLUS_123.45", "SYSTEM.CNF"}));
    PS1::ISOFileEntry e;
    EXPECT_FALSE(loop.FindFile("DATA/DATA/SYSTEM.CNF", &e));
    EXPECT_TRUE(loop.FindFile("DATA/SYSTEM.CNF", &e));

    // A directory claiming 4 GiB, or lying past the end of the disc, is refused before it is read.
    PS1::ISOReader huge;
    ASSERT_TRUE(huge.Open(patched_iso(dir, [](std::vector<u8>& iso) {
        std::vector<u8> rec = fx::dir_record("DATA", fx::kDataDirLba, 0xFFFFFFFFu, true);
        std::memcpy(iso.data() + data_record_offset(), rec.data(), rec.size());
    })));
    EXPECT_TRUE(huge.ListFiles("DATA").empty());
    EXPECT_NE(huge.GetLastError().find("does not fit"), std::string::npos);
    EXPECT_TRUE(huge.ListFilesByLBA(fx::kDataSectors - 1, 3 * 2048).empty());
    EXPECT_TRUE(huge.ListFilesByLBA(0xFFFFFFF0u, 2048).empty());
    // The path walk of plug-ins' reads refuses it too, having read only the descriptor and the root's
    // sector that names it.
    struct Counted {
        PS1::ISOReader* reader;
        int reads = 0;
    } counted{&huge};
    auto read = [](void* context, u32 lba, u8* out) {
        auto* c = static_cast<Counted*>(context);
        c->reads++;
        return c->reader->ReadSector(lba, out);
    };
    EXPECT_FALSE(PS1::iso_find_path(read, &counted, "DATA/LEVEL1.BIN", &e));
    EXPECT_EQ(counted.reads, 2);
}

TEST(Iso9660, AnImageWithoutAVolumeDescriptorHasNoFiles)
{
    TempDir dir;
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(dir.write("blank.iso", std::vector<u8>(40 * 2048))));
    EXPECT_TRUE(r.GetVolumeID().empty());
    EXPECT_EQ(r.GetRootDirectory(), (std::pair<u32, u32>{0, 0}));
    EXPECT_TRUE(r.ListFiles("").empty());
}
