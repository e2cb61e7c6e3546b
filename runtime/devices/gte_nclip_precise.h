// Precise NCLIP decisions: what the widescreen NCLIP sites ask of the GTE about the last NCLIP it ran,
// from the precise vertex positions behind the native ones.
#pragma once

#include "psx_types.h"

// 1 with the precise sign of the last (or the previous) NCLIP when that record is valid, horizontally
// saturated and its native result equals `native`; 0 when there is no such record.
int gte_nclip_native_wide_sign(s32 native, int* sign);
int gte_nclip_native_wide_previous_sign(s32 native, int* sign);
// 1 when the last NCLIP's zero result counts as front-facing at the branch `site`.
int gte_nclip_zero_positive(int skip, u32 site);
