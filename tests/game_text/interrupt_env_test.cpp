// The game's interrupt environment on the compiled text, every scenario in lockstep with the interpreter
// too: the start-up and its device writes, the dispatcher's passes, acknowledgements and stuck count,
// registration (the kernel's acknowledgement settings, the mask kept, a source past the slots refused),
// stop and restart, the front ends and mask accessors, the word clears, the context save and restore,
// and the kernel-call stubs with the entries that run on into the next one. The critical-section calls,
// the kernel-setting stubs and the print are not written yet and are rows; the kernel-call stubs, which
// are, are replaced where a test shows their caller.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/bus.h"
#include "devices/interrupts.h"
#include "psx_memory_map.h"
#include "register_writes.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

// The environment's routines.
constexpr u32 kFrontRegister = 0x801DC5D8, kFrontDma = 0x801DC608, kFrontVblank4 = 0x801DC638;
constexpr u32 kFrontVblank = 0x801DC66C, kFrontStop = 0x801DC69C, kFrontRestart = 0x801DC6CC;
// kInDispatchGet, kMaskGet and kMaskSwap are called directly by the accessor test. The start-up
// also stores routines in the table at kOps, which the front ends call through.
constexpr u32 kInDispatchGet = 0x801DC6FC, kMaskGet = 0x801DC70C, kMaskSwap = 0x801DC724;
constexpr u32 kStartUp = 0x801DC740, kDispatch = 0x801DC81C, kRegister = 0x801DCA04;
constexpr u32 kStop = 0x801DCB58, kRestart = 0x801DCC04, kCdRemove = 0x801DCCC0, kExceptionReturn = 0x801DCCD8;
// kRestoreEntry lies four bytes, one instruction, before kRestore. The context tests enter at both
// addresses and expect the same result.
constexpr u32 kExitDefault = 0x801DCCE8, kExitHook = 0x801DCCF8, kSave = 0x801DCD08, kRestoreEntry = 0x801DCD40;
constexpr u32 kRestore = 0x801DCD44, kVblankSet = 0x801DCE58, kDmaSet = 0x801DD084;
// Routines of other groups, not written yet: rows.
constexpr u32 kPrint = 0x801D2464, kCriticalEnter = 0x801D23E4, kCriticalLeave = 0x801D23F4;
constexpr u32 kVblankAck = 0x801D2454, kCounterAck = 0x801DC598;

// The record and its neighbours.
constexpr u32 kRecord = 0x801DE83C, kInDispatch = 0x801DE83E, kSlots = 0x801DE840, kEnabled = 0x801DE86C;
// The record runs from kRecord to kRecordEnd, 0x1068 bytes or 1050 words, the count the word-clear
// cases use. It holds two half-word flags, eleven slots, the enabled bits, the two saved
// registers, the twelve-word buffer and then the private stack.
constexpr u32 kSavedMask = 0x801DE86E, kSavedDpcr = 0x801DE870, kBuffer = 0x801DE874, kRecordEnd = 0x801DF8A4;
// The operations table starts where the record ends, and the stuck count lies beyond it, so
// clearing the record touches neither. kStackTop is inside the record, 80 bytes below its end, and
// the stack grows down from there towards the buffer.
constexpr u32 kOps = 0x801DF8A4, kStuck = 0x801DF8D4, kStackTop = 0x801DF854;
// Writing I_STAT acknowledges: a 0 bit clears its request and a 1 bit leaves it alone. That is why
// the expected writes below are complements, such as 0xFFF7 for source 3 (bit 3, 0x0008).
constexpr u32 kIStat = 0x1F801070, kIMask = 0x1F801074, kDpcr = 0x1F8010F0, kDicr = 0x1F8010F4;
constexpr u32 kCounter1Mode = 0x1F801114;

// Handlers and targets of the test's own: rows in the data words at the start of the data area, which
// are never code (handed control from the game text, the interpreter leaves such words to their rows).
constexpr u32 kHandler = 0x801DE100;  // handler n at kHandler + 4 n
// Handlers 0 to 10 take 0x801DE100 to 0x801DE128, which keeps them clear of kTarget, the unserved
// words after it and kResumed further down.
u32 handler(u32 n) { return kHandler + 4 * n; }
constexpr u32 kCallerSp = 0x801FC000;

u16 read16(GameMachine& m, u32 a) { return static_cast<u16>(m.cpu.read16(a)); }

// The row addresses entered, physical.
std::vector<u32> rows_of(std::initializer_list<u32> addresses)
{
    // The machine logs row entries by physical address, so expected addresses lose their segment
    // bits before the comparison. The kernel vectors 0xA0 and 0xB0 have none to lose.
    std::vector<u32> out;
    for (u32 a : addresses)
        out.push_back(a & PSX_PHYS_MASK);
    return out;
}

// Writes the test makes itself, here or from inside a row, do not appear in register_writes(). The
// expected lists therefore hold just what the game's code wrote.
void set_mask(u32 mask) { psx_write_half(kIMask, static_cast<u16>(mask)); }
void raise(std::initializer_list<u32> sources)
{
    // A raised request shows in I_STAT even when I_MASK blocks it, which the masked dispatch case
    // depends on.
    for (u32 s : sources)
        psx_irq_raise(s, 0);
}

// The rows of the routines the environment calls that are not written yet, and the kernel calls, which
// return at once.
void environment_rows(GameMachine& m)
{
    m.replace(kPrint);
    m.replace(kCriticalEnter);
    m.replace(kCriticalLeave);
    m.replace(kVblankAck);
    m.replace(kCounterAck);
    m.replace(kCdRemove);
    m.replace(kExitDefault);
    m.replace(kExitHook);
    // The return from an exception does not come back to its caller, so this row ends the run
    // where the others return and let it go on.
    m.stop_at(kExceptionReturn);
}

// ---- start-up ------------------------------------------------------------------------------------------

// A record full of old words, a request pending on sources 0 and 3 with I_MASK letting them through,
// the stuck count at 77, and distinct values in the registers the save keeps.
void start_up_scenario(GameMachine& m)
{
    environment_rows(m);
    // The first word is 0xABCD0000: its low half, the started flag, must be 0 or the start-up
    // would return at once, while the in-dispatch flag above it holds the stale 0xABCD. Other
    // words carry their own address, so slot 0 at 0x801DE840 starts as 0xC0DEE840, and a word the
    // clear missed can be identified.
    for (u32 a = kRecord; a < kRecordEnd; a += 4)
        psx_write_word(a, a == kRecord ? 0xABCD0000 : 0xC0DE0000 | (a & 0xFFFF));
    // The count lies outside the record, so the start-up's clear must leave this 77 in place.
    psx_write_word(kStuck, 77);
    psx_write_word(kDpcr, 0x00000800);
    set_mask(0x0009);
    raise({0, 3});
    // Each of s0 to s7 gets its own value, so a register saved in the wrong buffer word shows up
    // by its low digit.
    for (u32 r = 0; r < 8; r++)
        m.cpu.gpr[kS0 + r] = 0x5A000000 | r;
    m.cpu.gpr[kFp] = 0x801FE000;
    m.cpu.gpr[kGp] = 0x801E0108;
    m.cpu.gpr[kSp] = kCallerSp;
    // run_from takes the registers as they stand, so the scenario sets sp and ra itself. Reaching
    // kReturn then shows that the routine went back to its caller.
    m.cpu.gpr[kRa] = BiosMachine::kReturn;
    m.run_from(kStartUp);
}

