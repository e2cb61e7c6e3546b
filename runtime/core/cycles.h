// Cycle accounting and device deadlines.
#pragma once

// Brings every device up to the current cycle before a device register is accessed.
void psx_devices_mmio_sync();
