#include "spu/spu_voices.h"

#include "spu/spu_gauss_table.h"

namespace {

constexpr s32 kFilterF0[5] = {0, 60, 115, 98, 122};
constexpr s32 kFilterF1[5] = {0, 0, -52, -55, -60};

// Read when a bank is missing or too short: loop end without repeat, so the voice stops at once.
constexpr u8 kSilentStopBlock[16] = {0x00, SPU_BLOCK_LOOP_END};

// Sound RAM is watched by the IRQ address; plug-in banks are not.
const u8* fetch_block(const SpuVoice& voice)
{
    u32 a = voice.cur_addr;
    if (voice.bank == 0) {
        spu_irq_check(a, a + 15);
        return g_spu.spu_ram + a;
    }
    if (voice.bank < 32) {
        const SpuSampleBank& bank = g_spu.sample_banks[voice.bank];
        if (bank.data && bank.length >= a + 16)
            return bank.data + a;
    }
    return kSilentStopBlock;
}

// The block a change moves to: the loop's start after a loop end, else the next one, and the bottom of
// sound RAM past its top.
u32 next_block_addr(u32 cur_addr, u32 repeat_addr, u8 flags)
{
    const u32 a = (flags & SPU_BLOCK_LOOP_END) ? repeat_addr & 0x7FFFF : cur_addr & 0x7FFFF;
    return a > 0x7FFF0 ? 0 : a;
}

void block_change(u32 v, SpuVoice& voice)
{
    bool guest = v < SPU_VOICES;
    if (voice.flags & SPU_BLOCK_LOOP_END) {
        const u32 loop = voice.repeat_addr & 0x7FFFF;
        if (!(voice.flags & SPU_BLOCK_REPEAT)) {
            if (voice.active)
                spu_event_record(SPU_EVENT_END_STOP, static_cast<u8>(v), loop);
            voice.env_phase = SPU_ENV_RELEASE;
            voice.env = 0;
            voice.env_counter = 0;
        } else if (voice.active) {
            spu_event_record(SPU_EVENT_END_LOOP, static_cast<u8>(v), loop);
        }
    }
    voice.cur_addr = next_block_addr(voice.cur_addr, voice.repeat_addr, voice.flags);

    const u8* block = fetch_block(voice);
    // A voice that is not playing still walks its data (its loop flags, the end latch and the IRQ address
    // see every block), but nothing hears its samples: a key-on starts it afresh, history and all. So its
    // blocks are not decoded; its sample record keeps what it held when it stopped.
    if (voice.active) {
        voice.prev[0] = voice.samples[25];
        voice.prev[1] = voice.samples[26];
        voice.prev[2] = voice.samples[27];
        spu_adpcm_decode(block, voice.samples, voice.hist1, voice.hist2);
    }
    u8 flags = block[1];
    if (flags & SPU_BLOCK_LOOP_START) {
        voice.repeat_addr = voice.cur_addr;
        if (guest)
            g_spu.spu_regs[v * 8 + SPU_VOICE_LOOP] = static_cast<u16>(voice.cur_addr / 8);
    }
    voice.flags = flags;
    voice.sample_idx = 0;
    voice.cur_addr = (voice.cur_addr + 16) & 0x7FFFF;
    if (guest && (flags & SPU_BLOCK_LOOP_END))
        g_spu.endx_latch |= 1u << v;
}

// The position counter over `frames` frames at `pitch`, from `pos` in 4096ths of a sample from the
// block's start: a frame adds the pitch to it, the sample index is its whole part up to 28, and the frame
// that starts at 28 or past it changes block first, which takes 28 samples off. change(f, more) is the block
// change at frame f, told how many more the frames left hold; it returns how many changes it made, itself
// and up to `more` of those at once, or 0 to stop the walk there. Returns the position it ends at.
template <typename Change>
u64 walk_position(u64 pos, u32 pitch, u32 frames, Change&& change)
{
    constexpr s64 kBlockEnd = 28 << 12;
    s64 p = static_cast<s64>(pos);
    u32 f = 0;
    while (f < frames) {
        if (p >= kBlockEnd) {
            // The k-th change after this one comes in the first frame whose position passes k more blocks.
            const s64 q = p - kBlockEnd;
            const u32 more =
                q < kBlockEnd ? static_cast<u32>((static_cast<u64>(frames - f - 1) * pitch + q) / kBlockEnd) : 0;
            const u32 made = change(f, more);
            if (made == 0)
                return static_cast<u64>(p);
            p -= kBlockEnd * made;
        }
        u64 run = frames - f;
        if (p >= kBlockEnd) {
            run = 1;
        } else if (pitch != 0) {
            u64 to_end = static_cast<u64>(kBlockEnd - p + pitch - 1) / pitch;
            run = to_end < run ? to_end : run;
        }
        p += static_cast<s64>(run * pitch);
        f += static_cast<u32>(run);
    }
    return static_cast<u64>(p);
}

// Whether a stopped voice that has just changed to block `a` is left as it is by every change after: the
// block loops back to itself, and a change back to it repeats what this one did (the end latch and the
// loop start are set already, and an end without repeat has released the envelope already).
bool loops_on_itself(const SpuVoice& voice, u32 a)
{
    if (next_block_addr(voice.cur_addr, voice.repeat_addr, voice.flags) != a)
        return false;
    return (voice.flags & SPU_BLOCK_REPEAT) ||
           (voice.env_phase == SPU_ENV_RELEASE && voice.env == 0 && voice.env_counter == 0);
}

// After a block without a loop end, the blocks that follow from `cur` with no loop flags: a change to one
// moves the address on and nothing else, so up to `most` of them are passed at once, short of the top of
// sound RAM and of a block in `written`. Leaves `cur` and `flags` as the last change leaves them and
// returns how many it passed.
u32 plain_blocks(u32& cur, u8& flags, u32 most, const SpuSpans* written)
{
    if (flags & SPU_BLOCK_LOOP_END)
        return 0;
    u32 n = 0, a = cur;
    while (n < most && a <= 0x7FFF0) {
        const u8 b = g_spu.spu_ram[a + 1];
        if ((b & (SPU_BLOCK_LOOP_END | SPU_BLOCK_REPEAT | SPU_BLOCK_LOOP_START)) ||
            (written && written->touches(a, a + 16)))
            break;
        flags = b;
        a += 16;
        n++;
    }
    cur = a & 0x7FFFF;
    return n;
}

void envelope_step(SpuVoice& voice, const u16* regs)
{
    u16 lo = regs[SPU_VOICE_ADSR_LO];
    u16 hi = regs[SPU_VOICE_ADSR_HI];
    i32 step = 0;
    i32 env = voice.env;
    switch (voice.env_phase) {
    case SPU_ENV_ATTACK:
        if (env < 0x7FFF) {
            if (spu_rate_step((lo >> 8) & 0x7F, false, (lo & 0x8000) != 0, env, voice.env_counter, &step)) {
                s16 next = static_cast<s16>(env + step);
                voice.env = (next < 0 && env >= 0) ? 0x7FFF : next;
            }
            return;
        }
        voice.env_phase = SPU_ENV_DECAY;
        [[fallthrough]];
    case SPU_ENV_DECAY: {
        if (spu_rate_step(((lo >> 4) & 0xF) * 4, true, true, voice.env, voice.env_counter, &step)) {
            s16 next = static_cast<s16>(voice.env + step);
            voice.env = next < 0 ? 0 : next;
        }
        u32 sustain_level = ((lo & 0xF) + 1u) * 0x800;
        if (static_cast<u16>(voice.env) < sustain_level)
            voice.env_phase = SPU_ENV_SUSTAIN;
        return;
    }
    case SPU_ENV_SUSTAIN: {
        bool decrease = (hi & 0x4000) != 0;
        if (spu_rate_step((hi >> 6) & 0x7F, decrease, (hi & 0x8000) != 0, env, voice.env_counter, &step)) {
            s16 next = static_cast<s16>(env + step);
            voice.env = next < 0 ? (decrease ? 0 : 0x7FFF) : next;
        }
        return;
    }
    default:
        // Shift 31 is the slowest release there is: the level never moves.
        if ((hi & 0x1F) == 31)
            return;
        if (spu_rate_step((hi & 0x1F) * 4, true, (hi & 0x20) != 0, env, voice.env_counter, &step)) {
            s16 next = static_cast<s16>(env + step);
            voice.env = next < 0 ? 0 : next;
        }
        return;
    }
}

// The four block samples around the playing position, the envelope before its step and the current
// volumes, for the shadow mix.
void shadow_tap_voice(u32 v, const SpuVoice& voice, SpuShadowVoiceTap* tap)
{
    const i32 n = voice.sample_idx < 27 ? voice.sample_idx : 27;
    const u16* regs = spu_voice_regs(v);
    tap->a = voice.samples[(n > 1 ? n : 1) - 1];
    tap->b = voice.samples[n];
    tap->c = voice.samples[(n < 26 ? n : 26) + 1];
    tap->d = voice.samples[(n < 25 ? n : 25) + 2];
    tap->t = static_cast<float>(voice.phase) / 4096.0f;
    tap->env = static_cast<u16>(voice.env);
    tap->vol_l = static_cast<s16>(spu_volume_current(regs[SPU_VOICE_VOL_L], g_spu.sweep_voice_env[v][0]) / 2);
    tap->vol_r = static_cast<s16>(spu_volume_current(regs[SPU_VOICE_VOL_R], g_spu.sweep_voice_env[v][1]) / 2);
    tap->valid = 1;
}

}  // namespace