TEST(InterruptStartUp, BuildsTheRecordHooksItsBufferStartsBothModulesAndTurnsInterruptsOn)
{
    GameMachine m;
    start_up_scenario(m);
    ASSERT_EQ(m.row_order().back(), BiosMachine::kReturn & PSX_PHYS_MASK);
    EXPECT_EQ(m.cpu.gpr[kV0], kRecord);
    EXPECT_EQ(m.cpu.gpr[kSp], kCallerSp);
    EXPECT_EQ(m.cpu.gpr[kS0], 0x5A000000u) << "s0 restored";

    // Masked, the read-back acknowledged, the channels parked; then the modules' and registrations'.
    const std::vector<Write> want = {
        {kIMask, 0},
        {kIStat, 0},
        {kDpcr, 0x33333333},  // the start-up's own
        {kCounter1Mode, 0x107},
        {kIMask, 0},
        {kIMask, 0x0001},  // the VBlank module and its registration
        {kDicr, 0},
        {kIMask, 0},
        {kIMask, 0x0009},  // the DMA module and its registration
    };
    // The start-up has zeroed I_MASK before the first registration reads it. Each registration
    // masks everything, then writes the value it read plus its own bit: 0 with bit 0 gives 0x0001,
    // and 0x0001 with bit 3 gives 0x0009.
    EXPECT_EQ(register_writes(m), want);
    EXPECT_EQ(read16(m, kIStat), 0u) << "the pending requests acknowledged";

    EXPECT_EQ(read16(m, kRecord), 1u) << "started";
    EXPECT_EQ(read16(m, kInDispatch), 0u);
    // Slots 0 and 3 hold the two modules' own handlers. The other nine must be 0, because they
    // were filled with old words before the run.
    for (u32 i = 0; i < 11; i++)
        EXPECT_EQ(m.read32(kSlots + 4 * i), i == 0 ? 0x801DCDE0u : i == 3 ? 0x801DCF00u : 0u) << "slot " << i;
    EXPECT_EQ(read16(m, kEnabled), 0x0009u);
    // The order is ra, sp, fp, s0 to s7, gp. Word 0 is the address after the save call, where an
    // interrupt resumes. Word 1 is the private stack's top, not the sp in use during the save, so
    // the start-up replaces it afterwards. Word 3 is kRecord because s0 held the record's address
    // at the time of the save, not the caller's 0x5A000000.
    const u32 buffer[12] = {0x801DC7A8, kStackTop,  0x801FE000, kRecord,    0x5A000001, 0x5A000002,
                            0x5A000003, 0x5A000004, 0x5A000005, 0x5A000006, 0x5A000007, 0x801E0108};
    for (u32 i = 0; i < 12; i++)
        EXPECT_EQ(m.read32(kBuffer + 4 * i), buffer[i]) << "buffer word " << i;
    // This range includes the private stack. It stays zero because the start-up runs on the
    // caller's stack, and the private one comes into use when the buffer is resumed.
    for (u32 a = kBuffer + 48; a < kRecordEnd; a += 4)
        ASSERT_EQ(m.read32(a), 0u) << "zeroed: 0x" << std::hex << a;
    // Start-up overwrites DPCR without keeping its old value 0x00000800. The stop is what fills
    // this word.
    EXPECT_EQ(m.read32(kSavedDpcr), 0u);
    // The setters are kept at the offsets the front ends load from: 4 for the DMA front end, and
    // 20 for both VBlank front ends. Moving an entry means changing both sides.
    EXPECT_EQ(m.read32(kOps + 4), kDmaSet) << "the DMA setter kept";
    EXPECT_EQ(m.read32(kOps + 20), kVblankSet) << "the VBlank setter kept";
    EXPECT_EQ(m.read32(kOps), 0x801CCAD0u);
    EXPECT_EQ(m.read32(kOps + 8), kRegister);
    EXPECT_EQ(m.read32(kStuck), 77u) << "the stuck count is not the record's";

    // The order matters: the buffer is hooked first, both modules register next, and the critical
    // section is left last, so no interrupt arrives before there are handlers to serve it. The two
    // acknowledgement calls come from registering source 0, as source 3 needs none.
    EXPECT_EQ(m.row_order(),
              rows_of({kExitHook, kVblankAck, kCounterAck, kCdRemove, kCriticalLeave, BiosMachine::kReturn}));
    ASSERT_EQ(m.calls(kExitHook).size(), 1u);
    EXPECT_EQ(m.calls(kExitHook)[0].gpr[kA0], kBuffer);
    // A MIPS call leaves ra two instructions past itself, so 0x801DC7D0 identifies the call at
    // 0x801DC7C8. The other ra checks in this file pin their call sites in the same way.
    EXPECT_EQ(m.calls(kExitHook)[0].gpr[kRa], 0x801DC7D0u);
    EXPECT_EQ(m.calls(kVblankAck)[0].gpr[kA0], 0u) << "the VBlank left to the game";
    EXPECT_EQ(m.calls(kCounterAck)[0].gpr[kA0], 3u);
    EXPECT_EQ(m.calls(kCounterAck)[0].gpr[kA1], 0u);
    EXPECT_EQ(m.calls(kCdRemove)[0].gpr[kRa], 0x801DC7FCu);
    EXPECT_EQ(m.calls(kCriticalLeave)[0].gpr[kRa], 0x801DC804u);
}

TEST(InterruptStartUp, ASecondStartUpReturnsZeroAndStoresOnlyItsFrame)
{
    GameMachine m;
    environment_rows(m);
    // A non-zero started flag sends the start-up out early. The marker in the table's second word
    // would be overwritten if the DMA module were started again.
    psx_write_half(kRecord, 1);
    psx_write_word(kOps + 4, 0x12345678);
    m.cpu.gpr[kSp] = kCallerSp;
    m.cpu.gpr[kRa] = BiosMachine::kReturn;
    m.run_from(kStartUp);
    EXPECT_EQ(m.row_order(), rows_of({BiosMachine::kReturn}));
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    ASSERT_EQ(m.stores().size(), 2u);
    // The frame is 24 bytes with two saved words at offsets 16 and 20, here 0x801FBFF8 and
    // 0x801FBFFC. Two stores in total leave no room for one to the record or to a device register.
    EXPECT_EQ(m.stores()[0].address, kCallerSp - 24 + 16);
    EXPECT_EQ(m.stores()[1].address, kCallerSp - 24 + 20);
    EXPECT_EQ(m.read32(kOps + 4), 0x12345678u);
}

