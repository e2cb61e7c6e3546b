/*
 * Collects one timing record per frame and exports the recent ones as structs, JSON, CSV or a
 * Chrome trace. Opening starts the single pending record, the setters fill it and do nothing while
 * none is open, and commit copies it into a ring under the lock. Sequence numbers start at 1 and
 * pick the ring slot, so a reader can tell whether a slot still holds the record it wants. The
 * exporters build their whole text under that lock, then copy as much as fits to the caller.
 */
#include "framegen/frame_trace.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

#include "core/env.h"
#include "platform/json_escape.h"
#include "platform/zero_pages.h"

namespace {

// Storage is fixed at this size, while s_cap says how many slots are in use: a power of two from
// 64 to 4096.
constexpr u32 kRingRecords = 4096;
constexpr u32 kDefaultCap = 2048;
constexpr u32 kMinCap = 64;

// Indexed by stage number. The same order gives the CSV columns, the JSON keys and the sequence of
// events in the Chrome trace.
const char* const kStageNames[kFrameTraceStages] = {
    "guest_sim",     "pair_total",    "eye_begin_l",  "eye_guest_l",   "eye_end_l",     "eye_restore_l",
    "eye_begin_r",   "eye_guest_r",   "eye_end_r",    "eye_restore_r", "xr_wait_frame", "xr_begin_frame",
    "xr_acquire",    "xr_wait_image", "xr_copy",      "xr_release",    "xr_end_frame",  "pose_age",
    "hud_capture",   "hud_draw",      "hud_readback", "game_env",      "game_world",    "game_text",
    "game_traverse", "game_icon",     "game_submit",  "game_laser",    "game_select",
};

// Entry i names flag bit i, so the order here must follow the bit order of the flags.
const char* const kFlagNames[] = {"published", "stale", "shed",         "failed",          "xr_empty",
                                  "scene",     "io",    "no_telemetry", "baseline_reused", "xr_repeat"};

// The emulation thread fills `s_pending` alone; the ring, the runtime text and the target period are
// shared with the exporting thread under `s_export_lock`. The counters are atomic so the cheap getters need
// no lock.
std::mutex s_export_lock;
std::atomic<bool> s_configured{false};
std::atomic<bool> s_enabled{false};
std::atomic<u32> s_cap{kDefaultCap};
std::atomic<u64 (*)()> s_clock{nullptr};
FrameTraceRecord s_records[kRingRecords];
// Highest open time so far, the floor for the next one.
u64 s_mono_high = 0;
// Records committed with no stage time that were not shed.
std::atomic<u64> s_missing{0};
std::atomic<u64> s_committed{0};
// Sequence number of the last record opened; 0 before the first.
u64 s_opened = 0;
// Tells whether s_last_publish_ms holds a real time, since 0 is a possible one.
bool s_have_publish = false;
u64 s_last_publish_ms = 0;
bool s_have_open = false;
char s_runtime[128] = "";
u32 s_target_period_us = 0;
FrameTraceRecord s_pending;

void ensure_configured()
{
    // Reads the environment on first use. The acquire pairs with the release at the end of the
    // configuration, so a thread that sees the flag also sees the settings.
    if (!s_configured.load(std::memory_order_acquire))
        psx_frame_trace_configure_from_env();
}

// The target must be one of the record's fields of kFrameTraceTextBytes; longer text is cut to
// leave room for the terminator.
void copy_text(char* to, const char* text) { std::snprintf(to, kFrameTraceTextBytes, "%s", text); }

u32 saturating_add(u32 a, u64 b)
{
    // Added in 64 bits so the overflow shows: 0xFFFFFFF0 plus 0x20 gives 0xFFFFFFFF instead of
    // wrapping to 0x10.
    const u64 sum = a + b;
    return sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(sum);
}

// The length of the escape or character that starts `text[at]` in escaped JSON text.
size_t escaped_unit(const std::string& text, size_t at)
{
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == '\\')
        return text.compare(at + 1, 1, "u") == 0 ? 6 : 2;
    // From here on the lead byte of a UTF-8 sequence gives its length.
    if (c >= 0xF0)
        return 4;
    if (c >= 0xE0)
        return 3;
    if (c >= 0xC0)
        return 2;
    return 1;
}

