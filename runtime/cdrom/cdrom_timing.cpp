// Drive timing: sector and command delays under the speed divisor, instant mode and warm CD routes, the
// hold that keeps an accelerated drive behind its consumer, the boost after a state load, and the
// records that measure it all (read bursts and per-sector timing records).
#include <cstdio>
#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_debug.h"
#include "cdrom/cdrom_drive.h"
#include "core/env.h"
#include "core/frame_count.h"
#include "core/host_services.h"
#include "psx_cycles.h"

namespace {

// At 33868800 cycles a second, a sector takes 1/75 s at single speed and 1/150 s at double speed,
// and a video frame takes 1/60 s.
constexpr u32 kSingleSpeedSector = 451584;
constexpr u32 kDoubleSpeedSector = 225792;
constexpr u32 kFrameCycles = 564480;
// Floor for every reduced delay. The highest rate alone would give 564480 / 4096 = 137 cycles,
// which at_least_min raises to 500.
constexpr u32 kMinDelay = 500;
constexpr i32 kFallbackRate = 32;
constexpr i32 kMaxRate = 4096;
constexpr u32 kBoostDelayCap = 4096;
constexpr i32 kBoostVblanks = 180;
constexpr u32 kLoadFrames = 30;
constexpr u32 kBurstRing = 128;
constexpr u32 kTimingRing = 4096;
constexpr int kMaxWarmRoutes = 16;
constexpr int kMaxWarmEntries = 64;
// Stands for "no record". It can never pass stored(), so mark() and record_of() accept it and do
// nothing.
constexpr u64 kNoSequence = ~0ull;

// A sequence of Setloc addresses known in advance. Setloc to arm_lba arms it, lbas[0] must come
// next to start it, and while it runs sectors are paced at rate per video frame.
struct WarmRoute {
    i32 arm_lba;
    u32 lbas[kMaxWarmEntries];
    i32 count;
    i32 rate;
};

struct Probe {
    u64 cycles;
    u64 count;
};

i32 clamp_rate(i32 rate) { return rate < 1 ? 1 : rate > kMaxRate ? kMaxRate : rate; }

}  // namespace

// 1 is the real speed, a larger value divides the delays, and 0 selects instant mode, so code must
// test for 0 before dividing by it.
i32 g_disc_speed_divisor = 1;
// Held apart from the divisor in force until cdrom_notify_game_started copies it over.
i32 g_game_divisor = 1;
i32 g_instant_max_per_frame = 32;

static WarmRoute s_warm_routes[kMaxWarmRoutes];
static i32 s_warm_routes_count = 0;
static u8 s_warm_route_configured = 0;
static u8 s_warm_route_enabled = 0;
static u8 s_warm_route_armed = 0;
static u8 s_warm_route_active = 0;
// -1 means none here and in the two fields below it, which is why registration refuses a negative
// arm_lba.
static i32 s_warm_route_armed_lba = -1;
static i32 s_warm_route_active_index = -1;
static i32 s_warm_route_last_lba = -1;
static i32 s_warm_route_next = 0;
static u64 s_warm_route_matches = 0;
static u64 s_warm_route_mismatches = 0;
static u64 s_warm_route_sectors = 0;
static u64 s_warm_route_consumer_waits = 0;
static u64 s_warm_route_consumer_wait_cycles = 0;

// Cycles the current sector has been held for a slow consumer under plain acceleration.
// cdrom_sector_step_done clears it, so each sector gets a fresh allowance.
static i32 s_accel_block_accum = 0;
static u64 s_accel_consumer_waits = 0;
static u64 s_accel_consumer_wait_cycles = 0;

static i32 s_savestate_cd_boost_vblanks = 0;

static CdromBurst s_bursts[kBurstRing];
// Counts every burst since the program started, not the ones kept: the newest lies at (count - 1)
// % kBurstRing.
static u32 s_burst_count = 0;

