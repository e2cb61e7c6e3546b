// BIOS high-level emulation on a synthetic kernel event table: the six event services, a handle past
// the table, implausible tables passing through, the call ring's repeats, and the boot shell skipped once.
#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/cycles.h"
#include "execution/bios_hle.h"
#include "execution/bios_registry.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"
#include "support/child_run.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"
#include "support/machine.h"

namespace KV_TEST_FILE {

// SetUp stores this address at 0x80000120 and the table's size in bytes at 0x80000124. Several
// tests rewrite the size word to make the table implausible.
constexpr u32 kTable = 0x80100000;
// At 28 bytes a block the table is 112 bytes long, so handles 0xF1000000 to 0xF1000003 are in
// range.
constexpr u32 kBlocks = 4;
constexpr u32 kAnchor = 0x80001F00;  // where handlers return inside event delivery
constexpr u32 kHandler = 0x80020000;
// Compared as a physical address: the dispatcher gets it in the same argument that carries 0xA0 or
// 0xB0 for a kernel call.
constexpr u32 kShell = 0x30000;
constexpr u32 kCaller = 0x80001000;

// Boots a machine, describes an image with a delivery anchor and a shell entry, and lays out a
// four-block event table. Tests fill blocks with set_block, call through b0 and read the effects
// back from guest RAM, the registers and the newest ring record.
class BiosHle : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        // Set before psx_bios_hle_configure, because without an anchor the kernel calls stay off
        // even when asked for, as the bundled image shows.
        psx_bios_image.deliver_event_ret = kAnchor;
        psx_bios_image.shell_entry_phys = kShell;
        psx_write_word(0x80000120, kTable);
        psx_write_word(0x80000124, kBlocks * 28);
        cpu.gpr[kRa] = kCaller;
        psx_bios_hle_record_arm(1);  // as the debug server arms it, the record's reader
        // The first argument asks for emulated kernel calls, the second for the boot shell skip.
        psx_bios_hle_configure(1, 1);
    }
    void TearDown() override
    {
        // The image description, the configuration and the record switch are process-wide, so each
        // is put back for the tests that follow.
        psx_bios_image = PsxBiosImage{};
        psx_bios_hle_configure(0, 0);
        psx_bios_hle_record_arm(0);
    }

    // `field` is a byte offset: 0 class, 4 status, 8 spec, 12 mode, 16 handler.
    u32 block(u32 i, u32 field) { return guest_ram_word(kTable + 28 * i + field); }
    // Writes the first five words of a block and leaves its last 8 bytes alone. The status of
    // block 2, for example, lands at 0x80100000 + 56 + 4 = 0x8010003C.
    void set_block(u32 i, u32 cls, u32 status, u32 spec, u32 mode, u32 handler)
    {
        const u32 v[5] = {cls, status, spec, mode, handler};
        for (u32 f = 0; f < 5; f++)
            psx_write_word(kTable + 28 * i + 4 * f, v[f]);
    }
    // A B0 call with t1 = fn: 1 when it was emulated.
    int b0(u32 fn, u32 a0, u32 a1 = 0, u32 a2 = 0, u32 a3 = 0)
    {
        cpu.gpr[kT1] = fn;
        cpu.gpr[kA0] = a0;
        cpu.gpr[kA1] = a1;
        cpu.gpr[kA2] = a2;
        cpu.gpr[kA3] = a3;
        // A marker no service returns here, so a call that passes through can be told from one
        // that wrote v0.
        cpu.gpr[kV0] = 0xDEAD;
        return bios_hle_dispatch(&cpu, 0xB0);
    }
    // The sequence number is that of the next record, so the newest is one below it. At least one
    // record must exist, since an absent entry is a null pointer.
    const PsxHleRecord& last() { return *psx_hle_ring_entry(psx_hle_ring_seq() - 1); }

    TempDir dir;
    CPUState cpu;
};

