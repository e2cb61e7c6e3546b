// The plug-in hooks inside guest execution: the tables built from the committed plan in plan order, the
// lookup of a guest address by its physical address, the function-entry skip, the instruction and
// memory-address hooks' checks of the guest's current word, the netplay view's host-output copy and the
// context snapshot saved around escapes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/service_mods.h"
#include "mod_counter_total.h"
#include "mods/mod_counters.h"
#include "mods/mod_hooks.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"
#include "psx_mod_output.h"
#include "psx_mod_plugin.h"
#include "support/child_run.h"
#include "widescreen/ws_config.h"

using namespace KivrelV4;

namespace KV_TEST_FILE {

// The callbacks are plain functions without a user argument, so they report through this shared
// log. SetUp clears it for each test.
std::vector<std::string> s_log;
// Holds what psx_mod_finish_function answered inside a callback: 1 accepted, 0 refused, and -1
// when no callback has asked since the last reset.
int s_finish_answer = -1;

// Asks for the finish from inside its own entry call, which is the only place these tests see the
// request accepted.
void entry_a(CPUState* cpu, u32)
{
    s_log.push_back("a");
    s_finish_answer = psx_mod_finish_function(cpu);
}
void entry_b(CPUState*, u32) { s_log.push_back("b"); }
void entry_plain(CPUState*, u32 address) { s_log.push_back("entry " + std::to_string(address)); }
// Logs before answering, so a test can tell a filter that was passed over from one that ran.
int filter_skip(CPUState*, u32)
{
    s_log.push_back("filter");
    return 1;
}
// The value 41 in register 2 is the trace this leaves; tests that look for it start from a zero
// there.
void guest_function(CPUState* cpu, u32) { cpu->gpr[2] = 41; }
void instruction(CPUState*, u32) { s_log.push_back("instruction"); }
void instruction_redirects(CPUState* cpu, u32) { cpu->next_pc = 0x80020000; }
u32 plus_four(const CPUState*, u32, u32, u32 ea) { return ea + 4; }
// Moves the address but stays inside the same word: 0x2000 becomes 0x2002, which the alignment
// test expects to be dropped.
u32 plus_two(const CPUState*, u32, u32, u32 ea) { return ea + 2; }
// Tries a read, a write, a register change and a finish request in one call, so a single run shows
// which of them get through to the guest.
void host_output_entry(CPUState* cpu, u32)
{
    s_log.push_back("seen " + std::to_string(cpu->read32(0x100)));
    cpu->write32(0x100, 0xDEAD);
    cpu->gpr[4] = 99;
    s_finish_answer = psx_mod_finish_function(cpu);
}

// The calls that feed the console or the sound mixer, from a host-output callback: what each answers.
void host_output_device_calls(CPUState*, u32)
{
    static const u16 registers[8] = {0x3FFF, 0x3FFF, 0x1000, 0, 0x00FF, 0, 0, 0};
    static const u8 samples[16] = {};
    // A braced initialiser is evaluated left to right, so the answers stand in call order and the
    // joined text can be compared digit by digit. The allocation's answer is cast to int, and 0
    // there means no memory was given.
    const int answers[] = {psx_mod_spu_upload(0x1000, 0x80010000, 16, 1),
                           psx_mod_psyq_load_image(0, 0, 4, 4, 0x80010000),
                           static_cast<int>(psx_mod_alloc_texture_packet_memory(40, 4)),
                           psx_mod_spu_sample_bank(3, samples, 16),
                           psx_mod_spu_bind_voice_bank(2, 0),
                           psx_mod_spu_private_voice_play(1, 3, registers, 0),
                           psx_mod_spu_private_voice_volume(1, 0, 0),
                           psx_mod_spu_private_voice_stop(2)};
    std::string said;
    for (int a : answers)
        said += std::to_string(a);
    s_log.push_back(said);
}

// Indexes RAM without masking, so callers must pass the physical address: the word for 0x80010000
// is written at 0x10000.
void write_ram_word(u32 physical, u32 word) { std::memcpy(&ram[physical], &word, 4); }

// Registered plug-ins, the committed plan and the built hook tables are three separate pieces of
// shared state. A test registers first and then calls activate(), because the tables are built
// from the plan at that moment.
class ModHooks : public testing::Test {
protected:
    CPUState cpu{};

