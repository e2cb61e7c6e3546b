// The staged loading on the compiled text, in lockstep with the interpreter: each stage's requests and
// their arguments, the flag cleared before each request that gets the callback and waited on after it,
// the header of the loaded block parsed in its store order, the refusals' messages, the stages out of
// range; the period countdown and the completion callback; the shared body its labels start, the
// resume points its ordinary functions keep, the labels refused together once the routine's text
// changes; and a whole sequence of the eleven stages, the flag raised by the callbacks the requests were
// given. The requests (which have their own test) and the services it calls are rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "core/bus.h"
#include "execution/game_text.h"
#include "game_text_decls.h"
#include "psx_dispatch.h"
#include "psx_game_text_rows.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

// Guest addresses of the code under test: the step runs for 0x304 bytes, 0x801CE670 up to
// 0x801CE974. The rows and the expected return points depend on exactly this placement, so a moved
// routine invalidates the constants below as well.
constexpr u32 kStep = 0x801CE670, kCountdown = 0x801CE46C, kCallback = 0x801CE65C;
constexpr u32 kSingleLoad = 0x801D0D68, kAreaSetUp = 0x801D0884, kListLoad = 0x801D0A38, kRecordLoad = 0x801D0CA0;
constexpr u32 kPrint = 0x801D2464, kTransferCallback = 0x801DE028, kTransferSetUp = 0x801DDFD0, kTransfer = 0x801DDF70;
constexpr u32 kStage = 0x801DE078, kFlag = 0x801E01E0, kBlockWord = 0x801DE074, kCount = 0x801DE070;
// This word holds a pointer, not the records: the cases store kRecords here, and the step passes
// kRecords for entry 0 and kRecords + 60 (0x8014003C) for entry 1.
constexpr u32 kEntryLoaderResult = 0x801F94F8;
constexpr u32 kSectionA = 0x801F8E78, kSectionB = 0x801F8E7C, kSectionC = 0x801F8E80, kCursor = 0x801F8E84;
constexpr u32 kBlockText = 0x801CBD48, kEntryText = 0x801CBD5C;
constexpr u32 kRecords = 0x80140000;  // entry_loader_result: the two 60-byte entry records
constexpr u32 kBlock = 0x80100000;    // the loaded block, in the list load's area
// The step saves ra 8 bytes below the caller's sp, which is sp + 16 once its 24-byte frame is
// taken.
constexpr u32 kRaSlot = BiosMachine::kStack - 8;
// The index is the stage number: kLabels[i] is where stage i's code begins, and it must match
// entry i of the jump table in the text.
constexpr u32 kLabels[] = {0x801CE6A4, 0x801CE6CC, 0x801CE6F8, 0x801CE75C, 0x801CE7F0, 0x801CE838,
                           0x801CE868, 0x801CE8BC, 0x801CE8E0, 0x801CE934, 0x801CE958};

// The loaded block: the header's three offsets, section A's bytes, and sections B and C as tables of
// offsets.
constexpr u32 kOffsetA = 0x100, kOffsetB = 0x200, kOffsetC = 0x300;
// Offsets in the header count from the block's own start, so section A is expected at 0x80100000 +
// 0x100 = 0x80100100. Stage 3 reads them, so the block has to be in memory before that stage runs.
void place_block()
{
    psx_write_word(kBlock, 0x4B4C4442);
    psx_write_word(kBlock + 4, 3);
    psx_write_word(kBlock + 8, kOffsetA);
    psx_write_word(kBlock + 12, kOffsetB);
    psx_write_word(kBlock + 16, kOffsetC);
    // 0x40 words are 0x100 bytes, which fills section A right up to section B at offset 0x200
    // without running into it.
    for (u32 i = 0; i < 0x40; i++)
        psx_write_word(kBlock + kOffsetA + 4 * i, 0xA0000000 + i);
    for (u32 i = 0; i < 4; i++) {
        psx_write_word(kBlock + kOffsetB + 4 * i, 0x10 * i);
        psx_write_word(kBlock + kOffsetC + 4 * i, 0x20 * i);
    }
}

