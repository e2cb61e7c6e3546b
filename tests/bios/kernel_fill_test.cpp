// The kernel's memory fill in lockstep: exactly the count's bytes of the value's low byte from a0, in
// the order the routine stores them (bytes below 32, else a lead-in to the word boundary, 256-byte word
// blocks and a byte tail), the bytes around the range untouched, v0 = a0 and a0 one past the end.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "core/bus.h"
#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u8 kGuard = 0x5A;
constexpr u32 kDest = 0x80100000;

struct Store {
    u32 address;
    u8 size;
    bool operator==(const Store& o) const { return address == o.address && size == o.size; }
};

// The stores of a fill of `count` bytes at `dest`, in order.
std::vector<Store> expected_stores(u32 dest, u32 count)
{
    std::vector<Store> out;
    u32 a = dest;
    if (count < 32) {
        for (u32 i = 0; i < count; i++)
            out.push_back({a++, 1});
        return out;
    }
    const u32 lead = (4 - (dest & 3)) & 3;
    for (u32 i = 0; i < lead; i++)
        out.push_back({a++, 1});
    const u32 rest = count - lead;
    for (u32 b = 0; b < rest >> 8; b++)
        for (u32 w = 0; w < 64; w++, a += 4)
            out.push_back({a, 4});
    for (u32 i = 0; i < (rest & 0xFF); i++)
        out.push_back({a++, 1});
    return out;
}

void expect_fill(BiosMachine& m, u32 dest, u32 value, u32 count)
{
    SCOPED_TRACE(testing::Message() << "count " << count << " at 0x" << std::hex << dest << " value 0x" << value);
    for (u32 a = dest - 8; a < dest + count + 8; a++)
        m.cpu.write8(a, kGuard);
    const size_t before = m.stores().size();
    ASSERT_TRUE(m.call(kernel::MEMORY_FILL, {dest, value, count}));
    EXPECT_EQ(m.cpu.gpr[kV0], dest);
    EXPECT_EQ(m.cpu.gpr[kA0], dest + count) << "one past the last byte";

    const u8 byte = value & 0xFF;
    const u32 word = byte * 0x01010101u;
    std::vector<Store> got;
    for (size_t i = before; i < m.stores().size(); i++) {
        const StoreRecord& s = m.stores()[i];
        got.push_back({s.address & 0x1FFFFFFF, s.size});
        EXPECT_EQ(s.value, s.size == 4 ? word : byte) << "store " << i - before;
    }
    std::vector<Store> want = expected_stores(dest & 0x1FFFFFFF, count);
    EXPECT_TRUE(got == want) << got.size() << " stores where " << want.size() << " were due, in order";

    for (u32 i = 0; i < count; i++)
        ASSERT_EQ(m.read8(dest + i), byte) << "byte " << i;
    for (u32 i = 1; i <= 8; i++) {
        EXPECT_EQ(m.read8(dest - i), kGuard) << "guard " << i << " before";
        EXPECT_EQ(m.read8(dest + count - 1 + i), kGuard) << "guard " << i << " after";
    }
}

TEST(KernelFill, EveryCountAtEveryAlignmentFillsExactlyItsBytes)
{
    for (u32 value : {0xABu, 0x1234u}) {
        expect_lockstep([value](BiosMachine& m) {
            m.place_kernel();
            u32 slot = 0;
            for (u32 count : {0u, 1u, 31u, 34u, 256u, 300u})
                for (u32 offset = 0; offset < 4; offset++, slot++)
                    expect_fill(m, kDest + 0x400 * slot + offset, value, count);
        });
    }
}

// A destination two bytes past a word boundary: two lead-in bytes, one block of 64 words, 42 tail bytes.
TEST(KernelFill, ThreeHundredBytesTwoPastAWordBoundaryInStoreOrder)
{
    expect_lockstep([](BiosMachine& m) {
        m.place_kernel();
        expect_fill(m, 0x1002, 0xAB, 300);
        const std::vector<Store> want = expected_stores(0x1002, 300);
        ASSERT_EQ(want.size(), 2u + 64u + 42u);
        EXPECT_EQ(want[1].address, 0x1003u);
        EXPECT_EQ(want[2].address, 0x1004u);
        EXPECT_EQ(want[65].address, 0x1100u);
        EXPECT_EQ(want[66].address, 0x1104u);
        EXPECT_EQ(want.back().address, 0x112Du);
    });
}

