// SYSCALL as generated code calls it; the scheduler answers it.
#pragma once

#include "psx_cpu.h"

// 0 = handled, continue after the SYSCALL; 1 = control moved, next_pc says where.
int psx_syscall(CPUState* cpu, u32 code_field);
