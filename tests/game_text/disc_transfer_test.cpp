// The disc transfer on the compiled text, in lockstep with the interpreter: the stream requests and the
// two queries, the stream and memory-area set-ups, the sort by disc position, the list load's placement,
// refusals and stop, the single load and the stop request, the poll's end-of-item decisions and the order
// it serves requests in, the header reader's steps and retries, and the two wrappers. The directory
// lookup answers from directories the test lays out; the disc item module's routines the poll calls
// are rows that record their calls, and so are the drive library's. At the end the whole of it runs on
// the drive: a guest program loads a list of the test disc's data files and starts its XA file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/bus.h"
#include "disc/iso_reader.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/environment_guest.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

// kRequestWord and kSetUpWord each lie one word (4 bytes) before kStreamRequest and kStreamSetUp:
// 0x801D05F0 against 0x801D05F4, and 0x801D0770 against 0x801D0774. The two later entries test v0
// without loading it, so a test that calls them directly has to pass in v0 what the word before
// would have loaded.
constexpr u32 kActivityQuery = 0x801D05E4, kRequestWord = 0x801D05F0, kStreamRequest = 0x801D05F4,
              kSetUpWord = 0x801D0770, kStreamSetUp = 0x801D0774, kIndexQuery = 0x801D0858, kAreaSetUp = 0x801D0884,
              kSort = 0x801D08D8, kListLoad = 0x801D0A38, kStop = 0x801D0C60, kSingleLoad = 0x801D0CA0,
              kHeaderRead = 0x801D0D68, kPoll = 0x801D0F60, kStreamLength = 0x801D1364, kCardWrapper = 0x801D139C;
// The tests put rows at these addresses, so the routines here are not run on the module's behalf.
// What a case sees of them is the answer its row gives and the arguments the row keeps.
constexpr u32 kLookup = 0x801CF4FC, kItemStart = 0x801CFA68, kItemLength = 0x801CFC1C, kItemStop = 0x801CFCDC,
              kEndPoll = 0x801CFDC0, kChannel = 0x801CFE2C, kRamp = 0x801D0040, kPendingLevel = 0x801D04A0,
              kCardStartUp = 0x801D1B88, kPrint = 0x801D3594, kKernelA0 = 0x801D2384, kKernelB0_10 = 0x801D23D4,
              kKernelB0_38 = 0x801D35E4;
// HeaderDrive and SortRig stand in for these. The two conversions must stay inverses of each other
// there, because the header reader turns a position into a sector, steps on by one and turns it
// back.
constexpr u32 kDriveState = 0x801D9184, kPositionRequest = 0x801D91F4, kSectorOf = 0x801D9724, kPositionOf = 0x801D9620,
              kReadStart = 0x801DBD60, kReadWait = 0x801DBE40;
// The module's own words, which the tests set before a call and read back after it. kGpValue goes
// into gp on each call. kTable starts the 12-byte item records, and kStreamIndex and kListIndex
// are separate words, so the poll cases have to look at the one that belongs to their mode.
constexpr u32 kGpValue = 0x801E0108, kRequest = 0x801E010C, kActivity = 0x801E0110, kStartLevel = 0x801E0114,
              kRepeat = 0x801E0118, kRampStep = 0x801E011C, kReaderState = 0x801E0120, kSectorBuffer = 0x801E0124,
              kCount = 0x801E0168, kRampTarget = 0x801E0170, kNextRepeat = 0x801E0174, kStreamIndex = 0x801E017C,
              kLow = 0x801E0180, kHigh = 0x801E0184, kBoundary = 0x801E0188, kHighLimit = 0x801E018C,
              kCallback = 0x801E0190, kListIndex = 0x801E0194, kTable = 0x801E0A28;
// The message tests compare these addresses with a0 of the print row, so a text is told by where
// it lies and not by its letters.
constexpr u32 kPlacementText = 0x801CBE48, kSeekText = 0x801CBE58, kReadStartText = 0x801CBE68,
              kReadFailedText = 0x801CBE78;
// The program circles here after a placement failure. The test has to stop the machine at this
// address, since the call does not return by itself.
constexpr u32 kStopLoop = 0x801D0B8C;
// The mode sits in the top bits of the request word and the pending requests below it. The cases
// show bit 0 as start, bit 1 as stop, bit 2 as ramp, bit 3 as switch and bit 16 as the list's
// start. A set-up changes the mode and keeps the lower bits.
constexpr u32 kStreamMode = 0x80000000, kListMode = 0x40000000;
// The test's two directories (8-byte entries), the caller's lists and records, a callback.
constexpr u32 kDirectory[2] = {0x80100000, 0x80101000};
// The blocks must not overlap. The longest list is 61 words, 244 bytes, which fits in the 0x400
// bytes before kRecords, and 61 records of 12 bytes take 732 bytes, which fits before
// kDestination.
constexpr u32 kList = 0x80102000, kRecords = 0x80102400, kDestination = 0x80103000, kGuestCallback = 0x80104000;
// Three words are kept from here on: the number of calls, the last ra at +4 and the last a0 at +8.
// The callback's machine code carries this address within its own words, so moving the constant
// means changing that code as well.
constexpr u32 kCallbackCount = 0x80104100;
constexpr u32 kLowArea = 0x80110000, kHighTop = 0x80180000;

// A record is three words: the address of the item's directory entry, a word that is 1 for a
// stream and 0 for a data load, and the load's destination. Record 1 is therefore at 0x801E0A34.
u32 record(u32 n) { return kTable + 12 * n; }
// Holds for 0 to 99, one decimal digit to each half of the byte: 59 gives 5 << 4 | 9, which is
// 0x59. Minutes, seconds and sectors in these tests stay within that range.
u32 bcd(u32 v) { return (v / 10) << 4 | (v % 10); }
u32 value(u32 b) { return (b >> 4) * 10 + (b & 15); }
// A BCD position (minute, second, sector bytes) as a word, and its sector as the drive library counts
// it: 75 a second, 00:02:00 being sector 0.
u32 position(u32 minute, u32 second, u32 sector) { return bcd(minute) | bcd(second) << 8 | bcd(sector) << 16; }
// The sum is unsigned but is cast before 150 is taken off, so positions ahead of 00:02:00 come out
// negative: 00:01:74 is 149 - 150 = -1. The top byte of the word is ignored, which lets an entry
// carry other bits there.
s32 sector_of(u32 p)
{
    return static_cast<s32>((value(p & 0xFF) * 60 + value(p >> 8 & 0xFF)) * 75 + value(p >> 16 & 0xFF)) - 150;
}
// The inverse of sector_of for sectors from -150 up; anything lower would wrap in the unsigned
// sum. Sector 12 becomes 162, which is 0 minutes, 2 seconds and 12 sectors, and sector -1 becomes
// 149, which is 00:01:74.
u32 position_of(s32 sector)
{
    const u32 n = static_cast<u32>(sector + 150);
    return position(n / 4500, n / 75 % 60, n % 75);
}

// Writes the pairs in the order given, so a later pair for the same address wins. It writes to
// guest memory directly, without running guest code.
void set(std::initializer_list<std::pair<u32, u32>> words)
{
    for (const auto& [address, word] : words)
        psx_write_word(address, word);
}

// The directories and the routines around the module, as rows. The lookup answers item n of a
// directory below its count with its entry's address, else 0; the disc item module's routines answer
// what the test sets and keep the record addresses they were given.
struct Module {
    GameMachine& m;
    // Directory 0 holds the data items and directory 1 the streams. Both are kept small on purpose
    // in the cases: item 99 is beyond the first and items 4 and 9 are beyond the second.
    u32 counts[2] = {64, 4};
    // The answers of the rows. For the end poll, 0 means the item is over and 2 that an operation
    // is still in progress. For the others, 1 means the request was carried out, and 0 makes the
    // poll keep the request's bit and try again at the next poll.
    u32 end_poll = 0, start = 1, stop = 1, channel = 1, ramp = 1;
    bool busy_after_start = false, busy = false;  // the end poll answers 2 once after each start
    // What the rows were given, in call order: record addresses for starts and switches, and the
    // level for the pending-level routine. Tests turn the addresses back into record numbers or
    // compare them with record(n).
    std::vector<u32> started, switched, levels;
    std::vector<std::pair<u32, u32>> ramps;

