// The render thread on the real GPU: a scripted scene gives the same card VRAM and the same presented
// frames as the direct run, whatever the frames in flight and with or without the present thread; a
// flood stays within the limit; the lifecycle parks, hands back and joins as it must.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "renderer_gl/gl_diag.h"
#include "renderer_gl/gl_dynres.h"
#include "renderer_gl/gl_interpolation.h"
#include "renderer_gl/gl_live.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_present_thread.h"
#include "renderer_gl/gl_readback.h"
#include "renderer_gl/gl_render_thread.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"
#include "support/gl_test_context.h"
#include "support/gpu_ports.h"
#include "support/gpu_scene.h"

namespace KV_TEST_FILE {

constexpr int kW = 320, kH = 240;

u64 fnv(const void* data, size_t n, u64 h = 1469598103934665603ull)
{
    const u8* p = static_cast<const u8*>(data);
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Every presented frame, hashed where it is read (on whichever thread presents).
struct Shots {
    std::mutex lock;
    std::vector<u64> frames;
    std::vector<int> centre_red;  // the red channel at the frame's centre
    // While armed, the first frame read keeps the presenting thread waiting until release().
    bool hold = false, held = false;
    std::condition_variable cv;
    static void release()
    {
        std::lock_guard<std::mutex> g(get().lock);
        get().hold = false;
        get().cv.notify_all();
    }
    static Shots& get()
    {
        static Shots s;
        return s;
    }
    static int take(char* buffer, int size)
    {
        std::snprintf(buffer, static_cast<size_t>(size), "frame");
        return 1;
    }
    static void done(int) {}
    static bool write(const char*, const u8* rgb, int w, int h)
    {
        std::unique_lock<std::mutex> g(get().lock);
        get().frames.push_back(fnv(rgb, static_cast<size_t>(w) * h * 3));
        get().centre_red.push_back(rgb[(static_cast<size_t>(h / 2) * w + w / 2) * 3]);
        get().held = get().hold;
        get().cv.notify_all();
        get().cv.wait(g, [] { return !get().hold; });
        return true;
    }
    static void install()
    {
        get().frames.clear();
        get().centre_red.clear();
        get().hold = get().held = false;
        GlPresentHost host{};
        host.shot_take = take;
        host.shot_done = done;
        host.png_write_rgb = write;
        gl_present_set_host(&host);
    }
};

// What a run gave: the card's VRAM after each frame, the words read back mid-frame, the presented frames.
struct SceneRun {
    std::vector<u64> vram, reads, shown;
    u64 records = 0;
    int present_thread = 0;
    std::vector<std::string> acquires;
};

u32 area_tl(int x, int y) { return 0xE3000000u | static_cast<u32>(y) << 10 | static_cast<u32>(x); }
u32 area_br(int x, int y) { return 0xE4000000u | static_cast<u32>(y) << 10 | static_cast<u32>(x); }

class GlRenderThread : public testing::Test {
protected:
    void SetUp() override
    {
        gpu.boot();
        ASSERT_TRUE(gl_scene_start(2));
        gpu_reset_state(0);
        ASSERT_NE(gl_test_present_window(kW, kH), nullptr);
        gl_renderer_set_display_aspect(4, 3);
        Shots::install();
    }
    void TearDown() override
    {
        gl_renderer_render_thread_stop();
        gl_renderer_set_present_thread(0, 2);
        gl_present_set_host(nullptr);
        gl_renderer_set_dynamic_resolution(0);
        gl_test_present_window_done();
        gl_test_stop();
        gpu_scene_reset();
    }

    // The uploads, fills, copies and draws of frame f.
    void draw_frame(int f, SceneRun* run)
    {
        if (f == 0) {
            gpu.gp0({area_tl(0, 0), area_br(1023, 511), 0xE5000000});
            // A 15-bit texture at page (512, 0): 32 x 32 texels.
            gpu.gp0({0xA0000000, gp0_xy(512, 0), gp0_xy(32, 32)});
            for (int i = 0; i < 32 * 32 / 2; ++i)
                gpu.gp0(static_cast<u32>(rgb555(i & 31, (i >> 5) & 31, 7)) |
                        static_cast<u32>(rgb555(31 - (i & 31), 3, i & 31)) << 16);
        }
        if (f % 10 == 3) {
            // A fresh upload into the display: 16 x 8 words at a moving place.
            gpu.gp0({0xA0000000, gp0_xy(8 + f, 100), gp0_xy(16, 8)});
            for (int i = 0; i < 64; ++i)
                gpu.gp0(static_cast<u32>(rgb555(f & 31, i & 31, 9)) * 0x10001u);
        }
        gpu.gp0({0x02000000u | static_cast<u32>(f * 2 & 0xFF), gp0_xy(0, 0), gp0_xy(320, 240)});  // clear
        gpu.gp0({0x020000F8u, gp0_xy((f * 3) % 256, 20), gp0_xy(48, 32)});
        // A textured sprite, then a blended one over it, then mask set and checked.
        gpu.gp0({0xE1000000u | 8u | 0u << 5, 0x64808080u, gp0_xy(40 + f % 50, 60), 0x00000000u, gp0_xy(32, 32)});
        gpu.gp0({0xE1000000u | 8u | 1u << 5, 0x6600F800u, gp0_xy(60, 70 + f % 20), 0x00000000u, gp0_xy(32, 32)});
        gpu.gp0({0xE6000001u, 0x28F80000u, gp0_xy(100, 100), gp0_xy(180, 100), gp0_xy(100, 160), gp0_xy(180, 160)});
        gpu.gp0({0xE6000002u, 0x2000F8F8u, gp0_xy(90 + f % 30, 90), gp0_xy(200, 120), gp0_xy(120, 190)});
        gpu.gp0(0xE6000000u);
        gpu.gp0({0x380000F8u, gp0_xy(200, 10), 0x0000F800u, gp0_xy(300, 10), 0x00F80000u, gp0_xy(200, 80), 0x00F8F8F8u,
                 gp0_xy(300, 80)});
        // A copy within the display.
        gpu.gp0({0x80000000u, gp0_xy(200, 10), gp0_xy(220 + f % 40, 150), gp0_xy(40, 30)});
        if (f % 7 == 2) {
            // The guest reads VRAM back in the middle of the frame.
            gpu.gp0({0xC0000000u, gp0_xy(40 + f % 50, 64), gp0_xy(16, 2)});
            std::vector<u32> words(16);
            for (u32& w : words)
                w = gpu.gpuread();
            run->reads.push_back(fnv(words.data(), words.size() * 4));
        }
        if (f >= 50 && f < 56)
            show_test_display(gpu, f < 55);  // a stretch of 24-bit frames, then 15-bit again
        if (f == 80)
            gl_renderer_step_internal_scale_now(1);
        if (f == 100)
            gl_renderer_step_internal_scale_now(2);
    }

    // The deferred peeks that are ready, hashed in order.
    void collect(std::deque<u64>* tickets, SceneRun* run, bool all)
    {
        std::vector<u16> vram(1024 * 512);
        while (!tickets->empty()) {
            const int r = gl_renderer_fbo_peek_collect(tickets->front(), vram.data());
            if (r == 0 && !all)
                return;
            ASSERT_EQ(r, 1) << "a ticket was lost";
            run->vram.push_back(fnv(vram.data(), vram.size() * 2));
            tickets->pop_front();
        }
    }

    SceneRun run_scene(int frames_ahead, bool present_thread)
    {
        SceneRun run;
        Shots::install();
        show_test_display(gpu, false);
        std::deque<u64> tickets;
        gl_renderer_set_present_thread(present_thread ? 1 : 0, 2);
        for (int f = 0; f < 120; ++f) {
            if (frames_ahead > 0 && !gl_renderer_render_thread_active())
                gl_renderer_render_thread_start(frames_ahead);
            draw_frame(f, &run);
            gl_renderer_present_vram(0, 0, kW, kH, 0, 0);
            const u64 t = gl_renderer_fbo_peek_deferred(0, 0, 1024, 512);
            EXPECT_NE(t, 0u) << "frame " << f;
            tickets.push_back(t);
            gl_renderer_render_thread_frame_boundary();
            collect(&tickets, &run, false);
        }
        if (frames_ahead > 0) {
            RtStats st{};
            rt_get_stats(&st);
            run.records = st.records;
            run.present_thread = gl_renderer_present_thread_active();
            RtAcquireEvent ev[kRtAcquireLog];
            const int n = rt_acquire_events(ev, kRtAcquireLog);
            for (int i = 0; i < n; ++i)
                run.acquires.push_back(ev[i].name);
        }
        gl_renderer_render_thread_stop();
        collect(&tickets, &run, true);
        std::lock_guard<std::mutex> g(Shots::get().lock);
        run.shown = Shots::get().frames;
        return run;
    }

    GpuPorts gpu;
};

// Each frame the threaded run showed is the direct run's frame in the same order (a stale present may
// be dropped, never shown out of turn).
testing::AssertionResult shown_in_order(const std::vector<u64>& got, const std::vector<u64>& direct)
{
    size_t j = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        while (j < direct.size() && direct[j] != got[i])
            ++j;
        if (j == direct.size())
            return testing::AssertionFailure() << "presented frame " << i << " is none of the direct run's";
        ++j;
    }
    return testing::AssertionSuccess();
}

TEST_F(GlRenderThread, ScriptedSceneGivesTheDirectRunsVramAndFrames)
{
    ASSERT_EQ(gl_renderer_set_dynamic_resolution(1), 2);
    const SceneRun direct = run_scene(0, false);
    ASSERT_EQ(direct.vram.size(), 120u);
    ASSERT_EQ(direct.shown.size(), 120u);
    struct Case {
        int frames_ahead;
        bool present_thread;
    };
    for (const Case c : {Case{1, false}, Case{2, true}, Case{8, false}}) {
        SCOPED_TRACE(testing::Message() << "frames ahead " << c.frames_ahead << ", present thread "
                                        << c.present_thread);
        gpu_reset_state(0);
        const SceneRun threaded = run_scene(c.frames_ahead, c.present_thread);
        EXPECT_EQ(threaded.vram, direct.vram);
        EXPECT_EQ(threaded.reads, direct.reads);
        EXPECT_GE(threaded.shown.size(), 60u);
        EXPECT_TRUE(shown_in_order(threaded.shown, direct.shown));
        EXPECT_EQ(gl_renderer_render_thread_active(), 0);
        EXPECT_GT(threaded.records, 3000u) << "the frames were recorded";
        EXPECT_EQ(threaded.present_thread, c.present_thread ? 1 : 0);
        // The guest's reads park the thread for their frame; the 24-bit stretch parks it once.
        for (const std::string& name : threaded.acquires)
            EXPECT_TRUE(name == "vram_read" || name == "depth24") << name;
    }
}

// A guest flooding GP0: thousands of triangles and a full-VRAM upload a frame. Frame f is filled with red
// f (0..31), so a presented frame tells which one it was.
TEST_F(GlRenderThread, FloodStaysWithinTheLimitAndStalePresentsDropOneInTwo)
{
    show_test_display(gpu, false);
    const u64 stale0 = g_gl.rt.rth_presents_stale, presents0 = g_gl.rt.rth_presents;
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    std::vector<u16> full(1024 * 512);
    u64 high_water = 0;
    for (int f = 0; f < 24; ++f) {
        for (size_t i = 0; i < full.size(); ++i)
            full[i] = rgb555(f, static_cast<int>(i) & 31, 3);
        gr_vram_transfer_in(0, 0, 1024, 512, full.data());
        gpu.gp0({0x02000000u | static_cast<u32>(f * 8), gp0_xy(0, 0), gp0_xy(320, 240)});
        for (int t = 0; t < 3000; ++t)
            gpu.gp0({0x20000000u | static_cast<u32>(t & 0xFF) << 8, gp0_xy(t % 300, 250 + t % 200),
                     gp0_xy(t % 300 + 9, 251 + t % 200), gp0_xy(t % 300 + 3, 259 + t % 200)});
        gl_renderer_present_vram(0, 0, kW, kH, 0, 0);
        gl_renderer_render_thread_frame_boundary();
        EXPECT_LE(rt_frames_ahead(), 2) << "frame " << f;
        RtStats st{};
        rt_get_stats(&st);
        high_water = std::max(high_water, st.ring_high_water);
    }
    RtStats st{};
    rt_get_stats(&st);
    gl_renderer_render_thread_stop();
    const u64 stale = g_gl.rt.rth_presents_stale - stale0, presents = g_gl.rt.rth_presents - presents0;
    EXPECT_LT(high_water, 32u << 20);
    EXPECT_GT(st.frame_waits, 0u) << "the emulation waited for the render thread";
    // Every record was replayed: the last frame's triangles and fill are on the card.
    const std::vector<u16> centre = gl_peek_region(160, 120, 1, 1);
    EXPECT_EQ(centre[0] & 31, 23);
    std::lock_guard<std::mutex> g(Shots::get().lock);
    const std::vector<int>& shown = Shots::get().centre_red;
    ASSERT_EQ(shown.size() + stale, presents);
    for (size_t i = 1; i < shown.size(); ++i) {
        const int step = (shown[i] - shown[i - 1]) / 8;
        EXPECT_TRUE(step == 1 || step == 2) << "frame " << shown[i - 1] / 8 << " then " << shown[i] / 8;
    }
    EXPECT_EQ(shown.back() / 8, 23) << "the last frame is never stale";
}

// The render thread is kept inside frame 0's present while five more frames are queued: frames 1 and 3
// are stale when replayed (two or more complete frames behind them), 2 is not, as 1 was just dropped.
TEST_F(GlRenderThread, StalePresentsDropOneInTwoNeverTwoInARow)
{
    show_test_display(gpu, false);
    const u64 stale0 = g_gl.rt.rth_presents_stale;
    ASSERT_EQ(gl_renderer_render_thread_start(8), 1);
    {
        std::lock_guard<std::mutex> g(Shots::get().lock);
        Shots::get().hold = true;
    }
    for (int f = 0; f < 6; ++f) {
        gpu.gp0({0x02000000u | static_cast<u32>(f * 8), gp0_xy(0, 0), gp0_xy(320, 240)});
        gl_renderer_present_vram(0, 0, kW, kH, 0, 0);
        gl_renderer_render_thread_frame_boundary();
        if (f == 0) {
            std::unique_lock<std::mutex> g(Shots::get().lock);
            Shots::get().cv.wait(g, [] { return Shots::get().held; });
        }
    }
    EXPECT_EQ(rt_frames_ahead(), 5) << "five complete frames wait behind the held one";
    Shots::release();
    gl_renderer_render_thread_stop();
    EXPECT_EQ(g_gl.rt.rth_presents_stale - stale0, 2u);
    std::lock_guard<std::mutex> g(Shots::get().lock);
    EXPECT_EQ(Shots::get().centre_red, (std::vector<int>{0, 16, 32, 40}));
}

TEST_F(GlRenderThread, TwentyFourBitDisplayRefusesTheStartAndLaterParksTheThread)
{
    show_test_display(gpu, true);
    EXPECT_EQ(gl_renderer_render_thread_start(2), 0);
    show_test_display(gpu, false);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gpu.gp0({0x020000F8u, gp0_xy(0, 0), gp0_xy(32, 32)});
    EXPECT_EQ(rt_held(), 0);
    show_test_display(gpu, true);
    gpu.gp0({0x0200F800u, gp0_xy(0, 0), gp0_xy(16, 16)});
    EXPECT_EQ(rt_held(), 1) << "a 24-bit display is drawn directly";
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 1) << "and stays parked while it lasts";
    show_test_display(gpu, false);
    gpu.gp0({0x02000000u, gp0_xy(40, 0), gp0_xy(16, 16)});  // the first 15-bit frame's work, still direct
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 0) << "the boundary hands back";
    gpu.gp0({0x02F80000u, gp0_xy(16, 0), gp0_xy(16, 16)});
    gl_renderer_render_thread_stop();
    const std::vector<u16> row = gl_peek_region(0, 0, 48, 1);
    EXPECT_EQ(row[0], rgb555(0, 31, 0));
    EXPECT_EQ(row[20], rgb555(0, 0, 31));
    EXPECT_EQ(row[40], 0);
    RtAcquireEvent ev[kRtAcquireLog];
    ASSERT_GE(rt_acquire_events(ev, kRtAcquireLog), 1);
}

