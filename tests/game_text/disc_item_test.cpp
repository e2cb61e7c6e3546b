// The disc item module on the compiled text, in lockstep with the interpreter: the item start's records
// and arithmetic (sector counts, play times and the reciprocal divisions' overflow) against the item
// length, the busy and refused cases of the start and the stop, the poll's watchdogs and its recovery
// after a drive error with a scripted drive, the poll's first word run by the interpreter before the
// compiled entry, the sector-ready callback's copies and faults, the end poll and the channel change.
// The drive library's routines are not written yet and are rows: the sector copy's row copies from a
// sector the test holds, the position conversion's row counts 75 sectors a second. The disc transfer's
// poll has its own test and is replaced by a row that records its calls.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/bus.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kPollWord = 0x801CF7D0, kPoll = 0x801CF7D4, kStart = 0x801CFA68, kLength = 0x801CFC1C, kStop = 0x801CFCDC,
              kEndPoll = 0x801CFDC0, kChannel = 0x801CFE2C, kSectorReady = 0x801D04D8;
constexpr u32 kDriveState = 0x801D9184, kDriveResult = 0x801D91A4, kEventHook = 0x801D91C4, kReadyHook = 0x801D91DC,
              kRequest = 0x801D932C, kMixer = 0x801D959C, kSectorCopy = 0x801D95BC, kSectorNumber = 0x801D9724,
              kLoadPoll = 0x801D0F60, kHandler = 0x801CF5BC;
constexpr u32 kGpValue = 0x801E0108;
constexpr u32 kKind = 0x801E012C, kState = 0x801E0130, kFlags = 0x801E0134, kLeft = 0x801E0138,
              kFirstSector = 0x801E013C, kPollCount = 0x801E0140, kReadyCount = 0x801E0144, kResult = 0x801E0148,
              kReading = 0x801E0150, kLastSector = 0x801E0154, kDestination = 0x801E0158, kXaFile = 0x801E015C,
              kXaChannel = 0x801E015D, kLevel = 0x801E0160, kPendingLevel = 0x801E0164, kRecord = 0x801E0218;
constexpr u32 kItem = 0x80100000, kEntry = 0x80100100, kLoadArea = 0x80110000;
constexpr u32 kDone = 2, kBusy = 1, kFailed = 5;

u32 phys(u32 address) { return address & PSX_PHYS_MASK; }

// One drive request as its row saw it: the code and the parameter bytes a1 pointed at (three, or none).
struct Request {
    u32 code, a1;
    std::vector<u8> bytes;
    bool operator==(const Request& o) const { return code == o.code && bytes == o.bytes; }
};

u32 bcd(u8 b) { return (b >> 4) * 10 + (b & 15); }

// The drive library as rows: the state query answers `state` (and leaves the status byte at a1), the
// result query leaves `status` and `result` bytes, requests are recorded, the sector copy reads `sector`
// from its cursor on, the position conversion counts (minute x 60 + second) x 75 + sector.
struct Drive {
    u32 state = kDone;
    u8 status = 0;
    std::vector<Request> requests;
    std::vector<u8> sector;
    size_t cursor = 0;
    std::function<void()> on_state;  // run before each state query answers

