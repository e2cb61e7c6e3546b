// Render passes on Mesa at scale 2 over a running guest (tests/guest/rp_scene.c): a pass draws the scene
// from another camera into a separate area and the machine is put back bit for bit; passes that break
// the rules are stopped, undone and counted, and eight faults switch them off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/netplay_queries.h"
#include "core/service_overlays.h"
#include "devices/gte.h"
#include "devices/gte_extensions.h"
#include "devices/interrupts.h"
#include "framegen/checkpoint.h"
#include "framegen/console_hooks.h"
#include "framegen/frame_trace.h"
#include "framegen/guest_span.h"
#include "framegen/motion.h"
#include "framegen/openxr_stats.h"
#include "framegen/projection.h"
#include "framegen/render_pass.h"
#include "framegen/render_pass_plan.h"
#include "framegen/stereo.h"
#include "framegen/transaction.h"
#include "frontend/present/present_shot.h"
#include "gpu/gr_backend.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "psx_mod_render.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_hiwin.h"
#include "renderer_gl/gl_interpolation.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_present_draw.h"
#include "renderer_gl/gl_present_helpers.h"
#include "renderer_gl/gl_readback.h"
#include "renderer_gl/gl_render_pass.h"
#include "renderer_gl/gl_render_thread.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_stereo.h"
#include "renderer_gl/gl_wide.h"
#include "spu/spu.h"
#include "support/codegen_machine.h"
#include "support/gl_test_context.h"
#include "support/gpu_ports.h"
#include "support/gpu_scene.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/widescreen_reset.h"
#include "widescreen/ws_config.h"

namespace KV_TEST_FILE {

// The performance counter the interpolated presents wait on, moved by the waits themselves.
u64 s_ticks = 1000000;
u64 test_ticks() { return s_ticks; }
void test_wait(u64 due)
{
    if (due > s_ticks)
        s_ticks = due;
}

constexpr int kEye = 0;  // a stereo eye: admitted without interpolation's source interval

// What the host queries and netplay answer, as the tests set them.
struct Flags {
    static inline int rewind, self_check, fast_forward, netplay;
    static int get_rewind() { return rewind; }
    static int get_self_check() { return self_check; }
    static int get_fast_forward() { return fast_forward; }
    static int get_netplay() { return netplay; }
};

class GlRenderPass : public testing::Test {
protected:
    void SetUp() override
    {
        framegen_register_console_hooks();
        ASSERT_TRUE(gl_scene_start(2));
        render_pass_reset_session();
        render_pass_set_verification(1);
        m.call(m.sym("main"));
        gl_renderer_sync_cpu();
        // The state hash folds the DMA controller in once the checkpoint holds its buffer: take one first,
        // so that the hashes the tests compare cover the same state.
        ASSERT_EQ(checkpoint_save(&m.cpu, 0), 1);
        checkpoint_restore(&m.cpu);
    }
    void TearDown() override
    {
        render_pass_set_verification(-1);
        render_pass_set_host_queries(nullptr);
        psx_netplay_queries_set(nullptr);
        gl_renderer_pass_force_refuse(0);
        gl_renderer_set_cpu_auth_dual(0);
        Flags::netplay = 0;
        gl_test_stop();
        gpu_scene_reset();
        checkpoint_free();
    }

public:
    // The span of one guest routine: from its entry until it returns to the end of the program.
    u32 span_end() const { return m.image.base + ((static_cast<u32>(m.image.bytes.size()) + 15) & ~15u); }
    int run(const char* routine)
    {
        m.cpu.gpr[31] = span_end();
        return psx_mod_run_guest_span(&m.cpu, m.sym(routine), span_end());
    }
    void set_word(const char* name, u32 value) { std::memcpy(ram + (m.sym(name) & 0x1FFFFF), &value, 4); }
    // A pass's drawing: the scene from a nearer camera, into the lower half of VRAM.
    static int draw_nearer(CPUState*, void* user, u32)
    {
        auto* t = static_cast<GlRenderPass*>(user);
        t->set_word("camera_z", 450);
        t->set_word("draw_y", 256);
        return t->run("draw");
    }

    int pass(PsxRenderPassCallback cb, int eye = kEye, PSXRenderPassRequest r = {16, 0, 0, 256, 320, 240})
    {
        return render_transaction(&m.cpu, &r, cb, this, eye);
    }
    RenderPassStats stats()
    {
        RenderPassStats s;
        render_pass_get_stats(&s);
        return s;
    }

