// The set-up routine and the closing sequence on the compiled text (and in lockstep with the
// interpreter): the libraries' start-up calls with the drive routine asked until it answers, both display
// records prepared and their fields written over the library's values after its calls, the buffer reset,
// the blocks handed on, the entry in the delay slot of the set-up's fourth call, a resume in the per-buffer
// loop, and the closing calls. The library routines are recording rows, and the boot data start-up
// (0x801CE4A8, shown by its own tests) a row that returns at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/bus.h"
#include "game_text_decls.h"
#include "support/bios_lockstep.h"
#include "support/check_recorder.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kSetUp = 0x801CEE5C, kStartUp = 0x801CEC84, kClosing = 0x801CEED8;
constexpr u32 kLoopHead = 0x801CED38, kDelaySlotEntry = 0x801CEE80, kSecondHalf = 0x801CEE84;
// The targets of the interrupt environment's operation table: rows of the test's own, in data words that
// are never code.
constexpr u32 kOperations = 0x801DF8A4, kSlotSetter = 0x801DE1A0, kEnvironmentStop = 0x801DE1A4;
constexpr u32 kDrive = 0x801D8F20, kFirstBlock = 0x801D3B34, kSecondBlock = 0x801D3C04;
constexpr u32 kBuffer = 0x801F90E0, kStride = 112, kCurrent = 0x801F91F8, kIndex = 0x801F920C;
constexpr u32 kListCurrent = 0x801F9214, kFrameCounter = 0x801FAD00;
constexpr u32 kAny = 0xFFFFFFFF;  // a0 not set for the call
constexpr u8 kFirstFill = 0x5A, kSecondFill = 0x6B, kOld = 0xA5;

struct Call {
    u32 target, site, a0;
};

const std::vector<Call> kStartUpCalls = {
    {0x801DC5A8, 0x801CEC8C, kAny}, {0x801DD158, 0x801CEC94, 1}, {kDrive, 0x801CEC9C, kAny},
    {kDrive, 0x801CEC9C, kAny},     {kDrive, 0x801CEC9C, kAny},  {kDrive, 0x801CEC9C, kAny},
    {0x801DD180, 0x801CECAC, kAny}, {0x801D452C, 0x801CECB4, 3}, {0x801D4950, 0x801CECBC, 1},
    {0x801DBF24, 0x801CECC4, 0},    {0x801D47C4, 0x801CECCC, 0}, {0x801D8DD8, 0x801CECD4, kAny},
    {0x801DC3B4, 0x801CECDC, 3},
};
const std::vector<Call> kDisplayCalls = {
    {0x801D8E60, 0x801CED14, 0},
    {kFirstBlock, 0x801CED48, kBuffer},
    {kSecondBlock, 0x801CED60, kBuffer + 92},
    {kFirstBlock, 0x801CED48, kBuffer + kStride},
    {kSecondBlock, 0x801CED60, kBuffer + kStride + 92},
};
const std::vector<Call> kSecondHalfCalls = {
    {0x801D52B8, 0x801CEE8C, 0x801F91AC}, {0x801D5060, 0x801CEE94, 0x801F9150}, {0x801D52B8, 0x801CEE9C, 0x801F913C},
    {0x801D5060, 0x801CEEA4, 0x801F90E0}, {0x801D49EC, 0x801CEEAC, 0},          {0x801DC3B4, 0x801CEEB4, 0},
    {0x801CE4A8, 0x801CEEBC, kAny},
};
const std::vector<Call> kClosingCalls = {
    {0x801D49EC, 0x801CEEE0, 0},    {kSlotSetter, 0x801DC654, 4},         {0x801DDEE4, 0x801CEEF0, kAny},
    {0x801D90E4, 0x801CEEF8, kAny}, {0x801D1D50, 0x801CEF00, kAny},       {0x801DBF9C, 0x801CEF08, kAny},
    {0x801D452C, 0x801CEF10, 3},    {kEnvironmentStop, 0x801DC6B4, kAny},
};

