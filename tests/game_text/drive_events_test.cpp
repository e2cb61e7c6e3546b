// The drive events on the compiled text, in lockstep with the interpreter: the handler's answer to each
// event code by the item's kind and state (the requests it makes with their parameters, the words it
// clears, the state that follows), the stream's five cases through its table and the shared body they are
// compiled in (a return point resumed through its row, the last case run whole in one call), and the
// set-up from either entry. The drive library's routines and the callback install are not written yet
// and are rows; the item restart and the CD audio routines are replaced, for the handler's calls alone.
#include <gtest/gtest.h>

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

// Runs the drive event handler and its set-up on guest memory and checks the words, calls and
// stack they leave. Each test seeds the item's words, puts rows in place of the routines that are
// called, runs an entry and compares memory, registers and the order of the rows with a table of
// cases. The kind, state and flags words carry an item from one event to the next, so a case gives
// the state and flags both before and after. The last test enters the stream's cases past the
// prologue and the table jump, and so builds the handler's frame by hand.
constexpr u32 kReset = 0x801CF54C, kSetUp = 0x801CF570, kHandler = 0x801CF5BC;
constexpr u32 kEventHook = 0x801D91C4, kReadyHook = 0x801D91DC, kRequest = 0x801D932C, kRestart = 0x801CFA68,
              kVolumeApply = 0x801D0358;
constexpr u32 kOutputModeSet = 0x801CFEE4, kLevelSet = 0x801CFF30, kPendingLevelSet = 0x801D04A0,
              kCallbackInstall = 0x801DC638;
constexpr u32 kGpValue = 0x801E0108;
// The words lie at fixed distances from gp, kKind at gp+0x24 for one, so a run needs gp set to
// kGpValue to reach them. kResult is two words, the second at +4.
constexpr u32 kKind = 0x801E012C, kState = 0x801E0130, kFlags = 0x801E0134, kLeft = 0x801E0138, kPollCount = 0x801E0140,
              kReadyCount = 0x801E0144, kResult = 0x801E0148, kReading = 0x801E0150, kLastSector = 0x801E0154,
              kXaFile = 0x801E015C, kRecord = 0x801E0218;
constexpr u32 kSectorReady = 0x801D04D8, kPoll = 0x801CF7D0;
// The handler's frame is 32 bytes, so its sp+16 is kStack - 32 + 16.
constexpr u32 kParameter = BiosMachine::kStack - 16;  // the handler's byte at sp+16
// One above the largest byte, so it can't be mistaken for a parameter that was read.
constexpr u32 kNoByte = 0x100;

// An expected call. a1 and byte are compared for kRequest alone; for the other routines the
// address and a0 count.
struct Call {
    u32 address, a0, a1;
    u32 byte = kNoByte;  // the parameter byte at a1 when the call was made
};

// The rows of the routines the handler calls; the request's row notes the byte its a1 points at.
struct HandlerRows {
    // One element a request, in call order, kNoByte where a1 was null.
    std::vector<u32> bytes;
    explicit HandlerRows(GameMachine& m)
    {
        for (u32 a : {kEventHook, kReadyHook, kRestart, kVolumeApply})
            m.replace(a);
        // The byte is read while the request runs, since it lies in the handler's own frame, which
        // is given up before the test can look. The row captures this, so the object has to
        // outlive the run.
        m.replace(kRequest, [this](CPUState& cpu) {
            bytes.push_back(cpu.gpr[kA1] ? cpu.read8(cpu.gpr[kA1]) : kNoByte);
            return 1u;
        });
    }
};

// Bits to be combined: kPoll_ | kReady, or 3, means that both counts go to zero and the last
// sector keeps its seed.
enum Cleared : u32 { kNone = 0, kPoll_ = 1, kReady = 2, kLast = 4 };