    CodegenMachine m{"rp_scene"};
};

struct MachineView {
    u64 hash;
    std::vector<u8> ram_copy;
    std::vector<u16> vram;
    std::vector<u16> mirror;
    CPUState cpu;
};

MachineView view(CPUState* cpu)
{
    MachineView v;
    v.hash = state_hash(cpu);
    v.ram_copy.assign(ram, ram + g_psx_ram_size);
    v.vram.resize(1024 * 512);
    gl_renderer_fbo_peek(0, 0, 1024, 512, v.vram.data());
    v.mirror.assign(g_gl.surfaces.cpu_mirror, g_gl.surfaces.cpu_mirror + 1024 * 512);
    v.cpu = *cpu;
    return v;
}

void expect_same_machine(const MachineView& before, const MachineView& after)
{
    EXPECT_EQ(after.hash, before.hash);
    EXPECT_TRUE(after.ram_copy == before.ram_copy) << "RAM";
    EXPECT_TRUE(after.vram == before.vram) << "VRAM on the card";
    EXPECT_TRUE(after.mirror == before.mirror) << "the CPU mirror";
    EXPECT_EQ(std::memcmp(&after.cpu, &before.cpu, sizeof after.cpu), 0) << "the CPU context";
}

// The internal-scale picture of the rectangle, RGBA rows, as the render-pass read-back takes it.
std::vector<u8> hr_picture(int x, int y, int w, int h)
{
    gl_renderer_flush_cpu_uploads();  // the batches still pending
    pass_set_rect(x, y, w, h);
    void *color = nullptr, *raw = nullptr;
    size_t color_cap = 0, raw_cap = 0;
    pass_verify_read(&color, &color_cap, &raw, &raw_cap);
    std::vector<u8> out(static_cast<const u8*>(color), static_cast<const u8*>(color) + color_cap);
    std::free(color);
    std::free(raw);
    return out;
}

// The native words of the rectangle on the card, as they are (nothing packed first).
std::vector<u16> native_picture(int x, int y, int w, int h)
{
    gl_renderer_flush_cpu_uploads();
    pass_set_rect(x, y, w, h);
    void *color = nullptr, *raw = nullptr;
    size_t color_cap = 0, raw_cap = 0;
    pass_verify_read(&color, &color_cap, &raw, &raw_cap);
    std::vector<u16> out(static_cast<const u16*>(raw), static_cast<const u16*>(raw) + raw_cap / 2);
    std::free(color);
    std::free(raw);
    return out;
}

// An RGBA texture's w x h texels, rows bottom up as GL keeps them.
std::vector<u8> texture_picture(GLuint tex, int w, int h)
{
    GLuint fbo = 0;
    p_glGenFramebuffers(1, &fbo);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    std::vector<u8> out(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glDeleteFramebuffers(1, &fbo);
    return out;
}

std::vector<u16> s_pass_image;

// draw_nearer, keeping the pass's picture in s_pass_image.
int draw_nearer_kept(CPUState* cpu, void* user, u32 argument)
{
    if (!GlRenderPass::draw_nearer(cpu, user, argument))
        return 0;
    s_pass_image = gl_peek_region(0, 256, 320, 240);
    return 1;
}

TEST_F(GlRenderPass, APassDrawsTheSceneFromItsCameraAndPutsTheMachineBack)
{
    const MachineView before = view(&m.cpu);
    ASSERT_EQ(pass(draw_nearer_kept), 1) << stats().last_failure.reason;
    const RenderPassStats s = stats();
    EXPECT_EQ(s.passes, 1u);
    EXPECT_EQ(s.spans, 1u);
    EXPECT_EQ(s.verify_checks, 1u);
    EXPECT_EQ(s.verify_mismatch, 0u);
    EXPECT_EQ(s.aborted, 0u);
    gl_renderer_sync_cpu();
    expect_same_machine(before, view(&m.cpu));

    // The same camera as a real frame.
    set_word("camera_z", 450);
    set_word("draw_y", 256);
    m.call(m.sym("draw"));
    EXPECT_EQ(m.read32(m.sym("triangles_drawn")), 16u);
    const std::vector<u16> real = gl_peek_region(0, 256, 320, 240);
    EXPECT_EQ(picture_differences(s_pass_image, real, 320, 240), "");
    EXPECT_NE(real, gl_peek_region(0, 0, 320, 240)) << "the camera moved the picture";
}

// With the render thread drawing the game's frames, a pass takes the context for itself and draws
// synchronously; the next frame goes back to the render thread.
TEST_F(GlRenderPass, APassWithTheRenderThreadRunningDrawsAndRestoresAsWithout)
{
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gl_renderer_render_thread_frame_boundary();
    m.call(m.sym("draw"));
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_sync("before");
    gl_renderer_sync_cpu();
    const MachineView before = view(&m.cpu);
    ASSERT_EQ(pass(draw_nearer_kept), 1) << stats().last_failure.reason;
    gl_renderer_sync_cpu();
    expect_same_machine(before, view(&m.cpu));
    gl_renderer_render_thread_frame_boundary();
    set_word("camera_z", 450);
    set_word("draw_y", 256);
    m.call(m.sym("draw"));
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_sync("after");
    EXPECT_EQ(picture_differences(s_pass_image, gl_peek_region(0, 256, 320, 240), 320, 240), "");
    gl_renderer_render_thread_stop();
}

TEST_F(GlRenderPass, TheGameNextFrameIsTheSameAsWithoutThePass)
{
    ASSERT_EQ(pass(draw_nearer), 1);
    set_word("camera_z", 520);
    m.call(m.sym("draw"));
    const std::vector<u16> with_pass = gl_peek_region(0, 0, 1024, 512);
    gl_test_stop();
    gpu_scene_reset();
    ASSERT_TRUE(gl_scene_start(2));
    set_word("camera_z", 600);
    m.call(m.sym("main"));
    set_word("camera_z", 520);
    m.call(m.sym("draw"));
    EXPECT_EQ(picture_differences(with_pass, gl_peek_region(0, 0, 1024, 512), 1024, 512), "");
}

TEST_F(GlRenderPass, RequestsOutsideTheRulesAreRefusedAtTheArguments)
{
    struct Case {
        PSXRenderPassRequest r;
        int eye;
    } cases[] = {
        {{15, 0, 0, 0, 16, 16}, kEye},
        {{16, 0, 0, 0, 0, 16}, kEye},
        {{16, 0, 0, 0, 16, 16}, RP_SELECT_PLAIN},
        {{16, 65536, 0, 0, 16, 16}, RP_SELECT_PLAIN},
    };
    auto never = [](CPUState*, void*, u32) -> int { return 1; };
    u64 n = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(pass(never, c.eye, c.r), 0);
        EXPECT_STREQ(stats().last_failure.reason, "arguments");
        EXPECT_EQ(stats().argument_refused, ++n);
    }
    EXPECT_EQ(render_transaction(&m.cpu, &cases[0].r, nullptr, nullptr, kEye), 0);
}

TEST_F(GlRenderPass, ADiscardedPassLeavesTheMachineAsItWasAndCountsNoFault)
{
    const MachineView before = view(&m.cpu);
    auto touch_then_discard = [](CPUState*, void* user, u32) -> int {
        static_cast<GlRenderPass*>(user)->run("touch_state");
        return 0;
    };
    EXPECT_EQ(pass(touch_then_discard), 0);
    const RenderPassStats s = stats();
    EXPECT_EQ(s.discarded, 1u);
    EXPECT_EQ(s.aborted, 0u);
    EXPECT_EQ(s.verify_mismatch, 0u);
    EXPECT_EQ(s.passes, 0u);
    EXPECT_EQ(m.read32(m.sym("touched")), 0u);
    expect_same_machine(before, view(&m.cpu));
}

TEST_F(GlRenderPass, ReadingTheCdromStatusAbortsRestoresAndCountsAFault)
{
    const MachineView before = view(&m.cpu);
    auto read_cd = [](CPUState*, void* user, u32) -> int {
        return static_cast<GlRenderPass*>(user)->run("read_cd_status");
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(pass(read_cd), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    const RenderPassStats s = stats();
    EXPECT_EQ(s.device_reads, 1u);
    EXPECT_EQ(s.aborted, 1u);
    EXPECT_EQ(s.last_device_read, 0x1F801800u);
    EXPECT_EQ(s.last_device_read_width, 1u);
    EXPECT_NE(err.find("read from an uncheckpointed device"), std::string::npos) << err;
    EXPECT_EQ(m.read32(m.sym("cd_status_seen")), 0u) << "the guest never saw the read";
    expect_same_machine(before, view(&m.cpu));
}

// Inside a pass, reads of the registers that are part of the checkpoint go on; a read of a device it
// does not hold (its reads change the device) stops the pass before the guest sees a value.
TEST_F(GlRenderPass, ReadsOfDevicesTheCheckpointDoesNotHoldStopThePass)
{
    struct Case {
        u32 address, width;
        int allowed;
    } cases[] = {
        {0x1F801070, 4, 1},  // interrupt status
        {0x1F8010F4, 4, 1},  // DMA interrupt
        {0x1F801044, 2, 0},  // serial port status
        {0x1F801820, 4, 0},  // MDEC
        {0x1F801DAE, 2, 0},  // sound processor status
    };
    testing::internal::CaptureStderr();
    u64 reads = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        static const Case* s_case;
        static int s_seen;
        s_case = &c;
        s_seen = -1;
        auto read = [](CPUState*, void*, u32) -> int {
            s_seen = render_pass_mmio_read_allowed(s_case->address, s_case->width);
            return 1;
        };
        EXPECT_EQ(pass(read), c.allowed);
        EXPECT_EQ(s_seen, c.allowed ? 1 : -1) << "a refused read never returns to the pass";
        const RenderPassStats s = stats();
        reads += c.allowed ? 0 : 1;
        EXPECT_EQ(s.device_reads, reads);
        if (!c.allowed) {
            EXPECT_EQ(s.last_device_read, c.address);
            EXPECT_EQ(s.last_device_read_width, c.width);
        }
    }
    EXPECT_EQ(render_pass_mmio_read_allowed(0x1F801044, 2), 1) << "outside a pass every read goes on";
    testing::internal::GetCapturedStderr();
}

TEST_F(GlRenderPass, TheEighthFaultSwitchesPassesOff)
{
    auto read_cd = [](CPUState*, void* user, u32) -> int {
        return static_cast<GlRenderPass*>(user)->run("read_cd_status");
    };
    testing::internal::CaptureStderr();
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(pass(read_cd), 0);
    EXPECT_EQ(transaction_status(RP_KIND_STEREO), RP_STATUS_READY);
    EXPECT_EQ(pass(read_cd), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("render passes disabled for this session after 8 faults"), std::string::npos);
    EXPECT_EQ(stats().disabled, 1);
    EXPECT_EQ(transaction_status(RP_KIND_STEREO), RP_STATUS_DISABLED);
    EXPECT_EQ(transaction_status(RP_KIND_PLAIN), RP_STATUS_DISABLED);
    render_pass_reset_session();
    EXPECT_EQ(transaction_status(RP_KIND_STEREO), RP_STATUS_READY) << "a new session starts enabled";
}

TEST_F(GlRenderPass, ARunawayPassIsStoppedByTheWatchdog)
{
    ScopedEnv limit("PSX_RENDER_PASS_WATCHDOG", "20000");
    watchdog_reread();
    const MachineView before = view(&m.cpu);
    auto spin = [](CPUState*, void* user, u32) -> int { return static_cast<GlRenderPass*>(user)->run("spin"); };
    testing::internal::CaptureStderr();
    EXPECT_EQ(pass(spin), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(stats().watchdog, 1u);
    EXPECT_EQ(stats().aborted, 1u);
    EXPECT_NE(err.find("guest-cycle watchdog"), std::string::npos) << err;
    expect_same_machine(before, view(&m.cpu));
    watchdog_reread();
}

TEST_F(GlRenderPass, AMachineNotPutBackIsAFailedPass)
{
    // The sound processor is not checkpointed: a change there that a host call makes during the pass is
    // not undone, so the restore does not verify.
    auto poke_spu = [](CPUState*, void*, u32) -> int {
        spu_write(0x1F801D80, 0x1234);
        return 1;
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(pass(poke_spu), 0) << "a mismatch is no success";
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("RENDER PASS VERIFY mismatch"), std::string::npos);
    const RenderPassStats s = stats();
    EXPECT_EQ(s.verify_mismatch, 1u);
    EXPECT_EQ(s.aborted, 1u) << "counted as a fault";
    EXPECT_EQ(s.passes, 0u);
    EXPECT_STREQ(s.last_failure.reason, "restore_verify");
}

TEST_F(GlRenderPass, TheGlSideRefusesASecondBeginAndARectangleBeyondVram)
{
    ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 1024, 16, 0), 1) << "x + w = 1024 fits";
    EXPECT_EQ(gl_renderer_stereo_begin(0, 0, 16, 16, 0), 0);
    RenderPassBeginDiag d;
    gl_renderer_pass_begin_diag(&d);
    EXPECT_STREQ(d.reason, "gl_active");
    EXPECT_EQ(gl_renderer_stereo_end(0, 0), 1);
    EXPECT_EQ(gl_renderer_stereo_begin(1, 0, 1024, 16, 0), 0);
    gl_renderer_pass_begin_diag(&d);
    EXPECT_STREQ(d.reason, "rect_range");
    gl_renderer_pass_force_refuse(1);
    EXPECT_EQ(gl_renderer_stereo_unavailable(), 2);
    EXPECT_EQ(transaction_status(RP_KIND_STEREO), RP_STATUS_GL_REFUSED);
}

TEST_F(GlRenderPass, TheStatusFollowsTheHostQueriesAndNetplay)
{
    EXPECT_EQ(transaction_status(RP_KIND_STEREO), RP_STATUS_READY) << "an empty table admits passes";
    RenderPassHostQueries q = {};
    q.rewind_open = Flags::get_rewind;
    q.self_check_resimulating = Flags::get_self_check;
    q.fast_forward = Flags::get_fast_forward;
    render_pass_set_host_queries(&q);
    struct Case {
        int *flag, status;
    } cases[] = {{&Flags::rewind, RP_STATUS_BLOCKED},
                 {&Flags::self_check, RP_STATUS_BLOCKED},
                 {&Flags::fast_forward, RP_STATUS_FAST_FORWARD}};
    for (const Case& c : cases) {
        *c.flag = 1;
        EXPECT_EQ(transaction_status(RP_KIND_STEREO), c.status);
        *c.flag = 0;
        EXPECT_EQ(transaction_status(RP_KIND_STEREO), RP_STATUS_READY);
    }
    PsxNetplayQueries n = {};
    n.active = Flags::get_netplay;
    psx_netplay_queries_set(&n);
    Flags::netplay = 1;
    EXPECT_EQ(transaction_status(RP_KIND_STEREO), RP_STATUS_BLOCKED) << "netplay without the permission";
    EXPECT_EQ(psx_mod_set_render_pass_netplay(7), 1);
    EXPECT_EQ(render_pass_netplay_enabled(), 1);
    EXPECT_EQ(transaction_status(RP_KIND_STEREO), RP_STATUS_READY);
    Flags::netplay = 0;
}

TEST_F(GlRenderPass, WritesOutsideThePassAreJournalledAndUndone)
{
    const MachineView before = view(&m.cpu);
    auto draw_elsewhere = [](CPUState*, void* user, u32) -> int {
        auto* t = static_cast<GlRenderPass*>(user);
        t->set_word("draw_y", 0);  // the shown buffer, outside the pass rectangle
        return t->run("draw");
    };
    EXPECT_EQ(pass(draw_elsewhere), 1);
    EXPECT_GE(gl_renderer_pass_journaled(), 1u);
    EXPECT_EQ(gl_renderer_pass_leaks(), 0u);
    gl_renderer_sync_cpu();
    expect_same_machine(before, view(&m.cpu));
}

TEST_F(GlRenderPass, AReusedCheckpointCopiesNoRam)
{
    CPUState& cpu = m.cpu;
    ASSERT_EQ(checkpoint_save(&cpu, 0), 1);
    EXPECT_EQ(checkpoint_ram_copied(), g_psx_ram_size);
    checkpoint_restore(&cpu);
    ASSERT_EQ(checkpoint_save(&cpu, 1), 1);
    EXPECT_EQ(checkpoint_ram_copied(), 0u) << "the previous copy stands";
    checkpoint_restore(&cpu);
    const u32 size = g_psx_ram_size;
    g_psx_ram_size = size == 0x200000 ? 0x800000 : 0x200000;
    ASSERT_EQ(checkpoint_save(&cpu, 1), 1);
    EXPECT_EQ(checkpoint_ram_copied(), g_psx_ram_size) << "a new RAM size needs a full copy";
    checkpoint_restore(&cpu);
    g_psx_ram_size = size;
}

TEST_F(GlRenderPass, AnAbortMidDmaNamesTheDepthAndTheRestoreMendsIt)
{
    CPUState& cpu = m.cpu;
    ASSERT_EQ(checkpoint_save(&cpu, 0), 1);
    const int depth = g_dma_exec_depth;
    g_dma_exec_depth = depth + 1;
    EXPECT_EQ(nesting_balanced(), 0);
    EXPECT_EQ(nesting_describe(g_psx_cyc_bb_defer), 1);
    EXPECT_STREQ(transaction_abort_detail(), "DMA depth +1");
    checkpoint_restore(&cpu);
    EXPECT_EQ(g_dma_exec_depth, depth);
    EXPECT_EQ(nesting_balanced(), 1);
}

// ---- stereo pairs ----

constexpr i32 kEyeShift = 40;  // each eye's render view from the centre, GTE translation units

// An eye of the pair: the render view moved left or right (the eye from the argument, or from the user
// pointer for a capture pair), then the scene drawn into the eye area.
struct EyeCall {
    GlRenderPass* test;
    int eye;
};
int draw_eye(CPUState*, void* user, u32 argument)
{
    auto* call = static_cast<EyeCall*>(user);
    const int eye = call->eye >= 0 ? call->eye : static_cast<int>(argument);
    gte_render_view_set(eye == 0 ? -kEyeShift : kEyeShift, 0, 0);
    call->test->set_word("draw_y", 256);
    return call->test->run("draw");
}

// The real frame from an eye's position (the same render view, set for the frame), read back through a
// capture pair whose eyes draw nothing, so that it is scaled to the request's size as the pairs are.
std::vector<u8> real_eye(GlRenderPass* t, CodegenMachine& m, int eye)
{
    gte_render_view_set(eye == 0 ? -kEyeShift : kEyeShift, 0, 0);
    t->set_word("draw_y", 256);
    m.call(m.sym("draw"));
    gte_render_view_set(0, 0, 0);
    auto as_it_is = [](CPUState*, void*, u32) -> int { return 1; };
    const PSXRenderPassRequest request = {16, 2, 0, 256, 320, 240};
    std::vector<u8> pair(320 * 480 * 4);
    int side = 0;
    EXPECT_EQ(psx_mod_render_capture_rgba_pair(&m.cpu, &request, as_it_is, &side, &side, pair.data(),
                                               static_cast<u32>(pair.size())),
              1);
    EXPECT_TRUE(std::equal(pair.begin(), pair.begin() + 320 * 240 * 4, pair.begin() + 320 * 240 * 4))
        << "both eyes of an unchanged frame are the frame";
    return std::vector<u8>(pair.begin(), pair.begin() + 320 * 240 * 4);
}

// RGB without alpha: the window and the mask bit's alpha do not compare.
std::vector<u8> rgb_of(const std::vector<u8>& rgba)
{
    std::vector<u8> rgb;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return rgb;
}

RenderStereoStats stereo_stats()
{
    RenderStereoStats s;
    render_stereo_get_stats(&s);
    return s;
}

TEST_F(GlRenderPass, AStereoPairHoldsBothEyesAndPutsTheMachineBack)
{
    const MachineView before = view(&m.cpu);
    EyeCall call = {this, -1};
    const PSXRenderPassRequest request = {16, 2, 0, 256, 320, 240};
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &request, draw_eye, &call), 1) << stereo_stats().last_failure;
    RenderStereoStats s = stereo_stats();
    EXPECT_EQ(s.pairs, 1u);
    EXPECT_EQ(s.eye_view[0][0], -kEyeShift);
    EXPECT_EQ(s.eye_view[1][0], kEyeShift);
    EXPECT_EQ(s.eye_cycles[0], s.eye_cycles[1]);
    EXPECT_EQ(s.eye_hashes[0], s.eye_hashes[1]);
    EXPECT_EQ(s.checkpoint_reuses, 1u) << "the right eye keeps the left eye's checkpoint";
    i32 view_now[3];
    gte_render_view_get(view_now);
    EXPECT_EQ(view_now[0], 0) << "the render view is put back";
    gl_renderer_sync_cpu();
    expect_same_machine(before, view(&m.cpu));

    // Read back as one image: the left eye above the right.
    EyeCall left = {this, 0}, right = {this, 1};
    std::vector<u8> pair(320 * 480 * 4);
    ASSERT_EQ(psx_mod_render_capture_rgba_pair(&m.cpu, &request, draw_eye, &left, &right, pair.data(),
                                               static_cast<u32>(pair.size())),
              1);
    gl_renderer_sync_cpu();
    expect_same_machine(before, view(&m.cpu));
    EXPECT_EQ(psx_mod_render_capture_rgba_pair(&m.cpu, &request, draw_eye, &left, &right, pair.data(),
                                               static_cast<u32>(pair.size()) - 1),
              0)
        << "an output one byte short";

    // The published pair side by side in the window.
    ASSERT_NE(gl_test_present_window(640, 240), nullptr);
    EXPECT_EQ(psx_mod_set_stereo_presentation(2), 0);
    GlStereoDiag d;
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.mode, 0) << "an unknown mode changes nothing";
    EXPECT_EQ(psx_mod_set_stereo_presentation(1), 1);
    ASSERT_EQ(gl_renderer_present_stereo_pair(), 1);
    const std::vector<u8> window = gl_test_window_rgb(640, 240);
    gl_test_present_window_done();
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.presents, 1u);

    const std::vector<u8> left_real = real_eye(this, m, 0), right_real = real_eye(this, m, 1);
    EXPECT_NE(left_real, right_real) << "the eyes see different pictures";
    EXPECT_TRUE(std::vector<u8>(pair.begin(), pair.begin() + 320 * 240 * 4) == left_real) << "left eye";
    EXPECT_TRUE(std::vector<u8>(pair.begin() + 320 * 240 * 4, pair.end()) == right_real) << "right eye";
    std::vector<u8> sbs;
    for (int y = 0; y < 240; y++)
        for (int eye = 0; eye < 2; eye++) {
            const std::vector<u8>& img = eye == 0 ? left_real : right_real;
            const std::vector<u8> row =
                rgb_of(std::vector<u8>(img.begin() + y * 320 * 4, img.begin() + (y + 1) * 320 * 4));
            sbs.insert(sbs.end(), row.begin(), row.end());
        }
    EXPECT_TRUE(window == sbs) << "the window shows the pair side by side";
}

