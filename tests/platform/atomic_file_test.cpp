#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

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
    // A file planted at the name a pid-based scheme would use is neither written nor in the way.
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
            planted_left++;
        }
    EXPECT_EQ(planted_left, 3u);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << "a new file gets the usual permissions, not mkstemp's 0600";
}
