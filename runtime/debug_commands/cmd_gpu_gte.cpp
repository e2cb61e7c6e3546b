// The GPU's command records and the geometry coprocessor: per-opcode counts, the GP0 ring and one
// frame's entries, the CPU-to-VRAM upload history and the VRAM-to-CPU read ring, the shaded-quad capture,
// the GTE registers of the running guest and the GTE's trace rings.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/guest_position.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "devices/gte.h"
#include "devices/gte_precision.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_primitives.h"
#include "psx_cpu.h"

namespace {

using ull = unsigned long long;

// Lists the opcodes that have been counted at least once; an opcode missing from the reply has a
// zero count, or fell past the size limit.
void handle_gpu_opcodes(int id, const char*)
{
    constexpr size_t kLimit = 4096;
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
    bool first = true;
    for (u32 op = 0; op < 256; ++op) {
        const u32 count = gpu_get_opcode_count(op);
        if (!count)
            continue;
        // The longest member is a comma, a quoted 0xFF, a colon and ten digits: 18 characters,
        // which fits with its terminator.
        char member[32];
        const int n = std::snprintf(member, sizeof member, "%s\"0x%02X\":%u", first ? "" : ",", op, count);
        // Each member is formatted apart and measured first, so the list is cut between members
        // and never inside one. The 2 keeps room for the closing braces, which holds the finished
        // reply below 4096. A full set of 256 members at 18 characters would need 4608, so the
        // limit can be reached.
        if (reply.size() + static_cast<size_t>(n) + 2 >= kLimit)
            break;
        reply += member;
        first = false;
    }
    reply += "}}";
    debug_server_send_line(reply.c_str());
}

// Gives the span of frames the ring covers, which tells a client which frame numbers are worth
// asking gpu_frame_dump for.
void handle_gpu_ring_stats(int id, const char*)
{
    u32 oldest = 0, newest = 0;
    gpu_gp0_ring_frame_span(&oldest, &newest);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,\"oldest_frame\":%u,"
                          "\"newest_frame\":%u}",
                          id, static_cast<ull>(gpu_gp0_ring_total()), gpu_gp0_ring_capacity(), gpu_gp0_ring_max_words(),
                          oldest, newest);
}

