/*
 * Keeps sample banks on the heap and drives the plug-in voices, which sit in the shared voice and
 * sweep arrays right after the guest's, at SPU_VOICES + i. A bank has to be registered before a
 * bind or a play can name it. A play stores the voice's registers and mode, sets its sweeps from
 * them, then starts the voice; stop and volume calls later edit that same state in place.
 */
#include "spu/spu_plugin.h"

#include <cstdlib>
#include <cstring>

#include "spu/spu_state.h"

namespace {

// Bank 0 fails here, so a plug-in voice cannot play from sound RAM; binding lets 0 through by its
// own test.
bool bank_registered(u32 bank) { return bank >= 1 && bank < SPU_SAMPLE_BANKS && g_spu.sample_banks[bank].data; }

// A fixed volume (bit 15 clear) starts its sweep at the volume; both sweeps count afresh.
void set_plugin_sweeps(u32 voice)
{
    const u16* regs = g_spu.private_regs[voice];
    SpuSweep* sweeps = g_spu.sweep_voice_env[SPU_VOICES + voice];
    for (int side = 0; side < 2; ++side) {
        const u16 volume = regs[side == 0 ? SPU_VOICE_VOL_L : SPU_VOICE_VOL_R];
        // Doubling wraps as signed 16-bit: 0x3FFF gives 32766, 0x4000 gives -32768. With bit 15
        // set the level carries on from where it was.
        if (!(volume & 0x8000))
            sweeps[side].level = static_cast<s16>(volume * 2);
        sweeps[side].counter = 0;
    }
}

}  // namespace

int spu_register_sample_bank(u32 index, const void* data, u32 length)
{
    if (index < 1 || index >= SPU_SAMPLE_BANKS || !data || length == 0 || length > SPU_SAMPLE_BANK_MAX_BYTES ||
        length % 16 != 0)
        return 0;
    SpuSampleBank& bank = g_spu.sample_banks[index];
    // Lengths are compared first, so memcmp never reads past the shorter buffer.
    if (bank.data)
        return bank.length == length && std::memcmp(bank.data, data, length) == 0 ? 1 : 0;
    u8* copy = static_cast<u8*>(std::malloc(length));
    if (!copy)
        return 0;
    std::memcpy(copy, data, length);
    bank.data = copy;
    bank.length = length;
    return 1;
}

int spu_bind_next_voice_bank(u32 voice, u32 bank)
{
    if (voice >= SPU_VOICES || bank >= SPU_SAMPLE_BANKS || (bank != 0 && !bank_registered(bank)))
        return 0;
    g_spu.voices[voice].next_bank = bank;
    return 1;
}

int spu_private_voice_play(u32 voice, u32 bank, const u16* registers, u32 mode)
{
    if (voice >= SPU_VOICES || !bank_registered(bank) || mode > 3 || !registers)
        return 0;
    g_spu.private_enabled = 1;
    g_spu.private_modes[voice] = static_cast<u8>(mode);
    std::memcpy(g_spu.private_regs[voice], registers, sizeof g_spu.private_regs[voice]);

    // Reads the registers just copied, so it must follow the memcpy.
    set_plugin_sweeps(voice);
    spu_voice_start(SPU_VOICES + voice, bank);
    return 1;
}

void spu_private_voice_stop(u32 mask)
{
    for (u32 i = 0; i < SPU_VOICES; ++i) {
        SpuVoice& record = g_spu.voices[SPU_VOICES + i];
        if (!(mask & (1u << i)) || !record.active)
            continue;
        spu_event_record(SPU_EVENT_KEYOFF, static_cast<u8>(SPU_VOICES + i), record.cur_addr);
        // The voice stays active here, so its bit still shows in spu_private_voice_active after
        // this call.
        record.env_phase = SPU_ENV_RELEASE;
        record.env_counter = 0;
    }
}

int spu_private_voice_volume(u32 voice, u16 left, u16 right)
{
    if (voice >= SPU_VOICES)
        return 0;
    g_spu.private_regs[voice][SPU_VOICE_VOL_L] = left;
    g_spu.private_regs[voice][SPU_VOICE_VOL_R] = right;
    set_plugin_sweeps(voice);
    return 1;
}

u32 spu_private_voice_active()
{
    u32 mask = 0;
    for (u32 i = 0; i < SPU_VOICES; ++i)
        if (g_spu.voices[SPU_VOICES + i].active)
            mask |= 1u << i;
    return mask;
}
