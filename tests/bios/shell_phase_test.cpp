// The boot shell's change of animation phase in lockstep with the interpreter: every record the
// phase restarts from its target, the ends and steps of each phase with the bytes it leaves alone,
// and the order of its stores.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "shell_layout.h"
#include "support/bios_lockstep.h"

namespace KV_TEST_FILE {

using S = ShellLayout;
constexpr u32 kSetPhase = 0x80031C10;
// Table and step word are fixed guest addresses. The seven records of 24 bytes end at 0x80043D1C,
// well before the step word, so guarding the table cannot disturb it.
constexpr u32 kTable = 0x80043C74, kTweenStep = 0x80044DD4;
constexpr u32 kTargets = 0x80060000;  // six words the records drive, in the test's own RAM
// Doubles as the "left alone" mark in the expectations. It is cut to the field's width when
// compared: 0xA5A5 for a halfword, 0xA5 for a byte.
constexpr u32 kGuard = 0xA5A5A5A5;

// The offsets used here: +0 start, +4 end, +8 address of the driven word, +12 progress, +16 step,
// +20 kind.
u32 field(u32 record, u32 offset) { return kTable + 24 * record + offset; }

// Every word of the seven records guarded, records 0-5 driving the test's words.
void fill_table(BiosMachine& m)
{
    for (u32 a = kTable; a < kTable + 7 * 24; a += 4)
        m.cpu.write32(a, kGuard);
    // Each driven word gets its own value, 0x1011 for record 0 up to 0x6011 for record 5, so a
    // start read through the wrong record's target shows. Record 6 keeps the guard even as its
    // target.
    for (u32 r = 0; r < 6; r++) {
        m.cpu.write32(field(r, 8), kTargets + 4 * r);
        m.cpu.write32(kTargets + 4 * r, 0x1000 * (r + 1) + 0x11);
    }
}

struct Phase {
    u32 a0;
    std::array<u32, 3> colour_half;  // the ends' halfwords at +4, or kGuard where kept
    std::array<u32, 3> colour_blue;  // their bytes at +6, or kGuard
    std::array<u32, 3> motion;       // the ends of records 3-5, or kGuard
    // Record 6's step changes in phase 3 alone.
    std::array<u32, 7> step;         // in units: 1 = tween_step, 4 = a quarter of it, 0, or kGuard
};

constexpr u32 K = kGuard;
// The last two rows repeat phase 0's: an argument outside 0-4, whether 5 or 0xFFFFFFFF, is
// expected to act as phase 0.
const Phase kPhases[] = {
    {0, {0x4000, 0xDC9C, K}, {0x5B, 0xDA, K}, {0x3000, 0x2AAA, 0x2000}, {1, 1, K, 1, 1, 1, K}},
    {1, {0x5B24, 0xE098, K}, {0x00, 0x9B, K}, {0x3000, 0x2AAA, 0x2000}, {1, 1, K, 1, 1, 1, K}},
    {2, {0x123C, 0x9CDC, K}, {0x00, 0x9C, K}, {0, 0x0AAA, 0}, {1, 1, K, 1, 1, 1, K}},
    {3, {0xFFFF, 0xFFFF, 0xFFFF}, {0xFF, 0xFF, 0xFF}, {K, K, K}, {4, 4, 4, 0, 0, 0, 4}},
    {4, {0, 0, 0}, {0, 0, 0}, {K, K, K}, {4, 4, 4, 1, 1, 1, K}},
    {5, {0x4000, 0xDC9C, K}, {0x5B, 0xDA, K}, {0x3000, 0x2AAA, 0x2000}, {1, 1, K, 1, 1, 1, K}},
    {0xFFFFFFFF, {0x4000, 0xDC9C, K}, {0x5B, 0xDA, K}, {0x3000, 0x2AAA, 0x2000}, {1, 1, K, 1, 1, 1, K}},
};

TEST(ShellPhase, EveryPhaseRestartsRecordsZeroToFiveAndWritesOnlyItsOwnEndsAndSteps)
{
    expect_lockstep([](BiosMachine& m) {
        S::place(m);
        // Both values leave a remainder of 1 when divided by 4, so the quarter step has to round
        // down: 0x111111 gives 0x44444.
        for (const u32 v : {0x111111u, 0x147AE1u}) {
            for (const Phase& p : kPhases) {
                // Guarding afresh for each phase matters, because a kept field is recognised by
                // its guard; otherwise the previous phase's values would still stand there.
                fill_table(m);
                m.cpu.write32(kTweenStep, v);
                m.cpu.gpr[29] = 0;
                ASSERT_TRUE(m.call(kSetPhase, {p.a0}));
                for (u32 r = 0; r < 7; r++) {
                    const bool restarted = r < 6;
                    // The start is the current value of the driven word, not the old end, so a
                    // phase change in mid-tween carries on from where the word stands.
                    EXPECT_EQ(m.read32(field(r, 0)), restarted ? 0x1000 * (r + 1) + 0x11 : kGuard)
                        << "phase " << p.a0 << " record " << r << " start";
                    EXPECT_EQ(m.read32(field(r, 12)), restarted ? 0 : kGuard) << "phase " << p.a0 << " progress " << r;
                    EXPECT_EQ(m.read32(field(r, 8)), restarted ? kTargets + 4 * r : kGuard) << "target " << r;
                    EXPECT_EQ(m.read32(field(r, 20)), kGuard) << "kind " << r;
                    const u32 s = p.step[r];
                    // K has to be told apart from a step of 0: phase 3 really writes 0 to records
                    // 3-5, while phase 0 leaves record 2's step as it was.
                    const u32 want = s == K   ? kGuard
                                     : s == 1 ? v
                                     : s == 4 ? static_cast<u32>(static_cast<s32>(v) >> 2)
                                              : 0;
                    EXPECT_EQ(m.read32(field(r, 16)), want) << "phase " << p.a0 << " step " << r << " v " << v;
                }
                for (u32 r = 0; r < 3; r++) {
                    // The guest is little-endian, so the low half of the word at +4 is the
                    // halfword stored there, and +6 is the next byte up.
                    const u32 half = m.read32(field(r, 4)) & 0xFFFF, blue = m.read8(field(r, 6));
                    EXPECT_EQ(half, p.colour_half[r] & 0xFFFF) << "phase " << p.a0 << " colour " << r;
                    EXPECT_EQ(blue, p.colour_blue[r] & 0xFF) << "phase " << p.a0 << " blue " << r;
                    EXPECT_EQ(m.read8(field(r, 7)), 0xA5) << "byte +7 of colour " << r << " is never written";
                }
                // Records 3-5 have a full word as their end, unlike the three colour bytes of
                // records 0-2, so the whole word is compared.
                for (u32 r = 3; r < 6; r++)
                    EXPECT_EQ(m.read32(field(r, 4)), p.motion[r - 3]) << "phase " << p.a0 << " end " << r;
                EXPECT_EQ(m.read32(field(6, 4)), kGuard) << "record 6's end";
            }
        }
        // Pins the expected quarter itself as a number: 1342177 / 4 = 335544.25, cut to 335544 =
        // 0x51EB8.
        EXPECT_EQ(static_cast<u32>(static_cast<s32>(0x147AE1) >> 2), 0x51EB8u);
    });
}

// A store as the test expects it: its address and size.
struct Store {
    u32 address;
    u8 size;
    // Values are left out of the comparison; the test above checks what the fields end up holding.
    bool operator==(const Store& o) const { return address == o.address && size == o.size; }
};

// A colour's end takes two stores, a halfword and a byte, which is why byte +7 survives.
std::vector<Store> colour(u32 r) { return {{field(r, 4), 2}, {field(r, 6), 1}}; }

TEST(ShellPhase, ThePhasesStoreInTheirDocumentedOrderAfterTheCommonPart)
{
    const auto word = [](u32 r, u32 offset) { return Store{field(r, offset), 4}; };
    const auto join = [](std::vector<std::vector<Store>> parts) {
        std::vector<Store> out;
        for (const auto& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    const std::vector<Store> motion = {word(3, 4), word(4, 4), word(5, 4)};
    // Phases 1 and 2 write both halfwords before the two bytes, and differ in which byte goes
    // first: record 0's in phase 1, record 1's in phase 2. Phase 3 sets its steps from record 6,
    // then 2 down to 0, then 5 down to 3.
    const struct {
        u32 a0;
        std::vector<Store> order;
    } cases[] = {
        {3, join({colour(0),
                  colour(1),
                  colour(2),
                  {word(6, 16), word(2, 16), word(1, 16), word(0, 16), word(5, 16), word(4, 16), word(3, 16)}})},
        {4, join({colour(0), colour(1), colour(2), {word(2, 16), word(1, 16), word(0, 16)}})},
        {1, join({{{field(0, 4), 2}, {field(1, 4), 2}, {field(0, 6), 1}, {field(1, 6), 1}}, motion})},
        {2, join({{{field(0, 4), 2}, {field(1, 4), 2}, {field(1, 6), 1}, {field(0, 6), 1}}, motion})},
        {0, join({colour(0), colour(1), motion})},
    };
    expect_lockstep([&](BiosMachine& m) {
        S::place(m);
        for (const auto& c : cases) {
            fill_table(m);
            m.cpu.write32(kTweenStep, 0x111111);
            // The log runs on across the cases. Taking its length after the table is filled keeps
            // the setup and the earlier calls out of this case's list.
            const size_t from = m.stores().size();
            m.cpu.gpr[29] = 0;
            ASSERT_TRUE(m.call(kSetPhase, {c.a0}));
            std::vector<Store> all;
            for (size_t i = from; i < m.stores().size(); i++)
                all.push_back({m.stores()[i].address, m.stores()[i].size});
            // The common part: 6 starts, 6 progresses and 5 steps, record 0's start first and its step last.
            ASSERT_EQ(all.size(), 17 + c.order.size()) << "phase " << c.a0;
            // Within the common part just the first and last stores are pinned. The five steps are
            // those of records 0, 1, 3, 4 and 5; phases 3 and 4 write record 2's in their own
            // part.
            EXPECT_EQ(all.front(), word(0, 0));
            EXPECT_EQ(all[16], word(0, 16));
            for (size_t i = 0; i < 17; i++)
                EXPECT_NE(all[i].address, field(2, 16)) << "record 2's step is not common";
            EXPECT_EQ(std::vector<Store>(all.begin() + 17, all.end()), c.order) << "phase " << c.a0;
        }
    });
}

}  // namespace KV_TEST_FILE
