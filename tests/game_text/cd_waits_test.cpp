// The CD-ROM library's command and data waits on the compiled text and in lockstep with the
// interpreter: the status each reports and what it leaves, the response copied to the caller's buffer,
// look-once against waiting, the service they give the controller themselves inside the game's interrupt
// dispatcher (a scripted controller, support/cd_script.h), the time-out guard with its report and reset,
// and a wait started inside another. The VBlank count, the dispatcher query and the prints are not
// written yet and are rows.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_drive.h"
#include "core/bus.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/cd_script.h"
#include "support/game_machine.h"

namespace {

enum { kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kS0 = 16, kSp = 29, kRa = 31 };

constexpr u32 kCommandWait = 0x801D9D2C, kDataWait = 0x801D9FAC;
constexpr u32 kVsync = 0x801DC3B4, kInDispatch = 0x801DC6FC, kPrint = 0x801D2464, kPrintPlain = 0x801D3594;
constexpr u32 kCommandCallback = 0x801DE4D4, kDataCallback = 0x801DE4D8, kLastCommand = 0x801DE4F5;
constexpr u32 kCommandNames = 0x801DE4F8, kStatusNames = 0x801DE578;
constexpr u32 kCommandStatus = 0x801DE7B0, kDataStatus = 0x801DE7B1, kDataEndStatus = 0x801DE7B2;
constexpr u32 kCommandBuffer = 0x801E2A20, kDataBuffer = 0x801E2A28, kDataEndBuffer = 0x801E2A30;
constexpr u32 kDeadline = 0x801E2A38, kPolls = 0x801E2A3C, kWaiter = 0x801E2A40;
constexpr u32 kCommandWaitName = 0x801CC804, kDataWaitName = 0x801CC80C;
constexpr u32 kTimeOutText = 0x801CC77C, kTimeOutFormat = 0x801CC78C;
constexpr u32 kCaller = 0x80100000;   // the caller's 8-byte buffer
// The callbacks the tests set: zero words of the text window that no routine holds, so that their rows
// serve the interpreter too.
constexpr u32 kDataRow = 0x801CC760, kCommandRow = 0x801CC770;
constexpr u32 kIndex = 0x1F801800;
constexpr u32 kStart = 1000;          // the VBlank count at the wait's start

u8 byte_of(u32 buffer, u32 i) { return static_cast<u8>(((buffer >> 4) & 0xF0) | i); }

// The library's buffers with bytes of their own, the caller's buffer cleared.
void fill_buffers()
{
    for (u32 b : {kCommandBuffer, kDataBuffer, kDataEndBuffer})
        for (u32 i = 0; i < 8; i++)
            psx_write_byte(b + i, byte_of(b, i));
    for (u32 i = 0; i < 8; i++)
        psx_write_byte(kCaller + i, 0);
}

// The rows of a wait: the VBlank count (`start`, then on by `step` each read, with `at_read` run at
// read n when given), the dispatcher query (`inside`) and the prints.
struct WaitRows {
    GameMachine& m;
    u32 reads = 0, step, start;
    std::function<void(CPUState&, u32)> at_read;
    WaitRows(GameMachine& machine, bool inside, u32 step_ = 0, u32 start_ = kStart)
        : m(machine), step(step_), start(start_)
    {
        m.serve(kVsync, [this](CPUState& cpu) {
            const u32 n = reads++;
            if (at_read)
                at_read(cpu, n);
            return start + step * n;
        });
        m.replace(kInDispatch, inside ? 1 : 0);
        m.stand_in(kPrint);
        m.stand_in(kPrintPlain);
        m.stand_in(kDataRow);
        m.stand_in(kCommandRow);
        m.cpu.gpr[kSp] = BiosMachine::kStack;
        m.cpu.gpr[kS0] = 0x5A000010;
    }
};

struct WaitCase {
    const char* name;
    u32 wait;
    u32 mode, buffer;
    u8 command_status, data_status, data_end_status;
    u32 v0;
    u8 after_command, after_data, after_data_end;  // the status bytes after
    u32 copied;   // the buffer copied to the caller's, 0 for none
    u32 polls;
};
const WaitCase kWaits[] = {
    {"command complete, waiting", kCommandWait, 0, kCaller, 2, 0, 0, 2, 2, 0, 0, kCommandBuffer, 1},
    {"command error, reported once", kCommandWait, 0, kCaller, 5, 0, 0, 5, 2, 0, 0, kCommandBuffer, 1},
    {"command complete, looking once", kCommandWait, 1, kCaller, 2, 0, 0, 2, 2, 0, 0, kCommandBuffer, 1},
    {"command still running, looking once", kCommandWait, 1, kCaller, 3, 0, 0, 0, 3, 0, 0, 0, 1},
    {"command complete, no buffer", kCommandWait, 0, 0, 2, 0, 0, 2, 2, 0, 0, 0, 1},
    {"data end before data", kDataWait, 0, kCaller, 2, 1, 4, 4, 2, 1, 0, kDataEndBuffer, 1},
    {"data", kDataWait, 0, kCaller, 2, 1, 0, 1, 2, 0, 0, kDataBuffer, 1},
    {"data error, no buffer", kDataWait, 0, 0, 2, 5, 0, 5, 2, 0, 0, 0, 1},
    {"no data, looking once", kDataWait, 7, kCaller, 2, 0, 0, 0, 2, 0, 0, 0, 1},
};

void run_wait(GameMachine& m, const WaitCase& c)
{
    WaitRows rows(m, false);
    fill_buffers();
    psx_write_byte(kCommandStatus, c.command_status);
    psx_write_byte(kDataStatus, c.data_status);
    psx_write_byte(kDataEndStatus, c.data_end_status);
    ASSERT_TRUE(m.call(c.wait, {c.mode, c.buffer}));
}

TEST(CdWaits, EachReportsItsStatusAndCopiesItsResponse)
{
    for (const WaitCase& c : kWaits) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        run_wait(m, c);
        EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
        EXPECT_EQ(m.read8(kCommandStatus), c.after_command);
        EXPECT_EQ(m.read8(kDataStatus), c.after_data);
        EXPECT_EQ(m.read8(kDataEndStatus), c.after_data_end);
        for (u32 i = 0; i < 8; i++)
            EXPECT_EQ(m.read8(kCaller + i), c.copied ? byte_of(c.copied, i) : 0) << "byte " << i;
        EXPECT_EQ(m.calls(kVsync).size(), 1 + c.polls) << "the guard armed, then one read a poll";
        EXPECT_EQ(m.calls(kInDispatch).size(), c.polls);
        EXPECT_EQ(m.read32(kDeadline), kStart + 960);
        EXPECT_EQ(m.read32(kPolls), c.polls);
        EXPECT_EQ(m.read32(kWaiter), c.wait == kCommandWait ? kCommandWaitName : kDataWaitName);
        EXPECT_EQ(m.cpu.gpr[kS0], 0x5A000010u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        for (u32 i = 0; !c.buffer && i < 8; i++)
            EXPECT_EQ(m.read8(i), 0u) << "nothing copied to address 0";
    }
}

TEST(CdWaits, EachCaseRunsInLockstep)
{
    for (const WaitCase& c : kWaits) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) { run_wait(m, c); });
    }
}

