// The geometry coprocessor (COP2) as generated code reaches it: its commands and register moves, and the
// precise shadow a SWC2 store carries into memory.
#pragma once

#include "psx_cpu.h"
#include "psx_types.h"

// A command: runs one command word and charges its latency; an undefined command number ends the run
// through the fatal halt.
void gte_execute(CPUState* cpu, u32 command);

// Register moves. Reads of numbers above 31 return 0; writes to them do nothing.
u32 gte_read_data(CPUState* cpu, u8 reg);               // MFC2, and the read half of SWC2
u32 gte_read_ctrl(CPUState* cpu, u8 reg);               // CFC2
void gte_write_data(CPUState* cpu, u8 reg, u32 value);  // MTC2, and the write half of LWC2
void gte_write_ctrl(CPUState* cpu, u8 reg, u32 value);  // CTC2

// Generated code stored data register `reg` to `address` with SWC2 through the bus; the precise
// shadow of a screen coordinate (SXY0..SXYP) follows it into memory.
void gte_precision_store_word(u32 address, u32 reg);