// With the render thread drawing the game's frames, a pair takes the context for itself; the game's next
// frame is the one it draws without the pair.
TEST_F(GlRenderPass, APairWithTheRenderThreadRunningLeavesTheNextFrameAsWithout)
{
    psx_mod_stereo_set_budget_ms(999);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gl_renderer_render_thread_frame_boundary();
    EyeCall call = {this, -1};
    const PSXRenderPassRequest request = {16, 2, 0, 256, 320, 240};
    EXPECT_EQ(psx_mod_render_stereo(&m.cpu, &request, draw_eye, &call), 1) << stereo_stats().last_failure;
    gl_renderer_render_thread_frame_boundary();
    set_word("camera_z", 520);
    m.call(m.sym("draw"));
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_sync("after the pair");
    const std::vector<u16> with_pair = gl_peek_region(0, 0, 1024, 512);
    gl_renderer_render_thread_stop();
    gl_test_stop();
    gpu_scene_reset();
    ASSERT_TRUE(gl_scene_start(2));
    set_word("camera_z", 600);
    m.call(m.sym("main"));
    set_word("camera_z", 520);
    m.call(m.sym("draw"));
    EXPECT_EQ(picture_differences(with_pair, gl_peek_region(0, 0, 1024, 512), 1024, 512), "");
}

TEST_F(GlRenderPass, StereoRequestsAndEyesOutsideTheRulesFailThePairAndKeepThePublishedOne)
{
    psx_mod_stereo_set_budget_ms(999);  // no shedding here
    EyeCall call = {this, -1};
    for (u32 period : {0u, 9u}) {
        const PSXRenderPassRequest bad = {16, period, 0, 256, 320, 240};
        EXPECT_EQ(psx_mod_render_stereo(&m.cpu, &bad, draw_eye, &call), 0);
        EXPECT_STREQ(stereo_stats().last_failure, "arguments");
    }
    const PSXRenderPassRequest request = {16, 1, 0, 256, 320, 240};
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &request, draw_eye, &call), 1);
    GlStereoDiag published;
    gl_renderer_stereo_diag(&published);

    auto right_refuses = [](CPUState* cpu, void* user, u32 eye) -> int {
        return eye == 0 ? draw_eye(cpu, user, eye) : 0;
    };
    EXPECT_EQ(psx_mod_render_stereo(&m.cpu, &request, right_refuses, &call), 0);
    RenderStereoStats s = stereo_stats();
    EXPECT_STREQ(s.last_failure, "eye_refused_or_discarded");
    EXPECT_EQ(s.last_failed_eye, 1);
    EXPECT_EQ(s.failed, 1u);
    GlStereoDiag after;
    gl_renderer_stereo_diag(&after);
    EXPECT_EQ(after.pair_id, published.pair_id) << "the published pair stays";
    EXPECT_EQ(after.staged_mask, 0);

    // One pair at a time: a request from inside an eye is refused, and the status says so.
    static int s_nested, s_status;
    auto nests = [](CPUState* cpu, void* user, u32) -> int {
        const PSXRenderPassRequest r = {16, 1, 0, 256, 320, 240};
        s_nested = psx_mod_render_stereo(cpu, &r, draw_eye, user);
        s_status = psx_mod_render_stereo_status();
        return 1;
    };
    s_nested = -1;
    const u64 attempts = stereo_stats().attempts;
    EXPECT_EQ(psx_mod_render_stereo(&m.cpu, &request, nests, &call), 1);
    EXPECT_EQ(s_nested, 0);
    EXPECT_EQ(s_status, 6);
    EXPECT_EQ(stereo_stats().attempts, attempts + 1) << "the nested request counts nothing";
    EXPECT_EQ(psx_mod_render_stereo_status(), 0);
}

// A loaded overlay module batches work and settles it at its flush, which every transaction runs before
// it takes its checkpoint. What a module left pending when the left eye ended is therefore settled as the
// right eye opens: outside both eyes' own restore checks, and so only the pair's comparison of its two
// eyes can see it. Cycles show in the eyes' start cycles; a sound processor write (a device the
// checkpoint does not hold) shows only in the eyes' state hashes, which are compared when verification
// is on.
struct ModuleBatch {
    static inline u32 pending_cycles;
    static inline u32 pending_volume;
    static void flush()
    {
        if (pending_cycles)
            psx_cyc_commit(pending_cycles);
        if (pending_volume)
            spu_write(0x1F801D80, pending_volume);
        pending_cycles = pending_volume = 0;
    }
};

