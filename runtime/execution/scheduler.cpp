/*
 * Runs the guest's threads and handles its system calls. psx_scheduler_run is the loop at the
 * bottom of the host stack: it picks a resume PC, calls psx_dispatch, and is re-entered by longjmp
 * when deeper code calls psx_scheduler_escape. The reason for an escape travels in g_sched_escape,
 * not in the longjmp value. Thread contexts live in guest memory, in TCBs that
 * psx_save_context_to_tcb and psx_restore_context_from_tcb write and read, so a switch amounts to
 * saving one TCB, naming another as current and escaping to the loop.
 */
#include "execution/scheduler.h"

#include <csetjmp>
#include <cstdio>

#include "core/env.h"
#include "core/frame_count.h"
#include "core/netplay_queries.h"
#include "core/service_debug.h"
#include "core/service_mods.h"
#include "core/service_overlays.h"
#include "devices/dma_gpu_linked_list.h"
#include "devices/interrupts.h"
#include "execution/data_shards.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/host_fibers.h"
#include "execution/interrupt_check.h"
#include "execution/interrupt_diag.h"
#include "execution/lockstep.h"
#include "execution/traps.h"
#include "psx_cycles.h"

PsxSchedEscape g_sched_escape = {};
u8 g_in_scheduler_run = 0;
u32 g_sched_return_tcb = 0;
PsxThreadCtxRecord g_thread_ctx_ring[256];
u64 g_thread_ctx_ring_seq = 0;

// Usable only while psx_scheduler_run is on the stack, which g_in_scheduler_run tells.
static std::jmp_buf g_scheduler_jmpbuf;
// Set by psx_scheduler_resume_at and used up by the loop's next RESUME_AT pass.
static u8 g_sched_restore_edge_check = 0;
static u8 g_sched_top_level_resume = 0;
static u8 g_return_to_lobby_req = 0;
static int s_hle_sched_default = 1;
// -1 until the setting is first asked for; the answer then stays for the whole run.
static int s_hle_sched_cached = -1;

