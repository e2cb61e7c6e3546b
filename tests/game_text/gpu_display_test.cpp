// The GPU library's display setup on the compiled text, in lockstep with the interpreter too: a record's defaults,
// the writer's GP1 words (the start in both layouts, the ranges and their clamps, the mode's bits, only what
// changed), the current setup and its read-back, the interlace field and the report field by field; on the
// emulated GPU, a double buffer a guest program sets up and swaps through the library, frame by frame.
#include <gtest/gtest.h>

#include <vector>

#include "core/bus.h"
#include "gpu/gpu_regs.h"
#include "psx_cycles.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/gpu_scene.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kDefaults = 0x801D3C04, kReport = 0x801D4480, kSet = 0x801D52B8, kRead = 0x801D5760;
constexpr u32 kField = 0x801D5798, kStartX = 0x801D60B0, kGp1Write = 0x801D697C, kStatus = 0x801D6160;
constexpr u32 kVideoModeGet = 0x801DD170;
constexpr u32 kHook = 0x801DE318, kVariant = 0x801DE31C, kLevel = 0x801DE31E, kMirror = 0x801DE31F;
constexpr u32 kCurrent = 0x801DE388, kVideoMode = 0x801DF928;
constexpr u32 kTestHook = 0x801DE100, kRec = 0x80100000, kOut = 0x80100100;

u32 phys(u32 a) { return a & 0x1FFFFFFF; }

struct DisplayRecord {
    s16 x, y, w, h, sx, sy, sw, sh;
    u8 interlace, depth, mode, spare;
};

void put_setup(u32 at, const DisplayRecord& s)
{
    const s16 halves[] = {s.x, s.y, s.w, s.h, s.sx, s.sy, s.sw, s.sh};
    for (u32 i = 0; i < 8; i++)
        psx_write_half(at + 2 * i, static_cast<u16>(halves[i]));
    psx_write_byte(at + 16, s.interlace);
    psx_write_byte(at + 17, s.depth);
    psx_write_byte(at + 18, s.mode);
    psx_write_byte(at + 19, s.spare);
}

// The GP1 words the writer sends, recorded at the driver's slot.
std::vector<u32> gp1_words(GameMachine& m)
{
    std::vector<u32> out;
    for (const RowCall& c : m.calls(kGp1Write))
        out.push_back(c.gpr[kA0]);
    return out;
}

// A writer run over a current setup that differs from the record in every field (0x7FFF halves, flags 0xFF).
void set_scenario(GameMachine& m, const DisplayRecord& s, u32 video_mode, u8 variant = 0)
{
    m.replace(kGp1Write);
    psx_write_word(kVideoMode, video_mode);
    psx_write_byte(kVariant, variant);
    for (u32 i = 0; i < 20; i += 2)
        psx_write_half(kCurrent + i, 0x7FFF);
    put_setup(kRec, s);
    ASSERT_TRUE(m.call(kSet, {kRec}));
}

u32 range_x(u32 x1, u32 x2) { return 0x06000000 | (x2 & 0xFFF) << 12 | (x1 & 0xFFF); }
u32 range_y(u32 y1, u32 y2) { return 0x07000000 | (y2 & 0x3FF) << 10 | (y1 & 0x3FF); }

struct RangeCase {
    const char* name;
    u32 video_mode;
    s16 sx, sy, sw, sh;
    u32 x1, x2, y1, y2;
};
const RangeCase kRangeCases[] = {
    {"defaults", 0, 0, 0, 0, 0, 608, 3168, 16, 256},   {"PAL defaults", 1, 0, 0, 0, 0, 608, 3168, 19, 259},
    {"far left", 0, -11, 0, 0, 0, 500, 3058, 16, 256}, {"far right", 0, 269, 0, 0, 0, 3290, 3290, 16, 256},
    {"narrow", 0, 0, 0, 5, 0, 608, 688, 16, 256},      {"NTSC low", 0, 0, 241, 0, 0, 608, 3168, 256, 258},
    {"PAL low", 1, 0, 292, 0, 0, 608, 3168, 310, 312}, {"high", 0, 0, -10, 0, 0, 608, 3168, 16, 246},
    {"one line", 0, 0, 0, 0, 1, 608, 3168, 16, 18},    {"NTSC end", 0, 0, 3, 0, 240, 608, 3168, 19, 258},
    {"PAL end", 1, 0, 3, 0, 291, 608, 3168, 22, 312},
};

