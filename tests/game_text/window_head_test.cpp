// The head of the text window on the compiled text: the six functions its data compiles to, their rows
// and ranges, the shared rows going to the function below the nearest entry, a word without a row run by
// the interpreter, a changed byte refusing the functions whose range holds it, the fall-through from
// the third function into the fourth under the guard and the end of the head left to the next-PC word;
// the reserved-instruction exception and the address error of a misaligned load, in lockstep with the
// interpreter.
#include <gtest/gtest.h>

#include <vector>

#include "core/bus.h"
#include "execution/game_text.h"
#include "game_text_decls.h"
#include "psx_dispatch.h"
#include "psx_game_text_rows.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kVector = 0x80000080, kBootVector = 0xBFC00180;
constexpr u32 kHeadLo = 0x801C83D8, kHeadHi = 0x801C8BB0;

struct Function {
    u32 entry, length;
    void (*host)(CPUState*);
};
const Function kFunctions[] = {
    {0x801C83D8, 0x7D8, &func_801C83D8}, {0x801C83F0, 0x7C0, &func_801C83F0}, {0x801C841C, 0x214, &func_801C841C},
    {0x801C8630, 0x580, &func_801C8630}, {0x801C8648, 0x568, &func_801C8648}, {0x801C8B44, 0x6C, &func_801C8B44},
};

const Function& owner_of(const PsxGameDispatchEntry& row)
{
    for (const Function& f : kFunctions)
        if (f.host == row.function)
            return f;
    ADD_FAILURE() << std::hex << row.address << " names no head function";
    return kFunctions[0];
}

TEST(WindowHead, EachRowNamesItsFunctionAndItsOneRange)
{
    const PsxGameTextTables& t = k_psx_game_text;
    for (u32 i = 0; i < 6; i++) {
        EXPECT_EQ(t.ranges[i].start, kFunctions[i].entry) << "the first six ranges are the head's";
        EXPECT_EQ(t.ranges[i].length, kFunctions[i].length);
    }
    u32 rows = 0;
    for (u32 a = kHeadLo; a < 0x801CCBB0; a += 4) {
        const PsxGameDispatchEntry* row = game_text_row(a);
        if (row == nullptr)
            continue;
        SCOPED_TRACE(testing::Message() << std::hex << a);
        ASSERT_LT(a, kHeadHi) << "no row past the compiled head";
        EXPECT_EQ(row, &t.dispatch[rows]) << "the head's rows come first";
        rows++;
        const Function& f = owner_of(*row);
        EXPECT_EQ(row->resume_pc, a == f.entry ? 0u : a);
        EXPECT_EQ(row->range_count, 1u);
        EXPECT_EQ(t.ranges[row->first_range].start, f.entry);
    }
    EXPECT_EQ(rows, 200u);

    struct Shared {
        u32 address;
        void (*host)(CPUState*);
        u32 resume_pc;
    };
    const Shared shared[] = {
        {0x801C83F4, &func_801C83D8, 0x801C83F4},  // inside the second function's range, not one of its blocks
        {0x801C83F8, &func_801C83F0, 0x801C83F8},
        {0x801C864C, &func_801C8630, 0x801C864C},
        {0x801C8630, &func_801C8630, 0},
    };
    for (const Shared& s : shared) {
        SCOPED_TRACE(testing::Message() << std::hex << s.address);
        ASSERT_NE(game_text_row(s.address), nullptr);
        EXPECT_EQ(game_text_row(s.address)->function, s.host);
        EXPECT_EQ(game_text_row(s.address)->resume_pc, s.resume_pc);
    }
    for (u32 a : {0x801C83DCu, 0x801C8B98u, kHeadHi, 0x801C8C98u, 0x801CCBACu})
        EXPECT_EQ(game_text_row(a), nullptr) << std::hex << a << ": index 0";
}

