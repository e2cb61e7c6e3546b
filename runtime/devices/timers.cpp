#include "devices/timers.h"

#include "core/device_deadlines.h"
#include "core/device_steps.h"
#include "core/diag_rings.h"
#include "core/event_ring_write.h"
#include "core/io_registers.h"
#include "devices/interrupts.h"
#include "devices/video_timing.h"
#include "psx_memory_map.h"

u64 g_timer_irq_fired[3];

namespace {

enum : u32 {
    kSyncEnable = 1u << 0,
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

// The timers' clock: every cycle handed to timers_advance. Each counter is counted up to a cycle of it of
// its own (s_counted_at): while a counter reaches no target and no wrap, counting its cycles later in one
// step ends in the same state as counting them as they came, so it waits until a stop is in reach or
// somebody looks at it, however often the others stop. Counter 1 on the hblank clock waits too: its
// divider is the video timing's line length, and the video timing has the waiting cycles counted before
// it changes the line (timers_count_before_line_change).
u64 s_clock = 0;
u64 s_counted_at[3];
// Planned from each counter's counted state: the clock at which it must be counted (its next target or
// wrap, its next interrupt event, or before its waiting cycles outgrow 32 bits, whichever comes first)
// and that of its next interrupt event (kNoIrqEvent none).
constexpr u64 kNoIrqEvent = ~0ull;
constexpr u64 kLongestWait = 0xFFFFFFFFu;
u64 s_due_at[3];
u64 s_irq_at[3] = {kNoIrqEvent, kNoIrqEvent, kNoIrqEvent};
u64 s_next_due = 0;                // the nearest of s_due_at
u64 s_irq_first_at = kNoIrqEvent;  // the nearest of s_irq_at

// In place at every stop: a counter that interrupts takes it at each of its events, where a call would keep
// the stop's registers across it.
[[gnu::always_inline]] inline void irq_event(u32 i)
{
    RootCounter& c = s_counters[i];
    g_timer_irq_fired[i]++;
    if (!(c.mode & kToggle)) {
        // A pulse: the request bit drops for the raise and is back at once, which nothing sees in between.
        c.mode |= kNoRequest;
        psx_irq_raise(PSX_IRQ_TIMER0 + i, i);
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
    // In place: a counter that interrupts records at every one of its events.
    event_ring_record_in_place(10, static_cast<u8>(0x18 + i), c.value);
}

// Ticks from counter c's value to its target: a whole round where it stands on it.
[[gnu::always_inline]] inline u32 ticks_to_target(const RootCounter& c)
{
    return c.target == c.value ? 0x10000u : static_cast<u16>(c.target - c.value);
}

// count_ticks past the usual stop: every target and wrap on the way.
[[gnu::noinline]] void count_ticks_walk(u32 i, u32 t)
{
    RootCounter& c = s_counters[i];
    while (t > 0) {
        u32 d = ticks_to_target(c);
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

// Advances one counter by t ticks, stopping at every target and wrap on the way. The usual stop, which a
// service lands on, is taken in place: the ticks reach the target once, short of the wrap.
[[gnu::always_inline]] inline void count_ticks(u32 i, u32 t)
{
    RootCounter& c = s_counters[i];
    if (!(c.target > c.value && t == static_cast<u32>(c.target - c.value))) {
        count_ticks_walk(i, t);
        return;
    }
    c.value = c.target;
    c.mode |= kReachedTarget;
    if (c.mode & kIrqAtTarget)
        irq_event(i);
    if (c.mode & kResetAtTarget)
        c.value = 0;
}

// Cycles per tick of counter i's clock: 5 on the dot clock, a line on the hblank clock, 8 on the system
// clock divided by 8, else 1.
[[gnu::always_inline]] inline u64 cycles_per_tick(u32 i)
{
    const RootCounter& c = s_counters[i];
    if (i == 0 && (c.mode & kClockSource))
        return 5;
    if (i == 1 && (c.mode & kClockSource))
        return g_psx_hblank_cycles;
    if (i == 2 && (c.mode & kClockDiv8))
        return 8;
    return 1;
}

// How a register read between events counts counter i's ticks from cycles: 0 while it cannot (a
// synchronisation mode follows the GPU's blanking), 1 on the system clock, else the reciprocal, rounded up,
// of the cycles a tick takes, so that the read divides by a multiply: with 64 bits of reciprocal against a
// dividend and a divisor of 32 bits the quotient is exact for every dividend. Planned with the counters,
// which every mode write, state load and change of the line's length plans again.
u64 s_read_ticks[3];
u32 s_read_line = 0;  // the line's length s_read_ticks[1] was worked out for
u64 s_read_line_ticks = 0;

constexpr u64 reciprocal_of(u64 div) { return ~0ull / div + 1; }

void plan_read(u32 i)
{
    const RootCounter& c = s_counters[i];
    if (c.mode & kSyncEnable) {
        s_read_ticks[i] = 0;
    } else if (!(i < 2 ? c.mode & kClockSource : c.mode & kClockDiv8)) {
        s_read_ticks[i] = 1;
    } else if (i != 1) {
        s_read_ticks[i] = reciprocal_of(i == 0 ? 5 : 8);
    } else if (g_psx_hblank_cycles <= 1) {
        s_read_ticks[i] = 0;  // no line length yet: the counting's own rule
    } else {
        if (s_read_line != g_psx_hblank_cycles) {
            s_read_line = g_psx_hblank_cycles;
            s_read_line_ticks = reciprocal_of(s_read_line);
        }
        s_read_ticks[i] = s_read_line_ticks;
    }
}

[[gnu::always_inline]] inline u32 ticks_from_cycles(u32 i, u32 n)
{
    RootCounter& c = s_counters[i];
    // The system clock counts every cycle and leaves the fraction alone.
    if (!(i < 2 ? c.mode & kClockSource : c.mode & kClockDiv8))
        return n;
    u64 div = cycles_per_tick(i);
    if (!div)
        div = 1;  // no line length yet
    u64 f = static_cast<u64>(c.fraction) + n;
    if (f <= 0xFFFFFFFFu) {
        // The same division in 32 bits, by a constant where the clock has one: counters are counted at
        // every read of one, so the division is on the bus's path.
        const u32 f32 = static_cast<u32>(f);
        if (i == 2) {
            c.fraction = f32 & 7;
            return f32 >> 3;
        }
        if (i == 0) {
            c.fraction = f32 % 5;
            return f32 / 5;
        }
        const u32 div32 = static_cast<u32>(div);
        if (f32 < div32) {
            // Short of a line: the usual case for the hblank clock counted at every read.
            c.fraction = f32;
            return 0;
        }
        c.fraction = f32 % div32;
        return f32 / div32;
    }
    c.fraction = static_cast<u32>(f % div);
    return static_cast<u32>(f / div);
}

// Brings counter i up to the clock where it reaches no stop within the waiting cycles: its value and
// fraction move, its mode and its plan stand.
[[gnu::always_inline]] inline void count_up(u32 i)
{
    const u32 n = static_cast<u32>(s_clock - s_counted_at[i]);
    if (n == 0)
        return;
    s_counted_at[i] = s_clock;
    s_counters[i].value = static_cast<u16>(s_counters[i].value + ticks_from_cycles(i, n));
}

// Cycles to counter c's next interrupt event from its distances in ticks to its target and to its wrap,
// at `div` cycles a tick: the one its mode interrupts at, the nearer where it interrupts at both, and
// 0xFFFFFFFF where at neither.
[[gnu::always_inline]] inline u32 irq_cycles_from(const RootCounter& c, u64 div, u32 to_target, u32 to_wrap)
{
    u64 a;
    switch (c.mode & (kIrqAtTarget | kIrqAtWrap)) {
    case 0:
        return 0xFFFFFFFF;
    case kIrqAtTarget:
        a = to_target;
        break;
    case kIrqAtWrap:
        a = to_wrap;
        break;
    default:
        a = to_wrap < to_target ? to_wrap : to_target;
        break;
    }
    u64 cycles = a * div;
    if (cycles > 0xFFFFFFFFull)
        cycles = 0xFFFFFFFFull;
    return static_cast<u32>(c.fraction < cycles ? cycles - c.fraction : 0);
}

// Counter i's plan from its counted state: when it must be counted next and when its next interrupt event
// falls, both from the same two distances in ticks.
[[gnu::always_inline]] inline void plan_counter(u32 i)
{
    const RootCounter& c = s_counters[i];
    const u32 to_target = ticks_to_target(c);
    const u32 to_wrap = 0x10000u - c.value;
    const u32 ticks = to_wrap < to_target ? to_wrap : to_target;
    // A divided clock keeps its fraction of a tick; the system clock counts every cycle.
    // A fraction of a whole tick or more comes only from a save that was edited; it stops at once.
    u64 to_stop = ticks;
    const u64 div = cycles_per_tick(i);
    if (div != 1)
        to_stop = c.fraction < ticks * div ? ticks * div - c.fraction : 0;
    const u32 irq = irq_cycles_from(c, div, to_target, to_wrap);
    if (to_stop > irq)
        to_stop = irq;
    if (to_stop > kLongestWait)
        to_stop = kLongestWait;
    const u64 at = s_counted_at[i];
    s_due_at[i] = at + to_stop;
    s_irq_at[i] = irq == 0xFFFFFFFF ? kNoIrqEvent : at + irq;
}

// The nearest of the counters' plans.
[[gnu::always_inline]] inline void plan_nearest()
{
    u64 due = s_due_at[0], irq = s_irq_at[0];
    for (u32 i = 1; i < 3; i++) {
        due = s_due_at[i] < due ? s_due_at[i] : due;
        irq = s_irq_at[i] < irq ? s_irq_at[i] : irq;
    }
    s_next_due = due;
    s_irq_first_at = irq;
}

// Every counter planned anew, its read plan too: after a register write, a state load or a change of the
// line's length.
void plan_all()
{
    for (u32 i = 0; i < 3; i++) {
        plan_read(i);
        plan_counter(i);
    }
    plan_nearest();
}

// The same for every counter: what the timers' deadline slot stands for.
u32 timers_cycles_to_all() { return timers_cycles_to_irq(0xFFFFFFFF); }

void post_timers() { device_deadline_post_in(DEVICE_DEADLINE_TIMERS, timers_cycles_to_all()); }

// Counter i's value with `cycles` more counted, within which it reaches no target or wrap, changing nothing.
// A register read takes it between events, so the divided clocks divide by a constant where they have one,
// and the hblank clock, short of a line, not at all.
[[gnu::always_inline]] inline u16 value_counted_on(u32 i, u32 cycles)
{
    const RootCounter& c = s_counters[i];
    if (!(i < 2 ? c.mode & kClockSource : c.mode & kClockDiv8))
        return static_cast<u16>(c.value + cycles);
    const u64 f = static_cast<u64>(c.fraction) + cycles;
    if (i == 2)
        return static_cast<u16>(c.value + (f >> 3));
    if (i == 0)
        return static_cast<u16>(c.value + f / 5);
    const u64 div = g_psx_hblank_cycles ? g_psx_hblank_cycles : 1;  // no line length yet
    return static_cast<u16>(c.value + (f < div ? 0 : f / div));
}

// Counts the waiting cycles, so that the counters read as if every step had been counted at once.
void count_uncounted()
{
    for (u32 i = 0; i < 3; i++)
        count_up(i);
}

}  // namespace

void timers_init()
{
    timers_install_registers();
    device_deadlines_install(DEVICE_DEADLINE_TIMERS, "timers", timers_cycles_to_all, post_timers);
    for (RootCounter& c : s_counters)
        c = {};
    s_counted_at[0] = s_counted_at[1] = s_counted_at[2] = s_clock;
    plan_all();
    post_timers();
}

u32 timers_read(u32 address)
{
    u32 i = (address - 0x1F801100) >> 4;
    if (i > 2)
        return 0;
    RootCounter& c = s_counters[i];
    switch (address & 0xF) {
    case 0:
        count_up(i);
        return c.value;
    case 4: {
        // The waiting cycles bring no counter to a stop, so they change no bit of the mode.
        u32 mode = c.mode;
        c.mode &= ~(kReachedTarget | kReachedWrap);
        return mode;
    }
    case 8:
        return c.target;
    default:
        return 0;
    }
}

void timers_write(u32 address, u32 value)
{
    u32 i = (address - 0x1F801100) >> 4;
    if (i > 2)
        return;
    count_uncounted();
    RootCounter& c = s_counters[i];
    switch (address & 0xF) {
    case 0:
        c.value = static_cast<u16>(value);
        break;
    case 4:
        c.mode = (value & 0x3FF) | kNoRequest;
        c.value = 0;
        c.toggle = 0;
        c.fraction = 0;
        event_ring_record_aux(9, static_cast<u8>(0x18 + i), c.target);
        break;
    case 8:
        c.target = static_cast<u16>(value);
        break;
    default:
        break;
    }
    plan_all();
    post_timers();
}

namespace {

// Counter I counted, through every target and wrap on the way, and planned again where the clock reached
// its plan; made for each counter so that its clock's tests fold.
template <u32 I>
[[gnu::always_inline]] inline void count_if_due(u64 now)
{
    if (now < s_due_at[I])
        return;
    // A step longer than the longest wait (none the scheduler makes) is counted in parts that fit.
    u64 n = now - s_counted_at[I];
    for (; n > kLongestWait; n -= kLongestWait)
        count_ticks_walk(I, ticks_from_cycles(I, static_cast<u32>(kLongestWait)));
    s_counted_at[I] = now;
    count_ticks(I, ticks_from_cycles(I, static_cast<u32>(n)));
    plan_counter(I);
}

// timers_advance where the clock reaches a counter's plan: each counter that is due, in their order; the
// others wait. Out of line, so that the step that only moves the clock, almost every one, keeps no
// registers.
[[gnu::noinline]] void count_due()
{
    const u64 now = s_clock;
    count_if_due<0>(now);
    count_if_due<1>(now);
    count_if_due<2>(now);
    plan_nearest();
    post_timers();
}

}  // namespace

void timers_advance(u32 cycles)
{
    if (cycles == 0)
        return;
    s_clock += cycles;
    if (s_clock >= s_next_due)
        count_due();
}

namespace {
// The clock advances the root counters at every device step, after DMA, from the first step on: it is installed as the
// program loads, not at the device's start.
const bool s_timers_step_installed = device_steps_install(DEVICE_STEP_TIMERS, "timers", timers_advance);
}  // namespace

void timers_count_before_line_change() { count_uncounted(); }

void timers_plan_after_line_change() { plan_all(); }

u32 timers_cycles_to_irq(u32 mask)
{
    // No counter passes its interrupt event uncounted, so each event lies at or after the clock.
    if ((mask & 0x70) == 0x70)
        return s_irq_first_at == kNoIrqEvent ? 0xFFFFFFFF : static_cast<u32>(s_irq_first_at - s_clock);
    u32 best = 0xFFFFFFFF;
    for (u32 i = 0; i < 3; i++)
        if ((mask & (1u << (4 + i))) && s_irq_at[i] != kNoIrqEvent && s_irq_at[i] - s_clock < best)
            best = static_cast<u32>(s_irq_at[i] - s_clock);
    return best;
}

void timers_get_snapshot(u16 value[3], u32 mode[3], u16 target[3], u32 toggle[3], u32 fraction[3])
{
    count_uncounted();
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
    s_counted_at[0] = s_counted_at[1] = s_counted_at[2] = s_clock;
    for (u32 i = 0; i < 3; i++)
        s_counters[i] = {value[i], mode[i], target[i], toggle[i], fraction[i]};
    plan_all();
    post_timers();
}

void timers_get_debug(u32 index, u16* value, u16* target, u32* mode, u64* irq_count)
{
    if (index > 2)
        return;
    // The freeze watchdog looks from a thread of its own: counting the waiting cycles here raced the
    // emulation thread's counting and lost cycles at random, so the look only reads. Within the waiting
    // cycles no counter reaches a target or wraps, so the value with them added is the counted one.
    if (value)
        *value = value_counted_on(index, static_cast<u32>(s_clock - s_counted_at[index]));
    if (target)
        *target = s_counters[index].target;
    if (mode)
        *mode = s_counters[index].mode;
    if (irq_count)
        *irq_count = g_timer_irq_fired[index];
}

void timers_tick(u32 ticks)
{
    count_uncounted();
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
    plan_all();
    post_timers();
}

void timers_snapshot_write(u8* out)
{
    count_uncounted();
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
    s_counted_at[0] = s_counted_at[1] = s_counted_at[2] = s_clock;
    for (u32 i = 0; i < 3; i++)
        s_counters[i] = {psx_load_le16(in + 2 * i), psx_load_le32(in + 6 + 4 * i), psx_load_le16(in + 18 + 2 * i),
                         psx_load_le32(in + 24 + 4 * i) & 1, psx_load_le32(in + 36 + 4 * i)};
    plan_all();
    post_timers();
    return 1;
}

namespace {

// The counters take no byte reads; a byte write merges into the value its register reads back.
u32 timers_register_read(u32 a, u32 width) { return width == 1 ? io_unassigned_read() : timers_read(a); }

// A counter's value or target with the devices `behind` cycles short of now, as the read brought up would
// see it, counted on from the cycle without stepping the other devices and changing nothing. Taken only
// while the waiting cycles and those behind bring no counter to a target or a wrap, where the counting
// would set a mode bit, reset the value or raise a request; a mode read (which clears its reached bits),
// a byte read and a counter in a synchronisation mode (which would follow the GPU's blanking) are brought
// up first.
bool timers_register_read_between_events(u32 a, u32 width, u32 behind, u32* value)
{
    if ((a & 0xF) != 0 || width == 1) {
        if (width == 1 || (a & 0xF) == 4)
            return false;
        *value = timers_read(a);
        return true;
    }
    // A value, the read a waiting loop makes: value_counted_on by the planned multiply.
    const u32 i = (a - 0x1F801100) >> 4;
    const u64 per_cycle = s_read_ticks[i];
    if (per_cycle == 0 || s_clock + behind >= s_next_due)
        return false;
    const RootCounter& c = s_counters[i];
    const u32 cycles = static_cast<u32>(s_clock - s_counted_at[i]) + behind;
    u64 ticks = cycles;
    if (per_cycle != 1) {
        const u64 f = static_cast<u64>(c.fraction) + cycles;
        ticks = f <= 0xFFFFFFFFu ? static_cast<u64>((static_cast<unsigned __int128>(per_cycle) * f) >> 64)
                                 : f / cycles_per_tick(i);
    }
    *value = static_cast<u16>(c.value + ticks);
    return true;
}

void timers_register_write(u32 a, u32 value, u32 width)
{
    if (width != 1) {
        timers_write(a, value);
        return;
    }
    const u32 reg = a & 0x1F80113C;
    timers_write(reg, io_merge_lane(timers_read(reg), a, value, width));
}

}  // namespace

void timers_install_registers()
{
    // A write moves the counters' events alone.
    io_registers_install({"timers", 0x1F801100, 0x1F80112F, timers_register_read, timers_register_write,
                          timers_register_read_between_events, 1u << DEVICE_DEADLINE_TIMERS});
}
