#include "core/device_steps.h"

#include <cstdio>

DeviceSteps g_device_steps = {};
u8 g_spu_sample_events_armed = 0;

bool device_steps_install(DeviceStep step, const char* owner, void (*advance)(u32))
{
    if (step >= DEVICE_STEPS || !advance)
        return false;
    DeviceSteps& s = g_device_steps;
    if (s.advance[step] && s.advance[step] != advance) {
        std::fprintf(stderr, "kivrel: device step %u: %s is taken by %s\n", static_cast<unsigned>(step),
                     owner ? owner : "?", s.owner[step] ? s.owner[step] : "?");
        return false;
    }
    s.advance[step] = advance;
    s.owner[step] = owner;
    return true;
}
