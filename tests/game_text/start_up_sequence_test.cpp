// The start-up sequence on the compiled text, in lockstep with the interpreter: each state's handler with
// its calls, their arguments and return points, and the stores it makes; the loading step run first only
// while the loading is active, its result the handler's a0; the timed start's budget from two counter
// readings; the states out of range; the offset-table walker; the tail pieces entered on their own and at
// the points their calls return to, and the rows that lead there. The routines it calls that are not
// written yet are rows; the staged loading, the period countdown, the picture screen, the display mode
// set-up and the image upload are replaced.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/bus.h"
#include "game_text_decls.h"
#include "psx_dispatch.h"
#include "psx_game_text_rows.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

// The walk comes directly before the step: 0x801CE974 + 0x70 = 0x801CE9E4.
constexpr u32 kStep = 0x801CE9E4, kWalk = 0x801CE974;
constexpr u32 kStagedLoading = 0x801CE670, kCountdown = 0x801CE46C;
constexpr u32 kDimLink = 0x801CE02C, kPictureScreen = 0x801CE3C8, kScreenFade = 0x801CD510, kStageRoutine = 0x801CD720,
              kImagesReady = 0x801CE32C, kImageUpload = 0x801CE590, kReading = 0x801DC3B4, kSavedGameLoad = 0x801D13BC;
// The state picks the handler, a nonzero active word makes the step run the staged loading first,
// and the done word is set to 1 once both sections have been walked.
constexpr u32 kState = 0x801DE050, kActive = 0x801DE07C, kDone = 0x801DE04C;
constexpr u32 kSectionB = 0x801F8E7C, kSectionC = 0x801F8E80;
constexpr u32 kTableB = 0x80120000, kTableC = 0x80121000;
// Switches a comparison off, so it must not be used as an expected argument: the check would be
// silently skipped.
constexpr u32 kAny = 0xA5A5A5A5;  // an argument the callee does not take
// The step's sp once its 24-byte frame is taken: s0 is saved at + 16 and ra at + 20.
constexpr u32 kFrame = BiosMachine::kStack - 24;

struct Call {
    u32 address, a0, a1, ra;
};
struct Store {
    u32 address, value;
};

// The rows of every routine the step calls: each call answers `result`, the counter readings come from
// `readings` in turn, the loading step answers `loading`.
struct Callees {
    // The counter's row captures `this`, so the object must stay in place while the machine is
    // used. `result` answers for the handlers' routines and `loading` for the staged loading
    // alone, so a case can tell which of the two moved the state.
    Callees(GameMachine& m, u32 result, u32 loading, std::vector<u32> readings_) : readings(std::move(readings_))
    {
        // Written: here only their calls.
        for (u32 a : {kDimLink, kScreenFade, kStageRoutine, kPictureScreen, kImagesReady})
            m.replace(a, result);
        // The fixed answers here and on the next line are neither 0 nor 1; if the step added one
        // to the state by mistake, the stored value would show it.
        m.replace(kImageUpload, 0x3C3C);
        m.replace(kSavedGameLoad, 0x4D4D);
        // Once the listed readings are used up it answers 0, so a surplus call cannot read past
        // the vector; expect_calls reports it by the order of calls.
        m.replace(kReading, [this](CPUState&) { return next < readings.size() ? readings[next++] : 0u; });
        m.replace(kStagedLoading, loading);
        m.replace(kCountdown, result);
    }
    std::vector<u32> readings;
    size_t next = 0;
};

// Offset tables for the final state: B of two items (+8, +16), C of one (+4).
void place_tables()
{
    psx_write_word(kTableB, 2);
    psx_write_word(kTableB + 4, 8);
    psx_write_word(kTableB + 8, 16);
    psx_write_word(kTableC, 1);
    psx_write_word(kTableC + 4, 4);
    psx_write_word(kSectionB, kTableB);
    psx_write_word(kSectionC, kTableC);
}

