/*
 * Loads two guest images and lays them out in a zero-filled ROM, with the frame count written into
 * the program first.
 */
#include "support/session_rom.h"

#include <algorithm>

#include "psx_memory_map.h"

namespace {

constexpr u32 kHeaderOffset = 0x100;
constexpr u32 kProgramOffset = 0x110;

}  // namespace

bool build_session_rom(SessionRom* out, std::string* error, u32 frames, const char* program)
{
    GuestImage stub;
    if (!guest_image_load("session_rom_stub", &stub, error) || !guest_image_load(program, &out->program, error))
        return false;
    // The symbol is a guest address, so subtracting the base gives its offset in the bytes. This
    // must precede the copy into the ROM.
    psx_store_le32(out->program.bytes.data() + (out->program.symbol("frames_wanted") - out->program.base), frames);
    out->rom.assign(PSX_BIOS_ROM_SIZE, 0);
    std::copy(stub.bytes.begin(), stub.bytes.end(), out->rom.begin());
    // Rounded up to whole words: 10 bytes give 12, the last two being the ROM's zero fill.
    u32 length = (static_cast<u32>(out->program.bytes.size()) + 3) & ~3u;
    psx_store_le32(out->rom.data() + kHeaderOffset, out->program.base);
    psx_store_le32(out->rom.data() + kHeaderOffset + 4, length);
    psx_store_le32(out->rom.data() + kHeaderOffset + 8, out->program.symbol("_start"));
    std::copy(out->program.bytes.begin(), out->program.bytes.end(), out->rom.begin() + kProgramOffset);
    return true;
}
