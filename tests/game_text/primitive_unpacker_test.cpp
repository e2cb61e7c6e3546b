// The primitive unpacker on the compiled text and in lockstep with the interpreter: the sixteen kinds
// against a table of the fields each one copies (written out by hand, one row a kind), the selection by
// the header word (bit 25 ignored, every other bit counted), the unknown kind's message and result, the
// kind texts at the trace level only, the byte fill the record is cleared with, and the divide pair
// after it. The level query and the formatted print are not written yet and are rows; the level query's
// row reads the level byte the tests set.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/bus.h"
#include "primitive_kinds.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using namespace primitive_kinds;

constexpr u32 kUnpack = 0x801D7C20, kFill = 0x801D8DA0, kDividePair = 0x801D8DD0;
// The divide pair goes on at 0x8025CD40, past the 2 MiB of RAM: compiled code's dispatch finds it at
// its mirror, the interpreter at the address itself; a stop at both.
constexpr u32 kDivideOn = 0x8025CD40, kDivideMirror = kDivideOn & 0xFFDFFFFF;
constexpr u32 kLevelQuery = 0x801D48E4, kLevel = 0x801DE31E, kPrint = 0x801D2464;
constexpr u32 kUnknownText = 0x801CC604;
constexpr u32 kSource = 0x80100000, kRecord = 0x80100100;
constexpr u32 kSourceSize = 48;

std::vector<u8> record_bytes(GameMachine& m)
{
    std::vector<u8> r(kRecordSize);
    for (u32 i = 0; i < kRecordSize; i++)
        r[i] = m.read8(kRecord + i);
    return r;
}

// The rows, the level byte, a source of distinct bytes under `header` and a record of junk; then the
// unpacker called with s0, s1 marked.
void unpack_scenario(GameMachine& m, u32 header, u8 level)
{
    m.replace(kLevelQuery, [](CPUState& cpu) { return static_cast<u32>(cpu.read8(kLevel)); });
    m.replace(kPrint);
    psx_write_byte(kLevel, level);
    for (u32 i = 4; i < kSourceSize; i++)
        psx_write_byte(kSource + i, source_byte(i));
    psx_write_word(kSource, header);
    for (u32 i = 0; i < kRecordSize; i++)
        psx_write_byte(kRecord + i, 0xEE);
    m.cpu.gpr[kSp] = BiosMachine::kStack;
    m.cpu.gpr[kS0] = 0x5A5A0000;
    m.cpu.gpr[kS1] = 0x5A5A0001;
    ASSERT_TRUE(m.call(kUnpack, {kSource, kRecord}));
}

TEST(PrimitiveUnpacker, EachKindCopiesItsTableRowAndReturnsItsSize)
{
    for (const Kind& k : kKinds)
        for (u32 bit25 : {0u, 0x02000000u}) {
            SCOPED_TRACE(testing::Message() << std::hex << "key " << k.key << ", bit 25 " << bit25);
            GameMachine m;
            unpack_scenario(m, k.key | bit25, 0);
            std::set<u32> named;
            EXPECT_EQ(record_bytes(m), expected_record(k, k.key | bit25, &named));
            EXPECT_EQ(m.cpu.gpr[kV0], k.size);
            EXPECT_EQ(m.cpu.gpr[kV0], 4 * (((k.key >> 8) & 0xFF) + 1));
            EXPECT_EQ(m.cpu.gpr[kS0], 0x5A5A0000u);
            EXPECT_EQ(m.cpu.gpr[kS1], 0x5A5A0001u);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            EXPECT_TRUE(m.calls(kPrint).empty());
            // After the clear (one byte store a byte) and the header word, the handler stores only
            // into the fields of its row: never a colour slot's fourth byte, never corner 3 of a
            // triangle, never a kind's absent fields, never the coordinates left to the reader.
            size_t fill = 0;
            for (const StoreRecord& s : m.stores()) {
                const u32 a = s.address & 0x1FFFFFFF, base = kRecord & 0x1FFFFFFF;
                if (a < base || a >= base + kRecordSize)
                    continue;
                if (fill < kRecordSize + 1) {
                    fill++;
                    continue;
                }
                for (u32 b = 0; b < s.size; b++)
                    EXPECT_TRUE(named.count(a - base + b)) << "a store to record byte " << a - base + b;
            }
            EXPECT_EQ(fill, kRecordSize + 1);
        }
}

TEST(PrimitiveUnpacker, AtTheTraceLevelEachKindPrintsItsTextAndNothingElseChanges)
{
    for (const Kind& k : kKinds)
        for (u8 level : {u8{2}, u8{1}, u8{3}, u8{0x82}}) {
            SCOPED_TRACE(testing::Message() << std::hex << "key " << k.key << ", level " << u32{level});
            GameMachine m;
            unpack_scenario(m, k.key, level);
            EXPECT_EQ(record_bytes(m), expected_record(k, k.key));
            EXPECT_EQ(m.cpu.gpr[kV0], k.size);
            EXPECT_EQ(m.calls(kLevelQuery).size(), 1u);
            const auto& prints = m.calls(kPrint);
            ASSERT_EQ(prints.size(), level == 2 ? 1u : 0u);
            if (!prints.empty()) {
                EXPECT_EQ(prints[0].gpr[kA0], k.text);
            }
        }
}

// Keys one field off a kind's (a length byte, the flag byte, bit 31, another mode) and words no kind
// has: printed with bit 25 cleared at every level, -1, the record cleared but for the header word.
const u32 kUnknown[] = {
    0x20000305, 0x20000404, 0x20010304, 0x21000304, 0x20020304, 0xA0000304, 0x28000304, 0x2D01070A,
    0x3D010A0D, 0x2E010709, 0x00000000, 0xFFFFFFFF, 0x3D030A0C, 0x1D010A0C, 0x61010304,
};

