#include "execution/interrupt_check.h"
#include "execution/exception_fibers.h"
#include "execution/interrupt_context_ring.h"
#include "execution/interrupt_diag.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "core/bus.h"
#include "core/cycles.h"
#include "core/diag_rings.h"
#include "core/env.h"
#include "core/event_ring_write.h"
#include "core/guest_position.h"
#include "core/host_services.h"
#include "core/netplay_queries.h"
#include "core/service_debug.h"
#include "core/service_mods.h"
#include "core/service_overlays.h"
#include "devices/host_polls.h"
#include "devices/interrupts.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/freeze_state.h"
#include "execution/idle_skip.h"
#include "execution/lockstep.h"
#include "execution/scheduler.h"
#include "execution/traps.h"
#include "gpu/vblank.h"
#include "psx_memory_map.h"

i32 exception_nest_depth = 0;
u64 exception_entries_total = 0;
u64 exception_reentry_blocks = 0;
u64 g_irq_deliver_count = 0;
u64 g_vblank_deliver_count = 0;
u64 g_cdrom_deliver_count = 0;
u64 g_nestgate_depth = 0, g_nestgate_rfepend = 0, g_nestgate_escreason = 0, g_nestgate_iec = 0;
u64 g_psx_bail_anomaly = 0;
u64 g_exc_restore_escapes = 0;
u32 g_exception_real_epc = 0;

static u64 post_exception_cooldown_until = 0;
// Where an escape out of the running handler lands: the buffer of the innermost delivery, kept in that
// delivery's frame, so that a nested one only swaps the pointer. The compiler's own setjmp keeps only the
// frame, the stack and the landing place (the frame that sets it keeps nothing in registers across it),
// where the library's saves every callee-saved register and mangles the pointers, once each delivery; its
// jump carries no value, so the escape's kind (1 the handler's RFE, 2 a kernel context restore) goes in
// s_escape_kind. The sanitizers follow only the library's jumps, so a build with one keeps those:
// ThreadSanitizer puts its shadow of the stack back at them, and AddressSanitizer unpoisons the stack of
// the frames a jump skips only in the library's longjmp (the compiler's leaves their redzones poisoned, a
// false report waiting for a later frame that reuses the stack). Both are macros, as a setjmp must be made
// in the frame it returns to.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
using EscapeBuffer = std::jmp_buf;
#define KV_ESCAPE_SET(buffer) setjmp(buffer)
#define KV_ESCAPE_JUMP(buffer) std::longjmp(buffer, 1)
#else
using EscapeBuffer = void* [5];
#define KV_ESCAPE_SET(buffer) __builtin_setjmp(buffer)
#define KV_ESCAPE_JUMP(buffer) __builtin_longjmp(buffer, 1)
#endif
static EscapeBuffer s_no_handler_jmpbuf;
static EscapeBuffer* s_exception_jmpbuf = &s_no_handler_jmpbuf;
static int s_escape_kind = 0;
static u64 g_exc_setjmp_epoch = 0;
static PlatformFiber* g_exception_owner_fiber = nullptr;
static i32 g_pending_exception_longjmp = 0;
static u32 g_exc_escape_reason = 0;
u32 g_psx_last_check_at_pc = 0;
static u32 s_defer_switch_from = 0, s_defer_switch_target = 0;
static u64 total_checks = 0;
static u64 s_irq_path_entry = 0, s_irq_path_fast_sr = 0, s_irq_path_fast_none = 0, s_irq_path_eval = 0;
static u64 s_need_defer = 0, s_need_irq = 0, s_skip_none = 0, s_skip_sr = 0, s_skip_cooldown = 0, s_skip_nested = 0;
static u32 s_prev_eval_istat = 0;
static int s_last_gate_outcome = -1;  // the last gate that refused, to record each change once
static int s_defer_switch_env = -1;
static int s_clear_resume_latch = -1;
static int s_same_thread_restore = -2;  // -2 not read; -1 unset

