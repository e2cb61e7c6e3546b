/*
 * Drives the GPU's two ports as guest code would and checks the status word, the read latch, the
 * display registers and VRAM. Writes go to GP0 for drawing state and transfers and to GP1 for
 * control; the results are read back through GPUSTAT and GPUREAD or from the module's globals.
 * These globals outlast a test, so the fixture boots the GPU before each one and resets the scene
 * afterwards. Cases that end the process run in a child and are judged by its exit code.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "devices/video_timing.h"
#include "gpu/gp0.h"
#include "gpu/gpu_regs.h"
#include "gpu/vblank.h"
#include "gpu/vram.h"
#include "psx_memory_map.h"
#include "support/gpu_ports.h"
#include "support/gpu_scene.h"

namespace {

constexpr u32 kReady = 0x14000000;  // bits 26 and 28: the GPU never reports itself busy
// Display-off bit of the status: set at power-on and after a reset, cleared by GP1 03 with
// parameter 0.
constexpr u32 kBlanked = 1u << 23;

class GpuRegs : public testing::Test {
protected:
    void SetUp() override { gpu.boot(); }
    void TearDown() override { gpu_scene_reset(); }
    GpuPorts gpu;
};

TEST_F(GpuRegs, PowerOnStatusIsBlankedAndReadyInTheChosenVideoMode)
{
    EXPECT_EQ(gpu.gpustat(), kReady | kBlanked);
    EXPECT_EQ(psx_video_timing_is_pal(), 0);
    // The CPU clock of 33,868,800 Hz divided by 60 fields; the PAL figure below is the same clock
    // divided by 50.
    EXPECT_EQ(g_psx_vblank_cycles, 564480u);

    GpuPorts pal;
    pal.boot(true);
    EXPECT_EQ(pal.gpustat(), kReady | kBlanked | 1u << 20) << "bit 20: PAL";
    EXPECT_EQ(psx_video_timing_is_pal(), 1);
    EXPECT_EQ(g_psx_vblank_cycles, 677376u);
    // The video timing is global, so the PAL choice made here is taken back before the next test.
    psx_video_timing_set_pal(0);
}

// Port writes as guest code makes them, and the GPUSTAT they leave, bit for bit.
struct StatusCase {
    const char* what;
    // Sent in order, each with its own port, so one row can mix drawing state and control.
    std::vector<std::pair<int, u32>> writes;  // port 0 = GP0, 1 = GP1
    u32 status;
};

TEST_F(GpuRegs, CommandsChangeStatusBitForBit)
{
    // The display mode bits do not land in order. 0x37 puts its low two bits at 17-18, bit 2 at
    // 19, bit 4 at 21 and bit 5 at 22; in 0xC8, bit 3 goes to 20, bit 6 to 16 and bit 7 to 14. For
    // E1, bit 11 of 0xFFF moves to bit 15, giving 0x87FF.
    const StatusCase cases[] = {
        {"display on", {{1, 0x03000000}}, kReady},
        {"display off again", {{1, 0x03000000}, {1, 0x03000001}}, kReady | kBlanked},
        {"DMA direction 2 sets bit 25 and bits 29-30", {{1, 0x04000002}}, kReady | kBlanked | 1u << 25 | 2u << 29},
        {"DMA direction 3", {{1, 0x04000003}}, kReady | kBlanked | 1u << 25 | 3u << 29},
        {"DMA off", {{1, 0x04000003}, {1, 0x04000000}}, kReady | kBlanked},
        {"display mode: 640, 480 lines, 24-bit, interlaced",
         {{1, 0x08000037}},
         kReady | kBlanked | 3u << 17 | 1u << 19 | 1u << 21 | 1u << 22},
        {"display mode: 368, PAL, reverse", {{1, 0x080000C8}}, kReady | kBlanked | 1u << 16 | 1u << 20 | 1u << 14},
        {"draw mode E1 fills bits 0-10 and 15", {{0, 0xE1000FFF}}, kReady | kBlanked | 0x87FF},
        {"draw mode E1 bits 12-13 are not used", {{0, 0xE1003000}}, kReady | kBlanked},
        {"mask E6 sets bits 11 and 12", {{0, 0xE6000003}}, kReady | kBlanked | 3u << 11},
        {"textured polygon page word updates the page bits",
         {{0, 0x24808080}, {0, 0}, {0, 0}, {0, 0}, {0, 0x01FF0000}, {0, 0}, {0, 0}},
         kReady | kBlanked | 0x1FF},
        {"reset GP1 00 brings everything back",
         {{0, 0xE1000FFF}, {0, 0xE6000003}, {1, 0x03000000}, {1, 0x04000002}, {1, 0x08000037}, {1, 0x00000000}},
         kReady | kBlanked},
        {"reset keeps the power-on mode out: PAL is dropped", {{1, 0x08000008}, {1, 0x00000000}}, kReady | kBlanked},
        {"interrupt acknowledge GP1 02 leaves bit 24 clear", {{1, 0x02000000}}, kReady | kBlanked},
    };
    for (const StatusCase& c : cases) {
        // Starts each row from power-on state, so no row depends on the ones before it.
        gpu_init();
        // A read before each write: the status word it leaves must not outlive the write.
        for (auto [port, word] : c.writes) {
            gpu.gpustat();
            port == 0 ? gpu.gp0(word) : gpu.gp1(word);
        }
        EXPECT_EQ(gpu.gpustat(), c.status) << c.what << std::hex << ": got 0x" << gpu.gpustat();
    }
    gpu_init();
    // Compared as a flip and not as a fixed value, so the check holds whichever field comes first.
    const u32 field = gpu.gpustat() & 1u << 31;
    gpu_vblank_tick();
    EXPECT_EQ(gpu.gpustat() & 1u << 31, field ^ 1u << 31) << "each VBlank flips the field bit";
    gpu_init();
    gpu.gp1(0x08000008);
    EXPECT_EQ(g_psx_vblank_cycles, 677376u) << "GP1 08 switches the video timing";
    gpu.gp1(0x08000000);
    EXPECT_EQ(g_psx_vblank_cycles, 564480u);
}

TEST_F(GpuRegs, ResetKeepsVramButInitClearsIt)
{
    vram[5 * VRAM_WIDTH + 7] = 0x1234;
    gpu.gp1(0x00000000);
    EXPECT_EQ(vram[5 * VRAM_WIDTH + 7], 0x1234) << "GP1 00 leaves VRAM";
    gpu_init();
    EXPECT_EQ(vram[5 * VRAM_WIDTH + 7], 0);
}

TEST_F(GpuRegs, DisplayAreaKeepsTheLastFourDistinctStartsOldestFirst)
{
    // X takes bits 0-9 and y starts at bit 10.
    for (u32 x : {0u, 320u, 640u, 0u, 100u, 200u}) {
        gpu.gp1(0x05000000 | 17u << 10 | x);
        EXPECT_EQ(display_area_x, static_cast<i32>(x));
        EXPECT_EQ(display_area_y, 17);
    }
    // 0 repeated changed nothing; 100 made four; 200 dropped the oldest (0).
    ASSERT_EQ(ws_fb_n, 4);
    EXPECT_EQ(std::vector<i32>(ws_fb_base, ws_fb_base + 4), (std::vector<i32>{320, 640, 100, 200}));
    // 640 is already listed, so neither its place nor the others' changes.
    gpu.gp1(0x05000000 | 640u);
    EXPECT_EQ(std::vector<i32>(ws_fb_base, ws_fb_base + 4), (std::vector<i32>{320, 640, 100, 200}));
    // All 19 bits set: ten for x give 1023, nine for y give 511.
    gpu.gp1(0x05000000 | 0x7FFFF);
    EXPECT_EQ(display_area_x, 1023);
    EXPECT_EQ(display_area_y, 511);
}

TEST_F(GpuRegs, DisplayRangesStoreTheirFieldsAndThePositiveHeight)
{
    gpu.gp1(0x06000000 | 3168u << 12 | 608u);
    EXPECT_EQ(h_display_x1, 608);
    EXPECT_EQ(h_display_x2, 3168);
    gpu.gp1(0x07000000 | 256u << 10 | 16u);
    EXPECT_EQ(v_display_y1, 16);
    EXPECT_EQ(v_display_y2, 256);
    // 256 - 16 = 240. The reversed range below would give -190, so it must not replace this value.
    EXPECT_EQ(s_d24_prev_disp_h, 240);
    // y2 below y1: both stored, the remembered height kept.
    gpu.gp1(0x07000000 | 10u << 10 | 200u);
    EXPECT_EQ(v_display_y1, 200);
    EXPECT_EQ(v_display_y2, 10);
    EXPECT_EQ(s_d24_prev_disp_h, 240);
}

TEST_F(GpuRegs, GpuInfoFillsTheReadLatch)
{
    // The offset reads back as its raw 22 bits: 0x7FF << 11 is 0x3FF800, with x = 5 in the low
    // part.
    gpu.gp0({0xE2012345, 0xE3000000 | 20u << 10 | 10u, 0xE4000000 | 239u << 10 | 319u, 0xE5000000 | 0x7FFu << 11 | 5u});
    struct {
        u32 index, latch;
    } const cases[] = {
        {2, 0x12345}, {3, 20u << 10 | 10u}, {4, 239u << 10 | 319u}, {5, 0x3FF800 | 5u}, {7, 2}, {8, 0},
    };
    for (auto c : cases) {
        gpu.gp1(0x10000000 | c.index);
        EXPECT_EQ(gpu.gpuread(), c.latch) << "index " << c.index;
        EXPECT_EQ(gpu.gpuread(), c.latch) << "the latch repeats";
    }
    // The last row left 0 in the latch. Loading 2 first makes an untouched latch distinguishable
    // from one that was cleared.
    gpu.gp1(0x10000007);
    for (u32 index : {0u, 1u, 6u, 9u, 15u}) {
        gpu.gp1(0x10000000 | index);
        EXPECT_EQ(gpu.gpuread(), 2u) << "index " << index << " leaves the latch";
    }
    gpu.gp1(0x1F000003);
    EXPECT_EQ(gpu.gpuread(), 20u << 10 | 10u) << "every command 0x10-0x1F is an info request";
}

TEST_F(GpuRegs, VramReadOfOnePixelEndsAfterTheFirstWord)
{
    vram[33 * VRAM_WIDTH + 44] = 0xBEEF;
    // A neighbour with a visible value: if the read ran past its single pixel, 0x1111 would appear
    // in the upper half of the word.
    vram[33 * VRAM_WIDTH + 45] = 0x1111;
    gpu.gp0({0xC0000000, gp0_xy(44, 33), gp0_xy(1, 1)});
    EXPECT_NE(gpu.gpustat() & 1u << 27, 0u) << "ready to send VRAM";
    EXPECT_EQ(gpu.gpuread(), 0x0000BEEFu);
    EXPECT_EQ(gpu.gpustat() & 1u << 27, 0u);
    EXPECT_EQ(gpu.gpuread(), 0x0000BEEFu) << "then the latch";
}

TEST_F(GpuRegs, VramReadOfAnOddCountEndsOnAHalfWordAndWrapsAtTheEdges)
{
    // 3 x 1 at x = 1022: pixels at 1022, 1023 and 0 of row 511.
    vram[511 * VRAM_WIDTH + 1022] = 0x0102;
    vram[511 * VRAM_WIDTH + 1023] = 0x0304;
    vram[511 * VRAM_WIDTH + 0] = 0x0506;
    gpu.gp0({0xC0000000, gp0_xy(1022, 511), gp0_xy(3, 1)});
    // The first pixel goes in the low half. The third column is (1022 + 2) & 1023 = 0 on the same
    // row, and it arrives alone with a zero upper half.
    EXPECT_EQ(gpu.gpuread(), 0x03040102u);
    EXPECT_EQ(gpu.gpuread(), 0x00000506u);
    EXPECT_EQ(gpu.gpuread(), 0x00000506u);
    // A size of 0 means the whole span: 1024 x 512 needs 262,144 reads.
    gpu.gp0({0xC0000000, gp0_xy(0, 0), 0});
    // Two pixels per read: 1024 * 512 / 2 = 262,144. Stopping one short shows that the ready bit
    // holds until the final word.
    for (int i = 0; i < 262143; ++i)
        gpu.gpuread();
    EXPECT_NE(gpu.gpustat() & 1u << 27, 0u);
    gpu.gpuread();
    EXPECT_EQ(gpu.gpustat() & 1u << 27, 0u);
}

TEST_F(GpuRegs, CommandBufferResetMidStreamKeepsWhatWasStreamed)
{
    // A 4 x 1 upload needs two data words and gets one, so the transfer is still open when the
    // reset arrives.
    gpu.gp0({0xA0000000, gp0_xy(10, 10), gp0_xy(4, 1), 0x22221111});
    gpu.gp1(0x01000000);
    EXPECT_EQ(gp0_state, GP0_IDLE);
    // The next word is a command again: a fill.
    gpu.gp0({0x020000FF, gp0_xy(0, 100), gp0_xy(16, 1)});
    EXPECT_EQ(vram[100 * VRAM_WIDTH + 0], rgb555(31, 0, 0));
    EXPECT_EQ(vram[10 * VRAM_WIDTH + 10], 0x1111);
    EXPECT_EQ(vram[10 * VRAM_WIDTH + 11], 0x2222);
    // Had the upload gone on, the fill's command word would have been taken as pixels, with 0x00FF
    // landing here.
    EXPECT_EQ(vram[10 * VRAM_WIDTH + 12], 0);
}

TEST_F(GpuRegs, UnknownGp1CommandsHaltWithTheirWord)
{
    // The child moves here first, so files written on the way down stay out of the working
    // directory.
    TempDir crash_dir;
    for (u32 word : {0x09000001u, 0x0F000000u, 0x20ABCDEFu, 0x3F000000u}) {
        char pattern[96];
        // The pattern is a regular expression, hence the escaped parentheses. The command is
        // masked to six bits, as in the halt message.
        std::snprintf(pattern, sizeof pattern, "GPU GP1 unknown command 0x%02X \\(word 0x%08X\\)", (word >> 24) & 0x3F,
                      word);
        // If chdir fails, the child skips the write and does not exit with code 1, so the case
        // fails instead of passing quietly.
        EXPECT_EXIT(
            {
                if (chdir(crash_dir.path().c_str()) == 0)
                    gpu.gp1(word);
            },
            testing::ExitedWithCode(1), pattern);
    }
    // The command is bits 24-29: 0x40 is a reset, not a fatal 0x40.
    gpu.gp0(0xE1000001);
    // 0x40 & 0x3F = 0, so the page number 1 set just before must be gone.
    gpu.gp1(0x40000000);
    EXPECT_EQ(gpu.gpustat() & 15u, 0u);
}

// The switch is read once per process, so each run happens in a child of its own.
TEST_F(GpuRegs, PollHackTogglesFieldBitAfterAThousandReadsOnlyWhenSwitchedOn)
{
    // Exits with 0 if the run behaved, 2 if the field bit was set before read 1000, and 3 if the
    // bit or the VBlank interrupt flag disagrees with the switch at that read.
    auto thousand_reads = [this](bool on) {
        if (on)
            setenv("PSX_POLLHACK_VBLANK", "1", 1);
        else
            unsetenv("PSX_POLLHACK_VBLANK");
        // A pending VBlank flag from earlier would look like one raised by the reads.
        i_stat = 0;
        for (int i = 0; i < 999; ++i)
            if (gpu.gpustat() & 1u << 31)
                std::exit(2);
        const u32 s = gpu.gpustat();
        const bool toggled = (s & 1u << 31) != 0, raised = (i_stat & 1) != 0;
        std::exit(toggled == on && raised == on ? 0 : 3);
    };
    EXPECT_EXIT(thousand_reads(true), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(thousand_reads(false), testing::ExitedWithCode(0), "");
}

}  // namespace
