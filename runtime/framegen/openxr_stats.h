// The OpenXR back end's records: its statistics (864 bytes), the input snapshot and the hands record, and
// the calls that enable, recenter and read it. The OpenXR back end of this system is empty: no session
// ever runs, enabling is refused (only a disable is accepted), and the records stay zero apart from their
// sizes, sequence counters and the stage text "not_compiled" that an enable call leaves.
#pragma once

#include "psx_types.h"

// One eye as the headset reports it: position (metres), orientation (x y z w), field of view (left,
// right, up, down).
struct PsxOpenxrEyePose {
    float position[3], orientation[4], fov[4];
};
// One eye as the guest's transforms take it: rotation (Q12), translation and projection (Q16).
struct PsxOpenxrEyeTransform {
    i32 rotation[9], translation[3], projection[4];
};

struct PsxOpenxrStats {
    u32 compiled, enabled, initialized, running, state, tracking, frame_open;
    i32 result, last_failure_result;
    const char* last_failure;  // null when none
    u64 view_flags;
    const char* stage;  // null before any enable call
    u64 waits, submitted, empty, failures, predicted_time, session_generation, submitted_session_generation;
    float ipd_m, origin_up_dot;
    u32 origin_inversion_streak, origin_ambiguous;
    double units_per_meter;
    u64 gl_version, min_gl_version, max_gl_version;
    s64 swapchain_format;
    char runtime[128];
    PsxOpenxrEyePose eye[2];
    PsxOpenxrEyeTransform eye_transform[2];
    u64 submitted_pair_id, submitted_guest_cycle, submitted_predicted_time;
    u32 submitted_layer;
    u64 quad_submitted;
    double quad_distance_m, quad_width_m, quad_height_m;
    u32 submitted_source;
    u64 native_submitted, submitted_native_frame, losses;
    u32 submitted_surfaces;
    u64 surface_uploads, surface_failures;
    u8 reserved[224];
};
static_assert(sizeof(PsxOpenxrStats) == 864, "the OpenXR statistics record is 864 bytes");

// Left hand, then right hand, in every pair.
struct PsxOpenxrInput {
    u32 size;  // 96
    u32 focused;
    u32 active[2];
    u32 synthetic;
    float stick[4];  // x and y per hand
    u64 sequence;
    float trigger[2], squeeze[2];
    u32 trigger_active[2], squeeze_active[2], buttons[2], buttons_active[2];
};
static_assert(sizeof(PsxOpenxrInput) == 96, "the OpenXR input snapshot is 96 bytes");

struct PsxOpenxrHandPose {
    u32 active, flags;
    float position[3], orientation[4];
};
struct PsxOpenxrHands {
    u32 size;  // the caller sets 240
    u32 focused, synthetic, origin_valid;
    u64 sequence, predicted_time;
    u32 age_ms;
    double origin_position[3], origin_orientation[4];
    PsxOpenxrHandPose pose[4];  // two per hand
};
static_assert(sizeof(PsxOpenxrHands) == 240, "the OpenXR hands record is 240 bytes");

void psx_openxr_stats(PsxOpenxrStats* out);
// Non-zero while a session runs (the record's running word): never in this build.
int psx_openxr_session_running();
void psx_openxr_input_snapshot(PsxOpenxrInput* out);
// 0 unless the record's size is 240; otherwise the record copied (its age 0xFFFFFFFF: no hand was seen).
int psx_openxr_hands(PsxOpenxrHands* inout);
// Resets the records, sets the stage "not_compiled" and answers 1 only for a disable (on 0).
int psx_openxr_enable(int on);
// Clears the hand origin and poses and advances the hands sequence, which it returns.
u64 psx_openxr_recenter();

// The mods' calls: enable refuses (0) while a render pass runs or an OpenXR frame is open.
int psx_mod_openxr_enable(int on);
u64 psx_mod_openxr_recenter();
