/*
 * Pins down the renderer table, the choice of the active one, the thin gr_ layer in front of it
 * and the rule for texture bounds. The gr_ calls go through the global pointer g_b, so tests
 * either select a kind or point g_b at a copy of SW_BACKEND with some slots emptied or replaced by
 * recorders. Those tests share g_b and the layer's own flags, which is why their fixtures select
 * the software renderer again afterwards. The bounds tests are pure functions of their arguments
 * and need no table.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/gr_backend.h"
#include "gpu/uv_bounds.h"
#include "gpu/vram.h"
#include "renderer_sw/sw_renderer.h"
#include "renderer_sw/sw_wide.h"
#include "support/gpu_scene.h"

namespace KV_TEST_FILE {

// ---- the table ----

TEST(GrBackendTable, SlotsAreInTheirFixedOrder)
{
    struct Slot {
        size_t offset;
        int slot;
    };
    // Every entry, the name included, is one pointer wide, so slot n must lie at n *
    // sizeof(void*); with 8-byte pointers set_dither is at 96. Inserting or moving a member shifts
    // those after it and fails here.
    const Slot slots[] = {
        {offsetof(GrBackend, name), 0},
        {offsetof(GrBackend, init), 1},
        {offsetof(GrBackend, set_scale), 2},
        {offsetof(GrBackend, scale), 3},
        {offsetof(GrBackend, set_texture_filter), 4},
        {offsetof(GrBackend, texture_filter), 5},
        {offsetof(GrBackend, set_semi_transparency), 6},
        {offsetof(GrBackend, set_mask_bits), 7},
        {offsetof(GrBackend, set_texture_window), 8},
        {offsetof(GrBackend, set_color_modulation), 9},
        {offsetof(GrBackend, set_precise_triangle), 10},
        {offsetof(GrBackend, set_perspective_triangle), 11},
        {offsetof(GrBackend, set_dither), 12},
        {offsetof(GrBackend, fill_rect), 13},
        {offsetof(GrBackend, copy_rect), 14},
        {offsetof(GrBackend, draw_flat_triangle), 15},
        {offsetof(GrBackend, draw_gouraud_triangle), 16},
        {offsetof(GrBackend, draw_textured_triangle), 17},
        {offsetof(GrBackend, draw_shaded_textured_triangle), 18},
        {offsetof(GrBackend, draw_flat_rect), 19},
        {offsetof(GrBackend, draw_textured_rect), 20},
        {offsetof(GrBackend, draw_textured_rect_scaled), 21},
        {offsetof(GrBackend, draw_line), 22},
        {offsetof(GrBackend, draw_shaded_line), 23},
        {offsetof(GrBackend, render_display), 24},
        {offsetof(GrBackend, render_display_hires), 25},
        {offsetof(GrBackend, vram_write), 26},
        {offsetof(GrBackend, vram_read), 27},
        {offsetof(GrBackend, vram_transfer_in), 28},
        {offsetof(GrBackend, vram_transfer_out), 29},
        {offsetof(GrBackend, set_draw_area), 30},
        {offsetof(GrBackend, get_draw_area), 31},
        {offsetof(GrBackend, set_draw_offset), 32},
        {offsetof(GrBackend, wide_configure), 33},
        {offsetof(GrBackend, wide_set_view), 34},
        {offsetof(GrBackend, wide_set_target), 35},
        {offsetof(GrBackend, wide_disable_target), 36},
        {offsetof(GrBackend, wide_clear), 37},
        {offsetof(GrBackend, wide_clear_margins), 38},
        {offsetof(GrBackend, render_wide_display), 39},
        {offsetof(GrBackend, wide_dump_full), 40},
        {offsetof(GrBackend, set_depth_triangle), 41},
        {offsetof(GrBackend, hd_texture_note), 42},
        {offsetof(GrBackend, vram_upload_open), 43},
        {offsetof(GrBackend, wide_feedback_rect), 44},
    };
    for (const Slot& s : slots)
        EXPECT_EQ(s.offset, s.slot * sizeof(void*)) << "slot " << s.slot;
}

TEST(GrBackendTable, SoftwareTableLeavesOnlyDitherDepthAndHdSlotsEmpty)
{
    // Copying the head of the table into plain pointers lets the loop test slots by number, which
    // depends on the order checked above. Just slots 0 to 44 are looked at.
    void* entries[45];
    std::memcpy(entries, &SW_BACKEND, sizeof entries);
    EXPECT_STREQ(SW_BACKEND.name, "software");
    for (int slot = 1; slot < 45; ++slot) {
        // These are set_dither, set_depth_triangle, hd_texture_note and vram_upload_open. The
        // comparison works both ways: a missing function elsewhere fails, and so does one of these
        // four being filled.
        const bool empty = slot == 12 || slot == 41 || slot == 42 || slot == 43;
        EXPECT_EQ(entries[slot] == nullptr, empty) << "slot " << slot;
    }
}

// ---- selection ----

class GrSelection : public testing::Test {
protected:
    // The selection is global and would otherwise carry over into the next test.
    void TearDown() override { gr_set_backend(GR_SOFTWARE); }
};

// Joins standard output and then standard error into one string. A test can so compare the whole
// message whichever stream carries it, and an empty result proves that neither stream got
// anything.
std::string select_and_capture(int kind)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    gr_set_backend(kind);
    const std::string out = testing::internal::GetCapturedStdout();
    return out + testing::internal::GetCapturedStderr();
}

TEST_F(GrSelection, UnavailableRenderersFallBackToSoftwareWithTheirLineAndOpenGlIsSelected)
{
    EXPECT_EQ(select_and_capture(GR_VULKAN),
              "kivrel: renderer = vulkan requested but unavailable — falling back to software\n");
    // The reported kind must follow the fallback, not the request, so that callers asking for the
    // active kind agree with the table in g_b.
    EXPECT_EQ(gr_backend(), GR_SOFTWARE);
    EXPECT_EQ(g_b, &SW_BACKEND);
    // The OpenGL table always exists; without its context it serves the software renderer.
    EXPECT_EQ(select_and_capture(GR_OPENGL), "kivrel: renderer = opengl (opengl)\n");
    EXPECT_EQ(gr_backend(), GR_OPENGL);
}

TEST_F(GrSelection, UnknownKindsSelectSoftwareSilently)
{
    EXPECT_EQ(select_and_capture(5), "");
    EXPECT_EQ(g_b, &SW_BACKEND);
    EXPECT_EQ(gr_backend(), GR_SOFTWARE);
    // Holds because the software table fills the wide slots; the same query answers 0 for a table
    // that has them empty.
    EXPECT_EQ(gr_wide_supported(), 1);
}

TEST_F(GrSelection, RefreshOnlyActsWhileOpenGlIsActive)
{
    // A copy at another address, so that a refresh which wrongly put the software table back would
    // be visible in the pointer.
    GrBackend other = SW_BACKEND;
    g_b = &other;
    gr_refresh_backend();
    EXPECT_EQ(g_b, &other) << "with the software kind active the table stays";
}

// ---- the layer over a recording table ----

struct Calls {
    std::vector<std::string> log;
    int flat_rects = 0;
    int last_rect_w = -1;
} s_calls;

void rec_flat_rect(int, int, int w, int, u16)
{
    ++s_calls.flat_rects;
    s_calls.last_rect_w = w;
}
// Logs just the event number. The tests here expect no such line, so any note would show up in the
// compared log.
void rec_note(u32 event, u32, u32, i32, u32, u32, u32) { s_calls.log.push_back("note " + std::to_string(event)); }
void rec_upload_open(int open) { s_calls.log.push_back("open " + std::to_string(open)); }
void rec_transfer_in(int, int, int, int, const u16*) { s_calls.log.push_back("transfer_in"); }
void rec_fill(int, int, int, int, u16) { s_calls.log.push_back("fill"); }
void rec_copy(int, int, int, int, int, int) { s_calls.log.push_back("copy"); }

// The table is the software renderer with six slots replaced by recorders; the remaining calls
// still run for real. It is a member, so it outlives the test body that draws through g_b. The log
// is emptied after the scene reset, before any recorder can be reached.
class GrLayer : public testing::Test {
protected:
    void SetUp() override
    {
        gpu_scene_reset();
        s_calls = Calls{};
        table = SW_BACKEND;
        table.draw_flat_rect = rec_flat_rect;
        table.hd_texture_note = rec_note;
        table.vram_upload_open = rec_upload_open;
        table.vram_transfer_in = rec_transfer_in;
        table.fill_rect = rec_fill;
        table.copy_rect = rec_copy;
        g_b = &table;
    }
    void TearDown() override { gr_set_backend(GR_SOFTWARE); }
    GrBackend table;
};

TEST_F(GrLayer, EmptyOptionalSlotsAreSkipped)
{
    // Dither and depth are already empty in the software table; the rest of the optional slots are
    // emptied here. Each call below must then return without jumping through a null pointer.
    GrBackend bare = SW_BACKEND;
    bare.set_precise_triangle = nullptr;
    bare.set_perspective_triangle = nullptr;
    bare.wide_configure = nullptr;
    bare.wide_set_view = nullptr;
    bare.wide_set_target = nullptr;
    bare.wide_disable_target = nullptr;
    bare.wide_clear = nullptr;
    bare.wide_clear_margins = nullptr;
    bare.render_wide_display = nullptr;
    bare.wide_dump_full = nullptr;
    bare.wide_feedback_rect = nullptr;
    g_b = &bare;
    gr_set_dither(1);
    gr_set_depth_triangle(1, 1.0f, 2.0f, 3.0f);
    gr_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    gr_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(g_hd_perspective, 1) << "the layer's own flag is kept even without the slot";
    gr_wide_configure(424, 52);
    gr_wide_set_view(1, 0, 0, 0);
    gr_wide_set_target(0);
    gr_wide_disable_target();
    gr_wide_clear(0, 0, 1, 0);
    gr_wide_clear_margins(0, 0, 1, 0, 3);
    gr_wide_feedback_rect(0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, -1);
    u32 out[4];
    i32 w = 0, h = 0;
    // Calls with a result must answer 0 for an empty slot, which tells the caller that no picture
    // was produced.
    EXPECT_EQ(gr_render_wide_display(out, 16, 0, 0, 1), 0);
    EXPECT_EQ(gr_wide_dump_full(out, 4, &w, &h, 0), 0);
    EXPECT_EQ(gr_wide_supported(), 0);
    // Had the width of 424 passed to gr_wide_configure reached the software renderer by another
    // way, it would show here.
    EXPECT_EQ(g_wide_w, 0) << "the software wide state was never reached";
}

TEST_F(GrLayer, EmptyRectanglesStillReachTheBackEnd)
{
    // The layer must not drop a zero width itself; what to do with an empty rectangle is left to
    // the back end.
    gr_draw_flat_rect(10, 10, 0, 5, 0x1234);
    EXPECT_EQ(s_calls.flat_rects, 1);
    EXPECT_EQ(s_calls.last_rect_w, 0);
}

TEST_F(GrLayer, PerspectiveFlagNeedsAllWeightsPositiveAndLastsOneTriangle)
{
    gr_set_perspective_triangle(1, 1.0f, 0.5f, 2.0f);
    EXPECT_EQ(g_hd_perspective, 1);
    // Called while the flag is still 1, so this shows that a weight of 0 clears it and does not
    // merely fail to set it. The next call clears through its first argument, with valid weights.
    gr_set_perspective_triangle(1, 1.0f, 0.0f, 2.0f);
    EXPECT_EQ(g_hd_perspective, 0);
    gr_set_perspective_triangle(0, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(g_hd_perspective, 0);

    gr_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    // Even a triangle without a texture uses the flag up. If it did not, the weights of one
    // triangle would apply to a later, unrelated one.
    gr_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);
    EXPECT_EQ(g_hd_perspective, 0);
    gr_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    gr_draw_textured_triangle(0, 0, 0, 0, 4, 0, 4, 0, 0, 4, 0, 4, 0, 0, 0x100);
    EXPECT_EQ(g_hd_perspective, 0);
}

TEST_F(GrLayer, SemiTransparencyAndTextureWindowAreRememberedUntilInit)
{
    gr_set_semi_transparency(1, 2);
    gr_set_texture_window(0xABCDE);
    EXPECT_EQ(g_hd_semi, 1);
    EXPECT_EQ(g_hd_texture_window, 0xABCDEu);
    // The semi-transparency slot is still the software one in this table, so its mode variable
    // shows that the value went on past the layer.
    EXPECT_EQ(g_semi_trans_mode, 2) << "forwarded to the back end";
    gr_init(vram);
    EXPECT_EQ(g_hd_semi, 0);
    EXPECT_EQ(g_hd_texture_window, 0u);
}

TEST_F(GrLayer, WithoutHdTexturesOnlyTheUploadBracketIsAdded)
{
    const u16 pixels[4] = {1, 2, 3, 4};
    // Begin gives "open 1", and commit gives "transfer_in" then "open 0". The plain transfer after
    // them has no bracket, and 7 is passed on as 1. The single-pixel write leaves no line, since
    // its slot is not recorded and no note is sent.
    gr_vram_upload_begin(0, 0, 2, 2);
    gr_vram_upload_commit(0, 0, 2, 2, pixels);
    gr_vram_transfer_in(0, 0, 2, 2, pixels);
    gr_vram_upload_set_open(7);
    gr_fill_rect(0, 0, 16, 16, 0);
    gr_copy_rect(0, 0, 16, 0, 4, 4);
    gr_vram_write(3, 3, 0x7FFF);
    const std::vector<std::string> want = {"open 1", "transfer_in", "open 0", "transfer_in", "open 1", "fill", "copy"};
    EXPECT_EQ(s_calls.log, want) << "no HD-texture events while no session is active";
}

// ---- the UV bounds rule ----

struct UvCase {
    const char* rule;
    i32 xs[3], ys[3], us[3], vs[3];
    int perspective;
    // Inclusive bounds in the order lowest u, lowest v, highest u, highest v.
    i32 want[4];
};

TEST(UvBounds, TrianglesPullInTheEdgeThatAffineInterpolationNeverReaches)
{
    // Pixels of a 16-wide triangle run from x = 0 to 15, so u = x ends at 15, and mirrored u = 16
    // - x starts at 1. The ends move only when a coordinate varies along one axis. Extremes that
    // then lie in different 256-blocks give 0 to 255, as 250 to 265 does; 300 to 315 lies in one
    // block and becomes 44 to 59.
    const UvCase cases[] = {
        {"u = x, v = y: the far texel is never sampled",
         {0, 16, 0},
         {0, 0, 16},
         {0, 16, 0},
         {0, 0, 16},
         0,
         {0, 0, 15, 15}},
        {"mirrored u: the near end is pulled in", {0, 16, 0}, {0, 0, 16}, {16, 0, 16}, {0, 0, 16}, 0, {1, 0, 16, 15}},
        {"the same triangle wound the other way", {0, 0, 16}, {0, 16, 0}, {0, 0, 16}, {0, 16, 0}, 0, {0, 0, 15, 15}},
        {"with perspective the vertex extremes", {0, 16, 0}, {0, 0, 16}, {0, 16, 0}, {0, 0, 16}, 1, {0, 0, 16, 16}},
        {"gradients on both axes: no adjustment", {0, 16, 0}, {0, 0, 16}, {0, 16, 16}, {0, 0, 0}, 0, {0, 0, 16, 0}},
        {"zero area: no adjustment", {0, 8, 16}, {0, 8, 16}, {0, 8, 16}, {3, 3, 3}, 0, {0, 3, 16, 3}},
        {"values in two 256-blocks cover the page",
         {0, 16, 0},
         {0, 0, 16},
         {250, 266, 250},
         {0, 0, 16},
         0,
         {0, 0, 255, 15}},
        {"negative values cover the page", {0, 16, 0}, {0, 0, 16}, {-4, 12, -4}, {0, 0, 16}, 0, {0, 0, 255, 15}},
        {"one block above 255 folds into the page",
         {0, 16, 0},
         {0, 0, 16},
         {300, 316, 300},
         {0, 0, 16},
         0,
         {44, 0, 59, 15}},
    };
    for (const UvCase& c : cases) {
        i32 got[4];
        gr_uv_bounds_triangle(c.xs, c.ys, c.us, c.vs, c.perspective, got);
        EXPECT_EQ(std::vector<i32>(got, got + 4), std::vector<i32>(c.want, c.want + 4)) << c.rule;
    }
}

TEST(UvBounds, RectanglesExcludeTheEndTheyRunTowards)
{
    i32 got[4];
    gr_uv_bounds_rect(10, 20, 26, 28, got);  // a 16 x 8 sprite from (10, 20)
    EXPECT_EQ(std::vector<i32>(got, got + 4), (std::vector<i32>{10, 20, 25, 27}));
    // From 25 down towards 9 the last texel used is 10, so it is the low end that moves. Equal v
    // ends stay as they are: pulling one in would turn the range inside out.
    gr_uv_bounds_rect(25, 20, 9, 20, got);  // mirrored on u, zero height on v
    EXPECT_EQ(std::vector<i32>(got, got + 4), (std::vector<i32>{10, 20, 25, 20}));
    // The end moves first, giving 250 to 265, which crosses 256 and so covers the page.
    gr_uv_bounds_rect(250, 0, 266, 1, got);  // wraps past 255
    EXPECT_EQ(std::vector<i32>(got, got + 4), (std::vector<i32>{0, 0, 255, 0}));
}

}  // namespace KV_TEST_FILE