    void SetUp() override
    {
        mod_clear_plugins_for_tests();
        clear_function_entry_hooks();
        RuntimeMods& m = mod_runtime_state();
        m.plan = ModResolution{};
        m.netplay_view = false;
        s_log.clear();
        s_finish_answer = -1;
        // Register 31 is the MIPS return address. Giving it a value different from next_pc lets a
        // test tell a skipped function, which goes on at 0x80011234, from one that is about to run
        // at 0x80010000.
        cpu.gpr[31] = 0x80011234;
        cpu.next_pc = 0x80010000;
    }
    void TearDown() override
    {
        clear_function_entry_hooks();
        // The game's own netplay hooks survive clear_function_entry_hooks(), so they need this
        // separate call to keep them out of the next test.
        mod_clear_game_netplay_hooks_for_tests();
        mod_runtime_state().plan = ModResolution{};
        mod_runtime_state().netplay_view = false;
        mod_clear_plugins_for_tests();
    }
    // The committed plan's plug-ins, in plan order, and the tables built from them.
    void activate(const std::vector<std::string>& ids, bool host_output = false)
    {
        RuntimeMods& m = mod_runtime_state();
        for (const std::string& id : ids) {
            ModResolution::Plugin p;
            p.id = id;
            p.package = "pkg";
            p.netplay_host_output = host_output;
            m.plan.plugins.push_back(p);
        }
        build_function_entry_hooks();
    }
};

TEST_F(ModHooks, AFinishRequestStopsTheLaterEntryCallbackAndReturnsToTheCaller)
{
    // Registered in the opposite order to the plan, so seeing "a" first proves that the plan
    // decides and not the registration.
    ASSERT_TRUE(mod_register_function_entry_plugin("second", 0x80010000, entry_b));
    ASSERT_TRUE(mod_register_function_entry_plugin("first", 0x80010000, entry_a));
    activate({"first", "second"});
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 2);

    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80010000), 1);
    EXPECT_EQ(s_log, (std::vector<std::string>{"a"})) << "plan order, and the finished call stops the walk";
    EXPECT_EQ(s_finish_answer, 1);
    EXPECT_EQ(cpu.next_pc, 0x80011234u) << "the guest goes on at its caller";
    EXPECT_EQ(psx_mod_function_entry_active(), 0);
    EXPECT_EQ(mod_runtime_state().running_plugin, nullptr) << "the call context is put back";
    // The same request that answered 1 inside the callback answers 0 here, even though the cpu is
    // the same.
    EXPECT_EQ(psx_mod_finish_function(&cpu), 0) << "no entry callback runs now";
}

TEST_F(ModHooks, EntryCallbacksWithoutAFinishRunInPlanOrderAndTheFunctionRuns)
{
    ASSERT_TRUE(mod_register_function_entry_plugin("second", 0x80010000, entry_b));
    ASSERT_TRUE(mod_register_function_entry_plugin("first", 0x80010000, entry_plain));
    activate({"first", "second"});
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80010000), 0);
    EXPECT_EQ(s_log, (std::vector<std::string>{"entry " + std::to_string(0x80010000u), "b"}));
    // The untouched next_pc shows that neither callback diverted the guest from the function
    // itself.
    EXPECT_EQ(cpu.next_pc, 0x80010000u);
}

TEST_F(ModHooks, AFilterAnsweringNonZeroSkipsTheFunction)
{
    // Both records are registered with the physical address while the call uses 0x80010000. The
    // filter is first in the plan, so its non-zero answer also keeps the entry callback behind it
    // from being called.
    ASSERT_TRUE(mod_register_function_filter_plugin("first", 0x00010000, filter_skip));
    ASSERT_TRUE(mod_register_function_entry_plugin("second", 0x00010000, entry_b));
    activate({"first", "second"});
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80010000), 1);
    EXPECT_EQ(s_log, (std::vector<std::string>{"filter"}));
    EXPECT_EQ(cpu.next_pc, 0x80011234u);
}

