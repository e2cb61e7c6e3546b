/*
 * Keeps running totals of the sample frames passing each tap and a ring of the latest audio
 * events, for other code to read as statistics. PCM or silence reported at a tap advances its
 * frame total, and each event is stamped with tap 0's total and the last noted frame number, which
 * places it on the output's timeline. The event head only counts up between resets, and its
 * remainder picks the ring slot. audio_trace_init clears the totals but keeps the tap rates.
 */
#include "spu/audio_trace.h"

#include <atomic>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

// One writer per word: a load and a store, never a read-modify-write, so the words stay cheap on the
// audio thread and a reader on another thread sees each word whole.
struct Tap {
    // Includes frames reported as silence, which the other three leave out.
    std::atomic<u64> frames{0};
    std::atomic<u64> nonzero{0};
    std::atomic<u64> audible{0};
    // Runs up to 32,768, the magnitude of -32768, which a signed 16-bit word can't hold.
    std::atomic<i32> peak{0};
};

// Both arguments deduce T, so the amount must have exactly the word's type; hence the u64{1} and
// the casts at the calls.
template <typename T>
void bump(std::atomic<T>& word, T by)
{
    word.store(word.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
}

Tap s_taps[AUDIO_TRACE_TAPS];
std::atomic<i32> s_tap_rate[AUDIO_TRACE_TAPS] = {44100, 44100, 44100, 44100};

AudioTraceEvent s_events[AUDIO_TRACE_EVENTS];
// Counts events written since the last reset, so it is also the sequence number of the next one.
std::atomic<u64> s_event_head{0};
std::atomic<u32> s_noted_frame{0};

std::atomic<u64> s_pump_calls{0}, s_pump_skips{0}, s_underruns{0};
std::atomic<u64> s_mute_events{0}, s_unmute_events{0};
std::atomic<u32> s_queue_hiwater{0};
// Signed 64-bit, to hold every u32 level as well as the -1.
std::atomic<s64> s_queue_lowater{-1};  // -1: no RENDER event yet

// The comparison is strict: a magnitude of 256 is not counted as audible, 257 is.
constexpr i32 kAudibleAbove = 256;

}  // namespace

void audio_trace_init()
{
    for (Tap& t : s_taps) {
        t.frames.store(0, std::memory_order_relaxed);
        t.nonzero.store(0, std::memory_order_relaxed);
        t.audible.store(0, std::memory_order_relaxed);
        t.peak.store(0, std::memory_order_relaxed);
    }
    // The old records stay in the ring, but with the head at 0 audio_trace_events_get returns none
    // of them.
    s_event_head.store(0, std::memory_order_relaxed);
    s_noted_frame.store(0, std::memory_order_relaxed);
    s_pump_calls.store(0, std::memory_order_relaxed);
    s_pump_skips.store(0, std::memory_order_relaxed);
    s_underruns.store(0, std::memory_order_relaxed);
    s_mute_events.store(0, std::memory_order_relaxed);
    s_unmute_events.store(0, std::memory_order_relaxed);
    s_queue_hiwater.store(0, std::memory_order_relaxed);
    s_queue_lowater.store(-1, std::memory_order_relaxed);
}

void audio_trace_set_tap_rate(u32 tap, i32 rate)
{
    // A zero rate is ignored and the previous one stays.
    if (tap < AUDIO_TRACE_TAPS && rate != 0)
        s_tap_rate[tap].store(rate, std::memory_order_relaxed);
}

i32 audio_trace_tap_rate(u32 tap)
{
    return tap < AUDIO_TRACE_TAPS ? s_tap_rate[tap].load(std::memory_order_relaxed) : 44100;
}

const char* audio_trace_tap_name(u32 tap)
{
    static const char* const names[3] = {"spu_out", "cd_in", "host"};
    return tap < 3 ? names[tap] : "";
}

void audio_trace_note_frame(u32 frame) { s_noted_frame.store(frame, std::memory_order_relaxed); }

