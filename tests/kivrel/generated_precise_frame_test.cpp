// A frame of precise vertices end to end: tests/guest/gte_precise_frame.c projects two triangles between
// pixels, moves one's screen words by SWC2 and the other's by MFC2 and SW, and sends both by DMA as an
// ordering table. Interpreted and as generated code, with geometry correction on and the software
// renderer at scale 4, the renderer receives the 16.16 positions worked out by hand below.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "devices/dma.h"
#include "devices/gte_extensions.h"
#include "devices/pgxp.h"
#include "gen_precise_frame_game_decls.h"
#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "gpu/vram.h"
#include "renderer_sw/sw_renderer.h"
#include "support/codegen_machine.h"
#include "support/fixtures.h"
#include "support/gpu_recorder.h"
#include "support/gpu_scene.h"
#include "support/guest_image.h"

namespace {

// Each vertex (x, y) lands at (160 + x / 2, 120 + y / 2); in 16.16, x + 0.5 is 0x8000 past the pixel.
constexpr int fx(double v) { return static_cast<int>(v * 65536); }
const std::vector<std::string> kPreciseTriangles = {
    "set_precise_triangle(1, " + std::to_string(fx(165.5)) + ", " + std::to_string(fx(130.5)) + ", " +
        std::to_string(fx(190.5)) + ", " + std::to_string(fx(131.5)) + ", " + std::to_string(fx(166.5)) + ", " +
        std::to_string(fx(160.5)) + ")",
    "set_precise_triangle(1, " + std::to_string(fx(139.5)) + ", " + std::to_string(fx(110.5)) + ", " +
        std::to_string(fx(156.5)) + ", " + std::to_string(fx(101.5)) + ", " + std::to_string(fx(137.5)) + ", " +
        std::to_string(fx(127.5)) + ")",
};

struct Frame {
    std::vector<std::string> precise;
    u64 dataflow = 0, fallback = 0;
    std::vector<u16> vram1x;
    u64 hash4x = 0;
    std::vector<u32> sxy;
};

Frame run_frame(bool generated, bool correction)
{
    CodegenMachine m("gte_precise_frame");
    if (generated)
        m.use_game_tables(&gen_precise_frame_game::k_psx_game_text);
    else
        guest_image_mark_as_code(m.image);
    dma_init();
    gpu_recorder_install();
    gpu_reset_state(0);
    gr_set_scale(4);
    gte_geometry_correction_set(correction);
    gpu_recorder_clear();
    PgxpStats before;
    pgxp_get_stats(&before);
    m.call(m.sym("_start"));
    EXPECT_EQ(m.cpu.next_pc, 0u) << "the program returned";

    Frame f;
    f.precise = gpu_recorded({"set_precise_triangle(1"});
    PgxpStats after;
    pgxp_get_stats(&after);
    f.dataflow = after.dataflow_hit - before.dataflow_hit;
    f.fallback = after.fallback_hit - before.fallback_hit;
    f.vram1x = vram_region(0, 0, 320, 240);
    if (g_hr)
        f.hash4x = picture_fnv1a(g_hr, static_cast<size_t>(VRAM_WIDTH) * 4 * 240 * 4);
    for (int i = 0; i < 6; ++i)
        f.sxy.push_back(m.read32(m.sym("result_sxy") + 4 * i));
    f.sxy.push_back(m.read32(m.sym("result_mac0")));
    gte_geometry_correction_set(0);
    gr_set_scale(1);
    gpu_recorder_remove();
    gpu_scene_reset();
    return f;
}

// The scale-4 frame of the first test, kept once it showed the hand-computed vertices.
std::string expected_hash()
{
    std::ifstream in(test_fixture_path("gpu/precise_frame_x4.hash"));
    std::string line;
    std::getline(in, line);
    return line;
}

std::string hex(u64 v)
{
    char b[24];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return b;
}

TEST(PreciseFrame, InterpreterCarriesShadowsThroughSwc2AndThroughMfc2AndSw)
{
    const Frame f = run_frame(false, true);
    EXPECT_EQ(f.precise, kPreciseTriangles);
    EXPECT_EQ(f.dataflow, 6u) << "all six vertices answered from their shadows";
    EXPECT_EQ(f.fallback, 0u);
    EXPECT_EQ(hex(f.hash4x), expected_hash()) << "the scale-4 frame";
}

TEST(PreciseFrame, GeneratedCodeCarriesShadowsOnlyThroughSwc2)
{
    const Frame f = run_frame(true, true);
    EXPECT_EQ(f.precise, kPreciseTriangles);
    EXPECT_EQ(f.dataflow, 3u) << "the SWC2 triangle from its shadows";
    EXPECT_EQ(f.fallback, 3u) << "the MFC2/SW triangle from the correction table";
    EXPECT_EQ(hex(f.hash4x), expected_hash());
}

TEST(PreciseFrame, CorrectionLeavesTheConsolesRegistersAndVram)
{
    const Frame off = run_frame(false, false);
    const Frame on = run_frame(false, true);
    EXPECT_TRUE(off.precise.empty());
    EXPECT_EQ(on.sxy, off.sxy) << "screen words and the winding";
    EXPECT_EQ(on.vram1x, off.vram1x) << "1x VRAM";
    EXPECT_NE(on.hash4x, off.hash4x) << "at scale 4 the half-pixel positions move the edges";
    EXPECT_EQ(off.sxy, (std::vector<u32>{0x008200A5, 0x008300BE, 0x00A000A6, 0x006E008B, 0x0065009C, 0x007F0089, 749}))
        << "SXY of both triangles, then the winding 25 x 30 - 1 x 1";
}

}  // namespace
