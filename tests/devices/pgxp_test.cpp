// The PGXP value model, the CPU hooks and the precise-vertex queries.
#include <gtest/gtest.h>

#include <cstdlib>

#include "devices/gte_extensions.h"
#include "devices/pgxp.h"
#include "devices/pgxp_stores.h"
#include "gpu/gpu_primitives.h"
#include "psx_cpu.h"

namespace KV_TEST_FILE {

// Instruction words of the hooks' decoder.
u32 itype(u32 op, u32 rs, u32 rt, u32 imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF); }
// Builds a register-format word with opcode 0; funct picks the operation, such as 0x21 for ADDU.
u32 rtype(u32 rs, u32 rt, u32 rd, u32 funct) { return rs << 21 | rt << 16 | rd << 11 | funct; }

constexpr u32 kWord = 0x80010000;  // a RAM word with a shadow slot

// Every test starts with PGXP on, CPU mode off and fresh shadows.
struct Pgxp : ::testing::Test {
    CPUState cpu{};
    void SetUp() override
    {
        pgxp_set_enabled(1);
        ASSERT_TRUE(pgxp_active());
        pgxp_set_cpu_mode(0);
        // Tests change the tolerance and the modes, and TearDown only switches PGXP off, so they
        // are set again here each time.
        pgxp_set_tolerance(0.5f);
        pgxp_set_position_fallback(1);
        pgxp_set_preserve_projection(0);
        pgxp_invalidate_all();
    }
    void TearDown() override { pgxp_set_enabled(0); }

    // A precise screen shadow stored at `address` as an SW of a register would leave it.
    void seed_slot(u32 address, u32 value, i32 x, i32 y, u16 z, u16 flags)
    {
        // The pointer is checked first because an address outside the shadowed areas has no slot
        // to write to.
        PGXPValue* s = pgxp_slot(address);
        ASSERT_NE(s, nullptr);
        *s = {x, y, z, flags, value, pgxp_test_generation(), {}};
    }
    PGXPValue& reg(u32 r) { return g_pgxp_gpr[r]; }
};

TEST_F(Pgxp, ValidationDropsTheComponentsOfChangedHalves)
{
    struct Case {
        u32 word;
        u16 flags;
    } cases[] = {
        {0x00050004, 0x02},  // low half changed: y stays, x, z and the projection go
        {0x00060003, 0x01},  // high half changed
        {0x00050003, 0x0F},  // same word: all kept
    };
    for (const Case& c : cases) {
        // Starts with all four bits set: 1 for x, 2 for y, 4 for z and 8 for the projection. The
        // word 0x00050003 holds y 5 and x 3, so each half can be changed on its own.
        PGXPValue v = {1, 2, 3, 0x0F, 0x00050003, pgxp_test_generation(), {}};
        pgxp_validate(&v, c.word);
        EXPECT_EQ(v.flags, c.flags) << std::hex << c.word;
        // The shadow takes over the new word even when parts of it are dropped.
        EXPECT_EQ(v.value, c.word);
    }
}

TEST_F(Pgxp, InvalidationWaitsForTheLastSuppressionScope)
{
    const u32 gen = pgxp_test_generation();
    pgxp_suppress_begin();
    pgxp_suppress_begin();
    EXPECT_FALSE(pgxp_test_active());
    // With two scopes open the request is only remembered. The generation stays put through the
    // first end and goes up by one at the second.
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), gen);
    pgxp_suppress_end();
    EXPECT_EQ(pgxp_test_generation(), gen);
    EXPECT_EQ(pgxp_suppress_end(), 1) << "depth 0 answers the active state";
    EXPECT_EQ(pgxp_test_generation(), gen + 1);
    // No scope is open any more, so this extra end reports 0 and changes nothing.
    EXPECT_EQ(pgxp_suppress_end(), 0);
}