// Sends the GP0 entries of one frame. The frame must be given, as there is no default; a frame
// with no entries gives an empty list and not an error.
void handle_gpu_frame_dump(int id, const char* request)
{
    const long frame = json_get_int(request, "frame", -1);
    if (frame < 0) {
        send_error(id, "missing frame");
        return;
    }
    const long count = reply_clamp(json_get_int(request, "count", 8192), 1, 65536);
    std::vector<Gp0RingEntry> entries;
    // The entry buffer is sized by the request, up to 65536 entries, so a failed allocation is
    // caught and answered instead of ending the program.
    try {
        entries.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        send_error(id, "alloc failed");
        return;
    }
    const u32 m = gpu_gp0_ring_dump_frame(static_cast<u32>(frame), entries.data(), static_cast<u32>(count));
    std::string reply;
    // Space is planned at 400 bytes an entry. For 10 entries, a new one starts while the text is
    // below 4000, words stop at 4224 and 4256 is reserved, which leaves the last entry room to
    // close its brackets.
    if (!reply_reserve(&reply, 400u * m + 256)) {
        send_error(id, "alloc failed");
        return;
    }
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"frame\":%u,\"count\":%d,\"max_words\":%u,\"entries\":[", id,
                  static_cast<u32>(frame), static_cast<int>(m), gpu_gp0_ring_max_words());
    for (u32 i = 0; i < m && reply.size() < 400u * m; ++i)
        gpu_gte_append_gp0_entry(&reply, entries[i], i == 0, 400u * m + 224);
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// Lists the recorded uploads by index. The details of one upload are spread over three getters,
// which must be called with the same i to describe the same upload.
void handle_a0_history(int id, const char*)
{
    // kStop lies 500 bytes below the reserved size, as room for the last upload begun and the
    // closing brackets. When it is reached the list ends early, while "count" still gives the full
    // number.
    constexpr size_t kSize = 65536, kStop = 65036;
    std::string reply;
    if (!reply_reserve(&reply, kSize)) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"OOM\"}", id);
        return;
    }
    const u32 count = gpu_get_a0_count();
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[", id, static_cast<int>(count));
    for (u32 i = 0; i < count && reply.size() < kStop; ++i) {
        u16 x = 0, y = 0, w = 0, h = 0;
        u32 fw0 = 0, fw1 = 0, words = 0, func = 0, sp = 0, ra = 0, s1 = 0, s2 = 0, a0 = 0, a1 = 0, frame = 0;
        u32 stk[10] = {};
        gpu_get_a0_history(i, &x, &y, &w, &h, &fw0, &fw1, &words);
        gpu_get_a0_extra(i, &func, &sp, &ra, &s1, stk);
        gpu_get_a0_src(i, &s2, &a0, &a1, &frame);
        reply_appendf(&reply,
                      "%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\","
                      "\"words\":%d,\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"s1\":\"0x%08X\","
                      "\"s2\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":[",
                      i ? "," : "", static_cast<int>(i), x, y, w, h, fw0, fw1, static_cast<int>(words), func, sp, ra,
                      s1, s2, a0, a1, frame);
        for (int k = 0; k < 10; ++k)
            reply_appendf(&reply, "%s\"0x%08X\"", k ? "," : "", stk[k]);
        reply += "]}";
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// Follows the pattern of handle_a0_history with a margin of 300 bytes, since these entries carry
// no stack words. "count" bounds the indexes that can be read, while "total" is a separate
// counter.
void handle_c0_history(int id, const char*)
{
    constexpr size_t kStop = 65236;
    std::string reply;
    if (!reply_reserve(&reply, 65536)) {
        send_error(id, "oom");
        return;
    }
    const u32 count = gpu_get_c0_count();
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"count\":%d,\"total\":%llu,\"reads\":[", id, static_cast<int>(count),
                  static_cast<ull>(gpu_get_c0_total()));
    for (u32 i = 0; i < count && reply.size() < kStop; ++i) {
        u16 x = 0, y = 0, w = 0, h = 0;
        u32 func = 0, sp = 0, s1 = 0, fw0 = 0, fw1 = 0, reads = 0;
        gpu_get_c0_history(i, &x, &y, &w, &h, &func, &sp, &s1, &fw0, &fw1, &reads);
        reply_appendf(&reply,
                      "%s{\"i\":%d,\"frame\":%u,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"func\":\"0x%08X\","
                      "\"sp\":\"0x%08X\",\"s1\":\"0x%08X\",\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%d}",
                      i ? "," : "", static_cast<int>(i), gpu_get_c0_frame(i), x, y, w, h, func, sp, s1, fw0, fw1,
                      static_cast<int>(reads));
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// Just arms the capture and answers at once; no quads are in this reply. Fetch them afterwards
// with get_quads.
void handle_capture_quads(int id, const char*)
{
    gpu_arm_shaded_quad_capture();
    send_ok(id);
}

void handle_get_quads(int id, const char*)
{
    const ShadedQuadCapture* quads = nullptr;
    const int count = gpu_get_shaded_quad_capture(&quads);
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", id, count);
    // The null test covers a capture that has no buffer, which then gives an empty list. Corners
    // are written as flat x, y pairs in stored order, with the four colours in that same order.
    for (int i = 0; quads && i < count && reply.size() < 7936; ++i) {
        const ShadedQuadCapture& q = quads[i];
        reply_appendf(&reply, "%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}",
                      i ? "," : "", q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], q.color[0],
                      q.color[1], q.color[2], q.color[3]);
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// Reads the registers straight from the CPU state without changing them. It needs a CPU to be
// attached and answers "no cpu" otherwise.
void handle_gte_state(int id, const char*)
{
    const CPUState* cpu = debug_cpu_ptr;
    if (!cpu) {
        send_error(id, "no cpu");
        return;
    }
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"gte_exec\":%llu,\"gte_ctrl\":[", id,
                  static_cast<ull>(gte_get_exec_count()));
    // cop2 holds 64 words: 0 to 31 are the data registers and 32 to 63 the control registers. The
    // control half is sent first, hence the 32 + i.
    for (int i = 0; i < 32; ++i)
        reply_appendf(&reply, "%s\"0x%08X\"", i ? "," : "", cpu->cop2[32 + i]);
    reply += "],\"gte_data\":[";
    for (int i = 0; i < 32; ++i)
        reply_appendf(&reply, "%s\"0x%08X\"", i ? "," : "", cpu->cop2[i]);
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// A GTE ring's entries, written by the GTE into `size` bytes: the text, or false with "oom" answered.
bool gte_ring_text(int id, size_t size, int (*writer)(char*, u32), std::string* text, int* emitted)
{
    // The writer fills a plain character buffer, so it works on this scratch string and the result
    // is copied to *text. A caller that gets false must just return, because the error has already
    // been sent.
    std::string buffer;
    // Both strings get their memory here, where a failure can still be answered, so the fill and
    // the copy below fit in space already held.
    if (!reply_reserve(&buffer, size) || !reply_reserve(text, size + 256)) {
        send_error(id, "oom");
        return false;
    }
    // Filling with zeros gives the string its full length for the writer to use, and makes the
    // strlen below find an end even if the writer writes nothing.
    buffer.assign(size, '\0');
    const int n = writer(buffer.data(), static_cast<u32>(size));
    *emitted = n < 0 ? 0 : n;
    // Cuts the unused zeros off the end; left in, they would become part of the text. A negative
    // result from the writer was turned into 0 entries above.
    buffer.resize(std::strlen(buffer.c_str()));
    *text = buffer;
    return true;
}

// The count reaches the writer only as buffer size, at 720 bytes an entry plus 256: the default 64
// gives 46336 bytes. "emitted" is therefore the number to trust for how many entries came back.
void handle_gte_ring_dump(int id, const char* request)
{
    const long count = reply_clamp(json_get_int(request, "count", 64), 1, 4096);
    std::string entries;
    int emitted = 0;
    if (!gte_ring_text(id, 720u * static_cast<size_t>(count) + 256, gte_rtp_ring_dump_json, &entries, &emitted))
        return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"entries\":[%s]}", id,
                          static_cast<ull>(gte_rtp_ring_total()), emitted, entries.c_str());
}

void handle_gte_intpl_dump(int id, const char* request)
{
    const long count = reply_clamp(json_get_int(request, "count", 64), 1, 512);
    long offset = json_get_int(request, "offset", 0);
    if (offset < 0)
        offset = 0;
    std::string entries;
    int emitted = 0;
    // Interpolation entries are budgeted at 420 bytes, so the largest count, 512, asks for 215296
    // bytes.
    if (!gte_ring_text(id, 420u * static_cast<size_t>(count) + 256, gte_intpl_ring_dump_json, &entries, &emitted))
        return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"offset\":%d,\"entries\":[%s]}", id,
                          static_cast<ull>(gte_intpl_ring_total()), emitted, static_cast<int>(offset), entries.c_str());
}

// Uses the same helper with 96 bytes a frame: the default 120 frames make a buffer of 11776 bytes.
// The reply has no running total, unlike the other ring dumps.
void handle_gte_frame_stats(int id, const char* request)
{
    const long frames = reply_clamp(json_get_int(request, "frames", 120), 1, 512);
    std::string entries;
    int emitted = 0;
    if (!gte_ring_text(id, 96u * static_cast<size_t>(frames) + 256, gte_fstat_dump_json, &entries, &emitted))
        return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"emitted\":%d,\"frames\":[%s]}", id, emitted, entries.c_str());
}

// Allows 720 bytes an entry like gte_ring_dump but stops at 256 entries, a buffer of at most
// 184576 bytes.
void handle_gte_latch_dump(int id, const char* request)
{
    const long count = reply_clamp(json_get_int(request, "count", 64), 1, 256);
    std::string entries;
    int emitted = 0;
    if (!gte_ring_text(id, 720u * static_cast<size_t>(count) + 256, gte_latch_dump_json, &entries, &emitted))
        return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"latch_total\":%llu,\"emitted\":%d,\"entries\":[%s]}", id,
                          static_cast<ull>(gte_latch_total()), emitted, entries.c_str());
}

// Ends with a null pair because cmd_gpu_gte_commands returns no length; a row placed after it
// would lie beyond the end marker.
const DebugCommand s_gpu_gte_commands[] = {
    {"gpu_opcodes", handle_gpu_opcodes},
    {"gpu_ring_stats", handle_gpu_ring_stats},
    {"gpu_frame_dump", handle_gpu_frame_dump},
    {"a0_history", handle_a0_history},
    {"c0_history", handle_c0_history},
    {"capture_quads", handle_capture_quads},
    {"get_quads", handle_get_quads},
    {"gte_state", handle_gte_state},
    {"gte_ring_dump", handle_gte_ring_dump},
    {"gte_intpl_dump", handle_gte_intpl_dump},
    {"gte_frame_stats", handle_gte_frame_stats},
    {"gte_latch_dump", handle_gte_latch_dump},
    {nullptr, nullptr},
};

}  // namespace

