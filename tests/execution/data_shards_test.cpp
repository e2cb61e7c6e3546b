// Data shards: a capture's read and write ranges, replay while the read bytes still match, the causes
// that poison a capture, the shard file and the damaged files that must be skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/bus.h"
#include "execution/data_shards.h"
#include "psx_memory_map.h"
#include "support/child_run.h"
#include "support/machine.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Each test plays the emulator's part around a guest function. psx_datashard_enter answers 0 when
// the body must run, and the test then makes the accesses itself and closes with
// psx_datashard_ret; it answers 1 when a stored shard has already supplied the result. Captures
// end up as files in the fixture's temporary folder, which the tests parse back, damage or build
// by hand. Direct stores into ram set up inputs between calls, while accesses through cpu are the
// ones a capture records.
constexpr u32 kFunction = 0x80012000;
constexpr u32 kReturn = 0x80013000;

class DataShards : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        ASSERT_TRUE(ds_init(dir.path().c_str(), "GAME"));
        ds_set_enabled(1);
        cpu.gpr[29] = 0x801FFF00;
        cpu.gpr[31] = kReturn;
        // Part of what a shard is matched on: the hand-built shards copy registers 4 to 7 from
        // here, so changing one after building a shard would stop its replay.
        cpu.gpr[4] = 7;
    }
    // The switch is global, so it is turned off again for whatever test runs next in this process.
    void TearDown() override { ds_set_enabled(0); }

    // The function under test: reads the word at 0x80010000, stores it plus one at 0x80010004.
    void run_function()
    {
        const u32 v = cpu.read32(0x80010000);
        cpu.write32(0x80010004, v + 1);
        cpu.gpr[2] = v;
        psx_datashard_ret(&cpu);
    }
    std::string stats()
    {
        char text[1024];
        ds_stats_json(text, sizeof text);
        return text;
    }
    // The iterator throws if the folder is missing and gives no fixed order, so callers index the
    // result only after asserting that it holds one file.
    std::vector<fs::path> files() const
    {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir.path() + "/GAME/datashards"))
            out.push_back(e.path());
        return out;
    }
    TempDir dir;
    CPUState cpu;
};

TEST_F(DataShards, AReadThenWriteFunctionIsReplayedWhileItsInputHolds)
{
    psx_store_le32(ram + 0x10000, 41);
    ASSERT_EQ(psx_datashard_enter(&cpu, kFunction), 0);
    run_function();
    ASSERT_EQ(files().size(), 1u);
    const std::vector<u8> bytes = [&] {
        std::string text = test_read_file(files()[0].string());
        return std::vector<u8>(text.begin(), text.end());
    }();
    DsShard shard;
    ASSERT_TRUE(ds_parse_file(bytes.data(), bytes.size(), &shard));
    ASSERT_EQ(shard.reads.size(), 1u);
    // Ranges hold offsets from the start of RAM, not guest addresses: 0x80010000 becomes 0x10000.
    EXPECT_EQ(shard.reads[0].offset, 0x10000u);
    EXPECT_EQ(shard.reads[0].length, 4u);
    ASSERT_EQ(shard.writes.size(), 1u);
    EXPECT_EQ(shard.writes[0].offset, 0x10004u);
    EXPECT_EQ(psx_load_le32(shard.write_bytes.data()), 42u);

    // Wipes both results of the first run, so the 42 in memory and the 41 in the register can come
    // only from the replay.
    psx_store_le32(ram + 0x10004, 0);
    cpu.gpr[2] = 0;
    EXPECT_EQ(psx_datashard_enter(&cpu, kFunction), 1) << "the same argument and the same input";
    EXPECT_EQ(cpu.next_pc, kReturn);
    EXPECT_EQ(psx_load_le32(ram + 0x10004), 42u);
    EXPECT_EQ(cpu.gpr[2], 41u) << "the exit registers come back";

    psx_store_le32(ram + 0x10000, 99);
    EXPECT_EQ(psx_datashard_enter(&cpu, kFunction), 0) << "the input changed";
    // The comma in the pattern ends the number; without it a count of 10 would match too.
    EXPECT_NE(stats().find("\"verify_fail\":1,"), std::string::npos) << stats();
    run_function();
    EXPECT_EQ(psx_load_le32(ram + 0x10004), 100u);
}

