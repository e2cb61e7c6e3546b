#include "execution/freeze_watchdog.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "core/diag_rings.h"
#include "core/fatal_halt.h"
#include "core/frame_count.h"
#include "core/service_debug.h"
#include "devices/mdec.h"
#include "execution/freeze_dump.h"
#include "execution/freeze_state.h"
#include "execution/report_text.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/crash_signals.h"
#include "platform/published_copy.h"

namespace {

constexpr u32 kRing = 64;
constexpr int kWindow = 20;
constexpr u32 kQuietToEnd = 20;
constexpr u32 kFailuresToClose = 3;
constexpr size_t kHeartbeatBytes = 64 * 1024;
constexpr const char* kHeartbeatFile = "psx_freeze_heartbeat.json";

char s_backend[32] = "psx-runtime";
std::atomic<int> s_started{0};
std::atomic<int> s_paused{0};
std::atomic<u32> s_last_wedge_kind{0};
FreezeSample s_ring[kRing];
// The watchdog's thread alone writes the ring; a fatal dump on another thread copies its entries, so each
// is rewritten under a sequence count of its own.
std::atomic<u32> s_ring_seq[kRing];
static_assert(sizeof(FreezeSample) % sizeof(u64) == 0 && alignof(FreezeSample) == alignof(u64),
              "a ring entry is published word by word");
std::atomic<u32> s_ring_head{0}, s_ring_count{0};
FreezeDumpPolicy s_policy = {};
std::atomic<int> s_fatal_dumped{0};
std::atomic<int> s_stopping{0};
std::mutex s_step_lock;  // held while the thread samples and writes, so a stop never cuts a write
// The fatal path cannot take the lock: it halts the heartbeat writes by these instead, so the process
// does not die with a heartbeat temporary half written.
std::atomic<int> s_heartbeat_halted{0}, s_heartbeat_writing{0};
char s_heartbeat[kHeartbeatBytes];

s64 wall_seconds()
{
    struct timespec now;
    return clock_gettime(CLOCK_REALTIME, &now) == 0 ? static_cast<s64>(now.tv_sec) : 0;
}

// The MDEC's age in the state being observed, for the classification's activity test (the observing
// thread's own).
s64 s_observed_mdec_age = -1;

bool observed_mdec_active(u32 frames) { return mdec_age_within(s_observed_mdec_age, frames); }

void end_episode(FreezeDumpPolicy* p)
{
    p->quiet = 0;
    p->episode_kind = 0;
    p->episode_active = 0;
}

// The class is closed: count the event as suppressed, else mark it pending and ask for a dump.
int dump_for_class(FreezeDumpPolicy* p, u32 kind)
{
    const bool hard = kind == 1;
    if (hard ? p->hard_closed : p->other_closed) {
        p->suppressed++;
        return 0;
    }
    p->pending = kind;
    return 1;
}

void window_from_ring(FreezeWindowSample* w, u32 head, u32 n)
{
    for (u32 i = 0; i < n; i++) {
        const FreezeSample& s = s_ring[(head - n + i) & (kRing - 1)];
        w[i] = {s.frame, s.reentry_blocks, s.dirty_insns, s.cur_fn, s.store_pc};
    }
}

void take_dump_values(FreezeDumpValues* v, const FreezeSample& s, const FreezeState& st)
{
    *v = {s.wall,
          s.frame,
          s.cycles,
          s.reentry_blocks,
          s.cur_fn,
          s.store_pc,
          s.i_stat,
          st.i_mask,
          s.in_exc,
          st.irq.total_checks,
          st.irq.dispatch_count,
          st.irq.exception_entries,
          s.sio_stat,
          s.sio_ctrl,
          st.card_active,
          s.mc_max,
          st.tx_writes,
          &st};
}

void write_heartbeat(const FreezeSample& s, const FreezeState& st)
{
    ReportText t{s_heartbeat, sizeof s_heartbeat, 0};
    const PsxInterruptFreezeDiag& irq = st.irq;

    t.add("{\n");
    t.key("backend");
    t.add_escaped(s_backend, 64, 0x20, false);
    t.add(",\n");
    t.field_i64("wall_clock_epoch", s.wall);
    t.field_u64("frame_count", s.frame);
    t.field_u64("psx_cycle_count", s.cycles);
    freeze_state_age_field(&t, st);
    t.field_hex8("current_func", s.cur_fn);
    t.field_hex8("last_store_pc", s.store_pc);
    t.field_u64("total_checks", irq.total_checks);
    t.field_u64("dispatch_count", static_cast<u64>(static_cast<u32>(irq.dispatch_count)));
    t.field_i64("in_exception", irq.in_exception);
    t.field_i64("post_exception_cooldown", irq.cooldown);
    t.field_u64("exception_entries", irq.exception_entries);
    t.field_u64("exception_reentry_blocks", irq.reentry_blocks);
    t.field_i64("sio_irq_pending", st.sio_pending);
    t.field_i64("sio_irq_countdown", st.sio_countdown);
    t.field_hex4("sio_stat", st.sio_stat);
    t.field_hex4("sio_ctrl", st.sio_ctrl);
    t.field_i64("sio_card_active", st.card_active);
    t.field_hex8("i_stat", st.i_stat);
    t.field_hex8("i_mask", st.i_mask);
    t.field_i64("mc_max_state", st.mc_max_state);
    t.field_i64("tx_writes", static_cast<s64>(st.tx_writes));
    freeze_dirty_ram_fields(&t, st);
    t.field_u64("t1_count", st.t1_value);
    t.field_u64("t1_target", st.t1_target);
    t.field_hex4("t1_mode", st.t1_mode);
    t.field_u64("t1_clock_src", (st.t1_mode >> 8) & 3);
    t.field_u64("t1_irq_on_target", (st.t1_mode >> 4) & 1);
    t.field_u64("t1_irq_fired", st.t1_irqs);
    t.field_hex8("bail_top_site_ra", st.bail_top_site);
    t.field_hex8("bail_top_wild_pc", st.bail_top_wild);
    t.field_hex8("bail_top_site_sp", st.bail_top_site_sp);
    t.field_hex8("bail_top_guest_sp", st.bail_top_guest_sp);
    t.field_u64("bail_top_count", st.bail_top_count);
    t.field_u64("bail_unique_keys", st.bail_unique);
    t.field_hex8("bail_first_site_ra", st.bail_first_site_ra);
    t.field_hex8("bail_first_wild_pc", st.bail_first_wild_pc);
    t.field_u64("bail_first_frame", st.bail_first_frame);
    t.field_u64("bail_first_in_exc", st.bail_first_in_exc);
    t.field_u64("ra_tw_latched", st.ra_tw_latched);
    t.field_u64("ra_tw_site", st.ra_tw_site);
    t.field_hex8("ra_tw_pc", st.ra_tw_pc);
    t.field_hex8("ra_tw_prev_ra", st.ra_tw_prev_ra);
    t.field_u64("ra_tw_frame", st.ra_tw_frame);
    t.field_u64("ra_tw_in_exc", st.ra_tw_in_exc);
    t.field_hex8("ra_tw_sp", st.ra_tw_sp);
    t.field_u64("vblank_raise_count", st.vblank_raise);
    t.field_u64("vblank_deliver_count", st.vblank_deliver);
    t.field_u64("vblank_ack_count", st.vblank_ack);
    t.field_u64("irq_deliver_count", st.irq_deliver);
    freeze_link_and_bail_fields(&t, st);
    t.field_u64("automatic_freeze_dumps", s_policy.written);
    t.field_u64("failed_freeze_dumps", s_policy.failed);
    t.field_u64("suppressed_freeze_events", s_policy.suppressed);
    t.field_u64("automatic_freeze_dump_limit", 2);
    t.key("fatal");
    if (const char* fatal = g_psx_fatal_reason.load())
        t.add_escaped(fatal, 383, 0x20, true);
    else
        t.add("null");
    t.add(",\n  \"ring\":[\n");
    const u32 head = s_ring_head.load(), count = s_ring_count.load();
    for (u32 i = 0; i < count; i++) {
        t.add("    ");
        freeze_sample_json(&t, s_ring[(head - count + i) & (kRing - 1)]);
        t.add(i + 1 < count ? ",\n" : "\n");
    }
    t.add("  ],\n");
    report_cpu_block_captured(&t, st.cpu);
    t.add("\n}\n");
    if (t.len == 0 || t.len >= sizeof s_heartbeat)
        return;
    s_heartbeat_writing.store(1);
    if (!s_heartbeat_halted.load())
        psx::atomic_write_file(kHeartbeatFile, s_heartbeat, t.len);
    s_heartbeat_writing.store(0);
}

// Waits (at most two seconds, in 10 ms sleeps, signal-safe) while `busy` says a write is in progress:
// a dying process lets a write on another thread finish its rename instead of leaving its temporary.
template <typename Busy>
void wait_for_writer(Busy busy)
{
    const struct timespec tick = {0, 10 * 1000 * 1000};
    for (int i = 0; i < 200 && busy(); i++)
        nanosleep(&tick, nullptr);
}

u32 observe(const FreezeSample* sample, const FreezeState& st)
{
    const u32 head = s_ring_head.load();
    const u32 before = s_ring_count.load();
    published_words_store(&s_ring_seq[head], reinterpret_cast<published_word*>(&s_ring[head]),
                          reinterpret_cast<const u64*>(sample), sizeof *sample / sizeof(u64));
    s_ring_head.store((head + 1) & (kRing - 1));
    if (before < kRing)
        s_ring_count.store(before + 1);
    u32 kind = 0;
    s_observed_mdec_age = st.mdec_age;
    if (s_paused.load()) {
        s_ring_count.store(0);
        s_last_wedge_kind.store(0);
    } else {
        if (before >= kWindow - 1) {
            FreezeWindowSample w[kWindow];
            window_from_ring(w, s_ring_head.load(), kWindow);
            kind = freeze_wedge_classify(w, kWindow, -1, observed_mdec_active);
            if (kind == 5) {
                const FreezeSample& oldest = s_ring[(s_ring_head.load() - kWindow) & (kRing - 1)];
                const int diversity = freeze_window_fn_diversity(oldest.gcp_total, sample->gcp_total,
                                                                 guest_cycle_profile_oldest(), gcp_sample_fn);
                kind = freeze_wedge_classify(w, kWindow, diversity, observed_mdec_active);
            }
        }
        if (freeze_dump_policy_observe(&s_policy, kind, g_psx_fatal_reason.load() != nullptr)) {
            s_last_wedge_kind.store(kind);
            FreezeDumpValues v;
            take_dump_values(&v, *sample, st);
            freeze_dump_policy_record_result(&s_policy, freeze_dump_write(kind, &v));
        }
    }
    write_heartbeat(*sample, st);
    return kind;
}

void heartbeat_thread()
{
    for (;;) {
        const auto began = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> hold(s_step_lock);
            if (s_stopping.load())
                return;
            FreezeState st;
            freeze_state_latest(&st);
            FreezeSample s;
            freeze_sample_take(&s, st);
            observe(&s, st);
        }
        std::this_thread::sleep_until(began + std::chrono::milliseconds(100));
    }
}

}  // namespace