// After start-up an interrupt resumes the buffer: the kernel's resumption (v0 not 0, sp the private
// stack) enters the dispatcher, a resumption after the save itself (v0 = 0) hooks the buffer again.
void resumed_scenario(GameMachine& m)
{
    environment_rows(m);
    // The run ends on entry to the dispatcher, so neither the record nor any slot has to be set
    // up.
    m.stop_at(kDispatch);
    m.cpu.gpr[kV0] = 1;
    m.cpu.gpr[kSp] = kStackTop;
    // This is the address the start-up test finds in buffer word 0, entered here as if the kernel
    // had just restored the buffer.
    m.run_from(0x801DC7A8);
}

TEST(InterruptStartUp, TheResumedBufferLeadsToTheDispatcher)
{
    GameMachine m;
    resumed_scenario(m);
    ASSERT_EQ(m.calls(kDispatch).size(), 1u);
    // The call returns to 0x801DC7B8, the same ra that the dispatch tests set by hand. An
    // unchanged sp shows that nothing is pushed between the resumption and the dispatcher.
    EXPECT_EQ(m.calls(kDispatch)[0].gpr[kRa], 0x801DC7B8u);
    EXPECT_EQ(m.calls(kDispatch)[0].gpr[kSp], kStackTop);
}

// ---- the word clears ---------------------------------------------------------------------------------

TEST(WordClear, ClearsAnUnsignedCountOfWordsAndReturnsMinusOne)
{
    struct Case {
        u32 a0, count;
    };
    // The cases cover an empty range, a single word, a start that is not 8-byte aligned, and the
    // whole record. With the last, the word just past the range is the first one of the operations
    // table.
    const Case cases[] = {{0x80100000, 0}, {0x80100000, 1}, {0x80100004, 8}, {kRecord, 1050}};
    // The same routine exists at three addresses, and all three copies must behave alike.
    for (u32 entry : {0x801DCC8Cu, 0x801DCE84u, 0x801DD12Cu})
        for (const Case& c : cases) {
            SCOPED_TRACE(entry);
            SCOPED_TRACE(c.count);
            GameMachine m;
            // The fill starts one word before the range and ends two words after it, so a clear
            // that starts early or runs on is caught. With a count of 0 nothing in the range may
            // change either.
            for (u32 a = c.a0 - 4; a < c.a0 + 4 * c.count + 8; a += 4)
                psx_write_word(a, 0xFFFF0000 | (a & 0xFFFF));
            m.cpu.gpr[kV1] = 0x1234;
            ASSERT_TRUE(m.call(entry, {c.a0, c.count}));
            EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu);
            // v1 is written only when there is something to clear, so an empty range leaves the
            // caller's 0x1234. v0 becomes -1 in both situations.
            EXPECT_EQ(m.cpu.gpr[kV1], c.count ? 0xFFFFFFFFu : 0x1234u);
            EXPECT_EQ(m.cpu.gpr[kA0], c.a0 + 4 * c.count);
            EXPECT_EQ(m.cpu.gpr[kA1], c.count) << "a1 unchanged";
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            // The machine's store list leaves out the fill above, which the test wrote itself, so
            // it must hold exactly count entries.
            EXPECT_EQ(m.stores().size(), c.count) << "a word store each, nothing else";
            for (u32 i = 0; i < c.count; i++)
                ASSERT_EQ(m.read32(c.a0 + 4 * i), 0u);
            EXPECT_EQ(m.read32(c.a0 - 4), 0xFFFF0000 | ((c.a0 - 4) & 0xFFFF));
            EXPECT_EQ(m.read32(c.a0 + 4 * c.count), 0xFFFF0000 | ((c.a0 + 4 * c.count) & 0xFFFF));
        }
}

// ---- the dispatcher ------------------------------------------------------------------------------------

// One dispatch: the environment started or not, handlers in the slots the case gives (each a row that
// notes the in-dispatch flag and a0, and may raise further requests), I_MASK, the stuck count and the
// pending requests.
struct DispatchCase {
    const char* name;
    bool started;
    // enabled goes into the record and mask into I_MASK. A source is served when its bit is set in
    // both of them and in I_STAT. The stuck count looks at I_STAT and I_MASK alone.
    u32 enabled, mask, stuck;
    std::vector<u32> pending;
    std::vector<u32> slots;      // the sources whose slot holds handler(source)
    std::vector<u32> raised_by;  // source n's handler raises source raised_by[n] again (0xFF: none), once
    // What it does.
    std::vector<u32> calls;     // the handlers called, by source, in order
    std::vector<u32> a0s;       // a0 at each: I_STAT as its pass read it
    std::vector<Write> writes;  // to I_STAT and the other registers
    u32 stuck_after, istat_after;
    bool prints;
};

// The rows set up in the constructor capture this, so the object must stay where it is and outlive
// the run. It also keeps references to the machine and the case.
struct Dispatch {
    GameMachine& m;
    const DispatchCase& c;
    std::vector<u32> order, flags, a0s;
    std::vector<bool> raised;

    Dispatch(GameMachine& machine, const DispatchCase& dc) : m(machine), c(dc), raised(11, false)
    {
        environment_rows(m);
        for (u32 s : c.slots)
            m.serve(handler(s), [this, s](CPUState& cpu) {
                order.push_back(s);
                flags.push_back(cpu.read16(kInDispatch));
                a0s.push_back(cpu.gpr[kA0]);
                // An empty raised_by list means that no handler raises anything. The raised flag
                // limits each handler to one new request; without it, a source that raised itself
                // would keep the dispatcher making passes for ever.
                if (s < c.raised_by.size() && c.raised_by[s] != 0xFF && !raised[s]) {
                    raised[s] = true;
                    psx_irq_raise(c.raised_by[s], 0);
                }
                // The value arrives in v0, as a real handler's result would. No expected result
                // depends on it.
                return 0x77u;
            });
    }
    void run()
    {
        psx_write_half(kRecord, c.started ? 1 : 0);
        psx_write_half(kEnabled, static_cast<u16>(c.enabled));
        for (u32 s : c.slots)
            psx_write_word(kSlots + 4 * s, handler(s));
        psx_write_word(kStuck, c.stuck);
        set_mask(c.mask);
        for (u32 s : c.pending)
            psx_irq_raise(s, 0);
        m.cpu.gpr[kSp] = kStackTop;
        // sp and ra are what the resumed buffer would give, so the dispatcher starts as it does
        // after a real interrupt.
        m.cpu.gpr[kRa] = 0x801DC7B8;
        // Registers 16 to 20 are s0 to s4. Distinct values make each one recognisable where it is
        // saved.
        for (u32 r = 16; r < 21; r++)
            m.cpu.gpr[r] = 0x5A000000 | r;
        m.run_from(kDispatch);
    }
};

