// A BIOS back end that describes a ROM image of the tests' own and carries no compiled functions, so
// every ROM address runs through the dispatcher's fall-back paths. The start-up only accepts BIOS images
// that a registered back end describes; tests register one for the image they hand it.
#pragma once

#include <vector>

#include "psx_bios.h"

// Registers (once per image contents) and returns a back end whose image record has the image's size,
// CRC-32 and word sum and the given label; not the image that ships with the game. At most eight images
// per test, as the registry holds; the test's back ends leave the registry when it ends.
// `rows` (sorted by physical address, kept by the caller for the process) are the back end's only
// functions; none by default.
const PsxBiosBackend* test_register_rom_backend(const std::vector<unsigned char>& image, const char* label,
                                                const PsxBiosDispatchEntry* rows = nullptr, u32 row_count = 0);
