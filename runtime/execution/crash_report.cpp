/*
 * Writes the JSON report of how a run ended, from a fatal signal or from normal exit. Both paths
 * go through psx_crash_trace_dump, which formats into static buffers and replaces one report file:
 * first with a short complete report, then with the full one that adds the native stack scan and
 * the tails. A fatal signal sets s_in_signal before dumping, which leaves out the steps unfit for
 * a handler, and then g_psx_fatal_reason, which keeps the exit handler from overwriting that
 * report. A soft exit signal only records its origin for the later exit report.
 */
#include "execution/crash_report.h"

#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/frame_count.h"
#include "core/guest_position.h"
#include "core/netplay_queries.h"
#include "core/service_overlays.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/freeze_watchdog.h"
#include "execution/mixed_calls.h"
#include "execution/report_text.h"
#include "execution/segment_miss.h"
#include "execution/traps.h"
#include "execution/unknown_dispatch.h"
#include "platform/crash_signals.h"
#include "platform/thread_stack.h"
#include "psx_cpu.h"

namespace {

constexpr size_t kReportBytes = 8u << 20;
constexpr const char* kReportFile = "psx_last_run_report.json";
constexpr const char* kBuild = "kelvarion-runtime (" __DATE__ " " __TIME__ ")";
constexpr u32 kMaxCallSites = 300000;
// Caps the runs written to the report; the scan itself goes on counting past it, up to
// kMaxCallSites.
constexpr int kMaxRuns = 256;
constexpr int kHistogram = 24;

// Set by the soft-exit thread when a signal asks the run to end, read by the exit report on the main thread.
std::atomic<const char*> s_exit_origin{"unknown"};
CrashReportHost s_host = {};
char s_report[kReportBytes];
// Scratch space shared by all the section writers, so two reports must not be formatted at the
// same time.
char s_side[1 << 20];
// Static because g_psx_fatal_reason may keep pointing here after the handler returns.
char s_signal_reason[64];
// Set on the first fatal signal and not cleared again, so every later report in the process also
// skips the handler-unfit steps.
std::atomic<int> s_in_signal{0};

// "%Y-%m-%dT%H:%M:%SZ" from the seconds since the epoch, without the locale-reading library calls.
void add_timestamp(ReportText* t)
{
    struct timespec now;
    // An empty JSON string stands in when the clock cannot be read, so the member stays valid.
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) {
        t->add("\"\"");
        return;
    }
    s64 secs = now.tv_sec, days = secs / 86400, rem = secs % 86400;
    // Civil date from a day count (proleptic Gregorian calendar).
    s64 z = days + 719468, era = z / 146097, doe = z - era * 146097;
    // Years here begin on 1 March, which puts the leap day last. Day 11016 gives z 730484, era 4,
    // doe 146096, yoe 399 and y 1999; then doy 365, mp 11, d 29 and m 2. The year step below makes
    // that 2000-02-29.
    s64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365, y = yoe + era * 400;
    s64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    s64 d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so they move on to the next
    // calendar year.
    if (m <= 2)
        y++;
    const s64 parts[6] = {y, m, d, rem / 3600, rem / 60 % 60, rem % 60};
    const char seps[6] = {'-', '-', 'T', ':', ':', 'Z'};
    char s[32];
    int n = 0;
    s[n++] = '"';
    for (int i = 0; i < 6; i++) {
        const int width = i == 0 ? 4 : 2;
        // Takes digits from the highest place down, which pads with zeros: 7 at width 2 gives 0,
        // then 7. The whole text is 22 characters with its quotes.
        for (int k = width - 1; k >= 0; k--) {
            s64 v = parts[i];
            for (int j = 0; j < k; j++)
                v /= 10;
            s[n++] = static_cast<char>('0' + v % 10);
        }
        s[n++] = seps[i];
    }
    s[n++] = '"';
    t->add_n(s, static_cast<size_t>(n));
}

