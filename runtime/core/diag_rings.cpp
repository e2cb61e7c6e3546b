/*
 * Keeps fixed-size histories in memory for debugging: processor events, samples of where guest
 * cycles go, summaries of card reads, and the stores that wrote an armed byte. The event and
 * sample rings are addressed by a running sequence number masked with a power-of-two length, so
 * the total alone tells which records are still there. The clock feeds the samples through
 * psx_cycle_sample_hook, and their total and a few fields are atomic because other threads peek at
 * them; the other histories are plain memory. Dumps are built as text first, and those that go to
 * a file pass through write_named_output.
 */
#include "core/diag_rings.h"
#include "core/event_ring_write.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/bus.h"
#include "core/code_tracking.h"
#include "core/cycles.h"
#include "core/env.h"
#include "core/execution_hooks.h"
#include "core/frame_count.h"
#include "core/guest_position.h"
#include "core/interrupt_state.h"
#include "core/service_overlays.h"
#include "platform/atomic_file.h"
#include "platform/output_names.h"
#include "platform/zero_pages.h"
#include "psx_memory_map.h"

int g_card_data_writes_armed = 0;
std::atomic<bool> g_debug_histories_on{true};
EventRingRecord g_event_ring[kEventRingEntries];
u64 g_event_ring_seq = 0;

namespace {

// The variable exists only for the call in its initialiser, which runs at start-up. The table it
// fills is defined further down but is zero before any such call runs, so the order does not
// matter.
[[maybe_unused]] const bool s_events_registered = debug_history_register(g_event_ring, sizeof g_event_ring);

GuestCycleSample s_gcp[kGuestCycleProfileEntries];
u64 s_gcp_total = 0;
u32 s_gcp_period = 0;
u32 s_gcp_capacity = kGuestCycleProfileEntries;  // a power of two, at most the array's length
u64 s_gcp_first = 0;                             // the first sample taken at this length

CardReadSummary s_summary[kCardReadSummaryEntries];
u32 s_summary_count = 0;
u64 s_summary_seq = 0;

CardDataWrite s_writes[kCardDataWriteEntries];
u32 s_writes_head = 0;
u64 s_writes_seq = 0;
u8 s_armed_value = 0, s_armed_idx = 0, s_armed_slot = 0;
u16 s_armed_state = 0;

void append_event_json(std::string* out, const EventRingRecord& e)
{
    // A record adds at most 319 characters to the text; the margin in event_ring_dump_json counts
    // on that.
    char line[320];
    std::snprintf(line, sizeof line,
                  "{\"seq\":%" PRIu64 ",\"cycle\":%" PRIu64 ",\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\","
                  "\"func\":\"0x%08X\",\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"detail\":%u,"
                  "\"aux\":\"0x%08X\"}",
                  e.seq, e.cycle, event_ring_kind_name(e.kind), event_ring_mode_name(e.mode), e.pc, e.func, e.ovl,
                  e.istat, e.imask, static_cast<unsigned>(e.detail), e.aux);
    *out += line;
}

std::string s_output_folder;

// Files the debug server names: a bare name in the output folder, never written through a link.
bool write_named_output(const char* name, const std::string& text)
{
    if (!platform_bare_file_name(name))
        return false;
    // Without an output folder the name is used as it is, relative to the working directory.
    const std::string path = s_output_folder.empty() ? std::string(name) : s_output_folder + "/" + name;
    if (!platform_output_target_allowed(path.c_str()))
        return false;
    return psx::atomic_write_file(path, text);
}

}  // namespace

namespace {

struct HistoryRing {
    void* ring;
    size_t bytes;
};
constexpr int kHistoryRings = 16;
HistoryRing s_history_rings[kHistoryRings];
int s_history_ring_count = 0;

}  // namespace

bool debug_history_register(void* ring, size_t bytes)
{
    if (s_history_ring_count >= kHistoryRings)
        return false;
    // Only the address and length are kept, so the ring must stay in place for as long as
    // debug_histories_set can be called.
    s_history_rings[s_history_ring_count++] = {ring, bytes};
    return true;
}

void debug_histories_set(bool on)
{
    g_debug_histories_on.store(on, std::memory_order_relaxed);
    // Switching off touches neither the rings nor their registration; what was recorded stays
    // readable.
    if (on)
        for (int i = 0; i < s_history_ring_count; i++)
            platform_populate_pages(s_history_rings[i].ring, s_history_rings[i].bytes);
}