namespace {

// An address that must never be stored as a thread's resume PC; saving or restoring it ends in
// trap_crash.
constexpr u32 kSentinel = 0x80000048;
constexpr u32 kTcbSize = 192;
constexpr u32 kTcbOpen = 0x4000, kTcbClosed = 0x1000;
enum { kK0 = 26, kSp = 29, kRa = 31, kA0 = 4, kA1 = 5, kV0 = 2 };
enum : u32 { kTcbRegs = 0x0C, kTcbPc = 0x88, kTcbHi = 0x8C, kTcbLo = 0x90, kTcbSr = 0x94, kTcbCause = 0x98 };

// Enters an exception level in SR: the low two mode pairs move up and interrupts go off, so 0x401
// becomes 0x404.
inline u32 pushed(u32 sr) { return (sr & ~0x3Fu) | ((sr & 0x0F) << 2); }
// Undoes pushed: 0x404 becomes 0x401. Bits 4 and 5 come back as 0, since pushed had already
// dropped the oldest pair.
inline u32 popped(u32 v) { return (v & ~0x3Fu) | ((v >> 2) & 0x0F); }
// r0 has no slot, so `r` runs from 1 to 31: r1 lies at 0x0C and r31 at 0x84, just below the PC at
// 0x88.
inline u32 reg_slot(u32 tcb, int r) { return tcb + kTcbRegs + 4 * static_cast<u32>(r - 1); }

void ring_note(CPUState* cpu, u8 kind, u32 tcb, u32 pc, u32 sr)
{
    // The sequence number keeps counting while its low 8 bits choose the slot, so the ring holds
    // the newest 256 records.
    PsxThreadCtxRecord& r = g_thread_ctx_ring[g_thread_ctx_ring_seq & 0xFF];
    r = {static_cast<u32>(g_thread_ctx_ring_seq),
         static_cast<u32>(s_frame_count),
         kind,
         tcb,
         pc,
         cpu->gpr[kSp],
         cpu->gpr[kRa],
         sr,
         cpu->cop0[PSX_COP0_EPC]};
    g_thread_ctx_ring_seq++;
}

[[noreturn]] void sentinel_in_tcb(u32 tcb, const char* where)
{
    char msg[160];
    std::snprintf(msg, sizeof msg, "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)", kSentinel,
                  tcb, where);
    trap_crash(msg);
}

// Loads r1..r31 (r26 included), hi, lo and SR from the current TCB and resumes it; the fallback of a
// thread switch that cannot happen.
int restore_current(CPUState* cpu)
{
    u32 pcb = cpu->read32(0x108);
    u32 cur = pcb ? cpu->read32(pcb) : 0;
    // Without a current TCB there is nothing to load, so this does what a return from exception
    // does: it pops SR, here keeping bits 4 and 5, and goes on at EPC.
    if (!pcb || !cur) {
        u32& sr = cpu->cop0[PSX_COP0_SR];
        sr = (sr & ~0x0Fu) | ((sr >> 2) & 0x0F);
        cpu->next_pc = cpu->cop0[PSX_COP0_EPC];
        return 1;
    }
    for (int r = 1; r < 32; r++)
        cpu->gpr[r] = cpu->read32(reg_slot(cur, r));
    cpu->hi = cpu->read32(cur + kTcbHi);
    cpu->lo = cpu->read32(cur + kTcbLo);
    cpu->cop0[PSX_COP0_SR] = popped(cpu->read32(cur + kTcbSr));
    cpu->next_pc = cpu->read32(cur + kTcbPc);
    // Inside an exception the handler's host frames have to be left as well, so control goes out
    // through the exception's own longjmp rather than by returning.
    if (psx_get_in_exception()) {
        psx_exception_set_escape_reason(2);
        psx_exception_clear_rfe_pending();
        psx_exception_longjmp();
    }
    return 1;
}

// Returns 0 when the caller simply goes on and 1 when the guest continues at next_pc or a bail is
// under way. A real switch in the high-level mode does not return at all, but leaves through
// psx_scheduler_escape.
int switch_thread(CPUState* cpu, u32 target)
{
    u32 cur = psx_sched_current_tcb(cpu);
    bool in_exc = psx_get_in_exception() != 0;
    core_service_thread_event(in_exc ? 24 : 20, cpu, cur, target, cpu->next_pc);
    if (in_exc)
        return restore_current(cpu);
    cur = psx_sched_current_tcb(cpu);
    const bool fibers = !psx_hle_scheduler_enabled();
    if (fibers)
        ds_note_thread_switch();  // a memoised function cannot reproduce a switch
    core_service_thread_event(3, cpu, cur, target, 0);
    if (!psx_tcb_valid(cpu, cur) || !psx_tcb_valid(cpu, target)) {
        core_service_thread_event(4, cpu, cur, target, 0);
        return restore_current(cpu);
    }
    if (cur == target) {
        core_service_thread_event(5, cpu, target, target, cpu->gpr[kRa]);
        // Switching to oneself saves and loads nothing; next_pc 0 with a result of 0 means going
        // on after the call.
        cpu->next_pc = 0;
        return 0;
    }
    if (fibers) {
        if (core_service_overlay_thread_switch_bail())
            return 1;
        return psx_fiber_thread_switch(cpu, cur, target, restore_current);
    }
    if (psx_tcb_state(cpu, target) != kTcbOpen) {
        core_service_thread_event(7, cpu, cur, target, 0);
        return restore_current(cpu);
    }
    // Asked before anything is saved, so a bail leaves both TCBs and the current-thread word as
    // they were.
    if (core_service_overlay_thread_switch_bail())
        return 1;
    u32 cur_state = psx_tcb_state(cpu, cur);
    // The resume PC is ra, so the thread later wakes as if the function that made the system call
    // had just returned. A thread in another state is not saved.
    if (cur_state == kTcbOpen || cur_state == kTcbClosed)
        psx_save_context_to_tcb(cpu, cur, cpu->gpr[kRa]);
    psx_sched_set_current_tcb(cpu, target);
    // Remembered so that, if the target's code returns to the loop, the thread that was left can
    // be taken up again.
    g_sched_return_tcb = cur;
    core_service_thread_event(8, cpu, cur, target, 0);
    psx_scheduler_escape(SCHED_ESCAPE_THREAD_SWITCH, 0);
}

// State that abandoned frames owned.
void reset_after_escape()
{
    psx_snapshot_host_call_reset();
    core_service_mod_entry_context_restore(nullptr);
    core_service_overlay_scheduler_escape_fixup();
    g_psx_dispatch_depth = 0;
    g_psx_call_bail = 0;
    g_psx_direct_now.runner = {};
    g_psx_direct_depth = 0;
    g_psx_direct_next_pc = 1;
    psx_in_device_service = 0;
    dma_gpu_ll_hold_abandoned();
    g_call_unit_depth = 0;
    if (g_psx_cyc_local_acc) {
        *g_psx_cyc_local_acc = 0;
        g_psx_cyc_local_acc = nullptr;
    }
    psx_cyc_charge_special_refresh();
    g_psx_cyc_bb_defer = 0;
    // Zeroed without being added to the clock, because psx_scheduler_escape has already committed
    // the batch.
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    ls_abandon();
}

}  // namespace

