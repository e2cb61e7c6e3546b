// The kernel's pad and memory-card serial driver: its routines in lockstep (port reset and pad release,
// the verifiers and the fast data hook, the pad set-ups, the button word, the step routines' bounds, the
// step handler's ends, the status probe's FLAG byte, the vertical-blank handler's card part), then the
// whole driver on the real serial port, pads and card under real vertical blanks and serial interrupts.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "devices/interrupts.h"
#include "devices/memcard_files.h"
#include "devices/pads.h"
#include "devices/sio.h"
#include "devices/sio_port.h"
#include "frontend/input_fixture.h"
#include "frontend/pump/host_pump.h"
#include "gpu/vblank.h"
#include "kernel_layout.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using L = KernelLayout;
constexpr u32 kPadPort0 = 0x80012000, kPadPort1 = 0x80012100;  // receive buffers of the tests' own
constexpr u32 kStepRow = 0x80023000;                           // a step routine that answers what it is told
// The two sectors are 0x100 apart and a sector is 128 bytes, so data read back cannot be mistaken
// for the data that was written.
constexpr u32 kSectorData = 0x80060000, kSectorBack = 0x80060100;

constexpr u32 kIdle = L::kIdle;
u32 a0_row(u32 n) { return L::a0_row(n); }
bool compiled(u32 entry) { return L::kernel_compiled(entry); }
void place_driver(BiosMachine& m) { L::place_serial_driver(m); }

// The mask drops the segment bits and the low four address bits, so the 16 bytes from 0x1F801040
// match through any segment: 0xBF80104A gives 0x1F801040.
bool is_sio(u32 address) { return (address & 0x1FFFFFF0) == 0x1F801040; }

// The serial port's register writes among the stores from `from` on: (physical address, value).
std::vector<std::pair<u32, u32>> sio_writes(const BiosMachine& m, size_t from, size_t to = SIZE_MAX)
{
    std::vector<std::pair<u32, u32>> out;
    // The log's size bounds the loop as well, so the default `to` means everything stored so far.
    for (size_t i = from; i < m.stores().size() && i < to; i++)
        if (is_sio(m.stores()[i].address))
            out.push_back({m.stores()[i].address & 0x1FFFFFFF, m.stores()[i].value});
    return out;
}

// stores_before is an index into the same store log as `from`, which lets a call be placed between
// two port writes.
size_t sio_writes_before(const BiosMachine& m, size_t from, const RowCall& call)
{
    return sio_writes(m, from, call.stores_before).size();
}

// The calls of the A0 service `n`, and of event delivery as (class, specifier).
size_t a0_calls(const BiosMachine& m, u32 n) { return m.calls(a0_row(n)).size(); }
// Only a recording row leaves calls here, so a test that uses this first replaces the event
// delivery.
std::vector<std::pair<u32, u32>> events(const BiosMachine& m)
{
    std::vector<std::pair<u32, u32>> out;
    for (const RowCall& c : m.calls(kernel::EVENT_DELIVER))
        out.push_back({c.gpr[kA0], c.gpr[kA1]});
    return out;
}

// ---- the port reset and the release -------------------------------------------------------------