TEST(DisplaySet, TheRangesTakeTheirDefaultsAndClampsForEachStandard)
{
    for (const RangeCase& c : kRangeCases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            set_scenario(m, {0, 0, 320, 240, c.sx, c.sy, c.sw, c.sh, 0, 0, 0, 0}, c.video_mode);
            const std::vector<u32> got = gp1_words(m);
            ASSERT_EQ(got.size(), 4u);
            EXPECT_EQ(got[0], 0x05000000u);
            EXPECT_EQ(got[1], range_x(c.x1, c.x2));
            EXPECT_EQ(got[2], range_y(c.y1, c.y2));
            EXPECT_EQ(m.read8(kRec + 18), c.video_mode) << "the video mode kept";
            EXPECT_EQ(m.cpu.gpr[kV0], kRec);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            for (u32 i = 0; i < 20; i += 4)
                EXPECT_EQ(m.read32(kCurrent + i), m.read32(kRec + i)) << "the current setup, " << i;
        });
    }
}

struct ModeCase {
    u32 video_mode;
    s16 w, h;
    u8 interlace, depth, mirror;
    u32 bits;
};
const ModeCase kModeCases[] = {
    {0, 280, 240, 0, 0, 0, 0x00}, {0, 281, 240, 0, 0, 0, 0x01}, {0, 352, 240, 0, 0, 0, 0x01},
    {0, 353, 240, 0, 0, 0, 0x40}, {0, 400, 240, 0, 0, 0, 0x40}, {0, 401, 240, 0, 0, 0, 0x02},
    {0, 560, 240, 0, 0, 0, 0x02}, {0, 561, 240, 0, 0, 0, 0x03}, {0, 320, 256, 0, 0, 0, 0x01},
    {0, 320, 257, 0, 0, 0, 0x25}, {1, 320, 288, 0, 0, 0, 0x09}, {1, 320, 289, 0, 0, 0, 0x2D},
    {2, 320, 288, 0, 0, 0, 0x01}, {2, 320, 289, 0, 0, 0, 0x25}, {0, 640, 480, 1, 1, 1, 0xB7},
};

TEST(DisplaySet, TheModeWordCarriesTheResolutionStandardAndFlags)
{
    for (const ModeCase& c : kModeCases) {
        SCOPED_TRACE(testing::Message() << c.video_mode << " " << c.w << " x " << c.h);
        GameMachine m;
        psx_write_byte(kMirror, c.mirror);
        set_scenario(m, {0, 0, c.w, c.h, 0, 0, 0, 0, c.interlace, c.depth, 0, 0}, c.video_mode);
        const std::vector<u32> got = gp1_words(m);
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got[3], 0x08000000u | c.bits);
    }
}

TEST(DisplaySet, TheStartTakesTheLayoutOfTheVariant)
{
    for (u8 variant : {0, 1, 2, 3}) {
        SCOPED_TRACE(int(variant));
        GameMachine m;
        m.replace(kStartX, 0x1ABC);
        set_scenario(m, {0x7A5, 0x5C3, 320, 240, 0, 0, 0, 0, 0, 0, 0, 0}, 0, variant);
        const bool wide = variant == 1 || variant == 2;
        ASSERT_EQ(m.calls(kStartX).size(), wide ? 1u : 0u);
        if (wide) {
            EXPECT_EQ(m.calls(kStartX)[0].gpr[kA0], kRec);
            EXPECT_EQ(m.calls(kStartX)[0].gpr[kRa], 0x801D5328u);
        }
        EXPECT_EQ(gp1_words(m)[0], wide ? 0x05000000u | 0x5C3u << 12 | 0xABCu : 0x05000000u | 0x1C3u << 10 | 0x3A5u);
    }
}

