// Interrupt controller: I_STAT requests, I_MASK, and the Cause IP2 mirror the CPU sees.
#pragma once

#include "psx_types.h"

// Cause bit 10 := (I_STAT & I_MASK & 0x7FF) != 0, in the registered Cause word.
void psx_irq_refresh_cause_ip2();
void psx_irq_set_cause_ptr(u32* cause);
