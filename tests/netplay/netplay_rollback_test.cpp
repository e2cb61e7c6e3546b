// State digests: which part a change reaches, what the audio-visual digest leaves out, the SPU's
// registers-only switch, and the fixed answers of the rollback interface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "devices/timers.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_snapshot.h"
#include "netplay/netplay_rollback.h"
#include "psx_memory_map.h"
#include "spu/spu.h"
#include "support/busy_console.h"
#include "support/temp_dir.h"

namespace {

// Holds nothing but u32 values, so there is no padding and two records can be compared with
// memcmp.
struct Digests {
    u32 core[NETPLAY_CORE_PARTS];
    u32 av, aux, cd, spad, dma, sio;
};

// Only the core parts are computed from the CPU passed in. The other digests take no argument and
// read global state, so the console must not run between two takes that are compared.
Digests take(const CPUState& cpu)
{
    Digests d{};
    netplay_core_digest_parts(&cpu, d.core);
    d.av = netplay_av_digest();
    d.aux = netplay_aux_digest();
    d.cd = netplay_cdrom_digest();
    d.spad = netplay_spad_digest();
    d.dma = netplay_dma_digest();
    d.sio = netplay_sio_digest();
    return d;
}

// The folder is declared before the console, so it is destroyed after the console that was booted
// with it.
class StateDigests : public testing::Test {
protected:
    void SetUp() override
    {
        console.boot(dir);
        console.run(2);
    }
    TempDir dir;
    BusyConsole console;
};

TEST_F(StateDigests, OneRamByteChangesOnlyTheRamAndCoreParts)
{
    // Two takes in a row must agree byte for byte, which also shows that taking a digest does not
    // disturb the state it reads.
    const Digests a = take(console.cpu), same = take(console.cpu);
    EXPECT_EQ(std::memcmp(&a, &same, sizeof a), 0) << "an unchanged console gives the same digests";
    ram[0x12345] ^= 0x40;
    const Digests b = take(console.cpu);
    // The names follow the order of the parts: index 3 is the RAM and index 6 the combined core
    // value, the two that one flipped RAM bit may change.
    const char* names[NETPLAY_CORE_PARTS] = {"cpu", "clk", "tim", "ram", "dirty", "mod", "core"};
    for (int i = 0; i < NETPLAY_CORE_PARTS; i++)
        EXPECT_EQ(a.core[i] != b.core[i], i == 3 || i == 6) << names[i];
    EXPECT_EQ(a.av, b.av);
    EXPECT_EQ(a.aux, b.aux);
    EXPECT_EQ(a.cd, b.cd);
    EXPECT_EQ(a.spad, b.spad);
    EXPECT_EQ(a.dma, b.dma);
    EXPECT_EQ(a.sio, b.sio);
    EXPECT_EQ(netplay_core_digest(&console.cpu), b.core[6]);
    EXPECT_NE(netplay_master_digest(&console.cpu), 0u);
    EXPECT_EQ(netplay_master_digest(nullptr), 0u);

    // Filled with ones first, so a zero afterwards proves that the call wrote the element.
    u32 parts[NETPLAY_CORE_PARTS] = {1, 1, 1, 1, 1, 1, 1};
    netplay_core_digest_parts(nullptr, parts);
    for (u32 p : parts)
        EXPECT_EQ(p, 0u) << "a null CPU context leaves the parts zero";
    // There is nothing to check here but that a null array is accepted.
    netplay_core_digest_parts(&console.cpu, nullptr);
}

// Every field of the root counters reaches their part, the last counter's fraction too.
TEST_F(StateDigests, EachRootCounterFieldChangesOnlyTheTimerAndCoreParts)
{
    u16 value[3], target[3];
    u32 mode[3], toggle[3], fraction[3];
    // The baseline that each case starts from and is put back to.
    timers_get_snapshot(value, mode, target, toggle, fraction);
    const Digests a = take(console.cpu);
    struct Case {
        const char* field;
        void (*change)(u16* value, u32* mode, u16* target, u32* toggle, u32* fraction);
    } cases[] = {
        {"counter 0's value", [](u16* v, u32*, u16*, u32*, u32*) { v[0] ^= 1; }},
        {"counter 1's target", [](u16*, u32*, u16* t, u32*, u32*) { t[1] ^= 1; }},
        {"counter 2's toggle", [](u16*, u32*, u16*, u32* g, u32*) { g[2] ^= 1; }},
        {"counter 2's fraction", [](u16*, u32*, u16*, u32*, u32* f) { f[2] ^= 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        u16 v[3], t[3];
        u32 m[3], g[3], f[3];
        // Each case works on fresh copies, so exactly one bit differs from the baseline when the
        // digests are taken.
        std::memcpy(v, value, sizeof v), std::memcpy(t, target, sizeof t);
        std::memcpy(m, mode, sizeof m), std::memcpy(g, toggle, sizeof g), std::memcpy(f, fraction, sizeof f);
        c.change(v, m, t, g, f);
        timers_set_snapshot(v, m, t, g, f);
        const Digests b = take(console.cpu);
        for (int i = 0; i < NETPLAY_CORE_PARTS; i++)
            EXPECT_EQ(a.core[i] != b.core[i], i == 2 || i == 6) << "part " << i;
        // Without this the next case would still carry this one's change and no longer test its
        // own field alone.
        timers_set_snapshot(value, mode, target, toggle, fraction);
    }
}

TEST_F(StateDigests, TheGpuRecordsLastTwelveBytesNeverReachTheAvDigest)
{
    const u32 before = netplay_av_digest();
    // The fields that must stay out are changed first, while the digest can still be compared with
    // an untouched value.
    gpu_depth24_snapshot_set(700, 3, 1);  // the 24-bit path's upload edge and present flags
    s_d24_prev_disp_h = 123;
    EXPECT_EQ(netplay_av_digest(), before);
    draw_offset_x = 9;  // a register earlier in the record
    EXPECT_NE(netplay_av_digest(), before);
    draw_offset_x = 0;
    // One bit of video memory is enough, so the digest covers the picture as well as the
    // registers.
    gpu_get_vram()[77] ^= 1;
    EXPECT_NE(netplay_av_digest(), before);
}

TEST_F(StateDigests, SioPartsFollowTheSnapshotsBlocks)
{
    u32 parts[NETPLAY_SIO_PARTS] = {};
    // With an array, the call returns the value that it also stores as part 4. With null it
    // returns a size instead, so the two results mean different things.
    const u32 last = netplay_sio_digest_parts(parts);
    EXPECT_EQ(last, parts[4]);
    EXPECT_NE(parts[0], 0u);
    EXPECT_GT(netplay_sio_digest_parts(nullptr), 10u) << "the snapshot's size";
    EXPECT_NE(netplay_sio_digest(), 0u);
}

// The switch is read once per process, so each value is tried in a process of its own (a re-executed
// death-test child, whose digests have not run yet).
TEST_F(StateDigests, TheRegistersOnlySwitchActsOnExactlyOne)
{
    // This style runs the test again from its start in the child, SetUp included, up to the death
    // test in question.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Sets the variable before the first digest, since a later change would go unseen. The exit
    // code carries the answer to the parent: 0 when flipping a byte of SPU RAM left both digests
    // alone, 1 when either changed.
    auto spu_ram_ignored = [](const char* value) {
        setenv("PSX_RB_SPU_DIG_REGS_ONLY", value, 1);
        const u32 spu = netplay_spu_digest(), aux = netplay_aux_digest();
        spu_get_ram_ptr()[0x5000] ^= 0xFF;
        std::exit(netplay_spu_digest() == spu && netplay_aux_digest() == aux ? 0 : 1);
    };
    // The pattern is matched against the child's stderr, so the notice must be printed there; the
    // parenthesis is escaped because the text is a regular expression.
    EXPECT_EXIT(spu_ram_ignored("1"), testing::ExitedWithCode(0),
                "kivrel: rb SPU digest REGS-ONLY \\(PSX_RB_SPU_DIG_REGS_ONLY=1")
        << "with \"1\" SPU RAM is left out";
    EXPECT_EXIT(spu_ram_ignored("1x"), testing::ExitedWithCode(1), "") << "\"1x\" is not \"1\"";
}

TEST(RollbackInterface, EveryEntryPointGivesItsFixedAnswer)
{
    EXPECT_EQ(psx_netplay_rb_sticky_bb_pc(), 0u);
    EXPECT_EQ(psx_netplay_rb_active(), 0);
    u32 pc = 7;
    EXPECT_EQ(psx_netplay_rb_recover_null_pc(nullptr, &pc), 0);
    // The tick passes through unchanged.
    EXPECT_EQ(np_sched_wire_for_sim(42), 42u);
    EXPECT_EQ(np_sched_real_delay_enabled(), 1);
    const char* tag = nullptr;
    // The tag is an optional output: it is filled when a pointer is given, and the answer is the
    // same without one.
    EXPECT_EQ(np_sched_on_remote_miss(1, 2, 3, 4, 5, &tag), 1);
    EXPECT_STREQ(tag, "stub");
    EXPECT_EQ(np_sched_on_remote_miss(1, 2, 3, 4, 5, nullptr), 1);
    EXPECT_STREQ(np_sched_admit_stall_tag(), "");
    CPUState src{}, dst{};
    // A nonzero value in the source, so the 0 found in the copy shows that next_pc is not carried
    // over, while gpr[4] is.
    src.next_pc = 0x80010000;
    src.gpr[4] = 9;
    psx_netplay_rb_cpu_for_present_digest(&dst, &src);
    EXPECT_EQ(dst.gpr[4], 9u);
    EXPECT_EQ(dst.next_pc, 0u);
    psx_netplay_rb_cpu_for_present_digest(nullptr, &src);
}

}  // namespace
