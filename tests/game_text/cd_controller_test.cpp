// The CD-ROM library's controller reset, installer, interrupt routine and word setter on the compiled
// text and in lockstep with the interpreter, against a scripted controller (support/cd_script.h): the
// reset's writes in their order with and without a pending flag, the installer's cleared words and its
// registration of the interrupt routine, the routine's callbacks by result bit (the data callback first,
// an empty cell skipped) until the result routine gives 0, and the bank it found selected again. The
// environment's start-up front end is a row; its registration is a row too, and the environment's own
// on a started environment. The whole path on real devices is in cd_waits_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "core/bus.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/cd_script.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kReset = 0x801DA71C, kInstall = 0x801DA8F0, kSetWord = 0x801DAD98, kInterruptRoutine = 0x801DADA8;
constexpr u32 kEnvironmentSetUp = 0x801DC5A8, kRegister = 0x801DC5D8;
constexpr u32 kRecord = 0x801DE83C, kSlots = 0x801DE840, kEnabled = 0x801DE86C, kIMask = 0x1F801074;
constexpr u32 kCommandCallback = 0x801DE4D4, kDataCallback = 0x801DE4D8, kLastStatus = 0x801DE4E4,
              kLastByte1 = 0x801DE4E8, kLibraryWord = 0x801DE77C, kLastCommand = 0x801DE4F5;
constexpr u32 kCommandStatus = 0x801DE7B0, kDataStatus = 0x801DE7B1, kDataEndStatus = 0x801DE7B2;
constexpr u32 kCommandBuffer = 0x801E2A20, kDataBuffer = 0x801E2A28;
constexpr u32 kIndex = 0x1F801800, kParameter = 0x1F801802, kInterrupt = 0x1F801803, kCommonDelay = 0x1F801020;
// The callbacks the tests set: zero words of the text window that no routine holds, so that their rows
// serve the interpreter too.
constexpr u32 kDataRow = 0x801CC760, kCommandRow = 0x801CC770;

struct Store {
    u32 address, value;
    bool operator==(const Store& o) const { return address == o.address && value == o.value; }
};

// The stores from the first to `address`'s and on, as (address, value).
std::vector<Store> stores_of(GameMachine& m)
{
    std::vector<Store> out;
    for (const StoreRecord& s : m.stores())
        out.push_back({s.address & PSX_PHYS_MASK, s.value});
    return out;
}

struct ResetCase {
    const char* name;
    std::vector<u8> flags;
    bool acknowledges;
};
const ResetCase kResets[] = {
    {"nothing pending", {0}, false},
    {"a flag pending", {3}, true},
};

void run_reset(GameMachine& m, const ResetCase& c)
{
    for (u32 a : {kCommandStatus, kDataStatus})
        psx_write_byte(a, 0x55);
    psx_write_byte(kDataEndStatus, 4);
    cd_script_start({c.flags, {}});
    m.call(kReset);
    cd_script_stop();
}

TEST(CdController, TheResetLeavesTheControllerIdleInItsOrder)
{
    for (const ResetCase& c : kResets) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        run_reset(m, c);
        EXPECT_EQ(m.row_order().back(), BiosMachine::kReturn & PSX_PHYS_MASK);
        EXPECT_EQ(m.cpu.gpr[kV0], 0x1325u);
        std::vector<Store> want = {{kIndex, 1}};
        if (c.acknowledges)
            want.insert(want.end(), {{kIndex, 1}, {kInterrupt, 7}, {kParameter, 7}});
        const u32 des = kDataEndStatus & PSX_PHYS_MASK, ds = kDataStatus & PSX_PHYS_MASK,
                  cs = kCommandStatus & PSX_PHYS_MASK;
        want.insert(want.end(), {{des, 0}, {ds, 0}, {cs, 2}, {kIndex, 0}, {kInterrupt, 0}, {kCommonDelay, 0x1325}});
        EXPECT_EQ(stores_of(m), want);
        EXPECT_EQ(m.read8(kCommandStatus), 2u);
        EXPECT_EQ(m.read8(kDataStatus), 0u);
        EXPECT_EQ(m.read8(kDataEndStatus), 0u);
    }
}

TEST(CdController, TheResetRunsInLockstep)
{
    for (const ResetCase& c : kResets)
        expect_game_lockstep([&c](GameMachine& m) { run_reset(m, c); });
}

void run_install(GameMachine& m)
{
    m.replace(kEnvironmentSetUp, 0x11);
    m.replace(kRegister, 0x22);
    for (u32 a : {kDataCallback, kCommandCallback, kLastByte1, kLastStatus})
        psx_write_word(a, 0xC0DE0000 | a);
    m.cpu.gpr[kSp] = BiosMachine::kStack;
    ASSERT_TRUE(m.call(kInstall));
}

