// The mixer: renders every output frame owed to guest time (one per 768 cycles), folding the voices, CD
// audio, the capture buffers, the noise generator and the reverb under the main volume, and queues the
// frames in the output ring the host audio pump drains.
#include "spu/spu_mixer.h"

#include <bit>
#include <cstring>

#include "core/cycles.h"
#include "psx_memory_map.h"
#include "spu/audio_trace.h"
#include "spu/spu_reverb.h"
#include "spu/spu_shadow.h"
#include "spu/spu_state.h"
#include "spu/spu_voices.h"

namespace {

constexpr u32 kChunkFrames = 2048;
constexpr u64 kMostOwedCycles = 10ull * 44100 * SPU_CYCLES_PER_FRAME;  // ten seconds of guest time

u64 s_clock = 0;
bool s_clock_valid = false;
bool s_catching_up = false;

s16 s_block[kChunkFrames * 2];
s16 s_voice_sum[kChunkFrames * 2];

s16 s_out[SPU_OUTPUT_RING_FRAMES * 2];
u32 s_out_head = 0, s_out_count = 0;
u64 s_out_drops = 0;

s16 s_cd_ring[SPU_CD_RING_FRAMES * 2];
u32 cd_read_pos = 0, cd_write_pos = 0, cd_frame_count = 0;
u64 cd_push_frames = 0, cd_overflow_frames = 0, cd_underflow_frames = 0;

void (*s_pcm_overlay)(s16*, u32) = nullptr;
int (*s_output_suppressed)() = nullptr;

u64 render_frames = 0, nonzero_frames = 0;
i32 last_peak = 0, peak = 0;

inline bool voice_sends_to_reverb(u32 v)
{
    if (v >= SPU_VOICES)
        return (g_spu.private_modes[v - SPU_VOICES] & 2) != 0;
    return (g_spu.spu_regs[v < 16 ? SPU_REG_EON_LO : SPU_REG_EON_HI] >> (v & 15)) & 1;
}

inline void capture_write(u32 a, s16 sample)
{
    spu_irq_check(a, a + 1);
    spu_ram_store16(a, static_cast<u16>(sample));
}

inline s32 abs32(s32 x) { return x < 0 ? -x : x; }

// What a chunk works out once for its frames: the voices the frame loop steps, the stopped voices that
// walk a stretch at once (with how many frames each has walked ahead of the part being rendered), the
// voice volumes in sweep mode (as voice x 2 + side; the others hold still), whether a stepped voice hears
// the noise generator, and the reverb's taps.
struct ChunkPlan {
    u8 stepped[SPU_ALL_VOICES];
    u8 walking[SPU_VOICES];
    u32 walked_ahead[SPU_VOICES];
    u8 sweeping[2 * SPU_ALL_VOICES];
    u32 stepped_count = 0, walking_count = 0, sweeping_count = 0;
    bool any_voice = false, noise = false;
    ReverbTaps taps;
};

// One frame of the voices: the dry and reverb sums, and the outputs of voices 1 and 3 for the capture
// buffers.
struct VoiceMix {
    s32 dry_l = 0, dry_r = 0, wet_l = 0, wet_r = 0;
    s16 capture1 = 0, capture3 = 0;
};

// With a shadow tap the voices also describe themselves there.
inline VoiceMix mix_voices(const ChunkPlan& plan, SpuShadowFrameTap* shadow)
{
    VoiceMix m;
    for (u32 k = 0; k < plan.sweeping_count; k++) {
        const u32 v = plan.sweeping[k] >> 1, side = plan.sweeping[k] & 1;
        spu_sweep_move(g_spu.sweep_voice_env[v][side], spu_voice_regs(v)[SPU_VOICE_VOL_L + side]);
    }
    for (u32 k = 0; k < plan.stepped_count; k++) {
        const u32 v = plan.stepped[k];
        if (!spu_voice_in_use(v))
            continue;
        s32 o = spu_voice_step(v, shadow ? &shadow->voices[v] : nullptr);
        if (v == 1)
            m.capture1 = static_cast<s16>(o);
        else if (v == 3)
            m.capture3 = static_cast<s16>(o);
        if (o == 0)
            continue;
        const u16* vr = spu_voice_regs(v);
        s32 l = (spu_volume_current(vr[SPU_VOICE_VOL_L], g_spu.sweep_voice_env[v][0]) * o) >> 15;
        s32 r = (spu_volume_current(vr[SPU_VOICE_VOL_R], g_spu.sweep_voice_env[v][1]) * o) >> 15;
        m.dry_l += l;
        m.dry_r += r;
        if (voice_sends_to_reverb(v)) {
            m.wet_l += l;
            m.wet_r += r;
        }
    }
    return m;
}

// One output frame through the frame loop, every sound-RAM access IRQ-checked in its order; returns the
// chunk peak so far. With a shadow tap the frame also describes its voices and main volume there.
s32 render_frame(u32 i, u16 ctrl, const ChunkPlan& plan, bool tap_voices, s32 chunk_peak, SpuShadowFrameTap* shadow)
{
    u16* regs = g_spu.spu_regs;
    s32 main_l = spu_volume_current(regs[SPU_REG_MAIN_L], g_spu.sweep_main_env[0]);
    s32 main_r = spu_volume_current(regs[SPU_REG_MAIN_R], g_spu.sweep_main_env[1]);
    if (shadow) {
        for (SpuShadowVoiceTap& e : shadow->voices)
            e.valid = 0;
        shadow->main_l = static_cast<s16>(main_l / 2);
        shadow->main_r = static_cast<s16>(main_r / 2);
        shadow->spu_enabled = 1;
    }
    spu_sweep_step(g_spu.sweep_main_env[0], regs[SPU_REG_MAIN_L]);
    spu_sweep_step(g_spu.sweep_main_env[1], regs[SPU_REG_MAIN_R]);

    const VoiceMix m = plan.any_voice ? mix_voices(plan, shadow) : VoiceMix{};
    s32 dry_l = m.dry_l, dry_r = m.dry_r, wet_l = m.wet_l, wet_r = m.wet_r;
    if (tap_voices) {
        s_voice_sum[2 * i] = spu_clamp16(dry_l);
        s_voice_sum[2 * i + 1] = spu_clamp16(dry_r);
    }

    // The CD ring is consumed whether or not CD audio is heard.
    s16 cd_l = 0, cd_r = 0;
    if (cd_frame_count > 0) {
        cd_l = s_cd_ring[2 * cd_read_pos];
        cd_r = s_cd_ring[2 * cd_read_pos + 1];
        cd_read_pos = (cd_read_pos + 1) % SPU_CD_RING_FRAMES;
        cd_frame_count--;
    } else if ((ctrl & SPU_CTRL_CD_ENABLE) && cd_push_frames > 0) {
        cd_underflow_frames++;
    }
    if (ctrl & SPU_CTRL_CD_ENABLE) {
        s32 cl = (cd_l * static_cast<s16>(regs[SPU_REG_CD_L])) >> 15;
        s32 cr = (cd_r * static_cast<s16>(regs[SPU_REG_CD_R])) >> 15;
        dry_l += cl;
        dry_r += cr;
        if (ctrl & SPU_CTRL_CD_REVERB) {
            wet_l += cl;
            wet_r += cr;
        }
    }

    u32 cp = g_spu.capture_pos;
    capture_write(cp, cd_l);
    capture_write(cp + 0x400, cd_r);
    capture_write(cp + 0x800, m.capture1);
    capture_write(cp + 0xC00, m.capture3);
    g_spu.capture_pos = (cp + 2) & 0x3FF;

    spu_noise_step(ctrl);

    s32 rev_l, rev_r;
    reverb_frame(plan.taps, wet_l, wet_r, (ctrl & SPU_CTRL_REVERB_WRITE) != 0, rev_l, rev_r);

    s32 out_l = (main_l * spu_clamp16(rev_l + dry_l)) >> 15;
    s32 out_r = (main_r * spu_clamp16(rev_r + dry_r)) >> 15;
    if (out_l > 32767)
        out_l = 32767;
    if (out_r > 32767)
        out_r = 32767;
    s_block[2 * i] = static_cast<s16>(out_l);
    s_block[2 * i + 1] = static_cast<s16>(out_r);
    if (out_l || out_r)
        nonzero_frames++;
    s32 p = abs32(out_l) > abs32(out_r) ? abs32(out_l) : abs32(out_r);
    return p > chunk_peak ? p : chunk_peak;
}

// The arrays a stretch rendered over whole blocks works in, one element a frame.
struct Stretch {
    s32 main_l[kChunkFrames], main_r[kChunkFrames];
    s32 dry_l[kChunkFrames], dry_r[kChunkFrames], wet_l[kChunkFrames], wet_r[kChunkFrames];
    s32 rev_l[kChunkFrames], rev_r[kChunkFrames];
    s16 cd_l[kChunkFrames], cd_r[kChunkFrames], capture1[kChunkFrames], capture3[kChunkFrames];
};
Stretch s_stretch;

bool s_frame_loop_only = false;
u64 s_stretch_frames = 0;

// A volume register's level in each frame of a stretch, its sweep stepped after each.
void volume_frames(u16 reg, SpuSweep& sweep, s32* out, u32 n)
{
    if (!(reg & 0x8000)) {
        const s32 level = static_cast<s16>(reg * 2);
        for (u32 i = 0; i < n; i++)
            out[i] = level;
        return;
    }
    for (u32 i = 0; i < n; i++) {
        out[i] = sweep.level;
        spu_sweep_move(sweep, reg);
    }
}

// One capture buffer's samples of a stretch, from offset `pos` of its KiB on, wrapping: sound RAM holds
// them as the host does, little-endian.
void capture_frames(u32 buffer, u32 pos, const s16* samples, u32 n)
{
    static_assert(std::endian::native == std::endian::little, "the capture copies host samples as they are");
    while (n > 0) {
        const u32 run = n < (0x400 - pos) / 2 ? n : (0x400 - pos) / 2;
        std::memcpy(g_spu.spu_ram + buffer + pos, samples, run * sizeof(s16));
        samples += run;
        n -= run;
        pos = (pos + 2 * run) & 0x3FF;
    }
}

// The CD ring's frames of a stretch, silence past its end.
void cd_frames(u16 ctrl, Stretch& s, u32 n)
{
    const u32 take = n < cd_frame_count ? n : cd_frame_count;
    u32 pos = cd_read_pos;
    for (u32 i = 0; i < take; i++) {
        s.cd_l[i] = s_cd_ring[2 * pos];
        s.cd_r[i] = s_cd_ring[2 * pos + 1];
        if (++pos == SPU_CD_RING_FRAMES)
            pos = 0;
    }
    for (u32 i = take; i < n; i++)
        s.cd_l[i] = s.cd_r[i] = 0;
    cd_read_pos = pos;
    cd_frame_count -= take;
    if ((ctrl & SPU_CTRL_CD_ENABLE) && cd_push_frames > 0)
        cd_underflow_frames += n - take;
}

// `n` frames from frame `first` of the chunk over whole arrays: the voices frame by frame as the frame
// loop steps them, then each later part over the whole stretch. Only for a stretch in which no access but
// the voices' own can meet the IRQ address and no voice or part reads what another part writes in it,
// where this gives what the frame loop gives. Returns the stretch's peak.
s32 render_stretch(u32 first, u32 n, u16 ctrl, const ChunkPlan& plan)
{
    Stretch& s = s_stretch;
    const u16* regs = g_spu.spu_regs;
    volume_frames(regs[SPU_REG_MAIN_L], g_spu.sweep_main_env[0], s.main_l, n);
    volume_frames(regs[SPU_REG_MAIN_R], g_spu.sweep_main_env[1], s.main_r, n);

    if (plan.stepped_count > 0) {
        for (u32 i = 0; i < n; i++) {
            const VoiceMix m = mix_voices(plan, nullptr);
            s.dry_l[i] = m.dry_l;
            s.dry_r[i] = m.dry_r;
            s.wet_l[i] = m.wet_l;
            s.wet_r[i] = m.wet_r;
            s.capture1[i] = m.capture1;
            s.capture3[i] = m.capture3;
            if (plan.noise)
                spu_noise_step(ctrl);
        }
        s16* sum = s_voice_sum + 2 * first;
        for (u32 i = 0; i < n; i++) {
            sum[2 * i] = spu_clamp16(s.dry_l[i]);
            sum[2 * i + 1] = spu_clamp16(s.dry_r[i]);
        }
    } else {
        // No voice sounds (the ones in use, if any, only walk): silence, and the volume sweeps step on their
        // own.
        std::memset(s.dry_l, 0, n * sizeof(s32));
        std::memset(s.dry_r, 0, n * sizeof(s32));
        std::memset(s.wet_l, 0, n * sizeof(s32));
        std::memset(s.wet_r, 0, n * sizeof(s32));
        std::memset(s.capture1, 0, n * sizeof(s16));
        std::memset(s.capture3, 0, n * sizeof(s16));
        if (plan.any_voice) {
            for (u32 k = 0; k < plan.sweeping_count; k++) {
                const u32 v = plan.sweeping[k] >> 1, side = plan.sweeping[k] & 1;
                SpuSweep& sweep = g_spu.sweep_voice_env[v][side];
                const u16 reg = spu_voice_regs(v)[SPU_VOICE_VOL_L + side];
                for (u32 i = 0; i < n; i++)
                    spu_sweep_move(sweep, reg);
            }
            std::memset(s_voice_sum + 2 * first, 0, 2 * n * sizeof(s16));
        }
    }
    // No voice hears the generator: it steps on its own.
    if (!plan.noise)
        spu_noise_run(ctrl, n);

    cd_frames(ctrl, s, n);
    if (ctrl & SPU_CTRL_CD_ENABLE) {
        const s32 gain_l = static_cast<s16>(regs[SPU_REG_CD_L]), gain_r = static_cast<s16>(regs[SPU_REG_CD_R]);
        const bool wet = (ctrl & SPU_CTRL_CD_REVERB) != 0;
        for (u32 i = 0; i < n; i++) {
            const s32 cl = (s.cd_l[i] * gain_l) >> 15, cr = (s.cd_r[i] * gain_r) >> 15;
            s.dry_l[i] += cl;
            s.dry_r[i] += cr;
            s.wet_l[i] += wet ? cl : 0;
            s.wet_r[i] += wet ? cr : 0;
        }
    }

    const u32 cp = g_spu.capture_pos;
    capture_frames(0x000, cp, s.cd_l, n);
    capture_frames(0x400, cp, s.cd_r, n);
    capture_frames(0x800, cp, s.capture1, n);
    capture_frames(0xC00, cp, s.capture3, n);
    g_spu.capture_pos = (cp + 2 * n) & 0x3FF;

    reverb_frames(plan.taps, s.wet_l, s.wet_r, n, (ctrl & SPU_CTRL_REVERB_WRITE) != 0, s.rev_l, s.rev_r);

    s16* out = s_block + 2 * first;
    s32 stretch_peak = 0;
    u32 nonzero = 0;
    for (u32 i = 0; i < n; i++) {
        s32 l = (s.main_l[i] * spu_clamp16(s.rev_l[i] + s.dry_l[i])) >> 15;
        s32 r = (s.main_r[i] * spu_clamp16(s.rev_r[i] + s.dry_r[i])) >> 15;
        l = l > 32767 ? 32767 : l;
        r = r > 32767 ? 32767 : r;
        out[2 * i] = static_cast<s16>(l);
        out[2 * i + 1] = static_cast<s16>(r);
        nonzero += (l | r) != 0;
        const s32 p = abs32(l) > abs32(r) ? abs32(l) : abs32(r);
        stretch_peak = p > stretch_peak ? p : stretch_peak;
    }
    nonzero_frames += nonzero;
    return stretch_peak;
}

// Walking voice k of the plan is stepped from here on, in its place among the stepped voices.
void step_from_here(ChunkPlan& plan, u32 k)
{
    const u8 v = plan.walking[k];
    for (u32 j = k; j + 1 < plan.walking_count; j++) {
        plan.walking[j] = plan.walking[j + 1];
        plan.walked_ahead[j] = plan.walked_ahead[j + 1];
    }
    plan.walking_count--;
    u32 at = plan.stepped_count++;
    for (; at > 0 && plan.stepped[at - 1] > v; at--)
        plan.stepped[at] = plan.stepped[at - 1];
    plan.stepped[at] = v;
}

// Renders up to `n` frames from frame `first` of the chunk and returns how many it rendered: a stretch over
// whole arrays where that gives the sound, IRQ and sound RAM the frame loop gives, else frames through the
// frame loop. Either ends early where a walking voice or, for arrays, a stepped voice would change to a
// block the stretch writes before that frame.
u32 render_part(u32 first, u32 n, u16 ctrl, ChunkPlan& plan, bool tap_voices, SpuShadowTap* tap, s32& chunk_peak)
{
    // What the stretch's capture buffers and reverb will touch, and the IRQ address's eight bytes.
    const bool we = (ctrl & SPU_CTRL_REVERB_WRITE) != 0;
    SpuSpans capture, reads, writes;
    const u32 cp = g_spu.capture_pos;
    for (u32 b = 0; b < 0x1000; b += 0x400)
        capture.add_ring(b + cp, 2 * n, b, b + 0x400);
    reverb_spans(plan.taps, g_spu.rev_phase ? (n + 1) / 2 : n / 2, we, reads, writes);
    SpuSpans written = capture;
    written.add(writes);
    const u32 irq = g_spu.spu_regs[SPU_REG_IRQ_ADDR] * 8u;
    const bool irq_armed = (ctrl & SPU_CTRL_IRQ_ENABLE) && !g_spu.irq_flag;

    bool arrays = !tap && !s_frame_loop_only;
    if (irq_armed)
        arrays =
            arrays && !capture.touches(irq, irq + 8) && !reads.touches(irq, irq + 8) && !writes.touches(irq, irq + 8);
    arrays = arrays && !capture.touches(reads) && !capture.touches(writes);

    // The walking voices go first, each as far as it can; one that walked further than the stretch ends
    // keeps the frames it is ahead for the next. While the IRQ is armed a walk also stops before the block
    // that holds its address, on its first frame too: that check must come in the frame loop's order, so
    // a voice that cannot walk on is stepped from there.
    SpuSpans stops = written;
    if (irq_armed)
        stops.add(irq, irq + 8);
    u32 len = n;
    for (u32 k = 0; k < plan.walking_count;) {
        u32& ahead = plan.walked_ahead[k];
        if (ahead < len) {
            ahead += spu_voice_walk(plan.walking[k], len - ahead, &stops, ahead > 0 || irq_armed);
            if (ahead == 0) {
                step_from_here(plan, k);
                continue;
            }
            len = ahead < len ? ahead : len;
        }
        k++;
    }
    u32 stretch = len;
    for (u32 k = 0; arrays && k < plan.stepped_count; k++) {
        const u32 v = plan.stepped[k];
        if (!spu_voice_in_use(v))
            continue;
        const u32 reach = spu_voice_reach(v, stretch, written);
        arrays = reach > 0;
        stretch = reach < stretch ? reach : stretch;
    }
    if (arrays) {
        len = stretch;
        const s32 p = render_stretch(first, len, ctrl, plan);
        chunk_peak = p > chunk_peak ? p : chunk_peak;
        s_stretch_frames += len;
    } else {
        for (u32 i = first; i < first + len; i++)
            chunk_peak = render_frame(i, ctrl, plan, tap_voices, chunk_peak, tap ? &tap->frames[i] : nullptr);
    }
    for (u32 k = 0; k < plan.walking_count; k++)
        plan.walked_ahead[k] -= len;
    return len;
}

void queue_frames(const s16* frames, u32 count)
{
    // A full ring loses its oldest frames, one for each frame past its room.
    const u32 room = SPU_OUTPUT_RING_FRAMES - s_out_count;
    if (count > room) {
        const u32 lost = count - room;
        s_out_head = (s_out_head + lost) % SPU_OUTPUT_RING_FRAMES;
        s_out_count -= lost < s_out_count ? lost : s_out_count;
        s_out_drops += lost;
    }
    if (count > SPU_OUTPUT_RING_FRAMES) {
        frames += 2 * static_cast<size_t>(count - SPU_OUTPUT_RING_FRAMES);
        count = SPU_OUTPUT_RING_FRAMES;
    }
    const u32 slot = (s_out_head + s_out_count) % SPU_OUTPUT_RING_FRAMES;
    const u32 first = count < SPU_OUTPUT_RING_FRAMES - slot ? count : SPU_OUTPUT_RING_FRAMES - slot;
    std::memcpy(s_out + 2 * static_cast<size_t>(slot), frames, first * 2 * sizeof(s16));
    std::memcpy(s_out, frames + 2 * static_cast<size_t>(first), (count - first) * 2 * sizeof(s16));
    s_out_count += count;
}

void render_chunk(u32 c, bool queue)
{
    u16 ctrl = spu_ctrl();
    bool shadow = spu_shadow_enabled();
    u32 voice_count = g_spu.private_enabled ? SPU_ALL_VOICES : SPU_VOICES;
    // A guest voice that is not playing only walks its blocks. While none of its IRQ checks can fire, the
    // order of its block changes among the other voices' work does not matter, and it walks a stretch at
    // once (render_part stops it short of the IRQ address); the frame loop steps the rest.
    const bool walk = !s_frame_loop_only;
    ChunkPlan plan;
    for (u32 v = 0; v < voice_count; v++) {
        const u16* vr = spu_voice_regs(v);
        for (u32 side = 0; side < 2; side++)
            if (vr[SPU_VOICE_VOL_L + side] & 0x8000)
                plan.sweeping[plan.sweeping_count++] = static_cast<u8>(2 * v + side);
        if (!spu_voice_in_use(v))
            continue;
        plan.any_voice = true;
        const SpuVoice& voice = g_spu.voices[v];
        if (walk && v < SPU_VOICES && !voice.active && voice.phase < 0x80000000u) {
            plan.walked_ahead[plan.walking_count] = 0;
            plan.walking[plan.walking_count++] = static_cast<u8>(v);
        } else {
            plan.stepped[plan.stepped_count++] = static_cast<u8>(v);
            plan.noise = plan.noise || spu_voice_plays_noise(v);
        }
    }

    SpuShadowTap* tap = shadow ? spu_shadow_tap_buffer() : nullptr;
    s32 chunk_peak = 0;
    if (!(ctrl & SPU_CTRL_ENABLE)) {
        std::memset(s_block, 0, c * 2 * sizeof(s16));
        if (tap)
            for (u32 i = 0; i < c; i++)
                tap->frames[i].spu_enabled = 0;
    } else {
        bool full = shadow || plan.any_voice;
        plan.taps = reverb_taps();
        for (u32 done = 0; done < c;)
            done += render_part(done, c - done, ctrl, plan, full, tap, chunk_peak);
        // Tap 3 hears the voices' sum; with none stepped (the ones in use only walk) that is silence.
        if (shadow || plan.stepped_count > 0)
            audio_trace_pcm(3, s_voice_sum, static_cast<i32>(c));
        else
            audio_trace_silence(3, static_cast<i32>(c));
    }
    if (tap)
        tap->count = c;

    render_frames += c;
    last_peak = chunk_peak;
    if (last_peak > peak)
        peak = last_peak;
    spu_shadow_process(s_block, c);
    if (s_pcm_overlay)
        s_pcm_overlay(s_block, c);
    audio_trace_pcm(0, s_block, static_cast<i32>(c));
    if (queue)
        queue_frames(s_block, c);
}

}  // namespace

