// The widescreen census: records of drawn primitives, dumped as CSV only to a bare file name in the
// session's diagnostics folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/fixtures.h"
#include "support/gpu_ports.h"
#include "support/temp_dir.h"
#include "support/widescreen_reset.h"
#include "support/ws_packets.h"
#include "widescreen/ws_census.h"
#include "widescreen/ws_config.h"

namespace {

// The fixture gives the census a temporary session folder and a frame counter starting at 7. A
// test switches recording on, draws one triangle per frame, and dumps a range of frames to a named
// file, then checks the return value and the files on disk. TearDown withdraws the folder before
// the directory member is destroyed.
class WsCensus : public testing::Test {
protected:
    void SetUp() override
    {
        ws_test_console(gpu, &frame);
        gpu_ws_census_set_folder(dir.path().c_str());
    }
    void TearDown() override
    {
        gpu_ws_census_set_folder(nullptr);
        widescreen_reset();
    }
    void draw_frame(int x)
    {
        ++frame;
        // The triangle is 30 pixels wide, so x -20 gives the bounds -20 and 10 in the CSV.
        gpu.gp0({0x20FFFFFF, gp0_xy(x, 10), gp0_xy(x + 30, 10), gp0_xy(x, 40)});
    }

    GpuPorts gpu;
    TempDir dir;
    u64 frame = 7;
};

TEST_F(WsCensus, RecordsAreDumpedForTheFramesAskedFor)
{
    EXPECT_EQ(gpu_ws_census_dump(0, 100, "never.csv"), 0) << "the census never ran";
    EXPECT_EQ(gpu_ws_census_set(1), 1);
    for (int x : {5, -20, 300})
        draw_frame(x);
    EXPECT_EQ(gpu_ws_census_seq(), 3u);
    // The draws fall on frames 8, 9 and 10. Both ends of the range are included, so two rows are
    // written and the triangle at x 5 is left out.
    EXPECT_EQ(gpu_ws_census_dump(9, 10, "census.csv"), 2);
    EXPECT_EQ(test_read_file(dir.file("diagnostics/census.csv")),
              "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n"
              "9,0x1F801810,0,0,-20,10,-20,10,0,0x20,0\n"
              "10,0x1F801810,0,0,300,10,300,330,0,0x20,0\n");
}

TEST_F(WsCensus, ADumpOnlyGoesToABareNameInTheDiagnosticsFolder)
{
    gpu_ws_census_set(1);
    frame = 500;  // apart from any record an earlier test left in the ring
    draw_frame(5);
    testing::internal::CaptureStderr();
    // Frame 501 holds a record within the range, so -1 here comes from the name and not from an
    // empty selection.
    for (const char* name : {"../escape.csv", "sub/name.csv", "/tmp/absolute.csv", "..", ".", ""})
        EXPECT_EQ(gpu_ws_census_dump(500, 600, name), -1) << name;
    // This dump must succeed before the link is made, since the link is placed in the diagnostics
    // folder.
    ASSERT_EQ(gpu_ws_census_dump(500, 600, "ok.csv"), 1);
    ASSERT_EQ(symlink(dir.file("elsewhere.csv").c_str(), dir.file("diagnostics/link.csv").c_str()), 0);
    EXPECT_EQ(gpu_ws_census_dump(500, 600, "link.csv"), -1) << "a symbolic link could point anywhere";
    testing::internal::GetCapturedStderr();
    // exists() follows links, so this also shows that nothing was written through link.csv to its
    // target.
    EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere.csv")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("escape.csv")));

    gpu_ws_census_set_folder(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(gpu_ws_census_dump(0, 100, "ok.csv"), -1) << "no folder yet";
    testing::internal::GetCapturedStderr();
}

}  // namespace