// The escaped text cut at `limit` characters, never inside an escape or a character.
std::string escaped(const char* text, size_t limit)
{
    std::string e;
    json_escape_append(&e, text);
    size_t end = 0;
    // Moves in whole units and stops before the one that would pass the limit: at 53 of 55 bytes,
    // a six-byte escape is left out and the text ends at 53.
    while (end < e.size()) {
        const size_t unit = escaped_unit(e, end);
        if (end + unit > limit)
            break;
        end += unit;
    }
    e.resize(end);
    return e;
}

// A CSV field in quotes with each embedded quote doubled, so commas, quotes and line breaks from a
// mod's note cannot break the row.
std::string csv_quoted(const char* text)
{
    std::string q = "\"";
    for (const char* p = text; *p; ++p) {
        if (*p == '"')
            q += '"';
        q += *p;
    }
    q += '"';
    return q;
}

void appendf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string* out, const char* format, ...)
{
    char piece[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not what it wrote, so the count is held to the 4095
    // bytes that are in the buffer. Longer output is cut, so big text has to be appended in
    // several calls.
    if (n > 0)
        out->append(piece, std::min<size_t>(static_cast<size_t>(n), sizeof piece - 1));
}

// The records an export covers, oldest first; called under the lock.
template <typename Visit>
void for_each_selected(int max_records, Visit visit)
{
    // A record must be committed before the next can open, and a reset clears both counts, so the
    // committed count is also the newest sequence number.
    const u64 c = s_committed.load(std::memory_order_relaxed);
    const u32 cap = s_cap.load(std::memory_order_relaxed);
    const u64 n = std::min<u64>(c, cap);
    // A max_records of 0 or less selects all that the ring holds.
    const u64 k = max_records > 0 && static_cast<u64>(max_records) < n ? static_cast<u64>(max_records) : n;
    u64 written = 0;
    // With 5000 committed, a capacity of 2048 and max_records 10, this walks 4991 to 5000. With
    // nothing committed it does not run.
    for (u64 seq = c - k + 1; seq <= c && written < k; ++seq) {
        const FrameTraceRecord& r = s_records[(seq - 1) % cap];
        // A slot can hold another record, for instance one stored under a different capacity, so
        // the number is checked before the visit.
        if (r.seq != seq)
            continue;
        visit(r);
        ++written;
    }
}

// Writes `text` into the caller's buffer as far as it fits and returns its full length.
s64 deliver(const std::string& text, char* out, s64 size)
{
    // A null buffer asks for the length alone; a buffer of size 0 has no room even for the
    // terminator.
    if (size < 0 || (out && size == 0))
        return 0;
    if (out) {
        // The result leaves out the terminator, so a result of size or more means the text was
        // cut: 10 characters into a buffer of 8 store 7 and return 10. A cut JSON export does not
        // parse.
        const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    return static_cast<s64>(text.size());
}

}  // namespace

void psx_frame_trace_configure_from_env()
{
    const char* on = psx_env_value("PSX_FRAME_TRACE");
    // On for any value that is not empty and does not begin with 0.
    s_enabled.store(on && on[0] && on[0] != '0', std::memory_order_relaxed);
    const char* cap = psx_env_value("PSX_FRAME_TRACE_CAP");
    if (cap && cap[0]) {
        // Base 0 accepts decimal, 0x hex and octal. Text that is no number reads as 0, falls under
        // the minimum and leaves the capacity alone.
        const long long value = std::strtoll(cap, nullptr, 0);
        if (value >= kMinCap) {
            const u32 want = static_cast<u32>(std::min<long long>(value, kRingRecords));
            // Rounds up to a power of two: 100 becomes 128. The clamp to 4096 comes first, and as
            // that is a power of two itself the result cannot pass the array's end.
            u32 pow = kMinCap;
            while (pow < want)
                pow <<= 1;
            // An export reads the capacity along with the records, so it must not change during
            // one.
            std::lock_guard<std::mutex> g(s_export_lock);
            s_cap.store(pow, std::memory_order_relaxed);
        }
    }
    // Set last, so no thread takes the settings as ready before they are stored.
    s_configured.store(true, std::memory_order_release);
}

void psx_frame_trace_set_clock(u64 (*clock_ms)()) { s_clock.store(clock_ms, std::memory_order_relaxed); }

int psx_frame_trace_set_enabled(int on)
{
    // The environment is read first; otherwise a later first use would read it and overwrite this
    // choice.
    ensure_configured();
    s_enabled.store(on != 0, std::memory_order_relaxed);
    return on != 0;
}

int psx_frame_trace_enabled()
{
    ensure_configured();
    return s_enabled.load(std::memory_order_relaxed) ? 1 : 0;
}

void psx_frame_trace_reset()
{
    // An open record is discarded and numbering starts again at 1. The enabled state, the capacity
    // and the clock are kept.
    std::lock_guard<std::mutex> g(s_export_lock);
    platform_zero_pages(s_records, sizeof s_records);
    s_mono_high = 0;
    s_missing.store(0, std::memory_order_relaxed);
    s_committed.store(0, std::memory_order_relaxed);
    s_opened = 0;
    s_have_publish = false;
    s_have_open = false;
    s_last_publish_ms = 0;
    s_runtime[0] = '\0';
    s_target_period_us = 0;
}

void psx_frame_trace_session(const char* runtime, u32 target_period_us)
{
    if (!s_enabled.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> g(s_export_lock);
    s_target_period_us = target_period_us;
    // Compares only as much as the buffer can hold, so a long name that was cut when stored still
    // counts as equal and is not written again. A null name keeps the old text.
    if (runtime && std::strncmp(runtime, s_runtime, sizeof s_runtime - 1) != 0)
        std::snprintf(s_runtime, sizeof s_runtime, "%s", runtime);
}

int psx_frame_trace_open()
{
    ensure_configured();
    // Refuses while a record is open, so a nested open cannot wipe the data gathered so far.
    if (!s_enabled.load(std::memory_order_relaxed) || s_have_open)
        return 0;
    s_pending = FrameTraceRecord{};
    s_pending.seq = s_opened + 1;
    // 0 is a valid eye, so -1 stands for none.
    s_pending.eye_failed = -1;
    // Open times never go back, even when the clock does.
    u64 (*clock)() = s_clock.load(std::memory_order_relaxed);
    // With readings of 500 and then 480, both records get 500. This keeps the unsigned age
    // computed in commit from going below zero. Without a clock the previous highest time is
    // repeated.
    s_pending.open_ms = std::max(clock ? clock() : 0, s_mono_high);
    s_mono_high = s_pending.open_ms;
    s_opened = s_pending.seq;
    s_have_open = true;
    return 1;
}

void psx_frame_trace_add(int stage, u32 us)
{
    // Repeated calls for a stage add up within the record.
    if (s_have_open && stage >= 0 && stage < kFrameTraceStages)
        s_pending.stages_us[stage] = saturating_add(s_pending.stages_us[stage], us);
}

void psx_frame_trace_ids(u64 guest_frame, u64 guest_cycle)
{
    if (!s_have_open)
        return;
    s_pending.guest_frame = guest_frame;
    s_pending.guest_cycle = guest_cycle;
}

void psx_frame_trace_attempt(u64 attempt, u32 shed, u32 shed_ms)
{
    if (!s_have_open)
        return;
    s_pending.attempt = attempt;
    s_pending.shed = shed;
    s_pending.shed_ms = shed_ms;
    if (shed)
        s_pending.flags |= FRAME_TRACE_SHED;
}

void psx_frame_trace_result(int published, u64 pair_id, int eye_failed, const char* failure)
{
    if (!s_have_open)
        return;
    s_pending.pair_id = pair_id;
    s_pending.eye_failed = eye_failed < 0 ? -1 : eye_failed;
    // A published result sets source to 1 over any earlier value and ignores the failure text. Any
    // other result is stale, and counts as failed only when there is text to say why.
    if (published) {
        s_pending.flags |= FRAME_TRACE_PUBLISHED;
        s_pending.source = 1;
        return;
    }
    s_pending.flags |= FRAME_TRACE_STALE;
    if (failure && failure[0]) {
        s_pending.flags |= FRAME_TRACE_FAILED;
        copy_text(s_pending.failure, failure);
    }
}

void psx_frame_trace_source(u8 source)
{
    // The first nonzero source stays; later calls do not replace it.
    if (s_have_open && s_pending.source == 0)
        s_pending.source = source;
}

void psx_frame_trace_draw(int eye, u32 prims, u32 tex_prims)
{
    if (!s_have_open || (eye != 0 && eye != 1))
        return;
    (eye == 0 ? s_pending.prims_l : s_pending.prims_r) = prims;
    (eye == 0 ? s_pending.tex_prims_l : s_pending.tex_prims_r) = tex_prims;
    // The fields without an eye suffix hold the counts of the latest call, not the sum of both
    // eyes.
    s_pending.prims = prims;
    s_pending.tex_prims = tex_prims;
}

void psx_frame_trace_eye_cycles(int eye, u32 cycles)
{
    if (!s_have_open || (eye != 0 && eye != 1))
        return;
    (eye == 0 ? s_pending.cycles_l : s_pending.cycles_r) = cycles;
}

void psx_frame_trace_gpu(u64 tex_bytes, u32 vram_leaks)
{
    if (!s_have_open)
        return;
    // Unlike the draw counts, these add up over the calls in a frame.
    s_pending.tex_bytes += tex_bytes;
    s_pending.vram_leaks = saturating_add(s_pending.vram_leaks, vram_leaks);
}

void psx_frame_trace_xr_cadence(u32 display_delta_us, int fresh)
{
    if (!s_have_open)
        return;
    s_pending.xr_display_delta_us = display_delta_us;
    s_pending.xr_submit_fresh = fresh ? 1 : 0;
    // Flags are only ever added to an open record, so a later fresh call does not take this one
    // back.
    if (!fresh)
        s_pending.flags |= FRAME_TRACE_XR_REPEAT;
}

void psx_frame_trace_flag(u32 bits)
{
    if (s_have_open)
        s_pending.flags |= bits;
}

void psx_frame_trace_note(const char* text)
{
    if (s_have_open && text)
        copy_text(s_pending.note, text);
}

void psx_frame_trace_io(const char* text)
{
    if (!s_have_open)
        return;
    s_pending.flags |= FRAME_TRACE_IO;
    // Shares the note field with psx_frame_trace_note, so the later text replaces the earlier one.
    // Null sets the flag and keeps the note.
    if (text)
        copy_text(s_pending.note, text);
}

void psx_frame_trace_commit()
{
    if (!s_have_open)
        return;
    bool timed = false;
    for (u32 us : s_pending.stages_us)
        timed = timed || us != 0;
    // A shed frame may well have no stage times, so it does not count as missing telemetry.
    if (!timed && !(s_pending.flags & FRAME_TRACE_SHED)) {
        s_missing.fetch_add(1, std::memory_order_relaxed);
        s_pending.flags |= FRAME_TRACE_NO_TELEMETRY;
    }
    if (s_pending.flags & FRAME_TRACE_PUBLISHED) {
        s_have_publish = true;
        s_last_publish_ms = s_pending.open_ms;
        s_pending.pair_age_ms = 0;
    } else if (s_have_publish) {
        // Age runs from the open time of the last published record: published at 1000 and opened
        // at 1050 gives 50. Before the first publish it stays at the 0 set by open.
        s_pending.pair_age_ms = s_pending.open_ms - s_last_publish_ms;
    }
    {
        // The pending record belongs to one thread, so the lock covers just the copy into the ring
        // and the count that makes it visible to exports.
        std::lock_guard<std::mutex> g(s_export_lock);
        s_records[(s_pending.seq - 1) % s_cap.load(std::memory_order_relaxed)] = s_pending;
        s_committed.fetch_add(1, std::memory_order_relaxed);
    }
    s_have_open = false;
}

const char* psx_frame_trace_stage_name(int index)
{
    // An index out of range gives a placeholder, so the result is never null.
    return index >= 0 && index < kFrameTraceStages ? kStageNames[index] : "?";
}

const char* psx_frame_trace_flag_names(u32 flags, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return "";
    buffer[0] = '\0';
    int at = 0;
    for (size_t bit = 0; bit < std::size(kFlagNames); ++bit) {
        if (!(flags & (1u << bit)))
            continue;
        const int need = (at ? 1 : 0) + static_cast<int>(std::strlen(kFlagNames[bit]));
        // Names are written whole or not at all, and the first that does not fit ends the list.
        // With size 16, "published|stale" takes 15 characters plus the terminator; with size 15
        // only "published" remains.
        if (at + need >= size)
            break;
        at += std::snprintf(buffer + at, static_cast<size_t>(size - at), "%s%s", at ? "|" : "", kFlagNames[bit]);
    }
    return buffer;
}

u32 psx_frame_trace_capacity() { return s_cap.load(std::memory_order_relaxed); }

u64 psx_frame_trace_committed() { return s_committed.load(std::memory_order_relaxed); }

u64 psx_frame_trace_dropped()
{
    const u64 c = s_committed.load(std::memory_order_relaxed);
    const u32 cap = s_cap.load(std::memory_order_relaxed);
    // Records pushed out of the ring: 5000 committed at a capacity of 2048 gives 2952.
    return c > cap ? c - cap : 0;
}

u64 psx_frame_trace_missing() { return s_missing.load(std::memory_order_relaxed); }

int psx_frame_trace_read(FrameTraceRecord* out, int max_records)
{
    // A limit is required here because out must have room for max_records entries; the text
    // exports read 0 as no limit.
    if (!out || max_records <= 0)
        return 0;
    std::lock_guard<std::mutex> g(s_export_lock);
    int n = 0;
    for_each_selected(max_records, [&](const FrameTraceRecord& r) { out[n++] = r; });
    return n;
}

s64 psx_frame_trace_to_json(char* out, s64 size, int max_records)
{
    if (size < 0 || (out && size == 0))
        return 0;
    std::string text;
    std::lock_guard<std::mutex> g(s_export_lock);
    // The getters used here read atomics and take no lock. That matters because s_export_lock is
    // already held and is not recursive.
    appendf(&text,
            "{\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,\"missing\":%llu,\"runtime\":\"%s\","
            "\"target_period_us\":%u,\"records\":[",
            s_enabled.load(std::memory_order_relaxed) ? 1 : 0, psx_frame_trace_capacity(),
            static_cast<unsigned long long>(psx_frame_trace_committed()),
            static_cast<unsigned long long>(psx_frame_trace_dropped()),
            static_cast<unsigned long long>(psx_frame_trace_missing()), escaped(s_runtime, 255).c_str(),
            s_target_period_us);
    bool first = true;
    for_each_selected(max_records, [&](const FrameTraceRecord& r) {
        appendf(&text,
                "%s{\"seq\":%llu,\"open_ms\":%llu,\"guest_frame\":%llu,\"guest_cycle\":%llu,\"attempt\":%llu,"
                "\"pair_id\":%llu,\"pair_age_ms\":%llu,\"source\":%u,\"eye_failed\":%d,\"shed\":%u,\"shed_ms\":%u,"
                "\"prims\":%u,\"tex_prims\":%u,\"prims_l\":%u,\"prims_r\":%u,\"tex_prims_l\":%u,\"tex_prims_r\":%u,"
                "\"cycles_l\":%u,\"cycles_r\":%u,\"vram_leaks\":%u,\"tex_bytes\":%llu,\"flags\":%u,"
                "\"xr_display_delta_us\":%u,\"xr_submit_fresh\":%u,\"failure\":\"%s\",\"note\":\"%s\","
                "\"stages_us\":{",
                first ? "" : ",", static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.open_ms),
                static_cast<unsigned long long>(r.guest_frame), static_cast<unsigned long long>(r.guest_cycle),
                static_cast<unsigned long long>(r.attempt), static_cast<unsigned long long>(r.pair_id),
                static_cast<unsigned long long>(r.pair_age_ms), r.source, r.eye_failed, r.shed, r.shed_ms, r.prims,
                r.tex_prims, r.prims_l, r.prims_r, r.tex_prims_l, r.tex_prims_r, r.cycles_l, r.cycles_r, r.vram_leaks,
                static_cast<unsigned long long>(r.tex_bytes), r.flags, r.xr_display_delta_us, r.xr_submit_fresh,
                escaped(r.failure, 55).c_str(), escaped(r.note, 55).c_str());
        // Appended one by one, which keeps each piece far below appendf's limit.
        for (int s = 0; s < kFrameTraceStages; ++s)
            appendf(&text, "%s\"%s\":%u", s ? "," : "", kStageNames[s], r.stages_us[s]);
        text += "}}";
        first = false;
    });
    text += "]}";
    return deliver(text, out, size);
}

s64 psx_frame_trace_to_csv(char* out, s64 size, int max_records)
{
    if (size < 0 || (out && size == 0))
        return 0;
    // The names must stay in the order of the row format below, followed by the stages and the two
    // texts. The shed_ms value appears under streak_ms.
    std::string text = "seq,open_ms,guest_frame,guest_cycle,attempt,pair_id,pair_age_ms,source,eye_failed,flags,shed,"
                       "streak_ms,prims,tex_prims,prims_l,prims_r,tex_prims_l,tex_prims_r,cycles_l,cycles_r,"
                       "vram_leaks,tex_bytes,xr_display_delta_us,xr_submit_fresh";
    for (const char* name : kStageNames)
        appendf(&text, ",%s", name);
    text += ",failure,note\n";
    std::lock_guard<std::mutex> g(s_export_lock);
    for_each_selected(max_records, [&](const FrameTraceRecord& r) {
        // Room for every flag at once: the ten names and nine bars take 84 characters.
        char flags[96];
        psx_frame_trace_flag_names(r.flags, flags, sizeof flags);
        appendf(&text, "%llu,%llu,%llu,%llu,%llu,%llu,%llu,%u,%d,\"%s\",%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%llu,%u,%u",
                static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.open_ms),
                static_cast<unsigned long long>(r.guest_frame), static_cast<unsigned long long>(r.guest_cycle),
                static_cast<unsigned long long>(r.attempt), static_cast<unsigned long long>(r.pair_id),
                static_cast<unsigned long long>(r.pair_age_ms), r.source, r.eye_failed, flags, r.shed, r.shed_ms,
                r.prims, r.tex_prims, r.prims_l, r.prims_r, r.tex_prims_l, r.tex_prims_r, r.cycles_l, r.cycles_r,
                r.vram_leaks, static_cast<unsigned long long>(r.tex_bytes), r.xr_display_delta_us, r.xr_submit_fresh);
        for (u32 us : r.stages_us)
            appendf(&text, ",%u", us);
        text += ',' + csv_quoted(r.failure) + ',' + csv_quoted(r.note) + '\n';
    });
    return deliver(text, out, size);
}

