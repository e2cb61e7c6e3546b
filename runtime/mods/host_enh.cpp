/*
 * Collects what the plug-ins ask of the host's picture, sound and rewind, for the front end to
 * read as one record. Live changes go through functions the host registers, and the internal
 * resolution in lines is kept separately, with its own reset.
 */
#include "mods/host_enh.h"

namespace {

// Plain words: the plug-ins write them while the session is built or an option changes, and the front
// end reads them on the emulation thread.
PsxHostEnhRequests s_req{};
PsxHostEnhLookApplier s_applier = nullptr;
PsxHostEnhResolutionApplier s_resolution_applier = nullptr;
u32 s_requested_lines = 0;

}  // namespace

// Clears the requests only; the registered appliers and the requested line count stay.
void psx_host_enh_reset() { s_req = PsxHostEnhRequests{}; }

void psx_host_enh_request_crt(i32 kind, i32 scanlines, i32 strength)
{
    // The flag tells a request with zero values from none. A later request replaces this group's
    // values and leaves the other groups alone.
    s_req.crt_requested = 1;
    s_req.screen_kind = kind;
    s_req.scanlines = scanlines;
    s_req.scanline_strength = strength;
}

void psx_host_enh_request_image(i32 smoothing, i32 texture_filter, i32 fmv_filter)
{
    s_req.image_requested = 1;
    s_req.smoothing = smoothing;
    s_req.texture_filter = texture_filter;
    s_req.fmv_filter = fmv_filter;
}

void psx_host_enh_request_audio() { s_req.audio_requested = 1; }

void psx_host_enh_request_rewind(i32 depth, i32 interval)
{
    s_req.rewind_requested = 1;
    s_req.rewind_depth = depth;
    s_req.rewind_interval = interval;
}

void psx_host_enh_request_resolution(i32 value)
{
    s_req.resolution_requested = 1;
    s_req.resolution = value;
}

void psx_host_enh_requests(PsxHostEnhRequests* out)
{
    if (out)
        *out = s_req;
}

void psx_host_enh_set_live_applier(PsxHostEnhLookApplier fn) { s_applier = fn; }
void psx_host_enh_set_resolution_applier(PsxHostEnhResolutionApplier fn) { s_resolution_applier = fn; }

int psx_host_enh_apply_live(i32 a, i32 b, i32 c)
{
    // 0 means no applier is registered and nothing was changed.
    if (!s_applier)
        return 0;
    s_applier(a, b, c);
    return 1;
}

int psx_host_enh_apply_resolution_live(i32 value)
{
    // Here 0 can also mean that the applier itself declined.
    return s_resolution_applier && s_resolution_applier(value) != 0 ? 1 : 0;
}

int psx_mod_set_internal_resolution(u32 lines)
{
    // 0 is accepted and clears the request. A refused value such as 100 leaves the earlier request
    // standing.
    if (lines != 0 && (lines < 120 || lines > 8192))
        return 0;
    s_requested_lines = lines;
    return 1;
}

u32 psx_mod_internal_resolution_request() { return s_requested_lines; }
void psx_mod_internal_resolution_reset() { s_requested_lines = 0; }
