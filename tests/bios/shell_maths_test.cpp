// The boot shell's fixed-point maths in lockstep with the interpreter: the cosine table the recurrence
// builds, the quadrant mirrors of the lookup, the matrix routines with aliased operands, and the colour
// blend; and the byte fill and the drive-state tests beside them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "shell_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

using S = ShellLayout;
constexpr u32 kBuildTable = 0x800313CC, kCos = 0x80031E54, kBlend = 0x80031DC8;
constexpr u32 kRotation = 0x80031EC0, kDivide = 0x80032620;
constexpr u32 kMul = 0x80031FA8, kScale = 0x80032328, kApply = 0x80032470, kDepth = 0x800325B0;
constexpr u32 kMemset = 0x80030C60, kZeroOrErrors = 0x80030D50, kState14or15 = 0x80030D80;
constexpr u32 kState15 = 0x80030D98;
// The operand areas lie 0x100 bytes apart. A matrix takes nine words, 36 bytes, so operands share
// memory only where a test passes the same address twice on purpose.
constexpr u32 kA = 0x80060000, kB = 0x80060100, kD = 0x80060200, kVec = 0x80060300, kOut = 0x80060400;

// Nothing checks k here; the table holds 512 words, so k must stay within 0 to 511.
u32 table(BiosMachine& m, u32 k) { return m.read32(S::kCosineTable + 4 * k); }

void write_words(BiosMachine& m, u32 at, const std::vector<u32>& words)
{
    for (size_t i = 0; i < words.size(); i++)
        m.cpu.write32(at + 4 * static_cast<u32>(i), words[i]);
}

std::vector<u32> read_words(BiosMachine& m, u32 at, size_t n)
{
    std::vector<u32> out;
    for (size_t i = 0; i < n; i++)
        out.push_back(m.read32(at + 4 * static_cast<u32>(i)));
    return out;
}

// The Q24 product as the guest forms it: bits 24-55 of the signed 64-bit product.
u32 q24(u32 a, u32 b)
{
    // Both factors are sign-extended before the 64-bit multiply. The shift is unsigned, but the
    // zeros it brings in land above the 32 bits kept, so the result rounds toward minus infinity:
    // -1 times 1 gives 0xFFFFFFFF, not 0.
    return static_cast<u32>(static_cast<u64>(static_cast<s64>(static_cast<s32>(a)) * static_cast<s32>(b)) >> 24);
}

TEST(ShellMaths, TheRecurrenceFillsTheTableInOrderAndAgainAlike)
{
    expect_lockstep([](BiosMachine& m) {
        S::place(m);
        // Marks the end of the store log, so that the scan below sees the build's stores and not
        // those made while placing the shell.
        const size_t from = m.stores().size();
        ASSERT_TRUE(m.call(kBuildTable));
        // Entries are Q24, with 0x01000000 as 1.0. The first steps fall with the square of the
        // index, as a cosine does: T[1] is 79 below 1.0, T[2] is 316 below (4 x 79) and T[3] is
        // 711 below (9 x 79). The last entry is exactly 0.
        EXPECT_EQ(table(m, 0), 0x01000000u);
        EXPECT_EQ(table(m, 1), 0x00FFFFB1u);
        EXPECT_EQ(table(m, 2), 16776900u);
        EXPECT_EQ(table(m, 3), 16776505u);
        EXPECT_EQ(table(m, 256), 11846977u);
        EXPECT_EQ(table(m, 510), 45752u);
        EXPECT_EQ(table(m, 511), 0u);
        std::vector<u32> order;
        // Stores outside the table's 2048 bytes are ignored. The byte offset divided by 4 is the
        // entry's index.
        for (size_t i = from; i < m.stores().size(); i++)
            if (m.stores()[i].address >= S::kCosineTable && m.stores()[i].address < S::kCosineTable + 2048)
                order.push_back((m.stores()[i].address - S::kCosineTable) / 4);
        // This has to be an assertion that stops: the loop below indexes 512 elements. Together
        // with the order check it also shows that each entry is stored once.
        ASSERT_EQ(order.size(), 512u);
        for (u32 k = 0; k < 512; k++)
            ASSERT_EQ(order[k], k) << "T[0], T[1], ... T[511] in turn";
        const std::vector<u32> first = read_words(m, S::kCosineTable, 512);
        // Spoils T[2]. A build that started from old table contents, or skipped entries already
        // filled, would not reproduce the first result.
        write_words(m, S::kCosineTable + 8, {0xDEADBEEF});
        m.cpu.gpr[29] = 0;
        ASSERT_TRUE(m.call(kBuildTable));
        EXPECT_EQ(read_words(m, S::kCosineTable, 512), first) << "a second build depends on nothing earlier";
    });
}

