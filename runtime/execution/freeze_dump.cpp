#include "execution/freeze_dump.h"

#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "core/guest_position.h"
#include "core/service_debug.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/freeze_state.h"
#include "execution/freeze_watchdog.h"
#include "execution/report_text.h"
#include "platform/crash_signals.h"

namespace {

constexpr size_t kDumpBytes = 512 * 1024;  // a dump is whole within this or not written at all
// Each run writes at most three dumps and the folder keeps them across runs; the newest few are what a
// report needs, and this bounds them on disk.
constexpr int kDumpsKept = 8;
constexpr char kDumpPrefix[] = "psx_freeze_dump_";
constexpr int kFrames = 128;
constexpr int kSamples = 8;

std::atomic<int> s_dump_in_progress{0};
std::atomic<u32> s_dump_sequence{0};
char s_dump[kDumpBytes];
const i32* s_present_slow = nullptr;
const i32* s_present_vsync_disabled = nullptr;

// One capture of the emulation thread's native stack as frame objects; symbols are looked up after the
// thread has gone on.
void add_capture(ReportText* t)
{
    void* frames[kFrames];
    const int n = platform_capture_main_stack(frames, kFrames, 200);
    starvation_watchdog_heartbeat();
    t->add("[");
    for (int i = 0; i < n; i++) {
        t->add(i ? ",{\"depth\":" : "{\"depth\":");
        t->add_u64(static_cast<u64>(i));
        t->add(",\"addr\":\"0x");
        t->add_ptr_digits(reinterpret_cast<uintptr_t>(frames[i]));
        t->add("\"");
        PlatformSymbol sym;
        if (platform_symbolize(frames[i], &sym)) {
            if (sym.symbol[0]) {
                char name[512];
                size_t k = 0;
                for (const char* p = sym.symbol; *p && k < 510; p++) {
                    const unsigned char c = static_cast<unsigned char>(*p);
                    name[k++] = (c < 0x20 || c == '"' || c == '\\') ? '_' : static_cast<char>(c);
                }
                name[k] = 0;
                t->add(",\"symbol\":\"");
                t->add(name);
                t->add("\",\"displacement\":");
                t->add_u64(sym.displacement);
            }
            if (sym.module[0]) {
                const char* slash = std::strrchr(sym.module, '/');
                t->add(",\"module\":");
                t->add_escaped(slash ? slash + 1 : sym.module, 510, 0x20, false);
                t->add(",\"rva\":");
                t->add_hex(reinterpret_cast<uintptr_t>(frames[i]) - sym.module_base);
            }
        }
        t->add("}");
    }
    t->add("]");
}

// The digits at [from, to), at most 19 of them, as a number; false when there is none or another
// character among them. Written out by hand: this runs in the fatal signal handler too.
bool decimal(const char* from, const char* to, u64* out)
{
    if (from >= to || to - from > 19)
        return false;
    u64 v = 0;
    for (const char* p = from; p < to; p++) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + static_cast<u64>(*p - '0');
    }
    *out = v;
    return true;
}

// The seconds and the sequence number of a dump's name, "psx_freeze_dump_<run>_<seconds>_<n>.json" (the
// run's name may hold "_" itself, so the numbers are read from the end); false for any other name.
bool dump_name_time(const char* name, s64* seconds, u64* sequence)
{
    const size_t len = std::strlen(name);
    const size_t prefix = sizeof kDumpPrefix - 1;
    if (len < prefix + 9 || std::memcmp(name, kDumpPrefix, prefix) != 0 || std::strcmp(name + len - 5, ".json") != 0)
        return false;
    const char* end = name + len - 5;
    const char* seq = end;
    while (seq > name + prefix && seq[-1] != '_')
        seq--;
    if (seq <= name + prefix || !decimal(seq, end, sequence))
        return false;
    const char* secs = seq - 1;
    while (secs > name + prefix && secs[-1] != '_')
        secs--;
    if (secs <= name + prefix)
        return false;
    const bool negative = *secs == '-';
    u64 magnitude = 0;
    if (!decimal(secs + negative, seq - 1, &magnitude) || magnitude > static_cast<u64>(INT64_MAX))
        return false;
    *seconds = negative ? -static_cast<s64>(magnitude) : static_cast<s64>(magnitude);
    return true;
}

// A dump other than the one just written (`context`), which always stays.
bool is_older_dump(const char* name, const void* context)
{
    s64 seconds;
    u64 sequence;
    return std::strcmp(name, static_cast<const char*>(context)) != 0 && dump_name_time(name, &seconds, &sequence);
}

// By the time in the name, then the sequence within it, then the name itself, so that the order is total.
bool dump_older(const char* a, const char* b)
{
    s64 sa = 0, sb = 0;
    u64 na = 0, nb = 0;
    dump_name_time(a, &sa, &na);
    dump_name_time(b, &sb, &nb);
    if (sa != sb)
        return sa < sb;
    if (na != nb)
        return na < nb;
    return std::strcmp(a, b) < 0;
}

}  // namespace

int freeze_dump_prune(const char* folder, const char* written)
{
    return platform_signal_safe_prune(folder, kDumpsKept - 1, is_older_dump, dump_older, written ? written : "");
}

void freeze_dump_set_present_counters(const i32* slow_count, const i32* vsync_disabled)
{
    s_present_slow = slow_count;
    s_present_vsync_disabled = vsync_disabled;
}

