// The lockstep recorder through the bus, as the overlay loader's shadow verification drives it: a
// recorded run's accesses, replayed without touching memory, the first mismatch of each kind, runs past
// the trace, overflow, and the refusals while another activity runs.
#include <gtest/gtest.h>

#include "core/bus.h"
#include "execution/lockstep.h"
#include "psx_cycles.h"
#include "support/machine.h"
#include "support/temp_dir.h"

namespace {

constexpr u32 kIn = 0x80020004, kOut = 0x80020000;

class LockstepShadow : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        psx_write_word(kIn, 5);
        psx_write_word(kOut, 0);
    }
    void TearDown() override { ls_shadow_abort(); }

    // The recorded run: reads the input word, writes the output word.
    void record_run(u32 value)
    {
        ASSERT_EQ(ls_shadow_record_begin(), 1);
        EXPECT_EQ(psx_read_word(kIn), 5u);
        psx_write_word(kOut, value);
        u32 records = 0, saw = 9;
        ASSERT_EQ(ls_shadow_record_end(&records, &saw), 1);
        EXPECT_EQ(records, 2u);
        EXPECT_EQ(saw, 0u);
    }

    TempDir dir;
    CPUState cpu;
};

TEST_F(LockstepShadow, ReplaysCompareWithoutTouchingMemory)
{
    struct Replay {
        const char* name;
        u32 read_at, write_at, value;
        bool extra_read;
        int ok;
        u32 consumed, kind, address, expected, actual;
    };
    const Replay cases[] = {
        {"the same run", kIn, kOut, 7, false, 1, 2, 0, 0, 0, 0},
        {"another value written", kIn, kOut, 8, false, 0, 2, 3, kOut, 8, 7},
        {"another word written", kIn, kOut + 8, 7, false, 0, 1, 2, kOut + 8, kOut + 8, kOut},
        {"another word read", kIn + 4, kOut, 7, false, 0, 0, 1, kIn + 4, kIn + 4, kIn},
        {"a read past the trace", kIn, kOut, 7, true, 0, 2, 0, 0, 0, 0},
    };
    for (const Replay& c : cases) {
        SCOPED_TRACE(c.name);
        record_run(7);
        psx_write_word(kIn, 99);  // the replay must answer from the trace, not from memory
        psx_write_word(kOut, 55);
        ASSERT_EQ(ls_shadow_replay_begin(), 1);
        EXPECT_EQ(g_ls_replay_active, 1);
        const u32 got = psx_read_word(c.read_at);
        EXPECT_EQ(got, c.read_at == kIn ? 5u : 0u) << "the recorded value, or 0 for a read not recorded";
        psx_write_word(c.write_at, c.value);
        if (c.extra_read) {
            EXPECT_EQ(psx_read_word(kIn), 0u);
        }
        u32 consumed = 9, kind = 9, pc = 9, address = 9, expected = 9, actual = 9;
        EXPECT_EQ(ls_shadow_replay_end(&consumed, &kind, &pc, &address, &expected, &actual), c.ok);
        EXPECT_EQ(g_ls_replay_active, 0);
        EXPECT_EQ(consumed, c.consumed);
        EXPECT_EQ(kind, c.kind);
        if (c.kind) {
            EXPECT_EQ(address, c.address);
            EXPECT_EQ(expected, c.expected) << "the interpreter's side";
            EXPECT_EQ(actual, c.actual) << "the recorded side";
        }
        EXPECT_EQ(psx_read_word(kIn), 99u);
        EXPECT_EQ(psx_read_word(kOut), 55u) << "no replayed store reached memory";
        psx_write_word(kIn, 5);
    }
}

TEST_F(LockstepShadow, RefusalsOverflowAndSuppression)
{
    // Only one activity at a time; ends without their begin refuse.
    u32 n = 0, saw = 0;
    EXPECT_EQ(ls_shadow_record_end(&n, &saw), 0);
    EXPECT_EQ(ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(ls_shadow_record_begin(), 0);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
    ls_note_exception_entry();
    ASSERT_EQ(ls_shadow_record_end(&n, &saw), 1);
    EXPECT_EQ(saw, 1u) << "an exception entered while recording is reported";

    // Suppressed accesses are not recorded; the counter never goes below 0.
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 0);
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    ls_suppress_begin();
    psx_read_word(kIn);
    ls_suppress_end();
    psx_read_word(kIn);
    ASSERT_EQ(ls_shadow_record_end(&n, &saw), 1);
    EXPECT_EQ(n, 1u);

    // 65,537 accesses overflow the trace: not replayable, and no replay starts.
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    for (u32 i = 0; i < kLsTraceCapacity + 1; i++)
        psx_read_word(kIn);
    EXPECT_EQ(ls_shadow_record_end(&n, &saw), 0);
    EXPECT_EQ(n, kLsTraceCapacity);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);

    // An isolated-cache store is noted as unreplayable.
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    ls_shadow_record_unreplayable();
    EXPECT_EQ(ls_shadow_record_end(&n, &saw), 0);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);

    // An abort leaves nothing running.
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    ls_shadow_abort();
    EXPECT_EQ(g_ls_mode, LS_MODE_OFF);
    EXPECT_EQ(ls_shadow_record_begin(), 1);
}

// A dispatch makes the function-level calls only while the watch word is set, so the word must be set
// whenever either call would do anything: a window is set, or a check is armed (even after its window
// closed, so that its exit still ends it).
TEST_F(LockstepShadow, FunctionWatchWordFollowsTheWindowAndTheArmedCheck)
{
    constexpr u32 kFn = 0x80020100;
    EXPECT_EQ(g_ls_func_watch, 0);
    ls_func_set_window(0, 0xFFFFFFFF);
    EXPECT_EQ(g_ls_func_watch, 1) << "a window is set";
    ls_func_enter(kFn, 1);
    ls_func_set_window(0, 0);
    EXPECT_EQ(g_ls_func_watch, 1) << "a check is armed with no window";
    ls_func_exit(kFn, &cpu, 0);
    EXPECT_EQ(g_ls_func_watch, 0) << "the exit ended the check";

    ls_func_set_window(0, 0xFFFFFFFF);
    ls_func_enter(kFn, 1);
    ls_func_set_window(0, 0);
    ls_abandon();
    EXPECT_EQ(g_ls_func_watch, 0) << "the abandoned check is no longer armed";
}

}  // namespace