// In the first case I_STAT reads 9, so both handlers get a0 = 9, although the first
// acknowledgement has already changed I_STAT when the second one runs. Handler 3 raises source 0
// again, and a new pass reads 1. The stuck report depends on the count before it is increased:
// 2048 goes silently to 2049, while 2049 prints and clears. In the masked case 0x0008 & 0x0001 is
// 0, so the count of 5 is reset.
const DispatchCase kDispatchCases[] = {
    {"sources 0 and 3, each acknowledged alone before its handler, then a second pass",
     true,
     0x0009,
     0x0009,
     3,
     {0, 3},
     {0, 3},
     {0xFF, 0xFF, 0xFF, 0},
     {0, 3, 0},
     {9, 9, 1},
     {{kIStat, 0xFFFE}, {kIStat, 0xFFF7}, {kIStat, 0xFFFE}},
     0,
     0,
     false},
    {"an enabled source with an empty slot is acknowledged, nothing called",
     true,
     0x0002,
     0x0002,
     0,
     {1},
     {},
     {},
     {},
     {},
     {{kIStat, 0xFFFD}},
     0,
     0,
     false},
    {"a masked source is neither served nor counted",
     true,
     0x0009,
     0x0001,
     5,
     {0, 3},
     {0, 3},
     {},
     {0},
     {9},
     {{kIStat, 0xFFFE}},
     0,
     0x0008,
     false},
    {"a pending source without an enabled handler is left and counts as stuck",
     true,
     0x0001,
     0x0005,
     5,
     {2},
     {0},
     {},
     {},
     {},
     {},
     6,
     0x0004,
     false},
    {"2048 stuck exits become 2049 silently", true, 0x0000, 0x0004, 2048, {2}, {}, {}, {}, {}, {}, 2049, 0x0004, false},
    {"the 2050th reports both registers, clears the count and I_STAT",
     true,
     0x0000,
     0x0004,
     2049,
     {2},
     {},
     {},
     {},
     {},
     {{kIStat, 0}},
     0,
     0,
     true},
    {"nothing pending clears the count", true, 0x0009, 0x0009, 9, {}, {0, 3}, {}, {}, {}, {}, 0, 0, false},
};

TEST(InterruptDispatch, ServesTheEnabledRequestsInPassesAndCountsTheStuckExits)
{
    for (const DispatchCase& c : kDispatchCases) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        Dispatch d(m, c);
        d.run();
        // The lines below index this call, so the test must stop here if the run ended some other
        // way.
        ASSERT_EQ(m.calls(kExceptionReturn).size(), 1u) << "left by the return from the exception";
        const RowCall& leave = m.calls(kExceptionReturn)[0];
        EXPECT_EQ(leave.gpr[kRa], 0x801DC9E0u);
        EXPECT_EQ(d.order, c.calls);
        // This loop checks nothing when no handler ran. The comparison of d.order above is what
        // catches a missing call.
        for (u32 f : d.flags)
            EXPECT_EQ(f, 1u) << "the in-dispatch flag is up for every handler";
        EXPECT_EQ(read16(m, kInDispatch), 0u) << "and down at the exit";
        EXPECT_EQ(register_writes(m), c.writes);
        EXPECT_EQ(m.read32(kStuck), c.stuck_after);
        EXPECT_EQ(read16(m, kIStat), c.istat_after);
        ASSERT_EQ(m.calls(kPrint).size(), c.prints ? 1u : 0u);
        // The report receives both registers as they were before I_STAT was cleared: a1 still
        // shows the request that the final I_STAT no longer has.
        if (c.prints) {
            const RowCall& p = m.calls(kPrint)[0];
            EXPECT_EQ(p.gpr[kA0], 0x801CCB20u);
            EXPECT_EQ(p.gpr[kA1], 0x0004u) << "I_STAT";
            EXPECT_EQ(p.gpr[kA2], 0x0004u) << "I_MASK";
            EXPECT_EQ(p.gpr[kRa], 0x801DC9ACu);
        }
        EXPECT_EQ(d.a0s, c.a0s) << "a0: I_STAT as the pass read it";
        // The dispatcher leaves with its 40-byte frame still in place. Nothing builds up, because
        // the next interrupt resumes the buffer and starts again at kStackTop.
        EXPECT_EQ(leave.gpr[kSp], kStackTop - 40) << "on the private stack";
    }
}

// This case stays out of the table because it prints a different text and leaves through another
// call of the exception return. It expects no acknowledgement: I_STAT keeps 0x0009 and the stuck
// count keeps 7.
const DispatchCase kNotStarted = {"not started", false, 0x0009, 0x0009, 7, {0, 3}, {0, 3}, {}, {}, {}, {}, 7,
                                  0x0009,        false};

TEST(InterruptDispatch, NotStartedItReportsIStatAndReturnsFromTheExceptionAlone)
{
    GameMachine m;
    Dispatch d(m, kNotStarted);
    d.run();
    // The exact row list also proves that neither handler was entered, although both sources are
    // pending and enabled.
    EXPECT_EQ(m.row_order(), rows_of({kPrint, kExceptionReturn}));
    const RowCall& p = m.calls(kPrint)[0];
    EXPECT_EQ(p.gpr[kA0], 0x801CCB04u);
    EXPECT_EQ(p.gpr[kA1], 0x0009u) << "the I_STAT half-word";
    EXPECT_EQ(m.calls(kExceptionReturn)[0].gpr[kRa], 0x801DC878u);
    // The bound is 0x801DF82C. The record's flags, the slots and the device registers all lie
    // below it, so a store to any of them would fail here. The stuck count lies above it and is
    // checked separately.
    for (size_t i = 0; i < m.stores().size(); i++)
        EXPECT_GE(m.stores()[i].address, kStackTop - 40) << "the frame's stores only";
    EXPECT_EQ(read16(m, kInDispatch), 0u);
    EXPECT_EQ(m.read32(kStuck), 7u);
    EXPECT_EQ(read16(m, kIStat), 0x0009u);
}

// The reports' texts, the dispatcher's and the DMA module's.
TEST(InterruptDispatch, TheReportsTextsLieAtTheirAddresses)
{
    GameMachine m;
    // The first two addresses are the a0 values expected of the print row in the tests above,
    // which ties each report to its text.
    EXPECT_EQ(guest_text(m.cpu, 0x801CCB04), "irq before set-up: %04x\n");
    EXPECT_EQ(guest_text(m.cpu, 0x801CCB20), "irq stuck: %04x %04x\n");
    EXPECT_EQ(guest_text(m.cpu, 0x801CCB3C), "dma irq: %08x\n");
    EXPECT_EQ(guest_text(m.cpu, 0x801CCB58), "dma ch%d: %08x\n");
}

// ---- registration ------------------------------------------------------------------------------------------

