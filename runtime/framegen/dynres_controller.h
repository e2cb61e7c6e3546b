// The dynamic-resolution controllers: the scale controller of the direct present path (dynres_*) and the
// one of the render-thread path (dynrt_*). Each is fed one sample a VBlank and answers the level (the
// integer internal scale, 1 to 32) it wants, between its floor and its ceiling. Both gather samples into
// windows, step down when windows are too busy, step up after enough headroom, check afterwards that each
// step did what the predicted load said, learn how much of the load grows with the pixel count (the scaled
// share c), and block levels that keep bouncing. Times are seconds of the caller's clock; -1e9 = never.
#pragma once

#include "psx_types.h"

constexpr int kDynLevels = 33;  // levels 0 to 32, indexed by level

struct DynresParams {
    double window_s;             // a window closes when its budgets sum to this
    double late_factor;          // a sample is late when its interval exceeds budget x this
    double gap_factor;           // ... and a gap beyond budget x this
    double gap_hold_s;           // hold after a gap
    double busy_load;            // a window this busy with enough late samples asks for a step down
    i32 busy_late;               // late samples that make a busy window a down request
    double very_busy_load;       // two windows in a row above this ask for a step down
    double down_target_load;     // the load a step down aims at
    double down_min_interval_s;  // least time between step downs
    i32 down_early_late;         // late samples that allow a step down sooner
    double effective_share;      // a step down must remove this share of the predicted drop
    double undo_delay_s;         // an ineffective step down is undone this long after its evaluation
    double penalty_first_s;      // down steps blocked after an ineffective one
    double penalty_max_s;
    double penalty_memory_s;  // a penalty later than this after the last starts again at the first
    double up_max_load;       // a step up needs a predicted load at the next level of at most this
    double up_credit_s;       // seconds of qualifying windows a step up needs
    double up_after_up_s;     // least time after an up step (or undo) before the next
    double up_after_down_s;   // least time after a down step before an up step
    double relapse_window_s;  // a step down this soon after the step up into a level blocks the level
    double up_block_first_s;
    double up_block_max_s;
    double up_block_forget_s;  // a level held this long forgets its up-block time
    double scaled_share;       // initial c
    double learn_rate;         // how far c moves towards each measurement
    double step_cost_s;        // initial estimate of what a level change costs
};

inline constexpr DynresParams kDynresDefaults = {
    .window_s = 0.5,
    .late_factor = 1.1,
    .gap_factor = 4.0,
    .gap_hold_s = 1.0,
    .busy_load = 0.9,
    .busy_late = 2,
    .very_busy_load = 0.92,
    .down_target_load = 0.8,
    .down_min_interval_s = 2.0,
    .down_early_late = 6,
    .effective_share = 0.3,
    .undo_delay_s = 1.0,
    .penalty_first_s = 30.0,
    .penalty_max_s = 480.0,
    .penalty_memory_s = 300.0,
    .up_max_load = 0.75,
    .up_credit_s = 3.0,
    .up_after_up_s = 3.0,
    .up_after_down_s = 5.0,
    .relapse_window_s = 10.0,
    .up_block_first_s = 10.0,
    .up_block_max_s = 160.0,
    .up_block_forget_s = 60.0,
    .scaled_share = 0.6,
    .learn_rate = 0.3,
    .step_cost_s = 0.004,
};

// The render-thread controller's parameters; those without a note mean what the scale controller's of the
// same name do.
struct DynrtParams {
    double window_s;               // seconds of summed budget per window
    double headroom;               // a window with load >= 1 - this is over budget
    i32 over_windows;              // over-budget windows in a row for an ordinary step down
    double urgent_load;            // a step down at this load is urgent
    double bp_full;                // backpressure share at which the queue counts as full
    double bp_clear;               // below this share the render thread is not backpressured
    double guest_interval_factor;  // guest-bound: the mean interval exceeds the mean budget by this
    double guest_busy_share;       // ... and the render cost per frame is below this share of it
    double up_max_load;            // a step up needs a predicted load at the next level of at most this
    double up_credit_s;
    double up_after_change_s;  // least time since the last change before a step up
    double effective_share;
    double penalty_first_s;
    double penalty_max_s;
    double penalty_memory_s;
    double strike_memory_s;  // an unresolved strike expires after this
    double relapse_window_s;
    double up_block_first_s;
    double up_block_max_s;
    double up_block_forget_s;
    double scaled_share;  // initial c
    double learn_rate;
    double gap_factor;
    double gap_hold_s;
    double thin_share;           // fewer measured frames than this share of the samples: a thin window
    double descent_s;            // how long an armed fast descent lasts (0 or less: never armed)
    double descent_target_load;  // the load a fast descent aims at
};

