// The model and image readers on the compiled text and in lockstep with the interpreter: the object
// lookup (its entry found by number with 32-bit arithmetic, the three addresses stored after the trace
// lines, the five lines each behind a level read of its own), the open and the primitive reads over a
// model fixture (the records of all sixteen kinds, the corners resolved, an unknown primitive, a hostile
// block whose writes stay in the record and the cells), and the image walk over image files written
// from their layout, with a program that sends the walked files' blocks to the emulated GPU's VRAM. The
// level query and the formatted print are not written yet and are rows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/bus.h"
#include "primitive_kinds.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/gpu_scene.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using namespace primitive_kinds;

constexpr u32 kLookup = 0x801D7A88, kOpen = 0x801D767C, kNext = 0x801D76BC;
constexpr u32 kCursorLead = 0x801D7600, kSetCursor = 0x801D7604, kCursorReturn = 0x801D760C;
constexpr u32 kNextImage = 0x801D7614, kParse = 0x801D7968;
constexpr u32 kLevelQuery = 0x801D48E4, kLevel = 0x801DE31E, kPrint = 0x801D2464;
constexpr u32 kImageCursor = 0x801E2A08, kVertexCell = 0x801E2A0C, kNormalCell = 0x801E2A10;
constexpr u32 kPrimitiveCell = 0x801E2A14, kCountCell = 0x801E2A18;
constexpr u32 kBlock = 0x80100000, kTable = kBlock + 12;
constexpr u32 kRecord = 0x801A0000, kDests = 0x801A0100;  // the lookup's three destinations
constexpr u32 kLookupTexts[] = {0x801CC510, 0x801CC524, 0x801CC54C, 0x801CC564, 0x801CC57C};

// The rows every scenario needs: the level query answers from `levels` in turn (the level byte once
// they run out), the print records.
void reader_rows(GameMachine& m, u8 level, std::vector<u32> levels = {})
{
    psx_write_byte(kLevel, level);
    m.replace(kLevelQuery, [levels, n = size_t{0}](CPUState& cpu) mutable {
        return n < levels.size() ? levels[n++] : static_cast<u32>(cpu.read8(kLevel));
    });
    m.replace(kPrint);
    m.cpu.gpr[kSp] = BiosMachine::kStack;
}

// An object entry of seven words at object `k` of the block at kBlock.
void write_entry(u32 k, const u32 (&words)[7])
{
    for (u32 i = 0; i < 7; i++)
        psx_write_word(kTable + 28 * k + 4 * i, words[i]);
}

// The lookup of object `k`, the destinations a2 = primitive list, a3 = vertex list, sp+16 = normal list.
void lookup_scenario(GameMachine& m, u32 k, u8 level, std::vector<u32> levels = {})
{
    reader_rows(m, level, std::move(levels));
    for (u32 i = 0; i < 3; i++)
        psx_write_word(kBlock + 4 * i, 0x48450000 + i);
    psx_write_word(BiosMachine::kStack + 16, kDests + 8);
    m.call(kLookup, {kBlock, k, kDests, kDests + 4});
}

struct LookupCase {
    u32 k, entry;  // the object and the address its entry must be read from
};
const LookupCase kLookups[] = {
    {0, kTable}, {1, kTable + 28}, {1000, kTable + 28000}, {0x24924925, kTable + 12},  // 28k wraps to 12
};

