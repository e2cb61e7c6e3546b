/*
 * Keeps a table of register ranges and a byte map of the window in step. Installing a range fills
 * its bytes with its slot's number, and removing it zeroes them and frees the slot.
 * io_registers_find reads the map first and then the slot it names, so the two must change
 * together.
 */
#include "core/io_registers.h"

#include <cstdio>
#include <cstring>

u64 g_io_openbus_reads = 0;
u64 g_io_openbus_writes = 0;
u8 g_io_register_owner[IO_REGISTERS_WINDOW];
IoRegisterRange g_io_register_ranges[IO_REGISTERS_MAX_RANGES];

namespace {

char s_install_error[160];

bool same_range(const IoRegisterRange& a, const IoRegisterRange& b)
{
    return a.first == b.first && a.last == b.last && a.read == b.read && a.write == b.write &&
           a.read_between_events == b.read_between_events && a.write_reposts == b.write_reposts &&
           std::strcmp(a.owner, b.owner) == 0;
}

bool refuse(const char* fmt, u32 first, u32 last, const char* owner, const char* other)
{
    std::snprintf(s_install_error, sizeof s_install_error, fmt, first, last, owner, other);
    std::fprintf(stderr, "kivrel: %s\n", s_install_error);
    return false;
}

}  // namespace

bool io_registers_install(const IoRegisterRange& range)
{
    const char* owner = range.owner ? range.owner : "?";
    if (range.first < PSX_IO_BASE || range.last > PSX_IO_END || range.first > range.last || !range.read || !range.write)
        return refuse("I/O registers 0x%08X-0x%08X of %s%s: not a range of the I/O window with both handlers",
                      range.first, range.last, owner, "");
    int free_slot = -1;
    for (u32 i = 0; i < IO_REGISTERS_MAX_RANGES; i++) {
        const IoRegisterRange& r = g_io_register_ranges[i];
        if (!r.owner) {
            // Only remembered here, since a later slot may still hold the same range or one that
            // overlaps it.
            if (free_slot < 0)
                free_slot = static_cast<int>(i);
            continue;
        }
        // Tested before the overlap, because an identical range overlaps itself and would be
        // refused.
        if (same_range(r, range))
            return true;
        // Both ends are inclusive, so one shared byte is a clash: offsets 0x40-0x4F and 0x4F-0x5F
        // overlap.
        if (range.first <= r.last && r.first <= range.last)
            return refuse("I/O registers 0x%08X-0x%08X: %s overlaps %s", range.first, range.last, owner, r.owner);
    }
    if (free_slot < 0)
        return refuse("I/O registers 0x%08X-0x%08X of %s%s: the register table is full", range.first, range.last, owner,
                      "");
    g_io_register_ranges[free_slot] = range;
    g_io_register_ranges[free_slot].owner = owner;
    // Stored as index + 1 because 0 means unowned: slot 0 writes 1, and the last slot, 30, writes
    // 31.
    std::memset(g_io_register_owner + (range.first - PSX_IO_BASE), free_slot + 1, range.last - range.first + 1);
    s_install_error[0] = '\0';
    return true;
}

const char* io_registers_install_error() { return s_install_error; }

void io_registers_remove(const char* owner)
{
    for (u32 i = 0; i < IO_REGISTERS_MAX_RANGES; i++) {
        IoRegisterRange& r = g_io_register_ranges[i];
        if (!r.owner || std::strcmp(r.owner, owner) != 0)
            continue;
        // Must come before the slot is reset, which wipes the bounds used here.
        std::memset(g_io_register_owner + (r.first - PSX_IO_BASE), 0, r.last - r.first + 1);
        r = {};
    }
}
