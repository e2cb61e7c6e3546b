#include "support/bios_lockstep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "core/cycles.h"
#include "execution/dirty_ram.h"
#include "psx_memory_map.h"
#include "support/check_recorder.h"
#include "support/guest_registers.h"

namespace {

// The interpreter's dispatcher also checks for interrupts on every 64th entry it takes, a pacing of its
// own that compiled code has no counterpart for: a lockstep run long enough to reach it would differ at
// that entry. The programs that compare the two turn it off before anything reads the switch; entries
// still check while an enabled interrupt is pending.
const bool s_entry_poll_off = setenv("PSX_DIRTY_ENTRY_POLL", "0", 1) == 0;

struct LockstepRun {
    std::vector<CheckRecord> checks;  // outside exception handlers, repeats dropped
    std::vector<StoreRecord> stores;  // checks_before counts the checks kept
    std::vector<u32> rows;
    std::vector<RowCall> row_calls;  // in the order entered
    CPUState end;
    u64 cycles;
    std::vector<u8> ram;
    u64 interpreted;
    bool text_interpreted;  // a word of the game text's window
    bool abandoned;
};

bool same_moment(const CheckRecord& a, const CheckRecord& b)
{
    return a.pc == b.pc && a.cycle == b.cycle && a.hi == b.hi && a.lo == b.lo &&
           std::memcmp(a.gpr, b.gpr, sizeof a.gpr) == 0;
}

// The entries of the RAM kernel's bodies and of the boot shell's routines (by their RAM form, the form
// the shell runs in). Compiled code checks for interrupts where one body or piece of a routine runs on
// into the next, the interpreter does not; checks there are left out of the comparison in both runs
// (a branch to a body's entry checks in both).
std::set<u32> body_entries(const BiosModule& module)
{
    constexpr u32 kShellRom = 0x1FC0A500, kShellRam = 0x30000, kShellBytes = 0x13D44;
    std::set<u32> out;
    for (u32 i = 0; i < module.kernel_body_count; i++)
        if (module.kernel_bodies[i].entry == module.kernel_bodies[i].body_start)
            out.insert(module.kernel_bodies[i].entry);
    for (u32 i = 0; i < module.row_count; i++)
        if (module.rows[i].address - kShellRom < kShellBytes)
            out.insert(module.rows[i].address - kShellRom + kShellRam);
    return out;
}

// The check of a handler's return jump (jr k0 with the RFE in its slot): compiled code makes it before it
// leaves the exception, the interpreter once it has left, so it is left out of the comparison in both
// runs, as the handler's own checks are. It is a check outside the exception right after the handler's,
// at the address it returned through, which the handler's last check was not already at.
bool exception_return_check(const CheckRecord& previous, const CheckRecord& check)
{
    return previous.in_exception && check.pc == check.gpr[kK0] && previous.pc != check.pc;
}

LockstepRun run(BiosMachine& m, const std::function<void(BiosMachine&)>& scenario, const BiosModule& module,
                const std::set<u32>& run_on_entries)
{
    std::set<u32> entries = body_entries(module);
    for (u32 e : run_on_entries)
        entries.insert(e & PSX_PHYS_MASK);
    LockstepRun r;
    m.count_checks_with_stores(true);
    const u64 interpreted = g_dirty_ram_insns_run;
    // Checks are filtered as they come, so that a long run (a boot through the shell's frames) holds only
    // the ones compared; the stores count the checks kept before them.
    CheckRecord previous{};
    bool first = true;
    check_recorder_start([&](const std::vector<CheckRecord>& kept, const CheckRecord& c) {
        const bool keep = !c.in_exception && !entries.count(c.pc & PSX_PHYS_MASK) &&
                          (kept.empty() || !same_moment(kept.back(), c)) &&
                          !(!first && exception_return_check(previous, c));
        previous = c;
        first = false;
        return keep;
    });
    scenario(m);
    r.checks = check_recorder_stop();
    r.interpreted = g_dirty_ram_insns_run - interpreted;
    r.text_interpreted = words_interpreted(0x801C8000, 0x801E0800);
    r.stores = m.stores();
    r.rows = m.row_order();
    std::map<u32, size_t> seen;
    for (u32 key : r.rows)
        r.row_calls.push_back(m.calls(key)[seen[key]++]);
    std::memcpy(&r.end, &m.cpu, sizeof r.end);
    r.cycles = psx_get_cycle_count();
    r.ram.assign(ram, ram + g_psx_ram_size);
    r.abandoned = m.abandoned();
    return r;
}

// A check named for a failure: its number, the compiled function that made it and where it goes on.
std::string at(const CheckRecord& c, size_t i)
{
    char text[96];
    std::snprintf(text, sizeof text, "at check %zu, in VideDOZU_func_%08X going on at 0x%08X", i, c.function, c.pc);
    return text;
}

// The last check kept before a store, named.
std::string last_check(const LockstepRun& r, size_t checks_before)
{
    return checks_before ? at(r.checks[checks_before - 1], checks_before - 1) : "check: none";
}

// An abandoned run keeps what happened before its last check.
void cut_at_last_check(LockstepRun& r, size_t checks)
{
    r.checks.resize(checks);
    r.stores.erase(std::remove_if(r.stores.begin(), r.stores.end(),
                                  [&](const StoreRecord& s) { return s.checks_before >= checks; }),
                   r.stores.end());
}

// A game scenario's interrupt checks are not compared, nor how many of them come before each store:
// interpreted game text follows the branches within its text itself, checking only where it hands
// control back, while compiled code checks at every branch. Its compiled run interprets no word of the
// game text, where code outside it (a program the text starts) may run interpreted in both.
void compare(LockstepRun& compiled, LockstepRun& interpreted, bool game = false)
{
    const bool checks = !game;
    if (game) {
        EXPECT_FALSE(compiled.text_interpreted) << "the compiled run interpreted nothing of the game text";
        EXPECT_TRUE(interpreted.text_interpreted) << "the interpreter ran the game text";
    } else {
        EXPECT_EQ(compiled.interpreted, 0u) << "the compiled run interpreted nothing";
        EXPECT_GT(interpreted.interpreted, 0u) << "the interpreter ran the scenario";
    }
    ASSERT_EQ(compiled.abandoned, interpreted.abandoned) << "both runs end the same way";
    if (compiled.abandoned) {
        const size_t common = std::min(compiled.checks.size(), interpreted.checks.size());
        ASSERT_GT(common, 0u);
        cut_at_last_check(compiled, common - 1);
        cut_at_last_check(interpreted, common - 1);
    } else {
        EXPECT_EQ(compiled.rows, interpreted.rows) << "the same rows entered";
        for (size_t i = 0; i < std::min(compiled.row_calls.size(), interpreted.row_calls.size()); i++)
            for (int r = 0; r < 32; r++)
                EXPECT_EQ(compiled.row_calls[i].gpr[r], interpreted.row_calls[i].gpr[r])
                    << "r" << r << " at the entry of row " << i << " (0x" << std::hex << compiled.rows[i] << ")";
    }

    const size_t n = checks ? std::min(compiled.checks.size(), interpreted.checks.size()) : 0;
    for (size_t i = 0; i < n; i++) {
        const CheckRecord &a = compiled.checks[i], &b = interpreted.checks[i];
        const std::string where = at(a, i);
        ASSERT_EQ(a.pc, b.pc) << where;
        ASSERT_EQ(a.cycle, b.cycle) << "the cycle " << where;
        for (int r = 0; r < 32; r++)
            ASSERT_EQ(a.gpr[r], b.gpr[r]) << "r" << r << " " << where;
        ASSERT_EQ(a.hi, b.hi) << "hi " << where;
        ASSERT_EQ(a.lo, b.lo) << "lo " << where;
    }
    if (checks) {
        ASSERT_EQ(compiled.checks.size(), interpreted.checks.size()) << "the same interrupt checks";
    }

    ASSERT_EQ(compiled.stores.size(), interpreted.stores.size()) << "the same stores";
    for (size_t i = 0; i < compiled.stores.size(); i++) {
        const StoreRecord &a = compiled.stores[i], &b = interpreted.stores[i];
        ASSERT_TRUE(a.address == b.address && a.value == b.value && a.size == b.size &&
                    (!checks || a.checks_before == b.checks_before))
            << "store " << i << " of 0x" << std::hex << a.value << " to 0x" << a.address << " (0x" << b.value
            << " to 0x" << b.address << " interpreted) after " << std::dec << a.checks_before << " checks ("
            << b.checks_before << "); the last " << last_check(compiled, a.checks_before);
    }

    if (game)
        std::printf("lockstep: %zu stores and %zu rows agree\n", compiled.stores.size(), compiled.rows.size());
    else
        std::printf("lockstep: %zu interrupt checks, %zu stores and %zu rows agree\n", compiled.checks.size(),
                    compiled.stores.size(), compiled.rows.size());
    if (compiled.abandoned)
        return;
    for (int r = 0; r < 32; r++)
        EXPECT_EQ(compiled.end.gpr[r], interpreted.end.gpr[r]) << "r" << r << " at the end";
    EXPECT_EQ(compiled.end.hi, interpreted.end.hi);
    EXPECT_EQ(compiled.end.lo, interpreted.end.lo);
    EXPECT_EQ(compiled.cycles, interpreted.cycles) << "the cycle count at the end";
    auto diff = std::mismatch(compiled.ram.begin(), compiled.ram.end(), interpreted.ram.begin());
    EXPECT_TRUE(diff.first == compiled.ram.end())
        << "RAM first differs at 0x" << std::hex << (diff.first - compiled.ram.begin());
}

}  // namespace

void expect_lockstep(const std::function<void(BiosMachine&)>& scenario, const BiosModule& module,
                     const std::set<u32>& run_on_entries)
{
    LockstepRun compiled, interpreted;
    {
        BiosMachine m(module, BiosCode::Compiled);
        compiled = run(m, scenario, module, run_on_entries);
    }
    {
        BiosMachine m(module, BiosCode::Interpreted);
        interpreted = run(m, scenario, module, run_on_entries);
    }
    compare(compiled, interpreted);
}

void expect_game_lockstep(const std::function<void(GameMachine&)>& scenario, const PsxGameTextTables& tables)
{
    const auto as_game = [&](BiosMachine& m) { scenario(static_cast<GameMachine&>(m)); };
    LockstepRun compiled, interpreted;
    {
        GameMachine m(GameCode::Compiled, tables);
        compiled = run(m, as_game, shipped_bios(), {});
    }
    {
        GameMachine m(GameCode::Interpreted, tables);
        interpreted = run(m, as_game, shipped_bios(), {});
    }
    compare(compiled, interpreted, true);
}
