// The test discs that the build writes (cmake/KvGameDisc.cmake): their user data are the tests' own
// listed ISO of the same tree, sector for sector, every raw sector is the fixture's Mode 2 Form 1 sector
// around them but an XA file's, which is its host file's Form 2 sector behind the header, and the disc
// reader opens the CUE sheet and reads the files back.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "disc/iso_reader.h"
#include "support/disc_fixture.h"

namespace KV_TEST_FILE {

namespace {

std::vector<u8> file_bytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::vector<u8> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<u8> system_cnf(const std::string& boot)
{
    return bytes_of("BOOT = cdrom:\\" + boot + ";1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFF00\r\n");
}

// The FILES of a kv_game_disc call, DISC_PATH=HOST_PATH entries joined by '|'.
void add_files(disc_fixture::ListedTree& tree, const std::string& files)
{
    std::stringstream list(files);
    for (std::string entry; std::getline(list, entry, '|');) {
        const size_t eq = entry.find('=');
        tree.files.push_back({entry.substr(0, eq), file_bytes(entry.substr(eq + 1))});
    }
}

// The XA_FILES of a kv_game_disc call: each host file's raw sectors (2,336 bytes after the header),
// and in the tree the 2,048 bytes a reader of user data finds in each, after the subheader.
void add_xa_files(disc_fixture::ListedTree& tree, std::vector<std::pair<std::string, std::vector<u8>>>& raw,
                  const std::string& files)
{
    std::stringstream list(files);
    for (std::string entry; std::getline(list, entry, '|');) {
        if (entry.empty())
            continue;
        const size_t eq = entry.find('=');
        const std::vector<u8> bytes = file_bytes(entry.substr(eq + 1));
        std::vector<u8> user;
        for (size_t at = 0; at + 2336 <= bytes.size(); at += 2336)
            user.insert(user.end(), bytes.begin() + at + 8, bytes.begin() + at + 8 + 2048);
        tree.files.push_back({entry.substr(0, eq), user});
        raw.push_back({entry.substr(0, eq), bytes});
    }
}

struct BuiltDisc {
    const char* name;
    const char* cue;
    const char* bin;
    disc_fixture::ListedTree tree;
    std::vector<std::pair<std::string, std::vector<u8>>> xa;  // disc path, raw sectors
};

// The tree of each disc as its kv_game_disc call gives it: SYSTEM.CNF and the EXE first, then the
// FILES in their order (the test disc's entry tables among them).
std::vector<BuiltDisc> built_discs()
{
    disc_fixture::ListedTree game;
    game.files = {{"SYSTEM.CNF", system_cnf("SCES_904.18")}, {"SCES_904.18", file_bytes(KV_BOOT_PROGRAM_EXE)}};
    add_files(game, KV_TEST_DISC_FILES);
    std::vector<std::pair<std::string, std::vector<u8>>> xa;
    add_xa_files(game, xa, KV_TEST_DISC_XA_FILES);
    disc_fixture::ListedTree data;
    data.files = {{"SYSTEM.CNF", system_cnf("BOOT.EXE")}, {"BOOT.EXE", file_bytes(KV_BOOT_EXE)}};
    data.directories = {"DATA", "DATA/SUB"};
    add_files(data, KV_DATA_DISC_FILES);
    return {{"kelvarion_disc", KV_TEST_DISC_CUE, KV_TEST_DISC_BIN, game, xa},
            {"data_disc", KV_DATA_DISC_CUE, KV_DATA_DISC_BIN, data, {}}};
}

// The file at a disc path of any depth, through the reader's listings.
std::vector<u8> read_through_listings(PS1::ISOReader& r, const std::string& path)
{
    auto [lba, size] = r.GetRootDirectory();
    std::string rest = path;
    for (size_t slash; (slash = rest.find('/')) != std::string::npos; rest = rest.substr(slash + 1)) {
        bool found = false;
        for (const PS1::ISOFileEntry& e : r.ListFilesByLBA(lba, size))
            if (e.is_directory && e.name == rest.substr(0, slash)) {
                lba = e.lba, size = e.size, found = true;
                break;
            }
        if (!found)
            return {};
    }
    for (const PS1::ISOFileEntry& e : r.ListFilesByLBA(lba, size))
        if (!e.is_directory && e.name == rest) {
            std::vector<u8> bytes(e.size);
            for (u32 i = 0; i * 2048 < e.size; i++) {
                u8 sector[2048];
                if (!r.ReadSector(e.lba + i, sector))
                    return {};
                std::copy(sector, sector + std::min<u32>(2048, e.size - i * 2048), bytes.begin() + i * 2048);
            }
            return bytes;
        }
    return {};
}

}  // namespace

TEST(GameDisc, UserDataAndRawSectorsAreTheListedIsoOfTheSameTree)
{
    for (const BuiltDisc& d : built_discs()) {
        SCOPED_TRACE(d.name);
        ASSERT_FALSE(d.tree.files[1].second.empty()) << "the EXE was built";
        const std::vector<u8> iso = disc_fixture::build_listed_iso(d.tree);
        const std::vector<u8> bin = file_bytes(d.bin);
        ASSERT_EQ(bin.size() % 2352, 0u);
        ASSERT_EQ(bin.size() / 2352, iso.size() / 2048) << "one raw sector for every cooked one";
        std::map<u32, const u8*> xa;  // lba -> the host file's raw sector
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(d.cue)) << r.GetLastError();
        for (const auto& [path, raw] : d.xa) {
            PS1::ISOFileEntry e;
            ASSERT_TRUE(r.FindFile(path, &e)) << path;
            ASSERT_EQ(e.size, raw.size() / 2336 * 2048) << "the record counts 2,048 bytes a sector";
            for (u32 n = 0; n < raw.size() / 2336; n++)
                xa[e.lba + n] = raw.data() + 2336 * n;
        }
        for (u32 lba = 0; lba < iso.size() / 2048; lba++) {
            const u8* user = iso.data() + lba * 2048;
            ASSERT_TRUE(std::equal(user, user + 2048, bin.begin() + lba * 2352 + 24)) << "user data of LBA " << lba;
            if (xa.count(lba)) {
                const u8* body = xa[lba];
                ASSERT_EQ(bin[lba * 2352 + 15], 2u) << "mode 2, LBA " << lba;
                ASSERT_TRUE(std::equal(body, body + 2332, bin.begin() + lba * 2352 + 16)) << "XA sector " << lba;
                continue;
            }
            const std::vector<u8> raw = disc_fixture::make_raw_sector(lba, user, 2);
            ASSERT_TRUE(std::equal(raw.begin(), raw.end(), bin.begin() + lba * 2352)) << "raw sector " << lba;
        }
    }
}

TEST(GameDisc, TheCueOpensThroughTheDiscReaderAndEveryFileReadsBack)
{
    for (const BuiltDisc& d : built_discs()) {
        SCOPED_TRACE(d.name);
        EXPECT_EQ(file_bytes(d.cue), bytes_of(std::string("FILE \"") + d.name +
                                              ".bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"))
            << "the sheet names its BIN by the file name alone";
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(d.cue)) << r.GetLastError();
        ASSERT_EQ(r.TrackCount(), 1u);
        EXPECT_FALSE(r.TrackIsAudio(1));
        EXPECT_EQ(u64{r.GetSectorCount()} * 2352, file_bytes(d.bin).size());

        std::vector<u8> cnf(4096);
        cnf.resize(r.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size()));
        EXPECT_EQ(cnf, d.tree.files[0].second);
        const std::vector<u8>& exe = d.tree.files[1].second;
        std::vector<u8> read(exe.size() + 2048);
        read.resize(r.ReadFile(d.tree.files[1].first, read.data(), read.size()));
        EXPECT_EQ(read, exe);
        for (const auto& [path, bytes] : d.tree.files)
            EXPECT_EQ(read_through_listings(r, path), bytes) << path;
    }
}

}  // namespace KV_TEST_FILE
