// The devices' next events, one slot per device. A device that changes what its next event is posts it
// here; the scheduler (cycles.cpp) takes the nearest of the slots instead of asking every device. A slot
// holds one of: no event; an absolute cycle of the devices' clock; "ask me" (the scheduler asks the
// device's cycles-to function every time); or a period of the guest clock (an event on every multiple of
// it). Nothing here calls a device except through the functions the devices install.
#pragma once

#include "psx_types.h"

enum DeviceDeadlineSlot : u32 {
    DEVICE_DEADLINE_VBLANK,
    DEVICE_DEADLINE_TIMERS,
    DEVICE_DEADLINE_CDROM,
    DEVICE_DEADLINE_DMA,
    DEVICE_DEADLINE_SIO,
    DEVICE_DEADLINE_SPU_SAMPLES,
    DEVICE_DEADLINE_SLOTS,
};

enum : u32 { DEVICE_DEADLINE_NO_EVENT = 0xFFFFFFFF };  // what a cycles-to function answers for none
constexpr u64 kDeviceDeadlineNone = ~0ull;

struct DeviceDeadlines {
    u64 devices_now;                        // the cycle the devices stand at (they may lag the guest clock)
    u64 at[DEVICE_DEADLINE_SLOTS];          // absolute device cycle of the next event, kDeviceDeadlineNone none
    u32 every[DEVICE_DEADLINE_SLOTS];       // nonzero: an event at every multiple of it of psx_get_cycle_count()
    u64 every_next[DEVICE_DEADLINE_SLOTS];  // the multiple last found ahead of the guest clock, 0 none yet
    u32 ask;                                // bit per slot: ask the device's cycles-to function
    u32 periodic;                           // bit per slot: `every` holds its period
    // Bit per slot: the device's state moves with every step while it is busy, not only at its events
    // (a hold that counts the cycles of each step, a change at the first step past a cycle), so where
    // the steps fall matters and a register read may not leave the devices behind.
    u32 keep_synced;
    // Counts every post and every change of keep_synced, so that an answer worked out from the slots knows
    // when it stands.
    u32 posts;
    // The nearest of the absolute slots last worked out, a device cycle, and the posts it was worked out at:
    // it stands while nothing posts, however far the devices' clock moves. With it the distance to it last
    // counted (0 counting as 1) and the devices' clock it was counted from.
    u64 nearest_at;
    u32 nearest_at_posts;
    u32 nearest_at_cycles;
    u64 nearest_at_now;
    // With asked or periodic slots, the nearest event last worked out (0 none yet) and what it was worked out
    // from: the posts, the devices' clock and, for a periodic slot, the guest clock. Asked slots are asked
    // every time.
    u32 nearest;
    u32 nearest_posts;
    u64 nearest_now;
    u64 nearest_guest;
    // Installed by the devices: how many cycles to the device's next event (DEVICE_DEADLINE_NO_EVENT
    // none), and a post of the slot from the device's state.
    u32 (*cycles_to[DEVICE_DEADLINE_SLOTS])();
    void (*repost[DEVICE_DEADLINE_SLOTS])();
    const char* owner[DEVICE_DEADLINE_SLOTS];
};
extern DeviceDeadlines g_device_deadlines;

// A device installs its slot when the console is built.
void device_deadlines_install(DeviceDeadlineSlot slot, const char* owner, u32 (*cycles_to)(), void (*repost)());

