// The movie path and the disc timing: the MDEC decoder's registers and counters and its event trace,
// the FMV-skip settings beside the counters that show whether a movie plays, the CD-ROM sector timing,
// and the frame at which captures freeze.
#include <cstdlib>
#include <string>

#include "cdrom/cdrom.h"
#include "core/frame_count.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "devices/interrupts.h"
#include "devices/mdec.h"
#include "devices/pads.h"
#include "devices/sio.h"
#include "execution/interrupt_diag.h"
#include "frontend/present/mod_presentation.h"

namespace {

using ull = unsigned long long;

// The frame at which captures freeze, 0 for never; only capture_freeze sets it.
u32 s_capture_freeze_frame = 0;

// Sends one snapshot of the decoder. The structure is zeroed first, so a field that the getter
// does not fill reads as 0 instead of stack garbage.
void handle_mdec_state(int id, const char*)
{
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    // Keys and arguments are tied together by position alone, so a new field has to go into the
    // same place in both lists.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,\"output_size\":%u,"
        "\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,\"busy\":%u,\"input_full\":%u,"
        "\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\",\"decode_macroblocks\":%u,"
        "\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,\"decode_input_end\":%u,"
        "\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,\"trace_total\":%llu}",
        id, s.command, s.expected_halfwords, s.input_count, s.output_size, s.output_pos, s.depth, s.output_signed,
        s.output_bit15, s.busy, s.input_full, s.dma_in, s.dma_out, s.last_status, s.decode_macroblocks, s.decode_blocks,
        s.decode_stop_reason, s.decode_input_pos, s.decode_input_end, s.dma_in_words, s.dma_out_words,
        s.dma_read_underflows, static_cast<ull>(mdec_debug_get_event_total()));
}

// The decoder keeps no events, so the window is reported as asked and the list stays empty.
void handle_mdec_trace(int id, const char* request)
{
    const u64 total = mdec_debug_get_event_total();
    // The default window is the last 256 events: a total of 1000 gives 744 to 1000, and a total of
    // 100 gives 0 to 100, since the test keeps the subtraction from wrapping below zero.
    u64 seq_lo = total < 256 ? 0 : total - 256, seq_hi = total;
    char text[32];
    // Sequence numbers are read as text so that the full 64-bit range gets through; base 0 accepts
    // both decimal and 0x forms.
    if (json_get_str(request, "seq_lo", text, sizeof text))
        seq_lo = std::strtoull(text, nullptr, 0);
    if (json_get_str(request, "seq_hi", text, sizeof text))
        seq_hi = std::strtoull(text, nullptr, 0);
    if (seq_hi > total)
        seq_hi = total;
    json_get_int(request, "count", 256);
    // Models a history of 4096 events: with a total of 5000 the oldest is 904, and a seq_lo of 0
    // is raised to that.
    const u64 oldest = total < 4096 ? 0 : total - 4096;
    if (seq_lo < oldest)
        seq_lo = oldest;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
                          "\"entries\":[],\"emitted\":0}",
                          id, static_cast<ull>(total), static_cast<ull>(oldest), static_cast<ull>(seq_lo),
                          static_cast<ull>(seq_hi));
}

void handle_mdec_trace_clear(int id, const char*)
{
    mdec_debug_clear();
    send_ok(id);
}

// Puts the skip settings next to live counters from the decoder, the disc and the pad, so polling
// it twice shows whether a movie is moving: the counters change between the replies.
void handle_fmv_state(int id, const char*)
{
    i32 auto_skip = 0, total_table = 0, movie_id = 0, no_xa_hold = 0;
    const char* path = nullptr;
    // The settings come back through pointers. The path starts as null and may stay so, which is
    // why it is tested before use.
    debug_get_fmv_config(&auto_skip, &total_table, &movie_id, &no_xa_hold, &path);
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    // The path is free text, and a backslash or quote in it would break the JSON, so it is escaped
    // and cut to 1023. The temporary string behind c_str() lives until the call has returned.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%d,\"fmv_skip_no_xa_hold\":%d,"
        "\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_count\":%u,"
        "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,\"xa_stream_active\":%d,\"cd_dataready_fires\":%llu,"
        "\"cd_irq_delivered\":%llu,\"pad1\":\"0x%04X\"}",
        id, reply_escape_cut(path ? path : "(null)", 1023, false).c_str(), auto_skip, no_xa_hold,
        static_cast<u32>(total_table), static_cast<u32>(movie_id), mdec_get_decode_count(), s.decode_macroblocks,
        s.dma_out_words, cdrom_xa_stream_active(), static_cast<ull>(cdrom_get_dataready_fires()),
        static_cast<ull>(g_cdrom_deliver_count), static_cast<u32>(sio_get_pad_buttons()));
}

