/*
 * Holds the active back end's state, null and zeroed at startup.
 */
#include "core/bios_registry.h"

const PsxBiosBackend* psx_bios_active = nullptr;
PsxBiosImage psx_bios_image = {};
