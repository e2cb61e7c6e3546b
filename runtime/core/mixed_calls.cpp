#include "core/mixed_calls.h"

// Until native callees are tried, every callee is interpreted: the call goes on at its target.
int interp_call_policy(CPUState* ctx, u32, u32 target, u32, int, u32*)
{
    ctx->next_pc = target;
    return 1;
}
