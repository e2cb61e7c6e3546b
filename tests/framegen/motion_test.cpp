// Motion sets over guest RAM: what may be tracked, which frames pair and under which limits, and what
// an in-between frame writes back for each kind of value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framegen/motion.h"
#include "psx_cpu.h"
#include "psx_mod_plugin.h"
#include "support/machine.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// An address in the cached mirror of main RAM, 64 KB in. It is a multiple of 4, so word and
// halfword accesses from here are both aligned.
constexpr u32 kAt = 0x80010000;  // where the tracked value lies
constexpr double kPi = 3.14159265358979323846;

// The values of one entry as its kind holds them (rotation then translation for matrices).
struct Values {
    // Slots a kind does not use stay 0, so two sets can be compared over all twelve whatever the
    // kind.
    s32 v[12];
};

// A rotation about z with 4096 for 1.0, row by row. Rounding to nearest makes 90 degrees give
// exactly 0 and 4096, although the computed cosine isn't quite 0, and makes 45 degrees give 2896
// from 2896.3.
Values rotation_z(double degrees, s32 tx = 0, s32 ty = 0, s32 tz = 0)
{
    const double a = degrees * kPi / 180;
    const s32 c = static_cast<s32>(std::lround(4096 * std::cos(a)));
    const s32 s = static_cast<s32>(std::lround(4096 * std::sin(a)));
    return {{c, -s, 0, s, c, 0, 0, 0, 4096, tx, ty, tz}};
}

// One negative entry, such as the -4096 used below, makes the matrix a mirror image, which no
// rotation can produce.
Values diagonal(s32 a, s32 b, s32 c, s32 tx = 0) { return {{a, 0, 0, 0, b, 0, 0, 0, c, tx, 0, 0}}; }

// Puts values into guest RAM as a game would hold that kind.
void put(u32 kind, const Values& x)
{
    // The offsets and widths here have to match those in get(), or the cases would compare
    // different bytes.
    switch (kind) {
    case PSX_MOTION_MATRIX:
    case PSX_MOTION_MATRIX_TRANSLATION:
    case PSX_MOTION_ROTATION:
        for (int i = 0; i < 9; i++)
            psx_mod_write_half(kAt + 2 * i, static_cast<u16>(x.v[i]));
        // Nine halfwords end at byte 18 and the translation's words need a multiple of 4, so they
        // start at 20. Bytes 18 and 19 are left alone.
        if (kind != PSX_MOTION_ROTATION)
            for (int i = 0; i < 3; i++)
                psx_mod_write_word(kAt + 20 + 4 * i, static_cast<u32>(x.v[9 + i]));
        break;
    case PSX_MOTION_VEC32:
        for (int i = 0; i < 3; i++)
            psx_mod_write_word(kAt + 4 * i, static_cast<u32>(x.v[i]));
        break;
    case PSX_MOTION_VEC16:
    case PSX_MOTION_ANGLES12:
        for (int i = 0; i < 3; i++)
            psx_mod_write_half(kAt + 2 * i, static_cast<u16>(x.v[i]));
        break;
    case PSX_MOTION_WORD:
        psx_mod_write_word(kAt, static_cast<u32>(x.v[0]));
        break;
    }
}

Values get(u32 kind)
{
    Values x{};
    switch (kind) {
    case PSX_MOTION_MATRIX:
    case PSX_MOTION_MATRIX_TRANSLATION:
    case PSX_MOTION_ROTATION:
        // The cast to s16 brings the sign back: a stored 0xF000 reads as -4096 and not as 61440.
        for (int i = 0; i < 9; i++)
            x.v[i] = static_cast<s16>(psx_mod_read_half(kAt + 2 * i));
        if (kind != PSX_MOTION_ROTATION)
            for (int i = 0; i < 3; i++)
                x.v[9 + i] = static_cast<s32>(psx_mod_read_word(kAt + 20 + 4 * i));
        break;
    case PSX_MOTION_VEC32:
        for (int i = 0; i < 3; i++)
            x.v[i] = static_cast<s32>(psx_mod_read_word(kAt + 4 * i));
        break;
    case PSX_MOTION_VEC16:
    case PSX_MOTION_ANGLES12:
        for (int i = 0; i < 3; i++)
            x.v[i] = static_cast<s16>(psx_mod_read_half(kAt + 2 * i));
        break;
    case PSX_MOTION_WORD:
        x.v[0] = static_cast<s32>(psx_mod_read_word(kAt));
        break;
    }
    return x;
}

