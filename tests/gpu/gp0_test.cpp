/*
 * Feeds GP0 words through the emulated port and checks what the command parser makes of them: how
 * many words it collects, which state it is left in, what lands in VRAM and which renderer calls
 * follow. Tests that care about the calls start with record(), then compare the recorder's log,
 * one string per call and in order. The length and class tests are both driven by kCounts, so a
 * change to an opcode's size belongs in that table.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "gpu/gp0.h"
#include "gpu/gpu_regs.h"
#include "gpu/vram.h"
#include "support/gpu_ports.h"
#include "support/gpu_recorder.h"
#include "support/gpu_scene.h"

namespace {

class Gp0 : public testing::Test {
protected:
    void SetUp() override { gpu.boot(); }
    void TearDown() override
    {
        gpu_recorder_remove();
        gpu_scene_reset();
    }
    // The recorder bound to VRAM through a GPU reset, with an empty log.
    void record()
    {
        // The clear has to come last, so that calls logged during the reset do not appear in front
        // of those a test expects.
        gpu_recorder_install();
        gpu_reset_state(0);
        gpu_recorder_clear();
    }
    // Wraps both coordinates as VRAM does, so column 1024 reads column 0 and row 512 reads row 0.
    u16 px(int x, int y) const { return vram[(y & 511) * VRAM_WIDTH + (x & 1023)]; }
    GpuPorts gpu;
};

// ---- lengths and classes ----

enum Class { NOP, FILL, DRAW, COPY, ENV, NONE };

// A span of opcodes, both ends included. words is -1 for a polyline, whose length is set by its
// terminator, and 0 for an opcode that halts the emulator.
struct CountRange {
    u32 lo, hi;
    int words;
    Class cls;
};

// Must stay sorted and without gaps, because the length test walks it from 0x00 and expects each
// range to start right after the one before.
const CountRange kCounts[] = {
    {0x00, 0x01, 1, NOP},  {0x02, 0x02, 3, FILL},  {0x03, 0x1E, 1, NONE}, {0x1F, 0x1F, 1, NONE},
    {0x20, 0x23, 4, DRAW}, {0x24, 0x27, 7, DRAW},  {0x28, 0x2B, 5, DRAW}, {0x2C, 0x2F, 9, DRAW},
    {0x30, 0x33, 6, DRAW}, {0x34, 0x37, 9, DRAW},  {0x38, 0x3B, 8, DRAW}, {0x3C, 0x3F, 12, DRAW},
    {0x40, 0x47, 3, DRAW}, {0x48, 0x4F, -1, DRAW}, {0x50, 0x57, 4, DRAW}, {0x58, 0x5F, -1, DRAW},
    {0x60, 0x63, 3, DRAW}, {0x64, 0x67, 4, DRAW},  {0x68, 0x6B, 2, DRAW}, {0x6C, 0x6F, 3, DRAW},
    {0x70, 0x73, 2, DRAW}, {0x74, 0x77, 3, DRAW},  {0x78, 0x7B, 2, DRAW}, {0x7C, 0x7F, 3, DRAW},
    {0x80, 0x9F, 4, COPY}, {0xA0, 0xBF, 3, COPY},  {0xC0, 0xDF, 3, COPY}, {0xE0, 0xE0, 1, NONE},
    {0xE1, 0xE6, 1, ENV},  {0xE7, 0xEF, 1, NONE},  {0xF0, 0xFE, 0, NONE}, {0xFF, 0xFF, 1, NONE},
};

TEST(Gp0Lengths, EveryOpcodeHasItsWordCount)
{
    u32 next = 0;
    for (const CountRange& r : kCounts) {
        ASSERT_EQ(r.lo, next) << "the table covers every opcode once";
        for (u32 op = r.lo; op <= r.hi; ++op) {
            EXPECT_EQ(gp0_command_word_count(op), r.words) << std::hex << "opcode 0x" << op;
            // Two entry points report the count, and they must agree.
            EXPECT_EQ(gpu_gp0_command_word_count(op), r.words);
        }
        next = r.hi + 1;
    }
    // Together with the check on r.lo this proves full coverage: a gap or overlap fails inside the
    // loop, a table that stops early fails here.
    EXPECT_EQ(next, 0x100u);
}

// For NONE it returns the sum of the five counters, so an unchanged result shows that an opcode
// was counted in no class at all.
u64 class_count(Class c)
{
    switch (c) {
    case NOP:
        return gp0_nop_count;
    case FILL:
        return gp0_fill_count;
    case DRAW:
        return gp0_draw_count;
    case COPY:
        return gp0_copy_count;
    case ENV:
        return gp0_env_count;
    default:
        return gp0_nop_count + gp0_fill_count + gp0_draw_count + gp0_copy_count + gp0_env_count;
    }
}

// Each opcode (but the unknown and unimplemented ones) fed word by word through the port: it collects
// exactly its count and is counted in its class.
TEST_F(Gp0, CommandsCollectTheirWordsAndCountInTheirClass)
{
    for (const CountRange& r : kCounts) {
        if (r.words == 0)
            continue;
        for (u32 op = r.lo; op <= r.hi; ++op) {
            // This opcode has a word count of 1 but halts the process, so it gets a death test of
            // its own below.
            if (op == 0x1F)
                continue;
            // Some opcodes leave the parser in the middle of a polyline or an upload, where the
            // next word would be taken as data. The counters are read after this reset, so the
            // comparison holds whatever it does to them.
            gpu_init();
            const u64 before = class_count(r.cls), opcode_before = gp0_opcode_count[op];
            gpu.gp0(op << 24);
            if (r.words < 0) {
                // Bit 4 separates the two polyline kinds: 0x48 has it clear and is monochrome,
                // 0x58 has it set and is shaded.
                EXPECT_EQ(gp0_state, (op & 0x10) ? GP0_SHADED_POLYLINE : GP0_POLYLINE) << std::hex << op;
            } else {
                // Starts at 1 because the command word has already been sent. Opcode 0x20 with its
                // 4 words is therefore seen collecting three times before it finishes.
                for (int i = 1; i < r.words; ++i) {
                    EXPECT_EQ(gp0_state, GP0_COLLECTING) << std::hex << "opcode 0x" << op << " word " << i;
                    gpu.gp0(0);
                }
                // An upload's count covers only its header of command, position and size; the
                // pixel words follow while the parser is streaming.
                EXPECT_EQ(gp0_state, op >= 0xA0 && op <= 0xBF ? GP0_STREAMING : GP0_IDLE) << std::hex << op;
            }
            EXPECT_EQ(gp0_opcode_count[op], opcode_before + 1) << std::hex << op;
            if (r.cls != NONE)
                EXPECT_EQ(class_count(r.cls), before + 1) << std::hex << "opcode 0x" << op;
            else
                EXPECT_EQ(class_count(NONE), before) << std::hex << "opcode 0x" << op << " is in no class";
        }
    }
    gpu_init();
}

TEST_F(Gp0, UnknownAndUnimplementedOpcodesHaltWithTheirWord)
{
    TempDir crash_dir;
    // The statement runs in a child process, so neither the halt nor the change of directory
    // reaches the test run. Files the halt writes to the working directory land in the temporary
    // one. Should chdir fail, no exit takes place and the expectation fails.
    EXPECT_EXIT(
        {
            if (chdir(crash_dir.path().c_str()) == 0)
                gpu.gp0(0xF5123456);
        },
        testing::ExitedWithCode(1), "GPU GP0 unknown command 0xF5 \\(word 0xF5123456\\)");
    EXPECT_EXIT(
        {
            if (chdir(crash_dir.path().c_str()) == 0)
                gpu.gp0(0x1F000001);
        },
        testing::ExitedWithCode(1), "GPU GP0 unimplemented command 0x1F \\(word 0x1F000001\\)");
    // 0x03 and 0xE7 are accepted and do nothing.
    record();
    gpu.gp0({0x03FFFFFF, 0xE7FFFFFF, 0xFF000000});
    EXPECT_EQ(gp0_state, GP0_IDLE);
    // The message is evaluated only on failure, when the log has at least one entry for front() to
    // return.
    EXPECT_TRUE(gpu_recorded().empty()) << gpu_recorded().front();
}

TEST_F(Gp0, SourceAddressOfACommandIsWhereItsFirstWordCameFrom)
{
    // Opcode 0x28 takes five words. The first two are given different source addresses, and the
    // three zeros sent through the port complete the command.
    gpu_set_gp0_source(0x80012340);
    gpu_write_gp0(0x28000000);
    gpu_set_gp0_source(0x80012344);
    gpu_write_gp0(0);
    EXPECT_EQ(gp0_cmd_source_addr, 0x80012340u);
    gpu.gp0({0, 0, 0});
    EXPECT_EQ(gp0_cmd_source_addr, 0x80012340u) << "parameter words do not move it";
    gpu.gp0(0xE1000000);
    EXPECT_EQ(gp0_cmd_source_addr, 0x1F801810u) << "a store to the port tells the port's address";
}

// ---- environment commands ----

TEST_F(Gp0, EnvironmentCommandsReachTheRendererDecoded)
{
    record();
    // The offsets are signed 11-bit fields with y starting at bit 11, so 0x3FF stays 1023. The
    // area corners are unsigned, with y starting at bit 10. The first set_draw_area call in the
    // log still has 0, 0 as its lower right corner because 0xE4 has not arrived yet.
    gpu.gp0({0xE3000000 | 20u << 10 | 10u, 0xE4000000 | 239u << 10 | 319u, 0xE5000000 | 0x3FFu << 11 | 0x7FFu,
             0xE6000002, 0xE2054321, 0xE1000200});
    EXPECT_EQ(draw_offset_x, -1) << "0x7FF in bits 0-10 is -1";
    EXPECT_EQ(draw_offset_y, 1023);
    // Each drawing-area change also brings the wide target up to date: with widescreen off, no view and
    // no target.
    EXPECT_EQ(gpu_recorded(), (std::vector<std::string>{
                                  "set_draw_area(10, 20, 0, 0)",
                                  "wide_set_view(0, 0, 0, 0)",
                                  "wide_disable_target()",
                                  "set_draw_area(10, 20, 319, 239)",
                                  "wide_set_view(0, 0, 0, 0)",
                                  "wide_disable_target()",
                                  "set_draw_offset(-1, 1023)",
                                  "set_mask_bits(0, 1)",
                                  "set_texture_window(344865)",
                                  "set_dither(1)",
                              }));
    // The same number as the 344865 in the log, in hexadecimal.
    EXPECT_EQ(texture_window_value, 0x54321u);
    EXPECT_EQ(dither_enabled, 1);
}

// ---- fills and copies ----

TEST_F(Gp0, FillRoundsItsRectangleToSixteenPixelsAndIgnoresTheOffset)
{
    // x is rounded down to a multiple of 16 and the width up, so 17 becomes 16 as a position and
    // 32 as a width, while a width of 0 stays 0. Rows wrap at 512: y 700 becomes 188 and height
    // 600 becomes 88. The colour 0xFF is full red, 31 in 15 bits.
    struct {
        u32 pos, size;
        const char* call;
    } const cases[] = {
        {gp0_xy(0, 5), gp0_xy(1, 3), "fill_rect(0, 5, 16, 3, 31)"},
        {gp0_xy(17, 5), gp0_xy(16, 3), "fill_rect(16, 5, 16, 3, 31)"},
        {gp0_xy(1023, 511), gp0_xy(17, 0), "fill_rect(1008, 511, 32, 0, 31)"},
        {gp0_xy(32, 2), gp0_xy(0, 2), "fill_rect(32, 2, 0, 2, 31)"},
        {gp0_xy(32, 700), gp0_xy(1023, 600), "fill_rect(32, 188, 1024, 88, 31)"},
    };
    gpu.gp0(0xE5000000 | 7u << 11 | 7u);
    for (auto c : cases) {
        record();
        gpu.gp0({0x020000FF, c.pos, c.size});
        EXPECT_EQ(gpu_recorded(), std::vector<std::string>{c.call});
    }
}

TEST_F(Gp0, CopyOfSizeZeroCopiesTheWholeSpan)
{
    record();
    gpu.gp0({0x80000000, gp0_xy(1, 2), gp0_xy(3, 4), 0});
    // Positions wrap to VRAM, so 1025 and 513 both become 1. Opcode 0x9F behaves as 0x80 does.
    gpu.gp0({0x9F000000, gp0_xy(1025, 513), gp0_xy(3, 4), gp0_xy(5, 6)});
    EXPECT_EQ(gpu_recorded(),
              (std::vector<std::string>{"copy_rect(1, 2, 3, 4, 1024, 512)", "copy_rect(1, 1, 3, 4, 5, 6)"}));
}

// ---- CPU-to-VRAM and back ----

TEST_F(Gp0, OddUploadTakesTwoWordsAndDropsTheLastHighHalf)
{
    record();
    // Three pixels need two words, each with its low half first. The 0x9999 in the last high half
    // is padding and must not reach column 103.
    gpu.gp0({0xA0000000, gp0_xy(100, 7), gp0_xy(3, 1), 0x22221111, 0x99993333});
    EXPECT_EQ(gp0_state, GP0_IDLE);
    EXPECT_EQ(px(100, 7), 0x1111);
    EXPECT_EQ(px(101, 7), 0x2222);
    EXPECT_EQ(px(102, 7), 0x3333);
    EXPECT_EQ(px(103, 7), 0);
    EXPECT_EQ(gpu_recorded(), (std::vector<std::string>{"vram_upload_open(1)", "vram_transfer_in(100, 7, 3, 1)",
                                                        "vram_upload_open(0)"}));
    // Had the upload been waiting for more data, this fill command would have been swallowed as
    // pixels.
    gpu.gp0(0x020000FF);
    EXPECT_EQ(gp0_state, GP0_COLLECTING) << "the next word starts a command";
}

TEST_F(Gp0, UploadHonoursTheMaskBits)
{
    vram[0] = 0x8001;
    vram[1] = 0x0002;
    gpu.gp0(0xE6000002);  // check: leave pixels with bit 15
    gpu.gp0({0xA0000000, gp0_xy(0, 0), gp0_xy(2, 1), 0x00440033});
    EXPECT_EQ(px(0, 0), 0x8001);
    EXPECT_EQ(px(1, 0), 0x0044);
    // Replaces both mask bits, so the check is off again and pixel 0 can be overwritten although
    // its bit 15 is set: 0x0055 is stored as 0x8055.
    gpu.gp0(0xE6000001);  // set: bit 15 on every stored pixel
    gpu.gp0({0xA0000000, gp0_xy(0, 0), gp0_xy(2, 1), 0x00660055});
    EXPECT_EQ(px(0, 0), 0x8055);
    EXPECT_EQ(px(1, 0), 0x8066);
}

TEST_F(Gp0, UploadWrapsAtTheRightAndBottomEdges)
{
    gpu.gp0({0xA0000000, gp0_xy(1023, 511), gp0_xy(2, 2), 0x00020001, 0x00040003});
    EXPECT_EQ(px(1023, 511), 1);
    EXPECT_EQ(px(0, 511), 2) << "x 1024 wraps to 0 on the same row";
    EXPECT_EQ(px(1023, 0), 3);
    EXPECT_EQ(px(0, 0), 4);
}

// A rectangle crossing both edges, with mask bits among the pixels, sent in through GP0 A0 and read
// back through GP0 C0 and GPUREAD, comes back bit for bit.
TEST_F(Gp0, UploadAndReadBackRoundTripBitExact)
{
    // 37 by 23 is 851 pixels, an odd number, so the last of the 426 words is half padding. The
    // rectangle runs to column 1036 and row 522, past both edges of VRAM.
    const int x = 1000, y = 500, w = 37, h = 23;
    // A fixed seed gives the same pixels on each run.
    std::mt19937 rng(7);
    std::vector<u16> pixels(w * h);
    for (u16& p : pixels)
        p = static_cast<u16>(rng());
    gpu.gp0({0xA0000000, gp0_xy(x, y), gp0_xy(w, h)});
    for (size_t i = 0; i < pixels.size(); i += 2)
        gpu.gp0(pixels[i] | (i + 1 < pixels.size() ? u32{pixels[i + 1]} << 16 : 0));
    EXPECT_EQ(gp0_state, GP0_IDLE);

    gpu.gp0({0xC0000000, gp0_xy(x, y), gp0_xy(w, h)});
    std::vector<u16> back;
    // GPUSTAT bit 27 stays set while the GPU has VRAM data to send, so the loop ends with the
    // transfer and the size check below catches a wrong length.
    while (gpu.gpustat() & 1u << 27) {
        const u32 word = gpu.gpuread();
        back.push_back(static_cast<u16>(word));
        // The high half of the final word is padding for an odd count and is left out.
        if (back.size() < pixels.size())
            back.push_back(static_cast<u16>(word >> 16));
    }
    EXPECT_EQ(back, pixels);
    // Looks at VRAM directly, since matching wrap errors in both directions would cancel out in
    // the round trip. The last pixel lands at column 12, row 10.
    EXPECT_EQ(px(x + w - 1 - 1024, y + h - 1 - 512), pixels.back());
}

// ---- polylines ----

TEST_F(Gp0, MonochromePolylineEndsOnlyAfterTwoVertices)
{
    record();
    gpu.gp0({0xE3000000, 0xE4000000 | 511u << 10 | 1023u, 0xE5000000 | 2u << 11 | 1u});
    // Drops the calls made by the three environment commands, leaving only the polyline's own.
    gpu_recorder_clear();
    // The first 0x55555555 comes when only one vertex has arrived: it is a vertex.
    gpu.gp0({0x48FF0000, gp0_xy(10, -400), 0x55555555, gp0_xy(30, -300)});
    EXPECT_EQ(gp0_state, GP0_POLYLINE);
    // Three vertices are in by now, so the same word that was a vertex before ends the line.
    gpu.gp0(0x55555555);
    EXPECT_EQ(gp0_state, GP0_IDLE);
    // 0x55555555 decodes to (0x555 -> 1365 - 2048 = -683, -683) plus the offset.
    EXPECT_EQ(gpu_recorded(), (std::vector<std::string>{
                                  "set_semi_transparency(0, 0)",
                                  "draw_line(11, -398, -682, -681, 31744)",
                                  "draw_line(-682, -681, 31, -298, 31744)",
                              }));
}

TEST_F(Gp0, LongPolylineSegmentsAreSkippedButStillMoveTheLine)
{
    gpu.gp0({0xE3000000, 0xE4000000 | 511u << 10 | 1023u});
    record();
    // From -1000 to 24 is a distance of 1024, too long to draw. The next segment still starts at
    // 24, the end of the skipped one. The terminator here is 0x50005000, so the word need not be
    // 0x55555555.
    gpu.gp0({0x4A0000FF, gp0_xy(-1000, 0), gp0_xy(24, 0), gp0_xy(30, 0), 0x50005000});
    EXPECT_EQ(gp0_state, GP0_IDLE);
    EXPECT_EQ(gpu_recorded(), (std::vector<std::string>{"set_semi_transparency(1, 0)", "draw_line(24, 0, 30, 0, 31)"}));
}

TEST_F(Gp0, ShadedPolylineEndsOnlyWhereAColourIsExpectedAfterTwoVertices)
{
    gpu.gp0({0xE3000000, 0xE4000000 | 511u << 10 | 1023u});
    record();
    gpu.gp0({0x580000FF, gp0_xy(0, 0)});
    gpu.gp0(0x55555555);  // a colour after the first vertex, not the end
    EXPECT_EQ(gp0_state, GP0_SHADED_POLYLINE);
    gpu.gp0(gp0_xy(5, 5));
    gpu.gp0(0x0000FF00);  // the next colour
    gpu.gp0(gp0_xy(9, 5));
    gpu.gp0(0x55555555);
    EXPECT_EQ(gp0_state, GP0_IDLE);
    // Colours reach the renderer in 15 bits. Each byte 0x55 becomes 10, and 10 + 320 + 10240 is
    // 10570; full green is 31 << 5 = 992.
    EXPECT_EQ(gpu_recorded(), (std::vector<std::string>{
                                  "set_semi_transparency(0, 0)",
                                  "draw_shaded_line(0, 0, 31, 5, 5, 10570)",
                                  "draw_shaded_line(5, 5, 10570, 9, 5, 992)",
                              }));
}

TEST_F(Gp0, EmptyListNodesAdvanceTheOrderingTableRank)
{
    // One step on from 0xFFFF gives 0, so the first empty node has rank 0. The node with 3 words
    // leaves the rank alone and the next empty one moves it to 1.
    gp0_ot_rank = 0xFFFF;
    gpu_set_gp0_linked_list_node(0x1000, 0);
    EXPECT_EQ(gp0_ot_rank, 0);
    gpu_set_gp0_linked_list_node(0x1004, 3);
    gpu_set_gp0_linked_list_node(0x1008, 0);
    EXPECT_EQ(gp0_ot_rank, 1);
}

}  // namespace
