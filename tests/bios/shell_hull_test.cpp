// The boot shell's convex hull in lockstep with the interpreter: the turn of three points in whole
// pixels, the order round the hull pivot and its sort, and the hull of the documented point sets with
// their runs, ties and degenerate counts, and of a set checked against an independent hull.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "shell_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using S = ShellLayout;
// The routines are called at their RAM addresses, so each test runs S::place before its first
// call. kPivotPointer (0x80044DA0) lies in the area that S::place clears, so it has to be set
// after placing; kArr lies above that area. kHullArea is 64 bytes past kArr, which leaves room for
// eight input records of 8 bytes before the output begins.
constexpr u32 kOrientation = 0x80031724, kCompare = 0x80031788, kSort = 0x8003186C, kHull = 0x800319AC;
constexpr u32 kPivotPointer = 0x80044DA0;
constexpr u32 kArr = 0x80060000, kHullArea = kArr + 64;
// As a coordinate this reads as pixel 11565 (0x5A5A5A5A >> 17), far from any point used here, so a
// vertex written over it shows.
constexpr u32 kGuard = 0x5A5A5A5A;

using Point = std::pair<s32, s32>;  // in pixels

// The pixel number sits above 17 fraction bits. The cast to unsigned comes before the shift so
// that negative pixels shift as plain bits: raw(-3) is 0xFFFA0000.
u32 raw(s32 pixels) { return static_cast<u32>(pixels) << 17; }

// A record is 8 bytes, the x word and then the y word. Only whole pixels can be written this way;
// a test that wants fraction bits stores the words itself.
void write_points(BiosMachine& m, u32 at, const std::vector<Point>& points)
{
    for (size_t i = 0; i < points.size(); i++) {
        m.cpu.write32(at + 8 * static_cast<u32>(i), raw(points[i].first));
        m.cpu.write32(at + 8 * static_cast<u32>(i) + 4, raw(points[i].second));
    }
}

// Undoes raw(): the cast to s32 makes the shift carry the sign, so 0xFFFA0000 comes back as -3.
// Fraction bits are dropped, so 0x1FFFF reads as pixel 0.
std::vector<Point> read_points(BiosMachine& m, u32 at, size_t n)
{
    std::vector<Point> out;
    for (size_t i = 0; i < n; i++)
        out.emplace_back(static_cast<s32>(m.read32(at + 8 * static_cast<u32>(i))) >> 17,
                         static_cast<s32>(m.read32(at + 8 * static_cast<u32>(i) + 4)) >> 17);
    return out;
}

void guard_hull_area(BiosMachine& m)
{
    // Sixteen words are eight records, the most vertices that eight input points can give.
    for (u32 i = 0; i < 16; i++)
        m.cpu.write32(kHullArea + 4 * i, kGuard);
}

bool hull_area_untouched(BiosMachine& m)
{
    for (u32 i = 0; i < 16; i++)
        if (m.read32(kHullArea + 4 * i) != kGuard)
            return false;
    return true;
}

u32 orientation(BiosMachine& m, u32 x0, u32 y0, u32 x1, u32 y1, u32 x2, u32 y2)
{
    // Register 29 is the MIPS stack pointer; it is cleared before each call in these tests, so
    // none starts from the value an earlier call left.
    m.cpu.gpr[29] = 0;
    // Four words travel in registers. The fifth and sixth go on the stack above the 16 bytes the
    // calling convention reserves for those four, hence offsets 16 and 20.
    m.cpu.write32(BiosMachine::kStack + 16, x2);  // the third point's stack words
    m.cpu.write32(BiosMachine::kStack + 20, y2);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    EXPECT_TRUE(m.call(kOrientation, {x0, y0, x1, y1}));
    return m.cpu.gpr[kV0];
}

