// Files of the effective disc as plug-ins and the resident disc pack read them: the ISO-9660 lookup
// (letter case, the ";1" suffix, separators), the three readers' answers and sizes, the heartbeat of a
// long read, and the plan's disc changes on what they read.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mods/effective_disc.h"
#include "mods/mod_runtime.h"
#include "psx_mod_plugin.h"
#include "support/disc_fixture.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

using namespace KivrelV4;

// Builds a small ISO image for each test, points the mod runtime at it by hand and checks what the
// file readers give back. The image builder records where it put the files, so a test compares a
// reader's LBA and size with that record and the bytes with the generator that filled the file.
// Runtime state and progress hook are global, so set-up and tear-down both reset them, and a test
// changes the disc path, plan or flags directly between reads. A newly added write is followed by
// building the disc index before the next read.
int s_heartbeats = 0;
void heartbeat() { s_heartbeats++; }

// Byte i is (seed + 7 * i) modulo 256, so a test recomputes a file's content instead of keeping a
// copy: pattern(6, 3)[5] is 3 + 35 = 38.
std::vector<u8> pattern(size_t n, u8 seed)
{
    std::vector<u8> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<u8>(seed + i * 7);
    return v;
}

class DiscFiles : public testing::Test {
protected:
    TempDir dir;
    std::map<std::string, disc_fixture::ListedPlace> places;
    void SetUp() override
    {
        disc_fixture::ListedTree tree;
        tree.directories = {"DATA"};
        tree.files = {{"SYSTEM.CNF", pattern(100, 1)},
                      {"README.", pattern(10, 2)},
                      {"DATA/X", pattern(3000, 3)},
                      {"DATA/BIG.BIN", pattern(5u << 20, 4)}};
        mod_runtime_initialize({}, "", 0, {}, nullptr);  // nothing an earlier test left (a derived disc)
        RuntimeMods& m = mod_runtime_state();
        // The state is filled in after the reset above, so the reset cannot undo it; the same call
        // also fills places.
        m.disc_path = dir.write("files.iso", disc_fixture::build_listed_iso(tree, &places));
        m.plan = ModResolution{};
        m.ready = true;
        g_progress_hook = nullptr;
        s_heartbeats = 0;
    }
    void TearDown() override
    {
        g_progress_hook = nullptr;
        mod_runtime_initialize({}, "", 0, {}, nullptr);
    }
    // Folds result and message into one string: empty means the read succeeded, so a test can
    // compare the whole outcome at once.
    std::string sectors_error(const std::string& path)
    {
        std::vector<u8> bytes;
        u32 lba = 0, size = 0;
        std::string error;
        return mod_runtime_read_disc_file_sectors(path, 0, &bytes, &lba, &size, &error) ? "" : error;
    }
};