std::vector<Call> joined(std::initializer_list<std::vector<Call>> parts)
{
    std::vector<Call> out;
    for (const std::vector<Call>& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The rows of the library routines and of the boot data start-up. The drive routine answers from
// `drive_answers` in turn, its last answer from then on; the block routines fill their block, as the
// library does, and note the fifth argument (sp+16).
struct LibraryRows {
    std::vector<u32> drive_answers;
    size_t drive_calls = 0;
    std::vector<u32> fifth_args;

    LibraryRows(GameMachine& m, std::vector<u32> answers = {0, 0, 0, 1}) : drive_answers(std::move(answers))
    {
        for (u32 a : {kSlotSetter, kEnvironmentStop})
            m.stand_in(a);
        // The display setup and the drawing environment's apply have their own tests: here only their calls.
        m.replace(0x801D52B8u);
        m.replace(0x801D5060u);
        m.replace(0x801D90E4u);  // the CD-ROM controller reset, which has its own tests
        m.replace(0x801D1D50u);  // the card layer's shutdown, the same
        // The pad library, the vertical-sync wait and the environment's start-up have their own tests.
        for (u32 a : {0x801DC5A8u, 0x801DBF24u, 0x801DC3B4u, 0x801DBF9Cu})
            m.replace(a);
        // The video mode, the sound library, the GTE set-up and screen offset and the GPU library's reset and
        // settings have their own tests: here only their calls.
        for (u32 a : {0x801DD158u, 0x801DD180u, 0x801DDEE4u, 0x801D8DD8u, 0x801D8E60u, 0x801D452Cu, 0x801D4950u,
                      0x801D47C4u, 0x801D49ECu})
            m.replace(a);
        // The closing reaches the VBlank slot setter and the environment's stop through the interrupt
        // environment's front ends, which call what its operation table holds.
        psx_write_word(kOperations + 20, kSlotSetter);
        psx_write_word(kOperations + 16, kEnvironmentStop);
        m.replace(0x801CE4A8);  // the boot data start-up, whose own tests show it: here only its call
        m.replace(kDrive, [this](CPUState&) {
            const size_t i = std::min(drive_calls++, drive_answers.size() - 1);
            return drive_answers[i];
        });
        m.replace(kFirstBlock, [this](CPUState& cpu) { return fill(cpu, 92, kFirstFill); });
        m.replace(kSecondBlock, [this](CPUState& cpu) { return fill(cpu, 20, kSecondFill); });
    }
    u32 fill(CPUState& cpu, u32 size, u8 value)
    {
        fifth_args.push_back(psx_read_word(cpu.gpr[kSp] + 16));
        for (u32 i = 0; i < size; i++)
            psx_write_byte(cpu.gpr[kA0] + i, value);
        return 0;
    }
};

// Both display records and the words the set-up writes hold a pattern from before.
void fill_display_state()
{
    for (u32 i = 0; i < 2 * kStride; i++)
        psx_write_byte(kBuffer + i, kOld);
    for (u32 a : {kCurrent, kIndex, kListCurrent, kFrameCounter})
        psx_write_word(a, 0xA5A5A5A5);
}

struct Store {
    u32 address, value, size;
    bool operator==(const Store& o) const { return address == o.address && value == o.value && size == o.size; }
};
std::ostream& operator<<(std::ostream& out, const Store& s)
{
    return out << std::hex << "0x" << s.address << " := 0x" << s.value << " (" << s.size << ")";
}

// The guest stores from index `from` up to index `to`.
std::vector<Store> stores_between(GameMachine& m, size_t from, size_t to)
{
    std::vector<Store> out;
    for (size_t i = from; i < to && i < m.stores().size(); i++) {
        const StoreRecord& s = m.stores()[i];
        out.push_back({s.address | 0x80000000, s.value, s.size});
    }
    return out;
}

// The four fields the display set-up writes in record b, in its order.
std::vector<Store> field_stores(u32 b)
{
    const u32 r = kBuffer + kStride * b;
    return {{r + 20, 10, 2}, {r + 100, 2, 2}, {r + 102, 23, 2}, {r + 108, 1, 1}};
}

// The record b as the library filled it and the set-up wrote over it: each byte that differs, by offset.
std::string record_faults(GameMachine& m, u32 b, bool reset)
{
    std::string faults;
    const u32 r = kBuffer + kStride * b;
    for (u32 i = 0; i < kStride; i++) {
        u32 want = i < 92 ? kFirstFill : kSecondFill;
        if (i == 20)
            want = 10;
        else if (i == 21 || i == 101 || i == 103)
            want = 0;
        else if (i == 100)
            want = 2;
        else if (i == 102)
            want = 23;
        else if (i == 108)
            want = 1;
        else if (reset && i >= 24 && i < 28)
            want = 0;
        if (m.read8(r + i) != want)
            faults += " +" + std::to_string(i);
    }
    return faults;
}

// The rows entered are the calls given, each with its return point (the call's address + 8) and a0,
// and then the return to the caller.
void expect_calls_and_return(GameMachine& m, const std::vector<Call>& expected)
{
    std::vector<u32> order;
    for (const Call& c : expected)
        order.push_back(c.target & 0x1FFFFFFF);
    order.push_back(BiosMachine::kReturn & 0x1FFFFFFF);
    ASSERT_EQ(m.row_order(), order);
    std::map<u32, size_t> seen;
    for (const Call& c : expected) {
        const RowCall& call = m.calls(c.target)[seen[c.target]++];
        SCOPED_TRACE(testing::Message() << std::hex << "the call at 0x" << c.site);
        EXPECT_EQ(call.gpr[kRa], c.site + 8);
        if (c.a0 != kAny) {
            EXPECT_EQ(call.gpr[kA0], c.a0);
        }
    }
}

// A frame at sp as a caller's routine would have left it: the words at the offsets given, the rest a
// pattern.
void write_frame(GameMachine& m, u32 sp, std::initializer_list<std::pair<u32, u32>> words)
{
    for (u32 i = 0; i < 48; i += 4)
        psx_write_word(sp + i, 0xF0F0F0F0);
    for (const auto& w : words)
        psx_write_word(sp + w.first, w.second);
    m.cpu.gpr[kSp] = sp;
}

// The callee-saved registers a caller keeps across the routines.
void set_saved_registers(GameMachine& m)
{
    for (int r = kS0; r <= kS4; r++)
        m.cpu.gpr[r] = 0x50505050 + 0x01010101 * (r - kS0);
}
void expect_saved_registers(GameMachine& m)
{
    for (int r = kS0; r <= kS4; r++)
        EXPECT_EQ(m.cpu.gpr[r], 0x50505050 + 0x01010101 * (r - kS0)) << "s" << r - kS0 << " restored";
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack) << "the frames released";
}

// The scenarios, each run by a behaviour test below and in lockstep.
void set_up_scenario(GameMachine& m)
{
    fill_display_state();
    set_saved_registers(m);
    m.cpu.gpr[kSp] = BiosMachine::kStack;
    m.call(kSetUp);
}

void start_up_scenario(GameMachine& m)
{
    m.cpu.gpr[kSp] = BiosMachine::kStack;
    m.cpu.gpr[kRa] = BiosMachine::kReturn;
    m.run_bounded(kStartUp, 200000);
}

// Entered at the delay slot of the set-up's fourth call, on a frame whose ra and s0 words are those given.
constexpr u32 kFrameS0 = 0x13572468;
void delay_slot_entry_scenario(GameMachine& m)
{
    write_frame(m, BiosMachine::kStack - 24, {{16, kFrameS0}, {20, BiosMachine::kReturn}});
    m.cpu.gpr[kA0] = 0xBAD0BAD0;
    m.cpu.gpr[kS0] = 0x50505050;
    m.cpu.gpr[kRa] = 0x80011110;
    m.run_from(kDelaySlotEntry);
}

// A resume at the per-buffer loop's head, with the counter s3 and the registers of buffer b; the frame
// holds the caller's registers and ra.
struct LoopResume {
    u32 s3, b, rounds;
};
const LoopResume kLoopResumes[] = {
    {0, 0, 2}, {1, 1, 1}, {0xFFFFFFFE, 0, 4},  // the counter is compared signed: -1 still loops
};
void loop_resume_scenario(GameMachine& m, const LoopResume& c)
{
    fill_display_state();
    write_frame(m, BiosMachine::kStack - 48,
                {{24, 0x50505050},
                 {28, 0x51515151},
                 {32, 0x52525252},
                 {36, 0x53535353},
                 {40, 0x54545454},
                 {44, BiosMachine::kReturn}});
    m.cpu.gpr[kS0] = kStride * c.b;
    m.cpu.gpr[kS1] = kBuffer + kStride * c.b;
    m.cpu.gpr[kS2] = kBuffer + kStride * c.b + 92;
    m.cpu.gpr[kS3] = c.s3;
    m.cpu.gpr[kS4] = 480;
    m.run_from(kLoopHead);
}

void closing_scenario(GameMachine& m)
{
    set_saved_registers(m);
    m.cpu.gpr[kSp] = BiosMachine::kStack;
    m.call(kClosing);
}

TEST(LibrarySetUp, StartsTheLibrariesPreparesBothBuffersResetsTheCurrentOneAndHandsOnTheBlocks)
{
    GameMachine m;
    LibraryRows rows(m);
    set_up_scenario(m);
    expect_calls_and_return(m, joined({kStartUpCalls, kDisplayCalls, {{0x801DC3B4, 0x801CEE7C, 0}}, kSecondHalfCalls}));
    expect_saved_registers(m);

    EXPECT_EQ(m.calls(0x801D8E60)[0].gpr[kA1], 0u);
    for (u32 block : {kFirstBlock, kSecondBlock})
        for (const RowCall& call : m.calls(block)) {
            EXPECT_EQ(call.gpr[kA1], 0u);
            EXPECT_EQ(call.gpr[kA2], 0u);
            EXPECT_EQ(call.gpr[kA3], 640u) << "the width";
        }
    EXPECT_EQ(rows.fifth_args, std::vector<u32>(4, 480)) << "the height, the fifth argument at sp+16";

    EXPECT_EQ(m.read32(kCurrent), kBuffer) << "display_buffer_current: buffer 0";
    EXPECT_EQ(m.read32(kIndex), 0u) << "display_buffer_index";
    EXPECT_EQ(m.read32(kListCurrent), 0x801F91D8u) << "display_list_current: buffer 0's list";
    EXPECT_EQ(m.read32(kFrameCounter), 0u) << "frame_counter";
    for (u32 b : {0u, 1u})
        EXPECT_EQ(record_faults(m, b, true), "") << "the bytes of record " << b << " that differ";

    // Each record's fields are written after both library calls of that record (and before the next
    // record's), the zero bytes after the display set-up, in the routines' order.
    const std::vector<RowCall>&first = m.calls(kFirstBlock), &second = m.calls(kSecondBlock);
    std::vector<Store> between = field_stores(0);
    between.push_back({first[1].gpr[kSp] + 16, 480, 4});  // the next call's fifth argument
    EXPECT_EQ(stores_between(m, second[0].stores_before, first[1].stores_before), between);
    std::vector<Store> after = field_stores(1);
    after.insert(after.end(),
                 {{kFrameCounter, 0, 4}, {kCurrent, kBuffer, 4}, {kIndex, 0, 4}, {kListCurrent, 0x801F91D8, 4}});
    for (u32 offset : {24u, 24u + kStride, 25u, 26u, 27u, 25u + kStride, 26u + kStride, 27u + kStride})
        after.push_back({kBuffer + offset, 0, 1});
    EXPECT_EQ(stores_between(m, second[1].stores_before, m.calls(0x801DC3B4)[1].stores_before), after);
}

TEST(LibrarySetUp, AsksTheDriveRoutineAgainAfterAnInterruptCheckUntilItAnswers)
{
    struct Case {
        std::vector<u32> answers;
        size_t drive_calls;
    } cases[] = {{{1}, 1}, {{0, 0, 0, 1}, 4}, {{0, 0, 7}, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive_calls);
        GameMachine m;
        LibraryRows rows(m, c.answers);
        check_recorder_start();
        start_up_scenario(m);
        const std::vector<CheckRecord> checks = check_recorder_stop();
        std::vector<Call> expected = kStartUpCalls;
        expected.erase(expected.begin() + 2, expected.begin() + 6);
        expected.insert(expected.begin() + 2, c.drive_calls, {kDrive, 0x801CEC9C, kAny});
        expect_calls_and_return(m, expected);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);

        // From the first return of the drive routine (to 0x801CECA4) on: the branch's check, at the
        // call site again while it answers 0, then past the loop.
        std::vector<u32> got, want;
        for (const CheckRecord& check : checks)
            if (check.pc == 0x801CECA4 || (!got.empty() && (check.pc == 0x801CEC9C || check.pc == 0x801CECAC)))
                got.push_back(check.pc);
        for (size_t i = 0; i < c.drive_calls; i++)
            want.insert(want.end(), {0x801CECA4, i + 1 < c.drive_calls ? 0x801CEC9Cu : 0x801CECACu});
        EXPECT_EQ(got, want) << "one check before each repeat";
    }
}

