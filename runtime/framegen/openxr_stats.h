// The OpenXR back end: its statistics (864 bytes), the input snapshot and the hands record, the stored
// surfaces, and the calls the mods' entries forward to. The OpenXR back end of this system is empty: no
// session ever runs, enabling is refused (only a disable is accepted), surfaces are checked but never
// stored (its status never accepts them), and the records stay zero apart from their sizes, sequence
// counters and the stage text "not_compiled" that an enable call leaves.
#pragma once

#include "psx_mod_openxr.h"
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
typedef PsxOpenxrStats OpenXrStats;

// The mods' input and hands records (psx_mod_openxr.h), under the names the debug readers use.
typedef OpenXrInputState PsxOpenxrInput;
typedef OpenXrHandPose PsxOpenxrHandPose;
typedef OpenXrHands PsxOpenxrHands;

void psx_openxr_stats(PsxOpenxrStats* out);
// Replaces the status record, as a back end with a session would keep it; this system's tests use it
// to reach the paths a session opens.
void psx_openxr_stats_set(const PsxOpenxrStats* in);
// Non-zero while a session runs (the record's running word): never in this build.
int psx_openxr_session_running();
// Non-zero when any of the record's first four words (compiled, enabled, initialized, running) is set:
// never in this build.
int psx_openxr_session_active();
// 1 when all four are nonzero.
int psx_openxr_interp_gate(int a, int b, int c, int d);
void psx_openxr_input_snapshot(PsxOpenxrInput* out);
// 0 unless the record's size is 96; otherwise a new input snapshot (sequence advanced, the hands as after
// a recenter), copied into the record.
int psx_openxr_input(PsxOpenxrInput* inout);
// 0 unless the record's size is 240; otherwise the record copied (its age 0xFFFFFFFF: no hand was seen).
int psx_openxr_hands(PsxOpenxrHands* inout);
// Resets the records and the surfaces, sets the stage "not_compiled" and answers 1 only for a disable
// (on 0).
int psx_openxr_enable(int on);
// The same reset as the renderer shuts down; answers the new hands sequence.
u64 psx_openxr_shutdown();
// Clears the hand origin and poses and advances the hands sequence, which it returns.
u64 psx_openxr_recenter();

// 1 when the descriptor keeps every rule of OpenXrSurfaceDesc (null fails).
int psx_openxr_surface_valid(const OpenXrSurfaceDesc* surface);
// Stores a valid surface with a copy of its pixels while the status accepts surfaces (never here).
int psx_openxr_surface(const OpenXrSurfaceDesc* surface);
// The stored surface `index` (0 or 1), its pixels the back end's copy: 1, or 0 when none is stored.
int psx_openxr_surface_get(u32 index, OpenXrSurfaceDesc* out);

// Fills a swapchain image of one eye (the back end calls it once an eye): 1 when the eye was copied.
typedef int (*PsxOpenxrEyeCopy)(int eye, u32 target_texture, int width, int height);
// The game's last presented picture into a swapchain image, for the native surface.
typedef int (*PsxOpenxrNativeCopy)(void* user, u32 target_texture, int width, int height);
// The eye copy the mods' frame end hands over: the current stereo pair's eye, in the swapchain's format
// (the status record's), turned so that its top row comes first. 0 without a published pair or when
// the target cannot be attached.
int openxr_copy_eye(int eye, u32 target_texture, int width, int height);
struct GlOpenxrQuad;
// A stored surface as the two triangles of its quad in one eye's clip space (the eyes' poses and fields
// of view from the status record): 1, or 0 when the surface is skipped (the field of view is empty, a
// billboard is within 2 cm of the eyes, or a corner is less than 2 cm in front of the eye).
int openxr_surface_quad(const OpenXrSurfaceDesc& surface, const PsxOpenxrEyePose& left, const PsxOpenxrEyePose& right,
                        int eye, GlOpenxrQuad* out);
// The frame calls of a session; without one they do nothing and answer 0, and end calls neither copy.
int psx_openxr_view();
int psx_openxr_begin(u32 width, u32 height);
int psx_openxr_quad();
int psx_openxr_end(PsxOpenxrNativeCopy native, PsxOpenxrEyeCopy eye);
void psx_openxr_pair_metadata(u64 pair_id, u64 guest_cycle);
void psx_openxr_native_metadata(u64 value);

// The frame size psx_mod_openxr_begin takes: 1 to 1024 by 1 to 512.
int openxr_frame_size_ok(u32 width, u32 height);