TEST(DisplaySet, OnlyWhatChangedIsSentAgain)
{
    GameMachine m;
    m.replace(kVideoModeGet, 0);
    const DisplayRecord s = {0, 240, 320, 240, 0, 0, 0, 0, 0, 0, 0, 0};
    set_scenario(m, s, 0);
    const size_t asked = m.calls(kVideoModeGet).size();
    EXPECT_EQ(asked, 2u) << "the ranges and the mode";
    ASSERT_TRUE(m.call(kSet, {kRec}));
    EXPECT_EQ(m.calls(kVideoModeGet).size(), asked) << "nothing asked again";
    std::vector<u32> got = gp1_words(m);
    ASSERT_EQ(got.size(), 5u) << "the start alone";
    EXPECT_EQ(got[4], 0x05000000u | 240u << 10);
    psx_write_byte(kRec + 19, 1);  // the spare byte alone
    ASSERT_TRUE(m.call(kSet, {kRec}));
    got = gp1_words(m);
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[5] >> 24, 0x05u);
    EXPECT_EQ(got[6], 0x08000001u);
    EXPECT_EQ(m.calls(kVideoModeGet).size(), asked + 1);
}

TEST(DisplaySet, AtLevel2TheReportGoesOutBeforeAnyGp1Word)
{
    for (u8 level : {1, 2}) {
        GameMachine m;
        m.replace(kTestHook);
        psx_write_word(kHook, kTestHook);
        psx_write_byte(kLevel, level);
        set_scenario(m, {0, 0, 320, 240, 0, 0, 0, 0, 0, 0, 0, 0}, 0);
        const std::vector<RowCall>& reports = m.calls(kTestHook);
        if (level < 2) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].gpr[kA0], 0x801CC484u);
        EXPECT_EQ(guest_text(m.cpu, 0x801CC484), "DispEnv: %08x\n");
        EXPECT_EQ(reports[0].gpr[kA1], kRec);
        EXPECT_EQ(reports[0].gpr[kRa], 0x801D5304u);
        ASSERT_FALSE(m.calls(kGp1Write).empty());
        EXPECT_LT(reports[0].cycle, m.calls(kGp1Write)[0].cycle) << "the report comes first";
    }
}

