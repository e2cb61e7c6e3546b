// The interpreter's status as the in-place call of generated code reads it: whether an interpreter run
// is in progress, the phase of execution, and the instructions the interpreter has run; with the unwinding
// and the handler's escape that call waits for.
#pragma once

#include "psx_sampled_word.h"
#include "psx_types.h"

#include <bit>
#include <cstddef>
#include <cstring>

// What execution is doing, as the in-place call tests it before every call and return: in two words, one
// for the unwinding and escape it waits for, one for the phase and the interpreter run, each written by
// its own name below.
struct alignas(8) PsxRunState {
    u32 call_bail = 0;                     // an unexpected return is unwinding nested levels
    i32 rfe_escape_pending = 0;            // set by an RFE that must leave the running handler, until taken
    PsxSampledWord<u32> exec_phase = {0};  // 1 interpreting, 3 in a compiled call the interpreter started
    int interp_active = 0;                 // 1 while an interpreter run is in progress
};
extern PsxRunState g_psx_run_state;
inline u32& g_psx_call_bail = g_psx_run_state.call_bail;
inline i32& g_rfe_escape_pending = g_psx_run_state.rfe_escape_pending;
// Interpreter status, read by the profilers, the interrupt check and the reports.
inline int& g_dirty_interp_active = g_psx_run_state.interp_active;
inline PsxSampledWord<u32>& g_exec_phase = g_psx_run_state.exec_phase;

// No unwinding or escape is under way and a compiled call the interpreter started runs, in a run of it.
[[gnu::always_inline]] inline bool psx_run_state_plain()
{
    static_assert(offsetof(PsxRunState, rfe_escape_pending) == offsetof(PsxRunState, call_bail) + 4 &&
                      offsetof(PsxRunState, interp_active) == offsetof(PsxRunState, exec_phase) + 4 &&
                      std::endian::native == std::endian::little,
                  "each pair is one word, the first of it below");
    const char* const state = reinterpret_cast<const char*>(&g_psx_run_state);
    u64 waits, phase;
    std::memcpy(&waits, state + offsetof(PsxRunState, call_bail), sizeof waits);
    std::memcpy(&phase, state + offsetof(PsxRunState, exec_phase), sizeof phase);
    return waits == 0 && phase == (u64{1} << 32 | 3u);
}

extern u64 g_dirty_ram_insns_run;  // instructions the interpreter executed, everywhere