const char* freeze_wedge_kind_name(u32 kind)
{
    switch (kind) {
    case 1:
        return "hard_freeze";
    case 2:
        return "reentry_storm";
    case 3:
        return "slow_frames";
    case 4:
        return "fatal";
    case 5:
        return "spin_freeze";
    default:
        return "unknown";
    }
}

void freeze_sample_take(FreezeSample* out, const FreezeState& st)
{
    out->cycles = st.cycles;
    // The frame counter is the one word read apart from the state: the emulation thread publishes it on its
    // own, once a frame, so the watchdog sees frames go by even where nothing else is copied.
    out->frame = frame_count_read();
    out->cur_fn = st.cur_fn;
    out->store_pc = st.store_pc;
    out->reentry_blocks = st.irq.reentry_blocks;
    out->dirty_insns = st.dirty_insns;
    out->i_stat = st.i_stat;
    out->sio_stat = st.sio_stat;
    out->sio_ctrl = st.sio_ctrl;
    out->in_exc = static_cast<u8>(st.irq.in_exception);
    out->mc_max = static_cast<u8>(st.mc_max_state);
    out->wall = wall_seconds();
    out->tcp_ms = core_service_tcp_send_stall_ms();
    out->t1_count = st.t1_value;
    out->t1_irq_fired = st.t1_irqs;
    out->gcp_total = st.gcp_total;
}