s64 psx_frame_trace_to_chrome_json(char* out, s64 size, int max_records)
{
    if (size < 0 || (out && size == 0))
        return 0;
    std::string text = "{\"traceEvents\":[";
    bool first = true;
    std::lock_guard<std::mutex> g(s_export_lock);
    for_each_selected(max_records, [&](const FrameTraceRecord& r) {
        char flags[160];
        psx_frame_trace_flag_names(r.flags, flags, sizeof flags);
        // The stages laid end to end from the open time; an empty stage takes no room.
        u64 ts = r.open_ms * 1000;
        // The events show durations, not real start times. A record opened at 5 ms with stages of
        // 300, 0 and 200 us gives events at 5000 and 5300, as the format counts in microseconds.
        for (int s = 0; s < kFrameTraceStages; ++s) {
            const u32 dur = r.stages_us[s];
            if (dur) {
                appendf(&text,
                        "%s{\"name\":\"%s\",\"ph\":\"X\",\"ts\":%llu,\"dur\":%llu,\"pid\":1,\"tid\":1,\"args\":{"
                        "\"seq\":%llu,\"attempt\":%llu,\"pair_id\":%llu,\"flags\":\"%s\"}}",
                        first ? "" : ",", kStageNames[s], static_cast<unsigned long long>(ts),
                        static_cast<unsigned long long>(dur), static_cast<unsigned long long>(r.seq),
                        static_cast<unsigned long long>(r.attempt), static_cast<unsigned long long>(r.pair_id), flags);
                // Cleared only once an event is written, since a record with no stage times writes
                // none and must not leave a leading comma.
                first = false;
            }
            ts += dur;
        }
    });
    text += "]}";
    return deliver(text, out, size);
}