    explicit Drive(GameMachine& m)
    {
        m.replace(kDriveState, [this](CPUState& cpu) {
            if (on_state)
                on_state();
            if (cpu.gpr[kA1])
                psx_write_byte(cpu.gpr[kA1], status);
            return state;
        });
        m.replace(kDriveResult, [this](CPUState& cpu) {
            for (u32 i = 0; i < 8; i++)
                psx_write_byte(cpu.gpr[kA1] + i, i == 0 ? status : static_cast<u8>(0x40 + i));
            return 1u;
        });
        m.replace(kRequest, [this](CPUState& cpu) {
            Request r{cpu.gpr[kA0], cpu.gpr[kA1], {}};
            const u32 count = r.code == 2 ? 3 : r.code == 13 ? 2 : 0;
            for (u32 i = 0; r.a1 && i < count; i++)
                r.bytes.push_back(cpu.read8(r.a1 + i));
            requests.push_back(r);
            return 1u;
        });
        m.replace(kSectorCopy, [this](CPUState& cpu) {
            for (u32 i = 0; i < cpu.gpr[kA1]; i++, cursor += 4) {
                u32 word = 0;
                for (u32 b = 0; b < 4; b++)
                    word |= (cursor + b < sector.size() ? sector[cursor + b] : 0u) << (8 * b);
                psx_write_word(cpu.gpr[kA0] + 4 * i, word);
            }
            return 1u;
        });
        m.replace(kSectorNumber, [](CPUState& cpu) {
            const u32 a = cpu.gpr[kA0];
            return (bcd(cpu.read8(a)) * 60 + bcd(cpu.read8(a + 1))) * 75 + bcd(cpu.read8(a + 2));
        });
        m.replace(kMixer, [](CPUState&) { return 1u; });
        for (u32 a : {kEventHook, kReadyHook, kLoadPoll})
            m.replace(a);
    }
    std::vector<u32> codes() const
    {
        std::vector<u32> out;
        for (const Request& r : requests)
            out.push_back(r.code);
        return out;
    }
};

// An item record at kItem and its directory entry at kEntry: `word` (length and tag) and the position
// 00:02:16 in BCD.
void put_item(u32 kind, u32 word, u32 destination = kLoadArea)
{
    psx_write_word(kItem, kEntry);
    psx_write_word(kItem + 4, kind);
    psx_write_word(kItem + 8, destination);
    psx_write_word(kEntry, word);
    psx_write_word(kEntry + 4, 0xEE160200);  // 00, 02, 16 and a byte no routine reads
}
constexpr u32 kFirst = (2 * 75) + 16;  // the entry's position as the conversion row counts it

void module_words(std::initializer_list<std::pair<u32, u32>> words)
{
    for (const auto& w : words)
        psx_write_word(w.first, w.second);
}

bool call(GameMachine& m, u32 entry, std::initializer_list<u32> args = {})
{
    m.cpu.gpr[kGp] = kGpValue;
    return m.call(entry, args);
}

// The poll dispatched straight to its compiled entry, with v0 as the recovery switch.
bool poll(GameMachine& m, u32 v0)
{
    m.cpu.gpr[kGp] = kGpValue;
    m.cpu.gpr[kV0] = v0;
    return m.call(kPoll);
}

