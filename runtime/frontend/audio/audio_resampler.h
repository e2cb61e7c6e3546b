// The host audio resampling buffer: 16-bit frames pushed at the guest rate, pulled at the device rate
// through a polyphase windowed-sinc filter whose read step a slow controller trims, so the fill level
// settles at a target latency instead of drifting into underruns or overflows. The buffer takes no
// lock: its one producer and one consumer must be serialised by the caller.
#pragma once

#include "psx_types.h"

struct RabConfig {
    i32 channel_count;      // 1 or 2
    double in_rate;         // Hz, pushed frames
    double out_rate;        // Hz, pulled frames
    i32 taps;               // filter length, even, at least 4
    i32 phases;             // filter phases, at least 16
    double target_ms;       // fill level the controller aims at
    double max_ms;          // fill level the buffer must be able to hold
    double kp;              // proportional gain
    double ki;              // integral gain per second
    double max_correction;  // limit of the rate correction, a fraction of the nominal ratio
    double smooth_ms;       // time constant of the fill-error smoothing
    double slew_pct_per_s;  // largest change of the correction, percent per second
    double deadband_ms;     // fill error treated as zero, either side of the target
};

struct RabStats {
    u64 pushed;
    u64 pulled;
    u64 underruns;       // output frames that found the buffer short
    u64 overflow_drops;  // oldest frames given up to make room
    double fill_ms;      // as of the last pull
    double correction;   // as of the last pull
};

struct RabBuffer {
    RabConfig config;
    i32 half;
    float* table;     // [phases][taps]
    float* ring;      // [capacity][channel_count], samples in -1..1
    u64 capacity;     // frames
    u64 write_pos;    // frames pushed since init
    double read_pos;  // fractional, on the same scale
    double step;      // input frames consumed per output frame
    double err_filt;
    double correction;
    double integral;
    double gain;    // output fade 0..1
    i32 primed;     // the fill has reached the target once
    float last[2];  // the last output frame, held on underrun
    RabStats stats;
};

enum : int {
    RAB_OK = 0,
    RAB_ERR_NULL = 1,
    RAB_ERR_CHANNELS = 2,
    RAB_ERR_TAPS = 3,
    RAB_ERR_PHASES = 4,
    RAB_ERR_RATE = 5,
    RAB_ERR_TABLE_ALLOC = 6,
    RAB_ERR_RING_ALLOC = 7,
};

void rab_config_defaults(RabConfig* config);
// Validates the configuration, zeroes the buffer and allocates its table and ring. The buffer must not
// hold allocations: free it first (a zeroed buffer holds none).
int rab_init(RabBuffer* buffer, const RabConfig* config);
void rab_free(RabBuffer* buffer);
// Appends `count` interleaved frames; the oldest are given up when the ring is full.
u32 rab_push(RabBuffer* buffer, const s16* frames, u32 count);
// Produces `count` interleaved frames.
u32 rab_pull(RabBuffer* buffer, s16* out, u32 count);
double rab_fill_ms(const RabBuffer* buffer);
void rab_get_stats(const RabBuffer* buffer, RabStats* out);