bool spu_rate_step(u32 rate, bool decrease, bool exponential, i32 level, i32& counter, i32* step)
{
    i32 base = decrease ? -8 + static_cast<i32>(rate & 3) : 7 - static_cast<i32>(rate & 3);
    i32 s = rate < 44 ? base * (1 << (11 - (rate >> 2))) : base;
    i32 inc = rate < 48 ? 0x8000 : 0x8000 >> ((rate >> 2) - 11);
    if (exponential) {
        if (decrease) {
            s = (s * level) >> 15;
        } else if (level >= 0x6000) {
            if (rate < 40) {
                s >>= 2;
            } else if (rate < 44) {
                s >>= 1;
                inc = 0x4000;
            } else {
                inc >>= 2;
            }
        }
    }
    if (inc == 0 && rate != 127)
        inc = 1;
    counter += inc;
    if (!(counter & 0x8000))
        return false;
    counter = 0;
    *step = s;
    return true;
}

void spu_adpcm_decode(const u8* block, s16 out[28], s16& hist1, s16& hist2)
{
    u8 header = block[0];
    u32 shift = header & 0xF;
    if (shift > 12)
        shift = 12;
    u32 filter = header > 0x4F ? 0 : header >> 4;
    s32 f0 = kFilterF0[filter], f1 = kFilterF1[filter];
    // The history lives in locals: `out` may alias it as far as the compiler knows, which would keep
    // both in memory through the whole chain of dependent samples.
    s32 h1 = hist1, h2 = hist2;
    for (u32 i = 0; i < 28; i++) {
        u32 nibble = (block[2 + i / 2] >> ((i & 1) * 4)) & 0xF;
        s32 s = static_cast<s16>(nibble << 12);
        s >>= shift;
        s += (f0 * h1 + f1 * h2 + 32) >> 6;
        s16 sample = spu_clamp16(s);
        h2 = h1;
        h1 = sample;
        out[i] = sample;
    }
    hist1 = static_cast<s16>(h1);
    hist2 = static_cast<s16>(h2);
}

