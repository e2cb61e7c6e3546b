// Instruction site tables as the interpreter applies them: a clamp lowers its register at game-text PCs
// before the instruction runs, an immediate site swaps the immediate its selector picks, and selectors
// follow the session's activation and online rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "execution/instruction_sites.h"
#include "execution/interpreter.h"
#include "psx_memory_map.h"
#include "support/guest_registers.h"
#include "support/machine.h"

namespace {

constexpr u32 kTextPc = 0x801C8000;       // inside the compiled game text window
constexpr u32 kOtherPc = 0x80010000;      // outside it
constexpr u32 kAddiuT1T0 = 0x25090000;    // ADDIU t1, t0, 0
constexpr u32 kAddiuT1Zero = 0x24091111;  // ADDIU t1, zero, 0x1111

class InstructionSites : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        psx_mod_set_draw_distance_clamp(1);
        psx_mod_immediate_reset();
    }
    void TearDown() override
    {
        psx_draw_distance_set_clamp_sites(nullptr, 0);
        psx_mod_set_draw_distance_clamp(0);
        psx_mod_immediate_set_sites(nullptr, 0);
        psx_mod_immediate_reset();
    }

    // Runs one interpreted instruction at `pc`.
    void run(u32 pc, u32 word)
    {
        u32 next = 0;
        exec_one_fetched(&cpu, pc, word, &next);
    }

    void select(u32 group, u32 value)
    {
        psx_mod_immediate_begin_activation();
        ASSERT_EQ(psx_mod_set_immediate_selector(group, value), 1);
        psx_mod_immediate_end_activation();
    }

    TempDir dir;
    CPUState cpu;
};

TEST_F(InstructionSites, ClampLowersTheRegisterBeforeTheInstruction)
{
    DrawDistanceClampSite site{kTextPc | 0x20000000, kAddiuT1T0, kT0, -1};  // KSEG1 as written
    ASSERT_EQ(psx_draw_distance_set_clamp_sites(&site, 1), 1);
    ASSERT_EQ(g_psx_draw_distance_clamp_live, 1);
    struct Case {
        u32 pc, word;
        i32 before, t1;
    } cases[] = {
        {kTextPc, kAddiuT1T0, 5, -1},   // above the maximum: clamped
        {kTextPc, kAddiuT1T0, -7, -7},  // already below: unchanged
        {kTextPc, 0x25090004, 5, 9},    // another word at the site does nothing
        {kOtherPc, kAddiuT1T0, 5, 5},   // outside the game text nothing is clamped
    };
    for (const Case& c : cases) {
        cpu.gpr[kT0] = static_cast<u32>(c.before);
        run(c.pc, c.word);
        EXPECT_EQ(static_cast<i32>(cpu.gpr[kT1]), c.t1)
            << std::hex << c.pc << " " << c.word << std::dec << " " << c.before;
    }
    psx_mod_set_draw_distance_clamp(0);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0);
    cpu.gpr[kT0] = 5;
    run(kTextPc, kAddiuT1T0);
    EXPECT_EQ(cpu.gpr[kT1], 5u) << "the switch off leaves the site alone";
}

TEST_F(InstructionSites, AClampTableKeeps256SitesAndSaysSo)
{
    std::vector<DrawDistanceClampSite> sites;
    for (u32 i = 0; i < 300; i++)
        sites.push_back({0x80100000 + 4 * (299 - i), kAddiuT1T0, kT0, 0});
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(sites.data(), 300), 256);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kivrel: [[draw_distance.clamp]] lists 300 sites; keeping the first 256\n");
    EXPECT_EQ(psx_draw_distance_clamp_site_count(), 256);
    EXPECT_NE(psx_draw_distance_clamp_find(0x80100000 + 4 * 299, kAddiuT1T0), nullptr) << "sorted, then searched";
    EXPECT_EQ(psx_draw_distance_clamp_find(0x80100000, kAddiuT1T0), nullptr) << "one of the 44 cut";
}

TEST_F(InstructionSites, TheSelectorPicksTheImmediate)
{
    ModImmediateSite sites[2] = {
        {kOtherPc, kAddiuT1Zero, 5, 3, {0x10, 0x20, 0x30}},
        {kOtherPc | 0xA0000000, 0x24081111, 6, 1, {0x77}},  // same address, another word (ADDIU t0)
    };
    ASSERT_EQ(psx_mod_immediate_set_sites(sites, 2), 2);
    EXPECT_EQ(g_psx_mod_immediate_live, 0) << "no selector is on yet";
    select(5, 3);
    ASSERT_EQ(g_psx_mod_immediate_live, 1);
    run(kOtherPc, kAddiuT1Zero);
    EXPECT_EQ(cpu.gpr[kT1], 0x30u) << "selector 3 uses the third value";
    select(6, 1);
    run(kOtherPc, 0x24081111);
    EXPECT_EQ(cpu.gpr[kT0], 0x77u) << "the site whose word matches applies";
    select(5, 4);
    run(kOtherPc, kAddiuT1Zero);
    EXPECT_EQ(cpu.gpr[kT1], 0x1111u) << "a selector beyond the value count leaves the word";
}

TEST_F(InstructionSites, SitesTheCoreCannotHoldAreDropped)
{
    ModImmediateSite sites[3] = {
        {kOtherPc, kAddiuT1Zero, 64, 1, {1}},     // group out of range
        {kOtherPc + 4, kAddiuT1Zero, 0, 0, {}},   // no values
        {kOtherPc + 8, kAddiuT1Zero, 0, 16, {}},  // more than fit
    };
    EXPECT_EQ(psx_mod_immediate_set_sites(sites, 3), 0);
}

TEST_F(InstructionSites, SelectorsChangeOnlyDuringActivationAndNeverOnline)
{
    ModImmediateSite site{kOtherPc, kAddiuT1Zero, 2, 1, {9}};
    psx_mod_immediate_set_sites(&site, 1);
    psx_mod_immediate_begin_session(0);
    EXPECT_EQ(psx_mod_set_immediate_selector(2, 1), 0) << "outside activation";
    EXPECT_EQ(psx_mod_immediate_selector(2), 0u);
    psx_mod_immediate_begin_activation();
    EXPECT_EQ(psx_mod_set_immediate_selector(64, 1), 0);
    EXPECT_EQ(psx_mod_set_immediate_selector(2, 16), 0);
    psx_mod_immediate_end_activation();
    EXPECT_EQ(psx_mod_immediate_session_valid(), 1);

    EXPECT_EQ(psx_mod_immediate_begin_session(1), 1);
    psx_mod_immediate_begin_activation();
    EXPECT_EQ(psx_mod_set_immediate_selector(2, 0), 1) << "clearing a selector is allowed online";
    EXPECT_EQ(psx_mod_set_immediate_selector(2, 1), 0);
    psx_mod_immediate_end_activation();
    EXPECT_EQ(psx_mod_immediate_selector(2), 0u);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 0);
    psx_mod_immediate_begin_session(0);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 1) << "a new session starts valid";
}

}  // namespace
