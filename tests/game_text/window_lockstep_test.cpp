// Every row of the compiled game text against the interpreter, a case per listing file: from one moment, the
// console as the BIOS's boot leaves it at the EXE's entry (kernel and vectors in place), each row is entered
// by its address (a resume row with its address as the token) with the registers seeded zero, negative and
// mixed, once compiled and once interpreted, under one cycle budget per run. A run ends at the outermost
// return (ra is a stop row; the calls it makes run in place), at a stop, or when the budget is spent. The
// two runs must agree in the rows entered, every store in order, RAM, the registers, HI and LO, SR, Cause,
// EPC and BadVaddr, the next PC and the cycle count; a run the budget ends, in what both did before the
// shorter one stopped; a run that overwrites its own text, up to the store that does it. A run that ends
// the process (the fatal path) is repeated alone in a child for each form, and the two ends must agree.
//
// The rows are read from the tables, the listing of each from the entry list the build gathers from the
// listings, so rows added to either are swept without a change here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/cycles.h"
#include "core/memory.h"
#include "execution/game_text.h"
#include "execution/scheduler.h"
#include "psx_memory_map.h"
#include "support/child_run.h"
#include "support/console_snapshot.h"
#include "support/game_machine.h"
#include "support/gpu_scene.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kEntry = 0x801CCBB8;
constexpr u64 kBootBudget = 2000000000;
// Enough for any routine that does not wait on a device; a wait runs into it.
constexpr u64 kRunBudget = 40000;
constexpr u32 kInterruptMask = 0x1F801074;

std::string hex(u32 value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// ---- the listings ---------------------------------------------------------------------------------

struct Listing {
    std::string name;
    std::vector<std::pair<u32, u32>> spans;  // [start, end) of its functions and alias bodies
};

// The entry list names each listing ("# name.S") before its directives.
const std::vector<Listing>& listings()
{
    static const std::vector<Listing> s_listings = [] {
        std::vector<Listing> out;
        std::ifstream in(KV_BOOT_PROGRAM_ENTRIES);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string word;
            fields >> word;
            if (word == "#") {
                std::string name;
                fields >> name;
                if (name.size() > 2 && name.substr(name.size() - 2) == ".S")
                    out.push_back({name, {}});
                continue;
            }
            if (out.empty())
                continue;
            std::string a, b, c;
            fields >> a >> b >> c;
            if (word == "function" && b == "end")
                out.back().spans.push_back({std::stoul(a, nullptr, 0), std::stoul(c, nullptr, 0)});
            else if (word == "alias") {
                const u32 start = std::stoul(a, nullptr, 0);
                out.back().spans.push_back({start, start + static_cast<u32>(std::stoul(b, nullptr, 0))});
            }
        }
        return out;
    }();
    return s_listings;
}

// The listing whose text holds `address`, or null.
const Listing* listing_of(u32 address)
{
    for (const Listing& l : listings())
        for (const auto& [start, end] : l.spans)
            if (address >= start && address < end)
                return &l;
    return nullptr;
}

std::vector<std::string> listing_names()
{
    std::vector<std::string> names;
    for (const Listing& l : listings())
        if (!l.spans.empty())
            names.push_back(l.name);
    return names;
}

std::vector<const PsxGameDispatchEntry*> rows_of(const std::string& name)
{
    std::vector<const PsxGameDispatchEntry*> rows;
    for (u32 i = 0; i < k_psx_game_text.dispatch_count; i++) {
        const Listing* l = listing_of(k_psx_game_text.dispatch[i].address);
        if (l && l->name == name)
            rows.push_back(&k_psx_game_text.dispatch[i]);
    }
    return rows;
}

// ---- one run ---------------------------------------------------------------------------------------

enum class Seed { Zero, Negative, Mixed };
constexpr Seed kSeeds[] = {Seed::Zero, Seed::Negative, Seed::Mixed};
const char* seed_name(Seed s) { return s == Seed::Zero ? "zero" : s == Seed::Negative ? "negative" : "mixed"; }

