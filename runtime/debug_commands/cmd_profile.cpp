// Where guest time goes: the phase sampler's per-second shares and hot addresses, the guest cycle profile
// (aggregated or written as CSV), the starvation ring, idle skipping, the guest stack and the call-depth
// profile.
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/cycles.h"
#include "core/diag_rings.h"
#include "debug/crash_feeds.h"
#include "debug/debug_output.h"
#include "debug/debug_server.h"
#include "debug/phase_sampler.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "execution/idle_skip.h"
#include "frontend/diag/debug_getters.h"
#include "platform/clock.h"
#include "platform/json_escape.h"

namespace {

using ull = unsigned long long;

// A total of zero gives a share of 0 instead of a division by zero; 1 of 4 gives 0.25.
double share_of(u64 part, u64 total) { return total ? static_cast<double>(part) / static_cast<double>(total) : 0.0; }

// Adds up the sampler's one-second buckets over the window and reports each phase as a count and
// as a share of all samples in it.
void handle_phase_profile(int id, const char* request)
{
    const long window = reply_clamp(json_get_int(request, "window", 10), 1, 62);
    // The current second is still being counted: the window ends with the last whole one.
    const u64 now = platform_monotonic_ns() / 1000000000u;
    u64 total = 0, interp = 0, native = 0, statik = 0, gpu = 0, exc = 0;
    for (long k = 0; k < window; ++k) {
        // Counts back from the last whole second: with now at 100 and a window of 10, the seconds
        // run from 99 down to 90.
        const u64 second = now - 1 - static_cast<u64>(k);
        PhaseBucket b{};
        // Buckets are reused modulo kPhaseBuckets, so one may still hold a second from an earlier
        // lap. Comparing the stored second drops such a bucket, and the window then simply has
        // fewer samples.
        if (!phase_sampler_bucket(static_cast<int>(second % kPhaseBuckets), &b) || b.second != second)
            continue;
        total += b.total;
        interp += b.interp;
        native += b.native;
        statik += b.statik;
        gpu += b.gpu;
        exc += b.exc;
    }
    // The exception samples are left out of this sum, so their share is shown beside the other
    // phases and takes nothing from "other".
    const u64 busy = gpu + interp + statik + native;
    // The test keeps the unsigned difference from wrapping: 100 samples with 90 busy leave 10, and
    // a busy sum above the total leaves 0.
    const u64 other = total > busy ? total - busy : 0;
    // The two totals at the end of the reply come from this call and do not depend on the window.
    PhaseTotals t{};
    phase_sampler_totals(&t);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"window_s\":%ld,\"samples\":%u,\"interp_samples\":%u,"
                          "\"interp_share\":%.4f,\"native_samples\":%u,\"native_share\":%.4f,\"static_samples\":%u,"
                          "\"static_share\":%.4f,\"gpu_samples\":%u,\"gpu_share\":%.4f,\"other_samples\":%u,"
                          "\"other_share\":%.4f,\"exc_samples\":%u,\"exc_share\":%.4f,\"samples_total\":%llu,"
                          "\"interp_total\":%llu}",
                          id, window, static_cast<u32>(total), static_cast<u32>(interp), share_of(interp, total),
                          static_cast<u32>(native), share_of(native, total), static_cast<u32>(statik),
                          share_of(statik, total), static_cast<u32>(gpu), share_of(gpu, total), static_cast<u32>(other),
                          share_of(other, total), static_cast<u32>(exc), share_of(exc, total), ull{t.samples},
                          ull{t.interp});
}

