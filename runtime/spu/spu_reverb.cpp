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

struct WorkArea {
    u32 base;
    u32 size;
    u32 cur;

    // The byte address of register value x (8-byte units) plus k bytes, wrapped into the work area.
    u32 at(u32 reg, s32 k) const
    {
        s64 off = static_cast<s64>(g_spu.spu_regs[reg]) * 8 + k + cur - base;
        off %= size;
        if (off < 0)
            off += size;
        return (base + static_cast<u32>(off)) & 0x7FFFE;
    }
    s32 read(u32 reg, s32 k = 0) const
    {
        u32 a = at(reg, k);
        spu_irq_check(a, a + 1);
        return spu_ram_load16(a);
    }
    // The reads that feed nothing but a write: the IRQ check runs even when the write is off.
    s32 read_for_write(u32 reg, bool write_enable) const
    {
        u32 a = at(reg, 0);
        spu_irq_check(a, a + 1);
        return write_enable ? spu_ram_load16(a) : 0;
    }
    void write(u32 reg, s32 value, bool write_enable) const
    {
        if (!write_enable)
            return;
        u32 a = at(reg, 0);
        spu_irq_check(a, a + 1);
        spu_ram_store16(a, static_cast<u16>(spu_clamp16(value)));
    }
};

// Gain times sample, as the unit multiplies: (gain x sample) >> 15 with signed arithmetic.
inline s32 mul(u32 reg, s32 x)
{
    return static_cast<s32>((static_cast<s64>(static_cast<s16>(g_spu.spu_regs[reg])) * x) >> 15);
}

}  // namespace

void reverb_step(s32 in_l, s32 in_r, bool we)
{
    const u16* r = g_spu.spu_regs;
    WorkArea w{r[SPU_REG_MBASE] * 8u, SPU_RAM_BYTES - r[SPU_REG_MBASE] * 8u, g_spu.rev_cur};

    // Same-side and cross-side reflections, each a one-pole filter towards the input plus the wall echo.
    s32 m = w.read(mLSAME, -2);
    s32 lin = mul(vLIN, in_l);
    s32 d = w.read_for_write(dLSAME, we);
    w.write(mLSAME, m + mul(vIIR, lin + mul(vWALL, d) - m), we);

    m = w.read(mRSAME, -2);
    s32 rin = mul(vRIN, in_r);
    d = w.read_for_write(dRSAME, we);
    w.write(mRSAME, m + mul(vIIR, rin + mul(vWALL, d) - m), we);

    m = w.read(mLDIFF, -2);
    d = w.read_for_write(dRDIFF, we);
    w.write(mLDIFF, m + mul(vIIR, lin + mul(vWALL, d) - m), we);

    m = w.read(mRDIFF, -2);
    d = w.read_for_write(dLDIFF, we);
    w.write(mRDIFF, m + mul(vIIR, rin + mul(vWALL, d) - m), we);

    s32 c[8];
    const u32 combs[8] = {mLCOMB1, mLCOMB2, mLCOMB3, mLCOMB4, mRCOMB1, mRCOMB2, mRCOMB3, mRCOMB4};
    for (int i = 0; i < 8; i++)
        c[i] = w.read(combs[i]);
    s32 L = mul(vCOMB1, c[0]) + mul(vCOMB2, c[1]) + mul(vCOMB3, c[2]) + mul(vCOMB4, c[3]);
    s32 R = mul(vCOMB1, c[4]) + mul(vCOMB2, c[5]) + mul(vCOMB3, c[6]) + mul(vCOMB4, c[7]);

    s32 apf1 = -static_cast<s32>(r[dAPF1]) * 8;
    s32 apf2 = -static_cast<s32>(r[dAPF2]) * 8;
    L = spu_clamp16(L - mul(vAPF1, w.read(mLAPF1, apf1)));
    w.write(mLAPF1, L, we);
    s32 tl = w.read(mLAPF1, apf1);
    R = spu_clamp16(R - mul(vAPF1, w.read(mRAPF1, apf1)));
    w.write(mRAPF1, R, we);
    s32 tr = w.read(mRAPF1, apf1);

    L = mul(vAPF1, L) + tl;
    L = spu_clamp16(L - mul(vAPF2, w.read(mLAPF2, apf2)));
    w.write(mLAPF2, L, we);
    s32 ul = w.read(mLAPF2, apf2);
    R = mul(vAPF1, R) + tr;
    R = spu_clamp16(R - mul(vAPF2, w.read(mRAPF2, apf2)));
    w.write(mRAPF2, R, we);
    s32 ur = w.read(mRAPF2, apf2);

    g_spu.rev_out_l = mul(SPU_REG_VLOUT, spu_clamp16(ul + mul(vAPF2, L)));
    g_spu.rev_out_r = mul(SPU_REG_VROUT, spu_clamp16(ur + mul(vAPF2, R)));

    u32 next = (g_spu.rev_cur + 2) & 0x7FFFE;
    g_spu.rev_cur = next < w.base ? w.base : next;
}