TEST(CdController, TheInstallerClearsItsWordsAndRegistersTheInterruptRoutine)
{
    GameMachine m;
    run_install(m);
    EXPECT_EQ(m.row_order(), (std::vector<u32>{kEnvironmentSetUp & PSX_PHYS_MASK, kRegister & PSX_PHYS_MASK,
                                               BiosMachine::kReturn & PSX_PHYS_MASK}));
    ASSERT_EQ(m.calls(kRegister).size(), 1u);
    EXPECT_EQ(m.calls(kRegister)[0].gpr[kA0], 2u) << "the CD-ROM interrupt";
    EXPECT_EQ(m.calls(kRegister)[0].gpr[kA1], kInterruptRoutine);
    EXPECT_EQ(m.calls(kEnvironmentSetUp)[0].gpr[kRa], 0x801DA920u);
    EXPECT_EQ(m.calls(kRegister)[0].gpr[kRa], 0x801DA930u);
    const std::vector<Store> want = {{(BiosMachine::kStack - 24 + 16) & PSX_PHYS_MASK, BiosMachine::kReturn},
                                     {kDataCallback & PSX_PHYS_MASK, 0},
                                     {kCommandCallback & PSX_PHYS_MASK, 0},
                                     {kLastByte1 & PSX_PHYS_MASK, 0},
                                     {kLastStatus & PSX_PHYS_MASK, 0}};
    EXPECT_EQ(stores_of(m), want);
    EXPECT_EQ(m.cpu.gpr[kV0], 0x22u) << "the registration's result";
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
}

// On a started environment the registration the installer calls is the environment's own: slot 2 holds
// the interrupt routine, with its enabled bit and I_MASK's bit 2 set.
void run_install_started(GameMachine& m)
{
    m.replace(kEnvironmentSetUp);
    psx_write_half(kRecord, 1);
    psx_write_word(kIMask, 0x0001);
    m.cpu.gpr[kSp] = BiosMachine::kStack;
    ASSERT_TRUE(m.call(kInstall));
}

TEST(CdController, OnAStartedEnvironmentTheInstallerRegistersSourceTwo)
{
    {
        GameMachine m;
        run_install_started(m);
        EXPECT_EQ(m.read32(kSlots + 4 * 2), kInterruptRoutine);
        EXPECT_EQ(m.cpu.read16(kEnabled), 4u);
        EXPECT_EQ(psx_read_word(kIMask) & 0xFFFF, 0x0005u) << "the CD-ROM interrupt let through, the rest kept";
        EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "the slot's old handler: none";
    }
    expect_game_lockstep(run_install_started);
}

TEST(CdController, TheSetterStoresItsWordAndLeavesV0)
{
    expect_game_lockstep([](GameMachine& m) {
        m.cpu.gpr[kV0] = 0x99;
        ASSERT_TRUE(m.call(kSetWord, {0x12345678}));
        EXPECT_EQ(m.read32(kLibraryWord), 0x12345678u);
        EXPECT_EQ(m.cpu.gpr[kV0], 0x99u);
        EXPECT_EQ(stores_of(m), (std::vector<Store>{{kLibraryWord & PSX_PHYS_MASK, 0x12345678}}));
    });
    expect_game_lockstep(run_install);
}

// One interrupt for the routine: the controller's flags and response, the last command, the callbacks
// set, and the bank the interrupted code had selected.
struct InterruptCase {
    const char* name;
    std::vector<u8> flags;
    std::vector<u8> response;
    u8 command;
    bool data_cell, command_cell;
    std::vector<u32> callbacks;  // the rows entered, in order
    u8 status;                   // the status byte each callback is given
};
const InterruptCase kInterrupts[] = {
    {"nothing pending", {0}, {}, 1, true, true, {}, 0},
    {"an error: data before command", {5}, {0x11, 0x08}, 6, true, true, {kDataRow, kCommandRow}, 5},
    {"an error with no data callback", {5}, {0x11, 0x08}, 6, false, true, {kCommandRow}, 5},
    {"a complete with no command callback", {2}, {0x02}, 1, true, false, {}, 2},
    {"a command that goes on", {3}, {0x02}, 7, true, true, {}, 3},
    {"data ready", {1}, {0x22}, 6, true, true, {kDataRow}, 1},
};

void run_interrupt(GameMachine& m, const InterruptCase& c, u8 bank)
{
    m.stand_in(kDataRow);
    m.stand_in(kCommandRow);
    psx_write_word(kDataCallback, c.data_cell ? kDataRow : 0);
    psx_write_word(kCommandCallback, c.command_cell ? kCommandRow : 0);
    psx_write_byte(kLastCommand, c.command);
    m.cpu.gpr[kSp] = BiosMachine::kStack;
    m.cpu.gpr[kS0] = 0x5A000010;
    cd_script_start({c.flags, c.response});
    psx_write_byte(kIndex, bank);  // the interrupted code's bank
    m.call(kInterruptRoutine);
    cd_script_stop();
}

TEST(CdController, TheInterruptRoutineCallsTheCallbacksOfEachResult)
{
    for (const InterruptCase& c : kInterrupts) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        run_interrupt(m, c, 3);
        std::vector<u32> want;
        for (u32 row : c.callbacks)
            want.push_back(row & PSX_PHYS_MASK);
        want.push_back(BiosMachine::kReturn & PSX_PHYS_MASK);
        EXPECT_EQ(m.row_order(), want);
        for (u32 row : c.callbacks) {
            const RowCall& call = m.calls(row)[0];
            EXPECT_EQ(call.gpr[kA0], c.status);
            EXPECT_EQ(call.gpr[kA1], row == kDataRow ? kDataBuffer : kCommandBuffer);
        }
        const std::vector<CdAccess> writes = cd_script_writes();
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back(), (CdAccess{kIndex, 3, true, writes.back().bank})) << "bank 3 selected again";
        EXPECT_EQ(m.cpu.gpr[kS0], 0x5A000010u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    }
}

TEST(CdController, TheInterruptRoutineRunsInLockstep)
{
    for (const InterruptCase& c : kInterrupts) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) { run_interrupt(m, c, 2); });
    }
}

}  // namespace KV_TEST_FILE
