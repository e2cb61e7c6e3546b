// The dynamic-resolution controllers: the scale controller of the direct present path (dynres_*) and the
// one of the render-thread path (dynrt_*). Each is fed one sample a VBlank and answers the level (the
// integer internal scale) it wants, between its floor and its ceiling.
#pragma once

#include "psx_types.h"

struct DynresParams {
    double swap_threshold;  // swaps longer than this many periods count as waits, not work
    double hold_default_s;
};

struct DynresSample {
    double period_s;
    double elapsed_s;
    double guest_s;
    i32 unstable;
};

struct DynrtSample {
    double period_s;
    double elapsed_s;
    u64 frames;
    double cpu_s;
    double ring_wait_s[2];
    i32 unstable;
    double gen_cost_s;
};

struct DynresController {
    DynresParams params;
    i32 floor, ceiling, level;
    i32 forced;  // 0 none
    double hold_until_s;
    double load;
    u64 decisions;  // grows by one for every decision the controller takes
    u64 samples;
    double step_cost_s;  // the last step's cost
    i32 fg_floor;        // below this level frame generation is held off
    double bp_margin;
    double bp_share;
    i32 descent_armed;
};

DynresParams dynres_default_params();
void dynres_init(DynresController* c, const DynresParams* params, int floor, int ceiling, int start_level);
// Forces a level (clamped to floor..ceiling) and returns it.
int dynres_force(DynresController* c, int level);
void dynres_hold(DynresController* c, double now_s, double seconds);
void dynres_note_step_cost(DynresController* c, double seconds);
int dynres_sample(DynresController* c, double now_s, const DynresSample* sample);

DynresParams dynrt_default_params();
void dynrt_init(DynresController* c, const DynresParams* params, int floor, int ceiling, int start_level);
int dynrt_force(DynresController* c, int level);
void dynrt_hold(DynresController* c, double now_s, double seconds);
void dynrt_arm_descent(DynresController* c);
int dynrt_sample(DynresController* c, double now_s, const DynrtSample* sample);