// The item before the event, then after it. kind and left have no after value because the handler
// must leave both alone.
struct EventCase {
    const char* name;
    std::vector<u32> codes;
    u32 kind, state, flags, left;
    u32 state_after, flags_after;
    u32 cleared;
    std::vector<Call> calls;
};

std::vector<EventCase> event_cases()
{
    const u32 kStream = 1, kData = 0;
    // Shared by the four error cases that act: the event hook is removed with a zero before the
    // request goes out.
    const Call error_calls[] = {{kEventHook, 0, 0}, {kRequest, 1, 0}};
    const std::vector<Call> on_error(std::begin(error_calls), std::end(error_calls));
    // An error sets bit 0 of the flags and keeps the rest, so 6 becomes 7. With that bit already
    // set a further code 5 does nothing, which is why {5, 5} expects the calls of a single error.
    // Codes count by their low byte: 0x302 acts as 2, and 0x100 as 0.
    return {
        {"an error", {5}, kData, 3, 0, 0, 0, 1, kPoll_, on_error},
        {"code 0x105 is code 5", {0x105}, kData, 3, 0, 0, 0, 1, kPoll_, on_error},
        {"two errors act once", {5, 5}, kData, 3, 0, 0, 0, 1, kPoll_, on_error},
        {"an error with other flags set", {5}, kStream, 4, 6, 0, 0, 7, kPoll_, on_error},
        {"an error once bit 0 is set", {5}, kData, 3, 1, 0, 3, 1, kNone, {}},
        {"codes other than 2 and 5", {0, 1, 3, 4, 6, 0xFF, 0x100}, kData, 1, 0, 0, 1, 0, kNone, {}},
        {"data, state 1: the read mode", {2}, kData, 1, 0, 0, 2, 0, kNone, {{kRequest, 14, kParameter, 0xA0}}},
        {"code 0x302 is code 2", {0x302}, kData, 1, 0, 0, 2, 0, kNone, {{kRequest, 14, kParameter, 0xA0}}},
        {"data, state 2: the read",
         {2},
         kData,
         2,
         0,
         0,
         3,
         0,
         kLast,
         {{kReadyHook, kSectorReady, 0}, {kRequest, 6, 0}}},
        {"data, state 3: the counts cleared", {2}, kData, 3, 0, 0, 4, 0, kPoll_ | kReady, {}},
        {"data, state 4, no sector left", {2}, kData, 4, 0, 0, 5, 0, kNone, {{kEventHook, 0, 0}}},
        {"data, state 4, sectors left: restart", {2}, kData, 4, 0, 9, 0, 0, kNone, {{kRestart, kRecord, 0}}},
        {"data, state 0", {2}, kData, 0, 0, 0, 0, 0, kNone, {}},
        {"data, state 5", {2}, kData, 5, 0, 0, 5, 0, kNone, {}},
        {"data, state 6", {2}, kData, 6, 0, 0, 6, 0, kNone, {}},
        {"data, a negative state", {2}, kData, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0, kNone, {}},
        {"stream, state 1: the filter", {2}, kStream, 1, 0, 0, 2, 0, kNone, {{kRequest, 13, kXaFile, 1}}},
        {"stream, state 2: the mode", {2}, kStream, 2, 0, 0, 3, 0, kNone, {{kRequest, 14, kParameter, 0xC8}}},
        {"stream, state 3: the play", {2}, kStream, 3, 0, 0, 4, 0, kNone, {{kRequest, 6, 0}}},
        {"stream, state 4: heard", {2}, kStream, 4, 0, 0, 5, 0, kPoll_, {{kVolumeApply, 0, 0}}},
        {"stream, state 5: ended", {2}, kStream, 5, 0, 0, 6, 0, kNone, {}},
        {"stream, state 0: out of the table", {2}, kStream, 0, 0, 0, 0, 0, kNone, {}},
        {"stream, state 6: out of the table", {2}, kStream, 6, 0, 0, 6, 0, kNone, {}},
        {"kind 2", {2}, 2, 1, 0, 0, 1, 0, kNone, {}},
        {"a negative kind", {2}, 0xFFFFFFFF, 1, 0, 0, 1, 0, kNone, {}},
    };
}

