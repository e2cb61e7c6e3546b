// The kernel's exception path in lockstep, compiled and interpreted: the entry saves the thread and walks
// the chains (the head of each chain first, a record without a verifier passed over, a handler only
// after its verifier claimed the exception), the walk's end resumes through the return buffer, and the
// system-call routine serves its codes and leaves through the return from exception, into a new thread
// for code 3; any other exception ends in A0 service 0x40.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using L = KernelLayout;

constexpr u32 kEpc = 0x80050000;       // clear of the boot shell's window (0x80030000 on)
constexpr u32 kPushedSr = 0x40000404;  // inside the exception: interrupts on before it, off now

// Every register but k0 holds a value of its own, and HI and LO; the exception is one of `code`.
void take_exception(BiosMachine& m, u32 code)
{
    for (u32 r = 1; r < 32; r++)
        if (r != 26)
            m.cpu.gpr[r] = 0x01010101u * r;
    m.cpu.hi = 0x5A5A0001;
    m.cpu.lo = 0xA5A50002;
    m.cpu.cop0[PSX_COP0_SR] = kPushedSr;
    m.cpu.cop0[PSX_COP0_CAUSE] = code << 2;
    m.cpu.cop0[PSX_COP0_EPC] = kEpc;
}

u32 row(u32 n) { return 0x80021000 + 0x10 * n; }

TEST(KernelException, EmptyChainsSaveTheThreadAndResumeThroughTheBuffer)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        m.stop_at(L::kBufferRa);
        take_exception(m, 8);
        u32 before[32];
        std::copy(std::begin(m.cpu.gpr), std::end(m.cpu.gpr), before);
        ASSERT_TRUE(m.run_from(kernel::EXCEPTION_ENTRY));
        ASSERT_EQ(m.calls(L::kBufferRa).size(), 1u);
        const RowCall& at = m.calls(L::kBufferRa)[0];
        EXPECT_EQ(at.gpr[kV0], 1u);
        EXPECT_EQ(at.gpr[kSp], L::kBufferSp);
        EXPECT_EQ(at.gpr[kFp], L::kBufferFp);
        EXPECT_EQ(at.gpr[kGp], L::kBufferGp);
        for (u32 i = 0; i < 8; i++)
            EXPECT_EQ(at.gpr[kS0 + i], 0x5000 + i);
        EXPECT_EQ(at.gpr[26], L::kThread0 + 8) << "k0 points into the current thread's block";
        for (u32 r = 1; r < 32; r++) {
            if (r != 26) {
                EXPECT_EQ(m.read32(L::reg_word(L::kThread0, r)), before[r]) << "register " << r;
            }
        }
        EXPECT_EQ(m.read32(L::kThread0 + kernel::THREAD_RESUME_PC), kEpc) << "a system call resumes at EPC";
        EXPECT_EQ(m.read32(L::kThread0 + kernel::THREAD_HI), 0x5A5A0001u);
        EXPECT_EQ(m.read32(L::kThread0 + kernel::THREAD_LO), 0xA5A50002u);
        EXPECT_EQ(m.read32(L::kThread0 + kernel::THREAD_STATUS), kPushedSr);
        EXPECT_EQ(m.read32(L::kThread0 + kernel::THREAD_CAUSE), 8u << 2);
    });
}

// An interrupt over a GTE command resumes after it (the console had run it); over anything else at EPC.
TEST(KernelException, AnInterruptedGteCommandResumesAfterIt)
{
    for (u32 word : {0x4A180001u, 0x4B000000u, 0x48000000u, 0x00000000u}) {
        SCOPED_TRACE(testing::Message() << "0x" << std::hex << word);
        expect_lockstep([word](BiosMachine& m) {
            L::place(m);
            m.stop_at(L::kBufferRa);
            take_exception(m, 0);
            m.cpu.write32(kEpc, word);
            ASSERT_TRUE(m.run_from(kernel::EXCEPTION_ENTRY));
            const bool gte = (word >> 25) == (0x4A >> 1);
            EXPECT_EQ(m.read32(L::kThread0 + kernel::THREAD_RESUME_PC), gte ? kEpc + 4 : kEpc);
        });
    }
}

