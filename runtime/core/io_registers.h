// The I/O window's register table. Each device installs the register ranges it owns, with one read and
// one write handler that are given the access's width (1, 2 or 4 bytes), when the console is built; the
// I/O decode (mmio.cpp) finds the owner of an address by its offset in the window and calls it. An
// address nobody owns reads 0 and ignores writes, counted as unassigned.
#pragma once

#include "psx_memory_map.h"
#include "psx_types.h"

using IoRegisterRead = u32 (*)(u32 address, u32 width);
using IoRegisterWrite = void (*)(u32 address, u32 value, u32 width);
using IoRegisterReadBetweenEvents = bool (*)(u32 address, u32 width, u32 behind, u32* value);

struct IoRegisterRange {
    const char* owner;  // named in the refusal of an overlapping range
    u32 first;          // physical addresses, both inclusive
    u32 last;
    IoRegisterRead read;
    IoRegisterWrite write;
    // Null, or a read that answers with the devices left `behind` cycles short of now as it would with
    // them brought up (GPUSTAT, which changes only at events and through its own registers; a root
    // counter's value, counted on from the current cycle), false where that read would land on or change
    // anything: the devices are then brought up and `read` answers. It is asked only while no event lies
    // before now (psx_devices_between_events).
    IoRegisterReadBetweenEvents read_between_events = nullptr;
    // Bit per device deadline slot (core/device_deadlines.h) a write here can move, each posted anew after
    // the write: by default every slot, none for a range whose writes reach no device.
    u32 write_reposts = ~0u;
};

enum : u32 {
    IO_REGISTERS_WINDOW = PSX_IO_END - PSX_IO_BASE + 1,
    IO_REGISTERS_MAX_RANGES = 31,
};

// Installs a range. The same range installed again by the same owner with the same handlers (a device
// reset) changes nothing; any other overlap, a range outside the window or a full table is refused with
// a message (io_registers_install_error, also printed) and leaves the table as it was.
bool io_registers_install(const IoRegisterRange& range);
const char* io_registers_install_error();
// Drops every range of `owner` (tests that install ranges of their own).
void io_registers_remove(const char* owner);

// Bit position and mask of the lane an access of `width` bytes at `address` occupies in its 32-bit
// register, and the lane's value in a register word.
inline u32 io_lane_shift(u32 address, u32 width)
{
    return width == 4 ? 0 : width == 2 ? 8 * (address & 2) : 8 * (address & 3);
}
inline u32 io_lane_mask(u32 address, u32 width)
{
    return width == 4 ? 0xFFFFFFFFu : (width == 2 ? 0xFFFFu : 0xFFu) << io_lane_shift(address, width);
}
inline u32 io_lane_of(u32 word, u32 address, u32 width)
{
    return width == 4 ? word : (word >> io_lane_shift(address, width)) & (width == 2 ? 0xFFFFu : 0xFFu);
}

// A register word with the lane of an access of `width` bytes at `address` replaced by `value`.
inline u32 io_merge_lane(u32 word, u32 address, u32 value, u32 width)
{
    const u32 m = io_lane_mask(address, width);
    return (word & ~m) | ((value << io_lane_shift(address, width)) & m);
}

// Unassigned accesses: a read counts and answers 0, a write counts and changes nothing.
extern u64 g_io_openbus_reads;
extern u64 g_io_openbus_writes;
inline u32 io_unassigned_read()
{
    g_io_openbus_reads++;
    return 0;
}
inline void io_unassigned_write() { g_io_openbus_writes++; }

// The decode's lookup: the range that owns `address`, or null.
extern u8 g_io_register_owner[IO_REGISTERS_WINDOW];  // 0 = none, else index + 1 into the ranges
extern IoRegisterRange g_io_register_ranges[IO_REGISTERS_MAX_RANGES];
inline const IoRegisterRange* io_registers_find(u32 address)
{
    const u32 offset = address - PSX_IO_BASE;
    if (offset >= IO_REGISTERS_WINDOW)
        return nullptr;
    const u8 slot = g_io_register_owner[offset];
    return slot ? &g_io_register_ranges[slot - 1] : nullptr;
}