TEST_F(Pgxp, GenerationWrapClearsEveryStore)
{
    seed_slot(kWord, 0x00100010, 0x100000, 0x100000, 5, 7);
    pgxp_test_seed_gte_sxy(2, 0x00100010, 0x100000, 0x100000, 5, 1);
    // The next step would wrap to 0, the value that cleared entries carry. Counting restarts at 1
    // instead, and the stores are wiped so that an old entry from generation 1 cannot look
    // current.
    pgxp_test_set_generation(0xFFFFFFFF);
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), 1u);
    EXPECT_EQ(pgxp_slot(kWord)->flags, 0);
    EXPECT_EQ(pgxp_slot(kWord)->generation, 0u);
    EXPECT_EQ(g_pgxp_gte[14].generation, 0u);
}

TEST_F(Pgxp, AddressesOutsideTheShadowedAreasHaveNone)
{
    // Null output pointers are accepted, so the call can serve as a plain test for whether a
    // shadow exists.
    for (u32 a : {0x1F801810u, 0xBFC00000u, 0x1F000000u + 0x100000u})
        EXPECT_EQ(pgxp_debug_shadow(0, a, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0) << std::hex << a;
    // The scratchpad has shadows too, not only main RAM.
    EXPECT_EQ(pgxp_debug_shadow(0, 0x1F800010, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(pgxp_debug_shadow(1, 34, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(Pgxp, ProjectiveScopeRefusesASecondBegin)
{
    PgxpProjectiveScope scope = {};
    EXPECT_EQ(pgxp_projective_scope_begin(&scope), 1);
    EXPECT_TRUE(pgxp_cpu_mode());
    // The refused begin leaves the running scope as it was, so a single end is enough to restore
    // the earlier mode.
    EXPECT_EQ(pgxp_projective_scope_begin(&scope), 0);
    pgxp_projective_scope_end(&scope);
    EXPECT_FALSE(pgxp_cpu_mode());
    EXPECT_TRUE(pgxp_enabled()) << "PGXP was on before the scope";
    EXPECT_EQ(pgxp_projective_scope_begin(nullptr), 0);
}

// ---- the session's arming ----

struct ArmCase {
    const char* name;
    PgxpSessionSettings settings;
    const char* env[4];  // geometry, texturing, CPU mode, culling overrides (null unset)
    int request[3];      // plug-in request: on, cpu, cull
    // Expected result in the order geometry, texture, CPU mode, culling.
    PgxpSessionPlan plan;
};

// Uses no fixture, so it has to clear the environment and the global switches itself at the end.
TEST(PgxpSession, ArmingFollowsTheOverrides)
{
    // The first three fields are geometry, texturing and CPU mode; the ninth limits them to a
    // mod's request and the tenth marks netplay.
    const PgxpSessionSettings geom = {1, 0, 0, 0.5f, 1, 0, 0, 0, 0, 0};
    const PgxpSessionSettings netplay = {1, 0, 0, 0.5f, 1, 0, 0, 0, 0, 1};
    const PgxpSessionSettings off = {0, 0, 0, 0.5f, 1, 0, 0, 0, 0, 0};
    const PgxpSessionSettings mod_only_tex = {0, 1, 0, 0.5f, 1, 0, 0, 0, 1, 0};
    // Example: with all settings off, a request of 1, 1, 1 and a texturing override of "0" give 1,
    // 0, 1, 1. The request turns on geometry, CPU mode and culling, while the override keeps
    // texturing off.
    const ArmCase cases[] = {
        {"settings alone", {1, 1, 1, 0.5f, 1, 0, 0, 0, 0, 0}, {}, {0, 0, 0}, {1, 1, 1, 0}},
        {"culling override", geom, {nullptr, nullptr, nullptr, "1"}, {0, 0, 0}, {1, 0, 0, 1}},
        {"culling ignored in netplay", netplay, {nullptr, nullptr, nullptr, "1"}, {0, 0, 0}, {1, 0, 0, 0}},
        {"culling ignored without geometry", off, {nullptr, nullptr, nullptr, "1"}, {0, 0, 0}, {0, 0, 0, 0}},
        {"texturing override 0 beats a request", off, {nullptr, "0", nullptr, nullptr}, {1, 1, 1}, {1, 0, 1, 1}},
        {"mod only without a request ignores texturing", mod_only_tex, {}, {0, 0, 0}, {0, 0, 0, 0}},
        {"geometry override 0", geom, {"0", nullptr, nullptr, nullptr}, {0, 0, 0}, {0, 0, 0, 0}},
        {"empty value is 0", geom, {"", nullptr, nullptr, nullptr}, {0, 0, 0}, {0, 0, 0, 0}},
    };
    // Same order as ArmCase::env, since both are indexed together.
    const char* names[4] = {"PSX_GEOMETRY_CORRECTION", "PSX_PERSPECTIVE_TEXTURING", "PSX_PGXP_CPU_MODE",
                            "PSX_PGXP_CULLING"};
    for (const ArmCase& c : cases) {
        for (int i = 0; i < 4; ++i) {
            if (c.env[i])
                setenv(names[i], c.env[i], 1);
            else
                unsetenv(names[i]);
        }
        // Has to come before arming, which consumes the request; the last check of the loop
        // confirms that nothing is left.
        pgxp_mod_request(c.request[0], c.request[1], c.request[2]);
        PgxpSessionPlan plan = {};
        PgxpSessionDiag diag = {};
        psx_pgxp_session_arm(&plan, c.settings, &diag);
        EXPECT_EQ(plan.geometry, c.plan.geometry) << c.name;
        EXPECT_EQ(plan.texture, c.plan.texture) << c.name;
        EXPECT_EQ(plan.cpu, c.plan.cpu) << c.name;
        EXPECT_EQ(plan.culling, c.plan.culling) << c.name;
        EXPECT_EQ(gte_geometry_correction_enabled(), c.plan.geometry) << c.name;
        EXPECT_EQ(pgxp_culling(), c.plan.culling) << c.name;
        // Reports the override as it was found, even where the plan ignores it, as in netplay. -1
        // means unset.
        EXPECT_EQ(diag.culling_override, c.env[3] ? 1 : -1) << c.name;
        EXPECT_EQ(pgxp_mod_requested(nullptr, nullptr), 0) << c.name << ": the request is taken";
    }
    for (const char* n : names)
        unsetenv(n);
    gte_geometry_correction_set(0);
    gpu_texture_correction_set(0);
    pgxp_set_culling(0);
    pgxp_set_cpu_mode(0);
}

// ---- the CPU hooks ----

TEST_F(Pgxp, HalfwordLoadTakesTheComponentOfItsHalf)
{
    // The word holds y -16 and x 32; the precise values are -15.75 and 32.5.
    seed_slot(kWord, 0xFFF00020, 0x208000, -0xFC000, 9, 0x07);
    // The address ends in 2, so the stored y becomes the register's x, because the loaded value
    // now sits in the low half.
    psx_pgxp_load(&cpu, itype(0x21, 0, 3, 0), kWord + 2, 0xFFFFFFF0);  // LH of the high half
    EXPECT_EQ(reg(3).x, -0xFC000);
    EXPECT_EQ(reg(3).flags, 3);
    // The register's high half is only sign extension, 0xFFFF or -1, and its y becomes exactly
    // -1.0. The unsigned load below extends with zeros and gets y 0.
    EXPECT_EQ(static_cast<u32>(reg(3).y), 0xFFFF0000u);
    psx_pgxp_load(&cpu, itype(0x25, 0, 4, 0), kWord, 0x00000020);  // LHU of the low half
    EXPECT_EQ(reg(4).x, 0x208000);
    EXPECT_EQ(reg(4).y, 0);
    // The depth belonged to the whole vertex, so loading one half drops it.
    EXPECT_EQ(reg(4).flags, 3);
}

TEST_F(Pgxp, StoreOfRegisterZeroLeavesANativeOnlyWord)
{
    seed_slot(kWord, 0x00100010, 0x100000, 0x100000, 5, 7);
    psx_pgxp_store(&cpu, itype(0x2B, 0, 0, 0), kWord, 0);
    psx_pgxp_load(&cpu, itype(0x23, 0, 5, 0), kWord, 0);
    // Current generation with flags 0: the store replaced the precise vertex instead of leaving it
    // under the new word.
    EXPECT_EQ(reg(5).generation, pgxp_test_generation());
    EXPECT_EQ(reg(5).flags, 0);
}

TEST_F(Pgxp, ByteStoreClearsItsHalfAndTheDepth)
{
    seed_slot(kWord, 0x00100010, 0x108000, 0x104000, 5, 7);
    psx_pgxp_store(&cpu, itype(0x28, 0, 2, 0), kWord + 1, 0x22);
    const PGXPValue& s = *pgxp_slot(kWord);
    // Byte 1 lies in the low half, so x goes and y stays. The depth goes too, as it described the
    // vertex as a whole.
    EXPECT_EQ(s.flags, PGXP_Y_VALID);
    EXPECT_EQ(s.z, 0);
    // 0x22 is merged into bits 8 to 15 of 0x00100010.
    EXPECT_EQ(s.value, 0x00102210u);
    float x, y, z;
    EXPECT_EQ(pgxp_load_precise_word(kWord, 0x00102210, &x, &y, &z), 0) << "no longer a complete vertex";
}

TEST_F(Pgxp, AdditionCarriesShadowsOnlyWhereItMay)
{
    const u32 w = 0x00200030;
    reg(2) = {0x308000, 0x204000, 4, 7, w, pgxp_test_generation(), {}};
    // Adding r0 is a plain move, so the whole shadow is carried even with CPU mode off.
    psx_pgxp_alu(&cpu, rtype(2, 0, 3, 0x21), w, w, 0);  // ADDU r3, r2, r0
    EXPECT_EQ(reg(3).x, 0x308000);
    EXPECT_EQ(reg(3).flags, 7);
    reg(4) = {0, 0, 0, 0, 0x10, pgxp_test_generation(), {}};
    psx_pgxp_alu(&cpu, rtype(2, 4, 3, 0x21), w + 0x10, w, 0x10);  // ADDU r3, r2, r4 without CPU mode
    EXPECT_EQ(reg(3).flags, 0);

    pgxp_set_cpu_mode(1);
    // The low half is 0xFF80, or -128. Adding 0x100 overflows it and raises the high half from 5
    // to 6, so a shadow that moved only x would be wrong; only the native sum is kept.
    const u32 v = 0x0005FF80;
    reg(6) = {static_cast<i32>(0xFF808000), 0x50000, 0, 3, v, pgxp_test_generation(), {}};
    psx_pgxp_alu(&cpu, itype(0x09, 6, 7, 0x100), v + 0x100, v, 0x100);  // ADDIU carries into the high half
    EXPECT_EQ(reg(7).flags, 0);
    EXPECT_EQ(reg(7).value, v + 0x100);
}

TEST_F(Pgxp, CpuModeCarriesAVertexThroughTheStack)
{
    pgxp_set_cpu_mode(1);
    // MFC2 of SXY2, SW, LW, ADDIU of one pixel to the low half: the precise x moves by one pixel.
    pgxp_test_seed_gte_sxy(2, 0x00400020, 0x208000, 0x404000, 12, 1);
    // The shadow follows the value step by step: SXY2 to r8, r8 to memory, memory to r9. Each hook
    // is given the native word, which has to match for the shadow to pass on.
    psx_pgxp_cop2(&cpu, 0x48000000 | 8u << 16 | 14u << 11, 0x00400020, 0);
    psx_pgxp_store(&cpu, itype(0x2B, 29, 8, 0), kWord, 0x00400020);
    psx_pgxp_load(&cpu, itype(0x23, 29, 9, 0), kWord, 0x00400020);
    psx_pgxp_alu(&cpu, itype(0x09, 9, 9, 1), 0x00400021, 0x00400020, 1);
    // 32.5 + 1 = 33.5. The addition does not carry out of the low half, so y and depth stay as
    // they were.
    EXPECT_EQ(reg(9).x, 0x218000);
    EXPECT_EQ(reg(9).y, 0x404000);
    EXPECT_EQ(reg(9).z, 12);
    EXPECT_EQ(reg(9).flags, 7);
}

// ---- precise vertices ----

struct VertexCase {
    const char* name;
    float tolerance;
    i32 x;
    // 2 when the precise position is used, 0 when the native one is returned.
    int result;
    i32 out_x;
    float out_z;
};

TEST_F(Pgxp, PreciseVertexAnswersByTolerance)
{
    const u32 word = 0x00100020;  // x 32, y 16
    // 0.6 * 65536 cut to 39321, a fraction above the tolerance of 0.5 but still within pixel 32.
    const i32 sixth = static_cast<i32>(0.6 * 65536);
    // A negative tolerance lifts the limit on the fraction, but the integer part must still match
    // the native pixel. Refusal by tolerance keeps the depth of 9, while a different integer part
    // loses it as well.
    const VertexCase cases[] = {
        {"within tolerance", 0.5f, 32 * 65536 + 0x4000, 2, 32 * 65536 + 0x4000, 9},
        {"0.6 px refused, depth kept", 0.5f, 32 * 65536 + sixth, 0, 32 * 65536, 9},
        {"negative tolerance accepts", -1.0f, 32 * 65536 + sixth, 2, 32 * 65536 + sixth, 9},
        {"integer part differs", -1.0f, 33 * 65536, 0, 32 * 65536, 0},
    };
    for (const VertexCase& c : cases) {
        pgxp_set_tolerance(c.tolerance);
        seed_slot(kWord, word, c.x, 16 * 65536, 9, 7);
        i32 x = 0, y = 0;
        // Starts at -1 so that a depth of 0 written by the call can be told from no write at all.
        float z = -1;
        EXPECT_EQ(pgxp_get_precise_vertex(kWord, word, 32, 16, &x, &y, &z), c.result) << c.name;
        EXPECT_EQ(x, c.out_x) << c.name;
        EXPECT_EQ(z, c.out_z) << c.name;
        // The probe must reach the same verdict without handing out coordinates.
        EXPECT_EQ(pgxp_probe_precise_vertex(kWord, word, 32, 16), c.result) << c.name;
    }
}

TEST_F(Pgxp, MismatchedShadowFallsBackToTheCorrectionTable)
{
    gte_geometry_correction_set(1);
    ASSERT_TRUE(gte_geometry_correction_enabled());
    // The slot is current but was made for x 33, and the query asks for x 32.
    seed_slot(kWord, 0x00100021, 33 * 65536, 16 * 65536, 0, 3);  // flags 3 but another word
    PgxpStats before;
    pgxp_get_stats(&before);
    i32 x, y;
    float z;
    // The table is on but empty, so the fallback has nothing to give and the answer is 0.
    EXPECT_EQ(pgxp_get_precise_vertex(kWord, 0x00100020, 32, 16, &x, &y, &z), 0) << "nothing recorded yet";
    PgxpStats after;
    pgxp_get_stats(&after);
    EXPECT_EQ(after.value_mismatch, before.value_mismatch + 1);
    u32 lookups;
    gte_geometry_correction_stats(&lookups, nullptr, nullptr, nullptr);
    // An absolute count, unlike the mismatch counter above, so it relies on the lookups starting
    // from zero.
    EXPECT_EQ(lookups, 1u) << "the table was asked";
    // The fixture does not reset this switch, so the test has to do it.
    gte_geometry_correction_set(0);
}

TEST_F(Pgxp, PreciseWordWithoutDepthCountsNoZ)
{
    // Depth 0 gives a vertex with valid x and y but no z; register 14, SXY2, is then stored to
    // memory with its shadow.
    pgxp_gte_push_sxy(0x208000, 0x104000, 0, 0x00100020);
    pgxp_store_gte_reg(kWord, 14);
    float x, y, z;
    PgxpStats before;
    pgxp_get_stats(&before);
    EXPECT_EQ(pgxp_load_precise_word(kWord, 0x00100020, &x, &y, &z), 0);
    PgxpStats after;
    pgxp_get_stats(&after);
    EXPECT_EQ(after.word_no_z, before.word_no_z + 1);
    // x is filled in although the call answers 0, so callers have to go by the return value.
    EXPECT_FLOAT_EQ(x, 32.5f);
    const PgxpMissRecord* ring;
    u32 capacity;
    const u64 seq = pgxp_word_miss_ring(&ring, &capacity);
    // seq counts the records written, so the newest is at seq - 1. The mask works as a modulo only
    // for a capacity that is a power of two.
    EXPECT_EQ(ring[(seq - 1) & (capacity - 1)].reason, 4);
}

}  // namespace KV_TEST_FILE
