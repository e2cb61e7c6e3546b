/*
 * Holds the table of functions the clock calls at every step and lets a device claim its part or
 * give it up; an `advance` entry without a device points at a function that does nothing, so a
 * caller needs no null test.
 */
#include "core/device_steps.h"

#include <cstdio>

void device_steps_no_advance(u32) {}

namespace {
constexpr auto no_advance = device_steps_no_advance;
}  // namespace

// Constant-initialised, so that a device installing its part as the program loads finds the table ready.
DeviceSteps g_device_steps = {{no_advance, no_advance, no_advance, no_advance, no_advance},
                              {no_advance, no_advance, no_advance, no_advance, no_advance},
                              {},
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};
u8 g_spu_sample_events_armed = 0;

bool device_steps_install(DeviceStep step, const char* owner, void (*advance)(u32))
{
    if (step >= DEVICE_STEPS || !advance)
        return false;
    DeviceSteps& s = g_device_steps;
    // The comparison is with `installed`, because `advance` may hold the do-nothing function while
    // the device is idle.
    if (s.owner[step] && s.installed[step] != advance) {
        std::fprintf(stderr, "kivrel: device step %u: %s is taken by %s\n", static_cast<unsigned>(step),
                     owner ? owner : "?", s.owner[step] ? s.owner[step] : "?");
        return false;
    }
    s.advance[step] = advance;
    s.installed[step] = advance;
    s.owner[step] = owner;
    return true;
}

void device_steps_remove(DeviceStep step)
{
    if (step >= DEVICE_STEPS)
        return;
    // Both entries go back to the do-nothing function, so that a later device_steps_set_idle(step,
    // false) still finds one to call.
    g_device_steps.advance[step] = no_advance;
    g_device_steps.installed[step] = no_advance;
    g_device_steps.owner[step] = nullptr;
}