static CdTimingRecord s_cd_timing[kTimingRing];
// The next sequence number. It is never set back, not even by cdrom_timing_reset or
// cdrom_timing_init, so a number names one sector for the whole run.
static u64 s_cd_timing_total = 0;
static u64 s_cd_timing_reset_seq = 0;
static u64 s_cd_timing_stream_starts = 0;
static u64 s_cd_timing_reset_cycle = 0;
// Three roles a record can have: its interrupt is held back, its interrupt is raised but not yet
// exposed, or it is the sector being handled now.
static u64 s_cd_timing_pending_seq = kNoSequence;
static u64 s_cd_timing_irq_seq = kNoSequence;
static u64 s_cd_timing_current_seq = kNoSequence;
// Absolute cycle at which the next sector is due, kept for the records beside the drive's own
// countdown in read_delay. 0 means nothing is scheduled.
static u64 s_cd_timing_next_due = 0;
static Probe s_probes[5];

namespace {

u64 now() { return psx_cycle_count; }

u32 base_sector_cycles()
{
    return (g_cdrom.mode_reg & CDROM_MODE_DOUBLE_SPEED) ? kDoubleSpeedSector : kSingleSpeedSector;
}

// XA audio plays at its real rate: no reduction while a stream runs or the mode asks for XA.
bool real_rate_only()
{
    return g_cdrom.xa_stream_active || (g_cdrom.mode_reg & (CDROM_MODE_XA_ADPCM | CDROM_MODE_XA_FILTER));
}

// The instant rate as a divisor; the global is written by set-up code, so a stray value cannot divide by 0.
u32 instant_rate() { return static_cast<u32>(clamp_rate(g_instant_max_per_frame)); }

// The index check keeps a stale or empty index from reading outside the registered routes; the
// fallback rate is used then.
i32 active_route_rate()
{
    if (s_warm_route_active_index < 0 || s_warm_route_active_index >= s_warm_routes_count)
        return kFallbackRate;
    return s_warm_routes[s_warm_route_active_index].rate;
}

// Takes 64 bits so that the caller's product cannot wrap before the division; the result saturates
// at 32 bits.
u32 at_least_min(u64 d) { return d < kMinDelay ? kMinDelay : d > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(d); }

// A number is readable only while its slot has not been reused. With 5000 sectors begun, 904 to
// 4999 are still kept and 903 is gone.
bool stored(u64 sequence)
{
    return sequence != kNoSequence && sequence < s_cd_timing_total && s_cd_timing_total - sequence <= kTimingRing &&
           s_cd_timing[sequence % kTimingRing].sequence == sequence;
}

CdTimingRecord* record_of(u64 sequence) { return stored(sequence) ? &s_cd_timing[sequence % kTimingRing] : nullptr; }

// A record already overwritten is skipped silently. Flags only accumulate, so one sector can show
// as held and later as raised.
void mark(u64 sequence, u8 flags, bool raised)
{
    if (CdTimingRecord* r = record_of(sequence)) {
        r->flags |= flags;
        if (raised)
            r->irq_raised_cycle = now();
    }
}

bool post_load_probe()
{
    // The environment is read on the first call only; a change to the variable while the program
    // runs has no effect.
    static int on = -1;
    if (on < 0)
        on = psx_env_begins_with("PSX_POST_LOAD_PROBE", '1') ? 1 : 0;
    return on == 1;
}

}  // namespace

namespace {

// `base` cycles under the speed settings: the divisor divides it, instant mode gives `frames` video
// frames shared by the instant rate, a warm route its own rate whatever the base.
u32 reduced_delay(u32 base, u32 frames)
{
    // The order of the cases is the priority: real-rate audio beats a warm route, and a route
    // beats the divisor. For a single-speed sector, divisor 4 gives 451584 / 4 = 112896 cycles,
    // while divisor 0 with instant rate 32 gives 564480 / 32 = 17640.
    if (real_rate_only())
        return base;
    if (s_warm_route_active)
        return at_least_min(kFrameCycles / static_cast<u32>(active_route_rate()));
    if (g_disc_speed_divisor != 0)
        return at_least_min(base / static_cast<u32>(g_disc_speed_divisor));
    return at_least_min(static_cast<u64>(frames) * kFrameCycles / instant_rate());
}

}  // namespace

// Worked out afresh on every call, so a change of mode, speed or route takes effect from the next
// sector scheduled.
u32 sector_delay_cycles() { return reduced_delay(base_sector_cycles(), 1); }

// The first sector of a stream waits two sector times.
u32 cdrom_first_sector_delay() { return reduced_delay(2 * base_sector_cycles(), 2); }