void run_event_case(GameMachine& m, const EventCase& c)
{
    // Declared before the first call and kept to the end of the function, because the request's
    // row writes into it.
    HandlerRows rows(m);
    psx_write_word(kKind, c.kind);
    psx_write_word(kState, c.state);
    psx_write_word(kFlags, c.flags);
    psx_write_word(kLeft, c.left);
    // Different nonzero seeds for the three words that may be cleared, so a word left alone can be
    // told from one set to zero.
    psx_write_word(kPollCount, 0x11);
    psx_write_word(kReadyCount, 0x22);
    psx_write_word(kLastSector, 0x33);
    // The handler has to store its parameter byte itself: were it to skip the store, the request's
    // row would note 0x5A and not 0xA0 or 0xC8.
    psx_write_word(kParameter, 0x5A5A5A5A);
    psx_write_word(kXaFile, 1);  // file 1, channel 0
    m.cpu.gpr[kGp] = kGpValue;
    m.cpu.gpr[kS0] = 0x5A000010;
    // The codes of a case run one after another on the same machine with nothing seeded again, so
    // the checks after the loop see their joint effect.
    for (u32 code : c.codes) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(m.call(kHandler, {code}));
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        EXPECT_EQ(m.cpu.gpr[kS0], 0x5A000010u) << "s0 restored";
    }
    EXPECT_EQ(m.read32(kState), c.state_after);
    EXPECT_EQ(m.read32(kFlags), c.flags_after);
    EXPECT_EQ(m.read32(kKind), c.kind) << "the kind is the item's";
    EXPECT_EQ(m.read32(kLeft), c.left);
    // The bitwise and binds tighter than the conditional, so this reads as (cleared & kPoll_) ? 0
    // : 0x11.
    EXPECT_EQ(m.read32(kPollCount), c.cleared & kPoll_ ? 0u : 0x11u);
    EXPECT_EQ(m.read32(kReadyCount), c.cleared & kReady ? 0u : 0x22u);
    EXPECT_EQ(m.read32(kLastSector), c.cleared & kLast ? 0u : 0x33u);

    std::vector<u32> order;
    // The machine notes rows by physical address, so the expected addresses are masked to match.
    for (const Call& call : c.calls)
        order.push_back(call.address & PSX_PHYS_MASK);
    std::vector<u32> entered;
    // The return point is a row as well and is entered after each code; it is dropped to leave the
    // handler's own calls.
    for (u32 row : m.row_order())
        if (row != (BiosMachine::kReturn & PSX_PHYS_MASK))
            entered.push_back(row);
    // This also fixes the number of calls, so the loop below can't pass merely because a call is
    // absent.
    EXPECT_EQ(entered, order);
    std::vector<u32> bytes;
    for (const Call& call : c.calls) {
        if (call.address == kRequest)
            bytes.push_back(call.byte);
        // Each recorded call of the routine is held against this one expectation. That works while
        // a case lists a routine at most once; two requests with different parameters in one case
        // would fail here.
        for (const RowCall& got : m.calls(call.address)) {
            EXPECT_EQ(got.gpr[kA0], call.a0) << std::hex << call.address;
            if (call.address == kRequest) {
                EXPECT_EQ(got.gpr[kA1], call.a1) << "the request's parameter bytes";
            }
        }
    }
    EXPECT_EQ(rows.bytes, bytes) << "the parameter byte as each request found it";
}

TEST(DriveEvents, EachEventStepsTheItemByItsKindAndState)
{
    for (const EventCase& c : event_cases()) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) { run_event_case(m, c); });
    }
}

