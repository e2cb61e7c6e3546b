// The SPU's save-state sections. Integers are little-endian and packed; the state section's layout is a
// stored format and must not change shape.
#include "spu/spu_snapshot.h"

#include <cstdlib>
#include <cstring>

#include "core/crc32.h"
#include "core/cycles.h"
#include "spu/snapshot_bytes.h"
#include "spu/spu_mixer.h"
#include "spu/spu_state.h"

namespace {

// Five 32-bit fields (20 bytes), 62 bytes of samples, 20 bytes from the sample index to the
// envelope phase, and two 6-byte sweeps. A change to put_voice has to keep this sum, as the
// digests find the end of the guest voices with it.
constexpr u32 kVoiceRecordBytes = 114;
constexpr u32 kGuestVoicesEnd = 512 + SPU_VOICES * kVoiceRecordBytes;  // 3,248
constexpr u32 kMaxBank = 31;
constexpr u32 kMaxPrivateMode = 3;

// Grows to the largest section digested so far and is reused by later calls.
u8* s_digest_scratch = nullptr;
u32 s_digest_scratch_size = 0;

void put_sweep(SnapWriter& w, const SpuSweep& s)
{
    w.u16v(static_cast<u16>(s.level));
    w.i32v(s.counter);
}

SpuSweep get_sweep(SnapReader& r)
{
    SpuSweep s;
    s.level = static_cast<s16>(r.u16v());
    s.counter = r.i32v();
    return s;
}

// get_voice reads the same fields in the same order; nothing in the record marks a field, so the
// two must change together.
void put_voice(SnapWriter& w, u32 v)
{
    const SpuVoice& voice = g_spu.voices[v];
    w.i32v(voice.active);
    w.u32v(voice.cur_addr);
    w.u32v(voice.repeat_addr);
    w.u32v(voice.bank);
    w.u32v(voice.next_bank);
    for (s16 s : voice.samples)
        w.u16v(static_cast<u16>(s));
    for (s16 s : voice.prev)
        w.u16v(static_cast<u16>(s));
    w.i32v(voice.sample_idx);
    w.u32v(voice.phase);
    w.u16v(static_cast<u16>(voice.hist1));
    w.u16v(static_cast<u16>(voice.hist2));
    w.u8v(voice.flags);
    w.u16v(static_cast<u16>(voice.env));
    w.i32v(voice.env_counter);
    w.u8v(voice.env_phase);
    put_sweep(w, g_spu.sweep_voice_env[v][0]);
    put_sweep(w, g_spu.sweep_voice_env[v][1]);
}

// Stores into the live voice before checking it, so a refused record has already overwritten that
// voice.
bool get_voice(SnapReader& r, u32 v)
{
    SpuVoice& voice = g_spu.voices[v];
    voice.active = r.i32v();
    voice.cur_addr = r.u32v();
    voice.repeat_addr = r.u32v();
    voice.bank = r.u32v();
    voice.next_bank = r.u32v();
    for (s16& s : voice.samples)
        s = static_cast<s16>(r.u16v());
    for (s16& s : voice.prev)
        s = static_cast<s16>(r.u16v());
    voice.sample_idx = r.i32v();
    voice.phase = r.u32v();
    voice.hist1 = static_cast<s16>(r.u16v());
    voice.hist2 = static_cast<s16>(r.u16v());
    voice.flags = r.u8v();
    voice.env = static_cast<s16>(r.u16v());
    voice.env_counter = r.i32v();
    voice.env_phase = r.u8v();
    g_spu.sweep_voice_env[v][0] = get_sweep(r);
    g_spu.sweep_voice_env[v][1] = get_sweep(r);
    // Addresses stay inside sound RAM as the voice engine keeps them; the bank indexes the sample-bank
    // table and the sample index the decoded block, so values past them are refused.
    voice.cur_addr &= SPU_RAM_BYTES - 1;
    // The mask wraps an address instead of refusing it: with 512 KiB of sound RAM, 0x80010 becomes
    // 0x10.
    voice.repeat_addr &= SPU_RAM_BYTES - 1;
    // An index of 28 is accepted although a block's samples are 0 to 27: it stands for a block
    // that is used up.
    return r.ok && voice.bank <= kMaxBank && voice.next_bank <= kMaxBank && voice.sample_idx >= 0 &&
           voice.sample_idx <= 28;
}

// A short image carries no plug-in voices, so without this the ones from before the load would
// remain in the upper half of the voice table.
void clear_plugin_voices()
{
    for (u32 i = 0; i < SPU_VOICES; i++) {
        g_spu.voices[SPU_VOICES + i] = SpuVoice{};
        g_spu.sweep_voice_env[SPU_VOICES + i][0] = SpuSweep{};
        g_spu.sweep_voice_env[SPU_VOICES + i][1] = SpuSweep{};
        std::memset(g_spu.private_regs[i], 0, sizeof g_spu.private_regs[i]);
        g_spu.private_modes[i] = 0;
    }
}

}  // namespace