// Interpolation presents from the emulation thread's context, so the render thread must not take it.
TEST_F(GlRenderThread, InterpolationOnRefusesTheStart)
{
    show_test_display(gpu, false);
    gl_renderer_set_interpolation(1, 60.0, 120.0, 59.94, 0);
    EXPECT_EQ(gl_renderer_render_thread_start(2), 0);
    gl_renderer_set_interpolation(0, 60.0, 0, 0, 0);
    EXPECT_EQ(gl_renderer_render_thread_start(2), 1);
}

TEST_F(GlRenderThread, GuardKeepsTheFrameDirectAndShutdownJoinsWithTheQueueShown)
{
    show_test_display(gpu, false);
    gl_renderer_set_present_thread(1, 2);
    ASSERT_EQ(gl_renderer_render_thread_start(4), 1);
    ASSERT_EQ(gl_renderer_present_thread_active(), 1);
    gpu.gp0({0x020000F8u, gp0_xy(0, 0), gp0_xy(320, 240)});
    gl_renderer_render_thread_sync("test_guard");
    EXPECT_EQ(rt_held(), 1);
    EXPECT_EQ(rth_record_mode(), 0) << "the rest of the frame is drawn directly";
    gpu.gp0({0x0200F800u, gp0_xy(0, 0), gp0_xy(8, 8)});
    EXPECT_EQ(gl_peek_region(0, 0, 1, 1)[0], rgb555(0, 31, 0));
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 0);
    char json[4096];
    ASSERT_GT(gl_renderer_render_thread_json(json, sizeof json), 0);
    EXPECT_NE(std::strstr(json, "\"reason\":\"test_guard\""), nullptr) << json;
    EXPECT_NE(std::strstr(json, "\"present_thread\":{"), nullptr) << json;

    // Mid-frame, nothing handed back yet: a present and a fill wait in the queue.
    gpu.gp0({0x02F80000u, gp0_xy(0, 0), gp0_xy(320, 240)});
    gl_renderer_present_vram(0, 0, kW, kH, 0, 0);
    gl_renderer_render_thread_stop();
    EXPECT_EQ(gl_renderer_render_thread_active(), 0);
    EXPECT_EQ(gl_renderer_present_thread_active(), 0);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), static_cast<SDL_GLContext>(g_gl.ctx.gl_context))
        << "the context is the caller's";
    EXPECT_EQ(gl_peek_region(100, 100, 1, 1)[0], rgb555(0, 0, 31));
    std::lock_guard<std::mutex> g(Shots::get().lock);
    ASSERT_FALSE(Shots::get().centre_red.empty());
    EXPECT_EQ(Shots::get().centre_red.back(), 0) << "the queued present was shown";

    // Held when it stops: nothing is drained, the context is on the caller.
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gl_renderer_render_thread_sync("test_hold");
    gl_renderer_render_thread_stop();
    EXPECT_EQ(SDL_GL_GetCurrentContext(), static_cast<SDL_GLContext>(g_gl.ctx.gl_context));
}