TEST_F(ModHooks, AddressAliasesFindOneRecordAndAboveTheGuestRangeNothingAnswers)
{
    ASSERT_TRUE(mod_register_function_entry_plugin("p", 0x00010000, entry_b));
    ASSERT_TRUE(mod_register_guest_function_plugin("p", 0x8F000000, guest_function));
    ASSERT_TRUE(mod_register_instruction_plugin("p", 0x80010000, 0x24420001, instruction));
    ASSERT_TRUE(mod_register_memory_address_plugin("p", 0x80010000, 0x8C820000, plus_four));
    activate({"p"});
    write_ram_word(0x10000, 0x24420001);

    struct Case {
        u32 address;
        bool answers;
    };
    // The first three addresses differ only in their top three bits and share physical 0x00010000.
    // The last two lie above the range that these hooks accept.
    for (const Case c : {Case{0x00010000, true}, Case{0x80010000, true}, Case{0xA0010000, true},
                         Case{0xC0010000, false}, Case{0xFF010000, false}}) {
        SCOPED_TRACE(c.address);
        s_log.clear();
        // Cleared on every pass, so a 41 found below must come from this pass's guest function.
        cpu.gpr[2] = 0;
        cpu.next_pc = 0;
        psx_mod_instruction(&cpu, c.address, 0x24420001);
        EXPECT_EQ(s_log.size(), c.answers ? 1u : 0u) << "instruction hook";
        // The memory hook's word check reads RAM, where the instruction hook's word stands.
        write_ram_word(0x10000, 0x8C820000);
        EXPECT_EQ(psx_mod_memory_address(&cpu, c.address, 0x8C820000, 0x1000), c.answers ? 0x1004u : 0x1000u);
        // Puts the instruction hook's word back, since the next pass begins with that hook and it
        // checks RAM too.
        write_ram_word(0x10000, 0x24420001);
        // Keeps the segment bits of the case and swaps in the guest function's physical address:
        // 0xA0010000 gives 0xAF000000, and 0xFF010000 gives 0xEF000000.
        const u32 guest = (c.address & 0xE0000000) | 0x0F000000;
        EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, guest), c.answers ? 1 : 0) << "guest function";
        EXPECT_EQ(cpu.gpr[2], c.answers ? 41u : 0u);
    }
    // The function-entry hook has no upper bound: 0xC0010000 is physical 0x00010000 as well.
    s_log.clear();
    for (u32 address : {0x00010000u, 0x80010000u, 0xA0010000u, 0xC0010000u})
        EXPECT_EQ(psx_mod_function_entry(&cpu, address), 0);
    EXPECT_EQ(s_log.size(), 4u);
}

TEST_F(ModHooks, AGuestFunctionRunsInPlaceOfTheGuestCodeAndReturnsToTheCaller)
{
    ASSERT_TRUE(mod_register_guest_function_plugin("p", 0x8F000100, guest_function));
    // Registration alone makes nothing callable; the dispatch below answers 0 until activate() has
    // built the tables.
    EXPECT_EQ(g_psx_mod_guest_functions, 0u) << "nothing is live before activation";
    EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, 0x8F000100), 0);
    activate({"p"});
    EXPECT_EQ(g_psx_mod_guest_functions, 1u);
    EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, 0x8F000104), 0) << "another address";
    // A null cpu is refused with 0 even at an address that has a live guest function.
    EXPECT_EQ(psx_mod_dispatch_guest_function(nullptr, 0x8F000100), 0);
    EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, 0x8F000100), 1);
    EXPECT_EQ(cpu.gpr[2], 41u);
    EXPECT_EQ(cpu.next_pc, 0x80011234u);
}

