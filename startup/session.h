// Building and ending a game session.
#pragma once

#include "psx_cpu.h"

// Settles the RAM size, loads the BIOS image (a bad image ends the process) and powers the CPU on.
void session_build_console(CPUState* cpu, const char* bios_path);