TEST(ShellMaths, TheLookupMirrorsTheQuarterWaveWithinTheTable)
{
    struct Case {
        u32 angle, cosine;
    };
    // A turn is 2048 steps, four quadrants of 512. The expected values follow T[a], -T[1023 - a],
    // -T[a - 1024] and T[2047 - a], so the index never passes 511 and the values at quadrant edges
    // repeat: 511 and 512 both use T[511]. Angle 1021 gives -T[2], and 0xFFFFFFFF keeps its low 11
    // bits, 2047, and gives T[0].
    const Case cases[] = {
        {0, 0x01000000},
        {511, 0},
        {512, 0},
        {1023, 0xFF000000},
        {1024, 0xFF000000},
        {1535, 0},
        {1536, 0},
        {2047, 0x01000000},
        {2048, 0x01000000},
        {0xFFFFFFFF, 0x01000000},
        {2, 16776900},
        {1021, 0u - 16776900u},
        {1026, 0u - 16776900u},
        {2045, 16776900},
    };
    expect_lockstep([&cases](BiosMachine& m) {
        S::place(m);
        // The lookup reads the table, so the build has to run before the first angle is tried.
        ASSERT_TRUE(m.call(kBuildTable));
        for (const Case& c : cases) {
            m.cpu.gpr[29] = 0;
            ASSERT_TRUE(m.call(kCos, {c.angle}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.cosine) << "angle " << c.angle;
        }
    });
}

TEST(ShellMaths, TheMatrixProductReadsEveryInputBeforeItWritesSoTheOutputMayAliasAnInput)
{
    // Matrices are nine Q24 words, row by row. The raw 1 and -1 among them make the rounding of
    // single products visible in the sums.
    const std::vector<u32> a = {0x01000000, 0x00800000, 0xFF000000, 0x00400000, 0x01800000,
                                0x00000001, 0xFFFFFFFF, 0x00200000, 0x02000000};
    const std::vector<u32> b = {0x00C00000, 0xFFC00000, 0x00100000, 0x01000000, 0,
                                0x00080000, 0xFF800000, 0x00400000, 0x01000000};
    std::vector<u32> want(9);
    // Each product is cut to Q24 before the sum, and the sum wraps modulo 2^32. For want[0] the
    // terms are 0x00C00000, -0x00100000 and -1 (0x00100000 times raw -1, rounded down), which give
    // 0x00AFFFFF. Adding the full products first could change the last bit.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            want[3 * r + c] = q24(b[3 * r], a[c]) + q24(b[3 * r + 1], a[3 + c]) + q24(b[3 * r + 2], a[6 + c]);
    expect_lockstep([&](BiosMachine& m) {
        S::place(m);
        write_words(m, kA, a);
        write_words(m, kB, b);
        ASSERT_TRUE(m.call(kMul, {kA, kB, kD}));
        EXPECT_EQ(read_words(m, kD, 9), want) << "D = B x A";
        m.cpu.gpr[29] = 0;
        // A routine that stored a row before reading all of A would compute the later rows from
        // results instead of inputs.
        ASSERT_TRUE(m.call(kMul, {kA, kB, kA}));
        EXPECT_EQ(read_words(m, kA, 9), want) << "into A itself";
        // The call before replaced A with the product, so A is restored; B is still intact and
        // becomes the output next.
        write_words(m, kA, a);
        m.cpu.gpr[29] = 0;
        ASSERT_TRUE(m.call(kMul, {kA, kB, kB}));
        EXPECT_EQ(read_words(m, kB, 9), want) << "into B itself";
    });
}

TEST(ShellMaths, ScaleApplyAndDepthTruncateEachProductTowardMinusInfinity)
{
    const std::vector<u32> m0 = {0x01000000, 0xFFFFFFFF, 0x00800000, 0x00000001, 0xFF000000,
                                 0x00300000, 0x00400000, 0x00000003, 0xFFF00000};
    const std::vector<u32> v = {0x00000001, 0x02000000, 0xFF800000};
    std::vector<u32> w(3);
    // The reference is row times column vector, again with each product cut before the sum. Row 2
    // gives 0 + 6 + 0x00080000 = 0x00080006.
    for (int r = 0; r < 3; r++)
        w[r] = q24(m0[3 * r], v[0]) + q24(m0[3 * r + 1], v[1]) + q24(m0[3 * r + 2], v[2]);
    expect_lockstep([&](BiosMachine& m) {
        S::place(m);
        write_words(m, kA, m0);
        write_words(m, kVec, v);
        ASSERT_TRUE(m.call(kApply, {kA, kVec, kOut}));
        EXPECT_EQ(read_words(m, kOut, 3), w);
        m.cpu.gpr[29] = 0;
        ASSERT_TRUE(m.call(kApply, {kA, kVec, kVec}));
        EXPECT_EQ(read_words(m, kVec, 3), w) << "into the vector itself";
        // The aliased call left the result in the vector, and the depth routine needs the input
        // back.
        write_words(m, kVec, v);
        m.cpu.gpr[29] = 0;
        ASSERT_TRUE(m.call(kDepth, {kA, kVec}));
        // Depth is the third component alone, returned in a register instead of stored.
        EXPECT_EQ(m.cpu.gpr[kV0], w[2]);
        m.cpu.gpr[29] = 0;
        // Scaling works in place and destroys the matrix, so it comes last. The factor is the raw
        // word 1, or 2^-24: 0x01000000 becomes 1, 0x00800000 becomes 0, and 0xFFF00000 becomes -1
        // because negative products round down.
        ASSERT_TRUE(m.call(kScale, {kA, 1}));
        std::vector<u32> scaled;
        for (u32 x : m0)
            scaled.push_back(q24(x, 1));
        EXPECT_EQ(read_words(m, kA, 9), scaled);
        EXPECT_EQ(scaled[1], 0xFFFFFFFFu) << "P(-1, 1) on raw words is -1";
    });
}

TEST(ShellMaths, TheAxisRotationTakesBothCosinesFirstAndWritesNothingForAnotherAxis)
{
    constexpr u32 one = 0x01000000, none = 0xFF000000;
    const std::vector<u32> identity = {one, 0, 0, 0, one, 0, 0, 0, one};
    // Filling the output with this pattern before a call exposes a word the routine fails to
    // write, zeros included.
    const std::vector<u32> guard(9, 0x5A5A5A5A);
    expect_lockstep([&](BiosMachine& m) {
        S::place(m);
        ASSERT_TRUE(m.call(kBuildTable));
        for (u32 axis : {0u, 1u, 2u}) {
            write_words(m, kD, guard);
            m.cpu.gpr[29] = 0;
            ASSERT_TRUE(m.call(kRotation, {kD, 0, axis}));
            EXPECT_EQ(read_words(m, kD, 9), identity) << "angle 0 about axis " << axis;
        }
        m.cpu.gpr[29] = 0;
        // At 512 the sine term is the cosine of 0, which is 1.0, and the cosine term is 0, so the
        // first two rows become (0, 1, 0) and (-1, 0, 0).
        ASSERT_TRUE(m.call(kRotation, {kD, 512, 2}));
        EXPECT_EQ(read_words(m, kD, 9), (std::vector<u32>{0, one, 0, none, 0, 0, 0, 0, one}))
            << "a right angle about Z";
        // A general angle: s is the cosine of the angle less a right angle, c its cosine.
        const u32 angle = 0x2345;  // low 11 bits 0x345, second quadrant
        // 0x345 is 837, so s comes from angle 325 as T[325], and c is -T[186]. The rotation itself
        // receives the full 0x2345 and has to drop the high bits on its own.
        m.cpu.gpr[29] = 0;
        ASSERT_TRUE(m.call(kCos, {0x345 - 512}));
        const u32 s = m.cpu.gpr[kV0];
        m.cpu.gpr[29] = 0;
        ASSERT_TRUE(m.call(kCos, {0x345}));
        const u32 c = m.cpu.gpr[kV0];
        // The array is indexed by axis. The negated sine lies below the diagonal for axes 0 and 2
        // but above it for axis 1.
        const std::vector<u32> want[3] = {
            {one, 0, 0, 0, c, s, 0, 0 - s, c}, {c, 0, 0 - s, 0, one, 0, s, 0, c}, {c, s, 0, 0 - s, c, 0, 0, 0, one}};
        for (u32 axis : {0u, 1u, 2u}) {
            write_words(m, kD, guard);
            m.cpu.gpr[29] = 0;
            ASSERT_TRUE(m.call(kRotation, {kD, angle, axis}));
            EXPECT_EQ(read_words(m, kD, 9), want[axis]) << "axis " << axis;
        }
        write_words(m, kD, guard);
        for (u32 axis : {3u, 0xFFFFFFFFu}) {
            // The log catches a store into the matrix even if it wrote back the value already
            // there, which comparing the contents could not show.
            const size_t from = m.stores().size();
            m.cpu.gpr[29] = 0;
            ASSERT_TRUE(m.call(kRotation, {kD, angle, axis}));
            for (size_t i = from; i < m.stores().size(); i++)
                EXPECT_FALSE(m.stores()[i].address >= kD && m.stores()[i].address < kD + 36) << "axis " << axis;
        }
        EXPECT_EQ(read_words(m, kD, 9), guard) << "another axis leaves the matrix as it was";
    });
}

// The division's reference: n << 24 over d, truncated toward zero, taken modulo 2^32.
u32 q24_quotient(s32 n, s32 d)
{
    // The scaled numerator is at most 2^55 in size, so it fits in 64 bits. A multiplication is
    // used since n may be negative. d must not be 0.
    const s64 q = (static_cast<s64>(n) * (s64{1} << 24)) / d;
    return static_cast<u32>(static_cast<u64>(q));
}

TEST(ShellMaths, TheDivisionTruncatesTowardZeroAndKeepsTheQuotientsLowWord)
{
    struct Case {
        u32 n, d, q;
    };
    // Quotients too large for 32 bits wrap and do not saturate: 0x7FFFFFFF over 1 is 2^55 - 2^24,
    // whose low word is 0xFF000000.
    const Case cases[] = {
        {0x0C000000, 0x0D000000, 0x00EC4EC4},  // the perspective factor 12 / 13
        {0x01000000, 3, 0x55555555},           // 0x555555555555 modulo 2^32
        {0xFF000000, 0x02000000, 0xFF800000},  // -0.5
        {0x01000000, 0x01000000, 0x01000000},
        {0, 0x12345, 0},
        {0, 0xFFFFFFFF, 0},
        {0x01000000, 0xFE000000, 0xFF800000},  // a negative divisor
        {0xFD000000, 0xFF000000, 0x03000000},  // both negative
        {0x7FFFFFFF, 1, 0xFF000000},           // the high word reduced modulo d first
        {0x00000001, 0x7FFFFFFF, 0},
        {0x0B8E38E4, 0x0CF12345, q24_quotient(0x0B8E38E4, 0x0CF12345)},
        {0xF4000000, 0x0D400000, q24_quotient(static_cast<s32>(0xF4000000), 0x0D400000)},
        {0x00012345, 0x00000007, q24_quotient(0x00012345, 7)},
        {0x40000000, 0x80000000, 0xFF800000},  // d = -2^31 stays 2^31 once negated
    };
    expect_lockstep([&cases](BiosMachine& m) {
        S::place(m);
        for (const Case& c : cases) {
            m.cpu.gpr[29] = 0;
            ASSERT_TRUE(m.call(kDivide, {c.n, c.d}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.q) << std::hex << c.n << " / " << c.d;
        }
    });
}

TEST(ShellMathsDeathTest, ADivisionByZeroEndsInTheDivideTrap)
{
    TempDir crash_dir;  // the forked child writes its crash note here
    // The child exits with 2 if it cannot change directory and with 0 if the division returns, so
    // neither outcome can pass for the expected 1.
    EXPECT_EXIT(
        {
            if (chdir(crash_dir.path().c_str()) != 0)
                std::exit(2);
            BiosMachine m;
            S::place(m);
            m.call(kDivide, {0x01000000, 0});
            std::exit(0);
        },
        testing::ExitedWithCode(1), "");
    // The parent reads the note after the child has ended, so the directory object has to live
    // until here.
    std::ifstream note(crash_dir.file("psx_crash.txt"));
    std::string line;
    std::getline(note, line);
    EXPECT_EQ(line, "BREAK @ PC=0x8003265C, code=0x01C00");
}

TEST(ShellMaths, TheBlendWeighsTheSecondColourByTAndWritesThreeBytes)
{
    struct Case {
        u32 first[3], second[3], t;
        u8 want[3];
    };
    // The results match (first * (256 - t) + second * t) >> 8 on the low bytes of the inputs. In
    // the last case 0x1FF counts as 255: (255 * -51 + 255 * 307) >> 8 is 255, while 255 * -51 >> 8
    // rounds down to -51, stored as 0xCD.
    const Case cases[] = {
        {{255, 0, 100}, {0, 255, 50}, 128, {127, 127, 75}},
        {{10, 20, 30}, {200, 210, 220}, 0, {10, 20, 30}},
        {{10, 20, 30}, {200, 210, 220}, 256, {200, 210, 220}},
        {{255, 255, 255}, {0x1FF, 0, 0}, 307, {0xFF, 0xCD, 0xCD}},  // weight past 256, low bytes taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        expect_lockstep([&c](BiosMachine& m) {
            S::place(m);
            // Four arguments travel in registers and the rest on the stack from sp + 16: the
            // second colour at 16, 20 and 24, and t at 28. They must be in place before the call.
            const u32 sp = BiosMachine::kStack;
            m.cpu.write32(kOut, 0xA5A5A5A5);
            for (int i = 0; i < 3; i++)
                m.cpu.write32(sp + 16 + 4 * i, c.second[i]);
            m.cpu.write32(sp + 28, c.t);
            m.cpu.gpr[9] = 0x99;  // t1-t7 survive
            ASSERT_TRUE(m.call(kBlend, {kOut, c.first[0], c.first[1], c.first[2]}));
            EXPECT_EQ(m.cpu.gpr[kV0], kOut);
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(m.read8(kOut + i), c.want[i]) << i;
            EXPECT_EQ(m.read8(kOut + 3), 0xA5) << "three bytes only";
            EXPECT_EQ(m.cpu.gpr[9], 0x99u);
        });
    }
}