void psx_scheduler_escape(u32 code, u32 resume_pc)
{
    // Charged cycles would be lost with the frames that batched them: commit them without servicing
    // the devices here (the next commit does that).
    if (g_psx_cyc_local_acc) {
        psx_cycle_count += *g_psx_cyc_local_acc;
        *g_psx_cyc_local_acc = 0;
    }
    psx_cycle_count += g_psx_cyc_batch;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_sched_escape = {code, resume_pc};
    // Outside the loop the jump buffer would name a frame that is gone, so this stops instead of
    // jumping.
    if (!g_in_scheduler_run)
        trap_crash("scheduler: escape outside the scheduler");
    std::longjmp(g_scheduler_jmpbuf, 1);
}

void psx_scheduler_run(CPUState* cpu)
{
    g_in_scheduler_run = 1;
    g_sched_escape = {SCHED_ESCAPE_NONE, 0};
    for (;;) {
        // Set again on each pass. Only an escape takes the reset branch; a `continue` further down
        // arrives with 0 and skips it, as no frames were abandoned.
        if (setjmp(g_scheduler_jmpbuf) != 0)
            reset_after_escape();
        u32 code = g_sched_escape.code;
        u32 pc;
        if (code == SCHED_ESCAPE_GUEST_RETURNED || code == SCHED_ESCAPE_LOBBY) {
            g_in_scheduler_run = 0;
            return;
        }
        if (code == SCHED_ESCAPE_FATAL) {
            g_in_scheduler_run = 0;
            trap_crash("scheduler: structured FATAL escape");
        }
        // Resumes with the registers as they stand in the CPU context, without loading a TCB. A
        // RESUME_AT whose PC is 0 falls through to the thread path below.
        if (code == SCHED_ESCAPE_RESUME_AT && g_sched_escape.resume_pc) {
            pc = g_sched_escape.resume_pc;
            cpu->next_pc = pc;
            g_sched_escape = {SCHED_ESCAPE_NONE, 0};
            dirty_ram_note_resume(pc, DIRTY_RAM_RESUME_GOES_ON);
            psx_irq_arm_compiled_resume_pc(pc);
            if (g_sched_restore_edge_check) {
                g_sched_restore_edge_check = 0;
                psx_check_interrupts_dispatch_entry(cpu, pc);
            }
        } else {
            // Also the first pass, with code NONE: the current TCB is loaded if it is valid,
            // otherwise next_pc is trusted, as when the TCB table's base or size still reads 0.
            u32 cur = psx_sched_current_tcb(cpu);
            if (psx_tcb_valid(cpu, cur)) {
                pc = psx_restore_context_from_tcb(cpu, cur);
                if (pc == 0 || pc == kSentinel) {
                    char msg[128];
                    std::snprintf(msg, sizeof msg, "scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", cur,
                                  pc);
                    trap_crash(msg);
                }
                dirty_ram_note_resume(pc, DIRTY_RAM_RESUME_MOVED);
            } else {
                pc = cpu->next_pc;
            }
            cpu->next_pc = pc;
            // Cleared before the dispatch, so that a later pass sees only what was requested
            // during it.
            g_sched_escape = {SCHED_ESCAPE_NONE, 0};
        }

        psx_dispatch(cpu, pc);

        // Reached only when the dispatch returned normally. If thread A had switched to B and B's
        // code returns, A becomes current and the next pass loads it. The word is cleared first,
        // so one switch is undone at most once.
        u32 ret_tcb = g_sched_return_tcb;
        if (psx_tcb_valid(cpu, ret_tcb) && ret_tcb != psx_sched_current_tcb(cpu)) {
            g_sched_return_tcb = 0;
            psx_sched_set_current_tcb(cpu, ret_tcb);
            g_sched_escape = {SCHED_ESCAPE_THREAD_SWITCH, 0};
            continue;
        }
        u32 recovered = 0;
        if (netplay_query_recover_null_pc(cpu, &recovered) && recovered) {
            g_sched_escape = {SCHED_ESCAPE_RESUME_AT, recovered};
            continue;
        }
        g_sched_escape = {SCHED_ESCAPE_GUEST_RETURNED, 0};
        g_in_scheduler_run = 0;
        return;
    }
}