TEST(KernelException, TheWalkAsksTheHeadFirstAndCallsAHandlerOnlyAfterItsVerifier)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        m.stop_at(L::kBufferRa);
        // Slot 1: C (claims with 7) -> B (no verifier) -> A (declines). Slot 2: F (declines).
        // Slot 3: D (claims with 9, no handler) -> E (claims with 5).
        m.stand_in(row(1), 0);                                // A's verifier
        m.stand_in(row(2));                                   // A's handler
        m.stand_in(row(3));                                   // B's handler
        m.stand_in(row(4), 7);                                // C's verifier
        m.stand_in(row(5));                                   // C's handler
        m.stand_in(row(6), 9);                                // D's verifier
        m.stand_in(row(7), 5);                                // E's verifier
        m.stand_in(row(8));                                   // E's handler
        m.stand_in(row(9), 0);                                // F's verifier
        m.stand_in(row(10));                                  // F's handler
        L::write_record(m, 0, 0, row(2), row(1));             // A
        L::write_record(m, 1, L::record(0), row(3), 0);       // B
        L::write_record(m, 2, L::record(1), row(5), row(4));  // C
        L::write_record(m, 3, L::record(4), 0, row(6));       // D
        L::write_record(m, 4, 0, row(8), row(7));             // E
        L::write_record(m, 5, 0, row(10), row(9));            // F
        m.cpu.write32(L::kSlots + 8, L::record(2));
        m.cpu.write32(L::kSlots + 16, L::record(5));
        m.cpu.write32(L::kSlots + 24, L::record(3));
        take_exception(m, 8);
        ASSERT_TRUE(m.run_from(kernel::EXCEPTION_ENTRY));
        const std::vector<u32> order = {row(4), row(5), row(1), row(9), row(6), row(7), row(8), L::kBufferRa};
        std::vector<u32> expected;
        for (u32 a : order)
            expected.push_back(a & 0x1FFFFFFF);
        EXPECT_EQ(m.row_order(), expected);
        EXPECT_EQ(m.calls(row(5))[0].gpr[kA0], 7u) << "the handler's argument is its verifier's answer";
        EXPECT_EQ(m.calls(row(8))[0].gpr[kA0], 5u);
        EXPECT_EQ(m.calls(row(7))[0].gpr[kA0], 9u) << "a claim without a handler still sets a0";
        EXPECT_EQ(m.calls(row(4))[0].gpr[kSp], kernel::EXCEPTION_STACK_TOP) << "the walk runs on the kernel's stack";
        EXPECT_EQ(m.calls(row(4))[0].gpr[kGp], 0u);
        EXPECT_EQ(m.calls(row(4))[0].gpr[kRa], 0x293Cu);
        EXPECT_EQ(m.calls(row(5))[0].gpr[kRa], 0x2954u);
    });
}

// The return from exception reads the current thread through 0x108 at the time it runs.
TEST(KernelException, TheReturnRestoresTheThreadTheProcessBlockNamesThen)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        const u32 resume = 0x80051000;
        m.stop_at(resume);
        for (u32 r = 1; r < 32; r++)
            m.cpu.write32(L::reg_word(L::kThread1, r), 0x11000000u + r);
        m.cpu.write32(L::kThread1 + kernel::THREAD_RESUME_PC, resume);
        m.cpu.write32(L::kThread1 + kernel::THREAD_HI, 0x77);
        m.cpu.write32(L::kThread1 + kernel::THREAD_LO, 0x88);
        m.cpu.write32(L::kThread1 + kernel::THREAD_STATUS, 0x40000404);
        m.cpu.write32(L::kProcess, L::kThread1);
        ASSERT_TRUE(m.run_from(kernel::EXCEPTION_RETURN));
        const RowCall& at = m.calls(resume).at(0);
        for (u32 r = 1; r < 32; r++) {
            if (r != 26) {
                EXPECT_EQ(at.gpr[r], 0x11000000u + r) << "register " << r;
            }
        }
        EXPECT_EQ(at.gpr[26], resume);
        EXPECT_EQ(at.sr, 0x40000401u) << "the mode stack popped";
        EXPECT_EQ(m.cpu.hi, 0x77u);
        EXPECT_EQ(m.cpu.lo, 0x88u);
    });
}

// A system call through the system-call routine on slot 0: the thread resumes after the instruction with
// what its code asks for.
struct SyscallCase {
    const char* what;
    u32 code;
    u32 saved_sr;    // the status register as the exception pushed it
    u32 v0;          // the thread's v0 on resumption
    u32 resumed_sr;  // the status register after the return's pop
    u32 event;       // the status of an event block (0xF0000010, 0x4000) in marking mode
};