// A section another writer formats into the side buffer; left out when it writes nothing. Those writers
// use the printf family, so a dump from a signal handler leaves them out.
void add_section(ReportText* t, const char* name, int (*writer)(char*, int))
{
    if (!writer || s_in_signal.load())
        return;
    int n = writer(s_side, static_cast<int>(sizeof s_side));
    // A result that fills the buffer or more may be cut short, and half a section would break the
    // JSON, so it is dropped whole.
    if (n <= 0 || n >= static_cast<int>(sizeof s_side))
        return;
    // Strips the writer's own trailing separators, so that the comma added at the end is the only
    // one.
    while (n > 0 && (s_side[n - 1] == '\n' || s_side[n - 1] == ',' || s_side[n - 1] == ' '))
        n--;
    if (name) {
        t->key(name);
        t->add_n(s_side, static_cast<size_t>(n));
    } else {
        // The site counters write their own members.
        t->add("  ");
        t->add_n(s_side, static_cast<size_t>(n));
    }
    t->add(",\n");
}

// A word of the native stack, read as raw memory: the scans go over whole frames, padding and the
// sanitizer's guard bytes between locals included, which the address sanitizer would report as overflows.
[[gnu::no_sanitize_address]] uintptr_t stack_word(uintptr_t p) { return *reinterpret_cast<const uintptr_t*>(p); }

// Writes the fault's registers, the module that holds the faulting address and a short list of
// stack words that point into loaded modules. It ends with a comma, so another member must follow.
void add_seh(ReportText* t, const PlatformFault& f)
{
    t->key("seh");
    t->add("{\n    \"signal\":");
    t->add_i64(f.signal);
    t->add(",\n    \"code\":");
    t->add_hex8(static_cast<u32>(f.code));
    t->add(",\n    \"address\":");
    t->add_ptr(f.pc);
    t->add(",\n    \"access\":\"");
    t->add(f.access == 0 ? "read" : f.access == 1 ? "write" : f.access == 2 ? "execute" : "?");
    t->add("\",\n    \"fault_addr\":\"0x");
    t->add_ptr_digits(f.address);
    t->add("\",\n    \"rip\":");
    t->add_hex(f.pc);
    t->add(",\n    \"rsp\":");
    t->add_hex(f.sp);
    uintptr_t stack_lo = 0, stack_hi = 0;
    // The bounds are known only for the thread that installed the handlers. On any other thread
    // both stay 0, which also turns the stack scan below off.
    if (platform_crash_on_installing_thread())
        platform_main_stack(&stack_lo, &stack_hi);
    t->add(",\n    \"stack_base\":");
    t->add_hex(stack_hi);
    t->add(",\n    \"stack_limit\":");
    t->add_hex(stack_lo);
    t->add(",\n    \"thread_id\":");
    t->add_u64(static_cast<u64>(gettid()));
    t->add(",\n    \"registers\":{\"rax\":");
    t->add_hex(f.rax);
    t->add(",\"rcx\":");
    t->add_hex(f.rcx);
    t->add(",\"rdx\":");
    t->add_hex(f.rdx);
    t->add(",\"r8\":");
    t->add_hex(f.r8);
    t->add(",\"r9\":");
    t->add_hex(f.r9);
    t->add("},\n    \"module\":");
    const char* path = nullptr;
    uintptr_t base = 0;
    const bool known = platform_module_of(f.pc, &path, &base);
    // An empty path from a successful lookup means the program itself; a failed lookup is written
    // as a question mark, with a module offset of 0.
    t->add_escaped(known ? (path[0] ? path : "(executable)") : "?", 519, 0x20, false);
    t->add(",\n    \"module_base\":");
    t->add_ptr(base);
    t->add(",\n    \"module_offset\":");
    t->add_hex(known ? f.pc - base : 0);
    t->add(",\n    \"stack_scan\":[");
    int found = 0;
    if (stack_hi && f.sp >= stack_lo && f.sp < stack_hi) {
        // Starts at the stack pointer rounded down to 8 bytes and reads at most about 4 KiB, never
        // past the stack's end, stopping after 24 hits.
        for (uintptr_t p = f.sp & ~uintptr_t(7); p + 8 <= stack_hi && p < f.sp + 512 * 8 && found < 24; p += 8) {
            const uintptr_t w = stack_word(p);
            const char* m = nullptr;
            uintptr_t mb = 0;
            // Small values are ruled out first, which spares a module lookup for plain integers.
            if (w <= 0xFFFF || !platform_module_of(w, &m, &mb))
                continue;
            const char* slash = std::strrchr(m, '/');
            t->add(found ? ",\n      {\"module\":" : "\n      {\"module\":");
            t->add_escaped(slash ? slash + 1 : (m[0] ? m : "(executable)"), 519, 0x20, false);
            t->add(",\"offset\":");
            t->add_hex(w - mb);
            t->add("}");
            found++;
        }
    }
    t->add(found ? "\n    ]\n  },\n" : "]\n  },\n");
}

