// Loading the guest test programs that the build compiles for the console's CPU.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "psx_types.h"

struct GuestImage {
    std::string name;
    u32 base = 0;           // guest address of the first byte
    std::vector<u8> bytes;  // the flat image
    std::map<std::string, u32> symbols;
    u32 bss_start = 0, bss_end = 0;  // guest addresses

    // Guest address of a symbol; fails the running test when it is missing.
    u32 symbol(const std::string& name) const;
};

// Reads <name>.bin and <name>.sym from the folder the build put them in. Returns false with a message.
// The folder of the built guest programs (<name>.bin and <name>.sym).
std::string guest_program_dir();
bool guest_image_load(const std::string& name, GuestImage* out, std::string* error);

// Copies the image into main RAM at its base address and zeroes its bss.
void guest_image_place_in_ram(const GuestImage& image);
// Notes the image's bytes as code brought into RAM, as a loader does: its pages count as dirty, so the
// dispatcher runs them in the interpreter.
void guest_image_mark_as_code(const GuestImage& image);

// The image as a PS-X EXE a disc can boot: the header (entry _start, loaded at the base), then the image
// from the second sector on, padded to whole sectors.
std::vector<u8> guest_image_exe(const GuestImage& image);

// Writes words at a guest address in RAM and notes them as code, as guest_image_mark_as_code does.
void guest_words_place_as_code(u32 address, std::initializer_list<u32> words);
// The RAM word at a guest address (mirrors folded).
u32 guest_ram_word(u32 address);
