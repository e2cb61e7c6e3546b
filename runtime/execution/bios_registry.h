// BIOS back ends: the registry of up to eight, and the active one whose image facts the runtime reads.
#pragma once

#include "core/bios_image.h"
#include "psx_bios.h"

extern const PsxBiosBackend* psx_bios_active;

// Hands the registry the back ends compiled into this program (psx_bios_builtin_registry, which the
// program links), as the program starts. They take the first slots in list order, ahead of any back end
// registered before; the same list handed again changes nothing.
void psx_bios_install_builtin(const PsxBiosBackend* const* list, u32 count);

int psx_bios_register(const PsxBiosBackend* backend);
// Takes a registered back end out again (one of a test's own, whose ROM no later run loads), the ones
// after it moving up a slot; the active state is cleared when it was the active one.
void psx_bios_unregister(const PsxBiosBackend* backend);
int psx_bios_registry_seeded_count();
// The back end in registry slot `index` (registry order, the compiled VideDOZU one first); null outside.
const PsxBiosBackend* psx_bios_registry_at(int index);
const PsxBiosBackend* psx_bios_find(const char* image_id);
const PsxBiosBackend* psx_bios_bundled();
int psx_bios_has_selectable();
int psx_bios_activate(const PsxBiosBackend* backend);
// The first registered back end compiled from an image with this CRC-32 and word sum, or null.
const PsxBiosBackend* psx_bios_find_by_checksums(u32 crc32, u32 wordsum);
// Activates the back end compiled from the ROM that memory_init loaded. Without one, the BIOS runs with
// no compiled code (the active state is cleared) and a line says so. Returns the back end or null.
const PsxBiosBackend* psx_bios_activate_for_loaded_rom();
