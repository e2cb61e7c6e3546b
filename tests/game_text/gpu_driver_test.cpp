// The GPU driver's lower layer on the compiled text and in lockstep with the interpreter: the port
// routines' register writes and shadow, the time-out's two limits and its recovery, the command queue's
// decisions, copies and drain, the drawing synchronisation's wait and query, the reset's modes with the
// type probe, the byte fill and copy, and the VRAM-to-RAM transfer stage on the emulated GPU. Where a
// test needs a GPU or channel in a state of its own, the driver's port cells point at RAM words the test
// sets (the driver reaches its registers only through them). The VBlank count, the print and the DMA
// handler service's installed routine are rows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/bus.h"
#include "register_writes.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/gpu_scene.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kControlWrite = 0x801D697C, kShadowRead = 0x801D69A4, kWordsSend = 0x801D69B8;
constexpr u32 kListStart = 0x801D6A08, kInfoQuery = 0x801D6A54, kIssueShort = 0x801D6A84, kIssue = 0x801D6AA8;
constexpr u32 kDrain = 0x801D6D88, kReset = 0x801D7074, kDrawSync = 0x801D71D0, kProbe = 0x801D74B8;
constexpr u32 kTimeOutStart = 0x801D7318, kTimeOutCheck = 0x801D734C, kReadStage = 0x801D6828;
constexpr u32 kFill = 0x801D7594, kCopy = 0x801D75D0, kCopyAtStubRow = 0x801D75CC;
constexpr u32 kVsync = 0x801DC3B4, kPrint = 0x801D2464, kDmaCallbackSet = 0x801DC608;
constexpr u32 kOperations = 0x801DE2D4, kQueueMode = 0x801DE31D, kPending = 0x801DE324, kCallback = 0x801DE328;
constexpr u32 kGp0Cell = 0x801DE3EC, kGp1Cell = 0x801DE3F0, kMadrCell = 0x801DE3F4, kBcrCell = 0x801DE3F8;
constexpr u32 kChcrCell = 0x801DE3FC, kDpcrCell = 0x801DE40C;
constexpr u32 kLast = 0x801DE410, kWrite = 0x801DE420, kRead = 0x801DE424, kSavedMask = 0x801DE430;
constexpr u32 kDeadline = 0x801DE434, kChecks = 0x801DE438;
constexpr u32 kShadow = 0x801E2904, kRing = 0x801F9500, kRecord = 96;
constexpr u32 kGp0 = 0x1F801810, kGp1 = 0x1F801814, kMadr = 0x1F8010A0, kBcr = 0x1F8010A4, kChcr = 0x1F8010A8;
constexpr u32 kDpcr = 0x1F8010F0, kIMask = 0x1F801074;
constexpr u32 kQueueText = 0x801CC49C, kLastText = 0x801CC4D0;
// Command functions and the completion callback: zero words of the text window no routine holds.
constexpr u32 kCommandA = 0x801D8E58, kCommandB = 0x801D8E5C, kCompletion = 0x801D8E78;
constexpr u32 kBuffer = 0x80100000;  // the callers' data
// RAM words the port cells point at for a GPU and channel of the test's own.
constexpr u32 kFakeGp0 = 0x80110000, kFakeGp1 = 0x80110004, kFakeMadr = 0x80110008, kFakeBcr = 0x8011000C;
constexpr u32 kFakeChcr = 0x80110010, kFakeDpcr = 0x80110014;
constexpr u32 kBit26 = 0x04000000, kBusy = 0x01000000;

u32 record(u32 i) { return kRing + kRecord * i; }

// The port cells pointed at the RAM words: a GPU whose status is `gpustat` and a channel whose control
// is `chcr`.
void fake_ports(u32 gpustat, u32 chcr)
{
    psx_write_word(kGp0Cell, kFakeGp0);
    psx_write_word(kGp1Cell, kFakeGp1);
    psx_write_word(kMadrCell, kFakeMadr);
    psx_write_word(kBcrCell, kFakeBcr);
    psx_write_word(kChcrCell, kFakeChcr);
    psx_write_word(kDpcrCell, kFakeDpcr);
    psx_write_word(kFakeGp1, gpustat);
    psx_write_word(kFakeChcr, chcr);
}

// The stores to one address, in order.
std::vector<u32> stored(const GameMachine& m, u32 address)
{
    std::vector<u32> out;
    for (const StoreRecord& s : m.stores())
        if (s.address == address)
            out.push_back(s.value);
    return out;
}

// The VBlank count standing at `count` (the test may move it), the prints recorded.
struct Clock {
    u32 count = 1000;
    explicit Clock(GameMachine& m)
    {
        m.replace(kVsync, [this](CPUState&) { return count; });
        m.replace(kPrint);
    }
};

// ---- the port routines ----------------------------------------------------------------------------------