TEST(DisplaySet, TheReadBackGivesTheLastSetupAndANullRecordNothing)
{
    expect_game_lockstep([](GameMachine& m) {
        set_scenario(m, {16, 32, 320, 240, 1, 2, 3, 4, 1, 0, 0, 9}, 1);
        ASSERT_TRUE(m.call(kRead, {kOut}));
        EXPECT_EQ(m.cpu.gpr[kV0], kOut);
        for (u32 i = 0; i < 20; i += 4)
            EXPECT_EQ(m.read32(kOut + i), m.read32(kRec + i)) << i;
        EXPECT_EQ(m.read8(kOut + 18), 1u) << "with the video mode the writer stored";
        ASSERT_TRUE(m.call(kRead, {0}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    });
}

TEST(DisplayField, TheFieldIsStatusBit31)
{
    for (u32 status : {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        GameMachine m;
        m.replace(kStatus, status);
        ASSERT_TRUE(m.call(kField, {0x11, 0x22}));
        EXPECT_EQ(m.cpu.gpr[kV0], status >> 31);
        ASSERT_EQ(m.calls(kStatus).size(), 1u);
        EXPECT_EQ(m.calls(kStatus)[0].gpr[kA0], 0x11u) << "the arguments reach it unchanged";
        EXPECT_EQ(m.calls(kStatus)[0].gpr[kRa], 0x801D57B8u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    }
}

TEST(DisplayDefaults, TheAreaIsSetTheRestClearedAndNothingPast20Bytes)
{
    expect_game_lockstep([](GameMachine& m) {
        for (u32 i = 0; i < 32; i += 4)
            psx_write_word(kRec + i, 0xC5C5C5C5);
        psx_write_word(BiosMachine::kStack + 16, 0xFFFF00F0);
        ASSERT_TRUE(m.call(kDefaults, {kRec, 0x10280, 240, 320}));
        EXPECT_EQ(m.cpu.gpr[kV0], kRec);
        const std::vector<u32> want = {0x00F00280, 0x00F00140, 0, 0, 0, 0xC5C5C5C5, 0xC5C5C5C5, 0xC5C5C5C5};
        for (u32 i = 0; i < 8; i++)
            EXPECT_EQ(m.read32(kRec + 4 * i), want[i]) << i;
    });
}

TEST(DisplayReport, FourReportsInOrderWithTheFieldsSignExtended)
{
    expect_game_lockstep([](GameMachine& m) {
        m.replace(kTestHook);
        psx_write_word(kHook, kTestHook);
        put_setup(kRec, {-1, 2, 320, 240, -5, 6, 7, 8, 1, 2, 3, 4});
        ASSERT_TRUE(m.call(kReport, {kRec}));
        const std::vector<RowCall>& r = m.calls(kTestHook);
        ASSERT_EQ(r.size(), 4u);
        const u32 formats[] = {0x801CC264, 0x801CC280, 0x801CC29C, 0x801CC2A8};
        const u32 returns[] = {0x801D44B8, 0x801D44E0, 0x801D44FC, 0x801D4518};
        for (u32 i = 0; i < 4; i++) {
            EXPECT_EQ(r[i].gpr[kA0], formats[i]) << i;
            EXPECT_EQ(r[i].gpr[kRa], returns[i]) << i;
        }
        EXPECT_EQ(r[0].gpr[kA1], 0xFFFFFFFFu);
        EXPECT_EQ(r[0].gpr[kA3], 320u);
        EXPECT_EQ(r[1].gpr[kA1], 0xFFFFFFFBu);
        EXPECT_EQ(r[1].gpr[kA3], 7u);
        EXPECT_EQ(psx_read_word(r[3].gpr[kSp] + 16), 8u) << "the screen height, left from the second report";
        EXPECT_EQ(r[2].gpr[kA1], 1u);
        EXPECT_EQ(r[3].gpr[kA1], 2u);
        EXPECT_EQ(r[3].gpr[kA2], 6u) << "unchanged since the second report";
    });
}

// ---- the double buffer on the GPU ----------------------------------------------------------------------------

// The guest program gpu_double_buffer, called as a function: at each swap the presented frame (the display area
// the GPU shows, the size its mode gives) and the display registers. What the library reaches of the interrupt
// environment (its start-up, the mask swap, the DMA callback setter), the VSync count, the kernel hand-over of
// the driver table and the reset's report are rows here.
struct Swap {
    std::vector<u16> pixels;
    int area_x, area_y, x1, x2, y1, y2, width_code, pal, lines_480;
    std::vector<u16> beyond;  // the 60 lines under buffer 0, where the triangle is cut off
};
struct DoubleBuffer {
    std::vector<Swap> swaps;
    u64 cycles = 0;
    u32 waits[2] = {};
};

constexpr u32 kSwap = 0x801DE1C4, kDone = 0x801DE1C0;

void run_double_buffer(GameMachine& m, DoubleBuffer& run)
{
    GuestImage program;
    std::string error;
    ASSERT_TRUE(guest_image_load("gpu_double_buffer", &program, &error)) << error;
    for (u32 a : {0x801DC5A8u, 0x801DC724u, 0x801DC608u, 0x801D75C0u, 0x801D2464u, 0x801DC3B4u})
        m.replace(a);
    m.replace(kSwap, [&run](CPUState&) {
        const int widths[4] = {256, 320, 512, 640};
        const int w = hres2 ? 368 : widths[hres1 & 3];
        run.swaps.push_back({vram_region(display_area_x, display_area_y, w, vres ? 480 : 240), display_area_x,
                             display_area_y, h_display_x1, h_display_x2, v_display_y1, v_display_y2, hres1, video_mode,
                             vres, vram_region(0, 240, 320, 60)});
        return 0u;
    });
    m.stop_at(kDone);
    gpu_scene_reset();
    guest_image_place_in_ram(program);
    guest_image_mark_as_code(program);
    m.cpu.gpr[kSp] = BiosMachine::kStack;
    m.run_from(program.symbol("_start"), 40000000);
    EXPECT_EQ(m.calls(kDone).size(), 1u) << "the program's end";
    run.cycles = psx_get_cycle_count();
    for (u32 i = 0; i < 2; i++)
        run.waits[i] = m.read32(program.symbol("results") + 4 * i);
}

// The frame the rules give: the background colour, rounded to 15 bits, and the triangle over it, cut at the
// clip's last line.
std::vector<u16> double_buffer_by_the_rules()
{
    std::vector<u16> want(320 * 240, rgb555(0x30 >> 3, 0x60 >> 3, 0x90 >> 3));
    const int xs[3] = {40, 300, 100}, ys[3] = {30, 120, 300};
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            if (reference_covers(xs, ys, x, y))
                want[y * 320 + x] = rgb555(31, 31, 0);
    return want;
}

TEST(DoubleBufferOnTheGpu, EachSwapPresentsTheFrameJustDrawnCompiledAndInterpreted)
{
    GameMachine m;
    DoubleBuffer compiled;
    run_double_buffer(m, compiled);
    ASSERT_EQ(compiled.swaps.size(), 2u);
    EXPECT_EQ(compiled.waits[0], 0u) << "the wait ended in time";
    for (u32 k = 0; k < 2; k++) {
        SCOPED_TRACE(k);
        const Swap& s = compiled.swaps[k];
        EXPECT_EQ(s.area_x, 0);
        EXPECT_EQ(s.area_y, static_cast<int>(240 * k)) << "the buffer just drawn";
        // The GP1 words of a default screen position: 608 + 2560 clocks, lines 16 to 256; 320 pixels.
        EXPECT_EQ(s.x1, 608);
        EXPECT_EQ(s.x2, 3168);
        EXPECT_EQ(s.y1, 16);
        EXPECT_EQ(s.y2, 256);
        EXPECT_EQ(s.width_code, 1);
        EXPECT_EQ(s.pal, 0);
        EXPECT_EQ(s.lines_480, 0);
        ASSERT_EQ(s.pixels.size(), 320u * 240u);
        EXPECT_EQ(picture_differences(s.pixels, double_buffer_by_the_rules(), 320, 240), "");
        EXPECT_TRUE(golden_matches("game/gpu_double_buffer", s.pixels, 320, 240));
    }
    EXPECT_EQ(compiled.swaps[0].beyond, std::vector<u16>(320 * 60, 0)) << "nothing drawn outside the clip";
    // In lockstep (cycles, stores and RAM compared there), both runs present the same frames.
    static std::vector<DoubleBuffer> runs;
    runs.clear();
    expect_game_lockstep([](GameMachine& g) {
        runs.emplace_back();
        run_double_buffer(g, runs.back());
    });
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].cycles, runs[0].cycles);
    for (const DoubleBuffer& r : runs) {
        ASSERT_EQ(r.swaps.size(), 2u);
        for (u32 k = 0; k < 2; k++)
            EXPECT_EQ(r.swaps[k].pixels, compiled.swaps[k].pixels);
    }
}

}  // namespace KV_TEST_FILE
