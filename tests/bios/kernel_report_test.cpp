// The report of a call without a routine, the A0 0x3F stub and the delay in lockstep, and the call
// tables: every slot names a routine of the kernel, the report when the image has none for it.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using L = KernelLayout;

// The call goes through the B0 vector with a function number whose slot has no routine. The ROM's
// report is made a stop row, so the call ends there and never reaches its return address. That is
// why call() must give false, and why the registers are read from the recorded entry and not from
// the cpu.
TEST(KernelReport, ACallWithoutARoutineReachesTheRomsReportWithTheTableTheNumberAndTheCaller)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        m.stop_at(kernel::UNIMPLEMENTED_REPORT);
        m.cpu.gpr[kT1] = 0x5C;
        EXPECT_FALSE(m.call(kernel::B0_VECTOR, {0x1111, 0x2222, 0x3333}));
        ASSERT_EQ(m.calls(kernel::UNIMPLEMENTED_REPORT).size(), 1u);
        const RowCall& at = m.calls(kernel::UNIMPLEMENTED_REPORT)[0];
        // The report is entered with its own address still in v0, and a0 to a2 no longer hold the
        // caller's arguments: they carry the table's vector, the function number and the return
        // address.
        EXPECT_EQ(at.gpr[kV0], kernel::UNIMPLEMENTED_REPORT);
        EXPECT_EQ(at.gpr[kA0], kernel::B0_VECTOR);
        EXPECT_EQ(at.gpr[kA1], 0x5Cu);
        EXPECT_EQ(at.gpr[kA2], BiosMachine::kReturn) << "the caller's return address";
    });
}

// The report itself on the console: the call, the saved state and registers of thread 0, the stop's line;
// then it stays in its loop.
TEST(KernelReport, TheReportPrintsTheCallAndThread0sRegistersOnTheConsoleAndStops)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        m.cpu.gpr[kT1] = 0x5C;
        m.cpu.gpr[kRa] = 0x80012345;
        m.cpu.gpr[kSp] = BiosMachine::kStack;
        // run_for is used because the report does not return: the budget ends the run. It also
        // leaves ra as set above, and that value must come back in the printed "from 0x80012345".
        ASSERT_TRUE(m.run_for(kernel::B0_VECTOR, 3000000));
        EXPECT_TRUE(m.abandoned()) << "the report does not return";
        std::string port;
        // Only byte stores to this address are console output; the log holds every other store of
        // the run too, such as those to the stack.
        for (const StoreRecord& st : m.stores())
            if (st.address == 0x1F802080 && st.size == 1)
                port += static_cast<char>(st.value);
        // rfind with position 0 tests for a prefix. The text stops at "epc 0x" so that the saved
        // state's value is not pinned.
        EXPECT_EQ(port.rfind("kernel call B0:5C has no routine, from 0x80012345\nepc 0x", 0), 0u) << port;
        size_t lines = 0;
        for (char c : port)
            lines += c == '\n';
        EXPECT_EQ(lines, 12u) << port;
        for (const char* part : {"\nzero at v0 v1: 0x", "\ngp sp fp ra: 0x", "\nmachine stopped\n"})
            EXPECT_NE(port.find(part), std::string::npos) << part << " in " << port;
    });
}

// The service is reached through the A0 table's slot, at byte offset 4 * 0x3F = 0xFC, so replacing
// that word is enough to catch the stub's call. The stub must jump and not call: with a link of
// its own, ra would no longer be the caller's.
TEST(KernelReport, TheA0Service3FStubPassesTheArgumentsAndTheReturnAddressOn)
{
    constexpr u32 kService = 0x80021000;
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        m.stand_in(kService, 0x3F3F);
        m.cpu.write32(kernel::A0_TABLE + 4 * 0x3F, kService);
        ASSERT_TRUE(m.call(kernel::A0_SERVICE_3F, {0xA0A0, 0xA1A1, 0xA2A2, 0xA3A3}));
        ASSERT_EQ(m.calls(kService).size(), 1u);
        const RowCall& at = m.calls(kService)[0];
        EXPECT_EQ(at.gpr[kT1], 0x3Fu);
        EXPECT_EQ(at.gpr[kT0], kernel::A0_VECTOR);
        EXPECT_EQ(at.gpr[kRa], BiosMachine::kReturn) << "the service returns to the stub's caller";
        EXPECT_EQ(at.gpr[kA0], 0xA0A0u);
        EXPECT_EQ(at.gpr[kA1], 0xA1A1u);
        EXPECT_EQ(at.gpr[kA2], 0xA2A2u);
        EXPECT_EQ(at.gpr[kA3], 0xA3A3u);
        EXPECT_EQ(m.cpu.gpr[kV0], 0x3F3Fu);
    });
}