u32 seed_value(Seed s, int r)
{
    switch (s) {
    case Seed::Zero:
        return 0;
    case Seed::Negative:
        return 0xFFFFFFFFu - 4 * static_cast<u32>(r);
    case Seed::Mixed:
    default:
        // Small counts, negative numbers and pointers into RAM, in turn.
        return r % 3 == 0 ? 3 * static_cast<u32>(r) : r % 3 == 1 ? 0u - static_cast<u32>(r) : 0x801F0000u + 0x100u * r;
    }
}

// The console at the EXE's entry, as the BIOS's boot from the test disc leaves it.
const ConsoleSnapshot& entry_snapshot()
{
    static const ConsoleSnapshot s_snapshot = [] {
        GameMachine m;
        gpu_scene_reset();  // the software renderer over VRAM, as a session draws
        m.insert_boot_disc(KV_TEST_DISC_CUE);
        m.stop_at(kEntry);
        m.run_from(0xBFC00000, kBootBudget);
        EXPECT_EQ(m.calls(kEntry).size(), 1u) << "the BIOS reached the EXE's entry";
        return console_snapshot_take(m.cpu);
    }();
    return s_snapshot;
}

// A run may overwrite the text it runs from (a table cleared by DMA over it, a store into it). From there
// the two forms part by design: compiled code runs the words it was compiled from up to its function's
// exit, and only a later dispatch finds the function no longer intact, while the interpreter runs the
// words as they now stand. Runs that differ are then compared as far as the store after which the words
// of the tables' code ranges differ from those the run started with. Only stores into the window and to the
// DMA registers, the CPU's and the devices' way of writing it, are followed by a look at the words.
class TextWatch {
public:
    static constexpr size_t kIntact = ~size_t{0};

    // Watches the stores of `m` until the watch ends.
    explicit TextWatch(GameMachine& m)
        : m_machine(m), m_saved{m.cpu.write32, m.cpu.write16, m.cpu.write8}, m_text(code_words())
    {
        s_watch = this;
        m.cpu.write32 = [](u32 a, u32 v) {
            s_watch->m_saved.w32(a, v);
            s_watch->stored(a);
        };
        m.cpu.write16 = [](u32 a, u16 v) {
            s_watch->m_saved.w16(a, v);
            s_watch->stored(a);
        };
        m.cpu.write8 = [](u32 a, u8 v) {
            s_watch->m_saved.w8(a, v);
            s_watch->stored(a);
        };
    }
    ~TextWatch()
    {
        m_machine.cpu.write32 = m_saved.w32;
        m_machine.cpu.write16 = m_saved.w16;
        m_machine.cpu.write8 = m_saved.w8;
        s_watch = nullptr;
    }

    // The count of stores up to the one after which the text first differed (kIntact: it never did), and
    // of the rows entered by then.
    size_t stores = kIntact, rows = 0;

private:
    struct Callbacks {
        void (*w32)(u32, u32);
        void (*w16)(u32, u16);
        void (*w8)(u32, u8);
    };

    void stored(u32 address)
    {
        const u32 phys = address & PSX_PHYS_MASK;
        const bool dma = phys >= 0x1F801080 && phys < 0x1F801100;
        const auto& spans = code_spans();
        if (stores != kIntact || (!dma && (phys < spans.front().first || phys >= spans.back().second)) ||
            code_words() == m_text)
            return;
        stores = m_machine.stores().size();
        rows = m_machine.row_order().size();
    }

