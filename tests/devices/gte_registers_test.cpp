/*
 * Checks the GTE register file through moves to and from single registers, canonicalisation of a
 * whole file, and the effect of commands on it. One table of write and read steps runs through two
 * adapters, over the CPU context and over the working record, so both must obey the same rules.
 * Several later tests compare whole 64-word files, with data registers first and control registers
 * from word 32. The projection hook and the replay sandbox live outside the machine object, so
 * whatever turns them on here also turns them off again.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu_context.h"
#include "devices/gte.h"
#include "devices/gte_commands.h"
#include "devices/gte_machine.h"
#include "support/machine.h"

using namespace Kivrel::GTE;

namespace KV_TEST_FILE {

// Register k of the table: data registers 0-31, control registers 32-63 (as in the cop2 words).
constexpr u32 C(u8 reg) { return 32u + reg; }

struct Step {
    bool write;
    u32 reg;
    u32 value;  // written, or expected on read
};
Step W(u32 reg, u32 value) { return {true, reg, value}; }
Step R(u32 reg, u32 value) { return {false, reg, value}; }

// The steps share one register file and run in order, so a read sees the writes before it as well
// as the registers they left at zero.
struct MoveCase {
    const char* rule;
    std::vector<Step> steps;
};

const std::vector<MoveCase>& move_cases()
{
    // Worked values: IR1 = 0xF80 gives 0xF80 >> 7 = 31, IR2 = 0x100 gives 2, and IR3 = 0xFFC0 is
    // -64, which gives 0. Writing 0xFFFF8C23 to IRGB keeps 0x0C23, whose fields 3, 1 and 3 become
    // 0x180, 0x80 and 0x180. For FLAG, writing bit 13, 18, 23 or 30 raises bit 31, while bit 12
    // and bits 19 to 22 do not.
    static const std::vector<MoveCase> cases = {
        {"VXY words are stored whole",
         {W(GTE_VXY0, 0x8001FFFF), R(GTE_VXY0, 0x8001FFFF), W(GTE_VXY2, 0x7FFF8000), R(GTE_VXY2, 0x7FFF8000)}},
        {"VZ keeps its low half sign-extended",
         {W(GTE_VZ0, 0x00008000), R(GTE_VZ0, 0xFFFF8000), W(GTE_VZ2, 0xABCD7FFF), R(GTE_VZ2, 0x00007FFF)}},
        {"OTZ keeps its low half zero-extended", {W(GTE_OTZ, 0xFFFF8000), R(GTE_OTZ, 0x00008000)}},
        {"SZ keeps its low half zero-extended",
         {W(GTE_SZ0, 0x1234FFFF), R(GTE_SZ0, 0x0000FFFF), W(GTE_SZ3, 0xFFFF8001), R(GTE_SZ3, 0x00008001)}},
        {"IR0 keeps its low half sign-extended", {W(GTE_IR0, 0x0000F000), R(GTE_IR0, 0xFFFFF000)}},
        {"IR1..IR3 are sign-extended and refresh IRGB and ORGB",
         {W(GTE_IR1, 0x00000F80), W(GTE_IR2, 0x12340100), W(GTE_IR3, 0x0000FFC0), R(GTE_IR2, 0x00000100),
          R(GTE_IR3, 0xFFFFFFC0), R(GTE_IRGB, 31 | 2 << 5 | 0 << 10), R(GTE_ORGB, 31 | 2 << 5)}},
        {"IRGB reads 0 for negative IR and caps at 31",
         {W(GTE_IR1, 0xFFFF), W(GTE_IR2, 0x7F), W(GTE_IR3, 0x1000), R(GTE_IRGB, 31u << 10), R(GTE_ORGB, 31u << 10)}},
        {"an IRGB write expands into IR1..IR3",
         {W(GTE_IRGB, 0x7FFF), R(GTE_IR1, 0xF80), R(GTE_IR2, 0xF80), R(GTE_IR3, 0xF80), R(GTE_IRGB, 0x7FFF),
          R(GTE_ORGB, 0x7FFF)}},
        {"an IRGB write keeps 15 bits",
         {W(GTE_IRGB, 0xFFFF8C23), R(GTE_IR1, 3 * 0x80), R(GTE_IR2, 1 * 0x80), R(GTE_IR3, 3 * 0x80),
          R(GTE_IRGB, 0x0C23), R(GTE_ORGB, 0x0C23)}},
        {"an ORGB write changes nothing",
         {W(GTE_IR1, 0x100), W(GTE_ORGB, 0x7FFF), R(GTE_ORGB, 2), R(GTE_IRGB, 2), R(GTE_IR1, 0x100), R(GTE_IR2, 0),
          R(GTE_IR3, 0)}},
        {"LZCR counts the leading bits equal to the sign",
         {W(GTE_LZCS, 0), R(GTE_LZCR, 32), W(GTE_LZCS, 0xFFFFFFFF), R(GTE_LZCR, 32), W(GTE_LZCS, 1), R(GTE_LZCR, 31),
          W(GTE_LZCS, 0x7FFFFFFF), R(GTE_LZCR, 1), W(GTE_LZCS, 0xFFFFFFFE), R(GTE_LZCR, 31), W(GTE_LZCS, 0x80000000),
          R(GTE_LZCR, 1), W(GTE_LZCS, 0x00010000), R(GTE_LZCR, 15), W(GTE_LZCS, 0xFFF00000), R(GTE_LZCR, 12),
          R(GTE_LZCS, 0xFFF00000)}},
        {"an LZCR write is ignored", {W(GTE_LZCS, 0x00F00000), W(GTE_LZCR, 5), R(GTE_LZCR, 8)}},
        {"an SXY2 write is mirrored by SXYP",
         {W(GTE_SXY2, 0x00640032), R(GTE_SXYP, 0x00640032), R(GTE_SXY2, 0x00640032), R(GTE_SXY1, 0)}},
        {"SXYP writes push the screen FIFO",
         {W(GTE_SXYP, 0x11111111), W(GTE_SXYP, 0x22222222), W(GTE_SXYP, 0x33333333), R(GTE_SXY0, 0x11111111),
          R(GTE_SXY1, 0x22222222), R(GTE_SXY2, 0x33333333), R(GTE_SXYP, 0x33333333)}},
        {"SXY0 and SXY1 writes do not push",
         {W(GTE_SXY2, 7), W(GTE_SXY0, 5), W(GTE_SXY1, 6), R(GTE_SXY0, 5), R(GTE_SXY1, 6), R(GTE_SXY2, 7),
          R(GTE_SXYP, 7)}},
        {"colours, RES1 and MAC words are stored whole",
         {W(GTE_RGBC, 0x12345678), W(GTE_RGB0, 0x89ABCDEF), W(GTE_RGB2, 0xFFFFFFFF), W(GTE_RES1, 0xDEADBEEF),
          W(GTE_MAC0, 0x80000000), W(GTE_MAC3, 0x0001FFFF), R(GTE_RGBC, 0x12345678), R(GTE_RGB0, 0x89ABCDEF),
          R(GTE_RGB2, 0xFFFFFFFF), R(GTE_RES1, 0xDEADBEEF), R(GTE_MAC0, 0x80000000), R(GTE_MAC3, 0x0001FFFF)}},
        {"16-bit control registers are sign-extended",
         {W(C(GTE_RT33), 0x00008000), W(C(GTE_L33), 0x12347FFF), W(C(GTE_LB3), 0xFFFF), W(C(GTE_H), 0x00008000),
          W(C(GTE_DQA), 0x0001FFFF), W(C(GTE_ZSF3), 0x00000155), W(C(GTE_ZSF4), 0xABCD8100), R(C(GTE_RT33), 0xFFFF8000),
          R(C(GTE_L33), 0x7FFF), R(C(GTE_LB3), 0xFFFFFFFF), R(C(GTE_H), 0xFFFF8000), R(C(GTE_DQA), 0xFFFFFFFF),
          R(C(GTE_ZSF3), 0x155), R(C(GTE_ZSF4), 0xFFFF8100)}},
        {"other control registers are stored whole",
         {W(C(GTE_RT11RT12), 0x80007FFF), W(C(GTE_RT22RT23), 0xFFFF0001), W(C(GTE_TRX), 0x80000000),
          W(C(GTE_RBK), 0xFFFFFFFF), W(C(GTE_LR3LG1), 0x12345678), W(C(GTE_BFC), 0x00ABCDEF), W(C(GTE_OFY), 0xFF880000),
          W(C(GTE_DQB), 0x01400000), R(C(GTE_RT11RT12), 0x80007FFF), R(C(GTE_RT22RT23), 0xFFFF0001),
          R(C(GTE_TRX), 0x80000000), R(C(GTE_RBK), 0xFFFFFFFF), R(C(GTE_LR3LG1), 0x12345678), R(C(GTE_BFC), 0x00ABCDEF),
          R(C(GTE_OFY), 0xFF880000), R(C(GTE_DQB), 0x01400000)}},
        {"FLAG keeps bits 12-30 and sums the error bits into bit 31",
         {W(C(GTE_FLAG), 0xFFFFFFFF), R(C(GTE_FLAG), 0xFFFFF000), W(C(GTE_FLAG), 0x00001000),
          R(C(GTE_FLAG), 0x00001000), W(C(GTE_FLAG), 0x00000FFF), R(C(GTE_FLAG), 0), W(C(GTE_FLAG), 0x80000000),
          R(C(GTE_FLAG), 0), W(C(GTE_FLAG), 0x00780000), R(C(GTE_FLAG), 0x00780000), W(C(GTE_FLAG), 0x00002000),
          R(C(GTE_FLAG), 0x80002000), W(C(GTE_FLAG), 0x00040000), R(C(GTE_FLAG), 0x80040000),
          W(C(GTE_FLAG), 0x40000000), R(C(GTE_FLAG), 0xC0000000), W(C(GTE_FLAG), 0x00800000),
          R(C(GTE_FLAG), 0x80800000)}},
    };
    return cases;
}

// The moves of the CPU context (MFC2/MTC2/CFC2/CTC2) and of the working record share these rules.
struct ContextMoves {
    GteMachine m;
    // GteMachine overloads data and ctrl: with a value they write, without one they read. Table
    // numbers from 32 on are brought back to 0..31 for the control side.
    void write(u32 reg, u32 v) { reg < 32 ? m.data(static_cast<u8>(reg), v) : m.ctrl(static_cast<u8>(reg - 32), v); }
    u32 read(u32 reg) { return reg < 32 ? m.data(static_cast<u8>(reg)) : m.ctrl(static_cast<u8>(reg - 32)); }
};

struct RecordMoves {
    GTEState g{};
    void write(u32 reg, u32 v) { reg < 32 ? gte_mtc2(g, reg, v) : gte_ctc2(g, reg - 32, v); }
    u32 read(u32 reg) { return reg < 32 ? gte_mfc2(g, reg) : gte_cfc2(g, reg - 32); }
};

// Runs the whole table through one adapter, which needs a default constructor, write and read. A
// failure names the form, the rule and the step, because a step often depends on earlier ones in
// the same case.
template <class Moves>
void run_move_cases(const char* form)
{
    for (const MoveCase& c : move_cases()) {
        // Each case gets a new register file: some expect registers they never wrote to read 0,
        // such as SXY1 after a lone SXY2 write.
        Moves moves;
        for (size_t k = 0; k < c.steps.size(); ++k) {
            const Step& s = c.steps[k];
            if (s.write)
                moves.write(s.reg, s.value);
            else
                EXPECT_EQ(moves.read(s.reg), s.value)
                    << form << ": " << c.rule << " (step " << k << ", register " << s.reg << ")";
        }
    }
}

TEST(GteRegisters, MovesOfTheCpuContextFollowTheRegisterRules) { run_move_cases<ContextMoves>("context"); }

TEST(GteRegisters, MovesOfTheWorkingRecordFollowTheSameRules) { run_move_cases<RecordMoves>("record"); }

// IRGB and ORGB take each channel from a table by the IR's top nine bits: every IR value, in each of the
// three channels, must read as the value / 0x80 held to 0..31.
TEST(GteRegisters, EveryIrValueGivesItsColourChannel)
{
    GteMachine m;
    for (u8 channel = 0; channel < 3; ++channel)
        for (i32 v = -0x8000; v <= 0x7FFF; ++v) {
            // The cast hands over the full sign-extended word. 0x7F gives 0, 0x80 gives 1, 0xF80
            // gives 31 and larger values stay at 31; a negative value gives 0.
            m.data(GTE_IR1 + channel, static_cast<u32>(v));
            const u32 expected = static_cast<u32>(v <= 0 ? 0 : v >> 7 < 31 ? v >> 7 : 31) << (5 * channel);
            ASSERT_EQ(m.data(GTE_IRGB), expected) << "IR" << channel + 1 << " = " << v;
            ASSERT_EQ(m.data(GTE_ORGB), expected) << "IR" << channel + 1 << " = " << v;
            // The comparison covers the whole colour word, so a channel must be back at 0 before
            // the loop moves on to the next one.
            m.data(GTE_IR1 + channel, 0);
        }
}

TEST(GteRegisters, NumbersAbove31ReadZeroAndWritesAreDropped)
{
    GteMachine m;
    // Each register gets its own value, so a number cut down to five bits would show: 33 would
    // read register 1, which holds 0x1111 as data and 0x2222 as control, instead of 0.
    for (u8 r = 0; r < 32; ++r) {
        m.cpu.cop2[r] = 0x1111u * r;
        m.cpu.cop2[32 + r] = 0x2222u * r;
    }
    gte_canonicalize_cpu_state(&m.cpu);
    u32 before[64];
    std::memcpy(before, m.cpu.cop2, sizeof before);
    for (u32 r : {32u, 33u, 63u, 64u, 200u, 255u}) {
        EXPECT_EQ(gte_read_data(&m.cpu, static_cast<u8>(r)), 0u) << r;
        EXPECT_EQ(gte_read_ctrl(&m.cpu, static_cast<u8>(r)), 0u) << r;
        gte_write_data(&m.cpu, static_cast<u8>(r), 0xFFFFFFFF);
        gte_write_ctrl(&m.cpu, static_cast<u8>(r), 0xFFFFFFFF);
    }
    EXPECT_EQ(std::memcmp(before, m.cpu.cop2, sizeof before), 0);
    GTEState g{};
    g.MAC0 = 5;
    EXPECT_EQ(gte_mfc2(g, 32), 0u);
    EXPECT_EQ(gte_cfc2(g, 40), 0u);
}

// LWC2 loads a word through the bus and writes it; SWC2 reads a register and stores it through the bus.
TEST(GteRegisters, LoadsAndStoresThroughTheBusApplyTheSameRules)
{
    TempDir dir;
    CPUState cpu;
    test_machine_boot(&cpu, dir);
    const u32 in = 0x80020000, out = 0x80020100;
    const u32 words[] = {0xABCD8000, 0x12345678, 0x0000FFFF, 0xFFFF0080, 0xFFF00000};
    for (u32 k = 0; k < 5; ++k)
        cpu.write32(in + 4 * k, words[k]);

    // Each lambda performs the two halves of its instruction, the bus access and the register
    // move, so the register rules apply between memory and the file.
    auto lwc2 = [&](u8 reg, u32 address) { gte_write_data(&cpu, reg, cpu.read32(address)); };
    auto swc2 = [&](u8 reg, u32 address) { cpu.write32(address, gte_read_data(&cpu, reg)); };
    lwc2(GTE_VZ0, in);        // sign-extended low half
    lwc2(GTE_SXYP, in + 4);   // pushed, mirrored by SXY2
    lwc2(GTE_OTZ, in + 8);    // zero-extended
    lwc2(GTE_IR3, in + 12);   // 0x0080: IRGB blue component 1
    lwc2(GTE_LZCS, in + 16);  // twelve leading ones
    swc2(GTE_VZ0, out);
    swc2(GTE_SXY2, out + 4);
    swc2(GTE_SXYP, out + 8);
    swc2(GTE_OTZ, out + 12);
    // IR1 and IR2 are still 0, so the word holds just the blue field: 0x80 >> 7 = 1, placed at bit
    // 10.
    swc2(GTE_IRGB, out + 16);
    swc2(GTE_LZCR, out + 20);
    EXPECT_EQ(cpu.read32(out), 0xFFFF8000u);
    EXPECT_EQ(cpu.read32(out + 4), 0x12345678u);
    EXPECT_EQ(cpu.read32(out + 8), 0x12345678u);
    EXPECT_EQ(cpu.read32(out + 12), 0x0000FFFFu);
    EXPECT_EQ(cpu.read32(out + 16), 1u << 10);
    EXPECT_EQ(cpu.read32(out + 20), 12u);
}

// A restored context may hold any words; afterwards each word holds what its register reads.
TEST(GteRegisters, CanonicalisationAfterALoadRestoresTheReadForm)
{
    GteMachine m;
    u32* d = m.cpu.cop2;
    u32* c = m.cpu.cop2 + 32;
    d[GTE_VZ1] = 0x12348000;
    d[GTE_OTZ] = 0xFFFF0012;
    d[GTE_IR1] = 0x0000FFFF;
    d[GTE_IR2] = 0xABCD0F80;
    d[GTE_IR3] = 0x00000100;
    d[GTE_SXY2] = 0x00050006;
    d[GTE_SXYP] = 0x99999999;
    d[GTE_SZ2] = 0xFFFFFFFF;
    d[GTE_IRGB] = 0x1234;
    d[GTE_ORGB] = 0x4321;
    d[GTE_LZCS] = 0x0000FFFF;
    d[GTE_LZCR] = 3;
    c[GTE_H] = 0x0000FFFF;
    c[GTE_ZSF3] = 0xFFFF0155;
    c[GTE_TRX] = 0x80000001;
    // Derived words are recomputed from their sources, whatever was loaded into them: SXYP is
    // taken from SXY2, LZCR counts the 16 leading zeros of 0x0000FFFF, and IRGB and ORGB follow
    // the IRs, where -1 gives 0, 0xF80 gives 31 and 0x100 gives 2.
    gte_canonicalize_cpu_state(&m.cpu);
    EXPECT_EQ(d[GTE_VZ1], 0xFFFF8000u);
    EXPECT_EQ(d[GTE_OTZ], 0x12u);
    EXPECT_EQ(d[GTE_IR1], 0xFFFFFFFFu);
    EXPECT_EQ(d[GTE_IR2], 0x0F80u);
    EXPECT_EQ(d[GTE_SXYP], 0x00050006u);
    EXPECT_EQ(d[GTE_SZ2], 0xFFFFu);
    EXPECT_EQ(d[GTE_IRGB], 0u | 31u << 5 | 2u << 10);
    EXPECT_EQ(d[GTE_ORGB], d[GTE_IRGB]);
    EXPECT_EQ(d[GTE_LZCR], 16u);
    EXPECT_EQ(c[GTE_H], 0xFFFFFFFFu);
    EXPECT_EQ(c[GTE_ZSF3], 0x155u);
    EXPECT_EQ(c[GTE_TRX], 0x80000001u) << "32-bit registers are left as they are";
}

// Moves and commands write only the words they change, so the file stays in its read form only if each
// of them keeps it so, from power-on on: after every step below, canonicalising a copy changes nothing.
TEST(GteRegisters, TheFileStaysCanonicalFromPowerOnThroughMovesAndCommands)
{
    static GteMachine m;  // power-on leaves the memory map a pointer into the context, which must outlive the test
    psx_cpu_power_on(&m.cpu);
    // Works on a copy, so the check does not repair the live machine and a word left in the wrong
    // form stays visible to later steps too. The lambda needs no capture because m is static.
    auto expect_canonical = [](const std::string& after) {
        CPUState copy = m.cpu;
        gte_canonicalize_cpu_state(&copy);
        for (u32 w = 0; w < 64; ++w)
            EXPECT_EQ(m.cpu.cop2[w], copy.cop2[w]) << "word " << w << " after " << after;
    };
    expect_canonical("power-on");
    const u32 values[] = {0xFFFF8001, 0x00007FFF, 0x80000000, 0x12345678, 0xFFFFFFFF};
    u32 n = 0;
    for (u32 value : values)
        for (u8 r = 0; r < 32; ++r) {
            // n grows with each register and the control write takes the complement, so
            // neighbouring registers get different words. The check after each write covers the
            // whole file, which catches a move that leaves a derived register such as IRGB or LZCR
            // stale.
            m.data(r, value + n);
            expect_canonical("data register " + std::to_string(r));
            m.ctrl(r, ~value - n++);
            expect_canonical("control register " + std::to_string(r));
        }
    // In MVMVA, bits 13-14 select the translation, 15-16 the vector and 17-18 the matrix, so the
    // three forms here take different operands. The list also mixes commands with and without the
    // SF and LM bits.
    for (u32 command : {GTE_MVMVA, GTE_CMD_SF | GTE_MVMVA | 1u << 15 | 3u << 13, GTE_CMD_LM | GTE_MVMVA | 3u << 17,
                        GTE_CMD_SF | GTE_RTPT, GTE_NCLIP, GTE_CMD_SF | GTE_NCDS, GTE_AVSZ4, GTE_CMD_SF | GTE_GPL}) {
        m.run(command);
        expect_canonical("command " + std::to_string(command));
    }
}

// ---- Projection hook ----

u32 s_hook_calls = 0;
// What the hook returns: non-zero makes its register changes last for one command, zero lets them
// stay. SetUp does not reset it, so each test sets it before running a command.
int s_hook_result = 0;

int hook_moves_translation(CPUState* cpu, u32)
{
    ++s_hook_calls;
    // Written straight into the context. TRX is a full 32-bit register, so the raw word is already
    // in its read form.
    cpu->cop2[32 + GTE_TRX] = 100;
    return s_hook_result;
}

class GteProjectionHook : public testing::Test {
protected:
    void SetUp() override
    {
        s_hook_calls = 0;
        // With TRX = 0 vertex 0 would give MAC1 = 5; with the hook's 100 it gives 5 + 100 = 105. H
        // / Z is 0x100 / 0x100 = 1, so screen X equals that value.
        m.matrix(GTE_RT11RT12, {0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000});
        m.triple(GTE_TRX, 0, 0, 0x100);  // depth 0x100
        m.ctrl(GTE_H, 0x100);            // quotient 0x10000: one screen unit per IR unit
        m.vertex(0, 5, 0, 0);
        g_psx_projection_command = hook_moves_translation;
    }
    // The hook is a global pointer; left set, it would also run for the projections of later
    // tests.
    void TearDown() override { g_psx_projection_command = nullptr; }
    GteMachine m;
};

TEST_F(GteProjectionHook, AnActingHookChangesThePoseForOneCommandOnly)
{
    s_hook_result = 1;
    m.run(GTE_CMD_SF | GTE_RTPS);
    EXPECT_EQ(s_hook_calls, 1u);
    EXPECT_EQ(m.sdata(GTE_MAC1), 105) << "the projection used the hook's TRX";
    EXPECT_EQ(m.data(GTE_SXY2) & 0xFFFF, 105u);
    EXPECT_EQ(m.ctrl(GTE_TRX), 0u) << "the game's TRX is back";
}

TEST_F(GteProjectionHook, AHookReturningZeroKeepsItsChanges)
{
    s_hook_result = 0;
    // RTPT projects three vertices but asks the hook once. MAC1 keeps the result of the last one,
    // hence 0 + 100.
    m.run(GTE_CMD_SF | GTE_RTPT);
    EXPECT_EQ(s_hook_calls, 1u);
    EXPECT_EQ(m.sdata(GTE_MAC1), 100) << "V2 is (0, 0, 0): only the hook's TRX";
    EXPECT_EQ(m.ctrl(GTE_TRX), 100u);
}

TEST_F(GteProjectionHook, OnlyProjectionsConsultTheHook)
{
    s_hook_result = 1;
    for (u32 cmd : {GTE_NCLIP, GTE_MVMVA, GTE_SQR, GTE_AVSZ3, GTE_NCDS})
        m.run(cmd);
    EXPECT_EQ(s_hook_calls, 0u);
    EXPECT_EQ(m.ctrl(GTE_TRX), 0u);
}

// ---- Sandbox, counters, undefined commands ----

TEST(GteSandbox, BeginTurnsItOnOnceAndEndTurnsItOff)
{
    ASSERT_FALSE(gte_replay_sandbox_active());
    EXPECT_EQ(gte_replay_side_effects_begin(), 1);
    EXPECT_TRUE(gte_replay_sandbox_active());
    // The scope is a flag and not a depth count: a second begin returns 0, and a single end then
    // turns the sandbox off. Code that got 0 must therefore leave the end to whoever got 1, or it
    // closes the scope too early.
    EXPECT_EQ(gte_replay_side_effects_begin(), 0) << "already on";
    gte_replay_side_effects_end();
    EXPECT_FALSE(gte_replay_sandbox_active());
    gte_replay_side_effects_end();
    EXPECT_FALSE(gte_replay_sandbox_active());
    EXPECT_EQ(gte_replay_side_effects_begin(), 1) << "a new scope after the end";
    gte_replay_side_effects_end();
}

// Register results do not depend on the sandbox: it only holds back effects outside the registers.
TEST(GteSandbox, CommandsComputeTheSameRegistersInside)
{
    GteMachine outside, inside;
    for (GteMachine* m : {&outside, &inside}) {
        m->matrix(GTE_RT11RT12, {0x0800, 0x0100, 0, -0x0200, 0x1000, 0x0080, 0x0010, 0, 0x1000});
        m->triple(GTE_TRX, 10, -20, 300);
        m->ctrl(GTE_H, 0x200);
        m->vertex(0, 1000, -500, 2000);
        m->vertex(1, 10, 20, 30);
    }
    for (u32 cmd : {GTE_CMD_SF | GTE_RTPT, GTE_CMD_SF | GTE_MVMVA | (1u << 15), GTE_NCLIP})
        outside.run(cmd);
    ASSERT_EQ(gte_replay_side_effects_begin(), 1);
    // Both machines have the same inputs and run the same commands; 1u << 15 makes MVMVA take
    // vertex 1. The comparison below spans all 64 words, FLAG included.
    for (u32 cmd : {GTE_CMD_SF | GTE_RTPT, GTE_CMD_SF | GTE_MVMVA | (1u << 15), GTE_NCLIP})
        inside.run(cmd);
    gte_replay_side_effects_end();
    EXPECT_EQ(std::memcmp(outside.cpu.cop2, inside.cpu.cop2, sizeof outside.cpu.cop2), 0);
}

TEST(GteCounters, CommandsAreNotCounted)
{
    GteMachine m;
    m.run(GTE_SQR);
    EXPECT_EQ(gte_get_exec_count(), 0u);
}

// An undefined command number is not emulated further: the run ends through the fatal halt, which
// names the command.
TEST(GteUndefinedCommandDeathTest, EndsTheRunNamingTheCommand)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (u32 word : {0x00000000u, 0x4A000002u, 0x0008001Au, 0x0000003Cu}) {
        GteMachine m;
        char pattern[64];
        // The message carries the low six bits of the word: 0x4A000002 is reported as 0x02 and
        // 0x0008001A as 0x1A. The pattern is matched against what the child process writes to
        // stderr.
        std::snprintf(pattern, sizeof pattern, "GTE command 0x%02X is undefined", word & 0x3F);
        EXPECT_EXIT(gte_execute(&m.cpu, word), testing::ExitedWithCode(1), pattern) << std::hex << word;
    }
}

}  // namespace KV_TEST_FILE
