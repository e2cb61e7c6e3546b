// The kernel heap in lockstep: the set-up makes a list one free block; allocate takes the best fit and
// splits it in place; free puts a block back in address order and merges it with the free blocks that
// touch it; resize keeps, shrinks, grows in place or moves; allocate-and-clear hands its block to the
// A0 fill. After every step the free list is read back word by word.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using L = KernelLayout;
using FreeList = std::vector<std::pair<u32, u32>>;  // {block - kRegion, size}

constexpr u32 kRegion = 0x80100000;
constexpr u32 kNone = 0xFFFFFFFF;

// The free blocks of the list whose head word is `head`, as {offset from kRegion, size}; a list that
// runs on past 16 blocks is cut there.
FreeList free_list(BiosMachine& m, u32 head)
{
    FreeList out;
    for (u32 b = m.read32(head); b != kernel::HEAP_END && b != 0 && out.size() < 16; b = m.read32(b))
        out.push_back({b - kRegion, m.read32(b + 4)});
    return out;
}

// Stores outside the stack since `from`.
size_t heap_stores(BiosMachine& m, size_t from)
{
    size_t n = 0;
    for (size_t i = from; i < m.stores().size(); i++)
        n += (m.stores()[i].address & 0x1FFFFFFF) < (BiosMachine::kStack & 0x1FFFFFFF) - 0x100;
    return n;
}

void set_up(BiosMachine& m, u32 entry, u32 start, u32 size) { ASSERT_TRUE(m.call(entry, {start, size})); }