TEST(ShellHull, TheTurnIsTakenInWholePixels)
{
    struct Case {
        u32 x0, y0, x1, y1, x2, y2, turn;
        const char* what;
    };
    // The turn has the opposite sign to the cross product of the second and third points taken
    // from the first. In the first row that is 10 * 10 - 0 * 10 = 100, so the turn is -1. In the
    // fourth row 0x1FFFF is pixel 0, the second point falls on the first and the product is 0;
    // with the fraction kept it would not be.
    const Case cases[] = {
        {raw(0), raw(0), raw(10), raw(0), raw(10), raw(10), 0xFFFFFFFF, "counter-clockwise on screen axes"},
        {raw(0), raw(0), raw(10), raw(10), raw(10), raw(0), 1, "the other way"},
        {raw(0), raw(0), raw(1), raw(1), raw(3), raw(3), 0, "collinear"},
        {raw(0), raw(0), 0x1FFFF, 0x1FFFF, raw(7), raw(-3), 0, "a sub-pixel offset is the same pixel"},
        {raw(-5), raw(2), raw(-5), raw(2), raw(9), raw(9), 0, "a repeated point"},
        {raw(-300), raw(-200), raw(300), raw(-200), raw(0), raw(240), 0xFFFFFFFF, "negative pixels"},
    };
    expect_lockstep([&cases](BiosMachine& m) {
        S::place(m);
        for (const Case& c : cases)
            EXPECT_EQ(orientation(m, c.x0, c.y0, c.x1, c.y1, c.x2, c.y2), c.turn) << c.what;
    });
}