TEST_F(GlRenderPass, EyesWhoseCheckpointsDifferFailThePairAndKeepThePublishedOne)
{
    psx_mod_stereo_set_budget_ms(999);  // no shedding here
    EyeCall call = {this, -1};
    const PSXRenderPassRequest request = {16, 1, 0, 256, 320, 240};
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &request, draw_eye, &call), 1) << stereo_stats().last_failure;

    struct Case {
        const char* what;
        u32 cycles, volume;
        int verify;
        int pair;  // 1 published, 0 failed with "eye_checkpoint_mismatch"
    } cases[] = {
        {"a sound register, verified", 0, 0x1000, 1, 0},
        {"a sound register, unverified", 0, 0x2000, 0, 1},
        {"cycles, verified", 64, 0, 1, 0},
        {"cycles, unverified", 64, 0, 0, 0},
    };
    static u32 s_cycles, s_volume;
    auto left_leaves_work = [](CPUState* cpu, void* user, u32 eye) -> int {
        const int drawn = draw_eye(cpu, user, eye);
        if (eye == 0) {
            ModuleBatch::pending_cycles = s_cycles;
            ModuleBatch::pending_volume = s_volume;
        }
        return drawn;
    };
    core_service_set_overlay_flush(ModuleBatch::flush);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_cycles = c.cycles;
        s_volume = c.volume;
        render_pass_set_verification(c.verify);
        const RenderStereoStats before = stereo_stats();
        const RenderPassStats passes = stats();
        GlStereoDiag shown;
        gl_renderer_stereo_diag(&shown);
        EXPECT_EQ(psx_mod_render_stereo(&m.cpu, &request, left_leaves_work, &call), c.pair);
        const RenderStereoStats s = stereo_stats();
        EXPECT_EQ(stats().verify_mismatch, passes.verify_mismatch) << "each eye's own restore verified";
        GlStereoDiag after;
        gl_renderer_stereo_diag(&after);
        if (c.pair) {
            EXPECT_EQ(s.pairs, before.pairs + 1);
            continue;
        }
        EXPECT_STREQ(s.last_failure, "eye_checkpoint_mismatch");
        EXPECT_EQ(s.last_failed_eye, 1);
        EXPECT_EQ(s.failed, before.failed + 1);
        EXPECT_EQ(after.pair_id, shown.pair_id) << "the published pair stays";
        EXPECT_EQ(after.staged_mask, 0);
        EXPECT_EQ(s.eye_cycles[1], s.eye_cycles[0] + c.cycles) << "without cycles only the hashes differ";
        if (c.verify) {
            EXPECT_NE(s.eye_hashes[1], s.eye_hashes[0]);
        }
    }
    core_service_set_overlay_flush(nullptr);
    render_pass_set_verification(1);
}

TEST_F(GlRenderPass, ThePairBudgetComesFromTheEnvironmentTheModOrTheFrame)
{
    const double frame = static_cast<double>(g_psx_vblank_cycles) * 2 / 33868.8 * 0.8;
    struct Case {
        const char* env;
        double mod, budget;
        u32 source;
    } cases[] = {{nullptr, 0, frame, 0},
                 {"1000", 0, frame, 0},
                 {"16.6", 0, 16.6, 2},
                 {"16.6", 12, 16.6, 2},
                 {nullptr, 12, 12, 1}};
    for (const Case& c : cases) {
        ScopedEnv env;
        if (c.env)
            env.set("PSX_STEREO_SHED_BUDGET_MS", c.env);
        render_pass_reset_session();
        psx_mod_stereo_set_budget_ms(c.mod);
        EXPECT_DOUBLE_EQ(shed_budget_ms(2), c.budget) << (c.env ? c.env : "-") << " " << c.mod;
        EyeCall call = {this, -1};
        const PSXRenderPassRequest request = {16, 2, 0, 256, 320, 240};
        psx_mod_render_stereo(&m.cpu, &request, draw_eye, &call);
        EXPECT_EQ(stereo_stats().budget_source, c.source) << (c.env ? c.env : "-") << " " << c.mod;
    }
    for (double ms : {0.0, 1000.0}) {
        EXPECT_EQ(psx_mod_stereo_set_budget_ms(ms), ms);
        EXPECT_EQ(shed_budget_ms(2), frame) << "cleared by " << ms;
    }
    psx_mod_stereo_set_budget_ms(12);
    EXPECT_EQ(shed_budget_ms(2), 12.0);
    psx_mod_stereo_reset_budget();
    EXPECT_EQ(shed_budget_ms(2), frame);
    EXPECT_EQ(stereo_stats().budget_resets, 1u);
}

TEST_F(GlRenderPass, PublishedPairsAreDumpedOnlyAsNewFilesInAFolderOfTheCallers)
{
    psx_mod_stereo_set_budget_ms(999);
    GlPresentHost host{};
    host.png_create_rgb = present_png_create_rgb;
    gl_present_set_host(&host);
    TempDir dir;
    const std::string folder = dir.path() + "/pairs";
    EXPECT_EQ(gl_renderer_stereo_dump_arm(folder.c_str(), 2), 0) << "no such folder";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    std::filesystem::create_directory_symlink(folder, dir.path() + "/link");
    EXPECT_EQ(gl_renderer_stereo_dump_arm((dir.path() + "/link").c_str(), 2), 0) << "a link is no plain folder";
    EXPECT_EQ(gl_renderer_stereo_dump_arm(folder.c_str(), 500), 100) << "at most 100";
    ASSERT_EQ(gl_renderer_stereo_dump_arm(folder.c_str(), 1), 1);
    EyeCall call = {this, -1};
    const PSXRenderPassRequest request = {16, 1, 0, 256, 320, 240};
    // The first pair's id is the stereo attempt number: 1.
    std::ofstream(folder + "/p000001_right.png") << "kept";
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &request, draw_eye, &call), 1);
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &request, draw_eye, &call), 1);
    gl_present_set_host(nullptr);
    EXPECT_TRUE(std::filesystem::exists(folder + "/p000001_left.png"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/p000001_sbs.png"));
    std::ifstream kept(folder + "/p000001_right.png");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "kept") << "a dump never replaces a file";
    EXPECT_FALSE(std::filesystem::exists(folder + "/p000002_left.png")) << "one pair was armed";
    GlStereoCaptureRecord records[4];
    ASSERT_EQ(gl_renderer_stereo_capture_records(records, 4), 1u);
    EXPECT_EQ(records[0].pair_id, 1u);
    EXPECT_EQ(records[0].width, 640u);
    EXPECT_EQ(records[0].left_view[0], -kEyeShift);
    EXPECT_EQ(records[0].right_view[0], kEyeShift);
}

TEST_F(GlRenderPass, ATracedPairRecordsItsEyesAndItsResult)
{
    psx_mod_stereo_set_budget_ms(999);
    psx_frame_trace_set_enabled(1);
    psx_frame_trace_reset();
    EyeCall call = {this, -1};
    const PSXRenderPassRequest request = {16, 2, 0, 256, 320, 240};
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &request, draw_eye, &call), 1);
    auto right_refuses = [](CPUState* cpu, void* user, u32 eye) -> int {
        return eye == 0 ? draw_eye(cpu, user, eye) : 0;
    };
    EXPECT_EQ(psx_mod_render_stereo(&m.cpu, &request, right_refuses, &call), 0);
    FrameTraceRecord r[4];
    const int n = psx_frame_trace_read(r, 4);
    psx_frame_trace_set_enabled(0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(r[0].attempt, 1u);
    EXPECT_NE(r[0].flags & FRAME_TRACE_PUBLISHED, 0u);
    EXPECT_NE(r[0].flags & FRAME_TRACE_BASELINE_REUSED, 0u) << "the right eye kept the left eye's checkpoint";
    EXPECT_GT(r[0].cycles_l, 0u);
    EXPECT_EQ(r[0].cycles_l, r[0].cycles_r) << "the same routine from the same state";
    EXPECT_GT(r[0].stages_us[1], 0u) << "the pair's time";
    EXPECT_EQ(r[1].attempt, 2u);
    EXPECT_EQ(r[1].eye_failed, 1);
    EXPECT_STREQ(r[1].failure, "eye_refused_or_discarde") << "cut to the record's 23 characters";
    EXPECT_EQ(r[1].flags & FRAME_TRACE_PUBLISHED, 0u);
}

TEST(StereoPairs, APairIsFreshFor24Vblanks)
{
    const u64 vblank = 564480, c = 1000000;
    EXPECT_EQ(render_pass_stereo_pair_fresh(c, c, vblank), 1);
    EXPECT_EQ(render_pass_stereo_pair_fresh(c, c + 24 * vblank, vblank), 1);
    EXPECT_EQ(render_pass_stereo_pair_fresh(c, c + 24 * vblank + 1, vblank), 0);
    EXPECT_EQ(render_pass_stereo_pair_fresh(c, c - 1, vblank), 0) << "a pair from the future";
}

TEST_F(GlRenderPass, PairsCostingMoreThanTheBudgetAreShedInTheRhythmAndTheLastOneStays)
{
    ScopedEnv probe("PSX_STEREO_SHED_PROBE_MS", "5000");  // the streaks end by count, not by time
    render_pass_reset_session();
    psx_mod_stereo_set_budget_ms(0.001);  // far below any pair's cost
    EyeCall call = {this, -1};
    const PSXRenderPassRequest request = {16, 1, 0, 256, 320, 240};
    std::string rhythm;
    for (int i = 0; i < 19; i++)
        rhythm += psx_mod_render_stereo(&m.cpu, &request, draw_eye, &call) ? 'p' : 's';
    const std::string streak(8, 's');
    EXPECT_EQ(rhythm, "p" + streak + "p" + streak + "p") << "a pair, then 8 sheds and a probe, again and again";
    const RenderStereoStats s = stereo_stats();
    EXPECT_EQ(s.shed, 16u);
    EXPECT_EQ(s.pairs, 3u);
    EXPECT_EQ(s.shed_streak_max, 8u);
    EXPECT_EQ(s.stale_frames, 16u);
    EXPECT_EQ(s.shedding, 1);
    GlStereoDiag d;
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.valid, 1) << "the last published pair stays while pairs are shed";
    EXPECT_EQ(d.pair_id, s.last_pair_id);
}

// The headset bridge's eye copy: a published pair's eye into a swapchain image of the same size, turned
// over by the blit an sRGB swapchain at gamma 1 takes; without a pair or with a target that cannot be
// attached nothing is copied.
TEST_F(GlRenderPass, TheEyeCopyFillsASwapchainImageWithThePublishedEye)
{
    EXPECT_EQ(openxr_copy_eye(0, 0, 64, 64), 0) << "no pair published yet";
    EyeCall call = {this, -1};
    const PSXRenderPassRequest request = {16, 2, 0, 256, 320, 240};
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &request, draw_eye, &call), 1) << stereo_stats().last_failure;
    unsigned eye_tex = 0, eye_fbo = 0;
    int w = 0, h = 0;
    ASSERT_EQ(gl_stereo_eye(1, &eye_tex, &eye_fbo, &w, &h), 1);
    EXPECT_EQ(gl_stereo_eye(2, &eye_tex, &eye_fbo, &w, &h), 0);
    const std::vector<u8> eye = texture_picture(eye_tex, w, h);

    PsxOpenxrStats srgb{};
    srgb.swapchain_format = GL_SRGB8_ALPHA8;
    psx_openxr_stats_set(&srgb);
    const float gamma = gl_renderer_get_post_gamma();
    gl_renderer_set_post_gamma(1.0f);
    GLuint target = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    ASSERT_EQ(openxr_copy_eye(1, target, w, h), 1);
    const std::vector<u8> copied = texture_picture(target, w, h);
    size_t differ = 0;
    for (int y = 0; y < h; y++)
        differ += std::memcmp(copied.data() + static_cast<size_t>(y) * w * 4,
                              eye.data() + static_cast<size_t>(h - 1 - y) * w * 4, static_cast<size_t>(w) * 4) != 0;
    EXPECT_EQ(differ, 0u) << "rows of the swapchain image that are not the eye's turned over";
    EXPECT_NE(copied, eye) << "the eye image is not the same turned over";
    EXPECT_EQ(openxr_copy_eye(1, 0, w, h), 0) << "a target that cannot be attached";

    // An opaque red surface a metre ahead of the eye, a fifth of its view wide, drawn over it first.
    PsxOpenxrStats session = srgb;
    session.tracking = session.frame_open = 1;
    for (PsxOpenxrEyePose& pose : session.eye)
        pose = {{0, 0, 0}, {0, 0, 0, 1}, {-0.5f, 0.5f, 0.5f, -0.5f}};
    psx_openxr_stats_set(&session);
    const u8 red[2 * 2 * 4] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    OpenXrSurfaceDesc d{};
    d.size = sizeof d;
    d.width = d.height = 2;
    d.position[2] = -1;
    d.orientation[3] = 1;
    d.width_m = d.height_m = 0.2f;
    d.pixels = red;
    ASSERT_EQ(psx_openxr_surface(&d), 1);
    ASSERT_EQ(openxr_copy_eye(1, target, w, h), 1);
    const std::vector<u8> with_surface = texture_picture(target, w, h);
    const size_t centre = (static_cast<size_t>(h / 2) * w + w / 2) * 4;
    EXPECT_EQ(with_surface[centre], 255);
    EXPECT_EQ(with_surface[centre + 1], 0);
    EXPECT_EQ(with_surface[centre + 2], 0);
    EXPECT_EQ(std::memcmp(with_surface.data(), copied.data(), 4 * 4), 0) << "the corner is the eye's as before";
    glDeleteTextures(1, &target);
    gl_renderer_set_post_gamma(gamma);
    psx_openxr_enable(0);
}

