// Where the debug server's files go: bare names inside the debug folder of the writable folder, made for
// its owner alone; anything else is a "bad path".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "debug/debug_output.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(DebugOutput, OnlyBareNamesInsideTheDebugFolderAreAllowed)
{
    std::string path, error;
    debug_output_set_folder("");
    EXPECT_FALSE(debug_output_path("shot.png", &path, &error)) << "no folder yet";
    EXPECT_EQ(error, "bad path");

    TempDir writable;
    debug_output_set_folder(writable.path().c_str());
    ASSERT_TRUE(debug_output_path("shot.png", &path, &error)) << error;
    EXPECT_EQ(path, writable.path() + "/debug/shot.png");
    EXPECT_EQ(fs::status(writable.path() + "/debug").permissions() & fs::perms::all, fs::perms::owner_all);

    fs::create_symlink("/etc/passwd", writable.path() + "/debug/link.png");
    fs::create_directory(writable.path() + "/debug/folder.png");
    for (const char* name : {"", ".", "..", "../shot.png", "sub/shot.png", "/tmp/shot.png", "a\\b", "link.png",
                             "folder.png", "tab\tname"}) {
        error.clear();
        EXPECT_FALSE(debug_output_path(name, &path, &error)) << name;
        EXPECT_EQ(error, "bad path") << name;
    }
    EXPECT_FALSE(debug_output_path(nullptr, &path, &error));

    // A debug folder that is a link to another folder is no plain folder: nothing is written through it.
    TempDir other, elsewhere;
    fs::create_directory_symlink(elsewhere.path(), other.path() + "/debug");
    debug_output_set_folder(other.path().c_str());
    EXPECT_FALSE(debug_output_path("shot.png", &path, &error));
    debug_output_set_folder("");
}

}  // namespace
