// The entries through which a mod drives render passes: their status, one plain pass, local views, the
// camera of the pass in flight and its own stages in the frame trace. Every entry checks what it is
// handed and refuses a malformed record without changing anything.
#include <cmath>
#include <cstring>

#include "core/service_framegen.h"
#include "devices/gte_extensions.h"
#include "framegen/frame_trace.h"
#include "framegen/mod_render_pass.h"
#include "framegen/transaction.h"
#include "gpu/renderer_passes.h"
#include "psx_mod_render.h"
#include "widescreen/ws_config.h"

// psx_mod_render_view copies one struct over the other byte for byte, so a difference in size must
// stop the build.
static_assert(sizeof(PSXRenderPose) == sizeof(GteRenderPose), "the mods' pose is the GTE's");

namespace {

constexpr u32 kVramWidth = 1024, kVramHeight = 512;

// The sub-stage timers of the eye being traced: `open` marks the running ones and `start` holds
// their starting ticks. With traced_eye at -1, begin and end do nothing.
struct TraceStages {
    int traced_eye = -1;
    u8 open[kFrameTraceStages];
    u64 start[kFrameTraceStages];
} s_stages;

bool in_range(i32 v, i32 lo, i32 hi) { return v >= lo && v <= hi; }
bool finite_within(double v, double limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

// Checks the ranges of a pose before it reaches the GTE. The floating-point transform is examined
// only when float_transform is set, so its fields may hold anything otherwise.
bool pose_valid(const PSXRenderPose& p)
{
    // Rotation elements are fixed point with 4096 as 1.0, so the range is -1.0 to 1.0.
    for (const auto& row : p.rotation)
        for (i32 v : row)
            if (!in_range(v, -4096, 4096))
                return false;
    for (i32 v : p.view_offset)
        if (!in_range(v, -65536, 65536))
            return false;
    if (p.projective > 1 || p.reference_h > 0xFFFF || p.float_transform > 1)
        return false;
    if (p.projective && (p.proj_scale[0] <= 0 || p.proj_scale[1] <= 0))
        return false;
    if (!p.float_transform)
        return true;
    // The small excess over 1 leaves room for rounding in a computed rotation. finite_within also
    // refuses NaN and infinity.
    for (const auto& row : p.rotation_f)
        for (double v : row)
            if (!finite_within(v, 1.001))
                return false;
    for (double v : p.translation_f)
        if (!finite_within(v, 65536))
            return false;
    return true;
}

}  // namespace

int psx_mod_render_pass_status() { return transaction_status(RP_KIND_PLAIN); }
int psx_mod_render_local_view_status() { return transaction_status(RP_KIND_LOCAL_VIEW); }

int psx_mod_set_render_pass_flip(int on)
{
    // Other values are refused instead of being read as true, and leave the setting as it was.
    if (on != 0 && on != 1)
        return 0;
    g_renderer_passes->pass_set_flip_shown(on == 1);
    return 1;
}

int psx_mod_render_pass(CPUState* cpu, const PSXRenderPassRequest* request, PsxRenderPassCallback callback, void* user)
{
    return render_transaction(cpu, request, callback, user, RP_SELECT_PLAIN);
}

int psx_mod_render_local_view(CPUState* cpu, const PSXRenderPassRequest* request, PsxRenderPassCallback callback,
                              void* user)
{
    // Noted before the checks, so that a refused request counts as an attempt too.
    transaction_note_local_attempt();
    // The rectangle must lie inside VRAM, and the sums are made in 32 bits so that they cannot
    // wrap: x = 1000 with w = 24 reaches 1024 and passes, w = 25 is refused.
    if (!request || request->struct_size < sizeof(PSXRenderPassRequest) || u32{request->x} + request->w > kVramWidth ||
        u32{request->y} + request->h > kVramHeight) {
        transaction_refuse_outside("arguments", RP_KIND_LOCAL_VIEW);
        return 0;
    }
    // The change is made on a copy, since the caller's request is const; a local view always goes
    // on with an alpha of 0.
    PSXRenderPassRequest view = *request;
    view.alpha_q16 = 0;
    return render_transaction(cpu, &view, callback, user, RP_SELECT_LOCAL_VIEW);
}

int psx_mod_local_view_scope() { return ws_local_view_scope ? 1 : 0; }

int psx_mod_render_view_offset(i32 x, i32 y, i32 z)
{
    if (!g_psx_render_pass_active)
        return 0;
    gte_render_view_set(x, y, z);
    return 1;
}

int psx_mod_render_view(const PSXRenderPose* pose)
{
    if (!g_psx_render_pass_active || !pose || pose->struct_size < sizeof(PSXRenderPose) || !pose_valid(*pose))
        return 0;
    GteRenderPose gte;
    std::memcpy(&gte, pose, sizeof gte);
    // The caller's struct_size may be larger than the struct known here, so the size is set to
    // what was copied.
    gte.size = sizeof gte;
    gte_render_pose_set(&gte);
    return 1;
}

void psx_mod_frame_trace_note(const char* text)
{
    if (!text)
        return;
    psx_frame_trace_note(text);
    psx_frame_trace_flag(FRAME_TRACE_SCENE);
}

void render_pass_trace_stages_reset(int traced_eye)
{
    // The fresh value clears every `open` flag, so an end without a new begin adds nothing to the
    // next eye.
    s_stages = TraceStages{};
    s_stages.traced_eye = traced_eye == 0 || traced_eye == 1 ? traced_eye : -1;
}

// Asked each time: a test, or a session, may hand the counter another clock.
double trace_ticks_to_us(u64 ticks)
{
    const u64 f = g_renderer_passes->perf_frequency();
    // A frequency of 0 takes the ticks as microseconds already. At 10 MHz, 25,000 ticks give
    // 2,500.
    return static_cast<double>(ticks) * (f ? 1e6 / static_cast<double>(f) : 1.0);
}

void psx_mod_frame_trace_stage_begin(u32 stage)
{
    if (stage >= static_cast<u32>(kFrameTraceStages) || s_stages.traced_eye < 0)
        return;
    // A second begin without an end restarts the timer, and the time before it is not counted.
    s_stages.open[stage] = 1;
    s_stages.start[stage] = g_renderer_passes->perf_ticks();
}

void psx_mod_frame_trace_stage_end(u32 stage)
{
    if (stage >= static_cast<u32>(kFrameTraceStages) || s_stages.traced_eye < 0 || !s_stages.open[stage])
        return;
    const u64 now = g_renderer_passes->perf_ticks();
    // A counter that went backwards counts as 0 instead of wrapping to a huge time.
    const u64 ticks = now > s_stages.start[stage] ? now - s_stages.start[stage] : 0;
    psx_frame_trace_add(static_cast<int>(stage), static_cast<u32>(trace_ticks_to_us(ticks)));
    // Closed after adding, so that a repeated end does not count the same span twice.
    s_stages.open[stage] = 0;
}
