// The code-patch handlers on a call site of a test's own: the declining ones change nothing, the
// patching ones set their flag or driver word and game variables from the code as it was, then write
// the branch word and the no-operation, compiled and interpreted alike.
#include <gtest/gtest.h>

#include <vector>

#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kCode = 0x80120000;

// Code words whose low halves are all 0x8010: every pair names (0x8010 << 16) + -0x7FF0.
constexpr u32 kVariable = 0x800F8010;
void put_code(BiosMachine& m)
{
    for (u32 n = 0; n < 9; n++)
        m.cpu.write32(kCode + 4 * n, 0x3C008010);
}

TEST(PatchHandlers, TheDecliningHandlersAnswer2AndChangeNothing)
{
    for (u32 handler :
         {0xBFC08060u, 0xBFC08068u, 0xBFC08070u, 0xBFC0809Cu, 0xBFC080A4u, 0xBFC080F4u, 0xBFC080FCu, 0xBFC08104u}) {
        SCOPED_TRACE(handler);
        expect_lockstep([handler](BiosMachine& m) {
            put_code(m);
            const size_t before = m.stores().size();
            ASSERT_TRUE(m.call(handler, {kCode}));
            EXPECT_EQ(m.cpu.gpr[kV0], 2u);
            EXPECT_EQ(m.stores().size(), before);
        });
    }
}

struct Store {
    u32 address, value;
};

TEST(PatchHandlers, ThePatchingHandlersWriteInTheirOrder)
{
    struct Case {
        u32 handler;
        std::vector<Store> writes;  // in order, the flag routine's store first where there is one
    };
    const Case cases[] = {
        {0xBFC08078, {{kCode + 8, 0x10000000}, {0x4BFC, 1}, {kCode + 12, 0}, {kCode + 20, 0}}},
        {0xBFC080AC, {{kCode + 8, 0x10000009}, {0x4C04, 200}, {kCode + 12, 0}}},
        {0xBFC080D0, {{kCode + 8, 0x10000009}, {0x4C04, 40}, {kCode + 12, 0}}},
        {0xBFC0810C,
         {{0xAEF0, 1}, {kVariable, 0xBFC07734}, {kVariable, 0xBFC07744}, {kCode + 8, 0x1000000B}, {kCode + 12, 0}}},
        {0xBFC081EC, {{0xAEF0, 1}, {kCode + 8, 0x10000002}, {kCode + 12, 0}}},
        {0xBFC08220, {{0xAEF4, 1}, {kCode + 8, 0x10000007}, {kCode + 12, 0}}},
        {0xBFC08254, {{0xAEF4, 1}, {kCode + 8, 0x10000005}, {kCode + 12, 0}}},
        {0xBFC08288, {{0xAEEC, 1}, {kVariable, 0x40B0}, {kCode + 8, 0x1000000F}, {kCode + 12, 0}}},
        // The boot program's kernel pad patch: no flag, the hook cells from pairs (12, 16) and (12, 24).
        {0xBFC26200, {{kVariable, 0xBFC07734}, {kVariable, 0xBFC07744}, {kCode + 8, 0x10000009}, {kCode + 12, 0}}},
        // The boot program's copy over the kernel: only the branch over its loop to the flush.
        {0xBFC26300, {{kCode + 8, 0x10000007}, {kCode + 12, 0}}},
        // The boot program's card patches: branches to the hook's resume cell, and to the exchange's and
        // the restore's flushes.
        {0xBFC26400, {{kCode + 8, 0x10000010}, {kCode + 12, 0}}},
        {0xBFC26418, {{kCode + 8, 0x1000000A}, {kCode + 12, 0}}},
        {0xBFC26430, {{kCode + 8, 0x10000007}, {kCode + 12, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        expect_lockstep([&c](BiosMachine& m) {
            put_code(m);
            const size_t before = m.stores().size();
            ASSERT_TRUE(m.call(c.handler, {kCode}));
            EXPECT_EQ(m.cpu.gpr[kV0], 1u);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            std::vector<Store> writes;
            for (size_t i = before; i < m.stores().size(); i++) {
                const StoreRecord& s = m.stores()[i];
                if ((s.address & 0x1FFFFFFF) == ((BiosMachine::kStack - 24 + 20) & 0x1FFFFFFF) ||
                    (s.address & 0x1FFFFFFF) == (BiosMachine::kStack & 0x1FFFFFFF))
                    continue;  // the frame: ra and a0
                writes.push_back({s.address & 0x1FFFFFFF, s.value});
            }
            ASSERT_EQ(writes.size(), c.writes.size());
            for (size_t i = 0; i < writes.size(); i++) {
                EXPECT_EQ(writes[i].address, c.writes[i].address & 0x1FFFFFFF) << i;
                EXPECT_EQ(writes[i].value, c.writes[i].value) << i;
            }
        });
    }
}

// Pairs that lie in code words the handler later rewrites are read from the code as it was, and a low
// half of 0x8000 or more counts negative.
TEST(PatchHandlers, PairsAreReadBeforeTheCodeIsRewrittenAndTheLowHalfIsSigned)
{
    expect_lockstep([](BiosMachine& m) {
        put_code(m);
        m.cpu.write32(kCode + 4, 0x3C008014);   // high 0x8014
        m.cpu.write32(kCode + 12, 0x3C00FFF0);  // low -0x10, read from code+12 before it is cleared
        m.cpu.write32(kCode + 16, 0x3C008015);
        m.cpu.write32(kCode + 28, 0x3C000020);
        ASSERT_TRUE(m.call(0xBFC0817C, {kCode}));
        EXPECT_EQ(m.read32(0x80140000 - 0x10), 0xBFC07734u) << "(0x8014 << 16) + -0x10";
        EXPECT_EQ(m.read32(0x80150020), 0xBFC07744u);
        EXPECT_EQ(m.read32(kCode + 8), 0x1000000Au);
        EXPECT_EQ(m.read32(kCode + 12), 0u);
        EXPECT_EQ(m.read32(0xAEF0), 1u);
    });
    expect_lockstep([](BiosMachine& m) {
        put_code(m);
        m.cpu.write32(kCode + 12, 0x3C008016);
        m.cpu.write32(kCode + 28, 0x3C000040);
        ASSERT_TRUE(m.call(0xBFC082DC, {kCode}));
        EXPECT_EQ(m.read32(0x80160040), 0x40B0u);
        EXPECT_EQ(m.read32(kCode + 8), 0x1000000Cu);
        EXPECT_EQ(m.read32(0xAEEC), 1u);
    });
}

}  // namespace KV_TEST_FILE