TEST(ModelReader, TheLookupFindsTheEntryByNumberAndStoresItsThreeListAddresses)
{
    for (const LookupCase& c : kLookups)
        for (u8 level : {u8{0}, u8{2}, u8{3}}) {
            SCOPED_TRACE(testing::Message() << std::hex << "object " << c.k << ", level " << u32{level});
            GameMachine m;
            const u32 words[7] = {0x40, 0x1234, 0x80, 0x5678, 0x100, 17, 0xCAFE};
            for (u32 i = 0; i < 7; i++)
                psx_write_word(c.entry + 4 * i, words[i]);
            lookup_scenario(m, c.k, level);
            EXPECT_EQ(m.cpu.gpr[kV0], 17u);
            EXPECT_EQ(m.read32(kDests + 4), kTable + 0x40) << "the vertex list";
            EXPECT_EQ(m.read32(kDests + 8), kTable + 0x80) << "the normal list";
            EXPECT_EQ(m.read32(kDests), kTable + 0x100) << "the primitive list";
            EXPECT_EQ(m.calls(kLevelQuery).size(), 5u);
            const auto& prints = m.calls(kPrint);
            ASSERT_EQ(prints.size(), level == 2 ? 5u : 0u);
            if (prints.empty())
                continue;
            for (u32 i = 0; i < 5; i++)
                EXPECT_EQ(prints[i].gpr[kA0], kLookupTexts[i]);
            EXPECT_EQ(prints[1].gpr[kA1], 0x48450000u);
            EXPECT_EQ(prints[1].gpr[kA2], 0x48450001u);
            EXPECT_EQ(prints[1].gpr[kA3], 0x48450002u);
            EXPECT_EQ(m.read32(prints[1].gpr[kSp] + 16), c.k) << "the fifth value";
            for (u32 line = 2; line < 5; line++) {
                EXPECT_EQ(prints[line].gpr[kA1], words[2 * (line - 2)]);
                EXPECT_EQ(prints[line].gpr[kA2], words[2 * (line - 2) + 1]);
            }
            // The three stores come after every line, vertex list first, then normal, then primitive.
            const auto& stores = m.stores();
            std::vector<u32> dests;
            size_t first = stores.size();
            for (size_t i = 0; i < stores.size(); i++)
                if ((stores[i].address & 0x1FFFFFFF) >= (kDests & 0x1FFFFFFF) &&
                    (stores[i].address & 0x1FFFFFFF) < (kDests & 0x1FFFFFFF) + 12) {
                    dests.push_back(stores[i].address & 0x1FFFFFFF);
                    first = std::min(first, i);
                }
            EXPECT_EQ(dests,
                      (std::vector<u32>{(kDests + 4) & 0x1FFFFFFF, (kDests + 8) & 0x1FFFFFFF, kDests & 0x1FFFFFFF}));
            EXPECT_GE(first, prints[4].stores_before);
        }
}

TEST(ModelReader, ZeroOffsetsGiveTheTableStartAndTheCountsAndSeventhWordChangeNothing)
{
    for (u32 junk : {0u, 0xFFFFFFFFu, 0x80000000u}) {
        GameMachine m;
        write_entry(0, {0, junk, 0, junk ^ 1, 0, 3, junk});
        lookup_scenario(m, 0, 0);
        EXPECT_EQ(m.cpu.gpr[kV0], 3u);
        for (u32 i = 0; i < 3; i++)
            EXPECT_EQ(m.read32(kDests + 4 * i), kTable) << i;
    }
}

// The level is read before each line: a level that changes between lines prints only the lines whose
// own read found 2.
TEST(ModelReader, TheLookupReadsTheLevelBeforeEachLine)
{
    GameMachine m;
    write_entry(0, {0x40, 1, 0x80, 2, 0x100, 3, 0});
    lookup_scenario(m, 0, 0, {2, 0, 2, 5, 2});
    const auto& prints = m.calls(kPrint);
    ASSERT_EQ(prints.size(), 3u);
    EXPECT_EQ(prints[0].gpr[kA0], kLookupTexts[0]);
    EXPECT_EQ(prints[1].gpr[kA0], kLookupTexts[2]);
    EXPECT_EQ(prints[2].gpr[kA0], kLookupTexts[4]);
    EXPECT_EQ(m.read32(kDests), kTable + 0x100);
}

// --- The open and the primitive reads ---

// Far enough apart that no index (the fixture's reach 0xCBCA) makes the lists meet.
constexpr u32 kVertexList = 0x80020000, kNormalList = 0x80090000;

// The halfwords of the lists' fixture: list entry n's coordinate c, distinct for the two lists.
u16 list_half(u32 list, u32 n, u32 c) { return static_cast<u16>((list == kVertexList ? 0x1000 : 0x8000) + 3 * n + c); }

void write_list_entry(u32 list, u32 n)
{
    for (u32 c = 0; c < 3; c++)
        psx_write_half(list + 8 * n + 2 * c, list_half(list, n, c));
    psx_write_half(list + 8 * n + 6, 0xEEEE);  // never read
}