TEST(PrimitiveUnpacker, AWordOfNoKindIsPrintedWithoutBitTwentyFiveAndGivesMinusOne)
{
    for (u32 header : kUnknown)
        for (u8 level : {u8{0}, u8{2}}) {
            SCOPED_TRACE(testing::Message() << std::hex << "header " << header << ", level " << u32{level});
            GameMachine m;
            unpack_scenario(m, header, level);
            std::vector<u8> expected(kRecordSize, 0);
            for (u32 i = 0; i < 4; i++)
                expected[i] = static_cast<u8>(header >> (8 * i));
            EXPECT_EQ(record_bytes(m), expected);
            EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu);
            EXPECT_EQ(m.cpu.gpr[kS0], 0x5A5A0000u);
            EXPECT_EQ(m.cpu.gpr[kS1], 0x5A5A0001u);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            EXPECT_TRUE(m.calls(kLevelQuery).empty());
            const auto& prints = m.calls(kPrint);
            ASSERT_EQ(prints.size(), 1u);
            EXPECT_EQ(prints[0].gpr[kA0], kUnknownText);
            EXPECT_EQ(prints[0].gpr[kA1], header & 0xFDFFFFFF);
        }
}

// The fill: a0 = 0 or a count not above 0 writes nothing and gives 0; otherwise the low byte of a1
// a count of times, v0 = the destination, a0 one past the last byte, a2 = 0, a1 kept.
struct FillCase {
    u32 a0, a1, a2, v0, written;
};
constexpr u32 kDest = 0x80100200;
const FillCase kFills[] = {
    {0, 0x12, 5, 0, 0},
    {0, 0x12, 0, 0, 0},
    {kDest, 0x12, 0, 0, 0},
    {kDest, 0x12, 0xFFFFFFFF, 0, 0},
    {kDest, 0x12, 0x80000000, 0, 0},
    {kDest, 0x1234, 1, kDest, 1},
    {kDest, 0xFFFFFFAB, 7, kDest, 7},
};

void fill_scenario(GameMachine& m, const FillCase& c)
{
    for (u32 i = 0; i < 16; i++)
        psx_write_byte(kDest + i, 0xEE);
    m.call(kFill, {c.a0, c.a1, c.a2});
}

TEST(PrimitiveUnpacker, TheFillWritesTheLowByteACountOfTimesOrNothing)
{
    for (const FillCase& c : kFills) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a0 << " " << c.a1 << " " << c.a2);
        GameMachine m;
        fill_scenario(m, c);
        EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
        for (u32 i = 0; i < 16; i++)
            EXPECT_EQ(m.read8(kDest + i), i < c.written ? (c.a1 & 0xFF) : 0xEE) << i;
        EXPECT_EQ(m.cpu.gpr[kA1], c.a1);
        if (c.written) {
            EXPECT_EQ(m.cpu.gpr[kA0], c.a0 + c.written);
            EXPECT_EQ(m.cpu.gpr[kA2], 0u);
        }
        EXPECT_EQ(m.stores().size(), c.written) << "a byte store a byte, nothing else";
    }
}

// The divide pair: at / s7 with the instruction set's rules in hi and lo, ra the word after the pair,
// on at the code past the window.
struct DivideCase {
    u32 at, s7, lo, hi;
};
const DivideCase kDivides[] = {
    {100, 7, 14, 2},       {0xFFFFFF9C, 7, 0xFFFFFFF2, 0xFFFFFFFE}, {100, 0xFFFFFFF9, 0xFFFFFFF2, 2},
    {5, 0, 0xFFFFFFFF, 5}, {0xFFFFFFFB, 0, 1, 0xFFFFFFFB},          {0x80000000, 0xFFFFFFFF, 0x80000000, 0},
};

void divide_scenario(GameMachine& m, const DivideCase& c)
{
    m.stop_at(kDivideOn);
    m.stop_at(kDivideMirror);
    m.cpu.gpr[kAt] = c.at;
    m.cpu.gpr[kS7] = c.s7;
    m.call(kDividePair);
}

TEST(PrimitiveUnpacker, TheDividePairHandsTheQuotientOnPastTheWindow)
{
    for (const DivideCase& c : kDivides) {
        SCOPED_TRACE(testing::Message() << std::hex << c.at << " / " << c.s7);
        GameMachine m;
        divide_scenario(m, c);
        ASSERT_EQ(m.calls(kDivideMirror).size(), 1u);
        EXPECT_EQ(m.calls(kDivideMirror)[0].gpr[kRa], 0x801D8DD8u);
        EXPECT_EQ(m.cpu.lo, c.lo);
        EXPECT_EQ(m.cpu.hi, c.hi);
    }
}

TEST(PrimitiveUnpacker, CompiledAndInterpretedAgreeInLockstep)
{
    for (const Kind& k : kKinds)
        for (u8 level : {u8{0}, u8{2}})
            expect_game_lockstep([&](GameMachine& m) { unpack_scenario(m, k.key | 0x02000000, level); });
    for (u32 header : {0x20020304u, 0xFFFFFFFFu})
        expect_game_lockstep([&](GameMachine& m) { unpack_scenario(m, header, 2); });
    for (const FillCase& c : kFills)
        expect_game_lockstep([&](GameMachine& m) { fill_scenario(m, c); });
}

}  // namespace KV_TEST_FILE
