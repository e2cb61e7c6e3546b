// The RAM kernel's frame on a test image of its own (kernel_frame_body.S: a body at the exception entry's
// place around the first patch range): every address form of a kernel address reaches its row, the
// body runs compiled while its RAM words equal the image, a changed word inside the patch range runs
// interpreted and hands back to compiled code at the range's end, a changed word elsewhere in the body
// has the whole body refused and interpreted with the same result, and both ways agree in lockstep.
#include <gtest/gtest.h>

#include "bios/bios_backend.h"
#include "core/cycles.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "gen_kernel_frame_decls.h"
#include "support/bios_lockstep.h"
#include "support/bios_machine.h"
#include "support/guest_registers.h"

namespace {

constexpr u32 kBody = 0x27AC;

const BiosModule& kernel_frame_bios()
{
    static const PsxBiosImage s_record = [] {
        PsxBiosImage r = VideDOZU_psx_bios_image;  // the same kernel window
        r.crc32 = gen_kernel_frame::k_bios_image_crc32;
        r.image_wordsum = gen_kernel_frame::k_bios_image_wordsum;
        r.sha256 = gen_kernel_frame::k_bios_image_sha256;
        r.image_id = "KERNELFRAME";
        r.bundled = 0;
        return r;
    }();
    static const BiosModule s_module = {
        read_bios_image(KV_KERNEL_FRAME_IMAGE),
        &s_record,
        gen_kernel_frame::dispatch_table,
        gen_kernel_frame::dispatch_table_count,
        gen_kernel_frame::VideDOZU_psx_bios_kernel_bodies,
        gen_kernel_frame::VideDOZU_psx_bios_kernel_bodies_count,
        gen_kernel_frame::VideDOZU_psx_bios_kernel_patch_ranges,
        gen_kernel_frame::VideDOZU_psx_bios_kernel_patch_ranges_count,
    };
    return s_module;
}

struct BodyRun {
    bool returned;
    u32 v0, v1;
    u64 interpreted;
    u64 cycles;
};

// Calls the body at `address` with the kernel placed, after `changes` have been stored.
BodyRun run_body(u32 address, const std::vector<std::pair<u32, u32>>& changes = {}, BiosCode code = BiosCode::Compiled)
{
    BiosMachine m(kernel_frame_bios(), code);
    m.place_kernel();
    for (auto [where, word] : changes)
        m.cpu.write32(where, word);
    const u64 before = g_dirty_ram_insns_run;
    BodyRun r;
    r.returned = m.call(address);
    r.v0 = m.cpu.gpr[kV0];
    r.v1 = m.cpu.gpr[kV1];
    r.interpreted = g_dirty_ram_insns_run - before;
    r.cycles = psx_get_cycle_count();
    return r;
}

TEST(KernelFrame, EveryFormOfAKernelAddressReachesItsRow)
{
    for (u32 form : {0x800027ACu, 0xA00027ACu, 0x000027ACu, 0x002027ACu, 0xBFC20780u}) {
        SCOPED_TRACE(testing::Message() << "0x" << std::hex << form);
        g_psx_last_fn_entry = 0;
        BodyRun r = run_body(form);
        EXPECT_TRUE(r.returned);
        EXPECT_EQ(g_psx_last_fn_entry, kBody) << "the body's row";
        EXPECT_EQ(r.interpreted, 0u) << "compiled code ran it";
        EXPECT_EQ(r.v0, 12u);
        EXPECT_EQ(r.v1, 115u);
    }
}

TEST(KernelFrame, TheTablesNameEveryRowOfTheBodyAndThePatchRanges)
{
    const BiosModule& m = kernel_frame_bios();
    ASSERT_EQ(m.kernel_body_count, 7u) << "the body, its three resume points, the three stubs";
    for (u32 i = 0; i < m.kernel_body_count; i++) {
        const PsxBiosKernelBody& b = m.kernel_bodies[i];
        if (i) {
            EXPECT_LT(m.kernel_bodies[i - 1].entry, b.entry) << "sorted by dispatch address";
        }
        if (b.entry >= kBody && b.entry < 0x2810) {
            EXPECT_TRUE(b.body_start == kBody && b.body_end == 0x2810) << "every row of the body verifies it whole";
        } else {
            EXPECT_EQ(b.body_end, b.body_start + 4) << "a stub covers its word";
        }
    }
    ASSERT_EQ(m.patch_range_count, 3u);
    EXPECT_EQ(m.patch_ranges[0].start, 0x27B4u);
    EXPECT_EQ(m.patch_ranges[0].end, 0x27E4u);
}

TEST(KernelFrame, AChangedPatchRangeRunsInterpretedAndHandsBackAtItsEnd)
{
    BodyRun changed = run_body(0x800027AC, {{0x800027C0, 0x24420005}});  // addiu v0, v0, 5
    EXPECT_TRUE(changed.returned);
    EXPECT_EQ(changed.v0, 16u) << "the new word ran";
    EXPECT_EQ(changed.v1, 119u);
    EXPECT_EQ(changed.interpreted, 12u) << "the twelve words of the range, and nothing after them";

    BodyRun restored = run_body(0x800027AC, {{0x800027C0, 0x24420005}, {0x800027C0, 0x24420001}});
    EXPECT_EQ(restored.interpreted, 0u) << "the expected words again: compiled again";
    EXPECT_EQ(restored.v0, 12u);

    BodyRun inside = run_body(0x800027B8);
    EXPECT_EQ(inside.interpreted, 11u) << "an address inside a range has no row: the interpreter runs it";
    EXPECT_EQ(inside.v0, 11u);
    EXPECT_EQ(inside.v1, 114u);
}

TEST(KernelFrame, ABodyWhoseWordsDifferFromTheImageIsRefusedAndInterpretedWithTheSameResult)
{
    const std::vector<std::pair<u32, u32>> change = {{0x800027E8, 0x24630007}};  // addiu v1, v1, 7
    BodyRun refused = run_body(0x800027AC, change);
    BodyRun interpreted = run_body(0x800027AC, change, BiosCode::Interpreted);
    EXPECT_TRUE(refused.returned);
    EXPECT_EQ(refused.v0, 12u);
    EXPECT_EQ(refused.v1, 22u) << "the changed word ran";
    EXPECT_GT(refused.interpreted, 20u) << "the whole body was interpreted";
    EXPECT_EQ(refused.interpreted, interpreted.interpreted);
    EXPECT_EQ(refused.v1, interpreted.v1);
    EXPECT_EQ(refused.cycles, interpreted.cycles);
}

// The dispatcher keeps a body it found intact for the next call at the same address: a store that changes
// a word of the body has the next call refused and interpreted all the same, and the words put back have
// the call after it compiled again.
TEST(KernelFrame, AKeptBodyIsRefusedOnceAStoreChangesItAndRunsCompiledOnceItIsBack)
{
    constexpr u32 kWord = 0x800027E8;
    const BodyRun intact = run_body(0x000027AC), changed = run_body(0x000027AC, {{kWord, 0x24630007}});
    for (u32 form : {0x000027ACu, 0x800027ACu}) {
        SCOPED_TRACE(testing::Message() << "0x" << std::hex << form);
        BiosMachine m(kernel_frame_bios(), BiosCode::Compiled);
        m.place_kernel();
        const u32 word = m.cpu.read32(kWord);
        const auto call = [&m, form](const BodyRun& expected) {
            const u64 before = g_dirty_ram_insns_run;
            EXPECT_TRUE(m.call(form));
            EXPECT_EQ(m.cpu.gpr[kV1], expected.v1);
            EXPECT_EQ(g_dirty_ram_insns_run - before, expected.interpreted);
        };
        call(intact);
        call(intact);
        m.cpu.write32(kWord, 0x24630007);  // addiu v1, v1, 7
        call(changed);
        m.cpu.write32(kWord, word);
        call(intact);
    }
}

TEST(KernelFrame, ATestsRowAtAKernelAddressRunsLikeAnyOther)
{
    for (BiosCode code : {BiosCode::Compiled, BiosCode::Interpreted}) {
        BiosMachine m(kernel_frame_bios(), code);
        m.stand_in(0x2A80, 9);
        m.place_kernel();
        EXPECT_TRUE(m.call(0x2A80));
        EXPECT_EQ(m.calls(0x2A80).size(), 1u);
        EXPECT_EQ(m.cpu.gpr[kV0], 9u);
    }
}

TEST(KernelFrame, TheBodyAgreesWithTheInterpreterInLockstep)
{
    expect_lockstep(
        [](BiosMachine& m) {
            m.place_kernel();
            ASSERT_TRUE(m.call(kBody));
        },
        kernel_frame_bios());
}

}  // namespace
