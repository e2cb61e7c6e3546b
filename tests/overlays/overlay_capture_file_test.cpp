// The capture file the overlay compile command reads: its text byte for byte, the history folder beside
// it, the addendum of durable history, and what a failed commit leaves (the old file, whole).
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/code_tracking.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_capture_file.h"
#include "psx_memory_map.h"
#include "support/child_run.h"
#include "support/file_size_limit.h"
#include "support/fixtures.h"
#include "support/json_query.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

constexpr u32 kRam = 0x200000;
constexpr u32 kMapWords = 2048 * 32;

// A snapshot of a 2 MiB console made by hand: RAM with a byte pattern the fixtures were made from, and
// bitmaps with the bits a test sets.
struct FakeCapture {
    std::vector<u8> ram = std::vector<u8>(kRam);
    std::vector<u32> pages = std::vector<u32>(16), dispatch = std::vector<u32>(kMapWords),
                     segments = std::vector<u32>(3 * kMapWords), executed = std::vector<u32>(kMapWords);

    FakeCapture()
    {
        for (u32 i = 0; i < kRam; i++)
            ram[i] = static_cast<u8>(i * 37 + 11);
    }
    static void set(std::vector<u32>& map, u32 index) { map[index >> 5] |= 1u << (index & 31); }
    // A word that ran, on a page that is to be written.
    void ran(u32 offset)
    {
        set(executed, offset >> 2);
        set(pages, offset >> 12);
    }
    // A word the dispatcher entered through the segments given (0 KUSEG, 1 KSEG0, 2 KSEG1).
    void entered(u32 offset, std::initializer_list<int> planes)
    {
        set(dispatch, offset >> 2);
        for (int p : planes)
            set(segments, p * kMapWords * 32 + (offset >> 2));
        set(pages, offset >> 12);
    }
    u64 commit(const char* reason = "test", u64 sequence = 0)
    {
        return write_and_commit_snapshot(16, pages.data(), dispatch.data(), segments.data(), executed.data(),
                                         ram.data(), reason, sequence ? sequence : overlay_capture_next_sequence());
    }
};

// The writers' temporaries under a folder; the history folder ("<capture>.d") only looks like one.
std::vector<std::string> temporaries(const std::string& folder)
{
    std::vector<std::string> found;
    for (const std::string& name : test_temporary_files(folder))
        if (name != "overlay_captures.json.d")
            found.push_back(name);
    return found;
}

