// A fresh emulated console for a test: a ROM image of the tests' own, loaded by memory_init, and a
// powered-on CPU context.
#pragma once

#include <vector>

#include "psx_cpu.h"
#include "support/temp_dir.h"

// 512 KiB whose word i is test_rom_word(i), so any read can be checked against it.
std::vector<unsigned char> test_rom_image();
u32 test_rom_word(u32 index);

// Writes the ROM into `dir`, applies the RAM size, loads the ROM, powers the CPU on and brings guest
// time, the root counters, the interrupt controller and the GPU (NTSC, VRAM cleared) to their boot state,
// as a session build does.
// No BIOS back end is active afterwards.
void test_machine_boot(CPUState* cpu, const TempDir& dir, bool ram_8mb = false);
// The same with a ROM image of the caller's (512 KiB).
void test_machine_boot_rom(CPUState* cpu, const TempDir& dir, const std::vector<unsigned char>& rom,
                           bool ram_8mb = false);
