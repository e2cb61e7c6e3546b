// The sector read on the compiled text and in lockstep with the interpreter: the begin's sector sizes,
// pause and callback cells, the start's lid, mode and restart paths, the abort, the sector-ready
// routine's copies, header check, restarts and ends (the completion callback's code), the wait's
// restarts and limits and the synchronous read. The drive's command routines, the sector transfer and
// the tick are rows; the callback setters, the accessors of the kept drive state and the position
// conversions are the library's own. The print of plain texts is not written yet and is a row.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/bus.h"
#include "support/bios_lockstep.h"
#include "support/game_disc_rows.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kSync = 0x801DB7AC, kReady = 0x801DB930, kStart = 0x801DBB44, kAbort = 0x801DBD18, kBegin = 0x801DBD60,
              kWait = 0x801DBE40;
constexpr u32 kCommand = 0x801D91F4, kCompleted = 0x801D9458, kSent = 0x801D932C, kClear = 0x801D90E4,
              kSectorWords = 0x801D95BC, kDataWait = 0x801D91A4, kVsync = 0x801DC3B4, kPrintPlain = 0x801D3594;
constexpr u32 kCommandCell = 0x801DE4D4, kDataCell = 0x801DE4D8, kStatus = 0x801DE4E4, kPosition = 0x801DE4F0,
              kMode = 0x801DE4F4;
constexpr u32 kDone = 0x801DE7E8, kCount = 0x801DE7EC, kFirst = 0x801DE7F0, kNext = 0x801DE7F4, kModeWord = 0x801DE7F8,
              kWords = 0x801DE7FC, kRemaining = 0x801DE800, kProgress = 0x801DE804, kBegun = 0x801DE808,
              kExpected = 0x801DE80C, kSavedCommand = 0x801DE810, kSavedData = 0x801DE814;
constexpr u32 kOrderText = 0x801CCA7C, kLidText = 0x801CCA94, kRestartText = 0x801CCAAC;
// The completion callback: a zero word of the text window no routine holds, so that its row serves the
// interpreter too.
constexpr u32 kCallback = 0x801DBD10;
constexpr u32 kDest = 0x80100000, kOldCommand = 0x80110000, kOldData = 0x80110010;
constexpr u32 kTick = 5000;

// The drive as rows: the commands recorded (with their first parameter byte) and answered `answer`
// (0 for the command routine's call number `failing`), the sector transfer taking words of `sector` in
// turn, the tick `tick` (on by `step` a read) or what `on_tick` gives.
struct Drive {
    struct Command {
        u32 routine, command, parameter;
    };
    GameMachine& m;
    std::vector<Command> commands;
    std::vector<u8> sector;
    u32 offset = 0, answer = 1, tick = kTick, step = 0, failing = 0, command_calls = 0;
    std::vector<u32> transfers;  // the word counts asked for
    std::function<u32(CPUState&)> on_tick;

    explicit Drive(GameMachine& machine) : m(machine)
    {
        for (u32 r : {kCommand, kCompleted, kSent})
            m.replace(r, [this, r](CPUState& cpu) {
                const u32 p = cpu.gpr[kA1] ? cpu.read8(cpu.gpr[kA1]) : 0xFFFFFFFFu;
                commands.push_back({r, cpu.gpr[kA0], p});
                if (r == kCommand && ++command_calls == failing)
                    return 0u;
                return answer;
            });
        m.replace(kClear);
        m.replace(kDataWait);
        m.replace(kPrintPlain);
        m.replace(kVsync, [this](CPUState& cpu) {
            if (on_tick)
                return on_tick(cpu);
            const u32 t = tick;
            tick += step;
            return t;
        });
        m.replace(kSectorWords, [this](CPUState& cpu) {
            transfers.push_back(cpu.gpr[kA1]);
            for (u32 i = 0; i < 4 * cpu.gpr[kA1]; i++, offset++)
                cpu.write8(cpu.gpr[kA0] + i, offset < sector.size() ? sector[offset] : 0);
            return 0u;
        });
        psx_write_word(kCommandCell, kOldCommand);
        psx_write_word(kDataCell, kOldData);
    }
    // A raw sector as the drive hands it in its 2340-byte mode: the position of `number`, the mode byte,
    // the subheader, then data bytes of their own.
    void deliver(u32 number)
    {
        const u32 position = disc_position_of(number + 150);
        sector.assign(2340, 0);
        for (u32 i = 0; i < 3; i++)
            sector[i] = static_cast<u8>(position >> (8 * i));
        sector[3] = 2;
        for (u32 i = 12; i < 2340; i++)
            sector[i] = static_cast<u8>(i * 3 + number);
        offset = 0;
    }
    u32 count(u32 routine, u32 command) const
    {
        u32 n = 0;
        for (const Command& c : commands)
            n += c.routine == routine && c.command == command;
        return n;
    }
};