    // The tables' code ranges, physical, merged and in order.
    static const std::vector<std::pair<u32, u32>>& code_spans()
    {
        static const std::vector<std::pair<u32, u32>> s_spans = [] {
            std::vector<std::pair<u32, u32>> spans;
            for (u32 i = 0; i < k_psx_game_text.range_count; i++) {
                const u32 start = k_psx_game_text.ranges[i].start & PSX_PHYS_MASK;
                spans.push_back({start, start + k_psx_game_text.ranges[i].length});
            }
            std::sort(spans.begin(), spans.end());
            std::vector<std::pair<u32, u32>> merged;
            for (const auto& span : spans)
                if (!merged.empty() && span.first <= merged.back().second)
                    merged.back().second = std::max(merged.back().second, span.second);
                else
                    merged.push_back(span);
            return merged;
        }();
        return s_spans;
    }

    // The words of the code ranges as RAM holds them now.
    static std::vector<u8> code_words()
    {
        std::vector<u8> words;
        for (const auto& [start, end] : code_spans())
            words.insert(words.end(), memory_get_ram_ptr() + start, memory_get_ram_ptr() + end);
        return words;
    }

    static inline TextWatch* s_watch = nullptr;
    GameMachine& m_machine;
    Callbacks m_saved;
    std::vector<u8> m_text;  // as the run found it
};

struct SweepRun {
    std::vector<StoreRecord> stores;
    std::vector<u32> rows;
    CPUState end;
    u64 cycles;
    bool abandoned;
    size_t text_changed_at = TextWatch::kIntact;  // as TextWatch::stores, and the rows entered by then
    size_t rows_by_then = 0;
};

// The words one form runs differ from those the code was compiled from in one word (a fixture's fault).
struct ChangedWord {
    u32 address = 0, word = 0;
};

// The machine of a sweep: the test disc in the drive, the tables of its compiled and of its interpreted form.
class Sweep {
public:
    Sweep()
    {
        m.insert_boot_disc(KV_TEST_DISC_CUE);
        m.prepare();
        m_compiled = m.tables();
        m_interpreted = m_compiled;
        m_no_rows.assign(m_compiled.index_count, 0);
        m_interpreted.dispatch_count = 0;
        m_interpreted.index = m_no_rows.data();
    }

    SweepRun run(const PsxGameDispatchEntry& row, Seed seed, GameCode code, const ChangedWord& change = {})
    {
        if (!console_snapshot_restore(entry_snapshot(), &m.cpu))
            ADD_FAILURE() << "a device refused its snapshot record";
        psx_game_text_set_tables(code == GameCode::Compiled ? &m_compiled : &m_interpreted);
        if (change.address)
            psx_write_word(change.address, change.word);
        // No interrupt is taken unless the run enables one: the two forms check for interrupts at
        // different points (compiled code at every branch, the interpreter where it hands control back).
        psx_write_word(kInterruptMask, 0);
        for (int r = 1; r < 32; r++)
            m.cpu.gpr[r] = seed_value(seed, r);
        m.cpu.gpr[kSp] = BiosMachine::kStack;
        m.cpu.gpr[kRa] = BiosMachine::kReturn;
        // The kernel's current thread is resumed first: the run is made its context.
        const u32 thread = psx_sched_current_tcb(&m.cpu);
        if (psx_tcb_valid(&m.cpu, thread))
            psx_save_context_to_tcb(&m.cpu, thread, row.address);
        m.clear_records();
        const u64 start = psx_get_cycle_count();
        SweepRun out;
        TextWatch watch(m);
        out.abandoned = !m.run_bounded(row.address, kRunBudget);
        out.text_changed_at = watch.stores;
        out.rows_by_then = watch.rows;
        out.cycles = psx_get_cycle_count() - start;
        out.end = m.cpu;
        out.stores = m.stores();
        out.rows = m.row_order();
        return out;
    }

    // The console put back at the entry, as each run starts, and the compiled run's RAM copy filled
    // from it: done before a child is forked, it leaves the child's own runs to write only the pages
    // they change, where writing a page the parent holds would copy it first.
    void start_from_entry()
    {
        if (!console_snapshot_restore(entry_snapshot(), &m.cpu))
            ADD_FAILURE() << "a device refused its snapshot record";
        keep_compiled_ram();
    }

