// The SPU shadow mix ("SPU float-shadow", `spu_hq` in diagnostics): beside the console-exact ("canon")
// mix the mixer taps, for every active voice, the four samples around its playing position; this file
// remixes the voices in floating point with cubic interpolation and, once a verifier trusts that the
// result tracks the canon mix, replaces the rendered output with it. When the two drift apart the
// verifier reverts to the canon mix, prints a line and asks for more good windows next time. The shadow
// mix holds only the voices under their volumes and the main volume (no reverb, no CD audio), so while
// CD or XA audio flows it stands aside entirely. Emulation thread, inside each rendered chunk.
#pragma once

#include "psx_types.h"

enum : u32 { SPU_SHADOW_TAP_FRAMES = 2048, SPU_SHADOW_TAP_VOICES = 48 };

// One voice in one frame, written only while the voice is active.
struct SpuShadowVoiceTap {
    s16 a, b, c, d;    // decoded samples n-1, n, n+1, n+2 of the block (clamped to it)
    float t;           // the pitch counter's fraction, phase / 4096
    u16 env;           // envelope level before this frame's step
    s16 vol_l, vol_r;  // current volumes, halved
    u8 valid;
};
struct SpuShadowFrameTap {
    SpuShadowVoiceTap voices[SPU_SHADOW_TAP_VOICES];
    s16 main_l, main_r;  // current main volume, halved
    u32 spu_enabled;     // ctrl bit 15
};
struct SpuShadowTap {
    SpuShadowFrameTap frames[SPU_SHADOW_TAP_FRAMES];
    u32 count;  // frames of the current chunk
};

// What the debug server shows as spu_hq_*.
struct SpuShadowInfo {
    u32 enabled;
    u32 accepted;  // "proven": the shadow mix is the output
    u64 reverts;
    float correlation;
    float level_ratio;
    float gain;
    char reason[160];  // the last revert
};

// The verifier: envelopes of both mixes, snapshots one per 64 frames, and every 65,536 frames a verdict.
struct ShadowVerifier {
    float canon_env[2], shadow_env[2];
    float canon_hist[1024][2], shadow_hist[1024][2];
    u32 hist_count;
    u32 decimation;
    u32 bad_windows;
    float gain;  // 0.25..4.0
    u8 calibrated;
    float calib[3];
    u32 calib_count;
    u8 accepted;
    u32 required;  // good windows needed to accept: 1, doubling on each revert up to 16
    u32 good_windows;
    u64 reverts;
    char reason[160];  // a revert's text, waiting to be printed
    float last_correlation, last_level_ratio;
    u8 warning;
};

void spu_shadow_set_enabled(bool on);
// The switch: PSX_AUDIO_SHADOW when set (on/off, true/false, yes/no, 1/0), else the configured value.
bool spu_shadow_enabled();
// Bypass and verifier back to the start; spu_init calls it.
void spu_shadow_reset();
// Runs on every rendered chunk (`count` interleaved stereo frames); may replace its samples.
void spu_shadow_process(s16* frames, u32 count);
void spu_shadow_get_info(SpuShadowInfo* out);
// The tap the mixer fills for the chunk it renders.
SpuShadowTap* spu_shadow_tap_buffer();
u32 spu_shadow_tap_count();

void shadow_verifier_init(ShadowVerifier* v);
// One frame of both mixes as floats -1..1: 0 no verdict, 1 a good window, 2 a bad one.
int shadow_verifier_judge(ShadowVerifier* v, float canon_l, float canon_r, float shadow_l, float shadow_r);
