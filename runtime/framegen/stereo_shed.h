// Whether to skip ("shed") the next stereo pair because recent pairs cost more than the budget: a
// smoothed pair cost, streaks of sheds bounded by a count and a probe interval, and a probe pair between
// streaks whose cost replaces the average. Pure: the time is an argument. Emulation thread only.
#pragma once

#include "psx_types.h"

struct StereoShedPolicy {
    u32 enabled;          // 1 by default
    double budget_ms;     // 0 = none given
    double probe_ms;      // 250 by default
    u32 max_streak;       // 8 by default
    double hysteresis;    // 0.9 by default
    double avg_ms;        // smoothed pair cost
    u32 shedding;         // in the over-budget state
    u32 probe_pending;    // the next reported cost replaces the average
    u32 streak;           // pairs shed in the current streak
    u64 streak_start_ms;  // when shedding began or the last probe was let through
    u64 last_pair_ms;
    u32 have_pair;
    u64 samples;  // pair costs reported since the last reset
    u64 total_sheds;
};

// Zeroes and sets the defaults. Every entry ignores a null policy.
void stereo_shed_policy_init(StereoShedPolicy* p);
// Applies PSX_STEREO_SHED, PSX_STEREO_SHED_PROBE_MS, PSX_STEREO_SHED_MAX_STREAK and
// PSX_STEREO_SHED_HYSTERESIS where set, clamped to their ranges.
void stereo_shed_policy_configure_from_env(StereoShedPolicy* p);
// Above 0 stores the budget, else 0.
void stereo_shed_policy_set_budget(StereoShedPolicy* p, double budget_ms);
// Forgets the average and the streak; the settings, the last pair time and the total sheds stay.
void stereo_shed_policy_reset(StereoShedPolicy* p);
// 1 to skip this pair, 0 to render it.
int stereo_shed_policy_should_shed(StereoShedPolicy* p, u64 now_ms);
// A rendered pair's cost; `presented` also records now as the last pair time.
void stereo_shed_policy_note_pair(StereoShedPolicy* p, double cost_ms, u64 now_ms, int presented);
u32 stereo_shed_policy_streak_sheds(const StereoShedPolicy* p);
u32 stereo_shed_policy_streak_ms(const StereoShedPolicy* p, u64 now_ms);
double stereo_shed_policy_avg_ms(const StereoShedPolicy* p);
u64 stereo_shed_policy_pair_age_ms(const StereoShedPolicy* p, u64 now_ms);