    // The compiled run's RAM, written over the last copy only where it differs.
    void keep_compiled_ram()
    {
        compiled_ram.resize(memory_get_ram_bytes());
        console_snapshot_copy_changed(compiled_ram.data(), memory_get_ram_ptr(), compiled_ram.size());
    }

    GameMachine m;
    // The compiled run's RAM, kept from row to row so that the copy needs no new pages each time.
    std::vector<u8> compiled_ram;

private:
    PsxGameTextTables m_compiled, m_interpreted;
    std::vector<u16> m_no_rows;
};

// The first thing two runs of one row differ in, or "" when they agree; RAM is compared with the
// compiled run's copy.
std::string whole_difference(const SweepRun& a, const SweepRun& b, const std::vector<u8>& ram_a);

std::string first_difference(const SweepRun& a, const SweepRun& b, const std::vector<u8>& ram_a)
{
    const std::string whole = whole_difference(a, b, ram_a);
    // Runs that overwrote their text and then differ are compared up to the store that did it (TextWatch).
    if (!whole.empty() && (a.text_changed_at != TextWatch::kIntact || b.text_changed_at != TextWatch::kIntact)) {
        const size_t stores = std::min({a.text_changed_at, b.text_changed_at, a.stores.size(), b.stores.size()});
        const size_t rows = std::min(a.text_changed_at == TextWatch::kIntact ? a.rows.size() : a.rows_by_then,
                                     b.text_changed_at == TextWatch::kIntact ? b.rows.size() : b.rows_by_then);
        const std::string d = whole_difference(
            {{a.stores.begin(), a.stores.begin() + stores}, {a.rows.begin(), a.rows.begin() + rows}, a.end, 0, true},
            {{b.stores.begin(), b.stores.begin() + stores}, {b.rows.begin(), b.rows.begin() + rows}, b.end, 0, true},
            ram_a);
        if (!d.empty() || a.text_changed_at == b.text_changed_at)
            return d;
        const auto at = [](size_t n) {
            return n == TextWatch::kIntact ? std::string("by no store") : "by store " + std::to_string(n - 1);
        };
        return "the text is overwritten " + at(a.text_changed_at) + " compiled, " + at(b.text_changed_at) +
               " interpreted";
    }
    return whole;
}