void freeze_state_age_field(ReportText* t, const FreezeState& st)
{
    t->key("state_age_ms");
    if (st.published_ns == 0) {
        t->add("null,\n");
        return;
    }
    const u64 now = platform_monotonic_ns();
    t->add_u64(now > st.published_ns ? (now - st.published_ns) / 1000000u : 0);
    t->add(",\n");
}

void freeze_dirty_ram_fields(ReportText* t, const FreezeState& st)
{
    t->field_u64("dirty_ram_blocks", st.dirty_blocks);
    t->field_u64("dirty_ram_insns", st.dirty_insns);
    t->field_u64("dirty_pump_max_gap_insns", st.dirty_pump_max_gap);
    t->field_u64("dirty_pump_count", st.dirty_pump_count);
}

void freeze_link_and_bail_fields(ReportText* t, const FreezeState& st)
{
    t->field_u64("tcp_send_stall_ms", core_service_tcp_send_stall_ms());
    t->field_u64("tcp_clients_dropped", core_service_tcp_clients_dropped());
    t->field_u64("bail_first", st.bail_first);
    t->field_u64("bail_resolved", st.bail_resolved);
    t->field_u64("bail_flattened", st.bail_flattened);
    t->field_u64("bail_anomaly", 0);
}

void freeze_sample_json(ReportText* t, const FreezeSample& s)
{
    t->add("{\"wall\":");
    t->add_i64(s.wall);
    t->add(",\"frame\":");
    t->add_u64(s.frame);
    t->add(",\"cyc\":");
    t->add_u64(s.cycles);
    t->add(",\"exc_re\":");
    t->add_u64(s.reentry_blocks);
    t->add(",\"dirty_insns\":");
    t->add_u64(s.dirty_insns);
    t->add(",\"cur_fn\":");
    t->add_hex8(s.cur_fn);
    t->add(",\"store_pc\":");
    t->add_hex8(s.store_pc);
    t->add(",\"i_stat\":");
    t->add_hex8(s.i_stat);
    t->add(",\"sio_stat\":");
    t->add_hex4(s.sio_stat);
    t->add(",\"sio_ctrl\":");
    t->add_hex4(s.sio_ctrl);
    t->add(",\"in_exc\":");
    t->add_u64(s.in_exc);
    t->add(",\"mc_max\":");
    t->add_u64(s.mc_max);
    t->add(",\"t1_count\":");
    t->add_u64(s.t1_count);
    t->add(",\"t1_irq_fired\":");
    t->add_u64(s.t1_irq_fired);
    t->add(",\"tcp_ms\":");
    t->add_u64(s.tcp_ms);
    t->add("}");
}

