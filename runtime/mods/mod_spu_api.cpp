// What plug-ins call to make sound: the sound processor's sample banks and private voices, and an
// upload into sound RAM made on the SPU's transfer port as the console library's manual write makes it.
#include "psx_memory_map.h"
#include "psx_mod_output.h"
#include "psx_mod_plugin.h"
#include "spu/spu.h"
#include "spu/spu_plugin.h"

namespace {

constexpr u32 kTransferAddress = 0x1F801DA6;
constexpr u32 kControl = 0x1F801DAA;
constexpr u32 kTransferModeBits = 0x0030;
// The mode field is bits 4 and 5; manual write sets bit 5 alone, so the whole field has to be
// cleared before this value is put in.
constexpr u32 kTransferManualWrite = 0x0020;

bool in_scope() { return psx_mod_host_output_scope() != 0; }

}  // namespace

extern "C" {

int psx_mod_spu_sample_bank(u32 bank, const void* data, u32 length)
{
    return in_scope() ? 0 : spu_register_sample_bank(bank, data, length);
}

int psx_mod_spu_bind_voice_bank(u32 voice, u32 bank) { return in_scope() ? 0 : spu_bind_next_voice_bank(voice, bank); }

int psx_mod_spu_private_voice_play(u32 voice, u32 bank, const u16* registers, u32 mode)
{
    return in_scope() ? 0 : spu_private_voice_play(voice, bank, registers, mode);
}

int psx_mod_spu_private_voice_stop(u32 mask)
{
    // Keeps the low 24 bits, one for each hardware voice. The answer is 1 even inside the output
    // scope, where nothing is stopped.
    if (!in_scope())
        spu_private_voice_stop(mask & 0xFFFFFF);
    return 1;
}

int psx_mod_spu_private_voice_volume(u32 voice, u16 left, u16 right)
{
    return in_scope() ? 0 : spu_private_voice_volume(voice, left, right);
}

u32 psx_mod_spu_private_voice_active() { return spu_private_voice_active(); }

int psx_mod_spu_upload(u32 spu_address, u32 guest, u32 count, int finish)
{
    // The guest address and the count must be whole words, since data moves four bytes at a time.
    // The target must be a multiple of 8, the unit of the transfer address register.
    if (in_scope() || (guest & 3) || (spu_address & 7) || count > SPU_RAM_BYTES || (count & 3) ||
        spu_address >= SPU_RAM_BYTES)
        return 0;
    // Drops the segment bits, so 0x80010000 and 0xA0010000 both give 0x00010000. Addresses from
    // 0xC0000000 up are refused, as the mask would fold them onto RAM too. The bound is a
    // subtraction made after `p` is known to be below the RAM size, so it cannot wrap.
    const u32 p = guest & 0x1FFFFFFF;
    if (guest >= 0xC0000000 || p >= g_psx_ram_size || count > g_psx_ram_size - p)
        return 0;
    // The address comes before the mode and the data: 0x1010 is written as 0x202.
    spu_write(kTransferAddress, spu_address / 8);
    const u32 control = spu_read(kControl) & ~kTransferModeBits & 0xFFFF;
    spu_write(kControl, control | kTransferManualWrite);
    for (u32 offset = 0; offset < count; offset += 4)
        spu_dma_write(psx_mod_read_word(guest + offset));
    // `control` was saved with its mode bits cleared, so this write ends the transfer and restores
    // the other bits. Without `finish` the port stays in manual write mode.
    if (finish)
        spu_write(kControl, control);
    return 1;
}

}  // extern "C"