struct RegisterCase {
    const char* name;
    // handler_in is 0 to remove a handler. old_slot is what the slot holds beforehand, and apart
    // from refused sources it is also the value registration returns.
    u32 source, handler_in, old_slot;
    bool started;
    u32 mask, enabled;
    // What it does.
    u32 result, slot_after, enabled_after;
    std::vector<Write> writes;
    std::vector<std::vector<u32>> kernel;  // {row, a0, a1} of each kernel-setting call, in order
};

// Registration stores these addresses and never calls them, so neither needs a row.
constexpr u32 kH = 0x80023000, kOld = 0x80023100;
// A kernel setting is 0 when a handler is installed and 1 when it is removed. Sources 4 to 6 name
// root counters 0 to 2, the source less 4, and source 0 sets the VBlank and then counter 3. The
// last I_MASK write is the old mask with the source's bit set or cleared: 0x0008 becomes 0x0009 on
// installing source 0, and 0x0005 becomes 0x0001 on removing source 2.
const RegisterCase kRegisterCases[] = {
    {"source 2 installed: slot, enabled bit and I_MASK, no kernel call",
     2,
     kH,
     0,
     true,
     0x0001,
     0x0001,
     0,
     kH,
     0x0005,
     {{kIMask, 0}, {kIMask, 0x0005}},
     {}},
    {"source 2 replaced: the old handler returned",
     2,
     kH,
     kOld,
     true,
     0x0005,
     0x0005,
     kOld,
     kH,
     0x0005,
     {{kIMask, 0}, {kIMask, 0x0005}},
     {}},
    {"source 2 removed", 2, 0, kOld, true, 0x0005, 0x0005, kOld, 0, 0x0001, {{kIMask, 0}, {kIMask, 0x0001}}, {}},
    {"source 0 installed: the kernel leaves VBlank to the game",
     0,
     kH,
     0,
     true,
     0x0008,
     0x0008,
     0,
     kH,
     0x0009,
     {{kIMask, 0}, {kIMask, 0x0009}},
     {{kVblankAck, 0}, {kCounterAck, 3, 0}}},
    {"source 0 removed: the kernel takes it back",
     0,
     0,
     kOld,
     true,
     0x0009,
     0x0009,
     kOld,
     0,
     0x0008,
     {{kIMask, 0}, {kIMask, 0x0008}},
     {{kVblankAck, 1}, {kCounterAck, 3, 1}}},
    {"source 4: root counter 0",
     4,
     kH,
     0,
     true,
     0,
     0,
     0,
     kH,
     0x0010,
     {{kIMask, 0}, {kIMask, 0x0010}},
     {{kCounterAck, 0, 0}}},
    {"source 5 removed: root counter 1",
     5,
     0,
     kOld,
     true,
     0x0020,
     0x0020,
     kOld,
     0,
     0,
     {{kIMask, 0}, {kIMask, 0}},
     {{kCounterAck, 1, 1}}},
    {"source 6: root counter 2",
     6,
     kH,
     0,
     true,
     0,
     0,
     0,
     kH,
     0x0040,
     {{kIMask, 0}, {kIMask, 0x0040}},
     {{kCounterAck, 2, 0}}},
    {"source 10, the last slot", 10, kH, 0, true, 0, 0, 0, kH, 0x0400, {{kIMask, 0}, {kIMask, 0x0400}}, {}},
    {"the handler already installed: nothing written, no kernel call",
     0,
     kH,
     kH,
     true,
     0x0009,
     0x0009,
     kH,
     kH,
     0x0009,
     {},
     {}},
    {"not started: the slot returned, nothing changed", 2, kH, kOld, false, 0x0001, 0x0001, kOld, kOld, 0x0001, {}, {}},
    {"source 11, past the slots: refused with 0", 11, kH, kOld, true, 0x0001, 0x0001, 0, kOld, 0x0001, {}, {}},
    {"source 0xFFFFFFFF: refused with 0", 0xFFFFFFFF, kH, 0, true, 0x0001, 0x0001, 0, 0, 0x0001, {}, {}},
};

struct Registration {
    GameMachine& m;
    const RegisterCase& c;
    std::vector<std::vector<u32>> kernel;
    // The starting value is not 0, so the check for a masked state fails if the VBlank row was
    // never entered.
    u32 mask_during_kernel = 0xFFFF;
    // The default is wider than a half-word, so it cannot be mistaken for a mask to write, and 0
    // remains usable as one.
    u32 mask_set_by_kernel = 0xFFFFFFFF;  // written to I_MASK by the VBlank setting's row, when given

    // Both recording rows capture this, so the object has to outlive the run, as with Dispatch.
    Registration(GameMachine& machine, const RegisterCase& rc) : m(machine), c(rc)
    {
        environment_rows_but_kernel();
        m.replace(kVblankAck, [this](CPUState& cpu) {
            kernel.push_back({kVblankAck, cpu.gpr[kA0]});
            // I_MASK is read before the optional write below, so the value noted is the one
            // registration left.
            mask_during_kernel = cpu.read16(kIMask);
            if (mask_set_by_kernel != 0xFFFFFFFF)
                psx_write_half(kIMask, static_cast<u16>(mask_set_by_kernel));
            return 0u;
        });
        m.replace(kCounterAck, [this](CPUState& cpu) {
            kernel.push_back({kCounterAck, cpu.gpr[kA0], cpu.gpr[kA1]});
            return 0u;
        });
    }
    void environment_rows_but_kernel()
    {
        m.replace(kPrint);
        m.stop_at(kExceptionReturn);
    }
    void run()
    {
        psx_write_half(kRecord, c.started ? 1 : 0);
        psx_write_half(kEnabled, static_cast<u16>(c.enabled));
        // The refused sources have no slot of their own, so slot 2 is filled and watched instead.
        // Without the range check, source 11 would reach kEnabled, and 0xFFFFFFFF would wrap round
        // to kRecord and overwrite the started flag. A signed comparison would let the second one
        // through.
        const u32 slot = kSlots + 4 * (c.source < 11 ? c.source : 2);
        psx_write_word(slot, c.old_slot);
        set_mask(c.mask);
        m.call(kRegister, {c.source, c.handler_in});
    }
    // The choice of slot must match the one in run(), or the test would look at a word it never
    // set.
    u32 slot_word() { return m.read32(kSlots + 4 * (c.source < 11 ? c.source : 2)); }
};

TEST(InterruptRegister, InstallsOrRemovesAHandlerWithTheKernelsSettingsAndTheMask)
{
    for (const RegisterCase& c : kRegisterCases) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        Registration r(m, c);
        r.run();
        ASSERT_EQ(m.row_order().back(), BiosMachine::kReturn & PSX_PHYS_MASK);
        EXPECT_EQ(m.cpu.gpr[kV0], c.result);
        EXPECT_EQ(r.slot_word(), c.slot_after);
        EXPECT_EQ(read16(m, kEnabled), c.enabled_after);
        EXPECT_EQ(register_writes(m), c.writes);
        EXPECT_EQ(r.kernel, c.kernel);
        // Only the VBlank row notes the mask, so this check applies to source 0 and not to the
        // cases with a root counter call alone.
        if (!c.kernel.empty() && c.kernel[0][0] == kVblankAck) {
            EXPECT_EQ(r.mask_during_kernel, 0u) << "every source masked while the record changes";
        }
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        // The cases without register writes are those that return early: the same handler again,
        // not started, and the two refused sources.
        if (c.writes.empty()) {
            for (const StoreRecord& s : m.stores())
                EXPECT_LT(s.address, BiosMachine::kStack) << "the frame's stores only";
        }
    }
}