int freeze_dump_format_path(char* buffer, size_t size, const char* backend, s64 seconds, u32 sequence)
{
    if (!buffer || !backend || size == 0)
        return 0;
    char name[512];
    ReportText t{name, sizeof name, 0};
    t.add("psx_freeze_dump_");
    t.add(backend);
    t.add("_");
    t.add_i64(seconds);
    t.add("_");
    t.add_u64(sequence);
    t.add(".json");
    if (t.len == 0 || t.len > size - 1 || name[t.len - 1] != 'n')
        return 0;
    std::memcpy(buffer, name, t.len + 1);
    return 1;
}

int freeze_dump_busy() { return s_dump_in_progress.load(); }

int freeze_dump_write(u32 kind, const FreezeDumpValues* v)
{
    int idle = 0;
    if (!s_dump_in_progress.compare_exchange_strong(idle, 1))
        return 0;
    const u32 seq = s_dump_sequence.fetch_add(1);
    char path[128];
    if (!freeze_dump_format_path(path, sizeof path, freeze_watchdog_backend(), v->wall, seq)) {
        s_dump_in_progress.store(0);
        return 0;
    }
    static FreezeState s_no_state;  // the dump runs once at a time (s_dump_in_progress)
    if (!v->state)
        freeze_state_none(&s_no_state);
    const FreezeState& st = v->state ? *v->state : s_no_state;
    ReportText t{s_dump, sizeof s_dump, 0};
    t.add("{\n  \"backend\":");
    t.add_escaped(freeze_watchdog_backend(), 64, 0x20, false);
    t.add(",\n");
    t.field_i64("wall_clock_epoch", v->wall);
    t.field_u64("frame_count", v->frame);
    t.field_u64("psx_cycle_count", v->cycles);
    freeze_state_age_field(&t, st);
    t.field_hex8("current_func", v->cur_fn);
    t.field_hex8("last_store_pc", v->store_pc);
    t.field_u64("total_checks", v->total_checks);
    t.field_u64("dispatch_count", static_cast<u32>(v->dispatch_count));
    t.field_i64("in_exception", v->in_exc);
    t.field_u64("exception_entries", v->exception_entries);
    t.field_u64("exception_reentry_blocks", v->reentry_blocks);
    t.field_hex4("sio_stat", v->sio_stat);
    t.field_hex4("sio_ctrl", v->sio_ctrl);
    t.field_i64("sio_card_active", v->card_active);
    t.field_hex8("i_stat", v->i_stat);
    t.field_hex8("i_mask", v->i_mask);
    t.field_i64("mc_max_state", v->mc_max);
    t.field_i64("tx_writes", static_cast<s64>(v->tx_writes));
    freeze_dirty_ram_fields(&t, st);
    freeze_link_and_bail_fields(&t, st);
    t.field_u64("present_slow_count", s_present_slow ? static_cast<u32>(*s_present_slow) : 0);
    t.field_i64("present_vsync_disabled", s_present_vsync_disabled ? *s_present_vsync_disabled : 0);
    t.field_u64("wedge_kind", kind);
    t.add("  \"wedge_kind_name\":\"");
    t.add(freeze_wedge_kind_name(kind));
    t.add("\",\n  \"caps\":{\"wtrace_all\":262144,\"wtrace\":65536,\"frames\":3600,\"sio_pc\":65536,\"thread\":65536,"
          "\"restore\":65536,\"fn_entry\":65536,\"dirty_block\":262144},\n  \"heartbeat_ring\":[\n");
    FreezeSample ring[64];
    const u32 n = freeze_watchdog_ring(ring, 64);
    for (u32 i = 0; i < n; i++) {
        t.add("    ");
        freeze_sample_json(&t, ring[i]);
        t.add(i + 1 < n ? ",\n" : "\n");
    }
    t.add("  ],\n");
    // The debug server's traces, each with the entry limit the caps above give.
    static const struct {
        const char* key;
        u32 limit;
    } kSections[] = {{"wtrace_all", 262144},  {"wtrace", 65536},       {"frame_history", 3600},
                     {"sio_pc_trace", 65536}, {"thread_trace", 65536}, {"restore_trace", 65536},
                     {"fn_entry", 65536},     {"dirty_block", 262144}};
    for (const auto& section : kSections) {
        t.add("  \"");
        t.add(section.key);
        t.add("\":");
        if (!core_service_freeze_dump_section(&t, section.key, section.limit))
            t.add("[]");
        t.add(",\n");
    }
    t.add("  \"main_stack\":");
    if (kind == 1) {
        add_capture(&t);
        t.add(",\n  \"main_stack_samples\":[]");
    } else {
        t.add("[],\n  \"main_stack_samples\":[");
        if ((kind == 2 || kind == 3 || kind == 5) && !platform_on_captured_thread()) {
            for (int i = 0; i < kSamples; i++) {
                if (i)
                    t.add(",");
                add_capture(&t);
                struct timespec pause = {0, 2000000};
                nanosleep(&pause, nullptr);
            }
        }
        t.add("]");
    }
    t.add(",\n");
    report_cpu_block_captured(&t, st.cpu);
    t.add("\n}\n");
    const bool whole = t.len + 1 < t.cap;
    const int ok = whole && platform_signal_safe_replace(path, s_dump, t.len) ? 1 : 0;
    if (ok)
        freeze_dump_prune(".", path);
    s_dump_in_progress.store(0);
    return ok;
}
