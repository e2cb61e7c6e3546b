/*
 * Records thread and kernel events in one ring and reads of watched words in another, both
 * overwriting their oldest entries. Writes to watched words get no record of their own:
 * parity_trace_note_write keeps the last writer of each word, and the next record made copies it.
 * parity_trace_config chooses thread, trigger and words, parity_trace_arm starts the event and
 * write notes, and reaching the trigger freezes them until parity_trace_reset.
 */
#include "execution/parity_trace.h"

#include <cstring>

#include "core/bus.h"
#include "execution/fntrace.h"
#include "psx_memory_map.h"

namespace {

constexpr u32 kWatchMax = 6;
constexpr u32 kKernelProcessBlock = 0x80000108;

u32 s_watched_tcb = 0, s_trigger = 0, s_epc_off = 0, s_state_off = 0;
u32 s_watch[kWatchMax];
u32 s_watch_count = 0;
u32 s_wpc[kWatchMax], s_wframe[kWatchMax], s_wtcb[kWatchMax];
u64 s_wcycle[kWatchMax];
u32 s_last_current_tcb = 0;
int s_frozen = 0;
u64 s_seq = 0, s_rseq = 0;
ParityTraceRecord s_ring[kParityTraceEntries];
ParityTraceRecord s_read_ring[kParityTraceEntries];

void clear_write_state()
{
    std::memset(s_wpc, 0, sizeof s_wpc);
    std::memset(s_wframe, 0, sizeof s_wframe);
    std::memset(s_wtcb, 0, sizeof s_wtcb);
    std::memset(s_wcycle, 0, sizeof s_wcycle);
}

void copy_watch_state(ParityTraceRecord* r, u32 i)
{
    r->watch_pc[i] = s_wpc[i];
    r->watch_cycle[i] = s_wcycle[i];
    r->watch_frame[i] = s_wframe[i];
    r->watch_thread[i] = s_wtcb[i];
}

// Copies the newest records, oldest of them first: with seq 10 and max 4, records 6 to 9. The mask
// stands in for a modulo, so kParityTraceEntries must be a power of two.
u32 copy_newest(const ParityTraceRecord* ring, u64 seq, ParityTraceRecord* out, u32 max)
{
    if (!out || max == 0)
        return 0;
    u64 n = seq < kParityTraceEntries ? seq : kParityTraceEntries;
    if (n > max)
        n = max;
    for (u64 i = 0; i < n; i++)
        out[i] = ring[(seq - n + i) & (kParityTraceEntries - 1)];
    return static_cast<u32>(n);
}

// Compares half-open ranges of masked addresses. For a watch at 0x1000, a byte at 0x1003 hits and
// one at 0x1004 does not.
bool overlaps_watch(u32 w, u32 address, u32 size)
{
    u32 pw = w & PSX_PHYS_MASK, pa = address & PSX_PHYS_MASK;
    return pa < pw + 4 && pw < pa + size;
}

}  // namespace

void parity_trace_config(u32 tcb, u32 trigger_pc, u32 epc_off, u32 state_off, const u32* watch, int n)
{
    s_watched_tcb = tcb;
    s_trigger = trigger_pc;
    s_epc_off = epc_off;
    s_state_off = state_off;
    s_watch_count = n < 0 ? 0 : n > static_cast<int>(kWatchMax) ? kWatchMax : static_cast<u32>(n);
    clear_write_state();
    for (u32 i = 0; i < kWatchMax; i++)
        s_watch[i] = watch && i < s_watch_count ? watch[i] : 0;
    // Only the read ring restarts here; the event ring, its count and a freeze stay until
    // parity_trace_reset.
    s_rseq = 0;
}

void parity_trace_arm(int on)
{
    // The flag changes first, so that both refreshes run with its new value.
    g_parity_trace_armed = on != 0;
    psx_store_special_refresh();
    psx_direct_watch_refresh();
}
int parity_trace_is_frozen() { return s_frozen; }
u64 parity_trace_total() { return s_seq; }

