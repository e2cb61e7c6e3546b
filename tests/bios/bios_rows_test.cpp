// The rows of the shipped back end: every function and continuation entry of the recompiled BIOS and no
// other row, each function's points as the lists of resume points give them (documented_rows.h); the
// functions and continuation entries of the reset path, main and exit and the ROM runtime under their
// names; each address form reaching its row, returns into the middle of exit, the line reader and the GPU
// wait resuming them there, and the four entries without code handing their address to the
// unknown-dispatch path.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include "bios/bios_backend.h"
#include "core/crc32.h"
#include "core/sha256.h"
#include "documented_rows.h"
#include "execution/bios_registry.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/segment_miss.h"
#include "psx_memory_map.h"
#include "shell_layout.h"
#include "support/bios_machine.h"
#include "support/child_run.h"
#include "support/guest_registers.h"
#include "videdozu_decls.h"

namespace {

// The row of a physical address, or null.
const PsxBiosDispatchEntry* row_of(u32 key)
{
    for (u32 i = 0; i < dispatch_table_count; i++)
        if (dispatch_table[i].address == key)
            return &dispatch_table[i];
    return nullptr;
}

constexpr u32 kKernelHi = 0x4BA0, kListedRomEnd = 0x1FC0E050;

// The function whose code holds a row key: the one with the greatest name at or below it in the same
// stretch (kernel or ROM), or null.
const documented::Function* owner_of(u32 key)
{
    const documented::Function* best = nullptr;
    for (const documented::Function& f : documented::kFunctions)
        if (f.name <= key && (f.name < kKernelHi) == (key < kKernelHi))
            best = &f;
    return best;
}

TEST(BiosRows, TheTableHoldsEveryListedRowSortedAndNoOther)
{
    ASSERT_GT(dispatch_table_count, 0u);
    for (u32 i = 0; i < dispatch_table_count; i++) {
        EXPECT_EQ(dispatch_table[i].zero, 0u);
        EXPECT_NE(dispatch_table[i].fn, nullptr);
        if (i > 0) {
            ASSERT_LT(dispatch_table[i - 1].address, dispatch_table[i].address) << "sorted, one row a key";
        }
    }
    // Every row is a function's own or one of its points.
    std::map<u32, std::vector<u32>> points;
    for (u32 i = 0; i < dispatch_table_count; i++) {
        const u32 key = dispatch_table[i].address;
        const documented::Function* f = owner_of(key);
        ASSERT_NE(f, nullptr) << "a row outside every listed function: 0x" << std::hex << key;
        if (f->name != key)
            points[f->name].push_back(key);
    }
    for (const documented::Function& f : documented::kFunctions) {
        SCOPED_TRACE(testing::Message() << "VideDOZU_func_" << std::hex << std::uppercase << f.name);
        ASSERT_NE(row_of(f.name), nullptr) << "the function's own row";
        const std::vector<u32>& got = points[f.name];
        ASSERT_EQ(got.size(), f.built);
        if (f.exact) {
            EXPECT_TRUE(std::equal(got.begin(), got.end(), documented::kKeys + f.first)) << "the listed points";
        }
        if (f.lowest) {
            EXPECT_TRUE(got.front() == f.lowest && got.back() == f.highest) << "the listed lowest and highest point";
        }
    }
}

// The totals the lists give per group of routines, with what the mends add (documented_rows.h marks
// them), and the kernel's share of the table next to its table of bodies.
TEST(BiosRows, TheGroupsHoldTheirListedTotals)
{
    struct Pinned {
        u32 functions, points;
    } const pinned[] = {{266, 642}, {49, 594}, {56, 526}, {100, 329}, {79, 602}, {102, 632}};
    ASSERT_EQ(std::size(documented::kGroups), std::size(pinned));
    u32 listed_functions = 0, listed_points = 0, expected_rows = 0;
    for (u32 g = 0; g < std::size(pinned); g++) {
        const documented::Group& group = documented::kGroups[g];
        SCOPED_TRACE(group.name);
        EXPECT_EQ(group.functions, pinned[g].functions);
        EXPECT_EQ(group.points, pinned[g].points);
        u32 functions = 0, points = 0, rows_functions = 0, rows_points = 0;
        for (const documented::Function& f : documented::kFunctions) {
            if (f.name < group.lo || f.name >= group.hi)
                continue;
            if (f.documented != documented::kNotDocumented) {
                functions++;
                points += f.documented;
            }
            rows_functions++;
            rows_points += f.built;
        }
        EXPECT_EQ(functions, group.functions) << "the lists' functions";
        EXPECT_EQ(points, group.points) << "the lists' points";
        u32 table_functions = 0, table_points = 0;
        for (u32 i = 0; i < dispatch_table_count; i++) {
            const u32 key = dispatch_table[i].address;
            const documented::Function* f = owner_of(key);
            if (f && f->name >= group.lo && f->name < group.hi)
                (f->name == key ? table_functions : table_points)++;
        }
        EXPECT_EQ(table_functions, rows_functions);
        EXPECT_EQ(table_points, rows_points);
        listed_functions += functions;
        listed_points += points;
    }
    // The lists hold 652 functions and 3,325 points; with the ROM stub at 0x1FC095F8, 653 function rows
    // (four of them entries without code) and 3,978 rows in all before the mends' rows.
    EXPECT_EQ(listed_functions, 652u);
    EXPECT_EQ(listed_points, 3325u);
    u32 stubs = 0;
    for (const documented::Function& f : documented::kFunctions) {
        stubs += f.stub;
        expected_rows += 1 + f.built;
    }
    EXPECT_EQ(stubs, 4u);
    EXPECT_EQ(dispatch_table_count, expected_rows);

    u32 kernel_keys = 0, listed_rom_keys = 0;
    for (u32 i = 0; i < dispatch_table_count; i++) {
        const u32 key = dispatch_table[i].address;
        kernel_keys += key < kKernelHi;
        listed_rom_keys += key >= 0x1FC00000 && key <= kListedRomEnd;
        if (key < kKernelHi) {
            EXPECT_TRUE(key >= 0x540 && key <= 0x4810) << std::hex << key;
        }
    }
    EXPECT_EQ(kernel_keys, 908u) << "266 bodies and 642 fragments";
    EXPECT_EQ(VideDOZU_psx_bios_backend.kernel_body_count, kernel_keys) << "a body row for every kernel row";
    u32 listed_rom_rows = 0;
    for (const documented::Function& f : documented::kFunctions)
        if (f.name >= 0x1FC00000 && f.name <= kListedRomEnd)
            listed_rom_rows += 1 + f.built;
    EXPECT_EQ(listed_rom_keys, listed_rom_rows);
}

TEST(BiosRows, TheNamedFunctionsAndContinuationsHaveTheirRows)
{
    struct Named {
        void (*fn)(CPUState*);
        u32 key;
    } const named[] = {
        {VideDOZU_func_1FC00000, 0x1FC00000},
        {VideDOZU_func_1FC001AC, 0x1FC001AC},
        {VideDOZU_func_1FC001AC_cont_BFC002A8, 0x1FC002A8},
        {VideDOZU_func_1FC001AC_cont_BFC00380, 0x1FC00380},
        {VideDOZU_func_1FC001AC_cont_BFC00394, 0x1FC00394},
        {VideDOZU_func_1FC00084, 0x1FC00084},
        {VideDOZU_func_1FC00084_cont_BFC000B8, 0x1FC000B8},
        {VideDOZU_func_1FC00084_cont_BFC000FC, 0x1FC000FC},
        {VideDOZU_func_1FC00084_cont_BFC0013C, 0x1FC0013C},
        {VideDOZU_func_1FC00144, 0x1FC00144},
        {VideDOZU_func_1FC00144_cont_BFC00178, 0x1FC00178},
        {VideDOZU_func_1FC00144_cont_BFC00190, 0x1FC00190},
        {VideDOZU_func_1FC0019C, 0x1FC0019C},
        {VideDOZU_func_1FC09108, 0x1FC09108},
        {VideDOZU_func_1FC09108_cont_BFC09114, 0x1FC09114},
        {VideDOZU_func_1FC0912C, 0x1FC0912C},
        {VideDOZU_func_1FC0912C_cont_BFC09190, 0x1FC09190},
        {VideDOZU_func_1FC0742C, 0x1FC0742C},
        {VideDOZU_func_1FC095F8, 0x1FC095F8},
        {VideDOZU_func_000046A0, 0x000046A0},
        {VideDOZU_func_00004800, 0x00004800},
        {VideDOZU_func_00004810, 0x00004810},
    };
    for (const Named& n : named) {
        const PsxBiosDispatchEntry* row = row_of(n.key);
        ASSERT_NE(row, nullptr) << std::hex << n.key;
        EXPECT_EQ(row->fn, n.fn) << std::hex << n.key;
        EXPECT_EQ(row->zero, 0u);
    }
    for (u32 i = 1; i < dispatch_table_count; i++)
        EXPECT_LT(dispatch_table[i - 1].address, dispatch_table[i].address) << "sorted, one row an address";
}

TEST(BiosRows, TheKernelTablesAreTheFramesOwn)
{
    const PsxBiosBackend& b = VideDOZU_psx_bios_backend;
    for (u32 stub : {0x46A0u, 0x4800u, 0x4810u}) {
        const PsxBiosKernelBody* row = nullptr;
        for (u32 i = 0; i < b.kernel_body_count; i++)
            if (b.kernel_bodies[i].entry == stub)
                row = &b.kernel_bodies[i];
        ASSERT_NE(row, nullptr) << std::hex << stub;
        EXPECT_TRUE(row->body_start == stub && row->body_end == stub + 4) << "a stub covers its word";
    }
    for (u32 i = 1; i < b.kernel_body_count; i++)
        EXPECT_LT(b.kernel_bodies[i - 1].entry, b.kernel_bodies[i].entry) << "sorted by dispatch address";
    const PsxBiosPatchRange expected[] = {{0x27B4, 0x27E4}, {0x281C, 0x282C}, {0x357C, 0x358C}};
    ASSERT_EQ(b.patch_range_count, 3u);
    for (u32 i = 0; i < 3; i++) {
        EXPECT_EQ(b.patch_ranges[i].start, expected[i].start);
        EXPECT_EQ(b.patch_ranges[i].end, expected[i].end);
    }
    EXPECT_EQ(b.image->kbless_ram_lo, 0x500u);
    EXPECT_EQ(b.image->kbless_ram_hi, 0x4BA0u);
    EXPECT_EQ(b.image->kbless_rom_off, 0x1E4D4u);
    EXPECT_EQ(b.image->size, 0x80000u);
}

TEST(BiosRows, TheRecordNamesTheInstalledImageByItsChecksums)
{
    const std::vector<unsigned char>& image = shipped_bios().image;
    u32 wordsum = 0;
    for (size_t i = 0; i < image.size(); i += 4)
        wordsum += psx_load_le32(image.data() + i);
    u8 digest[32];
    psx_sha256_compute(image.data(), image.size(), digest);
    EXPECT_EQ(VideDOZU_psx_bios_image.crc32, crc32_compute(image.data(), image.size()));
    EXPECT_EQ(VideDOZU_psx_bios_image.image_wordsum, wordsum);
    EXPECT_EQ(std::string(VideDOZU_psx_bios_image.sha256), psx_digest_hex(digest, 32));
    EXPECT_STREQ(VideDOZU_psx_bios_image.image_id, "VIDEDOZU");
    EXPECT_EQ(VideDOZU_psx_bios_image.bundled, 1u);
    EXPECT_EQ(psx_bios_find_by_checksums(VideDOZU_psx_bios_image.crc32, wordsum), &VideDOZU_psx_bios_backend);
}

TEST(BiosRows, EveryFormOfARomAddressReachesItsRow)
{
    for (u32 form : {0xBFC0019Cu, 0x9FC0019Cu, 0x1FC0019Cu}) {
        SCOPED_TRACE(testing::Message() << "0x" << std::hex << form);
        BiosMachine m;
        m.cpu.write32(0x4B88, 0x80004000);
        m.cpu.write32(0x4000, 0xCAFE);
        g_psx_last_fn_entry = 0;
        const u64 interpreted = g_dirty_ram_insns_run;
        EXPECT_TRUE(m.call(form));
        EXPECT_EQ(g_psx_last_fn_entry, 0x1FC0019Cu);
        EXPECT_EQ(g_dirty_ram_insns_run, interpreted);
        EXPECT_EQ(m.read32(0x4000), 0u);
    }
}

// As if exit's first handler had just returned: the index past it, the table bases, the status in
// the frame. Resumed there, exit goes on with the count and ends with that status; from its entry it
// would take a0 for the status.
TEST(BiosRows, AReturnIntoTheMiddleOfExitResumesItThere)
{
    BiosMachine m;
    m.stop_at(0xBFC09108);
    const u32 sp = 0x801FFE00;
    m.cpu.gpr[kSp] = sp;
    m.cpu.write32(sp + 40, 0x55);
    m.cpu.gpr[kA0] = 0xDEAD;
    m.cpu.gpr[kS0] = 1;
    m.cpu.gpr[kS1] = 0xB054;
    m.cpu.gpr[kS2] = 0xB0D4;
    m.cpu.gpr[kS3] = 0x10000;
    m.cpu.write8(0xB154, 1);
    g_psx_last_fn_entry = 0;
    ASSERT_TRUE(m.run_from(0xBFC000FC));
    EXPECT_EQ(g_psx_last_fn_entry, 0x1FC00084u);
    ASSERT_EQ(m.calls(0xBFC09108).size(), 1u);
    EXPECT_EQ(m.calls(0xBFC09108)[0].gpr[kA0], 0x55u) << "resumed at 0xBFC000FC, not started at the entry";
    EXPECT_EQ(m.calls(0xBFC09108)[0].gpr[kSp], sp) << "no frame opened";
}

// Two continuations of the console and GPU routines: the line reader resumed where its character read
// returns takes the character in v0 (a carriage return ends the line), and the GPU wait resumed where
// its time-out report returns answers -1. Each row is its continuation entry; neither opens a frame.
TEST(BiosRows, TheLineReaderAndTheGpuWaitResumeWhereTheirCallsReturn)
{
    EXPECT_EQ(row_of(0x1FC04E1C)->fn, VideDOZU_func_1FC04DCC_cont_BFC04E1C);
    EXPECT_EQ(row_of(0x1FC0535C)->fn, VideDOZU_func_1FC052F4_cont_BFC0535C);
    constexpr u32 kPut = 0xBFC04D1C, kLine = 0x80030000, sp = 0x801FFE00;
    {
        BiosMachine m;
        m.replace(kPut);
        m.cpu.gpr[kSp] = sp;
        m.cpu.write32(sp + 52, BiosMachine::kReturn);  // the reader's frame: its caller's ra
        m.cpu.write32(kLine, 0x58586261);              // "ab" read so far, then what the buffer held
        const u32 regs[] = {kLine, kLine + 2, kLine + 126, 8, 127, 22, 13, 10};  // as the reader set them
        for (u32 r = 0; r < 8; r++)
            m.cpu.gpr[kS0 + r] = regs[r];
        m.cpu.gpr[kV0] = 13;
        g_psx_last_fn_entry = 0;
        ASSERT_TRUE(m.run_from(0xBFC04E1C));
        EXPECT_EQ(g_psx_last_fn_entry, 0x1FC04DCCu);
        ASSERT_EQ(m.calls(kPut).size(), 1u);
        EXPECT_EQ(m.calls(kPut)[0].gpr[kA0], 13u) << "the end of the line echoed";
        EXPECT_EQ(m.read32(kLine), 0x58006261u) << "the line ended after its two characters";
        EXPECT_EQ(m.cpu.gpr[kV0], kLine);
        EXPECT_EQ(m.cpu.gpr[kSp], sp + 56);
    }
    {
        BiosMachine m;
        m.cpu.gpr[kSp] = sp;
        m.cpu.write32(sp + 20, BiosMachine::kReturn);
        m.cpu.gpr[kV0] = 0;
        ASSERT_TRUE(m.run_from(0xBFC0535C));
        EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu);
        EXPECT_EQ(m.cpu.gpr[kSp], sp + 24);
    }
}

