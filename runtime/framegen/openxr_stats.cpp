#include "framegen/openxr_stats.h"

#include "core/service_hooks.h"

// The empty back end: the records hold what the last enable or recenter left in them.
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
    return h;
}

PsxOpenxrStats s_stats{};
PsxOpenxrInput s_input = fresh_input(0);
PsxOpenxrHands s_hands = fresh_hands(0);

void clear_hands_origin() { s_hands = fresh_hands(s_hands.sequence + 1); }

}  // namespace

void psx_openxr_stats(PsxOpenxrStats* out)
{
    if (out)
        *out = s_stats;
}

int psx_openxr_session_running()
{
    PsxOpenxrStats stats;
    psx_openxr_stats(&stats);
    return stats.running != 0;
}

void psx_openxr_input_snapshot(PsxOpenxrInput* out)
{
    if (out)
        *out = s_input;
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
    s_stats = PsxOpenxrStats{};
    s_stats.stage = "not_compiled";
    s_input = fresh_input(s_input.sequence);
    clear_hands_origin();
    return on ? 0 : 1;
}

u64 psx_openxr_recenter()
{
    clear_hands_origin();
    return s_hands.sequence;
}

// No GL state belongs to the empty back end, so neither call needs the render thread parked.
int psx_mod_openxr_enable(int on)
{
    if (g_psx_render_pass_active || s_stats.frame_open)
        return 0;
    return psx_openxr_enable(on);
}

u64 psx_mod_openxr_recenter() { return psx_openxr_recenter(); }
