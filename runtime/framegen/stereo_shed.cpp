/*
 * Smooths the reported cost of rendered pairs and decides from it whether the next pair is
 * skipped. The question goes to should_shed, and the cost of a pair that was rendered comes back
 * through note_pair, which moves the average the next question reads. While over budget, sheds
 * come in bounded streaks, and between streaks one pair is let through as a probe. The state lives
 * in the caller's policy, with no lock and no clock read here.
 */
#include "framegen/stereo_shed.h"
#include "core/env.h"

#include <cstdlib>

void stereo_shed_policy_init(StereoShedPolicy* p)
{
    if (!p)
        return;
    *p = {};
    p->enabled = 1;
    p->probe_ms = 250.0;
    p->max_streak = 8;
    p->hysteresis = 0.9;
}

namespace {

// A decimal number, or `fallback` when the text is none.
double env_number(const char* text, double fallback)
{
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    return end == text ? fallback : v;
}

}  // namespace

void stereo_shed_policy_configure_from_env(StereoShedPolicy* p)
{
    if (!p)
        return;
    if (const char* on = psx_env_value("PSX_STEREO_SHED"))
        p->enabled = on[0] != '\0' && on[0] != '0';
    if (const char* probe = psx_env_value("PSX_STEREO_SHED_PROBE_MS")) {
        // Text that is no number gives the lower end of the range, 10 ms, not the 250 ms default;
        // 9000 is cut to 5000.
        const double v = env_number(probe, 10.0);
        p->probe_ms = v < 10.0 ? 10.0 : v > 5000.0 ? 5000.0 : v;
    }
    if (const char* streak = psx_env_value("PSX_STEREO_SHED_MAX_STREAK")) {
        const long v = std::strtol(streak, nullptr, 0);
        p->max_streak = v < 2 ? 1u : v > 240 ? 240u : static_cast<u32>(v);
    }
    if (const char* hysteresis = psx_env_value("PSX_STEREO_SHED_HYSTERESIS")) {
        const double v = env_number(hysteresis, 0.5);
        p->hysteresis = v < 0.5 ? 0.5 : v > 1.0 ? 1.0 : v;
    }
}

void stereo_shed_policy_set_budget(StereoShedPolicy* p, double budget_ms)
{
    if (p)
        p->budget_ms = budget_ms > 0.0 ? budget_ms : 0.0;
}

void stereo_shed_policy_reset(StereoShedPolicy* p)
{
    if (!p)
        return;
    p->avg_ms = 0.0;
    p->shedding = 0;
    p->probe_pending = 0;
    p->streak = 0;
    p->streak_start_ms = 0;
    p->samples = 0;
}

int stereo_shed_policy_should_shed(StereoShedPolicy* p, u64 now_ms)
{
    if (!p || !p->enabled)
        return 0;
    // Two thresholds keep the state from flapping: with a budget of 10 ms and a hysteresis of 0.9,
    // shedding starts above 10, stops below 9, and an average of 9.5 leaves it as it was.
    if (p->avg_ms > p->budget_ms) {
        if (!p->shedding) {
            p->shedding = 1;
            p->streak = 0;
            p->streak_start_ms = now_ms;
        }
    } else if (p->avg_ms < p->budget_ms * p->hysteresis) {
        p->shedding = 0;
        p->streak = 0;
        return 0;
    } else if (!p->shedding) {
        return 0;
    }
    // A clock that stepped back counts as no time passed, so the count alone then ends the streak.
    const u64 elapsed = now_ms >= p->streak_start_ms ? now_ms - p->streak_start_ms : 0;
    if (p->streak < p->max_streak &&
        static_cast<double>(elapsed) < static_cast<double>(static_cast<u64>(p->probe_ms))) {
        p->streak++;
        p->total_sheds++;
        return 1;
    }
    // The streak is used up, so this pair is rendered while shedding stays set. Without such a
    // probe no new cost would arrive and the average could not fall.
    p->probe_pending = 1;
    p->streak = 0;
    p->streak_start_ms = now_ms;
    return 0;
}

void stereo_shed_policy_note_pair(StereoShedPolicy* p, double cost_ms, u64 now_ms, int presented)
{
    if (!p)
        return;
    if (cost_ms < 0.0)
        cost_ms = 0.0;
    if (p->probe_pending) {
        p->probe_pending = 0;
        p->avg_ms = cost_ms;
        if (cost_ms <= p->budget_ms) {
            p->shedding = 0;
            p->streak = 0;
        }
    } else {
        // The first cost after a reset is taken whole; later an average of 10 and a cost of 20
        // give 11.
        p->avg_ms = p->samples ? 0.9 * p->avg_ms + 0.1 * cost_ms : cost_ms;
    }
    p->samples++;
    if (presented) {
        p->last_pair_ms = now_ms;
        p->have_pair = 1;
    }
}

u32 stereo_shed_policy_streak_sheds(const StereoShedPolicy* p) { return p ? p->streak : 0; }

u32 stereo_shed_policy_streak_ms(const StereoShedPolicy* p, u64 now_ms)
{
    if (!p || !p->shedding || now_ms < p->streak_start_ms)
        return 0;
    const u64 d = now_ms - p->streak_start_ms;
    return d > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(d);
}

double stereo_shed_policy_avg_ms(const StereoShedPolicy* p) { return p ? p->avg_ms : 0.0; }

u64 stereo_shed_policy_pair_age_ms(const StereoShedPolicy* p, u64 now_ms)
{
    if (!p || !p->have_pair || now_ms < p->last_pair_ms)
        return 0;
    return now_ms - p->last_pair_ms;
}
