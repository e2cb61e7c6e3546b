// The whole console held in memory and put back, for a test that starts many runs from one moment: the CPU
// context, RAM, the scratchpad, the cycle counter, every device's snapshot record (the ones a save state
// holds), VRAM, sound RAM, the I-cache tags, the dirty-RAM bitmap, the run state beyond the devices, the mod
// arenas' used bytes, the game-started flag and the guest clock scale: everything a save state's load sets.
// Taking one costs about what a raw save state does; putting it back is a few copies of memory, with no
// parsing, backup or log line, and RAM and sound RAM are written only in the pages that differ from the
// snapshot's: a run changes few of them, and a page left alone is neither written again nor, in a forked
// child, copied from its parent's.
//
//   ConsoleSnapshot s = console_snapshot_take(m.cpu);
//   console_snapshot_restore(s, &m.cpu);   the CPU context's bus callbacks stay the caller's
#pragma once

#include <vector>

#include "psx_cpu.h"

struct ConsoleSnapshot {
    CPUState cpu{};
    u64 cycle = 0;
    std::vector<u8> ram, scratchpad, vram, spu_ram;
    std::vector<u8> interrupts, timers, gpu, spu, spu_cd, cdrom, dma, sio, mdec;
    std::vector<u32> icache, dirty_bitmap;
    u32 irq_cooldown = 0, sio_since = 0, sio_unseen = 0, shell_skipped = 0;  // the image's section 22
    std::vector<u8> mod_memory;                                              // empty while no mod has allocated
    bool game_started = false;
    u32 clock_scale[3] = {};
};

ConsoleSnapshot console_snapshot_take(const CPUState& cpu);
// Copies the `n` bytes at `from` to `to` page by page, writing only the pages whose bytes differ.
void console_snapshot_copy_changed(u8* to, const u8* from, size_t n);
// False when a device refuses its record (the console is then a mixture and the test must stop).
bool console_snapshot_restore(const ConsoleSnapshot& s, CPUState* cpu);