namespace {

constexpr u32 kSentinel = 0x80000048;
constexpr u32 kIEc = 1, kIM2 = 1u << 10, kBEV = 1u << 22;
enum { kK0 = 26, kSp = 29 };

int env_int(const char* name, int when_unset)
{
    const char* v = psx_env_value(name);
    if (!v || !*v)
        return when_unset;
    return static_cast<int>(std::strtol(v, nullptr, 10));
}

bool clear_resume_latch_on()
{
    if (s_clear_resume_latch < 0)
        s_clear_resume_latch = env_int("PSX_EXC_CLEAR_RESUME_LATCH", 1) != 0 ? 1 : 0;
    return s_clear_resume_latch != 0;
}

int same_thread_restore_mode()
{
    if (s_same_thread_restore == -2) {
        int m = env_int("PSX_SAME_THREAD_RESTORE", -1);
        s_same_thread_restore = (m >= -1 && m <= 3) ? m : -1;
    }
    if (s_same_thread_restore >= 0)
        return s_same_thread_restore;
    return (netplay_query_active() || host_poll_selfcheck_enabled()) ? 3 : 1;
}

u32 resume_hint() { return g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : g_psx_compiled_irq_resume_pc; }

void maintenance_polls(CPUState* cpu, u32 pc)
{
    host_poll_safe_point(cpu, pc);
    core_service_debug_poll();
    freeze_state_publish();
}

// Counts a check that found nothing to take, as the quick check does; true for every 16,384th.
bool count_fast_check()
{
    psx_irq_fast_maintenance_set(psx_irq_fast_maintenance() + 1);
    return (g_psx_irq_fast_counted & 0x3FFF) == 0;
}

// While a handler runs every check is made in full: the refresh after in_exception was set left the quick
// check's countdown at 0, so the quick check has counted nothing since, and a refresh for a change to
// another of the states the gate ORs would give every count and the countdown the values they hold.
void refresh_outside_handler()
{
    if (!in_exception)
        psx_irq_check_special_refresh();
}

void take_exit(int exit_flag)
{
    if (!exit_flag && !g_psx_defer_switch_pending)
        gpu_vblank_flush_present();
    if (g_ls_suppress_record > 0) {
        g_ls_suppress_record--;
        refresh_outside_handler();
    }
}

bool gate_refuses(int code)
{
    if (s_last_gate_outcome != code) {
        s_last_gate_outcome = code;
        event_ring_record(2, static_cast<u8>(code));
    }
    return true;
}

// A word of the kernel's that the delivery reads, with `in_place` asked once for the words it reads
// together (psx_cyc_guest_ram_reads_in_place); in place, so that a constant address folds the range tests
// away.
[[gnu::always_inline]] inline u32 kernel_word(u32 address, bool in_place)
{
    return psx_cyc_guest_ram_word_asked(address, in_place);
}

// The current TCB as the kernel keeps it: guest word 0x108 points to the process control block,
// whose first word is the current TCB.
[[gnu::always_inline]] inline u32 read_current_tcb(bool in_place)
{
    u32 pcb = kernel_word(0x108, in_place);
    return pcb ? kernel_word(pcb & PSX_PHYS_MASK, in_place) : 0;
}

bool valid_epc(u32 c)
{
    if (c == 0 || (c & 3))
        return false;
    if ((c & PSX_PHYS_MASK) < g_psx_ram_size)
        return true;
    return (c & 0x1FF80000) == 0x1FC00000 && psx_is_dispatchable(c);
}

bool dispatchable_resume(u32 pc) { return pc && !(pc & 3) && pc != kSentinel && psx_is_dispatchable(pc); }

// A kernel resumes an interrupted GTE command (top byte 0x4A or 0x4B) at the word after it, because on
// the console the command had already run when the interrupt was taken. Here the interrupt is taken
// before the instruction at the resume address runs, so such a return goes back to the command itself,
// which then runs exactly once.
void resume_at_skipped_gte_command(CPUState* cpu, u32 epc)
{
    if (epc == kSentinel || (epc & 3) || ((cpu->next_pc - epc) & PSX_PHYS_MASK) != 4)
        return;
    if (((psx_read_word(epc & PSX_PHYS_MASK) >> 24) & 0xFE) == 0x4A)
        cpu->next_pc = epc;
}

// The return address of the exception; with no valid one the handler returns to a NOP at the sentinel,
// which ends the nested dispatch.
u32 enter_epc(CPUState* cpu, u32 candidate)
{
    u32 epc;
    if (valid_epc(candidate)) {
        epc = candidate;
        g_exc_escape_reason = 0;
    } else {
        psx_host_write_word(kSentinel, 0);
        epc = kSentinel;
        g_exc_escape_reason = 3;
    }
    cpu->cop0[PSX_COP0_EPC] = epc;
    g_exception_real_epc = epc;
    return epc;
}

void attempt_deferred_switch(CPUState* cpu)
{
    if (!psx_hle_scheduler_enabled())
        return;
    u32 from = s_defer_switch_from, target = s_defer_switch_target;
    if (!from || !target || psx_sched_current_tcb(cpu) != from) {
        g_psx_defer_switch_pending = 0;
        psx_irq_check_special_refresh();
        core_service_thread_event(33, cpu, from, target, 0);
        return;
    }
    if (g_cosim_dirty_pump_site || !dispatchable_resume(g_psx_last_irq_check_pc))
        return;
    if (core_service_overlay_thread_switch_bail())
        return;
    g_psx_defer_switch_pending = 0;
    psx_irq_check_special_refresh();
    psx_sched_save_context(cpu, from, g_psx_last_irq_check_pc);
    psx_sched_set_current_tcb(cpu, target);
    core_service_thread_event(32, cpu, from, target, 0);
    g_dirty_interp_active = 0;
    g_psx_compiled_irq_resume_pc = 0;
    psx_scheduler_escape(SCHED_ESCAPE_THREAD_SWITCH, 0);
}

// The handler's RFE has left its run, by a jump or by the return of the handler's own loop: what the
// interrupted run's state needs put back of what the handler's frames had changed. In place in the
// handler's frame, which every delivery's return passes through.
[[gnu::always_inline]] inline void rfe_escaped(CPUState* cpu, const ModFunctionEntryContext* mod_ctx,
                                               i32 saved_host_calls)
{
    core_service_mod_entry_context_restore(mod_ctx);
    psx_snapshot_host_call_restore(saved_host_calls);
    g_psx_dispatch_depth = 0;
    core_service_debug_restore_event(4, cpu->next_pc, 1);
}

// The handler runs as a nested dispatch; RFE escapes here with 1, a kernel context restore with 2,
// after which the guest goes on at its new next PC inside the same exception. Kept in a frame of its
// own, so that nothing the caller holds lives across the jumps; the one local a jump finds changed is
// volatile.
[[gnu::noinline]] void run_handler(CPUState* cpu, u32 vector, const ModFunctionEntryContext* mod_ctx,
                                   i32 saved_host_calls, u64 irqctx)
{
    volatile u32 pc = vector;
    for (;;) {
        if (!KV_ESCAPE_SET(*s_exception_jmpbuf)) {
            if (psx_dispatch_handler(cpu, pc, s_exception_jmpbuf))
                rfe_escaped(cpu, mod_ctx, saved_host_calls);
            return;
        }
        if (s_escape_kind != 2) {
            rfe_escaped(cpu, mod_ctx, saved_host_calls);
            return;
        }
        core_service_mod_entry_context_restore(mod_ctx);
        psx_snapshot_host_call_restore(saved_host_calls);
        irqctx_note_restore_escape(irqctx);
        g_psx_dispatch_depth = 0;
        g_exc_restore_escapes++;
        core_service_debug_restore_event(3, cpu->next_pc, 2);
        pc = cpu->next_pc;
    }
}

// Counts the delivery by what is pending, and marks the exception's entry for the lockstep log.
void note_delivery(u32 resume)
{
    s_last_gate_outcome = -1;
    event_ring_record_in_place(1, 0, resume);
    g_irq_deliver_count++;
    u32 pend = i_stat & i_mask;
    if (pend & 1)
        g_vblank_deliver_count++;
    if (pend & 4)
        g_cdrom_deliver_count++;
    ls_note_exception_entry();
}

// The exception's vector: the ROM's while BEV is set, else the address the kernel's stub at 0x80000080
// builds (its upper half, then its lower half added), left in the stub's register as though it had run.
u32 handler_vector(CPUState* cpu, u32 entry_sr, bool in_place)
{
    if (entry_sr & kBEV)
        return 0xBFC00180;
    u32 w0 = kernel_word(0x80000080, in_place), w1 = kernel_word(0x80000084, in_place);
    const u32 vector = (w0 << 16) + static_cast<u32>(static_cast<s32>(static_cast<s16>(w1 & 0xFFFF)));
    u32 rt = (w1 >> 16) & 31;
    if (rt)
        cpu->gpr[rt] = vector;
    return vector;
}

// The interrupted code's registers, given back when the handler's return restores them.
struct EntryRegisters {
    u32 gpr[32];
    u32 hi, lo;