// The sector counts and play times: the item start keeps what the item length answers, but for the
// overflow of 50 x q, which the start divides unsigned and the length signed.
TEST(DiscItemLength, SectorsAndPlayTimeAsTheStartKeepsThem)
{
    struct Case {
        const char* name;
        u32 kind, word;
        u32 started, length;
    } cases[] = {
        {"data, length 0", 0, 0, 2097152, 2097152},
        {"data, 512 words", 0, 512, 1, 1},
        {"data, 513 words", 0, 513, 2, 2},
        {"data, the tag bits are not length", 0, 0xF0000200, 1, 1},
        {"stream, 15", 1, 15, 40, 40},
        {"stream, 1", 1, 1, 2, 2},
        {"stream, the channel bits are not length", 1, 0x7000000F, 40, 40},
        {"stream, 13421773: 50 x q overflows", 1, 13421773, 35791394, static_cast<u32>(-35791394)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Drive drive(m);
            put_item(c.kind, c.word);
            m.cpu.gpr[kS0] = 0x5A000000;
            m.cpu.gpr[kS1] = 0x5A000001;
            ASSERT_TRUE(call(m, kLength, {kItem}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.length) << "the item length";
            ASSERT_TRUE(call(m, kStart, {kItem}));
            EXPECT_EQ(m.cpu.gpr[kV0], 1u);
            EXPECT_EQ(m.read32(kLeft), c.started) << "the item start";
            EXPECT_EQ(m.cpu.gpr[kS0], 0x5A000000u);
            EXPECT_EQ(m.cpu.gpr[kS1], 0x5A000001u);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
    for (u32 kind : {2u, 0xFFFFFFFFu}) {
        expect_game_lockstep([kind](GameMachine& m) {
            put_item(kind, 15);
            ASSERT_TRUE(call(m, kLength, {kItem}));
            EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu) << "kind " << kind;
        });
    }
}

// The item start by the module's state, the drive's answer and the kind.
TEST(DiscItemStart, RecordsTheItemAndSendsTheSeek)
{
    struct Case {
        const char* name;
        u32 state, drive, kind, word;
        u32 answer, state_after;
        bool seek;
    } cases[] = {
        {"an item in progress", 3, kDone, 0, 512, 0, 3, false},
        {"the drive busy, the module idle", 0, kBusy, 0, 512, 0, 0, false},
        {"the drive failed", 0, kFailed, 0, 512, 0, 0, false},
        {"a data load", 0, kDone, 0, 1024, 1, 1, true},
        {"a stream on channel 5", 0, kDone, 1, 0xD000000F, 1, 1, true},
        {"kind 2: recorded and sought, still idle", 0, kDone, 2, 512, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Drive drive(m);
            drive.state = c.drive;
            put_item(c.kind, c.word, 0x80120000);
            module_words({{kState, c.state},
                          {kKind, 7},
                          {kLeft, 0x77},
                          {kDestination, 0x66},
                          {kResult, 0x11},
                          {kResult + 4, 0x22},
                          {kReading, 0x33},
                          {kFirstSector, 0x44},
                          {kRecord, 0},
                          {kRecord + 4, 0},
                          {kRecord + 8, 0},
                          {kXaFile, 0x0301},
                          {kLevel, 0x00AB0010},
                          {kPendingLevel, 0x0800}});
            ASSERT_TRUE(call(m, kStart, {kItem}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.answer);
            EXPECT_EQ(m.read32(kState), c.state_after);
            if (!c.seek) {
                EXPECT_TRUE(drive.requests.empty());
                EXPECT_EQ(m.read32(kKind), 7u) << "nothing recorded";
                EXPECT_EQ(m.read32(kReading), 0x33u);
                return;
            }
            EXPECT_EQ(m.read32(kRecord), kEntry);
            EXPECT_EQ(m.read32(kRecord + 4), c.kind);
            EXPECT_EQ(m.read32(kRecord + 8), 0x80120000u);
            EXPECT_EQ(m.read32(kKind), c.kind);
            EXPECT_EQ(m.read32(kResult), 0u);
            EXPECT_EQ(m.read32(kResult + 4), 0u);
            EXPECT_EQ(m.read32(kReading), 0xFFFFFFFFu);
            EXPECT_EQ(m.read32(kFirstSector), kFirst);
            ASSERT_EQ(drive.requests.size(), 1u);
            EXPECT_EQ(drive.requests[0], (Request{2, 0, {0x00, 0x02, 0x16}})) << "the entry's position";
            EXPECT_EQ(drive.requests[0].a1, BiosMachine::kStack - 40 + 16) << "the frame's slot";
            ASSERT_EQ(m.calls(kEventHook).size(), 1u);
            EXPECT_EQ(m.calls(kEventHook)[0].gpr[kA0], kHandler);
            const bool data = c.kind == 0, stream = c.kind == 1;
            EXPECT_EQ(m.read32(kDestination), data ? 0x80120000u : 0x66u);
            EXPECT_EQ(m.read8(kXaChannel), stream ? 5u : 3u);
            EXPECT_EQ(m.read32(kLevel) & 0xFFFF, stream ? 0x0800u : 0x0010u) << "the pending level taken";
            EXPECT_EQ(m.calls(kMixer).size(), stream ? 1u : 0u) << "a stream starts muted";
            if (data) {
                EXPECT_EQ(m.read32(kLeft), 2u);
            }
            if (!data && !stream) {
                EXPECT_EQ(m.read32(kLeft), 0x77u);
            }
        });
    }
}

// The stop by state, kind and reading flag: its answer, the module's words after it and the calls in
// their order.
TEST(DiscItemStop, PausesARunningItemOrAsksForLater)
{
    struct Case {
        const char* name;
        u32 state, drive, kind, reading;
        u32 answer, state_after, reading_after;
        std::vector<u32> rows;  // the rows entered, in order
    } cases[] = {
        {"idle", 0, kBusy, 1, 1, 1, 0, 1, {}},
        {"the drive busy", 5, kBusy, 1, 1, 0, 5, 1, {kDriveState}},
        {"a stream not yet seen reading", 5, kDone, 1, 0xFFFFFFFF, 0, 5, 0xFFFFFFFF, {kDriveState}},
        {"a stream not in play", 4, kDone, 1, 1, 0, 4, 1, {kDriveState}},
        {"a stream playing", 5, kDone, 1, 1, 1, 0, 0, {kDriveState, kMixer, kEventHook, kRequest}},
        {"a stream seen stopped", 5, kDone, 1, 0, 1, 0, 0, {kDriveState, kMixer, kEventHook, kRequest}},
        {"a data load reading", 4, kDone, 0, 1, 1, 0, 0, {kDriveState, kReadyHook, kEventHook, kRequest}},
        {"a data load before its read", 3, kDone, 0, 1, 0, 3, 1, {kDriveState}},
        {"a data load not yet seen reading", 4, kDone, 0, 0xFFFFFFFF, 0, 4, 0xFFFFFFFF, {kDriveState}},
        {"kind 2", 4, kDone, 2, 1, 0, 4, 1, {kDriveState}},
        {"a negative kind", 4, kDone, 0xFFFFFFFF, 1, 0, 4, 1, {kDriveState}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Drive drive(m);
            drive.state = c.drive;
            module_words({{kState, c.state}, {kKind, c.kind}, {kReading, c.reading}, {kLevel, 0x1000}});
            ASSERT_TRUE(call(m, kStop));
            EXPECT_EQ(m.cpu.gpr[kV0], c.answer);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            EXPECT_EQ(m.read32(kState), c.state_after);
            EXPECT_EQ(m.read32(kReading), c.reading_after);
            std::vector<u32> rows, expected;
            for (u32 row : m.row_order())
                if (row != phys(BiosMachine::kReturn))
                    rows.push_back(row);
            for (u32 row : c.rows)
                expected.push_back(phys(row));
            EXPECT_EQ(rows, expected);
            if (c.answer == 1 && c.state != 0) {
                EXPECT_EQ(drive.codes(), std::vector<u32>{9}) << "the pause";
                EXPECT_EQ(m.calls(kEventHook)[0].gpr[kA0], 0u) << "the event hook removed";
            }
            if (!m.calls(kReadyHook).empty()) {
                EXPECT_EQ(m.calls(kReadyHook)[0].gpr[kA0], 0u);
            }
        });
    }
}

// The stop's tail from its own entry (the delay slot's word): a stream's, muted, hook removed, paused.
TEST(DiscItemStop, TheTailEntryEndsTheStream)
{
    expect_game_lockstep([](GameMachine& m) {
        Drive drive(m);
        module_words({{kState, 5}, {kKind, 1}, {kReading, 1}});
        m.cpu.gpr[kGp] = kGpValue;
        m.cpu.gpr[kSp] = BiosMachine::kStack - 24;
        psx_write_word(BiosMachine::kStack - 24 + 16, BiosMachine::kReturn);
        ASSERT_TRUE(m.call(0x801CFD78));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        EXPECT_EQ(m.read32(kState), 0u);
        EXPECT_EQ(m.read32(kReading), 0u);
        EXPECT_EQ(drive.codes(), std::vector<u32>{9});
        ASSERT_EQ(m.calls(kEventHook).size(), 1u);
        EXPECT_LT(m.calls(kEventHook)[0].cycle, m.calls(kRequest)[0].cycle) << "the hook removed before the pause";
    });
}

// A stream of play time N seen reading: N counted polls count it down, the next pauses and mutes.
TEST(DiscItemPoll, AStreamPausesAfterItsPlayTime)
{
    expect_game_lockstep([](GameMachine& m) {
        Drive drive(m);
        const u32 n = 3;
        module_words({{kState, 5}, {kKind, 1}, {kReading, 0xFFFFFFFF}, {kLeft, n}, {kLevel, 0x1000}});
        drive.status = 0x22;  // reading
        for (u32 i = 0; i < n; i++) {
            ASSERT_TRUE(poll(m, 0));
            EXPECT_EQ(m.read32(kReading), 1u) << "seen reading";
            EXPECT_EQ(m.read32(kLeft), n - 1 - i);
            EXPECT_TRUE(drive.requests.empty());
        }
        EXPECT_EQ(m.read32(kResult), 0x43424122u) << "the result bytes kept";
        EXPECT_EQ(m.read32(kResult + 4), 0x47464544u);
        ASSERT_TRUE(poll(m, 0));
        EXPECT_EQ(drive.codes(), std::vector<u32>{9}) << "paused on poll N + 1";
        EXPECT_EQ(m.calls(kMixer).size(), 1u) << "muted";
        EXPECT_EQ(m.read32(kReading), 0u);
        EXPECT_EQ(m.read32(kState), 5u) << "the event handler takes the end";
        EXPECT_EQ(m.calls(kLoadPoll).size(), n + 1) << "the disc transfer's poll runs on every poll";
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    });
}

// The watchdogs: a stream not seen reading is started again from the saved record on its 151st poll in
// state 5; a data load without a sector gets a pause on its 181st poll in state 4 and keeps its state.
TEST(DiscItemPoll, StalledItemsAreRestartedOrPaused)
{
    struct Case {
        const char* name;
        u32 kind, state, ready_count, polls;
        std::vector<u32> codes;  // the requests once the polls are made
        u32 state_after;
    } cases[] = {
        {"a stream, 150 polls", 1, 5, 0, 150, {}, 5},
        {"a stream, 151 polls: the seek again", 1, 5, 0, 151, {2}, 1},
        {"a data load, 180 polls", 0, 4, 0, 180, {}, 4},
        {"a data load, 181 polls: a pause", 0, 4, 0, 181, {9}, 4},
        {"a data load with sectors, 200 polls", 0, 4, 1, 200, {}, 4},
        {"a data load before its read, 200 polls", 0, 3, 0, 200, {}, 3},
        {"kind 2, 200 polls", 2, 5, 0, 200, {}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Drive drive(m);
            put_item(1, 15);
            module_words({{kState, c.state},
                          {kKind, c.kind},
                          {kReading, c.kind == 1 ? 0xFFFFFFFF : 1},
                          {kReadyCount, c.ready_count},
                          {kPollCount, 0},
                          {kRecord, kEntry},
                          {kRecord + 4, 1},
                          {kRecord + 8, 0}});
            for (u32 i = 0; i < c.polls; i++)
                ASSERT_TRUE(poll(m, 0));
            EXPECT_EQ(drive.codes(), c.codes);
            EXPECT_EQ(m.read32(kState), c.state_after);
            if (c.state_after == 1) {
                EXPECT_EQ(m.calls(kEventHook).size(), 2u) << "removed, then installed by the start";
                EXPECT_EQ(m.calls(kEventHook)[0].gpr[kA0], 0u);
                EXPECT_EQ(m.read32(kLeft), 40u) << "the saved record's play time";
            }
        });
    }
}

