// The voice engine: ADPCM blocks, loop flags, the pitch counter, Gaussian interpolation, the ADSR
// envelope, volume sweeps and the noise generator. The mixer calls these once per output frame.
#pragma once

#include "spu/spu_shadow.h"
#include "spu/spu_spans.h"
#include "spu/spu_state.h"

// A guest voice is in use while active, while its pitch is non-zero or while a block is due; a
// plug-in voice only while active. Inline: the mixer asks it of every voice in every output frame.
static inline bool spu_voice_in_use(u32 v)
{
    const SpuVoice& voice = g_spu.voices[v];
    if (v >= SPU_VOICES)
        return voice.active != 0;
    return voice.active || (g_spu.spu_regs[v * 8 + SPU_VOICE_PITCH] & 0x3FFF) || voice.sample_idx >= 28;
}

// Whether voice v plays the noise generator in place of its samples (`non` bit v; bit 0 of a plug-in
// voice's mode).
static inline bool spu_voice_plays_noise(u32 v)
{
    if (v >= SPU_VOICES)
        return (g_spu.private_modes[v - SPU_VOICES] & 1) != 0;
    return (g_spu.spu_regs[v < 16 ? SPU_REG_NON_LO : SPU_REG_NON_HI] >> (v & 15)) & 1;
}

// One frame of voice v: block change when due, the sample times the envelope, the envelope step and
// the pitch step. Returns the voice's output (0 for an inactive voice, which still walks its data). With a
// tap entry, an active voice also describes itself there for the shadow mix.
s32 spu_voice_step(u32 v, SpuShadowVoiceTap* tap = nullptr);

// `frames` frames of guest voice v while it is not playing, at once: its position moves as that many
// voice steps move it and it passes the same blocks, flags and loop registers, without a step per frame.
// Only while none of its IRQ checks can fire (the IRQ off or already raised, or the IRQ address's bytes in
// `written` with `check_first`), since the frame loop's order of checks decides which of them raises it.
// With `written`, the bytes the mixer writes over those frames, the walk stops before a block change that
// would read any of them (one on the first frame only with `check_first`: else that frame reads before
// anything is written), and returns how many frames it walked.
u32 spu_voice_walk(u32 v, u32 frames, const SpuSpans* written = nullptr, bool check_first = false);

// How many of the next `frames` frames voice v runs before it changes to a block of sound RAM that
// `written` holds bytes of, a change on the first frame left out (it reads before anything is written):
// `frames` when it reaches none, 0 when only the frame loop can follow it (a crafted position counter).
// Nothing changes; the blocks it passes on the way are read as they stand.
u32 spu_voice_reach(u32 v, u32 frames, const SpuSpans& written);

// One frame of a volume sweep whose register is `reg`; a fixed volume (bit 15 clear) leaves it alone,
// which is tested in place because the mixer steps every voice's two sweeps in every output frame.
void spu_sweep_move(SpuSweep& sweep, u16 reg);
static inline void spu_sweep_step(SpuSweep& sweep, u16 reg)
{
    if (reg & 0x8000)
        spu_sweep_move(sweep, reg);
}
// The volume a register gives this frame: the sweep level in sweep mode, else the register times 2.
static inline s16 spu_volume_current(u16 reg, const SpuSweep& sweep)
{
    return (reg & 0x8000) ? sweep.level : static_cast<s16>(reg * 2);
}

void spu_noise_step(u16 ctrl);
// `frames` noise steps, for a stretch whose voices do not hear the generator.
void spu_noise_run(u16 ctrl, u32 frames);

// Decodes one 16-byte ADPCM block into 28 samples, carrying the prediction history.
void spu_adpcm_decode(const u8* block, s16 out[28], s16& hist1, s16& hist2);

// The interpolated sample at the voice's position: samples n-3..n weighted by the phase fraction.
s16 spu_gauss_interpolate(const SpuVoice& voice);

// The shared rate step of envelopes and sweeps. Returns true when the level moves, with the signed
// amount in *step.
bool spu_rate_step(u32 rate, bool decrease, bool exponential, i32 level, i32& counter, i32* step);
