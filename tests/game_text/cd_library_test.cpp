// The CD-ROM library's public routines on the compiled text and in lockstep with the interpreter: the
// initialisation's tries and the event routines it installs (the kernel's event delivery is a row),
// the kept-state accessors, the mode routine by mode and start-up result, the wrappers, setters and
// name lookups, the mixing volumes (a scripted controller, support/cd_script.h) and the switch of the
// drive's audio into the SPU (its register block moved into RAM through the library's cell), and the
// start-up's commands by what the drive answers. Routines other issues write are rows.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/bus.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/cd_script.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kInit = 0x801D8F20, kCommandEvent = 0x801D8FB0, kDataEvent = 0x801D8FD8, kDmaEvent = 0x801D9000;
constexpr u32 kMode = 0x801D9078, kResetCall = 0x801D90E4, kSetLevel = 0x801D9104, kCommandName = 0x801D911C,
              kStatusName = 0x801D9150, kCommandWaitCall = 0x801D9184, kDataWaitCall = 0x801D91A4,
              kSetCommandCallback = 0x801D91C4, kSetDataCallback = 0x801D91DC;
constexpr u32 kDriveStatus = 0x801D9038, kDriveMode = 0x801D9048, kDriveCommand = 0x801D9058,
              kDrivePosition = 0x801D9068;
constexpr u32 kVolumes = 0x801DA694, kAudioOn = 0x801DA7FC, kStartUp = 0x801DA940;
constexpr u32 kIssue = 0x801DA278, kCommandWait = 0x801D9D2C, kDataWait = 0x801D9FAC, kReset = 0x801DA71C,
              kInstall = 0x801DA8F0;
constexpr u32 kSetDmaCallback = 0x801DBF0C, kPrint = 0x801D2464, kPrintPlain = 0x801D3594,
              kInterruptsStart = 0x801DC5A8, kInterruptHandler = 0x801DC5D8, kB0Vector = 0xB0;
constexpr u32 kCommandCallback = 0x801DE4D4, kDataCallback = 0x801DE4D8, kPrintLevel = 0x801DE4E0,
              kLastStatus = 0x801DE4E4, kLastByte1 = 0x801DE4E8, kLastPosition = 0x801DE4F0, kLastMode = 0x801DE4F4,
              kLastCommand = 0x801DE4F5, kCommandNames = 0x801DE4F8, kStatusNames = 0x801DE578, kSpuCell = 0x801DE7AC,
              kDmaCallbackCell = 0x801DE7E8;
constexpr u32 kCommandStatus = 0x801DE7B0, kDataStatus = 0x801DE7B1, kDataEndStatus = 0x801DE7B2;
constexpr u32 kNoName = 0x801CC638, kInitFailed = 0x801CC620, kStartText = 0x801CC86C, kStartFormat = 0x801CC878;
constexpr u32 kIndex = 0x1F801800, kCommandReg = 0x1F801801, kParameter = 0x1F801802, kInterrupt = 0x1F801803;

u32 phys(u32 a) { return a & 0x1FFFFFFF; }

// The initialisation, the mode routine answering in turn: the cells its setters and the DMA-callback
// row leave.
struct InitCase {
    const char* name;
    std::vector<u32> answers;
    u32 v0;
    u32 tries;
    bool installed;
};
const InitCase kInits[] = {
    {"at the first try", {1}, 1, 1, true},
    {"at the fifth try", {0, 5, 0, 0xFFFFFFFF, 1}, 1, 5, true},
    {"never: any answer but 1 fails", {0, 2, 0xFFFFFFFF, 0, 3}, 0, 5, false},
};

void run_init(GameMachine& m, const InitCase& c)
{
    auto tries = std::make_shared<size_t>(0);
    m.replace(kMode, [&c, tries](CPUState& cpu) {
        EXPECT_EQ(cpu.gpr[kA0], 1u);
        return c.answers[(*tries)++ % c.answers.size()];
    });
    m.replace(kSetDmaCallback, [](CPUState& cpu) {
        const u32 before = cpu.read32(kDmaCallbackCell);
        cpu.write32(kDmaCallbackCell, cpu.gpr[kA0]);
        return before;
    });
    m.replace(kPrint);
    for (u32 cell : {kCommandCallback, kDataCallback, kDmaCallbackCell})
        psx_write_word(cell, 0x801CC770);
    m.cpu.gpr[kS0] = 0x5A5A0001;
    ASSERT_TRUE(m.call(kInit));
}