// Gives recorded and expected stores the same form, so one comparison covers addresses, values,
// order and number; no stores give an empty string.
std::string store_text(const std::vector<Store>& stores)
{
    std::string s;
    char text[32];
    for (const Store& st : stores) {
        std::snprintf(text, sizeof text, "%08X=%08X ", st.address, st.value);
        s += text;
    }
    return s;
}

// The stores outside the stack, from `from` on.
std::string data_stores(const GameMachine& m, size_t from)
{
    // Drops the 0x1000 bytes below the caller's sp, where frames and saved registers go, and keeps
    // the order of the rest. A store at kStack or above counts as data, so a write into the
    // caller's frame would be noticed.
    std::vector<Store> got;
    for (size_t i = from; i < m.stores().size(); i++) {
        const StoreRecord& s = m.stores()[i];
        if (s.address < BiosMachine::kStack - 0x1000 || s.address >= BiosMachine::kStack)
            got.push_back({s.address, s.value});
    }
    return store_text(got);
}

// Compares the full sequence of rows first, then each call's arguments and return point. The
// return to the caller closes the sequence, so a call beyond the list fails too.
void expect_calls(const GameMachine& m, const std::vector<Call>& calls)
{
    std::vector<u32> order;
    for (const Call& c : calls)
        order.push_back(c.address & PSX_PHYS_MASK);
    order.push_back(BiosMachine::kReturn & PSX_PHYS_MASK);
    EXPECT_EQ(m.row_order(), order);
    for (size_t i = 0; i < calls.size(); i++) {
        const Call& c = calls[i];
        // Counts the earlier listed calls to the same routine, which gives the index of this one
        // in its records. In state 3 the counter is read by calls 0 and 2: for call 2 the count is
        // 1, so the second record is taken.
        size_t n = 0;
        for (size_t j = 0; j < i; j++)
            n += calls[j].address == c.address;
        // Keeps the index below in range when the routine was called fewer times than listed.
        ASSERT_GT(m.calls(c.address).size(), n) << std::hex << c.address;
        const RowCall& got = m.calls(c.address)[n];
        SCOPED_TRACE(testing::Message() << std::hex << "call " << i << " of " << c.address);
        if (c.a0 != kAny) {
            EXPECT_EQ(got.gpr[kA0], c.a0);
        }
        if (c.a1 != kAny) {
            EXPECT_EQ(got.gpr[kA1], c.a1);
        }
        EXPECT_EQ(got.gpr[kRa], c.ra) << "the return point";
    }
}

// `loading` is what the staged loading answers and `result` what the handler's routine answers.
// `stores` leaves the stack out, and an unchanged state may still be listed there, because several
// handlers write the state back even when it does not move.
struct StepCase {
    const char* name;
    u32 state, active, loading, result;
    std::vector<u32> readings;
    std::vector<Call> calls;
    std::vector<Store> stores;  // outside the stack, in order
    u32 state_after;
};

// Comes first in every case whose active word is set, whatever the state, even one without a
// handler.
const Call kLoadingStep = {kStagedLoading, kAny, kAny, 0x801CEA08};
constexpr u32 kMinus1 = 0xFFFFFFFF;

// The countdown's budget is 100 less the time between the two readings, but at least 1: readings
// 10 and 40 give 70, 10 and 150 give 1. The difference wraps as unsigned, so 0xFFFFFFF0 and 0x10
// are 32 apart and give 68. The saved-game load must lie between the readings, since its time is
// what gets taken off.
std::vector<Call> timed(u32 budget)
{
    return {{kReading, kMinus1, kAny, 0x801CEA8C},
            {kSavedGameLoad, kAny, kAny, 0x801CEA94},
            {kReading, kMinus1, kAny, 0x801CEA9C},
            {kCountdown, budget, kAny, 0x801CEACC}};
}

