// The sound processor and the road of its output to the host: the SPU's registers and mixer counters,
// its 24 guest voices, its sound RAM and voice-event ring, the audio trace taps and events, and the host
// output stream. These commands report failure under the key "err" (not "error"), which the tools that
// read them expect.
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "frontend/audio/audio_output.h"
#include "spu/audio_trace.h"
#include "spu/spu.h"
#include "spu/spu_debug.h"

namespace {

using ull = unsigned long long;

// The 512 KB of sound RAM; valid byte addresses run from 0 to 0x7FFFF.
constexpr u32 kSpuRamBytes = 524288;
// Masks that match the printed widths: six hex digits for sets with one bit a voice, five for
// sound RAM addresses and three for the capture position. A stray high bit would otherwise
// lengthen the field.
constexpr u32 kMask24 = 0xFFFFFF, kMask20 = 0xFFFFF, kMask12 = 0xFFF;

// The message goes into the JSON text as it stands, without escaping, so it must hold no quotes or
// backslashes.
void send_err(int id, const char* message)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, message);
}

void handle_spu_status(int id, const char*)
{
    // The reply joins two snapshots taken by separate calls, the mixer counters from the first and
    // the register state from the second. Both structures start zeroed.
    SpuDebugInfo d{};
    spu_debug_info(&d);
    SpuGlobalState g{};
    spu_get_global_state(&g);
    std::string reply;
    // The first append leaves the JSON object open and ends in a comma; the second one closes it,
    // so the two must stay in this order. The ull{} form gives 64-bit counters the exact type that
    // %llu reads, and the compiler rejects it if a value could be narrowed.
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,"
                  "\"cd_l\":%d,\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,"
                  "\"last_peak\":%d,\"peak\":%d,\"cd_frames\":%u,\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,"
                  "\"cd_underflow_frames\":%llu,",
                  id, d.ctrl, d.active_mask & kMask24, d.main_l, d.main_r, d.cd_l, d.cd_r, d.key_on_count,
                  ull{d.render_frames}, ull{d.nonzero_frames}, d.last_peak, d.peak, d.cd_frames, ull{d.cd_push_frames},
                  ull{d.cd_overflow_frames}, ull{d.cd_underflow_frames});
    reply_appendf(&reply,
                  "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\",\"irq_flag\":%u,"
                  "\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\",\"reverb_cur\":\"0x%05X\","
                  "\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\",\"sweep_l_mask\":\"0x%06X\","
                  "\"sweep_r_mask\":\"0x%06X\",\"sweep_main\":%u}",
                  g.pmon & kMask24, g.non & kMask24, g.eon & kMask24, g.endx & kMask24, g.irq_flag,
                  g.irq_addr & kMask20, g.reverb_on, g.reverb_start & kMask20, g.rev_cur & kMask20,
                  g.capture_pos & kMask12, g.noise_lfsr, g.sweep_l_mask & kMask24, g.sweep_r_mask & kMask24,
                  g.main_sweep);
    debug_server_send_line(reply.c_str());
}

void handle_spu_voices(int id, const char*)
{
    SpuGlobalState g{};
    spu_get_global_state(&g);
    std::string reply;
    // Reserving up front turns a lack of memory into an error reply before any text is built. The
    // size leaves more than 600 characters for each of the 24 voices, about twice what an entry
    // takes.
    if (!reply_reserve(&reply, 16384)) {
        send_err(id, "alloc");
        return;
    }
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\","
                  "\"kon\":\"0x%06X\",\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\","
                  "\"endx\":\"0x%06X\",\"active_mask\":\"0x%06X\",\"voices\":[",
                  id, g.ctrl, g.main_l, g.main_r, g.kon & kMask24, g.koff & kMask24, g.pmon & kMask24, g.non & kMask24,
                  g.eon & kMask24, g.endx & kMask24, g.active_mask & kMask24);
    // The plug-in layer's voices behind the guest's 24 are not the guest's and are not listed.
    for (u32 v = 0; v < 24; ++v) {
        // Declared inside the loop, so each voice starts from zeroes and nothing carries over from
        // the one before.
        SpuVoiceState s{};
        spu_get_voice_state(v, &s);
        // The start and loop registers count in units of 8 bytes, so they are multiplied to print
        // byte addresses: 0x0200 shows as 0x01000. The current and repeat addresses are printed as
        // they come. The comma goes before every entry but the first, which keeps the array valid
        // JSON.
        reply_appendf(&reply,
                      "%s{\"v\":%d,\"active\":%d,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\",\"pitch\":\"0x%04X\","
                      "\"start\":\"0x%05X\",\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\","
                      "\"cur_addr\":\"0x%05X\",\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%d,"
                      "\"phase\":\"0x%04X\",\"env\":\"0x%04X\",\"env_phase\":%d,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
                      v ? "," : "", static_cast<int>(v), s.active, s.vol_l, s.vol_r, s.pitch, s.start * 8u, s.loop * 8u,
                      s.adsr_lo, s.adsr_hi, s.cur_addr, s.repeat_addr, s.flags, s.sample_idx, s.phase, s.env,
                      s.env_phase, s.vol_cur_l, s.vol_cur_r);
    }
    reply += "]}";
    // The text is passed as an argument and not as the format, so a percent sign in it would be
    // sent unchanged.
    debug_server_send_fmt("%s", reply.c_str());
}

