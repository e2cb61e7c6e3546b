// The SPU shadow mix: an enhanced voice mix that may replace the console-exact one once a verifier
// trusts it. Its switch is the game configuration's value, unless PSX_AUDIO_SHADOW says otherwise.
#pragma once

#include "psx_types.h"

void spu_shadow_set_enabled(bool on);
// The switch: PSX_AUDIO_SHADOW when set (on/off, true/false, yes/no, 1/0), else the configured value.
bool spu_shadow_enabled();
void spu_shadow_reset();
// Runs on every rendered chunk; may replace its samples.
void spu_shadow_process(s16* frames, u32 count);