TEST(GpuPorts, TheControlWriteKeepsTheLowByteAtItsCommandNumber)
{
    struct Case {
        u32 word, command, slot;
        u8 kept;
        bool real;  // to the emulated GPU (which refuses command 0xFF), else to the test's word
    };
    const Case cases[] = {{0x08000009, 8, 0x801E290C, 9, true},
                          {0xFF0000A5, 0xFF, 0x801E2A03, 0xA5, false},
                          {0x000000FE, 0, kShadow, 0xFE, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        GameMachine m;
        if (!c.real)
            fake_ports(kBit26, 0);
        ASSERT_TRUE(m.call(kControlWrite, {c.word}));
        EXPECT_EQ(m.cpu.gpr[kV0], c.command);
        if (c.real)
            EXPECT_EQ(register_writes(m), (std::vector<Write>{{kGp1, c.word}}));
        else
            EXPECT_EQ(stored(m, kFakeGp1), (std::vector<u32>{c.word}));
        EXPECT_EQ(m.read8(c.slot), c.kept);
        ASSERT_TRUE(m.call(kShadowRead, {c.command}));
        EXPECT_EQ(m.cpu.gpr[kV0], c.kept);
    }
}

TEST(GpuPorts, TheWordRunWritesDirectionOffThenEveryWordInOrder)
{
    for (u32 n : {0u, 1u, 5u}) {
        SCOPED_TRACE(n);
        GameMachine m;
        fake_ports(kBit26, 0);
        std::vector<u32> words;
        for (u32 k = 0; k < n; k++) {
            words.push_back(0xA0000000 + k * 0x01010101);
            psx_write_word(kBuffer + 4 * k, words.back());
        }
        ASSERT_TRUE(m.call(kWordsSend, {kBuffer, n}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(stored(m, kFakeGp1), (std::vector<u32>{0x04000000}));
        EXPECT_EQ(stored(m, kFakeGp0), words);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    }
}

TEST(GpuPorts, TheQueryLatchesTheIndexAndClearsTheAnswersTopByte)
{
    GameMachine m;
    ASSERT_TRUE(m.call(kInfoQuery, {7}));
    EXPECT_EQ(register_writes(m), (std::vector<Write>{{kGp1, 0x10000007}}));
    EXPECT_EQ(m.cpu.gpr[kV0], 2u) << "the emulated GPU's version";
    GameMachine f;
    fake_ports(kBit26, 0);
    psx_write_word(kFakeGp0, 0xAB123456);
    ASSERT_TRUE(f.call(kInfoQuery, {4}));
    EXPECT_EQ(f.cpu.gpr[kV0], 0x123456u);
}

TEST(GpuPorts, TheListStartWritesGp1ThenTheChannelCrossingNoWait)
{
    GameMachine m;
    psx_write_word(kBuffer, 0x00FFFFFF);  // an empty list's end
    ASSERT_TRUE(m.call(kListStart, {kBuffer}));
    EXPECT_EQ(register_writes(m),
              (std::vector<Write>{{kGp1, 0x04000002}, {kMadr, kBuffer}, {kBcr, 0}, {kChcr, 0x01000401}}));
}

// ---- the time-out ---------------------------------------------------------------------------------------

struct CheckCase {
    const char* name;
    u32 made;  // checks made before
    u32 now;   // the VBlank count at the check (the start was at 1000)
    u32 result;
    u32 made_after;
};
const CheckCase kChecksCases[] = {
    {"the first check", 0, 1000, 0, 1},
    {"the 983,041st check", 0xF0000, 1000, 0, 0xF0001},
    {"the 983,042nd check expires", 0xF0001, 1000, 0xFFFFFFFF, 0xF0002},
    {"every later check expires", 0xF0005, 1000, 0xFFFFFFFF, 0xF0006},
    {"240 counts on: in time", 0, 1240, 0, 1},
    {"241 counts on: expired, not counted", 0, 1241, 0xFFFFFFFF, 0},
};

TEST(GpuTimeOut, ItExpiresOnTheDeadlineOrOnTheCheckCount)
{
    for (const CheckCase& c : kChecksCases) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        Clock clock(m);
        ASSERT_TRUE(m.call(kTimeOutStart));
        EXPECT_EQ(m.read32(kDeadline), 1240u);
        EXPECT_EQ(m.read32(kChecks), 0u);
        psx_write_word(kChecks, c.made);
        clock.count = c.now;
        ASSERT_TRUE(m.call(kTimeOutCheck));
        EXPECT_EQ(m.cpu.gpr[kV0], c.result);
        EXPECT_EQ(m.read32(kChecks), c.made_after);
        EXPECT_EQ(m.calls(kPrint).size(), c.result ? 2u : 0u);
    }
}

// On expiry with five records waiting: the reports, the queue emptied, the channel stopped and
// enabled and the GPU's command buffer reset under a full mask, the mask then as before.
void expiry_scenario(GameMachine& m)
{
    Clock clock(m);
    psx_write_word(kWrite, 7);
    psx_write_word(kRead, 2);
    psx_write_word(kLast, kCommandA);
    psx_write_word(kLast + 4, 0x1234);
    psx_write_word(kLast + 8, 0x5678);
    psx_write_half(kIMask, 0x0D);
    ASSERT_TRUE(m.call(kTimeOutStart));
    clock.count = 2000;
    ASSERT_TRUE(m.call(kTimeOutCheck));
}

TEST(GpuTimeOut, ExpiryReportsAndResetsTheQueueChannelAndCommandBuffer)
{
    GameMachine m;
    expiry_scenario(m);
    EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu);
    const auto& prints = m.calls(kPrint);
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(prints[0].gpr[kA0], kQueueText);
    EXPECT_EQ(prints[0].gpr[kA1], 5u) << "the records waiting";
    EXPECT_EQ(prints[1].gpr[kA0], kLastText);
    EXPECT_EQ(prints[1].gpr[kA1], kCommandA);
    EXPECT_EQ(prints[1].gpr[kA2], 0x1234u);
    EXPECT_EQ(prints[1].gpr[kA3], 0x5678u);
    EXPECT_EQ(m.read32(kWrite), 0u);
    EXPECT_EQ(m.read32(kRead), 0u);
    EXPECT_EQ(m.read32(kSavedMask), 0x0Du);
    std::vector<Write> writes;
    for (const Write& w : register_writes(m))
        if (w.address != kIMask)
            writes.push_back(w);
    const u32 dpcr = m.read32(kDpcr);
    EXPECT_EQ(writes, (std::vector<Write>{{kChcr, 0x401}, {kDpcr, dpcr}, {kGp1, 0x02000000}, {kGp1, 0x01000000}}));
    EXPECT_NE(dpcr & 0x800, 0u);
    EXPECT_EQ(stored(m, kIMask), (std::vector<u32>{0, 0x0D}));
    EXPECT_EQ(m.cpu.read16(kIMask), 0x0Du);
}

// ---- the command queue -----------------------------------------------------------------------------------

// A queue on a GPU that takes commands, the channel idle or busy, the service that installs the drain
// and the command functions recorded.
struct Queue {
    GameMachine& m;
    std::vector<u32> ran;  // the functions, in order
    std::vector<u32> first;
    bool start_transfer = false;  // command A sets the channel running
    explicit Queue(GameMachine& machine, u32 chcr = 0, u8 mode = 1) : m(machine)
    {
        fake_ports(kBit26, chcr);
        psx_write_byte(kQueueMode, mode);
        m.replace(kDmaCallbackSet);
        m.replace(kVsync);
        for (u32 f : {kCommandA, kCommandB})
            m.serve(f, [this, f](CPUState& cpu) {
                ran.push_back(f);
                first.push_back(cpu.gpr[kA0]);
                if (f == kCommandA && start_transfer)
                    psx_write_word(kFakeChcr, kBusy);
                return 0u;
            });
    }
};

TEST(GpuQueue, ModeZeroAndAnIdleEmptyQueueRunTheCommandAtOnceWithTheCallersArgument)
{
    for (u8 mode : {0, 1}) {
        SCOPED_TRACE(mode);
        GameMachine m;
        Queue q(m, 0, mode);
        if (mode == 0) {
            psx_write_word(kWrite, 3);  // records still wait: mode 0 runs at once all the same
            psx_write_word(kRead, 1);
        }
        ASSERT_TRUE(m.call(kIssue, {kCommandA, kBuffer, 8, 0x55}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(q.ran, (std::vector<u32>{kCommandA}));
        EXPECT_EQ(q.first, (std::vector<u32>{kBuffer})) << "nothing copied";
        EXPECT_EQ(m.calls(kCommandA)[0].gpr[kA1], 0x55u);
        EXPECT_EQ(m.read32(kLast), kCommandA);
        EXPECT_EQ(m.read32(kLast + 4), kBuffer);
        EXPECT_EQ(m.read32(kLast + 8), 0x55u);
        EXPECT_EQ(m.read32(kPending), 1u);
        EXPECT_TRUE(m.calls(kDmaCallbackSet).empty());
    }
}

struct CopyCase {
    const char* name;
    u32 entry;
    int count;
    u32 words;  // copied into the record
    bool area;  // the function gets record + 12
};
const CopyCase kCopies[] = {
    {"8 bytes: two words", kIssue, 8, 2, true},
    {"6 bytes: one word", kIssue, 6, 1, true},
    {"3 bytes: none", kIssue, 3, 0, true},
    {"a negative count: none", kIssue, -8, 0, true},
    {"84 bytes: the whole area", kIssue, 84, 21, true},
    {"88 bytes: still the area alone", kIssue, 88, 21, true},
    {"no count: the argument itself", kIssue, 0, 0, false},
    {"the short form never copies", kIssueShort, 8, 0, false},
};

TEST(GpuQueue, ABusyChannelQueuesTheCommandWithItsDataCopiedIntoTheRecord)
{
    for (const CopyCase& c : kCopies) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        Queue q(m, kBusy);
        psx_write_word(kWrite, 5);
        psx_write_word(kRead, 5);
        for (u32 k = 0; k < 24; k++)
            psx_write_word(kBuffer + 4 * k, 0xC0DE0000 + k);
        for (u32 k = 0; k < 2 * kRecord / 4; k++)
            psx_write_word(record(5) + 4 * k, 0xEEEEEEEE);
        if (c.entry == kIssue)
            ASSERT_TRUE(m.call(kIssue, {kCommandA, kBuffer, static_cast<u32>(c.count), 0x77}));
        else
            ASSERT_TRUE(m.call(kIssueShort, {kCommandA, kBuffer, 0x77}));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u) << "one record waits";
        EXPECT_TRUE(q.ran.empty());
        EXPECT_EQ(m.read32(kWrite), 6u);
        EXPECT_EQ(m.read32(record(5)), kCommandA);
        EXPECT_EQ(m.read32(record(5) + 4), c.area ? record(5) + 12 : kBuffer);
        EXPECT_EQ(m.read32(record(5) + 8), 0x77u);
        for (u32 k = 0; k < 21; k++)
            EXPECT_EQ(m.read32(record(5) + 12 + 4 * k), k < c.words ? 0xC0DE0000 + k : 0xEEEEEEEE) << "word " << k;
        EXPECT_EQ(m.read32(record(6)), 0xEEEEEEEEu) << "the next record is untouched";
        const auto& installs = m.calls(kDmaCallbackSet);
        ASSERT_EQ(installs.size(), 1u);
        EXPECT_EQ(installs[0].gpr[kA0], 2u);
        EXPECT_EQ(installs[0].gpr[kA1], kDrain);
        // Once the channel is idle, the drain runs the record with its own argument.
        psx_write_word(kFakeChcr, 0);
        ASSERT_TRUE(m.call(kDrain));
        EXPECT_EQ(q.ran, (std::vector<u32>{kCommandA}));
        EXPECT_EQ(q.first, (std::vector<u32>{c.area ? record(5) + 12 : kBuffer}));
        EXPECT_EQ(m.read32(kRead), 6u);
    }
}

// 63 records waiting and the channel stuck: the issue gives the drain its turns until the time-out
// expires, then returns -1 with nothing queued.
TEST(GpuQueue, AFullQueueThatNeverDrainsTimesOut)
{
    GameMachine m;
    Queue q(m, kBusy);
    psx_write_word(kWrite, 62);
    psx_write_word(kRead, 63);
    u32 checks = 0;
    m.replace(kTimeOutCheck, [&checks](CPUState&) { return ++checks == 3 ? 0xFFFFFFFFu : 0u; });
    ASSERT_TRUE(m.call(kIssue, {kCommandA, kBuffer, 0, 0}));
    EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu);
    EXPECT_EQ(checks, 3u);
    EXPECT_EQ(m.read32(kWrite), 62u);
    EXPECT_EQ(m.read32(record(62)), 0u);
    EXPECT_TRUE(m.calls(kDmaCallbackSet).empty());
    EXPECT_TRUE(q.ran.empty());
}