// The machine records only the stores that start in the ranges it keeps (their ends not included), from
// any of them, and every store when it keeps none; the others land all the same. Ranges in the kernel's
// low RAM or outside RAM are seen through the bus, with the RAM fast path left to generated code.
TEST(KernelFill, OnlyTheStoresInTheKeptRangesAreRecorded)
{
    constexpr u32 kCount = 300;  // 64 words from the start, then 44 bytes from 0x100 on
    constexpr u32 d = kDest & 0x1FFFFFFF, k = 0xE000, s = 0x1F800000;
    struct Case {
        const char* what;
        u32 dest;
        std::vector<AddressRange> ranges;
        std::vector<Store> recorded;
        bool bus = false;  // the CPU keeps the bus's own callbacks
    } cases[] = {
        {"no range: every store", kDest, {}, expected_stores(d, kCount)},
        {"the first byte's range", kDest, {{d, d + 1}}, {{d, 4}}},
        {"two ranges, each up to its end",
         kDest,
         {{d + 4, d + 12}, {d + 0x100, d + 0x102}},
         {{d + 4, 4}, {d + 8, 4}, {d + 0x100, 1}, {d + 0x101, 1}}},
        {"a range past the fill", kDest, {{d + kCount, d + 0x200}}, {}},
        {"the kernel's RAM, seen through the bus",
         0x80000000 | k,
         {{k + 0xFC, k + 0x104}, {s, s + 0x400}},
         {{k + 0xFC, 4}, {k + 0x100, 1}, {k + 0x101, 1}, {k + 0x102, 1}, {k + 0x103, 1}},
         true},
        {"the scratchpad, seen through the bus", s, {{0, 0x10000}, {s, s + 0x400}}, expected_stores(s, kCount), true},
        {"user RAM past the bus's ranges", kDest, {{0, 0x10000}, {s, s + 0x400}}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BiosMachine m;
        m.place_kernel();
        m.keep_stores_in(c.ranges);
        EXPECT_EQ(m.cpu.write32 == psx_write_word, c.bus);
        ASSERT_TRUE(m.call(kernel::MEMORY_FILL, {c.dest, 0x3C, kCount}));
        std::vector<Store> got;
        for (const StoreRecord& st : m.stores())
            got.push_back({st.address & 0x1FFFFFFF, st.size});
        if (c.ranges.empty()) {  // the test's own stores before the call are recorded too
            ASSERT_GE(got.size(), c.recorded.size());
            got.erase(got.begin(), got.end() - static_cast<std::ptrdiff_t>(c.recorded.size()));
        }
        EXPECT_EQ(got, c.recorded);
        for (u32 i = 0; i < kCount; i++)
            ASSERT_EQ(m.read8(c.dest + i), 0x3C) << "byte " << i;
    }
}

// A count with its high bit set is a large unsigned count: the routine goes the long way, word blocks
// after the lead-in, and is still storing when the run is stopped.
TEST(KernelFill, AHighBitCountTakesTheLongPath)
{
    BiosMachine m;
    m.place_kernel();
    m.cpu.gpr[kA0] = kDest + 1;
    m.cpu.gpr[5] = 0xAB;
    m.cpu.gpr[6] = 0x80000000;
    m.cpu.gpr[29] = BiosMachine::kStack;
    m.cpu.gpr[31] = BiosMachine::kReturn;
    const size_t before = m.stores().size();
    EXPECT_TRUE(m.run_for(kernel::MEMORY_FILL, 20000)) << "still filling";
    ASSERT_GT(m.stores().size(), before + 3 + 64);
    for (size_t i = before; i < before + 3; i++)
        EXPECT_EQ(m.stores()[i].size, 1u);
    for (size_t i = before + 3; i < before + 3 + 64; i++) {
        EXPECT_EQ(m.stores()[i].size, 4u);
        EXPECT_EQ(m.stores()[i].value, 0xABABABABu);
    }
    EXPECT_EQ(m.stores()[before + 3].address & 0x1FFFFFFF, (kDest + 4) & 0x1FFFFFFF);
}

// The harness's watch and store filter, on the fill: the test's work runs first at the routine's entry,
// with the call's arguments, then the compiled fill does all its work; the stores the machine does not
// keep reach RAM all the same, and only the kept one is recorded.
TEST(KernelFill, AWatchedFillRunsAsCompiledAndStoresNotKeptStillLand)
{
    BiosMachine m;
    m.place_kernel();
    std::vector<u32> counts;
    m.watch(kernel::MEMORY_FILL, [&counts](CPUState& cpu) { counts.push_back(cpu.gpr[6]); });
    m.keep_stores_in({{kDest & 0x1FFFFFFF, (kDest & 0x1FFFFFFF) + 1}});
    ASSERT_TRUE(m.call(kernel::MEMORY_FILL, {kDest, 0x3C, 300}));
    EXPECT_EQ(counts, std::vector<u32>{300});
    EXPECT_EQ(m.calls(kernel::MEMORY_FILL).size(), 1u);
    EXPECT_EQ(m.cpu.gpr[2], kDest) << "v0 = a0 as passed";
    for (u32 i = 0; i < 300; i++)
        ASSERT_EQ(m.read8(kDest + i), 0x3C) << "byte " << i;
    ASSERT_EQ(m.stores().size(), 1u);
    EXPECT_EQ(m.stores()[0].value, 0x3C3C3C3Cu);
}

}  // namespace KV_TEST_FILE