u32 spu_snapshot_bytes() { return g_spu.private_enabled ? SPU_SNAPSHOT_LONG : SPU_SNAPSHOT_SHORT; }

bool spu_snapshot_len_ok(u32 length)
{
    // The length is the sole sign of which layout an image has, so the four values must stay
    // distinct.
    return length == SPU_SNAPSHOT_SHORT_OLD || length == SPU_SNAPSHOT_SHORT || length == SPU_SNAPSHOT_LONG_OLD ||
           length == SPU_SNAPSHOT_LONG;
}

void spu_snapshot_write(u8* dst)
{
    // Brings the voices and latches up to the present cycle before they are read. It comes ahead
    // of the null check, so a call with a null dst still advances the mixer.
    spu_catch_up();
    if (!dst)
        return;
    SnapWriter w{dst};
    for (u16 reg : g_spu.spu_regs)
        w.u16v(reg);
    for (u32 v = 0; v < SPU_VOICES; v++)
        put_voice(w, v);
    // From here to the main sweeps is 64 bytes, which takes the 3,248 bytes of registers and guest
    // voices to 3,312.
    w.u32v(g_spu.transfer_addr);
    w.u32v(g_spu.key_on_count);
    w.u32v(g_spu.endx_latch);
    w.u16v(g_spu.kon_latch[0]);
    w.u16v(g_spu.kon_latch[1]);
    w.u16v(g_spu.koff_latch[0]);
    w.u16v(g_spu.koff_latch[1]);
    w.u8v(g_spu.irq_flag);
    w.u16v(g_spu.noise_lfsr);
    w.i32v(g_spu.noise_timer);
    w.u32v(g_spu.rev_cur);
    w.u8v(g_spu.rev_phase);
    w.i32v(g_spu.rev_in_hold_l);
    w.i32v(g_spu.rev_in_hold_r);
    w.i32v(g_spu.rev_out_l);
    w.i32v(g_spu.rev_out_r);
    w.u32v(g_spu.capture_pos);
    put_sweep(w, g_spu.sweep_main_env[0]);
    put_sweep(w, g_spu.sweep_main_env[1]);
    // Each plug-in voice adds 16 bytes of registers, a mode byte and a 114-byte record: 24 times
    // 131 is 3,144, the step from the short length to the long one. spu_snapshot_bytes tests the
    // same flag, so it must not change between sizing the buffer and filling it.
    if (g_spu.private_enabled) {
        for (u32 i = 0; i < SPU_VOICES; i++) {
            for (u16 reg : g_spu.private_regs[i])
                w.u16v(reg);
            w.u8v(g_spu.private_modes[i]);
            put_voice(w, SPU_VOICES + i);
        }
    }
    // Cycles elapsed since the mixer's clock. It goes last, so the older lengths are the same
    // layout without these four bytes.
    w.u32v(static_cast<u32>(psx_get_cycle_count() - spu_mixer_clock()));
}