// Each form of a resume address reaches the one row of its point and the point's ROM-form token; a
// segment miss is recorded only for a form other than the one the code runs in (KSEG0 RAM for the
// shell, KSEG1 ROM for the rest). An address that is neither an entry nor a point has no row.
TEST(BiosRows, EveryFormOfAResumeAddressReachesItsPoint)
{
    constexpr u32 kExpansion2 = 0x1F80101C, kShellMain = 0xBFC0A564;
    // The shell's start resumed in its widening loop stores the v0 it is given; from its entry it would
    // widen the field it reads.
    struct Form {
        u32 dispatched;
        bool miss;
    } const forms[] = {{0x80030010, false}, {0xBFC0A510, true}, {0xA0030010, true}};
    EXPECT_EQ(row_of(0x1FC0A510)->fn, VideDOZU_func_1FC0A500_cont_BFC0A510);
    for (const Form& f : forms) {
        SCOPED_TRACE(testing::Message() << "0x" << std::hex << f.dispatched);
        BiosMachine m;
        ShellLayout::place(m);
        m.stop_at(kShellMain);
        m.cpu.write32(kExpansion2, 0x00070777);
        m.cpu.gpr[kV0] = 0x000A1234;
        m.cpu.gpr[kV1] = 0x1F800000;
        m.cpu.gpr[kA0] = 0x00080000;
        m.cpu.gpr[kA1] = 0x00010000;
        psx_segment_miss_reset();
        ASSERT_TRUE(m.run_from(f.dispatched));
        EXPECT_EQ(m.read32(kExpansion2), 0x000A1234u) << "resumed in the loop, not started at the entry";
        EXPECT_EQ(m.calls(kShellMain).size(), 1u);
        EXPECT_EQ(psx_segment_miss_total() > 0, f.miss);
    }
    // The loop's tail resumed one word in leaves the cell pointer where it is; from its entry it steps it.
    // Either goes on to the channel test of the tick.
    for (u32 entry : {0x80033838u, 0x80033834u}) {
        SCOPED_TRACE(testing::Message() << "0x" << std::hex << entry);
        BiosMachine m;
        ShellLayout::place(m);
        m.stop_at(ShellLayout::rom(0x80033578));
        m.cpu.gpr[kT5] = 0x100;
        m.cpu.gpr[kT1] = 2;
        g_psx_last_fn_entry = 0;
        ASSERT_TRUE(m.run_from(entry));
        ASSERT_EQ(m.calls(ShellLayout::rom(0x80033578)).size(), 1u);
        EXPECT_EQ(m.cpu.gpr[kT5], entry == 0x80033838 ? 0x100u : 0x104u);
        EXPECT_EQ(m.cpu.gpr[kT1], 3u);
    }
    // 0x80032D14 follows the slide's last call but is the tone portamento's entry: it runs from there and
    // moves the period by the speed towards the target.
    {
        BiosMachine m;
        ShellLayout::place(m);
        m.stop_at(ShellLayout::rom(0x80032BFC));
        constexpr u32 kRecord = 0x80060000;
        m.cpu.write32(kRecord, 100u << 16);              // the period
        m.cpu.write32(kRecord + 4, 200u | (10u << 16));  // the target and the speed
        m.cpu.gpr[kA3] = kRecord;
        m.cpu.gpr[kT2] = 1000;
        g_psx_last_fn_entry = 0;
        ASSERT_TRUE(m.run_from(0x80032D14));
        EXPECT_EQ(m.calls(ShellLayout::rom(0x80032BFC)).size(), 1u);
        EXPECT_EQ(m.read32(kRecord) >> 16, 110u);
    }
    for (u32 key : {0x1FC0DD34u, 0x1FC0DD38u, 0x1FC0D214u, 0x1FC09114u})
        EXPECT_NE(row_of(key), nullptr) << std::hex << key;
    // The shell's data and the instruction after exit's first call are neither entries nor points.
    for (u32 key : {ShellLayout::rom(0x80033B5C) & 0x1FFFFFFF, 0x1FC09118u})
        EXPECT_EQ(row_of(key), nullptr) << std::hex << key;
    // Exit resumed at its first call (KSEG0 form of the ROM address) calls the endless halt whatever a0
    // holds; from its entry a0 = 0 would call the return-at-once routine.
    {
        BiosMachine m;
        m.stop_at(0xBFC08390);
        m.stop_at(0xBFC08388);
        m.cpu.gpr[kA0] = 0;
        m.cpu.gpr[kSp] = BiosMachine::kStack;
        psx_segment_miss_reset();
        ASSERT_TRUE(m.run_from(0x9FC09114));
        EXPECT_EQ(m.calls(0xBFC08390).size(), 1u);
        EXPECT_EQ(m.calls(0xBFC08388).size(), 0u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack) << "no frame opened";
        EXPECT_GT(psx_segment_miss_total(), 0u);
    }
}