// An object 1 whose lists lie at kVertexList and kNormalList and whose primitives start at `primitives`.
void open_object(GameMachine& m, u32 primitives, u32 count)
{
    write_entry(0, {0, 0, 0, 0, 0, 0, 0});
    write_entry(1, {kVertexList - kTable, 99, kNormalList - kTable, 98, primitives - kTable, count, 0});
    m.call(kOpen, {kBlock, 1});
}

// Object 0 opened: the table start + its offsets in the three cells, its count stored and returned.
TEST(ModelReader, OpeningAnObjectKeepsItsListsAndCountInTheCells)
{
    for (u8 level : {u8{0}, u8{2}}) {
        GameMachine m;
        reader_rows(m, level);
        write_entry(0, {0x20, 5, 0x60, 6, 0x100, 7, 0xFFFF});
        ASSERT_TRUE(m.call(kOpen, {kBlock, 0}));
        EXPECT_EQ(m.cpu.gpr[kV0], 7u);
        EXPECT_EQ(m.read32(kCountCell), 7u);
        EXPECT_EQ(m.read32(kPrimitiveCell), kTable + 0x100);
        EXPECT_EQ(m.read32(kVertexCell), kTable + 0x20);
        EXPECT_EQ(m.read32(kNormalCell), kTable + 0x60);
        EXPECT_EQ(m.calls(kPrint).size(), level == 2 ? 5u : 0u);
    }
}

// What the reader must add to an unpacked record: each corner's vertex and normal from the lists by the
// record's indices, and the list addresses.
std::vector<u8> resolved(std::vector<u8> r)
{
    auto put_half = [&](u32 at, u16 v) {
        r[at] = static_cast<u8>(v);
        r[at + 1] = static_cast<u8>(v >> 8);
    };
    auto put_word = [&](u32 at, u32 v) {
        for (u32 i = 0; i < 4; i++)
            r[at + i] = static_cast<u8>(v >> (8 * i));
    };
    for (u32 k = 0; k < 4; k++) {
        const u32 vi = r[104 + 2 * k] | r[105 + 2 * k] << 8, ni = r[112 + 2 * k] | r[113 + 2 * k] << 8;
        for (u32 c = 0; c < 3; c++) {
            put_half(32 + 8 * k + 2 * c, list_half(kVertexList, vi, c));
            put_half(64 + 8 * k + 2 * c, list_half(kNormalList, ni, c));
        }
    }
    put_word(96, kVertexList);
    put_word(100, kNormalList);
    return r;
}

std::vector<u8> record_bytes(GameMachine& m)
{
    std::vector<u8> r(kRecordSize);
    for (u32 i = 0; i < kRecordSize; i++)
        r[i] = m.read8(kRecord + i);
    return r;
}

// Object 1 holds one primitive of each kind, in the table's order; each source's bytes are the
// distinct bytes of the unpacker's fixture, its indices large halfwords, so the lists get those
// entries (and entry 0 for the indices a kind leaves 0).
void model_scenario(GameMachine& m, u8 level)
{
    reader_rows(m, level);
    const u32 primitives = kBlock + 0x400;
    u32 at = primitives;
    for (const Kind& k : kKinds) {
        psx_write_word(at, k.key);
        for (u32 i = 4; i < k.size; i++)
            psx_write_byte(at + i, source_byte(i));
        const std::vector<u8> r = expected_record(k, k.key);
        for (u32 c = 0; c < 4; c++) {
            write_list_entry(kVertexList, r[104 + 2 * c] | r[105 + 2 * c] << 8);
            write_list_entry(kNormalList, r[112 + 2 * c] | r[113 + 2 * c] << 8);
        }
        at += k.size;
    }
    open_object(m, primitives, 16);
}

