#include "core/device_deadlines.h"

#include <cstdio>
#include <cstdlib>

#include "psx_cycles.h"

namespace {

// Every slot starts with no event. A constant, so that the table stands before any start-up code of
// another file installs its slot.
constexpr DeviceDeadlines no_deadlines()
{
    DeviceDeadlines d{};
    for (u64& at : d.at)
        at = kDeviceDeadlineNone;
    d.nearest_at = kDeviceDeadlineNone;
    d.nearest_at_posts = d.posts;  // no slot has an event: nothing to work out yet
    d.nearest_at_cycles = DEVICE_DEADLINE_NO_EVENT;
    return d;
}

}  // namespace

constinit DeviceDeadlines g_device_deadlines = no_deadlines();

namespace {

u32 periodic_cycles(u32 slot)
{
    DeviceDeadlines& d = g_device_deadlines;
    const u64 now = psx_get_cycle_count();
    const u32 period = d.every[slot];
    u64& next = d.every_next[slot];
    // The next multiple of the period after the guest clock; the one found last stands while the clock
    // is still short of it, which spares the division.
    if (!(next > now && next - now <= period))
        next = now - now % period + period;
    return static_cast<u32>(next - now);
}

u32 slot_cycles(u32 slot)
{
    const DeviceDeadlines& d = g_device_deadlines;
    if (d.ask & (1u << slot))
        return d.cycles_to[slot] ? d.cycles_to[slot]() : DEVICE_DEADLINE_NO_EVENT;
    if (d.periodic & (1u << slot))
        return periodic_cycles(slot);
    return device_deadline_cycles_until(d.at[slot]);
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

void device_deadlines_repost_all() { device_deadlines_repost(~0u); }

void device_deadlines_repost(u32 slots)
{
    for (slots &= (1u << DEVICE_DEADLINE_SLOTS) - 1; slots; slots &= slots - 1) {
        const u32 i = static_cast<u32>(__builtin_ctz(slots));
        if (g_device_deadlines.repost[i])
            g_device_deadlines.repost[i]();
    }
}

u32 device_deadlines_nearest_special()
{
    DeviceDeadlines& d = g_device_deadlines;
    // A periodic slot's answer moves with the guest clock too; an asked one may move with anything.
    const u64 guest = psx_get_cycle_count();
    if (!d.ask && d.nearest && d.nearest_posts == d.posts && d.nearest_now == d.devices_now && d.nearest_guest == guest)
        return d.nearest;
    u64 at = d.at[0];
    for (u32 i = 1; i < DEVICE_DEADLINE_SLOTS; i++)
        at = d.at[i] < at ? d.at[i] : at;
    u32 e = device_deadline_cycles_until(at);
    for (u32 bits = d.ask | d.periodic; bits; bits &= bits - 1) {
        const u32 c = slot_cycles(static_cast<u32>(__builtin_ctz(bits)));
        if (c < e)
            e = c;
    }
    d.nearest = e == 0 ? 1 : e;
    d.nearest_posts = d.posts;
    d.nearest_now = d.devices_now;
    d.nearest_guest = guest;
    return d.nearest;
}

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
