/*
 * Defines the shared state behind the interrupt checks; the countdown and its given copy start
 * equal, so psx_irq_quick_since() is 0 before the first refresh.
 */
#include "core/interrupt_state.h"

PsxSampledWord<u8> in_exception = {0};
i32 g_psx_savestate_pending = 0;
u8 g_psx_defer_switch_pending = 0;
u32 g_psx_irq_check_special = 0;
u32 g_psx_irq_quick_left = 0x3FFF, g_psx_irq_quick_left_given = 0x3FFF;
u64 g_psx_irq_quick_sr = 0, g_psx_irq_quick_none_counted = 0, g_psx_irq_quick_sr_given = 0;
i32 g_psx_irq_checks_watched = 0;
i32 g_psx_irq_fast_counted = 0;
u32 g_psx_last_irq_check_pc = 0;
u32 g_psx_compiled_irq_resume_pc = 0;
u64 g_psx_last_irq_check_cycle = ~0ull;