// Posts: the next event `cycles` from the devices' clock (DEVICE_DEADLINE_NO_EVENT none), at an absolute
// device cycle, "ask me", or every `period` cycles of the guest clock.
inline void device_deadline_post_at(DeviceDeadlineSlot slot, u64 cycle)
{
    g_device_deadlines.posts++;
    g_device_deadlines.at[slot] = cycle;
    g_device_deadlines.every[slot] = 0;
    g_device_deadlines.ask &= ~(1u << slot);
    g_device_deadlines.periodic &= ~(1u << slot);
}
// A post of an absolute cycle that leaves a slot already holding it as it stands (no post counted), so that
// an answer worked out from the slots still holds: for a device that posts after every step and access,
// mostly the cycle it posted last.
inline void device_deadline_post_at_if_moved(DeviceDeadlineSlot slot, u64 cycle)
{
    const DeviceDeadlines& d = g_device_deadlines;
    if (d.at[slot] == cycle && !((d.ask | d.periodic) & (1u << slot)))
        return;
    device_deadline_post_at(slot, cycle);
}
// A post of an event at the devices' next cycle: for a device that moves on at every cycle while busy (a
// transfer a word a cycle) and posts after each step. A slot that holds a cycle no later than that already
// gives the next cycle as its distance (one passed counts as the next), so it is left as it stands (no post
// counted) and an answer worked out from the slots still holds: the post made at a transfer's first step
// stands for all the others.
inline void device_deadline_post_next_cycle(DeviceDeadlineSlot slot)
{
    const DeviceDeadlines& d = g_device_deadlines;
    const u64 next = d.devices_now + 1;
    if (d.at[slot] <= next && !((d.ask | d.periodic) & (1u << slot)))
        return;
    device_deadline_post_at(slot, next);
}
inline void device_deadline_post_in(DeviceDeadlineSlot slot, u32 cycles)
{
    device_deadline_post_at(slot, cycles == DEVICE_DEADLINE_NO_EVENT ? kDeviceDeadlineNone
                                                                     : g_device_deadlines.devices_now + cycles);
}
inline void device_deadline_post_ask(DeviceDeadlineSlot slot)
{
    device_deadline_post_at(slot, kDeviceDeadlineNone);
    g_device_deadlines.ask |= 1u << slot;
}
inline void device_deadline_post_every(DeviceDeadlineSlot slot, u32 period)
{
    device_deadline_post_at(slot, kDeviceDeadlineNone);
    if (period) {
        g_device_deadlines.every[slot] = period;
        g_device_deadlines.every_next[slot] = 0;
        g_device_deadlines.periodic |= 1u << slot;
    }
}

// A device says whether where the steps fall matters to it now (`keep_synced`).
inline void device_deadline_keep_synced(DeviceDeadlineSlot slot, bool on)
{
    const u32 now = (g_device_deadlines.keep_synced & ~(1u << slot)) | (on ? 1u << slot : 0u);
    g_device_deadlines.posts += now != g_device_deadlines.keep_synced;  // an answer from the slots moves too
    g_device_deadlines.keep_synced = now;
}

// The device of `slot` posts anew from its state (after another device changed what it waits on).
inline void device_deadline_repost(DeviceDeadlineSlot slot)
{
    if (g_device_deadlines.repost[slot])
        g_device_deadlines.repost[slot]();
}

// The scheduler moves the devices' clock as it steps them.
inline void device_deadlines_set_now(u64 cycle) { g_device_deadlines.devices_now = cycle; }

// Every installed device posts its slot anew (start-up, a state load), or those of the slots in `slots`
// (bit per slot), in slot order (a register write).
void device_deadlines_repost_all();
void device_deadlines_repost(u32 slots);

// Cycles from the devices' clock to an absolute deadline: 0 once passed, none for none.
inline u32 device_deadline_cycles_until(u64 at)
{
    const u64 now = g_device_deadlines.devices_now;
    if (at == kDeviceDeadlineNone)
        return DEVICE_DEADLINE_NO_EVENT;
    if (at <= now)
        return 0;
    return at - now >= DEVICE_DEADLINE_NO_EVENT ? DEVICE_DEADLINE_NO_EVENT - 1 : static_cast<u32>(at - now);
}

// device_deadlines_nearest with asked or periodic slots.
u32 device_deadlines_nearest_special();

// Cycles from the devices' clock to the nearest event of all slots; 0 counts as 1, and
// DEVICE_DEADLINE_NO_EVENT when no slot has one. The scheduler asks it at every step, so the absolute
// slots (which the others leave at none) are taken in place. Their nearest cycle moves only with a post,
// so the one last worked out stands while nothing posted: a step that moves the devices' clock and posts
// nothing (a drive counting down to its next sector) counts from it again.
inline u32 device_deadlines_nearest()
{
    DeviceDeadlines& d = g_device_deadlines;
    if (d.ask | d.periodic)
        return device_deadlines_nearest_special();
    if (d.nearest_at_posts == d.posts) {
        if (d.nearest_at_now == d.devices_now)
            return d.nearest_at_cycles;
    } else {
        u64 at = d.at[0];
        for (u32 i = 1; i < DEVICE_DEADLINE_SLOTS; i++)
            at = d.at[i] < at ? d.at[i] : at;
        d.nearest_at = at;
        d.nearest_at_posts = d.posts;
    }
    const u32 e = device_deadline_cycles_until(d.nearest_at);
    d.nearest_at_cycles = e == 0 ? 1 : e;
    d.nearest_at_now = d.devices_now;
    return d.nearest_at_cycles;
}
// Prints a difference between the slots' nearest event and the devices' own answer, slot by slot.
void device_deadlines_report(u32 slots, u32 asked);
