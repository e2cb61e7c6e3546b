// Frame generation's switches and capture on the renderer: forcing and holds as the render-thread cost
// controller asks, the captured frames surviving a repeated method, the source note applying to the next
// triangle only, the report as JSON, and on a running render thread the note's 84 bytes travelling
// through the ring into a captured primitive, the real frame's share of its period, and projected
// triangles recorded instead of parking the thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "devices/gte_precision.h"
#include "framegen/console_hooks.h"
#include "framegen/fg_plan.h"
#include "gpu/gr_backend.h"
#include "renderer_gl/gl_fg.h"
#include "renderer_gl/gl_live.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_render_thread.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"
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
        framegen_register_console_hooks();
        g_gl.draw = GlDrawState{};
        gl_renderer_set_frame_generation_method(0);
        gl_renderer_set_frame_generation(1);
        fg_plan_reset();
        g_gl_fg.noplan_why = nullptr;
        g_gl_fg.reject_why = nullptr;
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
        const u64 rejected = g_gl_fg.rejected;
        const auto show = [&](int y, int w, bool drop) {
            for (int i = 0; i < c.vblanks; ++i)
                EXPECT_EQ(present_step(0, y, w, 240, drop && i == 0), FG_PRESENT_HANDED_BACK);
        };
        show(0, 320, false);
        show(256, 320, false);
        capture(RT_FILL_RECT, {0, 0, 320, 240, 0});
        show(0, 320, false);
        EXPECT_STREQ(g_gl_fg.noplan_why.load(), "older list invalid") << "one whole frame so far";
        if (c.hold)
            gl_renderer_frame_gen_hold(0, 10.0);
        capture(RT_FILL_RECT, {0, 256, 320, 240, 0});
        show(256, c.second_w, c.drop);
        EXPECT_STREQ(g_gl_fg.noplan_why.load(), c.noplan_why);
        FgPlanCounters pc{};
        fg_plan_counters(&pc);
        const u64 np[4] = {pc.no_plan_breaker, pc.no_plan_stale, pc.no_plan_held, pc.no_plan_room};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(np[i], c.np[i]) << "reason " << i;
        EXPECT_EQ(g_gl_fg.rejected - rejected, c.rejected);
        EXPECT_EQ(fg_plan_state()->seq_pending, 0) << "no sequence runs while none is drawn";
        if (c.rejected) {
            EXPECT_STRNE(g_gl_fg.reject_why.load(), "");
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
    const u32 saved_wide = g_gl_wide_cur;
    i32 values[27];
    for (int i = 0; i < 27; ++i)
        values[i] = 3 + 5 * i;
    FgDrawState want{};
    std::memcpy(&want, values, sizeof want);
    g_gl.draw.precise_xy_valid = g_gl.draw.persp_valid = g_gl.draw.projected_uv_valid = 1;
    g_gl.draw.precise_z_valid = 1;
    fg_state_apply(want, 77);
    EXPECT_EQ(g_gl_wide_cur, 77u);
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
    const GrBackend* saved = g_gl_fg_draw;
    g_gl_fg_draw = &recorder;
    g_gl_fg_fit.classes_n = 0;  // no fit: no placement
    s_drawn.clear();
    fg_replay(nullptr, f, 0.5, 0);
    g_gl_fg_draw = saved;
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
    const u32 seen = g_gl_fg.src_seen;
    gl_renderer_fg_source(src, xs, ys);
    gr_draw_flat_triangle(20, 30, 120, 30, 40, 150, 0x7C00);
    // A thread that holds the render thread does not record: its note is not sent.
    gl_renderer_render_thread_sync("test");
    gl_renderer_fg_source(src, xs, ys);
    EXPECT_EQ(g_gl_fg.src_seen - seen, 1u);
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
    EXPECT_GT(g_gl_fg.flips.load(), 0u);
}

}  // namespace KV_TEST_FILE