void diag_rings_set_output_folder(const char* folder) { s_output_folder = folder ? folder : ""; }

void event_ring_write_asking_overlays(u16 kind, u8 detail, u32 aux)
{
    event_ring_write(kind, detail, aux, core_service_overlay_inprogress());
}

void event_ring_record_aux(u16 kind, u8 detail, u32 aux) { event_ring_record_in_place(kind, detail, aux); }

void event_ring_record(u16 kind, u8 detail) { event_ring_record_aux(kind, detail, 0); }

void event_ring_clear()
{
    // Sequence numbers start again at 0, so a record's number identifies it only between two
    // clears.
    g_event_ring_seq = 0;
    platform_zero_pages(g_event_ring, sizeof g_event_ring);
}

u64 event_ring_total() { return g_event_ring_seq; }

const char* event_ring_kind_name(u16 kind)
{
    static const char* const kNames[] = {"NONE",         "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE",
                                         "ISTAT_CHANGE", "DMA_KICK",    "DMA_DONE", "MODE",
                                         "DMA_SCHED",    "ENQ",         "DEQ"};
    // A kind past the table prints like kind 0, as "NONE".
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "NONE";
}

const char* event_ring_mode_name(u8 mode)
{
    switch (mode) {
    case 1:
        return "STATIC";
    case 2:
        return "NATIVE_OVERLAY";
    case 3:
        return "INTERP";
    default:
        return "UNKNOWN";
    }
}

int event_ring_dump_file(const char* name)
{
    const u64 total = g_event_ring_seq;
    const u64 n = total < kEventRingEntries ? total : kEventRingEntries;
    std::string text = "[";
    // Runs from the oldest record still in the ring to the newest. An empty ring still writes a
    // file, with an empty array, and returns 0, which is distinct from the -1 of a failed write.
    for (u64 s = total - n; s < total; s++) {
        if (s != total - n)
            text += ",\n";
        append_event_json(&text, g_event_ring[s & (kEventRingEntries - 1)]);
    }
    text += "]\n";
    if (!write_named_output(name ? name : "event_ring.json", text))
        return -1;
    return static_cast<int>(n);
}