TEST(KernelHeap, SetUpMakesTheListOneBlockThatEndsInsideTheRegion)
{
    struct Case {
        u32 start, size, block, block_size;
    } const cases[] = {
        {0x80110000, 0x1000, 0x80110000, 0xFF8},
        {0x80110003, 0x1008, 0x80110008, 0x1000},
        {0x80110001, 0x10, 0x80110008, 0x8},
        {0x80110005, 0x9, 0x80110008, 0x0},  // the block would reach two bytes past the region's end
        {0x80110000, 0x8, 0x80110000, 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        expect_lockstep([&c](BiosMachine& m) {
            L::place(m);
            m.cpu.write32(kernel::HEAP1_HEAD, 0x1234);
            set_up(m, kernel::HEAP0_SET_UP, c.start, c.size);
            EXPECT_EQ(m.read32(kernel::HEAP0_HEAD), c.block);
            EXPECT_EQ(m.read32(c.block), kernel::HEAP_END);
            EXPECT_EQ(m.read32(c.block + 4), c.block_size);
            EXPECT_EQ(m.cpu.gpr[kV0], kernel::HEAP_END);
            EXPECT_EQ(m.cpu.gpr[kV1], 0xFFFFFFF8u);
            EXPECT_EQ(m.cpu.gpr[kA0], c.block);
            EXPECT_EQ(m.cpu.gpr[kA1], c.block_size);
            EXPECT_EQ(m.read32(kernel::HEAP1_HEAD), 0x1234u) << "the other list untouched";
        });
    }
}

TEST(KernelHeap, AllocateRoundsTheSizeUpWithItsHeader)
{
    struct Case {
        u32 size, need;
    } const cases[] = {{0, 8}, {1, 16}, {8, 16}, {9, 24}, {0x3F0, 0x3F8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        expect_lockstep([&c](BiosMachine& m) {
            L::place(m);
            set_up(m, kernel::HEAP0_SET_UP, kRegion, 0x400);
            ASSERT_TRUE(m.call(kernel::HEAP0_ALLOCATE, {c.size}));
            EXPECT_EQ(m.cpu.gpr[kV0], kRegion + 8);
            EXPECT_EQ(m.read32(kRegion + 4), c.need);
            const FreeList rest = c.need == 0x3F8 ? FreeList{} : FreeList{{c.need, 0x3F8 - c.need}};
            EXPECT_EQ(free_list(m, kernel::HEAP0_HEAD), rest);
            if (rest.empty()) {
                EXPECT_EQ(m.read32(kernel::HEAP0_HEAD), kernel::HEAP_END) << "taken whole: the list is empty";
            }
        });
    }
}

enum class Op { Allocate, Free, Resize };

struct Step {
    const char* what;
    Op op;
    int block;  // the handle of the pointer passed (-1: 0)
    u32 size;
    int keep;        // the handle the result is kept in (-1: none)
    u32 result;      // the pointer expected, as an offset from kRegion (kNone: 0)
    FreeList after;  // list 0 after the step
};

// A scripted run through list 0's entries, set up over 0x400 bytes at kRegion (one block of 0x3F8).
TEST(KernelHeap, AScriptedRunThroughTheEntries)
{
    const Step steps[] = {
        {"a: 16 bytes take 24", Op::Allocate, -1, 16, 0, 0x08, {{0x18, 0x3E0}}},
        {"b: 40 bytes, split in place", Op::Allocate, -1, 40, 1, 0x20, {{0x48, 0x3B0}}},
        {"c: 8 bytes", Op::Allocate, -1, 8, 2, 0x50, {{0x58, 0x3A0}}},
        {"free a: in front of the head, apart", Op::Free, 0, 0, -1, kNone, {{0x00, 0x18}, {0x58, 0x3A0}}},
        {"free c: merged with the block behind", Op::Free, 2, 0, -1, kNone, {{0x00, 0x18}, {0x48, 0x3B0}}},
        {"free b: merged with both sides", Op::Free, 1, 0, -1, kNone, {{0x00, 0x3F8}}},
        {"p: 32 bytes", Op::Allocate, -1, 32, 3, 0x08, {{0x28, 0x3D0}}},
        {"resize p to the same need", Op::Resize, 3, 28, -1, 0x08, {{0x28, 0x3D0}}},
        {"grow p in place", Op::Resize, 3, 48, -1, 0x08, {{0x38, 0x3C0}}},
        {"shrink p, merged with the block behind", Op::Resize, 3, 16, -1, 0x08, {{0x18, 0x3E0}}},
        {"q", Op::Allocate, -1, 8, 4, 0x20, {{0x28, 0x3D0}}},
        {"r", Op::Allocate, -1, 8, 5, 0x30, {{0x38, 0x3C0}}},
        {"free q", Op::Free, 4, 0, -1, kNone, {{0x18, 0x10}, {0x38, 0x3C0}}},
        {"grow p taking the free block behind whole", Op::Resize, 3, 32, -1, 0x08, {{0x38, 0x3C0}}},
        {"grow p where r stands: moved", Op::Resize, 3, 64, 3, 0x40, {{0x00, 0x28}, {0x80, 0x378}}},
        {"grow p past the heap: refused, kept", Op::Resize, 3, 0x1000, -1, kNone, {{0x00, 0x28}, {0x80, 0x378}}},
        {"a null pointer allocates", Op::Resize, -1, 8, 6, 0x08, {{0x10, 0x18}, {0x80, 0x378}}},
        {"size 0 frees", Op::Resize, 6, 0, -1, kNone, {{0x00, 0x28}, {0x80, 0x378}}},
        {"exhaustion returns 0", Op::Allocate, -1, 0x400, -1, kNone, {{0x00, 0x28}, {0x80, 0x378}}},
    };
    expect_lockstep([&steps](BiosMachine& m) {
        L::place(m);
        set_up(m, kernel::HEAP0_SET_UP, kRegion, 0x400);
        u32 handles[8] = {};
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            const u32 ptr = s.block < 0 ? 0 : handles[s.block];
            std::vector<u32> data;
            if (s.op == Op::Resize && ptr)
                for (u32 i = 0; i < m.read32(ptr - 4) - 8; i += 4) {
                    data.push_back(0xD0D00000 + i);
                    m.cpu.write32(ptr + i, data.back());
                }
            const size_t before = m.stores().size();
            const u32 entry = s.op == Op::Allocate ? kernel::HEAP0_ALLOCATE
                              : s.op == Op::Free   ? kernel::HEAP0_FREE
                                                   : kernel::HEAP0_RESIZE;
            ASSERT_TRUE(s.op == Op::Allocate ? m.call(entry, {s.size})
                        : s.op == Op::Free   ? m.call(entry, {ptr})
                                             : m.call(entry, {ptr, s.size}));
            if (s.op != Op::Free) {
                EXPECT_EQ(m.cpu.gpr[kV0], s.result == kNone ? 0 : kRegion + s.result);
            }
            if (s.keep >= 0)
                handles[s.keep] = m.cpu.gpr[kV0];
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            EXPECT_EQ(free_list(m, kernel::HEAP0_HEAD), s.after);
            const u32 now = s.keep >= 0 ? handles[s.keep] : ptr;
            if (s.op != Op::Free && s.result != kNone && s.size) {
                EXPECT_EQ(m.read32(now - 4), (s.size + 15) & ~7u) << "the block's size word holds the need";
            }
            const size_t kept = s.result == kNone || !s.size ? 0 : (((s.size + 15) & ~7u) - 8) / 4;
            for (size_t i = 0; i < data.size() && i < kept; i++)
                EXPECT_EQ(m.read32(now + 4 * i), data[i]) << "data word " << i;
            if (s.result == kNone && s.op == Op::Allocate) {
                EXPECT_EQ(heap_stores(m, before), 0u) << "nothing written";
            }
            if (std::string(s.what) == "resize p to the same need") {
                EXPECT_EQ(heap_stores(m, before), 0u) << "nothing written";
            }
        }
        EXPECT_EQ(m.read32(handles[3] - 4), 0x48u) << "the moved block";
    });
}

// Best fit over a list written by hand: the smallest block large enough, the first of equal ones, and
// the first exact fit ends the walk. For the exact fits, the block after the one taken is no block at
// all (its link is 3, so a walk on past it would read at an odd address and trap); the link is what
// the word before the taken block then holds.
TEST(KernelHeap, AllocateTakesTheBestFitAndStopsAtTheFirstExactOne)
{
    struct Case {
        const char* what;
        FreeList blocks;  // {offset, size}, linked in order
        u32 size;
        u32 result;      // offset of the pointer, kNone for 0
        FreeList after;  // for a fit that is not exact
        u32 link;        // for an exact fit: the word that must now hold its link (3)
    } const cases[] = {
        {"the smallest large enough, split",
         {{0x000, 0x40}, {0x100, 0x20}, {0x200, 0x30}},
         0x10,
         0x108,
         {{0x000, 0x40}, {0x118, 0x08}, {0x200, 0x30}},
         0},
        {"the first of equal ones",
         {{0x000, 0x40}, {0x100, 0x30}, {0x200, 0x30}},
         0x18,
         0x108,
         {{0x000, 0x40}, {0x120, 0x10}, {0x200, 0x30}},
         0},
        {"an exact fit, unlinked", {{0x000, 0x40}, {0x100, 0x20}, {0x200, 0x30}}, 0x18, 0x108, {}, kRegion},
        {"an exact head, unlinked", {{0x000, 0x20}, {0x100, 0x20}}, 0x18, 0x008, {}, kernel::HEAP1_HEAD},
        {"nothing large enough", {{0x000, 0x20}, {0x100, 0x20}}, 0x20, kNone, {{0x000, 0x20}, {0x100, 0x20}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            L::place(m);
            m.cpu.write32(kernel::HEAP1_HEAD, kRegion + c.blocks[0].first);
            for (size_t i = 0; i < c.blocks.size(); i++) {
                const u32 b = kRegion + c.blocks[i].first;
                m.cpu.write32(b, i + 1 < c.blocks.size() ? kRegion + c.blocks[i + 1].first : kernel::HEAP_END);
                m.cpu.write32(b + 4, c.blocks[i].second);
            }
            if (c.link)
                m.cpu.write32(kRegion + c.result - 8, 3);
            const size_t before = m.stores().size();
            ASSERT_TRUE(m.call(kernel::HEAP1_ALLOCATE, {c.size}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.result == kNone ? 0 : kRegion + c.result);
            if (c.link) {
                EXPECT_EQ(m.read32(c.link), 3u);
                EXPECT_EQ(m.read32(kRegion + c.result - 4), (c.size + 15) & ~7u);
            } else {
                EXPECT_EQ(free_list(m, kernel::HEAP1_HEAD), c.after);
            }
            if (c.result == kNone) {
                EXPECT_EQ(m.stores().size(), before) << "nothing written";
            }
        });
    }
}

// Free's other ways into a list: into an empty one (the size word as it is), behind the last block
// (merged or linked), in front of the head (merged or linked), and on a list never set up (nothing
// changes).
TEST(KernelHeap, FreeIntoAnEmptyListBehindTheLastAndOnAListNeverSetUp)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        m.cpu.write32(kernel::HEAP1_HEAD, kernel::HEAP_END);
        m.cpu.write32(kRegion + 0x104, 0x30);
        ASSERT_TRUE(m.call(kernel::HEAP1_FREE, {kRegion + 0x108}));
        EXPECT_EQ(free_list(m, kernel::HEAP1_HEAD), (FreeList{{0x100, 0x30}}));
        m.cpu.write32(kRegion + 0x134, 0x10);
        ASSERT_TRUE(m.call(kernel::HEAP1_FREE, {kRegion + 0x138}));
        EXPECT_EQ(free_list(m, kernel::HEAP1_HEAD), (FreeList{{0x100, 0x40}})) << "merged with the last";
        m.cpu.write32(kRegion + 0x204, 0x10);
        ASSERT_TRUE(m.call(kernel::HEAP1_FREE, {kRegion + 0x208}));
        EXPECT_EQ(free_list(m, kernel::HEAP1_HEAD), (FreeList{{0x100, 0x40}, {0x200, 0x10}}));
        m.cpu.write32(kRegion + 0xF4, 0x10);
        ASSERT_TRUE(m.call(kernel::HEAP1_FREE, {kRegion + 0xF8}));
        EXPECT_EQ(free_list(m, kernel::HEAP1_HEAD), (FreeList{{0xF0, 0x50}, {0x200, 0x10}}))
            << "in front of the head, touching it";
        m.cpu.write32(kRegion + 0x04, 0x10);
        ASSERT_TRUE(m.call(kernel::HEAP1_FREE, {kRegion + 0x08}));
        EXPECT_EQ(free_list(m, kernel::HEAP1_HEAD), (FreeList{{0x00, 0x10}, {0xF0, 0x50}, {0x200, 0x10}}))
            << "in front of the head, apart from it";
        const size_t before = m.stores().size();
        ASSERT_TRUE(m.call(kernel::HEAP1_FREE, {0}));
        ASSERT_TRUE(m.call(kernel::HEAP0_FREE, {kRegion + 0x308}));
        EXPECT_EQ(m.stores().size(), before) << "a null pointer, and a list never set up";
        EXPECT_EQ(m.read32(kernel::HEAP0_HEAD), 0u);
    });
}

