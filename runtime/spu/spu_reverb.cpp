#include "spu/spu_reverb.h"

#include <cstring>
#include <type_traits>

#include "spu/spu_state.h"

namespace {

// Register indexes of the reverb block at 0x1F801DC0 (the two output volumes sit at 0x1F801D84).
enum : u32 {
    dAPF1 = 0xE0,
    dAPF2,
    vIIR,
    vCOMB1,
    vCOMB2,
    vCOMB3,
    vCOMB4,
    vWALL,
    vAPF1,
    vAPF2,
    mLSAME,
    mRSAME,
    mLCOMB1,
    mRCOMB1,
    mLCOMB2,
    mRCOMB2,
    dLSAME,
    dRSAME,
    mLDIFF,
    mRDIFF,
    mLCOMB3,
    mRCOMB3,
    mLCOMB4,
    mRCOMB4,
    dLDIFF,
    dRDIFF,
    mLAPF1,
    mRAPF1,
    mLAPF2,
    mRAPF2,
    vLIN,
    vRIN,
};

// The taps a step reads or writes: an address register and a byte offset from it.
enum : u32 {
    tLSAME_PREV,
    tLSAME,
    tDLSAME,
    tRSAME_PREV,
    tRSAME,
    tDRSAME,
    tLDIFF_PREV,
    tLDIFF,
    tDRDIFF,
    tRDIFF_PREV,
    tRDIFF,
    tDLDIFF,
    tLCOMB1,
    tLCOMB2,
    tLCOMB3,
    tLCOMB4,
    tRCOMB1,
    tRCOMB2,
    tRCOMB3,
    tRCOMB4,
    tLAPF1_IN,
    tLAPF1,
    tRAPF1_IN,
    tRAPF1,
    tLAPF2_IN,
    tLAPF2,
    tRAPF2_IN,
    tRAPF2,
    kTapCount,
};
static_assert(static_cast<u32>(kTapCount) == static_cast<u32>(REVERB_TAPS));

// The taps a step writes; it reads the rest.
constexpr bool written(u32 t)
{
    return t == tLSAME || t == tRSAME || t == tLDIFF || t == tRDIFF || t == tLAPF1 || t == tRAPF1 || t == tLAPF2 ||
           t == tRAPF2;
}

// The gains a step multiplies by, read once: sound-RAM stores are byte stores, which as far as the
// compiler knows may change any register, so a gain read at each use would be read again after each one.
struct Gains {
    s32 iir, wall, apf1, apf2, lin, rin, lout, rout;
    s32 comb[4];
};

Gains gains()
{
    const u16* r = g_spu.spu_regs;
    auto g = [r](u32 reg) { return static_cast<s32>(static_cast<s16>(r[reg])); };
    return Gains{g(vIIR),          g(vWALL),         g(vAPF1),
                 g(vAPF2),         g(vLIN),          g(vRIN),
                 g(SPU_REG_VLOUT), g(SPU_REG_VROUT), {g(vCOMB1), g(vCOMB2), g(vCOMB3), g(vCOMB4)}};
}

// Gain times sample, as the unit multiplies: (gain x sample) >> 15 with signed arithmetic.
inline s32 mul(s32 gain, s32 x) { return static_cast<s32>((static_cast<s64>(gain) * x) >> 15); }

// The work area at one step: base and size from the taps, and the position's distance from the base,
// which the mixer's chunk keeps in [0, size) as it runs. `Checked` passes every access to the IRQ
// address check.
template <bool Checked>
struct WorkArea {
    const ReverbTaps& taps;
    u32 cur;  // the position's offset from the base, 0..size-1