// Boots a machine so that the guest memory calls have RAM behind them, and makes a set with room
// for four values, the limit that the first test fills.
class MotionSet : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        set = psx_motion_set_create(4);
        ASSERT_NE(set, nullptr);
    }
    void TearDown() override { psx_motion_set_destroy(set); }

    // One real frame that tracks the value at kAt.
    void frame(s32 number, u32 kind, const Values& x, u32 key = 7)
    {
        // The value goes into RAM first, because tracking takes what lies there at the time of the
        // call. The frame has to be begun before the track call, which is refused otherwise.
        put(kind, x);
        psx_motion_begin(set, number);
        // A failed ASSERT leaves just this helper, and the test goes on. The shared default key
        // lets two calls in a row pair.
        ASSERT_EQ(psx_motion_track(set, kind, kAt, key), 1);
    }

    CPUState cpu{};
    TempDir dir;
    PSXMotionSet* set = nullptr;
};

TEST_F(MotionSet, TracksOnlyWhileAFrameIsOpenAndWithinItsCapacity)
{
    EXPECT_EQ(psx_motion_set_create(0), nullptr);
    EXPECT_EQ(psx_motion_track(set, PSX_MOTION_WORD, kAt, 1), 0) << "no frame begun yet";
    psx_motion_begin(set, 1);
    EXPECT_EQ(psx_motion_track(set, 0, kAt, 1), 0) << "kind 0";
    EXPECT_EQ(psx_motion_track(set, 8, kAt, 1), 0) << "kind 8";
    EXPECT_EQ(psx_motion_track(nullptr, PSX_MOTION_WORD, kAt, 1), 0);
    for (u32 i = 0; i < 4; i++)
        EXPECT_EQ(psx_motion_track(set, PSX_MOTION_WORD, kAt + 4 * i, i), 1);
    EXPECT_EQ(psx_motion_track(set, PSX_MOTION_WORD, kAt + 16, 4), 0) << "the fifth of four";
    PSXMotionStats s;
    // The count includes entries without a partner: one frame was recorded, so nothing can pair,
    // yet entries is 4.
    psx_motion_prepare(set, nullptr, &s);
    EXPECT_EQ(s.entries, 4u) << "the refused value was not stored";
    PSXMotionValue out;
    // -1 tells that this value is not in the set, unlike 0, which still hands back a value but an
    // unblended one.
    EXPECT_EQ(psx_motion_blend_at(set, PSX_MOTION_WORD, kAt + 16, 0.5, &out), -1);

    // Invalidation drops the values and closes the frame as well, so a new begin is needed before
    // the set takes values again.
    psx_motion_invalidate(set);
    EXPECT_EQ(psx_motion_track(set, PSX_MOTION_WORD, kAt, 1), 0) << "after an invalidation";
    EXPECT_EQ(psx_motion_prepare(set, nullptr, &s), 0u);
    EXPECT_EQ(s.entries, 0u);
    EXPECT_EQ(psx_motion_blend_at(set, PSX_MOTION_WORD, kAt, 0.5, &out), -1);
}

