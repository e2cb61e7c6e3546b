// BIOS back ends: the registry and the active back end, whose image facts the runtime reads.
#pragma once

#include "psx_bios.h"

extern const PsxBiosBackend* psx_bios_active;
extern PsxBiosImage psx_bios_image;  // a copy of the active image record; zero when none is active