TEST(KernelException, SystemCallCodesServedByTheKernel)
{
    const SyscallCase cases[] = {
        {"code 0", 0, 0x40000404, 0x02020202, 0x40000401, 0x2000},
        {"code 1, both bits", 1, 0x40000404, 1, 0x40000000, 0x2000},
        {"code 1, one bit", 1, 0x40000004, 0, 0x40000000, 0x2000},
        {"code 1, the other bit", 1, 0x40000400, 0, 0x40000000, 0x2000},
        {"code 2", 2, 0x40000000, 0x02020202, 0x40000401, 0x2000},
        {"code 4", 4, 0x40000404, 0x02020202, 0x40000401, 0x4000},
        {"a negative code", 0xFFFFFFFF, 0x40000404, 0x02020202, 0x40000401, 0x4000},
    };
    for (const SyscallCase& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            L::place(m, 1);
            L::write_event(m, 0, kernel::CLASS_EXCEPTION, 0x2000, kernel::SPECIFIER_UNKNOWN_SYSCALL, 0x2000);
            m.cpu.write32(L::kSlots, kernel::SYSCALL_RECORD);
            m.stop_at(kEpc + 4);
            take_exception(m, 8);
            m.cpu.gpr[kA0] = c.code;
            m.cpu.cop0[PSX_COP0_SR] = c.saved_sr;
            ASSERT_TRUE(m.run_from(kernel::EXCEPTION_ENTRY));
            ASSERT_EQ(m.calls(kEpc + 4).size(), 1u) << "resumed after the system call";
            const RowCall& at = m.calls(kEpc + 4)[0];
            EXPECT_EQ(at.gpr[kV0], c.v0);
            EXPECT_EQ(at.gpr[kA0], c.code);
            EXPECT_EQ(at.sr, c.resumed_sr);
            EXPECT_EQ(m.read32(L::event(0) + kernel::EVENT_STATUS), c.event);
        });
    }
}

TEST(KernelException, SystemCallCode3ResumesTheNewThread)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        const u32 resume = 0x80052000;
        m.stop_at(resume);
        m.cpu.write32(L::kSlots, kernel::SYSCALL_RECORD);
        for (u32 r = 1; r < 32; r++)
            m.cpu.write32(L::reg_word(L::kThread1, r), 0x22000000u + r);
        m.cpu.write32(L::kThread1 + kernel::THREAD_RESUME_PC, resume);
        m.cpu.write32(L::kThread1 + kernel::THREAD_STATUS, 0x40000404);
        take_exception(m, 8);
        m.cpu.gpr[kA0] = 3;
        m.cpu.gpr[kA1] = L::kThread1;
        ASSERT_TRUE(m.run_from(kernel::EXCEPTION_ENTRY));
        ASSERT_EQ(m.calls(resume).size(), 1u);
        EXPECT_EQ(m.calls(resume)[0].gpr[kV0], 0x22000002u) << "the new thread's registers";
        EXPECT_EQ(m.read32(L::kProcess), L::kThread1);
        EXPECT_EQ(m.read32(L::reg_word(L::kThread0, kV0)), 1u) << "the calling thread's v0";
        EXPECT_EQ(m.read32(L::kThread0 + kernel::THREAD_RESUME_PC), kEpc + 4);
    });
}

// An address error: reported as (0xF0000010, 0x1000), the resume PC left alone, and A0 service 0x40
// entered with the routine's frame released and the walk's return address.
TEST(KernelException, AnotherExceptionIsReportedAndEndsInA0Service0x40)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m, 1);
        L::write_event(m, 0, kernel::CLASS_EXCEPTION, 0x2000, kernel::SPECIFIER_EXCEPTION, 0x2000);
        m.cpu.write32(L::kSlots, kernel::SYSCALL_RECORD);
        m.cpu.write32(kernel::A0_TABLE + 4 * 0x40, row(1));
        m.stand_in(row(1));
        m.stop_at(L::kBufferRa);
        take_exception(m, 4);
        ASSERT_TRUE(m.run_from(kernel::EXCEPTION_ENTRY));
        ASSERT_EQ(m.calls(row(1)).size(), 1u);
        const RowCall& at = m.calls(row(1))[0];
        EXPECT_EQ(at.gpr[kT1], 0x40u);
        EXPECT_EQ(at.gpr[kT0], kernel::A0_VECTOR);
        EXPECT_EQ(at.gpr[kRa], 0x293Cu) << "the service returns to the walk";
        EXPECT_EQ(at.gpr[kSp], kernel::EXCEPTION_STACK_TOP) << "the frame released";
        EXPECT_EQ(m.read32(L::event(0) + kernel::EVENT_STATUS), 0x4000u);
        EXPECT_EQ(m.read32(L::kThread0 + kernel::THREAD_RESUME_PC), kEpc);
        EXPECT_EQ(m.calls(L::kBufferRa).size(), 1u) << "the walk went on to its end";
    });
}

// An interrupt is not the system-call routine's: it answers 0 and writes nothing.
TEST(KernelException, TheSystemCallRoutineLeavesAnInterruptAlone)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        take_exception(m, 0);
        m.cpu.write32(L::kThread0 + kernel::THREAD_CAUSE, 0x400);
        const size_t stores = m.stores().size();
        m.cpu.gpr[kSp] = 0;
        ASSERT_TRUE(m.call(kernel::SYSCALL_ROUTINE));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        EXPECT_EQ(m.stores().size(), stores);
    });
}

}  // namespace KV_TEST_FILE
