// CD-ROM controller registers 0x1F801800-0x1F801803.
#pragma once

#include "psx_types.h"

u32 cdrom_read(u32 address);
void cdrom_write(u32 address, u32 value);
