// The CD-ROM library's command routines on the compiled text and in lockstep with the interpreter. The
// issue against a scripted controller (support/cd_script.h): the refused command without a block, the
// kept position and mode, the parameter bytes by the command's count, the no-wait return, the answer
// with its response and result, an answer in before the wait, the time-out with its report and reset,
// and the service inside the dispatcher. The three retrying routines with the issue as a row: the
// attempts, the lid-open status query, the set-location of a position command, the callback held off
// during the preparations, and each one's result. The VBlank count, the dispatcher query and the prints
// are not written yet and are rows.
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

// Guest addresses: a test calls one of these routines by its address and replaces the others it
// reaches, so each value must match the loaded game text.
constexpr u32 kIssue = 0x801DA278, kSent = 0x801D932C, kCompleted = 0x801D9458, kAnswered = 0x801D91F4;
constexpr u32 kCommandWait = 0x801D9D2C, kResult = 0x801D97A4, kReset = 0x801DA71C;
constexpr u32 kVsync = 0x801DC3B4, kInDispatch = 0x801DC6FC, kPrint = 0x801D2464, kPrintPlain = 0x801D3594;
// The last position is a word ending at 0x801DE4F3; the last mode and last command are single
// bytes right after it, so they are read and seeded by byte. The name and count tables hold one
// word per entry, hence the factor of 4 wherever a test indexes them.
constexpr u32 kCommandCallback = 0x801DE4D4, kDataCallback = 0x801DE4D8, kPrintLevel = 0x801DE4E0,
              kLastStatus = 0x801DE4E4, kLastPosition = 0x801DE4F0, kLastMode = 0x801DE4F4, kLastCommand = 0x801DE4F5,
              kCommandNames = 0x801DE4F8, kStatusNames = 0x801DE578, kParameterCounts = 0x801DE718;
// Two neighbouring bytes: a word write to the first would also overwrite the second.
constexpr u32 kCommandStatus = 0x801DE7B0, kDataStatus = 0x801DE7B1;
constexpr u32 kCommandBuffer = 0x801E2A20, kDataBuffer = 0x801E2A28;
constexpr u32 kDeadline = 0x801E2A38, kPolls = 0x801E2A3C, kWaiter = 0x801E2A40;
constexpr u32 kIssueName = 0x801CC830, kTraceFormat = 0x801CC818, kMissingFormat = 0x801CC820,
              kTimeOutText = 0x801CC77C, kTimeOutFormat = 0x801CC78C;
constexpr u32 kIndex = 0x1F801800, kCommandReg = 0x1F801801, kParameter = 0x1F801802;
constexpr u32 kBlock = 0x80100000, kResponse = 0x80100100;
constexpr u32 kDataRow = 0x801CC760, kCommandRow = 0x801CC770;  // callbacks: zero words no routine holds
constexpr u32 kStart = 1000;
// Seeded into cells before a run, so that finding it afterwards shows the routine never wrote
// there.
constexpr u32 kUntouched = 0xA5A5A5A5;