    void save(const CPUState* cpu)
    {
        std::memcpy(gpr, cpu->gpr, sizeof gpr);
        hi = cpu->hi;
        lo = cpu->lo;
    }
    void put_back(CPUState* cpu) const
    {
        std::memcpy(cpu->gpr, gpr, sizeof gpr);
        cpu->hi = hi;
        cpu->lo = lo;
    }
};

// What the handler's nested dispatch runs with in place of the interrupted run's own: the owner fiber,
// the interpreter's flags, the dispatch depth, the escape buffer (which lives in the delivery's frame),
// the plug-ins' function-entry context and the direct calls' state. Each is put back when it returns.
struct InterruptedRun {
    PlatformFiber* owner;
    i32 pending_longjmp;
    int interp_active;
    bool cleared_latch;
    u32 safe_resume, phase, depth;
    EscapeBuffer* jmpbuf;
    ModFunctionEntryContext mod_ctx;
    i32 host_calls;
    // An escape out of the handler skips the frames that would give the interrupted code back its
    // direct-call state.
    PsxDirectRunner runner;
    u32 direct_depth;
    // A handler that jumps to 0 ends its own run, not the interrupted one's: its count is not seen there.
    u64 zero_jumps;
    // The generated functions running: an escape out of the handler (a context restore, an RFE reached
    // by a jump) skips the exits of the handler's own, which would leave the count as it was here; a count
    // left too high would keep the interrupted code's outermost exit from committing the cycle batch.
    i32 cyc_defer;

    void leave(EscapeBuffer* handler_jmpbuf)
    {
        // First, before any call, so that these stand for the members' own initial values.
        runner = g_psx_direct_now.runner;
        direct_depth = g_psx_direct_depth;
        zero_jumps = g_psx_zero_jumps;
        cyc_defer = g_psx_cyc_bb_defer;
        owner = g_exception_owner_fiber;
        pending_longjmp = g_pending_exception_longjmp;
        g_exception_owner_fiber = psx_fiber_current();
        g_pending_exception_longjmp = 0;
        if (g_psx_call_bail) {
            g_psx_bail_anomaly++;
            g_psx_call_bail = 0;
        }
        interp_active = g_dirty_interp_active;
        g_dirty_interp_active = 0;
        cleared_latch = clear_resume_latch_on();
        safe_resume = g_dirty_safe_resume_pc;
        if (cleared_latch)
            g_dirty_safe_resume_pc = 0;
        phase = g_exec_phase;
        g_exec_phase = 3;
        depth = g_psx_dispatch_depth;
        g_psx_dispatch_depth = 0;
        jmpbuf = s_exception_jmpbuf;
        s_exception_jmpbuf = handler_jmpbuf;
        core_service_mod_entry_context_save(&mod_ctx);
        host_calls = psx_snapshot_host_call_depth();
        g_exc_setjmp_epoch++;
    }

