#include "core/cycles.h"

// Stand-in until cycle accounting lands: guest time does not move yet, so devices are always current.
void psx_devices_mmio_sync() {}