// The rows of every routine the step calls. A request answers `answer`; one that was given the callback
// keeps it, and run_callbacks() makes the guest call afterwards, as the request's completion would on a
// later step. The list load writes the block's address into the caller's list when `fill_list`.
struct Requests {
    // The rows installed below capture `this`, so the object has to stay where it was built and
    // outlive each call made on the machine. Copying it would leave the rows writing to the first
    // object.
    GameMachine& m;
    u32 answer;
    bool fill_list;
    // Callback addresses taken from accepted requests, waiting for run_callbacks(). Nothing here
    // runs them during the step itself, which is why a waiting stage can be seen with its flag
    // still clear.
    std::vector<u32> pending;
    std::vector<u32> flag_at_call;  // request_done_flag as each request found it
    std::vector<u32> list_items;    // the items the list load was given

    Requests(GameMachine& machine, u32 answer_, bool fill_list_ = false)
        : m(machine), answer(answer_), fill_list(fill_list_)
    {
        // Builds the row for one kind of request. `keeps_callback` is false for the single load,
        // which takes two arguments: its a2 is only a leftover and must not be taken for a
        // callback.
        auto request = [this](bool keeps_callback) {
            return [this, keeps_callback](CPUState& cpu) {
                flag_at_call.push_back(cpu.read32(kFlag));
                // A refused request keeps no callback, so its completion never raises the flag; a
                // zero a2 is skipped too, as there would be nothing to call.
                if (keeps_callback && answer && cpu.gpr[kA2])
                    pending.push_back(cpu.gpr[kA2]);
                return answer;
            };
        };
        m.replace(kSingleLoad, request(false));
        m.replace(kRecordLoad, request(true));
        // The item is read before the write below replaces it: the same word serves as input and
        // output. A refused load leaves the word alone, and `keep` then records the flag and the
        // callback as for the other requests.
        m.replace(kListLoad, [this, keep = request(true)](CPUState& cpu) {
            list_items.push_back(cpu.read32(cpu.gpr[kA0]));
            if (fill_list && answer)
                cpu.write32(cpu.gpr[kA0], kBlock);  // the item in, its address out
            return keep(cpu);
        });
        m.replace(kAreaSetUp);
        m.replace(kPrint);  // what a message prints is the print's own test; here its call counts
        // The sound library's transfer routines have their own tests; here only their calls.
        m.replace(kTransferSetUp);
        // The transfer's callback: installed, then run once the transfer is made.
        m.replace(kTransferCallback, [this](CPUState& cpu) {
            // Stage 5 passes 0 here to take the callback back, after which a transfer would queue
            // nothing.
            installed = cpu.gpr[kA0];
            return 0u;
        });
        // Queues whatever callback is installed at the moment of the transfer, so the step must
        // install it first. `answer` plays no part: a transfer is never refused here.
        m.replace(kTransfer, [this](CPUState&) {
            if (installed)
                pending.push_back(installed);
            return 0u;
        });
    }
    void run_callbacks()
    {
        // The list is swapped out before the loop, so a callback queued while these run would wait
        // for the next round and could not disturb the iteration.
        std::vector<u32> now;
        now.swap(pending);
        for (u32 callback : now) {
            // A failed ASSERT leaves only this function, not the test that called it; the
            // callbacks after it are then dropped, since `pending` has already been emptied.
            ASSERT_TRUE(m.call(callback));
            EXPECT_EQ(m.cpu.gpr[kV0], 1u) << "the callback's result";
        }
    }
    // Zero means no callback is installed. The initialiser runs before the constructor's body, so
    // the rows never see an unset value even though the member is declared last.
    u32 installed = 0;
};

// One expected call: the arguments in a0 to a2 and the return address the call leaves in ra, which
// tells apart two calls to the same routine from different places.
struct Call {
    u32 address, a0, a1, a2, ra;  // a1 and a2 where the callee takes them
};
// Tells run_stage_case how many argument registers to compare. Registers beyond that hold
// leftovers, so checking them would tie the test to chance values; a new callee with more than one
// argument needs its own case here.
u32 argument_count(u32 callee)
{
    switch (callee) {
    case kAreaSetUp:
        return 4;
    case kListLoad:
    case kRecordLoad:
        return 3;
    case kSingleLoad:
    case kTransfer:
        return 2;
    default:
        return 1;
    }
}
struct Store {
    u32 address, value;
};