// The rows below are initialised by position, so the order of these fields is part of the table's
// format.
struct IssueCase {
    const char* name;
    u32 command, block, response, nowait;
    // -1 is itself a tested count, which is why the keep-the-table marker is a positive number.
    i32 count_patch;  // written over the command's parameter count when not 99
    // Reads are numbered from 0. Read 0 arms the guard and read 1 belongs to the first pass of the
    // wait loop.
    u32 answer_read;  // the VBlank read at which the answer comes (0: while the guard is armed)
    u8 answer;        // the command status then (0: never)
    // With 0 time stands still and the wait cannot expire; the time-out row uses 100 to reach the
    // deadline in a few reads.
    u32 step;         // the VBlank count's advance a read
    u32 v0;
    std::vector<CdAccess> writes;
    bool copied;  // the response buffer copied to the destination
};
// Two later tests take rows by index: row 0 for the refusal and row 7, "answered before the wait",
// for the dispatcher. A row inserted ahead of them changes what those tests run.
const IssueCase kIssues[] = {
    {"no wait", 6, kBlock, kResponse, 1, 99, 0, 0, 0, 0, {{kIndex, 0, true, 0}, {kCommandReg, 6, true, 0}}, false},
    {"set-location: three bytes sent, four kept",
     2,
     kBlock,
     0,
     0,
     99,
     1,
     2,
     0,
     0,
     {{kIndex, 0, true, 0},
      {kParameter, 0x11, true, 0},
      {kParameter, 0x22, true, 0},
      {kParameter, 0x33, true, 0},
      {kCommandReg, 2, true, 0}},
     false},
    {"a count of 0: no bytes, the position still kept",
     2,
     kBlock,
     0,
     0,
     0,
     1,
     2,
     0,
     0,
     {{kIndex, 0, true, 0}, {kCommandReg, 2, true, 0}},
     false},
    {"a negative count: no bytes",
     14,
     kBlock,
     0,
     0,
     -1,
     1,
     2,
     0,
     0,
     {{kIndex, 0, true, 0}, {kCommandReg, 14, true, 0}},
     false},
    {"mode: its byte kept",
     14,
     kBlock,
     kResponse,
     0,
     99,
     1,
     2,
     0,
     0,
     {{kIndex, 0, true, 0}, {kParameter, 0x11, true, 0}, {kCommandReg, 14, true, 0}},
     true},
    {"the upper bits of the command ignored",
     0x301,
     0,
     kResponse,
     0,
     99,
     1,
     3,
     0,
     0,
     {{kIndex, 0, true, 0}, {kCommandReg, 1, true, 0}},
     true},
    {"an error answer",
     1,
     0,
     kResponse,
     0,
     99,
     1,
     5,
     0,
     0xFFFFFFFF,
     {{kIndex, 0, true, 0}, {kCommandReg, 1, true, 0}},
     true},
    {"answered before the wait",
     1,
     0,
     kResponse,
     0,
     99,
     0,
     2,
     0,
     0,
     {{kIndex, 0, true, 0}, {kCommandReg, 1, true, 0}},
     true},
    {"no answer: timed out",
     1,
     0,
     kResponse,
     0,
     99,
     0,
     0,
     100,
     0xFFFFFFFF,
     {{kIndex, 0, true, 0}, {kCommandReg, 1, true, 0}},
     false},
};

struct IssueRows {
    u32 reads = 0;
};

// Gives each memory area its own pattern, so that a changed byte also tells where it came from. It
// writes through the global memory functions, so the machine has to exist already.
void fill(GameMachine& m)
{
    // A copied response reads 0xC0 to 0xC7, one taken from the data buffer would read 0xD0 and up,
    // and an untouched one stays 0xEE.
    for (u32 i = 0; i < 8; i++) {
        psx_write_byte(kCommandBuffer + i, static_cast<u8>(0xC0 + i));
        psx_write_byte(kDataBuffer + i, static_cast<u8>(0xD0 + i));
        psx_write_byte(kResponse + i, 0xEE);
    }
    // Read as a little-endian word this is 0x44332211. Set-location sends only the first three
    // bytes but keeps all four, so the fourth must be recognisable.
    const u8 block[] = {0x11, 0x22, 0x33, 0x44};
    for (u32 i = 0; i < 4; i++)
        psx_write_byte(kBlock + i, block[i]);
    // Not zero, because a poll count of 0 is a valid result and has to differ from a cell that was
    // never written.
    for (u32 a : {kDeadline, kPolls, kWaiter, kLastPosition})
        psx_write_word(a, kUntouched);
    // Differs from the block's first byte, 0x11, which a mode command leaves here.
    psx_write_byte(kLastMode, 0x99);
    (void)m;
}

