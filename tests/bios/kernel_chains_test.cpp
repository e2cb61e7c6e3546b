// The handler chains and the generic interrupt dispatcher in lockstep: the push puts a record at the
// head, the unlink takes one out by address wherever it stands, the installers link the kernel's two
// records, and the dispatcher turns each pending, enabled source into its event in a fixed order and
// acknowledges exactly the sources whose auto-acknowledge word is set.
#include <gtest/gtest.h>

#include "devices/interrupts.h"
#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using L = KernelLayout;

// Runs the chain push and unlink, the two installers and the interrupt dispatcher on a simulated
// machine, then checks registers, memory and the log of stores. The bodies are lambdas handed to
// expect_lockstep, so they build their own state: place comes first, then records or interrupt
// registers, then the call. Slot heads stand 8 bytes apart, and chain turns a linked list back
// into record numbers that compare as plain vectors. The dispatcher tests replace EVENT_DELIVER,
// raise sources, run the dispatcher and read the recorded deliveries through event_classes.
u32 slot(u32 n) { return L::kSlots + 8 * n; }

// The chain of slot 1 from its head, by record number.
std::vector<u32> chain(BiosMachine& m)
{
    std::vector<u32> out;
    // A record's first word is the address of the next one and 0 ends the chain. The limit of 8
    // makes a chain that loops fail the comparison instead of hanging the test. Records are 16
    // bytes, so kRecords + 32 becomes 2; a record outside that array would give a meaningless
    // number.
    for (u32 r = m.read32(slot(1)); r && out.size() < 8; r = m.read32(r))
        out.push_back((r - L::kRecords) / 16);
    return out;
}

// `unlinks` and `found` run in parallel and must have the same length: found[i] says whether call
// i answers with the record or with 0.
struct UnlinkCase {
    const char* what;
    std::vector<u32> before;   // slot 1's chain, by record number
    std::vector<u32> unlinks;  // records unlinked in turn
    std::vector<bool> found;
    std::vector<u32> after;
};

TEST(KernelChains, UnlinkTakesARecordOutByAddress)
{
    const UnlinkCase cases[] = {
        {"an empty chain", {}, {1}, {false}, {}},
        {"the head", {1, 2, 3}, {1}, {true}, {2, 3}},
        {"the only record", {1}, {1}, {true}, {}},
        {"the middle", {1, 2, 3}, {2}, {true}, {1, 3}},
        {"the tail", {1, 2, 3}, {3}, {true}, {1, 2}},
        {"absent from a chain of one", {1}, {4}, {false}, {1}},
        {"absent from a longer chain", {1, 2, 3}, {4}, {false}, {1, 2, 3}},
        {"twice", {1, 2, 3}, {2, 2}, {true, false}, {1, 3}},
    };
    for (const UnlinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            L::place(m);
            // Links each record to the next one listed and the last to 0, so {1, 2, 3} becomes 1
            // -> 2 -> 3 -> 0.
            for (u32 i = 0; i < c.before.size(); i++)
                L::write_record(m, c.before[i], i + 1 < c.before.size() ? L::record(c.before[i + 1]) : 0, 0x111, 0x222);
            // Record 4 is well formed but linked from nowhere, which is what the absent cases
            // unlink. A case that listed 4 in `before` would lose its link here.
            L::write_record(m, 4, 0, 0x111, 0x222);
            m.cpu.write32(slot(1), c.before.empty() ? 0 : L::record(c.before[0]));
            for (u32 i = 0; i < c.unlinks.size(); i++) {
                // Seeded again before each call, so the checks below show that the unlink leaves
                // a2 and t0 as it found them.
                m.cpu.gpr[kA2] = 0x6666;
                m.cpu.gpr[kT0] = 0x8888;
                ASSERT_TRUE(m.call(kernel::CHAIN_UNLINK, {1, L::record(c.unlinks[i])}));
                EXPECT_EQ(m.cpu.gpr[kV0], c.found[i] ? L::record(c.unlinks[i]) : 0u);
                EXPECT_EQ(m.cpu.gpr[kA1], L::record(c.unlinks[i])) << "a1 keeps the record";
                EXPECT_EQ(m.cpu.gpr[kA2], 0x6666u);
                EXPECT_EQ(m.cpu.gpr[kT0], 0x8888u);
            }
            EXPECT_EQ(chain(m), c.after);
            // The neighbouring heads must stay empty; a slot number scaled wrongly would show up
            // here.
            EXPECT_EQ(m.read32(slot(0)), 0u);
            EXPECT_EQ(m.read32(slot(2)), 0u);
        });
    }
}