// `stage`, `flag` and `answer` are the state before the call; `result` is v0 and `stage_after` the
// stage word afterwards. `calls` and `stores` are complete and ordered, so an extra call or store
// fails just as a missing one does.
struct StageCase {
    const char* name;
    u32 stage, flag, answer;
    u32 result, stage_after;
    std::vector<Call> calls;
    std::vector<Store> stores;  // after the saved ra
};

// Fills an argument the callee does not take. It is never compared where argument_count() leaves
// the register out, so it does not mean that 0 is expected there.
constexpr u32 kNone = 0;
const Call kAreaCall = {kAreaSetUp, 0x800C0000, 0, 0x00100000, 0x801CE70C};
// a0 is the address of the block word, not its contents: the load takes a list in guest memory,
// here one item long, and answers through that same list.
const Call kListCall = {kListLoad, kBlockWord, 1, kCallback, 0x801CE72C};

// Stages 0 and 1 simply stay put when the request is not answered, so the next step asks again.
// Stages 2, 6 and 8 go to stage 10 after a message when refused: that call still answers 0, and
// the following one answers 1 as if finished. Stages 3, 5, 7 and 9 do nothing until the flag is
// raised. In stage 3 the cursor moves from block + 8 to block + 20, one word per offset, and
// section C is stored only after the stage word.
std::vector<StageCase> stage_cases()
{
    return {
        {"stage 0, the request not answered", 0, 0, 0, 0, 0, {{kSingleLoad, 0, kRecords, kNone, 0x801CE6B4}}, {}},
        {"stage 0", 0, 0, 1, 0, 1, {{kSingleLoad, 0, kRecords, kNone, 0x801CE6B4}}, {{kStage, 1}}},
        {"stage 1, the second record",
         1,
         0,
         1,
         0,
         2,
         {{kSingleLoad, 1, kRecords + 60, kNone, 0x801CE6E0}},
         {{kStage, 2}}},
        {"stage 1, not answered", 1, 0, 0, 0, 1, {{kSingleLoad, 1, kRecords + 60, kNone, 0x801CE6E0}}, {}},
        {"stage 2, the list load accepted", 2, 1, 1, 0, 3, {kAreaCall, kListCall}, {{kFlag, 0}, {kStage, 3}}},
        {"stage 2, refused",
         2,
         1,
         0,
         0,
         10,
         {kAreaCall, kListCall, {kPrint, kBlockText, 0, kNone, 0x801CE744}},
         {{kFlag, 0}, {kStage, 10}}},
        {"stage 3, the flag still clear", 3, 0, 1, 0, 3, {}, {}},
        {"stage 3, the header parsed",
         3,
         1,
         1,
         0,
         4,
         {},
         {{kCursor, kBlock + 8},
          {kCursor, kBlock + 12},
          {kSectionA, kBlock + kOffsetA},
          {kCursor, kBlock + 16},
          {kSectionB, kBlock + kOffsetB},
          {kCursor, kBlock + 20},
          {kStage, 4},
          {kSectionC, kBlock + kOffsetC}}},
        {"stage 4, the transfer of section A",
         4,
         1,
         1,
         0,
         5,
         {{kTransferCallback, kCallback, 0, kNone, 0x801CE808},
          {kTransferSetUp, 0x1010, 0, kNone, 0x801CE810},
          {kTransfer, kBlock + kOffsetA, 0x7EFF0, kNone, 0x801CE824}},
         {{kFlag, 0}, {kStage, 5}}},
        {"stage 5, waiting", 5, 0, 1, 0, 5, {}, {}},
        {"stage 5, the callback taken back",
         5,
         1,
         1,
         0,
         6,
         {{kTransferCallback, 0, 0, kNone, 0x801CE854}},
         {{kStage, 6}}},
        {"stage 6, accepted",
         6,
         1,
         1,
         0,
         7,
         {{kRecordLoad, 0, kRecords, kCallback, 0x801CE88C}},
         {{kFlag, 0}, {kStage, 7}}},
        {"stage 6, refused",
         6,
         1,
         0,
         0,
         10,
         {{kRecordLoad, 0, kRecords, kCallback, 0x801CE88C}, {kPrint, kEntryText, 0, kNone, 0x801CE8A4}},
         {{kFlag, 0}, {kStage, 10}}},
        {"stage 7, waiting", 7, 0, 1, 0, 7, {}, {}},
        {"stage 7", 7, 1, 1, 0, 8, {}, {{kStage, 8}}},
        {"stage 8, accepted",
         8,
         1,
         1,
         0,
         9,
         {{kRecordLoad, 1, kRecords + 60, kCallback, 0x801CE904}},
         {{kFlag, 0}, {kStage, 9}}},
        {"stage 8, refused",
         8,
         1,
         0,
         0,
         10,
         {{kRecordLoad, 1, kRecords + 60, kCallback, 0x801CE904}, {kPrint, kEntryText, 0, kNone, 0x801CE91C}},
         {{kFlag, 0}, {kStage, 10}}},
        {"stage 9, waiting", 9, 0, 1, 0, 9, {}, {}},
        {"stage 9", 9, 1, 1, 0, 10, {}, {{kStage, 10}}},
        {"stage 10, finished", 10, 1, 1, 1, 10, {}, {}},
        {"stage 11", 11, 1, 1, 0, 11, {}, {}},
        {"stage 0xFFFFFFFF", 0xFFFFFFFF, 1, 1, 0, 0xFFFFFFFF, {}, {}},
    };
}

