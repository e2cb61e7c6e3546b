// The guest's execution context and the dirty-RAM interpreter: the scheduler's ring of thread-context
// saves and restores, the trace families whose recorders are empty (they keep their request forms and
// answer empty results of the same shape), and the interpreter's counters, entry-PC table, bitmaps,
// unsupported-instruction record and one-record logs, two of which can be written to a file in the debug
// folder.
#include <cstdio>
#include <initializer_list>
#include <string>

#include "debug/debug_output.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "execution/dirty_ram.h"
#include "execution/interpreter.h"
#include "execution/scheduler.h"
#include "platform/atomic_file.h"

namespace {

using ull = unsigned long long;

constexpr u32 kCtxRing = 256;

void handle_thread_ctx_ring(int id, const char* request)
{
    const long count_arg = json_get_int(request, "count", 64);
    const u64 count = count_arg <= 0                            ? 0
                      : count_arg > static_cast<long>(kCtxRing) ? kCtxRing
                                                                : static_cast<u64>(count_arg);
    const u64 total = g_thread_ctx_ring_seq;
    const u64 available = total < kCtxRing ? total : kCtxRing;
    const u64 n = count < available ? count : available;
    std::string reply;
    if (!reply_reserve(&reply, n * 240 + 256)) {
        send_error(id, "oom");
        return;
    }
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, ull{total},
                  ull{available});
    for (u64 seq = total - n; seq < total; ++seq) {
        const PsxThreadCtxRecord& r = g_thread_ctx_ring[seq & (kCtxRing - 1)];
        reply_appendf(&reply,
                      "%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\","
                      "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
                      seq + n == total ? "" : ",", r.seq, r.frame, r.kind == 0 ? "save" : "restore", r.tcb, r.resume_pc,
                      r.sp, r.ra, r.sr, r.epc);
    }
    reply += "]}\n";
    debug_server_send_line(reply.c_str());
}

// The traces below have no recorder: each reads its arguments, as tools send them, and lists nothing.
void read_ints(const char* request, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        json_get_int(request, key, 0);
}

void handle_restore_trace(int id, const char* request)
{
    read_ints(request, {"count"});
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[]}", id, 0ull, 0ull);
}

void handle_restore_trace_window(int id, const char* request)
{
    const long byte_seq = json_get_int(request, "byte_seq", -1);
    read_ints(request, {"before", "after"});
    if (byte_seq < 0) {
        send_error(id, "missing byte_seq");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[],"
                          "\"emitted\":%d}",
                          id, 0ull, 0ull, static_cast<int>(byte_seq), 0);
}

void handle_thread_trace(int id, const char* request)
{
    read_ints(request,
              {"count", "newest", "seq_lo", "frame_lo", "frame_hi", "kind", "current_tcb", "target_tcb", "tcb"});
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[],\"emitted\":%d,"
                          "\"oldest_seq\":%llu}",
                          id, 0ull, 0ull, 0, 0ull);
}

void handle_sreg_trace_dump(int id, const char* request)
{
    read_ints(request, {"count", "newest", "seq_lo", "tcb", "func_lo", "func_hi", "frame_lo", "frame_hi"});
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,\"entries\":[],"
                          "\"emitted\":%d}",
                          id, 0ull, 0ull, 0ull, 0);
}

void handle_sreg_trace_find(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
}

void handle_sreg_trace_stats(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"capacity\":%u}", id, 0ull, 0ull,
                          262144u);
}

void handle_probe_trace(int id, const char* request)
{
    read_ints(request, {"count"});
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, 0ull, 0ull);
    debug_server_send_fmt("]}\n");
}

// The clear commands of the traces without a recorder: nothing to clear.
void handle_restore_trace_clear(int id, const char*) { send_ok(id); }
void handle_thread_trace_clear(int id, const char*) { send_ok(id); }
void handle_sreg_trace_clear(int id, const char*) { send_ok(id); }
void handle_probe_clear(int id, const char*) { send_ok(id); }

