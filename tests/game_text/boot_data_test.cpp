// The boot data start-up on the compiled text, in lockstep with the interpreter: the work area cleared but
// for what the loader and the drive events' set-up write, the loader's arguments and its result kept in the
// work area and, read back after the set-up, in entry_loader_result, the screen set-up called last, and a
// clearing loop that a timer interrupt breaks into resuming at its head with the same memory. The four
// routines it calls are rows (the loader and the drive events' set-up replaced, so that their effects are
// the test's); the interrupt goes through the real kernel, whose handler record is one of the test's own.
#include <gtest/gtest.h>

#include <vector>

#include "core/bus.h"
#include "devices/interrupts.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kStart = 0x801CE4A8, kLoopHead = 0x801CE4BC;
constexpr u32 kLibrary = 0x801D139C, kLoader = 0x801CF26C, kDriveSetUp = 0x801CF54C, kScreenSetUp = 0x801CD068;
constexpr u32 kWork = 0x80010000, kWorkEnd = 0x80018000, kWorkWords = 0x2000;
constexpr u32 kResultWord = 0x80016800, kRecord = 0x80016804, kEntryLoaderResult = 0x801F94F8;

constexpr u32 kLoaded = 0x80016844;     // the loader's result: the end of the record it filled
constexpr u32 kChanged = 0x80017F00;    // what a set-up that changes the result word leaves there
constexpr u32 kLoaderA0 = 0x8001FFF0;   // a0 as the loader leaves it
constexpr u32 kSetUpArgs = 0xA0A0A000;  // a0-a3 as the set-up leaves them: + 0..3
constexpr u32 kScreenV0 = 0x00C0FFEE, kIncomingS0 = 0x5050A0A0;
constexpr u32 kRecordWords = 16, kSetUpWords = 64;  // the patterns: the record, and the set-up's at the end

u32 record_word(u32 i) { return 0x5A000000 + i; }
u32 set_up_word(u32 i) { return 0xC3000000 + i; }

// The work area as the routine must leave it.
std::vector<u32> expected_work_area(bool changed)
{
    std::vector<u32> words(kWorkWords, 0);
    for (u32 i = 0; i < kRecordWords; i++)
        words[(kRecord - kWork) / 4 + i] = record_word(i);
    for (u32 i = 0; i < kSetUpWords; i++)
        words[kWorkWords - kSetUpWords + i] = set_up_word(i);
    words[(kResultWord - kWork) / 4] = changed ? kChanged : kLoaded;
    return words;
}

// The kernel laid out for one interrupt, away from the work area: the exception vector to the kernel's
// entry, one handler chain whose only record's verifier (a row) acknowledges the timer and records where
// the loop was, and whose handler is the kernel's return from exception.
struct OneInterrupt {
    static constexpr u32 kSlots = 0x80140000, kProcess = 0x80140040, kThread = 0x80140100;
    static constexpr u32 kHandlerRecord = 0x80140200, kVerifier = 0x80140400;
    static constexpr u32 kExceptionEntry = 0x27AC, kExceptionReturn = 0x29CC;  // in the RAM kernel
    static constexpr u32 kThreadRegs = 8, kThreadResumePc = 136;
    static constexpr u32 kIStat = 0x1F801070, kIMask = 0x1F801074;
    static constexpr u32 kTimer0Mode = 0x1F801104, kTimer0Target = 0x1F801108;
    static constexpr u32 kTimerBit = 1u << PSX_IRQ_TIMER0;

    u32 epc = 0, v1 = 0, a0 = 0, resume_pc = 0;

