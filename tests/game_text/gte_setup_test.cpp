// The geometry set-up on the compiled text and in lockstep with the interpreter: the GTE constants and
// the status register's coprocessor-2 bit (a vertex then projects where they say), the screen offset's
// fixed point, and the kernel patch's copy into a test kernel's table (B0 0x56 a row at the vector): its 14 words in
// order, inside the critical section, before the cache flush. The kernel-call stubs are not written yet
// and are rows.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/bus.h"
#include "psx_gte.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kSetup = 0x801D8DD8, kOffset = 0x801D8E60, kPatch = 0x801D8E80, kPatchWords = 0x801D8EE8;
constexpr u32 kCriticalEnter = 0x801D23E4, kCriticalLeave = 0x801D23F4, kFlush = 0x801D2364;
constexpr u32 kB0Vector = 0xB0;
constexpr u32 kTable = 0x80140000, kKernelCode = 0x80150000;
constexpr u32 kSrCop2 = 0x40000000;

s32 ctrl(GameMachine& m, u8 reg) { return static_cast<s32>(gte_read_ctrl(&m.cpu, reg)); }

// The GTE registers before a run, to compare after it.
struct GteState {
    u32 data[32], control[32];
    explicit GteState(GameMachine& m)
    {
        for (u8 r = 0; r < 32; r++) {
            data[r] = gte_read_data(&m.cpu, r);
            control[r] = gte_read_ctrl(&m.cpu, r);
        }
    }
};

void setup_scenario(GameMachine& m)
{
    m.replace(kPatch);
    m.cpu.cop0[PSX_COP0_SR] = 0x10000401;
    ASSERT_TRUE(m.call(kSetup));
}

TEST(GteSetup, TheConstantsAreLoadedAndCoprocessorTwoMadeUsable)
{
    GameMachine m;
    gte_write_ctrl(&m.cpu, 24, 0x1234);
    gte_write_ctrl(&m.cpu, 8, 0x0777);
    gte_write_data(&m.cpu, 9, 0x55);
    const GteState before(m);
    setup_scenario(m);
    EXPECT_EQ(m.calls(kPatch).size(), 1u);
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR], 0x10000401u | kSrCop2) << "bit 30 set, the others kept";
    const s32 want[] = {0, 0, 1000, -4194, 0x01400000, 341, 256};
    for (u8 r = 24; r <= 30; r++)
        EXPECT_EQ(ctrl(m, r), want[r - 24]) << "control " << int(r);
    for (u8 r = 0; r < 32; r++) {
        EXPECT_EQ(gte_read_data(&m.cpu, r), before.data[r]) << "data " << int(r);
        if (r < 24 || r == 31) {
            EXPECT_EQ(gte_read_ctrl(&m.cpu, r), before.control[r]) << "control " << int(r);
        }
    }
    EXPECT_EQ(m.read32(0x801DE43C), BiosMachine::kReturn) << "its return address kept across the call";
}

// With an identity rotation and no translation, a vertex at depth H projects onto its own x and y.
TEST(GteSetup, AVertexAtTheProjectionDistanceKeepsItsXAndY)
{
    GameMachine m;
    setup_scenario(m);
    gte_write_ctrl(&m.cpu, 0, 0x1000);  // RT11, RT12
    gte_write_ctrl(&m.cpu, 1, 0);
    gte_write_ctrl(&m.cpu, 2, 0x1000);  // RT22
    gte_write_ctrl(&m.cpu, 3, 0);
    gte_write_ctrl(&m.cpu, 4, 0x1000);  // RT33
    for (u8 r = 5; r <= 7; r++)
        gte_write_ctrl(&m.cpu, r, 0);
    gte_write_data(&m.cpu, 0, 50u << 16 | 100u);  // VXY0
    gte_write_data(&m.cpu, 1, 1000);              // VZ0
    gte_execute(&m.cpu, 0x00080001);              // RTPS, fractions shifted out
    EXPECT_EQ(gte_read_data(&m.cpu, 14), 50u << 16 | 100u) << "SXY2";
}