    void come_back() const
    {
        g_psx_zero_jumps = zero_jumps;
        g_psx_cyc_bb_defer = cyc_defer;
        g_psx_direct_now.runner = runner;
        g_psx_direct_depth = direct_depth;
        g_psx_direct_next_pc = 1;
        g_exception_owner_fiber = owner;
        g_pending_exception_longjmp = pending_longjmp;
        g_dirty_interp_active = interp_active;
        s_exception_jmpbuf = jmpbuf;
        if (cleared_latch)
            g_dirty_safe_resume_pc = safe_resume;
        g_exec_phase = phase;
        g_psx_dispatch_depth = depth;
    }
};

// Whether the handler's return gives the interrupted code its registers back, by the restore mode: 1
// when it goes on at the exception's address (one it had), 2 when it does so on the thread it
// interrupted, 3 when the handler's run ended in an escape (reason 1 or 2) on that thread.
bool restores_registers(int mode, u32 reason, u32 epc, bool next_is_epc, u32 entry_tcb, bool same)
{
    switch (mode) {
    case 1:
        return reason != 3 && epc != 0 && next_is_epc;
    case 2:
        return reason != 3 && epc != 0 && next_is_epc && entry_tcb != 0 && same;
    case 3:
        return (reason == 1 || reason == 2) && entry_tcb != 0 && same;
    default:
        return false;
    }
}

// How long the check waits before it may deliver again: long while the same interrupts stand
// unacknowledged, not at all when the serial port's is pending or was acknowledged, briefly otherwise.
void start_cooldown(u32 entry_istat, u64 now)
{
    u32 acked = entry_istat & ~i_stat;
    if ((i_stat & i_mask) && i_stat == entry_istat)
        post_exception_cooldown_until = now + 0x2000;
    else if (((i_stat & i_mask) | acked) & (1u << PSX_IRQ_SIO))
        post_exception_cooldown_until = 0;
    else
        post_exception_cooldown_until = now + 0x80;
}

// The handler left another thread current. Inside a nested host call the switch waits for a safe point
// (the interrupted code goes on as it was, on its own thread); otherwise the run escapes to the
// scheduler now.
void switch_to_handlers_thread(CPUState* cpu, const EntryRegisters& entry, u32 entry_sr, u32 epc, u32 entry_tcb,
                               u32 exit_tcb)
{
    if (core_service_overlay_thread_switch_bail())
        return;
    bool nested_host_call = g_call_unit_depth != 0 || g_psx_dispatch_depth != 0;
    if (defer_switch_enabled() && (epc & 0x1FFF0000) != 0 && nested_host_call && dispatchable_resume(epc)) {
        entry.put_back(cpu);
        cpu->cop0[PSX_COP0_SR] = entry_sr;
        cpu->next_pc = epc;
        psx_sched_set_current_tcb(cpu, entry_tcb);
        s_defer_switch_from = entry_tcb;
        s_defer_switch_target = exit_tcb;
        g_psx_defer_switch_pending = 1;
        psx_irq_check_special_refresh();
        g_psx_compiled_irq_resume_pc = 0;
        core_service_thread_event(31, cpu, entry_tcb, exit_tcb, cpu->next_pc);
        return;
    }
    core_service_thread_event(30, cpu, entry_tcb, exit_tcb, cpu->next_pc);
    g_psx_compiled_irq_resume_pc = 0;
    g_dirty_interp_active = 0;
    psx_scheduler_escape(SCHED_ESCAPE_THREAD_SWITCH, 0);
}

void deliver(CPUState* cpu)
{
    const u32 resume = resume_hint();
    note_delivery(resume);

    const u8 old_in_exception = in_exception;
    exception_nest_depth++;
    in_exception = 1;
    psx_irq_check_special_stop();
    exception_entries_total++;
    const u32 entry_istat = i_stat;
    const u32 entry_sr = cpu->cop0[PSX_COP0_SR];

    cpu->cop0[PSX_COP0_CAUSE] &= ~0x7Cu;
    psx_irq_refresh_cause_ip2();
    u32& sr = cpu->cop0[PSX_COP0_SR];
    sr = (sr & ~0x3Fu) | ((sr & 0x0F) << 2);
    g_rfe_escape_pending = 0;

    u32 candidate = resume;
    if (candidate == 0 && psx_scheduler_top_level_resume_active())
        candidate = cpu->next_pc;
    const u32 epc = enter_epc(cpu, candidate);
    const IrqContextOpen irqctx = irqctx_open(cpu, entry_sr, candidate, epc);

    EntryRegisters entry;
    entry.save(cpu);
    const bool in_place = psx_cyc_guest_ram_reads_in_place();
    const u32 entry_tcb = read_current_tcb(in_place);
    const u32 vector = handler_vector(cpu, entry_sr, in_place);

    EscapeBuffer handler_jmpbuf;
    InterruptedRun interrupted;
    interrupted.leave(&handler_jmpbuf);
    run_handler(cpu, vector, &interrupted.mod_ctx, interrupted.host_calls, irqctx.seq);
    interrupted.come_back();
    resume_at_skipped_gte_command(cpu, epc);

    const u32 exit_tcb = read_current_tcb(psx_cyc_guest_ram_reads_in_place());
    const bool same = entry_tcb == exit_tcb;
    const u32 reason = g_exc_escape_reason;
    const int mode = same_thread_restore_mode();
    const bool next_is_epc = ((cpu->next_pc ^ epc) & PSX_PHYS_MASK) == 0;
    bool restore_flag = restores_registers(mode, reason, epc, next_is_epc, entry_tcb, same);
    if (same && entry_tcb != 0 && epc == kSentinel && (reason == 1 || reason == 2)) {
        restore_flag = true;
        if (psx_scheduler_top_level_resume_active()) {
            u32 repaired = g_psx_compiled_irq_resume_pc ? g_psx_compiled_irq_resume_pc : g_psx_last_irq_check_pc;
            if (repaired)
                cpu->next_pc = repaired;
        } else {
            cpu->next_pc = 0;
        }
    }
    const bool restored = restore_flag || reason == 3;
    // No guest time passes from here to the cool-down's start.
    const u64 exit_cycle = psx_get_cycle_count();
    irqctx_close(irqctx, exit_cycle, cpu, reason, restore_flag ? 1 : 0, restored ? 1 : 0);
    const bool nested = exception_nest_depth > 1;
    if (restored) {
        u32 handler_k0 = cpu->gpr[kK0];
        entry.put_back(cpu);
        if (mode == 1 && restore_flag && reason == 1 && !nested && same && entry_tcb != 0 && epc != 0 &&
            epc != kSentinel && next_is_epc)
            cpu->gpr[kK0] = handler_k0;
    }
    g_rfe_escape_pending = 0;
    g_exc_escape_reason = 0;
    if (!(sr & kIEc))
        sr = (sr & ~0x3Fu) | ((sr >> 2) & 0x0F);  // the handler left without an RFE
    in_exception = old_in_exception;
    if (exception_nest_depth > 0)
        exception_nest_depth--;
    start_cooldown(entry_istat, exit_cycle);
    if (g_ls_suppress_record > 0)
        g_ls_suppress_record--;
    psx_irq_check_special_refresh();  // one for both changes: no check runs between them
    // A handler that returned to other code than it interrupted moved the guest there (to another
    // thread, say); one with no interrupted word to return to goes on where the run was. The interrupted
    // code itself goes on in place, where no dispatch is made.
    if (cpu->next_pc && ((cpu->next_pc ^ epc) & PSX_PHYS_MASK) != 0)
        dirty_ram_note_resume(cpu->next_pc, epc == kSentinel ? DIRTY_RAM_RESUME_GOES_ON : DIRTY_RAM_RESUME_MOVED);
    if (old_in_exception)
        return;
    if (entry_tcb && exit_tcb && entry_tcb != exit_tcb && psx_hle_scheduler_enabled() &&
        psx_read_word(exit_tcb & PSX_PHYS_MASK) == 0x4000)
        switch_to_handlers_thread(cpu, entry, entry_sr, epc, entry_tcb, exit_tcb);
}

// A full check serves the devices' scheduled events first; outside a handler the host's safe point and a
// deferred thread switch come next, before the gate.
void prepare_full_check(CPUState* cpu, u32 hint)
{
    g_psx_last_irq_check_pc = hint;
    g_psx_last_irq_check_cycle = psx_get_cycle_count();
    g_ls_suppress_record++;
    refresh_outside_handler();
    if ((++total_checks & 0x3FFF) == 0) {
        core_service_debug_poll();
        freeze_state_publish();
    }
    interrupts_service_scheduled_events();
    // Switched off, the idle-loop watch notes nothing: its call is left out, as the other paths leave it.
    if ((i_stat & i_mask) == 0 && g_idle_skip_enabled != 0)
        psx_idle_note_check(cpu, g_psx_last_irq_check_pc);
    if (!in_exception) {
        host_poll_safe_point(cpu, g_psx_last_irq_check_pc);
        if (g_psx_defer_switch_pending)
            attempt_deferred_switch(cpu);
        if (!g_psx_defer_switch_pending)
            dispatch_count++;
    }
    if (i_stat != s_prev_eval_istat) {
        s_prev_eval_istat = i_stat;
        event_ring_record_aux(4, 0, i_stat);
    }
}

// With an interrupt pending, what keeps it from being delivered now: a handler that cannot take another
// (nested, escaping, or with interrupts off), the cool-down after a delivery, interrupts disabled, or
// none pending that the status word lets through. True when one refuses; each change is recorded once.
bool delivery_gate_refuses(const CPUState* cpu)
{
    const u32 sr = cpu->cop0[PSX_COP0_SR];
    if (in_exception && (exception_nest_depth >= 2 || g_rfe_escape_pending || g_exc_escape_reason || !(sr & kIEc))) {
        if (exception_nest_depth >= 2)
            g_nestgate_depth++;
        else if (g_rfe_escape_pending)
            g_nestgate_rfepend++;
        else if (g_exc_escape_reason)
            g_nestgate_escreason++;
        else
            g_nestgate_iec++;
        exception_reentry_blocks++;
        return gate_refuses(1);
    }
    if (post_exception_cooldown_until && psx_get_cycle_count() < post_exception_cooldown_until)
        return gate_refuses(2);
    if (post_exception_cooldown_until)
        post_exception_cooldown_until = 0;
    if (!(sr & kIEc))
        return gate_refuses(3);
    if (!((sr & kIM2) && (i_stat & i_mask)) && !(cpu->cop0[PSX_COP0_CAUSE] & sr & 0x300))
        return gate_refuses(4);
    return false;
}

}  // namespace

