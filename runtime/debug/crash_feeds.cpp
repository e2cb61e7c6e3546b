#include "debug/crash_feeds.h"

#include <cstdio>
#include <cstring>

#include "core/report_text.h"
#include "debug/frame_recorder.h"
#include "psx_dispatch.h"

void debug_server_freeze_dump_frame_history_json(ReportText* out, u32 limit)
{
    if (!out)
        return;
    const u64 count = debug_frame_history_count();
    out->add("[");
    u64 first = count > limit ? count - limit : 0;
    if (count > kFrameHistory && first < count - kFrameHistory)
        first = count - kFrameHistory;
    bool written = false;
    for (u64 i = limit ? first : count; i < count; ++i) {
        const DebugFrameRecord* r = debug_frame_history_get(i);
        if (!r)
            continue;  // overwritten while the dump reads it, or never recorded
        out->add(written ? ",{\"frame\":" : "{\"frame\":");
        written = true;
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