// The same wait again: the command wait's reported error is 2 now, the data wait's reports are consumed.
TEST(CdWaits, AReportIsGivenOnce)
{
    expect_game_lockstep([](GameMachine& m) {
        WaitRows rows(m, false);
        fill_buffers();
        psx_write_byte(kCommandStatus, 5);
        ASSERT_TRUE(m.call(kCommandWait, {0, 0}));
        EXPECT_EQ(m.cpu.gpr[kV0], 5u);
        ASSERT_TRUE(m.call(kCommandWait, {1, 0}));
        EXPECT_EQ(m.cpu.gpr[kV0], 2u) << "the error was reported";
        psx_write_byte(kDataStatus, 1);
        psx_write_byte(kDataEndStatus, 4);
        const u32 want[] = {4, 1, 0};
        const u32 copied[] = {kDataEndBuffer, kDataBuffer, kDataBuffer};
        for (u32 k = 0; k < 3; k++) {
            SCOPED_TRACE(k);
            ASSERT_TRUE(m.call(kDataWait, {1, kCaller}));
            EXPECT_EQ(m.cpu.gpr[kV0], want[k]);
            for (u32 i = 0; i < 8; i++)
                EXPECT_EQ(m.read8(kCaller + i), byte_of(copied[k], i)) << "byte " << i;
        }
    });
}

// Waiting on a command that runs on: the wait polls until the status changes (at the fourth poll here).
TEST(CdWaits, WaitingPollsUntilTheCommandEnds)
{
    expect_game_lockstep([](GameMachine& m) {
        WaitRows rows(m, false);
        rows.at_read = [](CPUState& cpu, u32 n) {
            if (n == 4)
                cpu.write8(kCommandStatus, 2);
        };
        fill_buffers();
        psx_write_byte(kCommandStatus, 3);
        ASSERT_TRUE(m.call(kCommandWait, {0, kCaller}));
        EXPECT_EQ(m.cpu.gpr[kV0], 2u);
        EXPECT_EQ(m.read32(kPolls), 4u);
        EXPECT_EQ(m.read8(kCaller + 7), byte_of(kCommandBuffer, 7));
    });
}