TEST(ModelReader, AnObjectOfEveryKindReadsToTheEndWithItsCornersResolved)
{
    for (u8 level : {u8{0}, u8{2}}) {
        SCOPED_TRACE(testing::Message() << "level " << u32{level});
        GameMachine m;
        model_scenario(m, level);
        EXPECT_EQ(m.cpu.gpr[kV0], 16u);
        EXPECT_EQ(m.read32(kCountCell), 16u);
        EXPECT_EQ(m.read32(kVertexCell), kVertexList);
        EXPECT_EQ(m.read32(kNormalCell), kNormalList);
        u32 cursor = kBlock + 0x400;
        EXPECT_EQ(m.read32(kPrimitiveCell), cursor);
        for (const Kind& k : kKinds) {
            SCOPED_TRACE(testing::Message() << std::hex << "key " << k.key);
            ASSERT_TRUE(m.call(kNext, {kRecord}));
            EXPECT_EQ(m.cpu.gpr[kV0], kRecord);
            EXPECT_EQ(record_bytes(m), resolved(expected_record(k, k.key)));
            cursor += k.size;
            EXPECT_EQ(m.read32(kPrimitiveCell), cursor);
        }
    }
}

// A shaded lit triangle with vertex indices 3, 4, 5 and normal indices 2, 2, 2: corners 0-2 from
// entries 3-5 and entry 2, corner 3 of both from entry 0; an unlit flat triangle takes every normal
// from entry 0; an index of 0xFFFF reads 0x7FFF8 bytes into its list.
struct ReadCase {
    const char* name;
    u32 header;
    std::vector<std::pair<u32, u16>> halves;  // source offset, value
    u32 size;
    u32 vertices[4], normals[4];
};
const ReadCase kReads[] = {
    {"lit triangle", 0x30000406, {{10, 3}, {14, 4}, {18, 5}, {8, 2}, {12, 2}, {16, 2}}, 20, {3, 4, 5, 0}, {2, 2, 2, 0}},
    {"unlit triangle", 0x21010304, {{8, 7}, {10, 8}, {12, 9}}, 16, {7, 8, 9, 0}, {0, 0, 0, 0}},
    {"index 0xFFFF",
     0x28000405,
     {{10, 0xFFFF}, {12, 1}, {14, 0xFFFF}, {16, 2}, {8, 0xFFFF}},
     20,
     {0xFFFF, 1, 0xFFFF, 2},
     {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
};

void read_scenario(GameMachine& m, const ReadCase& c)
{
    reader_rows(m, 0);
    const u32 primitive = kBlock + 0x200;
    for (u32 i = 0; i < c.size; i += 4)
        psx_write_word(primitive + i, 0);
    psx_write_word(primitive, c.header);
    for (const auto& [at, v] : c.halves)
        psx_write_half(primitive + at, v);
    for (u32 n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 0xFFFFu}) {
        write_list_entry(kVertexList, n);
        write_list_entry(kNormalList, n);
    }
    open_object(m, primitive, 1);
    m.call(kNext, {kRecord});
}

TEST(ModelReader, EachCornerTakesTheEntriesItsIndicesName)
{
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        read_scenario(m, c);
        EXPECT_EQ(m.cpu.gpr[kV0], kRecord);
        EXPECT_EQ(m.read32(kPrimitiveCell), kBlock + 0x200 + c.size);
        for (u32 k = 0; k < 4; k++)
            for (u32 i = 0; i < 3; i++) {
                EXPECT_EQ(psx_read_half(kRecord + 32 + 8 * k + 2 * i), list_half(kVertexList, c.vertices[k], i));
                EXPECT_EQ(psx_read_half(kRecord + 64 + 8 * k + 2 * i), list_half(kNormalList, c.normals[k], i));
            }
        for (u32 k = 0; k < 4; k++) {
            EXPECT_EQ(psx_read_half(kRecord + 38 + 8 * k), 0u) << "slot offset 6 is left";
            EXPECT_EQ(psx_read_half(kRecord + 70 + 8 * k), 0u);
        }
        if (c.vertices[0] == 0xFFFF) {
            EXPECT_EQ(psx_read_half(kRecord + 32), psx_read_half(kVertexList + 0x7FFF8));
        }
    }
}

// An unknown primitive: 0, the cursor left, bytes 32-103 as the unpacker left them (zero); a second read
// meets it again.
TEST(ModelReader, AnUnknownPrimitiveReadsAsZeroAndLeavesTheCursor)
{
    GameMachine m;
    read_scenario(m, {"unknown", 0x20020304, {{10, 3}}, 16, {}, {}});
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    EXPECT_EQ(m.read32(kPrimitiveCell), kBlock + 0x200);
    for (u32 i = 32; i < 104; i++)
        EXPECT_EQ(m.read8(kRecord + i), 0u) << i;
    ASSERT_TRUE(m.call(kNext, {kRecord}));
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    EXPECT_EQ(m.read32(kPrimitiveCell), kBlock + 0x200);
}