// Something else turns I_MASK bits on while registration runs (here the kernel-setting call): the final
// write is the value registration read at its start, with the source's bit.
TEST(InterruptRegister, AMaskBitChangedMeanwhileIsPutBack)
{
    GameMachine m;
    // The case is picked by position, so one inserted before it would change this test. It has to
    // be source 0, because the row that disturbs I_MASK is the VBlank setting's.
    Registration r(m, kRegisterCases[3]);  // source 0 installed, I_MASK 0x0008
    // Bits 2 and 10 are turned on in the middle of the registration. Reading I_MASK again at the
    // end would give 0x0405; the value kept from the start gives 0x0008 | 0x0001 = 0x0009.
    r.mask_set_by_kernel = 0x0404;
    r.run();
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    EXPECT_EQ(register_writes(m), (std::vector<Write>{{kIMask, 0}, {kIMask, 0x0009}}));
    EXPECT_EQ(read16(m, kIMask), 0x0009u);
}

// ---- stop and restart ----------------------------------------------------------------------------------

// A started environment with handlers, I_MASK and DPCR of its own, and a request pending.
void stop_scenario(GameMachine& m, bool restart_too, bool started = true)
{
    environment_rows(m);
    psx_write_half(kRecord, started ? 1 : 0);
    psx_write_word(kSlots, 0x801DCDE0);
    psx_write_half(kEnabled, 0x0001);
    // The saved mask and DPCR start with old values that differ from the registers, so the test
    // can tell that the stop really stored them.
    psx_write_half(kSavedMask, 0x1234);
    psx_write_word(kSavedDpcr, 0x01234567);
    set_mask(0x000D);
    psx_write_word(kDpcr, 0x0BA98F65);
    raise({2});
    m.cpu.gpr[kSp] = kCallerSp;
    m.cpu.gpr[kRa] = BiosMachine::kReturn;
    m.run_from(kStop);
    if (restart_too) {
        // The restart runs on the same machine, so it finds what the stop saved, and the row and
        // write lists continue from the first run.
        m.cpu.gpr[kSp] = kCallerSp;
        m.cpu.gpr[kRa] = BiosMachine::kReturn;
        m.run_from(kRestart);
    }
}

TEST(InterruptStop, KeepsTheMaskAndDpcrMasksAcknowledgesParksTheChannelsAndUnhooks)
{
    GameMachine m;
    stop_scenario(m, false);
    EXPECT_EQ(m.cpu.gpr[kV0], kRecord);
    // The mask 0x77777777 clears the top bit of each channel's four, its enable, and keeps the
    // priorities: 0x0BA98F65 becomes 0x03210765. I_MASK is cleared before the acknowledgement, so
    // no source can interrupt between the two.
    EXPECT_EQ(register_writes(m), (std::vector<Write>{{kIMask, 0}, {kIStat, 0}, {kDpcr, 0x0BA98F65 & 0x77777777}}));
    EXPECT_EQ(read16(m, kSavedMask), 0x000Du);
    EXPECT_EQ(m.read32(kSavedDpcr), 0x0BA98F65u);
    EXPECT_EQ(read16(m, kRecord), 0u) << "no longer started";
    // The slots and enabled bits survive, so a restart needs no new registrations.
    EXPECT_EQ(m.read32(kSlots), 0x801DCDE0u) << "the slots stay";
    EXPECT_EQ(read16(m, kEnabled), 0x0001u);
    EXPECT_EQ(m.row_order(), rows_of({kCriticalEnter, kExitDefault, BiosMachine::kReturn}));
    EXPECT_EQ(m.calls(kExitDefault)[0].gpr[kRa], 0x801DCBE8u);
    // The stop enters the critical section and does not leave it. The restart is what turns
    // interrupts on again.
    EXPECT_TRUE(m.calls(kCriticalLeave).empty()) << "interrupts stay off";
}

TEST(InterruptStop, ThenRestartPutsBackTheMaskAndDpcrExactlyAndHooksTheBufferAgain)
{
    GameMachine m;
    stop_scenario(m, true);
    EXPECT_EQ(m.cpu.gpr[kV0], kRecord);
    const std::vector<Write> writes = register_writes(m);
    // Writes 0 to 2 belong to the stop and 3 and 4 to the restart. The size is asserted first
    // because the entries are then read by index.
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[3], (Write{kIMask, 0x000D}));
    EXPECT_EQ(writes[4], (Write{kDpcr, 0x0BA98F65}));
    EXPECT_EQ(read16(m, kIMask), 0x000Du);
    EXPECT_EQ(m.read32(kDpcr), 0x0BA98F65u);
    EXPECT_EQ(read16(m, kRecord), 1u);
    // The restart hooks the buffer before it leaves the critical section, the same order as in the
    // start-up.
    EXPECT_EQ(m.row_order(), rows_of({kCriticalEnter, kExitDefault, BiosMachine::kReturn, kExitHook, kCriticalLeave,
                                      BiosMachine::kReturn}));
    EXPECT_EQ(m.calls(kExitHook)[0].gpr[kA0], kBuffer);
    EXPECT_EQ(m.calls(kExitHook)[0].gpr[kRa], 0x801DCC30u);
    EXPECT_EQ(m.calls(kCriticalLeave)[0].gpr[kRa], 0x801DCC6Cu);
}

TEST(InterruptStop, StopWhenStoppedAndRestartWhenStartedReturnZeroAndDoNothing)
{
    for (u32 entry : {kStop, kRestart}) {
        SCOPED_TRACE(entry);
        GameMachine m;
        environment_rows(m);
        // The flag is set to the state that leaves the entry nothing to do: already stopped for
        // kStop, already started for kRestart.
        psx_write_half(kRecord, entry == kStop ? 0 : 1);
        m.cpu.gpr[kSp] = kCallerSp;
        m.cpu.gpr[kRa] = BiosMachine::kReturn;
        m.run_from(entry);
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(m.row_order(), rows_of({BiosMachine::kReturn}));
        EXPECT_TRUE(register_writes(m).empty());
        EXPECT_EQ(m.stores().size(), 2u) << "the frame's two words";
    }
}

// ---- front ends and accessors --------------------------------------------------------------------------

