/*
 * Defines the switches and hook table that execution shares with the devices, idle at start.
 */
#include "core/execution_hooks.h"

int g_ls_mode = LS_MODE_OFF;
i32 g_ls_replay_active = 0;
int g_ls_suppress_record = 0;
int g_ds_recording = 0;
int g_parity_trace_armed = 0;
int g_fntrace_game_started = 0;
PsxRunState g_psx_run_state = {};
i32 g_psx_precise_slice = 0;
PsxDirectNow g_psx_direct_now = {};
// Starts at 1, so a route whose kept epoch is zero does not match.
u32 g_psx_route_epoch = 1;
PsxSampledWord<u32> g_psx_last_fn_entry = {0};

CoreExecutionHooks g_core_execution_hooks = {};