u32 freeze_wedge_classify(const FreezeWindowSample* w, int n, int diversity, bool (*activity)(u32 frames))
{
    if (!w || n < 2)
        return 0;
    const FreezeWindowSample &first = w[0], &last = w[n - 1];
    if (last.frame <= first.frame)
        return 1;
    const u64 frames = last.frame - first.frame;
    const u64 reentries = last.reentry_blocks > first.reentry_blocks ? last.reentry_blocks - first.reentry_blocks : 0;
    if (reentries / frames > 20000)
        return 2;
    if (frames < 10)
        return 3;
    for (int i = 1; i < n; i++)
        if (w[i].cur_fn != first.cur_fn || w[i].store_pc != first.store_pc || w[i].dirty_insns != first.dirty_insns)
            return 0;
    if (diversity < -1 || diversity > 8)
        return 0;
    const u32 span = frames < 0xFFFFFFFEull ? static_cast<u32>(frames) : 0xFFFFFFFEu;
    if (activity && activity(span + 1))
        return 0;
    return 5;
}

int freeze_window_fn_diversity(u64 start, u64 end, u64 oldest, int (*reader)(u64 seq, u32* fn, int* in_exc))
{
    if (!reader)
        return -1;
    u32 seen[9];
    int distinct = 0;
    bool any = false;
    for (u64 seq = start > oldest ? start : oldest; seq < end; seq++) {
        u32 fn = 0;
        int in_exc = 0;
        if (!reader(seq, &fn, &in_exc) || in_exc)
            continue;
        any = true;
        int i = 0;
        while (i < distinct && seen[i] != fn)
            i++;
        if (i < distinct)
            continue;
        if (distinct == 8)
            return 9;
        seen[distinct++] = fn;
    }
    return any ? distinct : -1;
}

int gcp_sample_fn(u64 seq, u32* fn, int* in_exc) { return guest_cycle_profile_peek_fn(seq, fn, in_exc); }