    void place(GameMachine& m, u32 cycles)
    {
        m.serve(kVerifier, [this](CPUState& cpu) {
            cpu.write32(kIStat, ~kTimerBit);
            epc = cpu.cop0[PSX_COP0_EPC];
            v1 = cpu.read32(kThread + kThreadRegs + 4 * kV1);
            a0 = cpu.read32(kThread + kThreadRegs + 4 * kA0);
            resume_pc = cpu.read32(kThread + kThreadResumePc);
            return 1u;
        });
        m.place_kernel();
        const u32 vector[] = {0x3C1A0000, 0x275A0000 | kExceptionEntry, 0x03400008, 0};  // k0 := entry; jr k0
        for (u32 i = 0; i < 4; i++)
            m.cpu.write32(0x80000080 + 4 * i, vector[i]);
        m.cpu.write32(0x80000100, kSlots);
        m.cpu.write32(0x80000108, kProcess);
        m.cpu.write32(kProcess, kThread);
        for (u32 i = 0; i < 8; i++)
            m.cpu.write32(kSlots + 4 * i, i == 0 ? kHandlerRecord : 0);
        const u32 record[] = {0, kExceptionReturn, kVerifier, 0};
        for (u32 i = 0; i < 4; i++)
            m.cpu.write32(kHandlerRecord + 4 * i, record[i]);
        // Counter 0 on the system clock, one interrupt when it reaches the target; the line unmasked and
        // interrupts on, with the vectors in RAM.
        m.cpu.write32(kIStat, 0);
        m.cpu.write32(kIMask, kTimerBit);
        m.cpu.write32(kTimer0Target, cycles);
        m.cpu.write32(kTimer0Mode, 0x18);
        m.cpu.cop0[PSX_COP0_SR] = 0x40000401;
    }
};

struct Case {
    const char* name;
    bool set_up_changes_result;
    u32 interrupt_after;  // cycles from the start to the timer's interrupt; 0: none
};

