// Whether the guest has stopped for good: it sits in one of the stop loops of the active BIOS image, the
// branches to themselves that its fatal stop, its reports of a crash and its halts end in. A stop loop
// never returns and changes nothing; only interrupts taken in it run, and they return into it.
#pragma once

#include "psx_cpu.h"

// The address of the stop loop the guest is in, as the image lists it; 0 when it is in none (or the image
// lists none). The guest is in one when it last entered a function there, its last interrupt check
// outside the quick path was made there, or its last exception was taken there (an interrupt returns
// into the loop without entering it again).
u32 psx_guest_bios_stop(const CPUState* cpu);

// The stop loop the fatal stop of the boot ends in, which also ends a program that returned.
constexpr u32 kPsxBiosFatalStop = 0xBFC08390;