// Puts rows in place of everything the issue calls, so only the issue itself runs as guest code.
// The VBlank row holds the case by reference, so the case must outlive the call into the machine.
void issue_rows(GameMachine& m, const IssueCase& c, bool inside = false)
{
    // Shared ownership keeps the counter alive inside the row after this function returns, and
    // each new set of rows starts again from 0.
    auto reads = std::make_shared<u32>(0);
    m.replace(kVsync, [&c, reads](CPUState& cpu) {
        const u32 n = (*reads)++;
        // The answer is tied to a numbered read instead of to an interrupt, so it arrives at the
        // same point on every run.
        if (c.answer && n == c.answer_read)
            cpu.write8(kCommandStatus, c.answer);
        // With a step of 100 the reads give 1000, 1100, 1200 and so on; with 0 they all give 1000.
        return kStart + c.step * n;
    });
    m.replace(kInDispatch, inside ? 1 : 0);
    m.replace(kPrint);
    m.replace(kPrintPlain);
    m.replace(kCommandWait, 2);
    // Leaves a good status behind. The time-out row still expects 0xFFFFFFFF, which shows that the
    // result does not come from the status after the reset.
    m.replace(kReset, [](CPUState& cpu) {
        cpu.write8(kCommandStatus, 2);
        return 0u;
    });
    m.stand_in(kDataRow);
    m.stand_in(kCommandRow);
}

// Leaves the controller script running so the caller can still read the accesses; the caller has
// to stop it.
void run_issue(GameMachine& m, const IssueCase& c)
{
    issue_rows(m, c);
    fill(m);
    // The table is indexed by the low byte, as the routine does it. For command 14 the patched
    // word is 0x801DE718 + 56 = 0x801DE750, and -1 is stored as 0xFFFFFFFF.
    if (c.count_patch != 99)
        psx_write_word(kParameterCounts + 4 * (c.command & 0xFF), static_cast<u32>(c.count_patch));
    // A stale value that is not zero, so that the clearing of the status before a command is
    // visible.
    psx_write_byte(kCommandStatus, 0x77);
    psx_write_byte(kDataStatus, 0x66);
    // A marker in a register the callee must preserve; it is checked after the call.
    m.cpu.gpr[kS0] = 0x5A000001;
    cd_script_start({});
    ASSERT_TRUE(m.call(kIssue, {c.command, c.block, c.response, c.nowait}));
}

TEST(CdCommands, TheIssueWritesTheCommandAndWaitsForItsAnswer)
{
    for (const IssueCase& c : kIssues) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        run_issue(m, c);
        EXPECT_EQ(cd_script_writes(), c.writes);
        cd_script_stop();
        EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
        // The expectations follow the low byte, so the row with 0x301 is checked as command 1.
        const u32 com = c.command & 0xFF;
        EXPECT_EQ(m.read8(kLastCommand), com);
        EXPECT_EQ(m.calls(kCommandWait).size(), 1u) << "the previous command waited for";
        // The two arguments are ORed, so the sum is 0 only when both are 0: a blocking wait that
        // has no destination for a response.
        EXPECT_EQ(m.calls(kCommandWait)[0].gpr[kA0] | m.calls(kCommandWait)[0].gpr[kA1], 0u);
        EXPECT_EQ(m.read32(kLastPosition), com == 2 ? 0x44332211u : kUntouched);
        EXPECT_EQ(m.read8(kLastMode), com == 14 ? 0x11u : 0x99u);
        EXPECT_EQ(m.read8(kDataStatus), com == 6 ? 0u : 0x66u) << "cleared for a command that gives data";
        for (u32 i = 0; i < 8; i++)
            EXPECT_EQ(m.read8(kResponse + i), c.copied ? 0xC0 + i : 0xEE) << "byte " << i;
        // Without a wait the guard is never armed, so its cells keep the seed. The status is 0
        // because the issue cleared the 0x77 and nothing answered.
        if (c.nowait) {
            EXPECT_EQ(m.read32(kDeadline), kUntouched);
            EXPECT_EQ(m.read32(kWaiter), kUntouched);
            EXPECT_EQ(m.read8(kCommandStatus), 0u);
        } else {
            // Read 0 gave 1000, so the deadline is 1960.
            EXPECT_EQ(m.read32(kDeadline), kStart + 960);
            EXPECT_EQ(m.read32(kWaiter), kIssueName);
        }
        // An error answer returns 0xFFFFFFFF as well; only the missing answer tells the time-out
        // row apart.
        const bool timed_out = c.v0 == 0xFFFFFFFF && !c.answer;
        EXPECT_EQ(m.calls(kReset).size(), timed_out ? 1u : 0u);
        EXPECT_EQ(m.calls(kPrintPlain).size(), timed_out ? 1u : 0u);
        if (timed_out) {
            // Reads 1 to 9 give 1100 to 1900, all within the deadline of 1960, and each counts a
            // poll. Read 10 gives 2000 and ends the wait before a tenth is counted.
            EXPECT_EQ(m.read32(kPolls), 9u);
            ASSERT_EQ(m.calls(kPrint).size(), 1u);
            const RowCall& p = m.calls(kPrint)[0];
            EXPECT_EQ(p.gpr[kA0], kTimeOutFormat);
            EXPECT_EQ(p.gpr[kA1], kIssueName);
            EXPECT_EQ(p.gpr[kA2], m.read32(kCommandNames + 4));
            // Entry 0: the command status was still the cleared 0 when the report took it, not the
            // 2 that the reset row writes.
            EXPECT_EQ(p.gpr[kA3], m.read32(kStatusNames));
            // The fifth argument lies on the stack above the 16 bytes the MIPS calling convention
            // reserves for the first four. It is the entry for the stale data status 0x66, the
            // word at 0x801DE710. The slot is read after the routine has returned, so nothing may
            // have overwritten it since the print.
            EXPECT_EQ(m.read32(p.gpr[kSp] + 16), m.read32(kStatusNames + 0x66 * 4));
            EXPECT_EQ(m.calls(kPrintPlain)[0].gpr[kA0], kTimeOutText);
        } else if (!c.nowait) {
            // An answer at read 1 makes two reads and one poll; an answer at read 0 makes one read
            // and no poll, since the loop body is never entered.
            EXPECT_EQ(m.calls(kVsync).size(), 1 + c.answer_read) << "a pass a read after the guard's";
            EXPECT_EQ(m.read32(kPolls), c.answer_read);
        }
        EXPECT_EQ(m.cpu.gpr[kS0], 0x5A000001u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    }
}