void run_case(GameMachine& m, const Case& c)
{
    for (u32 a = kWork - 4; a <= kWorkEnd; a += 4)
        psx_write_word(a, 0xA5A5A5A5);
    u32 result_at_set_up = 0;
    m.replace(kLibrary, 0x77);
    m.replace(kLoader, [](CPUState& cpu) {
        for (u32 i = 0; i < kRecordWords; i++)
            cpu.write32(cpu.gpr[kA0] + 4 * i, record_word(i));
        cpu.gpr[kA0] = kLoaderA0;
        return kLoaded;
    });
    m.replace(kDriveSetUp, [&c, &result_at_set_up](CPUState& cpu) {
        result_at_set_up = cpu.read32(kResultWord);
        for (u32 i = 0; i < kSetUpWords; i++)
            cpu.write32(kWorkEnd - 4 * kSetUpWords + 4 * i, set_up_word(i));
        if (c.set_up_changes_result)
            cpu.write32(kResultWord, kChanged);
        for (u32 r = kA0; r <= kA3; r++)
            cpu.gpr[r] = kSetUpArgs + (r - kA0);
        return 0x99u;
    });
    m.replace(kScreenSetUp, kScreenV0);  // the screens' set-up has tests of its own
    OneInterrupt interrupt;
    if (c.interrupt_after)
        interrupt.place(m, c.interrupt_after);
    m.cpu.gpr[kS0] = kIncomingS0;
    ASSERT_TRUE(m.call(kStart));

    const std::vector<u32> expected = expected_work_area(c.set_up_changes_result);
    u32 wrong = 0, first_wrong = 0;
    for (u32 i = 0; i < kWorkWords; i++)
        if (m.read32(kWork + 4 * i) != expected[i] && wrong++ == 0)
            first_wrong = kWork + 4 * i;
    EXPECT_EQ(wrong, 0u) << "zero but the loader's record, the set-up's words and the result word; the first wrong "
                         << "word at 0x" << std::hex << first_wrong;
    EXPECT_EQ(m.read32(kWork - 4), 0xA5A5A5A5u) << "nothing below the work area";
    EXPECT_EQ(m.read32(kWorkEnd), 0xA5A5A5A5u) << "nor above it";
    EXPECT_EQ(m.read32(kEntryLoaderResult), c.set_up_changes_result ? kChanged : kLoaded)
        << "entry_loader_result: the result word as the set-up left it";

    const std::vector<u32> order = {kLibrary & 0x1FFFFFFF, kLoader & 0x1FFFFFFF, kDriveSetUp & 0x1FFFFFFF,
                                    kScreenSetUp & 0x1FFFFFFF, BiosMachine::kReturn & 0x1FFFFFFF};
    std::vector<u32> rows = m.row_order();
    std::erase(rows, OneInterrupt::kVerifier & 0x1FFFFFFF);
    EXPECT_EQ(rows, order) << "the screen set-up last";
    ASSERT_EQ(m.calls(kLibrary).size(), 1u);
    ASSERT_EQ(m.calls(kLoader).size(), 1u);
    ASSERT_EQ(m.calls(kDriveSetUp).size(), 1u);
    ASSERT_EQ(m.calls(kScreenSetUp).size(), 1u);
    const RowCall &library = m.calls(kLibrary)[0], &loader = m.calls(kLoader)[0];
    const RowCall &set_up = m.calls(kDriveSetUp)[0], &screen = m.calls(kScreenSetUp)[0];
    EXPECT_EQ(library.gpr[kA0], 1u);
    EXPECT_EQ(library.gpr[kRa], 0x801CE4D8u);
    EXPECT_EQ(loader.gpr[kA0], kRecord);
    EXPECT_EQ(loader.gpr[kA1], 0x801CBD24u);
    EXPECT_EQ(loader.gpr[kA2], 0x801CBD30u);
    EXPECT_EQ(loader.gpr[kA3], 0x801CBD3Cu);
    EXPECT_EQ(loader.gpr[kRa], 0x801CE4FCu);
    EXPECT_EQ(set_up.gpr[kA0], kLoaderA0) << "a0 as the loader left it";
    EXPECT_EQ(set_up.gpr[kS0], kResultWord);
    EXPECT_EQ(set_up.gpr[kRa], 0x801CE50Cu);
    EXPECT_EQ(result_at_set_up, kLoaded) << "the result is stored before the set-up runs";
    for (u32 r = kA0; r <= kA3; r++)
        EXPECT_EQ(screen.gpr[r], kSetUpArgs + (r - kA0)) << "the screen set-up gets no arguments of its own";
    EXPECT_EQ(screen.gpr[kRa], 0x801CE520u);

    EXPECT_EQ(m.cpu.gpr[kV0], kScreenV0) << "the screen set-up's result";
    EXPECT_EQ(m.cpu.gpr[kS0], kIncomingS0);
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    EXPECT_EQ(m.read32(BiosMachine::kStack - 8), kIncomingS0) << "s0 at sp+16";
    EXPECT_EQ(m.read32(BiosMachine::kStack - 4), BiosMachine::kReturn) << "ra at sp+20";

    if (c.interrupt_after) {
        ASSERT_EQ(m.calls(OneInterrupt::kVerifier).size(), 1u) << "one interrupt";
        EXPECT_EQ(interrupt.epc, kLoopHead) << "taken at the loop's backward branch";
        EXPECT_EQ(interrupt.resume_pc, kLoopHead);
        EXPECT_GT(interrupt.v1, 0u) << "inside the loop";
        EXPECT_LT(interrupt.v1, kWorkWords);
        EXPECT_EQ(interrupt.a0, kWork + 4 * interrupt.v1) << "a0 and v1 in step";
    }
}

TEST(BootData, ClearsTheWorkAreaKeepsTheLoadersResultAndSetsUpTheScreensLast)
{
    const Case cases[] = {
        {"plain", false, 0},
        {"the set-up changes the result word", true, 0},
        {"an interrupt early in the clearing loop", false, 0x0400},
        {"and late in it", true, 0x8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) { run_case(m, c); });
    }
}

}  // namespace KV_TEST_FILE
