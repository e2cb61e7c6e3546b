/*
 * Checks screenshots in two halves: pixels go out through the PNG writer and are read back with
 * stb_image, and a requested name passes through request, take and done. The folder, the pending
 * name, the sequence and the last result outlive a single test, so the tests that set a folder
 * clear it before they end, and the last one also empties the pending request. A request needs a
 * folder, a bare file name and a run that is not headless.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <stb/stb_image.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frontend/present/present_shot.h"
#include "frontend/present/video_state.h"
#include "support/temp_dir.h"

namespace {

TEST(PresentShot, PngOfStoredBlocksDecodesToTheSamePixels)
{
    // 200 x 150 RGB is 90,150 bytes of image data: two stored deflate blocks.
    TempDir dir;
    for (const auto& size : {std::pair{1, 1}, std::pair{200, 150}}) {
        const int w = size.first, h = size.second;
        std::vector<u8> rgb(static_cast<size_t>(w) * h * 3);
        // The values wrap at 256 so that swapped channels or a shifted row would show: byte 300 is
        // 9300 + 42 = 9342, stored as 126.
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = static_cast<u8>(i * 31 + i / 7);
        // Both sizes use the same path, so the second round also needs the writer to replace an
        // existing file.
        const std::string path = dir.file("shot.png");
        ASSERT_TRUE(present_png_write_rgb(path.c_str(), rgb.data(), w, h));
        int dw = 0, dh = 0, n = 0;
        // Three channels are asked for, but n reports what the file itself holds, so an alpha
        // channel dropped by the conversion would still be noticed.
        u8* data = stbi_load(path.c_str(), &dw, &dh, &n, 3);
        ASSERT_NE(data, nullptr) << stbi_failure_reason();
        EXPECT_EQ(dw, w);
        EXPECT_EQ(dh, h);
        EXPECT_EQ(n, 3);
        EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), data)) << w << "x" << h;
        stbi_image_free(data);
    }
}

TEST(PresentShot, AnUnwritablePathFails)
{
    const u8 rgb[3] = {1, 2, 3};
    EXPECT_FALSE(present_png_write_rgb("/nonexistent-folder/shot.png", rgb, 1, 1));
    EXPECT_FALSE(present_png_write_rgb(nullptr, rgb, 1, 1));
}

TEST(PresentShot, RequestTakeAndDoneHandshake)
{
    TempDir dir;
    present_shot_set_folder(dir.path().c_str());
    const std::string folder = dir.path() + "/screenshots/";
    EXPECT_EQ(present_shot_request(nullptr), 0);
    EXPECT_EQ(present_shot_request(""), 0);
    video_state().headless = 1;
    EXPECT_EQ(present_shot_request("a.png"), 0) << "a headless run presents nothing to take";
    video_state().headless = 0;

    char path[512];
    EXPECT_EQ(present_shot_take(path, sizeof(path)), 0) << "nothing pending";
    EXPECT_EQ(present_shot_request("first.png"), 1);
    EXPECT_EQ(present_shot_request("second.png"), 1);
    ASSERT_EQ(present_shot_take(path, sizeof(path)), 1);
    EXPECT_EQ(std::string(path), folder + "second.png") << "a later request replaces one not taken yet";
    EXPECT_EQ(present_shot_take(path, sizeof(path)), 0) << "one shot per request";

    // Compared as a difference, because earlier calls in the process may have moved the sequence
    // already.
    const u32 seq = present_shot_seq();
    present_shot_done(0);
    EXPECT_EQ(present_shot_seq(), seq + 1) << "a failed shot still moves the sequence";
    EXPECT_EQ(present_shot_ok(), 0);
    present_shot_done(1);
    EXPECT_EQ(present_shot_ok(), 1);

    EXPECT_EQ(psx_video_telemetry_capture("telemetry.png"), 1);
    const u32 before = present_shot_seq();
    // Ten bytes are the nine letters and the terminator, a marker that shows whether the refused
    // take wrote to the buffer.
    std::memcpy(path, "untouched", 10);
    EXPECT_EQ(present_shot_take(path, 8), 0) << "a path longer than the buffer is refused, never cut";
    EXPECT_STREQ(path, "untouched");
    EXPECT_EQ(present_shot_seq(), before + 1) << "the refused request is reported, so its requester stops waiting";
    EXPECT_EQ(present_shot_ok(), 0);
    EXPECT_EQ(present_shot_take(path, sizeof(path)), 0) << "and it is gone";
    present_shot_set_folder(nullptr);
}

// A shot's name comes from the debug server: only a bare file name in the screenshots folder is taken.
TEST(PresentShot, OnlyBareNamesInTheScreenshotsFolderAreTaken)
{
    TempDir dir;
    EXPECT_EQ(present_shot_request("shot.png"), 0) << "no folder yet";
    present_shot_set_folder(dir.path().c_str());
    const std::string folder = dir.path() + "/screenshots";
    const std::string outside = dir.path() + "/outside.png";
    ASSERT_EQ(present_shot_request("made.png"), 1) << "the folder is made on demand";
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // The target does not exist, so a write through the link would create it, which the check on
    // the outside path below would see.
    std::filesystem::create_symlink(outside, folder + "/link.png");
    const std::string longest(600, 'x');
    for (const char* name : {"../x.png", "/tmp/x.png", "a/b.png", "a\\b.png", ".", "..", "link.png", longest.c_str()})
        EXPECT_EQ(present_shot_request(name), 0) << name;
    EXPECT_EQ(psx_video_telemetry_capture(std::string(200, 'y').c_str()), 1);
    EXPECT_EQ(psx_video_telemetry_capture(std::string(512, 'y').c_str()), 0);

    const u8 rgb[3] = {1, 2, 3};
    EXPECT_FALSE(present_png_write_rgb((folder + "/link.png").c_str(), rgb, 1, 1)) << "a link is never written through";
    EXPECT_FALSE(std::filesystem::exists(outside));
    char path[512];
    // The 200-letter name was accepted above and replaced the earlier request; taking it here
    // keeps it from reaching a later test.
    while (present_shot_take(path, sizeof(path)))
        ;
    present_shot_set_folder(nullptr);
}

}  // namespace
