// The records and entry points through which mods drive a head-mounted display: enable and recenter,
// a frame of stereo views, image surfaces placed in the room, controller input and hand tracking. A
// boundary format with separately built plug-ins: sizes and offsets are binding, and every record begins
// with its size, which the receiver checks. This system has no OpenXR runtime: the entries check their
// arguments and the back end answers as one that was not compiled in (status "not_compiled", no session).
#pragma once

#include <stddef.h>

#include "psx_types.h"

// An image placed in the room. Placement 0 puts it at the position with the orientation given; 1 turns
// it to face the viewer (a billboard). Pixels are width x height RGBA, 8 bits a channel.
struct OpenXrSurfaceDesc {
    u32 size;                 // 64
    u32 surface_index;        // 0 or 1
    u32 width, height;        // pixels, 1 to 1024
    u32 placement;            // 0 or 1
    float position[3];        // metres, each of magnitude at most 100
    float orientation[4];     // x, y, z, w: a unit quaternion (squared length within 0.01 of 1)
    float width_m, height_m;  // 0.001 to 2 metres
    const u8* pixels;
};
static_assert(sizeof(OpenXrSurfaceDesc) == 64, "surface descriptor");
static_assert(offsetof(OpenXrSurfaceDesc, position) == 20, "surface descriptor");
static_assert(offsetof(OpenXrSurfaceDesc, orientation) == 32, "surface descriptor");
static_assert(offsetof(OpenXrSurfaceDesc, width_m) == 48, "surface descriptor");
static_assert(offsetof(OpenXrSurfaceDesc, pixels) == 56, "surface descriptor");

// The controllers, left hand then right hand in every pair. Only size and sequence are this system's;
// the other fields belong to an OpenXR back end and stay zero here.
struct OpenXrInputState {
    u32 size;  // 96
    u32 focused;
    u32 active[2];
    u32 synthetic;
    float stick[4];  // x and y per hand
    u64 sequence;
    float trigger[2], squeeze[2];
    u32 trigger_active[2], squeeze_active[2], buttons[2], buttons_active[2];
};
static_assert(sizeof(OpenXrInputState) == 96, "input record");
static_assert(offsetof(OpenXrInputState, sequence) == 40, "input record");

struct OpenXrHandPose {
    u32 active, flags;
    float position[3], orientation[4];
};
// The tracked hands: size, sequence and age (0xFFFFFFFF: no hand was ever seen) are this system's, the
// rest an OpenXR back end's, zero here.
struct OpenXrHands {
    u32 size;  // 240
    u32 focused, synthetic, origin_valid;
    u64 sequence, predicted_time;
    u32 age_ms;
    double origin_position[3], origin_orientation[4];
    OpenXrHandPose pose[4];  // two per hand
};
static_assert(sizeof(OpenXrHands) == 240, "hands record");
static_assert(offsetof(OpenXrHands, sequence) == 16, "hands record");
static_assert(offsetof(OpenXrHands, age_ms) == 32, "hands record");

// Every entry answers 0 when it refused (a render pass in flight, a record of the wrong size, an argument
// out of range) or the back end did nothing.
int psx_mod_openxr_enable(int on);  // 1 only for a disable here
u64 psx_mod_openxr_recenter();      // the new hands sequence
int psx_mod_openxr_quad();
int psx_mod_openxr_surface(const OpenXrSurfaceDesc* surface);
// The game's own picture as a surface: distance (0.25 to 20 metres; 0 switches it off), width (up to 10
// metres) and guest units a metre (1 to 65536). Needs a running session.
int psx_mod_openxr_native_surface(double distance_m, double width_m, double units_per_metre);
// A frame of stereo views of width x height (at most 1024 x 512); ended by psx_mod_openxr_end, which
// hands the current stereo pair over when publish is set and a new pair came since the begin.
int psx_mod_openxr_begin(u32 width, u32 height);
int psx_mod_openxr_view();
int psx_mod_openxr_input(OpenXrInputState* input);
int psx_mod_openxr_hands(OpenXrHands* hands);
int psx_mod_openxr_end(int publish);