TEST(CdCommands, TheIssueRunsInLockstep)
{
    for (const IssueCase& c : kIssues) {
        SCOPED_TRACE(c.name);
        // The rows are built inside the lambda, so each machine it is run on gets its own read
        // counter.
        expect_game_lockstep([&c](GameMachine& m) {
            run_issue(m, c);
            cd_script_stop();
        });
    }
}

// A command that takes parameters and has no block is refused before anything is touched; the message
// comes at print level 1 and more, the trace line at 2 and more.
TEST(CdCommands, ACommandWithoutItsBlockIsRefused)
{
    for (i32 level : {0, 1, 2}) {
        SCOPED_TRACE(level);
        expect_game_lockstep([level](GameMachine& m) {
            // Used only to set up the rows; the call below passes its own arguments. This row has
            // no answer, so the VBlank row would never write the status.
            const IssueCase c = kIssues[0];
            issue_rows(m, c);
            fill(m);
            psx_write_word(kPrintLevel, static_cast<u32>(level));
            // Must survive: the refusal comes before the status is cleared for a new command.
            psx_write_byte(kCommandStatus, 0x77);
            cd_script_start({});
            ASSERT_TRUE(m.call(kIssue, {2, 0, kResponse, 0}));
            EXPECT_TRUE(cd_script_accesses().empty());
            cd_script_stop();
            // 0xFFFFFFFE, so a refusal can be told from the 0xFFFFFFFF of a time-out or an error
            // answer.
            EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFEu);
            EXPECT_EQ(m.calls(kCommandWait).size(), 0u);
            EXPECT_EQ(m.read8(kCommandStatus), 0x77u);
            EXPECT_EQ(m.read32(kDeadline), kUntouched);
            std::vector<u32> formats;
            for (const RowCall& p : m.calls(kPrint)) {
                formats.push_back(p.gpr[kA0]);
                // Entry 2 of the name table, the command passed above; both messages name it.
                EXPECT_EQ(p.gpr[kA1], m.read32(kCommandNames + 8));
            }
            // The order counts: at level 2 the trace line comes first, then the message about the
            // missing block.
            std::vector<u32> want;
            if (level >= 2)
                want.push_back(kTraceFormat);
            if (level >= 1)
                want.push_back(kMissingFormat);
            EXPECT_EQ(formats, want);
        });
    }
}

