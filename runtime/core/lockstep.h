// Lockstep checks: recording guest accesses of native code and replaying them in the interpreter.
#pragma once

#include "psx_types.h"

enum : int { LS_MODE_OFF = 0, LS_MODE_RECORD = 1, LS_MODE_REPLAY = 2 };

extern int g_ls_mode;
extern int g_ls_suppress_record;

// In record mode notes the access and returns `value`; in replay returns the recorded value.
u32 ls_read_hook(u32 address, u8 size, u32 value);
void ls_write_hook(u32 address, u8 size, u32 value);
// A store that replay cannot reproduce (isolated-cache store) happened during a shadow recording.
void ls_shadow_record_unreplayable();

// An exception was entered (the recorder keeps handler accesses apart).
void ls_note_exception_entry();