// The drain starts records one after another while the channel stays idle, removes itself as it starts
// the last, and stops at a record that starts a transfer.
TEST(GpuQueue, TheDrainRunsOnWhileTheChannelStaysIdle)
{
    for (bool transfer : {false, true}) {
        SCOPED_TRACE(transfer);
        GameMachine m;
        Queue q(m);
        q.start_transfer = transfer;
        psx_write_word(kWrite, 2);
        for (u32 i = 0; i < 2; i++) {
            psx_write_word(record(i), i == 0 ? kCommandA : kCommandB);
            psx_write_word(record(i) + 4, 0x100 + i);
        }
        ASSERT_TRUE(m.call(kDrain));
        const std::vector<u32> ran = transfer ? std::vector<u32>{kCommandA} : std::vector<u32>{kCommandA, kCommandB};
        EXPECT_EQ(q.ran, ran);
        EXPECT_EQ(m.cpu.gpr[kV0], transfer ? 1u : 0u);
        EXPECT_EQ(m.read32(kLast), transfer ? kCommandA : kCommandB);
        const auto& removes = m.calls(kDmaCallbackSet);
        EXPECT_EQ(removes.size(), transfer ? 0u : 1u) << "removed as the last record starts";
        if (!removes.empty()) {
            EXPECT_EQ(removes[0].gpr[kA1], 0u);
        }
    }
}