void handle_spu_ram(int id, const char* request)
{
    // A negative address turns into a very large unsigned one, -1 into 0xFFFFFFFF, and then fails
    // the range test below.
    const u32 addr = static_cast<u32>(json_get_int(request, "addr", 0));
    // The length is held to 1 to 4096 before it sizes the buffers, so a missing value reads 16
    // bytes and a zero or negative one reads 1.
    const u32 len = static_cast<u32>(reply_clamp(json_get_int(request, "len", 16), 1, 4096));
    std::unique_ptr<u8[]> bytes(new (std::nothrow) u8[len]);
    std::string hex;
    if (!bytes || !reply_reserve(&hex, static_cast<size_t>(len) * 2 + 1)) {
        send_err(id, "alloc");
        return;
    }
    // An address past the end of sound RAM is not an error: nothing is copied, and the reply is
    // still ok with a length of 0 and an empty hex string. Because `len` in the reply is the
    // number of bytes copied, a reader should go by it and not by what it asked for.
    const u32 copied = addr < kSpuRamBytes ? spu_ram_peek(addr, bytes.get(), len) : 0;
    reply_append_hex(&hex, bytes.get(), copied, true);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%05X\",\"len\":%u,\"hex\":\"%s\"}", id, addr, copied,
                          hex.c_str());
}

// Only kinds 1 to 5 are looked up by name; any other value shows as "?" and never reaches the
// lookup.
const char* spu_kind_name(u8 kind) { return kind >= 1 && kind <= 5 ? spu_event_kind_text(kind) : "?"; }

void handle_spu_events(int id, const char* request)
{
    // The clamp bounds the allocation below: a request for 0 events gets room for 1, and one for
    // 100,000 gets room for 4096.
    const u32 count = static_cast<u32>(reply_clamp(json_get_int(request, "count", 256), 1, 4096));
    std::unique_ptr<SpuEvent[]> events(new (std::nothrow) SpuEvent[count]);
    if (!events) {
        send_err(id, "alloc");
        return;
    }
    const u32 copied = spu_event_get(events.get(), count);
    std::string reply;
    // The reply is sized by the events actually copied, not by the number asked for: 256
    // characters each and 256 for the head, so 10 events reserve 2,816.
    if (!reply_reserve(&reply, static_cast<size_t>(copied) * 256 + 256)) {
        send_err(id, "alloc");
        return;
    }
    // `total` comes from the event counter and `count` is the number of entries listed here, so
    // the two can differ.
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id, ull{spu_event_total()},
                  copied);
    for (u32 k = 0; k < copied; ++k) {
        const SpuEvent& e = events[k];
        reply_appendf(&reply,
                      "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%d,\"pitch\":\"0x%04X\",\"addr\":\"0x%05X\","
                      "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
                      k ? "," : "", ull{e.seq}, e.frame, spu_kind_name(e.kind), e.v, e.pitch, e.addr, e.adsr_lo,
                      e.adsr_hi, e.vol_l, e.vol_r);
    }
    reply += "]}";
    debug_server_send_fmt("%s", reply.c_str());
}

void handle_spu_events_reset(int id, const char*)
{
    spu_event_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void handle_audio_stats(int id, const char*)
{
    AudioTraceStats t{};
    audio_trace_get_stats(&t);
    // All of these start at zero, so a value the output call leaves unset is reported as 0.
    double fill_ms = 0, target_ms = 0, correction = 0;
    u64 underruns = 0, drops = 0;
    int legacy = 0;
    i32 host_rate = 0;
    // The output stream's own figures. They are kept apart from the trace's, so the reply has two
    // underrun counts: the one at the top level comes from the audio trace and the one inside
    // "out" from the host stream.
    const int active = psx_audio_out_stats(&fill_ms, &target_ms, &underruns, &drops, &correction, &legacy, &host_rate);
    std::string reply;
    // The reply is built in stages that depend on each other: this opens the tap array, the append
    // after the loop closes it, and the last one adds the two nested objects and closes the whole.
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"taps\":[", id);
    for (u32 tap = 0; tap < 3; ++tap)
        reply_appendf(&reply,
                      "%s{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,\"rate\":%u}",
                      tap ? "," : "", audio_trace_tap_name(tap), ull{t.frames[tap]}, ull{t.nonzero[tap]},
                      ull{t.audible[tap]}, t.peak[tap], static_cast<u32>(audio_trace_tap_rate(tap)));
    reply_appendf(&reply,
                  "],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,\"queue_hiwater\":%u,"
                  "\"queue_lowater\":%u,\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,",
                  ull{t.pump_calls}, ull{t.pump_skips}, ull{t.underruns}, t.queue_hiwater, t.queue_lowater,
                  ull{t.mute_events}, ull{t.unmute_events}, ull{t.events_total});
    // The two drop counts have different sources as well: "overflow_drops" is reported by the host
    // stream, while "drops" under "spu_out" is read from the SPU's output queue.
    reply_appendf(&reply,
                  "\"out\":{\"active\":%d,\"mode\":\"%s\",\"host_rate\":%d,\"fill_ms\":%.1f,\"target_ms\":%.1f,"
                  "\"underruns\":%llu,\"overflow_drops\":%llu,\"correction\":%.5f},\"spu_out\":{\"queued\":%u,"
                  "\"drops\":%llu}}",
                  active, legacy ? "legacy-push" : "bridge-pull", host_rate, fill_ms, target_ms, ull{underruns},
                  ull{drops}, correction, spu_output_available(), ull{spu_output_overflow_drops()});
    debug_server_send_line(reply.c_str());
}

