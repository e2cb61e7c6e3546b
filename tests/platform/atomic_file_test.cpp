#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <filesystem>

#include "devices/memcard_files.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "support/child_run.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string g_held_target;

size_t entry_count(const std::string& dir)
{
    size_t n = 0;
    for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it)
        n++;
    return n;
}

}  // namespace

TEST(AtomicFile, ReplacesTheTargetWholeAndLeavesNoTemporaryFile)
{
    TempDir dir;
    std::string target = dir.file("settings.toml");
    ASSERT_TRUE(psx::atomic_write_file(target, std::string("first\n")));
    EXPECT_EQ(test_read_file(target), "first\n");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(psx::atomic_write_file(target, std::string("second, longer\n")));
    EXPECT_EQ(test_read_file(target), "second, longer\n");
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced file keeps its permissions";
    EXPECT_EQ(entry_count(dir.path()), 1u);
}

// A file another program wrote is published over the old one; one that is not there (or is a link)
// leaves the old file as it was and says why.
TEST(AtomicPublish, AWrittenFileReplacesTheTargetOrNothingChanges)
{
    TempDir dir;
    const std::string target = dir.file("disc.bin");
    test_write_file(target, "old");
    test_write_file(dir.file("disc.bin.tmp.1"), "new");
    std::string error;
    ASSERT_TRUE(psx::atomic_publish_file(dir.file("disc.bin.tmp.1"), target, &error)) << error;
    EXPECT_EQ(test_read_file(target), "new");
    EXPECT_EQ(entry_count(dir.path()), 1u);

    EXPECT_FALSE(psx::atomic_publish_file(dir.file("absent"), target, &error));
    EXPECT_EQ(error, "No such file or directory");
    test_write_file(dir.file("real"), "planted");
    fs::create_symlink(dir.file("real"), dir.file("link"));
    EXPECT_FALSE(psx::atomic_publish_file(dir.file("link"), target, &error)) << "a link is not published";
    EXPECT_EQ(test_read_file(target), "new");
}

// A dump written beside others must never overwrite one already there, and a temporary that an earlier
// run left under this process's names must not stop the write.
TEST(AtomicCreate, CreatesOnlyWhereNothingIsAndStepsOverStaleTemporaries)
{
    TempDir dir;
    const std::string path = dir.file("a.png");
    for (unsigned n = 0; n < 64; ++n)
        test_write_file(path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(n), "stale");
    std::string error;
    ASSERT_EQ(psx::atomic_create_file(path, "first", 5, &error), 1) << error;
    EXPECT_EQ(test_read_file(path), "first");
    EXPECT_EQ(psx::atomic_create_file(path, "second", 6, &error), 0) << "present: left alone";
    EXPECT_EQ(test_read_file(path), "first");
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u) << "the stale temporaries are gone and no new one is left";

    std::filesystem::create_directories(dir.file("folder"));
    EXPECT_EQ(psx::atomic_create_file(dir.file("folder"), "x", 1, &error), 0) << "anything at the path counts";
    EXPECT_EQ(psx::atomic_create_file(dir.file("missing/b.png"), "x", 1, &error), -1);
    EXPECT_NE(error.find("temporary write failed"), std::string::npos) << error;
    EXPECT_EQ(psx::atomic_create_file("", "x", 1, &error), -1);
}

TEST(AtomicFile, AFailedWriteKeepsTheOldFileAndSaysSo)
{
    TempDir dir;
    std::string target = dir.file("disc.cfg");
    ASSERT_TRUE(psx::atomic_write_file(target, std::string("old\n")));
    std::string error;
    {
        FileSizeLimit limit(16);
        EXPECT_FALSE(psx::atomic_write_file(target, std::string(4096, 'x'), &error));
    }
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;  // EFBIG from the limit
    EXPECT_EQ(test_read_file(target), "old\n");
    EXPECT_EQ(entry_count(dir.path()), 1u) << "the temporary file is removed";

    EXPECT_FALSE(psx::atomic_write_file(dir.file("missing/x.cfg"), std::string("x"), &error));
    EXPECT_FALSE(psx::atomic_write_file("", std::string("x"), &error));
}

