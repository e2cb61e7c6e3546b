/*
 * Takes the place of the interrupt check through the linker's symbol wrapping: while recording is
 * on, a call first appends its resume address, clock and registers to one shared list, then runs
 * the real check. A test brackets its run with start and stop, and stop hands the list over.
 */
#include "kivrel/check_recorder.h"

#include <cstring>

#include "core/cycles.h"

// The mangled name of void psx_check_interrupts_at(CPUState*, u32), wrapped by the linker.
extern "C" void __real__Z23psx_check_interrupts_atP8CPUStatej(CPUState* cpu, u32 resume_pc);

namespace {
bool s_recording = false;
std::vector<CheckRecord> s_records;
}  // namespace

extern "C" void __wrap__Z23psx_check_interrupts_atP8CPUStatej(CPUState* cpu, u32 resume_pc)
{
    if (s_recording) {
        CheckRecord r;
        r.pc = resume_pc;
        r.cycle = psx_get_cycle_count();
        std::memcpy(r.gpr, cpu->gpr, sizeof r.gpr);
        s_records.push_back(r);
    }
    // Runs whether or not a recording is on, and after the copy, so a record holds the state the
    // check was given.
    __real__Z23psx_check_interrupts_atP8CPUStatej(cpu, resume_pc);
}

void check_recorder_start()
{
    // The move in stop leaves this list with unspecified contents, so it is emptied here; a second
    // start without a stop drops what was recorded.
    s_records.clear();
    s_recording = true;
}

std::vector<CheckRecord> check_recorder_stop()
{
    s_recording = false;
    return std::move(s_records);
}

// Keeps call order and repeats, so nine checks at one address give nine entries.
std::vector<u32> check_pcs(const std::vector<CheckRecord>& records)
{
    std::vector<u32> pcs;
    for (const CheckRecord& r : records)
        pcs.push_back(r.pc);
    return pcs;
}