    // The byte address of tap t at this step, wrapped into the work area.
    u32 at(u32 t) const
    {
        u32 off = taps.offset[t] + cur;
        if (off >= taps.size)
            off -= taps.size;
        return (taps.base + off) & 0x7FFFE;
    }
    static void check(u32 a)
    {
        if constexpr (Checked)
            spu_irq_check(a, a + 1);
    }
    s32 read(u32 t) const
    {
        u32 a = at(t);
        check(a);
        return spu_ram_load16(a);
    }
    // The reads that feed nothing but a write: the IRQ check runs even when the write is off.
    s32 read_for_write(u32 t, bool write_enable) const
    {
        u32 a = at(t);
        check(a);
        return write_enable ? spu_ram_load16(a) : 0;
    }
    void write(u32 t, s32 value, bool write_enable) const
    {
        if (!write_enable)
            return;
        u32 a = at(t);
        check(a);
        spu_ram_store16(a, static_cast<u16>(spu_clamp16(value)));
    }
};

// The position's offset from the base; only a state that moved the base under it lies outside.
u32 offset_from_base(const ReverbTaps& taps, u32 position)
{
    s64 cur = static_cast<s64>(position) - taps.base;
    if (cur < 0 || cur >= taps.size) {
        cur %= taps.size;
        if (cur < 0)
            cur += taps.size;
    }
    return static_cast<u32>(cur);
}

u32 next_position(const ReverbTaps& taps, u32 position)
{
    u32 next = (position + 2) & 0x7FFFE;
    return next < taps.base ? taps.base : next;
}

// One step at the position `cur` (its offset from the base) on i16-range inputs.
template <bool Checked>
void step(const ReverbTaps& taps, const Gains& g, u32 cur, s32 in_l, s32 in_r, bool we, s32& out_l, s32& out_r)
{
    const WorkArea<Checked> w{taps, cur};

    // Same-side and cross-side reflections, each a one-pole filter towards the input plus the wall echo.
    s32 m = w.read(tLSAME_PREV);
    s32 lin = mul(g.lin, in_l);
    s32 d = w.read_for_write(tDLSAME, we);
    w.write(tLSAME, m + mul(g.iir, lin + mul(g.wall, d) - m), we);

    m = w.read(tRSAME_PREV);
    s32 rin = mul(g.rin, in_r);
    d = w.read_for_write(tDRSAME, we);
    w.write(tRSAME, m + mul(g.iir, rin + mul(g.wall, d) - m), we);

    m = w.read(tLDIFF_PREV);
    d = w.read_for_write(tDRDIFF, we);
    w.write(tLDIFF, m + mul(g.iir, lin + mul(g.wall, d) - m), we);

    m = w.read(tRDIFF_PREV);
    d = w.read_for_write(tDLDIFF, we);
    w.write(tRDIFF, m + mul(g.iir, rin + mul(g.wall, d) - m), we);

    s32 c[8];
    for (u32 i = 0; i < 8; i++)
        c[i] = w.read(tLCOMB1 + i);
    s32 L = mul(g.comb[0], c[0]) + mul(g.comb[1], c[1]) + mul(g.comb[2], c[2]) + mul(g.comb[3], c[3]);
    s32 R = mul(g.comb[0], c[4]) + mul(g.comb[1], c[5]) + mul(g.comb[2], c[6]) + mul(g.comb[3], c[7]);

    L = spu_clamp16(L - mul(g.apf1, w.read(tLAPF1_IN)));
    w.write(tLAPF1, L, we);
    s32 tl = w.read(tLAPF1_IN);
    R = spu_clamp16(R - mul(g.apf1, w.read(tRAPF1_IN)));
    w.write(tRAPF1, R, we);
    s32 tr = w.read(tRAPF1_IN);

    L = mul(g.apf1, L) + tl;
    L = spu_clamp16(L - mul(g.apf2, w.read(tLAPF2_IN)));
    w.write(tLAPF2, L, we);
    s32 ul = w.read(tLAPF2_IN);
    R = mul(g.apf1, R) + tr;
    R = spu_clamp16(R - mul(g.apf2, w.read(tRAPF2_IN)));
    w.write(tRAPF2, R, we);
    s32 ur = w.read(tRAPF2_IN);

    out_l = mul(g.lout, spu_clamp16(ul + mul(g.apf2, L)));
    out_r = mul(g.rout, spu_clamp16(ur + mul(g.apf2, R)));
}

// The frames of a stretch: the half-rate pairing around the steps, with the reverb's state in locals.
template <bool Checked>
void run(const ReverbTaps& taps_in, const s32* send_l, const s32* send_r, u32 frames, bool we, s32* rev_l, s32* rev_r)
{
    // Unchecked, the taps are copied: a local whose address stays here is one the byte stores into sound
    // RAM cannot change, so the compiler keeps the offsets at hand.
    std::conditional_t<Checked, const ReverbTaps&, const ReverbTaps> taps = taps_in;
    const Gains g = gains();
    // With writes off and both output volumes 0 a step changes nothing but the position and gives 0; only
    // its IRQ checks would show, and an unchecked stretch has none that can fire.
    const bool silent = !Checked && !we && g.lout == 0 && g.rout == 0;
    u32 position = g_spu.rev_cur;
    u8 phase = g_spu.rev_phase;
    s32 hold_l = g_spu.rev_in_hold_l, hold_r = g_spu.rev_in_hold_r;
    s32 out_l = g_spu.rev_out_l, out_r = g_spu.rev_out_r;
    for (u32 i = 0; i < frames; i++) {
        if (silent && out_l == 0 && out_r == 0) {
            // Every frame from here on hears 0: what is left is the position's move and the held sends.
            const u32 n = frames - i;
            const u32 hold = phase == 0 ? i : i + 1;  // the first frame that holds its send
            if (hold < frames) {
                const u32 last = hold + (frames - 1 - hold) / 2 * 2;
                hold_l = send_l[last];
                hold_r = send_r[last];
            }
            for (u32 k = phase == 0 ? n / 2 : (n + 1) / 2; k > 0; k--)
                position = next_position(taps, position);
            phase = static_cast<u8>((phase != 0) ^ (n & 1));
            std::memset(rev_l + i, 0, n * sizeof(s32));
            std::memset(rev_r + i, 0, n * sizeof(s32));
            break;
        }
        if (phase == 0) {
            hold_l = send_l[i];
            hold_r = send_r[i];
            phase = 1;
            rev_l[i] = out_l;
            rev_r[i] = out_r;
            continue;
        }
        const s32 old_l = out_l, old_r = out_r;
        if (silent) {
            out_l = out_r = 0;
        } else {
            step<Checked>(taps, g, offset_from_base(taps, position), spu_clamp16((send_l[i] + hold_l) >> 1),
                          spu_clamp16((send_r[i] + hold_r) >> 1), we, out_l, out_r);
        }
        position = next_position(taps, position);
        phase = 0;
        rev_l[i] = (old_l + out_l) >> 1;
        rev_r[i] = (old_r + out_r) >> 1;
    }
    g_spu.rev_cur = position;
    g_spu.rev_phase = phase;
    g_spu.rev_in_hold_l = hold_l;
    g_spu.rev_in_hold_r = hold_r;
    g_spu.rev_out_l = out_l;
    g_spu.rev_out_r = out_r;
}

}  // namespace

