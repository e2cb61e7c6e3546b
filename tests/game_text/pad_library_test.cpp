// The pad library and its kernel-call stubs on the compiled text, every scenario in lockstep with the
// interpreter too: the stubs and the entries that run on past their jumps, the hook jumps, the start-up's
// front end and the completion-routine setter; the kernel patch on a test kernel layout, the handler
// record's install, test, handler and removal, the start-up, start and stop sequences, the older-style
// initialisation and read, and the pad flag. The critical-section calls, the cache flush and the B0 0x5B
// stub are not written yet and are rows; the kernel's vectors are rows where a test shows the calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/bus.h"
#include "devices/interrupts.h"
#include "psx_memory_map.h"
#include "register_writes.h"
#include "support/bios_lockstep.h"
#include "support/check_recorder.h"
#include "support/game_machine.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"
#include "support/io_read_recorder.h"

namespace KV_TEST_FILE {

// The library's routines.
constexpr u32 kCallbackSet = 0x801DBF0C, kInitOld = 0x801DBF24, kRead = 0x801DBF74, kClose = 0x801DBF9C;
constexpr u32 kReadOld = 0x801DBFBC, kFlagSet = 0x801DBFCC, kFlagGet = 0x801DBFDC, kStartUpOld = 0x801DBFEC;
constexpr u32 kStartUpBuffers = 0x801DC078, kStart = 0x801DC104, kStop = 0x801DC134, kInstall = 0x801DC164;
constexpr u32 kRemove = 0x801DC1E4, kHandler = 0x801DC21C, kTest = 0x801DC284, kHookStart = 0x801DC324;
// The hook jumps and the patch lie directly after one another, as do the last kernel stub and the
// start-up's front end: 0x801DC598 plus a stub's 16 bytes is 0x801DC5A8. The run-on tests below
// depend on this adjacency.
constexpr u32 kHookStop = 0x801DC338, kPatch = 0x801DC34C, kCounterAck = 0x801DC598, kStartFront = 0x801DC5A8;
// Routines of other groups, not written yet: rows.
constexpr u32 kCriticalEnter = 0x801D23E4, kCriticalLeave = 0x801D23F4, kFlush = 0x801D2364;
constexpr u32 kVblankAck = 0x801D2454;

// Cells.
constexpr u32 kReadDone = 0x801DE7E8, kFlag = 0x801DE818, kPatchRa = 0x801E01C8, kHookCellStart = 0x801E01D0;
// The handler record takes the four words from 0x801E4E50, and the button word sits just below it,
// two words away.
constexpr u32 kHookCellStop = 0x801E01D4, kButtons = 0x801E4E48, kRecord = 0x801E4E50, kMode = 0x801F9210;
constexpr u32 kOpsCell = 0x801DF8C4, kIStatCell = 0x801DE820;

// The test's kernel layout: B0 0x57's table, whose slot 0x5B names a scratch block with routines that
// return at +0x884 and +0x894; the operation table's start-up and the test's own targets are rows in
// data words that are never code.
constexpr u32 kTable = 0x80100000, kFunction5B = 0x80110000, kOps = 0x80120000;
// These are neighbouring data words used as jump targets and return addresses, so reaching one
// shows up as a recorded row and runs no game code.
constexpr u32 kTarget = 0x801DE100, kEnvStartUp = 0x801DE104;
constexpr u32 kCallerRa = 0x801DE108;

// Builds the fake kernel that the patch, record and sequence scenarios share. It must run before
// the routine under test, because the patch finds its target by asking B0 0x57 for the table and
// reading slot 0x5B from it.
void kernel_layout(GameMachine& m)
{
    // Slots are four bytes wide, so number 0x5B lies at 0x5B * 4 = 0x16C.
    psx_write_word(kTable + 0x16C, kFunction5B);
    // Twenty non-zero words, each carrying the low half of its own address, cover the patched
    // range and a margin on both sides: five words before +0x594 and four after +0x5BC. A clear
    // that starts early or runs long therefore shows in the margin.
    for (u32 a = kFunction5B + 0x580; a < kFunction5B + 0x5D0; a += 4)
        psx_write_word(a, 0xC0DE0000 | (a & 0xFFFF));
    // Any number other than 0x57 gets an answer that names it, for instance 0x15150012 for B0
    // 0x12, so a routine that passes on the kernel's answer by mistake can be told apart.
    m.serve(0xB0, [](CPUState& cpu) { return cpu.gpr[kT1] == 0x57 ? kTable : 0x15150000 | cpu.gpr[kT1]; });
    m.serve(0xC0, [](CPUState& cpu) { return 0xC0C00000 | cpu.gpr[kT1]; });
    // The hook targets return their offsets: code of the kernel's, run by the interpreter.
    guest_words_place_as_code(kFunction5B + 0x884, {0x03E00008, 0x24020884});  // jr ra; addiu v0, zero, 0x884
    // The load of v0 sits in the delay slot of the return, so it still takes effect and the caller
    // sees 0x894.
    guest_words_place_as_code(kFunction5B + 0x894, {0x03E00008, 0x24020894});
    m.replace(kCriticalEnter);
    m.replace(kCriticalLeave);
    m.replace(kFlush);
    // The value 0x5B5B marks this stub's answer; the older initialisation has to hand it back to
    // its caller.
    m.replace(kVblankAck, 0x5B5B);
}

// The kernel calls of a run, as vector and number, in the order they were made.
struct KernelCall {
    u32 vector, number, a0, a1;
    u64 cycle;
    // The cycle is left out of the comparison, so expected lists can write 0 there. Equality then
    // covers what was called and with which first two arguments, and the order comes from the
    // position in the list.
    bool operator==(const KernelCall& o) const
    {
        return vector == o.vector && number == o.number && a0 == o.a0 && a1 == o.a1;
    }
};
// Lets a failed comparison print the calls in readable form.
std::ostream& operator<<(std::ostream& os, const KernelCall& k)
{
    return os << std::hex << "0x" << k.vector << " 0x" << k.number << " (0x" << k.a0 << ", 0x" << k.a1 << ")";
}
// The machine records calls per vector, so B0 and C0 calls come out as two separate lists. Sorting
// the joined list by cycle restores the order in which the run made them.
std::vector<KernelCall> kernel_calls(const GameMachine& m)
{
    std::vector<KernelCall> out;
    for (u32 vector : {0xB0u, 0xC0u})
        for (const RowCall& c : m.calls(vector))
            out.push_back({vector, c.gpr[kT1], c.gpr[kA0], c.gpr[kA1], c.cycle});
    std::sort(out.begin(), out.end(), [](const KernelCall& a, const KernelCall& b) { return a.cycle < b.cycle; });
    return out;
}

// The interrupt checks a run made at one address.
size_t checks_at(const std::vector<CheckRecord>& checks, u32 pc)
{
    // Both addresses are masked to their physical part first, so a check recorded through another
    // segment of the same memory still counts.
    size_t n = 0;
    for (const CheckRecord& c : checks)
        n += (c.pc & PSX_PHYS_MASK) == (pc & PSX_PHYS_MASK);
    return n;
}

// ---- the stubs, the hook jumps, the front end and the setter ---------------------------------------------

// Each stub enters its vector with the number, ra and a0-a3 the caller's; an entry past a stub's jump
// runs on into the next routine (the last stub's into the hook jump, B0 0x16's into the flag's set).
struct StubCase {
    u32 entry, vector, number;
};
// The first eight entries are the starts of stubs. The last five are the fourth word of a stub,
// past its jump: 0x801DC2D0 is 0x801DC2C4 + 12, so the run falls into the stub at 0x801DC2D4 and
// the number expected is that one's 0x13, not 0x12.
const StubCase kStubs[] = {
    {kReadOld, 0xB0, 0x16},   {0x801DC2C4, 0xB0, 0x12}, {0x801DC2D4, 0xB0, 0x13}, {0x801DC2E4, 0xB0, 0x14},
    {0x801DC2F4, 0xB0, 0x15}, {0x801DC304, 0xC0, 0x02}, {0x801DC314, 0xC0, 0x03}, {kCounterAck, 0xC0, 0x0A},
    {0x801DC2D0, 0xB0, 0x13}, {0x801DC2E0, 0xB0, 0x14}, {0x801DC2F0, 0xB0, 0x15}, {0x801DC300, 0xC0, 0x02},
    {0x801DC310, 0xC0, 0x03},
};

// Stops at both vectors, so the run ends at the jump and the registers recorded there are what the
// kernel would receive. The arguments are 0x1110, 0x2220, 0x3330 and 0x4440, all different so that
// a swap would show.
void stub_scenario(GameMachine& m, u32 entry)
{
    m.stop_at(0xB0);
    m.stop_at(0xC0);
    for (u32 r = kA0; r <= kA3; r++)
        m.cpu.gpr[r] = 0x1110 * (r - kA0 + 1);
    m.cpu.gpr[kRa] = kCallerRa;
    m.run_from(entry);
}

TEST(KernelStubs, JumpToTheVectorWithTheNumberAndRunOnPastTheJump)
{
    for (const StubCase& c : kStubs) {
        SCOPED_TRACE(c.entry);
        GameMachine m;
        stub_scenario(m, c.entry);
        // The whole row order is compared, so a stub that reached the other vector first would
        // fail here as well.
        ASSERT_EQ(m.row_order(), std::vector<u32>{c.vector}) << "that call alone";
        const RowCall& k = m.calls(c.vector)[0];
        EXPECT_EQ(k.gpr[kT2], c.vector);
        EXPECT_EQ(k.gpr[kT1], c.number);
        EXPECT_EQ(k.gpr[kRa], kCallerRa);
        for (u32 r = kA0; r <= kA3; r++)
            EXPECT_EQ(k.gpr[r], 0x1110 * (r - kA0 + 1)) << "a" << r - kA0;
        // A stub works in registers alone; a store would mean that it built a stack frame or that
        // the run went on into some other routine.
        EXPECT_TRUE(m.stores().empty());
    }
}

// Each part enters at the last word of a stub, four bytes before the routine that follows it, and
// proves the fall-through by that routine's effect: 0x801DBFC8 is the flag's set less 4,
// 0x801DC320 the first hook jump less 4, and 0x801DC5A4 the front end less 4.
TEST(KernelStubs, ThePastTheLastJumpsRunOnIntoTheFlagSetTheHookJumpAndTheFrontEnd)
{
    {
        GameMachine m;
        m.cpu.gpr[kA0] = 5;
        m.stop_at(kCallerRa);
        m.cpu.gpr[kRa] = kCallerRa;
        m.run_from(0x801DBFC8);
        EXPECT_EQ(m.read32(kFlag), 5u) << "B0 0x16's runs on into the flag's set";
    }
    {
        GameMachine m;
        // The cell is 0 at load, so it needs a target before the run falls into the hook jump.
        psx_write_word(kHookCellStart, kTarget);
        m.stop_at(kTarget);
        m.run_from(0x801DC320);
        EXPECT_EQ(m.calls(kTarget).size(), 1u) << "C0 0x03's runs on into the first hook jump";
    }
    {
        GameMachine m;
        psx_write_word(kOpsCell, kOps);
        // The front end finds the environment's start-up through two loads: the cell gives the
        // operation table, and the table's fourth word, at +12, gives the routine.
        psx_write_word(kOps + 12, kEnvStartUp);
        m.stop_at(kEnvStartUp);
        m.run_from(0x801DC5A4);
        EXPECT_EQ(m.calls(kEnvStartUp).size(), 1u) << "C0 0x0A's runs on into the start-up's front end";
    }
}

// The hook jumps go to what their cell holds, with t1 the target and the caller's ra and arguments; before
// any patch the cells hold 0 and the jump goes to guest 0.
TEST(KernelStubs, TheHookJumpsGoToTheirCellsTarget)
{
    struct Case {
        u32 entry, cell, target;
    };
    const Case cases[] = {{kHookStart, kHookCellStart, kTarget}, {kHookStop, kHookCellStop, kTarget}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        GameMachine m;
        // Read before the cell is written, on a fresh machine, so this checks the game's image
        // itself.
        EXPECT_EQ(m.read32(c.cell), 0u) << "0 at load";
        psx_write_word(c.cell, c.target);
        m.stop_at(c.target);
        m.cpu.gpr[kA0] = 0xA0A0;
        m.cpu.gpr[kA3] = 0xA3A3;
        m.cpu.gpr[kRa] = kCallerRa;
        m.run_from(c.entry);
        ASSERT_EQ(m.calls(c.target).size(), 1u);
        const RowCall& t = m.calls(c.target)[0];
        EXPECT_EQ(t.gpr[kT1], c.target);
        EXPECT_EQ(t.gpr[kRa], kCallerRa);
        EXPECT_EQ(t.gpr[kA0], 0xA0A0u);
        EXPECT_EQ(t.gpr[kA3], 0xA3A3u);
    }
    // Before any patch the cells hold 0 and the jump goes to guest 0; the run goes on there, no host fault.
    for (u32 entry : {kHookStart, kHookStop}) {
        SCOPED_TRACE(entry);
        GameMachine m;
        // Nothing is set to stop at guest 0, so the run is given a limit instead of a stop
        // address.
        m.run_bounded(entry, 200);
        EXPECT_EQ(m.cpu.gpr[kT1], 0u) << "the target, guest 0";
        EXPECT_FALSE(m.abandoned());
    }
}

// Serves the environment's start-up with a recognisable answer, and sets a stack pointer of its
// own so that the test can check both the returned v0 and the restored sp.
void front_end_scenario(GameMachine& m)
{
    psx_write_word(kOpsCell, kOps);
    psx_write_word(kOps + 12, kEnvStartUp);
    m.serve(kEnvStartUp, [](CPUState&) { return 0x801DE83Cu; });
    m.cpu.gpr[kSp] = 0x801FC000;
    m.call(kStartFront, {0x11, 0x22, 0x33, 0x44});
}

TEST(KernelStubs, TheFrontEndCallsTheStartUpWithTheCallersArguments)
{
    GameMachine m;
    front_end_scenario(m);
    ASSERT_EQ(m.calls(kEnvStartUp).size(), 1u);
    const RowCall& s = m.calls(kEnvStartUp)[0];
    EXPECT_EQ(s.gpr[kA0], 0x11u);
    EXPECT_EQ(s.gpr[kA1], 0x22u);
    EXPECT_EQ(s.gpr[kA2], 0x33u);
    EXPECT_EQ(s.gpr[kA3], 0x44u);
    // The return address lies 0x20 bytes into the front end itself, which shows that it calls the
    // start-up and comes back, unlike the hook jumps, which leave the caller's ra in place.
    EXPECT_EQ(s.gpr[kRa], 0x801DC5C8u);
    EXPECT_EQ(m.cpu.gpr[kV0], 0x801DE83Cu);
    EXPECT_EQ(m.cpu.gpr[kSp], 0x801FC000u);
}

// Swaps twice from a known old value. The first answer has to be saved in memory because the
// second call overwrites v0.
void callback_scenario(GameMachine& m)
{
    psx_write_word(kReadDone, 0x801D9000);
    m.call(kCallbackSet, {0xAAAA0000});
    psx_write_word(0x801DE000, m.cpu.gpr[kV0]);  // kept below the data area for the check
    m.call(kCallbackSet, {0xBBBB0000});
}

TEST(KernelStubs, TheSetterSwapsTheCompletionRoutine)
{
    GameMachine m;
    callback_scenario(m);
    EXPECT_EQ(m.read32(0x801DE000), 0x801D9000u) << "first: the old routine";
    EXPECT_EQ(m.cpu.gpr[kV0], 0xAAAA0000u) << "then A";
    EXPECT_EQ(m.read32(kReadDone), 0xBBBB0000u);
}

// ---- the kernel patch -----------------------------------------------------------------------------------

void patch_scenario(GameMachine& m, int runs)
{
    // The layout is written once, before the loop, so a second run meets words already cleared and
    // must leave the same result.
    kernel_layout(m);
    for (int i = 0; i < runs; i++)
        m.call(kPatch);
}

// Running the patch twice shows that it can be repeated: the second pass repeats its stores and
// ends with the same words and hooks. The counts below scale with the number of runs.
TEST(PadKernelPatch, ClearsElevenWordsAfterFunction5BAndSetsTheHooks)
{
    for (int runs : {1, 2}) {
        SCOPED_TRACE(runs);
        GameMachine m;
        check_recorder_start();
        patch_scenario(m, runs);
        // Eleven words mean eleven passes through the loop but ten jumps back to its head, hence
        // 10 checks for one run and 20 for two.
        EXPECT_EQ(checks_at(check_recorder_stop(), 0x801DC388), 10u * runs) << "each return to the loop head checks";
        for (u32 a = kFunction5B + 0x580; a < kFunction5B + 0x5D0; a += 4) {
            const bool cleared = a >= kFunction5B + 0x594 && a <= kFunction5B + 0x5BC;
            EXPECT_EQ(m.read32(a), cleared ? 0u : 0xC0DE0000 | (a & 0xFFFF)) << std::hex << a;
        }
        EXPECT_EQ(m.read32(kHookCellStart), kFunction5B + 0x884);
        EXPECT_EQ(m.read32(kHookCellStop), kFunction5B + 0x894);
        EXPECT_EQ(m.read32(kPatchRa), BiosMachine::kReturn) << "ra kept in its cell";
        // Per run: the kept ra, the two hooks and the eleven words; nothing else.
        EXPECT_EQ(m.stores().size(), 14u * runs);
        // The one kernel call per run is B0 0x57, which fetches the table.
        EXPECT_EQ(kernel_calls(m).size(), size_t(runs));
        EXPECT_EQ(m.calls(kCriticalEnter).size(), size_t(runs));
        EXPECT_TRUE(m.calls(kCriticalLeave).empty()) << "the critical section left to the caller";
        EXPECT_EQ(m.calls(kFlush).size(), size_t(runs));
        EXPECT_EQ(m.row_order().back(), BiosMachine::kReturn & PSX_PHYS_MASK);
    }
}

// ---- the handler record ---------------------------------------------------------------------------------

void install_scenario(GameMachine& m)
{
    kernel_layout(m);
    // Fills the record with non-zero words first, so the zeros expected in words 0 and 3 must have
    // been stored by the install.
    for (u32 i = 0; i < 4; i++)
        psx_write_word(kRecord + 4 * i, 0xEEEE0000 + i);
    // A marker in a callee-saved register: the install may use s0 but has to give it back.
    m.cpu.gpr[kS0] = 0x5A5A0000;
    m.call(kInstall);
}

TEST(PadRecord, TheInstallFillsTheRecordUnchainsItAndChainsItAtPriorityOne)
{
    GameMachine m;
    install_scenario(m);
    EXPECT_EQ(m.row_order().back(), BiosMachine::kReturn & PSX_PHYS_MASK);
    const u32 record[4] = {0, kHandler, kTest, 0};
    for (u32 i = 0; i < 4; i++)
        EXPECT_EQ(m.read32(kRecord + 4 * i), record[i]) << "word " << i;
    // Both calls take priority 1 in a0 and the record in a1. Removing the record before adding it
    // keeps a repeated install from chaining the same record twice.
    const std::vector<KernelCall> want = {{0xC0, 0x03, 1, kRecord, 0}, {0xC0, 0x02, 1, kRecord, 0}};
    EXPECT_EQ(kernel_calls(m), want);
    EXPECT_LT(m.calls(0xC0)[0].cycle, m.calls(0xC0)[1].cycle) << "removed first";
    ASSERT_EQ(m.calls(kCriticalEnter).size(), 1u);
    ASSERT_EQ(m.calls(kCriticalLeave).size(), 1u);
    EXPECT_LT(m.calls(kCriticalEnter)[0].cycle, m.calls(0xC0)[0].cycle);
    // With the check before it, this places both chain changes inside the critical section, so no
    // interrupt can walk the chain halfway through.
    EXPECT_GT(m.calls(kCriticalLeave)[0].cycle, m.calls(0xC0)[1].cycle);
    EXPECT_EQ(m.cpu.gpr[kV0], 1u);
    EXPECT_EQ(m.cpu.gpr[kS0], 0x5A5A0000u) << "s0 restored";
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
}

void remove_scenario(GameMachine& m, u32 entry)
{
    kernel_layout(m);
    // No patch runs in this scenario, so the second hook's cell is filled by hand with the address
    // the patch would have stored.
    psx_write_word(kHookCellStop, kFunction5B + 0x894);
    m.call(entry);
}

// The bare removal makes one kernel call and leaves the hook alone, while the stop and the close
// first stop the driver with B0 0x14 and also go through the second hook. All three end with 1 in
// v0.
TEST(PadRecord, TheRemovalAndTheStopSequencesUnchainItAndReturnOne)
{
    struct Case {
        u32 entry;
        std::vector<KernelCall> calls;
        size_t hooks;
    };
    const Case cases[] = {
        {kRemove, {{0xC0, 0x03, 1, kRecord, 0}}, 0},
        {kStop, {{0xB0, 0x14, 0, 0, 0}, {0xC0, 0x03, 1, kRecord, 0}}, 1},
        {kClose, {{0xB0, 0x14, 0, 0, 0}, {0xC0, 0x03, 1, kRecord, 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        GameMachine m;
        m.cpu.gpr[kA0] = 0;
        m.cpu.gpr[kA1] = 0;
        remove_scenario(m, c.entry);
        std::vector<KernelCall> calls = kernel_calls(m);
        for (KernelCall& k : calls)
            if (k.vector == 0xB0)
                k.a0 = k.a1 = 0;  // what the caller left there
        EXPECT_EQ(calls, c.calls);
        // The hook's two words are kernel code placed in RAM, so whether they were interpreted
        // tells whether the hook was reached. For the bare removal they must not have been.
        EXPECT_EQ(words_interpreted(kFunction5B + 0x894, kFunction5B + 0x89C), c.hooks != 0) << "the second hook";
        EXPECT_EQ(m.calls(kCriticalEnter).size(), 1u);
        EXPECT_EQ(m.calls(kCriticalLeave).size(), 1u);
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    }
}

// The test answers 1 only with VBlank both enabled and pending; the registers are reached through the
// cell, here pointed at two RAM words so that any value can be shown.
constexpr u32 kFakeStat = 0x801DE110;

// Lays out two RAM words like the real pair, status first and mask four bytes on, and points the
// cell at them before the call.
void test_scenario(GameMachine& m, u32 stat, u32 mask)
{
    psx_write_word(kIStatCell, kFakeStat);
    psx_write_word(kFakeStat, stat);
    psx_write_word(kFakeStat + 4, mask);
    m.call(kTest);
}

struct TestCase {
    u32 stat, mask, answer;
};
// Bit 0 is VBlank. The pairs with 0xFFFE show that the other fifteen bits do not count, even when
// set on both sides; 0x0401 with 0x0009 shares just bit 0 and so answers 1.
const TestCase kTestCases[] = {
    {0x0001, 0x0001, 1}, {0x0000, 0x0001, 0}, {0x0001, 0x0000, 0},
    {0xFFFE, 0xFFFF, 0}, {0xFFFF, 0xFFFE, 0}, {0x0401, 0x0009, 1},
};

TEST(PadRecord, TheTestAnswersOneOnlyWithVblankEnabledAndPending)
{
    for (const TestCase& c : kTestCases) {
        // Packs both values into one trace number: status 0x0401 with mask 0x0009 shows as
        // 0x04010009.
        SCOPED_TRACE(c.stat * 0x10000 + c.mask);
        GameMachine m;
        test_scenario(m, c.stat, c.mask);
        EXPECT_EQ(m.cpu.gpr[kV0], c.answer);
    }
    // A new machine is needed here, because the scenario overwrote the cell whose loaded value is
    // checked.
    GameMachine m;
    EXPECT_EQ(m.read32(kIStatCell), 0x1F801070u) << "I_STAT's address in the image";
    EXPECT_EQ(m.read32(0x801DE81C), 0x1F801040u) << "the pad port's";
}

// On the registers themselves: I_MASK is read first, and I_STAT only when it lets VBlank through.
TEST(PadRecord, TheTestReadsIMaskFirstAndIStatOnlyWhenVblankIsEnabled)
{
    constexpr u32 kIStat = 0x1F801070, kIMask = 0x1F801074;
    struct Case {
        u32 mask;
        bool pending;
        std::vector<u32> reads;
        u32 answer;
    };
    // In the first case VBlank is pending but masked, so the answer must be 0 without I_STAT being
    // read at all.
    const Case cases[] = {
        {0x0000, true, {kIMask}, 0},
        {0x0001, false, {kIMask, kIStat}, 0},
        {0x0001, true, {kIMask, kIStat}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask * 2 + c.pending);
        GameMachine m;
        m.cpu.cop0[PSX_COP0_SR] &= ~1u;  // the request is only looked at, never taken
        psx_write_word(kIMask, c.mask);
        if (c.pending)
            psx_irq_raise(PSX_IRQ_VBLANK, 0);
        // Recording starts after the mask is written and the request raised, so the list holds
        // just the accesses made during the call.
        io_read_recorder_start();
        const bool returned = m.call(kTest);
        // The recorder is stopped before the assertion, which leaves the test at once on failure
        // and would otherwise leave it running for the next test.
        const std::vector<IoRead> reads = io_read_recorder_stop();
        ASSERT_TRUE(returned);
        EXPECT_EQ(io_read_addresses(reads), c.reads);
        EXPECT_EQ(m.cpu.gpr[kV0], c.answer);
    }
}

void handler_scenario(GameMachine& m) { m.call(kHandler, {1}); }

TEST(PadRecord, TheHandlerClearsThePortControlAndDelaysThroughMemory)
{
    GameMachine m;
    check_recorder_start();
    handler_scenario(m);
    // The loop makes eleven passes and so goes back to its head ten times.
    EXPECT_EQ(checks_at(check_recorder_stop(), 0x801DC258), 10u) << "each return to the loop head checks";
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    const std::vector<StoreRecord>& s = m.stores();
    ASSERT_EQ(s.size(), 13u) << "the control register, the count's 10, then eleven decrements";
    EXPECT_EQ(s[0].address, 0x1F80104Au);
    EXPECT_EQ(s[0].value, 0u);
    EXPECT_EQ(s[0].size, 2u);
    EXPECT_EQ(s[1].value, 10u);
    // The count lives in a stack word and is stored on each pass: store 2 holds 11 - 2 = 9, store
    // 11 holds 0 and store 12 holds -1, that is 0xFFFFFFFF, which ends the loop. Keeping it in
    // memory makes every pass cost a load and a store.
    for (size_t i = 2; i < 13; i++) {
        EXPECT_EQ(s[i].address, BiosMachine::kStack - 16);
        EXPECT_EQ(s[i].value, u32(11 - i)) << "pass " << i - 1;
    }
}

// ---- the sequences ---------------------------------------------------------------------------------------

void start_up_scenario(GameMachine& m, u32 entry)
{
    // Four distinct arguments and a marked s0 go in, so the test can see whether they survive the
    // patch and the install, which run before the driver's own call.
    kernel_layout(m);
    m.cpu.gpr[kS0] = 0x5A5A0000;
    m.call(entry, {0xA0A0A0A0, 0xA1A1A1A1, 0xA2A2A2A2, 0xA3A3A3A3});
}

// The two start-ups differ here just in the driver call they end with: B0 0x15 for the older one
// and B0 0x12 for the one with buffers. The order is patch, record, driver.
TEST(PadSequences, BothStartUpsPatchChainAndSetTheDriverUpWithTheCallersArguments)
{
    for (u32 entry : {kStartUpOld, kStartUpBuffers}) {
        SCOPED_TRACE(entry);
        GameMachine m;
        start_up_scenario(m, entry);
        const u32 driver = entry == kStartUpOld ? 0x15 : 0x12;
        const std::vector<KernelCall> calls = kernel_calls(m);
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[0].number, 0x57u);
        EXPECT_EQ(calls[1], (KernelCall{0xC0, 0x03, 1, kRecord, 0}));
        EXPECT_EQ(calls[2], (KernelCall{0xC0, 0x02, 1, kRecord, 0}));
        EXPECT_EQ(calls[3], (KernelCall{0xB0, driver, 0xA0A0A0A0, 0xA1A1A1A1, 0})) << "the arguments unchanged";
        // Entry 0 of the B0 calls is the patch's 0x57, so the driver's call is entry 1. The raw
        // row is used because the short call record keeps no a2 or a3.
        const RowCall& d = m.calls(0xB0)[1];
        EXPECT_EQ(d.gpr[kA2], 0xA2A2A2A2u);
        EXPECT_EQ(d.gpr[kA3], 0xA3A3A3A3u);
        ASSERT_EQ(m.calls(kVblankAck).size(), 1u);
        EXPECT_EQ(m.calls(kVblankAck)[0].gpr[kA0], 0u);
        EXPECT_LT(m.calls(kVblankAck)[0].cycle, m.calls(0xC0)[0].cycle) << "before the record's install";
        // Three enters stand against two leaves because the patch enters and does not leave; the
        // install's leave and the start-up's own make the two.
        EXPECT_EQ(m.calls(kCriticalEnter).size(), 3u) << "the start-up's, the patch's and the install's";
        EXPECT_EQ(m.calls(kCriticalLeave).size(), 2u);
        EXPECT_EQ(m.read32(kHookCellStart), kFunction5B + 0x884);
        EXPECT_EQ(m.read32(kFlag), 1u);
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        EXPECT_EQ(m.cpu.gpr[kS0], 0x5A5A0000u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    }
}

void start_scenario(GameMachine& m)
{
    kernel_layout(m);
    // Stands in for the patch, which this scenario does not run; without it the first hook jump
    // would go to guest 0.
    psx_write_word(kHookCellStart, kFunction5B + 0x884);
    m.call(kStart);
}

TEST(PadSequences, TheStartStartsTheDriverAndReturnsTheFirstHooksAnswer)
{
    GameMachine m;
    start_scenario(m);
    ASSERT_EQ(kernel_calls(m).size(), 1u);
    EXPECT_EQ(kernel_calls(m)[0].number, 0x13u);
    ASSERT_EQ(m.calls(kVblankAck).size(), 1u);
    EXPECT_EQ(m.calls(kVblankAck)[0].gpr[kA0], 0u);
    EXPECT_EQ(m.cpu.gpr[kV0], 0x884u) << "the first hook's answer";
}

// Needs both the kernel layout and the operation table, since the older initialisation starts the
// environment as well as the pads. Its answer is saved before the read replaces v0.
void init_old_scenario(GameMachine& m)
{
    kernel_layout(m);
    psx_write_word(kOpsCell, kOps);
    psx_write_word(kOps + 12, kEnvStartUp);
    m.serve(kEnvStartUp, [](CPUState&) { return 0x801DE83Cu; });
    m.call(kInitOld, {0});
    psx_write_word(0x801DE000, m.cpu.gpr[kV0]);
    m.call(kRead);
}

TEST(PadSequences, TheOlderInitialisationStartsTheEnvironmentAndThePadsOnTheButtonWord)
{
    GameMachine m;
    // A non-zero mode beforehand, so the 0 found afterwards must come from the argument.
    psx_write_word(kMode, 0x77);
    init_old_scenario(m);
    EXPECT_EQ(m.read32(kMode), 0u) << "the argument kept";
    EXPECT_EQ(m.read32(kButtons), 0xFFFFFFFFu) << "all released";
    ASSERT_EQ(m.calls(kEnvStartUp).size(), 1u);
    EXPECT_EQ(m.calls(kEnvStartUp)[0].gpr[kA0], 0u) << "the environment gets the caller's a0";
    const std::vector<KernelCall> calls = kernel_calls(m);
    ASSERT_EQ(calls.size(), 5u) << "0x57, 0x15, 0x16 and the record's two";
    // The driver is given the address of the button word, the same word the read complements
    // afterwards.
    EXPECT_EQ(calls[3], (KernelCall{0xB0, 0x15, 0x20000001, kButtons, 0}));
    EXPECT_EQ(calls[4].number, 0x16u) << "the read asks B0 0x16";
    ASSERT_EQ(m.calls(kVblankAck).size(), 2u) << "the start-up's and the initialisation's own";
    EXPECT_EQ(m.calls(kVblankAck)[1].gpr[kA0], 0u);
    EXPECT_EQ(m.read32(0x801DE000), 0x5B5Bu) << "B0 0x5B's answer";
    // The button word is still 0xFFFFFFFF, as no real driver runs here, and its complement is 0.
    EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "no button held";
}

void flag_scenario(GameMachine& m)
{
    m.call(kFlagSet, {5});
    m.call(kFlagGet);
}

TEST(PadSequences, TheReadComplementsTheButtonWordAndTheFlagIsKept)
{
    struct Case {
        u32 word, read;
    };
    // A clear bit means a held button, so 0xFFFFBFFF, with bit 14 clear, reads as 0x4000.
    const Case cases[] = {{0xFFFFFFFF, 0}, {0xFFFFBFFF, 0x4000}, {0x00000000, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        GameMachine m;
        // The kernel's answer is a value that matches none of the expected reads, which shows that
        // the result comes from the button word.
        m.stand_in(0xB0, 0x1234);
        psx_write_word(kButtons, c.word);
        m.call(kRead);
        EXPECT_EQ(m.cpu.gpr[kV0], c.read);
    }
    GameMachine m;
    flag_scenario(m);
    EXPECT_EQ(m.cpu.gpr[kV0], 5u);
}

// ---- lockstep ----------------------------------------------------------------------------------------------

TEST(PadLibrary, CompiledAndInterpretedAgreeInLockstep)
{
    // Runs the scenarios of the tests above again, compiled against interpreted. The checks there
    // look at chosen registers and stores; this comparison guards the rest of what the two ways of
    // running must agree on.
    for (const StubCase& c : kStubs)
        expect_game_lockstep([&c](GameMachine& m) { stub_scenario(m, c.entry); });
    expect_game_lockstep(front_end_scenario);
    expect_game_lockstep(callback_scenario);
    for (u32 entry : {kHookStart, kHookStop})
        expect_game_lockstep([entry](GameMachine& m) {
            // Both cells are filled whichever hook jump is entered, so one scenario serves the two
            // entries.
            psx_write_word(kHookCellStart, kTarget);
            psx_write_word(kHookCellStop, kTarget);
            m.stop_at(kTarget);
            m.run_from(entry);
        });
    // Two runs, so the patch is also compared on words it has already cleared.
    expect_game_lockstep([](GameMachine& m) { patch_scenario(m, 2); });
    expect_game_lockstep(install_scenario);
    for (u32 entry : {kRemove, kStop, kClose})
        expect_game_lockstep([entry](GameMachine& m) { remove_scenario(m, entry); });
    for (const TestCase& c : kTestCases)
        expect_game_lockstep([&c](GameMachine& m) { test_scenario(m, c.stat, c.mask); });
    expect_game_lockstep(handler_scenario);
    for (u32 entry : {kStartUpOld, kStartUpBuffers})
        expect_game_lockstep([entry](GameMachine& m) { start_up_scenario(m, entry); });
    expect_game_lockstep(start_scenario);
    expect_game_lockstep(init_old_scenario);
    expect_game_lockstep(flag_scenario);
}

}  // namespace KV_TEST_FILE
