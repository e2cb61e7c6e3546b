// The random numbers, the repeated predicate, the bisection search and the array sort, called through
// their A0 slots in lockstep with the interpreter, with the program's routines served by the test.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using L = KernelLayout;
constexpr u32 kRoutine = 0x80022000;  // the program's predicate or comparison
constexpr u32 kTable = 0x80062000;
// The word in low RAM where the generator keeps its state; slot 0x30 stores the seed there and
// slot 0x2F advances it.
constexpr u32 kState = 0x8548;

// Calls a kernel routine as a guest program does: the slot number goes in t1, the arguments in the
// usual registers, and control enters at the A0 vector. A routine's fifth argument is not passed
// here; the test must write it to the stack at kStack + 16 beforehand.
u32 a0_call(BiosMachine& m, u32 slot, std::initializer_list<u32> args = {})
{
    m.cpu.gpr[kT1] = slot;
    EXPECT_TRUE(m.call(kernel::A0_VECTOR, args)) << "A0 0x" << std::hex << slot << " returned";
    return m.cpu.gpr[kV0];
}

// The A0 calls dispatch through the table in RAM, so this must run on each new machine before the
// first a0_call.
void tables(BiosMachine& m)
{
    L::place(m);
    L::place_a0_table(m);
}

// The expected numbers follow state = state * 0x41C64E6D + 0x3039, with bits 16 to 30 of the new
// state as the result. From seed 0 the state becomes 0x3039, whose upper half is 0, so the first
// number is 0. The next state is 0xD3DC167E; its upper half 0xD3DC without the top bit is 0x53DC,
// or 21468. Seed 1 gives 0x41C67EA6, and 0x41C6 is 16838.
TEST(RandomNumbers, TheGeneratorFollowsItsStateFromTheSeed)
{
    expect_lockstep([](BiosMachine& m) {
        tables(m);
        a0_call(m, 0x30, {0});
        EXPECT_EQ(m.read32(kState), 0u);
        EXPECT_EQ(a0_call(m, 0x2F), 0u);
        EXPECT_EQ(m.read32(kState), 0x3039u);
        EXPECT_EQ(m.cpu.gpr[kA0], 0u) << "the old state";
        EXPECT_EQ(m.cpu.gpr[kV1], 0x10000u);
        EXPECT_EQ(a0_call(m, 0x2F), 21468u);
        EXPECT_EQ(m.read32(kState), 0xD3DC167Eu);
        a0_call(m, 0x30, {1});
        EXPECT_EQ(a0_call(m, 0x2F), 16838u);
    });
}

TEST(TableSearch, ThePredicateRunsForEachCountLeftWithTheSameKeyAndElement)
{
    expect_lockstep([](BiosMachine& m) {
        tables(m);
        // Answers 0, a match, once a2 has reached 0. With a count of 3 the calls see 2, 1 and 0 in
        // a2, so the third one ends the search. The element address is the same in all three,
        // which is why the result is the table's start.
        m.serve(kRoutine, [](CPUState& cpu) { return cpu.gpr[kA2] == 0 ? 0u : 1u; });
        m.cpu.write32(BiosMachine::kStack + 16, kRoutine);
        EXPECT_EQ(a0_call(m, 0x35, {0x1234, kTable, 3, 0x77}), kTable);
        const auto& calls = m.calls(kRoutine);
        ASSERT_EQ(calls.size(), 3u);
        for (u32 i = 0; i < 3; i++) {
            EXPECT_EQ(calls[i].gpr[kA0], 0x1234u);
            EXPECT_EQ(calls[i].gpr[kA1], kTable);
            EXPECT_EQ(calls[i].gpr[kA2], 2 - i);
        }
        EXPECT_EQ(m.read32(BiosMachine::kStack), 0x1234u) << "the caller's save area holds the key";
        EXPECT_EQ(m.read32(BiosMachine::kStack + 8), 0u) << "and the count left";
    });
    expect_lockstep([](BiosMachine& m) {
        tables(m);
        m.stand_in(kRoutine);
        m.cpu.write32(BiosMachine::kStack + 16, kRoutine);
        // Taken after the stack argument is written, so that the test's own store is not counted
        // against the routine.
        const size_t before = m.stores().size();
        EXPECT_EQ(a0_call(m, 0x35, {0x1234, kTable, 0}), 0u);
        EXPECT_TRUE(m.calls(kRoutine).empty());
        EXPECT_EQ(m.stores().size(), before) << "a count of 0 writes nothing";
    });
}