// Inside the dispatcher the wait services the controller itself, with the interrupt routine's
// callbacks, until the result routine gives 0, and selects the bank it found again.
struct ServiceCase {
    const char* name;
    u32 wait;
    std::vector<u8> flags, response;
    u8 command;
    bool data_cell, command_cell;
    std::vector<u32> callbacks;
    u32 v0;
};
const ServiceCase kServices[] = {
    {"an error: data, then command", kCommandWait, {5}, {0x11, 0x08}, 6, true, true, {kDataRow, kCommandRow}, 5},
    {"an error, no data callback", kCommandWait, {5}, {0x11, 0x08}, 6, false, true, {kCommandRow}, 5},
    {"a command that goes on: serviced again", kCommandWait, {3}, {0x02}, 7, true, true, {}, 0},
    {"data ready", kDataWait, {1}, {0x22}, 6, true, true, {kDataRow}, 1},
    {"nothing pending", kDataWait, {0}, {}, 6, true, true, {}, 0},
};

void run_service(GameMachine& m, const ServiceCase& c)
{
    WaitRows rows(m, true);
    psx_write_word(kDataCallback, c.data_cell ? kDataRow : 0);
    psx_write_word(kCommandCallback, c.command_cell ? kCommandRow : 0);
    psx_write_byte(kLastCommand, c.command);
    psx_write_byte(kCommandStatus, 3);
    psx_write_byte(kDataStatus, 0);
    psx_write_byte(kDataEndStatus, 0);
    cd_script_start({c.flags, c.response});
    psx_write_byte(kIndex, 2);  // the bank before the wait
    m.call(c.wait, {1, 0});
    cd_script_stop();
}

TEST(CdWaits, InsideTheDispatcherTheyServiceTheController)
{
    for (const ServiceCase& c : kServices) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        run_service(m, c);
        EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
        std::vector<u32> want = {kVsync & PSX_PHYS_MASK, kVsync & PSX_PHYS_MASK, kInDispatch & PSX_PHYS_MASK};
        for (u32 row : c.callbacks)
            want.push_back(row & PSX_PHYS_MASK);
        want.push_back(BiosMachine::kReturn & PSX_PHYS_MASK);
        EXPECT_EQ(m.row_order(), want);
        for (u32 row : c.callbacks)
            EXPECT_EQ(m.calls(row)[0].gpr[kA1], row == kDataRow ? kDataBuffer : kCommandBuffer);
        const std::vector<CdAccess> writes = cd_script_writes();
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back(), (CdAccess{kIndex, 2, true, writes.back().bank})) << "bank 2 selected again";
    }
}

TEST(CdWaits, TheServiceRunsInLockstep)
{
    for (const ServiceCase& c : kServices) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) { run_service(m, c); });
    }
}

// The guard: more than 960 counts after the start, or more than 0x3C0000 polls. The poll count is set
// at the first poll as if 3,932,160 polls had been made (the count stands at 0x3C0000): with the VBlank
// count frozen, poll 3,932,161 finds 0x3C0000 and goes on, poll 3,932,162 finds 0x3C0001 and times out.
struct GuardCase {
    const char* name;
    u32 wait;
    u32 step, start;       // the VBlank count's step per read, and its start
    bool count_set;        // the poll count set at the first poll
    u8 command_status;     // 2 would end the command wait
    u8 data_status;        // nonzero would end the data wait
    u32 polls;             // the polls made, the one that times out included
};
const GuardCase kGuards[] = {
    {"the poll count, frozen VBlank count", kCommandWait, 0, kStart, true, 3, 1, 2},
    {"the poll count, data wait", kDataWait, 0, kStart, true, 3, 0, 2},
    {"the deadline, before the status", kCommandWait, 961, kStart, false, 2, 1, 1},
    {"the deadline, data wait", kDataWait, 961, kStart, false, 3, 5, 1},
    {"a deadline past 0x7FFFFFFF", kCommandWait, 0, 0x7FFFFF00, false, 2, 1, 1},
};

void run_guard(GameMachine& m, const GuardCase& g)
{
    WaitRows rows(m, false, g.step, g.start);
    if (g.count_set)
        rows.at_read = [](CPUState& cpu, u32 n) {
            if (n == 1)
                cpu.write32(kPolls, 0x3C0000);
        };
    fill_buffers();
    psx_write_byte(kLastCommand, 6);
    psx_write_byte(kCommandStatus, g.command_status);
    psx_write_byte(kDataStatus, g.data_status);
    psx_write_byte(kDataEndStatus, 0);
    ASSERT_TRUE(m.call(g.wait, {0, kCaller}));
}