// For delays other than sector times. Only a running XA stream keeps the full length here; the
// mode bits and warm routes are not consulted. In instant mode the requested length is ignored and
// one share of a frame is used, 17640 cycles at rate 32.
u32 cdrom_scaled_delay(u32 cycles)
{
    if (g_cdrom.xa_stream_active)
        return cycles;
    if (g_disc_speed_divisor != 0)
        return at_least_min(cycles / static_cast<u32>(g_disc_speed_divisor));
    return at_least_min(kFrameCycles / instant_rate());
}

bool cdrom_warm_route_holds() { return s_warm_route_active && cdrom_consumer_behind(); }

// Tells the caller to keep the due sector back for now; elapsed is the time the hold has just cost
// and goes into the statistics. A warm route holds for as long as the consumer is behind, plain
// acceleration only for a limited time.
bool cdrom_read_held(u32 elapsed)
{
    if (cdrom_warm_route_holds()) {
        s_warm_route_consumer_waits++;
        s_warm_route_consumer_wait_cycles += elapsed;
        return true;
    }
    const CdromDrive& d = g_cdrom;
    // Divisor 0 counts as accelerated too, since it differs from 1. At real speed the drive never
    // waits, and neither does it for XA or whole-sector modes.
    const bool accelerated = !s_warm_route_active && !d.xa_stream_active &&
                             !(d.mode_reg & (CDROM_MODE_XA_ADPCM | CDROM_MODE_WHOLE_SECTOR | CDROM_MODE_XA_FILTER)) &&
                             g_disc_speed_divisor != 1;
    // The hold ends after one unreduced sector time, so a program that never takes its data still
    // sees the drive move on. At double speed with steps of 100000 cycles, three steps are held
    // and the fourth passes, as 300000 is no longer below 225792.
    if (accelerated && cdrom_consumer_behind() && s_accel_block_accum < static_cast<i32>(base_sector_cycles())) {
        s_accel_block_accum += static_cast<i32>(elapsed);
        s_accel_consumer_waits++;
        s_accel_consumer_wait_cycles += elapsed;
        return true;
    }
    return false;
}

// Sets the countdown and the absolute due time together, so the records measure lateness against
// the real schedule. It does not post a deadline; callers that move a read earlier must do that.
void cdrom_schedule_read(u32 delay)
{
    g_cdrom.read_delay = static_cast<i32>(delay);
    s_cd_timing_next_due = now() + delay;
}

void cdrom_next_read_delay()
{
    CdromDrive& d = g_cdrom;
    const i32 next = static_cast<i32>(sector_delay_cycles());
    // Lateness of up to one sector is made up; more is dropped.
    d.read_delay += next;
    // read_delay is zero or negative here by the amount the sector came late. With a step of
    // 17640, -300 gives 17340, which keeps the average rate; -20000 would give -2360, so a full
    // step is taken instead of a rush of overdue sectors.
    if (d.read_delay <= 0)
        d.read_delay = next;
    s_cd_timing_next_due = now() + static_cast<u64>(d.read_delay);
}

// Ends the handling of one sector: the hold allowance is renewed even when reading has stopped,
// but a further sector is scheduled only while it goes on.
void cdrom_sector_step_done()
{
    s_accel_block_accum = 0;
    if (g_cdrom.reading)
        cdrom_next_read_delay();
}

// With no due time, cd_timing_begin_sector takes the current cycle as the schedule, so the sector
// counts as exact.
void cdrom_read_timing_clear() { s_cd_timing_next_due = 0; }

// Negative values fall back to real speed; 0 is let through because it selects instant mode.
void cdrom_set_speed(i32 divisor) { g_disc_speed_divisor = divisor < 0 ? 1 : divisor; }
void cdrom_set_game_speed(i32 divisor) { g_game_divisor = divisor < 0 ? 1 : divisor; }

i32 cdrom_notify_game_started()
{
    g_disc_speed_divisor = g_game_divisor;
    return g_disc_speed_divisor;
}

void cdrom_set_instant_rate(i32 rate) { g_instant_max_per_frame = clamp_rate(rate); }
i32 cdrom_get_instant_rate() { return g_instant_max_per_frame; }

// Forgets the progress of a match but keeps the registered routes, the enabled flag and the
// counters.
void cdrom_warm_route_reset_matcher()
{
    s_warm_route_armed = 0;
    s_warm_route_active = 0;
    s_warm_route_armed_lba = -1;
    s_warm_route_active_index = -1;
    s_warm_route_last_lba = -1;
    s_warm_route_next = 0;
    cdrom_post_deadline();  // a read the route held counts down again
}