TEST(GlOpenxrShutdown, TheRendererShutdownForgetsTheHeadsetsSurfaces)
{
    framegen_register_console_hooks();
    ASSERT_TRUE(gl_scene_start(1));
    PsxOpenxrStats session{};
    session.tracking = session.frame_open = 1;
    psx_openxr_stats_set(&session);
    const u8 pixel[4] = {1, 2, 3, 4};
    OpenXrSurfaceDesc d{};
    d.size = sizeof d;
    d.width = d.height = 1;
    d.orientation[3] = 1;
    d.width_m = d.height_m = 0.1f;
    d.pixels = pixel;
    ASSERT_EQ(psx_openxr_surface(&d), 1);
    OpenXrSurfaceDesc out;
    ASSERT_EQ(psx_openxr_surface_get(0, &out), 1);
    gl_test_stop();
    gpu_scene_reset();
    EXPECT_EQ(psx_openxr_surface_get(0, &out), 0);
    psx_openxr_enable(0);
}

// ---- plain passes: the in-between images of interpolation ----

TEST_F(GlRenderPass, ACommittedLocalViewKeepsItsDrawingOnScreenOnly)
{
    Flags::netplay = 1;  // local views are netplay's
    PsxNetplayQueries n = {};
    n.active = Flags::get_netplay;
    psx_netplay_queries_set(&n);
    gl_renderer_set_cpu_auth_dual(1);
    ASSERT_EQ(transaction_status(RP_KIND_LOCAL_VIEW), RP_STATUS_READY);
    const std::vector<u16> mirror_before(g_gl.surfaces.cpu_mirror, g_gl.surfaces.cpu_mirror + 1024 * 512);
    const std::vector<u16> raw_before = native_picture(0, 256, 320, 240);
    const std::vector<u8> hr_before = hr_picture(0, 256, 320, 240);
    const u64 commits = gl_renderer_pass_local_view_commits();
    ASSERT_EQ(pass(draw_nearer, RP_SELECT_LOCAL_VIEW), 1) << stats().last_failure.reason;
    EXPECT_EQ(stats().local_views, 1u);
    EXPECT_EQ(gl_renderer_pass_local_view_commits(), commits + 1);
    EXPECT_TRUE(hr_picture(0, 256, 320, 240) != hr_before) << "the drawing stays in the internal-scale image";
    EXPECT_TRUE(native_picture(0, 256, 320, 240) == raw_before) << "the native image is back";
    EXPECT_TRUE(std::equal(mirror_before.begin(), mirror_before.end(), g_gl.surfaces.cpu_mirror)) << "the CPU mirror";

    // The kept drawing is no backup of the emulated VRAM: the next pass takes a new one.
    gl_renderer_set_cpu_auth_dual(0);
    const u64 reused = gl_renderer_pass_backups_reused();
    ASSERT_EQ(gl_renderer_stereo_begin(0, 256, 320, 240, 1), 1);
    EXPECT_EQ(gl_renderer_stereo_end(0, 0), 1);
    EXPECT_EQ(gl_renderer_pass_backups_reused(), reused);
    ASSERT_EQ(gl_renderer_stereo_begin(0, 256, 320, 240, 1), 1);
    EXPECT_EQ(gl_renderer_stereo_end(0, 0), 1);
    EXPECT_EQ(gl_renderer_pass_backups_reused(), reused + 1) << "after an uncommitted restore it is reused";
}

// The display: 320 x 240 of 15-bit colour at (0, 0), as show_test_display sets it.
void show_display(CodegenMachine& m)
{
    for (u32 word :
         {0x03000000u, 0x08000001u, 0x06000000u | 3168u << 12 | 608u, 0x07000000u | 256u << 10 | 16u, 0x05000000u})
        m.cpu.write32(0x1F801814, word);
}

// Interpolation of a 60 Hz guest at 120 presents a second on the test clock, following the guest's
// flips, presenting into a window of w x h.
struct Interpolating {
    bool window;
    Interpolating(int w, int h) : window(gl_test_present_window(w, h) != nullptr)
    {
        gl_renderer_set_perf_clock(test_ticks, 1200000, test_wait);
        gl_renderer_set_interpolation(1, 120, 120, 60, 0);
        gl_renderer_set_interpolation_source(1);
    }
    ~Interpolating()
    {
        gl_renderer_set_interpolation(0, 60, 0, 0, 0);
        gl_renderer_set_interpolation_source(0);
        gl_renderer_set_perf_clock(nullptr, 0, nullptr);
        gl_test_present_window_done();
    }
};

// The slot of the generation that one in-between pass filled (the real frame and one image); -1 for none.
int one_pass_generation()
{
    const PassGenerationSlots& slots = interp_pass_generations();
    for (int i = 0; i < 3; i++)
        if (slots.gen[i].valid && slots.gen[i].count == 2)
            return i;
    return -1;
}

// "" for equal pictures, else how many bytes differ and where the first is.
std::string byte_differences(const std::vector<u8>& a, const std::vector<u8>& b)
{
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i] && differ++ == 0)
            first = i;
    return differ ? std::to_string(differ) + " bytes, the first at " + std::to_string(first) : "";
}

// An in-between pass at phase one half, as interpolation's render passes run it: the scene from the camera
// between two frames, in a generation of its own, and the machine put back.
TEST_F(GlRenderPass, AnInBetweenPassHoldsTheSceneFromItsCamera)
{
    show_display(m);
    Interpolating on(640, 480);
    ASSERT_TRUE(on.window);
    for (int f = 0; f < 2; f++) {
        m.call(m.sym("draw"));
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    }
    ASSERT_EQ(transaction_status(RP_KIND_PLAIN), RP_STATUS_READY);
    gl_renderer_sync_cpu();
    const MachineView before = view(&m.cpu);
    auto between = [](CPUState*, void* user, u32 alpha) -> int {
        auto* t = static_cast<GlRenderPass*>(user);
        t->set_word("camera_z", 600 - (300 * alpha >> 16));  // half-way to 300
        return t->run("draw");
    };
    transaction_open_plan();
    const int drawn = pass(between, RP_SELECT_PLAIN, {16, 32768, 0, 0, 320, 240});
    EXPECT_EQ(drawn, 1) << stats().last_failure.reason << " " << stats().last_failure.gl.reason;
    if (drawn) {
        gl_renderer_sync_cpu();
        expect_same_machine(before, view(&m.cpu));
        const int slot = one_pass_generation();
        ASSERT_GE(slot, 0);
        PassGenerationSlots& slots = interp_pass_generations();
        EXPECT_EQ(slots.gen[slot].phase[1], 32768u);
        const std::vector<u8> image = texture_picture(slots.tex[slot][1], 640, 480);
        set_word("camera_z", 450);
        m.call(m.sym("draw"));
        EXPECT_EQ(byte_differences(image, hr_picture(0, 0, 320, 240)), "")
            << "the pass image is the real frame from that camera";
    }
}

// ---- the camera between two real frames ----

// The scene's camera matrix at real frame f: turned 4 degrees about the vertical axis and moved 20 units
// to the side and 60 nearer each frame.
PSXMotionMatrix camera_of_frame(double f)
{
    const double a = f * 4 * 3.14159265358979323846 / 180;
    const s16 c = static_cast<s16>(std::lround(4096 * std::cos(a)));
    const s16 s = static_cast<s16>(std::lround(4096 * std::sin(a)));
    return {{c, 0, s, 0, 4096, 0, static_cast<s16>(-s), 0, c},
            {},
            {static_cast<s32>(std::lround(20 * f)), 0, static_cast<s32>(std::lround(600 - 60 * f))}};
}

// The matrix half-way between frames 1 and 2 as the blend gives it: the translation exactly half-way,
// the rotation that of 6 degrees within a unit of rounding.
PSXMotionMatrix half_step_camera()
{
    const PSXMotionMatrix one = camera_of_frame(1), two = camera_of_frame(2);
    PSXMotionMatrix half;
    EXPECT_EQ(psx_motion_blend_matrix(&one, &two, 0.5, 1.2, &half), 1);
    const PSXMotionMatrix want = camera_of_frame(1.5);
    for (int i = 0; i < 9; i++)
        EXPECT_LE(std::abs(half.m[i] - want.m[i]), 1) << "rotation element " << i;
    EXPECT_EQ(half.t[0], 30);
    EXPECT_EQ(half.t[2], 510);
    return half;
}

bool same_camera(const PSXMotionMatrix& a, const PSXMotionMatrix& b)
{
    return std::memcmp(a.m, b.m, sizeof a.m) == 0 && std::memcmp(a.t, b.t, sizeof a.t) == 0;
}

class GlRenderPassCamera : public GlRenderPass {
public:
    void put_camera(const PSXMotionMatrix& c) { psx_motion_write_matrix(m.sym("camera"), &c, 1); }
    PSXMotionMatrix camera_now()
    {
        PSXMotionMatrix c;
        psx_motion_read_matrix(m.sym("camera"), &c);
        return c;
    }
    // The scene drawn as a real frame with camera c at (0, 256): the picture a pass should match.
    std::vector<u16> real_frame_at_256(const PSXMotionMatrix& c)
    {
        put_camera(c);
        set_word("draw_y", 256);
        m.call(m.sym("draw_camera"));
        return gl_peek_region(0, 256, 320, 240);
    }

    static inline ProjectionHistory* s_history;
    static inline PSXMotionSet* s_motion;
    static inline PSXMotionMatrix s_camera_in_pass;
};

