// Loading the guest test programs that the build compiles for the console's CPU.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "psx_types.h"

struct GuestImage {
    std::string name;
    u32 base = 0;                    // guest address of the first byte
    std::vector<u8> bytes;           // the flat image
    std::map<std::string, u32> symbols;
    u32 bss_start = 0, bss_end = 0;  // guest addresses

    // Guest address of a symbol; fails the running test when it is missing.
    u32 symbol(const std::string& name) const;
};

// Reads <name>.bin and <name>.sym from the folder the build put them in. Returns false with a message.
bool guest_image_load(const std::string& name, GuestImage* out, std::string* error);

// Copies the image into main RAM at its base address and zeroes its bss.
void guest_image_place_in_ram(const GuestImage& image);
// Notes the image's bytes as code brought into RAM, as a loader does: its pages count as dirty, so the
// dispatcher runs them in the interpreter.
void guest_image_mark_as_code(const GuestImage& image);
