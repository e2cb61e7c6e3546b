// BIOS high-level emulation: six of the kernel's event services run as host code on the kernel's own
// event table, and the boot shell's entry can be skipped once so the BIOS goes straight on to the game.
// By default both are off and the compiled BIOS serves everything.
#pragma once

#include "psx_types.h"

struct CPUState;

// The dispatcher consults it with the physical target before anything else; non-zero when it did the
// call (the dispatcher goes on at ra). Null while it cannot act: both shortcuts off, or only the boot skip
// on with the shell skipped already, and no reader of its record (psx_bios_hle_record_arm).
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
// Each shortcut goes on only when the active image has its anchor; the shell may be skipped once again.
void psx_bios_hle_configure(int kernel_calls_on, int boot_skip_on);
int bios_hle_dispatch(CPUState* cpu, u32 phys);
int psx_bios_hle_enabled();
int psx_bios_hle_boot_skip_enabled();
// Whether this boot's shell was skipped already (the skip happens once a boot). A save state keeps it:
// a state from before the skip, loaded after it, must still skip the shell when it gets there.
int psx_bios_hle_shell_skipped();
void psx_bios_hle_set_shell_skipped(int skipped);
// Boot skip is on and the game has not started: the front end paces the boot faster.
int psx_bios_hle_boot_turbo_active();
const char* psx_bios_hle_backend_name();

// One call the hook saw, as the debug command "hle_dump" prints it.
struct PsxHleRecord {
    u64 seq;
    u64 cycle;
    u64 cycle_last;
    u32 vec;
    u32 fn;
    u32 a[4];
    u32 ra;
    u32 v0;
    u32 repeat;
    u32 tcb;
    u8 route;  // 0 passed to the compiled BIOS, 1 emulated, 2 shell skipped
    u8 exc;    // inside an exception handler
};
// The hook records its calls only while armed (on = 1): the debug server arms it when it listens, so that
// its "hle_dump" finds every call since; without a reader the calls go unrecorded and cost nothing.
void psx_bios_hle_record_arm(int on);
u64 psx_hle_ring_seq();
// The record with that sequence number while it is still in the ring, else null.
const PsxHleRecord* psx_hle_ring_entry(u64 seq);