// For most handlers the new state is the old one plus the routine's answer, so an answer of 0
// repeats the state. State 9 moves on regardless of the answer, and state 10 goes straight to 13.
// State 7 advances only on the loading's answer, states 11 and 14 do nothing, and 13 stays where
// it is after the walk.
std::vector<StepCase> step_cases()
{
    return {
        {"state 0, the dim link done", 0, 0, 0, 1, {}, {{kDimLink, kAny, kAny, 0x801CEA44}}, {{kState, 1}}, 1},
        {"state 0, not yet: repeated", 0, 0, 0, 0, {}, {{kDimLink, kAny, kAny, 0x801CEA44}}, {{kState, 0}}, 0},
        {"state 1, the screens with 0", 1, 0, 0, 1, {}, {{kPictureScreen, 0, 0, 0x801CEA58}}, {{kState, 2}}, 2},
        {"state 2, the picture fade with 0", 2, 0, 0, 1, {}, {{kScreenFade, 0, kAny, 0x801CEA68}}, {{kState, 3}}, 3},
        {"state 3, readings 10 and 40", 3, 0, 0, 1, {10, 40}, timed(70), {{kActive, 1}, {kState, 4}}, 4},
        {"state 3, readings 10 and 150: at least 1", 3, 0, 0, 0, {10, 150}, timed(1), {{kActive, 1}, {kState, 3}}, 3},
        {"state 3, readings across a wrap", 3, 0, 0, 1, {0xFFFFFFF0, 0x10}, timed(68), {{kActive, 1}, {kState, 4}}, 4},
        {"state 3, the loading already active: the whole budget",
         3,
         1,
         0,
         1,
         {},
         {kLoadingStep, {kCountdown, 100, kAny, 0x801CEACC}},
         {{kActive, 1}, {kState, 4}},
         4},
        {"state 4, the picture fade with 1",
         4,
         1,
         0,
         1,
         {},
         {kLoadingStep, {kScreenFade, 1, kAny, 0x801CEADC}},
         {{kState, 5}},
         5},
        {"state 5, the screens with 1",
         5,
         1,
         0,
         1,
         {},
         {kLoadingStep, {kPictureScreen, 1, 1, 0x801CEAF0}},
         {{kState, 6}},
         6},
        {"state 6, the stage routine with 0",
         6,
         1,
         0,
         1,
         {},
         {kLoadingStep, {kStageRoutine, 0, kAny, 0x801CEB24}},
         {{kState, 7}},
         7},
        {"state 7, the loading not finished", 7, 1, 0, 1, {}, {kLoadingStep}, {}, 7},
        {"state 7, the loading finished", 7, 1, 1, 1, {}, {kLoadingStep}, {{kState, 8}}, 8},
        {"state 7, the loading not active: a0 = 0", 7, 0, 1, 1, {}, {}, {}, 7},
        {"state 8, the stage routine with 1",
         8,
         1,
         1,
         1,
         {},
         {kLoadingStep, {kStageRoutine, 1, kAny, 0x801CEB24}},
         {{kState, 9}},
         9},
        {"state 9, images ready: one on whatever it answers",
         9,
         1,
         1,
         0,
         {},
         {kLoadingStep, {kImagesReady, kAny, kAny, 0x801CEB60}},
         {{kState, 10}},
         10},
        {"state 10, on to the walk", 10, 1, 1, 0, {}, {kLoadingStep}, {{kState, 13}}, 13},
        {"state 13, the loading finished: both sections walked",
         13,
         1,
         1,
         0,
         {},
         {kLoadingStep,
          {kImageUpload, kTableB + 8, kAny, 0x801CE9B8},
          {kImageUpload, kTableB + 16, kAny, 0x801CE9B8},
          {kImageUpload, kTableC + 4, kAny, 0x801CE9B8}},
         {{kDone, 1}},
         13},
        {"state 13, the loading not finished", 13, 1, 0, 0, {}, {kLoadingStep}, {}, 13},
        {"state 11, stepped over", 11, 0, 0, 1, {}, {}, {}, 11},
        {"state 14", 14, 0, 0, 1, {}, {}, {}, 14},
        {"state 15, out of range", 15, 0, 0, 1, {}, {}, {}, 15},
        {"state 0xFFFFFFFF, out of range", 0xFFFFFFFF, 1, 1, 1, {}, {kLoadingStep}, {}, 0xFFFFFFFF},
    };
}