// Guesses whether w is a return address by looking for an x86-64 call just before it: E8 with a
// 32-bit displacement starts 5 bytes back, FF 15 with one starts 6 back. Data that happens to
// match passes too. It reads up to 6 bytes below w, so the caller must keep w at least that far
// inside mapped code.
bool looks_like_call_site(uintptr_t w)
{
    const u8* b = reinterpret_cast<const u8*>(w);
    return b[-5] == 0xE8 || (b[-3] == 0xFF && ((b[-2] & 0xF8) == 0x10 || (b[-2] & 0xF8) == 0xD0)) ||
           (b[-5] == 0x15 && b[-6] == 0xFF) || ((b[-3] & 0xF8) == 0x50 && b[-4] == 0xFF);
}

void add_native_stack(ReportText* t, const PlatformFault* fault)
{
    uintptr_t base = 0, lo = 0, hi = 0;
    platform_executable_text(&base, &lo, &hi);
    // Without a fault the scan starts at this function's own frame, taken from the address of a
    // local.
    uintptr_t from = fault ? fault->sp : reinterpret_cast<uintptr_t>(&base), top = 0;
    uintptr_t main_lo = 0, main_hi = 0;
    platform_main_stack(&main_lo, &main_hi);
    // The main stack's bounds serve when the start lies inside them. For another thread the base
    // is asked for only outside a signal; inside one, top stays 0 and the section is written with
    // no frames.
    if (from >= main_lo && from < main_hi)
        top = main_hi;
    else if (!s_in_signal.load())
        top = platform_thread_stack_base(nullptr);
    t->key("native_stack");
    t->add("{\"module_base\":");
    t->add_hex(base);
    t->add(",\"text_lo_rva\":");
    t->add_hex(lo ? lo - base : 0);
    t->add(",\"text_hi_rva\":");
    t->add_hex(hi ? hi - base : 0);
    t->add(",\"frames\":[");
    uintptr_t hist_rva[kHistogram];
    u32 hist_n[kHistogram];
    int hist_count = 0, runs = 0;
    u32 total = 0;
    uintptr_t run_rva = 0;
    u32 run_len = 0;
    // Neighbouring call sites with the same address are folded into one entry, so deep recursion
    // stays short: A, A, A, B becomes A with n 3 and B with n 1. Past kMaxRuns the entries are
    // dropped.
    auto emit_run = [&]() {
        if (run_len == 0 || runs >= kMaxRuns)
            return;
        t->add(runs ? ",{\"rva\":" : "{\"rva\":");
        t->add_hex(run_rva);
        t->add(",\"n\":");
        t->add_u64(run_len);
        t->add("}");
        runs++;
    };
    if (lo && top > from) {
        for (uintptr_t p = (from + 7) & ~uintptr_t(7); p + 8 <= top && total < kMaxCallSites; p += 8) {
            const uintptr_t w = stack_word(p);
            // The margin of 7 above the start of the text keeps the bytes that
            // looks_like_call_site reads inside it.
            if (w < lo + 7 || w >= hi || !looks_like_call_site(w))
                continue;
            const uintptr_t rva = w - base;
            total++;
            int h = 0;
            // The histogram holds the first 24 distinct addresses met, not the 24 most frequent;
            // one that finds no free slot still counts in the total.
            while (h < hist_count && hist_rva[h] != rva)
                h++;
            if (h < hist_count)
                hist_n[h]++;
            else if (hist_count < kHistogram)
                hist_rva[hist_count] = rva, hist_n[hist_count++] = 1;
            if (run_len && rva == run_rva) {
                run_len++;
                continue;
            }
            emit_run();
            run_rva = rva;
            run_len = 1;
        }
        // The loop writes a run only when the address changes, so the last one is still pending
        // here.
        emit_run();
    }
    t->add("],\"total_frames\":");
    t->add_u64(total);
    t->add(",\"runs_emitted\":");
    t->add_u64(static_cast<u64>(runs));
    t->add(",\"histogram\":[");
    for (int h = 0; h < hist_count; h++) {
        t->add(h ? ",{\"rva\":" : "{\"rva\":");
        t->add_hex(hist_rva[h]);
        t->add(",\"n\":");
        t->add_u64(hist_n[h]);
        t->add("}");
    }
    t->add("]},\n");
}