TEST(GteSetup, TheScreenOffsetIsTheWholeNumbersLowHalvesInSixteenSixteen)
{
    struct Case {
        u32 x, y, ofx, ofy;
    };
    const Case cases[] = {{1, 0xFFFFFFFF, 0x00010000, 0xFFFF0000}, {0x12340, 0x7FFF, 0x23400000, 0x7FFF0000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        GameMachine m;
        ASSERT_TRUE(m.call(kOffset, {c.x, c.y}));
        EXPECT_EQ(gte_read_ctrl(&m.cpu, 24), c.ofx);
        EXPECT_EQ(gte_read_ctrl(&m.cpu, 25), c.ofy);
    }
}

// A test kernel's table from B0 0x56: the routine its seventh entry names gets the 14 words, one store
// each in order, between the critical section's entry and the flush, and nothing else is written.
void patch_scenario(GameMachine& m)
{
    // The critical section's stubs, recorded so that the stores can be placed between them, turning
    // interrupts off and on as their system calls do.
    m.replace(kCriticalEnter, [](CPUState& cpu) {
        const u32 was = cpu.cop0[PSX_COP0_SR] & 1;
        cpu.cop0[PSX_COP0_SR] &= ~0x401u;
        return was;
    });
    m.replace(kCriticalLeave, [](CPUState& cpu) {
        cpu.cop0[PSX_COP0_SR] |= 0x401;
        return 0u;
    });
    m.replace(kFlush);
    m.serve(kB0Vector, [](CPUState& cpu) { return cpu.gpr[kT1] == 0x56 ? kTable : 0u; });
    for (u32 k = 0; k < 8; k++)
        psx_write_word(kTable + 4 * k, 0x80160000 + k);
    psx_write_word(kTable + 0x18, kKernelCode);
    for (u32 k = 0; k < 16; k++)
        psx_write_word(kKernelCode + 4 * k, 0xDDDDDDDD);
    m.cpu.cop0[PSX_COP0_SR] |= 1;
    ASSERT_TRUE(m.call(kPatch));
}

TEST(KernelPatch, TheFourteenWordsGoToTheTablesSeventhRoutineInsideTheCriticalSection)
{
    GameMachine m;
    patch_scenario(m);
    std::vector<StoreRecord> copy;
    size_t first = 0;
    for (size_t i = 0; i < m.stores().size(); i++) {
        const StoreRecord& s = m.stores()[i];
        if (s.address >= kKernelCode && s.address < kKernelCode + 64) {
            if (copy.empty())
                first = i;
            copy.push_back(s);
        }
    }
    ASSERT_EQ(copy.size(), 14u);
    for (u32 k = 0; k < 14; k++) {
        EXPECT_EQ(copy[k].address, kKernelCode + 4 * k);
        EXPECT_EQ(copy[k].value, m.read32(kPatchWords + 4 * k)) << "word " << k;
    }
    EXPECT_EQ(m.read32(kKernelCode + 56), 0xDDDDDDDDu);
    EXPECT_EQ(m.read32(kTable + 0x18), kKernelCode) << "the table is not changed";
    ASSERT_EQ(m.calls(kCriticalEnter).size(), 1u);
    ASSERT_EQ(m.calls(kFlush).size(), 1u);
    ASSERT_EQ(m.calls(kCriticalLeave).size(), 1u);
    EXPECT_LE(m.calls(kCriticalEnter)[0].stores_before, first);
    EXPECT_GE(m.calls(kFlush)[0].stores_before, first + 14);
    EXPECT_EQ(m.calls(kFlush)[0].sr & 1, 0u) << "interrupts still off at the flush";
    EXPECT_EQ(m.calls(kCriticalLeave)[0].stores_before, m.calls(kFlush)[0].stores_before);
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR] & 1, 1u) << "interrupts on again";
    EXPECT_EQ(m.read32(0x801E01B8), BiosMachine::kReturn);
    // Outside the copy only the return-address cell is written.
    std::vector<u32> others;
    for (const StoreRecord& s : m.stores())
        if (s.address < kKernelCode || s.address >= kKernelCode + 56)
            others.push_back(s.address);
    EXPECT_EQ(others, (std::vector<u32>{0x801E01B8}));
}

TEST(GteSetupLockstep, EveryRoutineRunsAlikeCompiledAndInterpreted)
{
    const std::vector<std::function<void(GameMachine&)>> scenarios = {
        [](GameMachine& m) { setup_scenario(m); },
        [](GameMachine& m) {
            ASSERT_TRUE(m.call(kOffset, {0x12340, 0xFFFFFFFF}));
        },
        [](GameMachine& m) { patch_scenario(m); },
    };
    for (size_t i = 0; i < scenarios.size(); i++) {
        SCOPED_TRACE(i);
        expect_game_lockstep(scenarios[i]);
    }
}

}  // namespace KV_TEST_FILE