TEST_F(DiscFiles, PathsAreFoundWhateverTheirCaseAndSeparators)
{
    struct Case {
        const char* path;
        const char* file;  // "" for none
    } cases[] = {
        {"system.cnf", "SYSTEM.CNF"}, {"README.", "README."}, {"README", ""},
        {"DATA/X", "DATA/X"},         {"DATA//X", "DATA/X"},  {"\\DATA\\X", "DATA/X"},
        {"data/x", "DATA/X"},         {"DATA/Y", ""},         {"SYSTEM.CNF/X", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        u32 lba = 0, size = 0;
        // The trailing dot of "README." is part of the name, while doubled or leading separators
        // are skipped. "SYSTEM.CNF/X" fails because a file cannot be walked into as a directory.
        const int found = psx_mod_disc_file_extent(c.path, &lba, &size);
        EXPECT_EQ(found, c.file[0] ? 1 : 0);
        if (c.file[0]) {
            EXPECT_EQ(lba, places.at(c.file).lba);
            EXPECT_EQ(size, places.at(c.file).size);
        }
    }
}

TEST_F(DiscFiles, ADirectoryOrAMissingDiscIsNoFile)
{
    // Both start at 1 so that the zero expected below proves the failed lookup wrote it.
    u32 lba = 1, size = 1;
    EXPECT_EQ(psx_mod_disc_file_extent("DATA", &lba, &size), 0);
    EXPECT_EQ(lba, 0u);
    EXPECT_EQ(psx_mod_read_disc_file("DATA", nullptr, 0, &size), 0);
    EXPECT_EQ(sectors_error("DATA"), "DATA: not found on the disc");
    EXPECT_EQ(sectors_error(""), ": not found on the disc");
    // The path is changed after a good set-up: a path that does not open and an empty path must
    // give different messages.
    mod_runtime_state().disc_path = dir.file("nothing.iso");
    EXPECT_EQ(sectors_error("DATA/X"), "DATA/X: cannot open disc");
    mod_runtime_state().disc_path.clear();
    EXPECT_EQ(sectors_error("DATA/X"), "DATA/X: no disc mounted");
}

TEST_F(DiscFiles, ReadsGiveWholeSectorsOrExactlyTheFile)
{
    std::vector<u8> bytes;
    u32 lba = 0, size = 0;
    // 3000 bytes need two sectors of 2048, hence 4096 bytes in the vector, while size still
    // reports the file's own 3000. The 0 lets this file through, unlike the limit of 2999 below.
    ASSERT_TRUE(mod_runtime_read_disc_file_sectors("DATA/X", 0, &bytes, &lba, &size, nullptr));
    EXPECT_EQ(bytes.size(), 4096u);
    EXPECT_EQ(size, 3000u);
    EXPECT_EQ(lba, places.at("DATA/X").lba);
    EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.begin() + 3000), pattern(3000, 3));
    std::string error;
    // One byte under the file's size is enough to refuse it, and the vector, still holding 4096
    // bytes from the read above, must come back empty.
    EXPECT_FALSE(mod_runtime_read_disc_file_sectors("DATA/X", 2999, &bytes, &lba, &size, &error));
    EXPECT_EQ(error, "DATA/X: unsupported size 3000");
    EXPECT_TRUE(bytes.empty());

    EXPECT_EQ(psx_mod_read_disc_file("DATA/X", nullptr, 0, &size), 1) << "a null buffer asks for the size";
    EXPECT_EQ(size, 3000u);
    // A null buffer counts as a size query only together with a capacity of 0.
    EXPECT_EQ(psx_mod_read_disc_file("DATA/X", nullptr, 10, &size), 0);
    std::vector<u8> small(1000, 0xAA);
    EXPECT_EQ(psx_mod_read_disc_file("DATA/X", small.data(), 1000, &size), 0);
    EXPECT_EQ(small, std::vector<u8>(1000, 0xAA)) << "too small a buffer reads nothing";
    // One byte more than the capacity passed in, so that exact[3000] shows a write beyond the
    // file.
    std::vector<u8> exact(3001, 0xAA);
    ASSERT_EQ(psx_mod_read_disc_file("DATA/X", exact.data(), 3000, &size), 1);
    EXPECT_EQ(std::vector<u8>(exact.begin(), exact.begin() + 3000), pattern(3000, 3));
    EXPECT_EQ(exact[3000], 0xAA) << "nothing past the file";
}

TEST_F(DiscFiles, ALongReadBeatsEveryTwoMebibytesAndAtTheEnd)
{
    g_progress_hook = heartbeat;
    std::vector<u8> big(5u << 20);
    u32 size = 0;
    ASSERT_EQ(psx_mod_read_disc_file("DATA/BIG.BIN", big.data(), static_cast<u32>(big.size()), &size), 1);
    // The count is exact, so moving or adding a call of the hook in the reader changes it.
    EXPECT_EQ(s_heartbeats, 4);
    EXPECT_EQ(big, pattern(5u << 20, 4));
}

TEST_F(DiscFiles, ReadsArePatchedEvenWithTheDrivesPatchingOff)
{
    const disc_fixture::ListedPlace x = places.at("DATA/X");
    ModResolution::Write w;
    w.target = ModPatchTarget::disc_user;
    // A user-data address counts 2048 bytes a sector from LBA 0, so this is byte 5 of the file;
    // the cast makes the product 64-bit.
    w.address = static_cast<u64>(x.lba) * 2048 + 5;
    w.expected = {pattern(6, 3)[5]};
    w.bytes = {0x99};
    mod_runtime_state().plan.writes.push_back(w);
    build_disc_index();
    mod_runtime_state().disc_patches_enabled = false;
    std::vector<u8> bytes(3000);
    u32 size = 0;
    ASSERT_EQ(psx_mod_read_disc_file("DATA/X", bytes.data(), 3000, &size), 1);
    EXPECT_EQ(bytes[5], 0x99);

    // A guard failure ends every effective-disc read.
    mod_runtime_state().plan.writes[0].expected = {0x00};
    mod_runtime_state().plan.writes[0].bytes = {0x01};
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_read_disc_file("DATA/X", bytes.data(), 3000, &size), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("expected-byte guard failed"), std::string::npos);
    // No write touches this file and the buffer is large enough for its 100 bytes, so the 0 comes
    // from the guard failure before it.
    EXPECT_EQ(psx_mod_read_disc_file("SYSTEM.CNF", bytes.data(), 3000, &size), 0);
}

}  // namespace KV_TEST_FILE