struct FrontEnd {
    // offset is the byte offset of the entry in the table at kOps, and resume is the address the
    // call through it returns to.
    u32 entry, offset, resume;
    bool vblank_slot4;
};
// resume is entry + 0x20, except for kFrontVblank4 with + 0x24, one instruction more. That one
// shares entry 20 with kFrontVblank but passes 4 as the first argument.
const FrontEnd kFrontEnds[] = {
    {kFrontRegister, 8, 0x801DC5F8, false}, {kFrontDma, 4, 0x801DC628, false},   {kFrontVblank4, 20, 0x801DC65C, true},
    {kFrontVblank, 20, 0x801DC68C, false},  {kFrontStop, 16, 0x801DC6BC, false}, {kFrontRestart, 24, 0x801DC6EC, false},
};
constexpr u32 kTarget = 0x801DE140;

void front_end_scenario(GameMachine& m, const FrontEnd& f)
{
    // The target sets v1 as well as v0, which shows that a front end changes neither on the way
    // back.
    m.serve(kTarget, [](CPUState& cpu) {
        cpu.gpr[kV1] = 0x5678;
        return 0x1234u;
    });
    for (u32 i = 0; i < 7; i++)
        psx_write_word(kOps + 4 * i, 0x801DE160 + 4 * i);  // a wrong entry reaches a word with no row
    // This replaces one of the seven filler words, so the call reaches the target only through the
    // right offset.
    psx_write_word(kOps + f.offset, kTarget);
    m.call(f.entry, {0xA0A0, 0xA1A1, 0xA2A2, 0xA3A3});
}

