// The resume rows of the compiled game text against the documents (documented_rows.h): every function
// the linked tables hold has exactly its documented resume rows and those a mend adds (or as many rows as
// the documents give, where they give only a number), no entry is compiled that the documents do not
// give, and the data itself adds up. The check runs on any tables, so small tables of the test's own show
// each fault it catches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "documented_rows.h"
#include "psx_game_text.h"
#include "support/game_machine.h"

namespace KV_TEST_FILE {

std::string hex(u32 value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

const documented::Function* documented_function(u32 entry)
{
    for (const documented::Function& f : documented::kFunctions)
        if (f.entry == entry)
            return &f;
    return nullptr;
}

struct ResumeRowReport {
    u32 written_functions = 0;  // entry rows whose address is a documented entry
    u32 documented_rows = 0;    // of the documented rows, those the tables hold
    std::vector<std::string> faults;
};

// Compares the function rows of tables with the documents: the rows with the entry row's function
// pointer and a nonzero resume PC are that function's resume rows.
ResumeRowReport check_resume_rows(const PsxGameTextTables* tables)
{
    ResumeRowReport report;
    std::map<void (*)(CPUState*), std::set<u32>> resumes;
    for (u32 i = 0; i < tables->dispatch_count; i++) {
        const PsxGameDispatchEntry& row = tables->dispatch[i];
        if (row.resume_pc == 0)
            continue;
        if (row.resume_pc != row.address)
            report.faults.push_back("resume row " + hex(row.address) + " carries resume PC " + hex(row.resume_pc));
        resumes[row.function].insert(row.address);
    }
    for (u32 i = 0; i < tables->dispatch_count; i++) {
        const PsxGameDispatchEntry& row = tables->dispatch[i];
        if (row.resume_pc != 0)
            continue;
        const documented::Function* f = documented_function(row.address);
        if (!f) {
            report.faults.push_back("entry " + hex(row.address) + " is not a documented entry");
            continue;
        }
        report.written_functions++;
        report.documented_rows++;
        const std::set<u32>& got = resumes[row.function];
        if (!f->listed) {
            // The documents give only the number of its rows.
            if (got.size() != f->count + f->added)
                report.faults.push_back("function " + hex(f->entry) + " has " + std::to_string(got.size()) +
                                        " resume rows, the documents give " + std::to_string(f->count + f->added));
            report.documented_rows += std::min<u32>(static_cast<u32>(got.size()), f->count);
            continue;
        }
        const u32* rows = documented::kResumes + f->first;
        const std::set<u32> expected(rows, rows + f->count + f->added);
        for (u32 address : expected) {
            if (!got.count(address))
                report.faults.push_back("function " + hex(f->entry) + " lacks its resume row " + hex(address));
        }
        for (u32 address : got) {
            if (expected.count(address))
                continue;
            // The return point of a call that the documents leave to the code.
            if (f->returns_unlisted && address > f->entry && address < f->end) {
                report.documented_rows++;
                continue;
            }
            report.faults.push_back("function " + hex(f->entry) + " has resume row " + hex(address) +
                                    ", which is not documented");
        }
        for (u32 k = 0; k < f->count; k++)
            report.documented_rows += got.count(rows[k]);
    }
    return report;
}

TEST(GameTextResumeRows, TheLinkedTablesHoldTheDocumentedRowsOfEveryWrittenFunction)
{
    const ResumeRowReport report = check_resume_rows(&k_psx_game_text);
    for (const std::string& fault : report.faults)
        ADD_FAILURE() << fault;
    const u32 rows = documented::kEntries + documented::kResumePoints;
    std::printf("game text: %u written functions, %u of the %u documented rows\n", report.written_functions,
                report.documented_rows, rows);
    testing::Test::RecordProperty("written_functions", static_cast<int>(report.written_functions));
    testing::Test::RecordProperty("documented_rows_present", static_cast<int>(report.documented_rows));
}

// The documents' totals of the whole text, and each documented address once: as an entry or as one
// function's resume row, never both, and every listed resume row inside its function's text.
TEST(GameTextResumeRows, TheDocumentedDataAddsUpAndListsEachAddressOnce)
{
    EXPECT_EQ(documented::kEntries, 882u);
    EXPECT_EQ(documented::kResumePoints, 2943u);
    EXPECT_EQ(documented::kEntries + documented::kResumePoints, 3825u);
    EXPECT_EQ(std::size(documented::kFunctions), documented::kEntries);
    std::set<u32> seen;
    u32 points = 0, unlisted = 0;
    for (const documented::Function& f : documented::kFunctions) {
        SCOPED_TRACE("function " + hex(f.entry));
        EXPECT_TRUE(seen.insert(f.entry).second) << hex(f.entry) << " listed twice";
        EXPECT_LT(f.entry, f.end);
        EXPECT_EQ(f.entry % 4, 0u);
        EXPECT_TRUE(f.listed || !f.returns_unlisted);
        points += f.count;
        unlisted += f.returns_unlisted;
        if (!f.listed)
            continue;
        for (u32 k = f.first; k < f.first + f.count + f.added; k++) {
            const u32 address = documented::kResumes[k];
            EXPECT_TRUE(seen.insert(address).second) << hex(address) << " listed twice";
            EXPECT_TRUE(address > f.entry && address < f.end) << hex(address) << " outside the function's text";
            EXPECT_EQ(address % 4, 0u);
        }
    }
    // The return points that the documents leave to the code make up the rest of the points.
    std::printf("documented data: %u entries, %u of %u resume points, %u functions with unlisted returns\n",
                static_cast<u32>(std::size(documented::kFunctions)), points, documented::kResumePoints, unlisted);
    if (unlisted == 0) {
        EXPECT_EQ(points, documented::kResumePoints);
    } else {
        EXPECT_LT(points, documented::kResumePoints);
    }
}

// Each documented fall-through whose two functions are written: the first one's code ends where the next
// entry begins, so its range check covers no word of the next; the documented texts from 0x801D2DF4 to
// 0x801D5798 and from 0x801D57C8 to 0x801D6800 add up, and their functions not written yet are named.
TEST(GameTextResumeRows, EveryWrittenFallThroughEndsItsCodeAtTheNextEntry)
{
    const PsxGameTextTables& t = k_psx_game_text;
    const auto entry_row = [](u32 address) -> const PsxGameDispatchEntry* {
        const PsxGameDispatchEntry* row = game_text_row(address);  // an address has one row at most
        return row && row->resume_pc == 0 ? row : nullptr;
    };
    for (const documented::FallThrough& edge : documented::kFallThroughs) {
        SCOPED_TRACE(hex(edge.from) + " into " + hex(edge.into));
        const PsxGameDispatchEntry* from = entry_row(edge.from);
        const PsxGameDispatchEntry* into = entry_row(edge.into);
        if (!from || !into)
            continue;  // a routine not written yet
        ASSERT_EQ(from->range_count, 1u);
        EXPECT_EQ(t.ranges[from->first_range].start, edge.from);
        EXPECT_EQ(t.ranges[from->first_range].length, edge.into - edge.from);
    }
    struct Stretch {
        u32 first, last, functions, rows, fall_throughs;
    };
    for (const Stretch& text :
         {Stretch{0x801D2DF4, 0x801D5798, 130, 417, 24}, Stretch{0x801D57C8, 0x801D6800, 33, 140, 10}}) {
        SCOPED_TRACE(hex(text.first) + "-" + hex(text.last));
        u32 functions = 0, rows = 0, fall_throughs = 0;
        std::string pending;
        for (const documented::Function& f : documented::kFunctions) {
            if (f.entry < text.first || f.entry > text.last)
                continue;
            functions++;
            rows += f.count;
            if (!entry_row(f.entry))
                pending += " " + hex(f.entry);
        }
        for (const documented::FallThrough& edge : documented::kFallThroughs)
            fall_throughs += edge.from >= text.first && edge.from <= text.last;
        EXPECT_EQ(functions, text.functions);
        EXPECT_EQ(rows, text.rows);
        EXPECT_EQ(fall_throughs, text.fall_throughs);
        std::printf("text %s-%s: pending%s\n", hex(text.first).c_str(), hex(text.last).c_str(),
                    pending.empty() ? " none" : pending.c_str());
    }
}

void host_a(CPUState*) {}
void host_b(CPUState*) {}
void host_c(CPUState*) {}
void host_d(CPUState*) {}

PsxGameTextTables tables_of(const std::vector<PsxGameDispatchEntry>& rows)
{
    return {0x801C83D8, 98960, rows.data(), static_cast<u32>(rows.size()), nullptr, 0, nullptr, 0, nullptr, 0,
            0,          0,     ""};
}

// The first routine of the text, as a table of the test's own: the start-up's clearing loop with both
// its resume rows and the main routine with its one; then tables with one row too few, one too many, a
// stray entry, a function that the documents give only a number of rows, and one whose call returns they
// leave to the code.
TEST(GameTextResumeRows, ATableOfItsOwnShowsEachKindOfFault)
{
    const std::vector<PsxGameDispatchEntry> sound = {
        {0x801CCBB0, 0, 0, 1, host_a},          {0x801CCBB8, 0, 1, 1, host_b}, {0x801CCBC8, 0x801CCBC8, 1, 1, host_b},
        {0x801CCBDC, 0x801CCBDC, 1, 1, host_b}, {0x801CCDD8, 0, 2, 1, host_c}, {0x801CCDE8, 0x801CCDE8, 2, 1, host_c},
    };
    const PsxGameTextTables good = tables_of(sound);
    const ResumeRowReport clean = check_resume_rows(&good);
    EXPECT_TRUE(clean.faults.empty()) << clean.faults.front();
    EXPECT_EQ(clean.written_functions, 3u);
    EXPECT_EQ(clean.documented_rows, 6u);

    struct Case {
        const char* rule;
        std::vector<PsxGameDispatchEntry> rows;
        const char* fault;
    } const cases[] = {
        {"a documented row missing",
         {{0x801CCBB8, 0, 1, 1, host_b}, {0x801CCBC8, 0x801CCBC8, 1, 1, host_b}},
         "function 0x801CCBB8 lacks its resume row 0x801CCBDC"},
        {"a row the documents do not give",
         {{0x801CCDD8, 0, 2, 1, host_c},
          {0x801CCDE8, 0x801CCDE8, 2, 1, host_c},
          {0x801CCDE0, 0x801CCDE0, 2, 1, host_c}},
         "function 0x801CCDD8 has resume row 0x801CCDE0, which is not documented"},
        {"an entry the documents do not give",
         {{0x801CCBB4, 0, 0, 1, host_d}},
         "entry 0x801CCBB4 is not a documented entry"},
        {"fewer rows than the number the documents give",
         {{0x801CF7D4, 0, 0, 1, host_a}, {0x801CF7E0, 0x801CF7E0, 0, 1, host_a}},
         "function 0x801CF7D4 has 1 resume rows, the documents give 11"},
        {"a row outside the text of a function whose call returns are left to the code",
         {{0x801D6A84, 0, 0, 1, host_a},
          {0x801D6A9C, 0x801D6A9C, 0, 1, host_a},
          {0x801D6AB0, 0x801D6AB0, 0, 1, host_a}},
         "function 0x801D6A84 has resume row 0x801D6AB0, which is not documented"},
        {"a resume row whose resume PC is not its address",
         {{0x801CCDD8, 0, 2, 1, host_c}, {0x801CCDE8, 0x801CCDEC, 2, 1, host_c}},
         "resume row 0x801CCDE8 carries resume PC 0x801CCDEC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const PsxGameTextTables t = tables_of(c.rows);
        const ResumeRowReport report = check_resume_rows(&t);
        ASSERT_EQ(report.faults.size(), 1u);
        EXPECT_EQ(report.faults[0], c.fault);
    }
    // A row of another function with its own pointer is no resume row of this one.
    const std::vector<PsxGameDispatchEntry> apart = {{0x801CCE28, 0, 0, 1, host_a},
                                                     {0x801CCE34, 0x801CCE34, 0, 1, host_a},
                                                     {0x801CCE3C, 0, 1, 1, host_b},
                                                     {0x801CCE44, 0x801CCE44, 1, 1, host_b}};
    const PsxGameTextTables t = tables_of(apart);
    EXPECT_TRUE(check_resume_rows(&t).faults.empty());
}

}  // namespace KV_TEST_FILE