void handle_phase_hot(int id, const char* request)
{
    // The upper limit of 64 is the size of the entries array below; the two must change together.
    const int top = static_cast<int>(reply_clamp(json_get_int(request, "top", 20), 1, 64));
    char set[16] = "native";
    json_get_str(request, "set", set, sizeof set);
    // The first letter alone decides: anything that starts with s picks the static set and all
    // else the native one. The reply names the set that was used.
    const bool statik = set[0] == 's';
    const PhaseHotKind kind = statik ? PHASE_HOT_STATIC : PHASE_HOT_NATIVE;
    PhaseTotals t{};
    phase_sampler_totals(&t);
    const u64 total = statik ? t.statik : t.native;
    PhaseHotEntry entries[64];
    const int n = phase_sampler_hot_top(kind, entries, top);
    std::string reply;
    reply_appendf(
        &reply, "{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,\"hash_drops\":%llu,\"top\":[", id,
        statik ? "static" : "native", ull{total}, ull{phase_sampler_hot(kind).drops.load(std::memory_order_relaxed)});
    // The length is tested before an entry is added, so the reply may pass 4000 characters by one
    // entry and the closing brackets. Shares are taken of the phase's whole total, so the listed
    // ones need not add up to 1.
    for (int i = 0; i < n && reply.size() < 4000; ++i)
        reply_appendf(&reply, "%s{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}", i ? "," : "",
                      entries[i].address, ull{entries[i].count}, share_of(entries[i].count, total));
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// Must stay a power of two, because slots are picked with a mask of this number less one. The
// ranking also uses it as the index that means "none found".
constexpr u32 kGcpSlots = 16384;
constexpr int kGcpProbes = 64;

// Picks the sample's address to group by. A letter without a case of its own falls back to the
// function.
u32 gcp_field(const GuestCycleSample& g, char key)
{
    switch (key) {
    case 'r':
        return g.ra;
    case 'n':
        return g.native;
    case 'b':
        return g.block;
    case 'd':
        return g.disp;
    default:
        return g.fn;
    }
}

// An open-addressing hash table in three parallel arrays. A slot's key and weight mean something
// only while its used flag is set; the first two arrays start uninitialised.
struct GcpTable {
    std::unique_ptr<u32[]> key;
    std::unique_ptr<u64[]> weight;
    // A flag of its own is needed because 0 can be a real key or a real weight and so cannot mark
    // a free slot.
    std::unique_ptr<u8[]> used;
};

// Adds `weight` to the slot of `value`; false when 64 probes found only other values.
bool gcp_add(GcpTable* t, u32 value, u64 weight)
{
    // The two low bits are dropped before hashing, and the product wraps at 32 bits. The value 8
    // gives 2 x 14769 = 29538, which the mask turns into slot 13154.
    u32 h = (value >> 2) * 14769u;
    for (int probe = 0; probe < kGcpProbes; ++probe) {
        // Even probes take h, odd ones h + 1, and h moves on by 2 after each odd one, so this is
        // plain linear probing: 13154, 13155, 13156 and so on, wrapping at the table's end.
        const u32 slot = (probe % 2 == 0 ? h : h + 1) & (kGcpSlots - 1);
        // Slots are not freed while samples are being added, so a free one proves that the value
        // is not stored further along.
        if (!t->used[slot]) {
            t->used[slot] = 1;
            t->key[slot] = value;
            t->weight[slot] = weight;
            return true;
        }
        if (t->key[slot] == value) {
            t->weight[slot] += weight;
            return true;
        }
        if (probe % 2 == 1)
            h += 2;
    }
    return false;
}

// Works in three ways: with a path the samples go to a CSV file, else with a key they are summed
// by that address, else the reply is just the profile's header. The path wins when both are given.
void handle_gcp_ring(int id, const char* request)
{
    const long frame_lo = json_get_int(request, "frame_lo", 0) < 0 ? 0 : json_get_int(request, "frame_lo", 0);
    const long frame_hi = json_get_int(request, "frame_hi", -1) < 0 ? -1 : json_get_int(request, "frame_hi", -1);
    char path[512] = "";
    json_get_str(request, "path", path, sizeof path);
    char key[16] = "";
    json_get_str(request, "key", key, sizeof key);
    const int top = static_cast<int>(reply_clamp(json_get_int(request, "top", 32), 1, 256));

    const u64 total = guest_cycle_profile_total();
    const u64 oldest = guest_cycle_profile_oldest();
    GuestCycleSample first{}, last{};
    // The test on total comes first because total - 1 would wrap on an empty profile. If either
    // end cannot be read, the frames and cycles are reported as 0.
    const bool ends = total > 0 && guest_cycle_profile_get(oldest, &first) && guest_cycle_profile_get(total - 1, &last);
    std::string reply;
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"period\":%u,\"total\":%llu,\"capacity\":%u,\"oldest_frame\":%u,"
                  "\"newest_frame\":%u,\"oldest_cycle\":%llu,\"newest_cycle\":%llu",
                  id, guest_cycle_profile_period(), ull{total}, guest_cycle_profile_capacity(), ends ? first.frame : 0,
                  ends ? last.frame : 0, ull{ends ? first.cycle : 0}, ull{ends ? last.cycle : 0});
    const u64 hi = static_cast<u64>(static_cast<long long>(frame_hi));  // -1: no upper bound
    if (path[0]) {
        // A bare name in the debug folder, where the core writes its named outputs.
        std::string target, error;
        if (!debug_output_path(path, &target, &error)) {
            send_error(id, error.c_str());
            return;
        }
        u64 rows = 0, weight = 0;
        // The writer takes 32-bit frames, so a larger bound is held at the maximum; a plain cast
        // would turn 0x100000005 into 5.
        const u32 last_frame = hi > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(hi);
        if (!guest_cycle_profile_write_csv(path, static_cast<u32>(frame_lo), last_frame, &rows, &weight)) {
            send_error(id, "cannot open path");
            return;
        }
        reply_appendf(&reply, ",\"rows\":%llu,\"weight\":%llu}", ull{rows}, ull{weight});
        debug_server_send_line(reply.c_str());
        return;
    }
    if (!key[0]) {
        reply += "}";
        debug_server_send_line(reply.c_str());
        return;
    }
    GcpTable t;
    // The table takes 16384 x 13 = 212,992 bytes, so it lives on the heap, and a failed allocation
    // gives null and an error reply. Only the used array is zeroed, by its trailing ().
    t.key.reset(new (std::nothrow) u32[kGcpSlots]);
    t.weight.reset(new (std::nothrow) u64[kGcpSlots]);
    t.used.reset(new (std::nothrow) u8[kGcpSlots]());
    if (!t.key || !t.weight || !t.used) {
        send_error(id, "oom");
        return;
    }
    u64 rows = 0, weight = 0, drops = 0;
    for (u64 seq = oldest; seq < total; ++seq) {
        GuestCycleSample g{};
        // A sample that can no longer be read is passed over like one outside the range, and
        // neither counts in rows or weight.
        if (!guest_cycle_profile_get(seq, &g) || g.frame < static_cast<u64>(frame_lo) || g.frame > hi)
            continue;
        ++rows;
        weight += g.weight;
        // Weight that found no slot stays in the overall weight, so shares are still taken of
        // everything in range, and "drops" tells how much the list cannot show.
        if (!gcp_add(&t, gcp_field(g, key[0]), g.weight))
            drops += g.weight;
    }
    std::string escaped;
    json_escape_append(&escaped, key);
    reply_appendf(&reply, ",\"key\":\"%s\",\"rows\":%llu,\"weight\":%llu,\"drops\":%llu,\"top\":[", escaped.c_str(),
                  ull{rows}, ull{weight}, ull{drops});
    // Picks the heaviest slot again and again instead of sorting: at most 256 rounds over 16384
    // slots, about 4.2 million checks. The strict comparison lets the lower slot win a tie.
    for (int n = 0; n < top; ++n) {
        u32 best = kGcpSlots;
        for (u32 slot = 0; slot < kGcpSlots; ++slot)
            if (t.used[slot] && (best == kGcpSlots || t.weight[slot] > t.weight[best]))
                best = slot;
        if (best == kGcpSlots)
            break;
        reply_appendf(&reply, "%s{\"addr\":\"0x%08X\",\"weight\":%llu,\"share\":%.4f}", n ? "," : "", t.key[best],
                      ull{t.weight[best]}, share_of(t.weight[best], weight));
        // Clearing the flag takes the entry out of the next round. This empties the table as it
        // goes, so nothing may look up values in it afterwards.
        t.used[best] = 0;
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// Works in two passes: the first walks back from the newest record and notes those that match, the
// second prints them in reverse, so the reply runs from oldest to newest.
void handle_starv_ring(int id, const char* request)
{
    // The 16 KiB of sequence numbers are kept off the stack. The size must not fall below the
    // upper limit of count on the next line.
    static u64 s_picked[2048];
    const int count = static_cast<int>(reply_clamp(json_get_int(request, "count", 128), 1, 2048));
    const long kind = json_get_int(request, "kind", -1);
    const u64 total = starvation_ring_total();
    int returned = 0;
    // i stays one above the sequence number, so the unsigned loop can reach record 0 and stop
    // without wrapping: a total of 5 visits 4, 3, 2, 1, 0.
    for (u64 i = total; i > 0 && returned < count; --i) {
        StarvationRecord r{};
        if (!starvation_ring_get(static_cast<u32>(i - 1), &r))
            break;
        if (kind < 0 || r.kind == static_cast<u8>(kind))
            s_picked[returned++] = i - 1;
    }
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"returned\":%d,\"entries\":[", id, ull{total},
                  returned);
    // The length limit grows with the number of picks: one pick gives 480 characters, and an entry
    // is added while at most 288 are in use.
    const size_t room = static_cast<size_t>(returned + 2) * 160;
    bool first = true;
    for (int k = returned - 1; k >= 0 && reply.size() + 192 <= room; --k) {
        StarvationRecord r{};
        // The record is read afresh and may be gone by now. That is why a flag decides the comma
        // and not the loop index: the first entry printed need not be the first one picked.
        if (!starvation_ring_get(static_cast<u32>(s_picked[k]), &r))
            continue;
        reply_appendf(
            &reply,
            "%s{\"seq\":%llu,\"kind\":%u,\"cyc\":%llu,\"us\":%llu,\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\","
            "\"in_exc\":%u}",
            first ? "" : ",", ull{r.seq}, r.kind, ull{r.cyc}, ull{r.us}, r.func, r.store_pc, r.in_exc);
        first = false;
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

void handle_idle_skip(int id, const char* request)
{
    // A negative result leaves the switch alone, so the command can also be used just to read the
    // counters.
    const int enable = reply_switch(request, "enable");
    if (enable >= 0)
        g_idle_skip_enabled = enable;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,"
                          "\"last_pc\":\"0x%08X\",\"last_quantum\":%u}",
                          id, g_idle_skip_enabled, ull{g_idle_skip_count}, ull{g_idle_skip_cycles}, g_idle_skip_last_pc,
                          g_idle_skip_last_quantum);
}

void handle_stack_profile(int id, const char*)
{
    static char s_text[24576];
    // The buffer is static and keeps the last reply's text, so it is emptied first; otherwise a
    // getter that wrote nothing would repeat the old profile.
    s_text[0] = '\0';
    stack_profile_json(s_text, sizeof s_text);
    s_text[sizeof s_text - 1] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sp\":%s}", id, s_text[0] ? s_text : "{}");
}

void handle_ce_profile(int id, const char*)
{
    static char s_text[49152];
    // A result of zero or less replaces whatever the static buffer still holds with an empty
    // object, which keeps the reply valid JSON.
    if (ce_profile_json(s_text, sizeof s_text) <= 0)
        std::strcpy(s_text, "{}");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ce\":%s}", id, s_text);
}

const DebugCommand s_profile_commands[] = {
    {"phase_profile", handle_phase_profile}, {"phase_hot", handle_phase_hot},
    {"gcp_ring", handle_gcp_ring},           {"starv_ring", handle_starv_ring},
    {"idle_skip", handle_idle_skip},         {"stack_profile", handle_stack_profile},
    {"ce_profile", handle_ce_profile},       {nullptr, nullptr},
};

}  // namespace

// Hands out the null-terminated table. The handlers have internal linkage, so other sources reach
// them through these pointers.
const DebugCommand* cmd_profile_commands() { return s_profile_commands; }