int spu_snapshot_read(const u8* src, u32 length)
{
    if (!src || !spu_snapshot_len_ok(length))
        return 0;
    // Works because both long lengths exceed both short ones, and the length check has already
    // refused anything in between.
    const bool long_form = length >= SPU_SNAPSHOT_LONG_OLD;
    const bool has_offset = length == SPU_SNAPSHOT_SHORT || length == SPU_SNAPSHOT_LONG;
    if (!long_form)
        clear_plugin_voices();
    g_spu.private_enabled = long_form ? 1 : 0;

    SnapReader r{src, src + length};
    for (u16& reg : g_spu.spu_regs)
        reg = r.u16v();
    for (u32 v = 0; v < SPU_VOICES; v++)
        if (!get_voice(r, v))
            return 0;
    g_spu.transfer_addr = r.u32v() & (SPU_RAM_BYTES - 1);
    g_spu.key_on_count = r.u32v();
    g_spu.endx_latch = r.u32v();
    g_spu.kon_latch[0] = r.u16v();
    g_spu.kon_latch[1] = r.u16v();
    g_spu.koff_latch[0] = r.u16v();
    g_spu.koff_latch[1] = r.u16v();
    g_spu.irq_flag = r.u8v();
    g_spu.noise_lfsr = r.u16v();
    g_spu.noise_timer = r.i32v();
    g_spu.rev_cur = r.u32v();
    g_spu.rev_phase = r.u8v();
    g_spu.rev_in_hold_l = r.i32v();
    g_spu.rev_in_hold_r = r.i32v();
    g_spu.rev_out_l = r.i32v();
    g_spu.rev_out_r = r.i32v();
    // Both walk sound RAM; keep them inside it whatever the file says.
    g_spu.rev_cur &= SPU_RAM_BYTES - 1;
    // Keeps an even offset within 1 KiB: 0x3FF becomes 0x3FE and 0x400 becomes 0.
    g_spu.capture_pos = r.u32v() & 0x3FE;
    g_spu.sweep_main_env[0] = get_sweep(r);
    g_spu.sweep_main_env[1] = get_sweep(r);
    if (long_form) {
        for (u32 i = 0; i < SPU_VOICES; i++) {
            for (u16& reg : g_spu.private_regs[i])
                reg = r.u16v();
            g_spu.private_modes[i] = r.u8v();
            if (g_spu.private_modes[i] > kMaxPrivateMode)
                return 0;
            if (!get_voice(r, SPU_VOICES + i))
                return 0;
        }
    }
    // The remainder keeps the clock less than one output frame behind; an image without the field
    // resumes on a frame boundary.
    u32 offset = has_offset ? r.u32v() % SPU_CYCLES_PER_FRAME : 0;
    // The fields after the guest voices are not checked one by one, so a short read among them is
    // caught here, before the clock and the output are touched.
    if (!r.ok)
        return 0;
    const u64 now = psx_get_cycle_count();
    // At cycle 10,000 an offset of 300 sets the clock to 9,700. The test stops the unsigned
    // subtraction from wrapping near cycle 0. The cycle counter must already hold its restored
    // value when this runs.
    spu_mixer_set_clock(now < offset ? now : now - offset);
    spu_output_flush();
    return 1;
}

u32 spu_cd_snapshot_bytes() { return 4 * spu_cd_ring_count() + 4; }

void spu_cd_snapshot_write(u8* dst)
{
    const u32 n = spu_cd_ring_count();
    SnapWriter w{dst};
    w.u32v(n);
    for (u32 i = 0; i < n; i++) {
        s16 l, r;
        spu_cd_ring_frame(i, &l, &r);
        w.u16v(static_cast<u16>(l));
        w.u16v(static_cast<u16>(r));
    }
}

int spu_cd_snapshot_read(const u8* src, u32 length)
{
    if (!src || length < 4)
        return 0;
    const u32 n = psx_load_le32(src);
    // The bound on n comes first because 4 * n + 4 can wrap in 32 bits: n = 0x40000000 would give
    // 4 and match a bare four-byte section.
    if (n > SPU_CD_RING_FRAMES || length != 4 * n + 4)
        return 0;
    spu_cd_ring_restore(src + 4, n);
    return 1;
}

void spu_snapshot_part_digests(u32 out[3])
{
    const u32 size = spu_snapshot_bytes();
    if (size > s_digest_scratch_size) {
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // valid; the scratch then stays usable and the digests read as zeros.
        u8* grown = static_cast<u8*>(std::realloc(s_digest_scratch, size));
        if (!grown) {
            out[0] = out[1] = out[2] = 0;
            return;
        }
        s_digest_scratch = grown;
        s_digest_scratch_size = size;
    }
    spu_snapshot_write(s_digest_scratch);
    out[0] = crc32_compute(s_digest_scratch, 512);
    out[1] = crc32_compute(s_digest_scratch + 512, kGuestVoicesEnd - 512);
    // Covers 68 bytes in the short form and 3,212 in the long one. The plug-in voices and the
    // cycle offset are in this part, so it can differ between two states whose registers and guest
    // voices agree.
    out[2] = crc32_compute(s_digest_scratch + kGuestVoicesEnd, size - kGuestVoicesEnd);
}