// Writes the closing members of the report. The last one carries no trailing comma, so nothing but
// the closing brace may follow.
void add_tails(ReportText* t)
{
    t->key("dispatch_tail");
    t->add("{\"total\":0,\"count\":0,\"addrs\":[]},\n");

    const u64 unknown_total = crash_trace_unknown_seq_get();
    const u64 unknown_n = unknown_total < 50 ? unknown_total : 50;
    t->key("unknown_dispatch_tail");
    t->add("{\"total\":");
    t->add_u64(unknown_total);
    t->add(",\"count\":");
    t->add_u64(unknown_n);
    t->add(",\"entries\":[");
    // Walks the newest records, oldest of them first: with a total of 120, the sequence numbers 70
    // to 119.
    for (u64 s = unknown_total - unknown_n; s < unknown_total; s++) {
        PsxUnknownDispatchRecord r;
        if (!psx_unknown_dispatch_get(s, &r))
            continue;
        t->add(s != unknown_total - unknown_n ? ",{\"seq\":" : "{\"seq\":");
        t->add_u64(r.seq);
        t->add(",\"addr\":");
        t->add_hex8(r.address);
        t->add(",\"phys\":");
        t->add_hex8(r.normalised);
        t->add(",\"ra\":");
        t->add_hex8(r.ra);
        t->add(",\"a0\":");
        t->add_hex8(r.a0);
        t->add(",\"a1\":");
        t->add_hex8(r.a1);
        t->add(",\"frame\":");
        t->add_u64(r.frame);
        t->add("}");
    }
    t->add("]},\n");

    u32 addresses[50], homes[50], kinds[50];
    u64 counts[50];
    const u32 top = psx_segment_miss_summary(addresses, homes, counts, kinds, 50);
    t->key("segment_misses");
    t->add("{\"total\":");
    t->add_u64(psx_segment_miss_total());
    t->add(",\"unique\":");
    t->add_u64(psx_segment_miss_unique());
    t->add(",\"top\":[");
    for (u32 i = 0; i < top; i++) {
        t->add(i ? ",{\"pc\":" : "{\"pc\":");
        t->add_hex8(addresses[i]);
        t->add(",\"home\":");
        t->add_hex8(homes[i]);
        t->add(",\"count\":");
        t->add_u64(counts[i]);
        t->add(",\"kind\":\"");
        t->add(psx_segment_miss_kind_name(kinds[i]));
        t->add("\"}");
    }
    t->add("]},\n");

    t->key("dirty_block_tail");
    t->add("{\"total\":0,\"count\":0,\"entries\":[]}\n");
}

