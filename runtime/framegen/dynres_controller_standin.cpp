// Stand-in until the controllers' decision rules land: each keeps the level it was started or forced at,
// counts its samples and holds, and never decides a step of its own.
#include "framegen/dynres_controller.h"

namespace {

// The floor test runs first, so the ceiling wins if the two bounds cross: with floor 6 and ceiling
// 4, every input ends at 4.
int clamp_level(const DynresController* c, int level)
{
    if (level < c->floor)
        level = c->floor;
    if (level > c->ceiling)
        level = c->ceiling;
    return level;
}

void init(DynresController* c, const DynresParams* params, int floor, int ceiling, int start_level)
{
    *c = DynresController{};
    c->params = *params;
    c->floor = floor;
    c->ceiling = ceiling;
    // Clamping reads floor and ceiling from the struct, so both must be stored before this line; a
    // start level of 40 with bounds 2 and 8 becomes 8.
    c->level = clamp_level(c, start_level);
    c->fg_floor = floor;
    c->bp_margin = 0.1;
}

}  // namespace

DynresParams dynres_default_params() { return DynresParams{1.5, 1.0}; }
DynresParams dynrt_default_params() { return DynresParams{1.5, 1.0}; }

void dynres_init(DynresController* c, const DynresParams* params, int floor, int ceiling, int start_level)
{
    init(c, params, floor, ceiling, start_level);
}

void dynrt_init(DynresController* c, const DynresParams* params, int floor, int ceiling, int start_level)
{
    init(c, params, floor, ceiling, start_level);
}

int dynres_force(DynresController* c, int level)
{
    c->forced = level;
    c->level = clamp_level(c, level);
    return c->level;
}

int dynrt_force(DynresController* c, int level) { return dynres_force(c, level); }

void dynres_hold(DynresController* c, double now_s, double seconds)
{
    // A hold can only be lengthened: 2 s asked at 10.0 ends at 12.0, and 1 s asked at 10.5 would
    // end at 11.5, so 12.0 stays.
    if (now_s + seconds > c->hold_until_s)
        c->hold_until_s = now_s + seconds;
}

void dynrt_hold(DynresController* c, double now_s, double seconds) { dynres_hold(c, now_s, seconds); }
void dynrt_arm_descent(DynresController* c) { c->descent_armed = 1; }
void dynres_note_step_cost(DynresController* c, double seconds) { c->step_cost_s = seconds; }

int dynres_sample(DynresController* c, double, const DynresSample* sample)
{
    c->samples++;
    // A null sample or a period that is not positive is still counted above, but load then keeps
    // its last value, which also avoids a division by zero.
    if (sample && sample->period_s > 0)
        c->load = sample->guest_s / sample->period_s;
    return c->level;
}

int dynrt_sample(DynresController* c, double, const DynrtSample* sample)
{
    c->samples++;
    if (sample && sample->period_s > 0)
        c->load = sample->cpu_s / sample->period_s;
    return c->level;
}
