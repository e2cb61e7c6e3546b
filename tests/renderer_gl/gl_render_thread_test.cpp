// The render thread on the real GPU: a scripted scene gives the same card VRAM and the same presented
// frames as the direct run, whatever the frames in flight and with or without the present thread; a
// flood stays within the limit; the lifecycle parks, hands back and joins as it must.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "renderer_gl/gl_diag.h"
#include "renderer_gl/gl_dynres.h"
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

namespace {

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
        std::lock_guard<std::mutex> g(get().lock);
        get().frames.push_back(fnv(rgb, static_cast<size_t>(w) * h * 3));
        return true;
    }
    static void install()
    {
        get().frames.clear();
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
        gpu.gp0({0x380000F8u, gp0_xy(200, 10), 0x0000F800u, gp0_xy(300, 10), 0x00F80000u, gp0_xy(200, 80),
                 0x00F8F8F8u, gp0_xy(300, 80)});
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
        SCOPED_TRACE(testing::Message() << "frames ahead " << c.frames_ahead << ", present thread " << c.present_thread);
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

}  // namespace