// The first difference over both runs whole (a run the budget ends, up to the shorter one's end).
std::string whole_difference(const SweepRun& a, const SweepRun& b, const std::vector<u8>& ram_a)
{
    std::ostringstream o;
    o << std::hex << std::uppercase;
    if (a.abandoned != b.abandoned)
        return a.abandoned ? "the budget ends the compiled run, the interpreted one ends"
                           : "the compiled run ends, the budget ends the interpreted one";
    const size_t rows = a.abandoned ? std::min(a.rows.size(), b.rows.size()) : std::max(a.rows.size(), b.rows.size());
    for (size_t i = 0; i < rows; i++)
        if (i >= a.rows.size() || i >= b.rows.size() || a.rows[i] != b.rows[i]) {
            o << "row entered " << std::dec << i << std::hex << ": 0x" << (i < a.rows.size() ? a.rows[i] : 0)
              << " compiled, 0x" << (i < b.rows.size() ? b.rows[i] : 0) << " interpreted";
            return o.str();
        }
    const size_t stores =
        a.abandoned ? std::min(a.stores.size(), b.stores.size()) : std::max(a.stores.size(), b.stores.size());
    for (size_t i = 0; i < stores; i++) {
        if (i >= a.stores.size() || i >= b.stores.size()) {
            o << "store " << std::dec << i << ": made by one run only (" << a.stores.size() << " compiled, "
              << b.stores.size() << " interpreted)";
            return o.str();
        }
        const StoreRecord &x = a.stores[i], &y = b.stores[i];
        if (x.address != y.address || x.value != y.value || x.size != y.size) {
            o << "store " << std::dec << i << std::hex << ": 0x" << x.value << " to 0x" << x.address << " (" << std::dec
              << int(x.size) << std::hex << " bytes) compiled, 0x" << y.value << " to 0x" << y.address << " ("
              << std::dec << int(y.size) << " bytes) interpreted";
            return o.str();
        }
    }
    if (a.abandoned)
        return "";
    for (int r = 0; r < 32; r++)
        if (a.end.gpr[r] != b.end.gpr[r]) {
            o << "r" << std::dec << r << std::hex << " at the end: 0x" << a.end.gpr[r] << " compiled, 0x"
              << b.end.gpr[r] << " interpreted";
            return o.str();
        }
    struct Word {
        const char* name;
        u32 x, y;
    } const words[] = {{"hi", a.end.hi, b.end.hi},
                       {"lo", a.end.lo, b.end.lo},
                       {"SR", a.end.cop0[PSX_COP0_SR], b.end.cop0[PSX_COP0_SR]},
                       {"Cause", a.end.cop0[PSX_COP0_CAUSE], b.end.cop0[PSX_COP0_CAUSE]},
                       {"EPC", a.end.cop0[PSX_COP0_EPC], b.end.cop0[PSX_COP0_EPC]},
                       {"BadVaddr", a.end.cop0[PSX_COP0_BADVADDR], b.end.cop0[PSX_COP0_BADVADDR]},
                       {"the next PC", a.end.next_pc, b.end.next_pc}};
    for (const Word& w : words)
        if (w.x != w.y) {
            o << w.name << " at the end: 0x" << w.x << " compiled, 0x" << w.y << " interpreted";
            return o.str();
        }
    if (a.cycles != b.cycles) {
        o << std::dec << "the cycles: " << a.cycles << " compiled, " << b.cycles << " interpreted";
        return o.str();
    }
    const u8* ram = memory_get_ram_ptr();
    // memcmp first: the sweep compares RAM whole after every run, and nearly always finds it the same.
    if (std::memcmp(ram_a.data(), ram, ram_a.size()) == 0)
        return "";
    const auto diff = std::mismatch(ram_a.begin(), ram_a.end(), ram);
    if (diff.first != ram_a.end()) {
        o << "RAM at 0x" << (diff.first - ram_a.begin()) << ": 0x" << int(*diff.first) << " compiled, 0x"
          << int(*diff.second) << " interpreted";
        return o.str();
    }
    return "";
}

std::string row_name(const PsxGameDispatchEntry& row, Seed seed)
{
    return std::string(row.resume_pc ? "resume row " : "entry ") + hex(row.address) + ", seed " + seed_name(seed);
}

// Both runs of one row and seed (`between` is called between them): the row and the first difference, or
// "" when they agree.
std::string compare_row(
    Sweep& sweep, const PsxGameDispatchEntry& row, Seed seed, const ChangedWord& change = {},
    const std::function<void()>& between = [] {})
{
    const SweepRun compiled = sweep.run(row, seed, GameCode::Compiled);
    sweep.keep_compiled_ram();
    between();
    const SweepRun interpreted = sweep.run(row, seed, GameCode::Interpreted, change);
    const std::string d = first_difference(compiled, interpreted, sweep.compiled_ram);
    return d.empty() ? d : row_name(row, seed) + ": " + d;
}

// A fatal path's message: the last line of the runtime's own ("kivrel: ...") that a child wrote to
// standard error, else its last line.
std::string fatal_message(const std::string& err)
{
    std::string last, own, line;
    std::istringstream lines(err);
    while (std::getline(lines, line)) {
        if (!line.empty())
            last = line;
        if (line.rfind("kivrel: ", 0) == 0)
            own = line;
    }
    return own.empty() ? last : own;
}

