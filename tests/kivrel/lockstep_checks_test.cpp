// The runtime's lockstep checks of native code: store_sum (tests/guest/lockstep_text.S), generated with
// leader hooks, runs natively with the bus recording its accesses and is replayed in the interpreter,
// once as a function entered from interpreted code (tests/guest/lockstep_caller.S) and once block by
// block. A twin written by hand that stores another value is caught at its first store, and the guest
// keeps what the native run did. Divergences latch for the process, so one test holds every step.
#include <gtest/gtest.h>

#include <string>

#include "execution/game_text.h"
#include "execution/interrupt_check.h"
#include "execution/lockstep.h"
#include "gen_lockstep_game_decls.h"
#include "psx_cycles.h"
#include "support/codegen_machine.h"
#include "support/guest_registers.h"
#include "support/json_query.h"
#include "support/temp_dir.h"
#include "support/test_backend.h"

namespace {

constexpr u32 kEntry = 0x801C8000, kSecondLeader = 0x801C801C;
constexpr u32 kData = 0x80020000;

// store_sum as a hand-written compiled function, with one fault: the first store keeps a0 + a1 + 1.
void store_sum_wrong(CPUState* cpu)
{
    g_psx_cyc_bb_defer++;
    g_psx_last_fn_entry = kEntry;
    ls_at_leader(kEntry, cpu);
    u32* r = cpu->gpr;
    r[kV0] = r[kA0] + r[kA1] + 1;
    cpu->write32(r[kA2], r[kV0]);
    r[kV1] = cpu->read32(r[kA2] + 4);
    r[kV0] += r[kV1];
    const bool taken = r[kA3] == 0;
    ls_at_leader(kSecondLeader, cpu);
    if (!taken)
        r[kV0] += 1;
    const u32 target = r[kRa];
    cpu->write32(r[kA2] + 8, r[kV0]);
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, target);
    cpu->next_pc = target;
    test_fn_exit();
}

const PsxGameCodeRange kWrongRanges[] = {{kEntry, 40}};
const PsxGameDispatchEntry kWrongRows[] = {{kEntry, 0, 0, 1, store_sum_wrong}};
const u16 kWrongIndex[1] = {1};
const PsxGameTextTables kWrongTables = {kEntry, 0, kWrongRows, 1, kWrongIndex, 1, kWrongRanges, 1};

class LockstepChecks : public testing::Test {
protected:
    void SetUp() override
    {
        m.use_game_tables(&gen_lockstep_game::k_psx_game_text);
        std::string error;
        ASSERT_TRUE(guest_image_load("lockstep_caller", &caller, &error)) << error;
        guest_image_place_in_ram(caller);
        guest_image_mark_as_code(caller);
    }
    void TearDown() override
    {
        ls_func_set_window(0, 0);
        ls_set_window(0, 0);
    }

    // store_sum(3, 4, data, 1) with 5 beside the data: from the interpreted caller, or called directly.
    void run(bool from_interpreter)
    {
        m.cpu.write32(kData, 0);
        m.cpu.write32(kData + 4, 5);
        m.cpu.write32(kData + 8, 0);
        m.cpu.write32(kData + 12, 0);
        m.cpu.gpr[kA0] = 3;
        m.cpu.gpr[kA1] = 4;
        m.cpu.gpr[kA2] = kData;
        m.cpu.gpr[kA3] = 1;
        m.call(from_interpreter ? caller.symbol("_start") : kEntry);
    }
    std::string report(int (*json)(char*, int), const std::string& expression)
    {
        char text[4096];
        const int n = json(text, sizeof text);
        EXPECT_GT(n, 0);
        const std::string path = dir.file("report.json");
        test_write_file(path, std::string(text, static_cast<size_t>(n)));
        return json_query(path, expression);
    }

    CodegenMachine m{"lockstep_text"};
    GuestImage caller;
    TempDir dir;
};

TEST_F(LockstepChecks, GeneratedCodeChecksCleanAndAStoreOfAnotherValueIsCaught)
{
    // The generated function, entered from interpreted code: recorded, replayed, clean.
    ls_func_set_window(0, 0xFFFFFFFF);
    run(true);
    EXPECT_EQ(g_ls_mode, LS_MODE_OFF);
    EXPECT_EQ(m.read32(kData + 12), 13u) << "the caller got store_sum's result";
    EXPECT_EQ(report(ls_get_func_json, "(d['found'], d['kind'], d['segments_checked'])"), "(0, 'none', 1)");
    ls_func_set_window(0, 0);

    // The same function called from the dispatcher, checked block by block.
    ls_set_window(0, 0xFFFFFFFF);
    run(false);
    EXPECT_EQ(g_ls_mode, LS_MODE_RECORD) << "the last block waits for the next leader";
    ls_set_window(0, 0);
    EXPECT_EQ(g_ls_mode, LS_MODE_OFF) << "closing the window stops the recording";
    EXPECT_EQ(report(ls_get_diverge_json, "(d['found'], d['blocks_checked'])"), "(0, 2)");

    // The twin that stores 8 where the guest's words store 7.
    psx_game_text_set_tables(&kWrongTables);
    ls_func_set_window(0, 0xFFFFFFFF);
    run(true);
    ls_func_set_window(0, 0);
    EXPECT_EQ(report(ls_get_func_json,
                     "(d['found'], d['kind'], d['entry'], d['addr'], d['interp_expected'], d['compiled_actual'])"),
              "(1, 'write-val', '0x801C8000', '0x80020000', '0x00000007', '0x00000008')");
    EXPECT_EQ(report(ls_get_func_json, "d['trace'][:2]"), "['W4:80020000=00000008', 'R4:80020004=00000005']");
    EXPECT_EQ(m.read32(kData), 8u) << "the guest keeps the native run's store";
    EXPECT_EQ(m.read32(kData + 8), 14u);
    EXPECT_EQ(m.read32(kData + 12), 14u) << "and its result";

    // Block by block, the same fault in the first block.
    ls_set_window(0, 0xFFFFFFFF);
    run(false);
    ls_set_window(0, 0);
    EXPECT_EQ(
        report(ls_get_diverge_json, "(d['found'], d['kind'], d['block'], d['interp_expected'], d['compiled_actual'])"),
        "(1, 'write-val', '0x801C8000', '0x00000007', '0x00000008')");
    EXPECT_EQ(m.read32(kData), 8u);
}

}  // namespace