// Runs one case on the machine it is handed. Everything the step reads is written here first, so
// no case depends on what an earlier one left behind.
void run_stage_case(GameMachine& m, const StageCase& c)
{
    Requests requests(m, c.answer);
    place_block();
    psx_write_word(kBlockWord, kBlock);
    psx_write_word(kEntryLoaderResult, kRecords);
    psx_write_word(kStage, c.stage);
    psx_write_word(kFlag, c.flag);
    // A recognisable filler: if stage 3 failed to store one of these words, the filler would
    // remain instead of a plausible address. Section A is set apart because stage 4 reads it as
    // the transfer's source.
    for (u32 a : {kSectionB, kSectionC, kCursor})
        psx_write_word(a, 0x5A5A5A5A);
    psx_write_word(kSectionA, c.stage == 3 ? 0x5A5A5A5A : kBlock + kOffsetA);  // as stage 3 leaves it
    // Marks where the step's own stores begin in the record; the checks below index from here.
    const size_t before = m.stores().size();
    ASSERT_TRUE(m.call(kStep));
    EXPECT_EQ(m.cpu.gpr[kV0], c.result);
    EXPECT_EQ(m.read32(kStage), c.stage_after);
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);

    // The rows are recorded by physical address, so the expected addresses are masked the same
    // way. The return to the caller is itself the last entry, which proves that no further row was
    // reached after the listed calls.
    std::vector<u32> order;
    for (const Call& call : c.calls)
        order.push_back(call.address & PSX_PHYS_MASK);
    order.push_back(BiosMachine::kReturn & PSX_PHYS_MASK);
    EXPECT_EQ(m.row_order(), order);
    for (const Call& call : c.calls) {
        SCOPED_TRACE(call.ra);
        // No stage calls the same routine twice, so exactly one record is expected and index 0 is
        // the right one. A stage with two calls to one routine would need a count of the earlier
        // ones.
        ASSERT_EQ(m.calls(call.address).size(), 1u);
        const RowCall& got = m.calls(call.address)[0];
        EXPECT_EQ(got.gpr[kA0], call.a0);
        const u32 arguments = argument_count(call.address);
        if (arguments >= 2) {
            EXPECT_EQ(got.gpr[kA1], call.a1);
        }
        if (arguments >= 3) {
            EXPECT_EQ(got.gpr[kA2], call.a2);
        }
        // Only the area set-up takes four arguments. Call has no field for the fourth, which is 0
        // in the one call the step makes.
        if (arguments == 4) {
            EXPECT_EQ(got.gpr[kA3], 0u);
        }
        EXPECT_EQ(got.gpr[kRa], call.ra) << "the call's return point";
    }
    // Only these stages clear the flag ahead of a request whose row records it. Stage 4 clears it
    // too, but the transfer's row keeps no record, so there the order of the stores is the
    // evidence.
    if (c.stage == 2 || c.stage == 6 || c.stage == 8) {
        for (u32 flag : requests.flag_at_call)
            EXPECT_EQ(flag, 0u) << "the flag cleared before the request";
    }

    const std::vector<StoreRecord>& all = m.stores();
    // Guards the index below: without at least one new store, all[before] would read past the end.
    ASSERT_GE(all.size(), before + 1);
    EXPECT_EQ(all[before].address, kRaSlot) << "ra first, into the frame below the caller's sp";
    EXPECT_EQ(all[before].value, BiosMachine::kReturn);
    // Both lists are turned into one string, so a failure prints the whole sequence and shows a
    // swapped or missing store at once.
    std::string got, expected;
    char text[32];
    for (size_t i = before + 1; i < all.size(); i++) {
        // Each entry is 8 + 1 + 8 + 1 = 18 characters and a terminator, well within the 32 bytes.
        std::snprintf(text, sizeof text, "%08X=%08X ", all[i].address, all[i].value);
        got += text;
    }
    for (const Store& s : c.stores) {
        std::snprintf(text, sizeof text, "%08X=%08X ", s.address, s.value);
        expected += text;
    }
    EXPECT_EQ(got, expected) << "the stores after ra, in order";
    // The registers the parse leaves behind are checked as well as memory: a0 = 0x80100000 and v1
    // = 0x80100300. With the flag clear nothing is parsed, so they say nothing in that case.
    if (c.stage == 3 && c.flag) {
        EXPECT_EQ(m.cpu.gpr[kA0], kBlock) << "a0 = base";
        EXPECT_EQ(m.cpu.gpr[kV1], kBlock + kOffsetC) << "v1 = section C";
    }
}