std::string hex16(u64 v)
{
    char t[20];
    std::snprintf(t, sizeof t, "%016llX", static_cast<unsigned long long>(v));
    return t;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class CaptureFile : public testing::Test {
protected:
    void SetUp() override
    {
        g_psx_ram_size = kRam;
        g_psx_ram_mask = kRam - 1;
        g_overlay_region_floor = 0x98000;
        overlay_capture_file_set_path(capture);
        overlay_capture_configure_history(0, nullptr, nullptr);
    }
    void TearDown() override
    {
        g_psx_ram_size = saved_size;
        g_psx_ram_mask = saved_mask;
        g_overlay_region_floor = saved_floor;
    }
    std::string history(u64 digest, const std::string& suffix = "") const
    {
        return capture + ".d/" + hex16(digest) + suffix + ".json";
    }
    std::string addendum() const { return dir.file("overlay_captures.addendum.jsonl"); }

    TempDir dir;
    const std::string capture = dir.file("overlay_captures.json");
    const u32 saved_size = g_psx_ram_size, saved_mask = g_psx_ram_mask, saved_floor = g_overlay_region_floor;
};

// The compile command parses this text: the layout of every record, the windows, the guard bytes, the
// Base64 and the lists stay as the fixtures hold them, and the digest is the fixture's value.
TEST_F(CaptureFile, TheTextIsFrozenByteForByte)
{
    struct Case {
        const char* name;
        std::function<void(FakeCapture&)> setup;
        const char* fixture;
        u64 digest;
    };
    const Case cases[] = {
        {"no records", [](FakeCapture&) {}, "overlays/capture_empty.json", 0x1FB050AE7A1AD4C3ull},
        {"one run in each window",
         [](FakeCapture& c) {
             c.ran(0x1000);
             c.ran(0x1008);
             c.entered(0x1000, {1});
             c.entered(0x1010, {0, 2});
             c.ran(0x21FFC);
             c.set(c.pages, 0x20);  // two pages, the word that ran in the second
             c.set(c.pages, 0x30);  // a page to write where nothing ran: left out
             c.ran(0x1FF000);
             c.ran(0x1FFFFC);  // the last word of RAM: no guard
             c.entered(0x1FF000, {1});
         },
         "overlays/capture_three_windows.json", 0xB3456FB34C9D4D6Dull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCapture snap;
        c.setup(snap);
        EXPECT_EQ(overlay_capture_digest(nullptr, 0), 0x14650FB0739D0383ull) << "the basis";
        const u64 digest = snap.commit();
        const std::string want = test_read_file(test_fixture_path(c.fixture));
        EXPECT_EQ(digest, c.digest);
        EXPECT_EQ(overlay_capture_digest(want.data(), want.size()), c.digest);
        EXPECT_EQ(test_read_file(capture), want);
        EXPECT_EQ(test_read_file(history(c.digest)), want) << "the history copy is named by the digest";
    }
    EXPECT_EQ(json_query(test_fixture_path("overlays/capture_three_windows.json"),
                         "[(r['load_addr'], r['size'], r['guard_bytes'], len(r['executed_pcs'])) for r in d]"),
              "[('0x80001000', 4100, 4, 2), ('0x80020000', 8196, 4, 1), ('0x801FF000', 4096, 0, 2)]")
        << "what a JSON reader sees";
}

// A run never crosses a window boundary (the first 64 KiB, the overlay region floor), and a run where no
// word ran or was entered is not written.
TEST_F(CaptureFile, RunsSplitAtTheWindowsAndOnlyCodeIsWritten)
{
    struct Case {
        const char* name;
        std::function<void(FakeCapture&)> setup;
        const char* records;  // load_addr, size and guard of each record
    };
    const Case cases[] = {
        {"pages touching across the overlay floor",
         [](FakeCapture& c) {
             c.ran(0x97FFC);
             c.ran(0x98000);
         },
         "[('0x80097000', 4100, 4), ('0x80098000', 4100, 4)]"},
        {"pages touching across 64 KiB",
         [](FakeCapture& c) {
             c.ran(0xF000);
             c.ran(0x10000);
         },
         "[('0x8000F000', 4100, 4), ('0x80010000', 4100, 4)]"},
        {"one run of three pages",
         [](FakeCapture& c) {
             c.ran(0xA0000);
             c.set(c.pages, 0xA1);
             c.ran(0xA2FFC);
         },
         "[('0x800A0000', 12292, 4)]"},
        {"a run ending one page before the end of RAM", [](FakeCapture& c) { c.ran(0x1FE000); },
         "[('0x801FE000', 4100, 4)]"},
        {"only entered, never run", [](FakeCapture& c) { c.entered(0xB0000, {2}); }, "[('0x800B0000', 4100, 4)]"},
        {"pages where nothing ran",
         [](FakeCapture& c) {
             c.set(c.pages, 0xC0);
             c.set(c.pages, 0xC1);
             c.set(c.executed, (0xC2000 >> 2));  // ran, but its page is not to be written
         },
         "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCapture snap;
        c.setup(snap);
        ASSERT_NE(snap.commit(), 0u);
        EXPECT_EQ(json_query(capture, "[(r['load_addr'], r['size'], r['guard_bytes']) for r in d]"), c.records);
    }
}

// Every distinct capture is kept once in the history folder; a different capture under an equal digest
// gets the next free suffix; an older snapshot committed late never replaces a newer capture file.
TEST_F(CaptureFile, TheHistoryKeepsEveryCaptureOnceAndTheNewestWins)
{
    FakeCapture a;
    a.ran(0xA0000);
    const u64 first = a.commit();
    ASSERT_NE(first, 0u);
    EXPECT_EQ(a.commit(), first);
    EXPECT_EQ(test_folder_files(capture + ".d", ".json").size(), 1u) << "identical commits, one copy";

    // Another capture whose digest equals the first's: its bytes stand in the name already.
    const std::string other = "[\n\n]\n";
    fs::remove(history(first));
    test_write_file(history(first), other);
    EXPECT_EQ(a.commit(), first);
    EXPECT_EQ(test_read_file(history(first)), other) << "the other capture is kept";
    EXPECT_EQ(test_read_file(history(first, "-1")), test_read_file(capture)) << "this one takes the suffix";
    EXPECT_EQ(a.commit(), first);
    EXPECT_EQ(test_folder_files(capture + ".d", ".json").size(), 2u) << "found again under its suffix";

    const u64 newest = overlay_capture_next_sequence() + 10;
    FakeCapture b;
    b.ran(0xB0000);
    const u64 b_digest = b.commit("test", newest);
    ASSERT_NE(b_digest, 0u);
    FakeCapture older;
    older.ran(0xC0000);
    const u64 older_digest = older.commit("test", newest - 1);
    EXPECT_NE(older_digest, 0u) << "a late commit is no failure";
    EXPECT_EQ(test_read_file(capture), test_read_file(history(b_digest))) << "the newer capture stays";
    EXPECT_TRUE(fs::exists(history(older_digest))) << "the older one is in the history";
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
}

// With durable history on, each new capture adds one line to the addendum, naming the game as the cache
// does; a capture committed twice in a row adds nothing; a last line without its newline is left whole.
TEST_F(CaptureFile, TheAddendumGetsOneLinePerNewCapture)
{
    struct IdCase {
        const char* given;
        std::string stored;
    };
    const IdCase ids[] = {
        {"ABCD-123.45", "ABCD-123_45"},
        {"", "UNKNOWN"},
        {nullptr, "UNKNOWN"},
        {"SLUS 000/01", "SLUS_000_01"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-ABCDEFG",  // 70 characters
         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-"},
    };
    for (const IdCase& c : ids) {
        SCOPED_TRACE(c.given ? c.given : "(null)");
        fs::remove(addendum());
        testing::internal::CaptureStdout();
        overlay_capture_configure_history(1, nullptr, c.given);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(said, "kivrel: durable overlay capture history enabled (" + addendum() + ")\n");
        FakeCapture snap;
        snap.ran(0xA0000);
        ASSERT_NE(snap.commit("preserve-outgoing"), 0u);
        EXPECT_EQ(json_query(addendum(), "d['game']"), c.stored);
    }

    fs::remove(addendum());
    overlay_capture_configure_history(1, nullptr, "SLUS_000.01");
    FakeCapture a, b;
    a.ran(0xA0000);
    b.ran(0xB0000);
    const u64 da = a.commit("");
    EXPECT_EQ(a.commit(), da);
    std::vector<std::string> lines = lines_of(test_read_file(addendum()));
    ASSERT_EQ(lines.size(), 1u) << "two identical commits, one line";
    const std::string head =
        "{\"schema\":\"kivrel overlay capture addendum v1\",\"game\":\"SLUS_000_01\",\"session\":\"";
    EXPECT_EQ(lines[0].substr(0, head.size()), head);
    EXPECT_NE(lines[0].find("\",\"sequence\":1,\"reason\":\"snapshot\",\"fnv64\":\"" + hex16(da) +
                            "\",\"captures\":[{\"schema\":\"kivrel overlay capture v3\",\"load_addr\":\"0x800A0000\""),
              std::string::npos)
        << lines[0].substr(0, 200);
    std::string compact;
    ASSERT_TRUE(overlay_capture_compact_json(test_read_file(capture).data(), test_read_file(capture).size(), &compact));
    EXPECT_EQ(lines[0].substr(lines[0].find("\"captures\":") + 11), compact + "}");

    // The last line lost its newline: the next one starts on its own line.
    std::string text = test_read_file(addendum());
    text.pop_back();
    test_write_file(addendum(), text);
    b.commit();
    lines = lines_of(test_read_file(addendum()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], text);
    EXPECT_EQ(json_query(addendum(), "d['sequence']"),
              "error: Extra data: line 2 column 1 (char " + std::to_string(text.size() + 1) + ")")
        << "two objects, one a line";
    EXPECT_NE(lines[1].find("\"sequence\":2,"), std::string::npos);
    EXPECT_EQ(test_read_file(addendum()).back(), '\n');
}

// With a persist folder each new capture is also copied there under the game, the session, the history
// sequence and the digest, and its addendum line names the copy instead of holding the capture.
TEST_F(CaptureFile, APersistFolderKeepsAnImmutableCopyPerCapture)
{
    const std::string persist = dir.file("persist");
    testing::internal::CaptureStdout();
    overlay_capture_configure_history(1, persist.c_str(), "SLUS-000.01");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "kivrel: durable overlay capture history enabled (" + addendum() + "; immutable dir=" + persist + ")\n");
    FakeCapture snap;
    snap.ran(0xA0000);
    const u64 digest = snap.commit("preserve-outgoing");
    const auto copies = test_folder_files(persist, ".json");
    ASSERT_EQ(copies.size(), 1u);
    const std::string name = copies.begin()->first;
    EXPECT_EQ(name.substr(0, 12), "SLUS-000_01_");
    EXPECT_EQ(name.substr(name.size() - 27), "_0001_" + hex16(digest) + ".json");
    EXPECT_EQ(copies.begin()->second, test_read_file(capture));
    EXPECT_EQ(json_query(addendum(), "(d['schema'], d['reason'], d['snapshot'])"),
              "('kivrel overlay capture addendum v2', 'preserve-outgoing', '" + persist + "/" + name + "')");
}

// Drops the right to write into folders that deny it, which the superuser has, for the calling thread.
void drop_folder_override()
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    syscall(SYS_capget, &header, data);
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    syscall(SYS_capset, &header, data);
}

TEST_F(CaptureFile, AFailedCommitLeavesThePreviousCaptureWhole)
{
    FakeCapture old_snap, new_snap;
    old_snap.ran(0xA0000);
    new_snap.ran(0xB0000);
    ASSERT_NE(old_snap.commit(), 0u);
    const std::string old_text = test_read_file(capture);

    // The rename is refused: a folder stands where the capture file goes.
    {
        TempDir other;
        const std::string target = other.file("overlay_captures.json");
        fs::create_directory(target);
        overlay_capture_file_set_path(target);
        testing::internal::CaptureStderr();
        EXPECT_EQ(new_snap.commit(), 0u) << "the compile command would read an old file under a new digest";
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "kivrel: ERROR: latest capture write failed: " + target + "\n");
        EXPECT_TRUE(fs::is_directory(target));
        EXPECT_EQ(temporaries(other.path()), std::vector<std::string>{});
        overlay_capture_file_set_path(capture);
    }

    // The folder is read-only (after the history copy has gone into its own folder).
    ChildResult r = run_in_child([&] {
        drop_folder_override();
        chmod(dir.path().c_str(), 0555);
        testing::internal::CaptureStderr();
        const u64 digest = new_snap.commit();
        const std::string said = testing::internal::GetCapturedStderr();
        chmod(dir.path().c_str(), 0755);
        std::printf("digest=%llu\n", static_cast<unsigned long long>(digest));
        return said.find("kivrel: ERROR: latest capture write failed: " + capture) != std::string::npos ? 0 : 2;
    });
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(child_reported_values(r.out)["digest"], "0");
    EXPECT_EQ(test_read_file(capture), old_text);
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});

    // The disk is full: nothing past 4 KiB can be written. With the history emptied, the history copy is
    // the first write to fail.
    fs::remove_all(capture + ".d");
    r = run_in_child([&] {
        FileSizeLimit limit(4096);
        testing::internal::CaptureStderr();
        const u64 digest = new_snap.commit();
        const std::string said = testing::internal::GetCapturedStderr();
        std::printf("digest=%llu\n", static_cast<unsigned long long>(digest));
        return said.find("kivrel: ERROR: additive capture history write failed: ") != std::string::npos ? 0 : 2;
    });
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(child_reported_values(r.out)["digest"], "0");
    EXPECT_EQ(test_read_file(capture), old_text);
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});

    // Once the disk has room again the same capture commits.
    const u64 digest = new_snap.commit();
    EXPECT_NE(digest, 0u);
    EXPECT_EQ(test_read_file(capture), test_read_file(history(digest)));
}