// Makes the list at `head` the given free blocks (offsets from kRegion), in order, ending in HEAP_END.
void write_list(BiosMachine& m, u32 head, const FreeList& blocks)
{
    m.cpu.write32(head, blocks.empty() ? kernel::HEAP_END : kRegion + blocks[0].first);
    for (size_t i = 0; i < blocks.size(); i++) {
        const u32 b = kRegion + blocks[i].first;
        m.cpu.write32(b, i + 1 < blocks.size() ? kRegion + blocks[i + 1].first : kernel::HEAP_END);
        m.cpu.write32(b + 4, blocks[i].second);
    }
}

// Free between two free blocks of a list written by hand: merged with what it touches, else linked in.
TEST(KernelHeap, FreeBetweenTwoFreeBlocksMergesWithWhatItTouches)
{
    struct Case {
        const char* what;
        u32 block, size;  // the block freed, as an offset
        FreeList after;
    } const cases[] = {
        {"touching neither", 0x100, 0x20, {{0x000, 0x40}, {0x100, 0x20}, {0x200, 0x30}, {0x300, 0x10}}},
        {"touching the one in front", 0x040, 0x20, {{0x000, 0x60}, {0x200, 0x30}, {0x300, 0x10}}},
        {"touching the one behind", 0x1E0, 0x20, {{0x000, 0x40}, {0x1E0, 0x50}, {0x300, 0x10}}},
        {"touching both", 0x040, 0x1C0, {{0x000, 0x230}, {0x300, 0x10}}},
        {"touching both, behind the head's successor", 0x230, 0xD0, {{0x000, 0x40}, {0x200, 0x110}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            L::place(m);
            write_list(m, kernel::HEAP0_HEAD, {{0x000, 0x40}, {0x200, 0x30}, {0x300, 0x10}});
            m.cpu.write32(kRegion + c.block + 4, c.size);
            ASSERT_TRUE(m.call(kernel::HEAP0_FREE, {kRegion + c.block + 8}));
            EXPECT_EQ(free_list(m, kernel::HEAP0_HEAD), c.after);
        });
    }
}

