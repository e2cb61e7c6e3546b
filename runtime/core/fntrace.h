// Function-entry trace: notices when the game proper has started, and watches stores to chosen words.
#pragma once

#include "psx_types.h"

// 1 once the game's own code has been seen to start.
int fntrace_is_game_started();
// Marks the game as started (or not); start-up and tests drive it until the entry trace lands.
void fntrace_set_game_started(int started);

void parity_trace_note_write(u32 address, u32 size, u32 pc);

struct CPUState;
// The RAM-code dispatcher's note of a target: the game may have started there.
void fntrace_maybe_mark_game_started(CPUState* cpu, u32 target);
// Every dispatched address: trace, mod and translation notes, game-start detection.
void fntrace_record(CPUState* cpu, u32 pc);
// An interrupt source was raised.
void device_trace_note(u32 source, u32 value);