TEST(KernelSerial, ThePortResetMakesSevenWritesAroundThreeDelaysAndClearsTheFlagCheck)
{
    expect_lockstep([](BiosMachine& m) {
        m.place_kernel();
        // The delay becomes a recording row, so its calls can be placed among the port writes.
        m.replace(kernel::DELAY);
        // Set first, so that the clearing checked below can be seen.
        m.cpu.write32(kernel::CARD_SKIP_FLAG_CHECK, 1);
        const size_t from = m.stores().size();
        ASSERT_TRUE(m.call(kernel::SIO_RESET));
        const std::vector<std::pair<u32, u32>> want = {{0x1F80104A, 0x40}, {0x1F80104E, 0x88}, {0x1F801048, 0x0D},
                                                       {0x1F80104A, 0},    {0x1F80104A, 2},    {0x1F80104A, 0x2002},
                                                       {0x1F80104A, 0}};
        EXPECT_EQ(sio_writes(m, from), want);
        const std::vector<RowCall>& delays = m.calls(kernel::DELAY);
        ASSERT_EQ(delays.size(), 3u);
        for (size_t i = 0; i < 3; i++) {
            // The first four writes come before any delay, then each delay follows one more write:
            // delay 0 stands after the fourth, delay 1 after the fifth, delay 2 after the sixth.
            // The seventh write, which clears the control register, comes after the last delay.
            EXPECT_EQ(sio_writes_before(m, from, delays[i]), 4 + i) << "delay " << i;
            EXPECT_EQ(delays[i].gpr[kA0], 10u);
        }
        EXPECT_EQ(m.read32(kernel::CARD_SKIP_FLAG_CHECK), 0u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    });
}

TEST(KernelSerial, TheReleaseMarksTheBufferFailedAndHoldsTheSelectOnlyWhenAsked)
{
    // Without the hold the release is a single write of 0. With it the port's select value goes
    // out first, 0x2002 for port 1 and 0x0002 for port 0, then one delay, then the 0.
    struct Case {
        u32 hold, port;
        std::vector<std::pair<u32, u32>> writes;
        size_t delays;
    } const cases[] = {
        {0, 0, {{0x1F80104A, 0}}, 0},
        {1, 1, {{0x1F80104A, 0x2002}, {0x1F80104A, 0}}, 1},
        {1, 0, {{0x1F80104A, 0x0002}, {0x1F80104A, 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hold " << c.hold << " port " << c.port);
        expect_lockstep([&c](BiosMachine& m) {
            m.place_kernel();
            m.replace(kernel::DELAY);
            m.cpu.write32(kernel::PAD_BUFFERS, kPadPort0);
            m.cpu.write32(kernel::PAD_BUFFERS + 4, kPadPort1);
            // The status is the word's lowest byte. The nonzero bytes above it show whether the
            // release writes more than that byte, and the other port's buffer shows whether it
            // picked the right one.
            m.cpu.write32(kPadPort0, 0x55AA0000);
            m.cpu.write32(kPadPort1, 0x55AA0000);
            m.cpu.write32(kernel::PAD_ABORT_SELECT_HOLD, c.hold);
            const size_t from = m.stores().size();
            ASSERT_TRUE(m.call(kernel::PAD_RELEASE, {c.port}));
            EXPECT_EQ(sio_writes(m, from), c.writes);
            EXPECT_EQ(m.calls(kernel::DELAY).size(), c.delays);
            EXPECT_EQ(m.read32(c.port ? kPadPort1 : kPadPort0), 0x55AA00FFu) << "the status byte alone";
            EXPECT_EQ(m.read32(c.port ? kPadPort0 : kPadPort1), 0x55AA0000u);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

// ---- the verifiers and the fast data hook -------------------------------------------------------

TEST(KernelSerial, TheVerifiersClaimOnlyAnEnabledPendingSourceAndTheCardOneNotDuringTheDataPhase)
{
    // Bit 0x80 is the card verifier's source and bit 0x01 the pad verifier's. Each failing row
    // spoils one condition of a claiming row: the data phase is active, the mask bit is off, or
    // the pending bit is another source's.
    struct Case {
        u32 routine, mask, stat, active, want;
    } const cases[] = {
        {kernel::CARD_VERIFIER, 0x80, 0x80, 0, 1}, {kernel::CARD_VERIFIER, 0x80, 0x80, 1, 0},
        {kernel::CARD_VERIFIER, 0x00, 0x80, 0, 0}, {kernel::CARD_VERIFIER, 0x80, 0x01, 0, 0},
        {kernel::PAD_VERIFIER, 0x01, 0x01, 0, 1},  {kernel::PAD_VERIFIER, 0x80, 0x01, 0, 0},
        {kernel::PAD_VERIFIER, 0x01, 0x80, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.routine << " mask " << c.mask << " stat " << c.stat);
        expect_lockstep([&c](BiosMachine& m) {
            m.place_kernel();
            m.cpu.write32(kernel::CARD_FAST_ACTIVE, c.active);
            // The device state is assigned directly, since a guest write to the interrupt status
            // register can clear pending bits but not raise them.
            i_mask = c.mask;
            i_stat = c.stat;
            ASSERT_TRUE(m.call(c.routine));
            EXPECT_EQ(m.cpu.gpr[kV0], c.want);
        });
    }
}

// A data phase set up for port 0 with `count` bytes moved, the thread's saved registers in its block
// and its resume PC a stop row.
constexpr u32 kResume = 0x80024000;
// The direction is the port's status byte, 2 for a read and 4 for a write, which the hook finds
// through the status pointer. Pointer and count must agree: the buffer pointer stands at the byte
// numbered `count`. The checksum starts at a nonzero value, so a hook that overwrote it instead of
// folding the byte in would be caught.
void arm_data_phase(BiosMachine& m, u32 direction, u32 count)
{
    L::place(m);
    m.stop_at(kResume);
    // Registers at, v0, v1 and ra get values of their own in the thread block, so that a register
    // restored from the wrong word shows up.
    for (u32 r : {1u, 2u, 3u, 31u})
        m.cpu.write32(L::reg_word(L::kThread0, r), 0x0E000000 + r);
    m.cpu.write32(L::kThread0 + kernel::THREAD_RESUME_PC, kResume);
    m.cpu.write8(kernel::CARD_PORT_STATUS, direction);
    m.cpu.write32(kernel::CARD_FAST_STATUS_PTR, kernel::CARD_PORT_STATUS);
    m.cpu.write32(kernel::CARD_FAST_CHECKSUM_PTR, kernel::CARD_CHECKSUM);
    m.cpu.write32(kernel::CARD_CHECKSUM, 0x5A);
    m.cpu.write32(kernel::CARD_FAST_BUFFER_PTR, kSectorData + count);
    m.cpu.write32(kernel::CARD_FAST_COUNT, count);
    m.cpu.write32(kernel::CARD_FAST_ACTIVE, 1);
    m.cpu.write8(kSectorData + count, 0x3C);
    i_mask = 0x80;
    i_stat = 0x80;
}

// Both cases start with 126 bytes moved and let the hook move one more. At 127 a read is over,
// while a write is still active because its 128th byte is to come. The write's end itself is not
// reached here; the sector test on the real port sees its count arrive at 128.
TEST(KernelSerial, TheHookEndsAReadAfter127BytesAndAWriteAfter128)
{
    struct Case {
        u32 direction, count_after, active_after;
    } const cases[] = {{2, 127, 0}, {4, 127, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "direction " << c.direction);
        expect_lockstep([&c](BiosMachine& m) {
            arm_data_phase(m, c.direction, 126);
            // Differs from the 0x3C in the buffer, so the byte that was moved tells the direction.
            g_sio.rx_data = 0x77;
            // Having moved its byte, the hook does not return to its caller but resumes the
            // interrupted thread, whose saved PC is the stop row.
            EXPECT_FALSE(m.call(kernel::CARD_FAST_HOOK, {}, 100000)) << "it leaves the exception";
            ASSERT_EQ(m.calls(kResume).size(), 1u);
            const RowCall& at = m.calls(kResume)[0];
            for (u32 r : {1u, 2u, 3u, 31u})
                EXPECT_EQ(at.gpr[r], 0x0E000000 + r) << "register " << r << " from the thread's block";
            EXPECT_EQ(m.read32(kernel::CARD_FAST_COUNT), c.count_after);
            EXPECT_EQ(m.read32(kernel::CARD_FAST_ACTIVE), c.active_after);
            EXPECT_EQ(m.read32(kernel::CARD_FAST_BUFFER_PTR), kSectorData + 127);
            // A read stores the received byte, and the checksum becomes 0x5A ^ 0x77 = 0x2D. A
            // write leaves the buffer alone, and the checksum becomes 0x5A ^ 0x3C = 0x66.
            const u32 moved = c.direction == 2 ? 0x77 : 0x3C;
            EXPECT_EQ(m.read8(kSectorData + 126), moved);
            EXPECT_EQ(m.read32(kernel::CARD_CHECKSUM), 0x5Au ^ moved);
            EXPECT_EQ(i_stat & 0x80, 0u) << "the serial interrupt acknowledged";
        });
    }
}

// Each case takes away one of the three conditions for the hook to act: an active data phase, the
// serial interrupt pending, and that interrupt enabled.
TEST(KernelSerial, TheHookReturnsAtOnceOutsideADataPhaseOrForAnotherSource)
{
    struct Case {
        u32 active, stat, mask;
    } const cases[] = {{0, 0x80, 0x80}, {1, 0x01, 0x80}, {1, 0x80, 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.active << " " << c.stat << " " << c.mask);
        expect_lockstep([&c](BiosMachine& m) {
            arm_data_phase(m, 2, 0);
            // These must follow arm_data_phase, which sets all three to the values that let the
            // hook act.
            m.cpu.write32(kernel::CARD_FAST_ACTIVE, c.active);
            i_stat = c.stat;
            i_mask = c.mask;
            // On this path nothing is reloaded from the thread's block, so a changed at would be
            // lost for whatever runs next.
            m.cpu.gpr[1] = 0xA7A7A7A7;
            const size_t from = m.stores().size();
            ASSERT_TRUE(m.call(kernel::CARD_FAST_HOOK));
            EXPECT_EQ(m.cpu.gpr[kV0], 0u);
            EXPECT_EQ(m.cpu.gpr[1], 0xA7A7A7A7u) << "at is kept";
            EXPECT_EQ(m.stores().size(), from) << "nothing written";
        });
    }
}

// ---- the pad set-ups and the button word --------------------------------------------------------

constexpr u32 kWord = 0x80013000;  // a caller's button word

// One call must do all that reading the pads at each vertical blank needs: clear both buffers,
// register them, build and chain the handler record, enable the interrupt and remember the
// caller's word. Each result is checked in kernel memory.
TEST(KernelSerial, TheTypedSetUpStartsThePadsOnTheKernelBuffersAndNamesTheCallersWord)
{
    expect_lockstep([](BiosMachine& m) {
        place_driver(m);
        ASSERT_TRUE(m.call(kernel::PAD_TYPED_SETUP, {0x20000001, kWord}));
        EXPECT_EQ(m.cpu.gpr[kV0], 2u);
        for (u32 i = 0; i < kernel::PAD_BUFFER_SIZE; i++) {
            EXPECT_EQ(m.read8(kernel::PAD_BUFFER_PORT0 + i), 0u) << i;
            EXPECT_EQ(m.read8(kernel::PAD_BUFFER_PORT1 + i), 0u) << i;
        }
        EXPECT_EQ(m.read32(kernel::PAD_STATE_WORD_PTR), kWord);
        EXPECT_EQ(m.read32(kernel::PAD_BUFFERS), kernel::PAD_BUFFER_PORT0);
        EXPECT_EQ(m.read32(kernel::PAD_BUFFERS + 4), kernel::PAD_BUFFER_PORT1);
        // A chain's head is the first word of its 8-byte slot, so the head of slot n lies at
        // kSlots + 8 * n.
        EXPECT_EQ(m.read32(L::kSlots + 8 * kernel::PAD_HANDLER_SLOT), kernel::PAD_HANDLER_RECORD);
        EXPECT_EQ(m.read32(kernel::PAD_HANDLER_RECORD + kernel::RECORD_HANDLER), kernel::PAD_VBLANK_HANDLER);
        EXPECT_EQ(m.read32(kernel::PAD_HANDLER_RECORD + kernel::RECORD_VERIFIER), kernel::PAD_VERIFIER);
        EXPECT_EQ(m.read32(kernel::PAD_READING_ENABLED), 1u);
        EXPECT_EQ(m.read32(kernel::PAD_VBLANK_ACK), 1u);
        EXPECT_EQ(i_mask & 1, 1u) << "the vertical blank enabled";
        // Two prints in a fixed order: the typed set-up announces itself before it calls the plain
        // pad set-up.
        ASSERT_EQ(a0_calls(m, 0x3F), 2u);
        EXPECT_EQ(m.calls(a0_row(0x3F))[0].gpr[kA0], 0xBFC09C88u);
        EXPECT_EQ(m.calls(a0_row(0x3F))[1].gpr[kA0], 0xBFC09B80u) << "then the pad set-up's";
        EXPECT_EQ(m.calls(a0_row(0x3F))[1].gpr[kA1], 0xBFC09C70u);
        // While the image has no code for the setter, the layout puts a recording row in its
        // place. Once it is compiled it runs itself and records nothing, so these checks apply
        // only to the first case.
        if (!compiled(kernel::COUNTER_FAST_ACK_SET)) {
            ASSERT_EQ(m.calls(kernel::COUNTER_FAST_ACK_SET).size(), 1u);
            EXPECT_EQ(m.calls(kernel::COUNTER_FAST_ACK_SET)[0].gpr[kA0], 3u);
            EXPECT_EQ(m.calls(kernel::COUNTER_FAST_ACK_SET)[0].gpr[kA1], 0u)
                << "the vertical blank's fast acknowledge off";
        }
        // Putting a record that is already the head in front of the chain again would make its
        // link name itself, and a walk of the chain would not end. The link must therefore still
        // be 0.
        ASSERT_TRUE(m.call(kernel::PAD_START));
        EXPECT_EQ(m.read32(L::kSlots + 8 * kernel::PAD_HANDLER_SLOT), kernel::PAD_HANDLER_RECORD);
        EXPECT_EQ(m.read32(kernel::PAD_HANDLER_RECORD), 0u) << "a second start links the record once";
    });
}

// The older interface's read, B0 0x16: the word the typed set-up named, all released (0xFFFFFFFF) while
// none is named.
TEST(KernelSerial, TheOlderReadGivesTheButtonWordTheTypedSetUpNamed)
{
    expect_lockstep([](BiosMachine& m) {
        place_driver(m);
        m.cpu.write32(kernel::PAD_STATE_WORD_PTR, 0);
        // t1 carries the function number to the vector. It is set again before the second call
        // because the set-up in between may change it.
        m.cpu.gpr[kT1] = 0x16;
        ASSERT_TRUE(m.call(kernel::B0_VECTOR));
        EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu) << "no word named";
        ASSERT_TRUE(m.call(kernel::PAD_TYPED_SETUP, {0x20000001, kWord}));
        // Stored by the test and not by the driver, so the result proves only that the read goes
        // through the named pointer. One bit is clear to tell it from the answer without a word.
        m.cpu.write32(kWord, 0xFFFFBFFF);
        m.cpu.gpr[kT1] = 0x16;
        ASSERT_TRUE(m.call(kernel::B0_VECTOR));
        EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFBFFFu);
    });
}

// A refused type returns 0 and prints one message. 0x10000001 has a message of its own; the other
// types share one that takes the type as its argument.
TEST(KernelSerial, TheTypedSetUpRefusesOtherTypesWithoutTouchingTheKernel)
{
    for (u32 type : {0x10000001u, 0x20000002u, 0u}) {
        SCOPED_TRACE(type);
        expect_lockstep([type](BiosMachine& m) {
            place_driver(m);
            const size_t from = m.stores().size();
            ASSERT_TRUE(m.call(kernel::PAD_TYPED_SETUP, {type, kWord}));
            EXPECT_EQ(m.cpu.gpr[kV0], 0u);
            ASSERT_EQ(a0_calls(m, 0x3F), 1u);
            const RowCall& print = m.calls(a0_row(0x3F))[0];
            EXPECT_EQ(print.gpr[kA0], type == 0x10000001 ? 0xBFC09CB0u : 0xBFC09CDCu);
            if (type != 0x10000001) {
                EXPECT_EQ(print.gpr[kA1], type);
            }
            // Stores outside this range, such as the routine's stack frame, are allowed. Addresses
            // are compared in physical form, so a store through another segment is caught too.
            for (size_t i = from; i < m.stores().size(); i++) {
                const u32 a = m.stores()[i].address & 0x1FFFFFFF;
                EXPECT_FALSE(a >= kernel::KERNEL_END && a < 0xB15C) << "kernel word 0x" << std::hex << a;
            }
        });
    }
}

// Both set-ups build the pad record while it may be chained: its link is left alone, so the records
// behind it in slot 2 stay in the chain.
TEST(KernelSerial, TheSetUpsKeepTheChainBehindAChainedPadRecord)
{
    for (u32 setup : {kernel::PAD_SETUP, kernel::CARD_SETUP}) {
        SCOPED_TRACE(setup);
        expect_lockstep([setup](BiosMachine& m) {
            place_driver(m);
            // The pad record is made the head of the chain with record 0 behind it. The record's
            // handler addresses do not matter, since no interrupt is taken here and only the link
            // is looked at.
            L::write_record(m, 0, 0, 0x80025000, 0x80025010);
            m.cpu.write32(L::kSlots + 8 * kernel::PAD_HANDLER_SLOT, kernel::PAD_HANDLER_RECORD);
            m.cpu.write32(kernel::PAD_HANDLER_RECORD, L::record(0));
            ASSERT_TRUE(m.call(setup, {kPadPort0, 0, kPadPort1, 0}));
            EXPECT_EQ(m.read32(kernel::PAD_HANDLER_RECORD), L::record(0)) << "the link is kept";
            EXPECT_EQ(m.read32(kernel::PAD_HANDLER_RECORD + kernel::RECORD_HANDLER), kernel::PAD_VBLANK_HANDLER);
        });
    }
}

// Byte 2 becomes the high half of the port's 16 bits and byte 3 the low half, so 0x12, 0x34 gives
// 0x1234. A failed status, or an id such as 0x73 that this word does not serve, reads as 0xFFFF,
// nothing pressed.
TEST(KernelSerial, TheButtonWordSwapsTheButtonBytesOfAUsablePad)
{
    struct Case {
        u8 status, id, b2, b3, b5, b6;
        u16 want;
    } const cases[] = {
        {0, 0x41, 0xFF, 0xFE, 0, 0, 0xFFFE},     {0, 0x41, 0x12, 0x34, 0, 0, 0x1234},
        {0xFF, 0x41, 0x12, 0x34, 0, 0, 0xFFFF},  {0, 0x73, 0x12, 0x34, 0, 0, 0xFFFF},
        {0, 0x23, 0xFF, 0xFF, 0, 0, 0xFFFF},     {0, 0x23, 0x00, 0x00, 16, 16, 0x07C7},
        {0, 0x23, 0x00, 0x00, 17, 0x80, 0x0707},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "id " << +c.id << " want " << c.want);
        expect_lockstep([&c](BiosMachine& m) {
            m.place_kernel();
            m.cpu.write32(kernel::PAD_STATE_WORD_PTR, kWord);
            for (u32 port = 0; port < 2; port++) {
                const u32 b = port ? kernel::PAD_BUFFER_PORT1 : kernel::PAD_BUFFER_PORT0;
                const u8 bytes[] = {c.status, c.id, c.b2, c.b3, 0, c.b5, c.b6};
                // Port 0 gets the case's bytes and port 1 only 0xFF, which makes its status a
                // failed one. Port 0 fills the word's low half and port 1 its high half.
                for (u32 i = 0; i < sizeof bytes; i++)
                    m.cpu.write8(b + i, port ? 0xFF : bytes[i]);
            }
            ASSERT_TRUE(m.call(kernel::PAD_BUTTONS_FILL));
            EXPECT_EQ(m.read32(kWord), 0xFFFF0000u | c.want) << "port 1 failed: its half 0xFFFF";
            EXPECT_EQ(m.cpu.gpr[kV0], m.read32(kWord));
        });
    }
}

// The bytes the exchange sent, from the port's trace: the last `count` of them.
std::vector<u8> sent_bytes(u32 seq_before)
{
    // The transmitted bytes of every exchange since sequence number seq_before, oldest first. The
    // ring is indexed by the sequence number modulo its size, so the result holds only while no
    // more than SIO_TRACE_RING exchanges have happened since.
    const SioTraceRecord* ring = nullptr;
    const u32 seq = sio_get_trace(&ring, nullptr);
    std::vector<u8> out;
    for (u32 s = seq_before; s < seq; s++)
        out.push_back(ring[s % SIO_TRACE_RING].tx);
    return out;
}

// One exchange with the pad on port 0 into a buffer of the tests' own filled with 0xEE: a digital pad
// (id 0x41) leaves two data bytes, an analog one (0x73) six, and no byte beyond them is written.
TEST(KernelSerial, ThePadExchangeKeepsAsManyDataBytesAsTheIdAnnounces)
{
    struct Case {
        int analog;
        u8 id;
        u32 bytes;
    } const cases[] = {{0, 0x41, 2}, {1, 0x73, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(+c.id);
        expect_lockstep([&c](BiosMachine& m) {
            m.place_kernel();
            sio_set_pad_connected(0, 1);
            sio_set_pad_analog(0, c.analog, 0x11, 0x22, 0x33, 0x44);
            // The low byte comes over the wire first, so 0xBEEF must be found as 0xEF at offset 2
            // and 0xBE at offset 3.
            sio_set_pad_state_slot(0, 0xBEEF);
            m.cpu.write32(kernel::PAD_BUFFERS, kPadPort0);
            for (u32 i = 0; i < 40; i++)
                m.cpu.write8(kPadPort0 + i, 0xEE);
            // With null pointers the call serves only for its sequence number, which marks where
            // this exchange begins in the trace.
            const u32 seq = sio_get_trace(nullptr, nullptr);
            ASSERT_TRUE(m.call(kernel::PAD_EXCHANGE, {0}));
            EXPECT_EQ(m.read8(kPadPort0), 0u) << "complete";
            EXPECT_EQ(m.read8(kPadPort0 + 1), c.id);
            EXPECT_EQ(m.read8(kPadPort0 + 2), 0xEFu);
            EXPECT_EQ(m.read8(kPadPort0 + 3), 0xBEu);
            // The data starts at offset 2, so its last byte lies at 1 + bytes: offset 3 for the
            // digital pad, 7 for the analog one. The byte after it must still hold the fill value.
            EXPECT_NE(m.read8(kPadPort0 + 1 + c.bytes), 0xEEu);
            EXPECT_EQ(m.read8(kPadPort0 + 2 + c.bytes), 0xEEu) << "nothing past the data";
            const std::vector<u8> sent = sent_bytes(seq);
            // Three bytes open the exchange and one more is sent for each data byte received: 5 in
            // all for a digital pad, 9 for an analog one.
            ASSERT_EQ(sent.size(), 3 + c.bytes);
            EXPECT_EQ(sent[0], 0x01u);
            EXPECT_EQ(sent[1], 0x42u);
            EXPECT_EQ(sent[2], 0x00u);
            EXPECT_EQ(g_sio.ctrl, 0) << "released";
            EXPECT_EQ(m.read32(kernel::SIO_PORT_SELECT), 0u);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

// The data phase sends the send buffer's bytes as they stand with the raw switch on, else 1 for each
// nonzero byte; nothing from a buffer whose enable byte is 0, and 0x00 without a buffer.
TEST(KernelSerial, ThePadExchangeSendsTheSendBuffersBytesRawOrAsOnes)
{
    constexpr u32 kSend = 0x80012200;
    struct Case {
        u32 buffer, raw;
        u8 enable;
        std::vector<u8> data;
    } const cases[] = {
        {kSend, 0, 1, {0, 1, 1, 1, 0, 0}},
        {kSend, 1, 1, {0x00, 0x40, 0xFF, 0x01, 0, 0}},
        {kSend, 1, 0, {0, 0, 0, 0, 0, 0}},
        {0, 1, 1, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "buffer " << c.buffer << " raw " << c.raw << " enable " << +c.enable);
        expect_lockstep([&c](BiosMachine& m) {
            m.place_kernel();
            sio_set_pad_connected(0, 1);
            // An analog pad is needed to see six sent bytes; with a digital one the data phase
            // would end after two.
            sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
            m.cpu.write32(kernel::PAD_BUFFERS, kPadPort0);
            m.cpu.write32(kernel::PAD_SEND_BUFFERS, c.buffer);
            m.cpu.write32(kernel::PAD_SEND_RAW, c.raw);
            // The bytes are laid down in every case, also where the enable byte is 0 or no buffer
            // is named, so the zeros expected there cannot come from empty memory.
            const u8 send[] = {c.enable, 0x00, 0x40, 0xFF, 0x01, 0x00, 0x00};
            for (u32 i = 0; i < sizeof send; i++)
                m.cpu.write8(kSend + i, send[i]);
            const u32 seq = sio_get_trace(nullptr, nullptr);
            ASSERT_TRUE(m.call(kernel::PAD_EXCHANGE, {0}));
            ASSERT_EQ(m.read8(kPadPort0 + 1), 0x73u);
            const std::vector<u8> sent = sent_bytes(seq);
            ASSERT_EQ(sent.size(), 9u);
            EXPECT_EQ(std::vector<u8>(sent.begin() + 3, sent.end()), c.data);
        });
    }
}

TEST(KernelSerial, WithoutAPadTheExchangeGivesUpThroughTheRelease)
{
    expect_lockstep([](BiosMachine& m) {
        m.place_kernel();
        // As a recording row the release leaves a copy of the registers at its entry. The exchange
        // must have undone its own frame by then, since it jumps to the release and does not come
        // back.
        m.replace(kernel::PAD_RELEASE);
        m.cpu.write32(kernel::PAD_BUFFERS + 4, kPadPort1);
        m.cpu.write8(kPadPort1 + 1, 0x99);
        // The registers s0 to s7 belong to the caller. Values of their own show any that the
        // exchange leaves changed on its early way out.
        for (u32 r = 16; r <= 23; r++)
            m.cpu.gpr[r] = 0x51510000 + r;
        ASSERT_TRUE(m.call(kernel::PAD_EXCHANGE, {1}));
        ASSERT_EQ(m.calls(kernel::PAD_RELEASE).size(), 1u);
        const RowCall& at = m.calls(kernel::PAD_RELEASE)[0];
        EXPECT_EQ(at.gpr[kA0], 1u);
        EXPECT_EQ(at.gpr[kRa], BiosMachine::kReturn) << "the release returns to the exchange's caller";
        EXPECT_EQ(at.gpr[kSp], BiosMachine::kStack);
        for (u32 r = 16; r <= 23; r++)
            EXPECT_EQ(at.gpr[r], 0x51510000 + r) << "s" << r - 16 << " restored";
        // The release does no work here, so this failed status was written by the exchange itself.
        EXPECT_EQ(m.read8(kPadPort1), 0xFFu);
        EXPECT_EQ(m.read8(kPadPort1 + 1), 0x99u) << "no id came";
    });
}

// ---- the memory-card steps and the step handler ---------------------------------------------------

TEST(KernelSerial, AStepOutOfRangeFailsWithoutTouchingThePortOrTheStack)
{
    struct Case {
        u32 routine, step;
    } const cases[] = {
        {kernel::CARD_READ_STEPS, 0},
        {kernel::CARD_READ_STEPS, 14},
        {kernel::CARD_WRITE_STEPS, 0},
        {kernel::CARD_WRITE_STEPS, 11},
        {kernel::CARD_STATUS_STEPS, 0},
        {kernel::CARD_STATUS_STEPS, 5},
        {kernel::CARD_STATUS_STEPS, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.routine << " step " << c.step);
        expect_lockstep([&c](BiosMachine& m) {
            m.place_kernel();
            m.cpu.write32(kernel::CARD_STEP, c.step);
            const size_t from = m.stores().size();
            ASSERT_TRUE(m.call(c.routine));
            EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            // The log takes stack stores too, so an equal count also shows that the range is
            // checked before any register is saved.
            EXPECT_EQ(m.stores().size(), from) << "no register or variable written";
        });
    }
}

// An answer of 1 means done and gives status 1; 0xFFFFFFFF or another nonzero answer such as 2
// means failed and gives status 0x21. If the step has already sent its event, the handler only
// cleans up: no service, no second event, and the status byte stays as the step left it.
TEST(KernelSerial, TheStepHandlerEndsAnOperationOnItsStepsAnswer)
{
    struct Case {
        u32 answer, port, event_sent;
        u8 status_after;
        u32 a0_service;  // 0: none
        std::vector<std::pair<u32, u32>> events;
    } const cases[] = {
        {1, 1, 0, 1, 0xA7, {{0xF0000011, 0x0004}}},
        {1, 0, 1, 0x04, 0, {}},
        {0xFFFFFFFF, 0, 0, 0x21, 0xA8, {{0xF0000011, 0x8000}}},
        {0xFFFFFFFF, 1, 1, 0x04, 0, {}},
        {2, 0, 0, 0x21, 0xA8, {{0xF0000011, 0x8000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "answer " << c.answer << " port " << c.port << " sent " << c.event_sent);
        expect_lockstep([&c](BiosMachine& m) {
            place_driver(m);
            m.replace(kernel::EVENT_DELIVER);
            m.stand_in(kStepRow, c.answer);
            m.cpu.write32(kernel::CARD_PORT, c.port);
            m.cpu.write32(kernel::CARD_STEP_ROUTINE + 4 * c.port, kStepRow);
            // All of this is given the state of an operation under way, so that each thing the
            // handler has to undo is seen to change.
            m.cpu.write32(kernel::CARD_STEP, 4);
            m.cpu.write32(kernel::CARD_BUSY, 1);
            m.cpu.write32(kernel::CARD_EVENT_SENT, c.event_sent);
            m.cpu.write32(kernel::CARD_SKIP_FLAG_CHECK, 1);
            m.cpu.write8(kernel::CARD_PORT_STATUS + c.port, 0x04);
            m.cpu.write32(L::kSlots + 8 * kernel::CARD_HANDLER_SLOT, kernel::CARD_HANDLER_RECORD);
            // The vertical blank's bit is set beside the serial one, so the test sees that only
            // the serial bit goes.
            i_mask = 0x81;
            ASSERT_TRUE(m.call(kernel::CARD_STEP_HANDLER, {1}));
            ASSERT_EQ(m.calls(kStepRow).size(), 1u);
            EXPECT_EQ(m.read32(kernel::CARD_STEP), 0u);
            EXPECT_EQ(m.read32(kernel::CARD_BUSY), 0u);
            EXPECT_EQ(m.read32(L::kSlots + 8 * kernel::CARD_HANDLER_SLOT), 0u) << "the record unchained";
            EXPECT_EQ(i_mask, 0x01u) << "the serial interrupt masked";
            EXPECT_EQ(g_sio.ctrl & 0x2002, 0) << "the port deselected";
            EXPECT_EQ(m.read8(kernel::CARD_PORT_STATUS + c.port), c.status_after);
            EXPECT_EQ(events(m), c.events);
            // The sum covers both services, so calling the right one and the other as well would
            // fail.
            EXPECT_EQ(a0_calls(m, 0xA7) + a0_calls(m, 0xA8), c.a0_service ? 1u : 0u);
            if (c.a0_service) {
                EXPECT_EQ(a0_calls(m, c.a0_service), 1u);
            }
            // When the event was already sent, the last port and the flag check are the business
            // of the step that sent it, so they are checked only here.
            if (!c.event_sent) {
                EXPECT_EQ(m.read32(kernel::CARD_LAST_PORT), c.port);
                EXPECT_EQ(m.read32(kernel::CARD_SKIP_FLAG_CHECK), 0u);
            }
            // A finished operation leaves the mark as it was; a failed one clears it.
            EXPECT_EQ(m.read32(kernel::CARD_EVENT_SENT), c.answer == 1 ? c.event_sent : 0u);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

TEST(KernelSerial, TheStepHandlerGoesOnWithTheRecordChainedAndTheInterruptEnabled)
{
    expect_lockstep([](BiosMachine& m) {
        place_driver(m);
        // An answer of 0 means that the operation goes on: the handler must leave everything armed
        // for the next serial interrupt.
        m.stand_in(kStepRow, 0);
        m.cpu.write32(kernel::CARD_PORT, 1);
        m.cpu.write32(kernel::CARD_STEP_ROUTINE + 4, kStepRow);
        m.cpu.write32(kernel::CARD_STEP_DELAY, 5);
        m.cpu.write32(L::kSlots + 8 * kernel::CARD_HANDLER_SLOT, kernel::CARD_HANDLER_RECORD);
        i_mask = 0x01;
        i_stat = 0x80;
        ASSERT_TRUE(m.call(kernel::CARD_STEP_HANDLER, {1}));
        // The counter goes from 0 to 1 before the step routine runs, which is why a routine's
        // first step is 1 and it refuses 0.
        EXPECT_EQ(m.read32(kernel::CARD_STEP), 1u) << "advanced before the call";
        EXPECT_EQ(m.read32(kernel::SIO_PORT_SELECT), 0x2000u);
        EXPECT_EQ(m.calls(kStepRow)[0].gpr[kA1], 0x1F800000u) << "the port's base for the step";
        EXPECT_EQ(m.read32(L::kSlots + 8 * kernel::CARD_HANDLER_SLOT), kernel::CARD_HANDLER_RECORD);
        EXPECT_EQ(i_mask, 0x81u);
        EXPECT_EQ(i_stat & 0x80, 0u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    });
}

// The third step of each operation on the FLAG byte the card answered: a new card (bit 3) ends it
// with its own event; the status probe also ends on bit 2, which the read ignores and the write keeps
// for its last step; with the flag check off nothing happens.
TEST(KernelSerial, TheThirdStepActsOnTheFlagByteUnlessTheCheckIsOff)
{
    constexpr u32 kRead = kernel::CARD_READ_STEPS, kWrite = kernel::CARD_WRITE_STEPS;
    constexpr u32 kStatus = kernel::CARD_STATUS_STEPS;
    // With both bits set the order of the tests decides: on 0x0C the status probe acts on bit 2
    // and reports 0x8000, while the write acts on bit 3 and reports 0x2000. The rows with skip 1
    // show that even a set bit then ends nothing.
    struct Case {
        u32 routine;
        u8 flag;
        u32 skip, want, a0_service, specifier;
    } const cases[] = {
        {kStatus, 0x00, 0, 0, 0, 0},
        {kStatus, 0x08, 0, 0xFFFFFFFF, 0xAA, 0x2000},
        {kStatus, 0x04, 0, 0xFFFFFFFF, 0xA8, 0x8000},
        {kStatus, 0x0C, 0, 0xFFFFFFFF, 0xA8, 0x8000},
        {kStatus, 0x08, 1, 0, 0, 0},
        {kRead, 0x08, 0, 0xFFFFFFFF, 0xAA, 0x2000},
        {kRead, 0x04, 0, 0, 0, 0},
        {kRead, 0x0C, 1, 0, 0, 0},
        {kWrite, 0x0C, 0, 0xFFFFFFFF, 0xAA, 0x2000},
        {kWrite, 0x04, 0, 0, 0, 0},
        {kWrite, 0x08, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.routine << " flag " << +c.flag << " skip " << c.skip);
        expect_lockstep([&c](BiosMachine& m) {
            place_driver(m);
            m.replace(kernel::EVENT_DELIVER);
            m.cpu.write32(kernel::CARD_PORT, 1);
            m.cpu.write32(kernel::CARD_STEP, 3);
            m.cpu.write32(kernel::CARD_SKIP_FLAG_CHECK, c.skip);
            m.cpu.write8(kernel::CARD_PORT_STATUS + 1, 4);
            // The received byte is placed in the port directly, so the step reads it as the card's
            // answer without a card.
            g_sio.rx_data = c.flag;
            ASSERT_TRUE(m.call(c.routine));
            EXPECT_EQ(m.cpu.gpr[kV0], c.want);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            // Checked for every write case, also with the check off: the byte is stored before the
            // decision whether to act on it.
            if (c.routine == kWrite) {
                EXPECT_EQ(m.read8(kernel::CARD_WRITE_FLAG + 1), c.flag) << "kept for the last step";
            }
            if (!c.a0_service) {
                EXPECT_TRUE(events(m).empty());
                EXPECT_EQ(m.read8(kernel::CARD_PORT_STATUS + 1), 4u);
                // Leaves the lambda only; the loop goes on with the next case.
                return;
            }
            EXPECT_EQ(a0_calls(m, c.a0_service), 1u);
            const std::vector<std::pair<u32, u32>> want = {{0xF0000011, c.specifier}};
            EXPECT_EQ(events(m), want);
            EXPECT_EQ(m.read8(kernel::CARD_PORT_STATUS + 1), 1u) << "the port takes the next request";
            EXPECT_EQ(m.read32(kernel::CARD_LAST_PORT), 1u);
            // This mark goes with the 0xFFFFFFFF answer. It tells the step handler that the event
            // is out, so that it does not report the failure a second time.
            EXPECT_EQ(m.read32(kernel::CARD_EVENT_SENT), 1u);
        });
    }
}

// ---- the vertical-blank handler's card part -------------------------------------------------------

TEST(KernelSerial, AnOperationStillBusyAtTheNextVerticalBlankTimesOut)
{
    expect_lockstep([](BiosMachine& m) {
        place_driver(m);
        m.replace(kernel::EVENT_DELIVER);
        m.cpu.write32(kernel::CARD_STARTED, 1);
        m.cpu.write32(kernel::CARD_BUSY, 1);
        m.cpu.write32(kernel::CARD_PORT, 1);
        m.cpu.write32(kernel::CARD_STEP, 7);
        m.cpu.write32(L::kSlots + 8 * kernel::CARD_HANDLER_SLOT, kernel::CARD_HANDLER_RECORD);
        i_mask = 0x81;
        const size_t from = m.stores().size();
        ASSERT_TRUE(m.call(kernel::PAD_VBLANK_HANDLER, {1}));
        EXPECT_EQ(m.read8(kernel::CARD_PORT_STATUS + 1), 0x11u);
        EXPECT_EQ(m.read32(kernel::CARD_LAST_PORT), 1u);
        EXPECT_EQ(m.read32(kernel::CARD_BUSY), 0u);
        EXPECT_EQ(m.read32(kernel::CARD_STEP), 0u);
        // The timeout uses up this vertical blank; the other port gets its turn at a later one.
        EXPECT_EQ(m.read32(kernel::CARD_PORT), 1u) << "the port is not toggled";
        EXPECT_EQ(i_mask, 0x01u);
        EXPECT_EQ(m.read32(L::kSlots + 8 * kernel::CARD_HANDLER_SLOT), 0u);
        EXPECT_EQ(a0_calls(m, 0xA9), 1u);
        const std::vector<std::pair<u32, u32>> want = {{0xF0000011, 0x0100}};
        EXPECT_EQ(events(m), want);
        const std::vector<std::pair<u32, u32>> tail = {
            {0x1F80104A, 0x40}, {0x1F80104E, 0x88}, {0x1F801048, 0x0D}, {0x1F80104A, 0}};
        std::vector<std::pair<u32, u32>> writes = sio_writes(m, from);
        // Needed before the erase, since end() - 4 on a shorter list would be undefined.
        ASSERT_GE(writes.size(), 4u);
        // Only the last four writes are compared, as the handler may use the port before them.
        // They are the same four that open the full port reset, here without the select writes
        // after them.
        writes.erase(writes.begin(), writes.end() - 4);
        EXPECT_EQ(writes, tail) << "the port reset last";
    });
}

TEST(KernelSerial, TheNextVerticalBlankStartsAPendingRequestOnTheOtherPort)
{
    expect_lockstep([](BiosMachine& m) {
        place_driver(m);
        m.replace(kernel::CARD_STEP_HANDLER);
        m.cpu.write32(kernel::CARD_STARTED, 1);
        // The handler takes the ports in turn, so starting from port 0 it must look at port 1.
        // Port 0 is idle with status 1, and port 1 has a read waiting with status 2.
        m.cpu.write32(kernel::CARD_PORT, 0);
        m.cpu.write32(kernel::CARD_BUFFER + 4, kSectorData);
        m.cpu.write8(kernel::CARD_PORT_STATUS, 1);
        m.cpu.write8(kernel::CARD_PORT_STATUS + 1, 2);
        // A mark left by the previous operation would make the step handler swallow the new one's
        // event, so the start must clear it.
        m.cpu.write32(kernel::CARD_EVENT_SENT, 1);
        ASSERT_TRUE(m.call(kernel::PAD_VBLANK_HANDLER, {1}));
        ASSERT_EQ(m.calls(kernel::CARD_STEP_HANDLER).size(), 1u);
        const RowCall& at = m.calls(kernel::CARD_STEP_HANDLER)[0];
        EXPECT_EQ(at.gpr[kA0], 1u);
        EXPECT_EQ(at.gpr[kRa], BiosMachine::kReturn) << "the step handler returns to the handler's caller";
        EXPECT_EQ(at.gpr[kSp], BiosMachine::kStack);
        EXPECT_EQ(m.read32(kernel::CARD_PORT), 1u);
        // The start points the fast hook's status, checksum and buffer at the chosen port, which
        // the hook depends on during the data phase. The addresses are literals, so they do not
        // move with the constants.
        EXPECT_EQ(m.read32(kernel::CARD_FAST_STATUS_PTR), 0x4C4Du);
        EXPECT_EQ(m.read32(kernel::CARD_FAST_CHECKSUM_PTR), 0x4C24u);
        EXPECT_EQ(m.read32(kernel::CARD_FAST_BUFFER_PTR), kSectorData);
        EXPECT_EQ(m.read32(kernel::CARD_EVENT_SENT), 0u);
        EXPECT_EQ(m.read32(L::kSlots + 8 * kernel::CARD_HANDLER_SLOT), kernel::CARD_HANDLER_RECORD);
    });
}

// ---- the driver on the real port -------------------------------------------------------------------

void place_for_interrupts(BiosMachine& m) { L::place_for_interrupts(m); }

// Runs the loop with interrupts on through `frames` vertical blanks, ending half a frame after the
// last, when its handlers are done.
void run_frames(BiosMachine& m, u32 frames)
{
    m.cpu.cop0[PSX_COP0_SR] = 0x40000401;
    // For frames = 1 this is the time to the next vertical blank plus half a period, for 2 one
    // period more. `frames` must be at least 1: at 0 the subtraction wraps to 0xFFFFFFFF periods.
    m.run_for(kIdle, interrupts_cycles_to_vblank() + u64(frames - 1) * g_psx_vblank_cycles + g_psx_vblank_cycles / 2);
}

TEST(KernelSerialDevices, EveryVerticalBlankReadsThePadIntoItsBufferAndTheCallersWord)
{
    constexpr u16 kButtons = 0xBEEF;
    BiosMachine m;
    place_for_interrupts(m);
    sio_set_pad_connected(0, 1);
    sio_set_pad_connected(1, 0);
    sio_set_pad_state_slot(0, kButtons);
    m.cpu.write8(kernel::PAD_BUFFER_PORT1 + 1, 0x99);
    ASSERT_TRUE(m.call(kernel::PAD_TYPED_SETUP, {0x20000001, kWord}));
    ASSERT_EQ(m.cpu.gpr[kV0], 2u);
    // The set-up clears both buffers, so the marker has to be written after it for the check that
    // a missing pad's id byte is left alone.
    m.cpu.write8(kernel::PAD_BUFFER_PORT1 + 1, 0x99);
    run_frames(m, 2);
    EXPECT_EQ(m.read8(kernel::PAD_BUFFER_PORT0), 0u) << "complete";
    EXPECT_EQ(m.read8(kernel::PAD_BUFFER_PORT0 + 1), 0x41u);
    EXPECT_EQ(m.read8(kernel::PAD_BUFFER_PORT0 + 2), kButtons & 0xFF);
    EXPECT_EQ(m.read8(kernel::PAD_BUFFER_PORT0 + 3), kButtons >> 8);
    EXPECT_EQ(m.read8(kernel::PAD_BUFFER_PORT1), 0xFFu) << "no pad on port 1";
    EXPECT_EQ(m.read8(kernel::PAD_BUFFER_PORT1 + 1), 0x99u) << "its id byte kept";
    // 0xBEEF arrives with its bytes swapped as 0xEFBE in the low half; the high half is 0xFFFF for
    // the port without a pad.
    EXPECT_EQ(m.read32(kWord), 0xFFFF0000u | ((kButtons & 0xFF) << 8) | (kButtons >> 8));
    sio_set_pad_state_slot(0, 0xFFFF);
    run_frames(m, 2);
    EXPECT_EQ(m.read32(kWord), 0xFFFFFFFFu) << "released";
}

// The card service on port 0's card; port 1 has none.
struct CardRun {
    // The card file lives in the machine's own directory, so the constructor body can take the
    // folder's path only from the finished machine.
    BiosMachine m;
    std::string folder;

    CardRun()
    {
        folder = m.dir.path();
        MemcardConfig config = {{{nullptr, 1}, {nullptr, 0}}};
        // The card slots are set before the driver starts. Slot 0 is the enabled one, and its file
        // is the card1.mcd that card_file_sector reads.
        memcard_init_slots(folder.c_str(), &config);
        place_for_interrupts(m);
        // Recorded instead of delivered, so that last_event can tell how each operation ended.
        m.replace(kernel::EVENT_DELIVER);
        m.call(kernel::CARD_SETUP, {0});
        m.call(kernel::CARD_START);
    }
    // Posts a request as the card services do, in their order, the status byte last.
    void post(u32 device, u32 sector, u32 buffer, u32 routine, u8 status)
    {
        // The device number's high digit is the port: 0x00 gives port 0 and 0x10 gives port 1.
        const u32 port = device / 16;
        m.cpu.write32(kernel::CARD_STEP, 0);
        m.cpu.write32(kernel::CARD_DEVICE + 4 * port, device);
        m.cpu.write32(kernel::CARD_BUFFER + 4 * port, buffer);
        m.cpu.write32(kernel::CARD_STEP_ROUTINE + 4 * port, routine);
        m.cpu.write32(kernel::CARD_SECTOR + 4 * port, sector);
        // This byte is what makes the request visible to the vertical-blank handler. Written
        // earlier, it could start an operation with the previous request's buffer, sector or step
        // routine.
        m.cpu.write8(kernel::CARD_PORT_STATUS + port, status);
    }
    // Runs until the port is idle again (at most `frames`); the port's status byte.
    u8 finish(u32 port, u32 frames = 8)
    {
        // Bit 0 marks an idle port: the end values 1, 0x11 and 0x21 have it, the requests 0, 2 and
        // 4 do not. If the limit is reached first, the busy status is returned and the caller's
        // comparison fails instead of the test hanging.
        for (u32 i = 0; i < frames && !(m.read8(kernel::CARD_PORT_STATUS + port) & 1); i++)
            run_frames(m, 1);
        return m.read8(kernel::CARD_PORT_STATUS + port);
    }
    // Without any event this is {0, 0}, which matches none of the expected ones.
    std::pair<u32, u32> last_event() { return events(m).empty() ? std::pair<u32, u32>() : events(m).back(); }
    std::vector<u8> card_file_sector(u32 sector)
    {
        // Reads the file as it is on disk, so a test calls memcard_flush first to have the card's
        // latest writes in it.
        std::ifstream in(folder + "/card1.mcd", std::ios::binary);
        std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A missing or short file gives an empty vector instead of a read past the end.
        if (bytes.size() < (sector + 1) * 128)
            return {};
        // Sector 0x123, for example, is the 128 bytes from offset 291 * 128 = 37248.
        return std::vector<u8>(bytes.begin() + sector * 128, bytes.begin() + (sector + 1) * 128);
    }
};

TEST(KernelSerialDevices, ACardSectorIsWrittenAndReadBackThroughTheHook)
{
    CardRun r;
    BiosMachine& m = r.m;
    // The set-up must have put the hook's four-word call in place; without it the data phase would
    // not go through the fast hook.
    for (u32 i = 0; i < 4; i++)
        EXPECT_EQ(m.read32(kernel::CARD_HOOK_WORDS + 4 * i), m.read32(kernel::CARD_HOOK_CALL_ROM + 4 * i));
    std::vector<u8> data(128);
    for (u32 i = 0; i < 128; i++) {
        // 7 is odd, so the 128 values all differ modulo 256, and a lost, doubled or swapped byte
        // shows up.
        data[i] = static_cast<u8>(i * 7 + 3);
        m.cpu.write8(kSectorData + i, data[i]);
    }
    // The flag check is on, so this write stops at its third step on the new-card bit and the
    // sector is not sent. The same request is therefore posted again below with the check off.
    r.post(0x00, 0x123, kSectorData, kernel::CARD_WRITE_STEPS, 4);
    EXPECT_EQ(r.finish(0), 1u) << "a fresh card reports itself new";
    EXPECT_EQ(r.last_event(), std::make_pair(0xF0000011u, 0x2000u));

    m.cpu.write32(kernel::CARD_SKIP_FLAG_CHECK, 1);  // as the flag-check switch of the card services does
    r.post(0x00, 0x123, kSectorData, kernel::CARD_WRITE_STEPS, 4);
    EXPECT_EQ(r.finish(0), 1u);
    EXPECT_EQ(r.last_event(), std::make_pair(0xF0000011u, 0x0004u));
    EXPECT_EQ(m.read32(kernel::CARD_FAST_COUNT), 128u) << "the hook sent every data byte";
    memcard_flush(0);
    EXPECT_EQ(r.card_file_sector(0x123), data);

    // The switch holds for one operation only: the end of the write turned the check on again.
    // That this read still completes shows that the card no longer reports itself new.
    r.post(0x00, 0x123, kSectorBack, kernel::CARD_READ_STEPS, 2);
    EXPECT_EQ(r.finish(0), 1u);
    EXPECT_EQ(r.last_event(), std::make_pair(0xF0000011u, 0x0004u));
    // The hook stops a read one byte early; the comparison below shows that the last byte arrives
    // all the same.
    EXPECT_EQ(m.read32(kernel::CARD_FAST_COUNT), 127u) << "the hook received all but the last";
    for (u32 i = 0; i < 128; i++)
        EXPECT_EQ(m.read8(kSectorBack + i), data[i]) << "byte " << i;

    // A status probe moves no data, so it needs neither a sector nor a buffer, and its request
    // status is 0.
    r.post(0x00, 0, 0, kernel::CARD_STATUS_STEPS, 0);
    EXPECT_EQ(r.finish(0), 1u);
    EXPECT_EQ(r.last_event(), std::make_pair(0xF0000011u, 0x0004u));
}

TEST(KernelSerialDevices, AMissingCardTimesOutAndASectorBeyondTheCardFails)
{
    CardRun r;
    BiosMachine& m = r.m;
    // Device 0x10 is on port 1, which has no card. Nothing answers, so the next vertical blank
    // finds the operation still busy and times it out.
    r.post(0x10, 5, kSectorData, kernel::CARD_READ_STEPS, 2);
    EXPECT_EQ(r.finish(1), 0x11u);
    EXPECT_EQ(r.last_event(), std::make_pair(0xF0000011u, 0x0100u));
    EXPECT_EQ(m.read32(kernel::CARD_SKIP_FLAG_CHECK), 0u);

    // Flushed first, so that the sector is compared with what the file holds just before the bad
    // write. 0x3FF is the last sector, the one a number cut down to the card's size would hit.
    memcard_flush(0);
    const std::vector<u8> before = r.card_file_sector(0x3FF);
    // Without this the fresh card would end the write with its new-card event before the sector
    // number mattered.
    m.cpu.write32(kernel::CARD_SKIP_FLAG_CHECK, 1);
    r.post(0x00, 0x400, kSectorData, kernel::CARD_WRITE_STEPS, 4);
    EXPECT_EQ(r.finish(0), 0x21u);
    EXPECT_EQ(r.last_event(), std::make_pair(0xF0000011u, 0x8000u));
    memcard_flush(0);
    EXPECT_EQ(r.card_file_sector(0x3FF), before) << "the card file is unchanged";
}

// The road from the host: a key bound to cross, pushed into SDL's queue, is sampled by the host pump
// at a vertical blank and read by the kernel's driver into the word the guest named.
class KernelSerialHostInput : public InputFixture {
protected:
    void TearDown() override
    {
        // Taken out before the base fixture is torn down, so that no later vertical blank calls
        // the host pump after the input set-up it uses is gone.
        gpu_set_vblank_callback(nullptr);
        InputFixture::TearDown();
    }
};

TEST_F(KernelSerialHostInput, ABoundKeyClearsItsButtonInTheGuestsWordWithinTwoFramesAndReleaseSetsIt)
{
    constexpr u32 kCross = 0x4000;  // the pad's bit; the word holds its bytes swapped
    // 0x4000 becomes 0x0040, so with cross pressed the port's half of the word reads 0xFFBF.
    constexpr u32 kCrossInWord = ((kCross & 0xFF) << 8) | (kCross >> 8);
    g_players[0].source = PLAYER_SOURCE_KEYBOARD;
    // The button word takes the buttons of a digital pad; with the analog id it would read 0xFFFF
    // whatever key is down.
    g_players[0].mode = PLAYER_MODE_DIGITAL;
    BiosMachine m;
    place_for_interrupts(m);
    sio_set_pad_connected(0, 1);
    ASSERT_TRUE(m.call(kernel::PAD_TYPED_SETUP, {0x20000001, kWord}));
    // From here on each vertical blank of the run also runs the host pump, which is what carries
    // the SDL key into the pad's state.
    gpu_set_vblank_callback(sdl_vblank_present);
    run_frames(m, 1);
    EXPECT_EQ(m.read32(kWord) & 0xFFFF, 0xFFFFu) << "nothing pressed";
    sdl_test_key(SDL_SCANCODE_X, true);
    // Two frames leave room for the key to be sampled at one vertical blank and to reach the
    // guest's word at the next.
    run_frames(m, 2);
    EXPECT_EQ(m.read32(kWord) & 0xFFFF, 0xFFFFu & ~kCrossInWord) << "cross pressed";
    sdl_test_key(SDL_SCANCODE_X, false);
    run_frames(m, 2);
    EXPECT_EQ(m.read32(kWord) & 0xFFFF, 0xFFFFu) << "released";
}

}  // namespace KV_TEST_FILE