// Three real frames captured, then a pass at half-way with replay on: each projection of the drawing
// gets the camera between frames 1 and 2, so the pass draws what a real frame with that camera draws.
TEST_F(GlRenderPassCamera, ProjectionReplayDrawsThePassWithTheHalfStepCamera)
{
    s_history = psx_projection_create(64);
    ASSERT_NE(s_history, nullptr);
    for (int f = 0; f < 3; f++) {
        put_camera(camera_of_frame(f));
        psx_projection_capture_begin(s_history);
        m.call(m.sym("draw_camera"));
        psx_projection_capture_end(s_history, 1, 100);
    }
    ProjectionStats s;
    psx_projection_stats(s_history, &s);
    EXPECT_EQ(s.captured, 16u) << "one RTPT a triangle";
    EXPECT_EQ(s.matched, 16u);
    EXPECT_EQ(s.moved, 16u);
    gl_renderer_sync_cpu();
    const MachineView before = view(&m.cpu);
    auto half_way = [](CPUState*, void* user, u32) -> int {
        auto* t = static_cast<GlRenderPassCamera*>(user);
        t->set_word("draw_y", 256);
        psx_projection_replay_begin(s_history, 32768);
        const int ran = t->run("draw_camera");
        psx_projection_replay_end(s_history);
        s_pass_image = gl_peek_region(0, 256, 320, 240);
        return ran;
    };
    ASSERT_EQ(pass(half_way), 1) << stats().last_failure.reason;
    EXPECT_EQ(g_psx_projection_command, nullptr) << "disarmed after the pass";
    psx_projection_stats(s_history, &s);
    EXPECT_EQ(s.replayed, 16u);
    gl_renderer_sync_cpu();
    expect_same_machine(before, view(&m.cpu));

    EXPECT_EQ(picture_differences(s_pass_image, real_frame_at_256(half_step_camera()), 320, 240), "");
    EXPECT_NE(s_pass_image, real_frame_at_256(camera_of_frame(2))) << "the camera of the pass is not the frame's";
    psx_projection_destroy(s_history);
}

// The same with a motion set tracking the camera matrix: during the pass guest RAM holds the half-step
// matrix, which the game's own drawing then uses; afterwards RAM holds the real frame's again.
TEST_F(GlRenderPassCamera, AMotionSetWritesTheHalfStepCameraForThePassOnly)
{
    s_motion = psx_motion_set_create(4);
    ASSERT_NE(s_motion, nullptr);
    for (int f = 0; f < 3; f++) {
        put_camera(camera_of_frame(f));
        psx_motion_begin(s_motion, f);
        ASSERT_EQ(psx_motion_track(s_motion, PSX_MOTION_MATRIX, m.sym("camera"), psx_motion_identity(1, 0, 0)), 1);
        m.call(m.sym("draw_camera"));
    }
    const PSXMotionLimits limits = {100, 0.5};
    ASSERT_EQ(psx_motion_prepare(s_motion, &limits, nullptr), 1u);
    gl_renderer_sync_cpu();
    const MachineView before = view(&m.cpu);
    auto half_way = [](CPUState*, void* user, u32) -> int {
        auto* t = static_cast<GlRenderPassCamera*>(user);
        t->set_word("draw_y", 256);
        psx_motion_apply(s_motion, 0.5);
        s_camera_in_pass = t->camera_now();
        const int ran = t->run("draw_camera");
        s_pass_image = gl_peek_region(0, 256, 320, 240);
        return ran;
    };
    ASSERT_EQ(pass(half_way), 1) << stats().last_failure.reason;
    gl_renderer_sync_cpu();
    expect_same_machine(before, view(&m.cpu));
    const PSXMotionMatrix half = half_step_camera();
    EXPECT_TRUE(same_camera(s_camera_in_pass, half)) << "the pass saw the half-step matrix";
    EXPECT_TRUE(same_camera(camera_now(), camera_of_frame(2))) << "the real frame's matrix is back";
    EXPECT_EQ(picture_differences(s_pass_image, real_frame_at_256(half), 320, 240), "");
    psx_motion_set_destroy(s_motion);
}

// Capture only observes: the same real frames with capture on and off leave the same RAM, registers
// and VRAM.
TEST_F(GlRenderPassCamera, CaptureChangesNothingTheGuestSees)
{
    const std::vector<u8> ram_start(ram, ram + g_psx_ram_size);
    const CPUState cpu_start = m.cpu;
    struct Run {
        std::vector<u8> ram;
        std::vector<u16> vram;
        CPUState cpu;
        u32 captured;
    };
    const auto frames = [&](bool capture) {
        ProjectionHistory* h = psx_projection_create(64);
        for (int f = 0; f < 3; f++) {
            put_camera(camera_of_frame(f));
            if (capture)
                psx_projection_capture_begin(h);
            m.call(m.sym("draw_camera"));
            psx_projection_capture_end(h, 1, 100);
        }
        ProjectionStats s;
        psx_projection_stats(h, &s);
        psx_projection_destroy(h);
        return Run{{ram, ram + g_psx_ram_size}, gl_peek_region(0, 0, 1024, 512), m.cpu, s.captured};
    };
    const Run off = frames(false);
    gl_test_stop();
    gpu_scene_reset();
    ASSERT_TRUE(gl_scene_start(2));
    m.call(m.sym("main"));
    std::memcpy(ram, ram_start.data(), ram_start.size());
    m.cpu = cpu_start;
    const Run on = frames(true);
    EXPECT_EQ(off.captured, 0u);
    EXPECT_EQ(on.captured, 16u) << "the capture was on";
    EXPECT_TRUE(on.ram == off.ram) << "RAM";
    EXPECT_EQ(picture_differences(on.vram, off.vram, 1024, 512), "");
    EXPECT_EQ(std::memcmp(on.cpu.gpr, off.cpu.gpr, sizeof on.cpu.gpr), 0) << "the general registers";
    EXPECT_EQ(std::memcmp(on.cpu.cop2, off.cpu.cop2, sizeof on.cpu.cop2), 0) << "the GTE's registers";
    EXPECT_EQ(on.cpu.hi, off.cpu.hi);
    EXPECT_EQ(on.cpu.lo, off.cpu.lo);
}

// ---- the mods' entries on real frames ----

// Every picture the window shows, top row first, kept through the screenshot hook; the test clock
// stands still while one is read.
std::vector<std::vector<u8>> s_window_presents;
int take_present_shot(char* buffer, int size)
{
    std::snprintf(buffer, static_cast<size_t>(size), "present");
    return 1;
}
void present_shot_done(int) {}
bool keep_present(const char*, const u8* rgb, int w, int h)
{
    s_window_presents.emplace_back(rgb, rgb + static_cast<size_t>(w) * h * 3);
    return true;
}

// The front end's interpolation switches as a mod's activation reaches them, with the mod option naming
// 120 presents a second.
struct ModFrontEnd {
    static int option_value(const char*, const char*, const char* option, char* out, u32 size)
    {
        return std::strcmp(option, "rate") == 0 && std::snprintf(out, size, "120") == 3;
    }
    static int rate(u32 fps)
    {
        gl_renderer_set_interpolation(1, 120, fps ? fps : 120, 60, 2);
        return 1;
    }
    static int blend(u32 b) { return gl_renderer_set_interpolation_blend(static_cast<int>(b)) >= 0; }
    static int source(u32 s)
    {
        gl_renderer_set_interpolation_source(static_cast<int>(s));
        return 1;
    }
};

// The scene's time word: the camera comes 100 units nearer every frame.
u32 camera_at(u32 frame, u32 phase) { return 600 - ((100 * ((frame << 16) + phase)) >> 16); }

// Frame generation's in-between passes on real frames: a mod activates a pass rate, and at the end of
// each frame plans and runs the passes, whose callback sets the scene's time to the phase's before it
// runs the game's drawing. The present between two real frames is then the real frame of that time (as
// the game draws it with passes off and its time word set so); the real frames are shown as without.
TEST_F(GlRenderPass, TheInBetweenPresentIsTheRealFrameOfItsTime)
{
    for (u32 word :
         {0x03000000u, 0x08000001u, 0x06000000u | 3168u << 12 | 608u, 0x07000000u | 256u << 10 | 16u, 0x05000000u})
        m.cpu.write32(0x1F801814, word);
    ASSERT_NE(gl_test_present_window(640, 480), nullptr);
    GlPresentHost shots{};
    shots.shot_take = take_present_shot;
    shots.shot_done = present_shot_done;
    shots.png_write_rgb = keep_present;
    shots.png_create_rgb = present_png_create_rgb;
    gl_present_set_host(&shots);
    gl_renderer_set_perf_clock(test_ticks, 1200000, test_wait);  // 20,000 ticks a frame
    RenderPassHostQueries host = {};
    host.option_value = ModFrontEnd::option_value;
    host.set_interpolation_rate = ModFrontEnd::rate;
    host.set_interpolation_blend = ModFrontEnd::blend;
    host.set_interpolation_source = ModFrontEnd::source;
    render_pass_set_host_queries(&host);
    ASSERT_EQ(psx_mod_activate_render_pass_rate("pkg", "feature", "rate", 0), 1);

    static u32 s_phase;
    auto at_phase = [](CPUState*, void* user, u32 alpha) -> int {
        s_phase = alpha;
        static_cast<GlRenderPass*>(user)->set_word("camera_z", camera_at(1, alpha));
        return static_cast<GlRenderPass*>(user)->run("draw");
    };
    const auto frame = [&](u32 camera) {
        set_word("camera_z", camera);
        m.call(m.sym("draw"));
    };
    const auto present = [&]() {
        const size_t before = s_window_presents.size();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        return std::vector<std::vector<u8>>(s_window_presents.begin() + static_cast<long>(before),
                                            s_window_presents.end());
    };

    // With passes: frames 0 and 1, then frame 2 with its in-between passes planned and run before it is
    // presented. They draw the times between frames 1 and 2, shown at the presents leading up to frame 2.
    frame(camera_at(0, 0));
    present();
    frame(camera_at(1, 0));
    present();
    frame(camera_at(2, 0));
    gl_renderer_sync_cpu();
    const MachineView before = view(&m.cpu);
    const PSXRenderPassFrameRequest request = {20, 1, 0, 0, 0, 320, 240};
    ASSERT_EQ(psx_mod_render_pass_frame(&m.cpu, &request, at_phase, this), 1)
        << stats().last_failure.reason << " " << stats().last_failure.gl.reason;
    EXPECT_EQ(psx_mod_render_pass_frame(&m.cpu, &request, at_phase, this), 0)
        << "no source interval has passed since the last plan";
    gl_renderer_sync_cpu();
    expect_same_machine(before, view(&m.cpu));
    RenderPassStats s = stats();
    EXPECT_EQ(s.plans, 1u);
    EXPECT_EQ(s.planned, 1u) << "an unknown cost allows one pass";
    EXPECT_GE(s.wanted, 1u);
    RenderPassPlanDiag diag;
    gl_renderer_pass_plan_diag(&diag);
    EXPECT_EQ(diag.planned, 1u);
    EXPECT_GT(diag.budget_ms, 0);
    const std::vector<std::vector<u8>> with = present();
    const u32 phase = s_phase;
    RenderPassGlDiag gl;
    gl_renderer_pass_diag(&gl);
    EXPECT_GE(gl.pass_presents, 1u);
    ASSERT_EQ(with.size(), 2u) << "two presents a frame at 120 Hz";
    EXPECT_EQ(gl.early_presents, 0u);
    EXPECT_EQ(gl.late_presents, 0u);

    // A present that comes due after the interval while the next frame's passes run is made between
    // them: the interval's real frame, shown late. The one after it is not due yet.
    s_ticks += 10000;  // the next present's time at 120 Hz, half a frame past the interval's end
    const size_t shown = s_window_presents.size();
    gl_renderer_pass_service_presents();
    gl_renderer_pass_diag(&gl);
    EXPECT_EQ(gl.early_presents, 1u);
    EXPECT_EQ(gl.late_presents, 1u);
    ASSERT_EQ(s_window_presents.size(), shown + 1);
    EXPECT_TRUE(s_window_presents.back() == with[1]) << "the real frame the interval led up to";
    gl_renderer_pass_service_presents();
    EXPECT_EQ(s_window_presents.size(), shown + 1) << "nothing more is due";

    // Without: the same frames, then the real frame at the pass's time.
    interp_invalidate();
    s_window_presents.clear();
    frame(camera_at(0, 0));
    present();
    frame(camera_at(1, 0));
    present();
    frame(camera_at(2, 0));
    const std::vector<std::vector<u8>> without = present();
    frame(camera_at(1, phase));
    const std::vector<std::vector<u8>> at_time = present();
    ASSERT_EQ(without.size(), 2u);
    ASSERT_GE(at_time.size(), 1u);

    EXPECT_EQ(phase, 32768u) << "the present half-way between frames";
    EXPECT_TRUE(with[1] == without[1]) << "the real frame is shown as without passes";
    EXPECT_NE(with[0], without[0]) << "the in-between present is not the held real frame";
    // Within one step of the console's 5-bit colour, the renderer goldens' bound.
    int most = 0;
    ASSERT_EQ(with[0].size(), at_time.back().size());
    for (size_t i = 0; i < with[0].size(); ++i)
        most = std::max(most, std::abs(with[0][i] - at_time.back()[i]));
    EXPECT_LE(most, 8) << "the in-between present is the real frame of its time";
    gl_present_set_host(nullptr);
    gl_renderer_set_interpolation(0, 60, 0, 0, 0);
    gl_renderer_set_interpolation_source(0);
    gl_renderer_set_perf_clock(nullptr, 0, nullptr);
    gl_test_present_window_done();
}

