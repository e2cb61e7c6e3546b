// The routines of the game text entered at several case labels, each compiled as one shared body with a
// forwarder per label: for every such routine the linked tables hold, one entry row per label with a
// range row of its own over the whole routine, and exactly the documented resume rows routed to the
// forwarder of its lowest label. The check runs on any tables, so small tables of the test's own show
// each fault it catches.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "psx_game_text.h"

namespace KV_TEST_FILE {

struct AliasGroup {
    u32 start, length;  // the routine: the range every label checks
    u32 labels;         // case labels, each an entry row of its own
    u32 lowest;         // the lowest label, whose forwarder the routed resume rows name
    u32 routed;         // resume rows routed to the group
};

// The seven routines of the game text.
constexpr AliasGroup kAliasGroups[] = {
    {0x801CE670, 0x304, 11, 0x801CE6A4, 0},  {0x801CE9E4, 0x1E4, 13, 0x801CEA3C, 13},
    {0x801CF5BC, 0x214, 5, 0x801CF754, 4},   {0x801D05F4, 0x17C, 5, 0x801D0624, 10},
    {0x801D24A0, 0x688, 25, 0x801D2500, 18}, {0x801D2CD8, 0x850, 13, 0x801D2F94, 28},
    {0x801D97A4, 0x588, 5, 0x801D9A10, 7},
};

std::string hex(u32 value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

bool over_routine(const PsxGameTextTables& t, const PsxGameDispatchEntry& row, const AliasGroup& g)
{
    if (row.first_range >= t.range_count)
        return false;
    const PsxGameCodeRange& r = t.ranges[row.first_range];
    return r.start == g.start && r.length == g.length;
}

// Whether the tables hold the group at all: any row that checks the whole routine.
bool holds_group(const PsxGameTextTables& t, const AliasGroup& g)
{
    for (u32 i = 0; i < t.dispatch_count; i++)
        if (over_routine(t, t.dispatch[i], g))
            return true;
    return false;
}

// What is wrong with the rows of a group the tables hold; empty when nothing is.
std::vector<std::string> alias_group_faults(const PsxGameTextTables& t, const AliasGroup& g)
{
    std::vector<std::string> faults;
    const std::string name = "group " + hex(g.start);
    std::set<void (*)(CPUState*)> forwarders;
    std::set<u32> range_rows;
    const PsxGameDispatchEntry* lowest = nullptr;
    u32 labels = 0;
    for (u32 i = 0; i < t.dispatch_count; i++) {
        const PsxGameDispatchEntry& row = t.dispatch[i];
        // The ordinary function that begins the routine may cover it whole too; it is no label.
        if (row.resume_pc != 0 || !over_routine(t, row, g) || row.address == g.start)
            continue;
        labels++;
        if (!lowest)
            lowest = &row;  // rows are sorted by address
        forwarders.insert(row.function);
        if (row.range_count != 1)
            faults.push_back(name + ": the label " + hex(row.address) + " has more than its one range");
        if (!range_rows.insert(row.first_range).second)
            faults.push_back(name + ": the label " + hex(row.address) + " shares its range row");
        if (row.address < g.start || row.address >= g.start + g.length)
            faults.push_back(name + ": the label " + hex(row.address) + " lies outside the routine");
    }
    if (labels != g.labels)
        faults.push_back(name + ": " + std::to_string(labels) + " label rows, not " + std::to_string(g.labels));
    if (!lowest || lowest->address != g.lowest) {
        faults.push_back(name + ": the lowest label is " + (lowest ? hex(lowest->address) : "missing") + ", not " +
                         hex(g.lowest));
        return faults;
    }
    u32 routed = 0;
    for (u32 i = 0; i < t.dispatch_count; i++) {
        const PsxGameDispatchEntry& row = t.dispatch[i];
        if (row.resume_pc == 0)
            continue;
        if (range_rows.count(row.first_range) && row.first_range != lowest->first_range)
            faults.push_back(name + ": the resume row " + hex(row.address) + " checks another label's range");
        if (!forwarders.count(row.function))
            continue;
        if (row.function != lowest->function) {
            faults.push_back(name + ": the resume row " + hex(row.address) + " names a forwarder other than " +
                             hex(g.lowest) + "'s");
            continue;
        }
        routed++;
        if (row.first_range != lowest->first_range || row.range_count != 1)
            faults.push_back(name + ": the resume row " + hex(row.address) + " checks other ranges than " +
                             hex(g.lowest) + "'s row");
        if (row.address < g.start || row.address >= g.start + g.length)
            faults.push_back(name + ": the resume row " + hex(row.address) + " lies outside the routine");
    }
    if (routed != g.routed)
        faults.push_back(name + ": " + std::to_string(routed) + " resume rows routed, not " + std::to_string(g.routed));
    return faults;
}

std::string joined(const std::vector<std::string>& faults)
{
    std::string text;
    for (const std::string& f : faults)
        text += f + "\n";
    return text;
}

TEST(AliasGroups, TheDataAddsUp)
{
    for (const AliasGroup& g : kAliasGroups) {
        EXPECT_GT(g.lowest, g.start) << hex(g.start) << ": the routine's start is an ordinary function";
        EXPECT_LT(g.lowest, g.start + g.length) << hex(g.start);
        EXPECT_EQ(g.length % 4, 0u) << hex(g.start);
        EXPECT_LE(g.labels, (g.start + g.length - g.lowest) / 4) << hex(g.start);
    }
    for (size_t i = 1; i < std::size(kAliasGroups); i++)
        EXPECT_LE(kAliasGroups[i - 1].start + kAliasGroups[i - 1].length, kAliasGroups[i].start) << "no overlap";
}

TEST(AliasGroups, EveryGroupTheLinkedTablesHoldHasItsRows)
{
    for (const AliasGroup& g : kAliasGroups) {
        if (!holds_group(k_psx_game_text, g))
            continue;  // its routine is not compiled yet
        EXPECT_EQ(joined(alias_group_faults(k_psx_game_text, g)), "");
    }
}

// Small tables of a routine at 0x1000 + 0x40 with labels at 0x1010, 0x1020 and 0x1030, its start an
// ordinary function, and resume rows routed to the lowest label or kept by the start.
void fn_start(CPUState*) {}
void fwd_1010(CPUState*) {}
void fwd_1020(CPUState*) {}
void fwd_1030(CPUState*) {}

struct SmallTables {
    std::vector<PsxGameDispatchEntry> rows = {
        {0x1000, 0, 0, 1, fn_start},      {0x1008, 0x1008, 0, 1, fn_start}, {0x1010, 0, 1, 1, fwd_1010},
        {0x1018, 0x1018, 1, 1, fwd_1010}, {0x1020, 0, 2, 1, fwd_1020},      {0x1028, 0x1028, 1, 1, fwd_1010},
        {0x1030, 0, 3, 1, fwd_1030},
    };
    std::vector<PsxGameCodeRange> ranges = {{0x1000, 0x10}, {0x1000, 0x40}, {0x1000, 0x40}, {0x1000, 0x40}};
    PsxGameTextTables tables() const
    {
        PsxGameTextTables t{};
        t.dispatch = rows.data();
        t.dispatch_count = static_cast<u32>(rows.size());
        t.ranges = ranges.data();
        t.range_count = static_cast<u32>(ranges.size());
        return t;
    }
};

TEST(AliasGroups, TheCheckFindsEachFault)
{
    const AliasGroup group = {0x1000, 0x40, 3, 0x1010, 2};
    struct Case {
        const char* what;
        void (*spoil)(SmallTables&);
        const char* fault;  // nullptr: none
    } cases[] = {
        {"rows as they should be", [](SmallTables&) {}, nullptr},
        {"two labels share a range row", [](SmallTables& s) { s.rows[4].first_range = 1; }, "shares its range row"},
        {"a label checks less than the routine", [](SmallTables& s) { s.ranges[3].length = 0x3C; },
         "2 label rows, not 3"},
        {"a resume row names another forwarder", [](SmallTables& s) { s.rows[5].function = fwd_1020; },
         "names a forwarder other than 0x00001010's"},
        {"a routed row checks the start's range", [](SmallTables& s) { s.rows[3].first_range = 0; },
         "checks other ranges than 0x00001010's row"},
        {"a routed row goes to the start",
         [](SmallTables& s) {
             s.rows[5] = {0x1028, 0x1028, 0, 1, fn_start};
         },
         "1 resume rows routed, not 2"},
        {"a resume row checks a label's range", [](SmallTables& s) { s.rows[1].first_range = 2; },
         "checks another label's range"},
        {"the lowest label has no row", [](SmallTables& s) { s.rows[2].first_range = 0; },
         "the lowest label is 0x00001020"},
    };
    for (const Case& c : cases) {
        SmallTables s;
        c.spoil(s);
        const PsxGameTextTables t = s.tables();
        ASSERT_TRUE(holds_group(t, group)) << c.what;
        const std::string faults = joined(alias_group_faults(t, group));
        if (!c.fault)
            EXPECT_EQ(faults, "") << c.what;
        else
            EXPECT_NE(faults.find(c.fault), std::string::npos) << c.what << ":\n" << faults;
    }
    SmallTables s;
    EXPECT_FALSE(holds_group(s.tables(), {0x1000, 0x44, 3, 0x1010, 2})) << "another routine is not held";
}

}  // namespace KV_TEST_FILE