// Writes everything that needs no native stack scan. Each path through it ends in a comma, so
// format_into can follow it with either the null native_stack or the real one.
void add_head(ReportText* t, const char* reason, const PlatformFault* fault)
{
    // May be null, in which case the cpu member is written as JSON null.
    const CPUState* cpu = debug_cpu_ptr;
    t->add("{\n");
    t->key("reason");
    t->add_escaped(reason && reason[0] ? reason : "(unknown)", 383, 0x20, false);
    t->add(",\n");
    t->key("exit_origin");
    t->add("\"");
    t->add(s_exit_origin.load(std::memory_order_relaxed));
    t->add("\",\n");
    t->key("autocompile_degraded");
    t->add("0,\n");
    t->key("autocompile_degraded_reason");
    t->add("\"\",\n");
    t->key("build");
    t->add_escaped(kBuild, 200, 0x20, false);
    t->add(",\n");
    t->key("timestamp");
    add_timestamp(t);
    t->add(",\n");
    t->field_u64("frame", s_frame_count);
    t->field_u64("dispatch_depth", g_psx_dispatch_depth);
    t->field_hex8("last_func_addr", g_debug_current_func_addr);
    t->field_hex8("last_store_pc", g_debug_last_store_pc);
    // Compiled game text runs only over its own words, so a step interpreted in its window shows where RAM
    // no longer held them.
    t->field_u64("interp_window_insns", g_dirty_ram_window_insns);
    t->key("interp_unsupported");
    t->add("{\"midblock_count\":");
    t->add_u64(g_dirty_ram_unsupported_midblock);
    t->add(",\"pc\":");
    t->add_hex8(g_dirty_ram_last_unsupported_pc);
    t->add(",\"insn\":");
    t->add_hex8(g_dirty_ram_last_unsupported_insn);
    t->add(",\"reason\":");
    t->add_escaped(g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "(none)", 200, 0x20,
                   false);
    t->add(",\"block_entry\":");
    t->add_hex8(g_dirty_ram_last_unsupported_entry);
    t->add(",\"entry_ra\":");
    t->add_hex8(g_dirty_ram_last_unsupported_entry_ra);
    t->add(",\"entry_sp\":");
    t->add_hex8(g_dirty_ram_last_unsupported_entry_sp);
    t->add(",\"insns_into_block\":");
    t->add_u64(g_dirty_ram_last_unsupported_insns);
    t->add("},\n");
    if (fault)
        add_seh(t, *fault);
    t->key("cpu");
    if (cpu)
        report_cpu_object(t, cpu);
    else
        t->add("null");
    t->add(",\n");
    t->key("ram_peeks");
    t->add("{");
    report_ram_peeks(t, cpu);
    t->add(",");
    report_ram_peek(t, "scratchpad", 0x1F800000, 1024);
    t->add("},\n");
    // The loader keeps no resident overlay in this system; its counters stand at zero.
    const u32 inprogress = core_service_overlay_inprogress();
    const int resimulating = netplay_query_is_resimulating() != 0;
    t->key("overlay_loader");
    t->add("{\n    \"inprogress\":");
    t->add_hex8(inprogress);
    t->add(",\n    \"load_freeze\":0,\n    \"resimulating\":");
    t->add_u64(static_cast<u64>(resimulating));
    t->add(",\n    \"loads_allowed\":");
    t->add_u64(resimulating ? 0 : 1);
    t->add(",\n    \"active\":0,\n    \"valid_count\":0,\n    \"registered\":0,\n    \"regions_checked\":0,\n"
           "    \"last_crc\":\"0x00000000\",\n    \"last_file_found\":0,\n    \"loads\":0,\n    \"invalidations\":0,\n"
           "    \"revalidations\":0,\n    \"stale_blocked\":0,\n    \"disp_native\":0,\n    \"disp_interp\":0\n  },\n");
    t->field_hex8("recursion_func", 0);
    t->key("recent_fn");
    t->add("{\"total\":0,\"count\":0,\"addrs\":[]},\n");
    add_section(t, nullptr, dirty_ram_re954_json);
    add_section(t, "stack_profile", s_host.stack_profile_json);
    add_section(t, "xprobe", dirty_ram_xprobe_json);
}