TEST_F(DataShards, BytesWrittenFirstAndPagesSideBySide)
{
    ASSERT_EQ(psx_datashard_enter(&cpu, kFunction + 0x100), 0);
    cpu.write32(0x80020FFC, 1);  // written before read: a write only
    (void)cpu.read32(0x80020FFC);
    (void)cpu.read32(0x80021FFC);  // read across a page boundary in two halves
    (void)cpu.read32(0x80022000);
    psx_datashard_ret(&cpu);
    ASSERT_EQ(files().size(), 1u);
    std::string text = test_read_file(files()[0].string());
    DsShard shard;
    ASSERT_TRUE(ds_parse_file(reinterpret_cast<const u8*>(text.data()), text.size(), &shard));
    // The word at 0x20FFC is missing here because the function had stored it before reading it, so
    // it is no input.
    ASSERT_EQ(shard.reads.size(), 1u);
    EXPECT_EQ(shard.reads[0].offset, 0x21FFCu);
    // 0x21FFC + 4 is 0x22000, where the second read starts, so two reads of 4 bytes join into one
    // of 8.
    EXPECT_EQ(shard.reads[0].length, 8u) << "one range across the page boundary";
    ASSERT_EQ(shard.writes.size(), 1u);
    EXPECT_EQ(shard.writes[0].offset, 0x20FFCu);
}

TEST_F(DataShards, DeviceAccessAndTheBudgetPoisonTheCapture)
{
    ASSERT_EQ(psx_datashard_enter(&cpu, kFunction + 0x200), 0);
    (void)cpu.read32(0x1F801070);  // I_STAT
    psx_datashard_ret(&cpu);
    EXPECT_NE(stats().find("\"captures_poisoned\":1,"), std::string::npos) << stats();
    EXPECT_NE(stats().find("\"poison_mmio\":1,"), std::string::npos);

    ASSERT_EQ(psx_datashard_enter(&cpu, kFunction + 0x300), 0);
    // Reports a read one byte over 4 MiB directly, which exceeds the budget without performing the
    // accesses.
    ds_note_read(0x80000000, 0x400001);
    psx_datashard_ret(&cpu);
    EXPECT_NE(stats().find("\"poison_budget\":1,"), std::string::npos) << stats();
    EXPECT_TRUE(files().empty()) << "a poisoned capture writes no file";
}

TEST_F(DataShards, DamagedShardFilesAreSkippedWhole)
{
    DsShard good = {};
    good.key = kFunction + 0x400;
    for (int i = 0; i < 4; i++)
        good.args[i] = cpu.gpr[4 + i];
    good.regs[0] = 0;
    good.reads = {{0x10000, 4}};
    good.read_bytes = {0, 0, 0, 0};
    good.writes = {{0x10004, 4}};
    good.write_bytes = {1, 2, 3, 4};
    good.cycles = 10;
    const std::vector<u8> file = ds_serialize(good);
    DsShard parsed;
    ASSERT_TRUE(ds_parse_file(file.data(), file.size(), &parsed));

    // One damage: the file is cut to size bytes, then the 32-bit word at byte offset at is
    // replaced by value. The store has no bounds check, so at + 4 must not exceed size.
    struct Case {
        const char* name;
        size_t at;
        u32 value;
        size_t size;
    };
    // The first read range lies at 124 (offset) and 128 (length), so a range takes 8 bytes and a
    // count of 0x20000000 needs 0x100000000 bytes, which is 0 in 32 bits. The last case stores the
    // correct magic again, leaving the length as its sole damage.
    const Case cases[] = {
        {"bad magic", 0, 0x31534450 ^ 1, file.size()},
        {"a read range past the tracked space", 124, 0x800400, file.size()},
        {"a range too long", 128, 0xFFFFFFFF, file.size()},
        {"read total not the ranges' sum", 24, 5, file.size()},
        {"a count that wraps the size", 16, 0x20000000, file.size()},
        {"cut short", 0, 0x31534450, file.size() - 1},
    };
    for (const Case& c : cases) {
        std::vector<u8> bad(file.begin(), file.begin() + static_cast<long>(c.size));
        psx_store_le32(bad.data() + c.at, c.value);
        EXPECT_FALSE(ds_parse_file(bad.data(), bad.size(), &parsed)) << c.name;
    }
    // From disk: the whole file replays; the same shard with a damaged range is skipped.
    std::vector<u8> damaged = file;
    psx_store_le32(damaged.data() + 124, 0x800400);
    // The word at 4 is the key. It is changed to agree with the file's name, so that the bad range
    // is what rules the shard out.
    psx_store_le32(damaged.data() + 4, 0x80012500);
    const std::string folder = dir.path() + "/GAME/datashards/";
    test_write_file(folder + "80012400_00000001.dss", std::string(file.begin(), file.end()));
    test_write_file(folder + "80012500_00000001.dss", std::string(damaged.begin(), damaged.end()));
    // Must equal the shard's read_bytes, or the good file would not replay either.
    psx_store_le32(ram + 0x10000, 0);
    EXPECT_EQ(psx_datashard_enter(&cpu, good.key), 1) << stats();
    EXPECT_EQ(psx_load_le32(ram + 0x10004), 0x04030201u);
    EXPECT_EQ(psx_datashard_enter(&cpu, 0x80012500), 0) << "nothing replays from a damaged file";
    // The refused replay opened a capture, which is closed here.
    psx_datashard_ret(&cpu);
    EXPECT_FALSE(ds_init(nullptr, "GAME"));
}

