#include "debug/crash_feeds.h"

#include <cstdio>
#include <cstring>

#include "core/frame_count.h"
#include "core/guest_position.h"
#include "debug/frame_recorder.h"
#include "execution/interrupt_check.h"
#include "execution/report_text.h"
#include "psx_dispatch.h"

namespace {

// What the rest of a freeze dump needs behind the history: the other sections, the stack captures and
// the registers (a quarter of a smaller text). The history takes what is left, newest frames first, so
// the dump is always whole.
constexpr size_t kDumpTailReserve = 128 * 1024;

void frame_entry_json(ReportText* out, const DebugFrameRecord* r)
{
    out->add("{\"frame\":");
    out->add_u64(r->frame);
    out->add(",\"verify\":");
    out->add_i64(r->verify_pass);
    out->add(",\"sr\":");
    out->add_hex8(r->status);
    out->add(",\"cause\":");
    out->add_hex8(r->cause);
    out->add(",\"epc\":");
    out->add_hex8(r->epc);
    out->add(",\"i_stat\":");
    out->add_hex8(r->i_stat);
    out->add(",\"i_mask\":");
    out->add_hex8(r->i_mask);
    out->add(",\"pad\":");
    out->add_hex4(r->pad_buttons);
    out->add(",\"sio_stat\":");
    out->add_hex4(r->sio_stat);
    out->add(",\"sio_ctrl\":");
    out->add_hex4(r->sio_ctrl);
    out->add(",\"dispatch_count\":");
    out->add_u64(r->dispatch_count);
    out->add(",\"total_dispatches\":");
    out->add_u64(r->total_dispatches);
    out->add(",\"disp\":{\"x\":");
    out->add_u64(r->disp_x);
    out->add(",\"y\":");
    out->add_u64(r->disp_y);
    out->add(",\"w\":");
    out->add_u64(r->disp_w);
    out->add(",\"h\":");
    out->add_u64(r->disp_h);
    out->add(",\"off\":");
    out->add_u64(r->display_off);
    out->add("},\"last_func\":");
    out->add_escaped(r->last_function, sizeof r->last_function, 0x20, false);
    out->add("}");
}

// The bytes one entry takes, written into a scratch text on the stack (the fatal dump may not allocate).
size_t frame_entry_size(const DebugFrameRecord* r)
{
    char scratch[1024];
    ReportText t{scratch, sizeof scratch, 0};
    frame_entry_json(&t, r);
    return t.len;
}

}  // namespace

void debug_server_freeze_dump_frame_history_json(ReportText* out, u32 limit)
{
    if (!out)
        return;
    const u64 count = debug_frame_history_count();
    out->add("[");
    u64 first = count > limit ? count - limit : 0;
    if (count > kFrameHistory && first < count - kFrameHistory)
        first = count - kFrameHistory;
    if (!limit)
        first = count;
    // The newest entries that fit in the room the dump leaves for them.
    const size_t reserve = out->cap / 4 < kDumpTailReserve ? out->cap / 4 : kDumpTailReserve;
    const size_t room = out->cap > out->len + reserve ? out->cap - out->len - reserve : 0;
    size_t used = 0;
    u64 fitting = count;
    // Records are copied out whole: the dump may run on the watchdog's thread while frames are recorded.
    DebugFrameRecord copy;
    while (fitting > first) {
        const size_t need = debug_frame_history_copy(fitting - 1, &copy) ? frame_entry_size(&copy) + 1 : 0;
        if (used + need > room)
            break;
        used += need;
        --fitting;
    }
    bool written = false;
    for (u64 i = fitting; i < count; ++i) {
        if (!debug_frame_history_copy(i, &copy))
            continue;  // overwritten while the dump reads it, or never recorded
        if (written)
            out->add(",");
        written = true;
        frame_entry_json(out, &copy);
    }
    out->add("]");
}

namespace {

void empty_section(ReportText* out)
{
    if (out)
        out->add("[]");
}

}  // namespace

void debug_server_freeze_dump_wtrace_all_json(ReportText* out, u32) { empty_section(out); }
void debug_server_freeze_dump_wtrace_json(ReportText* out, u32) { empty_section(out); }
void debug_server_freeze_dump_sio_pc_json(ReportText* out, u32) { empty_section(out); }
void debug_server_freeze_dump_thread_trace_json(ReportText* out, u32) { empty_section(out); }
void debug_server_freeze_dump_restore_trace_json(ReportText* out, u32) { empty_section(out); }
void debug_server_freeze_dump_fn_entry_json(ReportText* out, u32) { empty_section(out); }
void debug_server_freeze_dump_dirty_block_json(ReportText* out, u32) { empty_section(out); }