TEST_F(ModHooks, APlugInOutsideThePlanHooksNothing)
{
    ASSERT_TRUE(mod_register_function_entry_plugin("chosen", 0x80010000, entry_b));
    ASSERT_TRUE(mod_register_function_entry_plugin("other", 0x80010000, entry_a));
    // "other" registers two kinds of hook, so the check covers both tables: the instruction count
    // stays 0 and entry_a never logs.
    ASSERT_TRUE(mod_register_instruction_plugin("other", 0x80010000, 0x24420001, instruction));
    activate({"chosen"});
    EXPECT_EQ(g_psx_mod_instruction_hooks, 0);
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80010000), 0);
    EXPECT_EQ(s_log, (std::vector<std::string>{"b"}));
}

TEST_F(ModHooks, AnInstructionHookStopsOnceTheGuestRewroteItsWord)
{
    ASSERT_TRUE(mod_register_instruction_plugin("p", 0x80010000, 0x24420001, instruction));
    activate({"p"});
    write_ram_word(0x10000, 0x24420001);
    psx_mod_instruction(&cpu, 0x80010000, 0x24420001);
    EXPECT_EQ(s_log.size(), 1u);
    // Two separate conditions are tried. Here RAM still holds the record's word but the caller
    // passes a different one; below the caller passes the right word but RAM has changed.
    psx_mod_instruction(&cpu, 0x80010000, 0x24420002);
    EXPECT_EQ(s_log.size(), 1u) << "another word given";
    write_ram_word(0x10000, 0x24420002);
    psx_mod_instruction(&cpu, 0x80010000, 0x24420001);
    EXPECT_EQ(s_log.size(), 1u) << "the word in RAM changed, so the record no longer applies";
    EXPECT_EQ(g_psx_mod_instruction_hooks, 1) << "the record stays";
}

TEST_F(ModHooks, AMemoryAddressThatMovesWithinTheWordIsIgnoredAndCounted)
{
    ASSERT_TRUE(mod_register_memory_address_plugin("a", 0x80010000, 0x8C820000, plus_two));
    ASSERT_TRUE(mod_register_memory_address_plugin("b", 0x80010000, 0x8C820000, plus_four));
    activate({"a", "b"});
    write_ram_word(0x10000, 0x8C820000);
    // The total may already hold counts from earlier work, so only the difference is checked.
    const u64 before = mod_counter_total("mod.memory_address.bad_alignment");
    // "a" answers 0x2002, which is dropped, so "b" still receives 0x2000 and answers 0x2004. Had
    // the bad answer been passed on, the result would be 0x2006.
    EXPECT_EQ(psx_mod_memory_address(&cpu, 0x80010000, 0x8C820000, 0x2000), 0x2004u)
        << "the bad answer is dropped and the next record still redirects";
    EXPECT_EQ(mod_counter_total("mod.memory_address.bad_alignment"), before + 1);
}

TEST_F(ModHooks, RedirectionsChainInPlanOrder)
{
    ASSERT_TRUE(mod_register_memory_address_plugin("a", 0x80010000, 0x8C820000, plus_four));
    ASSERT_TRUE(mod_register_memory_address_plugin("b", 0x80010000, 0x8C820000, plus_four));
    activate({"a", "b"});
    write_ram_word(0x10000, 0x8C820000);
    // The second record receives the first one's answer: 0x2000 becomes 0x2004 and then 0x2008.
    // Records that each started from the original address would end at 0x2004.
    EXPECT_EQ(psx_mod_memory_address(&cpu, 0x80010000, 0x8C820000, 0x2000), 0x2008u);
}