TEST_F(GlRenderThread, OversizeRecordsRunDirectly)
{
    // An overlay too large for the ring: the present cannot be recorded.
    static std::vector<u32> huge(3000 * 3000, 0xFF000000u);
    GlPresentHost host{};
    host.shot_take = Shots::take;
    host.shot_done = Shots::done;
    host.png_write_rgb = Shots::write;
    host.osd_image = [](const u32** px, int* w, int* h) {
        *px = huge.data(), *w = 3000, *h = 3000;
        return 1;
    };
    gl_present_set_host(&host);
    show_test_display(gpu, false);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gpu.gp0({0x020000F8u, gp0_xy(0, 0), gp0_xy(320, 240)});
    gl_renderer_present_vram(0, 0, kW, kH, 0, 0);
    EXPECT_EQ(rt_held(), 1);
    RtAcquireEvent ev[1];
    ASSERT_EQ(rt_acquire_events(ev, 1), 1);
    EXPECT_STREQ(ev[0].name, "present_oversize");
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 0);

    // Any record the ring refuses parks the thread and tells its caller to do the work itself.
    const std::vector<u32> words((16u << 20) / 4 + 1, 0);
    EXPECT_EQ(gl_rth_record_words(RT_FILL_RECT, 0, words.data(), static_cast<int>(words.size())), 0);
    EXPECT_EQ(rt_held(), 1);
    ASSERT_EQ(rt_acquire_events(ev, 1), 1);
    EXPECT_STREQ(ev[0].name, "refused_record");
    gl_renderer_render_thread_stop();
    std::lock_guard<std::mutex> g(Shots::get().lock);
    EXPECT_EQ(Shots::get().frames.size(), 1u) << "shown, not lost";
}

TEST_F(GlRenderThread, IncompleteSlotFramebufferEndsThePresentThread)
{
    show_test_display(gpu, false);
    gl_renderer_set_present_thread(1, 2);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    ASSERT_EQ(gl_renderer_present_thread_active(), 1);
    // A colour format the card cannot draw into: the slot cannot be made complete.
    g_gl.present_thread.pt_format = GL_RGB9_E5;
    testing::internal::CaptureStdout();
    gpu.gp0({0x020000F8u, gp0_xy(0, 0), gp0_xy(320, 240)});
    gl_renderer_present_vram(0, 0, kW, kH, 0, 0);
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_sync("test_wait");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("kivrel: present thread: slot FBO incomplete"), std::string::npos) << out;
    EXPECT_EQ(gl_renderer_present_thread_active(), 0) << "swaps go to the window again";
    std::lock_guard<std::mutex> g(Shots::get().lock);
    EXPECT_EQ(Shots::get().centre_red.size(), 1u);
    gl_renderer_render_thread_stop();
}

}  // namespace KV_TEST_FILE