void spu_mixer_reset()
{
    s_stretch_frames = 0;
    s_clock = 0;
    s_clock_valid = false;
    s_catching_up = false;
    s_out_head = s_out_count = 0;
    s_out_drops = 0;
    render_frames = nonzero_frames = 0;
    last_peak = peak = 0;
    spu_cd_audio_reset();
}

void spu_catch_up()
{
    u64 now = psx_get_cycle_count();
    if (!s_clock_valid) {
        s_clock_valid = true;
        s_clock = now;
    } else if (now < s_clock) {
        // Time went back (a state load): start counting again from here.
        s_clock = now;
        return;
    }
    u64 owed = now - s_clock;
    if (owed > kMostOwedCycles) {
        // Further ahead than a run moves between two catch-ups: only a state whose counter came after its
        // sound does that. Counting starts again here, as when time went back, instead of the mixer
        // rendering hours of sound at once.
        s_clock = now - owed % SPU_CYCLES_PER_FRAME;
        return;
    }
    if (owed < SPU_CYCLES_PER_FRAME || s_catching_up)
        return;
    s_catching_up = true;
    u64 n = owed / SPU_CYCLES_PER_FRAME;
    s_clock += n * SPU_CYCLES_PER_FRAME;
    bool queue = !s_output_suppressed || s_output_suppressed() == 0;
    while (n > 0) {
        u32 c = n < kChunkFrames ? static_cast<u32>(n) : kChunkFrames;
        render_chunk(c, queue);
        n -= c;
    }
    s_catching_up = false;
}

