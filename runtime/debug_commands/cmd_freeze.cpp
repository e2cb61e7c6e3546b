// The hunt for faults in code that runs out of RAM: the instruction freeze at the n-th hand-off of one
// address, its snapshot on a target, the s3 smear and return-address load watches, the call/return watch
// over a window of call sites, the dirty-instruction gate and the interrupt and DMA event ring.
#include <cstring>
#include <string>

#include "core/diag_rings.h"
#include "debug/debug_output.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "execution/dirty_ram.h"
#include "execution/insn_watch.h"
#include "execution/mixed_calls.h"

namespace {

using ull = unsigned long long;

// Indexed by register number and used as JSON keys, so the order must stay: 29 is sp and 31 is ra.
const char* const kRegisterNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                        "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                        "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// The 32 register members of a snapshot, then the close of the regs object and the reply.
void append_registers(std::string* reply, const u32 (&gpr)[32])
{
    // The caller must have left the regs object open as the last member, since the two braces
    // added after the loop close it and the reply.
    for (int i = 0; i < 32; ++i)
        reply_appendf(reply, "%s\"%s\":\"0x%08X\"", i ? "," : "", kRegisterNames[i], gpr[i]);
    *reply += "}}\n";
}

void handle_dirty_insn_gate(int id, const char* request)
{
    // The bounds go straight into the live gate, with no check that lo lies below hi; the reply
    // prints the gate as it then stands.
    json_get_addr(request, "lo", &g_insn_gate_lo);
    json_get_addr(request, "hi", &g_insn_gate_hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}\n", id, g_insn_gate_lo,
                          g_insn_gate_hi);
}

void handle_insn_freeze(int id, const char* request)
{
    u32 address = 0;
    // The mask drops the top three bits, so 0x80010000 and 0xA0010000 both become 0x00010000 and
    // the segment named in the request does not matter.
    if (json_get_addr(request, "addr", &address))
        g_insn_freeze_addr = address & 0x1FFFFFFFu;
    // Falls back to 1 whenever nth is missing, so a request with only addr does not keep an
    // earlier nth.
    g_insn_freeze_nth = static_cast<u32>(json_get_int(request, "nth", 1));
    // The hand-off count restarts and the log is released even if no address was given, so
    // repeating the command arms the same freeze afresh.
    g_insn_freeze_count = 0;
    g_insn_log_frozen = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}\n", id, g_insn_freeze_addr,
                          g_insn_freeze_nth);
}

void handle_insn_freeze_status(int id, const char*)
{
    // Changes nothing, so it can be polled while waiting for the freeze.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,\"frozen\":%d,"
                          "\"insn_log_seq\":%llu}\n",
                          id, g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count,
                          static_cast<int>(g_insn_log_frozen), static_cast<ull>(g_dirty_ram_insn_log_seq));
}

void handle_insn_freeze_target(int id, const char* request)
{
    // Unlike the address of insn_freeze, the target is kept with its segment bits.
    json_get_addr(request, "target", &g_insn_freeze_on_target);
    // This flag is shared with insn_freeze: setting a target also releases a log frozen by the
    // n-th hand-off.
    g_insn_log_frozen = 0;
    // Marks the old snapshot as void, so registers caught for an earlier target are not taken for
    // the new one.
    g_freeze_snap_valid = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}\n", id, g_insn_freeze_on_target);
}

void handle_insn_freeze_snapshot(int id, const char*)
{
    std::string reply;
    // The fields are printed whether or not a snapshot exists; they mean something only when valid
    // is nonzero.
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"tcb\":\"0x%08X\","
                  "\"target\":\"0x%08X\",\"regs\":{",
                  id, static_cast<int>(g_freeze_snap_valid), g_freeze_snap_pc, g_freeze_snap_insn, g_freeze_snap_tcb,
                  g_insn_freeze_on_target);
    append_registers(&reply, g_freeze_snap_gpr);
    debug_server_send_line(reply.c_str());
}