void audio_trace_pcm(u32 tap, const s16* frames, i32 count)
{
    if (!frames || tap >= AUDIO_TRACE_TAPS || count <= 0)
        return;
    u64 nonzero = 0, audible = 0;
    i32 peak = 0;
    i32 i = 0;
#if defined(__x86_64__)
    // Four frames at once: the mixer's output tap scans every frame the session plays, some 735 a guest
    // frame. A magnitude is taken in 16 bits, where -32768's wraps to 0x8000, which read unsigned is its
    // 32,768; flipping the top bit then orders the unsigned magnitudes as signed words. A frame's larger
    // side ends in its low word, its high word set to the least value so that it counts for nothing.
    {
        const __m128i top = _mm_set1_epi16(static_cast<short>(0x8000));
        const __m128i low_words = _mm_set1_epi32(0xFFFF), high_least = _mm_set1_epi32(static_cast<int>(0x80000000u));
        const __m128i heard = _mm_set1_epi16(static_cast<short>(kAudibleAbove ^ 0x8000)), one = _mm_set1_epi32(1);
        __m128i nonzero4 = _mm_setzero_si128(), audible4 = _mm_setzero_si128(), peak8 = top;
        for (; i + 4 <= count; i += 4) {
            // The unaligned load is needed because the samples are promised only the alignment of
            // s16.
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 2 * i));
            // The sign word is 0 or -1, so xor and subtract negate only the negative samples. For
            // -300: xor gives 299, subtracting -1 gives 300, and the flipped top bit makes it
            // 0x812C, above the 0x8100 of heard.
            const __m128i sign = _mm_srai_epi16(x, 15);
            const __m128i biased = _mm_xor_si128(_mm_sub_epi16(_mm_xor_si128(x, sign), sign), top);
            // The shift brings each frame's right side down over its left, so the low word's
            // maximum is the louder of the two.
            const __m128i side = _mm_max_epi16(biased, _mm_srli_epi32(biased, 16));
            const __m128i m = _mm_or_si128(_mm_and_si128(side, low_words), high_least);
            // A true comparison gives all ones in the low word; the mask cuts that to 1, so each
            // 32-bit lane counts its own frames.
            nonzero4 = _mm_add_epi32(nonzero4, _mm_and_si128(_mm_cmpgt_epi16(m, top), one));
            audible4 = _mm_add_epi32(audible4, _mm_and_si128(_mm_cmpgt_epi16(m, heard), one));
            peak8 = _mm_max_epi16(peak8, m);
        }
        alignas(16) u32 n[4], a[4];
        alignas(16) u16 p[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(n), nonzero4);
        _mm_store_si128(reinterpret_cast<__m128i*>(a), audible4);
        _mm_store_si128(reinterpret_cast<__m128i*>(p), peak8);
        for (u32 k = 0; k < 4; ++k) {
            nonzero += n[k];
            audible += a[k];
            // Only even words hold magnitudes. Flipping the top bit again undoes the bias.
            const i32 mk = static_cast<i32>(p[2 * k] ^ 0x8000u);
            peak = mk > peak ? mk : peak;
        }
    }
#endif
    // Takes the up to three frames left over from the groups of four, or all of them where the
    // block above isn't compiled.
    for (; i < count; ++i) {
        const i32 l = frames[2 * i], r = frames[2 * i + 1];
        // Widened to 32 bits first, so negating -32768 gives 32,768.
        const i32 ml = l < 0 ? -l : l, mr = r < 0 ? -r : r;
        const i32 m = ml > mr ? ml : mr;
        if (m != 0)
            ++nonzero;
        if (m > kAudibleAbove)
            ++audible;
        if (m > peak)
            peak = m;
    }
    Tap& t = s_taps[tap];
    bump(t.frames, static_cast<u64>(count));
    bump(t.nonzero, nonzero);
    bump(t.audible, audible);
    // A plain compare and store is enough with one writer per tap.
    if (peak > t.peak.load(std::memory_order_relaxed))
        t.peak.store(peak, std::memory_order_relaxed);
}

void audio_trace_silence(u32 tap, i32 count)
{
    // Silence moves only the frame total, so it lowers the share of nonzero frames without a scan.
    if (tap < AUDIO_TRACE_TAPS && count > 0)
        bump(s_taps[tap].frames, static_cast<u64>(count));
}

