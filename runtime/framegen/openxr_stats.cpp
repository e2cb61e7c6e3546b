#include "framegen/openxr_stats.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// The empty back end: the records hold what the last enable, recenter or input call left in them, and
// surfaces are checked but never stored, since its status never accepts them.
namespace {

PsxOpenxrInput fresh_input(u64 sequence)
{
    PsxOpenxrInput in{};
    in.size = sizeof in;
    in.sequence = sequence;
    return in;
}

PsxOpenxrHands fresh_hands(u64 sequence)
{
    PsxOpenxrHands h{};
    h.size = sizeof h;
    h.sequence = sequence;
    h.age_ms = 0xFFFFFFFFu;
    return h;
}

PsxOpenxrStats s_stats{};
PsxOpenxrInput s_input = fresh_input(0);
PsxOpenxrHands s_hands = fresh_hands(0);
u64 s_hands_sequence;
OpenXrSurfaceDesc s_surfaces[2];
u8* s_surface_pixels[2];
size_t s_surface_capacity[2];
u32 s_surface_mask;

// Written with release ordering for the debug server, which reads through psx_openxr_stats.
void count(u64* counter) { __atomic_store_n(counter, *counter + 1, __ATOMIC_RELEASE); }

void reset_hands() { s_hands = fresh_hands(++s_hands_sequence); }

void clear_records()
{
    for (int i = 0; i < 2; i++) {
        std::free(s_surface_pixels[i]);
        s_surface_pixels[i] = nullptr;
        s_surface_capacity[i] = 0;
        s_surfaces[i] = OpenXrSurfaceDesc{};
    }
    s_surface_mask = 0;
    s_input = fresh_input(0);
    reset_hands();
}

// Surfaces are taken while the status's acceptance words (tracking, frame open) are both set.
bool surfaces_accepted() { return s_stats.tracking && s_stats.frame_open; }

bool within(float v, float limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

}  // namespace

void psx_openxr_stats(PsxOpenxrStats* out)
{
    if (out)
        *out = s_stats;
}

void psx_openxr_stats_set(const PsxOpenxrStats* in)
{
    if (in)
        s_stats = *in;
}

int psx_openxr_session_running() { return s_stats.running != 0; }

int psx_openxr_session_active()
{
    return s_stats.compiled || s_stats.enabled || s_stats.initialized || s_stats.running;
}

int psx_openxr_interp_gate(int a, int b, int c, int d) { return a && b && c && d; }

void psx_openxr_input_snapshot(PsxOpenxrInput* out)
{
    if (out)
        *out = s_input;
}

int psx_openxr_input(PsxOpenxrInput* inout)
{
    if (!inout || inout->size != sizeof(PsxOpenxrInput))
        return 0;
    s_input = fresh_input(s_input.sequence + 1);
    reset_hands();
    *inout = s_input;
    return 1;
}

int psx_openxr_hands(PsxOpenxrHands* inout)
{
    if (!inout || inout->size != sizeof(PsxOpenxrHands))
        return 0;
    *inout = s_hands;
    inout->size = sizeof(PsxOpenxrHands);
    inout->age_ms = 0xFFFFFFFFu;
    return 1;
}

int psx_openxr_enable(int on)
{
    clear_records();
    s_stats = PsxOpenxrStats{};
    s_stats.stage = "not_compiled";
    return on ? 0 : 1;
}

u64 psx_openxr_shutdown()
{
    clear_records();
    s_stats.enabled = 0;
    return s_hands_sequence;
}

u64 psx_openxr_recenter()
{
    reset_hands();
    return s_hands_sequence;
}

int psx_openxr_surface_valid(const OpenXrSurfaceDesc* d)
{
    if (!d || d->size != sizeof(OpenXrSurfaceDesc) || d->surface_index > 1 || d->placement > 1 || !d->pixels)
        return 0;
    if (d->width < 1 || d->width > 1024 || d->height < 1 || d->height > 1024)
        return 0;
    for (float p : d->position)
        if (!within(p, 100))
            return 0;
    double length_squared = 0;
    for (float q : d->orientation) {
        if (!std::isfinite(q))
            return 0;
        length_squared += static_cast<double>(q) * q;
    }
    if (!(std::fabs(length_squared - 1) <= 0.01))
        return 0;
    for (float m : {d->width_m, d->height_m})
        if (!(m >= 0.001f && m <= 2.0f))
            return 0;
    return 1;
}

int psx_openxr_surface(const OpenXrSurfaceDesc* d)
{
    if (!psx_openxr_surface_valid(d) || !surfaces_accepted())
        return 0;
    const u32 i = d->surface_index;
    const size_t bytes = static_cast<size_t>(d->width) * d->height * 4;
    if (s_surface_capacity[i] < bytes) {
        u8* grown = static_cast<u8*>(std::realloc(s_surface_pixels[i], bytes));
        if (!grown) {
            count(&s_stats.surface_failures);
            return 0;
        }
        s_surface_pixels[i] = grown;
        s_surface_capacity[i] = bytes;
    }
    std::memcpy(s_surface_pixels[i], d->pixels, bytes);
    s_surfaces[i] = *d;
    s_surfaces[i].pixels = s_surface_pixels[i];
    s_surface_mask |= 1u << i;
    count(&s_stats.surface_uploads);
    return 1;
}

int psx_openxr_surface_get(u32 index, OpenXrSurfaceDesc* out)
{
    if (index >= 2 || !out || !(s_surface_mask & (1u << index)) || !s_stats.frame_open)
        return 0;
    *out = s_surfaces[index];
    return 1;
}

int psx_openxr_view() { return 0; }
int psx_openxr_begin(u32, u32) { return 0; }
int psx_openxr_quad() { return 0; }
// Without a session there is no swapchain image to fill, so the eye copy is never called.
int psx_openxr_end(PsxOpenxrNativeCopy, PsxOpenxrEyeCopy) { return 0; }
void psx_openxr_pair_metadata(u64, u64) {}
void psx_openxr_native_metadata(u64) {}