ReverbTaps reverb_taps()
{
    const u16* r = g_spu.spu_regs;
    ReverbTaps taps;
    taps.base = r[SPU_REG_MBASE] * 8u;
    taps.size = SPU_RAM_BYTES - taps.base;
    const s32 apf1 = -static_cast<s32>(r[dAPF1]) * 8;
    const s32 apf2 = -static_cast<s32>(r[dAPF2]) * 8;
    const struct {
        u32 reg;
        s32 k;
    } at[kTapCount] = {
        {mLSAME, -2}, {mLSAME, 0},    {dLSAME, 0},  {mRSAME, -2},   {mRSAME, 0},  {dRSAME, 0},    {mLDIFF, -2},
        {mLDIFF, 0},  {dRDIFF, 0},    {mRDIFF, -2}, {mRDIFF, 0},    {dLDIFF, 0},  {mLCOMB1, 0},   {mLCOMB2, 0},
        {mLCOMB3, 0}, {mLCOMB4, 0},   {mRCOMB1, 0}, {mRCOMB2, 0},   {mRCOMB3, 0}, {mRCOMB4, 0},   {mLAPF1, apf1},
        {mLAPF1, 0},  {mRAPF1, apf1}, {mRAPF1, 0},  {mLAPF2, apf2}, {mLAPF2, 0},  {mRAPF2, apf2}, {mRAPF2, 0},
    };
    for (u32 t = 0; t < kTapCount; t++) {
        s64 off = (static_cast<s64>(r[at[t].reg]) * 8 + at[t].k) % taps.size;
        taps.offset[t] = static_cast<u32>(off < 0 ? off + taps.size : off);
    }
    return taps;
}

void reverb_step(const ReverbTaps& taps, s32 in_l, s32 in_r, bool we)
{
    step<true>(taps, gains(), offset_from_base(taps, g_spu.rev_cur), in_l, in_r, we, g_spu.rev_out_l, g_spu.rev_out_r);
    g_spu.rev_cur = next_position(taps, g_spu.rev_cur);
}

void reverb_frames(const ReverbTaps& taps, const s32* send_l, const s32* send_r, u32 frames, bool write_enable,
                   s32* out_l, s32* out_r)
{
    run<false>(taps, send_l, send_r, frames, write_enable, out_l, out_r);
}

void reverb_frame(const ReverbTaps& taps, s32 send_l, s32 send_r, bool write_enable, s32& out_l, s32& out_r)
{
    run<true>(taps, &send_l, &send_r, 1, write_enable, &out_l, &out_r);
}

void reverb_spans(const ReverbTaps& taps, u32 steps, bool write_enable, SpuSpans& reads, SpuSpans& writes)
{
    if (steps == 0)
        return;
    const u32 position = g_spu.rev_cur;
    // A position off the work area or odd (only a state that moved the base under it) is put back by the
    // first step: the whole area stands for what the steps reach.
    const bool placed = position >= taps.base && position < SPU_RAM_BYTES && !(position & 1);
    for (u32 t = 0; t < kTapCount; t++) {
        if (written(t) && !write_enable)
            continue;
        SpuSpans& spans = written(t) ? writes : reads;
        if (!placed) {
            spans.add(taps.base, SPU_RAM_BYTES);
            continue;
        }
        u32 off = taps.offset[t] + (position - taps.base);
        if (off >= taps.size)
            off -= taps.size;
        spans.add_ring(taps.base + off, 2 * steps, taps.base, SPU_RAM_BYTES);
    }
}
