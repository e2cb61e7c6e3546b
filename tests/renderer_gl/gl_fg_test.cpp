// Frame generation's switches and capture on the renderer: forcing and holds as the render-thread cost
// controller asks, the captured frames surviving a repeated method, the source note applying to the next
// triangle only, the report as JSON, and on a running render thread the note's 84 bytes travelling
// through the ring into a captured primitive, the real frame's share of its period, and projected
// triangles recorded instead of parking the thread.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/service_framegen.h"
#include "core/service_hd_textures.h"
#include "devices/gte_precision.h"
#include "framegen/console_hooks.h"
#include "framegen/fg_plan.h"
#include "gpu/gr_backend.h"
#include "renderer_gl/gl_backend.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_fg.h"
#include "renderer_gl/gl_live.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_present_draw.h"
#include "renderer_gl/gl_render_thread.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_swap.h"
#include "renderer_gl/gl_wide.h"
#include "support/gl_test_context.h"
#include "support/gpu_scene.h"
#include "support/json_query.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// The replay's command, as the capture sees it before it runs.
void capture(u16 op, std::vector<u32> words)
{
    RtCommandHeader h{};
    h.op = op;
    h.payload = static_cast<u32>(4 * words.size());
    fg_capture(&h, words.data());
}

void capture_note(const i32 xy[6], u32 first_id)
{
    FgSourceNote note{};
    for (int k = 0; k < 3; ++k) {
        note.id[k] = first_id + k;
        note.h[k] = 200;
    }
    std::memcpy(note.xy, xy, sizeof note.xy);
    RtCommandHeader h{};
    h.op = RT_FG_SOURCE;
    h.payload = sizeof note;
    fg_capture(&h, &note);
}

void capture_flat_triangle(const i32 xy[6])
{
    capture(RT_FLAT_TRIANGLE, {static_cast<u32>(xy[0]), static_cast<u32>(xy[1]), static_cast<u32>(xy[2]),
                               static_cast<u32>(xy[3]), static_cast<u32>(xy[4]), static_cast<u32>(xy[5]), 0x1F});
}

// A double-buffered guest: buffers at (0, 0) and (0, 256) shown once each, then the frame drawn into the
// first (a clear, then `draw`) and shown, which closes it as the newer frame.
template <class Draw>
void capture_double_buffered_frame(Draw draw)
{
    gl_fg_capture_present(0, 0, 0, 320, 240, 0, 0);
    gl_fg_capture_present(0, 0, 256, 320, 240, 0, 0);
    capture(RT_FILL_RECT, {0, 0, 320, 240, 0});
    draw();
    gl_fg_capture_present(0, 0, 0, 320, 240, 1, 0);
}

class GlFgControl : public testing::Test {
protected:
    void SetUp() override
    {
        // These switches are checked without the card, as in a program that never opened it: a context
        // an earlier test kept would hold the real frame back where they expect it handed back.
        gl_test_stop();
        framegen_register_console_hooks();
        g_gl.draw = GlDrawState{};
        gl_renderer_set_frame_generation_method(0);
        gl_renderer_set_frame_generation(1);
        fg_plan_reset();
        g_gl.fg.shared.noplan_why = nullptr;
        g_gl.fg.shared.reject_why = nullptr;
    }
    void TearDown() override
    {
        gl_renderer_set_frame_generation(0);
        gl_renderer_set_frame_generation_method(0);
        fg_hold(0, nullptr);
        gl_fg_capture_free();
    }
};

TEST_F(GlFgControl, ForcingFollowsTheFirstCharacterAndIsReadAtEverySwitch)
{
    struct Case {
        const char* value;
        int forced;
    } cases[] = {{"1", 1}, {"10", 1}, {"0", 0}, {"true", 0}, {"", 0}, {nullptr, 0}};
    for (const Case& c : cases) {
        ScopedEnv env("PSX_FRAME_GEN_FORCE", c.value);
        gl_renderer_set_frame_generation(1);
        EXPECT_EQ(gl_fg_forced(), c.forced) << (c.value ? c.value : "(unset)");
    }
}

TEST_F(GlFgControl, HoldsLastAsTheMethodAllowsAndNeverShorten)
{
    struct Case {
        int reproject;
        int kind;
        double seconds;
        double lasts;  // seconds; 0: ignored
        const char* reason;
    } cases[] = {
        {1, 1, 0.1, 0.0, nullptr},                  // over budget means nothing to reprojection
        {1, 0, 0.25, 0.05, "dynres stepped down"},  // reprojection holds briefly
        {0, 0, 0.25, 0.25, "dynres stepped down"},  //
        {0, 1, 0.0, 0.1, "dynres over budget"},     // no length: a tenth of a second
        {0, 1, -3.0, 0.1, "dynres over budget"},    //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "reproject " << c.reproject << ", kind " << c.kind << ", " << c.seconds);
        gl_renderer_set_frame_generation_method(c.reproject);
        fg_hold(0, nullptr);
        const u64 before = rt_now_ns();
        gl_renderer_frame_gen_hold(c.kind, c.seconds);
        const u64 after = rt_now_ns(), until = fg_hold_until_ns();
        if (c.lasts == 0) {
            EXPECT_EQ(until, 0u);
            EXPECT_EQ(fg_take_hold_reason(), nullptr);
            continue;
        }
        const u64 span = static_cast<u64>(c.lasts * 1e9);
        EXPECT_GE(until, before + span - 1);
        EXPECT_LE(until, after + span);
        EXPECT_STREQ(fg_take_hold_reason(), c.reason);
    }
    // A shorter hold never shortens a running one.
    gl_renderer_set_frame_generation_method(0);
    gl_renderer_frame_gen_hold(0, 2.0);
    const u64 long_hold = fg_hold_until_ns();
    gl_renderer_frame_gen_hold(0, 0.5);
    EXPECT_EQ(fg_hold_until_ns(), long_hold);
    // Off, nothing holds.
    gl_renderer_set_frame_generation(0);
    fg_hold(0, nullptr);
    gl_renderer_frame_gen_hold(0, 1.0);
    EXPECT_EQ(fg_hold_until_ns(), 0u);
}

TEST_F(GlFgControl, TheSameMethodAgainKeepsTheCapturedFrames)
{
    const i32 tri[6] = {10, 10, 60, 10, 10, 60};
    capture_double_buffered_frame([&] { capture_flat_triangle(tri); });
    ASSERT_TRUE(gl_fg_newer()->valid);
    ASSERT_EQ(gl_fg_newer()->prims.count, 1u);
    EXPECT_EQ(gl_fg_newer()->count, 2) << "the clear and the triangle";
    EXPECT_EQ(gl_fg_newer()->linear, 1) << "the present's settings stay with its frame";
    gl_renderer_set_frame_generation_method(0);
    EXPECT_TRUE(gl_fg_newer()->valid);
    gl_renderer_set_frame_generation_method(1);
    EXPECT_FALSE(gl_fg_newer()->valid) << "another method forgets the frames";
    EXPECT_EQ(gl_renderer_frame_generation_method(), 1);
}

TEST_F(GlFgControl, TheDisplayBufferTableKeepsFourAndForgetsTheOldest)
{
    const i32 first[6] = {1, 1, 9, 1, 1, 9}, second[6] = {2, 2, 30, 2, 2, 30};
    for (int i = 0; i < 4; ++i)
        gl_fg_capture_present(0, 320 * (i / 2), 256 * (i % 2), 320, 240, 0, 0);
    capture(RT_FILL_RECT, {0, 0, 320, 240, 0});  // drawing into the first buffer
    capture_flat_triangle(first);
    // A fifth buffer drops the first: the recording's buffer is unknown, so showing the first again (now
    // a new entry, dropping the second) closes nothing.
    gl_fg_capture_present(0, 640, 0, 320, 240, 0, 0);
    gl_fg_capture_present(0, 0, 0, 320, 240, 0, 0);
    EXPECT_FALSE(gl_fg_newer()->valid);
    // Drawn again into the first buffer and shown, through the wide present: that frame closes, holding
    // only what was drawn since it became the recording's buffer again.
    capture(RT_FILL_RECT, {0, 0, 320, 240, 0});
    capture_flat_triangle(second);
    gl_fg_capture_present(0, 320, 0, 320, 240, 0, 0);
    gl_fg_capture_present(1, 0, 0, 320, 240, 1, 1);
    const FgFrame* f = gl_fg_newer();
    ASSERT_TRUE(f->valid);
    ASSERT_EQ(f->prims.count, 1u);
    EXPECT_EQ(f->prims.items[0].sx[1], 30.0f);
    EXPECT_EQ(f->wide_present, 1);
    EXPECT_EQ(f->four_three, 0) << "a wide present has no 4:3 setting";
    EXPECT_EQ(f->disp_w, 320);
}