// A local view through the mod entry: drawn into the internal-scale image and kept there, the emulated
// VRAM put back; the view scope is open only while its guest code runs.
TEST_F(GlRenderPass, AModsLocalViewKeepsItsDrawingAndOpensTheScopeOnlyInside)
{
    Flags::netplay = 1;
    PsxNetplayQueries n = {};
    n.active = Flags::get_netplay;
    psx_netplay_queries_set(&n);
    gl_renderer_set_cpu_auth_dual(1);
    ASSERT_EQ(psx_mod_render_local_view_status(), RP_STATUS_READY);
    const std::vector<u16> mirror_before(g_gl.surfaces.cpu_mirror, g_gl.surfaces.cpu_mirror + 1024 * 512);
    const std::vector<u16> raw_before = native_picture(0, 256, 320, 240);
    const std::vector<u8> hr_before = hr_picture(0, 256, 320, 240);
    static int s_scope_inside;
    auto draw_nearer = [](CPUState*, void* user, u32 argument) -> int {
        auto* t = static_cast<GlRenderPass*>(user);
        s_scope_inside = psx_mod_local_view_scope() + (argument == 0 ? 0 : 10);
        t->set_word("camera_z", 450);
        t->set_word("draw_y", 256);
        return t->run("draw");
    };
    EXPECT_EQ(psx_mod_local_view_scope(), 0);
    const PSXRenderPassRequest view_request = {16, 777, 0, 256, 320, 240};  // the phase is set to 0
    ASSERT_EQ(psx_mod_render_local_view(&m.cpu, &view_request, draw_nearer, this), 1) << stats().last_failure.reason;
    EXPECT_EQ(s_scope_inside, 1) << "scope open inside, and the callback's argument 0";
    EXPECT_EQ(psx_mod_local_view_scope(), 0);
    EXPECT_EQ(stats().local_attempts, 1u);
    EXPECT_EQ(stats().local_views, 1u);
    EXPECT_TRUE(hr_picture(0, 256, 320, 240) != hr_before) << "the drawing stays in the internal-scale image";
    EXPECT_TRUE(native_picture(0, 256, 320, 240) == raw_before) << "the native image is back";
    EXPECT_TRUE(std::equal(mirror_before.begin(), mirror_before.end(), g_gl.surfaces.cpu_mirror)) << "the CPU mirror";
}

// ---- native widescreen: the wide surface of the display buffer ----

// Rows [y, y + h) of the wide surface of base 0 at its scale: RGBA and stencil bytes, bottom-up.
struct WideRows {
    std::vector<u8> rgba, stencil;
    bool operator==(const WideRows& o) const { return rgba == o.rgba && stencil == o.stencil; }
};
WideRows wide_rows(int y, int h)
{
    gl_renderer_flush_cpu_uploads();
    hiw_flush_queue();
    int slot = -1;
    for (int i = 0; i < kWideSlots; i++)
        if (g_gl.wide.wide_fbo[i] && g_gl.wide.wide_base[i] == 0)
            slot = i;
    WideRows out;
    if (slot < 0) {
        ADD_FAILURE() << "no wide surface for base 0";
        return out;
    }
    const int s = g_gl.wide.wide_as[slot], w = g_gl.wide.wide_w * s;
    out.rgba.resize(static_cast<size_t>(w) * h * s * 4);
    out.stencil.resize(static_cast<size_t>(w) * h * s);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.wide.wide_fbo[slot]);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, y * s, w, h * s, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
    glReadPixels(0, y * s, w, h * s, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, out.stencil.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return out;
}

// Native widescreen at 16:9: the displayed buffer has a wide surface that the scene's draws reach (on
// the fast path only those that leave the 4:3 area).
struct WideOn {
    explicit WideOn(int fast)
    {
        gl_renderer_set_wide_fast(fast);
        gpu_ws_set_full_2d(1);  // the whole scene is widened, with no scene detection to wait for
        gpu_ws_configure(16, 9, 0, 0, 2);
    }
    ~WideOn()
    {
        widescreen_reset();
        gl_renderer_set_wide_fast(1);
    }
};

WideRows s_wide_in_pass;