void psx_scheduler_resume_at(u32 pc)
{
    if (pc == 0 || pc == kSentinel) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
        trap_crash(msg);
    }
    // These flags must be set before the escape, which does not come back. The top-level flag
    // stays set until psx_scheduler_top_level_resume_clear.
    g_sched_top_level_resume = 1;
    g_sched_restore_edge_check = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    psx_scheduler_escape(SCHED_ESCAPE_RESUME_AT, pc);
}

// On entry next_pc must be the address of the system call itself. A result of 0 goes on after it,
// and 1 goes on at the new next_pc.
int psx_syscall(CPUState* cpu, u32)
{
    u32 code = cpu->gpr[kA0];
    u32& sr = cpu->cop0[PSX_COP0_SR];
    switch (code) {
    case 1:
        // v0 gets the old interrupt-enable bit before it is cleared, so the guest can tell whether
        // interrupts were on.
        cpu->gpr[kV0] = sr & 1;
        sr &= ~1u;
        cpu->next_pc = 0;
        return 0;
    case 2:
        sr |= 0x401;
        cpu->next_pc = 0;
        return 0;
    case 3:
        return switch_thread(cpu, cpu->gpr[kA1]);
    default:
        break;
    }
    if (cpu->read32(0x80000080) == 0) {
        char msg[128];
        std::snprintf(msg, sizeof msg, "SYSCALL %u with no handler @ PC=0x%08X", code, cpu->next_pc);
        trap_crash(msg);
    }
    u32 bev = sr & (1u << 22);
    // The kernel's handler returns to the word after the system call, which goes on with the caller's code.
    dirty_ram_note_resume(cpu->next_pc + 4, DIRTY_RAM_RESUME_GOES_ON);
    // Taken before next_pc is overwritten with the vector. CAUSE gets exception code 8 (8 << 2 is
    // 0x20) and keeps its other bits, and the pushed SR enters the handler with interrupts off.
    cpu->cop0[PSX_COP0_EPC] = cpu->next_pc;
    cpu->cop0[PSX_COP0_CAUSE] = (cpu->cop0[PSX_COP0_CAUSE] & ~0x7Cu) | 0x20;
    sr = pushed(sr);
    cpu->next_pc = bev ? 0xBFC00180 : 0x80000080;
    return 1;
}

void psx_request_return_to_lobby()
{
    // Set before the escape, which does not return; when the loop is not running, the flag alone
    // carries the request.
    g_return_to_lobby_req = 1;
    if (g_in_scheduler_run)
        psx_scheduler_escape(SCHED_ESCAPE_LOBBY, 0);
}

int psx_return_to_lobby_requested() { return g_return_to_lobby_req; }
void psx_clear_return_to_lobby() { g_return_to_lobby_req = 0; }
int psx_scheduler_top_level_resume_active() { return g_sched_top_level_resume; }
void psx_scheduler_top_level_resume_clear() { g_sched_top_level_resume = 0; }
// Has no effect once psx_hle_scheduler_enabled has been called, as that keeps its first answer.
void psx_hle_scheduler_set_default(int on) { s_hle_sched_default = on != 0; }