TEST(ShellFill, TheFillWritesTheLowByteInRisingOrderAndReturnsItsStart)
{
    expect_lockstep([](BiosMachine& m) {
        S::place(m);
        write_words(m, kOut, {0x11111111, 0x11111111});
        // The start is one byte past a word boundary and the value is wider than a byte, so
        // alignment and the cut to 0x34 are both exercised.
        ASSERT_TRUE(m.call(kMemset, {kOut + 1, 0x1234, 0}));
        EXPECT_EQ(m.cpu.gpr[kV0], kOut + 1);
        EXPECT_EQ(m.read32(kOut), 0x11111111u) << "a count of 0 writes nothing";
        const size_t from = m.stores().size();
        m.cpu.gpr[29] = 0;
        ASSERT_TRUE(m.call(kMemset, {kOut + 1, 0x1234, 5}));
        // Memory is little-endian: the untouched byte at kOut is the lowest of the first word, and
        // the fill ends in the two lowest bytes of the second.
        EXPECT_EQ(m.read32(kOut), 0x34343411u);
        EXPECT_EQ(m.read32(kOut + 4), 0x11113434u);
        // Exactly five stores means the routine writes nothing else, not even to the stack.
        ASSERT_EQ(m.stores().size() - from, 5u);
        for (u32 i = 0; i < 5; i++)
            EXPECT_EQ(m.stores()[from + i].address, kOut + 1 + i) << "byte stores in rising order";
    });
}