// Inside the dispatcher the wait services the controller itself: the result routine (a row here) until
// it gives 0, the data callback before the command callback, and the bank found selected again.
TEST(CdCommands, InsideTheDispatcherTheIssueServicesTheController)
{
    expect_game_lockstep([](GameMachine& m) {
        IssueCase c = kIssues[7];
        // Takes the answer away from the VBlank row, so the wait can end only through the result
        // row. The step of this row is 0, so it cannot time out instead.
        c.answer = 0;
        issue_rows(m, c, true);
        fill(m);
        auto turns = std::make_shared<u32>(0);
        m.replace(kResult, [turns](CPUState& cpu) {
            const u32 n = (*turns)++;
            // The first turn reports both kinds of event at once: it sets the two statuses and
            // returns 6, for which both callbacks are expected. The second turn returns 0 and ends
            // the servicing.
            if (n == 0) {
                cpu.write8(kCommandStatus, 2);
                cpu.write8(kDataStatus, 1);
                return 6u;
            }
            return 0u;
        });
        psx_write_word(kDataCallback, kDataRow);
        psx_write_word(kCommandCallback, kCommandRow);
        cd_script_start({});
        ASSERT_TRUE(m.call(kIssue, {1, 0, kResponse, 0}));
        // Copied before the script is stopped, as the checks come after it.
        const std::vector<CdAccess> accesses = cd_script_accesses();
        cd_script_stop();
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(m.calls(kResult).size(), 2u);
        std::vector<u32> order;
        // The row order holds addresses without their segment bits, so 0x801CC760 appears as
        // 0x001CC760. Other rows are recorded too and are filtered out here.
        for (u32 r : m.row_order())
            if (r == (kDataRow & 0x1FFFFFFF) || r == (kCommandRow & 0x1FFFFFFF))
                order.push_back(r);
        EXPECT_EQ(order, (std::vector<u32>{kDataRow & 0x1FFFFFFF, kCommandRow & 0x1FFFFFFF}));
        ASSERT_EQ(m.calls(kDataRow).size(), 1u);
        // Each callback gets its own status, as the result row wrote it, and its own buffer: 1
        // with the data buffer, 2 with the command buffer.
        EXPECT_EQ(m.calls(kDataRow)[0].gpr[kA0], 1u);
        EXPECT_EQ(m.calls(kDataRow)[0].gpr[kA1], kDataBuffer);
        EXPECT_EQ(m.calls(kCommandRow)[0].gpr[kA0], 2u);
        EXPECT_EQ(m.calls(kCommandRow)[0].gpr[kA1], kCommandBuffer);
        // Guards the two lookups below: with fewer than two accesses the unsigned index would wrap
        // around.
        ASSERT_GE(accesses.size(), 2u);
        EXPECT_EQ(accesses.back(), (CdAccess{kIndex, 0, true, 0})) << "the bank read before selected again";
        EXPECT_EQ(accesses[accesses.size() - 2].write, false);
    });
}

// The retries with the issue as a row: each call with the callback cell's value at it.
struct Sent {
    // The callback cell is taken at the moment of the call, because it is back to the caller's
    // value by the time the routine returns. A 0 here marks a preparation, the caller's value the
    // command itself.
    u32 command, block, response, nowait, callback;
    bool operator==(const Sent& o) const
    {
        return command == o.command && block == o.block && response == o.response && nowait == o.nowait &&
               callback == o.callback;
    }
};
constexpr u32 kCaller = 0x801CC770;  // the caller's command callback

struct RetryCase {
    const char* name;
    u32 routine, command, block;
    u8 lid;
    // The count n starts at 0 and includes the preparation calls, not only the attempts of the
    // command.
    std::function<u32(u32 command, size_t n)> answer;  // the issue's result for the n-th call
    u32 wait;                                          // the completion wait's result
    u32 v0;
    std::vector<Sent> sent;
};

