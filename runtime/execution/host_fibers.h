// The host-fiber strategy of the guest thread switch (PSX_HLE_SCHEDULER=0): every guest thread switched to
// gets a host fiber of its own on the emulation thread. The switch saves the current thread into its TCB,
// restores the target's and switches fibers; when a thread's code returns, its fiber hands control back
// to the fiber that switched to it.
#pragma once

#include "psx_cpu.h"

struct PlatformFiber;

struct PsxHostThread {
    u32 tcb;
    PlatformFiber* fiber;
    PlatformFiber* return_fiber;  // resumed when this thread's code returns
    u32 return_tcb;
    CPUState* cpu;
    u32 in_use;
    u32 owns_fiber;  // the runtime made the fiber and may delete it (not the emulation thread's own)
    u32 stale;       // the code ended or the thread was left closed: the fiber is rebuilt at the next switch
};

// The in-use record of a TCB, or null; a new record (the 33rd halts with "BIOS thread fiber table full").
PsxHostThread* psx_find_host_thread(u32 tcb);
PsxHostThread* psx_alloc_host_thread();
// PSX_FIBER_STACK_KB (unset or empty: 1024; below 257: 256), in bytes; read once.
size_t psx_fiber_stack_bytes();

// The switch from `cur` to `target` (both valid and different; the shadow bail already asked). Returns
// as the thread switch returns; `restore_current` is the scheduler's fallback for a target that is not
// open.
int psx_fiber_thread_switch(CPUState* cpu, u32 cur, u32 target, int (*restore_current)(CPUState* cpu));