TEST(ShellHull, TheOrderRoundThePivotPutsTheNearerFirstAndSameRecordsLevel)
{
    expect_lockstep([](BiosMachine& m) {
        S::place(m);
        // V (0, 0), A (4, 1), B (1, 4), C (2, 2), D (1, 1), E the same point as D in another record,
        // F (0x1FFFF, 0x1FFFF) raw: the pixel of V.
        write_points(m, kArr, {{0, 0}, {4, 1}, {1, 4}, {2, 2}, {1, 1}, {1, 1}});
        // Record 6 is at 6 * 8 = 48. It is stored directly because write_points would leave its
        // fraction bits zero.
        m.cpu.write32(kArr + 48, 0x1FFFF);
        m.cpu.write32(kArr + 52, 0x1FFFF);
        // The global holds the address of the pivot's record, not its coordinates.
        m.cpu.write32(kPivotPointer, kArr);
        const auto rec = [](u32 i) { return kArr + 8 * i; };
        struct Case {
            u32 a, b, order;
            const char* what;
        };
        // From V, A and B give 4 * 4 - 1 * 1 = 15, a turn of -1, so A comes first. C and D lie in
        // one direction, and the squared distances 8 and 2 decide. Two different records at equal
        // distance answer -1 whichever is passed first, so the relative order of equal points
        // carries no meaning.
        const Case cases[] = {
            {rec(1), rec(2), 0xFFFFFFFF, "A turns before B"},
            {rec(2), rec(1), 1, "B after A"},
            {rec(4), rec(3), 0xFFFFFFFF, "one direction: the nearer first"},
            {rec(3), rec(4), 1, "one direction: the farther after"},
            {rec(4), rec(5), 0xFFFFFFFF, "two records of one point"},
            {rec(5), rec(4), 0xFFFFFFFF, "two records of one point, the other way"},
            {rec(0), rec(6), 0xFFFFFFFF, "the pivot and a sub-pixel neighbour: distance 0 both"},
            {rec(6), rec(0), 0xFFFFFFFF, "and the other way"},
        };
        for (const Case& c : cases) {
            m.cpu.gpr[29] = 0;
            ASSERT_TRUE(m.call(kCompare, {c.a, c.b}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.order) << c.what;
        }
        // Building a stack frame would store saved registers, so an unchanged store count shows
        // that none was built.
        const size_t from = m.stores().size();
        m.cpu.gpr[29] = 0;
        ASSERT_TRUE(m.call(kCompare, {rec(3), rec(3)}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "the same record";
        EXPECT_EQ(m.stores().size(), from) << "the same record is decided without a frame";
    });
}

TEST(ShellHull, TheSortOrdersByTurnThenDistanceWhateverTheInputOrder)
{
    // No point lies above the pivot (0, 0), so the directions stay within half a turn and the
    // cross product orders them consistently. (1, 1), (2, 2) and (3, 3) share a direction and
    // follow their squared distances 2, 8 and 18. No point repeats, so just one result is right.
    const std::vector<Point> want = {{3, 0}, {4, 1}, {1, 1}, {2, 2}, {3, 3}, {1, 4}, {-2, 1}};
    const std::vector<std::vector<Point>> inputs = {
        {{2, 2}, {1, 4}, {3, 0}, {1, 1}, {-2, 1}, {4, 1}, {3, 3}},
        {{-2, 1}, {1, 4}, {3, 3}, {2, 2}, {1, 1}, {4, 1}, {3, 0}},
        want,
    };
    expect_lockstep([&](BiosMachine& m) {
        S::place(m);
        // The pivot stays in record 0, outside the sorted run, which starts at record 1.
        write_points(m, kArr, {{0, 0}});
        m.cpu.write32(kPivotPointer, kArr);
        for (const auto& in : inputs) {
            write_points(m, kArr + 8, in);
            m.cpu.gpr[29] = 0;
            ASSERT_TRUE(m.call(kSort, {kArr + 8, static_cast<u32>(in.size())}));
            EXPECT_EQ(read_points(m, kArr + 8, in.size()), want);
        }
        // Fewer than two elements are left alone.
        write_points(m, kArr + 8, {{9, 9}, {1, 0}});
        m.cpu.gpr[29] = 0;
        // The two points are out of order on purpose: a sort of both would swap them, so the check
        // also shows that the count is respected.
        ASSERT_TRUE(m.call(kSort, {kArr + 8, 1}));
        EXPECT_EQ(read_points(m, kArr + 8, 2), (std::vector<Point>{{9, 9}, {1, 0}}));
    });
}

struct HullCase {
    std::vector<Point> in;
    // The returned count. It equals the size of `hull` when that is given; for the degenerate sets
    // the result is left at the front of the input array instead.
    u32 count;
    std::vector<Point> hull;   // the hull area's vertices, empty when it keeps its old contents
    std::vector<Point> front;  // base[0 ..] afterwards, where the case says
    const char* what;
};

TEST(ShellHull, TheHullOfTheDocumentedSets)
{
    // In the third set (2, 0) sorts before (4, 0), being nearer in the same direction, and is
    // dropped when (4, 0) brings no turn. A count of 2 does not promise two different points:
    // three equal points also give 2.
    const HullCase cases[] = {
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}},
         4,
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
         {},
         "a square round an inner point"},
        {{{10, 10}, {5, 10}, {0, 0}, {0, 10}, {10, 0}},
         4,
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
         {},
         "a point inside an edge does not turn and is dropped"},
        {{{0, 0}, {4, 0}, {2, 0}, {2, 3}},
         3,
         {{0, 0}, {4, 0}, {2, 3}},
         {},
         "a point on the pivot's way to another is dropped"},
        {{{5, 0}, {0, 0}, {3, 5}}, 3, {{0, 0}, {5, 0}, {3, 5}}, {{0, 0}}, "a tie in y goes to the smaller x"},
        {{{3, 5}, {6, 2}, {6, 2}, {1, 4}}, 3, {{6, 2}, {3, 5}, {1, 4}}, {{6, 2}}, "the first of two equal pivots wins"},
        {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 2, {}, {{0, 0}, {3, 3}}, "four collinear points"},
        {{{2, 7}, {2, 7}, {2, 7}}, 2, {}, {{2, 7}, {2, 7}}, "three equal points"},
        {{{4, 4}, {1, 9}}, 2, {}, {{4, 4}, {1, 9}}, "two points"},
        {{{3, 8}, {1, 1}}, 2, {}, {{1, 1}, {3, 8}}, "two points, the pivot second"},
        {{{6, 1}}, 1, {}, {{6, 1}}, "one point"},
        {{{-3, -8}, {5, 5}, {0, -9}, {-7, 2}, {1, 1}, {-2, -2}},
         4,
         {{0, -9}, {5, 5}, {-7, 2}, {-3, -8}},
         {},
         "negative pixels, with inner points"},
    };
    expect_lockstep([&cases](BiosMachine& m) {
        S::place(m);
        for (const HullCase& c : cases) {
            // The routine reorders its input in place and the hull area keeps the previous case's
            // vertices, so both are written afresh for each case.
            write_points(m, kArr, c.in);
            guard_hull_area(m);
            // Cleared so that finding kArr there afterwards proves this call set it. The expected
            // address is the same wherever the pivot stood in the input, since the pivot is moved
            // to base[0].
            m.cpu.write32(kPivotPointer, 0);
            m.cpu.gpr[29] = 0;
            ASSERT_TRUE(m.call(kHull, {kArr, static_cast<u32>(c.in.size())})) << c.what;
            EXPECT_EQ(m.cpu.gpr[kV0], c.count) << c.what;
            EXPECT_EQ(m.read32(kPivotPointer), kArr) << c.what;
            if (c.hull.empty()) {
                EXPECT_TRUE(hull_area_untouched(m)) << c.what;
            } else {
                EXPECT_EQ(read_points(m, kHullArea, c.hull.size()), c.hull) << c.what;
            }
            if (!c.front.empty()) {
                EXPECT_EQ(read_points(m, kArr, c.front.size()), c.front) << c.what;
            }
        }
        // No points at all: the pivot pointer is set and base[0] read and written back.
        write_points(m, kArr, {{7, 3}});
        guard_hull_area(m);
        const size_t from = m.stores().size();
        m.cpu.gpr[29] = 0;
        ASSERT_TRUE(m.call(kHull, {kArr, 0}));
        // A count of 0 returns 1, the same as for a single point.
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        EXPECT_EQ(read_points(m, kArr, 1), (std::vector<Point>{{7, 3}}));
        EXPECT_TRUE(hull_area_untouched(m));
        bool rewrote = false;
        // The value written back equals the one already there, so reading memory cannot show the
        // write; the store record can. Starting at `from` leaves out anything stored before the
        // call.
        for (size_t i = from; i < m.stores().size(); i++)
            rewrote = rewrote || m.stores()[i].address == kArr;
        EXPECT_TRUE(rewrote) << "base[0] is written back even for no points";
    });
}