// Two writer threads at once (the preserve writer and the periodic one): the addendum's history sequence
// rises line by line and every capture has exactly one well-formed line.
TEST_F(CaptureFile, ConcurrentCommitsKeepTheHistoryInOrder)
{
    overlay_capture_configure_history(1, nullptr, "SLUS_000.01");
    constexpr int kEach = 200;
    std::vector<u64> digests[2];
    auto writer = [&](int id) {
        FakeCapture snap;
        snap.ran(0xA0000 + 0x10000 * id);
        for (int i = 0; i < kEach; i++) {
            snap.ram[0xA0000 + 0x10000 * id] = static_cast<u8>(i);
            snap.ram[0xA0001 + 0x10000 * id] = static_cast<u8>(i >> 8);
            digests[id].push_back(snap.commit());
        }
    };
    testing::internal::CaptureStderr();
    std::thread a(writer, 0), b(writer, 1);
    a.join();
    b.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::set<u64> distinct;
    for (const auto& list : digests)
        for (u64 d : list) {
            EXPECT_NE(d, 0u);
            distinct.insert(d);
        }
    ASSERT_EQ(distinct.size(), 2u * kEach);

    const std::vector<std::string> lines = lines_of(test_read_file(addendum()));
    ASSERT_EQ(lines.size(), distinct.size());
    u64 last = 0;
    std::set<u64> seen;
    std::string all = "[";
    for (const std::string& line : lines) {
        const size_t at = line.find("\"sequence\":"), fnv = line.find("\"fnv64\":\"");
        ASSERT_NE(at, std::string::npos) << line.substr(0, 120);
        ASSERT_NE(fnv, std::string::npos) << line.substr(0, 120);
        const u64 sequence = std::stoull(line.substr(at + 11));
        EXPECT_EQ(sequence, last + 1) << "strictly rising, one at a time";
        last = sequence;
        seen.insert(std::stoull(line.substr(fnv + 9, 16), nullptr, 16));
        all += (all.size() > 1 ? "," : "") + line;
    }
    EXPECT_EQ(seen, distinct);
    EXPECT_EQ(test_folder_files(capture + ".d", ".json").size(), distinct.size());
    // Each line is one JSON object an outside reader takes whole.
    test_write_file(dir.file("lines.json"), all + "]");
    EXPECT_EQ(json_query(dir.file("lines.json"), "sum(1 for x in d if len(x['captures']) == 1)"),
              std::to_string(lines.size()));
}

}  // namespace KV_TEST_FILE