// Returns the number of routes, so a refused route shows only as an unchanged count. Success also
// enables matching again and drops any match under way.
i32 cdrom_register_warm_route(i32 arm_lba, const u32* lbas, i32 count, i32 rate)
{
    // The upper bound on count keeps the copy inside lbas, and the lower one guarantees that
    // lbas[0] exists for the matcher.
    if (s_warm_routes_count >= kMaxWarmRoutes || count < 1 || count > kMaxWarmEntries || arm_lba < 0 || !lbas)
        return s_warm_routes_count;
    WarmRoute& r = s_warm_routes[s_warm_routes_count++];
    r = {};
    r.arm_lba = arm_lba;
    std::memcpy(r.lbas, lbas, sizeof(u32) * static_cast<size_t>(count));
    r.count = count;
    r.rate = clamp_rate(rate);
    s_warm_route_configured = 1;
    s_warm_route_enabled = 1;
    cdrom_warm_route_reset_matcher();
    return s_warm_routes_count;
}

bool cdrom_warm_route_active() { return s_warm_route_active != 0; }
u64 cdrom_warm_route_matches() { return s_warm_route_matches; }
u64 cdrom_warm_route_mismatches() { return s_warm_route_mismatches; }
u64 cdrom_accel_consumer_waits() { return s_accel_consumer_waits; }
u64 cdrom_accel_consumer_wait_cycles() { return s_accel_consumer_wait_cycles; }

void cdrom_warm_route_set_enabled(int on)
{
    s_warm_route_enabled = on ? 1 : 0;
    if (!on)
        cdrom_warm_route_reset_matcher();
}

// Follows the guest's Setloc commands through idle, armed and active. For a route with arm_lba 100
// and entries 200, 300: Setloc 100 arms it, 200 activates it with next = 1, and 300 moves next to
// 2.
void warm_route_on_setloc(i32 lba)
{
    if (!s_warm_route_configured || !s_warm_route_enabled)
        return;
    // Arming addresses are tested first, so they restart matching even in the middle of an active
    // route.
    for (i32 i = 0; i < s_warm_routes_count; i++) {
        if (s_warm_routes[i].arm_lba == lba) {
            s_warm_route_armed = 1;
            s_warm_route_armed_lba = lba;
            s_warm_route_active = 0;
            s_warm_route_next = 0;
            s_warm_route_last_lba = lba;
            return;
        }
    }
    if (s_warm_route_active) {
        // A repeated Setloc to the same address is not a step and not a mismatch.
        if (lba == s_warm_route_last_lba)
            return;
        const WarmRoute& r = s_warm_routes[s_warm_route_active_index];
        // Once the last entry is used, next equals count and the next new address ends the route,
        // counted as a mismatch.
        if (s_warm_route_next < r.count && static_cast<u32>(lba) == r.lbas[s_warm_route_next]) {
            s_warm_route_last_lba = lba;
            s_warm_route_next++;
            return;
        }
        cdrom_warm_route_reset_matcher();
        s_warm_route_mismatches++;
        return;
    }
    if (!s_warm_route_armed)
        return;
    // Routes may share an arm_lba; the first entry then picks between them, and among equals the
    // one registered first wins.
    for (i32 i = 0; i < s_warm_routes_count; i++) {
        const WarmRoute& r = s_warm_routes[i];
        if (r.arm_lba == s_warm_route_armed_lba && static_cast<u32>(lba) == r.lbas[0]) {
            s_warm_route_active = 1;
            s_warm_route_active_index = i;
            // Entry 0 has just been matched, so the next comparison is with entry 1.
            s_warm_route_next = 1;
            s_warm_route_last_lba = lba;
            s_warm_route_armed = 0;
            s_warm_route_matches++;
            return;
        }
    }
    // An armed matcher has one chance: a first address that fits no route disarms it until an
    // arming address comes again.
    s_warm_route_armed = 0;
    s_warm_route_armed_lba = -1;
    s_warm_route_mismatches++;
}

