// The freeze dump "psx_freeze_dump_<run>_<seconds>_<n>.json": the counters of the moment, the watchdog's
// samples, native stack captures of the emulation thread and the guest CPU block. Written by the watchdog
// thread the first time a class of wedge shows and once more by the fatal dump (in a signal handler too).
#pragma once

#include <cstddef>

#include "psx_types.h"

struct FreezeDumpValues {
    s64 wall;
    u64 frame, cycles, reentry_blocks;
    u32 cur_fn, store_pc, i_stat, i_mask;
    i32 in_exc;
    u64 total_checks;
    i32 dispatch_count;
    u64 exception_entries;
    u16 sio_stat, sio_ctrl;
    i32 card_active, mc_max;
    u64 tx_writes;
    // The rest of the emulation's counters and its CPU block, as published; null: zeros and no CPU.
    const struct FreezeState* state;
};

// Writes a dump of wedge kind `kind` (at most 512 KiB) into the working folder; 1 when a whole dump was
// written, 0 when another dump is being written, the name does not fit or the file cannot be written
// (then nothing is left behind). After a dump is written, the folder keeps the newest 8 dumps.
int freeze_dump_write(u32 kind, const FreezeDumpValues* v);
// Removes from `folder` the oldest dumps, by the time and number in their names, until 7 remain besides
// `written` (the name of the one just written, which always stays). Only regular files named as dumps
// are removed, of every run's name. Returns how many went, -1 when the folder cannot be read. Safe in a
// signal handler.
int freeze_dump_prune(const char* folder, const char* written);
// 1 while a dump is being written. Safe in a signal handler.
int freeze_dump_busy();
// "psx_freeze_dump_%s_%lld_%u.json"; 1 when it fit (length 1 to size - 1), else 0.
int freeze_dump_format_path(char* buffer, size_t size, const char* backend, s64 seconds, u32 sequence);
// The presentation's counters the dumps show (the front end registers them; 0 while unregistered).
void freeze_dump_set_present_counters(const i32* slow_count, const i32* vsync_disabled);
