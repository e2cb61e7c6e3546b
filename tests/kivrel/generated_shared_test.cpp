// Blocks that several functions hold alike, compiled once (tests/guest/shared_tail.S): the second and the
// third function run one copy of the tail, the first (whose blocks differ) its own. Called at their entries
// they agree with the interpreter, and resumed at each of the tail's resume points the two holders leave
// what the first leaves: registers, RAM, the guest clock, the next PC and every interrupt check. A place the
// shared copy does not know ends the run with a report.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/cycles.h"
#include "gen_shared_game_decls.h"
#include "psx_cycles.h"
#include "support/check_recorder.h"
#include "support/child_run.h"
#include "support/codegen_machine.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"
#include "support/guest_run_compare.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace g = gen_shared_game;

constexpr u32 kFirst = 0x801C8000, kSecond = 0x801C8010, kThird = 0x801C8020, kCell = 0x80000300;
constexpr u32 kCaller = 0x801C9000;  // the entry a resumed function finds named: a resume names none of its own

struct Start {
    u32 a0, a1, a2, a3, cell;
};
// Straight through with three rounds of the loop, the first function's branch into the last block, the
// second's into the loop, the third's past it.
const Start kStarts[] = {{0, 0, 0, 3, 40}, {1, 0, 0, 2, 7}, {0, 1, 0, 2, 9}, {0, 0, 0xFFFFFFFF, 1, 11}};

void set_up(CodegenMachine& m, const Start& s)
{
    m.cpu.gpr[kA0] = s.a0;
    m.cpu.gpr[kA1] = s.a1;
    m.cpu.gpr[kA2] = s.a2;
    m.cpu.gpr[kA3] = s.a3;
    for (int reg = kT0; reg <= kT4; reg++)
        m.cpu.gpr[reg] = 0x100 * reg;  // what a function's head would have set, for a run from the tail
    m.cpu.write32(kCell, s.cell);
}

// A fresh console calls `entry` from its start state, compiled or in the interpreter.
GuestRunEnd call(u32 entry, const Start& s, bool compiled)
{
    CodegenMachine m("shared_tail");
    if (compiled)
        m.use_game_tables(&g::k_psx_game_text);
    else
        guest_image_mark_as_code(m.image);
    set_up(m, s);
    check_recorder_start();
    m.call(entry);
    return guest_run_end(m, check_recorder_stop());
}

// A fresh console resumes the function at `token`, as a dispatch with the token in the next-PC word does.
GuestRunEnd resume(void (*function)(CPUState*), u32 token, const Start& s)
{
    CodegenMachine m("shared_tail");
    m.use_game_tables(&g::k_psx_game_text);
    set_up(m, s);
    m.cpu.gpr[29] = CodegenMachine::kStack;
    m.cpu.gpr[31] = CodegenMachine::kCaller;
    m.cpu.next_pc = token;
    g_psx_last_fn_entry = kCaller;
    check_recorder_start();
    function(&m.cpu);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0) << "the holder left the nesting count as it found it";
    return guest_run_end(m, check_recorder_stop());
}

// The runs' interrupt checks agree in place, cycle and registers; the few of a short run all count.
void expect_checks_agree(const GuestRunEnd& a, const GuestRunEnd& b)
{
    EXPECT_FALSE(a.checks.empty());
    ASSERT_EQ(a.checks.size(), b.checks.size());
    for (size_t i = 0; i < a.checks.size(); i++) {
        SCOPED_TRACE(testing::Message() << "check " << i << " at 0x" << std::hex << a.checks[i].pc);
        EXPECT_EQ(a.checks[i].pc, b.checks[i].pc);
        EXPECT_EQ(a.checks[i].cycle, b.checks[i].cycle);
        EXPECT_EQ(std::memcmp(a.checks[i].gpr, b.checks[i].gpr, sizeof a.checks[i].gpr), 0) << "the registers";
    }
}

TEST(GeneratedShared, EachFunctionAgreesWithTheInterpreterFromItsEntry)
{
    for (u32 entry : {kFirst, kSecond, kThird}) {
        for (const Start& s : kStarts) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << "entry 0x" << entry << " a0 " << s.a0 << " a1 " << s.a1 << " a2 " << s.a2);
            GuestRunEnd interp = call(entry, s, false);
            GuestRunEnd compiled = call(entry, s, true);
            expect_same_end(interp, compiled);
            expect_checks_agree(interp, compiled);
        }
    }
}

TEST(GeneratedShared, TheHoldersOfOneCopyResumeAsTheFunctionWithItsOwn)
{
    for (u32 token : {0x801C802Cu, 0x801C8040u, 0x801C8050u, 0x801C805Cu}) {
        for (const Start& s : kStarts) {
            SCOPED_TRACE(testing::Message() << std::hex << "token 0x" << token << " a3 " << s.a3);
            GuestRunEnd own = resume(g::func_801C8000, token, s);
            EXPECT_EQ(own.cpu.next_pc, CodegenMachine::kCaller) << "the tail returned";
            for (void (*holder)(CPUState*) : {g::func_801C8010, g::func_801C8020}) {
                GuestRunEnd shared = resume(holder, token, s);
                expect_same_end(own, shared);
                expect_checks_agree(own, shared);
                for (const CheckRecord& c : shared.checks)
                    EXPECT_EQ(c.function, kCaller) << "the entry named stays the caller's";
            }
        }
    }
}

// Only the holders call the shared copy, each with a place it knows: any other, here the word inside its
// first block, is a fault of the generated code.
TEST(GeneratedShared, APlaceTheCopyDoesNotKnowEndsTheRunWithAReport)
{
    TempDir dir;
    ChildResult r = run_in_child(
        [] {
            CodegenMachine m("shared_tail");
            m.use_game_tables(&g::k_psx_game_text);
            g::psx_shared_blocks_801C802C(&m.cpu, 0x801C8030, 0, 0, 0);
            return 0;
        },
        dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("psx_shared_blocks_801C802C entered at 0x801C8030, none of its places"), std::string::npos)
        << r.err;
}

}  // namespace KV_TEST_FILE
