// Creating the guest CPU context.
#pragma once

#include "psx_cpu.h"

// Zero-fills the record and gives it the power-on state: SR 0x00400000 (boot exception vectors), next
// PC 0xBFC00000 (the reset vector), the six bus callbacks and no load in flight; registers SR with the bus.
void psx_cpu_power_on(CPUState* cpu);
