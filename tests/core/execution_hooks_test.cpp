/*
 * Checks the table of function pointers through which the core calls into execution,
 * g_core_execution_hooks. The fixture boots a machine and copies the table; a test then empties it
 * or puts recorders into some slots, drives the bus or the core_execution_ calls, and compares the
 * answers and s_calls with what it expects. Two switches, g_ls_mode and g_ds_recording, decide
 * whether a bus access reaches a recorder, and psx_store_special_refresh must follow a change of
 * either before the next access. Table and switches are globals that outlive a test, so TearDown
 * resets them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/bus.h"
#include "core/cycles.h"
#include "core/execution_hooks.h"
#include "execution/machine_hooks.h"
#include "psx_memory_map.h"
#include "support/machine.h"

namespace KV_TEST_FILE {

// What reached the test's own slots, in order.
struct Call {
    char kind;  // 'r' lockstep read, 'w' lockstep write, 'R' shard read, 'W' shard write, 's' resync
    u32 address;
    u32 value;
    bool operator==(const Call&) const = default;
};
// Global because the slots are plain function pointers with no object to record into; SetUp
// empties it before a test body runs.
std::vector<Call> s_calls;

// The comma operator records the call and then returns a fixed marker, so a caller that gets
// 0xCAFEF00D got it from this slot and not from memory. The value handed in is dropped and 0 is
// recorded.
u32 recorded_read(u32 address, u8, u32) { return s_calls.push_back({'r', address, 0}), 0xCAFEF00Du; }
void recorded_write(u32 address, u8, u32 value) { s_calls.push_back({'w', address, value}); }
// In the two shard recorders the value field holds the access length.
void recorded_shard_read(u32 address, u32 length) { s_calls.push_back({'R', address, length}); }
void recorded_shard_write(u32 address, u32 length) { s_calls.push_back({'W', address, length}); }
void recorded_resync() { s_calls.push_back({'s', 0, 0}); }

// Every test leaves the table and the switches as execution filled them.
class ExecutionHooks : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        // Copied by value after the boot, so TearDown puts back the table as it stood when the
        // test body began.
        saved = g_core_execution_hooks;
        s_calls.clear();
    }
    void TearDown() override
    {
        // Both switches go off before the refresh, which would otherwise run against the settings
        // of the finished test.
        g_ls_mode = LS_MODE_OFF;
        g_ds_recording = 0;
        psx_store_special_refresh();
        g_core_execution_hooks = saved;
    }
    TempDir dir;
    CPUState cpu;
    CoreExecutionHooks saved;
};

TEST_F(ExecutionHooks, ExecutionFillsEverySlotAtStart)
{
    // Emptied first, so a slot counts as filled only if the registration below filled it.
    g_core_execution_hooks = {};
    execution_register_machine_hooks();
    const CoreExecutionHooks& h = g_core_execution_hooks;
    const struct {
        const char* slot;
        bool filled;
    } slots[] = {{"lockstep_read", h.lockstep_read != nullptr},
                 {"lockstep_write", h.lockstep_write != nullptr},
                 {"lockstep_unreplayable", h.lockstep_unreplayable != nullptr},
                 {"shard_read", h.shard_read != nullptr},
                 {"shard_write", h.shard_write != nullptr},
                 {"shard_dma_write", h.shard_dma_write != nullptr},
                 {"parity_write", h.parity_write != nullptr},
                 {"interpreter_special_refresh", h.interpreter_special_refresh != nullptr},
                 {"direct_watch_refresh", h.direct_watch_refresh != nullptr},
                 {"cycles_resynced", h.cycles_resynced != nullptr},
                 {"fatal_dump", h.fatal_dump != nullptr}};
    // With 8-byte pointers the eleven rows give 11 * 8 = 88 bytes, the size of the table; a
    // twelfth slot makes that 96 and the build stops here until the list has its row.
    static_assert(sizeof slots / sizeof slots[0] * sizeof(void (*)()) == sizeof(CoreExecutionHooks),
                  "a slot added to the table joins this list");
    for (const auto& s : slots)
        EXPECT_TRUE(s.filled) << s.slot << " is left empty, so the machine's call would reach nothing";
}

TEST_F(ExecutionHooks, AnEmptySlotAnswersWhatItIsHanded)
{
    g_core_execution_hooks = {};
    EXPECT_EQ(core_execution_lockstep_read(0x80001000, 4, 0x12345678), 0x12345678u)
        << "a recorder's read answers the value read";
    // These calls pass by returning: a jump through a null slot would crash the test program.
    core_execution_lockstep_write(0x80001000, 4, 1);
    core_execution_lockstep_unreplayable();
    core_execution_shard_read(0x80001000, 4);
    core_execution_shard_write(0x80001000, 4);
    core_execution_shard_dma_write();
    core_execution_parity_write(0x1000, 4, 0x80010000);
    core_execution_interpreter_special_refresh();
    core_execution_direct_watch_refresh();
    core_execution_cycles_resynced();
    core_execution_fatal_dump("empty");
    // With no recorder a replayed read of the bus answers what an empty slot is handed there: nothing.
    g_ls_mode = LS_MODE_REPLAY;
    psx_store_special_refresh();
    EXPECT_EQ(psx_read_word(0x80001000), 0u);
}

TEST_F(ExecutionHooks, TheBusReachesTheRecordersOnlyWhileTheirSwitchIsSet)
{
    g_core_execution_hooks.lockstep_read = recorded_read;
    g_core_execution_hooks.lockstep_write = recorded_write;
    g_core_execution_hooks.shard_read = recorded_shard_read;
    g_core_execution_hooks.shard_write = recorded_shard_write;
    psx_write_word(0x80001000, 0x11111111);
    EXPECT_EQ(psx_read_word(0x80001000), 0x11111111u);
    EXPECT_TRUE(s_calls.empty()) << "no switch set: the bus calls nothing";

    g_ls_mode = LS_MODE_REPLAY;
    psx_store_special_refresh();
    EXPECT_EQ(psx_read_word(0x80001004), 0xCAFEF00Du) << "a replayed read is answered by the recorder";
    psx_write_word(0x80001008, 0x22222222);
    g_ls_mode = LS_MODE_OFF;
    psx_store_special_refresh();
    // With replay off again this read comes from memory, and 0 shows that 0x22222222 was not
    // stored there.
    EXPECT_EQ(psx_read_word(0x80001008), 0u) << "a replayed write reaches the recorder, not memory";

    // The recorder's switch is set as its owner sets it, with the bus's word of special stores kept.
    g_ds_recording = 1;
    psx_store_special_refresh();
    psx_write_word(0x8000100C, 0x33333333);
    psx_read_word(0x8000100C);
    g_ds_recording = 0;
    psx_store_special_refresh();
    // Accesses made with both switches off, such as the read of 0x80001008, add no entry. The
    // shard entries carry the length 4, not the stored 0x33333333.
    const std::vector<Call> want = {
        {'r', 0x80001004, 0}, {'w', 0x80001008, 0x22222222}, {'W', 0x8000100C, 4}, {'R', 0x8000100C, 4}};
    EXPECT_EQ(s_calls, want);
}

TEST_F(ExecutionHooks, AStateLoadsResyncHandsTheNewClockToExecution)
{
    g_core_execution_hooks.cycles_resynced = recorded_resync;
    psx_cycles_resync_after_restore(nullptr);
    // Exactly one entry, so a resync reported twice for one restore fails as well.
    const std::vector<Call> want = {{'s', 0, 0}};
    EXPECT_EQ(s_calls, want) << "the idle-loop watch and the delayed load must start again from the loaded clock";
}

}  // namespace KV_TEST_FILE
