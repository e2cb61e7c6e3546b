// Precise NCLIP decisions: NCLIP's cross product computed again from the precise screen shadows, the
// memory of the last two results, and the queries that the widescreen branch hooks at the game's
// back-face tests ask.
#pragma once

#include "devices/gte_commands.h"
#include "psx_types.h"

// The additions to NCLIP after MAC0 and its flags are computed: precise culling, the records, the
// precise sign and projective rendering. Returns the MAC0 to store.
s32 gte_nclip_extend(const Kivrel::GTE::GTEState& g, s32 native);
// Every GTE command and register write forgets whether the last zero result was safe.
void gte_nclip_forget_zero_safe();
// A generation advance or state load: the last and previous records no longer hold.
void gte_nclip_records_clear();

void gte_nclip_exact_set_enabled(int on);
int gte_nclip_exact_enabled();
// -1, 0 or 1: the precise sign of the last NCLIP when `native` is its result, else the native sign.
int gte_nclip_exact_sign(s32 native, u32 site);
// 1 with the precise sign of the last (or the previous) NCLIP when that record is valid, horizontally
// saturated and its native result equals `native`; 0 when there is no such record.
int gte_nclip_native_wide_sign(s32 native, int* sign);
int gte_nclip_native_wide_previous_sign(s32 native, int* sign);
// 1 when the last NCLIP's zero result counts as front-facing at the branch `site`.
int gte_nclip_zero_positive(int skip, u32 site);

struct GteNclipStat {
    u32 key, count, a, b, last_frame;
};
void gte_nclip_precise_stats(u64* hits, u64* fallbacks, u64* disagreements);
int gte_nclip_func_stats(GteNclipStat* out, int capacity);
int gte_nclip_site_stats(GteNclipStat* out, int capacity);
void gte_nclip_stats_reset();