// A list never set up is taken for an empty one: allocate answers 0 and a growing resize too, both
// without walking memory from address 0; the entries of list 1 leave list 0 alone.
TEST(KernelHeap, AListNeverSetUpIsEmpty)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        set_up(m, kernel::HEAP0_SET_UP, kRegion, 0x400);
        ASSERT_TRUE(m.call(kernel::HEAP0_ALLOCATE, {0x20}));
        const u32 p = m.cpu.gpr[kV0];
        const FreeList list0 = free_list(m, kernel::HEAP0_HEAD);
        size_t before = m.stores().size();
        ASSERT_TRUE(m.call(kernel::HEAP1_ALLOCATE, {24}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(m.stores().size(), before);
        ASSERT_TRUE(m.call(kernel::HEAP_RESIZE, {p, 0x40, 1}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "nowhere to grow or move to";
        EXPECT_EQ(m.read32(p - 4), 0x28u) << "the block kept";
        EXPECT_EQ(m.read32(kernel::HEAP1_HEAD), 0u);
        EXPECT_EQ(free_list(m, kernel::HEAP0_HEAD), list0);

        set_up(m, kernel::HEAP1_SET_UP, kRegion + 0x800, 0x100);
        ASSERT_TRUE(m.call(kernel::HEAP1_ALLOCATE, {24}));
        EXPECT_EQ(m.cpu.gpr[kV0], kRegion + 0x808);
        EXPECT_EQ(free_list(m, kernel::HEAP1_HEAD), (FreeList{{0x820, 0xD8}}));
        EXPECT_EQ(free_list(m, kernel::HEAP0_HEAD), list0);
        before = m.stores().size();
        ASSERT_TRUE(m.call(kernel::HEAP1_RESIZE, {kRegion + 0x808, 0x200}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "a failed move keeps the block";
        EXPECT_EQ(free_list(m, kernel::HEAP1_HEAD), (FreeList{{0x820, 0xD8}}));
        EXPECT_EQ(heap_stores(m, before), 0u);
    });
}

// Resize with the block behind the head: the walk finds the free block around it.
TEST(KernelHeap, ResizeBehindTheHeadShrinksAndGrowsAgainstTheNextFreeBlock)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        set_up(m, kernel::HEAP0_SET_UP, kRegion, 0x400);
        u32 p[3];
        for (u32& q : p) {
            ASSERT_TRUE(m.call(kernel::HEAP0_ALLOCATE, {0x18}));
            q = m.cpu.gpr[kV0];
        }
        ASSERT_TRUE(m.call(kernel::HEAP0_FREE, {p[0]}));
        EXPECT_EQ(free_list(m, kernel::HEAP0_HEAD), (FreeList{{0x00, 0x20}, {0x60, 0x398}}));
        ASSERT_TRUE(m.call(kernel::HEAP0_RESIZE, {p[1], 0x8}));
        EXPECT_EQ(m.cpu.gpr[kV0], p[1]);
        EXPECT_EQ(free_list(m, kernel::HEAP0_HEAD), (FreeList{{0x00, 0x20}, {0x30, 0x10}, {0x60, 0x398}}))
            << "the tail freed on its own: the block behind it is allocated";
        ASSERT_TRUE(m.call(kernel::HEAP0_RESIZE, {p[1], 0x10}));
        EXPECT_EQ(m.cpu.gpr[kV0], p[1]);
        EXPECT_EQ(free_list(m, kernel::HEAP0_HEAD), (FreeList{{0x00, 0x20}, {0x38, 0x08}, {0x60, 0x398}}));
        ASSERT_TRUE(m.call(kernel::HEAP0_RESIZE, {p[2], 0x20}));
        EXPECT_EQ(m.cpu.gpr[kV0], p[2]) << "grown into the free block right behind it";
        EXPECT_EQ(free_list(m, kernel::HEAP0_HEAD), (FreeList{{0x00, 0x20}, {0x38, 0x08}, {0x68, 0x390}}));
        ASSERT_TRUE(m.call(kernel::HEAP0_RESIZE, {p[2], 0x8}));
        EXPECT_EQ(free_list(m, kernel::HEAP0_HEAD), (FreeList{{0x00, 0x20}, {0x38, 0x08}, {0x50, 0x3A8}}))
            << "the tail merged with the block behind";
        EXPECT_EQ(m.read32(p[2] - 4), 0x10u);
    });
}