int freeze_dump_policy_observe(FreezeDumpPolicy* p, u32 kind, int fatal)
{
    if (fatal)
        return 0;
    if (kind == 0) {
        if (p->episode_active && ++p->quiet >= kQuietToEnd)
            end_episode(p);
        return 0;
    }
    if (kind != 1 && kind != 2 && kind != 3 && kind != 5)
        return 0;
    p->quiet = 0;
    if (p->episode_active) {
        if (kind == 1 && p->episode_kind != 1) {
            p->episode_kind = 1;
            return dump_for_class(p, 1);
        }
        return 0;
    }
    p->episode_active = 1;
    p->episode_kind = kind;
    return dump_for_class(p, kind);
}

void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int success)
{
    if (p->pending == 0)
        return;
    const bool hard = p->pending == 1;
    if (success) {
        (hard ? p->hard_closed : p->other_closed) = 1;
        p->written++;
    } else {
        p->failed++;
        u32& failures = hard ? p->hard_failures : p->other_failures;
        if (++failures >= kFailuresToClose)
            (hard ? p->hard_closed : p->other_closed) = 1;
        end_episode(p);
    }
    p->pending = 0;
}

int freeze_distinct_add(u32 set[10], u32 value)
{
    u32 n = set[9] < 9 ? set[9] : 9;
    for (u32 i = 0; i < n; i++)
        if (set[i] == value)
            return n > 8 ? 1 : 0;
    if (n < 9)
        set[n++] = value;
    set[9] = n;
    return n > 8 ? 1 : 0;
}

u32 freeze_watchdog_observe(const FreezeSample* sample)
{
    FreezeState st;
    freeze_state_latest(&st);
    return observe(sample, st);
}

void freeze_watchdog_reset()
{
    freeze_state_forget();
    s_ring_head.store(0);
    s_ring_count.store(0);
    s_policy = {};
    s_last_wedge_kind.store(0);
}

const FreezeDumpPolicy* freeze_watchdog_policy() { return &s_policy; }
const char* freeze_watchdog_backend() { return s_backend; }
u32 freeze_watchdog_last_kind() { return s_last_wedge_kind.load(); }

u32 freeze_watchdog_ring(FreezeSample* out, u32 max)
{
    const u32 head = s_ring_head.load(), count = s_ring_count.load();
    const u32 n = count < max ? count : max;
    u32 copied = 0;
    for (u32 i = 0; i < n; i++) {
        const u32 slot = (head - count + i) & (kRing - 1);
        // An entry the watchdog rewrites during the copy is a newer sample than this list holds: left out.
        if (published_words_load(&s_ring_seq[slot], reinterpret_cast<const published_word*>(&s_ring[slot]),
                                 reinterpret_cast<u64*>(&out[copied]), sizeof *out / sizeof(u64)))
            copied++;
    }
    return copied;
}

void freeze_heartbeat_start(const char* name)
{
    int expected = 0;
    if (!s_started.compare_exchange_strong(expected, 1))
        return;
    if (name && name[0]) {
        size_t n = std::strlen(name);
        if (n > sizeof s_backend - 1)
            n = sizeof s_backend - 1;
        std::memcpy(s_backend, name, n);
        s_backend[n] = 0;
    }
    platform_stack_capture_init();
    freeze_state_set_publishing(1);
    try {
        std::thread(heartbeat_thread).detach();
    } catch (...) {
        s_started.store(0);  // a later start may try again
    }
}

void freeze_heartbeat_stop()
{
    s_stopping.store(1);
    std::lock_guard<std::mutex> wait_for_the_step(s_step_lock);
}

void freeze_heartbeat_set_paused(int paused) { s_paused.store(paused != 0); }

void freeze_heartbeat_fatal_dump(const char*)
{
    s_heartbeat_halted.store(1);
    wait_for_writer([] { return s_heartbeat_writing.load() != 0; });
    wait_for_writer([] { return freeze_dump_busy() != 0; });
    int expected = 0;
    if (!s_fatal_dumped.compare_exchange_strong(expected, 1))
        return;
    // On the emulation thread (a fatal of its own) the state is read where it stands; from any other
    // thread it is the newest the emulation thread published.
    FreezeState st;
    if (!s_started.load() || platform_on_captured_thread())
        freeze_state_capture(&st);
    else
        freeze_state_latest(&st);
    FreezeSample s;
    freeze_sample_take(&s, st);
    FreezeDumpValues v;
    take_dump_values(&v, s, st);
    s_last_wedge_kind.store(4);
    freeze_dump_write(4, &v);
}

void starvation_watchdog_heartbeat() {}
