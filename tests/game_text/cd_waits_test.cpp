// The CD-ROM library's command and data waits on the compiled text and in lockstep with the
// interpreter: the status each reports and what it leaves, the response copied to the caller's buffer,
// look-once against waiting, the service they give the controller themselves inside the game's interrupt
// dispatcher (a scripted controller, support/cd_script.h), the time-out guard with its report and reset,
// and a wait started inside another. The VBlank count and the prints are rows, and so is the dispatcher
// query, for the scripted cases to set inside or outside; on real devices (below) the query is the
// environment's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_drive.h"
#include "core/bus.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/cd_script.h"
#include "support/environment_guest.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

namespace {

constexpr u32 kCommandWait = 0x801D9D2C, kDataWait = 0x801D9FAC;
constexpr u32 kVsync = 0x801DC3B4, kInDispatch = 0x801DC6FC, kPrint = 0x801D2464, kPrintPlain = 0x801D3594;
constexpr u32 kCommandCallback = 0x801DE4D4, kDataCallback = 0x801DE4D8, kLastCommand = 0x801DE4F5;
constexpr u32 kCommandNames = 0x801DE4F8, kStatusNames = 0x801DE578;
constexpr u32 kCommandStatus = 0x801DE7B0, kDataStatus = 0x801DE7B1, kDataEndStatus = 0x801DE7B2;
constexpr u32 kCommandBuffer = 0x801E2A20, kDataBuffer = 0x801E2A28, kDataEndBuffer = 0x801E2A30;
constexpr u32 kDeadline = 0x801E2A38, kPolls = 0x801E2A3C, kWaiter = 0x801E2A40;
constexpr u32 kCommandWaitName = 0x801CC804, kDataWaitName = 0x801CC80C;
constexpr u32 kTimeOutText = 0x801CC77C, kTimeOutFormat = 0x801CC78C;
constexpr u32 kCaller = 0x80100000;  // the caller's 8-byte buffer
// The callbacks the tests set: zero words of the text window that no routine holds, so that their rows
// serve the interpreter too.
constexpr u32 kDataRow = 0x801CC760, kCommandRow = 0x801CC770;
constexpr u32 kIndex = 0x1F801800;
constexpr u32 kStart = 1000;  // the VBlank count at the wait's start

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
        m.replace(kVsync, [this](CPUState& cpu) {
            const u32 n = reads++;
            if (at_read)
                at_read(cpu, n);
            return start + step * n;
        });
        m.replace(kInDispatch, inside ? 1 : 0);
        m.replace(kPrint);
        m.replace(kPrintPlain);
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
    u32 copied;                                    // the buffer copied to the caller's, 0 for none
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
    u32 step, start;    // the VBlank count's step per read, and its start
    bool count_set;     // the poll count set at the first poll
    u8 command_status;  // 2 would end the command wait
    u8 data_status;     // nonzero would end the data wait
    u32 polls;          // the polls made, the one that times out included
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

// The waits and the interrupt routine on real devices, the build's test disc booted through the
// project's BIOS: the guest program guest/cd_interrupt_guest.S on the game's interrupt environment
// (support/environment_guest.h) installs the interrupt routine, sends command 1 and waits on it; the
// drive's interrupt reaches the routine through the environment's dispatcher, whose callback waits on a
// second command inside the dispatcher; then the lid is opened and closed and a third command waited on.
// The environment's start-up front end (the program starts the environment itself, so it would give 0)
// and the VBlank count (the count the environment's vertical-blank module keeps) are rows.
namespace {

constexpr u32 kDone = EnvironmentGuest::kDone, kLid = 0x801DE1C4, kLidSeen = 0x801DE1C8;
constexpr u32 kStartUpFront = 0x801DC5A8, kVblankCount = 0x801DF8F8, kInterruptRoutine = 0x801DADA8;
constexpr u32 kRecord = 0x801DE83C, kSlots = 0x801DE840, kEnabled = 0x801DE86C, kStackTop = 0x801DF854;
constexpr u32 kBufferEnd = 0x801DE8A4;  // the private stack lies between the resumed buffer and its top
constexpr u32 kIMask = 0x1F801074;
constexpr u32 kLastStatus = 0x801DE4E4, kLidOpened = 0x801DE4EC;
constexpr u32 kRoutineCallsCommand = 0x801DAE54, kWaitCallsCommand = 0x801D9F00;  // the return points

// One call of the program's command callback, as it noted it.
struct CallbackCall {
    u32 status, buffer, ra, sp, in_dispatch;
};

// What one run leaves: the program's words, the drive's status when the first wait has returned, the
// registers at the lid's count and at the end, and the cells of the library and the environment.
struct DriveRun {
    u32 start_result = 0, wait_result = 0, inner_result = 0, lid_result = 0;
    u8 response = 0, inner_response = 0, lid_response = 0;
    std::vector<CallbackCall> callbacks;
    u8 drive_status = 0;      // the drive's, when the program reached the lid
    u32 last_status = 0;      // the library's, then
    u32 lid_last_status = 0;  // and at the end
    u32 lid_opened = 0, slot = 0, enabled = 0, mask = 0;
    u32 front_calls = 0, prints = 0;
    bool lid_seen = false, done = false;
    u32 lid_gpr[32] = {}, seen_gpr[32] = {}, done_gpr[32] = {};
};

void run_drive(DriveRun& r)
{
    GameMachine m;
    EnvironmentGuest guest;
    m.insert_boot_disc(KV_TEST_DISC_CUE);
    m.replace(kStartUpFront);
    m.replace(kVsync, [](CPUState& cpu) { return cpu.read32(kVblankCount); });
    m.serve(kLid, [&r](CPUState& cpu) {
        r.drive_status = g_cdrom.stat_reg;
        r.last_status = cpu.read32(kLastStatus);
        debug_force_cd_reinsert();
        return 0u;
    });
    m.stand_in(kLidSeen);
    guest.run(m, "cd_interrupt_guest");
    cdrom_init(nullptr);
    const GuestImage& p = guest.program;
    r.start_result = m.read32(p.symbol("start_result"));
    r.wait_result = m.read32(p.symbol("wait_result"));
    r.inner_result = m.read32(p.symbol("inner_result"));
    r.lid_result = m.read32(p.symbol("lid_result"));
    r.response = m.read8(p.symbol("response"));
    r.inner_response = m.read8(p.symbol("inner_response"));
    r.lid_response = m.read8(p.symbol("lid_response"));
    const u32 calls = m.read32(p.symbol("callback_calls"));
    for (u32 i = 0; i < calls && i < 8; i++) {
        const u32 at = p.symbol("callbacks") + 32 * i;
        r.callbacks.push_back({m.read32(at), m.read32(at + 4), m.read32(at + 8), m.read32(at + 12), m.read32(at + 16)});
    }
    r.lid_last_status = m.read32(kLastStatus);
    r.lid_opened = m.read32(kLidOpened);
    r.slot = m.read32(kSlots + 4 * 2);
    r.enabled = m.cpu.read16(kEnabled);
    r.mask = psx_read_word(kIMask);
    r.front_calls = static_cast<u32>(m.calls(kStartUpFront).size());
    r.prints = static_cast<u32>(m.calls(EnvironmentGuest::kPrint).size());
    const auto keep = [&m](u32 row, u32* gpr) {
        if (m.calls(row).empty())
            return false;
        std::copy(std::begin(m.calls(row)[0].gpr), std::end(m.calls(row)[0].gpr), gpr);
        return true;
    };
    keep(kLid, r.lid_gpr);
    r.lid_seen = keep(kLidSeen, r.seen_gpr);
    r.done = keep(kDone, r.done_gpr);
}

// One boot serves every test of the drive.
const DriveRun& drive_run()
{
    static DriveRun r;
    static bool ran = false;
    if (!ran) {
        ran = true;
        run_drive(r);
    }
    return r;
}

class CdDrive : public testing::Test {
protected:
    void SetUp() override
    {
        run = &drive_run();
        ASSERT_TRUE(run->done) << "the program ran to its end";
    }
    const DriveRun* run = nullptr;
};

TEST_F(CdDrive, TheInstallerRegistersTheInterruptRoutineOnTheEnvironment)
{
    EXPECT_EQ(run->start_result, kRecord) << "the environment started";
    EXPECT_EQ(run->front_calls, 1u) << "the installer's call of the start-up's front end";
    EXPECT_EQ(run->slot, kInterruptRoutine) << "source 2's handler, through the registration's front end";
    EXPECT_EQ(run->enabled & 4, 4u);
    EXPECT_EQ(run->mask & 4, 4u) << "the CD-ROM interrupt let through";
    EXPECT_EQ(run->prints, 0u) << "no report";
}

TEST_F(CdDrive, AGuestProgramsCommandWaitGetsTheDrivesStatusThroughTheDispatcher)
{
    EXPECT_EQ(run->wait_result, 2u);
    EXPECT_EQ(run->response, run->drive_status) << "the drive's status";
    EXPECT_EQ(run->last_status, run->drive_status) << "kept as the last status";
    ASSERT_GE(run->callbacks.size(), 1u);
    const CallbackCall& c = run->callbacks[0];
    EXPECT_EQ(c.ra, kRoutineCallsCommand) << "called by the interrupt routine";
    EXPECT_EQ(c.in_dispatch, 1u) << "inside the environment's dispatcher";
    EXPECT_TRUE(c.sp > kBufferEnd && c.sp < kStackTop) << std::hex << c.sp << ": on its private stack";
}

TEST_F(CdDrive, TheInterruptRoutineGivesTheCallbackTheComplete)
{
    ASSERT_GE(run->callbacks.size(), 1u);
    EXPECT_EQ(run->callbacks[0].status, 2u);
    EXPECT_EQ(run->callbacks[0].buffer, kCommandBuffer);
}

// The callback's own wait, inside the dispatcher, takes the drive's next answer itself: the result
// routine called from the wait, which gives the command callback the complete on the same stack.
TEST_F(CdDrive, AWaitInsideTheDispatcherServicesTheDriveItself)
{
    EXPECT_EQ(run->inner_result, 2u);
    EXPECT_EQ(run->inner_response, run->drive_status);
    ASSERT_GE(run->callbacks.size(), 2u);
    const CallbackCall& c = run->callbacks[1];
    EXPECT_EQ(c.ra, kWaitCallsCommand) << "called by the wait's own service";
    EXPECT_EQ(c.status, 2u);
    EXPECT_EQ(c.buffer, kCommandBuffer);
    EXPECT_EQ(c.in_dispatch, 1u);
    EXPECT_LT(c.sp, run->callbacks[0].sp) << "within the first callback";
}

TEST_F(CdDrive, TheInterruptedProgramResumesWithItsRegisters)
{
    ASSERT_TRUE(run->lid_seen);
    EXPECT_EQ(run->seen_gpr[kT3], kLidOpened) << "t3, the spin's address";
    EXPECT_EQ(run->seen_gpr[kT4], 1u) << "t4, the count the spin read last";
    for (const u32* gpr : {run->seen_gpr, run->done_gpr}) {
        for (u32 r = 0; r < 8; r++)
            EXPECT_EQ(gpr[kS0 + r], 0x5A000010u + r) << "s" << r;
        EXPECT_EQ(gpr[kFp], 0x5A00001Eu);
        EXPECT_EQ(gpr[kSp], run->lid_gpr[kSp]);
    }
}

// The lid opened and closed: the drive's error interrupt shows the lid bit, counted once; the status of
// the next command still shows it, not counted again, and the lid bit is one of the error bits.
TEST_F(CdDrive, ALidOpenedCountsOnce)
{
    EXPECT_EQ(run->lid_opened, 1u) << "counted once";
    EXPECT_TRUE(run->lid_last_status & 0x10);
    EXPECT_TRUE(run->lid_response & 0x10);
    EXPECT_EQ(run->lid_result, 5u);
    ASSERT_EQ(run->callbacks.size(), 4u);
    for (u32 i : {2u, 3u}) {
        EXPECT_EQ(run->callbacks[i].status, 5u) << "call " << i;
        EXPECT_EQ(run->callbacks[i].ra, kRoutineCallsCommand) << "call " << i;
    }
}

}  // namespace

}  // namespace KV_TEST_FILE