// Recovery after a drive error: every eighth call looks at the drive; while the lid is open it asks for
// the status, closed it asks for the track numbers, whose completion clears the switch and starts the
// saved item again; a failed answer starts the wait over.
TEST(DiscItemPoll, RecoveryWaitsForTheLidAndRestartsTheItem)
{
    expect_game_lockstep([](GameMachine& m) {
        Drive drive(m);
        put_item(0, 512, 0x80120000);
        module_words({{kState, 0},
                      {kKind, 0},
                      {kFlags, 3},
                      {kPollCount, 0},
                      {kReading, 1},
                      {kRecord, kEntry},
                      {kRecord + 4, 0},
                      {kRecord + 8, 0x80120000}});
        drive.status = 0x10;  // the lid open
        std::vector<u32> acted;
        for (u32 i = 1; i <= 24; i++) {
            const size_t before = drive.requests.size();
            ASSERT_TRUE(poll(m, 1));
            EXPECT_EQ(m.cpu.gpr[kV0], 0u);
            if (drive.requests.size() != before)
                acted.push_back(i);
            if (i == 16)
                drive.status = 0;  // closed before the 24th
        }
        EXPECT_EQ(acted, (std::vector<u32>{8, 16, 24}));
        EXPECT_EQ(drive.codes(), (std::vector<u32>{1, 1, 0x13}));
        EXPECT_EQ(m.read32(kState), 1u) << "the track numbers asked for";
        // A failed answer: the status asked for and the wait begun again.
        drive.state = kFailed;
        for (u32 i = 0; i < 8; i++)
            ASSERT_TRUE(poll(m, 1));
        EXPECT_EQ(drive.codes(), (std::vector<u32>{1, 1, 0x13, 1}));
        EXPECT_EQ(m.read32(kState), 0u);
        drive.state = kDone;
        for (u32 i = 0; i < 8; i++)
            ASSERT_TRUE(poll(m, 1));
        EXPECT_EQ(m.read32(kState), 1u);
        for (u32 i = 0; i < 7; i++)
            ASSERT_TRUE(poll(m, 1));
        EXPECT_EQ(drive.codes(), (std::vector<u32>{1, 1, 0x13, 1, 0x13}));
        ASSERT_TRUE(poll(m, 1));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u) << "the item start's answer";
        EXPECT_EQ(m.read32(kFlags), 2u) << "the switch cleared, the other bits kept";
        EXPECT_EQ(m.read32(kState), 1u) << "the saved item started again";
        EXPECT_EQ(drive.codes(), (std::vector<u32>{1, 1, 0x13, 1, 0x13, 2}));
        EXPECT_EQ(m.read32(kLeft), 1u);
        EXPECT_EQ(m.read32(kDestination), 0x80120000u);
        EXPECT_TRUE(m.calls(kDriveResult).empty()) << "the recovery never reads the result bytes";
        EXPECT_TRUE(m.calls(kLoadPoll).empty());
    });
}