// A token that names a point of another function starts exit at its entry, and the word is cleared.
TEST(BiosRows, AForeignTokenStartsTheFunctionAtItsEntry)
{
    BiosMachine m;
    m.stop_at(0xBFC08388);
    ASSERT_TRUE(m.run_from(0xBFC08388));  // the machine's rows in force
    m.cpu.gpr[kA0] = 0;
    m.cpu.gpr[kSp] = BiosMachine::kStack;
    m.cpu.next_pc = 0xBFC08E3C;
    VideDOZU_func_1FC09108(&m.cpu);
    EXPECT_EQ(g_psx_last_fn_entry, 0x1FC09108u);
    EXPECT_EQ(m.cpu.next_pc, 0xBFC08388u) << "the entry's path for a status of 0: the token was dropped";
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack - 24) << "the entry's frame";
    EXPECT_EQ(m.cpu.gpr[31], 0xBFC09124u);
}

TEST(BiosRows, AnEntryWithoutCodeStopsTheRunNamingItsAddress)
{
    struct Case {
        u32 dispatched;
        const char* named;
    } const cases[] = {
        {0xBFC095F8, "addr=0xBFC095F8 phys=0x1FC095F8"},
        {0x800046A0, "addr=0xBFC22674 phys=0x000046A0"},
    };
    for (const Case& c : cases) {
        TempDir cwd;
        ChildResult r = run_in_child(
            [&] {
                BiosMachine m;
                m.place_kernel();  // the stub's word is verified against the image like any kernel body
                m.call(c.dispatched);
                return 0;
            },
            cwd.path(), {"PSX_FAIL_FAST_UNKNOWN_DISPATCH"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
}

}  // namespace