// A hostile block: object 0x7FFFFFFF, whose entry's offsets put the lists and the primitive anywhere,
// and indices 0xFFFF. Reads go where the data say; the writes stay in the record, the four cells and
// the routines' frames.
TEST(ModelReader, AHostileBlockWritesOnlyTheRecordAndTheCells)
{
    GameMachine m;
    reader_rows(m, 2);
    const u32 entry = kTable + 28 * 0x7FFFFFFFu;  // wraps below the table
    const u32 primitive = 0x80140000;
    for (u32 i = 0; i < 7; i++)
        psx_write_word(entry + 4 * i, 0);
    psx_write_word(entry + 0, 0xFFFFFFF0);
    psx_write_word(entry + 8, 0x7FFFFFF0);
    psx_write_word(entry + 16, primitive - kTable);
    psx_write_word(entry + 20, 0xFFFFFFFF);
    psx_write_word(primitive, 0x3C00080C);
    for (u32 i = 4; i < 36; i += 2)
        psx_write_half(primitive + i, 0xFFFF);
    ASSERT_TRUE(m.call(kOpen, {kBlock, 0x7FFFFFFF}));
    EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu);
    ASSERT_TRUE(m.call(kNext, {kRecord}));
    EXPECT_EQ(m.cpu.gpr[kV0], kRecord);
    const u32 phys_record = kRecord & 0x1FFFFFFF, stack = BiosMachine::kStack & 0x1FFFFFFF;
    for (const StoreRecord& s : m.stores()) {
        const u32 a = s.address & 0x1FFFFFFF;
        const bool in_record = a >= phys_record && a + s.size <= phys_record + kRecordSize;
        const bool in_cells = a >= (kVertexCell & 0x1FFFFFFF) && a + s.size <= (kCountCell & 0x1FFFFFFF) + 4;
        const bool in_frames = a < stack && a >= stack - 256;
        EXPECT_TRUE(in_record || in_cells || in_frames) << std::hex << "a store to " << a;
    }
}

// --- The image walk ---

constexpr u32 kFiles = 0x80140000, kHeader = 0x801A0200;

// An image file at `at`: identifier, flags, the palette block (when `palette` is not 0, of that length)
// and the pixel block, each block its length word, a rectangle and data of their own. Each word after a
// length holds its own address, but for the rectangles `rects` gives (two words a block, in file order).
u32 write_image(u32 at, u32 id, u32 flags, u32 palette, u32 pixels, const std::vector<u32>& rects = {})
{
    psx_write_word(at, id);
    psx_write_word(at + 4, flags);
    u32 block = at + 8;
    size_t n = 0;
    for (u32 length : {palette, pixels}) {
        if (length == 0)
            continue;
        psx_write_word(block, length);
        for (u32 i = 4; i < (length & ~3u); i += 4)
            psx_write_word(block + i, block + i);
        if (n + 1 < rects.size()) {
            psx_write_word(block + 4, rects[n]);
            psx_write_word(block + 8, rects[n + 1]);
        }
        n += 2;
        block += length & ~3u;
    }
    return block;
}

struct ImageCase {
    const char* name;
    u32 id, flags, palette, pixels;
    u32 words[5];  // the record, as offsets from the file (0 where none)
    u32 length;
};
const ImageCase kImages[] = {
    {"no palette", 0x10, 2, 0, 0x80C, {2, 0, 0, 12, 20}, 0x205},
    {"palette", 0x10, 8, 0x2C, 0x200C, {8, 12, 20, 0x38, 0x40}, 2 + 0xB + 0x803},
    {"flags 9", 0x10, 9, 0x2C, 0x200C, {9, 12, 20, 0x38, 0x40}, 2 + 0xB + 0x803},
    {"palette length 0x2E", 0x10, 8, 0x2E, 0x200C, {8, 12, 20, 0x38, 0x40}, 2 + 0xB + 0x803},
    {"pixel length 0x80F", 0x10, 0, 0, 0x80F, {0, 0, 0, 12, 20}, 0x205},
};