TEST_F(GlFgControl, ASourceNoteAppliesToTheNextTriangleOnly)
{
    const i32 tri[6] = {10, 10, 60, 10, 10, 60};
    const i32 off[6] = {10, 10, 60, 10, 10, 62};  // one coordinate 2 away
    capture_double_buffered_frame([&] {
        capture_note(tri, 100);
        capture_flat_triangle(tri);  // takes it
        capture_flat_triangle(tri);  // the note is gone
        capture_note(off, 200);
        capture(RT_FLAT_RECT, {0, 0, 4, 4, 0});  // a rectangle between them keeps the note
        capture_flat_triangle(tri);              // does not match: nothing
        capture_flat_triangle(off);              // the note was dropped with the last triangle
    });
    const FgFrame* f = gl_fg_newer();
    ASSERT_TRUE(f->valid);
    ASSERT_EQ(f->prims.count, 4u);
    const u32 expect[4] = {100, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f->prims.items[i].id[0], expect[i]) << "triangle " << i;
        EXPECT_EQ(f->prims.items[i].h[2], expect[i] ? 200.0f : 0.0f);
    }
    EXPECT_EQ(f->prim_map[1], 0) << "the clear, the note taken (not captured), then the triangle";
}

TEST_F(GlFgControl, TheReportWithNoTripParsesOnceTheBracesAreAdded)
{
    char text[8192];
    const int n = gl_renderer_frame_gen_json(text, sizeof text);
    ASSERT_GT(n, 0);
    ASSERT_LT(n, static_cast<int>(sizeof text));
    EXPECT_NE(std::strstr(text, "\"last_trip\":\"\""), nullptr);
    EXPECT_NE(std::strstr(text, "\"active\":0"), nullptr) << "no render thread";
    TempDir dir;
    const std::string path = dir.path() + "/report.json";
    std::ofstream(path) << "{" << text << "}";
    EXPECT_EQ(json_query(path, "len(d)"), "65");
    EXPECT_EQ(json_query(path, "d['enabled'], d['np'], d['reject_why']"), "(1, [0, 0, 0, 0], '')");
    // A small buffer still says how much the report needs.
    char small[16];
    EXPECT_EQ(gl_renderer_frame_gen_json(small, sizeof small), n);
    EXPECT_EQ(std::strlen(small), 15u);
}

TEST_F(GlFgControl, WithoutTheRenderThreadNoNoteIsSentAndTheShareIsWhole)
{
    RtStats before{}, after{};
    rt_get_stats(&before);
    const GteFgSource src[3] = {};
    const i32 xs[3] = {1, 2, 3}, ys[3] = {4, 5, 6};
    gl_renderer_fg_source(src, xs, ys);
    rt_get_stats(&after);
    EXPECT_EQ(after.records, before.records);
    EXPECT_EQ(gl_renderer_frame_gen_real_share(), 1.0);
}

