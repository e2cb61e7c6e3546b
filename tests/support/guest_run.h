// The cycle budget of a guest run: every run of the BIOS tests goes through here, so that a guest that
// waits for something that never comes fails its test instead of hanging it.
#pragma once

#include "psx_cpu.h"

// About two-thirds of a second of guest time: far more than any routine under test needs.
constexpr u64 kGuestRunBudget = 20000000;

// Runs the guest from `pc` under the scheduler, as the program does, until nothing is pending. When it
// has not finished within `budget` cycles the run is abandoned (through the scheduler's escape), the
// running test fails with a message naming the budget and the guest address last checked for
// interrupts, and the result is false. A current thread in guest RAM (word 0x108) is resumed first, as
// at power-on.
bool guest_run(CPUState* cpu, u32 pc, u64 budget = kGuestRunBudget);

// The same for a guest meant to run for ever (an idle loop, a halt): it is abandoned after `cycles`
// cycles. True when it was still running then; false, with a test failure, when it finished earlier.
bool guest_run_for(CPUState* cpu, u32 pc, u64 cycles);

// The same for a guest whose end nobody knows (a disc the fuzzer made): it runs until nothing is pending
// or `cycles` cycles have passed, and neither is a failure. True when it finished within them.
bool guest_run_bounded(CPUState* cpu, u32 pc, u64 cycles);
