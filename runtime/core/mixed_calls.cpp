#include "core/mixed_calls.h"

#include <cstdlib>

#include "core/dirty_ram.h"
#include "core/env.h"
#include "core/game_text.h"
#include "core/dispatcher.h"
#include "platform/fiber.h"

int g_mixed_depth = 0;
int g_nl_exit_code = 0;

namespace {

constexpr u32 kSiteWatch = 0x8001A954;

int s_mixed_owner = -1;      // the host-stack guard switch, PSX_MIXED_OWNER
int s_mixed_stack_kb = -1;   // its watermark in KiB, PSX_MIXED_STACK_KB

bool mixed_owner_enabled()
{
    if (s_mixed_owner < 0)
        s_mixed_owner = psx_env_begins_with("PSX_MIXED_OWNER", '0') ? 0 : 1;
    return s_mixed_owner != 0;
}

int mixed_stack_watermark_kb()
{
    if (s_mixed_stack_kb < 0) {
        const char* v = psx_env_value("PSX_MIXED_STACK_KB");
        long kb = (v && *v) ? std::strtol(v, nullptr, 10) : 700;
        s_mixed_stack_kb = kb < 65 ? 64 : (kb > 1 << 20 ? 1 << 20 : static_cast<int>(kb));
    }
    return s_mixed_stack_kb;
}

}  // namespace

int interp_enter_compiled(CPUState* ctx, u32 target)
{
    if (target == kSiteWatch)
        dirty_ram_site_hit(&g_site_interp);
    if (!psx_game_text_native_ok(target))
        return 0;
    if (mixed_owner_enabled() &&
        platform_stack_bytes_in_use() > static_cast<size_t>(mixed_stack_watermark_kb()) * 1024) {
        // Nesting deeper would risk the host stack: the outermost dispatcher goes on at the target.
        ctx->next_pc = target;
        g_psx_call_bail = 1;
        return 1;
    }
    g_mixed_depth++;
    const u32 saved_phase = g_exec_phase;
    g_exec_phase = 3;
    int ran = psx_dispatch_game_compiled(ctx, target);
    g_exec_phase = saved_phase;
    g_mixed_depth--;
    return ran;
}

// Until native callees are tried, every callee is interpreted: the call goes on at its target.
int interp_call_policy(CPUState* ctx, u32, u32 target, u32, int, u32*)
{
    ctx->next_pc = target;
    return 1;
}
