#include "support/check_recorder.h"

#include <algorithm>
#include <cstring>

#include "core/bus.h"
#include "core/cycles.h"
#include "devices/interrupts.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/interrupt_check.h"

// The mangled names of void psx_check_interrupts_at(CPUState*, u32) and of psx_check_interrupts, wrapped
// by the linker.
extern "C" void __real__Z23psx_check_interrupts_atP8CPUStatej(CPUState* cpu, u32 resume_pc);
extern "C" void __real__Z20psx_check_interruptsP8CPUState(CPUState* cpu);

namespace {
bool s_recording = false;
bool s_raise = false;
// A check made through psx_check_interrupts_at goes on into psx_check_interrupts, and whether that inner
// call passes through its wrapper too depends on the build (the thread-sanitizer build's does): the
// inner call, made before the check has counted itself, is the same check and is not recorded again. A
// check nested in the exception the outer one delivers comes after the count moved and is recorded.
bool s_at_pending = false;
u64 s_at_checks = 0;
std::vector<CheckRecord> s_records;
CheckFilter s_keep;
size_t s_most_kept = 0;  // the most checks one record has kept in this process

void record(CPUState* cpu, u32 resume_pc)
{
    if (!s_recording)
        return;
    CheckRecord r;
    r.pc = resume_pc;
    r.cycle = psx_get_cycle_count();
    r.in_exception = psx_get_in_exception() != 0;
    std::memcpy(r.gpr, cpu->gpr, sizeof r.gpr);
    r.hi = cpu->hi;
    r.lo = cpu->lo;
    r.function = g_psx_last_fn_entry;
    if (!s_keep || s_keep(s_records, r))
        s_records.push_back(r);
    if (s_raise && !r.in_exception)
        psx_irq_raise(PSX_IRQ_VBLANK, 0);
    else if (s_raise)
        psx_write_word(0x1F801070, ~(1u << PSX_IRQ_VBLANK));
}
}  // namespace

extern "C" void __wrap__Z23psx_check_interrupts_atP8CPUStatej(CPUState* cpu, u32 resume_pc)
{
    record(cpu, resume_pc);
    const bool outer_pending = s_at_pending;
    const u64 outer_checks = s_at_checks;
    s_at_pending = true;
    s_at_checks = psx_interrupt_total_checks();
    __real__Z23psx_check_interrupts_atP8CPUStatej(cpu, resume_pc);
    s_at_pending = outer_pending;
    s_at_checks = outer_checks;
}

// The interpreter's checks name their resume address in the safe-resume word.
extern "C" void __wrap__Z20psx_check_interruptsP8CPUState(CPUState* cpu)
{
    const bool same_check = s_at_pending && psx_interrupt_total_checks() == s_at_checks;
    s_at_pending = false;
    if (!same_check)
        record(cpu, g_dirty_safe_resume_pc);
    __real__Z20psx_check_interruptsP8CPUState(cpu);
}

// While recording, every check is made in full, so that none is answered in place by the quick check.
void check_recorder_start(CheckFilter keep)
{
    s_records.clear();
    // A lockstep test records the same scenario twice, compiled and interpreted, and a long one keeps
    // millions of checks: room for the most kept so far spares the second record the vector's growth,
    // each step of which copies the whole record into pages faulted in afresh.
    s_records.reserve(s_most_kept);
    s_keep = std::move(keep);
    s_recording = true;
    g_psx_irq_checks_watched = 1;
    psx_irq_check_special_refresh();
}

std::vector<CheckRecord> check_recorder_stop()
{
    s_recording = false;
    s_raise = false;
    s_keep = nullptr;
    g_psx_irq_checks_watched = 0;
    psx_irq_check_special_refresh();
    s_most_kept = std::max(s_most_kept, s_records.size());
    return std::move(s_records);
}

size_t check_recorder_count() { return s_records.size(); }

void check_recorder_raise_at_checks(bool on) { s_raise = on; }

std::vector<u32> check_pcs(const std::vector<CheckRecord>& records)
{
    std::vector<u32> pcs;
    for (const CheckRecord& r : records)
        pcs.push_back(r.pc);
    return pcs;
}