// The offline probe's switch is read once a process: this test and the one that turns it on run in fresh
// processes.
TEST_F(ModHooks, RegisteringAGameNetplayHookTwiceKeepsOneRecord)
{
    if (!test_in_fresh_process())
        return;
    const i32 before = g_psx_mod_function_entry_hooks;
    EXPECT_EQ(psx_game_register_netplay_function_entry(0x80030000, entry_b), 1);
    // The same physical address and callback as above. The call still answers 1, but the hook
    // count rises only once for the two.
    EXPECT_EQ(psx_game_register_netplay_function_entry(0x00030000, entry_b), 1);
    EXPECT_EQ(g_psx_mod_function_entry_hooks, before + 1);
    // A null callback and, below, a zero address are refused with 0 and add no record.
    EXPECT_EQ(psx_game_register_netplay_function_entry(0x80030000, nullptr), 0);
    EXPECT_EQ(psx_game_register_netplay_function_filter(0, filter_skip), 0);
    clear_function_entry_hooks();
    EXPECT_EQ(g_psx_mod_function_entry_hooks, before + 1) << "the game's own hooks outlive the session";
    // Offline, without the probe switch, the game's hooks are not consulted.
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80030000), 0);
    EXPECT_TRUE(s_log.empty());
}

TEST_F(ModHooks, HostOutputCallbacksCannotFeedTheConsoleOrTheMixer)
{
    ASSERT_TRUE(mod_register_function_entry_plugin("painter", 0x80010000, host_output_device_calls));
    activate({"painter"}, true);
    // The plug-in is marked as host output and the session as a netplay view. Both are set before
    // the call, so the callback runs under the host-output restrictions.
    mod_runtime_state().netplay_view = true;
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80010000), 0);
    EXPECT_EQ(s_log, (std::vector<std::string>{"00000001"})) << "every call answers 0; stopping voices answers 1";
}

TEST_F(ModHooks, HostOutputCallbacksSeeGuestMemoryButChangeNothing)
{
    ASSERT_TRUE(mod_register_function_entry_plugin("watch", 0x80010000, host_output_entry));
    // This filter would skip the function in a plain session. Here neither its log entry nor its
    // skip may appear.
    ASSERT_TRUE(mod_register_function_filter_plugin("skipper", 0x80010000, filter_skip));
    activate({"watch", "skipper"}, true);
    mod_runtime_state().netplay_view = true;
    write_ram_word(0x100, 1234);
    // With the guest's own accessors null, the callback can read only through accessors that the
    // hook supplies on its copy. A read through the original would crash.
    cpu.read32 = nullptr;
    cpu.write32 = nullptr;
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80010000), 0) << "never skipped in a netplay view plan";
    EXPECT_EQ(s_log, (std::vector<std::string>{"seen 1234"})) << "the filter is not called";
    // The 0 is a refusal given to a callback that did run; -1 would mean that it was never called.
    EXPECT_EQ(s_finish_answer, 0);
    u32 word;
    std::memcpy(&word, &ram[0x100], 4);
    EXPECT_EQ(word, 1234u) << "writes through the copy go nowhere";
    EXPECT_EQ(cpu.gpr[4], 0u) << "register changes stay on the copy";
    // The accessors fitted for the callback must not leak back into the guest's cpu, which still
    // has its null pointer.
    EXPECT_EQ(cpu.read32, nullptr);
    EXPECT_EQ(psx_mod_host_output_scope(), 0);
}

TEST_F(ModHooks, TheContextSnapshotRoundTripsAndAZeroSnapshotMeansNoHook)
{
    RuntimeMods& m = mod_runtime_state();
    activate({"p"});
    // Taken after activate(), when the plan's vector has stopped growing and the element's address
    // is stable.
    m.running_plugin = &m.plan.plugins[0];
    m.running_cpu = &cpu;
    m.finish_requested = true;
    ModFunctionEntryContext saved;
    mod_runtime_function_entry_context_save(&saved);
    // A null snapshot clears the live context, so the values found after the next restore can only
    // have come from the saved copy.
    mod_runtime_function_entry_context_restore(nullptr);
    EXPECT_EQ(m.running_plugin, nullptr);
    EXPECT_EQ(m.running_cpu, nullptr);
    EXPECT_FALSE(m.finish_requested);
    mod_runtime_function_entry_context_restore(&saved);
    EXPECT_EQ(m.running_plugin, &m.plan.plugins[0]);
    EXPECT_EQ(m.running_cpu, &cpu);
    EXPECT_TRUE(m.finish_requested);
    // An all-zero snapshot must act like a null one and leave no plug-in running.
    ModFunctionEntryContext zero{};
    mod_runtime_function_entry_context_restore(&zero);
    EXPECT_EQ(m.running_plugin, nullptr);
}