int psx_hle_scheduler_enabled()
{
    if (s_hle_sched_cached < 0) {
        const char* v = psx_env_value("PSX_HLE_SCHEDULER");
        // A non-empty setting wins over the default, and only a leading '0' turns the mode off.
        s_hle_sched_cached = (v && *v) ? (v[0] != '0') : s_hle_sched_default;
    }
    return s_hle_sched_cached;
}

int psx_tcb_valid(CPUState* cpu, u32 tcb)
{
    u32 base = cpu->read32(0x110), size = cpu->read32(0x114);
    if (!base || !size)
        return 0;
    // Unsigned, so an address below the table wraps to a huge offset and fails the size test. With
    // size 0x300, offset 0xC0 is valid while 4 and 0x300 are not.
    u32 off = tcb - base;
    return off < size && off % kTcbSize == 0;
}

// An invalid TCB reads as state 0, which matches neither the open nor the closed state.
u32 psx_tcb_state(CPUState* cpu, u32 tcb) { return psx_tcb_valid(cpu, tcb) ? cpu->read32(tcb) : 0; }

u32 psx_sched_current_tcb(CPUState* cpu)
{
    u32 pcb = cpu->read32(0x108);
    // The word at 0x108 points to a block whose first word is the current TCB; 0 means there is
    // none.
    return pcb ? cpu->read32(pcb) : 0;
}

void psx_sched_set_current_tcb(CPUState* cpu, u32 tcb)
{
    u32 pcb = cpu->read32(0x108);
    if (pcb)
        cpu->write32(pcb, tcb);
}

void psx_sched_save_context(CPUState* cpu, u32 tcb, u32 resume_pc) { psx_save_context_to_tcb(cpu, tcb, resume_pc); }

void psx_save_context_to_tcb(CPUState* cpu, u32 tcb, u32 resume_pc)
{
    // Tested before the first write, so a rejected save leaves the TCB unchanged.
    if (resume_pc == kSentinel)
        sentinel_in_tcb(tcb, "save_context_to_tcb");
    for (int r = 1; r < 32; r++)
        if (r != kK0)
            cpu->write32(reg_slot(tcb, r), cpu->gpr[r]);
    u32 sr = cpu->cop0[PSX_COP0_SR];
    cpu->write32(tcb + kTcbPc, resume_pc);
    cpu->write32(tcb + kTcbHi, cpu->hi);
    cpu->write32(tcb + kTcbLo, cpu->lo);
    // Stored one exception level deeper, as if saved inside a handler; the restore pops it again.
    cpu->write32(tcb + kTcbSr, pushed(sr));
    cpu->write32(tcb + kTcbCause, cpu->cop0[PSX_COP0_CAUSE]);
    ring_note(cpu, 0, tcb, resume_pc, sr);
    core_service_thread_event(1, cpu, tcb, tcb, resume_pc);
}

u32 psx_restore_context_from_tcb(CPUState* cpu, u32 tcb)
{
    for (int r = 1; r < 32; r++)
        if (r != kK0)
            cpu->gpr[r] = cpu->read32(reg_slot(tcb, r));
    cpu->hi = cpu->read32(tcb + kTcbHi);
    cpu->lo = cpu->read32(tcb + kTcbLo);
    cpu->cop0[PSX_COP0_SR] = popped(cpu->read32(tcb + kTcbSr));
    cpu->cop0[PSX_COP0_CAUSE] = cpu->read32(tcb + kTcbCause);
    // The loaded CAUSE shows the interrupt line as it was at the save, so the refresh has to
    // follow the load.
    psx_irq_refresh_cause_ip2();
    u32 pc = cpu->read32(tcb + kTcbPc);
    cpu->gpr[kK0] = pc;
    if (pc == kSentinel)
        sentinel_in_tcb(tcb, "restore_context_from_tcb");
    ring_note(cpu, 1, tcb, pc, cpu->cop0[PSX_COP0_SR]);
    core_service_thread_event(2, cpu, psx_sched_current_tcb(cpu), tcb, pc);
    // A resume PC of 0 is not caught here; psx_scheduler_run rejects it.
    return pc;
}

// Has the signature of ParityReadFn, so the parity trace can read its watched words through it.
u32 traps_parity_rw(CPUState* cpu, u32 address) { return cpu->read32(address); }