// The comparison's answers, in turn; the elements it was called with are recorded.
struct Bisection {
    // The found field is one more than the index so that 0 can mean no match: 2 stands for element
    // 1, at kTable + 12.
    const char* what;
    u32 count;
    std::vector<i32> answers;
    std::vector<u32> compared;  // element indices
    u32 found;                  // index + 1, or 0
};

// The expected indices fit a midpoint that is half the distance between the bounds, without the
// lower bound added. For four elements that are all above, the bounds 0 and 4 give 2, then 3 and 4
// give 0, 1 and 4 give 1, and 2 and 4 give 1 again. The bounds no longer move from there, and the
// search ends because four passes have been made.
TEST(TableSearch, TheBisectionCountsItsMidpointFromTheTableStartAndGivesUpAfterCountPasses)
{
    const Bisection cases[] = {
        {"five elements, all below", 5, {-1, -1, -1}, {2, 0}, 0},
        {"three elements, the middle one", 3, {0}, {1}, 2},
        {"no elements", 0, {}, {}, 0},
        {"four elements, all above: the midpoint stays 1", 4, {1, 1, 1, 1, 1, 1}, {2, 0, 1, 1}, 0},
    };
    constexpr u32 kSize = 12;
    for (const Bisection& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            tables(m);
            // Created inside the body, so every execution of the body begins with the first
            // answer. The shared pointer lets the served routine advance the count although it
            // captures by value.
            auto next = std::make_shared<size_t>(0);
            m.serve(kRoutine, [&c, next](CPUState&) {
                // Past the end of the list the answer is 1. A surplus call still fails the test,
                // because its index appears in the compared list.
                const i32 a = *next < c.answers.size() ? c.answers[*next] : 1;
                ++*next;
                return static_cast<u32>(a);
            });
            m.cpu.write32(BiosMachine::kStack + 16, kRoutine);
            const u32 v0 = a0_call(m, 0x36, {0x4B4B, kTable, c.count, kSize});
            EXPECT_EQ(v0, c.found ? kTable + kSize * (c.found - 1) : 0u);
            std::vector<u32> compared;
            for (const RowCall& call : m.calls(kRoutine)) {
                // The comparison gets the element's address in a0 and the key in a1; dividing the
                // offset by the 12-byte element size turns the address back into an index.
                compared.push_back((call.gpr[kA0] - kTable) / kSize);
                EXPECT_EQ(call.gpr[kA1], 0x4B4Bu) << "the key";
            }
            EXPECT_EQ(compared, c.compared);
        });
    }
}

// Sorts words by the served comparison: ascending, or one that answers "out of order" for every pair.
std::vector<u32> sort_words(BiosMachine& m, const std::vector<u32>& words, bool reversing, u32 size = 4)
{
    tables(m);
    // A positive answer means that the first element belongs after the second. The words are
    // compared as signed numbers, and the reversing form never looks at them.
    m.serve(kRoutine, [reversing](CPUState& cpu) {
        if (reversing)
            return 1u;
        const i32 a = static_cast<i32>(cpu.read32(cpu.gpr[kA0])), b = static_cast<i32>(cpu.read32(cpu.gpr[kA1]));
        return a > b ? 1u : (a < b ? 0xFFFFFFFFu : 0u);
    });
    for (size_t i = 0; i < words.size(); i++)
        m.cpu.write32(kTable + 4 * static_cast<u32>(i), words[i]);
    // The sort takes its comparison as the fourth argument, in a3, unlike the two searches, which
    // read theirs from the stack.
    a0_call(m, 0x31, {kTable, static_cast<u32>(words.size()), size, kRoutine});
    std::vector<u32> out;
    for (size_t i = 0; i < words.size(); i++)
        out.push_back(m.read32(kTable + 4 * static_cast<u32>(i)));
    return out;
}

