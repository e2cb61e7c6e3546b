#include "devices/timers.h"

#include "core/diag_rings.h"
#include "devices/interrupts.h"
#include "devices/video_timing.h"
#include "psx_memory_map.h"

u64 g_timer_irq_fired[3];

namespace {

enum : u32 {
    kResetAtTarget = 1u << 3,
    kIrqAtTarget = 1u << 4,
    kIrqAtWrap = 1u << 5,
    kRepeat = 1u << 6,
    kToggle = 1u << 7,
    kClockSource = 1u << 8,  // counters 0 and 1
    kClockDiv8 = 1u << 9,    // counter 2
    kNoRequest = 1u << 10,
    kReachedTarget = 1u << 11,
    kReachedWrap = 1u << 12,
};

struct RootCounter {
    u16 value;
    u32 mode;
    u16 target;
    u32 toggle;
    u32 fraction;
};
RootCounter s_counters[3];

void irq_event(u32 i)
{
    RootCounter& c = s_counters[i];
    g_timer_irq_fired[i]++;
    if (!(c.mode & kToggle)) {
        c.mode &= ~(kToggle | kNoRequest);
        psx_irq_raise(PSX_IRQ_TIMER0 + i, i);
        c.mode |= kNoRequest;
    } else {
        c.toggle ^= 1;
        if (c.toggle) {
            c.mode &= ~kNoRequest;
            psx_irq_raise(PSX_IRQ_TIMER0 + i, i);
        } else {
            c.mode |= kNoRequest;
        }
    }
    if (!(c.mode & kRepeat))
        c.mode &= ~(kIrqAtTarget | kIrqAtWrap | kRepeat);
    event_ring_record_aux(10, static_cast<u8>(0x18 + i), c.value);
}

// Advances one counter by t ticks, stopping at every target and wrap on the way.
void count_ticks(u32 i, u32 t)
{
    RootCounter& c = s_counters[i];
    while (t > 0) {
        u32 d = c.target == c.value ? 0x10000u : static_cast<u16>(c.target - c.value);
        u32 w = 0x10000u - c.value;
        u32 s = t < d ? t : d;
        if (w < s)
            s = w;
        u32 reached = c.value + s;
        c.value = static_cast<u16>(reached);
        if (s == d) {
            c.mode |= kReachedTarget;
            if (c.mode & kIrqAtTarget)
                irq_event(i);
            if (c.mode & kResetAtTarget)
                c.value = 0;
        }
        if (reached >= 0x10000u) {
            c.mode |= kReachedWrap;
            if (c.mode & kIrqAtWrap)
                irq_event(i);
        }
        t -= s;
    }
}

u32 ticks_from_cycles(u32 i, u32 n)
{
    RootCounter& c = s_counters[i];
    u32 div = 0;
    if (i == 0 && (c.mode & kClockSource))
        div = 5;  // dot clock
    else if (i == 1 && (c.mode & kClockSource))
        div = g_psx_hblank_cycles ? g_psx_hblank_cycles : 1;
    else if (i == 2 && (c.mode & kClockDiv8))
        div = 8;
    if (!div)
        return n;
    u64 f = static_cast<u64>(c.fraction) + n;
    c.fraction = static_cast<u32>(f % div);
    return static_cast<u32>(f / div);
}

}  // namespace

void timers_init()
{
    for (RootCounter& c : s_counters)
        c = {};
}

u32 timers_read(u32 address)
{
    u32 i = (address - 0x1F801100) >> 4;
    if (i > 2)
        return 0;
    RootCounter& c = s_counters[i];
    switch (address & 0xF) {
    case 0: return c.value;
    case 4: {
        u32 mode = c.mode;
        c.mode &= ~(kReachedTarget | kReachedWrap);
        return mode;
    }
    case 8: return c.target;
    default: return 0;
    }
}

void timers_write(u32 address, u32 value)
{
    u32 i = (address - 0x1F801100) >> 4;
    if (i > 2)
        return;
    RootCounter& c = s_counters[i];
    switch (address & 0xF) {
    case 0: c.value = static_cast<u16>(value); break;
    case 4:
        c.mode = (value & 0x3FF) | kNoRequest;
        c.value = 0;
        c.toggle = 0;
        c.fraction = 0;
        event_ring_record_aux(9, static_cast<u8>(0x18 + i), c.target);
        break;
    case 8: c.target = static_cast<u16>(value); break;
    default: break;
    }
}

