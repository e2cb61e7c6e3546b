/*
 * Copies live SPU state into plain records that a debug reader can keep while emulation moves on.
 * The functions share no state of their own and can be called in any order: registers, latches and
 * voices come from g_spu, and the frame and CD counters come from the mixer through
 * spu_get_mix_stats. Values are converted on the way out, with register units turned into bytes,
 * halfword pairs joined into voice masks, and sweeping volumes resolved to their present level.
 */
#include "spu/spu_debug.h"

#include "spu/spu_state.h"
#include "spu/spu_voices.h"

namespace {

// Bit v stands for voice v. Voices above the guest's own are left out, so the mask fits the 24-bit
// layout of the key and ENDX masks.
u32 guest_active_mask()
{
    u32 mask = 0;
    for (u32 v = 0; v < SPU_VOICES; ++v)
        if (g_spu.voices[v].active)
            mask |= 1u << v;
    return mask;
}

// Takes the index of the low half and expects the high half right after it: 0x0003 and 0x0001 join
// to 0x00010003, voices 0, 1 and 16.
u32 both_halves(u32 low_index)
{
    return g_spu.spu_regs[low_index] | static_cast<u32>(g_spu.spu_regs[low_index + 1]) << 16;
}

}  // namespace

void spu_debug_info(SpuDebugInfo* out)
{
    if (!out)
        return;
    *out = SpuDebugInfo{};
    const u16* regs = g_spu.spu_regs;
    out->ctrl = spu_ctrl();
    out->active_mask = guest_active_mask();
    // The current volume is on the doubled scale, so halving brings it back to register scale: a
    // fixed 0x3FFF is 0x7FFE in use and shows as 0x3FFF again.
    out->main_l = static_cast<s16>(spu_volume_current(regs[SPU_REG_MAIN_L], g_spu.sweep_main_env[0]) / 2);
    out->main_r = static_cast<s16>(spu_volume_current(regs[SPU_REG_MAIN_R], g_spu.sweep_main_env[1]) / 2);
    out->cd_l = static_cast<s16>(regs[SPU_REG_CD_L]);
    out->cd_r = static_cast<s16>(regs[SPU_REG_CD_R]);
    out->key_on_count = g_spu.key_on_count;
    SpuMixStats mix;
    spu_get_mix_stats(&mix);
    out->render_frames = mix.render_frames;
    out->nonzero_frames = mix.nonzero_frames;
    out->last_peak = mix.last_peak;
    out->peak = mix.peak;
    out->cd_frames = mix.cd_frame_count;
    out->cd_push_frames = mix.cd_push_frames;
    out->cd_overflow_frames = mix.cd_overflow_frames;
    out->cd_underflow_frames = mix.cd_underflow_frames;
}

void spu_get_global_state(SpuGlobalState* out)
{
    if (!out)
        return;
    *out = SpuGlobalState{};
    const u16* regs = g_spu.spu_regs;
    out->ctrl = spu_ctrl();
    out->main_l = regs[SPU_REG_MAIN_L];
    out->main_r = regs[SPU_REG_MAIN_R];
    // These are the last values written, not which voices sound now. The mask drops the high
    // half's upper eight bits, which key no voice.
    out->kon = (g_spu.kon_latch[0] | static_cast<u32>(g_spu.kon_latch[1]) << 16) & 0xFFFFFF;
    out->koff = (g_spu.koff_latch[0] | static_cast<u32>(g_spu.koff_latch[1]) << 16) & 0xFFFFFF;
    out->pmon = both_halves(SPU_REG_PMON_LO);
    out->non = both_halves(SPU_REG_NON_LO);
    out->eon = both_halves(SPU_REG_EON_LO);
    out->endx = g_spu.endx_latch & 0xFFFFFF;
    out->active_mask = guest_active_mask();
    out->irq_flag = g_spu.irq_flag;
    out->reverb_on = (out->ctrl & SPU_CTRL_REVERB_WRITE) ? 1 : 0;
    out->irq_addr = static_cast<u32>(regs[SPU_REG_IRQ_ADDR]) * 8;
    // The start is the base register in bytes, while rev_cur below is the position that moves
    // through the work area from there.
    out->reverb_start = static_cast<u32>(regs[SPU_REG_MBASE]) * 8;
    out->rev_cur = g_spu.rev_cur;
    out->capture_pos = g_spu.capture_pos;
    out->noise_lfsr = g_spu.noise_lfsr;
    for (u32 v = 0; v < SPU_VOICES; ++v) {
        if (regs[v * 8 + SPU_VOICE_VOL_L] & 0x8000)
            out->sweep_l_mask |= 1u << v;
        if (regs[v * 8 + SPU_VOICE_VOL_R] & 0x8000)
            out->sweep_r_mask |= 1u << v;
    }
    out->main_sweep = ((regs[SPU_REG_MAIN_L] & 0x8000) ? 1u : 0u) | ((regs[SPU_REG_MAIN_R] & 0x8000) ? 2u : 0u);
}

void spu_get_voice_state(u32 voice, SpuVoiceState* out)
{
    if (!out)
        return;
    *out = SpuVoiceState{};
    // The record is already cleared by now, so a voice out of range reads as zeros and never
    // indexes past the guest voices.
    if (voice >= SPU_VOICES)
        return;
    const SpuVoice& v = g_spu.voices[voice];
    const u16* regs = &g_spu.spu_regs[voice * 8];
    out->active = v.active;
    out->vol_l = regs[SPU_VOICE_VOL_L];
    out->vol_r = regs[SPU_VOICE_VOL_R];
    out->pitch = regs[SPU_VOICE_PITCH];
    out->start = regs[SPU_VOICE_START];
    out->adsr_lo = regs[SPU_VOICE_ADSR_LO];
    out->adsr_hi = regs[SPU_VOICE_ADSR_HI];
    out->loop = regs[SPU_VOICE_LOOP];
    out->cur_addr = v.cur_addr;
    out->repeat_addr = v.repeat_addr;
    out->flags = v.flags;
    out->sample_idx = static_cast<u8>(v.sample_idx);
    out->phase = static_cast<u16>(v.phase);
    out->env = static_cast<u16>(v.env);
    out->env_phase = v.env_phase;
    // The raw volume registers above may hold sweep settings instead of a level; these two give
    // the volume the mixer applies.
    out->vol_cur_l = spu_volume_current(regs[SPU_VOICE_VOL_L], g_spu.sweep_voice_env[voice][0]);
    out->vol_cur_r = spu_volume_current(regs[SPU_VOICE_VOL_R], g_spu.sweep_voice_env[voice][1]);
}