// The kept drive state: the status and mode bytes, the position of `sector`.
void drive_state(u8 status, u8 mode, u32 sector = 1000)
{
    psx_write_byte(kStatus, status);
    psx_write_byte(kMode, mode);
    const u32 position = disc_position_of(sector + 150);
    for (u32 i = 0; i < 3; i++)
        psx_write_byte(kPosition + i, static_cast<u8>(position >> (8 * i)));
}

bool call(GameMachine& m, u32 entry, std::initializer_list<u32> args)
{
    m.cpu.gpr[kSp] = BiosMachine::kStack;
    return m.call(entry, args);
}

TEST(SectorRead, TheBeginSizesTheSectorsTakesTheCellsAndStartsTheRead)
{
    const struct {
        u32 mode, words, mode_word;
    } cases[] = {{0x80, 512, 0xA0}, {0xA0, 585, 0xA0}, {0x20, 585, 0x20},
                 {0x10, 582, 0x30}, {0x30, 582, 0x30}, {0x00, 512, 0x20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        GameMachine m;
        Drive d(m);
        drive_state(0x02, 0x00);
        ASSERT_TRUE(call(m, kBegin, {3, kDest, c.mode}));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        EXPECT_EQ(m.read32(kWords), c.words);
        EXPECT_EQ(m.read32(kModeWord), c.mode_word);
        EXPECT_EQ(m.read32(kCount), 3u);
        EXPECT_EQ(m.read32(kRemaining), 3u);
        EXPECT_EQ(m.read32(kFirst), kDest);
        EXPECT_EQ(m.read32(kNext), kDest);
        EXPECT_EQ(m.read32(kExpected), 1000u) << "the kept position's sector";
        EXPECT_EQ(m.read32(kBegun), kTick);
        EXPECT_EQ(m.read32(kProgress), kTick);
        EXPECT_EQ(m.read32(kSavedCommand), kOldCommand);
        EXPECT_EQ(m.read32(kSavedData), kOldData);
        EXPECT_EQ(m.read32(kCommandCell), 0u);
        EXPECT_EQ(m.read32(kDataCell), kReady);
        ASSERT_EQ(d.commands.size(), 2u);
        EXPECT_EQ(d.commands[0].routine, kCommand);
        EXPECT_EQ(d.commands[0].command, 14u) << "the cached mode differs";
        EXPECT_EQ(d.commands[0].parameter, c.mode_word);
        EXPECT_EQ(d.commands[1].routine, kSent);
        EXPECT_EQ(d.commands[1].command, 6u);
    }
}

TEST(SectorRead, ACountOfZeroStillReadsAndABusyDriveIsPausedFirst)
{
    const struct {
        u8 status;
        u32 count, pauses, result;
    } cases[] = {{0x02, 0, 0, 0}, {0x22, 2, 1, 1}, {0x42, 2, 1, 1}, {0x82, 2, 1, 1}, {0x0E, 2, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        GameMachine m;
        Drive d(m);
        drive_state(c.status, 0xA0);
        ASSERT_TRUE(call(m, kBegin, {c.count, kDest, 0x80}));
        EXPECT_EQ(m.cpu.gpr[kV0], c.result);
        EXPECT_EQ(d.count(kCompleted, 9), c.pauses);
        EXPECT_EQ(d.count(kSent, 6), 1u) << "the read is sent";
        EXPECT_EQ(d.count(kCommand, 14), 0u) << "the drive runs in the mode already";
        if (c.pauses) {
            EXPECT_EQ(d.commands[0].routine, kCompleted) << "the pause comes before the start";
        }
    }
}

// With the lid open the start only asks for the status and renews the begin tick; its message is written
// while the tick's low six bits are 0.
TEST(SectorRead, WithTheLidOpenTheStartFailsAndRenewsTheBeginTick)
{
    for (u32 tick : {kTick, 0x1000u}) {
        SCOPED_TRACE(tick);
        GameMachine m;
        Drive d(m);
        drive_state(0x12, 0x00);
        psx_write_word(kBegun, 7);
        d.tick = tick;
        ASSERT_TRUE(call(m, kStart, {1}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu);
        EXPECT_EQ(m.read32(kRemaining), 0xFFFFFFFFu);
        EXPECT_EQ(m.read32(kBegun), tick);
        ASSERT_EQ(d.commands.size(), 1u) << "no set-location, set-mode or read";
        EXPECT_EQ(d.commands[0].routine, kSent);
        EXPECT_EQ(d.commands[0].command, 1u);
        EXPECT_EQ(m.calls(kPrintPlain).size(), (tick & 0x3F) == 0 ? 1u : 0u);
        if ((tick & 0x3F) == 0) {
            EXPECT_EQ(m.calls(kPrintPlain)[0].gpr[kA0], kLidText);
        }
    }
}

TEST(SectorRead, ARestartPausesSetsThePositionAndAlwaysTheMode)
{
    GameMachine m;
    Drive d(m);
    drive_state(0x02, 0xA0, 2000);
    psx_write_word(kModeWord, 0xA0);
    psx_write_word(kCount, 4);
    psx_write_word(kFirst, kDest);
    psx_write_word(kNext, kDest + 4096);
    ASSERT_TRUE(call(m, kStart, {1}));
    EXPECT_EQ(m.cpu.gpr[kV0], 4u);
    ASSERT_EQ(d.commands.size(), 4u);
    EXPECT_EQ(d.commands[0].command, 9u);
    EXPECT_EQ(d.commands[1].command, 2u);
    EXPECT_EQ(d.commands[1].parameter, 0x00u) << "the kept position: minute";
    EXPECT_EQ(d.commands[2].command, 14u);
    EXPECT_EQ(d.commands[3].command, 6u);
    EXPECT_EQ(m.read32(kNext), kDest) << "the whole count again into the first destination";
    EXPECT_EQ(m.read32(kExpected), 2000u);
    ASSERT_EQ(m.calls(kPrintPlain).size(), 1u);
    EXPECT_EQ(m.calls(kPrintPlain)[0].gpr[kA0], kRestartText);

    // A failed set-location, then a failed set-mode: -1 and no read.
    for (u32 failing : {1u, 2u}) {
        SCOPED_TRACE(failing);
        GameMachine f;
        Drive e(f);
        drive_state(0x02, 0xA0);
        psx_write_word(kModeWord, 0xA0);
        psx_write_word(kCount, 4);
        e.failing = failing + 1;
        ASSERT_TRUE(call(f, kStart, {1}));
        EXPECT_EQ(f.cpu.gpr[kV0], 0xFFFFFFFFu);
        EXPECT_EQ(e.count(kSent, 6), 0u);
    }
}

TEST(SectorRead, TheAbortGivesTheCellsBackAndPauses)
{
    GameMachine m;
    Drive d(m);
    drive_state(0x02, 0x00);
    ASSERT_TRUE(call(m, kBegin, {2, kDest, 0x80}));
    d.commands.clear();
    d.answer = 0;
    ASSERT_TRUE(call(m, kAbort, {}));
    EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "the pause's result";
    EXPECT_EQ(m.read32(kCommandCell), kOldCommand);
    EXPECT_EQ(m.read32(kDataCell), kOldData);
    ASSERT_EQ(d.commands.size(), 1u);
    EXPECT_EQ(d.commands[0].command, 9u);
    EXPECT_EQ(m.read32(kRemaining), 2u) << "the block stays";
}

// A read of `count` sectors begun in `mode` at sector 1000, the completion callback set.
void begin_read(GameMachine& m, Drive& d, u32 count, u32 mode)
{
    m.stand_in(kCallback);
    drive_state(0x02, 0x00);
    psx_write_word(kDone, kCallback);
    ASSERT_TRUE(call(m, kBegin, {count, kDest, mode}));
    d.commands.clear();
}

TEST(SectorReady, EachSectorIsCheckedCopiedAndCountedUntilTheReadEnds)
{
    GameMachine m;
    Drive d(m);
    begin_read(m, d, 2, 0x80);
    d.deliver(1000);
    ASSERT_TRUE(call(m, kReady, {0x101, 0x1234}));  // only the low byte is the type
    EXPECT_EQ(d.transfers, (std::vector<u32>{3, 512}));
    for (u32 i = 0; i < 12; i++)
        EXPECT_EQ(m.read8(BiosMachine::kStack - 48 + 16 + i), d.sector[i]) << "the header on the stack";
    EXPECT_EQ(m.read8(kDest), d.sector[12]) << "the data after the 12 header bytes";
    EXPECT_EQ(m.read8(kDest + 2047), d.sector[2059]);
    EXPECT_EQ(m.read32(kNext), kDest + 2048);
    EXPECT_EQ(m.read32(kRemaining), 1u);
    EXPECT_EQ(m.read32(kExpected), 1001u);
    EXPECT_TRUE(m.calls(kCallback).empty());
    EXPECT_TRUE(d.commands.empty());

    d.deliver(1001);
    ASSERT_TRUE(call(m, kReady, {1, 0x1234}));
    EXPECT_EQ(m.read32(kRemaining), 0u);
    EXPECT_EQ(m.read32(kCommandCell), kOldCommand);
    EXPECT_EQ(m.read32(kDataCell), kOldData);
    EXPECT_EQ(d.count(kCommand, 9), 1u);
    ASSERT_EQ(m.calls(kCallback).size(), 1u);
    EXPECT_EQ(m.calls(kCallback)[0].gpr[kA0], 2u);
    EXPECT_EQ(m.calls(kCallback)[0].gpr[kA1], 0x1234u);

    // Called again with nothing left: nothing is copied, and the read ends once more with 2.
    d.transfers.clear();
    ASSERT_TRUE(call(m, kReady, {1, 0}));
    EXPECT_TRUE(d.transfers.empty());
    EXPECT_EQ(d.count(kCommand, 9), 2u);
    ASSERT_EQ(m.calls(kCallback).size(), 2u);
    EXPECT_EQ(m.calls(kCallback)[1].gpr[kA0], 2u);
}

TEST(SectorReady, RawSectorsGoWholeWithoutAHeaderCheck)
{
    for (u32 mode : {0x20u, 0x10u}) {
        SCOPED_TRACE(mode);
        GameMachine m;
        Drive d(m);
        begin_read(m, d, 2, mode);
        d.deliver(77);  // a number the check would refuse
        ASSERT_TRUE(call(m, kReady, {1, 0}));
        const u32 words = mode == 0x20 ? 585 : 582;
        EXPECT_EQ(d.transfers, (std::vector<u32>{words}));
        EXPECT_EQ(m.read8(kDest), d.sector[0]);
        EXPECT_EQ(m.read32(kNext), kDest + 4 * words);
        EXPECT_EQ(m.read32(kRemaining), 1u);
        EXPECT_TRUE(m.calls(kPrintPlain).empty());
    }
}

// A wrong header is written out and the read restarted, the sector still taken: the count goes to -1,
// then -2, and the restart sets it to the whole count again.
TEST(SectorReady, AWrongHeaderOrAnotherInterruptRestartsTheRead)
{
    GameMachine m;
    Drive d(m);
    begin_read(m, d, 3, 0x80);
    d.deliver(999);
    ASSERT_TRUE(call(m, kReady, {1, 0}));
    std::vector<u32> counts;
    for (const StoreRecord& s : m.stores())
        if (s.address == kRemaining && s.size == 4)
            counts.push_back(s.value);
    ASSERT_GE(counts.size(), 3u);
    EXPECT_EQ(std::vector<u32>(counts.end() - 3, counts.end()), (std::vector<u32>{0xFFFFFFFFu, 0xFFFFFFFEu, 3u}));
    ASSERT_FALSE(m.calls(kPrintPlain).empty());
    EXPECT_EQ(m.calls(kPrintPlain)[0].gpr[kA0], kOrderText);
    EXPECT_EQ(d.count(kCommand, 2), 1u) << "restarted";
    EXPECT_EQ(m.read32(kNext), kDest);
    EXPECT_TRUE(m.calls(kCallback).empty());

    GameMachine e;
    Drive f(e);
    begin_read(e, f, 3, 0x80);
    ASSERT_TRUE(call(e, kReady, {5, 0}));
    EXPECT_TRUE(f.transfers.empty());
    EXPECT_EQ(f.count(kCommand, 2), 1u) << "restarted at once";
    EXPECT_EQ(e.read32(kRemaining), 3u);
}

// Past the 1200 ticks a read with sectors left ends with 5; a read whose last sector comes late ends
// complete, with 2; without a completion callback it ends without a call.
TEST(SectorReady, TheLimitEndsAReadThatHasSectorsLeft)
{
    const struct {
        u32 count, done, code;
    } cases[] = {{2, kCallback, 5}, {1, kCallback, 2}, {2, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        GameMachine m;
        Drive d(m);
        begin_read(m, d, c.count, 0x80);
        psx_write_word(kDone, c.done);
        d.tick = kTick + 1201;
        d.deliver(1000);
        ASSERT_TRUE(call(m, kReady, {1, 0}));
        EXPECT_EQ(d.count(kCommand, 9), 1u) << "the end pauses";
        EXPECT_EQ(m.read32(kDataCell), kOldData);
        EXPECT_EQ(m.read32(kRemaining), c.code == 2 ? 0u : 0xFFFFFFFFu);
        ASSERT_EQ(m.calls(kCallback).size(), c.done ? 1u : 0u);
        if (c.done) {
            EXPECT_EQ(m.calls(kCallback)[0].gpr[kA0], c.code);
        }
    }
}

TEST(SectorReadWait, ItReportsTheCountRestartsStalledReadsAndStopsAtTheLimit)
{
    const struct {
        s32 remaining;
        u32 progress_age, begun_age, mode;
        s32 result;
        u32 restarts;
    } cases[] = {
        {2, 10, 10, 1, 2, 0},     // recent progress: the count at once
        {-1, 10, 10, 1, 5, 1},    // failed: restarted, the whole count
        {2, 61, 61, 1, 5, 1},     // no progress for 61 ticks
        {2, 60, 60, 1, 2, 0},     // 60 are not too many
        {2, 10, 1201, 0, -1, 0},  // past the limit with sectors left
        {0, 10, 10, 0, 0, 0},     // the last sector came
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        GameMachine m;
        Drive d(m);
        drive_state(0x02, 0xA0);
        psx_write_word(kModeWord, 0xA0);
        psx_write_word(kCount, 5);
        psx_write_word(kRemaining, static_cast<u32>(c.remaining));
        psx_write_word(kProgress, kTick - c.progress_age);
        psx_write_word(kBegun, kTick - c.begun_age);
        ASSERT_TRUE(call(m, kWait, {c.mode, 0}));
        EXPECT_EQ(static_cast<s32>(m.cpu.gpr[kV0]), c.result);
        EXPECT_EQ(d.count(kSent, 6), c.restarts);
    }
}

// The synchronous read of sector 16: its position to set-location, one sector begun in mode 0x80, the
// wait until the sector-ready routine (here the tick's row) has counted it off.
TEST(SectorReadWait, TheSynchronousReadSetsThePositionBeginsAndWaits)
{
    for (bool in_time : {true, false}) {
        SCOPED_TRACE(in_time);
        GameMachine m;
        Drive d(m);
        drive_state(0x02, 0xA0);
        u32 reads = 0;
        d.on_tick = [&](CPUState& cpu) {
            reads++;
            if (reads == 6 && in_time)
                cpu.write32(kRemaining, 0);
            return kTick + (in_time ? 0 : 20) * reads;
        };
        ASSERT_TRUE(call(m, kSync, {1, 16, kDest}));
        EXPECT_EQ(m.cpu.gpr[kV0], in_time ? 1u : 0u);
        ASSERT_GE(d.commands.size(), 2u);
        EXPECT_EQ(d.commands[0].command, 2u);
        EXPECT_EQ(m.read8(BiosMachine::kStack - 40 + 16), 0x00u);
        EXPECT_EQ(m.read8(BiosMachine::kStack - 40 + 17), 0x02u);
        EXPECT_EQ(m.read8(BiosMachine::kStack - 40 + 18), 0x16u);
        EXPECT_EQ(m.read32(kCount), 1u);
        EXPECT_EQ(m.read32(kModeWord), 0xA0u);
        EXPECT_EQ(m.read32(kWords), 512u);
    }
}

// A set-location the synchronous read sends and the drive refuses goes unnoticed: the read begins all
// the same.
TEST(SectorReadWait, TheSynchronousReadBeginsAfterAFailedSetLocation)
{
    GameMachine m;
    Drive d(m);
    drive_state(0x02, 0xA0);
    d.failing = 1;
    u32 reads = 0;
    d.on_tick = [&reads](CPUState& cpu) {
        if (++reads == 4)
            cpu.write32(kRemaining, 0);
        return kTick;
    };
    ASSERT_TRUE(call(m, kSync, {1, 16, kDest}));
    EXPECT_EQ(m.cpu.gpr[kV0], 1u);
    ASSERT_GE(d.commands.size(), 2u);
    EXPECT_EQ(d.commands[0].command, 2u);
    EXPECT_EQ(d.count(kSent, 6), 1u) << "begun";
}

TEST(SectorRead, AllRunInLockstep)
{
    expect_game_lockstep([](GameMachine& m) {
        Drive d(m);
        begin_read(m, d, 3, 0x80);
        d.deliver(1000);
        ASSERT_TRUE(call(m, kReady, {1, 0}));
        d.deliver(5);
        ASSERT_TRUE(call(m, kReady, {1, 0}));
        ASSERT_TRUE(call(m, kReady, {5, 0}));
        ASSERT_TRUE(call(m, kWait, {1, 0}));
        d.tick += 1300;
        ASSERT_TRUE(call(m, kReady, {1, 0}));
        ASSERT_TRUE(call(m, kWait, {0, 0}));
        ASSERT_TRUE(call(m, kAbort, {}));
        drive_state(0x12, 0x00);
        ASSERT_TRUE(call(m, kStart, {0}));
    });
    expect_game_lockstep([](GameMachine& m) {
        Drive d(m);
        drive_state(0x22, 0x00);
        u32 reads = 0;
        d.on_tick = [&reads](CPUState& cpu) {
            if (++reads == 8)
                cpu.write32(kRemaining, 0);
            return kTick + 30 * reads;
        };
        ASSERT_TRUE(call(m, kSync, {2, 16, kDest}));
    });
    // The start's failures: the set-location of a restart, then the set-mode.
    expect_game_lockstep([](GameMachine& m) {
        Drive d(m);
        drive_state(0x02, 0xA0);
        psx_write_word(kModeWord, 0xA0);
        psx_write_word(kCount, 2);
        d.failing = 2;
        ASSERT_TRUE(call(m, kStart, {1}));
        d.failing = 5;
        ASSERT_TRUE(call(m, kStart, {1}));
        ASSERT_TRUE(call(m, kStart, {0}));
    });
}

}  // namespace KV_TEST_FILE
