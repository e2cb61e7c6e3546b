// The compiled VideDOZU back end: the project's own BIOS image, the code generated from it and its tables.
#pragma once

#include "psx_bios.h"

extern const PsxBiosImage VideDOZU_psx_bios_image;
extern const PsxBiosBackend VideDOZU_psx_bios_backend;
// The rows of the generated code, sorted by physical address (the generator writes them).
extern const PsxBiosDispatchEntry dispatch_table[];
extern const u32 dispatch_table_count;
