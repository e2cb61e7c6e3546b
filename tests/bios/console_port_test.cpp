// The console port device's set-up, open, poll and registration on the real bus, where expansion
// region 2 reads 0: no byte is ever waiting there; its transfer and control requests on a port of the
// test's own (the CPU's byte reads of the port registers answered from a queue) with the console input
// buffer's kernel calls as a row of the test's. Compiled and interpreted alike.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/bus.h"
#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kInit = 0xBFC07968, kOpen = 0xBFC079C8, kPoll = 0xBFC07A24;
constexpr u32 kTransfer = 0xBFC07A74, kControl = 0xBFC07CA4, kReport = 0xBFC23080;
constexpr u32 kBlock = 0x80120000, kBuffer = 0x80121000, kStatus = 0x1F802000;
// The buffer is a flags word, two pointers and the storage. Its 256 bytes end at 0xB04C, where the
// acknowledge register's address is kept, followed at 0xB050 by the status register's address.
constexpr u32 kFlags = 0xAF40, kFirst = 0xAF44, kSecond = 0xAF48, kStorage = 0xAF4C;

TEST(ConsolePort, InitialisationStoresTheBasesAndLeavesTheBufferUnset)
{
    expect_lockstep([](BiosMachine& m) {
        // Values other than 0, so that the zeros read afterwards must be the routine's own stores.
        m.cpu.write32(0xAF44, 0x1234);
        m.cpu.write32(0xAF48, 0x1234);
        ASSERT_TRUE(m.call(kInit));
        EXPECT_EQ(m.read32(0xB050), 0x1F802000u);
        EXPECT_EQ(m.read32(0xB04C), 0x1F802030u);
        EXPECT_EQ(m.read32(0xAF44), 0u);
        EXPECT_EQ(m.read32(0xAF48), 0u);
        EXPECT_EQ(m.cpu.gpr[kV0], 0xAF40u);
        // The region reads 0 whatever is written to it, so the acknowledge of 0x20 can only be
        // found in the store record.
        bool acknowledged = false;
        for (const StoreRecord& s : m.stores())
            acknowledged |= s.address == 0x1F802030 && s.size == 1 && s.value == 0x20;
        EXPECT_TRUE(acknowledged);
    });
}

