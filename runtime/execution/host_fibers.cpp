#include "execution/host_fibers.h"

#include <cstdlib>
#include <cstring>

#include "core/env.h"
#include "core/host_services.h"
#include "core/service_debug.h"
#include "execution/data_shards.h"
#include "execution/dispatcher.h"
#include "execution/exception_fibers.h"
#include "execution/interrupt_check.h"
#include "execution/scheduler.h"
#include "execution/traps.h"

namespace {

constexpr u32 kThreads = 32;
constexpr u32 kTcbOpen = 0x4000, kTcbClosed = 0x1000;
constexpr u32 kSentinel = 0x80000048;
constexpr int kRa = 31;

PsxHostThread s_host_threads[kThreads];
PlatformFiber* s_main_fiber = nullptr;
int s_stack_kb = -1;

void thread_fiber_entry(void* parameter)
{
    PsxHostThread* t = static_cast<PsxHostThread*>(parameter);
    CPUState* cpu = t->cpu;
    core_service_thread_event(10, cpu, psx_sched_current_tcb(cpu), t->tcb, 0);
    psx_sched_set_current_tcb(cpu, t->tcb);
    const u32 pc = psx_restore_context_from_tcb(cpu, t->tcb);
    if (pc == kSentinel)
        trap_crash("thread_fiber_entry dispatch");
    if (pc != 0)
        psx_dispatch(cpu, pc);
    core_service_thread_event(psx_get_in_exception() ? 26 : 13, cpu, t->tcb, 0, 0);
    core_service_thread_event(11, cpu, psx_sched_current_tcb(cpu), t->tcb, pc);
    t->stale = 1;
    if (!t->return_fiber)
        trap_crash("BIOS thread fiber returned with no scheduler target");
    if (psx_tcb_valid(cpu, t->return_tcb)) {
        psx_sched_set_current_tcb(cpu, t->return_tcb);
        psx_restore_context_from_tcb(cpu, t->return_tcb);
    }
    core_service_thread_event(12, cpu, t->tcb, t->return_tcb, 0);
    psx_fiber_switch(t->return_fiber);
    trap_crash("BIOS thread fiber returned with no scheduler target");  // a stale fiber is never resumed
}

}  // namespace

PsxHostThread* psx_find_host_thread(u32 tcb)
{
    for (PsxHostThread& t : s_host_threads)
        if (t.in_use && t.tcb == tcb)
            return &t;
    return nullptr;
}

PsxHostThread* psx_alloc_host_thread()
{
    for (PsxHostThread& t : s_host_threads) {
        if (t.in_use)
            continue;
        t = {};
        t.in_use = 1;
        return &t;
    }
    trap_crash("BIOS thread fiber table full");
}

size_t psx_fiber_stack_bytes()
{
    if (s_stack_kb < 0) {
        const char* v = psx_env_value("PSX_FIBER_STACK_KB");
        long kb = v && v[0] ? std::strtol(v, nullptr, 10) : 1024;
        if (kb < 257)
            kb = 256;
        if (kb > 1 << 20)
            kb = 1 << 20;
        s_stack_kb = static_cast<int>(kb);
    }
    return static_cast<size_t>(s_stack_kb) * 1024;
}

int psx_fiber_thread_switch(CPUState* cpu, u32 cur, u32 target, int (*restore_current)(CPUState* cpu))
{
    if (!s_main_fiber) {
        s_main_fiber = psx_fiber_convert_thread();
        if (!s_main_fiber)
            trap_crash("psx_fiber_convert_thread failed");
    }
    PlatformFiber* const running = psx_fiber_current();
    PsxHostThread* self = psx_find_host_thread(cur);
    if (!self)
        self = psx_alloc_host_thread();
    self->tcb = cur;
    self->fiber = running;
    self->cpu = cpu;
    self->in_use = 1;
    self->owns_fiber = running != s_main_fiber ? 1 : 0;
    self->stale = 0;

    const u32 cur_state = psx_tcb_state(cpu, cur);
    if (cur_state == kTcbOpen || cur_state == kTcbClosed)
        psx_save_context_to_tcb(cpu, cur, cpu->gpr[kRa]);
    const bool resume_self = cur_state == kTcbOpen;
    if (!resume_self) {
        if (cur_state == kTcbClosed)
            self->stale = 1;
        core_service_thread_event(6, cpu, cur, target, 0);
    }
    if (psx_tcb_state(cpu, target) != kTcbOpen) {
        core_service_thread_event(7, cpu, cur, target, 0);
        return restore_current(cpu);
    }

    PsxHostThread* other = psx_find_host_thread(target);
    if (!other || !other->fiber || other->stale) {
        if (other && other->stale && other->owns_fiber && other->fiber && other->fiber != running)
            psx_fiber_destroy(other->fiber);
        if (!other)
            other = psx_alloc_host_thread();
        other->tcb = target;
        other->cpu = cpu;
        other->return_fiber = nullptr;
        other->return_tcb = 0;
        other->owns_fiber = 1;
        other->stale = 0;
        other->fiber = psx_fiber_create(psx_fiber_stack_bytes(), thread_fiber_entry, other);
        if (!other->fiber)
            trap_crash("psx_fiber_create failed for BIOS thread");
    }
    other->return_fiber = running;
    other->return_tcb = cur;
    psx_sched_set_current_tcb(cpu, target);
    psx_restore_context_from_tcb(cpu, target);
    core_service_thread_event(8, cpu, cur, target, 0);
    // Calls made in place belong to the host stack they sit on: each thread keeps its own count and
    // loop, and a thread started here begins with none.
    const PsxDirectRunner runner = g_psx_direct_now.runner;
    const u32 depth = g_psx_direct_depth;
    g_psx_direct_now.runner = PsxDirectRunner{};
    g_psx_direct_depth = 0;
    g_psx_direct_next_pc = 1;
    psx_fiber_switch(other->fiber);
    g_psx_direct_now.runner = runner;
    g_psx_direct_depth = depth;
    g_psx_direct_next_pc = 1;

    // Back on this fiber: the thread switched to has returned, or switched back here.
    if (resume_self && psx_tcb_valid(cpu, cur)) {
        psx_sched_set_current_tcb(cpu, cur);
        psx_restore_context_from_tcb(cpu, cur);
    }
    psx_exception_take_pending_escape();
    core_service_thread_event(9, cpu, target, cur, 0);
    cpu->next_pc = 0;
    return 0;
}