void handle_audio_wav(int id, const char* request)
{
    // The path is the one required field. Without it the command replies with an error before it
    // reads anything else.
    char path[512];
    if (!json_get_str(request, "path", path, sizeof path)) {
        send_err(id, "missing path");
        return;
    }
    // A request without a tap number uses tap 0.
    const long tap = json_get_int(request, "tap", 0);
    char text[64];
    const long long start = json_get_str(request, "start", text, sizeof text) ? std::strtoll(text, nullptr, 0) : -1;
    // The count is read as text in base 0, so "256" and "0x100" mean the same. When it is absent,
    // 0 is passed on to the dump.
    const unsigned long long count =
        json_get_str(request, "count", text, sizeof text) ? std::strtoull(text, nullptr, 0) : 0;
    static_cast<void>(start);  // the trace keeps no samples to start from
    const int frames = audio_trace_dump_wav(path, static_cast<u32>(tap), static_cast<u32>(count));
    // A negative result is the only sign of failure, and it covers a bad tap, a bad path and an
    // empty ring alike. A result of 0 frames still counts as success. The rate and total below are
    // therefore asked only for a tap the dump did not refuse.
    if (frames < 0) {
        send_err(id, "dump failed (bad tap/path or empty ring)");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%lld,\"rate\":%u,\"tap_total\":%llu}", id,
                          static_cast<int>(tap), static_cast<long long>(frames),
                          static_cast<u32>(audio_trace_tap_rate(static_cast<u32>(tap))),
                          ull{audio_trace_tap_total(static_cast<u32>(tap))});
}

void handle_audio_events(int id, const char* request)
{
    // Works like handle_spu_events but allows up to 8192 entries, at 192 characters each. The
    // largest reply thus reserves 8192 x 192 + 256 = 1,573,120 characters.
    const u32 count = static_cast<u32>(reply_clamp(json_get_int(request, "count", 256), 1, 8192));
    std::unique_ptr<AudioTraceEvent[]> events(new (std::nothrow) AudioTraceEvent[count]);
    if (!events) {
        send_err(id, "alloc");
        return;
    }
    const u32 copied = audio_trace_events_get(events.get(), count);
    std::string reply;
    if (!reply_reserve(&reply, static_cast<size_t>(copied) * 192 + 256)) {
        send_err(id, "alloc");
        return;
    }
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id,
                  ull{audio_trace_events_total()}, copied);
    for (u32 k = 0; k < copied; ++k) {
        const AudioTraceEvent& e = events[k];
        // The two event values are printed in hexadecimal without padding, so their width varies:
        // 10 shows as 0xA.
        reply_appendf(&reply,
                      "%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}",
                      k ? "," : "", ull{e.seq}, ull{e.smp}, e.frame, audio_trace_event_kind_text(e.kind), e.a, e.b);
    }
    reply += "]}";
    debug_server_send_fmt("%s", reply.c_str());
}

// Maps each command name to its handler. The handlers share one signature, and those that take no
// parameters leave the request unnamed. The null pair marks the end and must stay last, since the
// table is handed out as a bare pointer with no count.
const DebugCommand s_audio_commands[] = {
    {"spu_status", handle_spu_status},
    {"spu_voices", handle_spu_voices},
    {"spu_ram", handle_spu_ram},
    {"spu_events", handle_spu_events},
    {"spu_events_reset", handle_spu_events_reset},
    {"audio_stats", handle_audio_stats},
    {"audio_wav", handle_audio_wav},
    {"audio_events", handle_audio_events},
    {nullptr, nullptr},
};

}  // namespace

// The table has static storage, so the pointer stays valid for the whole run and the caller must
// not free it.
const DebugCommand* cmd_audio_commands() { return s_audio_commands; }