TEST_F(ModHooks, ReplacingThePlanClearsTheHookTables)
{
    ASSERT_TRUE(mod_register_function_entry_plugin("p", 0x80010000, entry_b));
    ASSERT_TRUE(mod_register_instruction_plugin("p", 0x80010000, 0x24420001, instruction));
    activate({"p"});
    // Checked with ASSERT because the zero after the clear would mean nothing if the table had
    // never been filled.
    ASSERT_EQ(g_psx_mod_instruction_hooks, 1);
    clear_function_entry_hooks();
    EXPECT_EQ(g_psx_mod_instruction_hooks, 0);
    // The plug-in is still registered and still in the plan; only the built tables are gone, and
    // that is enough for the function to run normally.
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80010000), 0);
    EXPECT_TRUE(s_log.empty());
}

// SetUp does not reset this count. The test that checks it runs in a fresh process, so it starts
// from zero there.
int s_game_entries = 0;
void game_entry_that_registers_more(CPUState*, u32)
{
    // Enough new records to move the table while it is being walked.
    if (s_game_entries++ == 0)
        for (u32 i = 1; i <= 64; i++)
            psx_game_register_netplay_function_entry(0x80060000 + 4 * i, entry_b);
}
// Logs nothing and always skips, so the return value of the entry hook is the only sign that the
// game's filters were consulted.
int game_filter_skips(CPUState*, u32) { return 1; }

TEST_F(ModHooks, WithTheOfflineProbeTheGameFiltersRunAndMayGrowTheirTable)
{
    // The switch is read once a process, on the first call that needs it.
    if (!test_in_fresh_process())
        return;
    // Has to be set before any call that reads the switch, since the first reading is kept for the
    // life of the process.
    setenv("PSX_GAME_FILTER_OFFLINE_PROBE", "1", 1);
    // Entry and filter share one address. The entry callback runs and grows the table, and the
    // walk must then still find the filter, whose answer gives the 1 checked below.
    ASSERT_EQ(psx_game_register_netplay_function_entry(0x80060000, game_entry_that_registers_more), 1);
    ASSERT_EQ(psx_game_register_netplay_function_filter(0x80060000, game_filter_skips), 1);
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80060000), 1) << "the game's filter skips the function";
    EXPECT_EQ(s_game_entries, 1);
    EXPECT_EQ(cpu.next_pc, 0x80011234u);
    unsetenv("PSX_GAME_FILTER_OFFLINE_PROBE");
}