    // The rows capture this object's address, so it has to stay in place for as long as the
    // machine may call them. Each test therefore makes it a local of the same scope as its calls
    // and does not copy or move it.
    explicit Module(GameMachine& machine) : m(machine)
    {
        // The directory number is checked before counts is indexed, so a wild number gives 0
        // instead of a read past the array. The item is unsigned, so a negative number also counts
        // as missing. Item 2 of directory 1 gives 0x80101000 + 16.
        m.replace(kLookup, [this](CPUState& cpu) {
            const u32 dir = cpu.gpr[kA0], item = cpu.gpr[kA1];
            return dir < 2 && item < counts[dir] ? kDirectory[dir] + 8 * item : 0u;
        });
        // The flag is cleared as it is read, so 2 comes back a single time for each start and the
        // following poll sees end_poll again. This gives a started item one poll in progress
        // before it ends.
        m.replace(kEndPoll, [this](CPUState&) {
            const bool was = busy;
            busy = false;
            return was ? 2u : end_poll;
        });
        // The flag is armed even when the test makes the routine answer 0; busy_after_start alone
        // decides it.
        m.replace(kItemStart, [this](CPUState& cpu) {
            started.push_back(cpu.gpr[kA0]);
            busy = busy_after_start;
            return start;
        });
        m.replace(kItemStop, [this](CPUState&) { return stop; });
        m.replace(kChannel, [this](CPUState& cpu) {
            switched.push_back(cpu.gpr[kA0]);
            return channel;
        });
        m.replace(kRamp, [this](CPUState& cpu) {
            ramps.emplace_back(cpu.gpr[kA0], cpu.gpr[kA1]);
            return ramp;
        });
        m.replace(kPendingLevel, [this](CPUState& cpu) {
            levels.push_back(cpu.gpr[kA0]);
            return 0u;
        });
        // Rows without a function of their own: the tests need just the record of the calls, their
        // arguments and their order.
        for (u32 a : {kPrint, kKernelA0, kKernelB0_10, kKernelB0_38})
            m.replace(a);
    }
    // Writes one 8-byte entry. The first word has a tag in its top four bits and the length in
    // words below, so 0x10000201 is tag 1 with 513 words. The second word is the BCD position,
    // whose top byte is free for the test to mark.
    static void entry(u32 dir, u32 item, u32 word0, u32 pos)
    {
        set({{kDirectory[dir] + 8 * item, word0}, {kDirectory[dir] + 8 * item + 4, pos}});
    }
};

// gp is set again for each call, since the module finds its words from it and a test starts from a
// fresh machine. v0 matters for the two entries that test it before loading it. The result is
// false when the call did not come back, as when the run ended at a stop address.
bool call(GameMachine& m, u32 entry, std::initializer_list<u32> args = {}, u32 v0 = 0)
{
    m.cpu.gpr[kGp] = kGpValue;
    m.cpu.gpr[kV0] = v0;
    return m.call(entry, args);
}

// ---- the stream requests and the queries

struct CommandCase {
    const char* name;
    // a0 is the command: 0 level, 1 start, 2 stop, 3 switch, 4 ramp. The meaning of a1 and a2
    // depends on it: level and step for command 0, but repeat code and record index for command 1.
    u32 activity, a0, a1, a2;
    u32 v0, request;  // the request word before is kStreamMode | 0x100 and the words below hold their marks
    // The words expected after the call. A field given as its mark says that the command must
    // leave that word alone.
    u32 start_level, ramp_step, repeat, ramp_target, next_repeat, stream_index, record_entry;
};

// The marks differ from the values the commands write in these cases, so a stray write to any of
// the watched words shows up as a difference.
constexpr u32 kMarkLevel = 0x11, kMarkStep = 0x22, kMarkRepeat = 3, kMarkTarget = 0x33, kMarkNext = 2, kMarkIndex = 1,
              kMarkEntry = 0x8010ABC0;
// Bit 8 belongs to none of the requests in the cases. It is there to show that a command adds its
// own bits and keeps what was already in the word.
constexpr u32 kBefore = kStreamMode | 0x100;

// A start while a stream plays asks for three things at once: 7 is ramp, stop and start, with the
// ramp's target set to 0 so that the old stream fades first. A stop gives 6 for the ramped form
// and 2 for the immediate one. A switch to an item outside directory 1 answers 0 and yet leaves 0
// in the record, so that record's entry is lost.
const CommandCase kCommandCases[] = {
    {"level, step 0 kept", 0, 0, 0x500, 0, 1, kBefore, 0x500, kMarkStep, kMarkRepeat, kMarkTarget, kMarkNext,
     kMarkIndex, kMarkEntry},
    {"level, step 4097 kept", 0, 0, 0x500, 4097, 1, kBefore, 0x500, kMarkStep, kMarkRepeat, kMarkTarget, kMarkNext,
     kMarkIndex, kMarkEntry},
    {"level, step 4096 taken", 0, 0, 0x500, 4096, 1, kBefore, 0x500, 4096, kMarkRepeat, kMarkTarget, kMarkNext,
     kMarkIndex, kMarkEntry},
    {"start while idle", 0, 1, 2, 3, 1, kBefore | 1, kMarkLevel, kMarkStep, 0x81, kMarkTarget, 2, 3, kMarkEntry},
    {"start while a stream plays", 1, 1, 2, 3, 1, kBefore | 7, kMarkLevel, kMarkStep, 0x81, 0, 2, 3, kMarkEntry},
    {"stop, ramped first", 1, 2, 0, 0, 1, (kBefore | 6), kMarkLevel, kMarkStep, 0x80, 0, kMarkNext, kMarkIndex,
     kMarkEntry},
    {"stop at once", 1, 2, 1, 0, 1, kBefore | 2, kMarkLevel, kMarkStep, 0x80, 0, kMarkNext, kMarkIndex, kMarkEntry},
    {"stop while idle", 0, 2, 0, 0, 0, kBefore, kMarkLevel, kMarkStep, kMarkRepeat, kMarkTarget, kMarkNext, kMarkIndex,
     kMarkEntry},
    {"switch to item 2", 1, 3, 2, 0, 1, kBefore | 8, kMarkLevel, kMarkStep, kMarkRepeat, kMarkTarget, kMarkNext,
     kMarkIndex, kDirectory[1] + 16},
    {"switch outside directory 1", 1, 3, 9, 0, 0, kBefore, kMarkLevel, kMarkStep, kMarkRepeat, kMarkTarget, kMarkNext,
     kMarkIndex, 0},
    {"switch while idle", 0, 3, 2, 0, 0, kBefore, kMarkLevel, kMarkStep, kMarkRepeat, kMarkTarget, kMarkNext,
     kMarkIndex, kMarkEntry},
    {"ramp", 1, 4, 0x700, 0, 1, kBefore | 4, kMarkLevel, kMarkStep, kMarkRepeat, 0x700, kMarkNext, kMarkIndex,
     kMarkEntry},
    {"ramp while idle", 2, 4, 0x700, 0, 0, kBefore, kMarkLevel, kMarkStep, kMarkRepeat, kMarkTarget, kMarkNext,
     kMarkIndex, kMarkEntry},
    {"command 5", 1, 5, 0, 0, 0, kBefore, kMarkLevel, kMarkStep, kMarkRepeat, kMarkTarget, kMarkNext, kMarkIndex,
     kMarkEntry},
    {"command -1", 1, 0xFFFFFFFF, 0, 0, 0, kBefore, kMarkLevel, kMarkStep, kMarkRepeat, kMarkTarget, kMarkNext,
     kMarkIndex, kMarkEntry},
};

