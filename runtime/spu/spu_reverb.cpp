#include "spu/spu_reverb.h"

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

// The work area at one step: base and size from the taps, and the position's distance from the base,
// which the mixer's chunk keeps in [0, size) as it runs.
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
    s32 read(u32 t) const
    {
        u32 a = at(t);
        spu_irq_check(a, a + 1);
        return spu_ram_load16(a);
    }
    // The reads that feed nothing but a write: the IRQ check runs even when the write is off.
    s32 read_for_write(u32 t, bool write_enable) const
    {
        u32 a = at(t);
        spu_irq_check(a, a + 1);
        return write_enable ? spu_ram_load16(a) : 0;
    }
    void write(u32 t, s32 value, bool write_enable) const
    {
        if (!write_enable)
            return;
        u32 a = at(t);
        spu_irq_check(a, a + 1);
        spu_ram_store16(a, static_cast<u16>(spu_clamp16(value)));
    }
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

// Gain times sample, as the unit multiplies: (gain x sample) >> 15 with signed arithmetic.
inline s32 mul(u32 reg, s32 x)
{
    return static_cast<s32>((static_cast<s64>(static_cast<s16>(g_spu.spu_regs[reg])) * x) >> 15);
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
    // The position's offset from the base; only a state that moved the base under it lies outside.
    s64 cur = static_cast<s64>(g_spu.rev_cur) - taps.base;
    if (cur < 0 || cur >= taps.size) {
        cur %= taps.size;
        if (cur < 0)
            cur += taps.size;
    }
    const WorkArea w{taps, static_cast<u32>(cur)};

    // Same-side and cross-side reflections, each a one-pole filter towards the input plus the wall echo.
    s32 m = w.read(tLSAME_PREV);
    s32 lin = mul(vLIN, in_l);
    s32 d = w.read_for_write(tDLSAME, we);
    w.write(tLSAME, m + mul(vIIR, lin + mul(vWALL, d) - m), we);

    m = w.read(tRSAME_PREV);
    s32 rin = mul(vRIN, in_r);
    d = w.read_for_write(tDRSAME, we);
    w.write(tRSAME, m + mul(vIIR, rin + mul(vWALL, d) - m), we);

    m = w.read(tLDIFF_PREV);
    d = w.read_for_write(tDRDIFF, we);
    w.write(tLDIFF, m + mul(vIIR, lin + mul(vWALL, d) - m), we);

    m = w.read(tRDIFF_PREV);
    d = w.read_for_write(tDLDIFF, we);
    w.write(tRDIFF, m + mul(vIIR, rin + mul(vWALL, d) - m), we);

    s32 c[8];
    for (u32 i = 0; i < 8; i++)
        c[i] = w.read(tLCOMB1 + i);
    s32 L = mul(vCOMB1, c[0]) + mul(vCOMB2, c[1]) + mul(vCOMB3, c[2]) + mul(vCOMB4, c[3]);
    s32 R = mul(vCOMB1, c[4]) + mul(vCOMB2, c[5]) + mul(vCOMB3, c[6]) + mul(vCOMB4, c[7]);

    L = spu_clamp16(L - mul(vAPF1, w.read(tLAPF1_IN)));
    w.write(tLAPF1, L, we);
    s32 tl = w.read(tLAPF1_IN);
    R = spu_clamp16(R - mul(vAPF1, w.read(tRAPF1_IN)));
    w.write(tRAPF1, R, we);
    s32 tr = w.read(tRAPF1_IN);

    L = mul(vAPF1, L) + tl;
    L = spu_clamp16(L - mul(vAPF2, w.read(tLAPF2_IN)));
    w.write(tLAPF2, L, we);
    s32 ul = w.read(tLAPF2_IN);
    R = mul(vAPF1, R) + tr;
    R = spu_clamp16(R - mul(vAPF2, w.read(tRAPF2_IN)));
    w.write(tRAPF2, R, we);
    s32 ur = w.read(tRAPF2_IN);

    g_spu.rev_out_l = mul(SPU_REG_VLOUT, spu_clamp16(ul + mul(vAPF2, L)));
    g_spu.rev_out_r = mul(SPU_REG_VROUT, spu_clamp16(ur + mul(vAPF2, R)));

    u32 next = (g_spu.rev_cur + 2) & 0x7FFFE;
    g_spu.rev_cur = next < taps.base ? taps.base : next;
}
