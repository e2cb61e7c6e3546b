// The guest thread scheduler: the emulation thread's top-level loop, the non-local escape point through
// which deeper code abandons guest execution, the guest kernel's threads (TCBs in guest RAM), and SYSCALL.
//
// Escapes are longjmp()s to the scheduler's jump buffer: every host frame between the raiser and the
// scheduler is abandoned, so those frames must hold nothing that needs destroying (no RAII objects, no
// locks), and an escape never crosses a fiber.
#pragma once

#include "psx_cpu.h"
#include "psx_syscall.h"

enum : u32 {
    SCHED_ESCAPE_NONE = 0,
    SCHED_ESCAPE_THREAD_SWITCH = 1,
    SCHED_ESCAPE_RESUME_AT = 2,
    SCHED_ESCAPE_GUEST_RETURNED = 3,
    SCHED_ESCAPE_LOBBY = 4,
    SCHED_ESCAPE_FATAL = 5,
};

struct PsxSchedEscape {
    u32 code;
    u32 resume_pc;  // code 2 only
};
extern PsxSchedEscape g_sched_escape;
extern u8 g_in_scheduler_run;
extern u32 g_sched_return_tcb;

// Runs the guest until it has finished (nothing pending) or a return to the lobby was requested.
void psx_scheduler_run(CPUState* cpu);
// Writes the escape record and jumps to the scheduler. Cycles charged but not committed are added to the
// counter first, so no guest time is lost. Only legal while psx_scheduler_run is active.
[[noreturn]] void psx_scheduler_escape(u32 code, u32 resume_pc);
// Restarts the loop at a PC (save-state and rewind loads); does not return.
[[noreturn]] void psx_scheduler_resume_at(u32 pc);

void psx_request_return_to_lobby();
int psx_return_to_lobby_requested();
void psx_clear_return_to_lobby();
int psx_scheduler_top_level_resume_active();
void psx_scheduler_top_level_resume_clear();
void psx_hle_scheduler_set_default(int on);
int psx_hle_scheduler_enabled();

// Guest TCBs: the current TCB lives behind the process control block at guest word 0x108.
int psx_tcb_valid(CPUState* cpu, u32 tcb);
u32 psx_tcb_state(CPUState* cpu, u32 tcb);
u32 psx_sched_current_tcb(CPUState* cpu);
void psx_sched_set_current_tcb(CPUState* cpu, u32 tcb);
void psx_sched_save_context(CPUState* cpu, u32 tcb, u32 resume_pc);
void psx_save_context_to_tcb(CPUState* cpu, u32 tcb, u32 resume_pc);
u32 psx_restore_context_from_tcb(CPUState* cpu, u32 tcb);
u32 traps_parity_rw(CPUState* cpu, u32 address);

struct PsxThreadCtxRecord {
    u32 seq, frame;
    u8 kind;  // 0 save, 1 restore
    u32 tcb, resume_pc, sp, ra, sr, epc;
};
extern PsxThreadCtxRecord g_thread_ctx_ring[256];
extern u64 g_thread_ctx_ring_seq;
