// The mixer: renders every output frame owed to guest time (one per 768 cycles), folding the voices, CD
// audio, the capture buffers, the noise generator and the reverb under the main volume, and queues the
// frames in the output ring the host audio pump drains.
#include "spu/spu_mixer.h"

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
const s16 s_silence[kChunkFrames * 2] = {};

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

// One output frame; returns the chunk peak so far. With a shadow tap the frame also describes its voices
// and main volume there.
// What a chunk works out once for its frames: the voices the frame loop steps, the voice volumes in sweep
// mode (as voice x 2 + side; the others hold still) and the reverb's taps.
struct ChunkPlan {
    u8 stepped[SPU_ALL_VOICES];
    u8 sweeping[2 * SPU_ALL_VOICES];
    u32 stepped_count = 0, sweeping_count = 0;
    ReverbTaps taps;
};

s32 render_frame(u32 i, u16 ctrl, bool voices, bool tap_voices, const ChunkPlan& plan, s32 chunk_peak,
                 SpuShadowFrameTap* shadow)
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

    s32 dry_l = 0, dry_r = 0, wet_l = 0, wet_r = 0;
    s16 capture1 = 0, capture3 = 0;
    if (voices) {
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
                capture1 = static_cast<s16>(o);
            else if (v == 3)
                capture3 = static_cast<s16>(o);
            if (o == 0)
                continue;
            const u16* vr = spu_voice_regs(v);
            s32 l = (spu_volume_current(vr[SPU_VOICE_VOL_L], g_spu.sweep_voice_env[v][0]) * o) >> 15;
            s32 r = (spu_volume_current(vr[SPU_VOICE_VOL_R], g_spu.sweep_voice_env[v][1]) * o) >> 15;
            dry_l += l;
            dry_r += r;
            if (voice_sends_to_reverb(v)) {
                wet_l += l;
                wet_r += r;
            }
        }
    }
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
    capture_write(cp + 0x800, capture1);
    capture_write(cp + 0xC00, capture3);
    g_spu.capture_pos = (cp + 2) & 0x3FF;

    spu_noise_step(ctrl);

    // The reverb runs at half rate on the average of two frames' sends; its output is interpolated.
    s32 rev_l, rev_r;
    if (g_spu.rev_phase == 0) {
        g_spu.rev_in_hold_l = wet_l;
        g_spu.rev_in_hold_r = wet_r;
        g_spu.rev_phase = 1;
        rev_l = g_spu.rev_out_l;
        rev_r = g_spu.rev_out_r;
    } else {
        s32 old_l = g_spu.rev_out_l, old_r = g_spu.rev_out_r;
        reverb_step(plan.taps, spu_clamp16((wet_l + g_spu.rev_in_hold_l) >> 1),
                    spu_clamp16((wet_r + g_spu.rev_in_hold_r) >> 1), (ctrl & SPU_CTRL_REVERB_WRITE) != 0);
        g_spu.rev_phase = 0;
        rev_l = (old_l + g_spu.rev_out_l) >> 1;
        rev_r = (old_r + g_spu.rev_out_r) >> 1;
    }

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
    // A guest voice that is not playing only walks its blocks. While no IRQ check can fire, the order of
    // its block changes among the other voices' work does not matter, and it walks the whole chunk at once;
    // the frame loop steps the rest.
    const bool walk = !(ctrl & SPU_CTRL_IRQ_ENABLE) || g_spu.irq_flag;
    bool any_voice = false;
    ChunkPlan plan;
    u8 walking[SPU_VOICES];
    u32 walking_count = 0;
    for (u32 v = 0; v < voice_count; v++) {
        const u16* vr = spu_voice_regs(v);
        for (u32 side = 0; side < 2; side++)
            if (vr[SPU_VOICE_VOL_L + side] & 0x8000)
                plan.sweeping[plan.sweeping_count++] = static_cast<u8>(2 * v + side);
        if (!spu_voice_in_use(v))
            continue;
        any_voice = true;
        if (walk && v < SPU_VOICES && !g_spu.voices[v].active)
            walking[walking_count++] = static_cast<u8>(v);
        else
            plan.stepped[plan.stepped_count++] = static_cast<u8>(v);
    }

    SpuShadowTap* tap = shadow ? spu_shadow_tap_buffer() : nullptr;
    s32 chunk_peak = 0;
    if (!(ctrl & SPU_CTRL_ENABLE)) {
        std::memset(s_block, 0, c * 2 * sizeof(s16));
        if (tap)
            for (u32 i = 0; i < c; i++)
                tap->frames[i].spu_enabled = 0;
    } else {
        bool full = shadow || any_voice;
        for (u32 k = 0; k < walking_count; k++)
            spu_voice_walk(walking[k], c);
        plan.taps = reverb_taps();
        for (u32 i = 0; i < c; i++)
            chunk_peak = render_frame(i, ctrl, any_voice, full, plan, chunk_peak, tap ? &tap->frames[i] : nullptr);
        audio_trace_pcm(3, full ? s_voice_sum : s_silence, static_cast<i32>(c));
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
