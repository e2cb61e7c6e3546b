// Frame-generation planning: once per real frame, how many generated frames fit before the next real
// frame, when each is due, and when generation must back off because it hurts the real frames' pace.
// Planning works in seconds (f64) of the render thread's monotonic clock; due times and steps are u64
// nanoseconds of the same clock. Everything takes its time as an argument except `fg_trip`, which trips
// at the moment it is called.
#pragma once

#include "psx_types.h"

// The circuit breaker: generation is refused before the reopen time.
struct FgBreaker {
    double reopen_s;       // -1e30 at the start
    double backoff_s;      // the last trip's backoff
    double backoff_end_s;  // the reopen time the last trip set
    double base_s;
    double max_s;
    double window_s;  // a trip this soon after the last backoff ended doubles the backoff
    i32 trips;
    const char* reason;  // of the last trip; a static text
};

// The generated-frame cost estimator.
struct FgCostEstimator {
    double estimate_s;  // smoothed cost of one generated frame; 0 = none yet
    i32 accepted;
    i32 cold_skipped;
    i32 probes;
    i32 cold_left;        // samples still to skip (GPU resources were just made)
    i32 probe_pending;    // the next accepted sample replaces the estimate
    double over_since_s;  // since when the estimate exceeds the budget; -1 = not over
    double probe_start_s;
    double probe_interval_s;  // how long over budget before a probe, and how long a probe lasts
    double probe_base_s;
    double probe_max_s;
    i32 clamp;  // a sample counts as at most four times the estimate
};

// The most generated frames allowed per real frame; it falls at each trip and climbs back over time.
struct FgCeiling {
    i32 current;
    i32 start;
    double last_step_s;  // -1e30 = never
    double period_s;
};

// The guest pace note, on the emulation thread: when the next guest frame is expected.
struct FgPace {
    double expected_s;
    i32 armed;
};

// Pure helpers.
int fg_slots(double period_s, double refresh_hz);
double fg_plan_hz(double period_s, double refresh_hz);
int fg_plan(double period_s, double rate_hz, double real_cost_s, double gen_cost_s, double fraction, int max_count);
double fg_step_s(double period_s, double refresh_hz, int count);
u64 fg_next_due(u64 due_ns, u64 now_ns, u64 step_ns);
double fg_clock_phase(u64 since_real_ns, u64 step_ns, u64 period_ns);

void fg_breaker_init(FgBreaker* b, double base_s, double max_s, double window_s);
// Counts the trip; returns the reopen time when already refusing, else the new backoff.
double fg_breaker_trip(FgBreaker* b, double now_s, const char* reason);
int fg_breaker_open(const FgBreaker* b, double now_s);

void fg_cost_init(FgCostEstimator* e, double probe_base_s, double probe_max_s);
void fg_cost_cold(FgCostEstimator* e, int n);
void fg_cost_add(FgCostEstimator* e, double sample_s, double budget_s);
// The estimate to plan with; 0 when a probe starts now (the plan then measures one frame afresh).
double fg_cost_estimate(FgCostEstimator* e, double now_s, double budget_s);

void fg_ceiling_init(FgCeiling* c, int start, double period_s);
void fg_ceiling_trip(FgCeiling* c, int tripped_count, double now_s);
int fg_ceiling_get(FgCeiling* c, double now_s);

// 1 when the guest frame came later than expected plus the slack.
int fg_pace_note(FgPace* p, double now_s, double period_s, double slack_s);

// The planner's state on the render thread: the three state machines and the sequence of generated frames
// that the last plan started.
struct FgPlanState {
    FgBreaker breaker;
    i32 breaker_method;  // method + 1 the breaker was set up for; 0 = never
    FgCostEstimator cost;
    i32 cost_ready;
    FgCeiling ceiling;
    i32 ceiling_ready;
    u64 last_generated_ns;  // when a generated frame was last shown; 0 = never
    double last_gen_cpu_ms, last_gen_gpu_ms;
    // The sequence of generated frames between this real frame and the next.
    i32 seq_pending;
    i32 seq_count;  // frames planned
    i32 seq_shown;  // frames shown so far, counting the next one
    u64 flip_period_ns, step_ns, due_ns;
};

// One generated frame's measured cost, as its timer query answered.
struct FgCostSample {
    u64 cpu_ns, gpu_ns;
};