// Does without the fixture, whose SetUp would supply the delivery anchor that this image lacks.
TEST(BiosHleImage, TheBundledImageOffersOnlyBootSkip)
{
    TempDir dir;
    CPUState cpu;
    test_machine_boot(&cpu, dir);
    ASSERT_TRUE(psx_bios_activate(psx_bios_bundled()));
    psx_bios_hle_configure(1, 1);
    EXPECT_EQ(psx_bios_hle_enabled(), 0) << "no delivery anchor";
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 1);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "LLE (recompiled BIOS)");
    psx_bios_hle_configure(0, 0);
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
}

TEST_F(BiosHle, WithNoReaderTheCallsGoUnrecordedAndTheHookGoesWhenItCannotAct)
{
    psx_bios_hle_record_arm(0);
    const u64 seq = psx_hle_ring_seq();
    // With no block at status 0 the open finds no room, but the call still counts as emulated: b0
    // reports who handled it, not whether it succeeded.
    for (u32 i = 0; i < kBlocks; i++)
        set_block(i, 0, 0x1000, 0, 0, 0);
    ASSERT_EQ(b0(0x08, 0xF0000003, 0x20, 0x2000, 0), 1) << "still served";
    EXPECT_EQ(psx_hle_ring_seq(), seq);
    // The hook is needed while kernel calls are emulated, a shell skip is pending or a reader is
    // armed. The third row has none of these and loses it.
    struct Case {
        const char* what;
        int call_hle, boot_skip, skipped, armed;
        bool hooked;
    } cases[] = {
        {"kernel calls high-level", 1, 0, 0, 0, true},
        {"a shell skip to come", 0, 1, 0, 0, true},
        {"the shell skipped, no reader", 0, 1, 1, 0, false},
        {"the shell skipped, a reader", 0, 1, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts without a reader and arms it last, so the fourth row shows that arming
        // alone brings back a hook which the skipped shell had made needless.
        psx_bios_hle_record_arm(0);
        psx_bios_hle_configure(c.call_hle, c.boot_skip);
        psx_bios_hle_set_shell_skipped(c.skipped);
        psx_bios_hle_record_arm(c.armed);
        EXPECT_EQ(g_psx_bios_hle_hook != nullptr, c.hooked);
    }
    psx_bios_hle_record_arm(0);
    // Configuring again also makes the skip pending once more, after the last row had marked the
    // shell as skipped.
    psx_bios_hle_configure(0, 1);
    cpu.gpr[kV0] = 0xDEAD;
    ASSERT_EQ(bios_hle_dispatch(&cpu, kShell), 1) << "the skip";
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr) << "nothing left for the hook to do";
}

TEST_F(BiosHle, OpenAndCloseEvents)
{
    EXPECT_STREQ(psx_bios_hle_backend_name(), "HLE (LLE fallback)");
    for (u32 i = 0; i < kBlocks; i++)
        set_block(i, 0, 0x1000, 0, 0, 0);
    // Status 0 marks a free block and 0x1000 a disabled one in use. Block 2 is the one free block,
    // so the handle must be 0xF1000000 + 2.
    set_block(2, 0, 0, 0, 0, 0);
    ASSERT_EQ(b0(0x08, 0xF0000003, 0x20, 0x2000, 0x80020000), 1);
    EXPECT_EQ(cpu.gpr[kV0], 0xF1000002u);
    EXPECT_EQ(block(2, 0), 0xF0000003u);
    EXPECT_EQ(block(2, 4), 0x1000u) << "opened disabled";
    EXPECT_EQ(block(2, 8), 0x20u);
    EXPECT_EQ(block(2, 12), 0x2000u);
    EXPECT_EQ(block(2, 16), 0x80020000u);
    EXPECT_EQ(last().route, 1);
    EXPECT_EQ(last().v0, 0xF1000002u);

    ASSERT_EQ(b0(0x08, 1, 2, 0x2000, 0), 1);
    EXPECT_EQ(cpu.gpr[kV0], 0xFFFFFFFFu) << "every block in use";

    // The cost of a close is checked exactly, so a change to the cycles charged for the service
    // shows up here.
    const u64 before = psx_get_cycle_count();
    ASSERT_EQ(b0(0x09, 0xF1000003), 1);
    EXPECT_EQ(psx_get_cycle_count() - before, 36u);
    EXPECT_EQ(cpu.gpr[kV0], 1u);
    EXPECT_EQ(block(3, 4), 0u) << "block 3 freed";
}

