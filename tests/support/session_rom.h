// The tests' own 512 KiB ROM for runs of main's path: tests/guest/session_rom_stub.S at the reset vector,
// a header at 0x100 (destination, length, entry) and a guest program after it at 0x110, which the stub
// copies into RAM and enters with ra = 0, so that the program's return ends the guest.
#pragma once

#include <string>
#include <vector>

#include "support/guest_image.h"

struct SessionRom {
    std::vector<unsigned char> rom;
    GuestImage program;
};

// The ROM around guest program `program`, whose word "frames_wanted" is set to `frames`.
bool build_session_rom(SessionRom* out, std::string* error, u32 frames = 8, const char* program = "session_rom");