TEST(StagedLoading, EachStageMakesItsRequestsAndStoresInOrderAndAdvancesOnSuccess)
{
    for (const StageCase& c : stage_cases()) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) { run_stage_case(m, c); });
    }
}

TEST(StagedLoading, TheMessagesAndTheTableOfLabelsAreInTheText)
{
    GameMachine m;
    m.prepare();
    // Reads up to the zero byte but at most 20 characters. Both messages have 19, so a missing
    // terminator yields a longer string and the comparison fails instead of running on through
    // memory.
    auto text = [&m](u32 a) {
        std::string s;
        for (u8 b; (b = m.read8(a)) != 0 && s.size() < 20; a++)
            s += static_cast<char>(b);
        return s;
    };
    EXPECT_EQ(text(kBlockText), "block load refused\n");
    EXPECT_EQ(text(kEntryText), "entry load refused\n");
    // The table follows the messages directly: each takes 19 characters and a zero, 0x14 bytes, so
    // 0x801CBD48 leads to 0x801CBD5C and that to 0x801CBD70.
    for (u32 i = 0; i < 11; i++)
        EXPECT_EQ(m.read32(0x801CBD70 + 4 * i), kLabels[i]) << "stage " << i << "'s label";
    EXPECT_EQ(m.read32(kBlockWord), 2u) << "the block's item, for the list load";
}

