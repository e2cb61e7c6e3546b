// The host enhancement requests of the built-in plug-ins: the CRT look, image filtering, enhanced audio,
// rewind and the internal resolution a plug-in asks the host for. The front end reads them when it sets
// up the session's look and resolution, and registers the two appliers a plug-in calls when the player
// changes one of its live options.
#pragma once

#include "psx_types.h"

struct PsxHostEnhRequests {
    i32 crt_requested;
    i32 screen_kind;        // 1 crt, 2 composite, 3 trinitron, -1 no preference
    i32 scanlines;          // 1 on, 0 off, -1 no preference
    i32 scanline_strength;  // percent, 1..100
    i32 image_requested;
    i32 smoothing;       // 1 smooth, 0 sharp, -1 no preference
    i32 texture_filter;  // 0 nearest, 1 bilinear, 3 xbr, -1 no preference
    i32 fmv_filter;      // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic, -1 no preference
    i32 audio_requested;
    i32 rewind_requested;
    i32 rewind_depth;
    i32 rewind_interval;
    i32 resolution_requested;
    i32 resolution;  // an internal-resolution preset or lines; 0 the title's own
};

using PsxHostEnhLookApplier = int (*)(i32, i32, i32);
using PsxHostEnhResolutionApplier = int (*)(i32);

// The session starts with no requests.
void psx_host_enh_reset();
void psx_host_enh_request_crt(i32 kind, i32 scanlines, i32 strength);
void psx_host_enh_request_image(i32 smoothing, i32 texture_filter, i32 fmv_filter);
void psx_host_enh_request_audio();
void psx_host_enh_request_rewind(i32 depth, i32 interval);
void psx_host_enh_request_resolution(i32 value);
// A copy of the requests; null does nothing.
void psx_host_enh_requests(PsxHostEnhRequests* out);

void psx_host_enh_set_live_applier(PsxHostEnhLookApplier fn);
void psx_host_enh_set_resolution_applier(PsxHostEnhResolutionApplier fn);
// A plug-in's changed look: 1 when an applier took it, 0 with none registered.
int psx_host_enh_apply_live(i32 a, i32 b, i32 c);
// A plug-in's changed resolution: 1 when the applier is registered and applied it.
int psx_host_enh_apply_resolution_live(i32 value);

// The internal resolution in lines a mod asks for (0 none): 0 or 120..8192 are taken (1), anything else
// is refused (0) and changes nothing.
int psx_mod_set_internal_resolution(u32 lines);
u32 psx_mod_internal_resolution_request();
void psx_mod_internal_resolution_reset();