inline constexpr DynrtParams kDynrtDefaults = {
    .window_s = 0.25,
    .headroom = 0.15,
    .over_windows = 2,
    .urgent_load = 1.0,
    .bp_full = 0.05,
    .bp_clear = 0.01,
    .guest_interval_factor = 1.03,
    .guest_busy_share = 0.9,
    .up_max_load = 0.7,
    .up_credit_s = 3.0,
    .up_after_change_s = 2.0,
    .effective_share = 0.3,
    .penalty_first_s = 20.0,
    .penalty_max_s = 320.0,
    .penalty_memory_s = 300.0,
    .strike_memory_s = 2.0,
    .relapse_window_s = 10.0,
    .up_block_first_s = 10.0,
    .up_block_max_s = 160.0,
    .up_block_forget_s = 60.0,
    .scaled_share = 0.8,
    .learn_rate = 0.3,
    .gap_factor = 4.0,
    .gap_hold_s = 1.0,
    .thin_share = 0.5,
    .descent_s = 6.0,
    .descent_target_load = 0.78,
};

// One VBlank of the direct present path.
struct DynresSample {
    double budget_s;    // the pacer period
    double interval_s;  // since the previous present
    double busy_s;      // work in that interval
    i32 skip;           // the frame must not count
};

// One VBlank of the render-thread path.
struct DynrtSample {
    double budget_s;
    double interval_s;
    i32 frames;             // frames the render thread rendered
    double busy_s;          // render-thread busy time
    double backpressure_s;  // the emulation thread's waits for room in the command queue
    i32 skip;
    double gen_s;  // the frame-generation share of the busy time
};

struct DynresController {
    DynresParams params;
    i32 floor, ceiling, level, forced;  // forced 0 = none
    double c;
    // The open window.
    double win_budget, win_busy, win_interval;
    u32 win_samples, win_late;
    // The last closed window.
    double load, samples_per_s;
    u32 late;
    i32 closed;
    double prev_load;  // -1 none
    double hold_until_s;
    double credit_s;
    i32 up_armed;
    double last_change_s, last_down_s;
    i32 last_change_up;
    double step_up_s[kDynLevels], up_blocked_until_s[kDynLevels], up_block_s[kDynLevels];
    double down_blocked_until_s, penalty_s, last_penalty_s;
    // The step being evaluated.
    i32 eval_pending, eval_from, eval_to, eval_windows, eval_down;
    double eval_load_before, eval_predicted;
    // A pending undo.
    i32 undo_level;  // 0 none
    double undo_s;
    double step_cost_s;
    u64 downs, ups, undos, relapses, windows, windows_discarded;
    const char* reason;
    double reason_s;
};

struct DynrtController {
    DynrtParams params;
    i32 floor, ceiling, level, forced;
    double c;
    double win_budget, win_interval, win_busy, win_backpressure, win_gen;
    u32 win_samples, win_frames;
    double load, bp_share, samples_per_s, load_no_gen;
    i32 closed, guest_bound, over, over_streak;
    double hold_until_s;
    double credit_s;
    double last_change_s, last_down_s;
    double step_up_s[kDynLevels], up_blocked_until_s[kDynLevels], up_block_s[kDynLevels];
    double down_blocked_until_s, penalty_s, last_penalty_s;
    i32 eval_pending, eval_from, eval_to, eval_windows, eval_down;
    double eval_load_before, eval_predicted, eval_bp_before;
    i32 strike, strike_level;
    double strike_s;
    i32 descent_armed, descent_used;
    double descent_deadline_s;  // 0 = not yet started
    u64 downs, ups, undos, relapses, windows, held_windows, guest_bound_windows, thin_windows, fast_descents;
    const char* reason;
    double reason_s;
};

void dynres_default_params(DynresParams* out);
// Clears and sets up the controller (null parameters: the defaults); returns the reason "start".
const char* dynres_init(DynresController* c, const DynresParams* params, int floor, int ceiling, int start_level);
int dynres_sample(DynresController* c, double now_s, const DynresSample* sample);
void dynres_hold(DynresController* c, double now_s, double seconds);
// A level of 0 or less releases the force; returns the level in force.
int dynres_force(DynresController* c, int level);
// A measured cost of a level change; 0 or less is ignored.
void dynres_note_step_cost(DynresController* c, double seconds);
// The load at `to` predicted from `load` at `from`; the load itself when a level is not positive.
double dynres_predict(const DynresController* c, double load, int from, int to);
// Seconds until a step up into `level` is allowed; 0 when none or above 32.
double dynres_up_blocked_s(const double* up_blocked_until_s, int level, double now_s);

void dynrt_default_params(DynrtParams* out);
const char* dynrt_init(DynrtController* c, const DynrtParams* params, int floor, int ceiling, int start_level);
int dynrt_sample(DynrtController* c, double now_s, const DynrtSample* sample);
void dynrt_hold(DynrtController* c, double now_s, double seconds);
int dynrt_force(DynrtController* c, int level);
// After events that change the load abruptly (a state load, game entry, a window resize).
void dynrt_arm_descent(DynrtController* c);
double dynrt_predict(const DynrtController* c, double load, int from, int to);
// The highest level below `level` (and not below the floor) at which the load, scaled by area, meets the
// fast descent's target.
int dynrt_descent_target(const DynrtController* c, double load, int level);
double dynrt_up_blocked_s(const double* up_blocked_until_s, int level, double now_s);