TEST_F(BiosHle, AHandlePastTheTableWritesNothing)
{
    // Status 0x4000 is the state a test call would turn into 0x2000 and answer with 1, so a
    // missing bounds check would be visible. Handle 9 points at 0x80100000 + 9 * 28 = 0x801000FC,
    // well past the 112 bytes.
    for (u32 i = 0; i < 12; i++)
        set_block(i, 0, 0x4000, 0, 0, 0);  // blocks 4.. lie past the table's end
    struct Case {
        u32 fn, v0;
    } cases[] = {{0x09, 0}, {0x0B, 0}, {0x0C, 0}, {0x0D, 0}};
    for (const Case& c : cases) {
        // The calls are still emulated and answer 0; they aren't handed to the compiled BIOS.
        ASSERT_EQ(b0(c.fn, 0xF1000009), 1) << c.fn;
        EXPECT_EQ(cpu.gpr[kV0], c.v0) << c.fn;
        EXPECT_EQ(block(9, 4), 0x4000u) << "the word past the table is untouched by " << c.fn;
    }
}

TEST_F(BiosHle, TestEnableAndDisable)
{
    // The three blocks are enabled but not delivered, delivered, and free.
    set_block(0, 0, 0x2000, 0, 0, 0);
    set_block(1, 0, 0x4000, 0, 0, 0);
    set_block(2, 0, 0, 0, 0, 0);
    ASSERT_EQ(b0(0x0B, 0xF1000000), 1);
    EXPECT_EQ(cpu.gpr[kV0], 0u);
    EXPECT_EQ(block(0, 4), 0x2000u);
    // A delivered event is consumed by the test: it answers 1 and falls back to 0x2000, so a
    // second test would answer 0.
    ASSERT_EQ(b0(0x0B, 0xF1000001), 1);
    EXPECT_EQ(cpu.gpr[kV0], 1u);
    EXPECT_EQ(block(1, 4), 0x2000u) << "re-armed";
    ASSERT_EQ(b0(0x0D, 0xF1000001), 1);
    EXPECT_EQ(block(1, 4), 0x1000u);
    ASSERT_EQ(b0(0x0C, 0xF1000001), 1);
    EXPECT_EQ(block(1, 4), 0x2000u);
    // Enabling a free block answers 1 like any other block in range, but must not give it a
    // status, or it would look in use to the next open.
    ASSERT_EQ(b0(0x0C, 0xF1000002), 1);
    EXPECT_EQ(cpu.gpr[kV0], 1u);
    EXPECT_EQ(block(2, 4), 0u) << "a free block stays free";
}

TEST_F(BiosHle, DeliverEventRunsHandlersAndMarksTheRest)
{
    // The handler counts its calls in t2 and returns to the delivery anchor.
    guest_words_place_as_code(kHandler, {0x254A0001, 0x03E00008, 0x00000000});
    // Mode 0x1000 calls the handler, while mode 0x2000 only moves an enabled block to 0x4000.
    set_block(0, 0xF0000011, 0x2000, 0x40, 0x1000, kHandler);
    set_block(1, 0xF0000011, 0x2000, 0x40, 0x2000, 0);
    set_block(2, 0xF0000011, 0x1000, 0x40, 0x2000, 0);  // disabled: not delivered
    set_block(3, 0xF0000011, 0x2000, 0x41, 0x2000, 0);  // another spec
    cpu.gpr[kT2] = 0;
    const u64 before = psx_get_cycle_count();
    ASSERT_EQ(b0(0x07, 0xF0000011, 0x40), 1);
    EXPECT_EQ(cpu.gpr[kT2], 1u) << "the mode-0x1000 handler ran once";
    EXPECT_EQ(cpu.gpr[kRa], kCaller) << "ra is the caller's again";
    EXPECT_EQ(block(1, 4), 0x4000u);
    EXPECT_EQ(block(2, 4), 0x1000u);
    EXPECT_EQ(block(3, 4), 0x2000u);
    EXPECT_EQ(cpu.gpr[kV0], 0u);
    // A lower bound of 12 * 4 + 36 = 84 cycles, because the handler's own instructions add to it.
    EXPECT_GE(psx_get_cycle_count() - before, 12u * kBlocks + 36);
}