TEST(FileIo, WholeFileReadsRefuseLargeFilesFromTheirSize)
{
    TempDir dir;
    std::string path = dir.write("big.bin", std::vector<unsigned char>(1000, 7));
    std::vector<unsigned char> bytes;
    std::string error;
    EXPECT_FALSE(platform_read_file(path.c_str(), &bytes, &error, 999));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    EXPECT_TRUE(bytes.empty());
    ASSERT_TRUE(platform_read_file(path.c_str(), &bytes, &error, 1000));
    EXPECT_EQ(bytes.size(), 1000u);
    EXPECT_FALSE(platform_read_file(dir.path().c_str(), &bytes, &error)) << "a folder is not a file";
    uint64_t size = 0;
    EXPECT_TRUE(platform_file_size(path.c_str(), &size));
    EXPECT_EQ(size, 1000u);
    EXPECT_FALSE(platform_file_size(dir.file("none").c_str(), &size, &error));
}

TEST(AtomicFile, FailuresNameTheirStepAndLeaveNothingBehind)
{
    TempDir dir;
    std::string error;
    EXPECT_FALSE(psx::atomic_write_file("", std::string("x"), &error));
    EXPECT_EQ(error, "destination has no filename");
    EXPECT_FALSE(psx::atomic_write_file(dir.path() + "/", std::string("x"), &error));
    EXPECT_EQ(error, "destination has no filename");

    EXPECT_FALSE(psx::atomic_write_file(dir.file("missing/x.cfg"), std::string("x"), &error));
    EXPECT_EQ(error.rfind("temporary write failed", 0), 0u) << error;
    EXPECT_FALSE(fs::exists(dir.file("missing")));

    // A folder in the target's place cannot be replaced by a file.
    fs::create_directory(dir.file("taken"));
    test_write_file(dir.file("taken/inside"), "kept");
    EXPECT_FALSE(psx::atomic_write_file(dir.file("taken"), std::string("x"), &error));
    EXPECT_EQ(error.rfind("atomic replace failed", 0), 0u) << error;
    EXPECT_EQ(test_read_file(dir.file("taken/inside")), "kept");
    EXPECT_EQ(entry_count(dir.path()), 1u) << "the temporary file is removed";
}