TEST(GpuQueue, TheCompletionCallbackRunsOnceAfterAnIssue)
{
    GameMachine m;
    Queue q(m);
    u32 completions = 0;
    m.serve(kCompletion, [&completions](CPUState&) { return ++completions; });
    psx_write_word(kCallback, kCompletion);
    psx_write_word(kPending, 1);
    ASSERT_TRUE(m.call(kDrain));
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    EXPECT_EQ(completions, 1u);
    EXPECT_EQ(m.read32(kPending), 0u);
    ASSERT_TRUE(m.call(kDrain));
    EXPECT_EQ(completions, 1u) << "not again without an issue";
    // With a busy channel the drain returns 1 at once and touches nothing.
    psx_write_word(kFakeChcr, kBusy);
    psx_write_word(kPending, 1);
    const size_t stores = m.stores().size();
    ASSERT_TRUE(m.call(kDrain));
    EXPECT_EQ(m.cpu.gpr[kV0], 1u);
    EXPECT_EQ(m.stores().size(), stores + 2) << "only the frame's two words";
    EXPECT_EQ(completions, 1u);
}

// ---- the drawing synchronisation --------------------------------------------------------------------------

struct SyncCase {
    const char* name;
    u32 a0, queued, gpustat, chcr;
    u32 result;
    bool drains;
};
const SyncCase kSyncs[] = {
    {"wait, empty and idle", 0, 0, kBit26, 0, 0, false},
    {"query, empty and idle", 1, 0, kBit26, 0, 0, false},
    {"query, empty, the GPU busy", 2, 0, 0, 0, 1, false},
    {"query, empty, the channel busy", 0x80000000, 0, kBit26, kBusy, 1, false},
    {"query, three queued", 1, 3, kBit26, 0, 3, true},
};