// The set-up: from the first entry the item's words cleared in order and the output mode taken from
// gp+0; from either, the CD audio routines called, the XA file set and the poll installed.
TEST(DriveEventsSetUp, ClearsTheItemsWordsAndInstallsThePoll)
{
    // mode_word goes to gp+0, which the first entry reads; the second takes its mode from a0.
    // Either way the low half is sign-extended: 0xFFFF arrives as 0xFFFFFFFF, 0xABCD1234 as 0x1234
    // and 0x00018000 as 0xFFFF8000.
    struct Case {
        const char* name;
        u32 entry, a0, mode_word;
        u32 output_mode;  // what the output-mode routine receives
    } cases[] = {
        {"the first entry, mode 0xFFFF", kReset, 0, 0xFFFF, 0xFFFFFFFF},
        {"the first entry, mode 0x1234", kReset, 0, 0xABCD1234, 0x1234},
        {"the second entry, a0's low half", kSetUp, 0x00018000, 0, 0xFFFF8000},
        {"the second entry, 0x7FFF", kSetUp, 0x7FFF, 0, 0x7FFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            for (u32 a : {kOutputModeSet, kLevelSet, kPendingLevelSet})
                m.replace(a);
            // The install is the last call, and its result must come through untouched as the
            // set-up's own.
            m.replace(kCallbackInstall, 0x1234);
            psx_write_word(kGpValue, c.mode_word);
            // A nonzero fill shows which words an entry clears and, for the second entry, that it
            // clears none of the six before kXaFile.
            const u32 words[] = {kKind, kState, kFlags, kResult, kResult + 4, kReading, kXaFile};
            for (u32 a : words)
                psx_write_word(a, 0x5A5A5A5A);
            m.cpu.gpr[kGp] = kGpValue;
            ASSERT_TRUE(m.call(c.entry, {c.a0}));
            EXPECT_EQ(m.cpu.gpr[kV0], 0x1234u) << "the install's result";
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            // Here the return row is kept as the last element, so the list covers the whole run.
            const std::vector<u32> order = {kOutputModeSet & PSX_PHYS_MASK, kLevelSet & PSX_PHYS_MASK,
                                            kPendingLevelSet & PSX_PHYS_MASK, kCallbackInstall & PSX_PHYS_MASK,
                                            BiosMachine::kReturn & PSX_PHYS_MASK};
            EXPECT_EQ(m.row_order(), order);
            EXPECT_EQ(m.calls(kOutputModeSet)[0].gpr[kA0], c.output_mode);
            EXPECT_EQ(m.calls(kLevelSet)[0].gpr[kA0], 0u);
            EXPECT_EQ(m.calls(kPendingLevelSet)[0].gpr[kA0], 0x1000u);
            EXPECT_EQ(m.calls(kCallbackInstall)[0].gpr[kA0], kPoll);
            // Just the byte is compared, since the set-up stores a byte and the rest of the word
            // keeps its fill.
            EXPECT_EQ(m.read8(kXaFile), 1) << "the XA file number";
            std::vector<u32> stored;
            for (const StoreRecord& s : m.stores())
                stored.push_back(s.address);
            if (c.entry == kReset) {
                for (u32 a : {kKind, kState, kFlags, kResult, kResult + 4, kReading})
                    EXPECT_EQ(m.read32(a), 0u) << std::hex << a;
                // The clearing comes before the ra store because the first entry runs on into the
                // second, whose prologue saves ra at kStack - 8.
                const std::vector<u32> expected = {
                    kFlags, kState, kKind, kResult + 4, kResult, kReading, BiosMachine::kStack - 8, kXaFile};
                EXPECT_EQ(stored, expected) << "the words cleared in order, then ra and the file byte";
            } else {
                for (u32 a : {kKind, kState, kFlags, kResult, kResult + 4, kReading})
                    EXPECT_EQ(m.read32(a), 0x5A5A5A5Au) << std::hex << a;
                EXPECT_EQ(stored, (std::vector<u32>{BiosMachine::kStack - 8, kXaFile}));
            }
        });
    }
}