// Only ever shortens waits. Anything due more than 4096 cycles from now is moved to exactly that
// distance; nearer dues stay as they are.
void cdrom_apply_savestate_delay_caps(int print)
{
    CdromDrive& d = g_cdrom;
    const u64 n = now();
    if (d.pending.active && d.pending.due > n + kBoostDelayCap) {
        if (print)
            std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", d.pending.cmd,
                         static_cast<int>(d.pending.due - n > 0x7FFFFFFF ? 0x7FFFFFFF : d.pending.due - n),
                         static_cast<int>(kBoostDelayCap));
        d.pending.due = n + kBoostDelayCap;
    }
    // A running XA stream is left out, because its sector times set the pace of the sound.
    if (d.reading && !d.xa_stream_active && d.read_delay > static_cast<i32>(kBoostDelayCap)) {
        if (print)
            std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", d.read_delay,
                         static_cast<int>(kBoostDelayCap));
        // Goes through cdrom_schedule_read so that the due time in the records moves along with
        // the countdown.
        cdrom_schedule_read(kBoostDelayCap);
    }
    // A due of 0, meaning none, is never above the limit and so stays 0.
    if (d.cdrom_irq_present_due > n + kBoostDelayCap)
        d.cdrom_irq_present_due = n + kBoostDelayCap;
    // The dues may have moved closer, so the posted deadline has to be worked out again.
    cdrom_post_deadline();
}

// Caps the waits that came with the state at once, then leaves a window of 180 vblanks in which
// cdrom_savestate_boost_vblank caps the new ones too.
void cdrom_accelerate_after_savestate()
{
    s_savestate_cd_boost_vblanks = kBoostVblanks;
    const bool print = post_load_probe();
    cdrom_apply_savestate_delay_caps(print ? 1 : 0);
    if (print)
        std::fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", kBoostVblanks,
                     static_cast<int>(kBoostDelayCap));
}

void cdrom_savestate_boost_vblank()
{
    if (s_savestate_cd_boost_vblanks <= 0)
        return;
    cdrom_apply_savestate_delay_caps(0);
    s_savestate_cd_boost_vblanks--;
}

// Nonzero only inside the boost window, while a command is still to come due or data is being
// read.
int cdrom_savestate_cd_wait_active()
{
    if (s_savestate_cd_boost_vblanks <= 0)
        return 0;
    const CdromDrive& d = g_cdrom;
    if (d.pending.active && d.pending.due > now())
        return 1;
    return d.reading && !d.xa_stream_active ? 1 : 0;
}

int cdrom_savestate_boost_vblanks_remaining() { return s_savestate_cd_boost_vblanks; }

// The due time for the records is not part of the save state, so it is rebuilt from the restored
// read_delay. The drive's fields must therefore be loaded before this call.
void cdrom_resync_deadlines_after_restore()
{
    const CdromDrive& d = g_cdrom;
    if (d.reading && d.read_delay > 0)
        s_cd_timing_next_due = now() + static_cast<u64>(d.read_delay);
    else if (!d.reading)
        s_cd_timing_next_due = 0;
    cdrom_lid_close_at_once();
}

void cdrom_timing_note_delivered()
{
    if (s_warm_route_active)
        s_warm_route_sectors++;
    const u32 frame = static_cast<u32>(s_frame_count);
    const u64 tick = psx_host_mono_ms();
    // Under a warm route the burst shows the route's rate and divisor 0, since the global speed
    // settings do not apply then.
    const i32 rate = s_warm_route_active ? active_route_rate() : g_instant_max_per_frame;
    const i32 divisor = s_warm_route_active ? 0 : g_disc_speed_divisor;
    if (s_burst_count > 0) {
        CdromBurst& b = s_bursts[(s_burst_count - 1) % kBurstRing];
        // A pause of up to 30 frames still belongs to the same burst: after a sector in frame
        // 1000, one in frame 1030 extends it and one in frame 1031 opens a new one.
        if (b.last_frame + kLoadFrames >= frame) {
            b.last_frame = frame;
            b.last_tick = tick;
            b.sectors++;
            // The burst keeps the settings of its latest sector, not of its first.
            b.rate = rate;
            b.divisor = divisor;
            return;
        }
    }
    s_bursts[s_burst_count % kBurstRing] = {frame, frame, tick, tick, 1, rate, divisor};
    s_burst_count++;
}

void cdrom_timing_note_stream_start() { s_cd_timing_stream_starts++; }