// The comparison counts are those of an insertion sort with gap 1: four words in descending order
// need 1 + 2 + 3 = 6, and four in ascending order need one for each word after the first, 3.
// Answering "out of order" every time carries each word to the front, which reverses the array in
// 6. Arrays of two or three words get no pass at all and keep their order.
TEST(ArraySort, SortsByItsGapsAndLeavesShortArraysAlone)
{
    struct Case {
        const char* what;
        std::vector<u32> words, sorted;
        bool reversing;
        size_t compares;
        u32 v0;
    } const cases[] = {
        {"no elements", {}, {}, false, 0, 1},
        {"one element", {9}, {9}, false, 0, 1},
        {"two out of order stay", {9, 1}, {9, 1}, false, 0, 0},
        {"three out of order stay", {9, 5, 1}, {9, 5, 1}, false, 0, 0},
        {"four, one pass", {4, 3, 2, 1}, {1, 2, 3, 4}, false, 6, 0},
        {"four, every pair out of order: reversed", {1, 2, 3, 4}, {4, 3, 2, 1}, true, 6, 0},
        {"four in order: three calls", {1, 2, 3, 4}, {1, 2, 3, 4}, false, 3, 0},
        {"ten, gaps 4 and 1", {7, 3, 9, 0, 5, 8, 1, 6, 2, 4}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            EXPECT_EQ(sort_words(m, c.words, c.reversing), c.sorted);
            // A zero in the table leaves the number of calls unchecked, as for the ten words; for
            // two and three words the check below demands that there be none.
            if (c.compares) {
                EXPECT_EQ(m.calls(kRoutine).size(), c.compares);
            }
            if (c.words.size() < 4 && c.words.size() >= 2) {
                EXPECT_TRUE(m.calls(kRoutine).empty());
            }
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

TEST(ArraySort, ShortCountsAndSizeZeroReadNothingAndThreeByteElementsMoveByteByByte)
{
    expect_lockstep([](BiosMachine& m) {
        tables(m);
        m.stand_in(kRoutine);
        const size_t before = m.stores().size();
        a0_call(m, 0x31, {kTable, 1, 4, kRoutine});
        EXPECT_EQ(m.stores().size(), before) << "no frame for a count below 2";
        a0_call(m, 0x31, {kTable, 5, 0, kRoutine});
        EXPECT_TRUE(m.calls(kRoutine).empty()) << "size 0 compares nothing";
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    });
    expect_lockstep([](BiosMachine& m) {
        tables(m);
        // Compares the first byte of each element; the two bytes behind it show whether whole
        // elements were moved, since 0x41 and 0x42 must still follow 4 after the sort.
        m.serve(kRoutine, [](CPUState& cpu) { return cpu.read8(cpu.gpr[kA0]) > cpu.read8(cpu.gpr[kA1]) ? 1u : 0u; });
        const u8 elements[] = {4, 0x41, 0x42, 3, 0x31, 0x32, 2, 0x21, 0x22, 1, 0x11, 0x12};
        for (u32 i = 0; i < 12; i++)
            m.cpu.write8(kTable + i, elements[i]);
        a0_call(m, 0x31, {kTable, 4, 3, kRoutine});
        const u8 sorted[] = {1, 0x11, 0x12, 2, 0x21, 0x22, 3, 0x31, 0x32, 4, 0x41, 0x42};
        for (u32 i = 0; i < 12; i++)
            EXPECT_EQ(m.read8(kTable + i), sorted[i]) << i;
        EXPECT_EQ(m.read8(kTable + 12), 0u) << "nothing past the array";
    });
}

}  // namespace KV_TEST_FILE