// In a netplay view plan the hooks that change the game stand aside, except while the local view is
// being drawn: then every hook runs as in a plain session, skips and redirections included.
TEST_F(ModHooks, ANetplayViewPlanRunsItsHooksOnlyWithTheLocalViewScopeOpen)
{
    ASSERT_TRUE(mod_register_function_entry_plugin("view", 0x80010000, entry_a));
    ASSERT_TRUE(mod_register_guest_function_plugin("view", 0x8F000200, guest_function));
    // The instruction and memory hooks are registered with the same address and word, so one word
    // in RAM satisfies both checks.
    ASSERT_TRUE(mod_register_instruction_plugin("view", 0x80030000, 0x8C820000, instruction));
    ASSERT_TRUE(mod_register_memory_address_plugin("view", 0x80030000, 0x8C820000, plus_four));
    activate({"view"});
    mod_runtime_state().netplay_view = true;
    write_ram_word(0x30000, 0x8C820000);
    struct Case {
        bool scope_open;
        int guest_function_ran;
        u32 effective_address;
        std::vector<std::string> log;
    } cases[] = {
        {false, 0, 0x100, {}},
        {true, 1, 0x104, {"a", "instruction"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scope_open ? "scope open" : "scope closed");
        s_log.clear();
        // Reset on each pass, so the -1 expected with the scope closed shows that the callback was
        // not reached, as opposed to reached and refused.
        s_finish_answer = -1;
        cpu.gpr[2] = 0;
        // The only thing that differs between the passes. The plan, the tables and the RAM word
        // stay the same, so any change in the answers comes from the scope.
        gpu_ws_set_local_view_scope(c.scope_open ? 1 : 0);
        const int skipped = psx_mod_function_entry(&cpu, 0x80010000);
        EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, 0x8F000200), c.guest_function_ran);
        psx_mod_instruction(&cpu, 0x80030000, 0x8C820000);
        // The memory hook adds 4 only with the scope open, giving 0x104; with it closed the
        // address comes back as the 0x100 passed in.
        EXPECT_EQ(psx_mod_memory_address(&cpu, 0x80030000, 0x8C820000, 0x100), c.effective_address);
        EXPECT_EQ(s_log, c.log);
        EXPECT_EQ(cpu.gpr[2], c.guest_function_ran ? 41u : 0u);
        // The entry callback is not a host-output one, so a closed scope never reaches it.
        EXPECT_EQ(skipped, c.scope_open ? 1 : 0);
        EXPECT_EQ(s_finish_answer, c.scope_open ? 1 : -1);
    }
    // The scope is not part of what TearDown resets, so the test closes it here.
    gpu_ws_set_local_view_scope(0);
}

using ModHooksDeathTest = ModHooks;

TEST_F(ModHooksDeathTest, AChangedNextPcInAnInstructionHookEndsTheRun)
{
    // The threadsafe style starts the test binary again for the child and reruns this test up to
    // the death statement, so the registration and the RAM word are set up there too.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    ASSERT_TRUE(mod_register_instruction_plugin("redirector", 0x80010000, 0x24420001, instruction_redirects));
    activate({"redirector"});
    write_ram_word(0x10000, 0x24420001);
    // The pattern is matched against the child's error output and requires both the plug-in's id
    // and the hooked address in the message.
    EXPECT_DEATH(psx_mod_instruction(&cpu, 0x80010000, 0x24420001),
                 "redirector changed the next PC in its instruction hook at 0x80010000");
}

}  // namespace KV_TEST_FILE

namespace KV_TEST_FILE {

// The switch is read once a process, so each value is tried in a child of its own; only the exact text
// "1" lets the game's filters run offline.
TEST(ModHooksOfflineProbeDeathTest, OnlyTheTextOneSwitchesTheGameFiltersOn)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const struct {
        const char* value;
        int skipped;
    } cases[] = {{"1", 1}, {"11", 0}, {"true", 0}, {"", 0}, {nullptr, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // Passed to EXPECT_EXIT, so it runs in the child; the changes to the environment and the
        // cached switch end with that process.
        auto run = [&c] {
            if (c.value)
                setenv("PSX_GAME_FILTER_OFFLINE_PROBE", c.value, 1);
            else
                unsetenv("PSX_GAME_FILTER_OFFLINE_PROBE");
            CPUState cpu{};
            // There is no fixture here, so the return address is set by hand; a skipped function
            // goes on at this address.
            cpu.gpr[31] = 0x80011234;
            psx_game_register_netplay_function_filter(0x80070000, game_filter_skips);
            const int first = psx_mod_function_entry(&cpu, 0x80070000);
            // A later change of the variable is not read again.
            setenv("PSX_GAME_FILTER_OFFLINE_PROBE", c.skipped ? "0" : "1", 1);
            // The exit code carries both results. Equal answers give 10 plus the answer, so "1"
            // exits with 11 and the other values with 10, while 99 reports that the second call
            // answered differently from the first.
            std::exit(first == psx_mod_function_entry(&cpu, 0x80070000) ? 10 + first : 99);
        };
        // The empty pattern accepts whatever the child prints, so the exit code alone decides the
        // case.
        EXPECT_EXIT(run(), testing::ExitedWithCode(10 + c.skipped), "");
    }
}

}  // namespace KV_TEST_FILE