TEST(DiscTransfer, StreamRequestsRecordTheirCommandsForThePoll)
{
    for (const CommandCase& c : kCommandCases) {
        SCOPED_TRACE(c.name);
        // The body runs against the compiled text and the interpreter, so it must set up
        // everything it relies on inside the lambda. State kept outside would carry over from one
        // run to the other.
        expect_game_lockstep([&c](GameMachine& m) {
            Module module(m);
            set({{kRequest, kBefore},
                 {kActivity, c.activity},
                 {kStartLevel, kMarkLevel},
                 {kRampStep, kMarkStep},
                 {kRepeat, kMarkRepeat},
                 {kRampTarget, kMarkTarget},
                 {kNextRepeat, kMarkNext},
                 {kStreamIndex, kMarkIndex},
                 {record(kMarkIndex), kMarkEntry}});
            // The entry tests v0 as its first word leaves it: the request word.
            ASSERT_TRUE(call(m, kStreamRequest, {c.a0, c.a1, c.a2}, kBefore));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(m.read32(kRequest), c.request);
            // The level, like the step and the target below, is compared in its low halfword, so
            // the test says nothing about the upper half of those words.
            EXPECT_EQ(m.read32(kStartLevel) & 0xFFFF, c.start_level);
            EXPECT_EQ(m.read32(kRampStep) & 0xFFFF, c.ramp_step);
            EXPECT_EQ(m.read32(kRepeat), c.repeat);
            EXPECT_EQ(m.read32(kRampTarget) & 0xFFFF, c.ramp_target);
            EXPECT_EQ(m.read32(kNextRepeat), c.next_repeat);
            EXPECT_EQ(m.read32(kStreamIndex), c.stream_index);
            // Just the switch cases change this word: item 2 gives the directory's start plus 16,
            // and item 9 gives 0.
            EXPECT_EQ(m.read32(record(kMarkIndex)), c.record_entry);
            // The stack pointer must be back where the call began, which shows that the path taken
            // released what it had reserved. The same check ends most of the tests, because
            // refusals and early returns leave by different paths.
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

// Run from the word before them, the stream request takes its mode from the request word and the stream
// set-up its go-ahead from the activity word; both words run in the interpreter.
TEST(DiscTransfer, TheWordsBeforeTheEntriesLoadWhatTheEntriesTest)
{
    struct Case {
        u32 entry, request, activity, v0;
    };
    // The first and third rows carry the proof. With the junk v0 that the call passes in, the
    // request would find no stream mode and the set-up would find a value other than idle, so both
    // could answer 1 just because the word before the entry loaded v0 anew.
    const Case cases[] = {
        {kRequestWord, kStreamMode, 0, 1},
        {kRequestWord, kListMode, 0, 0},
        {kSetUpWord, kListMode, 0, 1},
        {kSetUpWord, kListMode, 2, 0},
    };
    for (const Case& c : cases) {
        GameMachine m;
        Module module(m);
        set({{kRequest, c.request}, {kActivity, c.activity}, {kList, 1}});
        ASSERT_TRUE(call(m, c.entry, {c.entry == kRequestWord ? 0u : kList, 1, 0}, 0x12345));
        EXPECT_EQ(m.cpu.gpr[kV0], c.v0) << std::hex << c.entry << " " << c.request;
        // The interpreted range is one word long: the word before the entry runs in the
        // interpreter, and control is back in compiled code from the entry on.
        EXPECT_TRUE(words_interpreted(c.entry, c.entry + 4));
        EXPECT_FALSE(words_interpreted(c.entry + 4, c.entry + 8)) << "the rest ran compiled";
    }
}

TEST(DiscTransfer, TheQueriesGiveTheActivityAndTheStreamInPlay)
{
    struct Case {
        u32 request, activity, index;
    };
    // The index is given for one combination, stream mode with activity 1, and pending requests do
    // not disturb it. Anything else answers 0xFFFFFFFF, even though the index word still holds 5.
    // The activity comes back as stored in each case.
    const Case cases[] = {
        {kStreamMode, 1, 5},          {kStreamMode | 3, 1, 5},    {kStreamMode, 0, 0xFFFFFFFF},
        {kStreamMode, 2, 0xFFFFFFFF}, {kListMode, 1, 0xFFFFFFFF}, {0, 1, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        expect_game_lockstep([&c](GameMachine& m) {
            set({{kRequest, c.request}, {kActivity, c.activity}, {kStreamIndex, 5}});
            ASSERT_TRUE(call(m, kIndexQuery));
            EXPECT_EQ(m.cpu.gpr[kV0], c.index) << std::hex << c.request << " " << c.activity;
            ASSERT_TRUE(call(m, kActivityQuery));
            EXPECT_EQ(m.cpu.gpr[kV0], c.activity);
        });
    }
}

// ---- the set-ups

TEST(DiscTransfer, TheStreamSetUpFillsTheTableOrChangesNothingButTheRecordsBeforeAMissingItem)
{
    struct Case {
        const char* name;
        u32 count, missing;  // the item number at `missing` is one directory 1 lacks
        u32 v0;
    };
    // A missing index of 99 lies past the list and so means that no item is missing. The count is
    // judged as unsigned in this test: 0xFFFFFFFF is above 60 and is refused before any record is
    // written. A count of 0 is accepted here, unlike in the list load.
    const Case cases[] = {
        {"sixty", 60, 99, 1},           {"sixty-one", 61, 99, 0}, {"count -1", 0xFFFFFFFF, 99, 0},
        {"the third missing", 5, 2, 0}, {"none", 0, 99, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Module module(m);
            module.counts[1] = 4;
            for (u32 i = 0; i < 61; i++) {
                // The valid numbers go round 0 to 3, the four items directory 1 has, and 9 is
                // outside it. The records get values that tell them apart by index, so a write to
                // the wrong record can be seen.
                psx_write_word(kList + 4 * i, i == c.missing ? 9 : i % 4);
                set({{record(i), 0xAAAA0000 + i}, {record(i) + 4, 7}, {record(i) + 8, 0xBBBB0000 + i}});
            }
            set({{kRequest, kListMode | 0x10005}, {kCount, 33}});
            ASSERT_TRUE(call(m, kStreamSetUp, {kList, c.count}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            const bool taken = c.v0 == 1, refused_early = c.count > 60;
            // Success swaps list mode for stream mode and keeps the low bits 0x10005. A refusal
            // leaves the whole word as it was.
            EXPECT_EQ(m.read32(kRequest), taken ? kStreamMode | 0x10005 : kListMode | 0x10005);
            EXPECT_EQ(m.read32(kCount), taken ? c.count : 33u);
            // Records are written while the list is being checked, and the failure is not undone.
            // With five items and the third missing, min(5, 2 + 1) = 3 records are touched: two
            // are complete, and the third has entry 0 but still its old second word, 7. Records 3
            // and 4 keep their marks.
            const u32 written = refused_early ? 0 : std::min(c.count, c.missing + 1);
            for (u32 i = 0; i < 61; i++) {
                const bool w = i < written;
                const u32 entry = i == c.missing ? 0 : kDirectory[1] + 8 * (i % 4);
                EXPECT_EQ(m.read32(record(i)), w ? entry : 0xAAAA0000 + i) << i;
                EXPECT_EQ(m.read32(record(i) + 4), w && i != c.missing ? 1u : 7u) << i;
                EXPECT_EQ(m.read32(record(i) + 8), 0xBBBB0000 + i) << "word 2 is the loads' own, " << i;
            }
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

TEST(DiscTransfer, TheAreaSetUpKeepsWholeWordsAndSelectsListMode)
{
    struct Case {
        u32 low_size, high_size, boundary, high_limit;
    };
    // Sizes are cut down to a multiple of 4 before use. 0x100003 becomes 0x100000 and is added to
    // the low start; 0x1003 becomes 0x1000 and is taken off the high top. A size of 2 becomes 0,
    // so the boundary falls on the low start itself, and 7 becomes 4.
    const Case cases[] = {
        {0x100003, 0, kLowArea + 0x100000, kHighTop},
        {0x100000, 0x1003, kLowArea + 0x100000, kHighTop - 0x1000},
        {2, 7, kLowArea, kHighTop - 4},
    };
    for (const Case& c : cases) {
        expect_game_lockstep([&c](GameMachine& m) {
            set({{kRequest, kStreamMode | 0x10002}});
            ASSERT_TRUE(call(m, kAreaSetUp, {kLowArea, kHighTop, c.low_size, c.high_size}));
            EXPECT_EQ(m.read32(kLow), kLowArea);
            EXPECT_EQ(m.read32(kHigh), kHighTop);
            EXPECT_EQ(m.read32(kBoundary), c.boundary);
            EXPECT_EQ(m.read32(kHighLimit), c.high_limit);
            EXPECT_EQ(m.read32(kRequest), kListMode | 0x10002) << "the pending requests kept";
        });
    }
}

// ---- the sort

// Records whose entries start at the positions given, pointed at from an array at kList; the key is
// the sector the drive library's conversion gives, counted from 00:02:00.
struct SortRig {
    // The tests ask just whether any key was taken: a sort of no records or one record must return
    // before it converts a position.
    std::vector<u32> keys;
    // The row captures this object, which is why ListRig builds it in place as a member. With an
    // empty list of sectors the constructor installs the conversion and writes no records.
    explicit SortRig(GameMachine& m, const std::vector<s32>& sectors)
    {
        // The routine gets the address of the position and not the position itself. The key goes
        // back as the bits of a signed number, so a sector before 00:02:00 arrives as a large
        // unsigned word that the sort has to compare as signed.
        m.replace(kSectorOf, [this](CPUState& cpu) {
            const s32 s = sector_of(cpu.read32(cpu.gpr[kA0]));
            keys.push_back(static_cast<u32>(s));
            return static_cast<u32>(s);
        });
        for (u32 i = 0; i < sectors.size(); i++) {
            Module::entry(0, i, 0, position_of(sectors[i]));
            set({{kRecords + 12 * i, kDirectory[0] + 8 * i}, {kList + 4 * i, kRecords + 12 * i}});
        }
    }
    // Turns the sorted pointers back into the numbers the records had at first. The sort moves
    // pointers in the array at kList; the records stay where they are.
    static std::vector<u32> order(GameMachine& m, size_t n)
    {
        std::vector<u32> got;
        for (u32 i = 0; i < n; i++)
            got.push_back((m.read32(kList + 4 * i) - kRecords) / 12);
        return got;
    }
};

TEST(DiscTransfer, TheSortOrdersRecordsByTheirItemsFirstSectors)
{
    struct Case {
        const char* name;
        std::vector<s32> sectors;
        // The index of the last record, inclusive, and not a count. An empty range is therefore
        // -1, and one record is 0.
        s32 right;
        std::vector<u32> order;
        bool keys;
    };
    // In the last case the sectors -1, 0, 11, 12, 70, 300 and 4096 belong to records 2, 1, 5, 4,
    // 0, 3 and 6. Record 2 comes first just if keys are compared as signed; as an unsigned word -1
    // would go last. Two equal keys keep the order they came in.
    const Case cases[] = {
        {"no records", {5}, -1, {0}, false},
        {"one record", {5}, 0, {0}, false},
        {"two in order", {3, 9}, 1, {0, 1}, true},
        {"two swapped", {9, 3}, 1, {1, 0}, true},
        {"two alike", {4, 4}, 1, {0, 1}, true},
        {"before 00:02:00 first, 00:02:00 next", {70, 0, -1, 300, 12, 11, 0x1000}, 6, {2, 1, 5, 4, 0, 3, 6}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            SortRig rig(m, c.sectors);
            ASSERT_TRUE(call(m, kSort, {kList, 0, static_cast<u32>(c.right)}));
            EXPECT_EQ(SortRig::order(m, c.sectors.size()), c.order);
            EXPECT_EQ(!rig.keys.empty(), c.keys);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
    EXPECT_EQ(sector_of(position(0, 2, 0)), 0) << "the rig's own count: 00:02:00 is key 0";
}

// ---- the list load

struct Item {
    u32 number, word0;
    s32 sector;
};

// The areas set, the items' entries written, the list at kList; the sort's key from the rig.
struct ListRig {
    SortRig sort;
    // The count of 77 and the index of 9 are marks that a refused load must leave in place. The
    // default low area of 0x10000 bytes holds 32 sectors, so a longer list has to ask for more
    // room. The high pointer is fixed, and a test that wants it elsewhere writes it after this.
    ListRig(GameMachine& m, const std::vector<Item>& items, u32 low_size = 0x10000, u32 request = kListMode)
        : sort(m, {})
    {
        set({{kLow, kLowArea},
             {kHigh, kHighTop},
             {kBoundary, kLowArea + low_size},
             {kRequest, request},
             {kCount, 77},
             {kListIndex, 9},
             {kCallback, 0}});
        for (u32 i = 0; i < items.size(); i++) {
            Module::entry(0, items[i].number, items[i].word0, position_of(items[i].sector));
            psx_write_word(kList + 4 * i, items[i].number);
        }
    }
};

TEST(DiscTransfer, AListLoadPlacesEachItemInWholeSectorsAndPublishesTheRecordsInDiscOrder)
{
    struct Case {
        const char* name;
        std::vector<Item> items;
        std::vector<u32> places;  // in the caller's order
        std::vector<u32> disc_order;
    };
    // Lengths are in words and 512 of them fill a sector. One word and 512 words each take 2,048
    // bytes, 513 take 4,096, and 0 take none, so the item after the empty one gets the same
    // address, kLowArea + 8192. A high item is placed below the top by its rounded size: 2,048 for
    // one word, then 4,096 more for 0x201 words.
    const Case cases[] = {
        {"sizes 1, 512, 513 and 0 words low",
         {{4, 1, 10}, {5, 512, 11}, {6, 513, 12}, {7, 0, 13}, {8, 1, 14}},
         {kLowArea, kLowArea + 2048, kLowArea + 4096, kLowArea + 8192, kLowArea + 8192},
         {0, 1, 2, 3, 4}},
        {"high items grow down",
         {{4, 0x10000001, 10}, {5, 0x10000201, 11}},
         {kHighTop - 2048, kHighTop - 2048 - 4096},
         {0, 1}},
        {"disc order differs from the list's",
         {{4, 1, 30}, {5, 0x10000001, 10}, {6, 1, 20}},
         {kLowArea, kHighTop - 2048, kLowArea + 2048},
         {1, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Module module(m);
            ListRig rig(m, c.items);
            const u32 n = static_cast<u32>(c.items.size());
            ASSERT_TRUE(call(m, kListLoad, {kList, n, kGuestCallback}));
            EXPECT_EQ(m.cpu.gpr[kV0], 1u);
            for (u32 i = 0; i < n; i++)
                EXPECT_EQ(m.read32(kList + 4 * i), c.places[i]) << "the caller's list, " << i;
            // The two results use different orders. The caller's list keeps its own order and has
            // each number replaced by an address, while the record table follows the disc. For
            // disc order {1, 2, 0}, record 0 must hold the entry and the address of the caller's
            // item 1.
            for (u32 k = 0; k < n; k++) {
                const u32 i = c.disc_order[k];
                EXPECT_EQ(m.read32(record(k)), kDirectory[0] + 8 * c.items[i].number) << k;
                EXPECT_EQ(m.read32(record(k) + 4), 0u);
                EXPECT_EQ(m.read32(record(k) + 8), c.places[i]);
            }
            EXPECT_EQ(m.read32(kCount), n);
            EXPECT_EQ(m.read32(kListIndex), 0u);
            EXPECT_EQ(m.read32(kCallback), kGuestCallback);
            EXPECT_EQ(m.read32(kRequest), kListMode | 0x10000);
            EXPECT_EQ(m.read32(kLow), kLowArea) << "the areas' pointers never move";
            EXPECT_EQ(m.read32(kHigh), kHighTop);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            // A second list places from the same pointers again.
            psx_write_word(kList, c.items[0].number);
            ASSERT_TRUE(call(m, kListLoad, {kList, 1, 0}));
            EXPECT_EQ(m.read32(kList), c.places[0]);
        });
    }
}

TEST(DiscTransfer, AListLoadIsRefusedByCountModeAndActivityWithNothingChanged)
{
    struct Case {
        const char* name;
        u32 count, request, activity, v0;
    };
    // What refuses a load is the count, or a stream that plays in stream mode. Activity 2 in list
    // mode does not, and neither does an idle module with no mode chosen. An empty list is
    // refused, and -1 fails like any count above 60.
    const Case cases[] = {
        {"sixty", 60, kListMode, 0, 1},
        {"sixty-one", 61, kListMode, 0, 0},
        {"count -1", 0xFFFFFFFF, kListMode, 0, 0},
        {"an empty list", 0, kListMode, 0, 0},
        {"list mode, a list loading", 2, kListMode, 2, 1},
        {"stream mode, a stream playing", 2, kStreamMode, 1, 0},
        {"no mode, idle", 2, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Module module(m);
            std::vector<Item> items;
            for (u32 i = 0; i < 61; i++)
                items.push_back({i, 1, static_cast<s32>(i)});
            // The larger low area is needed: sixty one-sector items take 60 * 2048 = 0x1E000
            // bytes, which would cross the default boundary at 0x10000 and end in the stop loop
            // instead of an answer.
            ListRig rig(m, items, 0x100000, c.request);
            set({{kActivity, c.activity}, {record(0), 0x5555}});
            ASSERT_TRUE(call(m, kListLoad, {kList, c.count, kGuestCallback}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            if (c.v0) {
                EXPECT_EQ(m.read32(kCount), c.count);
                EXPECT_EQ(m.read32(kRequest), c.request | 0x10000);
                // Items of one word each take one sector, so item k lies at kLowArea + 2048 * k.
                // Checking the last one covers the sum of the sizes before it.
                EXPECT_EQ(m.read32(kList + 4 * (c.count - 1)), kLowArea + 2048 * (c.count - 1));
            } else {
                EXPECT_EQ(m.read32(kCount), 77u);
                EXPECT_EQ(m.read32(kListIndex), 9u);
                EXPECT_EQ(m.read32(kCallback), 0u);
                // A refused load must not leave the start bit behind, since the next poll would
                // then start records that were never filled in for it.
                EXPECT_EQ(m.read32(kRequest), c.request);
                EXPECT_EQ(m.read32(record(0)), 0x5555u);
                EXPECT_EQ(m.read32(kList), 0u) << "the list's numbers as they were";
            }
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

// An item that would cross the boundary stops the run: the message and the three kernel calls, after
// which the program reaches its stop loop instead of running on.
TEST(DiscTransfer, AnItemThatCannotBePlacedStopsTheRunWithItsMessage)
{
    struct Case {
        const char* name;
        std::vector<Item> items;
        bool stops;
    };
    // The boundary is 0x2000 above the low start. In the first case 512 words end at 0x800 and
    // 1,536 more end at exactly 0x2000, which already stops the run; with 1,024 they end at
    // 0x1800. The high side is different: 512 words start exactly at the boundary and pass, and
    // 513 need two sectors and start 0x800 below it.
    const Case cases[] = {
        {"low, ending at the boundary", {{1, 512, 5}, {2, 1536, 6}}, true},
        {"low, ending below it", {{1, 512, 5}, {2, 1024, 6}}, false},
        {"high, starting at the boundary", {{1, 0x10000000 | 512, 5}}, false},
        {"high, starting below it", {{1, 0x10000000 | 513, 5}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Module module(m);
            ListRig rig(m, c.items, 0x2000);
            psx_write_word(kHigh, kLowArea + 0x2000 + 2048);  // a sector above the boundary
            // Without this the failing cases would keep circling in the loop and the call would
            // not come back. Arriving at the address ends the run and makes the call answer false.
            m.stop_at(kStopLoop);
            const bool returned = call(m, kListLoad, {kList, static_cast<u32>(c.items.size()), 0});
            EXPECT_EQ(returned, !c.stops);
            EXPECT_EQ(m.calls(kStopLoop).size(), c.stops ? 1u : 0u);
            if (!c.stops) {
                EXPECT_EQ(m.cpu.gpr[kV0], 1u);
                EXPECT_TRUE(m.calls(kPrint).empty());
                return;
            }
            ASSERT_EQ(m.calls(kPrint).size(), 1u);
            EXPECT_EQ(m.calls(kPrint)[0].gpr[kA0], kPlacementText);
            ASSERT_EQ(m.calls(kKernelA0).size(), 1u);
            EXPECT_EQ(m.calls(kKernelA0)[0].gpr[kA0], 0x43u);
            EXPECT_EQ(m.calls(kKernelA0)[0].gpr[kA1], 0x0Cu);
            ASSERT_EQ(m.calls(kKernelB0_10).size(), 1u);
            EXPECT_EQ(m.calls(kKernelB0_10)[0].gpr[kA0], 0u);
            ASSERT_EQ(m.calls(kKernelB0_38).size(), 1u);
            EXPECT_EQ(m.calls(kKernelB0_38)[0].gpr[kA0], 0u);
            std::vector<u32> seen;
            // The row order also holds the lookups and other rows, so just the four of interest
            // are kept. Addresses are compared without their top three bits, because the same
            // memory can be named through different segments.
            for (u32 a : m.row_order())
                for (u32 row : {kPrint, kKernelA0, kKernelB0_10, kKernelB0_38})
                    if ((a & 0x1FFFFFFF) == (row & 0x1FFFFFFF))
                        seen.push_back(row);
            EXPECT_EQ(seen, (std::vector<u32>{kPrint, kKernelA0, kKernelB0_10, kKernelB0_38}));
            EXPECT_EQ(m.read32(kRequest), kListMode) << "nothing published";
        });
    }
}

// ---- the single load and the stop

TEST(DiscTransfer, TheSingleLoadMakesOneItemAListAndIsRefusedWhileBusy)
{
    // Unlike the list load, the single load is refused by any activity in either mode, and when
    // idle it is accepted whatever the mode was.
    for (u32 activity : {0u, 1u, 2u}) {
        for (u32 mode : {kStreamMode, kListMode}) {
            expect_game_lockstep([activity, mode](GameMachine& m) {
                Module module(m);
                // The caller's record supplies the destination in its third word, set at kRecords
                // + 8 just below. The entry's tag of 3 plays no part, since nothing is placed.
                Module::entry(0, 3, 0x30000005, position(0, 2, 4));
                set({{kActivity, activity},
                     {kRequest, mode | 0x30000009},
                     {kCount, 7},
                     {kListIndex, 5},
                     {kRecords + 8, kDestination},
                     {record(0), 0x5555}});
                ASSERT_TRUE(call(m, kSingleLoad, {3, kRecords, kGuestCallback}));
                if (activity) {
                    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
                    EXPECT_EQ(m.read32(kRequest), mode | 0x30000009);
                    EXPECT_EQ(m.read32(kCount), 7u);
                    EXPECT_EQ(m.read32(record(0)), 0x5555u);
                    return;
                }
                EXPECT_EQ(m.cpu.gpr[kV0], 1u);
                EXPECT_EQ(m.read32(record(0)), kDirectory[0] + 24);
                EXPECT_EQ(m.read32(record(0) + 4), 0u);
                EXPECT_EQ(m.read32(record(0) + 8), kDestination);
                EXPECT_EQ(m.read32(kCount), 1u);
                EXPECT_EQ(m.read32(kListIndex), 0u);
                EXPECT_EQ(m.read32(kCallback), kGuestCallback);
                std::vector<u32> writes;
                // The stores may include ones made before the call's last steps, so just the final
                // three to the request word are judged. From the old value the top four bits are
                // cleared, then list mode is set, then the start bit; the low bits, 9, survive
                // each step.
                for (const StoreRecord& s : m.stores())
                    if ((s.address & 0x1FFFFFFF) == (kRequest & 0x1FFFFFFF))
                        writes.push_back(s.value);
                // Guards the next line: with fewer than three entries, end() - 3 would point
                // before the start of the vector.
                ASSERT_GE(writes.size(), 3u);
                writes.erase(writes.begin(), writes.end() - 3);
                EXPECT_EQ(writes, (std::vector<u32>{0x00000009, 0x40000009, 0x40010009})) << "in three steps";
                EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            });
        }
    }
}

TEST(DiscTransfer, TheStopRequestDropsTheCallbackAndAsksForTheStopInEitherMode)
{
    for (u32 mode : {kStreamMode, kListMode}) {
        expect_game_lockstep([mode](GameMachine& m) {
            set({{kRequest, mode | 0x10001}, {kRepeat, 3}, {kRampTarget, 0x12345678}, {kCallback, kGuestCallback}});
            ASSERT_TRUE(call(m, kStop));
            EXPECT_EQ(m.read32(kCallback), 0u);
            // Stream mode drops the start bit and adds the stop bit, 0x10001 to 0x10002, and sets
            // repeat code 0x80 so that no further item follows. List mode just adds the stop bit,
            // giving 0x10003, and leaves the repeat and target words alone.
            if (mode == kStreamMode) {
                EXPECT_EQ(m.read32(kRequest), mode | 0x10002) << "a start not served yet dropped";
                EXPECT_EQ(m.read32(kRepeat), 0x80u);
                EXPECT_EQ(m.read32(kRampTarget), 0u) << "the whole word";
            } else {
                EXPECT_EQ(m.read32(kRequest), mode | 0x10003);
                EXPECT_EQ(m.read32(kRepeat), 3u);
                EXPECT_EQ(m.read32(kRampTarget), 0x12345678u);
            }
        });
    }
}

// ---- the poll

struct PollCase {
    const char* name;
    // Activity is 0 when idle, 1 for a stream and 2 for a list. The index goes into both index
    // words before the poll, and the check reads the one for the request's mode.
    u32 request, activity, repeat, count, index, end_poll;
    u32 want_request, want_activity, want_index;
    std::vector<u32> started;  // the records started, by index
};

// With an item over and nothing pending, the repeat code decides. Code 2 goes on to the next item
// and ends after the last, 3 wraps to 0, 1 and 0x81 play the same item again, and the other codes
// listed end the stream. The wrap needs a last item to meet: with a count of 0, index 2 becomes 3.
// A start decided here is served within the same poll, so the request word ends without its bit.
const PollCase kDecisionCases[] = {
    {"repeat 2 on the last item ends", kStreamMode, 1, 2, 3, 2, 0, kStreamMode, 0, 2, {}},
    {"repeat 2 goes on to the next", kStreamMode, 1, 2, 3, 1, 0, kStreamMode, 1, 2, {2}},
    {"repeat 3 on the last wraps to record 0", kStreamMode, 1, 3, 3, 2, 0, kStreamMode, 1, 0, {0}},
    {"repeat 3 with no items counts on", kStreamMode, 1, 3, 0, 2, 0, kStreamMode, 1, 3, {3}},
    {"repeat 0x81 again", kStreamMode, 1, 0x81, 3, 2, 0, kStreamMode, 1, 2, {2}},
    {"repeat 1 again", kStreamMode, 1, 1, 3, 1, 0, kStreamMode, 1, 1, {1}},
    {"repeat 0x80 ends", kStreamMode, 1, 0x80, 3, 1, 0, kStreamMode, 0, 1, {}},
    {"repeat 0 ends", kStreamMode, 1, 0, 3, 1, 0, kStreamMode, 0, 1, {}},
    {"repeat 7 ends", kStreamMode, 1, 7, 3, 1, 0, kStreamMode, 0, 1, {}},
    {"a stream idle decides nothing", kStreamMode, 0, 2, 3, 1, 0, kStreamMode, 0, 1, {}},
    {"bit 16 in stream mode is never served and holds the decision",
     kStreamMode | 0x10000,
     1,
     2,
     3,
     2,
     0,
     kStreamMode | 0x10000,
     1,
     2,
     {}},
    {"an operation in progress marks the stream and serves a start",
     kStreamMode | 1,
     0,
     2,
     3,
     1,
     2,
     kStreamMode,
     1,
     1,
     {1}},
    {"an operation in progress marks the list and serves its start",
     kListMode | 0x10000,
     0,
     0,
     3,
     1,
     2,
     kListMode,
     2,
     1,
     {1}},
    {"a list's next record", kListMode, 2, 0, 3, 1, 0, kListMode, 2, 2, {2}},
    {"no mode serves nothing", 0x10001, 0, 0, 3, 1, 0, 0x10001, 0, 1, {}},
};

TEST(DiscTransfer, ThePollDecidesAtAnItemsEndAndServesOneRequest)
{
    for (const PollCase& c : kDecisionCases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Module module(m);
            module.end_poll = c.end_poll;
            set({{kRequest, c.request},
                 {kActivity, c.activity},
                 {kRepeat, c.repeat},
                 {kNextRepeat, 0x81},
                 {kCount, c.count},
                 {kStreamIndex, c.index},
                 {kListIndex, c.index},
                 {kStartLevel, 0xFFFF9000}});
            ASSERT_TRUE(call(m, kPoll));
            EXPECT_EQ(m.read32(kRequest), c.want_request);
            EXPECT_EQ(m.read32(kActivity), c.want_activity);
            // Chooses the index word to read. A case with no mode at all falls to the stream's
            // word, which is good enough because both were set to the same value.
            const bool list = (c.request & kListMode) != 0;
            EXPECT_EQ(m.read32(list ? kListIndex : kStreamIndex), c.want_index);
            std::vector<u32> started;
            // Changes a record's address back into its number: (0x801E0A34 - 0x801E0A28) / 12 is
            // 1.
            for (u32 a : module.started)
                started.push_back((a - kTable) / 12);
            EXPECT_EQ(started, c.started);
            // Level and repeat belong to a stream's start and not to a list's. The next repeat
            // code was set to 0x81 above, so finding it in kRepeat shows that it was moved there
            // when the start was served.
            if (!list && !c.started.empty()) {
                EXPECT_EQ(module.levels, std::vector<u32>{0xFFFF9000}) << "the level, sign-extended, first";
                EXPECT_EQ(m.read32(kRepeat), 0x81u) << "the next repeat code in force";
            }
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

// Several requests pending: one a poll, in the order ramp, switch, stop, start; a routine that answers 0
// keeps its bit for the next poll.
TEST(DiscTransfer, ThePollServesStreamRequestsInTheirOrderOneAPoll)
{
    expect_game_lockstep([](GameMachine& m) {
        Module module(m);
        set({{kRequest, kStreamMode | 0xF},
             {kActivity, 1},
             {kCount, 3},
             {kStreamIndex, 1},
             {kRampTarget, 0xFFFF},
             {kRampStep, 0x10}});
        module.ramp = 0;
        ASSERT_TRUE(call(m, kPoll));
        EXPECT_EQ(m.read32(kRequest), kStreamMode | 0xF) << "the ramp not done yet";
        module.ramp = 1;
        ASSERT_TRUE(call(m, kPoll));
        EXPECT_EQ(m.read32(kRequest), kStreamMode | 0xB);
        // Both polls called the ramp routine with the same arguments, because the one that
        // answered 0 left its request in place. The target 0xFFFF was passed on as -1,
        // sign-extended from a halfword.
        EXPECT_EQ(module.ramps, (std::vector<std::pair<u32, u32>>{{0xFFFFFFFF, 0x10}, {0xFFFFFFFF, 0x10}}));
        ASSERT_TRUE(call(m, kPoll));
        EXPECT_EQ(m.read32(kRequest), kStreamMode | 0x3);
        EXPECT_EQ(module.switched, std::vector<u32>{record(1)});
        ASSERT_TRUE(call(m, kPoll));
        EXPECT_EQ(m.read32(kRequest), kStreamMode | 0x1) << "the stop";
        EXPECT_TRUE(module.started.empty());
        ASSERT_TRUE(call(m, kPoll));
        EXPECT_EQ(m.read32(kRequest), kStreamMode);
        EXPECT_EQ(module.started, std::vector<u32>{record(1)});
    });
}

// A list to its end: the callback once, by a register jump that returns into the poll, with a0 = 2; a
// stop request ends a list without it; a stop served before the first record leaves the start pending
// at the last record.
TEST(DiscTransfer, AListEndsWithItsCallbackOnceUnlessStopped)
{
    struct Case {
        const char* name;
        u32 count;
        bool stop;
    };
    // One item tests the end straight after the first record, three test the steps between
    // records, and the last leaves by the stop.
    const Case cases[] = {{"one item", 1, false}, {"three items", 3, false}, {"stopped", 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Module module(m);
            // The callback, a routine in RAM: it counts its calls and keeps the ra and a0 of the last.
            const u32 callback[] = {0x3C088010, 0x8D094100, 0,          0x25290001, 0xAD094100,
                                    0xAD1F4104, 0xAD044108, 0x03E00008, 0};
            for (u32 i = 0; i < std::size(callback); i++)
                psx_write_word(kGuestCallback + 4 * i, callback[i]);
            set({{kCallbackCount, 0}});
            set({{kRequest, kListMode | 0x10000},
                 {kActivity, 0},
                 {kCount, c.count},
                 {kListIndex, 0},
                 {kCallback, kGuestCallback}});
            // The stop comes after the start was requested but before any poll, so both requests
            // are pending when polling begins. It also clears the stored callback, which is why
            // none can run later.
            if (c.stop) {
                ASSERT_TRUE(call(m, kStop));
            }
            // Each record now stays in progress for one poll after its start. Without this the end
            // poll would report the item over at once, and the list would not pass through its
            // busy state.
            module.busy_after_start = true;
            // A record takes one poll to start and one in progress, so three records and the
            // list's end fit well within twelve. The polls left over would show a second callback
            // if the end were handled twice.
            for (int poll = 0; poll < 12; poll++)
                ASSERT_TRUE(call(m, kPoll));
            EXPECT_EQ(m.read32(kActivity), 0u);
            if (c.stop) {
                EXPECT_EQ(module.started, std::vector<u32>{record(c.count - 1)}) << "the last record started";
                EXPECT_EQ(m.read32(kCallbackCount), 0u);
                return;
            }
            std::vector<u32> want;
            for (u32 i = 0; i < c.count; i++)
                want.push_back(record(i));
            EXPECT_EQ(module.started, want);
            EXPECT_EQ(m.read32(kCallbackCount), 1u);
            EXPECT_EQ(m.read32(kCallbackCount + 4), 0x801D1140u) << "ra";
            EXPECT_EQ(m.read32(kCallbackCount + 8), 2u) << "a0";
            EXPECT_EQ(m.read32(kCallback), kGuestCallback) << "the callback stays stored";
        });
    }
}

// ---- the header reader

// The drive library as rows: the state query answers `state`; the position request and the read start
// refuse as many times as set; the read's wait gives its answers in turn, then 0; the read copies
// `sector` into the buffer.
struct HeaderDrive {
    // State 2 lets the reader take a step and 1 holds it back. The two refusal counts run down as
    // they are used, so a drive left at 0 accepts at once.
    u32 state = 2, seek_refusals = 0, read_refusals = 0;
    // A positive answer means the read is still going on, 0 that it is done and a negative one
    // that it failed. {2, 1} therefore costs two extra calls before the read is seen as complete.
    std::vector<s32> waits;
    std::vector<u8> sector = std::vector<u8>(2048);
    std::vector<u32> seeks;

    explicit HeaderDrive(GameMachine& m)
    {
        // Since 7 is odd, 256 bytes in a row are different from one another, and a copy from the
        // wrong offset is noticed unless it is off by a multiple of 256. Byte 16, the first one
        // delivered, is 113.
        for (u32 i = 0; i < 2048; i++)
            sector[i] = static_cast<u8>(i * 7 + 1);
        m.replace(kDriveState, [this](CPUState&) { return state; });
        // A refused request returns before it is noted, so seeks counts just the accepted ones.
        // The top byte is masked off because the entry's position may carry a mark there.
        m.replace(kPositionRequest, [this](CPUState& cpu) -> u32 {
            if (seek_refusals) {
                seek_refusals--;
                return 0;
            }
            seeks.push_back(cpu.read32(cpu.gpr[kA1]) & 0xFFFFFF);
            return 1;
        });
        // The whole sector is in the buffer as soon as the read is started; the waits only delay
        // when the reader is told so. The checks on a0 and a2 run for each accepted start.
        m.replace(kReadStart, [this](CPUState& cpu) -> u32 {
            if (read_refusals) {
                read_refusals--;
                return 0;
            }
            EXPECT_EQ(cpu.gpr[kA0], 1u);
            EXPECT_EQ(cpu.gpr[kA2], 0x80u);
            for (u32 i = 0; i < 2048; i++)
                psx_write_byte(cpu.gpr[kA1] + i, sector[i]);
            return 1;
        });
        m.replace(kReadWait, [this](CPUState&) {
            if (waits.empty())
                return 0u;
            const s32 w = waits.front();
            waits.erase(waits.begin());
            return static_cast<u32>(w);
        });
        m.replace(kSectorOf, [](CPUState& cpu) { return static_cast<u32>(sector_of(cpu.read32(cpu.gpr[kA0]))); });
        // Writes three bytes and not a word. The entry's fourth byte is outside the position, and
        // the test expects its 0x77 to survive the step to the next sector.
        m.replace(kPositionOf, [](CPUState& cpu) {
            const u32 p = position_of(static_cast<s32>(cpu.gpr[kA0]));
            for (u32 i = 0; i < 3; i++)
                psx_write_byte(cpu.gpr[kA1] + i, static_cast<u8>(p >> (8 * i)));
            return 0u;
        });
    }
};

// Calls the reader n times for the same item and gathers v0 from each call. The reader keeps its
// state in guest memory between calls, so two batches in a row go on from one another.
std::vector<u32> header_calls(GameMachine& m, u32 n)
{
    std::vector<u32> got;
    for (u32 i = 0; i < n; i++) {
        EXPECT_TRUE(call(m, kHeaderRead, {5, kDestination}));
        got.push_back(m.cpu.gpr[kV0]);
    }
    return got;
}

TEST(DiscTransfer, TheHeaderReaderTakesTheFirstSectorOffTheEntry)
{
    struct Case {
        const char* name;
        u32 word0, pos, want_word0, want_pos;
    };
    // One sector, 512 words, is taken off the length: 600 leaves 88, and 0x800 leaves 0x600 with
    // tag 2 unchanged. A length of 0x100 goes below zero and wraps within its 28 bits to
    // 0xFFFFF00, and the tag is not borrowed from. The position moves on by one sector with carry,
    // 00:59:74 to 01:00:00.
    const Case cases[] = {
        {"600 words at 00:02:00", 600, position(0, 2, 0), 88, position(0, 2, 1)},
        {"fewer than 512 words wrap, the tag kept", 0x10000100, position(0, 3, 10), 0x1FFFFF00, position(0, 3, 11)},
        {"00:59:74 moves to the next minute", 0x20000800, position(0, 59, 74), 0x20000600, position(1, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Module module(m);
            HeaderDrive drive(m);
            drive.waits = {2, 1};
            Module::entry(0, 5, c.word0, c.pos | 0x77000000);
            // The six calls are the seek, the read start, waits of 2, 1 and 0, and the call that
            // copies the result and answers 1. With no waits set there are four.
            EXPECT_EQ(header_calls(m, 6), (std::vector<u32>{0, 0, 0, 0, 0, 1}));
            EXPECT_EQ(drive.seeks, std::vector<u32>{c.pos});
            // The 60 bytes start at offset 16 of the sector, so the first 16 bytes are not handed
            // to the caller.
            for (u32 i = 0; i < 60; i++)
                ASSERT_EQ(m.read8(kDestination + i), drive.sector[16 + i]) << i;
            EXPECT_EQ(m.read32(kDestination + 60), 0u) << "60 bytes only";
            EXPECT_EQ(m.read32(kDirectory[0] + 40), c.want_word0);
            EXPECT_EQ(m.read32(kDirectory[0] + 44), c.want_pos | 0x77000000);
            EXPECT_EQ(m.read32(kReaderState), 0u);
            EXPECT_EQ(m.read32(kSectorBuffer), 0x801E0228u) << "the buffer the image gives";
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

TEST(DiscTransfer, TheHeaderReaderWaitsForTheDriveAndRepeatsWhatTheDriveRefuses)
{
    expect_game_lockstep([](GameMachine& m) {
        Module module(m);
        HeaderDrive drive(m);
        Module::entry(0, 5, 600, position(0, 2, 0));
        drive.state = 1;
        EXPECT_EQ(header_calls(m, 2), (std::vector<u32>{0, 0}));
        EXPECT_TRUE(drive.seeks.empty()) << "no step while the drive is busy";
        EXPECT_EQ(m.read32(kReaderState), 0u);
        drive.state = 2;
        drive.seek_refusals = 2;
        drive.read_refusals = 3;
        // Two refused seeks and three refused reads are used up in just two calls, after which the
        // state is 2, the waiting step. A refusal therefore costs a message and not a further
        // poll.
        EXPECT_EQ(header_calls(m, 2), (std::vector<u32>{0, 0})) << "each refusal repeated within its call";
        EXPECT_EQ(m.read32(kReaderState), 2u);
        std::vector<u32> texts;
        for (const RowCall& c : m.calls(kPrint))
            texts.push_back(c.gpr[kA0]);
        EXPECT_EQ(texts, (std::vector<u32>{kSeekText, kSeekText, kReadStartText, kReadStartText, kReadStartText}));
        // A failed read prints its message and starts over from the position.
        drive.waits = {-1};
        EXPECT_EQ(header_calls(m, 1), (std::vector<u32>{0}));
        EXPECT_EQ(m.calls(kPrint).back().gpr[kA0], kReadFailedText);
        EXPECT_EQ(m.read32(kReaderState), 0u);
        EXPECT_EQ(m.read32(kDirectory[0] + 40), 600u) << "the entry untouched";
        EXPECT_EQ(header_calls(m, 4), (std::vector<u32>{0, 0, 0, 1}));
        // One seek belongs to the first attempt and one to the restart after the failed read. The
        // two refused requests are not among them.
        EXPECT_EQ(drive.seeks.size(), 2u);
        EXPECT_EQ(m.read32(kDirectory[0] + 40), 88u);
    });
}

// The lookup's answer is not tested: an item the directory lacks has entry address 0, so its header
// word and position are the guest's words at 0 and 4. An item tagged neither low nor high takes no space
// and gets the place the call computed last.
TEST(DiscTransfer, AMissingItemIsReadAtAddressZeroAndAnOtherTagTakesThePlaceBefore)
{
    expect_game_lockstep([](GameMachine& m) {
        Module module(m);
        // The three items end up in the order 99, 5, 4, because their sectors are 10, 20 and 30.
        // Item 5 has tag 2 and shares item 4's address, and the missing one is placed from the top
        // down.
        ListRig rig(m, {{4, 1, 30}, {5, 0x20000010, 20}});
        set({{0, 0x10000001}, {4, position_of(10)}});
        psx_write_word(kList + 8, 99);  // beyond the directory's 64 items
        ASSERT_TRUE(call(m, kListLoad, {kList, 3, kGuestCallback}));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        EXPECT_EQ(m.read32(kList), kLowArea);
        EXPECT_EQ(m.read32(kList + 4), kLowArea) << "tag 2: no space, the last place again";
        EXPECT_EQ(m.read32(kList + 8), kHighTop - 2048) << "the word at 0 is a high item of one word";
        EXPECT_EQ(m.read32(record(0)), 0u) << "the missing item sorts first (sector 10)";
        EXPECT_EQ(m.read32(record(0) + 8), kHighTop - 2048);
        EXPECT_EQ(m.read32(record(1)), kDirectory[0] + 40);
        EXPECT_EQ(m.read32(record(2)), kDirectory[0] + 32);
    });
    // The header reader on a missing item seeks to the position at 4 and shrinks the words at 0 and 4.
    expect_game_lockstep([](GameMachine& m) {
        Module module(m);
        HeaderDrive drive(m);
        set({{0, 600}, {4, position(0, 2, 0)}});
        // With no waits the reader needs four calls, as for an item that exists: seek, read start,
        // wait and copy.
        for (u32 i = 0; i < 4; i++) {
            ASSERT_TRUE(call(m, kHeaderRead, {99, kDestination}));
            EXPECT_EQ(m.cpu.gpr[kV0], i == 3 ? 1u : 0u) << i;
        }
        EXPECT_EQ(drive.seeks, std::vector<u32>{position(0, 2, 0)});
        EXPECT_EQ(m.read32(0), 88u);
        EXPECT_EQ(m.read32(4) & 0xFFFFFF, position(0, 2, 1));
    });
}

// ---- the wrappers

TEST(DiscTransfer, TheWrappersPassTheirCallsOn)
{
    // Item 1 is in directory 1 and item 4 is the first number past its four entries, so the pair
    // covers a found and a missing stream.
    for (u32 item : {1u, 4u}) {
        expect_game_lockstep([item](GameMachine& m) {
            Module module(m);
            std::vector<u32> records;
            // The wrapper passes the address of a record it builds, so the row has to read the
            // words during the call. The second word is 1, the mark of a stream.
            m.replace(kItemLength, [&records](CPUState& cpu) {
                records.push_back(cpu.read32(cpu.gpr[kA0]));
                records.push_back(cpu.read32(cpu.gpr[kA0] + 4));
                return 0x4321u;
            });
            ASSERT_TRUE(call(m, kStreamLength, {item}));
            EXPECT_EQ(m.cpu.gpr[kV0], 0x4321u);
            EXPECT_EQ(records, (std::vector<u32>{item < 4 ? kDirectory[1] + 8 * item : 0u, 1u}))
                << "an item beyond directory 1 passes entry 0 on";
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
    expect_game_lockstep([](GameMachine& m) {
        // A negative answer is used so that a wrapper which changed or shortened the result would
        // be caught; the answer differs for any argument other than 1.
        m.replace(kCardStartUp, [](CPUState& cpu) { return cpu.gpr[kA0] == 1 ? 0xFFFFFFF7u : 0u; });
        ASSERT_TRUE(call(m, kCardWrapper, {1}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFF7u);
        ASSERT_EQ(m.calls(kCardStartUp).size(), 1u);
        EXPECT_EQ(m.calls(kCardStartUp)[0].gpr[kA0], 1u);
    });
}

// ---- on the drive

// The drive's audio, counted instead of reaching the SPU: frames, and frames with a sample not zero.
// A 37,800 Hz sector gives 2,352 frames at 44,100 Hz.
struct HeardAudio {
    u64 frames = 0, loud = 0;
};
// 2,016 frames at 37,800 Hz become 2,016 * 7 / 6 = 2,352 at 44,100 Hz. The end-to-end test relies
// on whole multiples of this.
constexpr u64 kFramesASector = 2352;
constexpr u32 kRamBytes = 0x200000;  // the console's 2 MiB
// A file-wide object, because the audio output is a pair of plain function pointers with nowhere
// to carry a pointer of their own. run_transfer has to clear it before each run, or the counts
// would add up across tests.
HeardAudio s_heard;
// The samples come as left and right pairs, so frame i is at 2 * i and 2 * i + 1. A frame counts
// as loud when either side is not zero.
void heard_push(const s16* frames, u32 count)
{
    s_heard.frames += count;
    for (u32 i = 0; i < count; i++)
        s_heard.loud += frames[2 * i] != 0 || frames[2 * i + 1] != 0;
}
// Does nothing, so the counts gathered so far stay when the drive resets its audio.
void heard_reset() {}
constexpr CdromAudioOut kHeardAudio = {heard_push, heard_reset};

// An item of the test disc's data table: its first sector and its bytes (its length in words).
struct DiscItem {
    u32 sector = 0;
    std::vector<u8> bytes;
};

struct TestDisc {
    PS1::ISOReader reader;
    PS1::ISOFileEntry data, xa;
    std::vector<u8> table;

    // Failures here are noted but do not stop the constructor, since an assertion that returns
    // cannot be used in one. The test that follows checks the table's item count before it uses
    // the items.
    TestDisc()
    {
        EXPECT_TRUE(reader.Open(KV_TEST_DISC_CUE)) << reader.GetLastError();
        EXPECT_TRUE(reader.FindFile("DATA.BIN", &data));
        EXPECT_TRUE(reader.FindFile("XA.BIN", &xa));
        table.resize(data.size);
        reader.ReadFile("DATA.BIN", table.data(), table.size());
    }
    // Copies the bytes instead of casting the pointer, so the offset need not be aligned. It
    // expects offset + 4 to lie within the table.
    u32 word(size_t offset) const
    {
        u32 w = 0;
        std::memcpy(&w, table.data() + offset, 4);
        return w;
    }
    // The table has its item count at byte 4 and 8-byte entries from byte 8: a length in words and
    // an offset in sectors from the file's start. The disc sector is the file's own first sector
    // plus that offset. The number has to be below the count, as nothing here checks it.
    DiscItem item(u32 n) const
    {
        const u32 words = word(8 + 8 * n), offset = word(12 + 8 * n);
        DiscItem i;
        i.sector = data.lba + offset;
        i.bytes.assign(table.begin() + 2048 * offset, table.begin() + 2048 * offset + 4 * words);
        return i;
    }
};

// What the guest program guest/disc_transfer_guest.S saw and left, and the transfer's words when it
// looked at the list's work.
struct TransferRun {
    bool done = false;
    u32 list_result = 0, callbacks = 0, callback_a0 = 0, callback_ra = 0, stream_result = 0, start_request = 0,
        stream_index = 0, count = 0, xa_active = 0, level_request = 0;
    s32 delivered = 0;
    std::vector<u32> list, records;
    std::vector<s32> sectors;  // the disc sector of each record's entry
    std::vector<u32> memory;   // RAM after the list's request, before the first poll
    std::vector<std::vector<u8>> placed;
    HeardAudio heard;
};

TransferRun run_transfer(GameMachine& m, const std::vector<u32>& items)
{
    TransferRun r;
    EnvironmentGuest guest;
    s_heard = {};
    cdrom_set_audio_out(&kHeardAudio);
    m.insert_boot_disc(KV_TEST_DISC_CUE);
    m.replace(0x801DC5A8);  // the environment's start-up front end: the program started it itself
    m.replace(0x801D3594);
    // The guest program calls this address with a step number in a0. The row does what the step
    // needs on the host, and takes its snapshots while the guest is held at that exact point.
    m.serve(0x801DE1C4, [&](CPUState& cpu) {
        const GuestImage& p = guest.program;
        switch (cpu.gpr[kA0]) {
        case 0:
            debug_force_cd_reinsert();
            return 0u;
        case 3:
            // A copy of the whole RAM as words, indexed by physical address / 4. The second drive
            // test starts its polls from it.
            r.memory.resize(kRamBytes / 4);
            for (u32 i = 0; i < kRamBytes / 4; i++)
                r.memory[i] = cpu.read32(0x80000000 + 4 * i);
            return 0u;
        case 2:
            for (size_t i = 0; i < items.size(); i++) {
                const u32 at = cpu.read32(p.symbol("list") + 4 * static_cast<u32>(i));
                r.list.push_back(at);
                r.placed.emplace_back();
                // 8,192 bytes are kept for each item whatever its length. The test compares the
                // first item.bytes.size() of them, so a longer item in the test disc would need
                // this raised.
                for (size_t b = 0; b < 4096 * 2; b++)
                    r.placed.back().push_back(cpu.read8(at + static_cast<u32>(b)));
            }
            for (u32 n = 0; n < items.size(); n++) {
                for (u32 w = 0; w < 12; w += 4)
                    r.records.push_back(cpu.read32(record(n) + w));
                // Follows two pointers: the record's first word is its directory entry, and the
                // entry's second word, at +4, is the position.
                r.sectors.push_back(sector_of(cpu.read32(cpu.read32(record(n)) + 4) & 0xFFFFFF));
            }
            r.count = cpu.read32(kCount);
            return 0u;
        default:
            // Answers 0 until 4 * 2352 = 9,408 frames with sound have been heard. The drive's
            // state is read after that, while the stream is still playing.
            if (s_heard.loud < 4 * kFramesASector)
                return 0u;
            r.delivered = cdrom_get_delivered_lba();
            r.xa_active = static_cast<u32>(cdrom_xa_stream_active());
            return 1u;
        }
    });
    guest.run(m, "disc_transfer_guest", [&] {
        // Puts the count and the item numbers into the program's own variables before it uses
        // them. The load later writes addresses over these numbers, so the list differs after the
        // run.
        const GuestImage& p = guest.program;
        psx_write_word(p.symbol("list_count"), static_cast<u32>(items.size()));
        for (size_t i = 0; i < items.size(); i++)
            psx_write_word(p.symbol("list") + 4 * static_cast<u32>(i), items[i]);
    });
    // Takes the counting output away again, so that later tests do not feed s_heard.
    cdrom_set_audio_out(nullptr);
    const GuestImage& p = guest.program;
    r.done = !m.calls(EnvironmentGuest::kDone).empty();
    r.list_result = m.read32(p.symbol("list_result"));
    r.callbacks = m.read32(p.symbol("callback_count"));
    r.callback_a0 = m.read32(p.symbol("callback_count") + 4);
    r.callback_ra = m.read32(p.symbol("callback_count") + 8);
    r.stream_result = m.read32(p.symbol("stream_result"));
    r.start_request = m.read32(p.symbol("start_request"));
    r.level_request = m.read32(p.symbol("level_request"));
    r.stream_index = m.read32(p.symbol("stream_index"));
    r.heard = s_heard;
    return r;
}

TEST(DiscTransferOnTheDrive, AListOfTheTestDiscsFilesLoadsInDiscOrderAndItsXaFilePlays)
{
    const TestDisc disc;
    // Item 4 is the highest number requested, so five entries are needed for the reads from the
    // table to stay inside it.
    ASSERT_GE(disc.word(4), 5u) << "the test disc's data items";
    // Requested out of disc order: a packed picture, the first entry record, the other picture.
    const std::vector<u32> items = {4, 0, 3};
    GameMachine m;
    const TransferRun r = run_transfer(m, items);
    ASSERT_TRUE(r.done) << "the program ran to its end";
    EXPECT_EQ(r.list_result, 1u);
    ASSERT_EQ(r.list.size(), 3u);

    // Whole sectors each, upward from the low area's start in the list's order.
    u32 place = 0x80100000;
    for (size_t i = 0; i < items.size(); i++) {
        SCOPED_TRACE(items[i]);
        const DiscItem item = disc.item(items[i]);
        EXPECT_EQ(r.list[i], place) << "the address written over the item's number";
        const std::vector<u8> got(r.placed[i].begin(), r.placed[i].begin() + item.bytes.size());
        EXPECT_EQ(got, item.bytes) << "the file's bytes where the list says";
        // Rounds up to whole sectors: 2,049 bytes advance the address by 4,096, and 2,048 by
        // exactly 2,048.
        place += (static_cast<u32>(item.bytes.size()) + 2047) / 2048 * 2048;
    }
    // The item table in disc order: the entry record, then the pictures.
    EXPECT_EQ(r.count, 3u);
    ASSERT_EQ(r.records.size(), 9u);
    // The third word of each record is its destination. The disc order is items 0, 3, 4, which
    // stand second, third and first in the request, hence list[1], list[2] and list[0].
    EXPECT_EQ((std::vector<u32>{r.records[2], r.records[5], r.records[8]}),
              (std::vector<u32>{r.list[1], r.list[2], r.list[0]}));
    EXPECT_EQ(r.sectors, (std::vector<s32>{static_cast<s32>(disc.item(0).sector), static_cast<s32>(disc.item(3).sector),
                                           static_cast<s32>(disc.item(4).sector)}));
    for (u32 n = 0; n < 3; n++)
        EXPECT_EQ(r.records[3 * n + 1], 0u) << "data loads";
    EXPECT_EQ(r.callbacks, 1u) << "the callback ran once";
    EXPECT_EQ(r.callback_a0, 2u);
    EXPECT_EQ(r.callback_ra, 0x801D1140u);

    // The stream: its start taken, the drive playing the XA file's sectors, the index query naming it.
    EXPECT_EQ(r.stream_result, 1u);
    EXPECT_EQ(r.level_request, 1u);
    EXPECT_EQ(r.start_request, 1u);
    // A remainder would mean that a sector had been decoded in part or that sound from elsewhere
    // had been counted.
    EXPECT_EQ(r.heard.frames % kFramesASector, 0u) << "whole sectors of the tone decoded";
    EXPECT_GE(r.heard.loud, 4 * kFramesASector) << "the tone heard at the level requested";
    EXPECT_EQ(r.xa_active, 1u);
    // The last delivered sector has to fall within the XA file, from its first sector up to but
    // not including the one after its end.
    EXPECT_GE(r.delivered, static_cast<s32>(disc.xa.lba));
    EXPECT_LT(r.delivered, static_cast<s32>(disc.xa.lba + disc.xa.size / 2048));
    EXPECT_EQ(r.stream_index, 0u);
}

// The first poll after the list's request, on the drive, compiled and in the interpreter alike: it
// starts the first record in disc order, the entry record, and seeks the drive to its first sector.
TEST(DiscTransferOnTheDrive, TheFirstPollOfTheListRunsAlikeCompiledAndInterpreted)
{
    const TestDisc disc;
    GameMachine run;
    const TransferRun r = run_transfer(run, {4, 0, 3});
    // Checked before indexing: if the guest program had not reached step 3, the vector would be
    // empty.
    ASSERT_EQ(r.memory.size(), kRamBytes / 4u);
    ASSERT_EQ(r.memory[(kRequest & PSX_PHYS_MASK) / 4], kListMode | 0x10000u) << "the start not yet served";
    expect_game_lockstep([&](GameMachine& m) {
        m.insert_boot_disc(KV_TEST_DISC_CUE);
        // Both runs begin from the same captured RAM with the disc put in afresh, so a difference
        // between them comes from the poll itself and not from the program before it.
        for (u32 i = 0; i < kRamBytes / 4; i++)
            psx_write_word(0x80000000 + 4 * i, r.memory[i]);
        ASSERT_TRUE(call(m, kPoll));
        EXPECT_EQ(m.read32(kRequest), kListMode) << "the start served";
        EXPECT_EQ(m.read32(0x801E0130), 1u) << "the seek sent";
        EXPECT_EQ(m.read32(0x801E012C), 0u) << "a data load";
        EXPECT_EQ(m.read32(0x801E0158), r.list[1]) << "into the entry record's place";
        EXPECT_EQ(m.read32(0x801E013C), disc.item(0).sector) << "from the entry record's first sector";
    });
}

}  // namespace KV_TEST_FILE