// Resize against lists written by hand, each way in front of the head, on an empty list and behind
// the head, on both lists (each way that changes a head word picks it from the list): the result, the
// list after it and the block's size word; a moved block keeps its data.
TEST(KernelHeap, ResizeInFrontOfTheHeadOnAnEmptyListAndBehindTheLast)
{
    struct Case {
        const char* what;
        u32 list;
        FreeList before;  // {}: an empty list, or with `unset` one never set up (head word 0)
        bool unset;
        u32 block, size;  // the block resized (offset) and its size word
        u32 new_size;
        u32 result;  // offset of the pointer returned
        FreeList after;
    } const cases[] = {
        {"in front of the head, apart: the rest becomes the head",
         1,
         {{0x100, 0x40}},
         false,
         0x000,
         0x40,
         8,
         0x008,
         {{0x010, 0x30}, {0x100, 0x40}}},
        {"an empty list: the rest is the whole list", 0, {}, false, 0x000, 0x40, 8, 0x008, {{0x010, 0x30}}},
        {"a list never set up: the rest starts it", 1, {}, true, 0x000, 0x40, 8, 0x008, {{0x010, 0x30}}},
        {"behind the last free block: the rest ends the list",
         0,
         {{0x000, 0x20}},
         false,
         0x040,
         0x40,
         8,
         0x048,
         {{0x000, 0x20}, {0x050, 0x30}}},
        {"in front of the head, grown from it: its rest is the head",
         1,
         {{0x040, 0x40}},
         false,
         0x000,
         0x40,
         0x48,
         0x008,
         {{0x050, 0x30}}},
        {"in front of the head, grown by all of it",
         1,
         {{0x040, 0x10}, {0x100, 0x10}},
         false,
         0x000,
         0x40,
         0x48,
         0x008,
         {{0x100, 0x10}}},
        {"in front of the head, which is too small: moved",
         0,
         {{0x040, 0x10}, {0x100, 0x100}},
         false,
         0x000,
         0x40,
         0x50,
         0x108,
         {{0x000, 0x50}, {0x158, 0xA8}}},
        {"behind the head, grown by all of the next",
         1,
         {{0x000, 0x20}, {0x080, 0x18}, {0x200, 0x40}},
         false,
         0x040,
         0x40,
         0x50,
         0x048,
         {{0x000, 0x20}, {0x200, 0x40}}},
        {"behind the last free block, grown: moved",
         0,
         {{0x000, 0x40}},
         false,
         0x080,
         0x20,
         0x20,
         0x008,
         {{0x028, 0x18}, {0x080, 0x20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            L::place(m);
            const u32 head = c.list ? kernel::HEAP1_HEAD : kernel::HEAP0_HEAD;
            write_list(m, head, c.before);
            if (c.unset)
                m.cpu.write32(head, 0);
            const u32 ptr = kRegion + c.block + 8;
            m.cpu.write32(ptr - 4, c.size);
            for (u32 i = 0; i < c.size - 8; i += 4)
                m.cpu.write32(ptr + i, 0xDA7A0000 + i);
            ASSERT_TRUE(m.call(kernel::HEAP_RESIZE, {ptr, c.new_size, c.list}));
            const u32 now = kRegion + c.result;
            EXPECT_EQ(m.cpu.gpr[kV0], now);
            EXPECT_EQ(free_list(m, head), c.after);
            EXPECT_EQ(m.read32(now - 4), (c.new_size + 15) & ~7u) << "the block's size word holds the need";
            for (u32 i = 0; i < c.size - 8 && i < c.new_size; i += 4)
                EXPECT_EQ(m.read32(now + i), 0xDA7A0000 + i) << "data word " << i / 4;
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

// The A0 table as the boot copies it from the kernel's template.
void place_a0_table(BiosMachine& m)
{
    for (u32 i = 0; i < kernel::A0_TEMPLATE_SIZE; i += 4)
        m.cpu.write32(kernel::A0_TABLE + i, m.read32(kernel::A0_TEMPLATE + i));
}

TEST(KernelHeap, AllocateAndClearHandsTheBlockToTheFill)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        place_a0_table(m);
        m.stop_at(kernel::MEMORY_FILL);
        set_up(m, kernel::HEAP0_SET_UP, kRegion, 0x100);
        EXPECT_FALSE(m.call(kernel::HEAP0_ALLOCATE_CLEAR, {3, 16}));
        ASSERT_EQ(m.calls(kernel::MEMORY_FILL).size(), 1u);
        const RowCall& at = m.calls(kernel::MEMORY_FILL)[0];
        EXPECT_EQ(at.gpr[kA0], kRegion + 8);
        EXPECT_EQ(at.gpr[kA1], 0u);
        EXPECT_EQ(at.gpr[kA2], 48u);
        EXPECT_EQ(at.gpr[kT1], 0x2Bu) << "through A0 service 0x2B";
        EXPECT_EQ(at.gpr[kRa], BiosMachine::kReturn) << "the fill returns to the caller";
        EXPECT_EQ(at.gpr[kSp], BiosMachine::kStack);
        EXPECT_EQ(m.read32(kRegion + 4), 56u);
    });
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        place_a0_table(m);
        set_up(m, kernel::HEAP0_SET_UP, kRegion, 0x100);
        for (u32 i = 0; i < 0x100; i += 4)
            m.cpu.write32(kRegion + 8 + i, 0x5A5A5A5A);
        ASSERT_TRUE(m.call(kernel::HEAP0_ALLOCATE_CLEAR, {3, 16}));
        EXPECT_EQ(m.cpu.gpr[kV0], kRegion + 8);
        for (u32 i = 0; i < 48; i += 4)
            EXPECT_EQ(m.read32(kRegion + 8 + i), 0u) << i;
        EXPECT_EQ(m.read32(kRegion + 8 + 48), kernel::HEAP_END) << "the rest's header";
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);

        // Nothing left that large: 0 back, and nothing cleared (from address 0 or anywhere).
        m.cpu.write32(0x10, 0x77777777);
        const size_t before = m.stores().size();
        ASSERT_TRUE(m.call(kernel::HEAP0_ALLOCATE_CLEAR, {0x10, 0x100}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(heap_stores(m, before), 0u);
        EXPECT_EQ(m.read32(0x10), 0x77777777u);
    });
}

}  // namespace KV_TEST_FILE