// Copies the newest burst first and returns how many were written, at most 128 however large max
// is.
u32 cdrom_get_bursts(CdromBurst* out, i32 max)
{
    if (!out || max <= 0)
        return 0;
    u32 n = static_cast<u32>(max);
    if (n > kBurstRing)
        n = kBurstRing;
    if (n > s_burst_count)
        n = s_burst_count;
    for (u32 i = 0; i < n; i++)
        out[i] = s_bursts[(s_burst_count - 1 - i) % kBurstRing];
    return n;
}

u32 cdrom_get_burst_total() { return s_burst_count; }

// Stays true for 30 frames after the last delivered sector, so short gaps between the reads of one
// load do not show as its end. XA streaming does not count as loading.
int cdrom_load_in_progress()
{
    const CdromDrive& d = g_cdrom;
    if (d.xa_stream_active)
        return 0;
    if (d.reading)
        return 1;
    if (s_burst_count == 0)
        return 0;
    const CdromBurst& b = s_bursts[(s_burst_count - 1) % kBurstRing];
    return b.last_frame + kLoadFrames >= static_cast<u32>(s_frame_count) ? 1 : 0;
}

u64 cd_timing_begin_sector(i32 lba)
{
    const u64 s = s_cd_timing_total++;
    CdTimingRecord& r = s_cd_timing[s % kTimingRing];
    // The slot may hold a sector from 4096 numbers ago; its flags and times must go before the new
    // ones are added.
    r = {};
    r.sequence = s;
    r.scheduled_cycle = s_cd_timing_next_due != 0 ? s_cd_timing_next_due : now();
    r.actual_cycle = now();
    r.frame = static_cast<u32>(s_frame_count);
    r.lba = lba;
    s_cd_timing_current_seq = s;
    return s;
}

void cd_timing_arm_irq(u64 sequence)
{
    mark(sequence, CD_TIMING_READ | CD_TIMING_IRQ_RAISED, true);
    // Remembered until cd_timing_mark_exposed, which has no sequence number of its own to go by.
    s_cd_timing_irq_seq = sequence;
}

void cd_timing_sector_raised() { cd_timing_arm_irq(s_cd_timing_current_seq); }

void cd_timing_sector_held()
{
    // Only one sector can wait, so an earlier one is marked as lost before its place is taken. If
    // sector 10 is held and then 11, 10 gets CD_TIMING_HELD_LOST and 11 becomes pending. With none
    // pending this does nothing.
    mark(s_cd_timing_pending_seq, CD_TIMING_HELD_LOST, false);
    mark(s_cd_timing_current_seq, CD_TIMING_READ | CD_TIMING_IRQ_HELD, false);
    s_cd_timing_pending_seq = s_cd_timing_current_seq;
}

// Sets CD_TIMING_READ as well, because the statistics skip records without it.
void cd_timing_sector_dma_refill() { mark(s_cd_timing_current_seq, CD_TIMING_READ | CD_TIMING_DMA_REFILL, false); }

void cd_timing_held_raised()
{
    mark(s_cd_timing_pending_seq, CD_TIMING_IRQ_RAISED, true);
    s_cd_timing_irq_seq = s_cd_timing_pending_seq;
    s_cd_timing_pending_seq = kNoSequence;
}

void cd_timing_mark_exposed()
{
    if (CdTimingRecord* r = record_of(s_cd_timing_irq_seq)) {
        r->flags |= CD_TIMING_IRQ_EXPOSED;
        r->exposed_cycle = now();
    }
    // Cleared so that a second call cannot overwrite the cycle of the first exposure.
    s_cd_timing_irq_seq = kNoSequence;
}

// Starts a new measuring window without erasing records: older ones stay readable through
// cdrom_timing_record but fall outside the statistics.
void cdrom_timing_reset()
{
    s_cd_timing_reset_seq = s_cd_timing_total;
    s_cd_timing_stream_starts = 0;
    s_cd_timing_reset_cycle = now();
    std::memset(s_probes, 0, sizeof s_probes);
}

u64 cdrom_timing_total() { return s_cd_timing_total; }

int cdrom_timing_record(u64 sequence, CdTimingRecord* out)
{
    const CdTimingRecord* r = record_of(sequence);
    if (!r || !out)
        return 0;
    *out = *r;
    return 1;
}