int event_ring_dump_json(char* buffer, int size, int n)
{
    if (!buffer || size <= 0)
        return 0;
    const u64 total = g_event_ring_seq;
    // Zero or a negative `n` asks for 256 events: with 1000 written, those numbered 744 to 999.
    u64 want = n <= 0 ? 256 : static_cast<u64>(n);
    if (want > kEventRingEntries)
        want = kEventRingEntries;
    if (want > total)
        want = total;
    std::string text = "{\"total\":" + std::to_string(total) + ",\"events\":[";
    for (u64 s = total - want; s < total; s++) {
        // Stops while one more record and the closing brackets still fit. Events go oldest first,
        // so a short buffer loses the newest ones. The arithmetic is signed so that a size below
        // 600 gives a negative limit and no events, instead of wrapping to a huge one.
        if (static_cast<long long>(text.size()) >= static_cast<long long>(size) - 600)
            break;
        if (s != total - want)
            text += ',';
        append_event_json(&text, g_event_ring[s & (kEventRingEntries - 1)]);
    }
    text += "]}";
    // Reached only when the buffer cannot hold even the text around the events; the result is then
    // cut off and is not complete JSON. One byte is left for the terminator, which the returned
    // length does not count.
    if (static_cast<int>(text.size()) >= size)
        text.resize(static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    return static_cast<int>(text.size());
}

u32 guest_cycle_profile_install()
{
    const char* v = psx_env_value("PSX_GCP_PERIOD");
    // Base 0 lets the value be written in hexadecimal, so 0x1000 gives 4096, the same as when the
    // variable is unset or empty. Text that does not start with a number gives 0.
    s_gcp_period = v && v[0] ? static_cast<u32>(std::strtoul(v, nullptr, 0)) : 4096;
    // The history switch is read only here, so a later debug_histories_set changes the length at
    // the next install, not at once.
    const u32 capacity = debug_histories_on() ? kGuestCycleProfileEntries : kGuestCycleProfileWatchEntries;
    if (capacity != s_gcp_capacity) {
        // The samples kept so far sit at their slots for the old length; none of them is handed out again.
        __atomic_store_n(&s_gcp_capacity, capacity, __ATOMIC_RELAXED);
        __atomic_store_n(&s_gcp_first, s_gcp_total, __ATOMIC_RELAXED);
    }
    psx_cycle_sample_hook = gcp_record;
    psx_cycle_sample_period = s_gcp_period;
    return s_gcp_period;
}

u32 guest_cycle_profile_period() { return s_gcp_period; }
u64 guest_cycle_profile_total() { return s_gcp_total; }
u32 guest_cycle_profile_capacity() { return s_gcp_capacity; }
u64 guest_cycle_profile_oldest()
{
    const u64 total = __atomic_load_n(&s_gcp_total, __ATOMIC_ACQUIRE);
    const u32 capacity = __atomic_load_n(&s_gcp_capacity, __ATOMIC_RELAXED);
    const u64 first = __atomic_load_n(&s_gcp_first, __ATOMIC_RELAXED);
    // The oldest sample is bounded both by the ring's length and by the last change of that
    // length. With 5000 samples and a length of 4096 the window starts at 904; had the length
    // changed at sample 4900, the answer would be 4900. A result equal to the total means there is
    // nothing to read.
    const u64 window = total > capacity ? total - capacity : 0;
    return window > first ? window : first;
}

int guest_cycle_profile_peek_fn(u64 seq, u32* fn, int* in_exc)
{
    const u32 capacity = __atomic_load_n(&s_gcp_capacity, __ATOMIC_RELAXED);
    // `fn` and `in_exc` are written only when 1 is returned, and neither may be null.
    if (seq >= __atomic_load_n(&s_gcp_total, __ATOMIC_ACQUIRE) || seq < guest_cycle_profile_oldest())
        return 0;
    const GuestCycleSample& g = s_gcp[seq & (capacity - 1)];
    // The acquire loads pair with the release stores in gcp_record: a look that got the new `fn`
    // or `flags` also sees a total that had reached seq + capacity, so the test below catches it.
    // With a length of 4096, sample 4106 is written while the total is 4106, and a look at sample
    // 10 is dropped. In a full ring the oldest sample is therefore refused here, though
    // guest_cycle_profile_get returns it.
    const u32 f = __atomic_load_n(&g.fn, __ATOMIC_ACQUIRE);
    const u8 flags = __atomic_load_n(&g.flags, __ATOMIC_ACQUIRE);
    // The slot is written again for sample seq + capacity once the count reached it: a look that may have
    // met that write is dropped.
    if (seq + capacity <= __atomic_load_n(&s_gcp_total, __ATOMIC_ACQUIRE))
        return 0;
    *fn = f;
    *in_exc = flags & 1;
    return 1;
}

int guest_cycle_profile_get(u64 seq, GuestCycleSample* out)
{
    // Plain reads with no second look at the total, so this must not run while another thread is
    // in gcp_record.
    if (!out || seq >= s_gcp_total || seq < guest_cycle_profile_oldest())
        return 0;
    *out = s_gcp[seq & (s_gcp_capacity - 1)];
    return 1;
}

void gcp_record(u64 cycle, u32 weight)
{
    GuestCycleSample& g = s_gcp[s_gcp_total & (s_gcp_capacity - 1)];
    g.cycle = cycle;
    g.frame = static_cast<u32>(s_frame_count);
    g.block = 0;  // no code records a block entry in this system
    g.ra = debug_guest_ra();
    g.native = core_service_overlay_inprogress();
    g.disp = g_debug_current_func_addr;
    // The number of periods the clock reports with this call, so one sample can stand for several
    // of them.
    g.weight = weight;
    g.phase = static_cast<u8>(psx_exec_phase());
    // What other threads look at (guest_cycle_profile_peek_fn), stored so that they can tell a look that
    // met this write.
    __atomic_store_n(&g.fn, static_cast<u32>(g_psx_last_fn_entry), __ATOMIC_RELEASE);
    __atomic_store_n(&g.flags, static_cast<u8>(psx_get_in_exception() ? 1 : 0), __ATOMIC_RELEASE);
    // The total moves last, so that whoever sees it count this sample also finds its `fn` and
    // `flags` filled in. The plain read of the old value relies on there being a single writer.
    __atomic_store_n(&s_gcp_total, s_gcp_total + 1, __ATOMIC_RELEASE);
}

int guest_cycle_profile_write_csv(const char* name, u32 first_frame, u32 last_frame, u64* rows, u64* weight_sum)
{
    std::string text = "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n";
    u64 count = 0, sum = 0;
    for (u64 s = guest_cycle_profile_oldest(); s < s_gcp_total; s++) {
        const GuestCycleSample& g = s_gcp[s & (s_gcp_capacity - 1)];
        // Both ends of the frame range are included. When no sample falls in it, the file holds
        // just the header line.
        if (g.frame < first_frame || g.frame > last_frame)
            continue;
        char line[160];
        std::snprintf(line, sizeof line, "%" PRIu64 ",%" PRIu64 ",%u,%u,%u,%u,%08X,%08X,%08X,%08X,%08X\n", s, g.cycle,
                      g.frame, g.weight, static_cast<unsigned>(g.phase), static_cast<unsigned>(g.flags), g.block, g.fn,
                      g.ra, g.native, g.disp);
        text += line;
        count++;
        sum += g.weight;
    }
    if (!write_named_output(name, text))
        return 0;
    // The results are set only once the file is written. Three samples with weights 1, 2 and 1
    // give 3 rows and a sum of 4.
    if (rows)
        *rows = count;
    if (weight_sum)
        *weight_sum = sum;
    return 1;
}

void card_read_summary_record(u8 slot, u8 command, u16 sector, u8 checksum, u8 data_idx, const u8* data)
{
    // This table does not wrap: once full it keeps the earliest reads and ignores later ones until
    // card_read_summary_reset.
    if (s_summary_count >= kCardReadSummaryEntries)
        return;
    CardReadSummary& r = s_summary[s_summary_count];
    r = {};
    r.seq = s_summary_seq++;
    r.cycle = psx_get_cycle_count();
    r.func = g_debug_current_func_addr;
    r.pc = g_debug_last_store_pc;
    r.sector = sector;
    r.slot = slot;
    r.command = command;
    r.checksum = checksum;
    r.data_idx = data_idx;
    // The copy takes the full length of the record's array whatever `data_idx` says, so `data`
    // must point to at least that many bytes. A null `data` leaves the zeros set above.
    if (data)
        std::memcpy(r.data, data, sizeof r.data);
    s_summary_count++;
}

const CardReadSummary* card_read_summary_get(u32* count)
{
    if (count)
        *count = s_summary_count;
    // This is the live table, not a copy: a reset clears it under whoever still holds the pointer.
    return s_summary;
}

void card_read_summary_reset()
{
    std::memset(s_summary, 0, sizeof s_summary);
    s_summary_count = 0;
    s_summary_seq = 0;
}

void card_read_summary_set_dest(u32 dest)
{
    // The destination arrives separately and goes to the last record kept, so the call belongs
    // after card_read_summary_record; with no record it does nothing.
    if (s_summary_count > 0)
        s_summary[s_summary_count - 1].dest = dest;
}

void card_data_writes_arm(u8 byte, u16 state, u8 data_idx, u8 slot)
{
    s_armed_value = byte;
    s_armed_state = state;
    s_armed_idx = data_idx;
    s_armed_slot = slot;
    // Arms for a single store; arming again before a match replaces the byte waited for. Wherever
    // the flag changes in this file, psx_store_special_refresh is called after it.
    g_card_data_writes_armed = 1;
    psx_store_special_refresh();
}

int card_data_writes_check(u32 address, u32 value, u32 size)
{
    // Only the low byte is compared, and the address is not: with 0x41 armed, a store of
    // 0x12345641 matches and one of 0x4100 does not.
    if (!g_card_data_writes_armed || (value & 0xFF) != s_armed_value)
        return 0;
    s_writes[s_writes_head] = {
        s_writes_seq++, psx_get_cycle_count(), address,     g_debug_last_store_pc, g_debug_current_func_addr,
        value,          s_armed_state,         s_armed_idx, static_cast<u8>(size), s_armed_slot};
    s_writes_head = (s_writes_head + 1) & (kCardDataWriteEntries - 1);
    g_card_data_writes_armed = 0;
    psx_store_special_refresh();
    return 1;
}

u32 card_data_writes_get(const CardDataWrite** records, u64* total, u32* head)
{
    if (records)
        *records = s_writes;
    if (total)
        *total = s_writes_seq;
    if (head)
        *head = s_writes_head;
    // While the total is within the ring's length the records start at slot 0; beyond that the
    // oldest is at `head`, the slot written next, and the reader has to go round from there.
    return static_cast<u32>(s_writes_seq < kCardDataWriteEntries ? s_writes_seq : kCardDataWriteEntries);
}

void card_data_writes_reset()
{
    std::memset(s_writes, 0, sizeof s_writes);
    s_writes_head = 0;
    s_writes_seq = 0;
    // A reset also drops a byte that was armed and not yet seen.
    g_card_data_writes_armed = 0;
    psx_store_special_refresh();
}
