// Data shards: the effects of a whole guest function, memoised. While a function runs for the first time
// with given arguments, the bytes it read before writing them (with their values), the bytes it wrote
// (with their final values), the caller-saved registers at its return and the cycles it took are
// recorded as a shard, kept in memory and stored as a ".dss" file. A later entry with the same arguments
// whose read bytes still hold the recorded values applies the shard instead of running the function. A
// capture that does what a shard cannot reproduce (device access, DMA, a thread switch, too much memory)
// is poisoned and discarded.
#pragma once

#include <cstddef>
#include <vector>

#include "core/execution_hooks.h"
#include "psx_types.h"

struct CPUState;

// Sets the shard folder "<root>/<game>/datashards" and makes every missing folder along it; true when it
// exists afterwards (false for a null root or game, or a folder that cannot be made).
bool ds_init(const char* root, const char* game);
void ds_set_enabled(int on);
// At a function's entry: 1 when a matching shard was applied (next_pc is then ra), else 0 (a capture may
// have started).
int psx_datashard_enter(CPUState* cpu, u32 key);
// At the function's return: completes the capture started from this context at this sp and ra.
void psx_datashard_ret(CPUState* cpu);

// The bus's memory hooks, and what poisons a capture.
void ds_note_read(u32 address, u32 length);
void ds_note_write(u32 address, u32 length);
void ds_note_dma_write();
void ds_note_mmio();
void ds_note_thread_switch();

// The statistics as JSON members (no braces); returns the length.
int ds_stats_json(char* buffer, int size);

// A shard in its parts: ranges are {tracking offset, length} over main RAM (0-0x7FFFFF) and the
// scratchpad (0x800000-0x8003FF), their bytes one after the other.
struct DsRange {
    u32 offset, length;
};
struct DsShard {
    u32 key;
    u32 args[4];
    u32 crc;
    std::vector<DsRange> reads, writes;
    std::vector<u8> read_bytes, write_bytes;
    u32 regs[19];  // r1-r15, r24, r25, hi, lo
    u64 cycles;
    u64 uses;
};
// Parses a whole shard file; false (the shard untouched) unless every field is present, the magic is
// "PDS1", the ranges lie inside the tracked space and their lengths add up to the stored totals.
bool ds_parse_file(const u8* data, size_t size, DsShard* out);
std::vector<u8> ds_serialize(const DsShard& shard);