TEST(ConsolePort, OpenTakesUnits0And1AndEmptiesTheBuffer)
{
    // An accepted unit gets 0x1000 added to its mode, 0x3 becoming 0x1003. A refused one keeps its
    // mode and leaves error 6 in the block.
    struct Case {
        u32 unit, v0, mode, error;
    } const cases[] = {{0, 0, 0x1003, 0}, {1, 0, 0x1003, 0}, {2, 0xFFFFFFFF, 0x3, 6}, {3, 0xFFFFFFFF, 0x3, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        expect_lockstep([&c](BiosMachine& m) {
            m.cpu.write32(kBlock, 0x3);
            m.cpu.write32(kBlock + 4, c.unit);
            m.cpu.write32(0xAF44, 0x1234);
            // Stores recorded up to here are not the routine's; the entry at this index is the
            // first one it makes.
            const size_t before = m.stores().size();
            ASSERT_TRUE(m.call(kOpen, {kBlock}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(m.read32(kBlock), c.mode);
            EXPECT_EQ(m.read32(kBlock + 24), c.error);
            // A refused open must leave the buffer alone, so the marker stays.
            EXPECT_EQ(m.read32(0xAF44), c.error ? 0x1234u : 0xAF4Cu);
            if (!c.error) {
                EXPECT_EQ(m.read32(0xAF48), 0xAF4Cu);
            }
            EXPECT_EQ(m.stores().at(before).address, 0xBF802041u) << "the POST display first";
            EXPECT_EQ(m.stores().at(before).value, 0x0Cu);
        });
    }
}

TEST(ConsolePort, PollOnTheRealBusFindsNothing)
{
    expect_lockstep([](BiosMachine& m) {
        // The poll finds the port through the base words, which initialisation has to store first.
        ASSERT_TRUE(m.call(kInit));
        m.cpu.gpr[kV0] = 0x5555;
        ASSERT_TRUE(m.call(kPoll));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    });
}

// The standard-stream set-up installs its device through A0 0x99 (mode 0, the console stream) or 0x98
// (the console port device): the image's table names the two registrations.
TEST(ConsolePort, TheStandardStreamSlotsNameTheTwoRegistrations)
{
    BiosMachine m;
    m.place_kernel();  // the RAM kernel as the reset copies it from the image
    EXPECT_EQ(m.read32(kernel::A0_TEMPLATE + 4 * 0x98), 0xBFC07D94u);
    EXPECT_EQ(m.read32(kernel::A0_TEMPLATE + 4 * 0x99), 0xBFC07DA8u);
}

TEST(ConsolePort, RegistrationHandsB0x47ItsDescriptorAndReturnsToTheCaller)
{
    constexpr u32 kAddDevice = 0x80060000;
    for (const auto& [routine, descriptor] : {std::pair<u32, u32>{0xBFC07D94, 0xBFC0A3D0}, {0xBFC07DA8, 0xBFC0A380}}) {
        SCOPED_TRACE(routine);
        // The init-captures copy the two names because a structured binding cannot portably be
        // captured by name in C++17.
        expect_lockstep([routine = routine, descriptor = descriptor](BiosMachine& m) {
            KernelLayout::place(m);
            m.cpu.write32(kernel::B0_TABLE + 4 * 0x47, kAddDevice);
            m.stand_in(kAddDevice, 1);
            ASSERT_TRUE(m.call(routine));
            ASSERT_EQ(m.calls(kAddDevice).size(), 1u);
            EXPECT_EQ(m.calls(kAddDevice)[0].gpr[kA0], descriptor);
            EXPECT_EQ(m.calls(kAddDevice)[0].gpr[kT1], 0x47u);
            EXPECT_EQ(m.calls(kAddDevice)[0].gpr[kRa], BiosMachine::kReturn);
            EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        });
    }
}

// The port of the tests, in RAM, where the kernel's two base words point: a byte waits while the
// status shows bit 4, the port takes a byte while it shows bit 3. Each C0 0x15 that hands a polled byte
// on brings the next byte of the queue to the registers.
struct TestPort {
    static constexpr u32 kRegisters = 0x80122000, kAcknowledge = 0x80122030;
    // Queue and ready flag are static, which lets ConsoleCalls move the port on without holding a
    // TestPort. They also outlive a run, so each run that uses the port has to start with attach.
    static inline std::deque<u8> s_queue;
    static inline bool s_ready = true;
    static void show(CPUState& cpu)
    {
        (void)cpu;  // the port's own change, past the store record the guest's stores go to
        // With output possible, the status is 0x18 while a byte waits and 0x08 once the queue is
        // empty. The byte itself shows two addresses further on, in the register that also takes
        // output.
        psx_write_byte(kRegisters, static_cast<u8>((s_queue.empty() ? 0 : 0x10) | (s_ready ? 0x08 : 0)));
        psx_write_byte(kRegisters + 2, s_queue.empty() ? 0 : s_queue.front());
    }
    // Call this after ConsoleCalls::serve, which points the same two base words at the real bus;
    // the other way round, the routine would not see this port.
    static void attach(BiosMachine& m, std::vector<u8> bytes, bool ready = true)
    {
        s_queue.assign(bytes.begin(), bytes.end());
        s_ready = ready;
        m.cpu.write32(0xB050, kRegisters);
        m.cpu.write32(0xB04C, kAcknowledge);
        show(m.cpu);
    }
    // Drops the byte just handed on and shows the next. On an empty queue it only refreshes the
    // registers, which then say that nothing waits.
    static void advance(CPUState& cpu)
    {
        if (!s_queue.empty())
            s_queue.pop_front();
        show(cpu);
    }
    // The bytes taken: each acknowledged with 0x20.
    static u32 acknowledged(BiosMachine& m)
    {
        u32 n = 0;
        for (const StoreRecord& s : m.stores())
            n += s.address == kAcknowledge && s.size == 1 && s.value == 0x20;
        return n;
    }
    // Collects the guest's byte stores to the data register in order. The bytes that show puts
    // there are not in the store record and so are not taken for output.
    static std::vector<u8> sent(BiosMachine& m)
    {
        std::vector<u8> bytes;
        for (const StoreRecord& s : m.stores())
            if (s.address == kRegisters + 2 && s.size == 1)
                bytes.push_back(static_cast<u8>(s.value));
        return bytes;
    }
};

// C0 0x15, 0x16 and 0x17 served by the test: the values put, a ring of them behind the buffer's two
// pointers, the sweeps counted; `on_sweep` may change guest memory at each sweep.
struct ConsoleCalls {
    // put keeps each value exactly as 0x15 received it, with the bits above the low byte, for the
    // tests to compare.
    std::vector<u32> put;
    // The values live here on the host; guest memory only sees the two pointers move, and the
    // storage itself is not filled.
    std::deque<u32> ring;
    u32 sweeps = 0, taken = 0;
    // Gets the number of sweeps already done, so the first sweep passes 0.
    std::function<void(CPUState&, u32)> on_sweep;

    // The served routine keeps a pointer to this object, which must therefore live until the
    // machine has made its last call.
    void serve(BiosMachine& m)
    {
        // Equal pointers mean an empty buffer.
        m.cpu.write32(kFirst, kStorage);
        m.cpu.write32(kSecond, kStorage);
        m.cpu.write32(0xB050, kStatus);
        m.cpu.write32(0xB04C, 0x1F802030);
        m.serve(kernel::C0_VECTOR, [this](CPUState& cpu) -> u32 {
            switch (cpu.gpr[kT1]) {
            case 0x15:
                EXPECT_EQ(cpu.gpr[kA0], kFlags);
                put.push_back(cpu.gpr[kA1]);
                push(cpu, cpu.gpr[kA1]);
                // The next byte appears only after this one is in the ring, so the drain loop sees
                // the queue one byte at a time and ends when the status drops bit 4.
                TestPort::advance(cpu);
                return 0;
            case 0x16:
                // Runs before the count goes up, and may change what the waiting routine looks at
                // next.
                if (on_sweep)
                    on_sweep(cpu, sweeps);
                sweeps++;
                return 0;
            case 0x17: {
                EXPECT_EQ(cpu.gpr[kA0], kFlags);
                // The routine has to compare the pointers before it takes; a take without a byte
                // fails the test.
                EXPECT_FALSE(ring.empty()) << "a take from an empty buffer";
                const u32 v = ring.empty() ? 0xFFFFFFFF : ring.front();
                if (!ring.empty())
                    ring.pop_front();
                taken++;
                // The first pointer follows the takes and meets the second after the last one:
                // three puts and three takes leave both at kStorage + 3. Neither wraps here, which
                // is enough for the few bytes a test uses.
                cpu.write32(kFirst, kStorage + taken);
                return v;
            }
            default:
                ADD_FAILURE() << "C0 call " << cpu.gpr[kT1];
                return 0;
            }
        });
    }
    // Also used by a sweep to bring in a byte that did not come through 0x15; such a byte is not
    // listed in put.
    void push(CPUState& cpu, u32 v)
    {
        ring.push_back(v);
        cpu.write32(kSecond, cpu.read32(kSecond) + 1);
    }
};

// Fills the block's first four words, always with unit 0. The error word at offset 24 is left as
// it was.
void put_block(BiosMachine& m, u32 mode, u32 count, u32 address = kBuffer)
{
    m.cpu.write32(kBlock + 0, mode);
    m.cpu.write32(kBlock + 4, 0);
    m.cpu.write32(kBlock + 8, address);
    m.cpu.write32(kBlock + 12, count);
}

TEST(ConsolePort, ABlockingReadDrainsThePortAndTakesFromTheBuffer)
{
    expect_lockstep([](BiosMachine& m) {
        ConsoleCalls calls;
        calls.serve(m);
        TestPort::attach(m, {0x61, 0x00, 0x62});
        put_block(m, 0x1001, 3);
        ASSERT_TRUE(m.call(kTransfer, {kBlock, 1}));
        // The bit 0x100 keeps a NUL from looking like "no byte", and only the low byte reaches
        // memory: 0x161 is stored as 0x61.
        EXPECT_EQ(calls.put, (std::vector<u32>{0x161, 0x100, 0x162})) << "a NUL byte is 0x100 and goes on";
        EXPECT_EQ(calls.taken, 3u);
        EXPECT_EQ(m.read8(kBuffer), 0x61);
        EXPECT_EQ(m.read8(kBuffer + 1), 0x00);
        EXPECT_EQ(m.read8(kBuffer + 2), 0x62);
        EXPECT_EQ(m.read32(kBlock + 12), 0u);
        EXPECT_EQ(m.read32(kBlock + 8), kBuffer + 3);
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    });
}

TEST(ConsolePort, ABlockingReadWaitsThroughC0x16UntilTheBufferHoldsAByte)
{
    expect_lockstep([](BiosMachine& m) {
        ConsoleCalls calls;
        calls.on_sweep = [&calls](CPUState& cpu, u32 n) {
            // The fifth sweep, as counting starts at 0; hence the 5 sweeps expected below.
            if (n == 4)
                calls.push(cpu, 'z');  // what another device's sweep would bring
        };
        calls.serve(m);
        // The port has no byte at all, so only the sweep can end the wait.
        TestPort::attach(m, {});
        put_block(m, 0x1001, 1);
        ASSERT_TRUE(m.call(kTransfer, {kBlock, 1}));
        EXPECT_EQ(calls.sweeps, 5u);
        EXPECT_EQ(m.read8(kBuffer), 'z');
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    });
}

TEST(ConsolePort, ANonBlockingReadEndsAtAnEmptyBufferWith0)
{
    // What remains is the count less the bytes taken: 3 - 1 = 2 with one byte at the port.
    struct Case {
        std::vector<u8> port;
        u32 count, remaining, taken;
    } const cases[] = {{{}, 3, 3, 0}, {{0x41}, 3, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port.size());
        expect_lockstep([&c](BiosMachine& m) {
            ConsoleCalls calls;
            calls.serve(m);
            TestPort::attach(m, c.port);
            // 0x1005 is the blocking read's mode 0x1001 with bit 2 added; with it the routine
            // returns and makes no sweep.
            put_block(m, 0x1005, c.count);
            ASSERT_TRUE(m.call(kTransfer, {kBlock, 1}));
            EXPECT_EQ(m.cpu.gpr[kV0], 0u);
            EXPECT_EQ(m.read32(kBlock + 12), c.remaining);
            EXPECT_EQ(calls.taken, c.taken);
            EXPECT_EQ(calls.sweeps, 0u);
        });
    }
}

TEST(ConsolePort, ACountOf0OrLessIsReturnedWithoutTouchingThePort)
{
    for (u32 direction : {1u, 2u}) {
        // 0xFFFFFFFD is -3: the count is taken as signed, and handed back in v0 unchanged.
        for (u32 count : {0u, 0xFFFFFFFDu}) {
            SCOPED_TRACE(direction * 100 + count);
            expect_lockstep([direction, count](BiosMachine& m) {
                ConsoleCalls calls;
                calls.serve(m);
                TestPort::attach(m, {0x41});
                // The mode allows both directions and a byte is waiting, so only the count can be
                // the reason for the early return.
                put_block(m, 0x1003, count);
                ASSERT_TRUE(m.call(kTransfer, {kBlock, direction}));
                EXPECT_EQ(m.cpu.gpr[kV0], count);
                EXPECT_EQ(TestPort::acknowledged(m), 0u);
                EXPECT_TRUE(calls.put.empty());
                EXPECT_TRUE(TestPort::sent(m).empty());
                EXPECT_EQ(m.read32(kBlock + 12), count);
            });
        }
    }
}

TEST(ConsolePort, AWriteOf4BytesSends5)
{
    expect_lockstep([](BiosMachine& m) {
        ConsoleCalls calls;
        calls.serve(m);
        TestPort::attach(m, {});
        // Six bytes are laid out so that a sixth store would show up as '?' in the list.
        for (u32 i = 0; i < 6; i++)
            m.cpu.write8(kBuffer + i, static_cast<u8>("WXYZ!?"[i]));
        put_block(m, 0x1002, 4);
        ASSERT_TRUE(m.call(kTransfer, {kBlock, 2}));
        EXPECT_EQ(TestPort::sent(m), (std::vector<u8>{'W', 'X', 'Y', 'Z', '!'})) << "the byte after the buffer too";
        // Five bytes move the address on by 5 and take the count from 4 to -1, which is how the
        // block shows the end of the write.
        EXPECT_EQ(m.read32(kBlock + 8), kBuffer + 5);
        EXPECT_EQ(m.read32(kBlock + 12), 0xFFFFFFFFu);
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(calls.sweeps, 0u);
    });
}

TEST(ConsolePort, AWriteWaitsWhileOutputIsHeldAndSendsNothingWithoutWriteMode)
{
    expect_lockstep([](BiosMachine& m) {
        ConsoleCalls calls;
        calls.on_sweep = [](CPUState& cpu, u32 n) {
            // Clears the flags at the third sweep, which lets the held write go on; a write that
            // ignored the flags would make no sweep.
            if (n == 2)
                cpu.write32(kFlags, 0);
        };
        calls.serve(m);
        TestPort::attach(m, {});
        m.cpu.write32(kFlags, 2);
        m.cpu.write8(kBuffer, 'Q');
        put_block(m, 0x1002, 1);
        ASSERT_TRUE(m.call(kTransfer, {kBlock, 2}));
        EXPECT_EQ(calls.sweeps, 3u);
        EXPECT_EQ(TestPort::sent(m).front(), 'Q');
    });
    expect_lockstep([](BiosMachine& m) {
        ConsoleCalls calls;
        calls.serve(m);
        TestPort::attach(m, {});
        // The mode has the read bit only, so the write gives back its count of 4 and leaves the
        // block as it was.
        put_block(m, 0x1001, 4);
        ASSERT_TRUE(m.call(kTransfer, {kBlock, 2}));
        EXPECT_EQ(m.cpu.gpr[kV0], 4u);
        EXPECT_TRUE(TestPort::sent(m).empty());
        EXPECT_EQ(m.read32(kBlock + 12), 4u);
    });
}

TEST(ConsolePort, OnTheRealBusAWriteKeepsCallingC0x16)
{
    // The transfer does not end here, so there is no lockstep call: the arguments, stack and
    // return address are set by hand and the run is bounded. Without TestPort::attach the base
    // words keep the real bus addresses that serve stored.
    BiosMachine m;
    ConsoleCalls calls;
    calls.serve(m);
    m.cpu.write8(kBuffer, 'Q');
    put_block(m, 0x1002, 1);
    m.cpu.gpr[kA0] = kBlock;
    m.cpu.gpr[kA1] = 2;
    m.cpu.gpr[kSp] = BiosMachine::kStack;
    m.cpu.gpr[kRa] = BiosMachine::kReturn;
    ASSERT_TRUE(m.run_for(kTransfer, 100000)) << "the status never shows bit 3";
    EXPECT_GT(calls.sweeps, 100u);
    EXPECT_TRUE(TestPort::sent(m).empty());
}

TEST(ConsolePort, AnotherDirectionIsReportedThroughC0x19)
{
    expect_lockstep([](BiosMachine& m) {
        // Only 0x19 answers 0x99, so that value in v0 shows the report's result was passed on.
        m.serve(kernel::C0_VECTOR, [](CPUState& cpu) -> u32 { return cpu.gpr[kT1] == 0x19 ? 0x99 : 0; });
        put_block(m, 0x1003, 4);
        ASSERT_TRUE(m.call(kTransfer, {kBlock, 3}));
        ASSERT_EQ(m.calls(kernel::C0_VECTOR).size(), 1u);
        const RowCall& c = m.calls(kernel::C0_VECTOR)[0];
        EXPECT_EQ(c.gpr[kT1], 0x19u);
        EXPECT_EQ(c.gpr[kA0], 0xBFC09D08u);
        EXPECT_EQ(c.gpr[kA1], 3u);
        EXPECT_EQ(c.gpr[kRa], BiosMachine::kReturn) << "a tail call";
        EXPECT_EQ(c.gpr[kSp], BiosMachine::kStack);
        EXPECT_EQ(m.cpu.gpr[kV0], 0x99u);
    });
}

// C0 0x19 itself, through the C0 table: the text printed with the value, and the request failed.
TEST(ConsolePort, C0x19PrintsTheReportAndFails)
{
    expect_lockstep([](BiosMachine& m) {
        // With the kernel in place the C0 vector leads to the real routine, while the characters
        // it prints are collected through B0.
        KernelLayout::place(m);
        std::string printed;
        KernelLayout::record_b0_characters(m, printed);
        m.cpu.gpr[kT1] = 0x19;
        ASSERT_TRUE(m.call(kernel::C0_VECTOR, {0xBFC09D08, 3}));
        EXPECT_EQ(printed, "console port: no direction 3\n");
        EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    });
}

TEST(ConsolePort, ControlRequests)
{
    // 0x7402 empties the buffer; 0x7401 sets or clears bit 0 of its flags; an unknown command is error 22.
    struct Case {
        u32 command, argument, v0, flags, error;
    } const cases[] = {
        {0x7402, 0, 0, 0xF2, 0},           {0x7401, 5, 0, 0xF3, 0},           {0x7401, 0, 0, 0xF2, 0},
        {0x7404, 0, 0xFFFFFFFF, 0xF2, 22}, {0x6603, 0, 0xFFFFFFFF, 0xF2, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command * 10 + c.argument);
        expect_lockstep([&c](BiosMachine& m) {
            // Only the request that clears bit 0 starts with it set. Argument 5 turns 0xF2 into
            // 0xF3 and not 0xF7, so no other bit of the argument gets into the flags.
            m.cpu.write32(kFlags, c.command == 0x7401 && c.argument == 0 ? 0xF3 : 0xF2);
            // The two pointers differ from each other and from kStorage, so both a flush and its
            // absence can be seen.
            m.cpu.write32(kFirst, 0xAF50);
            m.cpu.write32(kSecond, 0xAF60);
            put_block(m, 0x1003, 0);
            ASSERT_TRUE(m.call(kControl, {kBlock, c.command, c.argument}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(m.read32(kFlags), c.flags);
            EXPECT_EQ(m.read32(kBlock + 24), c.error);
            const bool flushed = c.command == 0x7402;
            EXPECT_EQ(m.read32(kFirst), flushed ? kStorage : 0xAF50);
            EXPECT_EQ(m.read32(kSecond), flushed ? kStorage : 0xAF60);
        });
    }
    // 0x7403 opens again: unit 3 is refused with error 6.
    expect_lockstep([](BiosMachine& m) {
        put_block(m, 0x3, 0);
        // Must follow put_block, which sets the unit to 0.
        m.cpu.write32(kBlock + 4, 3);
        ASSERT_TRUE(m.call(kControl, {kBlock, 0x7403, 0}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu);
        EXPECT_EQ(m.read32(kBlock + 24), 6u);
    });
}

TEST(ConsolePort, The0x6602DrainStopsAtANulByteAndHandsOnSignExtendedBytes)
{
    expect_lockstep([](BiosMachine& m) {
        ConsoleCalls calls;
        calls.serve(m);
        // 0x78 and 0x80 are handed on and each moves the queue; the NUL is acknowledged but not
        // handed on, so it is still at the front afterwards with 0x79 behind it. That makes three
        // acknowledges for two puts.
        TestPort::attach(m, {0x78, 0x80, 0x00, 0x79});
        // Registers 16 and 17 belong to the caller; their markers 0x5010 and 0x5011 must survive
        // the call.
        for (u32 s = 16; s < 18; s++)
            m.cpu.gpr[s] = 0x5000 + s;
        ASSERT_TRUE(m.call(kControl, {kBlock, 0x6602, 0}));
        EXPECT_EQ(calls.put, (std::vector<u32>{0x78, 0xFFFFFF80}));
        EXPECT_EQ(TestPort::acknowledged(m), 3u) << "the NUL taken too, and not handed on";
        EXPECT_EQ(TestPort::s_queue, (std::deque<u8>{0x00, 0x79}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        EXPECT_EQ(m.cpu.gpr[16], 0x5010u);
        EXPECT_EQ(m.cpu.gpr[17], 0x5011u);
    });
}

// The descriptors the register routines hand to B0 0x47: both name "tty"; the stream's transfer
// answers 0 without a look at the port, the port device's is the transfer routine.
TEST(ConsolePort, TheDescriptorsNameTtyAndTheirRoutines)
{
    BiosMachine m;
    // The descriptor's first word points to the name, which ends after three letters. Both devices
    // share the open and control routines and differ in their transfer.
    for (u32 d : {0xBFC0A380u, 0xBFC0A3D0u}) {
        SCOPED_TRACE(d);
        const u32 name = m.read32(d);
        EXPECT_EQ(m.read8(name), 't');
        EXPECT_EQ(m.read8(name + 3), 0);
        EXPECT_EQ(m.read32(d + 0x14), kOpen);
        EXPECT_EQ(m.read32(d + 0x20), kControl);
    }
    EXPECT_EQ(m.read32(0xBFC0A3D0 + 0x18), kTransfer);
    EXPECT_EQ(m.read32(0xBFC0A3D0 + 0x10), kInit);
    expect_lockstep([](BiosMachine& m) {
        // A byte is waiting on purpose: no acknowledge and a count still at 4 show that the
        // stream's transfer left it there.
        TestPort::attach(m, {0x41});
        put_block(m, 0x1003, 4);
        m.cpu.gpr[kA0] = kBlock;
        ASSERT_TRUE(m.call(m.read32(0xBFC0A380 + 0x18), {kBlock, 1}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(TestPort::acknowledged(m), 0u);
        EXPECT_EQ(m.read32(kBlock + 12), 4u);
    });
}

}  // namespace KV_TEST_FILE