// The cost counters are read as one snapshot: a reader never sees a count without its cost while the
// render thread adds to them.
TEST_F(GlFgControl, CostsAreReadAsOneSnapshotWhileTheyChange)
{
    u64 measured0 = 0, cost0 = 0;
    gl_renderer_frame_gen_costs(nullptr, &measured0, &cost0);
    // The planning adds each finished timer query of a generated frame to the totals.
    std::thread writer([] {
        FgPlanState st{};
        const FgCostSample q{1000, 0};
        FgPresentInputs in{};
        in.now_ns = 1;
        in.costs = &q;
        in.cost_count = 1;
        for (int i = 0; i < 20000; ++i)
            fg_plan_present(&st, &in);
    });
    int torn = 0;
    for (int i = 0; i < 20000; ++i) {
        u64 generated = 7, measured = 0, cost = 0;
        gl_renderer_frame_gen_costs(&generated, &measured, &cost);
        torn += cost - cost0 != (measured - measured0) * 1000 ? 1 : 0;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    u64 measured = 0, cost = 0;
    gl_renderer_frame_gen_costs(nullptr, &measured, &cost);
    EXPECT_EQ(measured - measured0, 20000u);
    EXPECT_EQ(cost - cost0, 20000000u);
}

// A VRAM present of the buffer at (x, y) through the present step, as the replay hands it over.
FgPresentOutcome present_step(int x, int y, int w, int h, bool drop)
{
    RtPresentPayload p{};
    p.count = 6;
    const i32 args[6] = {x, y, w, h, 0, 0};
    for (int i = 0; i < 6; ++i)
        p.args[i] = static_cast<u32>(args[i]);
    RtCommandHeader head{};
    head.op = RT_PRESENT_VRAM;
    head.payload = sizeof p;
    return fg_on_present(RT_PRESENT_VRAM, &head, &p, drop);
}

// The present step's checks and the planning's decision for the flip that shows the second of two
// frames drawn into a double-buffered display, each frame shown for `vblanks` presents.
TEST_F(GlFgControl, EachFlipSaysWhyItPlannedNothing)
{
    struct Case {
        const char* name;
        int second_w;  // the display width of the second frame
        int vblanks;
        bool hold, drop, forced;
        const char* noplan_why;
        u64 np[4];  // breaker, stale, held, room
        u64 rejected;
    } cases[] = {
        {"one VBlank a flip leaves no room", 320, 1, false, false, false, "", {0, 0, 0, 1}, 0},
        {"a hold", 320, 2, true, false, false, "", {0, 0, 1, 0}, 0},
        {"a present the stale rule drops", 320, 2, false, true, false, "", {0, 1, 0, 0}, 0},
        {"another size",
         256,
         2,
         false,
         false,
         false,
         "display size changed 320x240@0,0 -> 256x240@0,256",
         {0, 0, 0, 0},
         0},
        {"planned, but nothing to fit", 320, 2, false, false, false, "", {0, 0, 0, 0}, 1},
        {"forced through a failed fit", 320, 2, false, false, true, "", {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env("PSX_FRAME_GEN_FORCE", c.forced ? "1" : "0");
        gl_renderer_set_frame_generation(1);
        fg_plan_reset();
        gl_renderer_frame_gen_configure(60.0, 59.94);
        const u64 rejected = g_gl.fg.shared.rejected;
        const auto show = [&](int y, int w, bool drop) {
            for (int i = 0; i < c.vblanks; ++i)
                EXPECT_EQ(present_step(0, y, w, 240, drop && i == 0), FG_PRESENT_HANDED_BACK);
        };
        show(0, 320, false);
        show(256, 320, false);
        capture(RT_FILL_RECT, {0, 0, 320, 240, 0});
        show(0, 320, false);
        EXPECT_STREQ(g_gl.fg.shared.noplan_why.load(), "older list invalid") << "one whole frame so far";
        if (c.hold)
            gl_renderer_frame_gen_hold(0, 10.0);
        capture(RT_FILL_RECT, {0, 256, 320, 240, 0});
        show(256, c.second_w, c.drop);
        EXPECT_STREQ(g_gl.fg.shared.noplan_why.load(), c.noplan_why);
        FgPlanCounters pc{};
        fg_plan_counters(&pc);
        const u64 np[4] = {pc.no_plan_breaker, pc.no_plan_stale, pc.no_plan_held, pc.no_plan_room};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(np[i], c.np[i]) << "reason " << i;
        EXPECT_EQ(g_gl.fg.shared.rejected - rejected, c.rejected);
        EXPECT_EQ(fg_plan_state()->seq_pending, 0) << "no sequence runs while none is drawn";
        if (c.rejected) {
            EXPECT_STRNE(g_gl.fg.shared.reject_why.load(), "");
        }
        fg_hold(0, nullptr);
        gl_fg_capture_reset();
    }
    // The report carries the last case's figures.
    char text[8192];
    ASSERT_GT(gl_renderer_frame_gen_json(text, sizeof text), 0);
    TempDir dir;
    const std::string path = dir.path() + "/report.json";
    std::ofstream(path) << "{" << text << "}";
    EXPECT_EQ(json_query(path, "d['np'], d['noplan_why'], d['flips'] > 0, d['last_n'], d['slots']"),
              "([0, 0, 0, 0], '', True, 1, 2)");
}

// Every value of the snapshot goes back, the wide target is the one named, and no triangle setting of the
// real frame survives into the generated one.
TEST_F(GlFgControl, AppliedStateRestoresAllTwentySevenValuesAndForgetsTheNextTriangle)
{
    const FgDrawState saved = gl_fg_draw_state();
    const u32 saved_wide = g_gl.wide.wide_cur;
    i32 values[27];
    for (int i = 0; i < 27; ++i)
        values[i] = 3 + 5 * i;
    FgDrawState want{};
    std::memcpy(&want, values, sizeof want);
    g_gl.draw.precise_xy_valid = g_gl.draw.persp_valid = g_gl.draw.projected_uv_valid = 1;
    g_gl.draw.precise_z_valid = 1;
    fg_state_apply(want, 77);
    EXPECT_EQ(g_gl.wide.wide_cur, 77u);
    want.wide_cur = 1;  // the snapshot keeps only whether there was a wide target
    const FgDrawState got = gl_fg_draw_state();
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
    EXPECT_EQ(g_gl.draw.precise_xy_valid, 0);
    EXPECT_EQ(g_gl.draw.persp_valid, 0);
    EXPECT_EQ(g_gl.draw.projected_uv_valid, 0);
    EXPECT_EQ(g_gl.draw.precise_z_valid, 0);
    fg_state_apply(want, 0);
    EXPECT_EQ(gl_fg_draw_state().wide_cur, 0) << "no wide target named, none current";
    fg_state_apply(saved, saved_wide);
}

// What a generated frame draws, as text, through a back end that records instead of drawing.
std::vector<std::string> s_drawn;
void note_drawn(const char* fmt, std::initializer_list<int> values)
{
    std::string line = fmt;
    for (int v : values)
        line += " " + std::to_string(v);
    s_drawn.push_back(line);
}
GrBackend recording_backend()
{
    GrBackend b = GL_BACKEND;
    b.draw_flat_triangle = [](int x0, int y0, int x1, int y1, int x2, int y2, u16 c) {
        note_drawn("triangle", {x0, y0, x1, y1, x2, y2, c});
    };
    b.fill_rect = [](int x, int y, int w, int h, u16 c) { note_drawn("fill", {x, y, w, h, c}); };
    b.draw_flat_rect = [](int x, int y, int w, int h, u16 c) { note_drawn("rect", {x, y, w, h, c}); };
    b.draw_line = [](int x0, int y0, int x1, int y1, u16 c) { note_drawn("line", {x0, y0, x1, y1, c}); };
    b.set_precise_triangle = [](int valid, i32 x0, i32 y0, i32, i32, i32, i32) {
        note_drawn("precise", {valid, x0, y0});
    };
    return b;
}

// The redraw of a frame with no camera fit: the fill that cleared the real frame is left out (the copy
// of the real frame lies under the generated one), everything after the first drawing command is drawn
// where the real frame drew it.
TEST_F(GlFgControl, ReplayLeavesOutTheFillsBeforeTheFirstDrawing)
{
    const i32 tri[6] = {10, 10, 60, 10, 10, 60};
    capture_double_buffered_frame([&] {
        capture(RT_FILL_RECT, {0, 0, 320, 240, 0x1234});  // still before any drawing
        capture_flat_triangle(tri);
        capture(RT_FILL_RECT, {5, 5, 20, 20, 0x7FFF});
        capture(RT_FLAT_RECT, {30, 40, 8, 8, 0x001F});
        capture(RT_LINE, {1, 2, 100, 2, 0x03E0});
        capture(RT_FILL_RECT, {400, 0, 16, 16, 0x7C00});  // beside the displayed rectangle
    });
    const FgFrame* f = gl_fg_newer();
    ASSERT_TRUE(f->valid);
    const GrBackend recorder = recording_backend();
    const GrBackend* saved = g_gl.fg.fg_draw;
    g_gl.fg.fg_draw = &recorder;
    g_gl.fg.fg_fit.classes_n = 0;  // no fit: no placement
    s_drawn.clear();
    fg_replay(nullptr, f, 0.5, 0);
    g_gl.fg.fg_draw = saved;
    const std::vector<std::string> want = {"triangle 10 10 60 10 10 60 31", "fill 5 5 20 20 32767", "rect 30 40 8 8 31",
                                           "line 1 2 100 2 992"};
    EXPECT_EQ(s_drawn, want);
    EXPECT_EQ(g_gl.draw.precise_xy_valid, 0);
}

// ---- on a running render thread ----

class GlFgThread : public testing::Test {
protected:
    void SetUp() override
    {
        framegen_register_console_hooks();
        ASSERT_TRUE(gl_scene_start(1));
        ASSERT_NE(gl_test_present_window(320, 240), nullptr);
        ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
        gl_renderer_set_frame_generation_method(0);
        gl_renderer_set_frame_generation(1);
        gl_renderer_render_thread_frame_boundary();  // the switch parked the thread: hand it back
    }
    void TearDown() override
    {
        gl_renderer_set_frame_generation(0);
        gl_renderer_render_thread_stop();
        fg_plan_reset();
        gl_test_present_window_done();
        gl_test_stop();
        gpu_scene_reset();
    }
    // Shows the buffer at (0, y) through the recording side, as the VBlank pump does.
    static void present(int y)
    {
        gl_renderer_present_vram(0, y, 320, 240, 0, 0);
        gl_renderer_render_thread_frame_boundary();
    }
};

TEST_F(GlFgThread, TheNotesEightyFourBytesReachTheTrianglesPrimitive)
{
    present(0);
    present(256);
    gr_set_draw_area(0, 0, 319, 239);
    gr_fill_rect(0, 0, 320, 240, 0);
    GteFgSource src[3] = {};
    for (int k = 0; k < 3; ++k) {
        src[k].hash = 0x1000 + k;
        src[k].call_site = 0xDEAD;
        for (int c = 0; c < 3; ++c)
            src[k].view[c] = 10 * k + c + 1;
        src[k].h = 300 + k;
    }
    const i32 xs[3] = {20, 120, 40}, ys[3] = {30, 30, 150};
    const u32 seen = g_gl.fg.shared.src_seen;
    gl_renderer_fg_source(src, xs, ys);
    gr_draw_flat_triangle(20, 30, 120, 30, 40, 150, 0x7C00);
    // A thread that holds the render thread does not record: its note is not sent.
    gl_renderer_render_thread_sync("test");
    gl_renderer_fg_source(src, xs, ys);
    EXPECT_EQ(g_gl.fg.shared.src_seen - seen, 1u);
    gl_renderer_render_thread_frame_boundary();
    present(0);
    rt_drain();
    gl_renderer_render_thread_sync("test");
    const FgFrame* f = gl_fg_newer();
    ASSERT_TRUE(f->valid);
    ASSERT_EQ(f->prims.count, 1u);
    const FgPrim& p = f->prims.items[0];
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(p.id[k], 0x1000u + k);
        EXPECT_EQ(p.h[k], 300.0f + k);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(p.view[3 * k + c], 10.0f * k + c + 1);
        EXPECT_EQ(p.sx[k], static_cast<float>(xs[k]));
        EXPECT_EQ(p.sy[k], static_cast<float>(ys[k]));
    }
}

TEST_F(GlFgThread, TheRealFramesShareIsWholeAtOneVblankPerFlipAndNeverBelowAThird)
{
    // The planning publishes its estimate from the first measured generated frame.
    const auto publish_estimate = [](u64 ns) {
        FgPlanState st{};
        const FgCostSample q{ns, 0};
        FgPresentInputs in{};
        in.now_ns = 1;
        in.costs = &q;
        in.cost_count = 1;
        fg_plan_present(&st, &in);
    };
    fg_plan_reset();
    gl_renderer_frame_gen_configure(60.0, 59.94);
    publish_estimate(1000000);
    fg_set_flip_vblanks(1);
    EXPECT_EQ(gl_renderer_frame_gen_real_share(), 1.0);
    fg_set_flip_vblanks(2);
    const double period = 2 / 59.94;
    EXPECT_NEAR(gl_renderer_frame_gen_real_share(), (0.85 * period - 0.001) / period, 1e-9);
    publish_estimate(500000000);
    EXPECT_EQ(gl_renderer_frame_gen_real_share(), 0.35);
    gl_renderer_frame_gen_configure(60.0, 0.0);  // an unknown guest rate keeps the one stored
    EXPECT_EQ(fg_guest_hz(), 59.94);
    gl_renderer_set_frame_generation(0);
    EXPECT_EQ(gl_renderer_frame_gen_real_share(), 1.0);
}

}  // namespace KV_TEST_FILE

namespace KV_TEST_FILE {

// The emulation thread flips the switch while the render thread replays frames; under the thread
// sanitizer build this shows that the switch reaches the capture only through the guard.
TEST_F(GlFgThread, TheSwitchFlipsAThousandTimesWhileFramesReplay)
{
    for (int i = 0; i < 1000; ++i) {
        gl_renderer_set_frame_generation(i & 1);
        gl_renderer_render_thread_frame_boundary();
        gr_set_draw_area(0, (i & 2) ? 256 : 0, 319, (i & 2) ? 495 : 239);
        gr_draw_flat_triangle(10, 10 + (i & 2) * 128, 60, 10 + (i & 2) * 128, 10, 60 + (i & 2) * 128, 0x1F);
        present((i & 2) ? 256 : 0);
    }
    rt_drain();
    gl_renderer_render_thread_sync("inspect");
    EXPECT_EQ(gl_renderer_frame_generation(), 1);
    EXPECT_GT(g_gl.fg.shared.flips.load(), 0u);
}

}  // namespace KV_TEST_FILE

namespace KV_TEST_FILE {

// ---- replay modes, with the recording back end ----

// A textured triangle as the replay's command carries it (page, palette and colour words after the
// vertices).
void capture_textured_triangle(const i32 xy[6])
{
    capture(RT_TEXTURED_TRIANGLE,
            {static_cast<u32>(xy[0]), static_cast<u32>(xy[1]), 0, 0, static_cast<u32>(xy[2]), static_cast<u32>(xy[3]),
             0, 0, static_cast<u32>(xy[4]), static_cast<u32>(xy[5]), 0, 0, 0, 0, 0x808080});
}

GrBackend recording_backend_with_textures()
{
    GrBackend b = recording_backend();
    b.draw_textured_triangle = [](int x0, int y0, int, int, int x1, int y1, int, int, int x2, int y2, int, int, u16,
                                  u16, u16) {
        note_drawn("textured", {x0, y0, x1, y1, x2, y2});
    };
    return b;
}

// Objects-only mode after reprojection drew the frame: rectangles, lines and fills are the warped
// picture's already; of the triangles only a small textured one that moves apart from its view's camera
// is drawn, at its interpolated position, and only once the view was seen through a camera vertex.
TEST_F(GlFgControl, ObjectsOnlyDrawsOnlyTheSmallTrianglesThatMoveOnTheirOwn)
{
    const i32 camera_tri[6] = {100, 100, 140, 100, 100, 140};
    const i32 small_car[6] = {10, 10, 30, 10, 10, 30};
    const i32 large_car[6] = {10, 100, 200, 100, 10, 200};
    capture_double_buffered_frame([&] {
        capture_textured_triangle(small_car);  // before its view is seen: skipped
        capture_flat_triangle(camera_tri);
        capture(RT_FILL_RECT, {5, 5, 20, 20, 0x7FFF});
        capture(RT_FLAT_RECT, {30, 40, 8, 8, 0x001F});
        capture(RT_LINE, {1, 2, 100, 2, 0x03E0});
        capture_textured_triangle(small_car);
        capture_textured_triangle(large_car);
    });
    FgFrame* f = const_cast<FgFrame*>(gl_fg_newer());
    ASSERT_TRUE(f->valid);
    ASSERT_EQ(f->prims.count, 4u);
    // Every vertex at depth 100 seen from 100 away; the matched points lie 10 units to the left.
    GlFgFitScratch& fit = g_gl.fg.fg_fit;
    ASSERT_TRUE(gl_fg_grow(reinterpret_cast<void**>(&fit.classes), &fit.classes_cap, 12, sizeof(FgVertexClass)));
    fit.classes_n = 12;
    fit.fit = FgFit{};
    fit.fit.views = 1;
    fit.fit.view[0].valid = 1;
    fit.fit.view[0].q[0] = 1.0;
    for (u32 i = 0; i < 4; ++i) {
        FgPrim& p = f->prims.items[i];
        for (int k = 0; k < 3; ++k) {
            p.view[3 * k] = p.sx[k] - 160.0f;
            p.view[3 * k + 1] = p.sy[k] - 120.0f;
            p.view[3 * k + 2] = 100.0f;
            p.h[k] = 100.0f;
            FgVertexClass& c = fit.classes[3 * i + k];
            c = FgVertexClass{};
            c.view = 0;
            c.cls = i == 1 ? FG_CLASS_CAMERA : FG_CLASS_OBJECT;
            c.mx = p.view[3 * k] - 10.0f;
            c.my = p.view[3 * k + 1];
            c.mz = 100.0f;
        }
    }
    EXPECT_EQ(rp_is_car(&f->prims, 0), 1);
    EXPECT_EQ(rp_is_car(&f->prims, 1), 0) << "camera vertices move with the view";

    const GrBackend recorder = recording_backend_with_textures();
    const GrBackend* saved = g_gl.fg.fg_draw;
    g_gl.fg.fg_draw = &recorder;
    g_gl.fg.fg_replay_objects_only = 1;
    s_drawn.clear();
    fg_replay(nullptr, f, 0.5, 0);
    g_gl.fg.fg_replay_objects_only = 0;
    g_gl.fg.fg_draw = saved;
    fit.classes_n = 0;
    // Half-way from 10 units to the left: 5 pixels left of the real frame's position (the exact
    // positions that go with it are left aside).
    std::vector<std::string> drawn;
    for (const std::string& line : s_drawn)
        if (line.rfind("precise", 0) != 0)
            drawn.push_back(line);
    const std::vector<std::string> want = {"textured 5 10 25 10 5 30"};
    EXPECT_EQ(drawn, want);
}

// A wide frame's start state names the wide target only when its saved base is the frame's own buffer.
TEST_F(GlFgControl, AWideFrameWithAnotherSavedBaseStartsWithoutAWideTarget)
{
    capture_double_buffered_frame([&] { capture_flat_triangle(std::array<i32, 6>{10, 10, 60, 10, 10, 60}.data()); });
    FgFrame* f = const_cast<FgFrame*>(gl_fg_newer());
    ASSERT_TRUE(f->valid);
    const FgDrawState saved_state = f->state;
    const u32 saved_wide = g_gl.wide.wide_cur;
    const GrBackend recorder = recording_backend();
    const GrBackend* saved = g_gl.fg.fg_draw;
    g_gl.fg.fg_draw = &recorder;
    g_gl.fg.fg_fit.classes_n = 0;
    struct Case {
        i32 base;
        u32 want;
    } cases[] = {{0, 55}, {256, 0}};
    for (const Case& c : cases) {
        f->state.wide_cur = 1;
        f->state.wide_cur_base = c.base;
        u32 seen = 99;
        // The first command of the frame sees the state the replay started from.
        GrBackend probe = recorder;
        static u32* s_seen;
        s_seen = &seen;
        probe.draw_flat_triangle = [](int, int, int, int, int, int, u16) { *s_seen = g_gl.wide.wide_cur; };
        g_gl.fg.fg_draw = &probe;
        fg_replay(nullptr, f, 0.5, 55);
        EXPECT_EQ(seen, c.want) << "saved base " << c.base;
    }
    g_gl.fg.fg_draw = saved;
    f->state = saved_state;
    g_gl.wide.wide_cur = saved_wide;
}

// ---- the unplaced share ----

// A frame's command list with a primitive per triangle: what the share is walked over.
struct ShareFrame {
    FgFrame frame{};
    std::vector<FgPrim> prims;
    std::vector<i32> map;
    void add(bool identities, float depth, float x0, float y0, float w, float h)
    {
        FgPrim p{};
        p.sx[0] = x0, p.sy[0] = y0, p.sx[1] = x0 + w, p.sy[1] = y0, p.sx[2] = x0, p.sy[2] = y0 + h;
        for (int k = 0; k < 3; ++k) {
            p.id[k] = identities ? 100 + k : 0;
            p.depth[k] = depth;
        }
        map.push_back(static_cast<i32>(prims.size()));
        prims.push_back(p);
    }
    const FgFrame& done()
    {
        frame.prims.items = prims.data();
        frame.prims.count = static_cast<u32>(prims.size());
        frame.prim_map = map.data();
        frame.prim_map_capacity = static_cast<i32>(map.size());
        frame.count = static_cast<i32>(map.size());
        return frame;
    }
};

TEST(GlFgUnplaced, FlatDepthlessTrianglesAfterTheFirst3DOneCountAgainstTheLargestView)
{
    ScopedEnv env("PSX_FG_MAX_UNPLACED", nullptr);
    EXPECT_EQ(gl_fg_unplaced_limit(), 0.02) << "unset";
    FgFit fit{};
    fit.views = 2;
    const float small[4] = {0, 0, 50, 50}, large[4] = {0, 0, 320, 200};  // the share is of 64,000 pixels
    std::memcpy(fit.view[0].box, small, sizeof small);
    std::memcpy(fit.view[1].box, large, sizeof large);
    struct Case {
        const char* name;
        bool after_3d, identities;
        float depth, w, h;
        double share;
    } cases[] = {
        {"a wide flat triangle after 3D", true, false, 0.0f, 200.0f, 16.0f, 1600.0 / 64000.0},
        {"the same before any 3D", false, false, 0.0f, 200.0f, 16.0f, 0.0},
        {"with a depth of its own", true, false, 5.0f, 200.0f, 16.0f, 0.0},
        {"a small overlay piece", true, false, 0.0f, 100.0f, 16.0f, 0.0},
        {"a 3D triangle", true, true, 0.0f, 200.0f, 16.0f, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShareFrame sf;
        if (c.after_3d)
            sf.add(true, 0.0f, 0, 0, 4, 4);
        sf.add(c.identities, c.depth, 10, 10, c.w, c.h);
        EXPECT_DOUBLE_EQ(gl_fg_unplaced_share(sf.done(), fit), c.share);
    }
    // 2.5 % is over the limit: such a frame is skipped under reprojection.
    EXPECT_GT(1600.0 / 64000.0, gl_fg_unplaced_limit());
}

// ---- the tick and the present step, on the card, with the render thread's clock injected ----

u64 s_clock_ns = 0;
u64 test_clock() { return s_clock_ns; }
s64 s_waiting = 0;
s64 frames_waiting() { return s_waiting; }

// Each swap's picture, read before the buffers flip.
std::vector<std::vector<u8>> s_swapped;
int s_swap_w = 320, s_swap_h = 240;
void read_at_swap(int mark)
{
    if (mark == 2)
        s_swapped.push_back(gl_test_window_rgb(s_swap_w, s_swap_h));
}

constexpr u64 kNs = 1000000000ull;

class GlFgTick : public testing::Test {
protected:
    void SetUp() override
    {
        framegen_register_console_hooks();
        g_core_service_framegen.latency_mark = read_at_swap;
        ASSERT_TRUE(gl_scene_start(1));
        ASSERT_NE(gl_test_present_window(320, 240), nullptr);
        s_clock_ns = 10 * kNs;
        rt_set_clock(test_clock);
        g_gl.fg.fg_frames_waiting = frames_waiting;
        s_waiting = 0;
        s_swapped.clear();
        s_swap_w = 320, s_swap_h = 240;
        gl_renderer_set_frame_generation_method(0);
        gl_renderer_set_frame_generation(1);
        fg_plan_reset();
        gl_renderer_frame_gen_configure(60.0, 59.94);
    }
    void TearDown() override
    {
        gl_renderer_set_frame_generation(0);
        rt_set_clock(nullptr);
        g_gl.fg.fg_frames_waiting = rt_frames_ahead;
        fg_plan_reset();
        gl_fg_capture_free();
        framegen_register_console_hooks();
        gl_test_present_window_done();
        gl_test_stop();
        gpu_scene_reset();
    }
    // Two frames captured into the double-buffered display, each shown for two VBlanks, the second one's
    // flip planned (`extra` more fills in the second frame). With forcing the plan goes ahead.
    static FgPresentOutcome two_frames(int extra = 0, void (*draw)(int buffer_y) = nullptr)
    {
        const auto show = [](int y) {
            FgPresentOutcome last = present_step(0, y, 320, 240, false);
            s_clock_ns += kNs / 60;
            last = present_step(0, y, 320, 240, false);
            s_clock_ns += kNs / 60;
            return last;
        };
        show(0);
        show(256);
        capture(RT_FILL_RECT, {0, 0, 320, 240, 0x001F});
        if (draw)
            draw(0);
        show(0);
        capture(RT_FILL_RECT, {0, 256, 320, 240, 0x03E0});
        if (draw)
            draw(256);
        for (int i = 0; i < extra; ++i)
            capture(RT_FILL_RECT, {0, 256, 8, 8, 0x03E0});
        GL_BACKEND.fill_rect(0, 256, 320, 240, 0x03E0);  // what the replay of that command drew
        return present_step(0, 256, 320, 240, false);
    }
    // A sequence of `count` frames started by hand at the clock's time between the two newest frames,
    // with a held picture of one colour.
    static void start_by_hand(int count, u64 step_ns, u64 period_ns)
    {
        FgPlanState* st = fg_plan_state();
        st->seq_pending = 1;
        st->seq_count = count;
        st->seq_shown = 1;
        st->step_ns = step_ns;
        st->flip_period_ns = period_ns;
        st->due_ns = s_clock_ns;
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        g_gl.fg.fg_held.capture = 1;
        gl_swap_with_osd();
        g_gl.fg.fg_held.capture = 0;
        gl_fg_sequence_start(gl_fg_older(), gl_fg_newer(), 0, s_clock_ns);
    }
};

// The tick's ends of a sequence: the held frame after the planned ones, none drawn too late, and at once
// when the render thread runs behind.
TEST_F(GlFgTick, TheTickEndsEachSequenceWithTheHeldFrame)
{
    const u64 step = kNs / 60, period = 2 * kNs / 60;
    struct Case {
        const char* name;
        s64 waiting;
        u64 late_ns;      // how far after the real present the tick runs
        bool wide_alone;  // the newer frame is wide but no wide surface exists
        u64 generated, skipped, real, flushed, end_ahead, end_phase, trips_behind;
    } cases[] = {
        {"on time: one generated frame, then the held one", 0, 0, false, 1, 0, 1, 0, 0, 0, 0},
        {"two frames behind: the held frame at once", 2, 0, false, 0, 0, 1, 1, 1, 0, 1},
        {"due at 98.5 % of the period: not drawn", 0, period - step - period * 15 / 1000, false, 0, 0, 1, 1, 0, 1, 0},
        {"due just before it: drawn", 0, period - step - period * 16 / 1000, false, 1, 0, 1, 0, 0, 0, 0},
        {"nothing to draw it with: skipped, its step used up", 0, 0, true, 0, 1, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gl_fg_capture_reset();
        fg_plan_reset();
        gl_renderer_frame_gen_configure(60.0, 59.94);
        two_frames();
        ASSERT_TRUE(gl_fg_newer()->valid && gl_fg_older()->valid);
        start_by_hand(1, step, period);
        fg_plan_state()->last_generated_ns = s_clock_ns - kNs / 100;  // a generated frame 10 ms ago
        s_waiting = c.waiting;
        FgFrame* newer = const_cast<FgFrame*>(gl_fg_newer());
        newer->wide_present = c.wide_alone ? 1 : 0;
        const u64 g0 = g_gl.fg.shared.generated, r0 = g_gl.fg.shared.real, f0 = g_gl.fg.shared.flushed,
                  a0 = g_gl.fg.shared.end_ahead, p0 = g_gl.fg.shared.end_phase, s0 = g_gl.fg.shared.gen_skipped;
        FgPlanCounters pc0{};
        fg_plan_counters(&pc0);
        s_clock_ns += c.late_ns;
        u64 next = fg_tick(nullptr, s_clock_ns);
        if (next) {
            EXPECT_EQ(next, s_clock_ns + step);
            s_clock_ns = next;
            EXPECT_EQ(fg_tick(nullptr, s_clock_ns), 0u);
        }
        s_waiting = 0;
        FgPlanCounters pc{};
        fg_plan_counters(&pc);
        newer->wide_present = 0;
        EXPECT_EQ(g_gl.fg.shared.generated - g0, c.generated);
        EXPECT_EQ(g_gl.fg.shared.gen_skipped - s0, c.skipped);
        EXPECT_EQ(g_gl.fg.shared.real - r0, c.real);
        EXPECT_EQ(g_gl.fg.shared.flushed - f0, c.flushed);
        EXPECT_EQ(g_gl.fg.shared.end_ahead - a0, c.end_ahead);
        EXPECT_EQ(g_gl.fg.shared.end_phase - p0, c.end_phase);
        EXPECT_EQ(pc.trips_behind - pc0.trips_behind, c.trips_behind);
        EXPECT_EQ(fg_plan_state()->seq_pending, 0);
        EXPECT_EQ(g_gl.fg.fg_held.held, 0) << "the held frame is always shown";
    }
}

// Forced through, the second flip holds its real frame back and shows one generated frame at once; the
// presents that follow decide what happens to the held frame.
TEST_F(GlFgTick, PresentsDuringASequenceKeepOrFlushTheHeldFrame)
{
    ScopedEnv env("PSX_FRAME_GEN_FORCE", "1");
    struct Case {
        const char* name;
        double refresh_hz;
        int next_y;  // the present that follows: 256 repeats the held frame's buffer
        FgPresentOutcome outcome;
        int held_after;
        u64 real, flushed;
    } cases[] = {
        {"a duplicate is dropped and the held frame kept", 60.0, 256, FG_PRESENT_SWALLOWED, 1, 0, 0},
        {"a flip with frames still planned shows the held frame first", 120.0, 0, FG_PRESENT_HANDED_BACK, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gl_renderer_set_frame_generation(1);
        fg_plan_reset();
        gl_renderer_frame_gen_configure(c.refresh_hz, 59.94);
        const u64 g0 = g_gl.fg.shared.generated;
        s_swapped.clear();
        ASSERT_EQ(two_frames(), FG_PRESENT_SHOWN);
        EXPECT_EQ(g_gl.fg.shared.generated - g0, 1u) << "the first generated frame is drawn at once";
        EXPECT_EQ(g_gl.fg.fg_held.held, 1);
        ASSERT_EQ(fg_plan_state()->seq_pending, 1);
        const u64 r0 = g_gl.fg.shared.real, f0 = g_gl.fg.shared.flushed;
        EXPECT_EQ(present_step(0, c.next_y, 320, 240, false), c.outcome);
        EXPECT_EQ(g_gl.fg.shared.real - r0, c.real);
        EXPECT_EQ(g_gl.fg.shared.flushed - f0, c.flushed);
        EXPECT_EQ(g_gl.fg.fg_held.held, c.held_after);
        fg_present_real();
    }
}

// The generated frame goes to the window between the two real ones; the held real frame is shown as the
// present drew it, and the report counts one generated frame per real one.
TEST_F(GlFgTick, TheGeneratedFrameIsShownBeforeTheHeldRealFrame)
{
    ScopedEnv env("PSX_FRAME_GEN_FORCE", "1");
    gl_renderer_set_frame_generation(1);
    fg_plan_reset();
    gl_renderer_frame_gen_configure(60.0, 59.94);
    s_swapped.clear();
    const u64 g0 = g_gl.fg.shared.generated, r0 = g_gl.fg.shared.real;
    ASSERT_EQ(two_frames(), FG_PRESENT_SHOWN);
    const size_t before = s_swapped.size();
    s_clock_ns += kNs / 60;
    EXPECT_EQ(fg_tick(nullptr, s_clock_ns), 0u);
    ASSERT_EQ(s_swapped.size(), before + 1);
    EXPECT_EQ(g_gl.fg.shared.generated - g0, 1u);
    EXPECT_EQ(g_gl.fg.shared.real - r0, 1u);
    // The held frame is the green buffer at (0, 256); the generated one was replayed from the same
    // frame (nothing to place), so it shows the same picture.
    const std::vector<u8>& real = s_swapped.back();
    const std::vector<u8>& generated = s_swapped[before - 1];
    EXPECT_EQ(real, generated);
    const u8* centre = &real[(120 * 320 + 160) * 3];
    EXPECT_LT(centre[0], 16);
    EXPECT_GT(centre[1], 200);
}

// A generated frame is not the game's drawing: a texture pack's dumps are held off while one is drawn, and
// only then.
TEST_F(GlFgTick, TextureDumpsAreHeldOffWhileAGeneratedFrameIsDrawn)
{
    ScopedEnv env("PSX_FRAME_GEN_FORCE", "1");
    static std::vector<int> s_suppressed;
    s_suppressed.clear();
    const auto saved = g_core_service_hd_textures.suppress_dumps;
    g_core_service_hd_textures.suppress_dumps = [](int on) { s_suppressed.push_back(on); };
    gl_renderer_set_frame_generation(1);
    fg_plan_reset();
    gl_renderer_frame_gen_configure(60.0, 59.94);
    const u64 g0 = g_gl.fg.shared.generated;
    const bool shown = two_frames() == FG_PRESENT_SHOWN;
    s_clock_ns += kNs / 60;
    fg_tick(nullptr, s_clock_ns);
    g_core_service_hd_textures.suppress_dumps = saved;
    ASSERT_TRUE(shown);
    ASSERT_EQ(g_gl.fg.shared.generated - g0, 1u);
    EXPECT_EQ(s_suppressed, (std::vector<int>{1, 0})) << "on for the generated frame, off before the real one";
}

// Under reprojection a generated frame whose flat, depth-less triangles drawn after 3D cover more than
// 2 % of the largest view is skipped and counted: reprojection could not move them.
TEST_F(GlFgTick, UnderReprojectionAFrameWithTooMuchUnplacedIsSkipped)
{
    ScopedEnv env("PSX_FG_MAX_UNPLACED", nullptr);
    gl_renderer_set_frame_generation_method(1);
    struct Case {
        const char* name;
        float flat_w;
        u64 skipped_unplaced, generated, fallback;
    } cases[] = {
        {"a wide flat band after 3D: 2.5 % unplaced", 200.0f, 1, 0, 0},
        // No real-frame copy was made for this frame: the warp falls back and the replay draws it.
        {"a small overlay piece: drawn", 100.0f, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gl_fg_capture_reset();
        fg_plan_reset();
        gl_renderer_frame_gen_configure(60.0, 59.94);
        two_frames(1);  // two commands in the newer frame: one for each triangle below
        start_by_hand(1, kNs / 60, 2 * kNs / 60);
        ShareFrame sf;
        sf.add(true, 0.0f, 0, 0, 4, 4);
        sf.add(false, 0.0f, 10, 10, c.flat_w, 16.0f);
        FgFrame* newer = const_cast<FgFrame*>(gl_fg_newer());
        const FgFrame kept = *newer;
        const FgFrame& share = sf.done();
        newer->prims = share.prims;
        newer->prim_map = share.prim_map;
        newer->prim_map_capacity = share.prim_map_capacity;
        GlFgFitScratch& fit = g_gl.fg.fg_fit;
        fit.fit = FgFit{};
        fit.fit.valid = 1;
        fit.fit.views = 1;
        const float box[4] = {0, 0, 320, 200};
        std::memcpy(fit.fit.view[0].box, box, sizeof box);
        fit.classes_n = 0;
        const u64 u0 = g_gl.fg.shared.skip_unplaced, g0 = g_gl.fg.shared.generated,
                  f0 = g_gl.fg.shared.reproject_fallback;
        fg_tick(nullptr, s_clock_ns);
        newer->prims = kept.prims;
        newer->prim_map = kept.prim_map;
        newer->prim_map_capacity = kept.prim_map_capacity;
        fit.fit = FgFit{};
        fg_present_real();
        EXPECT_EQ(g_gl.fg.shared.skip_unplaced - u0, c.skipped_unplaced);
        EXPECT_EQ(g_gl.fg.shared.generated - g0, c.generated);
        EXPECT_EQ(g_gl.fg.shared.reproject_fallback - f0, c.fallback);
    }
    gl_renderer_set_frame_generation_method(0);
}

// A generated frame drawn inside a measured real frame splits the real frame's GPU timing into segments
// around it: the frame is still measured on the GPU with up to four segments, and dropped past them.
TEST_F(GlFgTick, TheRealFramesGpuTimingGoesOnAroundGeneratedFramesUpToFourSegments)
{
    const auto exec = [](u16 op) {
        RtCommandHeader h{};
        h.op = op;
        h.payload = 4;
        const u32 word = 0;
        gl_rth_exec(nullptr, &h, &word);
    };
    // One measured frame with `inside` generated frames' worth of drawing left out of it.
    const auto real_frame = [&](int inside) {
        exec(RT_SET_DITHER);  // opens the measured frame
        GL_BACKEND.fill_rect(0, 0, 64, 64, 0x001F);
        flush_flat_batch_impl();
        for (int i = 0; i < inside; ++i) {
            gl_rth_timing_pause();
            GL_BACKEND.fill_rect(0, 256, 64, 64, 0x03E0);
            gl_rth_timing_resume();
        }
        exec(RT_FRAME_BOUNDARY);
        glFinish();
    };
    struct Case {
        const char* name;
        int inside;
        u64 dropped;
    } cases[] = {
        {"no generated frame: one segment", 0, 0},
        {"one generated frame: two segments", 1, 0},
        {"three: four segments", 3, 0},
        {"four: a fifth segment taints the frame", 4, 1},
    };
    if (!gl_timer_queries_exist())
        GTEST_SKIP() << "no timer queries";
    const int was = gl_renderer_render_thread_measure(1);
    u64 first[6];
    gl_renderer_render_thread_costs(first);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        u64 before[6], after[6];
        gl_renderer_render_thread_costs(before);
        real_frame(c.inside);
        real_frame(0);  // its close reads the finished frame's queries
        gl_renderer_render_thread_costs(after);
        EXPECT_EQ(after[5] - before[5], c.dropped);
    }
    real_frame(0);
    u64 last[6];
    gl_renderer_render_thread_costs(last);
    gl_renderer_render_thread_measure(was);
    // Every frame that was measured was measured on the GPU too: none fell back to its CPU time alone. Of
    // the nine, the tainted one is dropped with the one still unread before it, and the last may be unread.
    EXPECT_GE(last[4] - first[4], 6u);
    EXPECT_EQ(last[0] - first[0], last[4] - first[4]);
    EXPECT_GT(last[3], first[3]) << "GPU time was summed";

    // A new context: the queries of the old one are gone, and the timing starts afresh with its own.
    gl_test_present_window_done();
    gl_test_stop();
    ASSERT_TRUE(gl_scene_start(1));
    ASSERT_NE(gl_test_present_window(320, 240), nullptr);
    gl_renderer_render_thread_measure(1);
    for (int i = 0; i < 3; ++i)
        real_frame(0);
    u64 again[6];
    gl_renderer_render_thread_costs(again);
    gl_renderer_render_thread_measure(was);
    EXPECT_GE(again[4] - last[4], 2u) << "measured on the GPU in the new context";
    EXPECT_EQ(again[0] - last[0], again[4] - last[4]);
}

// The composed generated frame clears the window only where its picture leaves bars: a window of the
// display's aspect is drawn over whole, without a clear first.
TEST_F(GlFgTick, AWindowOfTheDisplaysAspectIsNotClearedBeforeThePicture)
{
    two_frames();
    const FgFrame* frame = gl_fg_newer();
    ASSERT_TRUE(frame->valid);
    struct Case {
        const char* name;
        int w, h;
        u64 clears;
    } cases[] = {
        {"4:3 window: the picture covers it", 320, 240, 0},
        {"wider window: black bars first", 400, 240, 1},
        {"taller window: black bars first", 320, 300, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(gl_test_present_window(c.w, c.h), nullptr);
        const u64 before = g_gl.present.present_window_clears;
        fg_compose(frame, 0, 0, 0, 1);
        EXPECT_EQ(g_gl.present.present_window_clears - before, c.clears);
        const std::vector<u8> rgb = gl_test_window_rgb(c.w, c.h);
        // The corners: the picture's green buffer in the 4:3 window, the black bars in the others.
        const u8* corner = &rgb[0];
        EXPECT_EQ(corner[1] > 200, c.clears == 0) << int(corner[0]) << "," << int(corner[1]) << "," << int(corner[2]);
    }
    gl_test_present_window(320, 240);
}

// ---- reprojection ----

// Reprojection on the card: the older frame (0, 0) red and the newer (0, 256) green, each with its
// real-frame copy, warped into the frame-generation surface with no fitted view (nothing moves), so that
// what the passes choose shows in plain colours.
class GlFgReproject : public GlFgTick {
protected:
    void SetUp() override
    {
        GlFgTick::SetUp();
        saved_sources = g_gl.fg.rp_sources;
        gl_renderer_set_frame_generation_method(1);
        g_gl.fg.fg_fit.fit = FgFit{};
        g_gl.fg.fg_fit.classes_n = 0;
    }
    void TearDown() override
    {
        g_gl.fg.rp_sources = saved_sources;
        g_gl.fg.fg_fit.classes_n = 0;
        g_gl.fg.fg_fit.fit = FgFit{};
        rp_free();
        gl_renderer_set_frame_generation_method(0);
        GlFgTick::TearDown();
    }
    // The two frames on the card and in their copies; `draw` adds commands to both frames.
    static void copied_pair(void (*draw)(int buffer_y) = nullptr)
    {
        two_frames(0, draw);
        fg_present_real();
        GL_BACKEND.fill_rect(0, 0, 320, 240, 0x001F);
        GL_BACKEND.fill_rect(0, 256, 320, 240, 0x03E0);
        flush_flat_batch_impl();
        ASSERT_TRUE(gl_fg_older()->valid && gl_fg_newer()->valid);
        ASSERT_EQ(gl_rp_copy_real_frame(gl_fg_older()), 1);
        ASSERT_EQ(gl_rp_copy_real_frame(gl_fg_newer()), 1);
        ASSERT_EQ(fg_surfaces_ensure(0), 1);
    }
    static int reproject(double t, int S = 1)
    {
        return fg_reproject(gl_fg_newer(), gl_fg_older(), t, g_gl.fg.fg_surf.hr_fbo, 0, 256, 320, 240, 0.0f, S);
    }
    // The generated frame's pixel at (x, y) of the newer frame: 'r', 'g' or '?'.
    static char shown(int x, int y)
    {
        u8 px[4] = {};
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.fg.fg_surf.hr_fbo);
        glReadPixels(x, 256 + y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return px[0] > 200 && px[1] < 50 ? 'r' : (px[1] > 200 && px[0] < 50 ? 'g' : '?');
    }
    // copied_pair with a large triangle in the newer frame, fitted through the camera in view 0: seen
    // from 100 away with a projection distance of 100, so its view x and y are the screen offsets from
    // the centre. `extra` adds commands to both frames after it.
    static void fitted_triangle(void (*extra)(int buffer_y))
    {
        static void (*s_extra)(int);
        s_extra = extra;
        copied_pair([](int y) {
            GlDrawState& d = g_gl.draw;
            d.area_x1 = 0, d.area_y1 = y, d.area_x2 = 319, d.area_y2 = y + 239;  // the frame's own buffer
            if (y != 0) {
                const i32 big[6] = {10, y + 10, 300, y + 10, 10, y + 230};
                capture_note(big, 1000);
                capture_flat_triangle(big);
            }
            if (s_extra)
                s_extra(y);
        });
        FgFrame* newer = const_cast<FgFrame*>(gl_fg_newer());
        ASSERT_EQ(newer->prims.count, 1u);
        GlFgFitScratch& fs = g_gl.fg.fg_fit;
        ASSERT_TRUE(gl_fg_grow(reinterpret_cast<void**>(&fs.classes), &fs.classes_cap, 3, sizeof(FgVertexClass)));
        FgPrim& p = newer->prims.items[0];
        for (int k = 0; k < 3; ++k) {
            p.view[3 * k] = p.sx[k] - 160.0f, p.view[3 * k + 1] = p.sy[k] - 120.0f, p.view[3 * k + 2] = 100.0f;
            p.h[k] = 100.0f;
            fs.classes[k] = FgVertexClass{FG_CLASS_CAMERA, 0, 1, 0, 0, 0};
        }
        fs.classes_n = 3;
    }
    // A valid fit of two views, view 0's box `view0_edge` wide (4:3) and view 1 the whole frame, view 0
    // moved by `tz` along the camera's axis.
    static void fit_views(float view0_edge, double tz)
    {
        FgFit& fit = g_gl.fg.fg_fit.fit;
        fit = FgFit{};
        fit.valid = 1;
        fit.views = 2;
        for (int v = 0; v < 2; ++v) {
            FgFitView& view = fit.view[v];
            view.valid = 1;
            view.q[0] = 1.0;
            const float edge = v == 0 ? view0_edge : 320.0f;
            const float box[4] = {0, 0, edge, edge * 0.75f};
            std::memcpy(view.box, box, sizeof box);
        }
        fit.view[0].t[2] = tz;
    }
    // The kind buffers are kept between the same two frames: freed, so that the next frame makes them
    // for the fit as it now is, with fresh copies.
    static void recopy()
    {
        rp_free();
        ASSERT_EQ(gl_rp_copy_real_frame(gl_fg_older()), 1);
        ASSERT_EQ(gl_rp_copy_real_frame(gl_fg_newer()), 1);
    }
    GlRpSources saved_sources{};
};

// The base copy is the newer frame from phase 0.5 on and the older one before; the older frame's warp
// fills the newer one's holes except at the phases where only one frame counts.
TEST_F(GlFgReproject, ThePhaseChoosesTheBaseCopyAndTheWarpDraws)
{
    copied_pair();
    struct Case {
        double t;
        char base;
        u64 warp_draws;
    } cases[] = {
        {0.7, 'g', 2},     // the newer frame warped, the older one into what it left
        {0.5, 'g', 2},     //
        {0.3, 'r', 2},     // the older frame first
        {0.001, 'r', 0},   // the older copy as it is: no warp draw
        {0.9995, 'g', 1},  // the older frame no longer counts: the newer one alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const u64 draws = g_gl.fg.shared.rp_warp_draws, done = g_gl.fg.shared.reprojected,
                  fell = g_gl.fg.shared.reproject_fallback;
        ASSERT_EQ(reproject(c.t), 1);
        EXPECT_EQ(shown(160, 120), c.base);
        EXPECT_EQ(g_gl.fg.shared.rp_warp_draws - draws, c.warp_draws);
        EXPECT_EQ(g_gl.fg.shared.reprojected - done, 1u);
        EXPECT_EQ(g_gl.fg.shared.reproject_fallback - fell, 0u);
    }
}

// Without a copy of the newer frame at the scale asked for there is nothing to warp: the caller falls
// back to the replay, one fallback counted. A program that does not build switches the method off.
TEST_F(GlFgReproject, WithoutAMatchingCopyOrItsProgramsItFallsBack)
{
    copied_pair();
    const u64 fell = g_gl.fg.shared.reproject_fallback;
    EXPECT_EQ(reproject(0.5, 2), 0) << "a copy made at another scale";
    EXPECT_EQ(g_gl.fg.shared.reproject_fallback - fell, 1u);
    rp_free();
    EXPECT_EQ(reproject(0.5), 0) << "no copy";
    EXPECT_EQ(g_gl.fg.shared.reproject_fallback - fell, 2u);

    copied_pair();
    rp_free();
    ASSERT_EQ(gl_rp_copy_real_frame(gl_fg_newer()), 1);
    g_gl.fg.rp_sources.warp_fs = "#version 330 core\nout vec4 frag;\nvoid main() { frag = no_such_value; }\n";
    EXPECT_EQ(reproject(0.5), 0);
    EXPECT_EQ(gl_renderer_frame_generation_method(), 0) << "reprojection switched itself off";
    EXPECT_EQ(g_gl.fg.shared.reproject_fallback - fell, 2u) << "no resources: not a fallback of a frame";
}

// A small flat element that moved between the frames is filled from the older copy, unless
// PSX_RP_NOPREV forbids it; everywhere else the newer copy shows.
TEST_F(GlFgReproject, AMovedElementShowsTheOlderFrameUnlessForbidden)
{
    copied_pair([](int y) {
        const int dx = y ? 8 : 0;  // the newer frame's triangle lies 8 pixels right
        GlDrawState& d = g_gl.draw;
        d.area_x1 = 0, d.area_y1 = y, d.area_x2 = 319, d.area_y2 = y + 239;  // the frame's own buffer
        capture_flat_triangle(std::array<i32, 6>{100 + dx, y + 100, 120 + dx, y + 100, 100 + dx, y + 120}.data());
    });
    struct Case {
        const char* noprev;
        char moved;
    } cases[] = {{nullptr, 'r'}, {"0", 'r'}, {"1", 'g'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.noprev ? c.noprev : "unset");
        ScopedEnv env("PSX_RP_NOPREV", c.noprev);
        rp_free();  // read again when the programs are made
        ASSERT_EQ(gl_rp_copy_real_frame(gl_fg_older()), 1);
        ASSERT_EQ(gl_rp_copy_real_frame(gl_fg_newer()), 1);
        ASSERT_EQ(reproject(0.7), 1);
        EXPECT_EQ(shown(124, 102), c.moved) << "inside the newer triangle only";
        EXPECT_EQ(shown(200, 200), 'g');
    }
}

// The kind pass decides what moves: a triangle fitted through the camera in a view at least 15 % of the
// largest moves at its own depth (kind 1), in a smaller view it stays (kind 0, not having moved on its
// own); every rectangle of the newer frame stays whatever its size, of the older frame only a small one.
TEST_F(GlFgReproject, OnlyTrianglesOfLargeFittedViewsMoveAndRectanglesStay)
{
    fitted_triangle([](int y) {
        if (y == 0) {
            capture(RT_FLAT_RECT, {0, 0, 200, 150, 0x7FFF});  // large: not marked
            capture(RT_FLAT_RECT, {20, 20, 40, 30, 0x7FFF});  // small: marked
        } else {
            capture(RT_FLAT_RECT, {100, static_cast<u32>(y + 40), 170, 130, 0x7FFF});
        }
    });
    // Kind and inverse depth of the newer kind buffer at a native pixel of the frame.
    const auto kind_at = [](int x, int y, float* q) {
        GlRpNames names{};
        gl_rp_names(&names);
        float t[4] = {};
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, names.fbo[2]);
        glReadPixels(2 * x, 2 * y, 1, 1, GL_RGBA, GL_FLOAT, t);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        *q = t[0];
        return static_cast<int>(t[1] + 0.5f);
    };
    struct Case {
        const char* name;
        float view0_box;  // the triangle's view's box edge; the other view is the whole frame
        int triangle_kind;
    } cases[] = {
        {"its view is the largest", 320.0f, 1},
        {"its view under 15 % of the largest", 100.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fit_views(c.view0_box, 0.0);
        recopy();
        ASSERT_EQ(reproject(0.7), 1);
        float q = 0;
        EXPECT_EQ(kind_at(60, 100, &q), c.triangle_kind) << "inside the triangle, under the older large rectangle";
        if (c.triangle_kind == 1) {
            EXPECT_NEAR(q, 0.01f, 1e-4f) << "the inverse of its depth";
        }
        EXPECT_EQ(kind_at(30, 30, &q), 0) << "under the older small rectangle";
        EXPECT_EQ(kind_at(110, 60, &q), 0) << "under the newer large rectangle";
        EXPECT_EQ(kind_at(300, 220, &q), 0) << "outside every triangle";
    }
}

// The report shows the last warped frame: its kind pass's vertices and times, the depth-ratio scale, the
// frames warped and filled from the older frame, and no fallback.
TEST_F(GlFgReproject, TheReportShowsTheLastWarpedFrame)
{
    fitted_triangle(nullptr);
    fit_views(320.0f, -20.0);
    recopy();
    const u64 done = g_gl.fg.shared.reprojected, older = g_gl.fg.shared.rp_older,
              fell = g_gl.fg.shared.reproject_fallback;
    ASSERT_EQ(reproject(0.5), 1);
    char text[8192];
    const int n = gl_renderer_frame_gen_json(text, sizeof text);
    ASSERT_GT(n, 0);
    ASSERT_LT(n, static_cast<int>(sizeof text));
    const std::string report = "{" + std::string(text) + "}";
    // One triangle and two fills (no rectangles): three vertices in the kind pass.
    EXPECT_EQ(json_query_text(report, "d['rp_zn'], d['reproject']"), "(3, 1)");
    // The times run on the render thread's clock, which this test holds still.
    EXPECT_EQ(json_query_text(report, "d['rp_ms']"), "[0.0, 0.0, 0.0]");
    EXPECT_EQ(json_query_text(report, "d['pz_scale']"), "1.0") << "fewer than 16 depth ratios";
    EXPECT_EQ(json_query_text(report, "d['reprojected'], d['rp_older'], d['reproject_fallback']"),
              "(" + std::to_string(done + 1) + ", " + std::to_string(older + 1) + ", " + std::to_string(fell) + ")");
}

// The warp moves a fitted surface's pixels by the camera's motion, cell by cell; a cell that the
// motion would stretch beyond one and a half pixels is dropped and the base copy stays under it.
TEST_F(GlFgReproject, CellsStretchedBeyondAPixelAndAHalfAreDropped)
{
    fitted_triangle(nullptr);
    struct Case {
        const char* name;
        double tz;  // the camera's motion along its axis from the older frame to the newer one
        char at_197, at_201;
    } cases[] = {
        // Half-way back the surface lies 110 away instead of 100: the stripe at 200..203 moves to 196..199.
        {"a tenth farther: moved", -20.0, 'r', 'g'},
        // Half the distance: cells twice their size, all dropped; the stripe stays where it was.
        {"twice as near: dropped", 100.0, 'g', 'r'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fit_views(320.0f, c.tz);
        GL_BACKEND.fill_rect(200, 256, 4, 240, 0x001F);  // a red stripe in the newer frame
        flush_flat_batch_impl();
        recopy();
        ASSERT_EQ(reproject(0.5), 1);
        EXPECT_EQ(shown(197, 60), c.at_197);
        EXPECT_EQ(shown(201, 60), c.at_201);
    }
}

// The copies: the displayed rows only, written in turn, a side unreadable until published, a new size
// marking cost samples cold, and an incomplete framebuffer skipped until the next present.
TEST_F(GlFgReproject, TheRealFrameCopiesAlternateAndKeepTheDisplayedRows)
{
    copied_pair();
    static std::vector<int> s_cold;
    s_cold.clear();
    const auto saved_cold = g_core_service_framegen.fg_cost_cold;
    g_core_service_framegen.fg_cost_cold = [](int n) { s_cold.push_back(n); };
    GlRpCopies& c = g_gl.fg.rp_ls;
    const int newer_slot = gl_fg_slot_of(gl_fg_newer()), older_slot = gl_fg_slot_of(gl_fg_older());
    EXPECT_EQ(c.li[c.newest], newer_slot);
    EXPECT_EQ(c.li[c.newest ^ 1], older_slot);

    // Same size again: no new texture, nothing cold; the other side is written.
    const int side = c.newest ^ 1;
    ASSERT_EQ(gl_rp_copy_real_frame(gl_fg_newer()), 1);
    EXPECT_EQ(c.newest, side);
    EXPECT_EQ(c.li[side], newer_slot);
    EXPECT_TRUE(s_cold.empty());

    // A band reaching past VRAM's last row: rows 400 to 511 only, a new size, three samples cold.
    FgFrame* newer = const_cast<FgFrame*>(gl_fg_newer());
    const int y = newer->disp_y;
    newer->disp_y = 400;
    ASSERT_EQ(gl_rp_copy_real_frame(newer), 1);
    EXPECT_EQ(c.h[c.newest], 112);
    EXPECT_EQ(c.w[c.newest], 320);
    EXPECT_EQ(s_cold, std::vector<int>{3});

    // Nothing displayed: the side being written stays unreadable and the last one published stays.
    const int published = c.newest;
    const int w = newer->disp_w;
    newer->disp_w = 0;
    EXPECT_EQ(gl_rp_copy_real_frame(newer), 0);
    newer->disp_w = w;
    EXPECT_EQ(c.li[published ^ 1], -1);
    EXPECT_EQ(c.newest, published);

    // An incomplete framebuffer (a texture beyond the card's limit): the line, no copy, both names gone;
    // the next present tries again.
    newer->disp_y = y;
    const int scale = g_gl.scale.hr;
    g_gl.scale.hr = 64;
    testing::internal::CaptureStdout();
    EXPECT_EQ(gl_rp_copy_real_frame(newer), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    g_gl.scale.hr = scale;
    EXPECT_NE(out.find("kivrel: GL FBO incomplete (0x"), std::string::npos) << out;
    const int failed = c.newest ^ 1;
    EXPECT_EQ(c.li[failed], -1);
    EXPECT_EQ(c.fbo[failed], 0u);
    EXPECT_EQ(c.tex[failed], 0u);
    EXPECT_EQ(gl_rp_copy_real_frame(newer), 1);
    EXPECT_EQ(c.li[c.newest], newer_slot);
    g_core_service_framegen.fg_cost_cold = saved_cold;
}

// rp_free leaves no GL object of reprojection alive, and the next reprojected frame makes them again.
TEST_F(GlFgReproject, FreeingLeavesNoObjectAliveAndTheNextFrameRebuilds)
{
    ASSERT_TRUE(p_glIsFramebuffer && p_glIsProgram);
    copied_pair();
    ASSERT_EQ(reproject(0.7), 1);
    GlRpNames held{};
    gl_rp_names(&held);
    int names = 0;
    for (u32 n : held.tex)
        names += n ? 1 : 0;
    for (u32 n : held.prog)
        names += n ? 1 : 0;
    EXPECT_EQ(names, 7) << "two copies, two kind buffers, three programs";
    rp_free();
    for (u32 n : held.tex)
        EXPECT_FALSE(n && glIsTexture(n)) << n;
    for (u32 n : held.fbo)
        EXPECT_FALSE(n && p_glIsFramebuffer(n)) << n;
    for (u32 n : held.prog)
        EXPECT_FALSE(n && p_glIsProgram(n)) << n;
    GlRpNames after{};
    gl_rp_names(&after);
    EXPECT_EQ(after.tex[0] | after.tex[1] | after.tex[2] | after.tex[3] | after.prog[0] | after.prog[1] | after.prog[2],
              0u);
    EXPECT_EQ(g_gl.fg.rp_ls.li[0], -1);
    EXPECT_EQ(g_gl.fg.rp_ls.li[1], -1);
    ASSERT_EQ(gl_rp_copy_real_frame(gl_fg_older()), 1);
    ASSERT_EQ(gl_rp_copy_real_frame(gl_fg_newer()), 1);
    EXPECT_EQ(reproject(0.7), 1) << "made again";
    gl_rp_names(&after);
    EXPECT_NE(after.prog[1], 0u);
    EXPECT_NE(after.tex[2], 0u);
}

// A window that grew while the real frame was held: the frame keeps its size, on black.
TEST_F(GlFgTick, AfterAResizeTheHeldFrameIsShownAtItsOwnSizeOnBlack)
{
    two_frames();
    start_by_hand(1, kNs / 60, 2 * kNs / 60);
    ASSERT_EQ(g_gl.fg.fg_held.held, 1);
    ASSERT_NE(gl_test_present_window(400, 300), nullptr);
    s_swap_w = 400, s_swap_h = 300;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    s_swapped.clear();
    fg_present_real();
    ASSERT_EQ(s_swapped.size(), 1u);
    const std::vector<u8>& rgb = s_swapped[0];
    const auto at = [&](int x, int y) { return &rgb[(static_cast<size_t>(y) * 400 + x) * 3]; };
    // Rows are top first; the held frame sits at the bottom-left, GL's origin.
    EXPECT_EQ(at(10, 299)[1], 255) << "inside the held frame";
    EXPECT_EQ(at(10, 299)[0], 0);
    EXPECT_EQ(at(390, 10)[0], 0) << "outside it: black, not the red left behind";
    EXPECT_EQ(at(390, 10)[1], 0);
    gl_test_present_window(320, 240);
}

}  // namespace KV_TEST_FILE