TEST(KernelReport, TheDelayMakesOneMorePassThanA0CountingTheWordAtSpToMinusOne)
{
    for (u32 count : {0u, 10u}) {
        SCOPED_TRACE(count);
        expect_lockstep([count](BiosMachine& m) {
            m.place_kernel();
            // Taken after the kernel is placed, so that only the delay's own stores are compared.
            const size_t before = m.stores().size();
            ASSERT_TRUE(m.call(kernel::DELAY, {count}));
            std::vector<u32> counter;
            for (size_t i = before; i < m.stores().size(); i++) {
                // Both addresses are cut to their physical part, so the segment the store went
                // through does not matter.
                EXPECT_EQ(m.stores()[i].address & 0x1FFFFFFF, BiosMachine::kStack & 0x1FFFFFFF);
                counter.push_back(m.stores()[i].value);
            }
            std::vector<u32> want;
            // For 10 this gives 10, 9, down to 0, and the line after the loop adds 0xFFFFFFFF: 12
            // stores, the first being a0 itself, so 11 passes. For 0 it gives 0 and 0xFFFFFFFF,
            // one pass.
            for (u32 v = count; v != 0xFFFFFFFFu; v--)
                want.push_back(v);
            want.push_back(0xFFFFFFFFu);
            EXPECT_EQ(counter, want) << "a0, then one store a pass";
            EXPECT_EQ(m.cpu.gpr[kV0], 0u);
            EXPECT_EQ(m.cpu.gpr[kV1], 0xFFFFFFFFu);
            EXPECT_EQ(m.cpu.gpr[kA0], count);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack) << "no frame of its own";
            EXPECT_EQ(m.read32(BiosMachine::kStack), 0xFFFFFFFFu);
        });
    }
}

// Every word of the A0 template, the B0, C0 and fourth tables names the entry of a compiled kernel
// routine or ROM routine: a slot the image has no service for names the report.
TEST(KernelReport, EverySlotOfTheCallTablesNamesACompiledRoutine)
{
    const BiosModule& b = shipped_bios();
    std::set<u32> entries;
    // Only a body's first entry counts. A slot that named a further entry point inside a body
    // would fail the test.
    for (u32 i = 0; i < b.kernel_body_count; i++)
        if (b.kernel_bodies[i].entry == b.kernel_bodies[i].body_start)
            entries.insert(b.kernel_bodies[i].body_start);
    // The rows hold physical ROM addresses while the tables hold uncached ones: 0x1FC00000 becomes
    // 0xBFC00000. Without the OR no ROM routine would be found.
    for (u32 i = 0; i < b.row_count; i++)
        if (b.rows[i].address >= 0x1FC00000)
            entries.insert(b.rows[i].address | 0xA0000000);  // the ROM by its uncached address
    BiosMachine m;
    m.place_kernel();
    struct Table {
        const char* what;
        u32 start, words;
    } const tables[] = {
        {"A0", kernel::A0_TEMPLATE, kernel::A0_TEMPLATE_SIZE / 4},
        {"B0", kernel::B0_TABLE, 0x60},
        {"C0", kernel::C0_TABLE, 0x20},
        {"fourth", kernel::FOURTH_TABLE, 2},
    };
    for (const Table& t : tables) {
        u32 reports = 0;
        for (u32 n = 0; n < t.words; n++) {
            const u32 word = m.read32(t.start + 4 * n);
            // EXPECT and not ASSERT, so one run lists every bad slot.
            EXPECT_TRUE(entries.count(word)) << t.what << " slot 0x" << std::hex << n << " names 0x" << word;
            reports += word == kernel::UNIMPLEMENTED_CALL;
        }
        EXPECT_GT(reports, 0u) << t.what;
    }
    // The loop accepts any known routine in any slot, so a few slots are pinned to the exact
    // routine they must name.
    EXPECT_EQ(m.read32(kernel::B0_TABLE + 4 * 0x5C), kernel::UNIMPLEMENTED_CALL);
    EXPECT_EQ(m.read32(kernel::A0_TEMPLATE + 4 * 0x2B), kernel::MEMORY_FILL);
    EXPECT_EQ(m.read32(kernel::A0_TEMPLATE + 4 * 0x3F), kernel::FORMAT_PRINT);
    EXPECT_EQ(m.read32(kernel::B0_TABLE + 4 * 0x3D), kernel::PORT_WRITE_CHAR);
}

}  // namespace KV_TEST_FILE