void audio_trace_event(u16 kind, u32 a, u32 b)
{
    // The slot is claimed by a plain load and a later store, so events must come from one thread
    // at a time; two at once could take the same slot.
    const u64 head = s_event_head.load(std::memory_order_relaxed);
    AudioTraceEvent& e = s_events[head % AUDIO_TRACE_EVENTS];
    e = AudioTraceEvent{head,
                        s_taps[0].frames.load(std::memory_order_relaxed),
                        s_noted_frame.load(std::memory_order_relaxed),
                        kind,
                        0,
                        a,
                        b};
    // Stored after the record is filled, with release order, so a reader that acquires the new
    // head also sees the record's contents.
    s_event_head.store(head + 1, std::memory_order_release);
    switch (kind) {
    case AUDIO_EVENT_RENDER: {
        bump(s_pump_calls, u64{1});
        // For a RENDER event b is taken as the queue level, and both its extremes are kept.
        if (b > s_queue_hiwater.load(std::memory_order_relaxed))
            s_queue_hiwater.store(b, std::memory_order_relaxed);
        const s64 low = s_queue_lowater.load(std::memory_order_relaxed);
        // The first RENDER event replaces the -1 whatever its level.
        if (low < 0 || b < low)
            s_queue_lowater.store(b, std::memory_order_relaxed);
        break;
    }
    case AUDIO_EVENT_SKIP:
        bump(s_pump_skips, u64{1});
        break;
    case AUDIO_EVENT_UNDERRUN:
        bump(s_underruns, u64{1});
        break;
    case AUDIO_EVENT_MUTE:
        bump(s_mute_events, u64{1});
        break;
    case AUDIO_EVENT_UNMUTE:
        bump(s_unmute_events, u64{1});
        break;
    default:
        break;
    }
}

const char* audio_trace_event_kind_text(u16 kind)
{
    static const char* const texts[] = {"?",      "REG",     "RENDER", "SKIP",    "UNDERRUN", "MUTE",
                                        "UNMUTE", "CD_PUSH", "DMA",    "XA_ZERO", "SINK_DROP"};
    return kind < sizeof texts / sizeof texts[0] ? texts[kind] : "?";
}

// Each word is loaded on its own, so totals read while audio runs may come from slightly different
// moments.
void audio_trace_get_stats(AudioTraceStats* out)
{
    if (!out)
        return;
    *out = AudioTraceStats{};
    for (u32 i = 0; i < AUDIO_TRACE_TAPS; ++i) {
        out->frames[i] = s_taps[i].frames.load(std::memory_order_relaxed);
        out->nonzero[i] = s_taps[i].nonzero.load(std::memory_order_relaxed);
        out->audible[i] = s_taps[i].audible.load(std::memory_order_relaxed);
        out->peak[i] = s_taps[i].peak.load(std::memory_order_relaxed);
    }
    out->pump_calls = s_pump_calls.load(std::memory_order_relaxed);
    out->pump_skips = s_pump_skips.load(std::memory_order_relaxed);
    out->underruns = s_underruns.load(std::memory_order_relaxed);
    out->queue_hiwater = s_queue_hiwater.load(std::memory_order_relaxed);
    const s64 low = s_queue_lowater.load(std::memory_order_relaxed);
    // No RENDER event yet reads as 0, the same as a queue that ran empty.
    out->queue_lowater = low < 0 ? 0 : static_cast<u32>(low);
    out->mute_events = s_mute_events.load(std::memory_order_relaxed);
    out->unmute_events = s_unmute_events.load(std::memory_order_relaxed);
    out->events_total = s_event_head.load(std::memory_order_relaxed);
}

u64 audio_trace_tap_total(u32 tap)
{
    return tap < AUDIO_TRACE_TAPS ? s_taps[tap].frames.load(std::memory_order_relaxed) : 0;
}

u64 audio_trace_events_total() { return s_event_head.load(std::memory_order_acquire); }

u32 audio_trace_events_get(AudioTraceEvent* out, u32 count)
{
    if (!out)
        return 0;
    const u64 head = s_event_head.load(std::memory_order_acquire);
    u64 n = count;
    if (n > head)
        n = head;
    if (n > AUDIO_TRACE_EVENTS)
        n = AUDIO_TRACE_EVENTS;
    // Copies the newest n records, oldest first: with head 10 and count 4, out receives events 6,
    // 7, 8 and 9.
    for (u64 i = 0; i < n; ++i)
        out[i] = s_events[(head - n + i) % AUDIO_TRACE_EVENTS];
    return static_cast<u32>(n);
}

int audio_trace_dump_wav(const char*, u32, u32) { return -1; }