// A check made while a handler keeps interrupts off (the handler's own, at its entry and its stores):
// nothing can be taken, so, as the full check's path for it did, the batch is paid, the check counted and
// the exit taken. True when it answered. Made before the full check's call, it spares these checks that
// call's frame.
[[gnu::always_inline]] static inline bool masked_handler_check(CPUState* cpu)
{
    if (!in_exception || (cpu->cop0[PSX_COP0_SR] & kIEc))
        return false;
    psx_cyc_batch_flush_owed();
    s_irq_path_entry++;
    if (g_idle_skip_enabled < 0)
        psx_idle_skip_is_enabled();
    take_exit(1);
    return true;
}

// A check in the cool-down after a delivery, with interrupts pending and enabled and nothing else for the
// full check to decide (no switch the quick check stands on is set, and this is no 16,384th check, which
// polls the host): the gate can only refuse. It records and counts what the full check's path would and
// answers. That path's lockstep suppression is left out with the exit refresh that undid it: the switches
// are as the last refresh left them, so the refresh would give every count and the countdown the values
// they hold. The clock is asked first: a check out of the cool-down (most of them) is answered no by it.
// True when it answered.
[[gnu::always_inline]] static inline bool cooldown_refusal(const CPUState* cpu, u32 hint)
{
    if (g_psx_irq_check_special != 0)
        return false;
    const u64 now = psx_get_cycle_count();
    if (now >= post_exception_cooldown_until || (i_stat & i_mask) == 0 ||
        (~cpu->cop0[PSX_COP0_SR] & (kIEc | kIM2)) != 0 || ((total_checks + 1) & 0x3FFF) == 0)
        return false;
    s_irq_path_entry++;
    if (g_idle_skip_enabled < 0)
        psx_idle_skip_is_enabled();
    g_psx_last_irq_check_pc = hint;
    g_psx_last_irq_check_cycle = now;
    ++total_checks;
    s_irq_path_eval++;
    gate_refuses(2);
    return true;
}

