#include "core/device_deadlines.h"

#include <cstdio>
#include <cstdlib>

#include "psx_cycles.h"

DeviceDeadlines g_device_deadlines = {
    0,
    {kDeviceDeadlineNone, kDeviceDeadlineNone, kDeviceDeadlineNone, kDeviceDeadlineNone, kDeviceDeadlineNone,
     kDeviceDeadlineNone},
    {},
    0,
    0,
    {},
    {},
    {},
};

namespace {

// Cycles from the devices' clock to an absolute deadline: 0 once passed, none for none.
inline u32 cycles_until(u64 at)
{
    const u64 now = g_device_deadlines.devices_now;
    if (at == kDeviceDeadlineNone)
        return DEVICE_DEADLINE_NO_EVENT;
    if (at <= now)
        return 0;
    return at - now >= DEVICE_DEADLINE_NO_EVENT ? DEVICE_DEADLINE_NO_EVENT - 1 : static_cast<u32>(at - now);
}

u32 slot_cycles(u32 slot)
{
    const DeviceDeadlines& d = g_device_deadlines;
    if (d.ask & (1u << slot))
        return d.cycles_to[slot] ? d.cycles_to[slot]() : DEVICE_DEADLINE_NO_EVENT;
    if (d.periodic & (1u << slot))
        return d.every[slot] - static_cast<u32>(psx_get_cycle_count() % d.every[slot]);
    return cycles_until(d.at[slot]);
}

u32 nearest_of_slots()
{
    const DeviceDeadlines& d = g_device_deadlines;
    u32 e = DEVICE_DEADLINE_NO_EVENT;
    if (!(d.ask | d.periodic)) {
        // The common case: absolute cycles only.
        u64 at = d.at[0];
        for (u32 i = 1; i < DEVICE_DEADLINE_SLOTS; i++)
            at = d.at[i] < at ? d.at[i] : at;
        const u32 c = cycles_until(at);
        return c == 0 ? 1 : c;
    }
    for (u32 i = 0; i < DEVICE_DEADLINE_SLOTS; i++) {
        const u32 c = slot_cycles(i);
        if (c < e)
            e = c;
    }
    return e == 0 ? 1 : e;
}

}  // namespace

void device_deadlines_install(DeviceDeadlineSlot slot, const char* owner, u32 (*cycles_to)(), void (*repost)())
{
    DeviceDeadlines& d = g_device_deadlines;
    d.owner[slot] = owner;
    d.cycles_to[slot] = cycles_to;
    d.repost[slot] = repost;
    if (repost)
        repost();
}

void device_deadlines_repost_all()
{
    for (u32 i = 0; i < DEVICE_DEADLINE_SLOTS; i++)
        if (g_device_deadlines.repost[i])
            g_device_deadlines.repost[i]();
}

u32 device_deadlines_nearest() { return nearest_of_slots(); }

void device_deadlines_report(u32 slots, u32 asked)
{
    const DeviceDeadlines& d = g_device_deadlines;
    std::fprintf(stderr,
                 "kivrel: device deadlines: the slots give %u cycles to the next event, the devices %u (devices at "
                 "cycle %llu)\n",
                 slots, asked, static_cast<unsigned long long>(d.devices_now));
    for (u32 i = 0; i < DEVICE_DEADLINE_SLOTS; i++)
        std::fprintf(stderr, "kivrel:   %s: slot %u, device %u\n", d.owner[i] ? d.owner[i] : "(not installed)",
                     slot_cycles(i), d.cycles_to[i] ? d.cycles_to[i]() : DEVICE_DEADLINE_NO_EVENT);
}