// Sets up the whole state for one case, makes a single step and checks the calls, the stores and
// the saved registers.
void run_step_case(GameMachine& m, const StepCase& c)
{
    Callees callees(m, c.result, c.loading, c.readings);
    place_tables();
    psx_write_word(kState, c.state);
    psx_write_word(kActive, c.active);
    // Cleared so that a 1 found later can only be the step's own store.
    psx_write_word(kDone, 0);
    m.cpu.gpr[kS0] = 0x50505050;
    // Nonzero on purpose: with the loading inactive the step has to set a0 to 0 itself. If it left
    // this value, state 7 would take it for a finished loading.
    m.cpu.gpr[kA0] = 0x77;
    const size_t before = m.stores().size();
    ASSERT_TRUE(m.call(kStep));
    expect_calls(m, c.calls);
    EXPECT_EQ(m.read32(kState), c.state_after);
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    EXPECT_EQ(m.cpu.gpr[kS0], 0x50505050u) << "s0 restored";
    const std::vector<StoreRecord>& all = m.stores();
    // The two indexed checks below need the stores of ra and s0 to exist.
    ASSERT_GE(all.size(), before + 2);
    EXPECT_EQ(all[before].address, kFrame + 20) << "ra first";
    EXPECT_EQ(all[before].value, BiosMachine::kReturn);
    EXPECT_EQ(all[before + 1].address, kFrame + 16) << "then s0";
    EXPECT_EQ(all[before + 1].value, 0x50505050u);
    EXPECT_EQ(data_stores(m, before), store_text(c.stores)) << "the stores outside the stack, in order";
    // Limited to cases where no handler routine is called and nothing changes. There the two saved
    // registers must be the only stores, which also rules out the state being written back with
    // its old value.
    if (c.calls.empty() || (c.calls.size() == 1 && c.calls[0].address == kStagedLoading)) {
        if (c.state_after == c.state && c.stores.empty()) {
            EXPECT_EQ(all.size(), before + 2) << "nothing but the frame";
        }
    }
}

TEST(StartUpSequence, EachStateRunsItsHandlerWithTheLoadingStepsResultInA0)
{
    // The cases are independent, so they may be reordered or extended freely; the trace names the
    // one that failed.
    for (const StepCase& c : step_cases()) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) { run_step_case(m, c); });
    }
}

// State 13 has no memory of having finished: as long as the loading answers nonzero, each step
// uploads everything again.
TEST(StartUpSequence, TheFinalStateWalksBothSectionsAgainOnTheNextStep)
{
    expect_game_lockstep([](GameMachine& m) {
        Callees callees(m, 0, 1, {});
        place_tables();
        psx_write_word(kState, 13);
        psx_write_word(kActive, 1);
        for (int step = 0; step < 2; step++) {
            // Cleared before each step; otherwise the 1 left by the first would hide a second step
            // that never stored it.
            psx_write_word(kDone, 0);
            ASSERT_TRUE(m.call(kStep));
            EXPECT_EQ(m.read32(kDone), 1u) << "step " << step;
            EXPECT_EQ(m.read32(kState), 13u);
        }
        // Calls add up over both steps: three items, two of B and one of C, make six, and the
        // remainder by 3 maps each call to its item.
        ASSERT_EQ(m.calls(kImageUpload).size(), 6u);
        const u32 expected[] = {kTableB + 8, kTableB + 16, kTableC + 4};
        for (u32 i = 0; i < 6; i++)
            EXPECT_EQ(m.calls(kImageUpload)[i].gpr[kA0], expected[i % 3]) << i;
    });
}