void image_scenario(GameMachine& m, const ImageCase& c, u8 level)
{
    reader_rows(m, level);
    write_image(kFiles, c.id, c.flags, (c.flags & 8) ? c.palette : 0, c.pixels);
    for (u32 i = 0; i < 5; i++)
        psx_write_word(kHeader + 4 * i, 0xEEEEEEEE);
    m.call(kSetCursor, {kFiles});
    m.call(kNextImage, {kHeader});
}

TEST(ModelReader, AnImageFileGivesItsBlocksAddressesAndMovesTheCursorPastIt)
{
    for (const ImageCase& c : kImages)
        for (u8 level : {u8{0}, u8{2}}) {
            SCOPED_TRACE(testing::Message() << c.name << ", level " << u32{level});
            GameMachine m;
            image_scenario(m, c, level);
            EXPECT_EQ(m.cpu.gpr[kV0], kHeader);
            EXPECT_EQ(m.read32(kHeader), c.words[0]);
            for (u32 i = 1; i < 5; i++)
                EXPECT_EQ(m.read32(kHeader + 4 * i), c.words[i] ? kFiles + c.words[i] : 0) << i;
            EXPECT_EQ(m.read32(kImageCursor), kFiles + 4 * c.length);
            EXPECT_EQ(m.calls(kLevelQuery).size(), 3u);
            const auto& prints = m.calls(kPrint);
            ASSERT_EQ(prints.size(), level == 2 ? 3u : 0u);
            if (prints.empty())
                continue;
            EXPECT_EQ(prints[0].gpr[kA0], 0x801CC4E8u);
            EXPECT_EQ(prints[0].gpr[kA1], 16u);
            EXPECT_EQ(prints[1].gpr[kA0], 0x801CC4F4u);
            EXPECT_EQ(prints[1].gpr[kA1], c.flags);
            EXPECT_EQ(prints[2].gpr[kA0], 0x801CC500u);
            EXPECT_EQ(prints[2].gpr[kA1], kFiles + 8);
        }
}

