#include "core/fntrace.h"

static int s_game_started = 0;

int fntrace_is_game_started() { return s_game_started; }
void fntrace_set_game_started(int started) { s_game_started = started != 0; }

// Stand-in until the parity watch lands: no words are watched.
void parity_trace_note_write(u32, u32, u32) {}

// Stand-in until the entry trace lands: nothing is traced and the game's start is set by start-up.
void fntrace_record(CPUState*, u32) {}
void fntrace_maybe_mark_game_started(CPUState*, u32) {}
void device_trace_note(u32, u32) {}