void spu_cd_audio_push(const s16* frames, u32 count)
{
    spu_catch_up();
    if (count == 0 || !frames)
        return;
    const s16* src = frames;
    u32 n = count;
    if (n > SPU_CD_RING_FRAMES) {
        cd_overflow_frames += n - SPU_CD_RING_FRAMES;
        src += 2 * static_cast<size_t>(n - SPU_CD_RING_FRAMES);
        n = SPU_CD_RING_FRAMES;
    }
    if (cd_frame_count + n > SPU_CD_RING_FRAMES) {
        u32 excess = cd_frame_count + n - SPU_CD_RING_FRAMES;
        cd_read_pos = (cd_read_pos + excess) % SPU_CD_RING_FRAMES;
        cd_frame_count -= excess;
        cd_overflow_frames += excess;
    }
    u32 first = SPU_CD_RING_FRAMES - cd_write_pos;
    if (first > n)
        first = n;
    std::memcpy(s_cd_ring + 2 * static_cast<size_t>(cd_write_pos), src, first * 2 * sizeof(s16));
    std::memcpy(s_cd_ring, src + 2 * static_cast<size_t>(first), (n - first) * 2 * sizeof(s16));
    cd_write_pos = (cd_write_pos + n) % SPU_CD_RING_FRAMES;
    cd_frame_count += n;
    cd_push_frames += n;
    audio_trace_pcm(1, frames, static_cast<i32>(count));
    audio_trace_event(AUDIO_EVENT_CD_PUSH, static_cast<u32>(psx_get_cycle_count()), cd_frame_count);
}

