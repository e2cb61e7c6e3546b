#include "core/lockstep.h"

// Stand-in until lockstep recording lands: the mode stays off, so the bus never calls the hooks.
int g_ls_mode = LS_MODE_OFF;
int g_ls_suppress_record = 0;
i32 g_ls_replay_active = 0;

u32 ls_read_hook(u32, u8, u32 value) { return value; }
void ls_write_hook(u32, u8, u32) {}
void ls_shadow_record_unreplayable() {}
void ls_note_exception_entry() {}
