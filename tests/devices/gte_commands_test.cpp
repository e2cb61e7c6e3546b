/*
 * Checks GTE command arithmetic by loading registers into a GteMachine, running one command word
 * and comparing the MAC, IR, FIFO and FLAG registers with values recomputed here or written out as
 * numbers. The recomputation runs in plain 64-bit integers through small models that mirror a
 * command stage by stage and collect flags in an Expected, so a model has to finish all its stages
 * before its flags are compared. Groups of tests cover the divider, the projection, the screen and
 * depth averages, the vector products, lighting and MVMVA. The last group fills registers with
 * pseudo-random words and compares the machine with the command functions working on a GTEState,
 * register by register.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "devices/gte.h"
#include "devices/gte_commands.h"
#include "devices/gte_machine.h"

using namespace Kivrel::GTE;

namespace KV_TEST_FILE {

// In the models below, sf selects a right shift of 12 or 0 for the MAC results, and lm selects 0
// or -0x8000 as the lower bound of IR1 to IR3.
constexpr u32 SF = GTE_CMD_SF;
constexpr u32 LM = GTE_CMD_LM;
constexpr u32 kModes[4] = {0, SF, LM, SF | LM};

std::string mode_name(u32 mode)
{
    return std::string("sf=") + (mode & SF ? "1" : "0") + " lm=" + (mode & LM ? "1" : "0");
}

// These three tables are indexed by row, so a loop over i = 0 to 2 flags IR1 to IR3 and MAC1 to
// MAC3 in step with its sums.
constexpr u32 kIrFlag[3] = {GTE_FLAG_IR1, GTE_FLAG_IR2, GTE_FLAG_IR3};
constexpr u32 kMacPosFlag[3] = {GTE_FLAG_MAC1_POS, GTE_FLAG_MAC2_POS, GTE_FLAG_MAC3_POS};
constexpr u32 kMacNegFlag[3] = {GTE_FLAG_MAC1_NEG, GTE_FLAG_MAC2_NEG, GTE_FLAG_MAC3_NEG};

// Expected values are worked out here straight from the formulas: a plain 64-bit sum, the shift, then
// each saturation, noting its flag. Most inputs keep the sums well inside 44 bits; the accumulator
// overflows have cases of their own, with the numbers written out or through add44.
struct Expected {
    // Holds the raw bits only and is added to, not reset, so one Expected can gather the flags of
    // a command that runs several stages or vertices. The summary bit is left out here and added
    // by with_summary.
    u32 flag = 0;
    // One addition onto the 44-bit accumulator of row i (0, 1, 2): a sum past either limit flags that row
    // and goes on as its low 44 bits, so a later term can carry it back inside.
    s64 add44(int i, s64 sum, s64 term)
    {
        // Both limits are themselves legal values. With sum = 0x7FFFFFFF000 and term = 0x3FFF0001,
        // next is 0x8003FFEF001, above the top of 0x7FFFFFFFFFF: the positive flag is set, and
        // since the low 44 bits still exceed the top, 2^44 is taken off, which leaves
        // -0x7FFC0010FFF. Shifted by 12 that is -0x7FFC0011, the number several tests below
        // expect.
        const s64 next = sum + term, top = (s64{1} << 43) - 1, bottom = -(s64{1} << 43);
        if (next > top)
            flag |= kMacPosFlag[i];
        if (next < bottom)
            flag |= kMacNegFlag[i];
        const s64 low = next & ((s64{1} << 44) - 1);
        return low > top ? low - (s64{1} << 44) : low;
    }
    // Clamps v to lo..hi, both ends included, and sets the flag only when the value really
    // changes: 0x7FFF against an upper bound of 0x7FFF raises nothing, 0x8000 does. The call has a
    // side effect, so a model must make it even where the clamped value is of no interest.
    s64 sat(s64 v, s64 lo, s64 hi, u32 bit)
    {
        if (v < lo || v > hi)
            flag |= bit;
        return v < lo ? lo : v > hi ? hi : v;
    }
    // Records only whether the value leaves 32 bits. Callers keep the full 64-bit v for later
    // shifts and cast to 32 bits themselves when they compare the register.
    void mac0(s64 v)
    {
        if (v > 0x7FFFFFFF)
            flag |= GTE_FLAG_MAC0_POS;
        if (v < -0x80000000LL)
            flag |= GTE_FLAG_MAC0_NEG;
    }
    // The mask covers bits 30 to 23 and 18 to 13. IR3, the three colour flags and IR0 lie outside
    // it, so any of them alone leaves bit 31 clear, while for example IR1 or the divide flag sets
    // it.
    u32 with_summary() const { return (flag & 0x7F87E000) ? flag | 0x80000000 : flag; }
};

constexpr u32 kColourFlag[3] = {GTE_FLAG_COLOUR_R, GTE_FLAG_COLOUR_G, GTE_FLAG_COLOUR_B};

// ---- The divider ----

s64 div_table_entry(int i)
{
    // For i = 0 this is 0x40000 / 0x100 = 0x400, then 0x401 / 2 = 0x200, less 0x101 = 0xFF. For i
    // = 256 the same steps give -1, which the next line lifts to 0. That index does occur: a
    // normalised divisor close to 0xFFFF rounds up to 0x8000 >> 7 = 256.
    s64 e = ((0x40000 / (i + 0x100)) + 1) / 2 - 0x101;
    return e > 0 ? e : 0;
}

// H / SZ3 in 16.16: normalise the divisor, seed from the table, two Newton-Raphson steps, multiply.
s64 quotient(u32 h, u32 sz3)
{
    // Besides giving the overflow result, this return keeps a zero divisor out of the loop below:
    // h >= 0 holds for any h, so sz3 = 0 leaves here, whereas the loop would wait forever for a
    // bit that cannot appear.
    if (h >= 2 * sz3)
        return 0x1FFFF;
    int z = 0;
    // Shifts the divisor until bit 15 is set. The dividend gets the same shift, so the ratio is
    // unchanged while d stays in 0x8000..0xFFFF, the range the table index is made for.
    while (((sz3 << z) & 0x8000) == 0)
        ++z;
    s64 d = s64{sz3} << z;
    s64 m = s64{h} << z;
    // For h = sz3 = 0x100 the shift is 7, so d = m = 0x8000 and the index is 0, giving u = 0xFF +
    // 0x101 = 0x200. The two steps then give d2 = 0x10000 and d3 = 0x20000, and the last product
    // rounds to n = 0x10000, which is one in 16.16.
    s64 u = div_table_entry(static_cast<int>(((d & 0x7FC0) + 0x40) >> 7)) + 0x101;
    s64 d2 = (0x2000080 - d * u) >> 8;
    s64 d3 = (0x80 + d2 * u) >> 8;
    s64 n = (m * d3 + 0x8000) >> 16;
    // Rounding can carry a quotient just under two past the limit although no overflow was
    // detected. H = 0xE383 with SZ3 = 0x71C2 is such a case: 0xE383 is below 2 x 0x71C2 = 0xE384,
    // so it is capped here without the divide flag.
    return n < 0x1FFFF ? n : 0x1FFFF;
}

// With no rotation, TRZ alone sets the depth, and DQA = 1, DQB = 0 make MAC0 the quotient.
u32 quotient_through_rtps(GTEState& g, u32 h, u32 depth)
{
    // The whole state is reset on each call, so callers can reuse one GTEState for many divisions
    // without a register of the last run leaking in. The sf mode makes the depth equal to TRZ,
    // because the translation is scaled by 0x1000 and then shifted back by 12.
    g = GTEState{};
    g.TRZ = static_cast<i32>(depth);
    g.H = static_cast<u16>(h);
    g.DQA = 1;
    return gte_rtps(g, SF);
}

TEST(GteDivide, QuotientIsTheReciprocalDivisionForEveryDepth)
{
    // Pins the table formula at its ends before it serves as the reference. If the helper were
    // wrong, the sweep below would only compare the divider with a faulty model.
    ASSERT_EQ(div_table_entry(0), 0xFF);
    ASSERT_EQ(div_table_entry(1), 0xFD);
    ASSERT_EQ(div_table_entry(255), 0);
    ASSERT_EQ(div_table_entry(256), 0);
    GTEState g;
    int mismatches = 0;
    for (u32 h : {0u, 1u, 0x155u, 0x7FFFu, 0x8000u, 0xE383u, 0xFFFFu}) {
        // Runs all 65536 depths for each of the seven H values, 458752 divisions in all. SZ3 = 0
        // is included and counts as an overflow even for H = 0, since 0 >= 2 x 0.
        for (u32 sz3 = 0; sz3 <= 0xFFFF; ++sz3) {
            u32 flag = quotient_through_rtps(g, h, sz3);
            bool overflow = h >= 2 * sz3;
            if (g.MAC0 != quotient(h, sz3) || ((flag & GTE_FLAG_DIVIDE) != 0) != overflow) {
                // Counts all mismatches but prints just the first five, because a divider that is
                // wrong everywhere would otherwise write hundreds of thousands of messages. The
                // check after the loops still fails on the full count.
                if (++mismatches <= 5)
                    ADD_FAILURE() << "H " << h << " SZ3 " << sz3 << ": quotient " << g.MAC0 << ", expected "
                                  << quotient(h, sz3) << (overflow ? " with" : " without") << " the divide flag";
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(GteDivide, QuotientsWorkedOutByHand)
{
    struct Case {
        u32 h, sz3, n;
        bool overflow;
        const char* why;
    };
    const Case cases[] = {
        {0x7FFF, 0x8000, 0xFFFE, false, "an exact half: 2H"},
        {0x100, 0x100, 0x10000, false, "H = SZ3 is one in 16.16"},
        {300, 1000, 0x4CCD, false, "0.3 rounded to 16 bits"},
        {1, 0x1000, 0x10, false, "1/4096"},
        {0x200, 0x4000, 0x800, false, "1/32"},
        {0x1000, 0x801, 0x1FFC0, false, "just nearer than half H"},
        {0xE383, 0x71C2, 0x1FFFF, false, "rounds past the limit: capped without the flag"},
        {0x1000, 0x800, 0x1FFFF, true, "H = 2 SZ3 overflows"},
        {0x100, 0, 0x1FFFF, true, "a zero depth overflows"},
        {0, 5, 0, false, "H = 0"},
    };
    for (const Case& c : cases) {
        GTEState g;
        u32 flag = quotient_through_rtps(g, c.h, c.sz3);
        EXPECT_EQ(static_cast<u32>(g.MAC0), c.n) << c.why;
        // Only the divide and summary bits are compared, because the depths chosen here can raise
        // others: 0x8000 in the first case is beyond the IR3 range and sets that flag, which has
        // nothing to do with the quotient.
        EXPECT_EQ(flag & (GTE_FLAG_DIVIDE | GTE_FLAG_ERROR), c.overflow ? GTE_FLAG_DIVIDE | GTE_FLAG_ERROR : 0u)
            << c.why;
    }
}

// ---- RTPS and RTPT ----

struct Pose {
    // The matrix is stored row by row, so row i occupies entries 3i to 3i + 2, with 0x1000
    // standing for one. The screen offsets are in 16.16, which is why the pose below shifts 160
    // and 120 left by 16.
    std::array<s16, 9> rt;
    i32 tr[3];
    u16 h;
    i32 ofx, ofy;
    s16 dqa;
    i32 dqb;
};

const Pose kPose = {{0x0800, 0x0100, 0, -0x0200, 0x1000, 0x0080, 0x0010, 0, 0x1000},
                    {10, -20, 300},
                    0x200,
                    160 << 16,
                    120 << 16,
                    -0x100,
                    0x800000};

void load_pose(GteMachine& m, const Pose& p)
{
    m.matrix(GTE_RT11RT12, p.rt);
    m.triple(GTE_TRX, p.tr[0], p.tr[1], p.tr[2]);
    m.ctrl(GTE_H, p.h);
    m.ctrl(GTE_OFX, static_cast<u32>(p.ofx));
    m.ctrl(GTE_OFY, static_cast<u32>(p.ofy));
    m.ctrl(GTE_DQA, static_cast<u16>(p.dqa));
    m.ctrl(GTE_DQB, static_cast<u32>(p.dqb));
}

struct Projected {
    // The mac values stay 64 bits wide, so that the depth, the flags and the screen position can
    // be worked out before anything is cut to register width.
    s64 mac[3], ir[3];
    s64 sz3, n;
    u32 sxy;
};

// The Expected comes in by reference, so that calls for several vertices add to one set of flags.
// The row sums are formed without the 44-bit wrap of add44, so a pose and vertex passed here must
// keep them inside that range.
Projected project(Expected& e, const Pose& p, const std::array<s16, 3>& v, u32 mode)
{
    const int s = (mode & SF) ? 12 : 0;
    const s64 lo = (mode & LM) ? 0 : -0x8000;
    Projected r;
    s64 sum[3];
    for (int i = 0; i < 3; ++i)
        sum[i] =
            s64{p.tr[i]} * 0x1000 + s64{p.rt[3 * i]} * v[0] + s64{p.rt[3 * i + 1]} * v[1] + s64{p.rt[3 * i + 2]} * v[2];
    for (int i = 0; i < 3; ++i)
        r.mac[i] = sum[i] >> s;
    r.ir[0] = e.sat(r.mac[0], lo, 0x7FFF, GTE_FLAG_IR1);
    r.ir[1] = e.sat(r.mac[1], lo, 0x7FFF, GTE_FLAG_IR2);
    // IR3 is clamped like the others, but its flag follows the sum shifted by 12 and the signed
    // 16-bit range, whatever sf and lm say. A depth of -5 with lm set therefore gives IR3 = 0 and
    // no IR3 flag, as -5 fits 16 bits.
    r.ir[2] = r.mac[2] < lo ? lo : r.mac[2] > 0x7FFF ? 0x7FFF : r.mac[2];  // no flag from IR3 itself
    if ((sum[2] >> 12) < -0x8000 || (sum[2] >> 12) > 0x7FFF)
        e.flag |= GTE_FLAG_IR3;
    // The depth is unsigned 16 bits, so a point behind the eye becomes 0. The division below uses
    // this clamped value, and a depth of 0 then always counts as an overflow.
    r.sz3 = e.sat(sum[2] >> 12, 0, 0xFFFF, GTE_FLAG_SZ3_OTZ);
    if (p.h < 2 * r.sz3) {
        r.n = quotient(p.h, static_cast<u32>(r.sz3));
    } else {
        r.n = 0x1FFFF;
        e.flag |= GTE_FLAG_DIVIDE;
    }
    // The screen sums use the saturated IR1 and IR2, not MAC1 and MAC2. Both are checked against
    // 32 bits separately, so one vertex can raise the positive and the negative MAC0 flag
    // together.
    s64 x = r.n * r.ir[0] + p.ofx;
    s64 y = r.n * r.ir[1] + p.ofy;
    e.mac0(x);
    e.mac0(y);
    // Shifts the full 64-bit sum, so a sum beyond 32 bits saturates on its true side instead of
    // flipping sign as its stored form would.
    s64 sx = e.sat(x >> 16, -0x400, 0x3FF, GTE_FLAG_SX2);
    s64 sy = e.sat(y >> 16, -0x400, 0x3FF, GTE_FLAG_SY2);
    // The x half is masked because a negative value would otherwise set the upper 16 bits as well:
    // (-8, 7) has to pack to 0x0007FFF8.
    r.sxy = static_cast<u32>(sy) << 16 | (static_cast<u32>(sx) & 0xFFFF);
    return r;
}

// Adds the MAC0 and IR0 flags to e as it checks, so callers must use it before they compare
// e.with_summary(). With n = 0x4000 and the pose's factors, dq is -0x400000 + 0x800000 = 0x400000,
// and IR0 is 0x400.
void expect_depth_cue(GteMachine& m, Expected& e, const Pose& p, s64 n, const std::string& what)
{
    s64 dq = n * p.dqa + p.dqb;
    e.mac0(dq);
    EXPECT_EQ(m.data(GTE_MAC0), static_cast<u32>(dq)) << what;
    EXPECT_EQ(m.sdata(GTE_IR0), e.sat(dq >> 12, 0, 0x1000, GTE_FLAG_IR0)) << what;
}

void expect_vector_results(GteMachine& m, const Projected& r, const std::string& what)
{
    for (u8 i = 0; i < 3; ++i) {
        EXPECT_EQ(m.sdata(GTE_MAC1 + i), static_cast<i32>(r.mac[i])) << what << " MAC" << i + 1;
        EXPECT_EQ(m.sdata(GTE_IR1 + i), r.ir[i]) << what << " IR" << i + 1;
    }
}

// Gives the FIFO entries distinct contents so that the number of pushes can be read off
// afterwards. The depths become 11, 22, 33, 44: one push leaves 22 in SZ0, three leave 44 there.
void seed_fifos(GteMachine& m)
{
    for (u8 k = 0; k < 4; ++k)
        m.data(GTE_SZ0 + k, 11u * (k + 1));
    m.data(GTE_SXY0, 0x00010001);
    m.data(GTE_SXY1, 0x00020002);
    m.data(GTE_SXY2, 0x00030003);
}

TEST(GteRtps, ProjectsOneVertexInEveryMode)
{
    // With sf this vertex gives MAC = (478, -583, 2303). The second sum is -2385920, or -582.5
    // after division by 4096, so it also shows that the shift rounds towards minus infinity.
    const std::array<s16, 3> v = {1000, -500, 2000};
    for (u32 mode : kModes) {
        GteMachine m;
        load_pose(m, kPose);
        m.vertex(0, v[0], v[1], v[2]);
        seed_fifos(m);
        u32 flag = m.run(mode | GTE_RTPS);

        const std::string what = mode_name(mode);
        Expected e;
        Projected r = project(e, kPose, v, mode);
        expect_vector_results(m, r, what);
        EXPECT_EQ(m.data(GTE_SZ0), 22u) << what;
        EXPECT_EQ(m.data(GTE_SZ1), 33u) << what;
        EXPECT_EQ(m.data(GTE_SZ2), 44u) << what;
        EXPECT_EQ(m.data(GTE_SZ3), static_cast<u32>(r.sz3)) << what;
        EXPECT_EQ(m.data(GTE_SXY0), 0x00020002u) << what;
        EXPECT_EQ(m.data(GTE_SXY1), 0x00030003u) << what;
        EXPECT_EQ(m.data(GTE_SXY2), r.sxy) << what;
        EXPECT_EQ(m.data(GTE_SXYP), r.sxy) << what;
        // Has to precede the FLAG comparison, for it adds the depth cue's own flags to e.
        expect_depth_cue(m, e, kPose, r.n, what);
        EXPECT_EQ(flag, e.with_summary()) << what;
    }
}

TEST(GteRtpt, ProjectsThreeVerticesAndDepthCuesTheLast)
{
    // V0 lands beyond the right edge, so the screen flag of the first vertex stays in FLAG.
    const std::array<s16, 3> v[3] = {{0x7FFF, 0, 0}, {-3000, 2500, 500}, {200, 100, 1500}};
    for (u32 mode : kModes) {
        GteMachine m;
        load_pose(m, kPose);
        for (u8 k = 0; k < 3; ++k)
            m.vertex(k, v[k][0], v[k][1], v[k][2]);
        seed_fifos(m);
        u32 flag = m.run(mode | GTE_RTPT);

        const std::string what = mode_name(mode);
        Expected e;
        Projected r[3];
        // The three projections share e, and the flags of V0 must survive the two vertices after
        // it. MAC and IR end as those of the last vertex, and only its quotient goes into the
        // depth cue.
        for (int k = 0; k < 3; ++k)
            r[k] = project(e, kPose, v[k], mode);
        if (mode & SF) {
            ASSERT_TRUE(e.flag & GTE_FLAG_SX2) << "the case is meant to saturate V0";
        }
        expect_vector_results(m, r[2], what);
        // Three pushes move the old SZ3 down to SZ0, and the new depths fill SZ1 to SZ3 in vertex
        // order. The screen FIFO has three places, so it holds nothing but new points.
        EXPECT_EQ(m.data(GTE_SZ0), 44u) << what;
        for (u8 k = 0; k < 3; ++k) {
            EXPECT_EQ(m.data(GTE_SZ1 + k), static_cast<u32>(r[k].sz3)) << what << " vertex " << int{k};
            EXPECT_EQ(m.data(GTE_SXY0 + k), r[k].sxy) << what << " vertex " << int{k};
        }
        EXPECT_EQ(m.data(GTE_SXYP), r[2].sxy) << what;
        expect_depth_cue(m, e, kPose, r[2].n, what);
        EXPECT_EQ(flag, e.with_summary()) << what;
    }
}

// A machine with no rotation: TR alone makes the sums, so each case sets its depth through TRZ.
GteMachine translation_only(i32 trx, i32 try_, i32 trz, u16 h)
{
    GteMachine m;
    m.triple(GTE_TRX, trx, try_, trz);
    m.ctrl(GTE_H, h);
    // With DQA = 1 and DQB left alone, MAC0 reads back as the quotient, which several cases below
    // rely on. Those that test the depth cue itself overwrite one or both.
    m.ctrl(GTE_DQA, 1);
    return m;
}

TEST(GteRtps, ZeroHProjectsEverythingOntoTheOffset)
{
    GteMachine m = translation_only(300, -200, 0x400, 0);
    m.ctrl(GTE_OFX, (160u << 16) | 0x8000);  // 160.5
    m.ctrl(GTE_OFY, static_cast<u32>(-120 << 16));
    m.ctrl(GTE_DQA, 0x100);
    m.ctrl(GTE_DQB, 0x12345);
    EXPECT_EQ(m.run(SF | GTE_RTPS), 0u);
    // Quotient 0 removes IR1 and IR2 from the sums, so the offsets come out alone. The fraction of
    // 160.5 is dropped by the shift, not rounded up.
    EXPECT_EQ(m.data(GTE_SXY2), static_cast<u32>(-120) << 16 | 160);
    EXPECT_EQ(m.data(GTE_MAC0), 0x12345u) << "quotient 0: MAC0 is DQB";
    EXPECT_EQ(m.data(GTE_IR0), 0x12u);
}

TEST(GteRtps, IR3SaturatesSilentlyWhenOnlyTheUnshiftedSumIsLarge)
{
    // sf = 0: MAC3 = sum3 = 0x100000 does not fit IR3, but sum3 >> 12 = 0x100 does.
    GteMachine m = translation_only(0, 0, 0x100, 0x80);
    EXPECT_EQ(m.run(GTE_RTPS), 0u);
    EXPECT_EQ(m.data(GTE_MAC3), 0x100000u);
    EXPECT_EQ(m.data(GTE_IR3), 0x7FFFu);
    EXPECT_EQ(m.data(GTE_SZ3), 0x100u) << "the depth is taken at a shift of 12 whatever sf is";
    EXPECT_EQ(m.data(GTE_MAC0), 0x8000u) << "and divides: 0x80 / 0x100";
}

TEST(GteRtps, DepthSaturation)
{
    {
        GteMachine m = translation_only(0, 0, 0x10000, 0x100);
        // The summary bit comes from the depth flag, not from IR3, which does not count as an
        // error. There is no divide flag, since 0x100 is far below twice the clamped depth of
        // 0xFFFF.
        EXPECT_EQ(m.run(SF | GTE_RTPS), GTE_FLAG_SZ3_OTZ | GTE_FLAG_IR3 | GTE_FLAG_ERROR);
        EXPECT_EQ(m.data(GTE_SZ3), 0xFFFFu);
        EXPECT_EQ(m.data(GTE_IR3), 0x7FFFu);
        EXPECT_EQ(m.data(GTE_MAC3), 0x10000u);
    }
    for (u32 lm : {0u, LM}) {
        // A point behind the eye: depth 0 and the divider overflows; -5 itself fits 16 bits.
        GteMachine m = translation_only(0, 0, -5, 0x100);
        EXPECT_EQ(m.run(SF | lm | GTE_RTPS), GTE_FLAG_SZ3_OTZ | GTE_FLAG_DIVIDE | GTE_FLAG_ERROR);
        EXPECT_EQ(m.data(GTE_SZ3), 0u);
        EXPECT_EQ(m.sdata(GTE_IR3), lm ? 0 : -5);
    }
}

TEST(GteRtps, ScreenCoordinatesSaturateAndTheFifoStillAdvances)
{
    GteMachine m = translation_only(0x7000, -0x500, 0x100, 0x100);  // quotient 0x10000: SX = IR1
    // Marks the newest entry, so that the check of SXY1 shows the saturated point was pushed and
    // did not just overwrite SXY2.
    m.data(GTE_SXY2, 0x12345678);
    EXPECT_EQ(m.run(SF | GTE_RTPS), GTE_FLAG_SX2 | GTE_FLAG_SY2 | GTE_FLAG_ERROR);
    EXPECT_EQ(m.data(GTE_SXY2), 0xFC0003FFu) << "(0x3FF, -0x400)";
    EXPECT_EQ(m.data(GTE_SXY1), 0x12345678u);

    // n = 0x1FFFE: X = 0x1FFFE * 0x7FFF and Y = 0x1FFFE * -0x8000 leave 32 bits; the depth 0x8000 leaves 16.
    GteMachine big = translation_only(0x7FFF, -0x8000, 0x8000, 0xFFFF);
    // IR1 and IR2 raise no flag, because 0x7FFF and -0x8000 are exactly their bounds. The two MAC0
    // flags come from X and Y, not from the final depth sum, which is just 0x1FFFE here.
    EXPECT_EQ(big.run(SF | GTE_RTPS),
              GTE_FLAG_MAC0_POS | GTE_FLAG_MAC0_NEG | GTE_FLAG_SX2 | GTE_FLAG_SY2 | GTE_FLAG_IR3 | GTE_FLAG_ERROR);
    EXPECT_EQ(big.data(GTE_SXY2), 0xFC0003FFu);
}

TEST(GteRtps, AccumulatorOverflowSetsTheMacFlagsAndWrapsAt44Bits)
{
    GteMachine m = translation_only(0x7FFFFFFF, static_cast<i32>(0x80000000), 0x1000, 1);
    m.matrix(GTE_RT11RT12, {0x7FFF, 0, 0, 0, 0x7FFF, 0, 0, 0, 0});
    m.vertex(0, 0x7FFF, -0x8000, 0);
    u32 flag = m.run(SF | GTE_RTPS);

    // Row 1: 0x7FFFFFFF000 + 0x3FFF0001 = 0x8003FFEF001 passes the top; as 44 bits it is negative.
    const s64 sum1 = 0x7FFFFFFF000LL + 0x7FFFLL * 0x7FFF - (s64{1} << 44);
    // Row 2: -0x80000000000 - 0x3FFF8000 passes the bottom and wraps to positive.
    const s64 sum2 = -0x80000000000LL + 0x7FFFLL * -0x8000 + (s64{1} << 44);
    EXPECT_EQ(m.sdata(GTE_MAC1), static_cast<i32>(sum1 >> 12));
    EXPECT_EQ(m.sdata(GTE_MAC1), -0x7FFC0011);
    EXPECT_EQ(m.sdata(GTE_MAC2), static_cast<i32>(sum2 >> 12));
    EXPECT_EQ(m.sdata(GTE_MAC2), 0x7FFC0008);
    EXPECT_EQ(m.sdata(GTE_IR1), -0x8000);
    EXPECT_EQ(m.sdata(GTE_IR2), 0x7FFF);
    EXPECT_EQ(flag, GTE_FLAG_MAC1_POS | GTE_FLAG_MAC2_NEG | GTE_FLAG_IR1 | GTE_FLAG_IR2 | GTE_FLAG_ERROR);
    // The screen point follows the wrapped sums: IR1 = -0x8000 times 0x10 is -0x80000, which gives
    // -8, and IR2 = 0x7FFF times 0x10 is 0x7FFF0, which gives 7.
    EXPECT_EQ(m.data(GTE_SXY2), 0x0007FFF8u) << "n = 0x10: (-8, 7)";
}

TEST(GteRtps, DepthCueSaturation)
{
    {
        // p = 0x10000 + 0x7FFFFFFF: MAC0 wraps negative, IR0 still comes from the 64-bit p.
        GteMachine m = translation_only(0, 0, 0x100, 0x100);
        m.ctrl(GTE_DQB, 0x7FFFFFFF);
        EXPECT_EQ(m.run(SF | GTE_RTPS), GTE_FLAG_MAC0_POS | GTE_FLAG_IR0 | GTE_FLAG_ERROR);
        EXPECT_EQ(m.data(GTE_MAC0), 0x8000FFFFu);
        // 0x8000FFFF >> 12 is 0x80000, above the limit of 0x1000. Taken from the stored negative
        // MAC0 instead, the result would be 0.
        EXPECT_EQ(m.data(GTE_IR0), 0x1000u);
    }
    {
        // IR0 below 0 sets bit 12, which is not an error bit.
        GteMachine m = translation_only(0, 0, 0x100, 0x100);
        m.ctrl(GTE_DQA, 0);
        m.ctrl(GTE_DQB, static_cast<u32>(-0x1000000));
        EXPECT_EQ(m.run(SF | GTE_RTPS), GTE_FLAG_IR0);
        EXPECT_EQ(m.data(GTE_MAC0), 0xFF000000u);
        EXPECT_EQ(m.data(GTE_IR0), 0u);
    }
    {
        // Overflowed divide: p = 0x1FFFF * -0x8000 = -0xFFFF8000.
        GteMachine m = translation_only(0, 0, 0, 0x100);
        // DQA is read as signed, so 0x8000 is -0x8000. The sum -0xFFFF8000 lies below 32 bits, and
        // its low word 0x00008000 looks positive, yet IR0 must still saturate to 0 from the full
        // sum.
        m.ctrl(GTE_DQA, 0x8000);
        EXPECT_EQ(m.run(SF | GTE_RTPS), GTE_FLAG_DIVIDE | GTE_FLAG_MAC0_NEG | GTE_FLAG_IR0 | GTE_FLAG_ERROR);
        EXPECT_EQ(m.data(GTE_MAC0), 0x00008000u);
        EXPECT_EQ(m.data(GTE_IR0), 0u);
    }
}

TEST(GteRtps, HIsReadBackSignedButDividesUnsigned)
{
    GteMachine m = translation_only(0, 0, 0x5000, 0x8000);
    EXPECT_EQ(m.ctrl(GTE_H), 0xFFFF8000u);
    EXPECT_EQ(m.run(SF | GTE_RTPS), 0u) << "32768 < 2 x 0x5000";
    EXPECT_EQ(m.data(GTE_MAC0), 0x1999Au) << "32768 / 0x5000 = 1.6";
}

// ---- NCLIP, AVSZ3, AVSZ4 ----

TEST(GteNclip, WindingOfTheThreeScreenPoints)
{
    struct Case {
        s16 x0, y0, x1, y1, x2, y2;
        const char* what;
    };
    const Case cases[] = {
        {0, 0, 10, 0, 0, 10, "counter-clockwise on screen"},
        {0, 0, 0, 10, 10, 0, "clockwise"},
        {-5, -5, 0, 0, 5, 5, "collinear"},
        {-0x400, 0x3FF, 0x3FF, -0x400, 0x3FF, 0x3FF, "full screen"},
        {0x7FFF, 0, 0, 0x7FFF, -0x8000, -0x8000, "beyond 32 bits above"},
        {0x7FFF, 0, -0x8000, -0x8000, 0, 0x7FFF, "beyond 32 bits below"},
    };
    for (const Case& c : cases) {
        for (u32 mode : kModes) {
            GteMachine m;
            m.data(GTE_SXY0, GteMachine::halves(c.x0, c.y0));
            m.data(GTE_SXY1, GteMachine::halves(c.x1, c.y1));
            m.data(GTE_SXY2, GteMachine::halves(c.x2, c.y2));
            u32 flag = m.run(mode | GTE_NCLIP);
            // Twice the signed area of the triangle. The points (0, 0), (10, 0), (0, 10) give 10 x
            // 10 = 100, and swapping the last two gives -100. The mode does not enter the formula,
            // so looping over all four modes shows that sf and lm leave NCLIP alone.
            s64 area = s64{c.x0} * (c.y1 - c.y2) + s64{c.x1} * (c.y2 - c.y0) + s64{c.x2} * (c.y0 - c.y1);
            Expected e;
            e.mac0(area);
            EXPECT_EQ(m.data(GTE_MAC0), static_cast<u32>(area)) << c.what;
            EXPECT_EQ(flag, e.with_summary()) << c.what;
        }
    }
}

TEST(GteAverageZ, AveragesOfThreeAndFourDepths)
{
    GteMachine m;
    // The large first depth gives away a wrong choice of terms: AVSZ3 must add 100 + 200 + 300 =
    // 600, while AVSZ4 takes all four for 1600. With ZSF3 = 0x155 the first product is 204600, and
    // OTZ is 49.
    const u32 sz[4] = {1000, 100, 200, 300};
    for (u8 k = 0; k < 4; ++k)
        m.data(GTE_SZ0 + k, sz[k]);
    m.ctrl(GTE_ZSF3, 0x155);
    m.ctrl(GTE_ZSF4, 0x100);
    EXPECT_EQ(m.run(SF | GTE_AVSZ3), 0u);
    EXPECT_EQ(m.data(GTE_MAC0), 0x155u * 600) << "SZ0 is not part of AVSZ3";
    EXPECT_EQ(m.data(GTE_OTZ), (0x155u * 600) >> 12);
    EXPECT_EQ(m.run(GTE_AVSZ4), 0u);
    EXPECT_EQ(m.data(GTE_MAC0), 0x100u * 1600);
    EXPECT_EQ(m.data(GTE_OTZ), 100u);

    m.ctrl(GTE_ZSF3, static_cast<u16>(-0x155));
    EXPECT_EQ(m.run(GTE_AVSZ3), GTE_FLAG_SZ3_OTZ | GTE_FLAG_ERROR) << "a negative average";
    EXPECT_EQ(m.sdata(GTE_MAC0), -0x155 * 600);
    EXPECT_EQ(m.data(GTE_OTZ), 0u);
}

TEST(GteAverageZ, OtzSaturatesFromTheFullSumNotFromMac0)
{
    GteMachine m;
    for (u8 k = 0; k < 4; ++k)
        m.data(GTE_SZ0 + k, 0xFFFF);
    m.ctrl(GTE_ZSF4, 0x7FFF);
    m.ctrl(GTE_ZSF3, 0x7FFF);
    const s64 sum4 = 0x7FFFLL * 4 * 0xFFFF;  // 0x1FFFA0004
    EXPECT_EQ(m.run(GTE_AVSZ4), GTE_FLAG_MAC0_POS | GTE_FLAG_SZ3_OTZ | GTE_FLAG_ERROR);
    EXPECT_EQ(m.data(GTE_MAC0), static_cast<u32>(sum4));
    // The full sum 0x1FFFA0004 shifted by 12 is 0x1FFFA0 and saturates at the top. The stored word
    // 0xFFFA0004 is negative as a signed number and would have given 0.
    EXPECT_EQ(m.data(GTE_OTZ), 0xFFFFu) << "the stored MAC0 is negative, the sum is not";
    const s64 sum3 = 0x7FFFLL * 3 * 0xFFFF;  // 0x17FFB8003
    EXPECT_EQ(m.run(GTE_AVSZ3), GTE_FLAG_MAC0_POS | GTE_FLAG_SZ3_OTZ | GTE_FLAG_ERROR);
    EXPECT_EQ(m.data(GTE_MAC0), static_cast<u32>(sum3));
}

// ---- OP, SQR, GPF, GPL ----

// Sets MACi := value >> s for each mode and IRi by the lower bound of the mode; returns the flags.
struct VectorExpect {
    Expected e;
    s64 mac[3], ir[3];
    // Takes the sums before the shift, so a caller writes its formula once for all four modes. The
    // IR flags are collected here, at construction.
    VectorExpect(const s64 sums[3], u32 mode)
    {
        for (int i = 0; i < 3; ++i) {
            mac[i] = sums[i] >> ((mode & SF) ? 12 : 0);
            ir[i] = e.sat(mac[i], (mode & LM) ? 0 : -0x8000, 0x7FFF, kIrFlag[i]);
        }
    }
    // Packs the colour a command pushes, with red in the low byte and the code on top. It adds
    // colour flags to e, so for GPF and GPL it must be called before check, or the expected FLAG
    // lacks them.
    u32 colour(u8 code)
    {
        u32 c[3];
        for (int i = 0; i < 3; ++i)
            c[i] = static_cast<u32>(e.sat(static_cast<i32>(mac[i]) >> 4, 0, 0xFF, kColourFlag[i]));
        return u32{code} << 24 | c[2] << 16 | c[1] << 8 | c[0];
    }
    void check(GteMachine& m, u32 flag, const std::string& what)
    {
        for (u8 i = 0; i < 3; ++i) {
            EXPECT_EQ(m.sdata(GTE_MAC1 + i), static_cast<i32>(mac[i])) << what << " MAC" << i + 1;
            EXPECT_EQ(m.sdata(GTE_IR1 + i), ir[i]) << what << " IR" << i + 1;
        }
        EXPECT_EQ(flag, e.with_summary()) << what;
    }
};

TEST(GteOp, CrossProductOfTheRotationDiagonalAndIR)
{
    for (u32 mode : kModes) {
        GteMachine m;
        m.matrix(GTE_RT11RT12, {0x1000, 7, 7, 7, 0x2000, 7, 7, 7, 0x3000});  // only the diagonal counts
        m.ir(100, -200, 300);
        u32 flag = m.run(mode | GTE_OP);
        // With sf the three differences come to 600 + 600 = 1200, 300 - 300 = 0 and -200 - 200 =
        // -400, so the set has a positive, a zero and a negative result.
        const s64 sums[3] = {0x2000LL * 300 - 0x3000LL * -200, 0x3000LL * 100 - 0x1000LL * 300,
                             0x1000LL * -200 - 0x2000LL * 100};
        VectorExpect x(sums, mode);
        x.check(m, flag, "OP " + mode_name(mode));
    }
    GteMachine m;
    m.matrix(GTE_RT11RT12, {0x1000, 0, 0, 0, 0x2000, 0, 0, 0, 0x3000});
    m.ir(100, -200, 300);
    EXPECT_EQ(m.run(SF | LM | GTE_OP), GTE_FLAG_IR3) << "lm with a negative product: IR3 0, flagged";
    EXPECT_EQ(m.data(GTE_IR3), 0u);
    EXPECT_EQ(m.sdata(GTE_MAC3), -400);
}

TEST(GteSqr, SquaresOfIR)
{
    for (u32 mode : kModes) {
        GteMachine m;
        m.ir(-3, 100, 0x7FFF);
        u32 flag = m.run(mode | GTE_SQR);
        // A square is not negative, so lm changes nothing here. With sf the results are 0, 2 and
        // 0x3FFF0; the last one still exceeds IR3.
        const s64 sums[3] = {9, 10000, 0x7FFFLL * 0x7FFF};
        VectorExpect x(sums, mode);
        x.check(m, flag, "SQR " + mode_name(mode));
    }
}

TEST(GteGpf, IRTimesIR0AndPushesTheColour)
{
    for (u32 mode : kModes) {
        GteMachine m;
        m.data(GTE_RGBC, 0x3C000000);
        m.data(GTE_RGB1, 0x11111111);
        m.data(GTE_RGB2, 0x22222222);
        m.data(GTE_IR0, 0x800);
        m.ir(0x1000, 0x2000, -0x1000);
        u32 flag = m.run(mode | GTE_GPF);
        const s64 sums[3] = {0x1000LL * 0x800, 0x2000LL * 0x800, -0x1000LL * 0x800};
        VectorExpect x(sums, mode);
        // Called ahead of check so that its flags count. In the sf modes MAC is (0x800, 0x1000,
        // -0x800); shifted by 4 this is 0x80, 0x100 and -0x80, so red fits, green is cut to 0xFF
        // and blue is raised to 0.
        u32 rgb = x.colour(0x3C);
        x.check(m, flag, "GPF " + mode_name(mode));
        EXPECT_EQ(m.data(GTE_RGB0), 0x11111111u);
        EXPECT_EQ(m.data(GTE_RGB1), 0x22222222u);
        EXPECT_EQ(m.data(GTE_RGB2), rgb);
    }
    GteMachine m;
    m.data(GTE_RGBC, 0x3C000000);
    m.data(GTE_IR0, 0x800);
    m.ir(0x1000, 0x2000, -0x1000);
    EXPECT_EQ(m.run(SF | GTE_GPF), GTE_FLAG_COLOUR_G | GTE_FLAG_COLOUR_B) << "colour saturation is no error";
    EXPECT_EQ(m.data(GTE_RGB2), 0x3C00FF80u);
}

TEST(GteGpl, AddsIRTimesIR0ToTheAccumulators)
{
    for (u32 mode : kModes) {
        GteMachine m;
        m.data(GTE_RGBC, 0x01000000);
        m.data(GTE_MAC1, 0x100);
        m.data(GTE_MAC2, static_cast<u32>(-0x200));
        m.data(GTE_MAC3, 0x300);
        m.data(GTE_IR0, 0x800);
        m.ir(0x1000, 0x2000, 0x400);
        u32 flag = m.run(mode | GTE_GPL);
        const int s = (mode & SF) ? 12 : 0;
        // The old MAC values are shifted up by the same amount the result is shifted down, so they
        // are added at full weight in both modes. With sf the results are 0x900, 0xE00 and 0x500.
        const s64 sums[3] = {(0x100LL << s) + 0x1000LL * 0x800, (-0x200LL << s) + 0x2000LL * 0x800,
                             (0x300LL << s) + 0x400LL * 0x800};
        VectorExpect x(sums, mode);
        u32 rgb = x.colour(0x01);
        x.check(m, flag, "GPL " + mode_name(mode));
        EXPECT_EQ(m.data(GTE_RGB2), rgb);
    }
    // MAC1 = 0x7FFFFFFF + 0x7FFF leaves 32 bits, yet GPL raises no accumulator flag.
    GteMachine m;
    m.data(GTE_MAC1, 0x7FFFFFFF);
    m.data(GTE_IR0, 0x1000);
    m.ir(0x7FFF, 0, 0);
    EXPECT_EQ(m.run(SF | GTE_GPL), GTE_FLAG_IR1 | GTE_FLAG_COLOUR_R | GTE_FLAG_ERROR);
    EXPECT_EQ(m.data(GTE_MAC1), 0x80007FFEu);
    // IR1 saturates from the 32-bit MAC1, which has wrapped to a negative number, and therefore
    // lands on the lower bound. The red flag has the same cause: a negative colour is raised to 0.
    EXPECT_EQ(m.sdata(GTE_IR1), -0x8000);
}

// ---- Lighting and colour commands ----

struct Scene {
    // Matrices are stored row by row. The fourth byte of rgbc is the code, which is copied into
    // the pushed colours, and ir and rgb are the values the registers hold before the command
    // starts.
    std::array<s16, 9> l, lr, rt;
    i32 bk[3], fc[3], tr[3];
    u8 rgbc[4];
    s16 ir0;
    std::array<s16, 3> v[3];
    s16 ir[3];
    u32 rgb[3];
};

const Scene kScene = {
    {0x0800, 0x0400, -0x0200, -0x0400, 0x0C00, 0x0100, 0x0100, -0x0200, 0x0E00},
    {0x1000, 0x0200, 0, 0x0100, 0x0E00, 0x0100, 0, 0x0300, 0x0C00},
    {0x0800, 0x0100, 0x0040, -0x0200, 0x1000, 0x0080, 0x0010, -0x0030, 0x0C00},
    {0x100, 0x80, 0x40},
    {0x0FF0, 0x0200, 0x0800},
    {100, -200, 300},
    {0x80, 0x40, 0xC0, 0x30},
    0x0800,
    {{{0x0800, 0x0400, -0x0C00}}, {{-0x0600, 0x0200, 0x0A00}}, {{0x0100, -0x0F00, 0x0400}}},
    {0x0400, -0x0100, 0x0C00},
    {0x11223344, 0x55667788, 0x99AABBCC},
};

void load_scene(GteMachine& m, const Scene& s)
{
    m.matrix(GTE_L11L12, s.l);
    m.matrix(GTE_LR1LR2, s.lr);
    m.matrix(GTE_RT11RT12, s.rt);
    m.triple(GTE_RBK, s.bk[0], s.bk[1], s.bk[2]);
    m.triple(GTE_RFC, s.fc[0], s.fc[1], s.fc[2]);
    m.triple(GTE_TRX, s.tr[0], s.tr[1], s.tr[2]);
    m.data(GTE_RGBC, u32{s.rgbc[0]} | u32{s.rgbc[1]} << 8 | u32{s.rgbc[2]} << 16 | u32{s.rgbc[3]} << 24);
    m.data(GTE_IR0, static_cast<u16>(s.ir0));
    for (u8 k = 0; k < 3; ++k)
        m.vertex(k, s.v[k][0], s.v[k][1], s.v[k][2]);
    m.ir(s.ir[0], s.ir[1], s.ir[2]);
    for (u8 k = 0; k < 3; ++k)
        m.data(GTE_RGB0 + k, s.rgb[k]);
}

// The lighting stages written out for the scene.
struct Lighting {
    // Carries mac, ir and rgb from stage to stage, as each stage reads what the one before it
    // left. One object stands for one command run and gathers the flags of all its stages,
    // intermediate saturations included.
    const Scene& s;
    int sh;
    s64 lo;
    Expected e;
    s64 mac[3], ir[3];
    u32 rgb[3];

    Lighting(const Scene& scene, u32 mode) : s(scene), sh((mode & SF) ? 12 : 0), lo((mode & LM) ? 0 : -0x8000)
    {
        for (int i = 0; i < 3; ++i) {
            // IR and the colour FIFO start from the scene because some commands read them before
            // writing them: CC, CDP, DPCL and INTPL begin from IR, and DPCT from RGB0. The mac
            // array has no starting value, so a recipe must begin with a stage that writes it, not
            // with push.
            ir[i] = s.ir[i];
            rgb[i] = s.rgb[i];
        }
    }
    void saturate()
    {
        for (int i = 0; i < 3; ++i)
            ir[i] = e.sat(mac[i], lo, 0x7FFF, kIrFlag[i]);
    }
    void push()
    {
        u32 c[3];
        // The colour is taken from MAC, not IR, so lm does not affect it. Both FIFO moves below
        // must come before the new entry is stored, oldest first.
        for (int i = 0; i < 3; ++i)
            c[i] = static_cast<u32>(e.sat(mac[i] >> 4, 0, 0xFF, kColourFlag[i]));
        rgb[0] = rgb[1];
        rgb[1] = rgb[2];
        rgb[2] = u32{s.rgbc[3]} << 24 | c[2] << 16 | c[1] << 8 | c[0];
    }
    void light_transform(const std::array<s16, 3>& v)
    {
        for (int i = 0; i < 3; ++i)
            mac[i] = (s64{s.l[3 * i]} * v[0] + s64{s.l[3 * i + 1]} * v[1] + s64{s.l[3 * i + 2]} * v[2]) >> sh;
        saturate();
    }
    void light_colour()
    {
        // All three rows read the IR of the previous stage, so IR may change only in saturate,
        // after the loop. Updating it row by row would feed the first result into the second row.
        for (int i = 0; i < 3; ++i)
            mac[i] = (s64{s.bk[i]} * 0x1000 + s64{s.lr[3 * i]} * ir[0] + s64{s.lr[3 * i + 1]} * ir[1] +
                      s64{s.lr[3 * i + 2]} * ir[2]) >>
                     sh;
        saturate();
    }
    void colour_times_ir(s64 a[3]) const
    {
        // The factor 16 cancels the final shift by 4. A component of 0x80 with IR = 0x1000 gives
        // 0x800000, which becomes MAC = 0x800 with sf and the byte 0x80 again in push.
        for (int i = 0; i < 3; ++i)
            a[i] = s64{s.rgbc[i]} * ir[i] * 16;
    }
    void colour_output()
    {
        s64 a[3];
        colour_times_ir(a);
        for (int i = 0; i < 3; ++i)
            mac[i] = a[i] >> sh;
        saturate();
        push();
    }
    // Moves a towards the far colour by the fraction IR0, where 0x1000 is the whole way. For a =
    // 0x400000, far colour 0xC00 and IR0 = 0x800 with sf, the distance is 0x800, the sum is
    // 0x400000 + 0x400000, MAC is 0x800 and the pushed byte is 0x80, half way between 0x40 and
    // 0xC0.
    void depth_cue(const s64 a[3])
    {
        for (int i = 0; i < 3; ++i) {
            // The distance is a MAC value first: its low 32 bits saturate, not the whole sum.
            const s64 distance_mac = static_cast<i32>((s64{s.fc[i]} * 0x1000 - a[i]) >> sh);
            // This saturation is signed whatever lm is and shares its flag with the one on the
            // result. An IR flag can thus be set even though the final IR fits.
            s64 towards_far = e.sat(distance_mac, -0x8000, 0x7FFF, kIrFlag[i]);
            mac[i] = (a[i] + towards_far * s.ir0) >> sh;
            ir[i] = e.sat(mac[i], lo, 0x7FFF, kIrFlag[i]);
        }
        push();
    }
    void depth_cue_of_colour_times_ir()
    {
        s64 a[3];
        colour_times_ir(a);
        depth_cue(a);
    }
    void depth_cue_of(u32 rgb_word)
    {
        // Each byte is shifted up by 16, so that with sf it becomes a MAC of 16 times its value,
        // the scale push expects: 0x40 gives 0x400.
        const s64 a[3] = {s64(rgb_word & 0xFF) << 16, s64((rgb_word >> 8) & 0xFF) << 16,
                          s64((rgb_word >> 16) & 0xFF) << 16};
        depth_cue(a);
    }
};

struct LightingCase {
    const char* name;
    u32 command;
    // A plain function pointer, so the recipes in the table cannot capture anything and have to
    // work from the Lighting they are given.
    void (*expect)(Lighting& x);
};

// Each recipe lists a command's stages in order. The forms for three vertices repeat the whole
// chain with one flag set, and as each round pushes one colour, their three results end up in RGB0
// to RGB2.
const LightingCase kLightingCases[] = {
    {"NCS", GTE_NCS,
     [](Lighting& x) {
         x.light_transform(x.s.v[0]);
         x.light_colour();
         x.push();
     }},
    {"NCT", GTE_NCT,
     [](Lighting& x) {
         for (int k = 0; k < 3; ++k) {
             x.light_transform(x.s.v[k]);
             x.light_colour();
             x.push();
         }
     }},
    {"NCCS", GTE_NCCS,
     [](Lighting& x) {
         x.light_transform(x.s.v[0]);
         x.light_colour();
         x.colour_output();
     }},
    {"NCCT", GTE_NCCT,
     [](Lighting& x) {
         for (int k = 0; k < 3; ++k) {
             x.light_transform(x.s.v[k]);
             x.light_colour();
             x.colour_output();
         }
     }},
    {"NCDS", GTE_NCDS,
     [](Lighting& x) {
         x.light_transform(x.s.v[0]);
         x.light_colour();
         x.depth_cue_of_colour_times_ir();
     }},
    {"NCDT", GTE_NCDT,
     [](Lighting& x) {
         for (int k = 0; k < 3; ++k) {
             x.light_transform(x.s.v[k]);
             x.light_colour();
             x.depth_cue_of_colour_times_ir();
         }
     }},
    {"CC", GTE_CC,
     [](Lighting& x) {
         x.light_colour();
         x.colour_output();
     }},
    {"CDP", GTE_CDP,
     [](Lighting& x) {
         x.light_colour();
         x.depth_cue_of_colour_times_ir();
     }},
    {"DPCL", GTE_DPCL, [](Lighting& x) { x.depth_cue_of_colour_times_ir(); }},
    {"DPCS", GTE_DPCS,
     [](Lighting& x) { x.depth_cue_of(u32{x.s.rgbc[0]} | u32{x.s.rgbc[1]} << 8 | u32{x.s.rgbc[2]} << 16); }},
    {"DPCT", GTE_DPCT,
     [](Lighting& x) {
         // Each push moves the FIFO down by one, so reading RGB0 three times visits the three
         // original colours in turn: 0x11223344, 0x55667788, 0x99AABBCC. Indexing by k would skip
         // entries.
         for (int k = 0; k < 3; ++k)
             x.depth_cue_of(x.rgb[0]);  // RGB0 as the previous push left it
     }},
    {"INTPL", GTE_INTPL,
     [](Lighting& x) {
         const s64 a[3] = {x.ir[0] * 0x1000, x.ir[1] * 0x1000, x.ir[2] * 0x1000};
         x.depth_cue(a);
     }},
};

TEST(GteLighting, EveryLightingAndColourCommandInEveryMode)
{
    for (const LightingCase& c : kLightingCases) {
        for (u32 mode : kModes) {
            GteMachine m;
            load_scene(m, kScene);
            u32 flag = m.run(mode | c.command);
            // A new model for each run, since its flags and registers carry over from stage to
            // stage. The recipe must run before anything is read from it.
            Lighting x(kScene, mode);
            c.expect(x);
            const std::string what = std::string(c.name) + " " + mode_name(mode);
            for (u8 i = 0; i < 3; ++i) {
                EXPECT_EQ(m.sdata(GTE_MAC1 + i), static_cast<i32>(x.mac[i])) << what << " MAC" << i + 1;
                EXPECT_EQ(m.sdata(GTE_IR1 + i), x.ir[i]) << what << " IR" << i + 1;
                EXPECT_EQ(m.data(GTE_RGB0 + i), x.rgb[i]) << what << " RGB" << int{i};
            }
            EXPECT_EQ(flag, x.e.with_summary()) << what;
        }
    }
}

// The scene is meant to exercise the saturations; make sure it does.
TEST(GteLighting, TheSceneReachesTheSaturations)
{
    // Runs only the models, not the machine. Should a change to the scene stop it from saturating,
    // the comparison test above would still pass while checking less, and this one would fail.
    u32 seen = 0;
    for (const LightingCase& c : kLightingCases)
        for (u32 mode : kModes) {
            Lighting x(kScene, mode);
            c.expect(x);
            seen |= x.e.flag;
        }
    for (u32 bit : {GTE_FLAG_IR1, GTE_FLAG_IR2, GTE_FLAG_IR3, GTE_FLAG_COLOUR_R, GTE_FLAG_COLOUR_G, GTE_FLAG_COLOUR_B})
        EXPECT_TRUE(seen & bit) << std::hex << bit;
}

TEST(GteLighting, DpctInterpolatesTheThreeFifoColours)
{
    GteMachine m;
    m.data(GTE_RGBC, 0x30000000);
    m.triple(GTE_RFC, 0xC00, 0x000, 0x800);  // far colour (0xC0, 0x00, 0x80)
    m.data(GTE_IR0, 0x800);                  // half way
    m.data(GTE_RGB0, 0x00004040);
    m.data(GTE_RGB1, 0x00800000);
    m.data(GTE_RGB2, 0x00FFFFFF);
    EXPECT_EQ(m.run(SF | GTE_DPCT), 0u);
    EXPECT_EQ(m.data(GTE_RGB0), 0x30402080u) << "(0x40, 0x40, 0x00) half way to the far colour";
    // Red is half of 0xC0 and blue stays at 0x80, as it already equals the far colour. In the
    // entry after it, 0xFF against a far value of 0 gives MAC 0x7F8 and the byte 0x7F, so halves
    // are dropped.
    EXPECT_EQ(m.data(GTE_RGB1), 0x30800060u);
    EXPECT_EQ(m.data(GTE_RGB2), 0x30BF7FDFu);
}

TEST(GteLighting, LightColourAccumulatorOverflow)
{
    // NCS: IR1 = 0x7FFF after the light transform, then RBK x 0x1000 + LR1 x IR1 passes the top.
    GteMachine m;
    m.matrix(GTE_L11L12, {0x1000, 0, 0, 0, 0, 0, 0, 0, 0});
    m.matrix(GTE_LR1LR2, {0x7FFF, 0, 0, 0, 0, 0, 0, 0, 0});
    m.triple(GTE_RBK, 0x7FFFFFFF, 0, 0);
    m.vertex(0, 0x7FFF, 0, 0);
    // The IR1 flag belongs to the light colour stage, because the light transform yields exactly
    // 0x7FFF. The wrapped sum is negative, which sets the red flag as well.
    EXPECT_EQ(m.run(SF | GTE_NCS), GTE_FLAG_MAC1_POS | GTE_FLAG_IR1 | GTE_FLAG_COLOUR_R | GTE_FLAG_ERROR);
    EXPECT_EQ(m.sdata(GTE_MAC1), -0x7FFC0011);
    EXPECT_EQ(m.sdata(GTE_IR1), -0x8000);
}

TEST(GteLighting, DepthCueDistanceSaturatesSignedWhateverLm)
{
    for (u32 lm : {0u, LM}) {
        // INTPL: a1 = 0x7000 << 12; the distance to RFC = -0x2000 is -0x9000 and saturates at -0x8000.
        GteMachine m;
        m.triple(GTE_RFC, -0x2000, 0, 0);
        m.data(GTE_IR0, 0x1000);
        m.ir(0x7000, 0, 0);
        // The IR1 flag comes from the distance. It is therefore expected with lm = 0 too, where
        // the final -0x1000 fits IR1.
        EXPECT_EQ(m.run(SF | lm | GTE_INTPL), GTE_FLAG_IR1 | GTE_FLAG_COLOUR_R | GTE_FLAG_ERROR);
        EXPECT_EQ(m.sdata(GTE_MAC1), 0x7000 - 0x8000) << "with lm = " << (lm != 0);
        EXPECT_EQ(m.sdata(GTE_IR1), lm ? 0 : -0x1000);
    }
}

TEST(GteLighting, DepthCueDistanceSaturatesFromTheMacRegister)
{
    // With sf = 0, RFC x 0x1000 - R << 16 = 0x62589623000 does not fit 32 bits; its low 32 bits
    // (0x89623000) are negative, so the distance saturates at -0x8000, not at 0x7FFF.
    GteMachine m;
    m.triple(GTE_RFC, 0x625896E9, 0, 0);
    m.data(GTE_RGBC, 0xC6);
    m.data(GTE_IR0, 0x1000);
    const u32 flag = m.run(LM | GTE_DPCS);
    // The distance -0x8000 times 0x1000 plus 0xC60000 is -0x73A0000, which is this word. A
    // distance clamped to 0x7FFF would have given 0x8C5F000 instead.
    EXPECT_EQ(m.data(GTE_MAC1), 0xF8C60000u);
    EXPECT_EQ(m.sdata(GTE_IR1), 0);
    EXPECT_EQ(flag & GTE_FLAG_IR1, GTE_FLAG_IR1);
    EXPECT_EQ(flag & (GTE_FLAG_MAC1_POS | GTE_FLAG_MAC1_NEG), 0u);

    // A distance whose low 32 bits fit IR raises no IR flag, however large the whole sum is.
    // RFC 0x10000001 gives 0x10000001000, whose low 32 bits are 0x1000.
    GteMachine n;
    n.triple(GTE_RFC, 0x10000001, 0, 0);
    n.data(GTE_IR0, 0);
    EXPECT_EQ(n.run(GTE_INTPL) & GTE_FLAG_IR1, 0u);
}

TEST(GteLighting, DepthCueAccumulatorOverflow)
{
    // RFC x 0x1000 - IR1 x 0x1000 = 0x7FFFFFFF000 + 0x8000000 passes the top and wraps negative.
    GteMachine m;
    m.triple(GTE_RFC, 0x7FFFFFFF, 0, 0);
    m.data(GTE_IR0, 0x1000);
    m.ir(-0x8000, 0, 0);
    EXPECT_EQ(m.run(SF | GTE_INTPL), GTE_FLAG_MAC1_POS | GTE_FLAG_IR1 | GTE_FLAG_COLOUR_R | GTE_FLAG_ERROR);
    // The wrapped distance is negative and saturates at -0x8000, so the result moves away from the
    // huge far colour: both terms are -0x8000000, and MAC1 is -0x10000.
    EXPECT_EQ(m.sdata(GTE_MAC1), (-0x8000 * 0x1000 + -0x8000 * 0x1000) >> 12);
    EXPECT_EQ(m.sdata(GTE_IR1), -0x8000);
}

// ---- MVMVA ----

std::array<s16, 9> mvmva_matrix(const Scene& s, u32 mx)
{
    // Selections 0 to 2 are real matrices. Selection 3 is put together from other registers: the
    // first row is minus and plus 16 times the red byte and then IR0, the second repeats the third
    // entry of RT, and the last repeats its middle entry. For the scene, red 0x80 gives -0x800 and
    // 0x800.
    switch (mx) {
    case 0:
        return s.rt;
    case 1:
        return s.l;
    case 2:
        return s.lr;
    default: {
        const s16 r = static_cast<s16>(s.rgbc[0] * 16);
        const s16 rt13 = s.rt[2], rt22 = s.rt[4];
        return {static_cast<s16>(-r), r, s.ir0, rt13, rt13, rt13, rt22, rt22, rt22};
    }
    }
}

TEST(GteMvmva, EveryMatrixVectorAndTranslationInEveryMode)
{
    for (u32 mx = 0; mx < 4; ++mx)
        for (u32 v = 0; v < 4; ++v)
            for (u32 cv = 0; cv < 4; ++cv)
                for (u32 mode : kModes) {
                    // Places the selectors in the command word: the translation in bits 13 and 14,
                    // the vector in bits 15 and 16, the matrix in bits 17 and 18. The loops try
                    // all 256 combinations with the mode bits.
                    const u32 command = mode | mx << 17 | v << 15 | cv << 13 | GTE_MVMVA;
                    GteMachine m;
                    load_scene(m, kScene);
                    u32 flag = m.run(command);

                    const std::array<s16, 9> mat = mvmva_matrix(kScene, mx);
                    const s64 vec[3] = {v < 3 ? kScene.v[v][0] : kScene.ir[0], v < 3 ? kScene.v[v][1] : kScene.ir[1],
                                        v < 3 ? kScene.v[v][2] : kScene.ir[2]};
                    // A selector of 3 means no translation, which the null pointer stands for and
                    // the row loop turns into 0.
                    const i32* t = cv == 0 ? kScene.tr : cv == 1 ? kScene.bk : cv == 2 ? kScene.fc : nullptr;
                    const int sh = (mode & SF) ? 12 : 0;
                    Expected e;
                    for (int i = 0; i < 3; ++i) {
                        const s64 tx = t ? s64{t[i]} * 0x1000 : 0;
                        s64 mac;
                        if (cv == 2) {
                            // The far-colour column reaches only the IR flag.
                            s64 first = (tx + mat[3 * i] * vec[0]) >> sh;
                            // Tested against the signed range whatever lm is, and the value is
                            // then dropped: MAC and IR are made from the other two products alone.
                            if (first < -0x8000 || first > 0x7FFF)
                                e.flag |= kIrFlag[i];
                            mac = (mat[3 * i + 1] * vec[1] + mat[3 * i + 2] * vec[2]) >> sh;
                        } else {
                            mac = (tx + mat[3 * i] * vec[0] + mat[3 * i + 1] * vec[1] + mat[3 * i + 2] * vec[2]) >> sh;
                        }
                        const std::string what = "mx " + std::to_string(mx) + " v " + std::to_string(v) + " cv " +
                                                 std::to_string(cv) + " " + mode_name(mode) + " row " +
                                                 std::to_string(i + 1);
                        EXPECT_EQ(m.sdata(GTE_MAC1 + i), static_cast<i32>(mac)) << what;
                        EXPECT_EQ(m.sdata(GTE_IR1 + i), e.sat(mac, (mode & LM) ? 0 : -0x8000, 0x7FFF, kIrFlag[i]))
                            << what;
                    }
                    EXPECT_EQ(flag, e.with_summary()) << std::hex << "command " << command;
                }
}

TEST(GteMvmva, FarColourColumnOnlySetsTheFlag)
{
    // (0x8000 x 0x1000 + 0x1000 x 0x10) >> 12 = 0x8010 does not fit IR1; MAC1 keeps the other two products.
    GteMachine m;
    m.matrix(GTE_RT11RT12, {0x1000, 0x0800, 0x0400, 0, 0, 0, 0, 0, 0});
    m.triple(GTE_RFC, 0x8000, 0, 0);
    m.vertex(0, 0x10, 0x20, 0x40);
    // Here 2u << 13 selects the far colour as translation. The remaining products are 0x10000
    // each, so MAC1 is 0x20000 >> 12 = 0x20 and fits IR1; both flags come from the dropped column.
    EXPECT_EQ(m.run(SF | 2u << 13 | GTE_MVMVA), GTE_FLAG_IR1 | GTE_FLAG_ERROR);
    EXPECT_EQ(m.sdata(GTE_MAC1), (0x0800 * 0x20 + 0x0400 * 0x40) >> 12);
    EXPECT_EQ(m.sdata(GTE_IR1), 0x20);

    // An overflowing far-colour column still raises the accumulator flag.
    m.triple(GTE_RFC, 0x7FFFFFFF, 0, 0);
    m.matrix(GTE_RT11RT12, {0x7FFF, 0, 0, 0, 0, 0, 0, 0, 0});
    m.vertex(0, 0x7FFF, 0, 0);
    EXPECT_EQ(m.run(SF | 2u << 13 | GTE_MVMVA), GTE_FLAG_MAC1_POS | GTE_FLAG_IR1 | GTE_FLAG_ERROR);
    // The second and third matrix entries are zero, so nothing is left once the first column is
    // dropped, although that column raised both flags.
    EXPECT_EQ(m.sdata(GTE_MAC1), 0);
}

TEST(GteMvmva, AccumulatorOverflowOfEachRowInEachDirection)
{
    // Passing the top, T x 0x1000 + 0x7FFF x 0x7FFF wraps to -0x7FFC0011000 - 0xFFF as 44 bits; passing
    // the bottom, -0x80000000000 + 0x7FFF x -0x8000 wraps to 0x7FFC0008000.
    const i32 top = 0x7FFFFFFF, bottom = static_cast<i32>(0x80000000);
    struct Case {
        i32 t[3];
        s16 v[3];
        u32 flag;
    };
    const Case cases[] = {
        {{top, bottom, top}, {0x7FFF, -0x8000, 0x7FFF}, GTE_FLAG_MAC1_POS | GTE_FLAG_MAC2_NEG | GTE_FLAG_MAC3_POS},
        {{bottom, top, bottom}, {-0x8000, 0x7FFF, -0x8000}, GTE_FLAG_MAC1_NEG | GTE_FLAG_MAC2_POS | GTE_FLAG_MAC3_NEG},
    };
    for (const Case& c : cases) {
        GteMachine m;
        m.matrix(GTE_RT11RT12, {0x7FFF, 0, 0, 0, 0x7FFF, 0, 0, 0, 0x7FFF});
        m.triple(GTE_TRX, c.t[0], c.t[1], c.t[2]);
        m.vertex(0, c.v[0], c.v[1], c.v[2]);
        // Either way the wrapped sum is far outside 16 bits, so all three IR flags join the
        // accumulator flags in both cases.
        EXPECT_EQ(m.run(SF | GTE_MVMVA), c.flag | GTE_FLAG_IR1 | GTE_FLAG_IR2 | GTE_FLAG_IR3 | GTE_FLAG_ERROR);
        for (u8 i = 0; i < 3; ++i) {
            const bool passed_top = c.t[i] == top;
            EXPECT_EQ(m.sdata(GTE_MAC1 + i), passed_top ? -0x7FFC0011 : 0x7FFC0008) << "row " << i + 1;
            EXPECT_EQ(m.sdata(GTE_IR1 + i), passed_top ? -0x8000 : 0x7FFF) << "row " << i + 1;
        }
    }
}

// The accumulator's overflow tests may be left out only while every translation component is inside
// 2^30: one large component, on any row of either translation, must still flag its row and wrap it. Each
// row's products pass one limit and then come back across it (or the other), so the flags show that
// every addition is tested, not just the final sum.
TEST(GteMvmva, OneLargeTranslationComponentStillOverflowsItsRow)
{
    // The last two values sit on the bound itself. Scaled by 0x1000, 2^30 becomes 2^42, half the
    // limit of 2^43, and three products of at most 2^30 each cannot close that gap, so these
    // expect no accumulator flag.
    const i32 larges[] = {0x7FFFFFFF, static_cast<i32>(0x80000000), 1 << 30, -(1 << 30)};
    const std::array<s16, 9> rt = {0x7FFF, -0x8000, 0x7FFF, 0x7FFF, -0x8000, 0x7FFF, 0x7FFF, -0x8000, 0x7FFF};
    const s16 v0[3] = {0x7FFF, 0x7FFF, -0x8000};
    const i32 small[3] = {0x123, -0x456, 0x789};
    // The translation not selected holds other small values, so reading the wrong one shows.
    const i32 unselected[3] = {-0x321, 0x654, -0x987};
    for (u32 cv : {0u, 1u})
        for (int k = 0; k < 3; ++k)
            for (i32 large : larges)
                for (u32 mode : kModes) {
                    i32 t[3] = {small[0], small[1], small[2]};
                    t[k] = large;
                    const i32* tr = cv == 0 ? t : unselected;
                    const i32* bk = cv == 1 ? t : unselected;
                    GteMachine m;
                    m.matrix(GTE_RT11RT12, rt);
                    m.vertex(0, v0[0], v0[1], v0[2]);
                    m.triple(GTE_TRX, tr[0], tr[1], tr[2]);
                    m.triple(GTE_RBK, bk[0], bk[1], bk[2]);
                    const u32 flag = m.run(mode | cv << 13 | GTE_MVMVA);

                    const int sh = (mode & SF) ? 12 : 0;
                    Expected e;
                    const std::string what = std::string(cv == 0 ? "TR" : "BK") + " component " +
                                             std::to_string(k + 1) + " = " + std::to_string(large) + " " +
                                             mode_name(mode);
                    for (int i = 0; i < 3; ++i) {
                        // For 0x7FFFFFFF the products are 0x3FFF0001 and twice -0x3FFF8000. The
                        // first passes the top and wraps to -0x7FFC0010FFF, the second passes the
                        // bottom and wraps back, and the third ends at 0x7FFBFFFF001. Both flags
                        // are set although that last sum is in range.
                        s64 sum = s64{t[i]} * 0x1000;
                        for (int j = 0; j < 3; ++j)
                            sum = e.add44(i, sum, s64{rt[3 * i + j]} * v0[j]);
                        // Cut to 32 bits before the saturation, which matters with sf = 0:
                        // 0x7FFBFFFF001 keeps the word 0xBFFFF001, which is negative, so IR goes
                        // to its lower bound.
                        const i32 mac = static_cast<i32>(sum >> sh);
                        EXPECT_EQ(m.sdata(GTE_MAC1 + i), mac) << what << " row " << i + 1;
                        EXPECT_EQ(m.sdata(GTE_IR1 + i), e.sat(mac, (mode & LM) ? 0 : -0x8000, 0x7FFF, kIrFlag[i]))
                            << what << " row " << i + 1;
                    }
                    EXPECT_EQ(flag, e.with_summary()) << what;
                }
}

// The common form tests the three IRs' range at once, and saturates row by row only when one is outside
// it: every row at and beside both ends of the range, in each combination with the others, must still
// saturate, flag and colour alone. MAC i is TR i x 0x1000 + V0 i through the identity matrix, so that
// any 32-bit value can be set (with sf the translation alone).
TEST(GteMvmva, EachRowSaturatesAloneAtTheEndsOfItsRange)
{
    // The ten values are tried in each of the three rows independently, 1000 combinations for each
    // mode, so a row that is in range is also tested beside rows that are not.
    const i32 values[] = {-0x8001, -0x8000, -1, 0, 1, 0xFFF, 0x7FFF, 0x8000, 0x7FFFFFFF, static_cast<i32>(0x80000000)};
    for (u32 mode : kModes)
        for (i32 a : values)
            for (i32 b : values)
                for (i32 c : values) {
                    const i32 macs[3] = {a, b, c};
                    const bool sf = (mode & SF) != 0;
                    GteMachine m;
                    m.matrix(GTE_RT11RT12, {1, 0, 0, 0, 1, 0, 0, 0, 1});
                    i32 t[3];
                    s16 v[3];
                    for (int i = 0; i < 3; ++i) {
                        // With sf the translation is the MAC; without, it is the high part above 12 bits.
                        t[i] = sf ? macs[i] : macs[i] >> 12;
                        // Without sf, the shift and the mask split the value so that both parts
                        // add up again, for negatives too: -0x8001 >> 12 is -9 and the low part is
                        // 0xFFF, and -0x9000 + 0xFFF is -0x8001. The low part stays below 0x1000
                        // and so fits a vertex component.
                        v[i] = static_cast<s16>(sf ? 0 : macs[i] & 0xFFF);
                    }
                    m.triple(GTE_TRX, t[0], t[1], t[2]);
                    m.vertex(0, v[0], v[1], v[2]);
                    const u32 command = mode | GTE_MVMVA;  // RT x V0 + TR
                    const u32 flag = m.run(command);

                    Expected e;
                    u32 colour = 0;
                    std::string what = mode_name(mode);
                    for (int i = 0; i < 3; ++i) {
                        // A translation past 2^30 takes the record's overflow-tested way; its sum still fits.
                        const i32 mac = sf ? static_cast<i32>((s64{t[i]} * 0x1000) >> 12) : macs[i];
                        const s64 ir = e.sat(mac, (mode & LM) ? 0 : -0x8000, 0x7FFF, kIrFlag[i]);
                        what += " " + std::to_string(mac);
                        EXPECT_EQ(m.sdata(GTE_MAC1 + i), mac) << what;
                        EXPECT_EQ(m.sdata(GTE_IR1 + i), ir) << what;
                        // Each IR gives five bits: 0xFFF >> 7 is 31, 0x7FFF >> 7 is 255 and is
                        // held at 31, and negatives become 0. This clamp adds no flag to e.
                        colour |= static_cast<u32>(std::clamp<s64>(ir >> 7, 0, 31)) << (5 * i);
                    }
                    EXPECT_EQ(flag, e.with_summary()) << what;
                    EXPECT_EQ(m.data(GTE_IRGB), colour) << what;
                    EXPECT_EQ(m.data(GTE_ORGB), colour) << what;
                }
}

// ---- Every command ----

constexpr u32 kCommands[] = {GTE_RTPS,  GTE_NCLIP, GTE_OP,   GTE_DPCS, GTE_INTPL, GTE_MVMVA, GTE_NCDS, GTE_CDP,
                             GTE_NCDT,  GTE_NCCS,  GTE_CC,   GTE_NCS,  GTE_NCT,   GTE_SQR,   GTE_DPCL, GTE_DPCT,
                             GTE_AVSZ3, GTE_AVSZ4, GTE_RTPT, GTE_GPF,  GTE_GPL,   GTE_NCCT};

// Fills every register with the same pseudo-random words through both register interfaces.
void fill_registers(GteMachine& m, GTEState& g, u32 seed)
{
    // The sequence depends only on the seed, so two calls with the same seed load the same words.
    // The state g is reset first, but m is not, so callers pass a new machine.
    u32 x = seed;
    auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return x;
    };
    g = GTEState{};
    for (u8 r = 0; r < 32; ++r) {
        // Two words are drawn in each round, even when the control word is then replaced for FLAG,
        // so that exception does not shift the words of other registers. Both sides are written in
        // the same register order, which matters because on the GTE a write to some data registers
        // changes others as well.
        u32 d = next(), c = next();
        if (r == GTE_FLAG)
            c = 0;
        m.data(r, d);
        m.ctrl(r, c);
        gte_mtc2(g, r, d);
        gte_ctc2(g, r, c);
    }
}

TEST(GteCommands, TheDispatcherRunsTheSameArithmeticAsEachCommandFunction)
{
    for (u32 number : kCommands)
        for (u32 seed = 1; seed <= 20; ++seed) {
            // Derives the command's fields from the seed: bit 0 gives sf, bit 1 gives lm, and seed
            // % 7 fills bits 13 to 15. For MVMVA that covers all four translations with V0 or V1,
            // always with matrix 0; the other forms are left to the MVMVA tests.
            const u32 command = (seed & 1 ? SF : 0) | (seed & 2 ? LM : 0) | (seed % 7) << 13 | number;
            GteMachine m;
            GTEState g;
            fill_registers(m, g, seed * 977 + number);
            const u32 flag = gte_command_for(number)(g, command);
            EXPECT_EQ(m.run(command), flag) << "command " << number;
            for (u8 r = 0; r < 32; ++r) {
                EXPECT_EQ(m.data(r), gte_mfc2(g, r)) << "command " << number << " data register " << int{r};
                EXPECT_EQ(m.ctrl(r), gte_cfc2(g, r)) << "command " << number << " control register " << int{r};
            }
            // The written-back file is already canonical.
            CPUState copy = m.cpu;
            // Canonicalises a copy and expects no byte to change. A command that stored a register
            // in some other form would show here even if the register reads above agree.
            gte_canonicalize_cpu_state(&copy);
            EXPECT_EQ(std::memcmp(copy.cop2, m.cpu.cop2, sizeof copy.cop2), 0) << "command " << number;
        }
}

// The context runs MVMVA on the words it reads and writes only, and skips the accumulator's overflow
// tests below a translation of 2^30; both must leave the file exactly as the whole record does. The
// translations straddle that bound and the 44-bit limits, in every matrix, vector and mode.
TEST(GteMvmva, TheContextMatchesTheRecordInEveryFormAroundTheOverflowBounds)
{
    // The values come in neighbours on each side of the bound, such as 2^30 - 1 and 2^30, so that
    // both ways of summing are taken. With all selectors and modes this makes 2048 runs.
    const i32 translations[] = {
        0, 1 << 29, (1 << 30) - 1, 1 << 30, -(1 << 30) + 1, -(1 << 30), 0x7FFFFFFF, static_cast<i32>(0x80000000)};
    u32 seed = 1;
    for (u32 mx = 0; mx < 4; ++mx)
        for (u32 v = 0; v < 4; ++v)
            for (u32 cv = 0; cv < 4; ++cv)
                for (u32 mode : kModes)
                    for (i32 t : translations) {
                        const u32 command = mode | mx << 17 | v << 15 | cv << 13 | GTE_MVMVA;
                        GteMachine m;
                        GTEState g;
                        fill_registers(m, g, ++seed);
                        for (u8 k = 0; k < 3; ++k) {
                            // One component at the bound under test, the others small or large (the
                            // negated half in 64 bits, as the most negative bound has no 32-bit negation).
                            const i32 half = static_cast<i32>(-static_cast<s64>(t) / 2);
                            // The row that gets t follows the seed, which goes up with each run,
                            // so the bound is met on different rows. For t = -0x80000000 and seed
                            // % 3 = 1 the components are 0x40000000, -0x80000000 and -0x2AAAAAAA.
                            const i32 value = k == seed % 3 ? t : (k == 0 ? half : t / 3);
                            // All three translations get the same values, so whichever one the
                            // command selects holds the bound under test.
                            for (u8 first : {GTE_TRX, GTE_RBK, GTE_RFC}) {
                                m.ctrl(first + k, static_cast<u32>(value));
                                gte_ctc2(g, first + k, static_cast<u32>(value));
                            }
                        }
                        const u32 flag = gte_mvmva(g, command);
                        EXPECT_EQ(m.run(command), flag) << std::hex << "command " << command << " t " << t;
                        for (u8 r = 0; r < 32; ++r) {
                            EXPECT_EQ(m.data(r), gte_mfc2(g, r))
                                << std::hex << "command " << command << " t " << t << " data register " << int{r};
                            EXPECT_EQ(m.ctrl(r), gte_cfc2(g, r))
                                << std::hex << "command " << command << " t " << t << " control register " << int{r};
                        }
                        CPUState copy = m.cpu;
                        gte_canonicalize_cpu_state(&copy);
                        EXPECT_EQ(std::memcmp(copy.cop2, m.cpu.cop2, sizeof copy.cop2), 0)
                            << std::hex << "command " << command;
                    }
}

TEST(GteCommands, EveryCommandClearsFlagBeforeItComputes)
{
    for (u32 number : kCommands) {
        // Both machines are filled from the same seed and differ only in FLAG. A command that
        // added its flags to the old contents would return a different word on the second machine.
        GteMachine clean, stale;
        GTEState unused;
        fill_registers(clean, unused, number);
        fill_registers(stale, unused, number);
        // Must follow the fill, which writes 0 to FLAG.
        stale.ctrl(GTE_FLAG, 0xFFFFFFFF);
        EXPECT_EQ(stale.run(SF | number), clean.run(SF | number)) << "command " << number;
    }
}

TEST(GteCommands, ControlRegistersOtherThanFlagAreNotChanged)
{
    for (u32 number : kCommands) {
        GteMachine m;
        GTEState unused;
        fill_registers(m, unused, number + 100);
        // The control registers follow the 32 data words in cop2. Copying 31 of them leaves out
        // the last one, FLAG, which a command may rewrite.
        u32 before[31];
        std::memcpy(before, m.cpu.cop2 + 32, sizeof before);
        m.run(number);
        EXPECT_EQ(std::memcmp(before, m.cpu.cop2 + 32, sizeof before), 0) << "command " << number;
    }
}

}  // namespace KV_TEST_FILE