void debug_server_freeze_dump_section(ReportText* out, const char* section, u32 limit)
{
    static const struct {
        const char* key;
        void (*write)(ReportText*, u32);
    } kWriters[] = {
        {"wtrace_all", debug_server_freeze_dump_wtrace_all_json},
        {"wtrace", debug_server_freeze_dump_wtrace_json},
        {"frame_history", debug_server_freeze_dump_frame_history_json},
        {"sio_pc_trace", debug_server_freeze_dump_sio_pc_json},
        {"thread_trace", debug_server_freeze_dump_thread_trace_json},
        {"restore_trace", debug_server_freeze_dump_restore_trace_json},
        {"fn_entry", debug_server_freeze_dump_fn_entry_json},
        {"dirty_block", debug_server_freeze_dump_dirty_block_json},
    };
    for (const auto& w : kWriters)
        if (section && std::strcmp(section, w.key) == 0) {
            w.write(out, limit);
            return;
        }
    empty_section(out);
}

int ce_profile_json(char* buf, int size)
{
    if (!buf || size <= 0)
        return 0;
    const int n = std::snprintf(buf, static_cast<size_t>(size),
                                "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,"
                                "\"kb\":%u,\"base\":\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[",
                                0xFFFFFFFFu, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
    if (n < 0 || n >= size) {
        buf[0] = '\0';  // a cut profile is no JSON: nothing rather than half of it
        return 0;
    }
    const int m = std::snprintf(buf + n, static_cast<size_t>(size - n), "]}");
    if (m < 0 || m >= size - n) {
        buf[0] = '\0';
        return 0;
    }
    return n + m;
}

void debug_server_log_call_entry_fn(u32 address) { g_psx_last_fn_entry = address; }

namespace {

constexpr u32 kBiosCallRing = 65536;
constexpr u32 kBiosCallUnique = 2048;

struct BiosCallSlot {
    u32 table, index;
    u64 count;  // 0: free
};

BiosCallRecord s_bioscall_ring[kBiosCallRing];
u64 s_bioscall_seq = 0;
BiosCallSlot s_bioscall_unique[kBiosCallUnique];
u32 s_bioscall_unique_count = 0;

u32 bioscall_home(u32 table, u32 index) { return ((table >> 2) ^ (index * 433u)) & (kBiosCallUnique - 1); }

}  // namespace

void psx_bioscall_record(u32 table, u32 index, u32 function, u32 a0, u32 a1, u32 a2, u32 a3, u32 ra)
{
    const u64 seq = s_bioscall_seq++;
    s_bioscall_ring[seq % kBiosCallRing] = BiosCallRecord{seq,
                                                          table,
                                                          index,
                                                          function,
                                                          a0,
                                                          a1,
                                                          a2,
                                                          a3,
                                                          ra,
                                                          g_debug_current_func_addr,
                                                          static_cast<u32>(s_frame_count),
                                                          psx_get_in_exception()};
    const u32 home = bioscall_home(table, index);
    for (u32 i = 0; i < kBiosCallUnique; ++i) {
        BiosCallSlot& s = s_bioscall_unique[(home + i) & (kBiosCallUnique - 1)];
        if (s.count == 0) {
            s = BiosCallSlot{table, index, 1};
            ++s_bioscall_unique_count;
            return;
        }
        if (s.table == table && s.index == index) {
            ++s.count;
            return;
        }
    }
}

u64 psx_bioscall_seq() { return s_bioscall_seq; }

bool psx_bioscall_get(u64 seq, BiosCallRecord* out)
{
    if (!out || seq >= s_bioscall_seq || s_bioscall_seq - seq > kBiosCallRing)
        return false;
    *out = s_bioscall_ring[seq % kBiosCallRing];
    return out->seq == seq;
}

u32 psx_bioscall_unique_count() { return s_bioscall_unique_count; }

u64 psx_bioscall_count(u32 table, u32 index)
{
    const u32 home = bioscall_home(table, index);
    for (u32 i = 0; i < kBiosCallUnique; ++i) {
        const BiosCallSlot& s = s_bioscall_unique[(home + i) & (kBiosCallUnique - 1)];
        if (s.count == 0)
            return 0;
        if (s.table == table && s.index == index)
            return s.count;
    }
    return 0;
}

bool psx_bioscall_unique_slot(u32 slot, u32* table, u32* index, u64* count)
{
    if (slot >= kBiosCallUnique || s_bioscall_unique[slot].count == 0)
        return false;
    *table = s_bioscall_unique[slot].table;
    *index = s_bioscall_unique[slot].index;
    *count = s_bioscall_unique[slot].count;
    return true;
}