// A handler that jumps to 0 ends the run, which no further handler of the delivery goes on with.
TEST_F(BiosHle, AHandlerThatJumpsToZeroEndsTheDelivery)
{
    // addiu t2, t2, 1; jr zero; nop
    guest_words_place_as_code(kHandler, {0x254A0001, 0x00000008, 0x00000000});
    // Both blocks match the class and spec, so t2 would reach 2 if the delivery went on after the
    // first handler.
    for (u32 i = 0; i < 2; i++)
        set_block(i, 0xF0000011, 0x2000, 0x40, 0x1000, kHandler);
    cpu.gpr[kT2] = 0;
    ASSERT_EQ(b0(0x07, 0xF0000011, 0x40), 1);
    EXPECT_EQ(cpu.gpr[kT2], 1u) << "the first handler ran, the second was not called";
    EXPECT_EQ(cpu.gpr[kRa], kCaller);
}

// The ring counts a call like a recent one on that record, which may be a record of an earlier test: in a
// fresh process the newest record is this call's.
TEST_F(BiosHle, ImplausibleTablesAndOtherCallsPassThrough)
{
    if (!test_in_fresh_process())
        return;
    // 27 bytes is one short of a single block, and 0x1C01C is 28 * 4097.
    for (u32 size : {27u, 0x1C01Cu}) {
        psx_write_word(0x80000124, size);
        EXPECT_EQ(b0(0x09, 0xF1000000), 0) << size;
        EXPECT_EQ(last().route, 0);
        EXPECT_EQ(cpu.gpr[kV0], 0xDEADu);
    }
    psx_write_word(0x80000124, kBlocks * 28);
    // Taken after the closes above, so the three equal calls below must add one record with a
    // repeat count of 3 and not three records.
    const u64 seq = psx_hle_ring_seq();
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(b0(0x0A, 0xF1000001), 0) << "WaitEvent stays with the compiled BIOS";
    EXPECT_EQ(psx_hle_ring_seq(), seq + 1);
    EXPECT_EQ(last().repeat, 3u);
    EXPECT_EQ(last().fn, 0x0Au);
    cpu.gpr[kT1] = 0x3F;
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0xA0), 0);
    EXPECT_EQ(last().vec, 0xA0u);
    // The sequence number names a record not yet written, which has no entry.
    EXPECT_EQ(psx_hle_ring_entry(psx_hle_ring_seq()), nullptr);
}

TEST_F(BiosHle, BootSkipSkipsTheShellOnce)
{
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 1);
    // A nonzero start value shows that the skip itself writes the 0.
    cpu.gpr[kV0] = 7;
    ASSERT_EQ(bios_hle_dispatch(&cpu, kShell), 1);
    EXPECT_EQ(cpu.gpr[kV0], 0u);
    EXPECT_EQ(last().route, 2);
    EXPECT_EQ(last().vec, kShell);
    EXPECT_EQ(bios_hle_dispatch(&cpu, kShell), 0) << "the second entry runs the shell";
    // Turns the kernel calls off and makes the skip pending again, so the shell is skipped
    // although the table is valid and the close below passes through.
    psx_bios_hle_configure(0, 1);
    EXPECT_EQ(bios_hle_dispatch(&cpu, kShell), 1) << "a new configuration skips it once more";
    EXPECT_EQ(b0(0x09, 0xF1000000), 0) << "the kernel-call tier is off";
}

}  // namespace KV_TEST_FILE