TEST(CdWaits, TheGuardTimesOutWithAReportAndAReset)
{
    for (const GuardCase& g : kGuards) {
        SCOPED_TRACE(g.name);
        GameMachine m;
        run_guard(m, g);
        EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu);
        EXPECT_EQ(m.calls(kVsync).size(), 1 + g.polls);
        EXPECT_EQ(m.read32(kPolls), g.count_set ? 0x3C0002u : 0u) << "counted before its test, after the deadline's";
        ASSERT_EQ(m.calls(kPrintPlain).size(), 1u);
        EXPECT_EQ(m.calls(kPrintPlain)[0].gpr[kA0], kTimeOutText);
        ASSERT_EQ(m.calls(kPrint).size(), 1u);
        const RowCall& report = m.calls(kPrint)[0];
        EXPECT_EQ(report.gpr[kA0], kTimeOutFormat);
        EXPECT_EQ(report.gpr[kA1], g.wait == kCommandWait ? kCommandWaitName : kDataWaitName);
        EXPECT_EQ(report.gpr[kA2], m.read32(kCommandNames + 4 * 6)) << "the last command's name";
        EXPECT_EQ(report.gpr[kA3], m.read32(kStatusNames + 4 * g.command_status));
        EXPECT_EQ(m.read32(report.gpr[kSp] + 16), m.read32(kStatusNames + 4 * g.data_status))
            << "the data status's name";
        // The controller reset ran: the status bytes idle, the caller's buffer untouched.
        EXPECT_EQ(m.read8(kCommandStatus), 2u);
        EXPECT_EQ(m.read8(kDataStatus), 0u);
        EXPECT_EQ(m.read8(kCaller), 0u);
    }
}

TEST(CdWaits, TheGuardRunsInLockstep)
{
    expect_game_lockstep([](GameMachine& m) { run_guard(m, kGuards[0]); });
    expect_game_lockstep([](GameMachine& m) { run_guard(m, kGuards[2]); });
}

// A data wait started by the data callback inside a command wait's service arms the shared guard again;
// the command wait goes on with its deadline, count and name.
TEST(CdWaits, AWaitInsideAnotherLeavesItTheInnerGuard)
{
    expect_game_lockstep([](GameMachine& m) {
        WaitRows rows(m, true, 1);
        rows.at_read = [](CPUState& cpu, u32 n) {
            if (n == 4)
                cpu.write8(kCommandStatus, 2);  // the outer wait's second poll finds its command done
        };
        fill_buffers();
        psx_write_word(kDataCallback, kDataWait);  // a0 the data status (1: look once), a1 its buffer
        psx_write_word(kCommandCallback, 0);
        psx_write_byte(kLastCommand, 6);
        psx_write_byte(kCommandStatus, 3);
        cd_script_start({{1}, {0x22}});
        ASSERT_TRUE(m.call(kCommandWait, {0, kCaller}));
        cd_script_stop();
        EXPECT_EQ(m.cpu.gpr[kV0], 2u);
        EXPECT_EQ(m.read32(kWaiter), kDataWaitName) << "the inner wait's name";
        EXPECT_EQ(m.read32(kDeadline), kStart + 2 + 960) << "armed at the third VBlank read";
        EXPECT_EQ(m.read32(kPolls), 2u) << "the inner wait's poll and the outer's second";
        EXPECT_EQ(m.read8(kDataStatus), 0u) << "the inner wait took the data report";
    });
}

}  // namespace

// The waits and the interrupt routine on the emulated drive, the build's test disc mounted: a guest
// program runs the installer, writes command 1 to the controller itself and calls the command wait,
// which serves the controller itself (as inside the dispatcher) and returns 2 with the drive's status;
// the interrupt routine, called once the drive has raised interrupt 2 as the dispatcher calls the
// installed handler, gives the command callback the complete; and a lid opened counts once though two
// updates show it open.
class CdDrive : public testing::Test {
protected:
    void SetUp() override
    {
        cdrom_init(KV_TEST_DISC_CUE);
        m.stand_in(0x801DC5A8);
        m.replace(0x801DC5D8, [this](CPUState& cpu) {
            registered = cpu.gpr[kA1];
            return 0u;
        });
        m.serve(kVsync, [](CPUState&) { return kStart; });  // frozen: only the poll count bounds a wait
        m.replace(kInDispatch, 1);
        m.stand_in(kPrint);
        m.stand_in(kPrintPlain);
        m.stand_in(kCommandRow);
        // A spin loop in RAM for the drive's time to pass with interrupts off.
        psx_write_word(kSpin, 0x1000FFFF);
        psx_write_word(kSpin + 4, 0);
        m.cpu.cop0[PSX_COP0_SR] &= ~1u;
        m.cpu.gpr[kSp] = BiosMachine::kStack;
    }
    void TearDown() override { cdrom_init(nullptr); }