// Entered at its first word, as the callback install hands it, the poll's word fetching the switch runs
// in the interpreter and the compiled entry takes over at the next word, the branch following the flags.
TEST(DiscItemPoll, TheFirstWordHandsOverToTheCompiledEntry)
{
    for (u32 flags : {0u, 1u}) {
        SCOPED_TRACE(flags);
        GameMachine m;
        Drive drive(m);
        module_words({{kState, 0}, {kKind, 0}, {kFlags, flags}, {kPollCount, 0}});
        ASSERT_TRUE(call(m, kPollWord));
        EXPECT_TRUE(words_interpreted(kPollWord, kPoll));
        EXPECT_FALSE(words_interpreted(kPoll, 0x801CFA68)) << "the rest ran compiled";
        EXPECT_EQ(m.calls(kDriveResult).size(), flags ? 0u : 1u);
        EXPECT_EQ(m.read32(kPollCount), flags ? 1u : 0u) << "the recovery counts its calls";
    }
}

// Dispatched straight to the compiled entry, the poll takes its branch from v0 as it holds, whatever
// the flags say.
TEST(DiscItemPoll, TheCompiledEntryTestsV0AsItHolds)
{
    struct Case {
        u32 flags, v0;
        bool recovery;
    } cases[] = {{0, 1, true}, {1, 0, false}, {1, 0xFFFFFFFE, false}, {0, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v0);
        expect_game_lockstep([&c](GameMachine& m) {
            Drive drive(m);
            module_words({{kState, 0}, {kKind, 0}, {kFlags, c.flags}, {kPollCount, 0}});
            ASSERT_TRUE(poll(m, c.v0));
            EXPECT_EQ(m.calls(kDriveResult).size(), c.recovery ? 0u : 1u);
            EXPECT_EQ(m.read32(kPollCount), c.recovery ? 1u : 0u);
            EXPECT_EQ(m.read32(kFlags), c.flags) << "the poll leaves the flags alone until the recovery ends";
        });
    }
}