TEST(LibrarySetUp, ADriveRoutineThatNeverAnswersIsAskedUntilTheCyclesRunOut)
{
    GameMachine m;
    LibraryRows rows(m, {0});
    start_up_scenario(m);
    EXPECT_GT(m.calls(kDrive).size(), 10u);
    EXPECT_TRUE(m.calls(0x801DD180).empty()) << "the sequence goes no further";
    EXPECT_TRUE(m.calls(BiosMachine::kReturn).empty());
}

TEST(LibrarySetUp, EnteredAtTheDelaySlotItRunsTheSecondHalfOnTheFrameItFinds)
{
    GameMachine m;
    LibraryRows rows(m);
    delay_slot_entry_scenario(m);
    expect_calls_and_return(m, kSecondHalfCalls);
    EXPECT_EQ(m.cpu.gpr[kS0], kFrameS0) << "s0 from sp+16";
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack) << "24 bytes released";
}

TEST(LibrarySetUp, TheDelaySlotEntrySetsA0AndFallsThroughOnlyWhileTheNextTextIsIntact)
{
    for (bool intact : {true, false}) {
        SCOPED_TRACE(intact);
        GameMachine m;
        m.prepare();
        if (!intact)
            psx_write_word(kSecondHalf, 0x3C108021);  // a word of its own where the second half's lui was
        m.cpu.gpr[kA0] = 0xBAD0BAD0;
        m.cpu.gpr[kSp] = BiosMachine::kStack - 24;
        m.cpu.next_pc = 0;
        func_801CEE80(&m.cpu);
        if (intact) {
            EXPECT_EQ(m.cpu.next_pc, 0x801D52B8u) << "the second half ran on to its first call";
            EXPECT_EQ(m.cpu.gpr[kA0], 0x801F91ACu);
            EXPECT_EQ(m.cpu.gpr[kRa], 0x801CEE94u);
        } else {
            EXPECT_EQ(m.cpu.next_pc, kSecondHalf) << "the second half is left to the dispatcher";
            EXPECT_EQ(m.cpu.gpr[kA0], 0u);
        }
    }
}

