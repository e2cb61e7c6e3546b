// The executable's folder: where the program's own files lie beside it, and the override tests use to
// keep those files inside a folder of their own.
#include "platform/host_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace KV_TEST_FILE {

TEST(PlatformExecutableFolder, IsTheFolderOfTheRunningProgram)
{
    const std::string folder = platform_executable_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back() == '/', folder == "/") << "no trailing separator: " << folder;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(std::filesystem::path(folder), self.parent_path());
}

TEST(PlatformExecutableFolder, TheOverrideWinsUntilCleared)
{
    const std::string real = platform_executable_folder();
    platform_set_executable_folder_override("/tmp/kv-exe-folder/");
    EXPECT_EQ(platform_executable_folder(), "/tmp/kv-exe-folder") << "a trailing separator is dropped";
    platform_set_executable_folder_override("");
    EXPECT_EQ(platform_executable_folder(), real);
}

}  // namespace KV_TEST_FILE