// What a real present brings to the planning decision.
struct FgPresentInputs {
    i32 late;            // the late flag, taken (`fg_take_late`)
    double ring_wait_s;  // growth of the recording side's ring waits since the last present
    i32 behind;          // the render thread runs more than one recorded frame late
    u64 hold_until_ns;   // no planning before this
    i32 frames_fit;      // both captured frames are fit for generation
    u64 now_ns;
    i32 forced;                 // generation forced on every real frame
    const FgCostSample* costs;  // completed timer queries, oldest first
    int cost_count;
};

enum FgNoPlan : i32 { FG_NO_PLAN_NONE = 0, FG_NO_PLAN_BREAKER, FG_NO_PLAN_STALE, FG_NO_PLAN_HELD, FG_NO_PLAN_ROOM };
const char* fg_no_plan_name(FgNoPlan reason);  // "breaker", "stale", "held", "room"; "" for none

struct FgPlanResult {
    i32 count;        // generated frames to show; 0 = none
    FgNoPlan reason;  // why none, when the frames were fit
    i32 slots;
};

// The planning decision of one real present: the late note, backpressure and behind trips, the cost
// drain and the count, with the sequence's schedule set in the state when frames are planned.
FgPlanResult fg_plan_present(FgPlanState* st, const FgPresentInputs* in);
// Trips breaker and ceiling together on the planner's state; "g..." counts as a late trip, anything else
// as a backed-up one. Returns what `fg_breaker_trip` returns.
double fg_trip_at(FgPlanState* st, const char* reason, double now_s);
// The same on the render thread's planner, now.
double fg_trip(const char* reason);
FgPlanState* fg_plan_state();
// The sequence the last plan started is over (its frames shown, cut short, or never started).
void fg_sequence_end(FgPlanState* st);
// The render thread ran behind while generated frames were due: counted as a behind trip, and the
// ceiling falls below the running sequence's count.
void fg_trip_behind_at(FgPlanState* st, double now_s);
// The cost estimator (made on first use) skips at least the next `samples` measurements.
void fg_cost_cold_at(FgPlanState* st, int samples);

// Values shared between the front end, the emulation thread and the render thread (atomic).
void fg_set_rates(double refresh_hz, double guest_hz);  // a guest rate not above 1 is not stored
double fg_refresh_hz();
double fg_guest_hz();                   // 59.94 until a rate above 1 was stored
void fg_set_flip_vblanks(int vblanks);  // 1..4
int fg_flip_vblanks();
void fg_set_method(int reprojection);
int fg_method();
// The exponential averages of the real frames' CPU and GPU time and of the swap, in seconds. A negative
// GPU time (a frame measured without a timer query) leaves the GPU average as it is.
void fg_note_real_frame(double cpu_s, double gpu_s);
void fg_note_swap(double seconds);
void fg_hold(u64 until_ns, const char* reason);
u64 fg_hold_until_ns();
// The hold reason posted since the last call, or null; taking it clears it.
const char* fg_take_hold_reason();
int fg_take_late();
// At every guest frame boundary while frame generation is on: raises the late flag when the frame came
// late (emulation thread).
void fg_pace_frame_boundary(double now_s);
double fg_published_estimate();
double fg_budget();
// The generated-frame cost totals, read consistently while the render thread adds to them.
void fg_cost_totals(u64* ns, u64* measurements);

struct FgPlanCounters {
    u64 not_planned, no_plan_breaker, no_plan_stale, no_plan_held, no_plan_room;
    u64 ignored_late, ignored_backpressure;
    u64 trips_late, trips_backed_up, trips_behind;
    i32 last_planned, last_slots;
    double real_cpu_s, real_gpu_s, swap_s;
    const char* last_hold;  // the hold reason last taken at a present; "" for none
    // The shared values, read together for the renderer's report and its real-frame share.
    double refresh_hz, guest_hz, estimate_s;
    u64 hold_until_ns;
    i32 flip_vblanks;
    u64 cost_ns, cost_measurements;  // read consistently, as `fg_cost_totals` reads them
};
void fg_plan_counters(FgPlanCounters* out);
// Back to the start: rates, averages, counters, the late flag, the hold and the planner's state.
void fg_plan_reset();