// The check with guest time running and no handler that keeps interrupts off.
static void check_unmasked(CPUState* cpu)
{
    psx_cyc_batch_flush_owed();
    const u32 hint = resume_hint();
    if (cooldown_refusal(cpu, hint))
        return;
    const int exit_flag = 1;  // only a netplay session clears it

    if (!in_exception && g_psx_savestate_pending)
        host_poll_savestate(cpu, hint);
    s_irq_path_entry++;

    if (!in_exception && !g_psx_defer_switch_pending && (i_stat & i_mask) &&
        (~cpu->cop0[PSX_COP0_SR] & (kIEc | kIM2))) {
        s_irq_path_fast_sr++;
        if (count_fast_check() || g_psx_savestate_pending)
            maintenance_polls(cpu, g_psx_compiled_irq_resume_pc);
        take_exit(exit_flag);
        return;
    }
    if (g_idle_skip_enabled < 0)
        psx_idle_skip_is_enabled();
    u32 swint = cpu->cop0[PSX_COP0_CAUSE] & cpu->cop0[PSX_COP0_SR] & 0x300;

    bool full = false;
    if (in_exception) {
        full = true;
    } else if (g_psx_defer_switch_pending) {
        full = true;
    } else {
        if (((i_stat & i_mask) | swint) == 0) {
            if (g_idle_skip_enabled) {
                g_psx_last_irq_check_pc = hint;
                g_psx_last_irq_check_cycle = psx_get_cycle_count();
                psx_idle_note_check(cpu, hint);
            }
            if (i_stat & i_mask) {
                swint = 0;
                full = g_psx_defer_switch_pending != 0;
            } else {
                s_irq_path_fast_none++;
                if (count_fast_check() || g_psx_savestate_pending)
                    maintenance_polls(cpu, g_psx_compiled_irq_resume_pc);
                take_exit(exit_flag);
                return;
            }
        }
        if (!full) {
            if ((i_stat & i_mask) == 0) {
                full = true;  // only a software interrupt is pending
            } else {
                g_psx_last_irq_check_pc = hint;
                g_psx_last_irq_check_cycle = psx_get_cycle_count();
                // The gate's refresh for the suppression is left to the exit's or the delivery's, which
                // come before any check could read the gate, unless the host's polls run first.
                g_ls_suppress_record++;
                if ((++total_checks & 0x3FFF) == 0 || g_psx_savestate_pending) {
                    psx_irq_check_special_refresh();
                    maintenance_polls(cpu, hint);
                }
            }
        }
    }

    if (full)
        prepare_full_check(cpu, hint);

    s_irq_path_eval++;
    if (((i_stat & i_mask) | swint) == 0) {
        s_last_gate_outcome = -1;
        take_exit(exit_flag);
        return;
    }
    if (!delivery_gate_refuses(cpu))
        deliver(cpu);
    take_exit(exit_flag);
}