void handle_s3_smear_watch(int id, const char* request)
{
    u32 lo = 0;
    // Giving lo sets up a new watch; without it the command only reports, and hi or excl alone are
    // ignored.
    if (json_get_addr(request, "lo", &lo)) {
        g_s3_smear_lo = lo;
        // Cleared before reading, so bounds from an earlier watch cannot carry over. With lo
        // alone, hi stays 0 and the watch reports itself as not armed.
        g_s3_smear_hi = 0;
        g_s3_smear_excl = 0;
        json_get_addr(request, "hi", &g_s3_smear_hi);
        json_get_addr(request, "excl", &g_s3_smear_excl);
        // Forgets the previous catch, which belonged to the old window.
        g_s3_smear_valid = 0;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%08X\","
                          "\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"s3_old\":\"0x%08X\","
                          "\"s3_new\":\"0x%08X\",\"call_target\":\"0x%08X\",\"frame\":%u}\n",
                          id, reply_bool(g_s3_smear_hi > g_s3_smear_lo), g_s3_smear_lo, g_s3_smear_hi, g_s3_smear_excl,
                          static_cast<int>(g_s3_smear_valid), g_s3_smear_pc, g_s3_smear_insn, g_s3_smear_old,
                          g_s3_smear_new, g_s3_smear_tgt, g_s3_smear_frame);
}

void handle_ra_load_watch(int id, const char* request)
{
    // A new value voids the earlier snapshot; a request without one leaves it in place and reads
    // it back.
    if (json_get_addr(request, "value", &g_ra_load_watch))
        g_ra_load_snap_valid = 0;
    std::string reply;
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%d,\"load_pc\":\"0x%08X\",\"insn\":\"0x%08X\","
                  "\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\",\"regs\":{",
                  id, g_ra_load_watch, static_cast<int>(g_ra_load_snap_valid), g_ra_load_snap_pc, g_ra_load_snap_insn,
                  g_ra_load_snap_before_ra, g_ra_load_snap_srcaddr);
    append_registers(&reply, g_ra_load_snap_gpr);
    debug_server_send_line(reply.c_str());
}

// An empty window, 0 to 0, is the disarmed state. Resetting the sequence also drops the recorded
// calls from later listings, as those count back from it.
void callret_disarm()
{
    g_callret_lo = 0;
    g_callret_hi = 0;
    g_callret_seq = 0;
}

void handle_callret_watch(int id, const char* request)
{
    char disarm[16] = {};
    // Accepts the word "true" in exactly that spelling; the next test adds any nonzero number.
    // Disarming is decided first, so it wins over bounds in the same request.
    const bool disarm_word = json_get_str(request, "disarm", disarm, sizeof disarm) && !std::strcmp(disarm, "true");
    if (disarm_word || json_get_int(request, "disarm", 0) != 0) {
        callret_disarm();
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n",
                              id);
        return;
    }
    u32 lo = 0, hi = 0;
    // Both keys are read before either is judged, because the cases below depend on which of them
    // are present.
    const bool has_lo = json_get_addr(request, "lo", &lo), has_hi = json_get_addr(request, "hi", &hi);
    // The window is stored and the sequence restarted even if it is empty: lo equal to hi replaces
    // the earlier window and comes back as not armed, with a note.
    if (has_lo && has_hi) {
        g_callret_lo = lo;
        g_callret_hi = hi;
        g_callret_seq = 0;
        const bool armed = callret_armed() != 0;
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}\n", id, lo,
                              hi, reply_bool(armed),
                              armed ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
        return;
    }
    // A nonzero lo by itself is refused before anything is written, so a running watch goes on
    // with its window and records.
    if (has_lo && lo != 0) {
        debug_server_send_fmt(
            "{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\","
            "\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged\"}\n",
            id, reply_bool(callret_armed() != 0), g_callret_lo, g_callret_hi);
        return;
    }
    // Only lo = 0 without hi gets this far, and it disarms.
    if (has_lo) {
        callret_disarm();
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\","
                              "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}\n",
                              id);
        return;
    }
    // Without lo the command is a read. That includes a request with hi alone, which changes
    // nothing.
    const u64 total = g_callret_seq;
    const u64 n = total < u64{CALLRET_RING_SIZE} ? total : u64{CALLRET_RING_SIZE};
    std::string reply;
    // Allows 512 bytes per record plus 512 for the rest, so an empty ring still gets room for its
    // header.
    if (!reply_reserve(&reply, n * 512 + 512)) {
        send_error(id, "oom");
        return;
    }
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%llu,"
                  "\"entries\":[",
                  id, reply_bool(callret_armed() != 0), g_callret_lo, g_callret_hi, static_cast<ull>(total));
    // The index is tested first, which matters when n is 0: the unsigned n * 512 - 88 would wrap,
    // but the loop has already ended.
    for (u64 i = 0; i < n && reply.size() < n * 512 - 88; ++i) {
        // Starts at the oldest record held. Three calls past a full ring, total - n is 3, so the
        // listing begins at slot 3 and wraps round to slot 2.
        const CallRetRecord& r = g_callret_ring[(total - n + i) % CALLRET_RING_SIZE];
        // Keys ending in _b carry the values stored for the call itself, those ending in _a the
        // ones from the record's end fields, so a pair such as sp_b and sp_a shows what the call
        // changed.
        reply_appendf(&reply,
                      "%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,\"sp_b\":\"0x%08X\","
                      "\"ra_b\":\"0x%08X\",\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\",\"pc_a\":\"0x%08X\","
                      "\"ra_a\":\"0x%08X\",\"sp_a\":\"0x%08X\",\"s0_a\":\"0x%08X\",\"s3_a\":\"0x%08X\","
                      "\"v0_a\":\"0x%08X\",\"bail\":%u,\"rfe\":%u,\"esc\":%u,\"in_exc\":%u,\"dstatic\":%u,"
                      "\"dblocks\":%u,\"dexc\":%u,\"last_func\":\"0x%08X\"}",
                      i ? "," : "", static_cast<ull>(r.cycle), r.frame, r.site_pc, r.target, r.code, r.sp, r.ra, r.s0,
                      r.s3, r.end_next_pc, r.end_ra, r.end_sp, r.end_s0, r.end_s3, r.end_v0, r.bail,
                      r.rfe_escape_pending, r.escape_reason, r.in_exception, r.static_hits_delta, r.blocks_run_delta,
                      r.exception_entries_delta, r.current_func);
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// The file goes to the debug folder under a bare name: a separator, "..", or a link is refused.
void handle_event_ring_dump(int id, const char* request)
{
    char name[256] = "event_ring.json";
    json_get_str(request, "path", name, sizeof name);
    std::string path, error;
    // Runs before the dump, so a refused name is answered with its reason and no file is written.
    if (!debug_output_path(name, &path, &error)) {
        send_error(id, error.c_str());
        return;
    }
    const int written = event_ring_dump_file(name);
    // Only a negative result is a failure; 0 is a successful dump without entries.
    if (written < 0) {
        send_error(id, "event_ring file open failed");
        return;
    }
    // The name came from the request, so it is escaped before it goes into the JSON string.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id,
                          reply_escape_cut(name, 255, false).c_str(), written);
}

