// Root counters: three 16-bit timers at 0x1F801100 + 16 * i. They are not ticked per cycle: the cycle
// accounting advances them by the cycles elapsed and asks how far away their next interrupt is.
#pragma once

#include "psx_types.h"

extern u64 g_timer_irq_fired[3];

void timers_init();
// Installs the root counters' registers (0x1F801100-0x1F80112F) in the I/O register table; timers_init
// calls it.
void timers_install_registers();
u32 timers_read(u32 address);
void timers_write(u32 address, u32 value);
void timers_advance(u32 cycles);
// Cycles to the next interrupt event of a counter whose I_MASK bit (4 + i) is in `mask`; 0xFFFFFFFF = none.
u32 timers_cycles_to_irq(u32 mask);
// Counter 1 on the hblank clock counts in lines of the video timing: the waiting cycles are counted in
// the old line's length before it changes, and the counters are planned again in the new one after (the
// caller then has every device post its deadline anew, the timers' among them).
void timers_count_before_line_change();
void timers_plan_after_line_change();
void timers_get_snapshot(u16 value[3], u32 mode[3], u16 target[3], u32 toggle[3], u32 fraction[3]);
void timers_set_snapshot(const u16 value[3], const u32 mode[3], const u16 target[3], const u32 toggle[3],
                         const u32 fraction[3]);
// A look at counter `index` that changes nothing (safe beside the emulation thread's counting).
void timers_get_debug(u32 index, u16* value, u16* target, u32* mode, u64* irq_count);
// Steps by single ticks (nothing in the system uses it; timers_advance is the path in use).
void timers_tick(u32 ticks);

// Save-state section: values, modes, targets, toggles and fractions (48 bytes, little-endian).
enum : u32 { TIMERS_SNAPSHOT_BYTES = 48 };
void timers_snapshot_write(u8* out);
int timers_snapshot_read(const u8* in, u32 size);