TEST(KernelChains, PushAndTheInstallersPutTheirRecordAtTheHead)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        // The stale link 0xDEAD must be overwritten with the old head, which is 0 for an empty
        // chain.
        L::write_record(m, 1, 0xDEAD, 0x111, 0x222);
        ASSERT_TRUE(m.call(kernel::CHAIN_PUSH, {1, L::record(1)}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(chain(m), std::vector<u32>{1});
        EXPECT_EQ(m.read32(L::record(1)), 0u) << "pushed into an empty chain: the end";

        // The same slot again, so the kernel's record has to go ahead of record 1 and keep it
        // reachable through its link.
        ASSERT_TRUE(m.call(kernel::SYSCALL_INSTALL, {1}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(m.read32(slot(1)), kernel::SYSCALL_RECORD);
        EXPECT_EQ(m.read32(kernel::SYSCALL_RECORD), L::record(1));
        EXPECT_EQ(m.read32(kernel::SYSCALL_RECORD + kernel::RECORD_VERIFIER), kernel::SYSCALL_ROUTINE);

        // Filled with ones first, so the zeros read back afterwards can only come from the
        // installer.
        for (u32 a = kernel::AUTO_ACK_FLAGS; a < kernel::AUTO_ACK_END; a += 4)
            m.cpu.write32(a, 0xFFFFFFFF);
        // The log already holds the setup's stores; starting from this index looks at the
        // installer's alone.
        const size_t before = m.stores().size();
        ASSERT_TRUE(m.call(kernel::DISPATCHER_INSTALL, {3}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        for (u32 a = kernel::AUTO_ACK_FLAGS; a < kernel::AUTO_ACK_END; a += 4)
            EXPECT_EQ(m.read32(a), 0u) << std::hex << a;
        EXPECT_EQ(m.read32(kernel::AUTO_ACK_END), 0u) << "the word after the table is not the installer's";
        std::vector<u32> bytes;
        // Linking the record takes stores too, so the size filter keeps just the byte-wise clear
        // of the table. The 44 bytes are 11 words, one for each source from 0 to 10.
        for (size_t i = before; i < m.stores().size(); i++)
            if (m.stores()[i].size == 1)
                bytes.push_back(m.stores()[i].address & 0x1FFFFFFF);
        ASSERT_EQ(bytes.size(), 44u) << "one byte at a time";
        for (u32 i = 0; i < 44; i++)
            EXPECT_EQ(bytes[i], kernel::AUTO_ACK_FLAGS + i);
        EXPECT_EQ(m.read32(slot(3)), kernel::IRQ_DISPATCHER_RECORD);
        EXPECT_EQ(m.read32(kernel::IRQ_DISPATCHER_RECORD + kernel::RECORD_VERIFIER), kernel::IRQ_DISPATCHER);

        ASSERT_TRUE(m.call(kernel::AUTO_ACK_SET, {10, 0x55}));
        EXPECT_EQ(m.read32(kernel::AUTO_ACK_FLAGS + 40), 0x55u) << "source 10: the table's last word";
        // The setter answers with the base of the table, not with the word it replaced.
        EXPECT_EQ(m.cpu.gpr[kV0], kernel::AUTO_ACK_FLAGS);
    });
}

struct Source {
    u32 bit, cls;
};

// Raises every source of `sources` and unmasks `mask`; the dispatcher's events are recorded.
void raise(BiosMachine& m, const std::vector<u32>& sources, u32 mask)
{
    for (u32 s : sources)
        psx_irq_raise(s, 0);
    // The interrupt mask register, with one bit per source number. Raising a source does not
    // depend on it, so a masked source still shows as pending.
    m.cpu.write32(0x1F801074, mask);
}

std::vector<u32> event_classes(BiosMachine& m)
{
    std::vector<u32> out;
    // Needs EVENT_DELIVER replaced beforehand, since the classes come from its recorded calls, in
    // call order. The specifier in a1 is checked along the way.
    for (const RowCall& c : m.calls(kernel::EVENT_DELIVER)) {
        out.push_back(c.gpr[kA0]);
        EXPECT_EQ(c.gpr[kA1], 0x1000u);
    }
    return out;
}

TEST(KernelChains, TheDispatcherDeliversPendingEnabledSourcesInItsOrder)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        m.replace(kernel::EVENT_DELIVER);
        // Every source but 1, 8 and 10 pending; the serial port masked.
        raise(m, {0, 2, 3, 4, 5, 6, 7, 9}, 0x7FF & ~0x80u);
        // Taken after the sources are raised, so the comparison at the end covers the whole
        // register.
        const u32 status = m.read32(0x1F801070);
        // A nonzero seed, so the 0 must be the dispatcher's own. It stands in its record's
        // verifier field, where 0 tells the walk that nothing was claimed.
        m.cpu.gpr[kV0] = 0x1234;
        ASSERT_TRUE(m.call(kernel::IRQ_DISPATCHER));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        // Eight sources are pending and 7 is masked, which leaves seven deliveries, in the order
        // of sources 2, 9, 0, 4, 5, 6, 3.
        const std::vector<u32> expected = {0xF0000003, 0xF0000009, 0xF0000001, 0xF0000005,
                                           0xF0000006, 0xF0000006, 0xF0000004};
        EXPECT_EQ(event_classes(m), expected) << "CD-ROM first, DMA last, both counters 1 and 2 as 0xF0000006";
        EXPECT_EQ(m.read32(0x1F801070), status) << "nothing acknowledged while every word is 0";
    });
}