TEST(DisplaySetUp, AResumeAtTheLoopHeadRepeatsTheBodyForTheBufferTheRegistersSelect)
{
    for (const LoopResume& c : kLoopResumes) {
        SCOPED_TRACE(c.s3);
        GameMachine m;
        LibraryRows rows(m);
        loop_resume_scenario(m, c);
        std::vector<Call> expected;
        for (u32 b = c.b; b < c.b + c.rounds; b++) {
            expected.push_back({kFirstBlock, 0x801CED48, kBuffer + kStride * b});
            expected.push_back({kSecondBlock, 0x801CED60, kBuffer + kStride * b + 92});
        }
        expect_calls_and_return(m, expected);
        for (u32 b = c.b; b < 2; b++)
            EXPECT_EQ(record_faults(m, b, false), "") << "the bytes of record " << b << " that differ";
        for (u32 i = 0; i < kStride * c.b; i++)
            ASSERT_EQ(m.read8(kBuffer + i), kOld) << "the records before b untouched, +" << i;
        EXPECT_EQ(m.read32(kFrameCounter), 0u);
        expect_saved_registers(m);
    }
}

TEST(LibraryClosing, MakesTheEightClosingCallsInOrder)
{
    GameMachine m;
    LibraryRows rows(m);
    closing_scenario(m);
    expect_calls_and_return(m, kClosingCalls);
    EXPECT_EQ(m.calls(kSlotSetter)[0].gpr[kA1], 0u) << "slot 4 emptied";
    expect_saved_registers(m);
}

TEST(LibrarySetUp, CompiledAndInterpretedAgreeInLockstep)
{
    struct Scenario {
        const char* name;
        std::vector<u32> answers;
        std::function<void(GameMachine&)> run;
    };
    std::vector<Scenario> scenarios = {
        {"set-up", {0, 0, 0, 1}, set_up_scenario},
        {"start-up, answered at once", {1}, start_up_scenario},
        {"start-up, never answered", {0}, start_up_scenario},
        {"entry in the delay slot", {1}, delay_slot_entry_scenario},
        {"closing", {1}, closing_scenario},
    };
    for (const LoopResume& c : kLoopResumes)
        scenarios.push_back({"resume at the loop head", {1}, [c](GameMachine& m) { loop_resume_scenario(m, c); }});
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        expect_game_lockstep([&s](GameMachine& m) {
            LibraryRows rows(m, s.answers);
            s.run(m);
        });
    }
}

}  // namespace KV_TEST_FILE