void psx_check_interrupts(CPUState* cpu)
{
    if (!g_psx_guest_time_frozen && !masked_handler_check(cpu))
        check_unmasked(cpu);
}

void psx_check_interrupts_at(CPUState* cpu, u32 resume_pc)
{
    g_psx_last_check_at_pc = resume_pc;
    if (g_psx_guest_time_frozen || masked_handler_check(cpu))
        return;
    u32 saved = g_psx_compiled_irq_resume_pc;
    g_psx_compiled_irq_resume_pc = resume_pc;
    check_unmasked(cpu);
    g_psx_compiled_irq_resume_pc = saved;
}

void psx_check_interrupts_dispatch_entry(CPUState* cpu, u32 address)
{
    if (!psx_check_interrupts_dispatch_entry_answered(cpu, address))
        psx_check_interrupts_at(cpu, address);
}

void psx_irq_arm_compiled_resume_pc(u32 address)
{
    if (address && !(address & 3)) {
        g_psx_compiled_irq_resume_pc = address;
        g_psx_last_irq_check_pc = address;
    }
}

void psx_irq_clear_resume_latches()
{
    g_psx_compiled_irq_resume_pc = 0;
    g_psx_last_irq_check_pc = 0;
    g_psx_last_check_at_pc = 0;
    g_psx_last_irq_check_cycle = ~0ull;
}

void psx_rfe_mark_escape()
{
    if (in_exception == 1) {
        g_rfe_escape_pending = 1;
        if (g_exc_escape_reason != 3)
            g_exc_escape_reason = 1;
    }
}

// The jump to the innermost delivery's frame, landing in run_handler with `kind`.
[[noreturn]] static void escape_to_handler_frame(int kind)
{
    s_escape_kind = kind;
    KV_ESCAPE_JUMP(*s_exception_jmpbuf);
}

// The RFE escape up to its jump: true when it is to be taken, with its state already moved on.
// `on_owner`: the caller is known to run on the delivery's own fiber.
[[gnu::always_inline]] static inline bool rfe_escape_claim(CPUState* cpu, bool on_owner)
{
    if (!g_rfe_escape_pending || !in_exception || cpu->next_pc == kSentinel ||
        (!on_owner && g_exception_owner_fiber != psx_fiber_current()))
        return false;
    g_rfe_escape_pending = 0;
    if (g_exc_escape_reason == 3)
        g_exc_escape_reason = 1;
    core_service_overlay_escape_fixup(g_exc_setjmp_epoch);
    return true;
}

void psx_rfe_escape_take(CPUState* cpu)
{
    if (rfe_escape_claim(cpu, false))
        escape_to_handler_frame(1);
}

int psx_rfe_escape_take_in(CPUState* cpu, const void* frame)
{
    if (frame != s_exception_jmpbuf) {
        psx_rfe_escape_take(cpu);
        return 0;
    }
    // The innermost delivery's own loop: it runs on the stack of the delivery's frame, so on the fiber
    // that delivery made its owner.
    return rfe_escape_claim(cpu, true) ? 1 : 0;
}

// Shared by both escapes: an escape raised on another fiber is handed to the owner fiber.
[[noreturn]] static void exception_escape(u32 event, u32 pc, u32 value)
{
    if (!in_exception)
        trap_crash("exception escape with no exception running");
    core_service_debug_restore_event(event, pc, value == 2 ? 2 : 1);
    core_service_overlay_escape_fixup(g_exc_setjmp_epoch);
    if (g_exception_owner_fiber && g_exception_owner_fiber != psx_fiber_current()) {
        g_pending_exception_longjmp = static_cast<i32>(value);
        psx_fiber_switch(g_exception_owner_fiber);
    }
    escape_to_handler_frame(static_cast<int>(value));
}

static u32 registered_next_pc()
{
    const CPUState* cpu = debug_cpu_ptr.load(std::memory_order_relaxed);
    return cpu ? cpu->next_pc : 0;
}

void psx_exception_longjmp() { exception_escape(2, registered_next_pc(), 1); }

void psx_restore_state_escape()
{
    if (in_exception != 1)
        return;
    exception_escape(1, registered_next_pc(), 2);
}

void psx_exception_set_escape_reason(u32 reason) { g_exc_escape_reason = reason; }
void psx_exception_clear_rfe_pending() { g_rfe_escape_pending = 0; }
int psx_rfe_escape_pending() { return g_rfe_escape_pending; }
u32 psx_exception_escape_reason() { return g_exc_escape_reason; }

u64 psx_exception_setjmp_epoch() { return g_exc_setjmp_epoch; }
u64 psx_interrupt_total_checks() { return total_checks; }
i32 psx_interrupt_fast_maintenance() { return psx_irq_fast_maintenance(); }