void spu_cd_audio_reset()
{
    cd_read_pos = cd_write_pos = cd_frame_count = 0;
    cd_push_frames = cd_overflow_frames = cd_underflow_frames = 0;
}

u32 spu_output_available() { return s_out_count; }

u32 spu_output_pop(s16* dst, u32 count)
{
    u32 n = count < s_out_count ? count : s_out_count;
    if (!dst)
        return 0;
    const u32 first = n < SPU_OUTPUT_RING_FRAMES - s_out_head ? n : SPU_OUTPUT_RING_FRAMES - s_out_head;
    std::memcpy(dst, s_out + 2 * static_cast<size_t>(s_out_head), first * 2 * sizeof(s16));
    std::memcpy(dst + 2 * static_cast<size_t>(first), s_out, (n - first) * 2 * sizeof(s16));
    s_out_head = (s_out_head + n) % SPU_OUTPUT_RING_FRAMES;
    s_out_count -= n;
    return n;
}

void spu_output_drop(u32 count)
{
    u32 n = count < s_out_count ? count : s_out_count;
    s_out_head = (s_out_head + n) % SPU_OUTPUT_RING_FRAMES;
    s_out_count -= n;
}

void spu_output_flush()
{
    s_out_head = 0;
    s_out_count = 0;
}

