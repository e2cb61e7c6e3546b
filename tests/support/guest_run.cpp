#include "support/guest_run.h"

#include <gtest/gtest.h>

#include "core/cycles.h"
#include "execution/interrupt_check.h"
#include "execution/scheduler.h"

namespace {

constexpr u32 kBudgetSamplePeriod = 4096;  // how often the budget is looked at, in cycles
u64 s_budget_end = 0;
bool s_budget_spent = false;

// Called from the devices' service with the guest clock: past the budget, the run is abandoned.
void budget_sample(u64 cycle, u32)
{
    if (cycle < s_budget_end || s_budget_spent)
        return;
    s_budget_spent = true;
    psx_request_return_to_lobby();
}

// Runs until nothing is pending or the budget is spent; true when it was spent.
bool run_within(CPUState* cpu, u32 pc, u64 budget)
{
    const u32 saved_period = psx_cycle_sample_period;
    void (*const saved_hook)(u64, u32) = psx_cycle_sample_hook;
    s_budget_end = psx_get_cycle_count() + budget;
    s_budget_spent = false;
    psx_cycle_sample_period = kBudgetSamplePeriod;
    psx_cycle_sample_hook = budget_sample;
    psx_devices_recompute_deadline();
    cpu->next_pc = pc;
    psx_scheduler_run(cpu);
    psx_cycle_sample_period = saved_period;
    psx_cycle_sample_hook = saved_hook;
    psx_devices_recompute_deadline();
    if (s_budget_spent)
        psx_clear_return_to_lobby();
    return s_budget_spent;
}

}  // namespace

bool guest_run(CPUState* cpu, u32 pc, u64 budget)
{
    if (!run_within(cpu, pc, budget))
        return true;
    ADD_FAILURE() << "the guest run from 0x" << std::hex << pc << " did not finish within " << std::dec << budget
                  << " cycles; it last checked for interrupts at 0x" << std::hex << psx_last_irq_check_pc();
    return false;
}

bool guest_run_for(CPUState* cpu, u32 pc, u64 cycles)
{
    if (run_within(cpu, pc, cycles))
        return true;
    ADD_FAILURE() << "the guest run from 0x" << std::hex << pc << " finished before its " << std::dec << cycles
                  << " cycles";
    return false;
}

bool guest_run_bounded(CPUState* cpu, u32 pc, u64 cycles) { return !run_within(cpu, pc, cycles); }