// The reply goes out in several sends: the opening, one per record, then the closing. Once the
// opening has gone, no path may return early, or the array would stay unclosed.
void handle_cdrom_timing_dump(int id, const char* request)
{
    const long tail = reply_clamp(json_get_int(request, "tail", 1024), 1, 4096);
    const long lba_lo = json_get_int(request, "lba_lo", -1);
    const long lba_hi = json_get_int(request, "lba_hi", -1);
    const u64 total = cdrom_timing_total();
    // Taking the smaller of the two keeps total - n from wrapping. With tail 1024, a total of 5000
    // starts at sequence 3976 and a total of 100 starts at 0.
    const u64 n = static_cast<u64>(tail) < total ? static_cast<u64>(tail) : total;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<ull>(total));
    bool first = true;
    for (u64 seq = total - n; seq < total; ++seq) {
        CdTimingRecord r{};
        // Records that cannot be fetched are left out. The sector bounds are inclusive and narrow
        // the chosen tail, so finding an older sector takes a larger tail, up to 4096.
        if (!cdrom_timing_record(seq, &r) || (lba_lo >= 0 && r.lba < lba_lo) || (lba_hi >= 0 && r.lba > lba_hi))
            continue;
        // The last six values are bits 0 to 5 of flags, lowest first: flags of 0x13 send data, dma
        // and irq_armed as 1 and the others as 0.
        debug_server_send_fmt("%s{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,"
                              "\"intc\":%llu,\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,\"irq_armed\":%u,"
                              "\"intc_seen\":%u}",
                              first ? "" : ",", static_cast<ull>(r.sequence), r.lba, r.frame,
                              static_cast<ull>(r.scheduled_cycle), static_cast<ull>(r.actual_cycle),
                              static_cast<ull>(r.irq_raised_cycle), static_cast<ull>(r.exposed_cycle), r.flags & 1u,
                              (r.flags >> 1) & 1u, (r.flags >> 2) & 1u, (r.flags >> 3) & 1u, (r.flags >> 4) & 1u,
                              (r.flags >> 5) & 1u);
        first = false;
    }
    debug_server_send_line("]}\n");
}

// Without a frame, or with a negative one, the setting stays and is just reported; an explicit 0
// cancels the freeze.
void handle_capture_freeze(int id, const char* request)
{
    const long frame = json_get_int(request, "frame", -1);
    if (frame >= 0)
        s_capture_freeze_frame = static_cast<u32>(frame);
    const u32 now = static_cast<u32>(s_frame_count);
    // Subtracting one folds the "never" case into a single unsigned comparison. A setting of 0
    // wraps to 0xFFFFFFFF, which is below no 32-bit frame number, so it is not frozen. A setting
    // of 100 compares 99 < now and is frozen from frame 100 on.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id,
                          s_capture_freeze_frame, now, s_capture_freeze_frame - 1u < now ? 1 : 0);
}

const DebugCommand s_mdec_commands[] = {
    {"mdec_state", handle_mdec_state},
    {"mdec_trace", handle_mdec_trace},
    {"mdec_trace_clear", handle_mdec_trace_clear},
    {"fmv_state", handle_fmv_state},
    {"cdrom_timing_dump", handle_cdrom_timing_dump},
    {"capture_freeze", handle_capture_freeze},
    {nullptr, nullptr},
};

}  // namespace

// Returns a pointer to static storage, valid for the whole run, which the caller must not free.
const DebugCommand* cmd_mdec_commands() { return s_mdec_commands; }
