// Memory cards from the launcher: a new card is a whole formatted image created where nothing is yet.
#include "launcher/memcard_format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

TEST(LauncherMemcardFormat, WritesAnEmptyFormattedCard)
{
    TempDir dir;
    const std::string path = dir.file("new.mcd");
    ASSERT_EQ(trenloui_memcard_format_file(path.c_str()), 0);
    const std::string card = test_read_file(path);
    ASSERT_EQ(card.size(), 131072u);
    const auto at = [&](size_t i) { return static_cast<unsigned char>(card[i]); };
    EXPECT_EQ(card.substr(0, 2), "MC");
    EXPECT_EQ(at(0x7F), 0x0E);
    EXPECT_EQ(at(0x1FFF), 0x0E);
    for (size_t i : {0x80, 0xFF, 0x100, 0x7FF})
        EXPECT_EQ(at(i), 0xA0) << i;
    for (size_t i = 0x800; i < 0x804; ++i)
        EXPECT_EQ(at(i), 0xFF) << i;
    EXPECT_EQ(at(0x87F), 0);
    for (size_t i = 0x1200; i < 0x1F80; ++i)
        ASSERT_EQ(at(i), 0) << i;
    for (size_t i = 0x2000; i < card.size(); ++i)
        ASSERT_EQ(at(i), 0xFF) << i;
    // Every frame of the management block carries the XOR of its other bytes.
    for (size_t frame = 0; frame < 64; ++frame) {
        unsigned char x = 0;
        for (size_t i = 0; i < 127; ++i)
            x ^= at(frame * 128 + i);
        EXPECT_EQ(at(frame * 128 + 127), x) << frame;
    }
}

TEST(LauncherMemcardFormat, NeverReplacesAnythingAndLeavesNoPartialCard)
{
    TempDir dir;
    const std::string path = dir.file("kept.mcd");
    test_write_file(path, "a user's card");
    EXPECT_EQ(trenloui_memcard_format_file(path.c_str()), -1);
    EXPECT_EQ(test_read_file(path), "a user's card");

    const std::string twice = dir.file("twice.mcd");
    ASSERT_EQ(trenloui_memcard_format_file(twice.c_str()), 0);
    EXPECT_EQ(trenloui_memcard_format_file(twice.c_str()), -1);
    EXPECT_EQ(test_read_file(twice).size(), 131072u);

    EXPECT_EQ(trenloui_memcard_format_file(dir.file("missing/card.mcd").c_str()), -1);
    EXPECT_EQ(trenloui_memcard_format_file(""), -1);
    EXPECT_EQ(trenloui_memcard_format_file(nullptr), -1);
    EXPECT_EQ(trenloui_memcard_format_file(dir.path().c_str()), -1);

    // A disk that fills mid-write leaves nothing in the way of the retry.
    const std::string full = dir.file("full.mcd");
    {
        FileSizeLimit limit(4096);
        EXPECT_EQ(trenloui_memcard_format_file(full.c_str()), -1);
    }
    EXPECT_FALSE(std::filesystem::exists(full));
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        files += entry.path().filename() != "kept.mcd" && entry.path().filename() != "twice.mcd";
    EXPECT_EQ(files, 0u) << "a temporary file stayed behind";
    EXPECT_EQ(trenloui_memcard_format_file(full.c_str()), 0);
}

}  // namespace KV_TEST_FILE