TEST(InterruptFrontEnds, EachCallsItsTableEntryWithTheArgumentsAndReturnsItsResult)
{
    for (const FrontEnd& f : kFrontEnds) {
        SCOPED_TRACE(f.entry);
        GameMachine m;
        front_end_scenario(m, f);
        ASSERT_EQ(m.row_order(), rows_of({kTarget, BiosMachine::kReturn}));
        const RowCall& t = m.calls(kTarget)[0];
        // kFrontVblank4 puts 4 in a0 and moves the caller's a0 to a1. The caller's own a1 is lost,
        // while a2 and a3 pass through.
        EXPECT_EQ(t.gpr[kA0], f.vblank_slot4 ? 4u : 0xA0A0u);
        EXPECT_EQ(t.gpr[kA1], f.vblank_slot4 ? 0xA0A0u : 0xA1A1u);
        EXPECT_EQ(t.gpr[kA2], 0xA2A2u);
        EXPECT_EQ(t.gpr[kA3], 0xA3A3u);
        EXPECT_EQ(t.gpr[kRa], f.resume);
        EXPECT_EQ(t.gpr[kSp], BiosMachine::kStack - 24);
        EXPECT_EQ(m.read32(BiosMachine::kStack - 8), BiosMachine::kReturn) << "ra at sp+16";
        EXPECT_EQ(m.cpu.gpr[kV0], 0x1234u);
        EXPECT_EQ(m.cpu.gpr[kV1], 0x5678u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    }
}

TEST(InterruptAccessors, TheMaskIsReadOrSwappedAndTheInDispatchFlagRead)
{
    GameMachine m;
    set_mask(0x0009);
    psx_write_half(kInDispatch, 1);
    ASSERT_TRUE(m.call(kMaskGet));
    EXPECT_EQ(m.cpu.gpr[kV0], 0x0009u);
    // Bit 16 of the argument is dropped by the half-word store, so I_MASK becomes 0x0005. The
    // result is the 0x0009 read before the store.
    ASSERT_TRUE(m.call(kMaskSwap, {0x00010005}));
    EXPECT_EQ(m.cpu.gpr[kV0], 0x0009u) << "the old mask, zero-extended";
    EXPECT_EQ(m.cpu.gpr[kV1], kIMask);
    EXPECT_EQ(read16(m, kIMask), 0x0005u);
    ASSERT_TRUE(m.call(kInDispatchGet));
    EXPECT_EQ(m.cpu.gpr[kV0], 1u);
    psx_write_half(kInDispatch, 0);
    ASSERT_TRUE(m.call(kInDispatchGet));
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    // The single write comes from the swap, so reading the mask or the flag writes no device
    // register.
    EXPECT_EQ(register_writes(m), (std::vector<Write>{{kIMask, 0x0005}}));
}

// ---- the context save and restore, and the kernel-call stubs --------------------------------------------

constexpr u32 kContext = 0x80100000, kResumed = 0x801DE180;

// The low digits carry the register's number: 0x1C is 28 for gp and 0x1E is 30 for fp. sp is 0x1D
// moved up one digit, which keeps it aligned. The tag tells values marked before the save from
// those marked after it.
void mark_saved_registers(CPUState& cpu, u32 tag)
{
    for (u32 r = 0; r < 8; r++)
        cpu.gpr[kS0 + r] = tag | 0x100 | r;
    cpu.gpr[kFp] = tag | 0x1E;
    cpu.gpr[kGp] = tag | 0x1C;
    cpu.gpr[kSp] = tag | 0x1D0;
}

// A save with ra = kResumed, then (registers changed) a restore of it with a1 = value.
void save_restore_scenario(GameMachine& m, u32 value, u32 restore_at)
{
    m.stop_at(kResumed);
    // The range takes in one guard word on each side of the 48-byte context.
    for (u32 a = kContext - 4; a < kContext + 52; a += 4)
        psx_write_word(a, 0xEEEE0000 | a);
    mark_saved_registers(m.cpu, 0x81000000);
    m.cpu.gpr[kA0] = kContext;
    m.cpu.gpr[kRa] = kResumed;
    m.run_from(kSave);
    // All saved registers change here, so any 0x81 value seen after the restore must have come
    // from the context.
    mark_saved_registers(m.cpu, 0x82000000);
    m.cpu.gpr[kA0] = kContext;
    m.cpu.gpr[kA1] = value;
    m.cpu.gpr[kA2] = 0xA2;
    m.cpu.gpr[kA3] = 0xA3;
    m.cpu.gpr[kV1] = 0x3333;
    // ra differs from the saved one, so a restore that failed to load ra would end at kReturn
    // instead of kResumed.
    m.cpu.gpr[kRa] = BiosMachine::kReturn;
    m.run_from(restore_at);
}

TEST(InterruptContext, ASaveWritesTwelveWordsAndARestoreReturnsFromItAgainWithTheValue)
{
    // The value 0 matters because the C library's longjmp would deliver 1 in its place; this
    // restore passes 0 on. The code after a save therefore cannot tell such a restore from the
    // save's own return.
    for (u32 value : {5u, 0u})
        for (u32 restore_at : {kRestore, kRestoreEntry}) {
            SCOPED_TRACE(value);
            SCOPED_TRACE(restore_at);
            GameMachine m;
            save_restore_scenario(m, value, restore_at);
            ASSERT_EQ(m.calls(kResumed).size(), 2u) << "the save's return, then the restore's";
            const RowCall& saved = m.calls(kResumed)[0];
            EXPECT_EQ(saved.gpr[kV0], 0u);
            // stores_before is the number of stores made when the row was entered, so the save had
            // written its twelve words before it returned.
            ASSERT_EQ(saved.stores_before, 12u);
            for (u32 i = 0; i < 12; i++) {
                EXPECT_GE(m.stores()[i].address, kContext);
                EXPECT_LT(m.stores()[i].address, kContext + 48);
            }
            EXPECT_EQ(m.read32(kContext - 4), 0xEEEE0000 | (kContext - 4));
            EXPECT_EQ(m.read32(kContext + 48), 0xEEEE0000 | (kContext + 48));
            // This is the order of the start-up's buffer, with sp here still the one in use at the
            // save.
            const u32 layout[12] = {kResumed,   0x810001D0, 0x8100001E, 0x81000100, 0x81000101, 0x81000102,
                                    0x81000103, 0x81000104, 0x81000105, 0x81000106, 0x81000107, 0x8100001C};
            for (u32 i = 0; i < 12; i++)
                EXPECT_EQ(m.read32(kContext + 4 * i), layout[i]) << "word " << i;

            const RowCall& back = m.calls(kResumed)[1];
            EXPECT_EQ(back.gpr[kV0], value) << "nothing turns 0 into 1";
            for (u32 r = 0; r < 8; r++)
                EXPECT_EQ(back.gpr[kS0 + r], 0x81000100 | r);
            EXPECT_EQ(back.gpr[kSp], 0x810001D0u);
            EXPECT_EQ(back.gpr[kFp], 0x8100001Eu);
            EXPECT_EQ(back.gpr[kGp], 0x8100001Cu);
            // The restore leaves a0 to a3 and v1 as its caller set them. They are not part of the
            // context.
            EXPECT_EQ(back.gpr[kA0], kContext);
            EXPECT_EQ(back.gpr[kA1], value);
            EXPECT_EQ(back.gpr[kA2], 0xA2u);
            EXPECT_EQ(back.gpr[kA3], 0xA3u);
            EXPECT_EQ(back.gpr[kV1], 0x3333u);
            EXPECT_EQ(m.stores().size(), 12u) << "the restore stores nothing";
            EXPECT_TRUE(m.calls(BiosMachine::kReturn).empty());
        }
}

// The stubs hand control to the kernel's vector with the function number, ra still the caller's; an
// entry past a stub's jump runs on into the next stub (or, past the last, into the save).
struct StubCase {
    u32 entry, vector, number;
};
// The last three entries are 12 bytes into a stub, past its jump. From 0x801DCCE4, for example,
// control runs on to kExitDefault at 0x801DCCE8 and arrives with number 0x18, not 0x17.
const StubCase kStubs[] = {
    {kCdRemove, 0xA0, 0x72},  {kExceptionReturn, 0xB0, 0x17}, {kExitDefault, 0xB0, 0x18}, {kExitHook, 0xB0, 0x19},
    {0x801DCCCC, 0xB0, 0x17}, {0x801DCCE4, 0xB0, 0x18},       {0x801DCCF4, 0xB0, 0x19},
};

void stub_scenario(GameMachine& m, u32 entry)
{
    m.stop_at(0xA0);
    m.stop_at(0xB0);
    m.cpu.gpr[kA0] = 0x1111;
    m.cpu.gpr[kRa] = 0x801DC7D0;
    m.run_from(entry);
}

TEST(InterruptKernelStubs, JumpToTheVectorWithTheNumberAndRunOnPastTheJump)
{
    for (const StubCase& c : kStubs) {
        SCOPED_TRACE(c.entry);
        GameMachine m;
        stub_scenario(m, c.entry);
        ASSERT_EQ(m.row_order(), rows_of({c.vector}));
        const RowCall& k = m.calls(c.vector)[0];
        EXPECT_EQ(k.gpr[kT2], c.vector);
        EXPECT_EQ(k.gpr[kT1], c.number);
        // The stub jumps without linking, so the kernel's function returns straight to the stub's
        // caller.
        EXPECT_EQ(k.gpr[kRa], 0x801DC7D0u);
        EXPECT_EQ(k.gpr[kA0], 0x1111u);
        EXPECT_TRUE(m.stores().empty());
    }
    // Past the last stub's jump: the save, into the buffer at a0.
    GameMachine m;
    m.stop_at(kResumed);
    m.cpu.gpr[kA0] = kContext;
    m.cpu.gpr[kRa] = kResumed;
    // This is kExitHook + 12, the word just before kSave. The twelve stores and the return to
    // kResumed show that the save ran in full.
    m.run_from(0x801DCD04);
    ASSERT_EQ(m.calls(kResumed).size(), 1u);
    EXPECT_EQ(m.read32(kContext), kResumed);
    EXPECT_EQ(m.stores().size(), 12u);
}

// ---- lockstep ----------------------------------------------------------------------------------------------

TEST(InterruptEnvironment, CompiledAndInterpretedAgreeInLockstep)
{
    // The scenarios take just a machine and contain no expectations, so the same function can
    // drive both the compiled and the interpreted run.
    expect_game_lockstep(start_up_scenario);
    for (const DispatchCase& c : kDispatchCases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            // The object is built inside the lambda so that each run starts with fresh records.
            // With a shared one, raised would still be set in the second run, and handler 3 would
            // not ask for another pass.
            Dispatch d(m, c);
            d.run();
        });
    }
    for (const RegisterCase& c : kRegisterCases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Registration r(m, c);
            r.run();
        });
    }
    expect_game_lockstep(resumed_scenario);
    expect_game_lockstep([](GameMachine& m) {
        Dispatch d(m, kNotStarted);
        d.run();
    });
    for (bool restart : {false, true})
        expect_game_lockstep([restart](GameMachine& m) { stop_scenario(m, restart); });
    for (u32 entry : {kStop, kRestart})
        expect_game_lockstep([entry](GameMachine& m) {
            environment_rows(m);
            psx_write_half(kRecord, entry == kStop ? 0 : 1);
            m.call(entry);
        });
    for (const FrontEnd& f : kFrontEnds)
        expect_game_lockstep([&f](GameMachine& m) { front_end_scenario(m, f); });
    expect_game_lockstep([](GameMachine& m) {
        set_mask(0x0009);
        m.call(kMaskGet);
        m.call(kMaskSwap, {0x00010005});
        m.call(kInDispatchGet);
    });
    for (u32 restore_at : {kRestore, kRestoreEntry})
        expect_game_lockstep([restore_at](GameMachine& m) { save_restore_scenario(m, 5, restore_at); });
    for (const StubCase& c : kStubs)
        expect_game_lockstep([&c](GameMachine& m) { stub_scenario(m, c.entry); });
    // The whole record is cleared by each of the three copies, the largest count among the
    // word-clear cases.
    for (u32 entry : {0x801DCC8Cu, 0x801DCE84u, 0x801DD12Cu})
        expect_game_lockstep([entry](GameMachine& m) { m.call(entry, {kRecord, 1050}); });
}

}  // namespace KV_TEST_FILE
