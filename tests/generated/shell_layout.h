// The boot shell laid out for a test of its routines, as the boot sequence lays it out: the shell's
// block copied from ROM 0xBFC0A500 to RAM 0x80030000 and its zero-initialised area cleared, with the
// addresses of the shell's globals that the tests read.
#pragma once

#include "support/bios_machine.h"

struct ShellLayout {
    static constexpr u32 kRam = 0x80030000, kRom = 0xBFC0A500, kBytes = 0x13D44;
    static constexpr u32 kBssEnd = 0x80045088;
    static constexpr u32 kCdState = 0x80043D8C, kCdErrorCount = 0x80044590;
    static constexpr u32 kCosineTable = 0x80044598;
    static constexpr u32 kFieldToggle = 0x80044D98, kBufferToggle = 0x80044D9C;

    // Copies the block, clears the zero-initialised area through the bus and resets the GPU.
    static void place(BiosMachine& m);
    // The ROM form of a shell address (the form of its row and its host function).
    static constexpr u32 rom(u32 ram) { return ram - kRam + kRom; }
};