TEST(ShellFill, TheDriveStateTestsAnswerByStateAndErrorCount)
{
    struct Case {
        u32 state, errors, zero_or_errors, fourteen_or_fifteen, fifteen;
    };
    // The first answer is 1 for state 0 or for 10 errors and more; 9 and 10 mark the limit, and
    // 0xFFFFFFFF shows that the count is compared as unsigned. States 13 and 16 bracket the pair
    // 14 and 15.
    const Case cases[] = {
        {0, 0, 1, 0, 0},  {0, 99, 1, 0, 0}, {1, 9, 0, 0, 0},  {1, 10, 1, 0, 0},         {13, 0, 0, 0, 0},
        {14, 0, 0, 1, 0}, {15, 0, 0, 1, 1}, {16, 0, 0, 0, 0}, {2, 0xFFFFFFFF, 1, 0, 0},
    };
    expect_lockstep([&cases](BiosMachine& m) {
        S::place(m);
        for (const Case& c : cases) {
            m.cpu.write32(S::kCdState, c.state);
            m.cpu.write32(S::kCdErrorCount, c.errors);
            // The two arrays run in parallel, so a routine and its expected answer must keep the
            // same index.
            const u32 routines[] = {kZeroOrErrors, kState14or15, kState15};
            const u32 want[] = {c.zero_or_errors, c.fourteen_or_fifteen, c.fifteen};
            for (int i = 0; i < 3; i++) {
                m.cpu.gpr[29] = 0;
                ASSERT_TRUE(m.call(routines[i]));
                EXPECT_EQ(m.cpu.gpr[kV0], want[i]) << "state " << c.state << " errors " << c.errors << " routine " << i;
            }
        }
    });
}

}  // namespace KV_TEST_FILE