TEST_F(MotionSet, TheLaterOfTwoTrackingsOfOneValueIsKept)
{
    frame(1, PSX_MOTION_WORD, {{100}});
    frame(2, PSX_MOTION_WORD, {{200}});
    // RAM changes within frame 2 and the value is tracked again. The second reading replaces the
    // first instead of taking an entry of its own.
    psx_mod_write_word(kAt, 300);
    ASSERT_EQ(psx_motion_track(set, PSX_MOTION_WORD, kAt, 7), 1);
    ASSERT_EQ(psx_motion_track(set, PSX_MOTION_VEC32, kAt, 7), 1) << "another kind at the address is its own";
    PSXMotionValue out;
    EXPECT_EQ(psx_motion_blend_at(set, PSX_MOTION_WORD, kAt, 0.5, &out), 0) << "before prepare: the newest, unblended";
    EXPECT_EQ(out.words[0], 300);
    PSXMotionStats s;
    EXPECT_EQ(psx_motion_prepare(set, nullptr, &s), 1u);
    EXPECT_EQ(s.entries, 2u);
    EXPECT_EQ(s.unpaired, 1u) << "the vector has no partner";
    // The result shows which reading was kept: 100 + (300 - 100) * 0.5 = 200, where the replaced
    // 200 would have given 150.
    EXPECT_EQ(psx_motion_blend_at(set, PSX_MOTION_WORD, kAt, 0.5, &out), 1);
    EXPECT_EQ(out.words[0], 200) << "100 to 300, half-way";
    // A value without a partner gives 0 and its current words, the first of which is the same 300
    // in RAM. A kind not tracked here gives -1, and so does a null output.
    EXPECT_EQ(psx_motion_blend_at(set, PSX_MOTION_VEC32, kAt, 0.5, &out), 0);
    EXPECT_EQ(out.words[0], 300);
    EXPECT_EQ(psx_motion_blend_at(set, PSX_MOTION_VEC16, kAt, 0.5, &out), -1);
    EXPECT_EQ(psx_motion_blend_at(set, PSX_MOTION_WORD, kAt, 0.5, nullptr), -1);
    EXPECT_EQ(get(PSX_MOTION_WORD).v[0], 300) << "blend_at writes nothing";
}

TEST_F(MotionSet, OnlyEqualKeysPair)
{
    // Kind and address are the same in both frames, so the key alone keeps them apart.
    frame(1, PSX_MOTION_WORD, {{100}}, 1);
    frame(2, PSX_MOTION_WORD, {{200}}, 2);
    PSXMotionStats s;
    EXPECT_EQ(psx_motion_prepare(set, nullptr, &s), 0u);
    EXPECT_EQ(s.unpaired, 1u);
    // A fixed result pins down the order in which the bytes are hashed. A key built this way has
    // to come out the same in both frames, or nothing would pair.
    EXPECT_EQ(psx_motion_identity(1, 2, 3), 0x794671B5u) << "FNV-1a over the twelve bytes";
}