u64 spu_output_overflow_drops() { return s_out_drops; }

void spu_set_pcm_overlay(void (*overlay)(s16*, u32)) { s_pcm_overlay = overlay; }
void spu_set_output_gate(int (*gate)()) { s_output_suppressed = gate; }

void spu_get_mix_stats(SpuMixStats* out)
{
    if (!out)
        return;
    *out = SpuMixStats{render_frames,  nonzero_frames, last_peak,          peak,
                       cd_frame_count, cd_push_frames, cd_overflow_frames, cd_underflow_frames};
}

u64 spu_mixer_clock()
{
    if (!s_clock_valid) {
        s_clock_valid = true;
        s_clock = psx_get_cycle_count();
    }
    return s_clock;
}

void spu_mixer_set_clock(u64 clock)
{
    s_clock = clock;
    s_clock_valid = true;
}

void spu_mixer_set_frame_loop_only(bool on) { s_frame_loop_only = on; }
u64 spu_mixer_stretch_frames() { return s_stretch_frames; }

u32 spu_cd_ring_count() { return cd_frame_count; }

void spu_cd_ring_frame(u32 index, s16* left, s16* right)
{
    const u32 slot = (cd_read_pos + index) % SPU_CD_RING_FRAMES;
    *left = s_cd_ring[2 * slot];
    *right = s_cd_ring[2 * slot + 1];
}

void spu_cd_ring_restore(const u8* frames_le, u32 count)
{
    if (count > SPU_CD_RING_FRAMES)
        count = SPU_CD_RING_FRAMES;
    for (u32 i = 0; i < 2 * count; i++)
        s_cd_ring[i] = static_cast<s16>(psx_load_le16(frames_le + 2 * i));
    cd_read_pos = 0;
    cd_write_pos = count % SPU_CD_RING_FRAMES;
    cd_frame_count = count;
}