s16 spu_gauss_interpolate(const SpuVoice& voice)
{
    const s16* g = g_spu_gauss_table;
    u32 i = (voice.phase >> 4) & 0xFF;
    i32 n = voice.sample_idx;
    auto s = [&voice](i32 k) -> s32 { return k >= 0 ? voice.samples[k] : voice.prev[3 + k]; };
    s32 sum = g[0x0FF - i] * s(n - 3) + g[0x1FF - i] * s(n - 2) + g[0x100 + i] * s(n - 1) + g[i] * s(n);
    return static_cast<s16>(sum >> 15);
}

void spu_sweep_move(SpuSweep& sweep, u16 reg)
{
    bool negative = (reg & 0x1000) != 0;
    i32 level = negative ? -sweep.level : sweep.level;
    level = level < 0 ? 0 : level > 0x7FFF ? 0x7FFF : level;
    i32 step = 0;
    if (!spu_rate_step(reg & 0x7F, (reg & 0x2000) != 0, (reg & 0x4000) != 0, level, sweep.counter, &step))
        return;
    i32 next = level + step;
    next = next < 0 ? 0 : next > 0x7FFF ? 0x7FFF : next;
    sweep.level = static_cast<s16>(negative ? -next : next);
}

void spu_noise_step(u16 ctrl)
{
    g_spu.noise_timer -= 4 + ((ctrl >> 8) & 3);
    if (g_spu.noise_timer >= 0)
        return;
    u16 old = g_spu.noise_lfsr;
    u32 bit = 1u ^ (old >> 15) ^ (old >> 12) ^ (old >> 11) ^ (old >> 10);
    g_spu.noise_lfsr = static_cast<u16>(old * 2 + (bit & 1));
    i32 period = 0x20000 >> ((ctrl >> 10) & 0xF);
    g_spu.noise_timer += period;
    if (g_spu.noise_timer < 0)
        g_spu.noise_timer += period;
}

void spu_noise_run(u16 ctrl, u32 frames)
{
    for (u32 i = 0; i < frames; i++)
        spu_noise_step(ctrl);
}