TEST(GpuDrawSync, TheWaitAndTheQueryReportWhatIsLeft)
{
    for (const SyncCase& c : kSyncs) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        fake_ports(c.gpustat, c.chcr);
        Clock clock(m);
        m.replace(kTimeOutCheck);
        // The drain hands every record over at once.
        m.replace(kDrain, [](CPUState& cpu) {
            cpu.write32(kRead, cpu.read32(kWrite));
            return 0u;
        });
        psx_write_word(kWrite, c.queued);
        ASSERT_TRUE(m.call(kDrawSync, {c.a0}));
        EXPECT_EQ(m.cpu.gpr[kV0], c.result);
        EXPECT_EQ(m.calls(kDrain).size(), c.drains ? 1u : 0u);
        EXPECT_TRUE(m.calls(kTimeOutCheck).empty());
        EXPECT_EQ(m.calls(kVsync).size(), c.a0 == 0 ? 1u : 0u) << "only the wait starts the time-out";
    }
}

TEST(GpuDrawSync, AStuckChannelEndsTheWaitAfterTheRecovery)
{
    GameMachine m;
    fake_ports(kBit26, kBusy);
    m.replace(kPrint);
    u32 reads = 0;
    m.replace(kVsync, [&reads](CPUState&) { return 1000 + 100 * reads++; });
    ASSERT_TRUE(m.call(kDrawSync, {0}));
    EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu);
    EXPECT_EQ(stored(m, kFakeChcr), (std::vector<u32>{0x401}));
    EXPECT_EQ(stored(m, kFakeGp1), (std::vector<u32>{0x02000000, 0x01000000}));
}

// ---- the reset and the type probe -------------------------------------------------------------------------

struct ResetCase {
    u32 mode;
    std::vector<Write> writes;  // besides the mask and the DPCR value
    bool cleared;
    u32 result;
};

TEST(GpuReset, EachModeEmptiesTheQueueAndResetsWhatItNames)
{
    const Write chcr{kChcr, 0x401}, dpcr{kDpcr, 0}, ack{kGp1, 0x02000000}, buffer{kGp1, 0x01000000};
    const Write reset{kGp1, 0}, version{kGp1, 0x10000007};
    const ResetCase cases[] = {
        {0, {chcr, dpcr, reset, version}, true, 3},
        {1, {chcr, dpcr, ack, buffer}, false, 0},
        {3, {chcr, dpcr, ack, buffer}, false, 0},
        {5, {chcr, dpcr, reset}, true, 0},
        {2, {}, false, 0},
        {4, {}, false, 0},
        {6, {}, false, 0},
        {7, {}, false, 0},
    };
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(c.mode);
        GameMachine m;
        m.replace(kVsync);
        psx_write_word(kWrite, 9);
        psx_write_word(kRead, 4);
        psx_write_half(kIMask, 0x05);
        for (u32 k = 0; k < 256; k += 4)
            psx_write_word(kShadow + k, 0xAAAAAAAA);
        for (u32 k = 0; k < 64 * kRecord; k += 4)
            psx_write_word(kRing + k, 0xBBBBBBBB);
        psx_write_word(kRing + 64 * kRecord, 0xCCCCCCCC);
        ASSERT_TRUE(m.call(kReset, {c.mode}));
        EXPECT_EQ(m.cpu.gpr[kV0], c.result);
        EXPECT_EQ(m.read32(kWrite), 0u);
        EXPECT_EQ(m.read32(kRead), 0u);
        EXPECT_EQ(m.read32(kSavedMask), 0x05u);
        EXPECT_EQ(stored(m, kIMask), (std::vector<u32>{0, 0x05}));
        std::vector<Write> writes;
        for (Write w : register_writes(m)) {
            if (w.address == kIMask)
                continue;
            if (w.address == kDpcr) {
                EXPECT_NE(w.value & 0x800, 0u);
                w.value = 0;
            }
            writes.push_back(w);
        }
        EXPECT_EQ(writes, c.writes);
        EXPECT_EQ(m.read32(kShadow + 252), c.cleared ? 0u : 0xAAAAAAAAu);
        EXPECT_EQ(m.read32(kRing + 64 * kRecord - 4), c.cleared ? 0u : 0xBBBBBBBBu);
        EXPECT_EQ(m.read32(kRing + 64 * kRecord), 0xCCCCCCCCu) << "nothing past the ring";
    }
}