// An address argument masked to its physical address; `fallback` when absent.
u32 physical_bound(const char* request, const char* key, u32 fallback)
{
    u32 value = 0;
    return json_get_addr(request, key, &value) ? value & 0x1FFFFFFFu : fallback;
}

// Text limits of the statistics reply (of 65,536 bytes): table rows, then bitmap words.
constexpr size_t kPcRowRoom = 63487, kWordRoom = 65471;

void append_bitmap(std::string* reply, u32 words, u32 (*word)(u32))
{
    for (u32 i = 0; i < words && (i == 0 || reply->size() <= kWordRoom); ++i)
        reply_appendf(reply, "%s\"0x%08X\"", i ? "," : "", word(i));
}

void handle_dirty_ram_stats(int id, const char* request)
{
    const u32 lo = physical_bound(request, "lo", 0);
    const u32 hi = physical_bound(request, "hi", 0xFFFFFFFFu);
    const long skip_arg = json_get_int(request, "skip", 0);
    const long skip = skip_arg < 0 ? 0 : skip_arg;
    std::string reply;
    if (!reply_reserve(&reply, 65536)) {
        send_error(id, "oom");
        return;
    }
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,\"guard_yields\":%llu,"
                  "\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
                  id, ull{g_dirty_ram_blocks_run}, ull{g_dirty_ram_insns_run}, ull{g_dirty_ram_aborts},
                  ull{g_dirty_ram_guard_yields}, ull{g_dirty_ram_native_handoffs}, dirty_ram_get_bitmap_word(0));
    long matching = 0;
    int emitted = 0;
    for (u32 slot = 0; slot < DIRTY_RAM_PC_TABLE_SIZE; ++slot) {
        const DirtyRamPcEntry& e = g_dirty_ram_pc_table[slot];
        const u32 pc = e.pc & 0x1FFFFFFFu;
        if (e.pc == 0 || e.dispatches == 0 || pc < lo || pc >= hi)
            continue;
        if (matching++ < skip || reply.size() > kPcRowRoom)
            continue;
        reply_appendf(&reply,
                      "%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu,\"occ_crc\":\"0x%08X\","
                      "\"occ_ok\":%u,\"ext_ra\":\"0x%08X\"}",
                      emitted ? "," : "", e.pc, ull{e.dispatches}, ull{e.instructions}, ull{e.block_entries},
                      e.resident_crc, e.resident_flag, e.entry_ra);
        ++emitted;
    }
    const u32 words = dirty_ram_get_bitmap_word_count();
    reply_appendf(&reply,
                  "],\"per_pc_matching\":%d,\"per_pc_skipped\":%d,\"per_pc_emitted\":%d,\"dirty_bitmap_words\":[",
                  static_cast<int>(matching), static_cast<int>(matching < skip ? matching : skip), emitted);
    append_bitmap(&reply, words, dirty_ram_get_bitmap_word);
    u64 mismatches = 0;
    TextExactMismatch last{};
    dirty_ram_text_exact_mismatch_stats(&mismatches, &last);
    reply_appendf(&reply,
                  "],\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,\"text_exact_mismatches\":%llu,"
                  "\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,"
                  "\"text_exact_last_mismatch\":\"0x%08X\",\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u,"
                  "\"text_modified_bitmap_words\":[",
                  ull{dirty_ram_text_native_blocked()}, dirty_ram_text_diverged_pages(), ull{mismatches}, last.range_lo,
                  last.range_len, last.mismatch_addr, last.live, last.ref);
    append_bitmap(&reply, words, dirty_ram_text_modified_bitmap_word);
    reply += "],\"text_diverged_bitmap_words\":[";
    append_bitmap(&reply, words, dirty_ram_text_diverged_bitmap_word);
    reply += "]}\n";
    debug_server_send_fmt("%s", reply.c_str());
}