// The reserved word raises its exception at once, with no interrupt check: EPC the word, code 10 with
// the branch-delay bit cleared, SR's pair pushed and the vector next (the boot ROM's with BEV set). The
// word 0x801C83F4 resumes the first function; 0x801C862C runs into the fourth, whose first word is
// reserved (the interpreter, asked to start at a reserved word of a clean page, would refuse it).
TEST(WindowHead, AReservedWordRaisesItsExceptionCompiledAsInterpreted)
{
    struct Case {
        u32 from, epc;
        u32 sr, expect_sr, vector;
    };
    const Case cases[] = {
        {0x801C83F4, 0x801C83F8, 0x00000401, 0x00000404, kVector},
        {0x801C862C, 0x801C8630, 0x00400405, 0x00400414, kBootVector},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.from);
        expect_game_lockstep([&c](GameMachine& m) {
            m.stop_at(c.vector);
            m.cpu.cop0[PSX_COP0_SR] = c.sr;
            m.cpu.cop0[PSX_COP0_CAUSE] = 0x80000300;
            m.cpu.gpr[kA0] = 0x10;
            m.cpu.gpr[kA1] = 0x22;
            m.run_from(c.from);
            ASSERT_EQ(m.calls(c.vector).size(), 1u);
            EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], c.epc);
            EXPECT_EQ(m.cpu.cop0[PSX_COP0_CAUSE], 0x00000328u) << "code 10, branch-delay bit cleared, the rest kept";
            EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR], c.expect_sr);
            if (c.from == 0x801C83F4) {
                EXPECT_EQ(m.cpu.gpr[kA0], 0x32u) << "the word before it ran";
            }
        });
    }
}

// A head word without a row is run by the interpreter: from 0x801C83DC, with the branch at 0x801C83E0
// not taken, to the reserved word at 0x801C83EC.
TEST(WindowHead, AWordWithoutARowRunsInTheInterpreter)
{
    GameMachine m;
    m.stop_at(kVector);
    m.cpu.cop0[PSX_COP0_SR] = 0x00000401;
    m.cpu.gpr[kA0] = 0x55;
    m.cpu.gpr[15] = 0x55;  // t7: the branch compares it with a0
    m.run_from(0x801C83DC);
    ASSERT_EQ(m.calls(kVector).size(), 1u);
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], 0x801C83ECu);
    EXPECT_TRUE(words_interpreted(0x801C83DC, 0x801C83F0));
    EXPECT_EQ(m.cpu.gpr[7], 0xDD440000u) << "a3 from the lui at 0x801C83DC";
}

// The dispatcher's entries: a resume token continues in the function that owns the row, an entry row
// starts at the entry with the next-PC word 0 and names it.
TEST(WindowHead, TheDispatcherEntersTheOwnerOfTheRow)
{
    GameMachine m;
    m.prepare();
    m.cpu.cop0[PSX_COP0_SR] = 0x00000401;
    g_psx_last_fn_entry = 0x12345678;
    m.cpu.gpr[kA0] = 1;
    m.cpu.gpr[kA1] = 2;
    ASSERT_EQ(psx_dispatch_game_compiled(&m.cpu, 0x801C83F4), 1);
    EXPECT_EQ(m.cpu.gpr[kA0], 3u) << "resumed at 0x801C83F4";
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], 0x801C83F8u);
    EXPECT_EQ(g_psx_last_fn_entry, 0x12345678u) << "a resumption names no function";
    ASSERT_EQ(psx_dispatch_game_compiled(&m.cpu, 0x801C8630), 1);
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], 0x801C8630u) << "started at the entry";
    EXPECT_EQ(g_psx_last_fn_entry, 0x801C8630u);
    EXPECT_EQ(m.cpu.next_pc, kVector);
}

// A byte changed at 0x801C8B50 lies in the range of five functions, not in that of the third, which ends
// at 0x801C8630: the rows of those five are refused, the third's stay.
TEST(WindowHead, AChangedByteRefusesTheFunctionsWhoseRangeHoldsIt)
{
    GameMachine m;
    m.prepare();
    for (u32 a = kHeadLo; a < kHeadHi; a += 4) {
        if (game_text_row(a)) {
            ASSERT_EQ(psx_game_text_native_ok(a), 1) << std::hex << a;
        }
    }
    psx_write_byte(0x801C8B50, static_cast<u8>(m.read8(0x801C8B50) ^ 0x40));
    u32 refused = 0, kept = 0;
    for (u32 a = kHeadLo; a < kHeadHi; a += 4) {
        const PsxGameDispatchEntry* row = game_text_row(a);
        if (row == nullptr)
            continue;
        const bool third = row->function == &func_801C841C;
        EXPECT_EQ(psx_game_text_native_ok(a), third ? 1 : 0) << std::hex << a;
        (third ? kept : refused)++;
    }
    EXPECT_EQ(kept, 50u);
    EXPECT_EQ(refused, 150u);
}