// The parser's own result, and a file whose identifier is not 0x10: -1 with the record untouched, and
// the walk's 0 with the cursor left, as often as it is asked.
TEST(ModelReader, AFileOfAnotherIdentifierIsRefusedAndTheCursorStays)
{
    for (u32 id : {0x11u, 0u, 0x10000010u}) {
        GameMachine m;
        image_scenario(m, {"other", id, 2, 0, 0x80C, {}, 0}, 2);
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(m.read32(kImageCursor), kFiles);
        for (u32 i = 0; i < 5; i++)
            EXPECT_EQ(m.read32(kHeader + 4 * i), 0xEEEEEEEEu);
        EXPECT_TRUE(m.calls(kPrint).empty());
        ASSERT_TRUE(m.call(kNextImage, {kHeader}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        ASSERT_TRUE(m.call(kParse, {kFiles, kHeader}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu);
    }
    GameMachine m;
    reader_rows(m, 0);
    write_image(kFiles, 0x10, 2, 0, 0x80C);
    ASSERT_TRUE(m.call(kParse, {kFiles, kHeader}));
    EXPECT_EQ(m.cpu.gpr[kV0], 0x205u);
}

// Two files in a row (one with a palette, one without) and a set-cursor entered at each of its three
// entries: two reads give the first and then the second file.
void walk_scenario(GameMachine& m, u32 entry)
{
    reader_rows(m, 0);
    const u32 second = write_image(kFiles, 0x10, 8, 0x2C, 0x200C);
    write_image(second, 0x10, 2, 0, 0x80C);
    psx_write_word(kImageCursor, 0xDEAD0000);
    m.call(entry, {kFiles});
    m.call(kNextImage, {kHeader});
    m.call(kNextImage, {kHeader + 20});
}

TEST(ModelReader, TwoReadsAfterOneSetCursorGiveTheFirstAndSecondFile)
{
    for (u32 entry : {kCursorLead, kSetCursor}) {
        GameMachine m;
        walk_scenario(m, entry);
        const u32 second = kFiles + 8 + 0x2C + 0x200C;
        EXPECT_EQ(m.read32(kHeader + 12), kFiles + 0x38);
        EXPECT_EQ(m.read32(kHeader + 20), 2u);
        EXPECT_EQ(m.read32(kHeader + 24), 0u);
        EXPECT_EQ(m.read32(kHeader + 32), second + 12);
        EXPECT_EQ(m.read32(kImageCursor), second + 0x814);
    }
    GameMachine m;
    m.cpu.gpr[kV0] = 5;
    ASSERT_TRUE(m.call(kCursorReturn));
    EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "the return alone gives 0";
}

// On the project's GPU: a program (guest/image_upload_guest.S) walks two files, the first with a
// 16-colour palette and 64 x 64 pixels, the second 32 x 32 pixels without one, and sends each block by
// the driver's word transfer to the place its rectangle names; VRAM then holds every block's data and
// the walk has stopped at the zero word after the second file.
struct VramBlock {
    u32 data;
    int x, y, w, h;
};

TEST(ModelReader, AProgramSendsTheWalkedFilesBlocksToVramByTheWordTransfer)
{
    GameMachine m;
    GuestImage program;
    std::string error;
    ASSERT_TRUE(guest_image_load("image_upload_guest", &program, &error)) << error;
    guest_image_place_in_ram(program);
    guest_image_mark_as_code(program);
    reader_rows(m, 0);
    gpu_scene_reset();
    const u32 second = write_image(kFiles, 0x10, 8, 0x2C, 0x200C, {480 << 16 | 0, 1 << 16 | 16, 64, 64 << 16 | 64});
    const u32 end = write_image(second, 0x10, 2, 0, 0x80C, {256 << 16 | 640, 32 << 16 | 32});
    psx_write_word(end, 0);
    ASSERT_TRUE(m.call(program.symbol("images_upload"), {kFiles}));
    EXPECT_EQ(m.cpu.gpr[kV0], 2u) << "two files sent";
    EXPECT_EQ(m.read32(kImageCursor), end);
    const VramBlock blocks[] = {
        {kFiles + 20, 0, 480, 16, 1}, {kFiles + 0x40, 64, 0, 64, 64}, {second + 20, 640, 256, 32, 32}};
    for (const VramBlock& b : blocks) {
        SCOPED_TRACE(testing::Message() << "the block at " << b.x << ", " << b.y);
        std::vector<u16> want(static_cast<size_t>(b.w * b.h));
        for (size_t i = 0; i < want.size(); i++)
            want[i] = static_cast<u16>(m.read8(b.data + 2 * i) | m.read8(b.data + 2 * i + 1) << 8);
        EXPECT_EQ(vram_region(b.x, b.y, b.w, b.h), want);
    }
    EXPECT_EQ(vram_region(0, 479, 16, 1), std::vector<u16>(16, 0)) << "nothing above the palette";
    EXPECT_EQ(vram_region(128, 0, 8, 64), std::vector<u16>(8 * 64, 0)) << "nothing right of the pixels";
}

TEST(ModelReader, CompiledAndInterpretedAgreeInLockstep)
{
    for (const LookupCase& c : kLookups)
        expect_game_lockstep([&](GameMachine& m) {
            write_entry(0, {0x40, 1, 0x80, 2, 0x100, 3, 4});
            psx_write_word(c.entry, 0x20);
            lookup_scenario(m, c.k, 2, {2, 0, 2, 2, 1});
        });
    for (u8 level : {u8{0}, u8{2}})
        expect_game_lockstep([&](GameMachine& m) {
            model_scenario(m, level);
            for (u32 i = 0; i < 17; i++)
                m.call(kNext, {kRecord});
        });
    for (const ReadCase& c : kReads)
        expect_game_lockstep([&](GameMachine& m) { read_scenario(m, c); });
    for (const ImageCase& c : kImages)
        expect_game_lockstep([&](GameMachine& m) { image_scenario(m, c, 2); });
    for (u32 entry : {kCursorLead, kSetCursor})
        expect_game_lockstep([&](GameMachine& m) { walk_scenario(m, entry); });
    expect_game_lockstep([](GameMachine& m) { m.call(kCursorReturn); });
    expect_game_lockstep([](GameMachine& m) { image_scenario(m, {"other", 0x11, 2, 0, 0x80C, {}, 0}, 2); });
}

}  // namespace KV_TEST_FILE