TEST(CdLibrary, TheInitialisationTriesFiveTimesAndInstallsItsEventRoutines)
{
    for (const InitCase& c : kInits) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        run_init(m, c);
        EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
        EXPECT_EQ(m.calls(kMode).size(), c.tries);
        EXPECT_EQ(m.read32(kCommandCallback), c.installed ? kCommandEvent : 0x801CC770);
        EXPECT_EQ(m.read32(kDataCallback), c.installed ? kDataEvent : 0x801CC770);
        EXPECT_EQ(m.read32(kDmaCallbackCell), c.installed ? kDmaEvent : 0x801CC770);
        ASSERT_EQ(m.calls(kPrint).size(), c.installed ? 0u : 1u);
        if (!c.installed) {
            EXPECT_EQ(m.calls(kPrint)[0].gpr[kA0], kInitFailed);
        }
        EXPECT_EQ(m.cpu.gpr[kS0], 0x5A5A0001u);
    }
}

// Each event routine delivers its event through the kernel's B table (function 7).
TEST(CdLibrary, EachEventRoutineDeliversItsKernelEvent)
{
    const u32 routines[] = {kCommandEvent, kDataEvent, kDmaEvent};
    const u32 kinds[] = {0x20, 0x40, 0x40};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        expect_game_lockstep([&](GameMachine& m) {
            m.replace(kB0Vector, 9);
            ASSERT_TRUE(m.call(routines[i], {0x11, 0x22}));
            ASSERT_EQ(m.calls(kB0Vector).size(), 1u);
            const RowCall& k = m.calls(kB0Vector)[0];
            EXPECT_EQ(k.gpr[kT1], 7u);
            EXPECT_EQ(k.gpr[kT2], 0xB0u);
            EXPECT_EQ(k.gpr[kA0], 0xF0000003u);
            EXPECT_EQ(k.gpr[kA1], kinds[i]);
            EXPECT_EQ(m.cpu.gpr[kV0], 9u);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

TEST(CdLibrary, TheAccessorsGiveTheKeptDriveState)
{
    expect_game_lockstep([](GameMachine& m) {
        psx_write_word(kLastStatus, 0x123456F2);
        psx_write_byte(kLastMode, 0xA0);
        psx_write_byte(kLastCommand, 0x1B);
        const std::pair<u32, u32> cases[] = {
            {kDriveStatus, 0xF2}, {kDriveMode, 0xA0}, {kDriveCommand, 0x1B}, {kDrivePosition, kLastPosition}};
        for (const auto& [routine, want] : cases) {
            ASSERT_TRUE(m.call(routine));
            EXPECT_EQ(m.cpu.gpr[kV0], want) << std::hex << routine;
        }
    });
}

// The mode routine: 2 installs only; any other mode starts the library, and 1 also switches the CD audio
// on. The start-up's result decides in every mode but 2.
struct ModeCase {
    u32 mode, start_up;
    u32 v0;
    std::vector<u32> rows;
};
const ModeCase kModes[] = {
    {2, 0, 1, {kInstall}},          {2, 0xFFFFFFFF, 1, {kInstall}}, {1, 0, 1, {kStartUp, kAudioOn}},
    {0, 0, 1, {kStartUp}},          {3, 0, 1, {kStartUp}},          {0x102, 0, 1, {kStartUp}},
    {1, 0xFFFFFFFF, 0, {kStartUp}}, {0, 0xFFFFFFFF, 0, {kStartUp}},
};

void run_mode(GameMachine& m, const ModeCase& c)
{
    m.replace(kInstall, 7);
    m.replace(kStartUp, c.start_up);
    m.replace(kAudioOn, 0);
    ASSERT_TRUE(m.call(kMode, {c.mode}));
}

TEST(CdLibrary, TheModeRoutineStartsByMode)
{
    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(c.mode);
        SCOPED_TRACE(c.start_up);
        GameMachine m;
        run_mode(m, c);
        EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
        std::vector<u32> rows;
        for (u32 r : m.row_order())
            if (r != phys(BiosMachine::kReturn))
                rows.push_back(r);
        std::vector<u32> want;
        for (u32 r : c.rows)
            want.push_back(phys(r));
        EXPECT_EQ(rows, want);
    }
}

TEST(CdLibrary, TheModeRoutineRunsInLockstep)
{
    for (const ModeCase& c : kModes)
        expect_game_lockstep([&c](GameMachine& m) { run_mode(m, c); });
}

// The wrappers pass a0 and a1 on and the callee's v0 back.
TEST(CdLibrary, TheWrappersPassTheirArgumentsAndResult)
{
    const std::pair<u32, u32> wrappers[] = {
        {kResetCall, kReset}, {kCommandWaitCall, kCommandWait}, {kDataWaitCall, kDataWait}};
    for (const auto& [wrapper, callee] : wrappers) {
        SCOPED_TRACE(wrapper);
        expect_game_lockstep([wrapper = wrapper, callee = callee](GameMachine& m) {
            m.replace(callee, 0xFFFFFFFB);
            ASSERT_TRUE(m.call(wrapper, {1, 0x80100000}));
            ASSERT_EQ(m.calls(callee).size(), 1u);
            EXPECT_EQ(m.calls(callee)[0].gpr[kA0], 1u);
            EXPECT_EQ(m.calls(callee)[0].gpr[kA1], 0x80100000u);
            EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFBu);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

// Each setter gives back what the cell held.
TEST(CdLibrary, TheSettersReturnTheEarlierValue)
{
    expect_game_lockstep([](GameMachine& m) {
        const std::pair<u32, u32> setters[] = {
            {kSetLevel, kPrintLevel}, {kSetCommandCallback, kCommandCallback}, {kSetDataCallback, kDataCallback}};
        for (const auto& [setter, cell] : setters) {
            psx_write_word(cell, 0x31);
            ASSERT_TRUE(m.call(setter, {0x801CC760}));
            EXPECT_EQ(m.cpu.gpr[kV0], 0x31u);
            ASSERT_TRUE(m.call(setter, {0xFFFFFFFF}));
            EXPECT_EQ(m.cpu.gpr[kV0], 0x801CC760u);
            EXPECT_EQ(m.read32(cell), 0xFFFFFFFFu);
        }
    });
}

// The lookups: the low 8 bits index the table while below its length, any other number has a name of its
// own.
TEST(CdLibrary, TheNameLookupsKeepToTheirTables)
{
    struct Lookup {
        u32 routine, number, v0;
    };
    const Lookup lookups[] = {
        {kCommandName, 27, 0x801DE4F8 + 27 * 4},    {kCommandName, 28, 0},
        {kCommandName, 0x11B, 0x801DE4F8 + 27 * 4}, {kCommandName, 0, 0x801DE4F8},
        {kStatusName, 6, 0x801DE578 + 6 * 4},       {kStatusName, 7, 0},
        {kStatusName, 0x106, 0x801DE578 + 6 * 4},
    };
    expect_game_lockstep([&lookups](GameMachine& m) {
        for (const Lookup& l : lookups) {
            SCOPED_TRACE(l.number);
            ASSERT_TRUE(m.call(l.routine, {l.number}));
            EXPECT_EQ(m.cpu.gpr[kV0], l.v0 ? m.read32(l.v0) : kNoName);
            EXPECT_EQ(m.cpu.gpr[kA0], l.number & 0xFF);
        }
    });
    GameMachine m;
    EXPECT_NE(m.read32(kCommandNames + 27 * 4), kNoName);
    EXPECT_NE(m.read8(kNoName), 0u) << "the name of an unknown number is a text";
}

// The volume record's four bytes go to their registers, bank 2 then bank 3, and apply together; the
// controller is left in bank 3.
const std::vector<CdAccess> kStraightMix = {
    {kIndex, 2, true, 0},         {kParameter, 0x80, true, 2}, {kInterrupt, 0x00, true, 2}, {kIndex, 3, true, 2},
    {kCommandReg, 0x80, true, 3}, {kParameter, 0x00, true, 3}, {kInterrupt, 0x20, true, 3},
};

TEST(CdLibrary, TheMixingVolumesGoToTheirRegisters)
{
    expect_game_lockstep([](GameMachine& m) {
        const u32 record = 0x80100000;
        const u8 bytes[] = {0x80, 0x00, 0x80, 0x00};
        for (u32 i = 0; i < 4; i++)
            psx_write_byte(record + i, bytes[i]);
        cd_script_start({});
        ASSERT_TRUE(m.call(kVolumes, {record}));
        EXPECT_EQ(cd_script_writes(), kStraightMix);
        cd_script_stop();
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    });
}

// The SPU's register block in RAM through the library's cell: the current main volumes are what the
// test puts there, and every write lands there.
struct AudioCase {
    const char* name;
    u16 left, right;
    bool main_set;
};
const AudioCase kAudio[] = {
    {"no main volume: set", 0, 0, true},
    {"a left volume: kept, the right not read", 0x1000, 0x2000, false},
    {"a right volume: kept", 0, 0x2000, false},
};
constexpr u32 kFakeSpu = 0x80120000;

void run_audio(GameMachine& m, const AudioCase& c)
{
    psx_write_word(kSpuCell, kFakeSpu);
    psx_write_half(kFakeSpu + 0x1B8, c.left);
    psx_write_half(kFakeSpu + 0x1BA, c.right);
    cd_script_start({});
    ASSERT_TRUE(m.call(kAudioOn));
}

TEST(CdLibrary, TheCdAudioGoesIntoTheSpuWithTheStraightMix)
{
    for (const AudioCase& c : kAudio) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        run_audio(m, c);
        EXPECT_EQ(cd_script_writes(), kStraightMix);
        cd_script_stop();
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        std::vector<std::pair<u32, u32>> spu;
        for (const StoreRecord& s : m.stores())
            if (s.size == 2)
                spu.push_back({s.address - kFakeSpu, s.value});
        std::vector<std::pair<u32, u32>> want;
        if (c.main_set)
            want = {{0x180, 0x3FFF}, {0x182, 0x3FFF}};
        for (auto w : {std::pair<u32, u32>{0x1B0, 0x3FFF}, {0x1B2, 0x3FFF}, {0x1AA, 0xC001}})
            want.push_back(w);
        EXPECT_EQ(spu, want);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    }
}

TEST(CdLibrary, TheCdAudioSwitchRunsInLockstep)
{
    for (const AudioCase& c : kAudio)
        expect_game_lockstep([&c](GameMachine& m) {
            run_audio(m, c);
            cd_script_stop();
        });
}

// The start-up by what the drive answers: the issue routine is a row that records each command and
// leaves the drive status the first answer gives; the command wait gives `wait`.
struct StartUpCase {
    const char* name;
    u8 status;         // the drive status after the first command
    u32 reset_result;  // the issue's result for command 10
    u32 wait;
    u32 v0;
    std::vector<u32> commands;
};
const StartUpCase kStartUps[] = {
    {"lid closed", 0x02, 0, 2, 0, {1, 10, 12}},
    {"lid open: the status again", 0x12, 0, 2, 0, {1, 1, 10, 12}},
    {"reset refused", 0x02, 0xFFFFFFFF, 2, 0xFFFFFFFF, {1, 10}},
    {"the wait ends in an error", 0x02, 0, 5, 0xFFFFFFFF, {1, 10, 12}},
    {"the wait times out", 0x02, 0, 0xFFFFFFFF, 0xFFFFFFFF, {1, 10, 12}},
    {"the wait gives 0", 0x02, 0, 0, 0xFFFFFFFF, {1, 10, 12}},
};

void run_start_up(GameMachine& m, const StartUpCase& c, std::vector<u32>* commands,
                  std::vector<CdAccess>* writes = nullptr)
{
    m.replace(kPrint);
    m.replace(kPrintPlain);
    m.replace(kInterruptsStart);
    m.replace(kInterruptHandler);
    m.replace(kIssue, [&c, commands](CPUState& cpu) {
        commands->push_back(cpu.gpr[kA0]);
        EXPECT_EQ(cpu.gpr[kA1] | cpu.gpr[kA2] | cpu.gpr[kA3], 0u);
        if (commands->size() == 1)
            cpu.write32(kLastStatus, c.status);
        return cpu.gpr[kA0] == 10 ? c.reset_result : 0u;
    });
    m.replace(kCommandWait, c.wait);
    for (u32 cell : {kCommandCallback, kDataCallback, kLastByte1, kLastStatus})
        psx_write_word(cell, 0x77);
    psx_write_byte(kLastMode, 0x77);
    psx_write_byte(kLastCommand, 0x77);
    cd_script_start({{5, 0}, {}, 0});
    ASSERT_TRUE(m.call(kStartUp));
    if (writes)
        *writes = cd_script_writes();
    cd_script_stop();
}

TEST(CdLibrary, TheStartUpAsksTheDriveForItsStatusResetsAndUnmutesIt)
{
    for (const StartUpCase& c : kStartUps) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        std::vector<u32> commands;
        run_start_up(m, c, &commands);
        EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(m.calls(kCommandWait).size(), c.commands.back() == 12 ? 1u : 0u);
        ASSERT_EQ(m.calls(kPrintPlain).size(), 1u);
        EXPECT_EQ(m.calls(kPrintPlain)[0].gpr[kA0], kStartText);
        ASSERT_EQ(m.calls(kPrint).size(), 1u);
        EXPECT_EQ(m.calls(kPrint)[0].gpr[kA0], kStartFormat);
        EXPECT_EQ(m.calls(kPrint)[0].gpr[kA1], 0x801DE7B4u);
        ASSERT_EQ(m.calls(kInterruptHandler).size(), 1u);
        EXPECT_EQ(m.calls(kInterruptHandler)[0].gpr[kA0], 2u);
        EXPECT_EQ(m.calls(kInterruptHandler)[0].gpr[kA1], 0x801DADA8u);
        for (u32 cell : {kCommandCallback, kDataCallback, kLastByte1})
            EXPECT_EQ(m.read32(cell), 0u) << std::hex << cell;
        EXPECT_EQ(m.read8(kLastMode), 0u);
        EXPECT_EQ(m.read8(kLastCommand), 0u);
        EXPECT_EQ(m.read8(kCommandStatus), 2u);
        EXPECT_EQ(m.read8(kDataStatus), 0u);
        EXPECT_EQ(m.read8(kDataEndStatus), 0u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    }
}

// The pending flag acknowledged (bank 1: 7 to the flags, 7 to the enable mask) until none is left, then
// bank 0 with no data request.
TEST(CdLibrary, TheStartUpAcknowledgesThePendingFlagsFirst)
{
    GameMachine m;
    std::vector<u32> commands;
    std::vector<CdAccess> writes;
    run_start_up(m, kStartUps[0], &commands, &writes);
    const std::vector<CdAccess> want = {
        {kIndex, 1, true, 0},     {kIndex, 1, true, 1}, {kInterrupt, 7, true, 1},
        {kParameter, 7, true, 1}, {kIndex, 0, true, 1}, {kInterrupt, 0, true, 0},
    };
    EXPECT_EQ(writes, want);
}

TEST(CdLibrary, TheStartUpRunsInLockstep)
{
    for (const StartUpCase& c : kStartUps) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            std::vector<u32> commands;
            run_start_up(m, c, &commands);
        });
    }
}

TEST(CdLibrary, TheInitialisationRunsInLockstep)
{
    for (const InitCase& c : kInits)
        expect_game_lockstep([&c](GameMachine& m) { run_init(m, c); });
}

}  // namespace KV_TEST_FILE