// A local view over the displayed buffer with every draw also drawn into the wide surface: a discarded
// one puts the surface's rows back bit for bit, colour and stencil; a committed one keeps its drawing
// there as in the internal-scale image, while the native image and the CPU mirror are restored.
TEST_F(GlRenderPass, ALocalViewOverAWideSurfacePutsItsRowsBack)
{
    Flags::netplay = 1;
    PsxNetplayQueries n = {};
    n.active = Flags::get_netplay;
    psx_netplay_queries_set(&n);
    gl_renderer_set_cpu_auth_dual(1);
    show_display(m);
    WideOn wide(0);
    m.call(m.sym("draw"));
    gl_renderer_sync_cpu();
    ASSERT_GT(g_gl.wide.wide_w, 320);
    ASSERT_EQ(transaction_status(RP_KIND_LOCAL_VIEW), RP_STATUS_READY);
    const MachineView before = view(&m.cpu);
    const WideRows rows_before = wide_rows(0, 240);
    const std::vector<u16> native_before = native_picture(0, 0, 320, 240);
    g_gl.present.last_present_path = 1;
    g_gl.present.last_dx = 0, g_gl.present.last_dy = 0, g_gl.present.last_dw = g_gl.wide.wide_w,
    g_gl.present.last_dh = 240;
    struct Case {
        int commit;
        const char* what;
    } cases[] = {{0, "discarded"}, {1, "committed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        static int s_commit;
        s_commit = c.commit;
        auto draw_nearer = [](CPUState*, void* user, u32) -> int {
            auto* t = static_cast<GlRenderPass*>(user);
            t->set_word("camera_z", 450);
            if (!t->run("draw"))
                return 0;
            s_wide_in_pass = wide_rows(0, 240);
            // A present inside the pass (a CPU image) changes the path the skip test compares.
            g_gl.present.last_present_path = 2;
            g_gl.present.last_dw = 640;
            return s_commit;
        };
        EXPECT_EQ(pass(draw_nearer, RP_SELECT_LOCAL_VIEW, {16, 0, 0, 0, 320, 240}), c.commit)
            << stats().last_failure.reason;
        RenderPassBeginDiag d;
        gl_renderer_pass_begin_diag(&d);
        EXPECT_EQ(d.wide, 1) << "the rectangle lies in the wide surface";
        EXPECT_FALSE(s_wide_in_pass == rows_before) << "the pass drew into the wide surface";
        EXPECT_EQ(g_gl.present.last_present_path, 1) << "the last present is the one before the pass";
        EXPECT_EQ(g_gl.present.last_dw, g_gl.wide.wide_w);
        const WideRows after = wide_rows(0, 240);
        if (c.commit) {
            EXPECT_TRUE(after.rgba == s_wide_in_pass.rgba) << "the drawing stays in the wide surface";
            EXPECT_TRUE(native_picture(0, 0, 320, 240) == native_before) << "the native image is back";
            EXPECT_TRUE(std::equal(before.mirror.begin(), before.mirror.end(), g_gl.surfaces.cpu_mirror))
                << "the CPU mirror";
        } else {
            EXPECT_TRUE(after == rows_before) << "the wide rows are back bit for bit";
            EXPECT_EQ(stats().verify_mismatch, 0u);
            gl_renderer_sync_cpu();
            expect_same_machine(before, view(&m.cpu));
        }
    }
}

// An in-between pass while interpolation shows the wide surface: its images are the surface's rows
// across the whole wide width, the real frame's from that camera, and the surface is put back.
TEST_F(GlRenderPass, AnInBetweenPassOverAWideSurfaceCapturesItsWholeWidth)
{
    show_display(m);
    WideOn wide(1);
    ASSERT_GT(g_gl.wide.wide_w, 320);
    Interpolating on(2 * g_gl.wide.wide_w, 480);
    ASSERT_TRUE(on.window);
    for (int f = 0; f < 2; f++) {
        m.call(m.sym("draw"));
        ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    }
    ASSERT_EQ(transaction_status(RP_KIND_PLAIN), RP_STATUS_READY);
    gl_renderer_sync_cpu();
    const MachineView before = view(&m.cpu);
    const WideRows rows_before = wide_rows(0, 240);
    auto between = [](CPUState*, void* user, u32 alpha) -> int {
        auto* t = static_cast<GlRenderPass*>(user);
        t->set_word("camera_z", 600 - (300 * alpha >> 16));
        t->set_word("camera_x", static_cast<u32>(-250));  // reaching into the left margin
        if (!t->run("draw"))
            return 0;
        gl_renderer_flush_cpu_uploads();
        s_wide_in_pass = wide_rows(0, 240);
        return 1;
    };
    transaction_open_plan();
    const int drawn = pass(between, RP_SELECT_PLAIN, {16, 32768, 0, 0, 320, 240});
    RenderPassBeginDiag d;
    gl_renderer_pass_begin_diag(&d);
    EXPECT_EQ(d.wide, 1);
    EXPECT_EQ(d.source_path, 1) << "interpolation shows the wide surface";
    EXPECT_EQ(d.requested_w, 2 * g_gl.wide.wide_w);
    EXPECT_EQ(d.requested_h, 2 * 240);
    EXPECT_EQ(drawn, 1) << stats().last_failure.reason << " " << stats().last_failure.gl.reason;
    if (drawn) {
        EXPECT_FALSE(s_wide_in_pass == rows_before) << "the pass drew into the wide surface";
        EXPECT_TRUE(wide_rows(0, 240) == rows_before) << "the wide rows are back bit for bit";
        gl_renderer_sync_cpu();
        expect_same_machine(before, view(&m.cpu));
        const int slot = one_pass_generation();
        ASSERT_GE(slot, 0);
        PassGenerationSlots& slots = interp_pass_generations();
        EXPECT_EQ(slots.gen[slot].wide, 1);
        const std::vector<u8> image = texture_picture(slots.tex[slot][1], 2 * g_gl.wide.wide_w, 480);
        set_word("camera_z", 450);
        set_word("camera_x", static_cast<u32>(-250));
        m.call(m.sym("draw"));
        // The centre as the wide present shows it: the queued wide draws first, then VRAM's centre over them.
        gl_renderer_flush_cpu_uploads();
        hiw_flush_queue();
        wide_blit_center(g_gl.wide.wide_fbo[0], 0);
        EXPECT_EQ(byte_differences(image, wide_rows(0, 240).rgba), "")
            << "the pass image is the wide real frame from that camera";
    }
}

// With a present that shows only part of the display (here 224 of its 240 lines, 8 lines down), the
// images hold that part, as interpolation captures it; a pass rectangle that does not hold it is refused.
TEST_F(GlRenderPass, AnInBetweenPassCapturesThePresentedPartOfItsRectangle)
{
    show_display(m);
    Interpolating on(640, 448);
    ASSERT_TRUE(on.window);
    for (int f = 0; f < 2; f++) {
        m.call(m.sym("draw"));
        gl_renderer_present_vram(0, 8, 320, 224, 0, 0);
    }
    ASSERT_EQ(transaction_status(RP_KIND_PLAIN), RP_STATUS_READY);
    auto between = [](CPUState*, void* user, u32 alpha) -> int {
        auto* t = static_cast<GlRenderPass*>(user);
        t->set_word("camera_z", 600 - (300 * alpha >> 16));
        return t->run("draw");
    };
    transaction_open_plan();
    EXPECT_EQ(pass(between, RP_SELECT_PLAIN, {16, 32768, 0, 0, 320, 200}), 0);
    EXPECT_STREQ(stats().last_failure.gl.reason, "present_crop");
    transaction_open_plan();
    const int drawn = pass(between, RP_SELECT_PLAIN, {16, 32768, 0, 0, 320, 240});
    EXPECT_EQ(drawn, 1) << stats().last_failure.reason << " " << stats().last_failure.gl.reason;
    if (drawn) {
        const int slot = one_pass_generation();
        ASSERT_GE(slot, 0);
        PassGenerationSlots& slots = interp_pass_generations();
        const PassGeneration& g = slots.gen[slot];
        EXPECT_EQ(g.cap_y, 8);
        EXPECT_EQ(g.cap_h, 224);
        EXPECT_EQ(g.pass_h, 240);
        const std::vector<u8> image = texture_picture(slots.tex[slot][1], 640, 448);
        set_word("camera_z", 450);
        m.call(m.sym("draw"));
        EXPECT_EQ(byte_differences(image, hr_picture(0, 8, 320, 224)), "")
            << "the presented lines of the real frame from that camera";
    }
}

// The report's cost is the estimate the planning uses, in microseconds of the performance counter.
TEST(GlRenderPassDiag, TheCostIsThePlanningEstimateInMicroseconds)
{
    gl_pass_plan_reset();
    gl_renderer_set_perf_clock(test_ticks, 1200000, test_wait);
    RenderPassGlDiag d;
    gl_renderer_pass_diag(&d);
    EXPECT_EQ(d.cost_us, 0u) << "nothing measured yet";
    for (u64 ticks : {1200u, 3600u, 2400u}) {
        gl_pass_cost_mark_begin();
        gl_renderer_pass_note_cost(ticks);
    }
    gl_renderer_pass_diag(&d);
    EXPECT_EQ(d.cost_us, 2000u) << "the median of the first three: 2400 ticks of 1.2 MHz";
    EXPECT_EQ(d.cost_rewarms, 0u);
    gl_renderer_set_perf_clock(nullptr, 0, nullptr);
    gl_pass_plan_reset();
}

TEST(GlRenderPassGenerations, AGenerationHoldsAsManyImagesAsFitThreeIn256MiB)
{
    EXPECT_EQ(pass_gen_capacity(2560, 1920), 4) << "640 x 480 at scale 4: at most 3 in-between passes";
    EXPECT_EQ(pass_gen_capacity(640, 480), 17);
    EXPECT_EQ(pass_gen_capacity(0, 480), 17);
    EXPECT_EQ(pass_gen_capacity(4096, 4096), 1);
}

// The plan's cap follows the generation's room: at 4x a 640 x 480 capture leaves three in-between images,
// so a window with six presents and an unlimited budget gets three passes, spread over them.
TEST(GlRenderPassGenerations, APlanAtFourTimesTheScaleRunsAtMostThreePasses)
{
    const struct {
        u32 capacity;
        int w, h;
        u32 maximum;
    } caps[] = {
        {16, 2560, 1920, 3}, {2, 2560, 1920, 2},  {16, 640, 480, 16},
        {0, 640, 480, 0},    {16, 4096, 4096, 0}, {16, 8192, 4096, 0},
    };
    for (const auto& c : caps)
        EXPECT_EQ(gl_pass_plan_maximum(c.capacity, c.w, c.h), c.maximum) << c.capacity << " at " << c.w << " x " << c.h;

    const RenderPassPlanRequest plan = {10, 16, 0, 100, 0, -1, gl_pass_plan_maximum(16, 2560, 1920)};
    u32 phases[kRenderPassPlanMax] = {};
    u32 wanted = 0;
    const int n = render_pass_plan_phases(&plan, phases, &wanted);
    EXPECT_EQ(wanted, 6u);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(
        std::vector<u32>(phases, phases + n),
        (std::vector<u32>{render_pass_phase_q16(0.26), render_pass_phase_q16(0.58), render_pass_phase_q16(0.90)}));
}

TEST(GlRenderPassGenerations, PlainPassesFillAGenerationInPhaseOrder)
{
    GpuPorts gpu;
    gpu.boot();
    ASSERT_TRUE(gl_scene_start(1));
    ASSERT_NE(gl_test_present_window(320, 240), nullptr);
    show_test_display(gpu, false);
    framegen_register_console_hooks();
    gl_renderer_set_perf_clock(test_ticks, 1200000, test_wait);
    EXPECT_EQ(gl_renderer_pass_unavailable(), 1) << "interpolation is off";
    gl_renderer_set_interpolation(1, 120, 120, 60, 0);
    gl_renderer_set_interpolation_source(1);
    for (int f = 0; f < 2; f++) {
        gpu.gp0({0x02000000u, gp0_xy(0, 0), gp0_xy(320, 240)});
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    }
    ASSERT_EQ(gl_renderer_pass_unavailable(), 0);
    ASSERT_EQ(gl_renderer_pass_ready(), 1);

    // Two passes of one plan, the later phase first: the generation keeps its phases ascending.
    const u64 reused = gl_renderer_pass_backups_reused();
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0), 1);
    RenderPassBeginDiag d;
    EXPECT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0), 0) << "a pass is running";
    gl_renderer_pass_begin_diag(&d);
    EXPECT_STREQ(d.reason, "gl_active");
    gpu.gp0({0x020000F8u, gp0_xy(0, 0), gp0_xy(320, 240)});  // red
    gl_renderer_pass_end(49152, 1);                          // into the generation it opened, not the refused begin's
    EXPECT_EQ(gl_renderer_pass_begin(0, 0, 160, 240, 0, 1, 0), 0) << "narrower than the present";
    gl_renderer_pass_begin_diag(&d);
    EXPECT_STREQ(d.reason, "present_crop");
    EXPECT_EQ(gl_renderer_pass_begin(0, 0, 320, 241, 0, 1, 0), 0) << "another rectangle";
    gl_renderer_pass_begin_diag(&d);
    EXPECT_STREQ(d.reason, "generation_state");
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 0, 1, 1), 1);
    EXPECT_EQ(gl_renderer_pass_backups_reused(), reused + 1) << "nothing ran since the last restore";
    gpu.gp0({0x02F80000u, gp0_xy(0, 0), gp0_xy(320, 240)});  // blue
    gl_renderer_pass_end(16384, 1);
    EXPECT_EQ(gl_peek_region(0, 0, 1, 1)[0], 0) << "VRAM is back to the real frame";

    PassGenerationSlots& slots = interp_pass_generations();
    int slot = -1;
    for (int i = 0; i < 3; i++)
        if (slots.gen[i].valid)
            slot = i;
    ASSERT_GE(slot, 0);
    const PassGeneration& g = slots.gen[slot];
    ASSERT_EQ(g.count, 3);
    EXPECT_EQ(g.phase[0], 0u);
    EXPECT_EQ(g.phase[1], 16384u);
    EXPECT_EQ(g.phase[2], 49152u);
    u64 bytes = 0;
    EXPECT_EQ(gl_renderer_pass_image_textures(&bytes), 3);
    EXPECT_EQ(bytes, 3u * 320 * 240 * 4);

    // The pass images hold what each pass drew.
    const int colours[3][3] = {{0, 0, 0}, {0, 0, 248}, {248, 0, 0}};
    for (int i = 0; i < 3; i++) {
        GLuint fbo = 0;
        p_glGenFramebuffers(1, &fbo);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, slots.tex[slot][i], 0);
        u8 px[4] = {};
        glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        p_glDeleteFramebuffers(1, &fbo);
        EXPECT_EQ(px[0], colours[i][0]) << "image " << i;
        EXPECT_EQ(px[2], colours[i][2]) << "image " << i;
    }
    gl_renderer_set_interpolation(0, 60, 0, 0, 0);
    gl_renderer_set_interpolation_source(0);
    gl_renderer_set_perf_clock(nullptr, 0, nullptr);
    gl_test_present_window_done();
    gl_test_stop();
    gpu_scene_reset();
}

}  // namespace KV_TEST_FILE
