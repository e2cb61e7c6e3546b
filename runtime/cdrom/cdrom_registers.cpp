// The drive's registers in the I/O register table. A file of its own, compiled alone: the tests' link
// puts a script in front of cdrom_read and cdrom_write, which reaches only calls from other files.
#include "cdrom/cdrom.h"
#include "core/device_deadlines.h"
#include "core/io_registers.h"

namespace {

// The drive's registers are bytes; a word access reaches the addressed one, a halfword none.
u32 cdrom_register_read(u32 a, u32 width)
{
    if (width == 2)
        return io_unassigned_read();
    const u32 v = cdrom_read(a);
    cdrom_post_deadline();
    return v;
}

void cdrom_register_write(u32 a, u32 value, u32 width)
{
    if (width == 2) {
        io_unassigned_write();
        return;
    }
    cdrom_write(a, value);
}

}  // namespace

void cdrom_install_registers()
{
    io_registers_install({"cdrom", 0x1F801800, 0x1F801803, cdrom_register_read, cdrom_register_write});
    device_deadlines_install(DEVICE_DEADLINE_CDROM, "cdrom", cdrom_cycles_to_next_event, cdrom_post_deadline);
}