// Appends one GP0 entry as a JSON object. word_limit is compared with the length of the whole
// reply, not of this entry. It cuts just the word lists; the fixed fields and closing brackets are
// written regardless, so the JSON stays well formed.
void gpu_gte_append_gp0_entry(std::string* reply, const Gp0RingEntry& e, bool first, size_t word_limit)
{
    reply_appendf(reply,
                  "%s{\"seq\":%u,\"op\":\"0x%02X\",\"n\":%u,\"src\":\"0x%08X\",\"ot\":%u,\"pc\":\"0x%08X\","
                  "\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"w\":[",
                  first ? "" : ",", e.seq, e.op, e.n, e.src, e.ot, e.pc, e.func, e.ra);
    // "n" is reported as recorded, but at most 12 words are printed: an entry with n = 20 shows
    // "n":20 and 12 words.
    const u32 words = e.n < 12 ? e.n : 12;
    for (u32 k = 0; k < words && reply->size() < word_limit; ++k)
        reply_appendf(reply, "%s\"0x%08X\"", k ? "," : "", e.w[k]);
    reply->push_back(']');
    // Entries with op 0x80 carry two more members, "csp" and "bld". The bld list ends at its first
    // zero or after six values, so a zero in it hides whatever follows.
    if (e.op == 0x80) {
        reply_appendf(reply, ",\"csp\":\"0x%08X\",\"bld\":[", e.csp);
        for (u32 k = 0; k < 6 && e.bld[k] && reply->size() < word_limit; ++k)
            reply_appendf(reply, "%s\"0x%08X\"", k ? "," : "", e.bld[k]);
        reply->push_back(']');
    }
    reply->push_back('}');
}

const DebugCommand* cmd_gpu_gte_commands() { return s_gpu_gte_commands; }