class WindowLockstep : public testing::TestWithParam<std::string> {};

// The rows of one listing, every seed. They run in a child that writes each run it starts and each
// difference it finds. A run that ends the process ends the child: when that was a compiled run, the next
// child starts with the same pair's interpreted run, which must end its child with the same message; either
// way the sweep goes on from the next pair.
TEST_P(WindowLockstep, EveryRowAgreesWithTheInterpreter)
{
    entry_snapshot();
    const std::vector<const PsxGameDispatchEntry*> rows = rows_of(GetParam());
    ASSERT_FALSE(rows.empty()) << GetParam() << " has rows in the tables";
    struct Pair {
        const PsxGameDispatchEntry* row;
        Seed seed;
    };
    std::vector<Pair> pairs;
    for (const PsxGameDispatchEntry* row : rows)
        for (Seed seed : kSeeds)
            pairs.push_back({row, seed});

    Sweep sweep;
    size_t next = 0, fatal = 0;
    std::string compiled_end;  // the message of a compiled run that ended the process, its pair's next
    while (next < pairs.size()) {
        const bool interpreted_first = !compiled_end.empty();
        sweep.start_from_entry();
        const ChildResult r = run_in_child([&] {
            size_t i = next;
            if (interpreted_first) {
                std::printf("interpreted %zu\n", i);
                std::fflush(stdout);
                sweep.run(*pairs[i].row, pairs[i].seed, GameCode::Interpreted);
                std::printf("survived %zu\n", i++);
            }
            for (; i < pairs.size(); i++) {
                std::printf("compiled %zu\n", i);
                std::fflush(stdout);
                const std::string d = compare_row(sweep, *pairs[i].row, pairs[i].seed, {}, [i] {
                    std::printf("interpreted %zu\n", i);
                    std::fflush(stdout);
                });
                if (!d.empty())
                    std::printf("fault %s\n", d.c_str());
            }
            std::printf("done\n");
            return 0;
        });
        std::istringstream lines(r.out);
        std::string line, phase;
        size_t at = next;
        bool done = false;
        while (std::getline(lines, line)) {
            const size_t space = line.find(' ');
            const std::string word = line.substr(0, space);
            if (word == "compiled" || word == "interpreted") {
                phase = word;
                at = std::stoul(line.substr(space + 1));
            } else if (word == "survived") {
                ADD_FAILURE() << GetParam() << ": " << row_name(*pairs[at].row, pairs[at].seed)
                              << ": the compiled run ends the process (\"" << compiled_end
                              << "\"), the interpreted one does not";
                compiled_end.clear();
            } else if (word == "fault") {
                ADD_FAILURE() << GetParam() << ": " << line.substr(space + 1);
            } else if (word == "done") {
                done = true;
            }
        }
        if (done && r.exit_code == 0)
            break;
        const std::string end = std::to_string(r.exit_code) + ": " + fatal_message(r.err);
        if (phase == "compiled") {
            compiled_end = end;  // the next child runs the pair interpreted first
            next = at;
            continue;
        }
        if (interpreted_first && at == next && compiled_end.size()) {
            EXPECT_EQ(end, compiled_end) << GetParam() << ": " << row_name(*pairs[at].row, pairs[at].seed)
                                         << ": both forms end the process the same way";
            fatal++;
        } else {
            ADD_FAILURE() << GetParam() << ": " << row_name(*pairs[at].row, pairs[at].seed)
                          << ": the interpreted run ends the process (\"" << end << "\"), the compiled one does not";
        }
        compiled_end.clear();
        next = at + 1;
    }
    std::printf("%s: %zu rows, %zu runs compared, %zu of them ending the process\n", GetParam().c_str(), rows.size(),
                pairs.size(), fatal);
}