void timers_advance(u32 cycles)
{
    if (cycles == 0)
        return;
    for (u32 i = 0; i < 3; i++)
        count_ticks(i, ticks_from_cycles(i, cycles));
}

u32 timers_cycles_to_irq(u32 mask)
{
    u32 best = 0xFFFFFFFF;
    for (u32 i = 0; i < 3; i++) {
        const RootCounter& c = s_counters[i];
        if (!(mask & (1u << (4 + i))) || !(c.mode & (kIrqAtTarget | kIrqAtWrap)))
            continue;
        u64 wrap = 0x10000u - c.value;
        u64 a;
        if (c.mode & kIrqAtTarget) {
            a = c.target == c.value ? 0x10000u : static_cast<u16>(c.target - c.value);
            if ((c.mode & kIrqAtWrap) && wrap < a)
                a = wrap;
        } else {
            a = wrap;
        }
        u64 per = 1;
        if (i == 0 && (c.mode & kClockSource))
            per = 5;
        else if (i == 1 && (c.mode & kClockSource))
            per = g_psx_hblank_cycles;
        else if (i == 2 && (c.mode & kClockDiv8))
            per = 8;
        u64 cycles = a * per;
        if (cycles > 0xFFFFFFFFull)
            cycles = 0xFFFFFFFFull;
        cycles = c.fraction < cycles ? cycles - c.fraction : 0;
        if (cycles < best)
            best = static_cast<u32>(cycles);
    }
    return best;
}

void timers_get_snapshot(u16 value[3], u32 mode[3], u16 target[3], u32 toggle[3], u32 fraction[3])
{
    for (u32 i = 0; i < 3; i++) {
        value[i] = s_counters[i].value;
        mode[i] = s_counters[i].mode;
        target[i] = s_counters[i].target;
        toggle[i] = s_counters[i].toggle;
        fraction[i] = s_counters[i].fraction;
    }
}

void timers_set_snapshot(const u16 value[3], const u32 mode[3], const u16 target[3], const u32 toggle[3],
                         const u32 fraction[3])
{
    for (u32 i = 0; i < 3; i++)
        s_counters[i] = {value[i], mode[i], target[i], toggle[i], fraction[i]};
}

void timers_get_debug(u32 index, u16* value, u16* target, u32* mode, u64* irq_count)
{
    if (index > 2)
        return;
    if (value) *value = s_counters[index].value;
    if (target) *target = s_counters[index].target;
    if (mode) *mode = s_counters[index].mode;
    if (irq_count) *irq_count = g_timer_irq_fired[index];
}

void timers_tick(u32 ticks)
{
    if (s_counters[1].mode & kClockSource)
        for (u32 n = 0; n < g_psx_lines_per_frame; n++)
            count_ticks(1, 1);
    for (u32 i = 0; i < 3; i++) {
        if (i < 2 && (s_counters[i].mode & kClockSource))
            continue;
        u32 t = (i == 2 && (s_counters[2].mode & kClockDiv8)) ? ticks / 8 : ticks;
        for (u32 n = 0; n < t; n++)
            count_ticks(i, 1);
    }
}

void timers_snapshot_write(u8* out)
{
    for (u32 i = 0; i < 3; i++) {
        psx_store_le16(out + 2 * i, s_counters[i].value);
        psx_store_le32(out + 6 + 4 * i, s_counters[i].mode);
        psx_store_le16(out + 18 + 2 * i, s_counters[i].target);
        psx_store_le32(out + 24 + 4 * i, s_counters[i].toggle);
        psx_store_le32(out + 36 + 4 * i, s_counters[i].fraction);
    }
}

int timers_snapshot_read(const u8* in, u32 size)
{
    if (!in || size != TIMERS_SNAPSHOT_BYTES)
        return 0;
    for (u32 i = 0; i < 3; i++)
        s_counters[i] = {psx_load_le16(in + 2 * i), psx_load_le32(in + 6 + 4 * i), psx_load_le16(in + 18 + 2 * i),
                         psx_load_le32(in + 24 + 4 * i) & 1, psx_load_le32(in + 36 + 4 * i)};
    return 1;
}