const char* parity_kind_str(u32 kind)
{
    static const char* const kNames[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

void parity_trace_reset()
{
    s_seq = 0;
    s_rseq = 0;
    s_frozen = 0;
    std::memset(s_ring, 0, sizeof s_ring);
    std::memset(s_read_ring, 0, sizeof s_read_ring);
    clear_write_state();
    s_last_current_tcb = 0;
}

void parity_trace_record(u32 kind, u32 value, u32 ra, u32 sp, u32 pc, ParityReadFn read, CPUState* cpu)
{
    if (!read || !g_parity_trace_armed || s_frozen)
        return;
    // The kernel's pointer leads to a block whose first word is the current thread; a null pointer
    // gives thread 0.
    u32 pcb = read(cpu, kKernelProcessBlock);
    u32 thread = pcb ? read(cpu, pcb) : 0;
    // Noted ahead of the thread filter, so that later writes are credited to the running thread
    // even when its own events are left out.
    s_last_current_tcb = thread;
    if (s_watched_tcb && thread != s_watched_tcb)
        return;
    ParityTraceRecord& r = s_ring[s_seq & (kParityTraceEntries - 1)];
    r = {};
    r.seq = s_seq;
    r.frame = parity_host_frame();
    r.kind = kind;
    r.cycle = parity_host_cycle();
    r.thread = thread;
    r.value = value;
    r.ra = ra;
    r.sp = sp;
    if (s_watched_tcb) {
        r.tcb_epc = read(cpu, s_watched_tcb + s_epc_off);
        r.tcb_state = read(cpu, s_watched_tcb + s_state_off);
    }
    r.pc = pc;
    for (u32 i = 0; i < kWatchMax; i++) {
        if (s_watch[i] == 0)
            continue;
        r.watch_value[i] = read(cpu, s_watch[i]);
        copy_watch_state(&r, i);
    }
    s_seq++;
    // The record is already stored and counted; its kind is changed in place to "trigger", and the
    // freeze makes it the last one in the ring.
    if (s_trigger != 0 && pc == s_trigger) {
        r.kind = 6;
        s_frozen = 1;
    }
}

void parity_trace_note_write(u32 address, u32 size, u32 pc)
{
    if (!g_parity_trace_armed || s_frozen)
        return;
    // With size 0 a write at the first byte of a watched word would not overlap it.
    if (size == 0)
        size = 1;
    for (u32 i = 0; i < kWatchMax; i++) {
        if (s_watch[i] == 0 || !overlaps_watch(s_watch[i], address, size))
            continue;
        s_wpc[i] = pc;
        s_wcycle[i] = parity_host_cycle();
        s_wframe[i] = parity_host_frame();
        // This is the thread seen by the latest parity_trace_record call, not one read at the time
        // of the write.
        s_wtcb[i] = s_last_current_tcb;
    }
}

// Treats the read as four bytes wide and makes one record at most, for the first watch it touches.
// The ra field carries the address read, and only that watch's columns are filled.
void parity_trace_note_read(u32 address, u32 pc, u32 value)
{
    for (u32 i = 0; i < kWatchMax; i++) {
        if (s_watch[i] == 0 || !overlaps_watch(s_watch[i], address, 4))
            continue;
        ParityTraceRecord& r = s_read_ring[s_rseq & (kParityTraceEntries - 1)];
        r = {};
        r.seq = s_rseq++;
        r.frame = parity_host_frame();
        r.cycle = parity_host_cycle();
        r.thread = s_last_current_tcb;
        r.value = value;
        r.ra = address;
        r.pc = pc;
        r.watch_value[i] = value;
        copy_watch_state(&r, i);
        return;
    }
}

u64 parity_trace_reads_total() { return s_rseq; }
u32 parity_trace_reads_get(ParityTraceRecord* out, u32 max) { return copy_newest(s_read_ring, s_rseq, out, max); }
u32 parity_trace_get(ParityTraceRecord* out, u32 max) { return copy_newest(s_ring, s_seq, out, max); }