u32 spu_voice_walk(u32 v, u32 frames, const SpuSpans* written, bool check_first)
{
    SpuVoice& voice = g_spu.voices[v];
    const u32 pitch = spu_voice_regs(v)[SPU_VOICE_PITCH] & 0x3FFFu;
    // The block a change at frame f moves to lies in a written range, where the frame loop would read what
    // the stretch wrote before it.
    auto stops = [&](u32 f) {
        if (!written || (f == 0 && !check_first))
            return false;
        const u32 a = next_block_addr(voice.cur_addr, voice.repeat_addr, voice.flags);
        return voice.bank == 0 && written->touches(a, a + 16);
    };
    if (voice.phase >= 0x80000000u) {
        // Only a crafted state holds such a counter, and only the frame loop wraps it as the unit does.
        for (u32 i = 0; i < frames; i++) {
            if (voice.sample_idx >= 28 && stops(i))
                return i;
            spu_voice_step(v);
        }
        return frames;
    }
    u32 walked = frames;
    const u64 pos = walk_position(
        static_cast<u64>(voice.sample_idx) * 0x1000u + voice.phase, pitch, frames, [&](u32 f, u32 more) -> u32 {
            if (stops(f)) {
                walked = f;
                return 0;
            }
            const u32 a = next_block_addr(voice.cur_addr, voice.repeat_addr, voice.flags);
            block_change(v, voice);
            // A stopped voice neither decodes nor reports the blocks it passes.
            if (voice.active || voice.bank != 0)
                return 1;
            if (more > 0 && loops_on_itself(voice, a) && !(written && written->touches(a, a + 16)))
                return 1 + more;
            return 1 + plain_blocks(voice.cur_addr, voice.flags, more, written);
        });
    const u64 idx = pos >> 12 < 28 ? pos >> 12 : 28;
    voice.sample_idx = static_cast<i32>(idx);
    voice.phase = static_cast<u32>(pos - idx * 0x1000u);
    return walked;
}

u32 spu_voice_reach(u32 v, u32 frames, const SpuSpans& written)
{
    const SpuVoice& voice = g_spu.voices[v];
    if (voice.bank != 0 || written.count == 0)
        return frames;
    if (voice.phase >= 0x80000000u)
        return 0;
    // The walk's own path on copies of what steers it: a block read before anything in the stretch wrote
    // it holds the flags the real walk will find, so the copy follows the voice up to its first block in a
    // written range.
    u32 cur = voice.cur_addr, repeat = voice.repeat_addr;
    u8 flags = voice.flags;
    u32 reach = frames;
    walk_position(static_cast<u64>(voice.sample_idx) * 0x1000u + voice.phase,
                  spu_voice_regs(v)[SPU_VOICE_PITCH] & 0x3FFFu, frames, [&](u32 f, u32 more) -> u32 {
                      const u32 a = next_block_addr(cur, repeat, flags);
                      if (f > 0 && written.touches(a, a + 16)) {
                          reach = f;
                          return 0;
                      }
                      flags = g_spu.spu_ram[a + 1];
                      if (flags & SPU_BLOCK_LOOP_START)
                          repeat = a;
                      cur = (a + 16) & 0x7FFFF;
                      // A block that loops on itself is all the voice reads from here on.
                      if (next_block_addr(cur, repeat, flags) == a && !written.touches(a, a + 16))
                          return 1 + more;
                      return 1 + plain_blocks(cur, flags, more, &written);
                  });
    return reach;
}

s32 spu_voice_step(u32 v, SpuShadowVoiceTap* tap)
{
    SpuVoice& voice = g_spu.voices[v];
    const u16* regs = spu_voice_regs(v);
    if (voice.sample_idx >= 28)
        block_change(v, voice);

    s32 out = 0;
    if (voice.active) {
        if (tap)
            shadow_tap_voice(v, voice, tap);
        s32 sample = spu_voice_plays_noise(v) ? static_cast<s16>(g_spu.noise_lfsr) : spu_gauss_interpolate(voice);
        out = spu_clamp16((sample * static_cast<s32>(static_cast<u16>(voice.env))) >> 15);
        envelope_step(voice, regs);
        if (voice.env_phase == SPU_ENV_RELEASE && voice.env == 0)
            voice.active = 0;
    }

    voice.phase += regs[SPU_VOICE_PITCH] & 0x3FFF;
    while (voice.phase >= 0x1000 && voice.sample_idx < 28) {
        voice.phase -= 0x1000;
        voice.sample_idx++;
    }
    return out;
}
