// The mod entries of in-between passes: a plan of the phases to draw for the presents of the next
// source interval, the switch that turns interpolation over to render-pass in-betweens at a mod option's
// rate, and one planned frame of passes. The arithmetic of the plan is render_pass_plan.h's; the GL
// side fills it with the present schedule and the measured costs.
#include <cstring>

#include "framegen/transaction.h"
#include "gpu/renderer_passes.h"
#include "psx_mod_render.h"

namespace {

constexpr u32 kMaxIntervals = 8, kMaxOffset = 8, kFramePhases = 16;
constexpr u32 kBlendAdaptive = 1, kBlendHold = 2, kSourceFlips = 1;

// Whether the last planned frame found passes refused or disabled; -1 before the first.
int s_frame_refused = -1;

int host_call(int (*call)(u32), u32 value) { return call ? call(value) : 0; }

// The rate a mod option names: "display" (0, the display's own), else a whole decimal number; anything
// else, or no option, is 0.
u32 option_rate(const char* package, const char* feature, const char* option)
{
    char text[17] = {};
    const auto read = render_pass_host_queries().option_value;
    if (!read || !read(package, feature, option, text, sizeof text) || std::strcmp(text, "display") == 0)
        return 0;
    u64 rate = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return 0;
        rate = rate * 10 + static_cast<u64>(*c - '0');
        if (rate > 0xFFFFFFFFu)
            rate = 0xFFFFFFFFu;  // stays out of range for the rate call, which refuses it
    }
    return static_cast<u32>(rate);
}

}  // namespace

u32 psx_mod_render_pass_plan(u32 intervals, u32 offset, u32* phases, u32 capacity)
{
    transaction_clear_open_plan();
    if (offset > kMaxOffset || intervals == 0 || intervals > kMaxIntervals || !phases || capacity == 0 ||
        transaction_status(RP_KIND_PLAIN) != RP_STATUS_READY)
        return 0;
    u32 wanted = 0;
    const u32 count = g_renderer_passes->pass_plan(intervals, offset, phases, capacity, &wanted);
    transaction_note_plan(wanted, count, intervals);
    return count;
}

int psx_mod_activate_render_pass_rate(const char* package, const char* feature, const char* option, int flip_shown)
{
    const u32 rate = option_rate(package, feature, option);
    s_frame_refused = -1;
    const RenderPassHostQueries& host = render_pass_host_queries();
    if (!host_call(host.set_interpolation_source, kSourceFlips) || !psx_mod_set_render_pass_flip(flip_shown) ||
        !host_call(host.set_interpolation_blend, kBlendHold))
        return 0;
    return host_call(host.set_interpolation_rate, rate);
}

int psx_mod_render_pass_frame(CPUState* cpu, const PSXRenderPassFrameRequest* request, PsxRenderPassCallback callback,
                              void* user)
{
    // While passes are refused or off, interpolation blends on its own instead of holding frames that no
    // pass will follow.
    const RenderPassStatus status = transaction_status(RP_KIND_PLAIN);
    const int refused = status == RP_STATUS_GL_REFUSED || status == RP_STATUS_DISABLED;
    if (refused != s_frame_refused) {
        s_frame_refused = refused;
        host_call(render_pass_host_queries().set_interpolation_blend, refused ? kBlendAdaptive : kBlendHold);
    }
    if (!request || !cpu || !callback || request->struct_size < sizeof(PSXRenderPassFrameRequest) ||
        request->intervals == 0 || request->w == 0 || request->h == 0)
        return 0;
    u32 phases[kFramePhases];
    const u32 count = psx_mod_render_pass_plan(request->intervals, request->offset, phases, kFramePhases);
    int drawn = 0;
    for (u32 i = 0; i < count; ++i) {
        const PSXRenderPassRequest pass = {
            sizeof(PSXRenderPassRequest), phases[i], request->x, request->y, request->w, request->h};
        drawn += psx_mod_render_pass(cpu, &pass, callback, user);
    }
    return drawn;
}