void cdrom_probe_add(int probe, u64 delay)
{
    if (probe < 0 || probe >= 5)
        return;
    s_probes[probe].cycles += delay;
    s_probes[probe].count++;
}

// Unregisters all warm routes and clears their counters. The game divisor, the instant rate, the
// bursts and the stored records are left as they are.
void cdrom_timing_init()
{
    g_disc_speed_divisor = 1;
    s_warm_routes_count = 0;
    s_warm_route_configured = 0;
    s_warm_route_enabled = 0;
    cdrom_warm_route_reset_matcher();
    s_warm_route_matches = s_warm_route_mismatches = s_warm_route_sectors = 0;
    s_warm_route_consumer_waits = s_warm_route_consumer_wait_cycles = 0;
    s_accel_block_accum = 0;
    s_accel_consumer_waits = s_accel_consumer_wait_cycles = 0;
    s_cd_timing_next_due = 0;
    s_cd_timing_pending_seq = s_cd_timing_irq_seq = s_cd_timing_current_seq = kNoSequence;
}

// ---- JSON texts for the debug server ----

int cdrom_timing_stats_json(char* buffer, int size)
{
    // The text is a list of members without enclosing braces. The result is the length snprintf
    // wanted to write, so a value of size or more means the text was cut short.
    if (!buffer || size < 1)
        return 0;
    const u64 records = s_cd_timing_total - s_cd_timing_reset_seq;
    // At most the last 4096 sectors since the reset can be examined; the surplus is reported as
    // dropped.
    const u64 kept = records < kTimingRing ? records : kTimingRing;
    u64 data = 0, exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0;
    u64 bins[5] = {0, 0, 0, 0, 0};
    u64 armed = 0, arm_sum = 0, arm_max = 0, exposed = 0, exp_sum = 0, exp_max = 0, exp_over = 0;
    u64 pended = 0, lost = 0, refills = 0;
    u64 earliest_scheduled = ~0ull, latest_actual = 0;
    for (u64 s = s_cd_timing_total - kept; s < s_cd_timing_total; ++s) {
        const CdTimingRecord& r = s_cd_timing[s % kTimingRing];
        if (r.sequence != s || !(r.flags & CD_TIMING_READ))
            continue;
        ++data;
        // Early sectors are counted apart, as the unsigned difference below would wrap for them.
        if (r.actual_cycle < r.scheduled_cycle) {
            ++early;
        } else {
            const u64 l = r.actual_cycle - r.scheduled_cycle;
            late_sum += l;
            if (l > late_max)
                late_max = l;
            if (l == 0)
                ++exact;
            else
                ++late;
            // Bins by cycles late: none, up to 64, up to 1024, up to 5000, and more. So 64 falls
            // in bin 1, 65 in bin 2 and 5001 in bin 4.
            bins[l == 0 ? 0 : l <= 64 ? 1 : l <= 1024 ? 2 : l <= 5000 ? 3 : 4]++;
        }
        if (r.flags & CD_TIMING_IRQ_RAISED) {
            ++armed;
            // A raise cycle not after the read counts as no delay, which also keeps the unsigned
            // subtraction from wrapping.
            const u64 a = r.irq_raised_cycle > r.actual_cycle ? r.irq_raised_cycle - r.actual_cycle : 0;
            arm_sum += a;
            arm_max = a > arm_max ? a : arm_max;
        }
        if (r.flags & CD_TIMING_IRQ_EXPOSED) {
            ++exposed;
            const u64 e = r.exposed_cycle > r.actual_cycle ? r.exposed_cycle - r.actual_cycle : 0;
            exp_sum += e;
            exp_max = e > exp_max ? e : exp_max;
            if (e > kSingleSpeedSector)
                ++exp_over;
        }
        pended += (r.flags & CD_TIMING_IRQ_HELD) ? 1 : 0;
        lost += (r.flags & CD_TIMING_HELD_LOST) ? 1 : 0;
        refills += (r.flags & CD_TIMING_DMA_REFILL) ? 1 : 0;
        earliest_scheduled = r.scheduled_cycle < earliest_scheduled ? r.scheduled_cycle : earliest_scheduled;
        latest_actual = r.actual_cycle > latest_actual ? r.actual_cycle : latest_actual;
    }
    const u64 span = data && latest_actual > earliest_scheduled ? latest_actual - earliest_scheduled : 0;
    // Gives 0.0 for an empty group rather than dividing by zero.
    auto avg = [](u64 sum, u64 n) { return n ? static_cast<double>(sum) / static_cast<double>(n) : 0.0; };
    u64 upper = 0;
    for (const Probe& p : s_probes)
        upper += p.cycles;
    typedef unsigned long long ull;
    // The arguments must keep the order of the format text. The casts make each 64-bit value match
    // %llu whatever type u64 is.
    return std::snprintf(
        buffer, static_cast<size_t>(size),
        "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,"
        "\"schedule_exact\":%llu,\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%.1f,"
        "\"late_cycles_max\":%llu,\"late_bins\":[%llu,%llu,%llu,%llu,%llu],"
        "\"irq_armed\":%llu,\"arm_delay_avg\":%.1f,\"arm_delay_max\":%llu,"
        "\"intc_exposed\":%llu,\"exposure_delay_avg\":%.1f,\"exposure_delay_max\":%llu,"
        "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
        "\"data_span_cycles\":%llu,\"window_cycles\":%llu,"
        "\"read_start_count\":%llu,\"read_start_cycles\":%llu,\"pause_count\":%llu,\"pause_cycles\":%llu,"
        "\"seek_count\":%llu,\"seek_cycles\":%llu,\"motor_count\":%llu,\"motor_cycles\":%llu,"
        "\"stop_count\":%llu,\"stop_cycles\":%llu,\"latency_upper_cycles\":%llu",
        ull(s_cd_timing_stream_starts), ull(records), ull(records > kTimingRing ? records - kTimingRing : 0), ull(data),
        ull(exact), ull(early), ull(late), avg(late_sum, late), ull(late_max), ull(bins[0]), ull(bins[1]), ull(bins[2]),
        ull(bins[3]), ull(bins[4]), ull(armed), avg(arm_sum, armed), ull(arm_max), ull(exposed), avg(exp_sum, exposed),
        ull(exp_max), ull(exp_over), ull(pended), ull(lost), ull(refills), ull(span),
        ull(now() - s_cd_timing_reset_cycle), ull(s_probes[CDROM_PROBE_READ_START].count),
        ull(s_probes[CDROM_PROBE_READ_START].cycles), ull(s_probes[CDROM_PROBE_PAUSE].count),
        ull(s_probes[CDROM_PROBE_PAUSE].cycles), ull(s_probes[CDROM_PROBE_SEEK].count),
        ull(s_probes[CDROM_PROBE_SEEK].cycles), ull(s_probes[CDROM_PROBE_MOTOR].count),
        ull(s_probes[CDROM_PROBE_MOTOR].cycles), ull(s_probes[CDROM_PROBE_STOP].count),
        ull(s_probes[CDROM_PROBE_STOP].cycles), ull(upper));
}

