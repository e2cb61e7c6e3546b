// Where a path really leads: links followed, and "inside a folder" decided by whole names.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/real_paths.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

TEST(RealPaths, InsideMeansInsideOnceLinksAreFollowed)
{
    TempDir dir;
    fs::create_directories(dir.file("pack/sub"));
    // This sibling's name begins with the root's name, so a plain text prefix test would wrongly
    // count it as inside.
    fs::create_directories(dir.file("pack-other"));
    test_write_file(dir.file("pack/sub/a.png"), "a");
    test_write_file(dir.file("pack-other/b.png"), "b");
    fs::create_symlink(dir.file("pack/sub/a.png"), dir.file("pack/in.png"));
    fs::create_symlink(dir.file("pack-other/b.png"), dir.file("pack/out.png"));
    // The target is never created, so the link leads to nothing and counts as outside, although
    // the link itself lies in the folder.
    fs::create_symlink(dir.file("nowhere.png"), dir.file("pack/dangling.png"));
    // The root is resolved too, because the temporary folder may itself be reached through a link.
    const std::string root = platform_real_path(dir.file("pack"));
    ASSERT_FALSE(root.empty());
    const struct {
        const char* name;
        bool inside;
    } cases[] = {{"pack/sub/a.png", true},        {"pack/in.png", true},         {"pack", true},
                 {"pack/sub/../sub/a.png", true}, {"pack/out.png", false},       {"pack-other/b.png", false},
                 {"pack/dangling.png", false},    {"pack/../pack-other", false}, {"pack/missing.png", false}};
    for (const auto& c : cases)
        EXPECT_EQ(platform_real_path_within(dir.file(c.name), root), c.inside) << c.name;
    // An empty root contains nothing, not even a file that exists.
    EXPECT_FALSE(platform_real_path_within(dir.file("pack/sub/a.png"), ""));
    EXPECT_EQ(platform_real_path(dir.file("pack/in.png")), platform_real_path(dir.file("pack/sub/a.png")));
}

}  // namespace KV_TEST_FILE