u32 all_fail(u32, size_t) { return 0xFFFFFFFF; }
u32 all_pass(u32, size_t) { return 0; }

// Builds the rows common to the three routines first, then those where the result depends on which
// routine waits for the end of the command.
std::vector<RetryCase> retry_cases()
{
    std::vector<RetryCase> cases;
    for (u32 routine : {kSent, kCompleted, kAnswered}) {
        // The first routine hands no response address on and does not wait for the answer of the
        // command itself; the other two do both.
        const u32 resp = routine == kSent ? 0 : kResponse;
        const u32 nowait = routine == kSent ? 1 : 0;
        // Set-location goes out with no-wait 0 even for the routine that does not wait for its
        // command, because the position has to be accepted before the command that uses it.
        cases.push_back({"a position command: set-location first",
                         routine,
                         6,
                         kBlock,
                         0,
                         all_pass,
                         2,
                         1,
                         {{2, kBlock, resp, 0, 0}, {6, kBlock, resp, nowait, kCaller}}});
        cases.push_back(
            {"no block: no set-location", routine, 6, 0, 0, all_pass, 2, 1, {{6, 0, resp, nowait, kCaller}}});
        cases.push_back({"not a position command: no set-location",
                         routine,
                         14,
                         kBlock,
                         0,
                         all_pass,
                         2,
                         1,
                         {{14, kBlock, resp, nowait, kCaller}}});
        // 0x306 is treated as 6 when choosing the preparation, and the issue also receives 6
        // instead of 0x306.
        cases.push_back({"only the low 8 bits",
                         routine,
                         0x306,
                         kBlock,
                         0,
                         all_pass,
                         2,
                         1,
                         {{2, kBlock, resp, 0, 0}, {6, kBlock, resp, nowait, kCaller}}});
        // Each of the four attempts makes two calls. The failed status query does not stop the
        // set-location, but the failed set-location does stop command 6, which therefore never
        // appears among the eight.
        std::vector<Sent> four;
        for (int i = 0; i < 4; i++) {
            four.push_back({1, 0, 0, 0, 0});
            four.push_back({2, kBlock, resp, 0, 0});
        }
        cases.push_back({"lid open, every attempt failing", routine, 6, kBlock, 0x10, all_fail, 2, 0, four});
        // Only the command itself is sent, with the caller's callback in place, since querying the
        // status before a status command would send it twice.
        std::vector<Sent> status_four;
        for (int i = 0; i < 4; i++)
            status_four.push_back({1, 0, resp, nowait, kCaller});
        cases.push_back({"the status command itself: no query", routine, 1, 0, 0x10, all_fail, 2, 0, status_four});
        // With the lid bit clear and no position command there are no preparations, so call 0 is
        // the first attempt and call 1 the second.
        cases.push_back({"the command fails once",
                         routine,
                         14,
                         kBlock,
                         0,
                         [](u32, size_t n) { return n == 0 ? 0xFFFFFFFFu : 0u; },
                         2,
                         1,
                         {{14, kBlock, resp, nowait, kCaller}, {14, kBlock, resp, nowait, kCaller}}});
    }
    // An end other than 2 gives 0, and the single expected call shows that the command is not sent
    // again: only a failing issue is retried.
    cases.push_back(
        {"completed with an error", kCompleted, 14, kBlock, 0, all_pass, 5, 0, {{14, kBlock, kResponse, 0, kCaller}}});
    cases.push_back({"the end timed out",
                     kCompleted,
                     14,
                     kBlock,
                     0,
                     all_pass,
                     0xFFFFFFFF,
                     0,
                     {{14, kBlock, kResponse, 0, kCaller}}});
    // The same wait result of 5 as in the failing row above, yet the result is 1, because this
    // routine never asks for the end.
    cases.push_back({"answered, its end not waited for",
                     kAnswered,
                     14,
                     kBlock,
                     0,
                     all_pass,
                     5,
                     1,
                     {{14, kBlock, kResponse, 0, kCaller}}});
    return cases;
}