int cdrom_warm_route_stats_json(char* buffer, int size)
{
    if (!buffer || size < 1)
        return 0;
    const bool active =
        s_warm_route_active && s_warm_route_active_index >= 0 && s_warm_route_active_index < s_warm_routes_count;
    // With no active route the first registered one is described, and with none at all arm_lba
    // reads -1 and the entries and rate 0; active_route tells whether a route is running.
    const WarmRoute* shown = active                    ? &s_warm_routes[s_warm_route_active_index]
                             : s_warm_routes_count > 0 ? &s_warm_routes[0]
                                                       : nullptr;
    typedef unsigned long long ull;
    return std::snprintf(buffer, static_cast<size_t>(size),
                         "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,"
                         "\"active_route\":%d,\"arm_lba\":%d,\"route_entries\":%d,\"rate\":%d,\"next_entry\":%d,"
                         "\"matches\":%llu,\"mismatches\":%llu,\"sectors\":%llu,\"consumer_waits\":%llu,"
                         "\"consumer_wait_cycles\":%llu",
                         s_warm_route_configured, s_warm_route_enabled, s_warm_route_armed, s_warm_route_active,
                         s_warm_routes_count, active ? s_warm_route_active_index : -1, shown ? shown->arm_lba : -1,
                         shown ? shown->count : 0, shown ? shown->rate : 0, s_warm_route_next,
                         ull(s_warm_route_matches), ull(s_warm_route_mismatches), ull(s_warm_route_sectors),
                         ull(s_warm_route_consumer_waits), ull(s_warm_route_consumer_wait_cycles));
}