// A count of zero is first reloaded from the period, then every call takes one off and answers 1
// if zero is left. With count 0 and period 3 the count goes 2, 1, 0, 2 and the answers are 0, 0,
// 1, 0. A period of 0 wraps to 0xFFFFFFFF and answers 0.
TEST(PeriodCountdown, RestartsAtThePeriodAndAnswersOneWhenTheCountReachesZero)
{
    struct Case {
        u32 count, period;
        std::vector<u32> results;  // one a call
        u32 count_after;
    } cases[] = {
        {0, 1, {1, 1, 1}, 0}, {0, 0, {0}, 0xFFFFFFFF}, {5, 9, {0}, 4},  // the period is ignored while counting
        {1, 9, {1}, 0},       {0, 3, {0, 0, 1, 0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.period);
        expect_game_lockstep([&c](GameMachine& m) {
            // Set once per case, outside the loop: the calls share the count, and that carry from
            // one to the next is what is tested.
            psx_write_word(kCount, c.count);
            for (size_t i = 0; i < c.results.size(); i++) {
                ASSERT_TRUE(m.call(kCountdown, {c.period}));
                EXPECT_EQ(m.cpu.gpr[kV0], c.results[i]) << "call " << i + 1;
            }
            EXPECT_EQ(m.read32(kCount), c.count_after);
        });
    }
}

TEST(RequestCallback, RaisesTheFlagAndAnswersOneEveryTime)
{
    expect_game_lockstep([](GameMachine& m) {
        psx_write_word(kFlag, 0);
        for (int i = 0; i < 2; i++) {
            // A value other than 1, so the 1 found afterwards must have been put there by this
            // very call.
            m.cpu.gpr[kV0] = 7;
            ASSERT_TRUE(m.call(kCallback));
            EXPECT_EQ(m.cpu.gpr[kV0], 1u);
            EXPECT_EQ(m.read32(kFlag), 1u);
        }
        // Two calls, two stores: the second call writes the flag again although it is already
        // raised, and no call uses the stack.
        ASSERT_EQ(m.stores().size(), 2u);
        for (const StoreRecord& s : m.stores())
            EXPECT_EQ(s.address, kFlag) << "the flag and nothing else";
    });
}

TEST(StagedLoadingRows, EachLabelHasItsForwarderAndTheWholeRoutineAsItsRange)
{
    const PsxGameTextTables& t = k_psx_game_text;
    for (u32 label : kLabels) {
        SCOPED_TRACE(label);
        const PsxGameDispatchEntry* row = game_text_row(label);
        ASSERT_NE(row, nullptr);
        // A resume_pc of 0 marks a row that enters at a function's start; a row that continues
        // inside a function has a nonzero one.
        EXPECT_EQ(row->resume_pc, 0u);
        EXPECT_EQ(row->range_count, 1u);
        // The range is the text a row depends on. A label's covers the whole routine because its
        // body can run on past the next label, so a change anywhere in it has to refuse the label.
        EXPECT_EQ(t.ranges[row->first_range].start, kStep);
        EXPECT_EQ(t.ranges[row->first_range].length, 0x304u);
        for (u32 other : kLabels) {
            if (other != label) {
                EXPECT_NE(game_text_row(other)->first_range, row->first_range) << "a range row of its own";
            }
        }
    }
    EXPECT_EQ(game_text_row(0x801CE6CC)->function, &func_801CE6CC);
    // The ordinary functions tile the routine; every resume row inside it names one of them.
    const u32 entries[] = {0x801CE670, 0x801CE6A8, 0x801CE7A4, 0x801CE90C, 0x801CE924,
                           0x801CE948, 0x801CE960, 0x801CE964, 0x801CE974};
    // Nine boundaries give eight functions: the last address, 0x801CE974, is only the end.
    // Measuring each length against the next entry proves there is neither a gap nor an overlap,
    // for example 0x801CE6A8 - 0x801CE670 = 0x38.
    std::vector<void (*)(CPUState*)> ordinary;
    for (u32 i = 0; i + 1 < std::size(entries); i++) {
        const PsxGameDispatchEntry* row = game_text_row(entries[i]);
        ASSERT_NE(row, nullptr) << std::hex << entries[i];
        EXPECT_EQ(t.ranges[row->first_range].start, entries[i]);
        EXPECT_EQ(t.ranges[row->first_range].length, entries[i + 1] - entries[i]);
        ordinary.push_back(row->function);
    }
    u32 resumes = 0;
    // Looks through the whole table for resume rows inside the routine. A length of 0x304 would
    // mean a row resuming in the shared body, which would tie the return point to the entire text
    // and not just to its own function.
    for (u32 i = 0; i < t.dispatch_count; i++) {
        const PsxGameDispatchEntry& row = t.dispatch[i];
        if (row.resume_pc == 0 || row.address < kStep || row.address >= kStep + 0x304)
            continue;
        resumes++;
        const PsxGameCodeRange& range = t.ranges[row.first_range];
        EXPECT_TRUE(row.address >= range.start && row.address < range.start + range.length && range.length != 0x304)
            << std::hex << row.address << " resumes in the ordinary function covering it";
        EXPECT_NE(std::find(ordinary.begin(), ordinary.end(), row.function), ordinary.end()) << std::hex << row.address;
    }
    // Without the exact count the loop above would also pass if it found no rows at all. A call
    // added to or removed from the routine changes this number.
    EXPECT_EQ(resumes, 23u);
}

TEST(StagedLoadingRows, ALabelStartsTheBodyAndAReturnPointResumesTheOrdinaryFunction)
{
    GameMachine m;
    m.prepare();
    psx_write_word(kEntryLoaderResult, kRecords);
    psx_write_word(kStage, 1);
    // The label is entered without the routine's start, so sp is set to where the 24-byte frame
    // would have put it.
    m.cpu.gpr[kSp] = BiosMachine::kStack - 24;
    m.cpu.gpr[kRa] = 0x801CE6CC;  // what the switch's own jump leaves in ra: nothing of its own
    m.cpu.next_pc = 0x801CE770;   // a resume point of the body: the entry row starts at the label all the same
    // Kept so that both dispatches can be shown to leave the counter as they found it.
    const u32 defer = g_psx_cyc_bb_defer;
    // An answer of 1 means the address was handled by compiled code. The call is not carried out:
    // control comes back with next_pc at the callee and ra at the return point, so the arguments
    // can be read straight from the registers.
    ASSERT_EQ(psx_dispatch_game_compiled(&m.cpu, 0x801CE6CC), 1);
    EXPECT_EQ(g_psx_last_fn_entry, 0x801CE6CCu);
    EXPECT_EQ(m.cpu.next_pc, kSingleLoad) << "the body ran to the call";
    EXPECT_EQ(m.cpu.gpr[kRa], 0x801CE6E0u);
    EXPECT_EQ(m.cpu.gpr[kA0], 1u);
    EXPECT_EQ(m.cpu.gpr[kA1], kRecords + 60);
    EXPECT_EQ(g_psx_cyc_bb_defer, defer);

    EXPECT_EQ(game_text_row(0x801CE6E0)->function, &func_801CE6A8);
    // Stands in for the single load's answer, since the load itself never ran; nonzero makes stage
    // 1 advance to 2.
    m.cpu.gpr[kV0] = 1;
    ASSERT_EQ(psx_dispatch_game_compiled(&m.cpu, 0x801CE6E0), 1);
    EXPECT_EQ(m.cpu.next_pc, 0x801CE964u) << "the ordinary function ends at the next entry; the body would run on";
    EXPECT_EQ(m.read32(kStage), 2u);
    // The value is still the one the label's entry wrote, which tells a resume apart from a fresh
    // entry.
    EXPECT_EQ(g_psx_last_fn_entry, 0x801CE6CCu) << "a resume writes no entry";
    EXPECT_EQ(g_psx_cyc_bb_defer, defer);
}

TEST(StagedLoadingRows, AChangedWordRefusesEveryLabelButNotTheUntouchedFunctions)
{
    // The changed word is another spelling of v0 := 0: interpreted, the routine gives the same results.
    constexpr u32 kOtherZero = 0x24020000;  // addiu v0, zero, 0
    // Stage 0 goes through a label, a call and its return point; stage 11 is out of range and
    // reaches no label. Both answer 0, so both pass through the changed word.
    for (u32 stage : {0u, 11u}) {
        SCOPED_TRACE(stage);
        GameMachine m;
        Requests requests(m, 0);
        psx_write_word(kEntryLoaderResult, kRecords);
        psx_write_word(kStage, stage);
        m.prepare();
        // Only this one word differs. It lies in every label's range and is the whole of the
        // function at 0x801CE960, while the ranges of 0x801CE6A8 and 0x801CE964 do not include it.
        psx_write_word(0x801CE960, kOtherZero);
        for (u32 label : kLabels)
            EXPECT_EQ(psx_game_text_native_ok(label), 0) << std::hex << label;
        EXPECT_EQ(psx_game_text_native_ok(0x801CE960), 0);
        EXPECT_EQ(psx_game_text_native_ok(0x801CE6A8), 1);
        EXPECT_EQ(psx_game_text_native_ok(0x801CE6B4), 1);
        EXPECT_EQ(psx_game_text_native_ok(0x801CE964), 1);
        // Filler that the changed instruction has to overwrite, so the 0 below really comes from
        // it.
        m.cpu.gpr[kV0] = 0x77;
        ASSERT_TRUE(m.call(kStep));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(m.read32(kStage), stage);
        EXPECT_TRUE(words_interpreted(0x801CE960, 0x801CE964)) << "the changed word";
        if (stage == 0) {
            EXPECT_EQ(m.calls(kSingleLoad).size(), 1u);
            // Only the label's first word is interpreted: at 0x801CE6A8 an ordinary function
            // begins whose text is unchanged, and compiled code takes over again.
            EXPECT_TRUE(words_interpreted(0x801CE6A4, 0x801CE6A8)) << "the label, refused";
            EXPECT_FALSE(words_interpreted(0x801CE6B4, 0x801CE6BC)) << "the return point runs compiled";
        }
        EXPECT_FALSE(words_interpreted(0x801CE670, 0x801CE6A4)) << "the dispatch runs compiled";
        EXPECT_FALSE(words_interpreted(0x801CE964, 0x801CE974)) << "and the epilogue";
    }
}

// The whole sequence: each step a call, the callbacks the requests were given run between steps.
TEST(StagedLoading, RunsAllElevenStagesWithTheCallbacksRaisingTheFlag)
{
    expect_game_lockstep([](GameMachine& m) {
        // The list load must fill in the address here. Otherwise the block word would still hold
        // the item 2, and stage 3 would parse a header at address 2.
        Requests requests(m, 1, true);
        place_block();
        psx_write_word(kEntryLoaderResult, kRecords);
        psx_write_word(kStage, 0);
        psx_write_word(kFlag, 0);
        std::vector<u32> stages;
        // Eleven steps cover stages 0 to 10; the twelfth shows that a finished sequence stays at
        // 10 and keeps answering 1.
        for (int step = 0; step < 12; step++) {
            // Runs before the step so that a request made in one step completes before the next:
            // the list load accepted in step 2 raises the flag just in time for stage 3.
            requests.run_callbacks();
            ASSERT_TRUE(m.call(kStep)) << "step " << step;
            stages.push_back(m.read32(kStage));
            EXPECT_EQ(m.cpu.gpr[kV0], step >= 10 ? 1u : 0u) << "step " << step;
        }
        EXPECT_EQ(stages, (std::vector<u32>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10}));
        EXPECT_EQ(m.read32(kBlockWord), kBlock) << "the list load's answer";
        EXPECT_EQ(m.read32(kSectionA), kBlock + kOffsetA);
        EXPECT_EQ(m.read32(kSectionB), kBlock + kOffsetB);
        EXPECT_EQ(m.read32(kSectionC), kBlock + kOffsetC);
        EXPECT_EQ(m.read32(kCursor), kBlock + 20);
        ASSERT_EQ(m.calls(kTransfer).size(), 1u);
        EXPECT_EQ(m.calls(kTransfer)[0].gpr[kA0], kBlock + kOffsetA);
        EXPECT_EQ(requests.list_items, std::vector<u32>{2}) << "the block's item, from the data";
        // The last record load's callback raised it ahead of stage 9, and no later stage clears
        // it.
        EXPECT_EQ(m.read32(kFlag), 1u);
        EXPECT_TRUE(requests.pending.empty());
        EXPECT_EQ(m.calls(kPrint).size(), 0u);
    });
}

}  // namespace KV_TEST_FILE