void handle_dirty_ram_unsupported(int id, const char*)
{
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\",\"entry_ra\":\"0x%08X\","
        "\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,\"last_pc\":\"0x%08X\",\"last_insn\":\"0x%08X\","
        "\"reason\":\"%s\"}\n",
        id, ull{g_dirty_ram_aborts}, ull{g_dirty_ram_unsupported_midblock}, g_dirty_ram_last_unsupported_entry,
        g_dirty_ram_last_unsupported_entry_ra, g_dirty_ram_last_unsupported_entry_sp,
        g_dirty_ram_last_unsupported_insns, g_dirty_ram_last_unsupported_pc, g_dirty_ram_last_unsupported_insn,
        g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "");
}

void append_block_record(std::string* out, const char* prefix, const DirtyRamBlockLogRecord& r, bool sp_last)
{
    if (sp_last)
        reply_appendf(out,
                      "%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                      "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\","
                      "\"sp\":\"0x%08X\",\"frame\":%u}",
                      prefix, ull{r.seq}, r.target, r.ra, r.a0, r.a1, r.a2, r.a3, r.t0, r.t1, r.t2, r.sp, r.frame);
    else
        reply_appendf(out,
                      "%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                      "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\","
                      "\"t2\":\"0x%08X\",\"frame\":%u}",
                      prefix, ull{r.seq}, r.target, r.ra, r.a0, r.a1, r.a2, r.a3, r.sp, r.t0, r.t1, r.t2, r.frame);
}

// The instruction log holds a marker, which carries its sequence and frame but no registers: those
// fields print 0.
void append_insn_record(std::string* out, const char* prefix, const DirtyRamInsnLogMarker& r, bool full)
{
    reply_appendf(out,
                  "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\",\"target\":\"0x%08X\","
                  "\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\","
                  "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                  "\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",",
                  prefix, ull{r.seq}, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u);
    if (full)
        reply_appendf(out,
                      "\"at\":\"0x%08X\",\"k0\":\"0x%08X\",\"k1\":\"0x%08X\",\"current_tcb\":\"0x%08X\","
                      "\"task_ptr\":\"0x%08X\",\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\",",
                      0u, 0u, 0u, 0u, 0u, 0u, 0u);
    reply_appendf(out, "\"frame\":%u,\"transferred\":%u}", r.frame, 0u);
}

void handle_dirty_block_log(int id, const char* request)
{
    u32 target_lo = 0, target_hi = 0xFFFFFFFFu;
    json_get_addr(request, "target_lo", &target_lo);
    json_get_addr(request, "target_hi", &target_hi);
    read_ints(request, {"count"});
    const u64 total = g_dirty_ram_block_log_seq;
    std::string reply;
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"target_lo\":\"0x%08X\","
                  "\"target_hi\":\"0x%08X\",\"entries\":[",
                  id, ull{total}, total ? 1ull : 0ull, target_lo, target_hi);
    const DirtyRamBlockLogRecord& r = g_dirty_ram_block_log;
    const bool listed = total > 0 && r.target >= target_lo && r.target < target_hi;
    if (listed)
        append_block_record(&reply, "", r, false);
    reply_appendf(&reply, "],\"emitted\":%d}\n", listed ? 1 : 0);
    debug_server_send_line(reply.c_str());
}

void handle_dirty_flow_log(int id, const char* request)
{
    u32 target_lo = 0, target_hi = 0xFFFFFFFFu;
    json_get_addr(request, "target_lo", &target_lo);
    json_get_addr(request, "target_hi", &target_hi);
    read_ints(request, {"count"});
    const u64 total = g_dirty_ram_flow_log_seq;
    std::string reply;
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"target_lo\":\"0x%08X\","
                  "\"target_hi\":\"0x%08X\",\"entries\":[",
                  id, ull{total}, total ? 1ull : 0ull, target_lo, target_hi);
    const DirtyRamFlowLogRecord& r = g_dirty_ram_flow_log;
    const bool listed = total > 0 && r.target >= target_lo && r.target < target_hi;
    if (listed)
        reply_appendf(&reply,
                      "{\"seq\":%llu,\"pc\":\"0x%08X\",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                      "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
                      ull{r.seq}, r.pc, r.target, r.ra, r.a0, r.a1, r.a2, r.a3, r.sp, r.frame);
    reply_appendf(&reply, "],\"emitted\":%d}\n", listed ? 1 : 0);
    debug_server_send_line(reply.c_str());
}