// The vector must be empty on entry, since its size gives the number of the call.
void run_retry(GameMachine& m, const RetryCase& c, std::vector<Sent>* sent)
{
    m.replace(kIssue, [&c, sent](CPUState& cpu) {
        sent->push_back({cpu.gpr[kA0], cpu.gpr[kA1], cpu.gpr[kA2], cpu.gpr[kA3], cpu.read32(kCommandCallback)});
        // The call is already in the vector, so its number is the size less one.
        return c.answer(cpu.gpr[kA0], sent->size() - 1);
    });
    m.replace(kCommandWait, c.wait);
    psx_write_word(kCommandCallback, kCaller);
    psx_write_word(kLastStatus, c.lid);
    m.cpu.gpr[kS0] = 0x5A000001;
    m.cpu.gpr[kS7] = 0x5A000007;
    // The routine without a response gets 0xDEAD as a third argument; the expected calls show 0
    // there, so the argument is not passed on.
    ASSERT_TRUE(m.call(c.routine, {c.command, c.block, c.routine == kSent ? 0xDEAD : kResponse}));
}

TEST(CdCommands, TheRetriesPrepareAndRepeatTheirCommand)
{
    for (const RetryCase& c : retry_cases()) {
        SCOPED_TRACE(c.routine);
        SCOPED_TRACE(c.name);
        GameMachine m;
        std::vector<Sent> sent;
        run_retry(m, c, &sent);
        EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(m.read32(kCommandCallback), kCaller) << "the caller's callback on return";
        // The end is waited for once the command itself (sent with the caller's callback) was answered.
        const Sent& last = c.sent.back();
        // Worked out from the last expected call. With the lid open that is a set-location with
        // callback 0, so no wait is expected; with one failure it is call 1, which passes, so one
        // wait is.
        const bool waited =
            c.routine == kCompleted && last.callback == kCaller && c.answer(last.command, c.sent.size() - 1) == 0;
        EXPECT_EQ(m.calls(kCommandWait).size(), waited ? 1u : 0u);
        if (waited) {
            // Mode 0 blocks until the command ends, and the caller's own buffer receives the final
            // response.
            EXPECT_EQ(m.calls(kCommandWait)[0].gpr[kA0], 0u);
            EXPECT_EQ(m.calls(kCommandWait)[0].gpr[kA1], kResponse);
        }
        EXPECT_EQ(m.cpu.gpr[kS0], 0x5A000001u);
        EXPECT_EQ(m.cpu.gpr[kS7], 0x5A000007u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    }
}

TEST(CdCommands, TheRetriesRunInLockstep)
{
    for (const RetryCase& c : retry_cases()) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            // Local to the lambda, so the call numbers start at 0 on each machine.
            std::vector<Sent> sent;
            run_retry(m, c, &sent);
        });
    }
}

// With the real issue, a command that needs parameters and has no block is refused at every attempt:
// four refusals, 0, the controller never touched.
TEST(CdCommands, ARetriedCommandWithoutItsBlockFailsFourTimes)
{
    for (u32 routine : {kSent, kCompleted, kAnswered}) {
        SCOPED_TRACE(routine);
        expect_game_lockstep([routine](GameMachine& m) {
            // Only the print is a row, as a refusal returns before the issue reaches the routines
            // it would otherwise call.
            m.replace(kPrint);
            psx_write_word(kCommandCallback, kCaller);
            // With the lid bit clear no status query is sent. That query needs no block and would
            // reach the controller.
            psx_write_word(kLastStatus, 0);
            cd_script_start({});
            // Command 14 takes a parameter and is not a position command, so each attempt consists
            // of the refused issue alone.
            ASSERT_TRUE(m.call(routine, {14, 0, kResponse}));
            EXPECT_TRUE(cd_script_accesses().empty());
            cd_script_stop();
            EXPECT_EQ(m.cpu.gpr[kV0], 0u);
            EXPECT_EQ(m.read32(kCommandCallback), kCaller);
        });
    }
}

}  // namespace KV_TEST_FILE
