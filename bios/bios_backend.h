// The compiled VideDOZU back end: the project's own BIOS image, the code generated from it and its tables.
#pragma once

#include "psx_bios.h"

extern const PsxBiosImage VideDOZU_psx_bios_image;
extern const PsxBiosBackend VideDOZU_psx_bios_backend;
// The back ends compiled into this program, which start-up hands to the registry
// (psx_bios_install_builtin).
extern const PsxBiosBackend* const psx_bios_builtin_registry[];
extern const u32 psx_bios_builtin_registry_count;
// The rows of the generated code, sorted by physical address (the generator writes them).
extern const PsxBiosDispatchEntry dispatch_table[];
extern const u32 dispatch_table_count;