void handle_event_ring_tail(int id, const char* request)
{
    const long n = reply_clamp(json_get_int(request, "n", 64), 1, 4000);
    // 64 events give 16,896 bytes and the maximum of 4,000 gives 1,024,512, so the casts to int
    // below lose nothing.
    const size_t size = static_cast<size_t>(n) * 256 + 512;
    std::string ring;
    if (!reply_reserve(&ring, size)) {
        send_error(id, "alloc failed");
        return;
    }
    // Reserving alone does not make the bytes part of the string; filling it to full size lets the
    // C-style writer use the buffer.
    ring.assign(size, '\0');
    const int length = event_ring_dump_json(ring.data(), static_cast<int>(size), static_cast<int>(n));
    // Cuts off the unused zero bytes. Left in, they would end the reply early, since it is sent as
    // a C string, and the closing brace would be lost.
    ring.resize(reply_text_end(length, size));
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"ring\":", id);
    // The ring text is JSON already, so it goes in as a value without quotes or escaping.
    reply += ring;
    reply += "}";
    debug_server_send_line(reply.c_str());
}

void handle_event_ring_clear(int id, const char*)
{
    event_ring_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}\n", id);
}

// The null pair must stay last: it is the only mark of the table's end that users of the returned
// pointer have.
const DebugCommand s_freeze_commands[] = {
    {"dirty_insn_gate", handle_dirty_insn_gate},
    {"insn_freeze", handle_insn_freeze},
    {"insn_freeze_status", handle_insn_freeze_status},
    {"insn_freeze_target", handle_insn_freeze_target},
    {"insn_freeze_snapshot", handle_insn_freeze_snapshot},
    {"s3_smear_watch", handle_s3_smear_watch},
    {"ra_load_watch", handle_ra_load_watch},
    {"callret_watch", handle_callret_watch},
    {"event_ring_dump", handle_event_ring_dump},
    {"event_ring_tail", handle_event_ring_tail},
    {"event_ring_clear", handle_event_ring_clear},
    {nullptr, nullptr},
};

}  // namespace

const DebugCommand* cmd_freeze_commands() { return s_freeze_commands; }