// The acknowledge writes the complement of the source's bit alone, so no other pending source is lost.
TEST(KernelChains, TheDispatcherAcknowledgesOnlyItsAutoAcknowledgedSources)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        m.replace(kernel::EVENT_DELIVER);
        raise(m, {0, 2, 3, 5}, 0x7FF);
        m.cpu.write32(kernel::AUTO_ACK_FLAGS + 4 * 0, 1);
        m.cpu.write32(kernel::AUTO_ACK_FLAGS + 4 * 3, 1);
        m.cpu.write32(kernel::AUTO_ACK_FLAGS + 4 * 7, 1);  // not pending: no write
        const size_t before = m.stores().size();
        ASSERT_TRUE(m.call(kernel::IRQ_DISPATCHER));
        // Sources 0, 2, 3 and 5 make 0x2D; acknowledging 0 and 3 leaves 0x24.
        EXPECT_EQ(m.read32(0x1F801070) & 0x7FF, (1u << 2) | (1u << 5));
        std::vector<u32> writes;
        for (size_t i = before; i < m.stores().size(); i++)
            if ((m.stores()[i].address & 0x1FFFFFFF) == 0x1F801070)
                writes.push_back(m.stores()[i].value);
        // Writing a 0 bit to the status register clears that source and a 1 bit leaves it alone,
        // hence ~0x1 and ~0x8. The order follows the dispatch: source 0 comes before 3.
        EXPECT_EQ(writes, (std::vector<u32>{0xFFFFFFFE, 0xFFFFFFF7}));
        EXPECT_EQ(event_classes(m), (std::vector<u32>{0xF0000003, 0xF0000001, 0xF0000006, 0xF0000004}));
    });
}

TEST(KernelChains, AMaskedSourceIsSilent)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        m.replace(kernel::EVENT_DELIVER);
        raise(m, {0, 2}, 0);
        // Source 0 would be acknowledged if it were enabled, so this shows that the mask gates the
        // acknowledge as well as the event.
        m.cpu.write32(kernel::AUTO_ACK_FLAGS + 4 * 0, 1);
        ASSERT_TRUE(m.call(kernel::IRQ_DISPATCHER));
        EXPECT_TRUE(m.calls(kernel::EVENT_DELIVER).empty());
        EXPECT_EQ(m.read32(0x1F801070) & 0x7FF, 0x5u) << "not acknowledged either";
    });
}

}  // namespace KV_TEST_FILE