// Mode 8 on a GPU answering version 2 (the test's words: the emulated GPU refuses command 0x09): the full
// reset, the probe and its extra control word.
TEST(GpuReset, ModeEightProbesAndSendsTheVersionTwoExtraWord)
{
    GameMachine m;
    m.replace(kVsync);
    fake_ports(0, 0);
    psx_write_word(kFakeGp0, 2);
    ASSERT_TRUE(m.call(kReset, {8}));
    EXPECT_EQ(m.cpu.gpr[kV0], 4u);
    EXPECT_EQ(stored(m, kFakeChcr), (std::vector<u32>{0x401}));
    EXPECT_EQ(stored(m, kFakeDpcr), (std::vector<u32>{0x800}));
    EXPECT_EQ(stored(m, kFakeGp1), (std::vector<u32>{0, 0x10000007, 0x09000001}));
}

// A GPU of another version: with GP0 and GP1 on one RAM word, the GPU shows the draw-mode bits it was
// sent (bit 12 set); with GP1 on a word of its own it does not.
TEST(GpuProbe, AnotherVersionIsTypedByTheDrawModeBitItShows)
{
    struct Case {
        const char* name;
        bool shows;
        u32 answer, mode, result;
        std::vector<u32> gp1;
    };
    const Case cases[] = {
        {"bit 12 clear, mode 0", false, 1, 0, 0, {0x10000007}},
        {"bit 12 clear, mode 8", false, 1, 8, 0, {0x10000007}},
        {"bit 12 shown, mode 0", true, 0, 0, 1, {}},
        {"bit 12 shown, mode 8", true, 0, 8, 2, {}},
        {"version 2 in bits 0-23", false, 0xFF000002, 8, 4, {0x10000007, 0x09000001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        fake_ports(0, 0);
        psx_write_word(kFakeGp0, c.answer);
        if (c.shows)
            psx_write_word(kGp1Cell, kFakeGp0);
        ASSERT_TRUE(m.call(kProbe, {c.mode}));
        EXPECT_EQ(m.cpu.gpr[kV0], c.result);
        if (c.shows) {
            std::vector<u32> want = {0x10000007, 0xE1001007};  // the query, the draw mode from its echo
            if (c.mode & 8)
                want.push_back(0x20000504);
            EXPECT_EQ(stored(m, kFakeGp0), want);
        } else {
            EXPECT_EQ(stored(m, kFakeGp1), c.gp1);
        }
    }
}

// ---- fill and copy -----------------------------------------------------------------------------------------

TEST(GpuByteRoutines, TheFillWritesTheLowByteCountTimes)
{
    for (u32 count : {0u, 256u}) {
        SCOPED_TRACE(count);
        GameMachine m;
        ASSERT_TRUE(m.call(kFill, {kBuffer, 0x1234, count}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu);
        EXPECT_EQ(m.stores().size(), count);
        for (const StoreRecord& s : m.stores())
            EXPECT_EQ(s.value, 0x34u);
        EXPECT_EQ(m.cpu.gpr[kA0], kBuffer + count);
    }
}

TEST(GpuByteRoutines, TheCopyRunsForwardOneByteAtATime)
{
    struct Case {
        const char* name;
        u32 entry, dest, src;
        u32 count, result;
        std::vector<u8> after;  // the bytes at kBuffer
    };
    const Case cases[] = {
        {"four bytes", kCopy, kBuffer + 8, kBuffer, 4, kBuffer + 8, {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4}},
        {"to the source plus one: the first byte smears",
         kCopy,
         kBuffer + 1,
         kBuffer,
         4,
         kBuffer + 1,
         {1, 1, 1, 1, 1, 6, 7, 8}},
        {"no destination: nothing read", kCopy, 0, kBuffer, 4, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"a count of 0", kCopy, kBuffer + 4, kBuffer, 0, kBuffer + 4, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"a negative count", kCopy, kBuffer + 4, kBuffer, static_cast<u32>(-5), kBuffer + 4, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"entered at the stub's last word",
         kCopyAtStubRow,
         kBuffer + 4,
         kBuffer,
         2,
         kBuffer + 4,
         {1, 2, 3, 4, 1, 2, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        for (u32 k = 0; k < 12; k++)
            psx_write_byte(kBuffer + k, k < 8 ? k + 1 : 0);
        const size_t before = m.stores().size();
        ASSERT_TRUE(m.call(c.entry, {c.dest, c.src, c.count}));
        EXPECT_EQ(m.cpu.gpr[kV0], c.result);
        for (u32 k = 0; k < c.after.size(); k++)
            EXPECT_EQ(m.read8(kBuffer + k), c.after[k]) << "byte " << k;
        if (c.dest == 0 || static_cast<int>(c.count) <= 0) {
            EXPECT_EQ(m.stores().size(), before);
        }
    }
}

// ---- the VRAM-to-RAM transfer stage on the emulated GPU ------------------------------------------------------

// A 10 x 8 rectangle uploaded with pixels of its own, then read back through the transfer stage as the
// read's head leaves it (8 words below the two blocks); the drawing synchronisation then finds the GPU
// idle.
void read_back_scenario(GameMachine& m, std::vector<u32>& pixels)
{
    m.replace(kVsync);
    m.replace(kPrint);
    constexpr u32 kUpload = 0x80120000, kRect = 0x80121000, kDest = 0x80130000, kFrame = BiosMachine::kStack - 72;
    std::vector<u32> words = {0xA0000000, 0x00100020, 0x0008000A};  // to (32, 16), 10 x 8
    pixels.clear();
    for (u32 k = 0; k < 40; k++)
        pixels.push_back((2 * k + 1) << 16 | (2 * k) | 0x10001000);
    words.insert(words.end(), pixels.begin(), pixels.end());
    for (u32 k = 0; k < words.size(); k++)
        psx_write_word(kUpload + 4 * k, words[k]);
    gpu_scene_reset();                 // the software renderer's VRAM
    ASSERT_TRUE(m.call(kReset, {1}));  // channel 2 enabled
    ASSERT_TRUE(m.call(kWordsSend, {kUpload, static_cast<u32>(words.size())}));
    psx_write_word(kRect, 0x00100020);
    psx_write_word(kRect + 4, 0x0008000A);
    psx_write_word(kFrame + 68, BiosMachine::kReturn);
    m.cpu.gpr[kS0] = 8;
    m.cpu.gpr[kS1] = kRect;
    m.cpu.gpr[kS2] = kDest;
    m.cpu.gpr[kS4] = 2;
    m.cpu.gpr[kSp] = kFrame;
    ASSERT_TRUE(m.call(kReadStage));
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    ASSERT_TRUE(m.call(kDrawSync, {0}));
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
}

TEST(GpuVramRead, ARectangleReadBackEqualsItsPixels)
{
    GameMachine m;
    std::vector<u32> pixels;
    read_back_scenario(m, pixels);
    constexpr u32 kDest = 0x80130000;
    for (u32 k = 0; k < 40; k++)
        EXPECT_EQ(m.read32(kDest + 4 * k), pixels[k]) << "word " << k;
    std::vector<Write> dma;
    for (const Write& w : register_writes(m))
        if (w.address == kMadr || w.address == kBcr || w.address == kChcr || w.value == 0x04000003)
            dma.push_back(w);
    const std::vector<Write> want = {{kChcr, 0x401},  // the reset's
                                     {kGp1, 0x04000003},
                                     {kMadr, kDest + 32},
                                     {kBcr, 0x00020010},
                                     {kChcr, 0x01000200}};
    EXPECT_EQ(dma, want);
}

// ---- the queue on real devices ----------------------------------------------------------------------------

// The console booted with the boot program's disc; at its first kernel call the guest program
// (guest/gpu_queue_guest.S) takes over: the interrupt environment started, a picture uploading by DMA
// while an ordering table's list start goes through the queue, drained from the transfer's end.
TEST(GpuQueueOnDevices, TheDrainStartsTheQueuedListFromTheTransfersEnd)
{
    GameMachine m;
    GuestImage program;
    std::string error;
    ASSERT_TRUE(guest_image_load("gpu_queue_guest", &program, &error)) << error;
    gpu_scene_reset();
    m.insert_boot_disc(boot_program_exe());
    m.replace(0x801D2344, [&program](CPUState& cpu) {
        guest_image_place_in_ram(program);
        guest_image_mark_as_code(program);
        cpu.gpr[31] = program.symbol("_start");
        return 0u;
    });
    m.replace(0x801D23F4, [](CPUState& cpu) {
        cpu.cop0[PSX_COP0_SR] |= 0x401;
        return 0u;
    });
    m.replace(kVsync, [](CPUState& cpu) { return cpu.read32(0x801DF8F8); });
    m.replace(kPrint);
    m.stop_at(0x801DE1C0);
    m.run_from(0xBFC00000, 2000000000);
    ASSERT_EQ(m.calls(0x801DE1C0).size(), 1u) << "the program's end";
    EXPECT_EQ(m.read32(program.symbol("issue_result")), 1u) << "queued while the upload ran";
    EXPECT_EQ(m.read32(program.symbol("completions")), 1u);
    EXPECT_EQ(m.read32(program.symbol("sync_result")), 0u);
    EXPECT_TRUE(m.calls(kPrint).empty()) << "no time-out";
    // The picture and the three rectangles, over VRAM cleared to 0.
    std::vector<u16> want(64 * 16, 0), got = vram_region(0, 100, 64, 16);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) {
            want[y * 64 + x] = rgb555(31, 0, 0);
            want[y * 64 + 20 + x] = rgb555(0, 31, 0);
            want[y * 64 + 40 + x] = rgb555(0, 0, 31);
        }
    EXPECT_EQ(picture_fnv1a(got.data(), got.size()), picture_fnv1a(want.data(), want.size()));
    EXPECT_EQ(vram_region(0, 200, 64, 64), std::vector<u16>(64 * 64, 0x1234)) << "the picture uploaded";
}

// ---- lockstep ----------------------------------------------------------------------------------------------

TEST(GpuDriverLockstep, EveryRoutineRunsAlikeCompiledAndInterpreted)
{
    const std::vector<std::function<void(GameMachine&)>> scenarios = {
        [](GameMachine& m) {
            ASSERT_TRUE(m.call(kControlWrite, {0x08000009}));
            ASSERT_TRUE(m.call(kShadowRead, {8}));
            ASSERT_TRUE(m.call(kInfoQuery, {7}));
            psx_write_word(kBuffer, 0x00FFFFFF);
            ASSERT_TRUE(m.call(kListStart, {kBuffer}));
        },
        [](GameMachine& m) { expiry_scenario(m); },
        [](GameMachine& m) {
            Queue q(m, kBusy);
            m.serve(kCompletion, [](CPUState&) { return 0u; });
            ASSERT_TRUE(m.call(kIssue, {kCommandA, kBuffer, 88, 1}));
            ASSERT_TRUE(m.call(kIssueShort, {kCommandB, kBuffer, 2}));
            psx_write_word(kFakeChcr, 0);
            psx_write_word(kCallback, kCompletion);
            ASSERT_TRUE(m.call(kDrain));
            ASSERT_TRUE(m.call(kDrain));
        },
        [](GameMachine& m) {
            Queue q(m, kBusy);
            u32 checks = 0;
            m.replace(kTimeOutCheck, [&checks](CPUState&) { return ++checks == 2 ? 0xFFFFFFFFu : 0u; });
            psx_write_word(kWrite, 62);
            psx_write_word(kRead, 63);
            ASSERT_TRUE(m.call(kIssue, {kCommandA, kBuffer, 0, 0}));
        },
        [](GameMachine& m) {
            fake_ports(kBit26, kBusy);
            m.replace(kPrint);
            u32 reads = 0;
            m.replace(kVsync, [&reads](CPUState&) { return 1000 + 100 * reads++; });
            ASSERT_TRUE(m.call(kDrawSync, {1}));
            ASSERT_TRUE(m.call(kDrawSync, {0}));
        },
        [](GameMachine& m) {
            m.replace(kVsync);
            for (u32 mode : {0u, 1u, 5u, 2u})
                ASSERT_TRUE(m.call(kReset, {mode}));
            fake_ports(0, 0);
            psx_write_word(kFakeGp0, 2);
            ASSERT_TRUE(m.call(kReset, {8}));
            psx_write_word(kGp1Cell, kFakeGp0);
            ASSERT_TRUE(m.call(kProbe, {8}));
        },
        [](GameMachine& m) {
            ASSERT_TRUE(m.call(kFill, {kBuffer, 0x1234, 16}));
            ASSERT_TRUE(m.call(kCopy, {kBuffer + 1, kBuffer, 8}));
            ASSERT_TRUE(m.call(kCopyAtStubRow, {kBuffer + 20, kBuffer, 3}));
        },
        [](GameMachine& m) {
            std::vector<u32> pixels;
            read_back_scenario(m, pixels);
        },
    };
    for (size_t i = 0; i < scenarios.size(); i++) {
        SCOPED_TRACE(i);
        expect_game_lockstep(scenarios[i]);
    }
}

// The operation table names the lower layer's routines in their slots.
TEST(GpuOperations, TheTableNamesTheLowerLayersRoutines)
{
    GameMachine m;
    const struct {
        u32 slot, routine;
    } slots[] = {{4, kIssueShort}, {8, kIssue},       {16, kControlWrite}, {20, kWordsSend}, {24, kListStart},
                 {36, kDrain},     {40, kShadowRead}, {48, kInfoQuery},    {52, kReset},     {60, kDrawSync}};
    for (const auto& s : slots) {
        EXPECT_EQ(m.read32(kOperations + s.slot), s.routine) << "slot +" << s.slot;
        EXPECT_NE(game_text_row(s.routine), nullptr) << "slot +" << s.slot;
    }
}

}  // namespace KV_TEST_FILE