// The handler's frame as the table jump leaves it, for a case entered through its row.
void case_frame(CPUState& cpu)
{
    cpu.gpr[kGp] = kGpValue;
    // The prologue has been skipped, so its effect is made here: sp 32 lower, with ra and s0 in
    // their slots for the epilogue to load.
    cpu.gpr[kSp] = BiosMachine::kStack - 32;
    // Differs from the saved word, so finding 0x5A000010 in s0 later proves the epilogue restored
    // it.
    cpu.gpr[kS0] = 2;
    psx_write_word(BiosMachine::kStack - 4, BiosMachine::kReturn);  // ra at sp+28
    psx_write_word(BiosMachine::kStack - 8, 0x5A000010);            // s0 at sp+24
}

TEST(DriveEventsStreamCases, AResumedReturnPointAndTheLastCaseRunThroughTheSharedBody)
{
    // A return point inside the shared body has a row of its own, which names a forwarder and the
    // address to resume at.
    EXPECT_EQ(game_text_row(0x801CF7A4)->function, &func_801CF754);
    EXPECT_EQ(game_text_row(0x801CF7A4)->resume_pc, 0x801CF7A4u);
    EXPECT_EQ(game_text_row(kPoll), nullptr) << "the word the set-up installs is left to the interpreter";
    {
        GameMachine m;
        // These two blocks dispatch directly and not through call or run_from, so the machine is
        // made ready by hand.
        m.prepare();
        psx_write_word(kState, 4);
        psx_write_word(kPollCount, 0x11);
        case_frame(m.cpu);
        m.cpu.next_pc = 0x801CF7A4;  // the return point of the fourth case's call
        ASSERT_EQ(psx_dispatch_game_compiled(&m.cpu, 0x801CF7A4), 1);
        EXPECT_EQ(g_psx_last_fn_entry, 0x801CF754u) << "the forwarder of the resume row";
        EXPECT_EQ(m.read32(kState), 5u);
        // The clearing follows the call in the fourth case, so a zero here shows that the code
        // after the return point ran.
        EXPECT_EQ(m.read32(kPollCount), 0u);
        EXPECT_EQ(m.cpu.next_pc, BiosMachine::kReturn) << "through the state store and the epilogue";
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        EXPECT_EQ(m.cpu.gpr[kS0], 0x5A000010u);
    }
    {
        GameMachine m;
        m.prepare();
        psx_write_word(kState, 5);
        case_frame(m.cpu);
        // Unlike the resume above, this case starts at its row's own address, with no resume
        // address left in next_pc.
        m.cpu.next_pc = 0;
        ASSERT_EQ(psx_dispatch_game_compiled(&m.cpu, 0x801CF7B4), 1);
        EXPECT_EQ(g_psx_last_fn_entry, 0x801CF7B4u);
        EXPECT_EQ(m.read32(kState), 6u);
        EXPECT_EQ(m.cpu.next_pc, BiosMachine::kReturn) << "the case, the state store and the epilogue in one call";
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    }
    struct Case {
        u32 from, state_after;
    } cases[] = {{0x801CF7A4, 5}, {0x801CF7B4, 6}, {0x801CF764, 2}, {0x801CF780, 3}, {0x801CF794, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        expect_game_lockstep([&c](GameMachine& m) {
            // 0x77 is no state of the table, so the state found afterwards must be the constant
            // the case stores and not the old one plus one.
            psx_write_word(kState, 0x77);
            case_frame(m.cpu);
            // With ra zero the run can get back to the return row only through the word saved in
            // the frame.
            m.cpu.gpr[kRa] = 0;
            ASSERT_TRUE(m.run_from(c.from));
            EXPECT_EQ(m.row_order().back(), BiosMachine::kReturn & PSX_PHYS_MASK);
            EXPECT_EQ(m.read32(kState), c.state_after);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

}  // namespace KV_TEST_FILE
