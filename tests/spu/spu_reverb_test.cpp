#include "spu/spu_reverb.h"
#include "spu/spu_state.h"
#include "spu_fixture.h"

namespace spu_test {
namespace {

using SpuReverb = SpuFixture;

// Reverb register addresses.
constexpr u32 dAPF1 = 0x1F801DC0, dAPF2 = 0x1F801DC2, vIIR = 0x1F801DC4, vCOMB1 = 0x1F801DC6, vCOMB2 = 0x1F801DC8;
constexpr u32 vAPF1 = 0x1F801DD0, vAPF2 = 0x1F801DD2, mLSAME = 0x1F801DD4, mRSAME = 0x1F801DD6;
constexpr u32 mLCOMB1 = 0x1F801DD8, mRCOMB1 = 0x1F801DDA, mLCOMB2 = 0x1F801DDC, mLDIFF = 0x1F801DE4;
constexpr u32 mRDIFF = 0x1F801DE6, mLAPF1 = 0x1F801DF4, mRAPF1 = 0x1F801DF6, mLAPF2 = 0x1F801DF8;
constexpr u32 mRAPF2 = 0x1F801DFA, vLIN = 0x1F801DFC, vRIN = 0x1F801DFE;

// A small room of the tests' own: one-pole reflections (vIIR one half) into the left same-side and
// cross-side buffers, two left comb taps behind the same-side write head, one right tap behind the
// cross-side head, and the two all-pass stages as pure delays (their gains 0).
struct Room {
    u16 lout = 0x7FFF, rout = 0x6000;
    u16 iir = 0x4000, lin = 0x6000, comb1 = 0x5000, comb2 = 0x2000;
    u16 lsame = 0x400, rsame = 0x500, ldiff = 0x600, rdiff = 0x700;
    u16 lcomb1 = 0x3F0, lcomb2 = 0x3C0, rcomb1 = 0x5E0;
    u16 apf1 = 0x20, apf2 = 0x10;
    u16 lapf1 = 0x800, rapf1 = 0x900, lapf2 = 0xA00, rapf2 = 0xB00;
};

class SpuReverbRoom : public SpuFixture {
protected:
    void program(const Room& r, u16 mbase = 0xE000)
    {
        write(kMbase, mbase);
        const std::pair<u32, u16> regs[] = {
            {kVlout, r.lout},  {kVrout, r.rout},    {vIIR, r.iir},       {vLIN, r.lin},       {vRIN, r.lin},
            {vCOMB1, r.comb1}, {vCOMB2, r.comb2},   {mLSAME, r.lsame},   {mRSAME, r.rsame},   {mLDIFF, r.ldiff},
            {mRDIFF, r.rdiff}, {mLCOMB1, r.lcomb1}, {mLCOMB2, r.lcomb2}, {mRCOMB1, r.rcomb1}, {dAPF1, r.apf1},
            {dAPF2, r.apf2},   {mLAPF1, r.lapf1},   {mRAPF1, r.rapf1},   {mLAPF2, r.lapf2},   {mRAPF2, r.rapf2},
        };
        for (const auto& [address, value] : regs)
            write(address, value);
    }
};

TEST_F(SpuReverbRoom, UnitImpulseGivesTheRoomsEchoes)
{
    // A write head X at step t and a read of [Y] at step t' meet when t' - t = (X - Y) x 4 steps.
    const Room room;
    const int d_comb1 = (room.lsame - room.lcomb1) * 4;  // 64
    const int d_comb2 = (room.lsame - room.lcomb2) * 4;  // 256
    const int d_cross = (room.ldiff - room.rcomb1) * 4;  // 128
    const int d_apf = room.apf1 * 4 + room.apf2 * 4;     // 128 + 64
    const int steps = 1200;

    // The reflection filter's response: y[t] = y[t-1] + vIIR x (Lin[t] - y[t-1]).
    std::vector<int> y(steps);
    for (int t = 0; t < steps; t++) {
        int prev = t ? y[t - 1] : 0;
        int lin = t == 0 ? mul15(room.lin, 0x7FFF) : 0;
        y[t] = clamp16(prev + mul15(room.iir, lin - prev));
    }
    auto at = [&](int t) { return t >= 0 ? y[t] : 0; };

    for (u16 lout : {u16(0x7FFF), u16(0x8001)}) {  // a negative output volume inverts the echo
        SetUp();
        Room r = room;
        r.lout = lout;
        program(r);
        write(kCtrl, kCtrlEnable | kCtrlReverb);
        int first_left = -1, first_right = -1;
        for (int t = 0; t < steps; t++) {
            reverb_step(reverb_taps(), t == 0 ? 0x7FFF : 0, 0, true);
            int comb_l = mul15(room.comb1, at(t - d_comb1 - d_apf)) + mul15(room.comb2, at(t - d_comb2 - d_apf));
            int want_l = mul15(static_cast<s16>(lout), clamp16(comb_l));
            int want_r = mul15(room.rout, clamp16(mul15(room.comb1, at(t - d_cross - d_apf))));
            ASSERT_EQ(g_spu.rev_out_l, want_l) << "left, step " << t << ", vLOUT 0x" << std::hex << lout;
            ASSERT_EQ(g_spu.rev_out_r, want_r) << "right, step " << t;
            if (first_left < 0 && want_l)
                first_left = t;
            if (first_right < 0 && want_r)
                first_right = t;
        }
        EXPECT_EQ(first_left, d_comb1 + d_apf) << "the first left echo comes after the comb and all-pass delays";
        EXPECT_EQ(first_right, d_cross + d_apf) << "the right side hears the left input through the cross buffer";
    }
}

TEST_F(SpuReverb, WorkAreaPositionRunsFromTheBaseToTheTopAndWraps)
{
    write(kMbase, 0);
    EXPECT_EQ(g_spu.rev_cur, 0u);
    for (u32 i = 0; i < 0x3FFFF; i++)
        reverb_step(reverb_taps(), 0, 0, false);
    EXPECT_EQ(g_spu.rev_cur, 0x7FFFEu);
    reverb_step(reverb_taps(), 0, 0, false);
    EXPECT_EQ(g_spu.rev_cur, 0u) << "with base 0 the whole of sound RAM is the ring";

    write(kMbase, 0xFFFF);  // the smallest work area: 8 bytes
    const u32 want[] = {0x7FFFA, 0x7FFFC, 0x7FFFE, 0x7FFF8, 0x7FFFA};
    for (u32 w : want) {
        reverb_step(reverb_taps(), 0, 0, false);
        EXPECT_EQ(g_spu.rev_cur, w);
    }
}

TEST_F(SpuReverbRoom, WithWritesOffTheWorkAreaStillEchoesAndRaisesTheIrq)
{
    Room r;
    program(r);
    // Fill the work area with one value: the output is then that value through the output volume.
    std::vector<u8> area(0x10000);
    for (size_t i = 0; i < area.size(); i += 2) {
        area[i] = 0x34;
        area[i + 1] = 0x12;
    }
    upload(0x70000, area.data(), area.size());
    write(kCtrl, kCtrlEnable);  // reverb writes off
    for (int t = 0; t < 10; t++)
        reverb_step(reverb_taps(), 0x4000, 0x4000, false);
    EXPECT_EQ(g_spu.rev_out_l, mul15(r.lout, 0x1234)) << "the all-pass taps read the old contents";
    std::vector<u8> after(area.size());
    spu_ram_peek(0x70000, after.data(), static_cast<u32>(after.size()));
    EXPECT_EQ(after, area) << "nothing was written";

    std::vector<u8> zero(area.size(), 0);
    upload(0x70000, zero.data(), zero.size());
    reverb_step(reverb_taps(), 0x4000, 0x4000, false);
    EXPECT_EQ(g_spu.rev_out_l, 0) << "a zeroed work area is silent";

    // An IRQ address inside the work area is hit by the reads alone.
    u32 unit = (0x70000 + r.lcomb1 * 8 + 0x40) / 8;
    write(kIrqAddr, static_cast<u16>(unit));
    write(kTransferAddr, 0x1000 / 8);
    write(kCtrl, kCtrlEnable | kCtrlIrq);
    i_stat = 0;
    for (int t = 0; t < 40 && !(i_stat & (1u << 9)); t++)
        reverb_step(reverb_taps(), 0, 0, false);
    EXPECT_EQ(i_stat & (1u << 9), 1u << 9);
    SpuEvent ev;
    spu_event_get(&ev, 1);
    EXPECT_EQ(ev.kind, SPU_EVENT_IRQ);
    EXPECT_EQ(ev.addr, unit * 8);
}

TEST_F(SpuReverbRoom, MixerRunsTheReverbOnEverySecondFrame)
{
    // A work area of one value X, read by comb 1 at half gain; both all-pass delays 0, so each re-read
    // returns what the stage has just written and the output is X / 2 through vLOUT.
    Room r;
    r.apf1 = r.apf2 = 0;
    r.lin = 0;
    r.iir = 0;
    program(r, 0xFF00);
    write(vCOMB1, 0x4000);
    write(vCOMB2, 0);
    write(mLSAME, 0);
    write(mRSAME, 0);
    write(mLDIFF, 0);
    write(mRDIFF, 0);
    write(mLCOMB1, 0x10);
    write(mLAPF1, 0x40);
    write(mLAPF2, 0x60);
    write(mRAPF1, 0x70);
    write(mRAPF2, 0x78);
    std::vector<u8> area(0x800);
    for (size_t i = 0; i < area.size(); i += 2)
        area[i + 1] = 0x20;  // X = 0x2000
    upload(0x7F800, area.data(), area.size());
    write(kMainL, 0x3FFF);
    write(kCtrl, kCtrlEnable | kCtrlReverb);
    spu_output_flush();
    run_frames(6);
    std::vector<s16> out = pop_all();
    ASSERT_EQ(out.size(), 12u);

    int step_out = mul15(r.lout, clamp16(mul15(0x4000, 0x2000)));
    const int rev[6] = {0, (0 + step_out) >> 1, step_out, step_out, step_out, step_out};
    for (int f = 0; f < 6; f++)
        EXPECT_EQ(out[2 * f], mul15(0x7FFE, rev[f])) << "frame " << f << ": frame 0 uses the initial 0, "
                                                     << "frame 1 the average of old and new";

    // With dAPF1 = 0 and writes off, the re-read returns the old contents instead.
    SetUp();
    program(r, 0xFF00);
    write(vCOMB1, 0x4000);
    write(mLCOMB1, 0x10);
    write(mLAPF1, 0x40);
    write(mLAPF2, 0x60);
    upload(0x7F800, area.data(), area.size());
    write(kCtrl, kCtrlEnable);
    reverb_step(reverb_taps(), 0, 0, false);
    EXPECT_EQ(g_spu.rev_out_l, mul15(r.lout, 0x2000));
}

}  // namespace
}  // namespace spu_test