// The sector-ready callback over a load's sectors: each sector's header position, the data copied,
// the counts, and the faults.
TEST(DiscItemSectorReady, CopiesInSequenceAndFailsOnAFault)
{
    struct Sector {
        u32 code;    // the interrupt code the callback is given
        u32 number;  // the header's sector number
    };
    struct Case {
        const char* name;
        u32 left;
        std::vector<Sector> sectors;
        u32 left_after, copied, pauses;
        u32 last_after;
    } cases[] = {
        {"one sector", 1, {{1, kFirst}}, 0, 1, 1, kFirst},
        {"two in sequence", 2, {{1, kFirst}, {1, kFirst + 1}}, 0, 2, 1, kFirst + 1},
        {"the last out of sequence", 2, {{1, kFirst}, {1, kFirst + 2}}, 0xFFFFFFFF, 2, 2, kFirst + 2},
        {"a wrong first sector", 3, {{1, kFirst + 1}}, 0xFFFFFFFF, 1, 1, kFirst + 1},
        {"a gap", 3, {{1, kFirst}, {1, kFirst + 2}}, 0xFFFFFFFF, 2, 1, kFirst + 2},
        {"code 0x101 is data", 1, {{0x101, kFirst}}, 0, 1, 1, kFirst},
        {"no data: nothing copied", 3, {{3, kFirst}}, 0xFFFFFFFF, 0, 1, 0},
        {"a sector, then no data", 3, {{1, kFirst}, {2, kFirst + 1}}, 0xFFFFFFFF, 1, 1, kFirst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Drive drive(m);
            module_words({{kLeft, c.left},
                          {kFirstSector, kFirst},
                          {kReadyCount, 5},
                          {kLastSector, 0},
                          {kDestination, kLoadArea}});
            for (u32 i = 0; i < 4 * 2048; i += 4)
                psx_write_word(kLoadArea + i, 0xDDDDDDDD);
            u32 calls = 0;
            for (const Sector& s : c.sectors) {
                const u32 n = s.number;
                const u8 minute = static_cast<u8>(n / 4500), second = static_cast<u8>(n / 75 % 60),
                         frame = static_cast<u8>(n % 75);
                auto to_bcd = [](u8 v) { return static_cast<u8>((v / 10) << 4 | v % 10); };
                drive.sector.assign(12 + 2048, 0);
                drive.sector[0] = to_bcd(minute);
                drive.sector[1] = to_bcd(second);
                drive.sector[2] = to_bcd(frame);
                for (u32 i = 0; i < 2048; i++)
                    drive.sector[12 + i] = static_cast<u8>(n + i);
                drive.cursor = 0;
                m.cpu.gpr[kS0] = 0x5A000000;
                ASSERT_TRUE(call(m, kSectorReady, {s.code, 0x1F801800}));
                EXPECT_EQ(m.cpu.gpr[kS0], 0x5A000000u);
                EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
                EXPECT_EQ(m.read32(kReadyCount), 5 + ++calls) << "every call counted";
            }
            EXPECT_EQ(m.read32(kLeft), c.left_after);
            EXPECT_EQ(m.read32(kLastSector), c.last_after);
            EXPECT_EQ(m.read32(kDestination), kLoadArea + 2048 * c.copied);
            for (u32 k = 0; k < c.copied; k++) {
                const u32 n = c.sectors[k].number;
                EXPECT_EQ(m.read8(kLoadArea + 2048 * k), static_cast<u8>(n)) << "sector " << k;
                EXPECT_EQ(m.read8(kLoadArea + 2048 * k + 2047), static_cast<u8>(n + 2047));
            }
            EXPECT_EQ(m.read32(kLoadArea + 2048 * c.copied), 0xDDDDDDDDu) << "nothing past the copies";
            EXPECT_EQ(drive.codes(), std::vector<u32>(c.pauses, 9));
            EXPECT_EQ(m.calls(kReadyHook).size(), c.pauses) << "removed with each pause";
            for (const RowCall& r : m.calls(kReadyHook))
                EXPECT_EQ(r.gpr[kA0], 0u);
        });
    }
}