TEST(StartUpSequence, TheTableNamesAHandlerForEveryState)
{
    GameMachine m;
    m.prepare();
    // States 11, 12 and 14 share 0x801CEBB4, the epilogue, and so do nothing. The handlers are not
    // in order of state: the one for state 10 lies before the one for state 9.
    const u32 labels[15] = {0x801CEA3C, 0x801CEA4C, 0x801CEA60, 0x801CEA70, 0x801CEAD4,
                            0x801CEAE4, 0x801CEAF8, 0x801CEB00, 0x801CEB18, 0x801CEB58,
                            0x801CEB44, 0x801CEBB4, 0x801CEBB4, 0x801CEB80, 0x801CEBB4};
    for (u32 i = 0; i < 15; i++)
        EXPECT_EQ(m.read32(0x801CBDA0 + 4 * i), labels[i]) << "state " << i;
}

TEST(OffsetTableWalk, CallsTheUploadOncePerItemInOrderAndKeepsTheSavedRegisters)
{
    // The count is signed, so -1 and 0x80000000 must give no calls. The lowest value matters by
    // itself: taking one off before testing would wrap it to a large positive count. The last case
    // has offsets out of order and repeated, which are to be uploaded as listed, duplicates
    // included.
    struct Case {
        s32 count;
        std::vector<u32> offsets;
    } cases[] = {{0, {}}, {-1, {}}, {static_cast<s32>(0x80000000), {}}, {2, {8, 16}}, {3, {0x40, 4, 0x40}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        expect_game_lockstep([&c](GameMachine& m) {
            m.replace(kImageUpload, 0x3C3C);
            psx_write_word(kTableB, static_cast<u32>(c.count));
            for (size_t i = 0; i < c.offsets.size(); i++)
                psx_write_word(kTableB + 4 + 4 * static_cast<u32>(i), c.offsets[i]);
            // Four different values, so that registers restored in the wrong order are noticed as
            // well as ones not restored.
            const u32 saved[] = {0x10101010, 0x11111111, 0x12121212, 0x13131313};
            for (int r = 0; r < 4; r++)
                m.cpu.gpr[kS0 + r] = saved[r];
            ASSERT_TRUE(m.call(kWalk, {kTableB}));
            // All items share one return point because the walk makes its calls from a single
            // place in a loop.
            std::vector<Call> calls;
            for (u32 offset : c.offsets)
                calls.push_back({kImageUpload, kTableB + offset, kAny, 0x801CE9B8});
            expect_calls(m, calls);
            for (int r = 0; r < 4; r++)
                EXPECT_EQ(m.cpu.gpr[kS0 + r], saved[r]) << "s" << r;
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

// The pieces entered where no step starts: at the tail's own entries and at the points calls return to,
// in the frame a step made (ra at sp+20, s0 at sp+16).
struct TailCase {
    // `a0` and `v0` are the registers on entry: at a return point v0 stands for the answer of the
    // call that has just come back.
    const char* name;
    u32 entry, a0, v0;
    std::vector<Call> calls;
    std::vector<Store> stores;
    u32 v0_after;
};

// Each case starts from state 6, whichever state the piece normally serves, because the tail reads
// the state from memory: entered with v0 = 3 it stores 9. The entry at 0x801CEB08 stores v0 as it
// is, and the resumed state 9 handler adds 1 and ignores the 0x66.
TEST(StartUpSequenceTails, EnteredOnTheirOwnTheyFinishTheHandlerAndLeaveThroughTheEpilogue)
{
    const TailCase cases[] = {
        {"the stage routine's entry sets a0 to 0",
         0x801CEAF4,
         0x99,
         0x55,
         {{kStageRoutine, 0, kAny, 0x801CEB24}},
         {{kState, 7}},
         1},
        {"the tail adds v0", 0x801CEB24, 0x99, 3, {}, {{kState, 9}}, 3},
        {"the wait's store, whatever v0 holds", 0x801CEB08, 0, 0x1234, {}, {{kState, 0x1234}}, 0x1234},
        {"a return into the lib start's handler", 0x801CEA44, 0, 1, {}, {{kState, 7}}, 1},
        {"the images made ready, resumed", 0x801CEB60, 0, 0x66, {}, {{kState, 7}}, 7},
        {"the walk resumed before section B",
         0x801CEB88,
         0,
         0,
         {{kImageUpload, kTableB + 8, kAny, 0x801CE9B8},
          {kImageUpload, kTableB + 16, kAny, 0x801CE9B8},
          {kImageUpload, kTableC + 4, kAny, 0x801CE9B8}},
         {{kDone, 1}},
         1},
        {"the walk resumed before section C",
         0x801CEB98,
         0,
         0,
         {{kImageUpload, kTableC + 4, kAny, 0x801CE9B8}},
         {{kDone, 1}},
         1},
        {"the epilogue alone", 0x801CEBB4, 0, 0x42, {}, {}, 0x42},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Callees callees(m, 1, 0, {});
            place_tables();
            psx_write_word(kState, 6);
            psx_write_word(kDone, 0);
            // The step's start does not run here, so its frame is built by hand. The epilogue
            // takes ra from this slot; without the return address in it, control would not come
            // back to the test.
            psx_write_word(kFrame + 20, BiosMachine::kReturn);
            psx_write_word(kFrame + 16, 0x50505050);
            // Placed at the frame, not at the caller's sp, so that releasing 24 bytes ends exactly
            // at kStack.
            m.cpu.gpr[kSp] = kFrame;
            m.cpu.gpr[kA0] = c.a0;
            m.cpu.gpr[kV0] = c.v0;
            // Taken after the frame is built, so that only the piece's own stores are compared.
            const size_t before = m.stores().size();
            ASSERT_TRUE(m.call(c.entry));
            expect_calls(m, c.calls);
            EXPECT_EQ(data_stores(m, before), store_text(c.stores));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0_after);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack) << "the frame released";
            EXPECT_EQ(m.cpu.gpr[kS0], 0x50505050u);
        });
    }
}

// Labels and the return points in the shared body depend on the whole routine, 0x801CE9E4 to
// 0x801CEBC8. The pieces at 0x801CEAF4 and 0x801CEB24 have shorter ranges that meet at 0x801CEB24
// and end with the routine, so they stay usable when only earlier text changes.
TEST(StartUpSequenceRows, ReturnPointsResumeTheFunctionsThatHoldThemAndLabelsEnterTheBody)
{
    const PsxGameTextTables& t = k_psx_game_text;
    // `resume` says whether the row continues inside `function` or enters at its start; the range
    // is the text the row depends on.
    struct Expect {
        u32 address;
        void (*function)(CPUState*);
        bool resume;
        u32 range_start, range_length;
    } rows[] = {
        {0x801CEA44, &func_801CEA3C, true, kStep, 0x1E4},      {0x801CEAF0, &func_801CEA3C, true, kStep, 0x1E4},
        {0x801CEA3C, &func_801CEA3C, false, kStep, 0x1E4},     {0x801CEBB4, &func_801CEBB4, false, kStep, 0x1E4},
        {0x801CEAF4, &func_801CEAF4, false, 0x801CEAF4, 0x30}, {0x801CEB08, &func_801CEAF4, true, 0x801CEAF4, 0x30},
        {0x801CEB24, &func_801CEB24, false, 0x801CEB24, 0xA4}, {0x801CEB98, &func_801CEB24, true, 0x801CEB24, 0xA4},
        {kStep, &func_801CE9E4, false, kStep, 0x114},          {0x801CEA08, &func_801CE9E4, true, kStep, 0x114},
        {kWalk, &func_801CE974, false, kWalk, 0x70},
    };
    for (const Expect& e : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << e.address);
        const PsxGameDispatchEntry* row = game_text_row(e.address);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->function, e.function);
        // Only zero or nonzero is compared, since that is what separates an entry from a resume.
        EXPECT_EQ(row->resume_pc != 0, e.resume);
        EXPECT_EQ(t.ranges[row->first_range].start, e.range_start);
        EXPECT_EQ(t.ranges[row->first_range].length, e.range_length);
    }
}

}  // namespace KV_TEST_FILE