void handle_dirty_insn_log(int id, const char* request)
{
    u32 pc_lo = 0, pc_hi = 0xFFFFFFFFu;
    json_get_addr(request, "pc_lo", &pc_lo);
    json_get_addr(request, "pc_hi", &pc_hi);
    const bool changed_only = json_get_int(request, "changed_only", 0) != 0;
    read_ints(request, {"count"});
    const u64 total = g_dirty_ram_insn_log_seq;
    std::string reply;
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\","
                  "\"changed_only\":%d,\"entries\":[",
                  id, ull{total}, total ? 1ull : 0ull, pc_lo, pc_hi, changed_only ? 1 : 0);
    // A marker's PC is 0 and its s0 does not change.
    const bool listed = total > 0 && pc_lo == 0 && pc_hi > 0 && !changed_only;
    if (listed)
        append_insn_record(&reply, "", g_dirty_ram_insn_log, true);
    reply_appendf(&reply, "],\"emitted\":%d}\n", listed ? 1 : 0);
    debug_server_send_line(reply.c_str());
}

// A log written to a bare name in the debug folder ("path", default `fallback`), whole or not at all.
// The folder keeps a client's name from reaching anywhere else: no separator, "..", or symbolic link.
void dump_log_file(int id, const char* request, const char* fallback, const std::string& records, int count)
{
    char name[512];
    if (!json_get_str(request, "path", name, sizeof name))
        std::snprintf(name, sizeof name, "%s", fallback);
    std::string path, error;
    if (!debug_output_path(name, &path, &error)) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}\n", id, "bad path");
        return;
    }
    if (!psx::atomic_write_file(path, "[" + records + "]\n")) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"open failed\"}\n", id);
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id,
                          reply_escape_cut(name, 1023, false).c_str(), count);
}

void handle_dirty_insn_dump_file(int id, const char* request)
{
    std::string records;
    const int count = g_dirty_ram_insn_log_seq > 0 ? 1 : 0;
    if (count)
        append_insn_record(&records, "", g_dirty_ram_insn_log, false);
    dump_log_file(id, request, "dirty_insn_log.json", records, count);
}

void handle_dirty_block_dump_file(int id, const char* request)
{
    std::string records;
    const int count = g_dirty_ram_block_log_seq > 0 ? 1 : 0;
    if (count)
        append_block_record(&records, "", g_dirty_ram_block_log, true);
    dump_log_file(id, request, "dirty_block_log.json", records, count);
}

const DebugCommand s_guest_commands[] = {
    {"thread_ctx_ring", handle_thread_ctx_ring},
    {"restore_trace", handle_restore_trace},
    {"restore_trace_window", handle_restore_trace_window},
    {"restore_trace_clear", handle_restore_trace_clear},
    {"thread_trace", handle_thread_trace},
    {"thread_trace_clear", handle_thread_trace_clear},
    {"sreg_trace_dump", handle_sreg_trace_dump},
    {"sreg_trace_find", handle_sreg_trace_find},
    {"sreg_trace_stats", handle_sreg_trace_stats},
    {"sreg_trace_clear", handle_sreg_trace_clear},
    {"probe_trace", handle_probe_trace},
    {"probe_clear", handle_probe_clear},
    {"dirty_ram_stats", handle_dirty_ram_stats},
    {"dirty_ram_unsupported", handle_dirty_ram_unsupported},
    {"dirty_block_log", handle_dirty_block_log},
    {"dirty_flow_log", handle_dirty_flow_log},
    {"dirty_insn_log", handle_dirty_insn_log},
    {"dirty_insn_dump_file", handle_dirty_insn_dump_file},
    {"dirty_block_dump_file", handle_dirty_block_dump_file},
    {nullptr, nullptr},
};

}  // namespace

const DebugCommand* cmd_guest_commands() { return s_guest_commands; }