// Andrew's monotone chain, for the hull of points in general position: its vertices from the one
// with the least y (then x), in the order that turns -1 on the guest's axes.
std::vector<Point> reference_hull(std::vector<Point> p)
{
    const auto cross = [](const Point& o, const Point& a, const Point& b) {
        // Widening the first factor makes the whole product 64-bit. A positive result is a turn of
        // -1 in the guest's terms.
        return static_cast<long long>(a.first - o.first) * (b.second - o.second) -
               static_cast<long long>(a.second - o.second) * (b.first - o.first);
    };
    std::sort(p.begin(), p.end());
    std::vector<Point> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); i++) {
        // The `<= 0` also drops points lying straight on an edge, as the guest's hull does.
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0)
            k--;
        h[k++] = p[i];
    }
    // The way back starts at the second-last point, as the last is already on the chain. The bound
    // t keeps this pass from popping vertices of the first one.
    for (size_t i = p.size() - 1, t = k + 1; i > 0; i--) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0)
            k--;
        h[k++] = p[i - 1];
    }
    // The second pass ends by pushing p[0] again, so the last entry is a repeat.
    h.resize(k - 1);
    const auto lowest = std::min_element(h.begin(), h.end(), [](const Point& a, const Point& b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    // The chain starts at the least x, the guest's hull at the least y. Rotating changes the start
    // but not the order round the hull.
    std::rotate(h.begin(), lowest, h.end());
    return h;
}

TEST(ShellHull, EightCornersInGeneralPositionGiveTheirConvexHull)
{
    // Eight points the way the cube's projected corners come, no three collinear.
    const std::vector<std::vector<Point>> sets = {
        {{137, 52}, {201, 88}, {183, 171}, {118, 139}, {150, 70}, {188, 105}, {171, 150}, {131, 121}},
        {{-40, -13}, {25, -31}, {61, 17}, {3, 44}, {-52, 29}, {-11, 5}, {30, 9}, {8, -20}},
        {{160, 30}, {230, 120}, {160, 210}, {90, 120}, {161, 100}, {175, 121}, {150, 135}, {139, 110}},
    };
    expect_lockstep([&sets](BiosMachine& m) {
        S::place(m);
        for (const auto& in : sets) {
            // For the third set this gives the outer diamond (160, 30), (230, 120), (160, 210),
            // (90, 120), with the four inner points gone.
            const std::vector<Point> want = reference_hull(in);
            write_points(m, kArr, in);
            m.cpu.gpr[29] = 0;
            ASSERT_TRUE(m.call(kHull, {kArr, static_cast<u32>(in.size())}));
            // The count is asserted first, because the hull area is not guarded here and a shorter
            // hull would leave older words to be compared.
            ASSERT_EQ(m.cpu.gpr[kV0], want.size());
            EXPECT_EQ(read_points(m, kHullArea, want.size()), want);
        }
    });
}

}  // namespace KV_TEST_FILE