// The third function runs off its end into the fourth under the guard: a direct call from its entry,
// whose reserved first word raises the exception; with the fourth's text changed the third leaves
// 0x801C8630 in the next-PC word instead and the fourth does not run.
TEST(WindowHead, TheThirdFunctionFallsIntoTheFourthUnderTheGuard)
{
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "the fourth's text changed" : "intact");
        GameMachine m;
        m.prepare();
        if (changed)
            psx_write_byte(0x801C8B50, static_cast<u8>(m.read8(0x801C8B50) ^ 0x40));
        m.cpu.gpr[kA1] = 5;
        m.cpu.gpr[kA2] = 6;
        m.cpu.cop0[PSX_COP0_SR] = 0x00000401;
        m.cpu.cop0[PSX_COP0_EPC] = 0;
        g_psx_last_fn_entry = 0;
        m.cpu.next_pc = 0x801C862C;
        func_801C841C(&m.cpu);
        EXPECT_EQ(m.cpu.gpr[kA1], 11u) << "0x801C862C ran";
        EXPECT_EQ(m.cpu.next_pc, changed ? 0x801C8630u : kVector);
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], changed ? 0u : 0x801C8630u);
        EXPECT_EQ(g_psx_last_fn_entry, changed ? 0u : 0x801C8630u) << "entered at its entry";
    }
    expect_game_lockstep([](GameMachine& m) {
        m.stop_at(kVector);
        m.cpu.cop0[PSX_COP0_SR] = 0x00000401;
        m.run_from(0x801C862C);
        EXPECT_EQ(m.calls(kVector).size(), 1u);
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], 0x801C8630u);
    });
}

// The head's last function runs off its end leaving 0x801C8BB0, which has no row, in the next-PC word:
// no stub is called. From a0 misaligned its load raises the address error instead, compiled as
// interpreted.
TEST(WindowHead, TheLastFunctionRunsOffTheHeadOrRaisesTheAddressError)
{
    GameMachine m;
    m.prepare();
    psx_write_word(0x80100000, 0x100);
    m.cpu.gpr[kA0] = 0x80100000;
    m.cpu.gpr[kA1] = 3;
    m.cpu.next_pc = 0x801C8B94;
    func_801C8B44(&m.cpu);
    EXPECT_EQ(m.cpu.next_pc, kHeadHi);
    EXPECT_EQ(m.cpu.gpr[kT1], 0x100u) << "the word loaded";
    EXPECT_EQ(m.cpu.gpr[kV0], (0x100u + 12 + 1) << 4) << "and the words after it ran";

    for (u32 offset : {1u, 2u, 3u}) {
        SCOPED_TRACE(offset);
        expect_game_lockstep([offset](GameMachine& g) {
            g.stop_at(kVector);
            g.cpu.gpr[kA0] = 0x80100000 + offset;
            g.cpu.gpr[kT1] = 0x7777;
            g.cpu.cop0[PSX_COP0_SR] = 0x00000401;
            g.run_from(0x801C8B94);
            ASSERT_EQ(g.calls(kVector).size(), 1u);
            EXPECT_EQ(g.cpu.cop0[PSX_COP0_EPC], 0x801C8B94u);
            EXPECT_EQ((g.cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31, 4u) << "the load's address error";
            EXPECT_EQ(g.cpu.cop0[PSX_COP0_BADVADDR], 0x80100000u + offset);
            EXPECT_EQ(g.cpu.gpr[kT1], 0x7777u) << "nothing loaded";
        });
    }
}

}  // namespace KV_TEST_FILE