void psx_irq_fast_maintenance_set(i32 count)
{
    // The refresh adds the quick checks since the last one to the count, and folds the other counts.
    g_psx_irq_fast_counted = count - static_cast<i32>(psx_irq_quick_since());
    psx_irq_check_special_refresh();
}

int defer_switch_enabled()
{
    if (s_defer_switch_env < 0)
        s_defer_switch_env = psx_env_begins_with("PSX_DEFER_SWITCH", '0') ? 0 : 1;
    return s_defer_switch_env;
}

static void clear_exception_state()
{
    g_psx_defer_switch_pending = 0;
    psx_irq_check_special_refresh();
    s_defer_switch_from = s_defer_switch_target = 0;
    psx_irq_clear_resume_latches();
    g_exception_real_epc = 0;
    g_exc_escape_reason = 0;
    g_rfe_escape_pending = 0;
    g_pending_exception_longjmp = 0;
    psx_irq_fast_maintenance_set(0);
    g_dirty_safe_resume_pc = 0;
}

void interrupts_init()
{
    dispatch_count = 0;
    in_exception = 0;
    exception_nest_depth = 0;
    g_psx_dispatch_depth = 0;
    total_checks = 0;
    post_exception_cooldown_until = 0;
    exception_entries_total = 0;
    exception_reentry_blocks = 0;
    interrupts_set_cycles_since_vblank(0);
    i_stat = 0;
    i_mask = 0;
    g_vblank_raise_count = 0;
    interrupts_reset_sio_progress();
    clear_exception_state();
    irqctx_reset();
}

void interrupts_resync_after_restore()
{
    dispatch_count = 0;
    in_exception = 0;
    exception_nest_depth = 0;
    clear_exception_state();
    total_checks = 0;
    g_ls_suppress_record = 0;
    psx_irq_check_special_refresh();
    gpu_vblank_clear_deferred_present();
}

u32 psx_irq_delivery_cooldown_left()
{
    const u64 now = psx_get_cycle_count();
    if (post_exception_cooldown_until <= now)
        return 0;
    const u64 left = post_exception_cooldown_until - now;
    return left > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(left);
}

void psx_irq_delivery_cooldown_set(u32 cycles_left)
{
    post_exception_cooldown_until = cycles_left ? psx_get_cycle_count() + cycles_left : 0;
}

i32 psx_interrupt_delivery_needed(CPUState* cpu)
{
    if (g_psx_guest_time_frozen)
        return 0;
    if (g_psx_defer_switch_pending) {
        s_need_defer++;
        return 1;
    }
    if ((i_stat & i_mask) == 0) {
        s_skip_none++;
        return 0;
    }
    if ((cpu->cop0[PSX_COP0_SR] & (kIEc | kIM2)) != (kIEc | kIM2)) {
        s_skip_sr++;
        return 0;
    }
    if (post_exception_cooldown_until && psx_get_cycle_count() < post_exception_cooldown_until) {
        s_skip_cooldown++;
        return 0;
    }
    if (in_exception && (exception_nest_depth > 1 || g_rfe_escape_pending || g_exc_escape_reason)) {
        s_skip_nested++;
        return 0;
    }
    s_need_irq++;
    return 1;
}

void psx_interrupt_delivery_diag(u64* need_defer, u64* need_irq, u64* skip_none, u64* skip_sr, u64* skip_cooldown,
                                 u64* skip_nested)
{
    const u64 values[6] = {s_need_defer, s_need_irq, s_skip_none, s_skip_sr, s_skip_cooldown, s_skip_nested};
    u64* outs[6] = {need_defer, need_irq, skip_none, skip_sr, skip_cooldown, skip_nested};
    for (int i = 0; i < 6; i++)
        if (outs[i])
            *outs[i] = values[i];
}

void psx_interrupt_check_path_diag(u64* entry, u64* fast_sr, u64* fast_none, u64* total, u64* eval, u64* delivered)
{
    const u64 quick = g_psx_irq_quick_sr + psx_irq_quick_none();
    const u64 values[6] = {s_irq_path_entry + quick,
                           s_irq_path_fast_sr + g_psx_irq_quick_sr,
                           s_irq_path_fast_none + psx_irq_quick_none(),
                           total_checks,
                           s_irq_path_eval,
                           g_irq_deliver_count};
    u64* outs[6] = {entry, fast_sr, fast_none, total, eval, delivered};
    for (int i = 0; i < 6; i++)
        if (outs[i])
            *outs[i] = values[i];
}

void psx_get_freeze_diag(PsxInterruptFreezeDiag* out)
{
    const u64 now = psx_get_cycle_count();
    out->total_checks = total_checks;
    out->dispatch_count = dispatch_count;
    out->in_exception = in_exception;
    out->cooldown = post_exception_cooldown_until > now ? static_cast<s64>(post_exception_cooldown_until - now) : 0;
    out->exception_entries = exception_entries_total;
    out->reentry_blocks = exception_reentry_blocks;
}

void psx_exception_take_pending_escape()
{
    if (g_pending_exception_longjmp == 0 || g_exception_owner_fiber != psx_fiber_current())
        return;
    const int value = g_pending_exception_longjmp;
    g_pending_exception_longjmp = 0;
    core_service_overlay_escape_fixup(g_exc_setjmp_epoch);
    escape_to_handler_frame(value);
}