    void install()
    {
        ASSERT_TRUE(m.call(0x801DA8F0));
        EXPECT_EQ(registered, 0x801DADA8u);
    }
    void write_command(u8 command)
    {
        psx_write_byte(kLastCommand, command);
        psx_write_byte(kIndex, 0);
        psx_write_byte(kIndex + 1, command);
    }
    // Guest time passes until the drive has raised its interrupt (I_STAT bit 2).
    void until_interrupt()
    {
        for (int i = 0; i < 400 && !(psx_read_word(0x1F801070) & 4); i++)
            m.run_for(kSpin, 20000);
        ASSERT_TRUE(psx_read_word(0x1F801070) & 4) << "the drive answered";
    }
    void interrupt()
    {
        until_interrupt();
        psx_write_word(0x1F801070, ~4u);
        m.cpu.gpr[kSp] = BiosMachine::kStack;
        ASSERT_TRUE(m.call(registered));
    }

    static constexpr u32 kSpin = 0x80110000, kProgram = 0x80110100;
    GameMachine m;
    u32 registered = 0;
};

// The guest program, at kProgram: the installer, command 1 in bank 0 (and noted as the last command),
// then the command wait (mode 0, the caller's buffer).
constexpr u32 kProgramWords[] = {
    0x27BDFFE8, 0xAFBF0010,  // addiu sp, sp, -24; sw ra, 16(sp)
    0x0C076A3C, 0x00000000,  // jal 0x801DA8F0
    0x3C081F80, 0xA1001800,  // lui t0, 0x1F80; sb zero, 0x1800(t0)
    0x24090001, 0xA1091801,  // addiu t1, zero, 1; sb t1, 0x1801(t0)
    0x3C01801E, 0xA029E4F5,  // lui at, 0x801E; sb t1, -0x1B0B(at)
    0x00002021, 0x0C07674B,  // addu a0, zero, zero; jal 0x801D9D2C
    0x3C058010,              // lui a1, 0x8010 (kCaller)
    0x8FBF0010, 0x27BD0018,  // lw ra, 16(sp); addiu sp, sp, 24
    0x03E00008, 0x00000000,  // jr ra
};

TEST_F(CdDrive, AGuestProgramsCommandWaitServicesTheDrive)
{
    for (u32 i = 0; i < std::size(kProgramWords); i++)
        psx_write_word(kProgram + 4 * i, kProgramWords[i]);
    psx_write_byte(kCommandStatus, 3);
    ASSERT_TRUE(m.call(kProgram));
    EXPECT_EQ(registered, 0x801DADA8u) << "the interrupt routine installed";
    EXPECT_EQ(m.cpu.gpr[kV0], 2u);
    EXPECT_EQ(m.read8(kCaller), g_cdrom.stat_reg) << "the drive's status";
    EXPECT_EQ(m.read32(0x801DE4E4), g_cdrom.stat_reg) << "kept as the last status";
    EXPECT_EQ(m.read8(kCommandStatus), 2u);
}

TEST_F(CdDrive, TheInterruptRoutineGivesTheCallbackTheComplete)
{
    install();
    psx_write_word(kCommandCallback, kCommandRow);
    write_command(1);
    interrupt();
    ASSERT_EQ(m.calls(kCommandRow).size(), 1u);
    EXPECT_EQ(m.calls(kCommandRow)[0].gpr[kA0], 2u);
    EXPECT_EQ(m.calls(kCommandRow)[0].gpr[kA1], kCommandBuffer);
    EXPECT_EQ(m.read8(kCommandBuffer), g_cdrom.stat_reg);
}

TEST_F(CdDrive, ALidOpenedCountsOnce)
{
    install();
    const u32 lid = 0x801DE4EC;
    psx_write_word(lid, 0);
    debug_force_cd_reinsert();
    interrupt();  // the lid-open error: bit 4 set
    EXPECT_EQ(m.read32(lid), 1u);
    EXPECT_TRUE(m.read32(0x801DE4E4) & 0x10);
    write_command(1);
    interrupt();  // a status with the lid still open
    EXPECT_TRUE(m.read32(0x801DE4E4) & 0x10);
    EXPECT_EQ(m.read32(lid), 1u) << "counted once";
}