size_t format_into(const char* reason, const PlatformFault* fault, char* buffer, size_t size, bool write_first)
{
    ReportText t{buffer, size, 0};
    buffer[0] = 0;
    add_head(&t, reason, fault);
    // First write: a report complete up to here survives a failure in the stack scan.
    const size_t head = t.len;
    if (write_first) {
        // Closes the JSON early and writes it out, then rewinds to the end of the head, so that
        // the real stack section overwrites the placeholder.
        t.add("  \"native_stack\":null\n}\n");
        platform_signal_safe_replace(kReportFile, buffer, t.len);
        t.len = head;
        buffer[head] = 0;
    }
    add_native_stack(&t, fault);
    add_tails(&t);
    t.add("}\n");
    return t.len;
}

void on_fatal_signal(int sig, const PlatformFault* fault)
{
    // Must come before the dump, since add_section and add_native_stack read the flag to decide
    // what to leave out.
    s_in_signal.store(1);
    const char* reason = "seh";
    // Without fault details the signal number names the reason, so signal 6 gives signal_6, and
    // the report has no seh member.
    if (!fault) {
        ReportText r{s_signal_reason, sizeof s_signal_reason, 0};
        r.add("signal_");
        r.add_i64(sig);
        reason = s_signal_reason;
    }
    psx_crash_trace_dump(reason, fault);
    // The first fatal reason is kept. Once it is set, on_exit writes no report of its own.
    if (!g_psx_fatal_reason)
        g_psx_fatal_reason = reason;
    freeze_heartbeat_fatal_dump(reason);
}

void on_soft_exit(int sig)
{
    // Only an atomic pointer to a string literal is stored; the report itself is written by
    // on_exit.
    s_exit_origin.store(sig == SIGINT    ? "signal_sigint"
                        : sig == SIGTERM ? "signal_sigterm"
                                         : "signal_soft",
                        std::memory_order_relaxed);
}

void on_exit()
{
    freeze_heartbeat_stop();
    // A run the guest ended by jumping to 0 says so in place of the plain exit.
    const char* stopped = psx_guest_stop_reason();
    // After a fatal signal the file already holds that report, and a dump here would replace it
    // with the state at exit.
    if (!g_psx_fatal_reason)
        psx_crash_trace_dump(stopped ? stopped : "atexit", nullptr);
}

}  // namespace

void psx_crash_trace_set_exit_origin(const char* origin)
{
    // The pointer is kept rather than the text, so it must stay valid until the exit report. The
    // report writes it without escaping, so it must hold no quotes, backslashes or control
    // characters.
    if (origin)
        s_exit_origin.store(origin, std::memory_order_relaxed);
}

const char* psx_crash_trace_exit_origin() { return s_exit_origin.load(std::memory_order_relaxed); }

// Copies the struct, so the caller's may go away. Null clears the callbacks, and add_section then
// skips the stack profile.
void psx_crash_trace_set_host(const CrashReportHost* host) { s_host = host ? *host : CrashReportHost{}; }

size_t psx_crash_trace_format(const char* reason, const PlatformFault* fault, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    // Formats once into the caller's buffer and writes no file; the result is the length of the
    // text.
    return format_into(reason, fault, buffer, size, false);
}

void psx_crash_trace_dump(const char* reason, const PlatformFault* fault)
{
    // The file is replaced twice, first by the short report inside format_into and then by the
    // full one below. If the stack scan faults, the short one remains.
    const size_t n = format_into(reason, fault, s_report, sizeof s_report, true);
    platform_signal_safe_replace(kReportFile, s_report, n);
}

void psx_crash_trace_install_handlers()
{
    // Keeps a second call from registering on_exit twice. Call this from the main thread, as
    // add_seh pairs the installing thread with the main stack's bounds.
    static bool s_installed = false;
    if (s_installed)
        return;
    s_installed = true;
    const PlatformCrashHandlers handlers = {on_fatal_signal, on_soft_exit};
    platform_crash_install(&handlers);
    std::atexit(on_exit);
    // The signal thread's end of a run stuck past its grace is reported as well.
    std::at_quick_exit(on_exit);
}