TEST(AtomicFile, ZeroBytesLeaveAnEmptyFile)
{
    TempDir dir;
    std::string target = dir.file("empty.bin");
    ASSERT_TRUE(psx::atomic_write_file(target, std::string("old")));
    ASSERT_TRUE(psx::atomic_write_file(target, nullptr, 0));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST(AtomicFile, TheTemporaryNameCannotBeForeseenFromTheProcessId)
{
    // A file planted at the name a pid-based scheme would use is neither written nor in the way; one in
    // the form of a temporary of the target, with no writer holding it, is removed as stale.
    TempDir dir;
    std::string target = dir.file("slot.pst");
    for (const char* form : {"%s.%d.tmp", "%s.tmp-%d-0", "%s.tmp.%d.0"}) {
        char planted[512];
        std::snprintf(planted, sizeof planted, form, target.c_str(), static_cast<int>(getpid()));
        test_write_file(planted, "planted");
    }
    ASSERT_TRUE(psx::atomic_write_file(target, std::string("image")));
    EXPECT_EQ(test_read_file(target), "image");
    size_t planted_left = 0;
    for (auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename() != "slot.pst") {
            EXPECT_EQ(test_read_file(e.path().string()), "planted");
            EXPECT_EQ(e.path().string().find(".tmp."), std::string::npos) << e.path();
            planted_left++;
        }
    EXPECT_EQ(planted_left, 2u);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << "a new file gets the usual permissions, not mkstemp's 0600";
}

// Writers killed between their flushed temporary and the rename leave the temporary behind; the next
// successful write of the same file removes every such temporary, in both naming forms, and nothing of
// another file or of a writer still at work.
TEST(AtomicFile, TheNextWriteRemovesTheTemporariesOfKilledWriters)
{
    TempDir dir;
    const std::string settings = dir.file("settings.toml"), card = dir.file("card1.mcd"), slot = dir.file("s.pst");
    const std::string other = dir.file("other.toml.tmp.AbC123");
    test_write_file(other, "another file's temporary");
    const MemcardConfig cards{{{card.c_str(), 1}, {nullptr, 0}}};
    const u8 sector[MEMCARD_FRAME_BYTES] = {0x51};

    auto write_all_three = [&](int round) {
        // settings.toml is published by this same call, as every file the program writes back is.
        EXPECT_TRUE(psx::atomic_write_file(settings, "[video]\nwindow_width = " + std::to_string(640 + round) + "\n"));
        memcard_init_slots(dir.path().c_str(), &cards);
        memcard_write_sector(0, 20, sector);
        memcard_flush(0);
        EXPECT_TRUE(psx::atomic_write_file(slot, "slot " + std::to_string(round)));
    };
    auto temporaries = [&] {
        size_t n = 0;
        for (auto& e : fs::directory_iterator(dir.path()))
            n += e.path().string().find(".tmp.") != std::string::npos && e.path() != other;
        return n;
    };
    for (int round = 0; round < 4; round++) {
        const pid_t pid = test_fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            psx::atomic_write_set_before_rename_hook([](const char*) { kill(getpid(), SIGKILL); });
            // Each write dies at its rename; the loop of three stands for three separate runs.
            for (int kind = 0; kind < 3; kind++)
                if (fork() == 0) {  // in the child, which runs no thread of the test's
                    if (kind == 0)
                        psx::atomic_write_file(settings, std::string("[video]\n"));
                    else if (kind == 1) {
                        memcard_init_slots(dir.path().c_str(), &cards);
                        memcard_write_sector(0, 20, sector);
                        memcard_flush(0);
                    } else
                        psx::atomic_write_file(slot, std::string("killed"));
                    _exit(0);
                } else
                    wait(nullptr);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
    }
    EXPECT_EQ(temporaries(), 12u) << "every killed write left its temporary";

    // A writer at work holds its temporary; it is not taken for a stale one.
    g_held_target = slot;
    psx::atomic_write_set_before_rename_hook([](const char* temp) {
        psx::atomic_write_set_before_rename_hook(nullptr);
        EXPECT_TRUE(psx::atomic_write_file(g_held_target, std::string("inner")));
        EXPECT_TRUE(fs::exists(temp)) << "a temporary still being written survives another write";
    });
    EXPECT_TRUE(psx::atomic_write_file(slot, std::string("outer")));
    EXPECT_EQ(test_read_file(slot), "outer");

    write_all_three(9);
    EXPECT_EQ(temporaries(), 0u);
    EXPECT_TRUE(fs::exists(other)) << "another file's temporary is not this file's to remove";
    EXPECT_EQ(test_read_file(settings), "[video]\nwindow_width = 649\n");
    EXPECT_EQ(test_read_file(slot), "slot 9");
    const MemcardConfig none{{{nullptr, 0}, {nullptr, 0}}};
    memcard_init_slots(dir.path().c_str(), &none);
}

// Writers in several processes publishing one file each sweep the others' temporaries; a temporary just
// created and not yet locked must not be taken for a killed writer's, or that writer's rename fails.
TEST(AtomicFile, WritersInSeveralProcessesAllPublishTheirFile)
{
    TempDir dir;
    const std::string target = dir.file("state.toml");
    constexpr int kWriters = 4, kWrites = 150;
    pid_t pids[kWriters];
    for (int w = 0; w < kWriters; w++) {
        pids[w] = test_fork();
        ASSERT_GE(pids[w], 0);
        if (pids[w] == 0) {
            int failed = 0;
            for (int n = 0; n < kWrites; n++)
                failed += !psx::atomic_write_file(target, "writer " + std::to_string(w) + "\n");
            _exit(failed > 0 ? 1 : 0);
        }
    }
    for (int w = 0; w < kWriters; w++) {
        int status = 0;
        ASSERT_EQ(waitpid(pids[w], &status, 0), pids[w]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << w << " had a failed write";
    }
    EXPECT_EQ(test_read_file(target).rfind("writer ", 0), 0u);
    EXPECT_EQ(entry_count(dir.path()), 1u) << "no temporary is left";
}

// A file from outside that is not a regular file is refused without being waited on: a FIFO with no
// writer would block an ordinary open for ever (the child's alarm ends such a wait as a failure).
TEST(FileIo, OutsideFilesMustBeRegularAndNeverBlock)
{
    TempDir dir;
    const std::string fifo = dir.file("bios.bin");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path, text;
    } cases[] = {{fifo, "not a regular file (a FIFO)"},
                 {dir.path(), "not a regular file (a folder)"},
                 {"/dev/null", "not a regular file (a device)"},
                 {dir.file("none"), "No such file or directory"}};
    for (const Case& c : cases) {
        ChildResult r = run_in_child([&] {
            alarm(10);
            std::string open_error, read_error, prefix_error, size_error;
            std::vector<unsigned char> bytes;
            char buffer[16];
            uint64_t size = 0;
            const bool opened = platform_open_regular_file(c.path.c_str(), &open_error) != nullptr;
            const bool read = platform_read_file(c.path.c_str(), &bytes, &read_error);
            const bool prefix = platform_read_file_prefix(c.path.c_str(), buffer, sizeof buffer, &prefix_error) >= 0;
            const bool sized = platform_file_size(c.path.c_str(), &size, &size_error);
            std::printf("%d%d%d%d|%s|%s|%s|%s", opened, read, prefix, sized, open_error.c_str(), read_error.c_str(),
                        prefix_error.c_str(), size_error.c_str());
            return 0;
        });
        EXPECT_EQ(r.exit_code, 0) << c.path << ": the open waited";
        EXPECT_EQ(r.out, "0000|" + c.text + "|" + c.text + "|" + c.text + "|" + c.text) << c.path;
    }
}

// A log line always lands whole on a line of its own: after a last line that lost its newline, and never
// as a fragment when the disk fills during the write.
TEST(AppendFile, EachLineLandsWholeOnALineOfItsOwn)
{
    struct Case {
        const char* name;
        const char* before;  // null: no file yet
        const char* after;
    };
    const Case cases[] = {
        {"new log", nullptr, "line\n"},
        {"empty log", "", "line\n"},
        {"after a whole line", "first\n", "first\nline\n"},
        {"after a line without its newline", "first", "first\nline\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string log = dir.file("history.jsonl");
        if (c.before)
            test_write_file(log, c.before);
        std::string error;
        EXPECT_TRUE(psx::append_file_line(log, "line\n", &error)) << c.name << ": " << error;
        EXPECT_EQ(test_read_file(log), c.after) << c.name;
    }

    TempDir dir;
    const std::string log = dir.file("history.jsonl");
    test_write_file(log, "first\n");
    std::string error;
    {
        FileSizeLimit limit(10);
        EXPECT_FALSE(psx::append_file_line(log, std::string(100, 'x') + "\n", &error));
    }
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_EQ(test_read_file(log), "first\n") << "the part that was written is taken back";

    fs::create_directory(dir.file("folder"));
    EXPECT_FALSE(psx::append_file_line(dir.file("folder"), "line\n", &error));
    EXPECT_NE(error.find("folder"), std::string::npos) << error;
}