// One value tracked in two frames, prepared under the limits and applied at a phase: what guest RAM
// holds afterwards. Rotations are compared within `tolerance` units (rounding of the quaternion blend).
TEST_F(MotionSet, PairsAndBlendsEachKindWithinItsLimits)
{
    // As a rotation limit, a full turn lets through even a pair that no rotation joins, a plain
    // matrix and its mirror image. The rotation then stays at the current one while the
    // translation still blends, 0 to 100 giving 50.
    const double turn = 2 * kPi;
    struct Case {
        const char* rule;
        u32 kind;
        s32 frames[2];
        // Two mirrored matrices do have a rotation between them: 0 to 90 degrees gives 45
        // half-way, so 2896 with the -4096 kept. Scaled ones, 8192 for 2.0, blend element by
        // element, 0 to 4096 giving 2048.
        Values before, after;
        // First the distance allowed per frame of gap, then the turn allowed in radians; 0 takes
        // the default. Over eight frames 12.5 allows 100, just enough for 100 to 200, while 12.4
        // allows 99.2 and rejects it. An angle step of 200 out of 4096 is 0.307 radians, beyond
        // 0.25.
        PSXMotionLimits limits;
        u32 pairs, rejected;
        double phase;
        // For the angles, 4090 to 6 is a step of +12 through 4096, so half-way is 4096, written as
        // 0. From 0 to 4095 is a step of -1; half of it rounds away from zero to -1, written as
        // 4095. For the words at phase 0.25, 0 to 5 gives 1.25 and so 1.
        Values written;
        int tolerance;
    } cases[] = {
        {"the same frame number twice pairs nothing",
         PSX_MOTION_WORD,
         {10, 10},
         {{100}},
         {{200}},
         {},
         0,
         0,
         0.5,
         {{200}},
         0},
        {"nine frames apart pairs nothing", PSX_MOTION_WORD, {10, 19}, {{100}}, {{200}}, {}, 0, 0, 0.5, {{200}}, 0},
        {"eight frames apart allow eight times the move",
         PSX_MOTION_WORD,
         {10, 18},
         {{100}},
         {{200}},
         {12.5, 0},
         1,
         0,
         0.5,
         {{150}},
         0},
        {"a move beyond eight times the limit",
         PSX_MOTION_WORD,
         {10, 18},
         {{100}},
         {{200}},
         {12.4, 0},
         0,
         1,
         0.5,
         {{200}},
         0},
        {"vectors move by their Euclidean length",
         PSX_MOTION_VEC16,
         {1, 2},
         {{0, 0, 0}},
         {{30, 40, 0}},
         {50, 0},
         1,
         0,
         0.5,
         {{15, 20, 0}},
         0},
        {"a vector moved too far",
         PSX_MOTION_VEC32,
         {1, 2},
         {{0, 0, 0}},
         {{30, 40, 0}},
         {49.9, 0},
         0,
         1,
         0.5,
         {{30, 40, 0}},
         0},
        {"words blend per component, half away from zero",
         PSX_MOTION_VEC32,
         {1, 2},
         {{-10, 0, 1000}},
         {{10, 5, -1000}},
         {},
         1,
         0,
         0.25,
         {{-5, 1, 500}},
         0},
        {"angles go the short way round and are written in 12 bits",
         PSX_MOTION_ANGLES12,
         {1, 2},
         {{4090, 100, 0}},
         {{6, 200, 4095}},
         {},
         1,
         0,
         0.5,
         {{0, 150, 4095}},
         0},
        {"an angle step beyond the rotation limit",
         PSX_MOTION_ANGLES12,
         {1, 2},
         {{0, 0, 0}},
         {{200, 0, 0}},
         {0, 0.25},
         0,
         1,
         0.5,
         {{200, 0, 0}},
         0},
        {"a reflection with a rotation is rejected at the default limit",
         PSX_MOTION_MATRIX,
         {1, 2},
         diagonal(4096, 4096, 4096),
         diagonal(4096, 4096, -4096, 100),
         {},
         0,
         1,
         0.5,
         diagonal(4096, 4096, -4096, 100),
         0},
        {"and accepted at a full turn, keeping the current rotation",
         PSX_MOTION_MATRIX,
         {1, 2},
         diagonal(4096, 4096, 4096),
         diagonal(4096, 4096, -4096, 100),
         {0, turn},
         1,
         0,
         0.5,
         diagonal(4096, 4096, -4096, 50),
         0},
        {"a quarter turn is beyond 1.2 radians",
         PSX_MOTION_ROTATION,
         {1, 2},
         rotation_z(0),
         rotation_z(90),
         {0, 1.2},
         0,
         1,
         0.5,
         rotation_z(90),
         0},
        {"and within the default half turn",
         PSX_MOTION_ROTATION,
         {1, 2},
         rotation_z(0),
         rotation_z(90),
         {},
         1,
         0,
         0.5,
         rotation_z(45),
         1},
        {"two reflections blend as their rotations",
         PSX_MOTION_MATRIX,
         {1, 2},
         diagonal(4096, 4096, -4096),
         {{0, -4096, 0, 4096, 0, 0, 0, 0, -4096}},
         {},
         1,
         0,
         0.5,
         {{2896, -2896, 0, 2896, 2896, 0, 0, 0, -4096}},
         1},
        {"scaled rotations blend per element",
         PSX_MOTION_MATRIX,
         {1, 2},
         diagonal(8192, 8192, 8192),
         {{8192, 4096, 0, -4096, 8192, 0, 0, 0, 8192, 10, 0, 0}},
         {},
         1,
         0,
         0.5,
         {{8192, 2048, 0, -2048, 8192, 0, 0, 0, 8192, 5, 0, 0}},
         0},
        {"but not when an element moves by more than 4096",
         PSX_MOTION_MATRIX,
         {1, 2},
         diagonal(8192, 8192, 8192),
         {{8192, 4097, 0, -4096, 8192, 0, 0, 0, 8192}},
         {},
         0,
         1,
         0.5,
         {{8192, 4097, 0, -4096, 8192, 0, 0, 0, 8192}},
         0},
        {"phase 0 is the previous frame",
         PSX_MOTION_MATRIX,
         {1, 2},
         rotation_z(30, 10, 20, 30),
         rotation_z(60, 20, 40, 60),
         {},
         1,
         0,
         0,
         rotation_z(30, 10, 20, 30),
         1},
        {"phase 1 is the current frame",
         PSX_MOTION_MATRIX,
         {1, 2},
         rotation_z(30, 10, 20, 30),
         rotation_z(60, 20, 40, 60),
         {},
         1,
         0,
         1,
         rotation_z(60, 20, 40, 60),
         1},
        {"the translation kind keeps the current rotation",
         PSX_MOTION_MATRIX_TRANSLATION,
         {1, 2},
         rotation_z(90, 0, 0, 0),
         rotation_z(0, 100, 200, 300),
         {},
         1,
         0,
         0.5,
         rotation_z(0, 50, 100, 150),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // The address and the key are the same in all the cases, so a frame left from the case
        // before could be taken for one of this case's.
        psx_motion_invalidate(set);
        frame(c.frames[0], c.kind, c.before);
        // This leaves the later value in RAM, and it is still there afterwards if apply writes
        // nothing.
        frame(c.frames[1], c.kind, c.after);
        PSXMotionStats s;
        EXPECT_EQ(psx_motion_prepare(set, &c.limits, &s), c.pairs);
        EXPECT_EQ(s.pairs, c.pairs);
        EXPECT_EQ(s.rejected, c.rejected);
        // There is one value per case, so the three counts add up to 1: it is paired, rejected or
        // unpaired.
        EXPECT_EQ(s.unpaired, 1u - c.pairs - c.rejected);
        // The gap is reported when the two frames could be compared, even if the limits then
        // reject the pair: 8 for frames 10 and 18. The same number twice, or 10 and 19, gives 0.
        EXPECT_EQ(s.gap, c.pairs + c.rejected ? static_cast<u32>(c.frames[1] - c.frames[0]) : 0u);
        psx_motion_apply(set, c.phase);
        const Values got = get(c.kind);
        for (int i = 0; i < 12; i++) {
            // Rounding is allowed for in the first nine slots of the matrix kinds. Translations,
            // vectors, angles and words have to match exactly.
            const bool rotation = i < 9 && (c.kind == PSX_MOTION_MATRIX || c.kind == PSX_MOTION_ROTATION ||
                                            c.kind == PSX_MOTION_MATRIX_TRANSLATION);
            EXPECT_LE(std::abs(got.v[i] - c.written.v[i]), rotation ? c.tolerance : 0)
                << "value " << i << ": " << got.v[i] << " for " << c.written.v[i];
        }
    }
}

// Calls the blend directly, without a set or guest RAM, so its return value and its output can be
// checked apart from the pairing.
TEST(MotionMatrixBlend, FailsToTheCurrentMatrixAndBlendsTheTranslationOnlyWithTheRotation)
{
    const PSXMotionMatrix identity = {{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {}, {0, 0, 0}};
    const PSXMotionMatrix quarter = {{0, -4096, 0, 4096, 0, 0, 0, 0, 4096}, {}, {100, -100, 7}};
    PSXMotionMatrix out;
    // A quarter turn is about 1.571 radians, beyond the 1.2 allowed, so the call reports 0 and
    // still fills the output with the current matrix.
    EXPECT_EQ(psx_motion_blend_matrix(&identity, &quarter, 0.5, 1.2, &out), 0);
    EXPECT_EQ(std::memcmp(out.m, quarter.m, sizeof out.m), 0);
    EXPECT_EQ(out.t[0], 100) << "copied, not blended";
    EXPECT_EQ(psx_motion_blend_matrix(&identity, &quarter, 0.5, 0, &out), 1) << "0 means half a turn";
    EXPECT_EQ(out.t[0], 50);
    EXPECT_EQ(out.t[1], -50) << "half away from zero";
    // 7 * 0.5 = 3.5 rounds to 4; of the three components this is the one that falls on a half.
    EXPECT_EQ(out.t[2], 4);
    // 4096 times the cosine of 45 degrees is 2896.3. Blending the elements one by one would give
    // 2048 here, so this tells a real rotation from a plain average.
    EXPECT_EQ(out.m[0], 2896);
    EXPECT_EQ(out.m[8], 4096);
    // Without a previous matrix there is nothing to blend from, and the call reports 0 as it does
    // for a turn beyond the limit.
    EXPECT_EQ(psx_motion_blend_matrix(nullptr, &quarter, 0.5, 0, &out), 0);
}

}  // namespace KV_TEST_FILE
