// BIOS high-level emulation: kernel calls and the boot shell replaced by host code.
#pragma once

#include "psx_types.h"

struct CPUState;

// Optional hook the dispatcher consults with the physical address; non-zero when it emulated the routine.
extern int (*g_psx_bios_hle_hook)(CPUState* cpu, u32 phys);

// What the session asks for and what the active image allows; each flag 0 or 1.
struct PsxBiosHleInputs {
    int kernel_hle_wanted;
    int keep_intro;
    int fast_boot;
    int has_kernel_call_anchor;  // the image's DeliverEvent return address is known
    int has_shell_entry;         // the image's boot shell entry is known
    int game_present;            // a game is configured (entry PC non-zero)
};
struct PsxBiosHlePlan {
    int kernel_calls_hle;
    int boot_skip;
    int kernel_tier_unavailable;
    int boot_skip_unavailable;
};
// Kernel calls go high-level when wanted and the anchor exists; the boot shell is skipped when a game
// is configured, (HLE is wanted without keeping the intro, or fast boot is on) and the shell entry exists.
void psx_bios_hle_plan(PsxBiosHlePlan* plan, const PsxBiosHleInputs* inputs);
void psx_bios_hle_configure(int kernel_calls_on, int boot_skip_on);
const char* psx_bios_hle_backend_name();
int psx_bios_hle_boot_skip_enabled();