// The end poll by kind and state, and twice for an ended stream.
TEST(DiscItemEndPoll, TellsTheEndAndMakesTheModuleIdle)
{
    struct Case {
        const char* name;
        u32 kind, state;
        u32 first, second, state_after;
    } cases[] = {
        {"idle", 1, 0, 0, 0, 0},
        {"a stream playing", 1, 5, 2, 2, 5},
        {"a stream ended", 1, 6, 1, 0, 0},
        {"a data load reading", 0, 4, 2, 2, 4},
        {"a data load ended", 0, 5, 1, 0, 0},
        {"a data load in state 6", 0, 6, 2, 2, 6},
        {"kind 2 in state 3", 2, 3, 2, 2, 3},
        {"a negative kind in state 5", 0xFFFFFFFF, 5, 2, 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            module_words({{kKind, c.kind}, {kState, c.state}, {kReading, 1}});
            ASSERT_TRUE(call(m, kEndPoll));
            EXPECT_EQ(m.cpu.gpr[kV0], c.first);
            ASSERT_TRUE(call(m, kEndPoll));
            EXPECT_EQ(m.cpu.gpr[kV0], c.second);
            EXPECT_EQ(m.read32(kState), c.state_after);
            EXPECT_EQ(m.read32(kReading), c.first == 1 ? 0u : 1u);
        });
    }
}

