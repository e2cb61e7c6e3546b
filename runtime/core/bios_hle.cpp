#include "core/bios_hle.h"

#include "core/bios_registry.h"

// Stand-in until high-level emulation lands: the plan is worked out, but both tiers stay off and no
// routine is replaced.
int (*g_psx_bios_hle_hook)(CPUState*, u32) = nullptr;

void psx_bios_hle_plan(PsxBiosHlePlan* plan, const PsxBiosHleInputs* in)
{
    if (!plan)
        return;
    *plan = {};
    if (!in)
        return;
    if (in->kernel_hle_wanted) {
        if (in->has_kernel_call_anchor)
            plan->kernel_calls_hle = 1;
        else
            plan->kernel_tier_unavailable = 1;
    }
    bool skip_wanted = ((in->kernel_hle_wanted && !in->keep_intro) || in->fast_boot) && in->game_present;
    if (skip_wanted) {
        if (in->has_shell_entry)
            plan->boot_skip = 1;
        else
            plan->boot_skip_unavailable = 1;
    }
}

void psx_bios_hle_configure(int, int) { g_psx_bios_hle_hook = nullptr; }

const char* psx_bios_hle_backend_name()
{
    return psx_bios_active && psx_bios_image.image_id ? psx_bios_image.image_id : "none";
}

int psx_bios_hle_boot_skip_enabled() { return 0; }
