// The GPU record: what a write and a read carry, the flags of older records, what the reader refuses,
// the drawing state a load hands the renderer, and the render-pass checkpoints.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu/gp0.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_snapshot.h"
#include "gpu/vram.h"
#include "psx_memory_map.h"
#include "support/gpu_ports.h"
#include "support/gpu_recorder.h"
#include "widescreen/ws_tags.h"

namespace {

// Takes the whole GPU state as bytes, in a buffer sized by the port itself. Comparing two such
// vectors is how the tests decide that a load restored everything the record carries, or that a
// refused one changed nothing.
std::vector<u8> record()
{
    std::vector<u8> r(gpu_snapshot_bytes());
    gpu_snapshot_write(r.data());
    return r;
}

u32 le32(const std::vector<u8>& r, size_t at) { return psx_load_le32(r.data() + at); }

// Every test starts from a booted GPU. Removing the recorder in TearDown means a test that
// installs it does not have to clean up, even when an ASSERT ends it early.
class GpuSnapshot : public testing::Test {
protected:
    void SetUp() override { gpu.boot(); }
    void TearDown() override { gpu_recorder_remove(); }

    // A GPU with every register away from its reset value, a VRAM-to-CPU read two words in and a
    // CPU-to-VRAM upload three words in.
    void busy_gpu()
    {
        gpu.gp1(0x08000000 | 0x7F);  // 24-bit PAL interlaced, 480 lines, 384 px, reversed
        gpu.gp1(0x03000000);         // display on
        gpu.gp1(0x04000002);         // DMA direction 2
        // Display start x 33, y 17; the next two set the horizontal range 600 to 3000 and the
        // vertical range 20 to 250. All differ from one another, so two swapped fields would show.
        gpu.gp1(0x05000000 | 17u << 10 | 33u);
        gpu.gp1(0x06000000 | 3000u << 12 | 600u);
        gpu.gp1(0x07000000 | 250u << 10 | 20u);
        gpu.gp0(0xE1000000 | 0x7FF);    // every draw-mode bit
        gpu.gp0(0xE2000000 | 0xABCDE);  // texture window
        gpu.gp0(0xE3000000 | 12u << 10 | 10u);
        gpu.gp0(0xE4000000 | 230u << 10 | 300u);
        // Each offset is an 11-bit signed field: 0x7FE is 2046 - 2048 = -2 and 0x7F6 is 2038 -
        // 2048 = -10.
        gpu.gp0(0xE5000000 | (0x7F6u << 11) | 0x7FEu);  // offset (-2, -10)
        // Bit 0 sets the mask bit on written pixels and bit 1 protects pixels that already have
        // it. Bit 0 is why the upload below stores 0x8001 for the value 1.
        gpu.gp0(0xE6000003);
        for (int i = 0; i < 8; i++)
            vram[40 * VRAM_WIDTH + 100 + i] = static_cast<u16>(0x1111 * (i + 1));
        // The read covers 8 pixels, two to a word. The two reads that follow take 0x1111 to
        // 0x4444, so the next word must be 0x5555 in the low half and 0x6666 in the high half.
        gpu.gp0({0xC0000000, gp0_xy(100, 40), gp0_xy(8, 1)});
        gpu.gpuread();
        gpu.gpuread();
        // 4 x 2 pixels need four words. Three follow, which leaves (202, 301) and (203, 301)
        // unwritten and GP0 still taking pixel data while the earlier read is also unfinished.
        gpu.gp0({0xA0000000, gp0_xy(200, 300), gp0_xy(4, 2)});
        gpu.gp0(0x00020001);
        gpu.gp0(0x00040003);
        gpu.gp0(0x00060005);
        gpu_depth24_snapshot_set(640, 2, 1);
    }
    GpuPorts gpu;
};

TEST_F(GpuSnapshot, AWriteAndAReadReproduceEveryRegisterAndBothTransfers)
{
    EXPECT_EQ(gpu_snapshot_bytes(), 288u);
    busy_gpu();
    const std::vector<u8> saved = record();
    const u32 stat = gpu.gpustat();
    // The layout that stored files rely on.
    EXPECT_EQ(le32(saved, 28), 0xABCDEu) << "texture window";
    EXPECT_EQ(static_cast<i32>(le32(saved, 64)), -2) << "draw offset x";
    EXPECT_EQ(le32(saved, 140), static_cast<u32>(GP0_STREAMING));
    EXPECT_EQ(le32(saved, 144), 0xA0000000u) << "command word 0";
    EXPECT_EQ(le32(saved, 256), 1u) << "upload words still expected";
    EXPECT_EQ(le32(saved, 260), 1u) << "read active";
    EXPECT_EQ(psx_load_le16(saved.data() + 272), 4u) << "read column after two words";
    EXPECT_EQ(le32(saved, 280), 0x302u) << "hold 2 | valid | held";

    gpu_reset_state(0);
    // Guards the test against passing emptily: the reset must really have moved the state away
    // from the saved one before the load is tried.
    ASSERT_NE(record(), saved);
    ASSERT_EQ(gpu_snapshot_read(saved.data(), static_cast<u32>(saved.size())), 1);
    EXPECT_EQ(record(), saved);
    EXPECT_EQ(gpu.gpustat(), stat);
    EXPECT_EQ(gp0_cmd_buf[1], gp0_xy(200, 300));
    EXPECT_EQ(gp0_cmd_buf[2], gp0_xy(4, 2));

    // Both transfers go on where they stood.
    EXPECT_EQ(gpu.gpuread(), 0x66665555u);
    // The fourth and last word: 7 goes to (202, 301) and 8 to (203, 301), after which GP0 must be
    // idle again.
    gpu.gp0(0x00080007);
    EXPECT_EQ(gp0_state, static_cast<i32>(GP0_IDLE));
    EXPECT_EQ(vram[301 * VRAM_WIDTH + 203], 0x8008) << "the mask bit is still forced";
    EXPECT_EQ(vram[300 * VRAM_WIDTH + 200], 0x8001);
}

TEST_F(GpuSnapshot, PresentFlagsOfOlderAndNewerRecordsGiveHoldAndSkip)
{
    struct Case {
        u32 flags;
        i32 hold, skip;
    };
    // The low byte is the hold count. With 0x200 set, 0x100 alone decides skip, so 0x0202 gives 0.
    // Without 0x200 a non-zero hold implies skip, so 0x0002 gives 1, and 0x0100 still gives 1 with
    // a hold of 0.
    const Case cases[] = {{0x0002, 2, 1}, {0x0202, 2, 0}, {0x0302, 2, 1}, {0x0000, 0, 0}, {0x0100, 0, 1}};
    for (const Case& c : cases) {
        std::vector<u8> r = record();
        psx_store_le32(r.data() + 280, c.flags);
        ASSERT_EQ(gpu_snapshot_read(r.data(), 288), 1);
        i32 x1, hold, skip;
        gpu_depth24_snapshot_get(&x1, &hold, &skip);
        EXPECT_EQ(hold, c.hold) << std::hex << c.flags;
        EXPECT_EQ(skip, c.skip) << std::hex << c.flags;
    }
}

TEST_F(GpuSnapshot, RecordsOfTheWrongSizeOrBeyondTheGpuAreRefusedWithNothingChanged)
{
    busy_gpu();
    const std::vector<u8> before = record();
    // The refused records differ from the live state in a valid field too, so a reader that stored
    // part of a record before finding the bad value would be caught by the comparison at the end.
    std::vector<u8> other = before;
    psx_store_le32(other.data() + 0, 7);  // a different texture page
    std::vector<u8> longer = other;
    longer.push_back(0);
    EXPECT_EQ(gpu_snapshot_read(other.data(), 287), 0);
    EXPECT_EQ(gpu_snapshot_read(longer.data(), 289), 0);
    EXPECT_EQ(gpu_snapshot_validate(other.data(), 287), 0);
    EXPECT_EQ(gpu_snapshot_read(nullptr, 288), 0);

    // A record whose upload claims more than VRAM, or a stream state the port does not know.
    struct Bad {
        size_t at;
        u32 value, bytes;
    };
    // Values sit just past their limit where there is one: 1025 and 513 against a VRAM of 1024 x
    // 512. The count at 256 has its top bit set, which is negative when taken as signed.
    const Bad bad[] = {{248, 1025, 2}, {250, 513, 2}, {268, 2000, 2}, {140, 9, 4}, {208, 17, 4}, {256, 0x80000000, 4}};
    for (const Bad& b : bad) {
        std::vector<u8> r = other;
        if (b.bytes == 2)
            psx_store_le16(r.data() + b.at, static_cast<u16>(b.value));
        else
            psx_store_le32(r.data() + b.at, b.value);
        EXPECT_EQ(gpu_snapshot_validate(r.data(), 288), 0) << b.at;
        EXPECT_EQ(gpu_snapshot_read(r.data(), 288), 0) << b.at;
    }
    EXPECT_EQ(record(), before) << "no register changed";
    // The counter-check: the same bytes without a bad field are valid, so the refusals above came
    // from the altered values and not from the changed texture page.
    EXPECT_EQ(gpu_snapshot_validate(other.data(), 288), 1);
}

TEST_F(GpuSnapshot, ALoadHandsTheRendererItsWholeDrawingState)
{
    busy_gpu();
    const std::vector<u8> saved = record();
    // This has to come first. While the upload is open, GP0 takes words as pixels, and the
    // register commands below would end up in VRAM instead of changing the state.
    gpu.gp0(0x00080007);  // the upload ends
    gpu.gp0(0xE2000000 | 0x1);
    gpu.gp0(0xE6000000);
    gpu.gp0(0xE5000000 | 5u);
    gpu.gp0(0xE3000000);
    gpu_recorder_install();
    gpu_reset_state(0);
    // Cleared after the reset, so the log holds just what the load itself sends. The last expected
    // call is there because the record was taken in mid-upload.
    gpu_recorder_clear();
    ASSERT_EQ(gpu_snapshot_read(saved.data(), 288), 1);
    const std::vector<std::string> want = {"set_texture_window(703710)",
                                           "set_draw_area(10, 12, 300, 230)",
                                           "set_draw_offset(-2, -10)",
                                           "set_mask_bits(1, 1)",
                                           "set_dither(1)",
                                           "vram_upload_open(1)"};
    EXPECT_EQ(gpu_recorded({"set_texture_window", "set_draw_area", "set_draw_offset", "set_mask_bits", "set_dither",
                            "vram_upload_open"}),
              want);
}

TEST_F(GpuSnapshot, ALoadInsideAPolylineGoesOnWithItsOwnBlending)
{
    gpu.gp0(0xE1000000 | 2u << 5);                          // blend mode 2
    gpu.gp0({0x4A00FF00, gp0_xy(10, 10), gp0_xy(20, 10)});  // semi-transparent polyline, still open
    const std::vector<u8> saved = record();
    // The terminator closes the polyline, and the opaque triangle then leaves the renderer with
    // blending off. The load must therefore send the polyline's own setting, (1, 2), instead of
    // relying on what was last drawn.
    gpu.gp0(0x55555555);
    gpu.gp0({0x20FFFFFF, gp0_xy(0, 0), gp0_xy(4, 0), gp0_xy(0, 4)});  // opaque triangle
    gpu_recorder_install();
    gpu_reset_state(0);
    gpu_recorder_clear();
    ASSERT_EQ(gpu_snapshot_read(saved.data(), 288), 1);
    EXPECT_EQ(gpu_recorded({"set_semi_transparency"}), std::vector<std::string>{"set_semi_transparency(1, 2)"});
    // One more vertex continues from the saved end point (20, 10). The colour 992 is the green
    // 0xFF cut to 5 bits and shifted: 31 << 5.
    gpu.gp0(gp0_xy(20, 20));
    EXPECT_EQ(gpu_recorded({"draw_line"}), std::vector<std::string>{"draw_line(20, 10, 20, 20, 992)"});
}

TEST_F(GpuSnapshot, PassCheckpointsRestoreOnceAndTheHashSeesThePollCount)
{
    busy_gpu();
    gpustat_poll_count = 17;
    const std::vector<u8> before = record();
    const u64 hash = gpu_pass_state_hash();
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    const u32 polls = gpustat_poll_count;

    // Ends the upload, then changes the texture window and the display mode, so the restore has a
    // transfer and registers to bring back.
    gpu.gp0(0x00080007);
    gpu.gp0(0xE2000000);
    gpu.gp1(0x08000000);
    EXPECT_NE(gpu_pass_state_hash(), hash);
    gpu_recorder_install();
    gpu_reset_state(0);
    gpu_recorder_clear();
    EXPECT_EQ(gpu_pass_checkpoint_restore(), 1);
    EXPECT_EQ(record(), before);
    EXPECT_EQ(gpustat_poll_count, polls);
    EXPECT_EQ(gpu_pass_state_hash(), hash);
    EXPECT_EQ(gpu_recorded({"set_texture_window", "set_draw_area", "set_draw_offset", "set_mask_bits", "set_dither"}),
              (std::vector<std::string>{"set_texture_window(703710)", "set_draw_area(10, 12, 300, 230)",
                                        "set_draw_offset(-2, -10)", "set_mask_bits(1, 1)", "set_dither(1)"}));
    gpu_recorder_clear();
    EXPECT_EQ(gpu_pass_checkpoint_restore(), 0) << "the checkpoint was consumed";
    EXPECT_TRUE(gpu_recorded().empty());

    // The poll count is part of the hash but not of the record: one more poll changes the first
    // and leaves the second equal.
    gpustat_poll_count++;
    EXPECT_NE(gpu_pass_state_hash(), hash) << "only the poll count changed";
    EXPECT_EQ(record(), before);
}

}  // namespace