// The channel change: its answer, the filter request with the file and the new channel, the state.
TEST(DiscItemChannel, RetunesAPlayingStream)
{
    struct Case {
        const char* name;
        u32 kind, state, drive, word;
        u32 answer, state_after;
        bool asks, sends;
        u8 channel;
    } cases[] = {
        {"idle", 1, 0, kDone, 0x30000000, 1, 0, false, false, 0},
        {"the drive busy", 1, 5, kBusy, 0x30000000, 0, 5, true, false, 0},
        {"a data load", 0, 4, kDone, 0x30000000, 1, 4, true, false, 0},
        {"a change pending", 1, 4, kDone, 0x30000000, 0, 4, true, false, 0},
        {"a stream playing: channel 3", 1, 5, kDone, 0x30000010, 1, 4, true, true, 3},
        {"bit 31 is not channel", 1, 5, kDone, 0xF0000000, 1, 4, true, true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Drive drive(m);
            drive.state = c.drive;
            put_item(1, c.word, 0x80120000);
            module_words({{kKind, c.kind}, {kState, c.state}, {kXaFile, 0x0001}, {kRecord, 0}});
            m.cpu.gpr[kS0] = 0x5A000000;
            ASSERT_TRUE(call(m, kChannel, {kItem}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.answer);
            EXPECT_EQ(m.cpu.gpr[kS0], 0x5A000000u);
            EXPECT_EQ(m.read32(kState), c.state_after);
            EXPECT_EQ(m.calls(kDriveState).size(), c.asks ? 1u : 0u);
            if (!c.sends) {
                EXPECT_TRUE(drive.requests.empty());
                EXPECT_EQ(m.read32(kRecord), 0u) << "nothing kept";
                return;
            }
            ASSERT_EQ(drive.requests.size(), 1u);
            EXPECT_EQ(drive.requests[0], (Request{13, 0, {1, c.channel}})) << "file and channel";
            EXPECT_EQ(drive.requests[0].a1, kXaFile);
            EXPECT_EQ(m.read32(kRecord), kEntry);
            EXPECT_EQ(m.read32(kRecord + 8), 0x80120000u);
        });
    }
}

}  // namespace KV_TEST_FILE
