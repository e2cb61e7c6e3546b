// Whether the guest has stopped for good: it sits in the project BIOS's stop routine, the loop that its
// fatal stop (a boot that cannot go on, a program that returned) ends in. The routine never returns and
// changes nothing; only interrupts taken in it run, and they return into it.
#pragma once

#include "psx_cpu.h"

// True when the bundled BIOS runs and the guest last entered its stop routine, or the last exception was
// taken inside it (an interrupt returns into the loop without entering it again).
bool psx_guest_in_bios_stop(const CPUState* cpu);
