// The interpreter's status as the in-place call of generated code reads it: whether an interpreter run
// is in progress, the phase of execution, and the instructions the interpreter has run.
#pragma once

#include "psx_types.h"

// Interpreter status, read by the profilers, the interrupt check and the reports.
extern int g_dirty_interp_active;       // 1 while an interpreter run is in progress
extern u32 g_exec_phase;                // 1 interpreting, 3 in a compiled call the interpreter started
extern u32 g_dirty_interp_chain_target; // the next PC the last run ended with
extern u32 g_dirty_safe_resume_pc;      // the resume PC while the interpreter calls the interrupt check
extern u32 g_cosim_dirty_pump_site;     // which place called the interrupt check (1-8)

extern u64 g_dirty_ram_insns_run;  // instructions the interpreter executed, everywhere