// A shard's name is all the folder listing tells; what stands under it is opened only when it is a
// regular file no larger than a capture can write, so a FIFO (which nothing ever writes to) never holds
// the emulation, and the good shard beside them still replays.
TEST_F(DataShards, OnlyRegularFilesOfAShardsSizeAreRead)
{
    DsShard good = {};
    good.key = kFunction + 0x600;
    for (int i = 0; i < 4; i++)
        good.args[i] = cpu.gpr[4 + i];
    good.reads = {{0x10000, 4}};
    good.read_bytes = {0, 0, 0, 0};
    good.writes = {{0x10004, 4}};
    good.write_bytes = {5, 6, 7, 8};
    const std::vector<u8> file = ds_serialize(good);
    const std::string folder = dir.path() + "/GAME/datashards/";
    // Both this name and the one used in the loop begin with the same key, so the lookup has the
    // odd entry and the good shard as candidates.
    test_write_file(folder + "80012600_00000002.dss", std::string(file.begin(), file.end()));
    struct Case {
        const char* what;
        bool (*make)(const std::string& path);
    } cases[] = {
        {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }},
        {"a folder", [](const std::string& p) { return fs::create_directory(p); }},
        {"a device", [](const std::string& p) { return symlink("/dev/zero", p.c_str()) == 0; }},
        {"a file above any capture's size",
         [](const std::string& p) {
             test_write_file(p, "PDS1");
             // The size is 124 + 37748736 + 1 = 37748861 bytes, one past the limit, behind a
             // correct magic.
             return truncate(p.c_str(), 124 + 9 * 0x400000 + 1) == 0;  // sparse: no disk space taken
         }},
    };
    for (const Case& c : cases) {
        const std::string path = folder + "80012600_00000001.dss";
        ASSERT_TRUE(c.make(path)) << c.what;
        // A child process keeps a blocked open from hanging the test: the alarm ends it after ten
        // seconds and the exit code is then negative. Its replay also leaves the parent's RAM
        // untouched for the next case.
        ChildResult r = run_in_child([&] {
            alarm(10);
            psx_store_le32(ram + 0x10000, 0);
            // The bytes 5, 6, 7, 8 read as a little-endian word give 0x08070605.
            return psx_datashard_enter(&cpu, good.key) == 1 && psx_load_le32(ram + 0x10004) == 0x08070605u ? 1 : 0;
        });
        EXPECT_EQ(r.exit_code, 1) << c.what
                                  << (r.exit_code < 0 ? ": the open waited" : ": the good shard did not replay");
        // The next case creates its entry under the same path, which would fail if this one
        // remained. For the symlink, the link goes and the device stays.
        fs::remove(path);
    }
}

}  // namespace
