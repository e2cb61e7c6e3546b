// The interpreter's status as the in-place call of generated code reads it: whether an interpreter run
// is in progress, the phase of execution, and the instructions the interpreter has run.
#pragma once

#include "psx_sampled_word.h"
#include "psx_types.h"

// Interpreter status, read by the profilers, the interrupt check and the reports.
extern int g_dirty_interp_active;         // 1 while an interpreter run is in progress
extern PsxSampledWord<u32> g_exec_phase;  // 1 interpreting, 3 in a compiled call the interpreter started

extern u64 g_dirty_ram_insns_run;  // instructions the interpreter executed, everywhere