INSTANTIATE_TEST_SUITE_P(Listings, WindowLockstep, testing::ValuesIn(listing_names()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param.substr(0, info.param.size() - 2);
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// Every row of the tables lies in a listing's text, so the cases above sweep them all.
TEST(WindowLockstepRows, EveryRowBelongsToAListing)
{
    size_t swept = 0;
    for (const std::string& name : listing_names())
        swept += rows_of(name).size();
    for (u32 i = 0; i < k_psx_game_text.dispatch_count; i++)
        EXPECT_NE(listing_of(k_psx_game_text.dispatch[i].address), nullptr)
            << hex(k_psx_game_text.dispatch[i].address) << " lies in no listing's text";
    EXPECT_EQ(swept, k_psx_game_text.dispatch_count);
}

// The fixture: the interpreted form runs the text with one word changed from the one compiled (the
// immediate of the main routine's first word, its frame), and the sweep names the row and what differs
// first, the frame's first store.
TEST(WindowLockstepRows, AWordChangedInOneFormIsCaughtAndNamed)
{
    entry_snapshot();
    const PsxGameDispatchEntry* row = game_text_row(0x801CCDD8);
    ASSERT_NE(row, nullptr);
    Sweep sweep;
    EXPECT_EQ(compare_row(sweep, *row, Seed::Mixed), "") << "the rows agree unchanged";
    const u32 word = psx_load_le32(boot_program_exe().data() + 2048 + (0x801CCDD8 - GameMachine::kLoad));
    ASSERT_EQ(word >> 16, 0x27BDu) << "addiu sp, sp, -n";
    const std::string d =
        compare_row(sweep, *row, Seed::Mixed, {0x801CCDD8, (word & 0xFFFF0000u) | ((word - 8) & 0xFFFF)});
    EXPECT_EQ(d.rfind("entry 0x801CCDD8, seed mixed: store 0: ", 0), 0u) << d;
    EXPECT_NE(d.find(" to 0x801FFEF8 (4 bytes) compiled, "), std::string::npos) << d;
    EXPECT_NE(d.find(" to 0x801FFEF0 (4 bytes) interpreted"), std::string::npos) << d;
}

// The ordering-table clear by DMA with a zero length and base clears 64 Ki words down from the top of RAM,
// the text it runs from among them: each form goes on from there by design in its own way, so the runs are
// compared up to the channel's start, and a difference up to it is still caught.
TEST(WindowLockstepRows, ARunThatOverwritesItsTextIsComparedUpToThatStore)
{
    entry_snapshot();
    const PsxGameDispatchEntry* row = game_text_row(0x801D6178);
    ASSERT_NE(row, nullptr);
    Sweep sweep;
    for (GameCode code : {GameCode::Compiled, GameCode::Interpreted}) {
        const SweepRun r = sweep.run(*row, Seed::Zero, code);
        ASSERT_EQ(r.text_changed_at, 8u) << "the clear reaches the text at its eighth store";
        EXPECT_EQ(r.stores[7].address, 0x1F8010E8u) << "channel 6's control, started";
        EXPECT_EQ(r.stores[7].value, 0x11000002u);
        EXPECT_GT(r.stores.size(), 8u) << "the run goes on after it";
    }
    EXPECT_EQ(compare_row(sweep, *row, Seed::Zero), "");
    // `ori a2, a2, 2` before the start made `ori a2, a2, 0` in the interpreted copy: a forward clear.
    const u32 word = psx_load_le32(boot_program_exe().data() + 2048 + (0x801D61E0 - GameMachine::kLoad));
    ASSERT_EQ(word, 0x34C60002u);
    const std::string d = compare_row(sweep, *row, Seed::Zero, {0x801D61E0, 0x34C60000u});
    EXPECT_EQ(d, "entry 0x801D6178, seed zero: store 7: 0x11000002 to 0x1F8010E8 (4 bytes) compiled, 0x11000000 to "
                 "0x1F8010E8 (4 bytes) interpreted");
}

}  // namespace KV_TEST_FILE
