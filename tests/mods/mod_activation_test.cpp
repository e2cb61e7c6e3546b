// Plug-in activation: overrides armed for the plan's plug-ins alone and a session refused when one cannot
// be armed, hooks registered during activation live only once every callback ran, and the main
// executable's writes at their trigger behind the expected bytes, again after a save-state load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/service_mods.h"
#include "devices/gte.h"
#include "framegen/projection.h"
#include "mods/func_override.h"
#include "mods/mod_activation.h"
#include "mods/mod_hooks.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"
#include "psx_mod_plugin.h"
#include "support/machine.h"
#include "support/temp_dir.h"

using namespace KivrelV4;

namespace KV_TEST_FILE {

// The address whose dispatch makes the main executable's writes happen.
constexpr u32 kTrigger = 0x80010000;
// Where the planned writes start; the tests fill the bytes here themselves.
constexpr u32 kPatched = 0x80020000;

// Records the order in which the callbacks run.
std::vector<std::string> s_log;
int handler(CPUState*) { return 1; }
void entry(CPUState*, u32) { s_log.push_back("entry"); }
// -1 means the second callback has not run, which keeps that case apart from having run and seen 0
// hooks.
int s_entry_hooks_seen_by_second = -1;
// Registers a hook while activation is still going on, so that the second callback can look at
// whether it is live yet.
void first_activation()
{
    s_log.push_back("activate first");
    mod_register_function_entry_plugin("first", 0x80030000, entry);
}
void second_activation()
{
    s_log.push_back("activate second");
    s_entry_hooks_seen_by_second = g_psx_mod_function_entry_hooks;
}

class ModActivation : public testing::Test {
protected:
    TempDir dir;
    CPUState cpu{};

    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        // Has to come before the plan is filled in, since it replaces the whole plan.
        reset_all();
        RuntimeMods& m = mod_runtime_state();
        m.ready = true;
        m.plan.ok = true;
        m.plan.fingerprint = "fp1";
        // The trigger is kept in physical form: 0x80010000 & 0x1FFFFFFF is 0x00010000.
        m.main_write_trigger = kTrigger & 0x1FFFFFFF;
    }
    void TearDown() override
    {
        reset_all();
        mod_runtime_state().ready = false;
    }
    // The plan, the hooks, the override table and the plug-in registries are shared by the whole
    // process. Each is emptied here, because a plug-in left over from one test could be armed, or
    // refused as a duplicate, in the next.
    void reset_all()
    {
        RuntimeMods& m = mod_runtime_state();
        m.plan = ModResolution{};
        m.netplay_view = false;
        m.main_writes_applied = false;
        m.error.clear();
        mod_runtime_main_writes_reset();
        clear_function_entry_hooks();
        func_override_clear_for_tests();
        function_override_plugins_clear_for_tests();
        mod_clear_plugins_for_tests();
        s_log.clear();
    }
    // Adds to the plan without replacing it. A plug-in registered under an id that is not listed
    // here stays inactive.
    void plan_plugins(const std::vector<std::string>& ids)
    {
        for (const std::string& id : ids) {
            ModResolution::Plugin p;
            p.id = id;
            p.package = "pkg";
            p.feature = "feat";
            mod_runtime_state().plan.plugins.push_back(p);
        }
    }
    // A main-executable write of `bytes` at kPatched over `expected`.
    void plan_write(std::vector<u8> expected, std::vector<u8> bytes)
    {
        ModResolution::Write w;
        w.target = ModPatchTarget::main_exe;
        w.address = kPatched;
        w.expected = std::move(expected);
        w.bytes = std::move(bytes);
        mod_runtime_state().plan.writes.push_back(w);
    }
    void set_ram(u32 address, std::vector<u8> bytes)
    {
        // The mask keeps the offset within the 2 MB of main RAM: 0x80020000 becomes 0x20000.
        for (size_t i = 0; i < bytes.size(); i++)
            ram[(address & 0x1FFFFF) + i] = bytes[i];
    }
    std::vector<u8> ram_at(u32 address, size_t n)
    {
        return std::vector<u8>(ram + (address & 0x1FFFFF), ram + (address & 0x1FFFFF) + n);
    }
};

// Both addresses are physical 0x00040000. Registering them succeeds, as the clash appears when the
// second is armed and the table answers 3, its code for a duplicate.
TEST_F(ModActivation, TwoPlanPlugInsOverridingOneAddressRefuseTheSession)
{
    ASSERT_EQ(psx_mod_register_function_override("alpha:add_one", 0x80040000, handler, nullptr, 0, 0), 1);
    ASSERT_EQ(psx_mod_register_function_override("beta:add_one", 0x00040000, handler, nullptr, 0, 0), 1);
    // A valid hook of a plug-in in the plan, there to show that the failure takes it down as well.
    ASSERT_TRUE(mod_register_function_entry_plugin("alpha", 0x80030000, entry));
    plan_plugins({"alpha", "beta"});
    mod_runtime_activate_plugins();
    ASSERT_NE(mod_runtime_activation_error(), nullptr);
    EXPECT_STREQ(mod_runtime_activation_error(), "Cannot arm function override beta:add_one (registration error 3)");
    EXPECT_EQ(mod_runtime_state().error, mod_runtime_activation_error());
    EXPECT_FALSE(mod_runtime_state().plan.ok);
    // The first override had been armed before the second failed, so an empty table shows that the
    // partial work was undone.
    EXPECT_EQ(func_override_count(), 0) << "every package override is removed";
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 0) << "the hook tables are cleared";
    for (const FunctionOverridePlugin& o : function_override_plugins())
        EXPECT_FALSE(o.armed) << o.name;
}

// The projections of the session before were made with other code in place: activation forgets them,
// so that the next capture pairs with nothing, and the GTE's hook is cleared.
TEST_F(ModActivation, ActivationForgetsTheProjectionCapture)
{
    ProjectionHistory* h = psx_projection_create(4);
    ASSERT_NE(h, nullptr);
    // One capture with a single projected point, so that each frame adds exactly one match or one
    // miss.
    const auto frame = [&]() {
        psx_projection_capture_begin(h);
        g_psx_projection_command(&cpu, 0x0180001);  // one RTPS
        psx_projection_capture_end(h, 1, 100);
    };
    frame();
    // Activation happens in the middle of a capture, with the GTE's hook set; the next line must
    // clear both the hook and the history.
    psx_projection_capture_begin(h);
    mod_runtime_activate_plugins();
    EXPECT_EQ(g_psx_projection_command, nullptr);
    frame();
    ProjectionStats s;
    psx_projection_stats(h, &s);
    EXPECT_EQ(s.unmatched, 1u) << "nothing of the frame before survived";
    // Now there is a frame made after the activation to pair with, so this one matches.
    frame();
    psx_projection_stats(h, &s);
    EXPECT_EQ(s.matched, 1u) << "the frames after pair again";
    psx_projection_destroy(h);
}

TEST_F(ModActivation, AnOverrideOfAPlugInOutsideThePlanStaysUnarmed)
{
    // A name without a colon is the plug-in's id as a whole; in "absent:x" the id is the part
    // before the colon, and that plug-in is not in the plan.
    ASSERT_EQ(psx_mod_register_function_override("chosen", 0x80040000, handler, nullptr, 0, 5), 1);
    ASSERT_EQ(psx_mod_register_function_override("absent:x", 0x80050000, handler, nullptr, 0, 0), 1);
    // Added straight to the table and not through a plug-in, so neither activation nor dropping
    // the plan may remove it.
    ASSERT_EQ(func_override_add("host", 0x80060000, handler, 0), 0);
    plan_plugins({"chosen"});
    mod_runtime_activate_plugins();
    EXPECT_EQ(mod_runtime_activation_error(), nullptr);
    ASSERT_EQ(function_override_plugins().size(), 2u);
    EXPECT_TRUE(function_override_plugins()[0].armed);
    EXPECT_FALSE(function_override_plugins()[1].armed);
    EXPECT_EQ(func_override_count(), 2) << "the host's own and the plan's";
    EXPECT_NE(g_psx_func_override_hook, nullptr);

    // Arming the same address again without removing the old entry first would be refused as a
    // duplicate.
    mod_runtime_activate_plugins();
    EXPECT_EQ(func_override_count(), 2) << "a second activation re-arms instead of adding again";

    // Replacing the plan drops what points into it; the host's own override stays.
    mod_runtime_drop_plan_plugins();
    // The one left is the host's.
    EXPECT_EQ(func_override_count(), 1);
    EXPECT_FALSE(function_override_plugins()[0].armed);
}

TEST_F(ModActivation, ANetplayViewPlanRefusesItsOverridesWithCode2)
{
    ASSERT_EQ(psx_mod_register_function_override("chosen", 0x80040000, handler, nullptr, 0, 0), 1);
    plan_plugins({"chosen"});
    // The one condition that stands in the way: "chosen" is in the plan, and its override is
    // otherwise acceptable.
    mod_runtime_state().netplay_view = true;
    mod_runtime_activate_plugins();
    EXPECT_STREQ(mod_runtime_activation_error(), "Cannot arm function override chosen (registration error 2)");
}

TEST_F(ModActivation, HooksRegisteredDuringActivationGoLiveAfterEveryCallback)
{
    ASSERT_TRUE(mod_register_activation_plugin("first", first_activation));
    ASSERT_TRUE(mod_register_activation_plugin("second", second_activation));
    plan_plugins({"first", "second"});
    // The first callback has registered its hook by the time the second runs, yet the second must
    // still see 0. The count becomes 1 once both have returned.
    mod_runtime_activate_plugins();
    EXPECT_EQ(s_log, (std::vector<std::string>{"activate first", "activate second"}));
    EXPECT_EQ(s_entry_hooks_seen_by_second, 0);
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 1);
    EXPECT_FALSE(mod_runtime_state().activating);
}

TEST_F(ModActivation, OverrideRegistrationRefusesWhatCannotBeArmed)
{
    const u32 guard[1] = {0};
    struct Case {
        const char* name;
        u32 address;
        const u32* guard;
        u32 count;
        i32 credit;
        int answer;
    };
    // The order matters. The second case repeats the name and address of the first and is refused,
    // while "p:other" at the same address is accepted, since a clash of addresses is left to
    // arming. The refusals after it are an empty id, an empty part after the colon, physical
    // address 0, an address that is not a multiple of 4, a guard count without words, five guard
    // words and a credit below -1.
    for (const Case& c : {Case{"p", 0x80040000, nullptr, 0, 0, 1}, Case{"p", 0x80040000, nullptr, 0, 0, 0},
                          Case{"p:other", 0x80040000, nullptr, 0, 0, 1}, Case{"", 0x80040000, nullptr, 0, 0, 0},
                          Case{":x", 0x80040000, nullptr, 0, 0, 0}, Case{"p:", 0x80040000, nullptr, 0, 0, 0},
                          Case{"p", 0x80000000, nullptr, 0, 0, 0}, Case{"p", 0x80040002, nullptr, 0, 0, 0},
                          Case{"p", 0x80044000, nullptr, 1, 0, 0}, Case{"p", 0x80044000, guard, 5, 0, 0},
                          Case{"p", 0x80044000, guard, 1, -2, 0}})
        EXPECT_EQ(psx_mod_register_function_override(c.name, c.address, handler, c.guard, c.count, c.credit), c.answer)
            << c.name << " at " << c.address;
    EXPECT_EQ(psx_mod_register_function_override("p", 0x80048000, nullptr, nullptr, 0, 0), 0);
    // The first and third cases are the ones that were accepted; the id of "p:other" is cut at the
    // colon.
    EXPECT_EQ(function_override_plugins().size(), 2u);
    EXPECT_EQ(function_override_plugins()[1].plugin_id, "p");
    EXPECT_TRUE(mod_plugin_registered("p"));
}

TEST_F(ModActivation, TheTriggerAppliesTheWritesOnce)
{
    set_ram(kPatched, {1, 2, 3, 4});
    plan_write({1, 2}, {9, 8});
    mod_runtime_activate_plugins();
    // The dispatcher is watched because a write to the main executable is waiting.
    EXPECT_EQ(g_core_service_mods.function_dispatched, mod_runtime_on_dispatch);
    testing::internal::CaptureStdout();
    // One instruction past the trigger: nearness is not enough.
    mod_runtime_on_dispatch(0x80010004);
    EXPECT_EQ(ram_at(kPatched, 4), (std::vector<u8>{1, 2, 3, 4})) << "another address is no trigger";
    mod_runtime_on_dispatch(kTrigger);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "kivrel: applied mod plan fp1\n");
    // Two bytes were planned, so the two after them keep their values.
    EXPECT_EQ(ram_at(kPatched, 4), (std::vector<u8>{9, 8, 3, 4}));
    EXPECT_EQ(g_core_service_mods.function_dispatched, nullptr) << "nothing waits any more";
}

TEST_F(ModActivation, APlanThatWritesNoMainExecutableLeavesTheDispatchUnwatched)
{
    // A plug-in is activated here, which shows that it is the pending write, not activation as
    // such, that sets the watch.
    ASSERT_TRUE(mod_register_activation_plugin("first", first_activation));
    plan_plugins({"first"});
    mod_runtime_activate_plugins();
    EXPECT_EQ(g_core_service_mods.function_dispatched, nullptr) << "no write waits for the trigger";
}

TEST_F(ModActivation, AMismatchingExpectedByteRejectsThePlanAndItsPlugIns)
{
    set_ram(kPatched, {1, 2, 3, 4});
    plan_write({1, 2}, {9, 8});
    // Starts at the third byte. RAM holds 3 and 4 there against the expected 3 and 5, so the
    // mismatch is in its second byte, at 0x80020003, and that is the address the message names.
    ModResolution::Write later;
    later.target = ModPatchTarget::main_exe;
    later.address = kPatched + 2;
    later.expected = {3, 5};
    later.bytes = {7, 7};
    mod_runtime_state().plan.writes.push_back(later);
    ASSERT_EQ(psx_mod_register_function_override("chosen", 0x80040000, handler, nullptr, 0, 0), 1);
    ASSERT_TRUE(mod_register_function_entry_plugin("chosen", 0x80030000, entry));
    plan_plugins({"chosen"});
    mod_runtime_activate_plugins();
    // Makes sure the override was armed, so that the later count of 0 means it was dropped.
    ASSERT_EQ(func_override_count(), 1);

    testing::internal::CaptureStderr();
    mod_runtime_on_dispatch(kTrigger);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "kivrel: mod plan fp1 rejected at 0x80020003 (expected-byte guard failed; booting unmodified)\n");
    // The first write matched its expected bytes, so finding it unwritten shows that every guard
    // is checked before anything is stored.
    EXPECT_EQ(ram_at(kPatched, 4), (std::vector<u8>{1, 2, 3, 4})) << "not even the matching write";
    EXPECT_EQ(mod_runtime_main_writes_rejected(), 1);
    EXPECT_EQ(func_override_count(), 0) << "the plan's overrides are dropped";
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 0) << "and its hooks";

    // Disc patches already read (and a derived disc mounted) are not taken back: the message says so
    // instead of "booting unmodified".
    {
        RuntimeMods& m = mod_runtime_state();
        // Lifts the rejection so that the same mismatch can be reported a second time, now with
        // disc changes recorded as already made.
        mod_runtime_main_writes_reset();
        m.disc_sectors_patched = 3;
        m.effective_disc_path = "/mods/cache/fp1.bin";
        m.plan.derived_discs.push_back({});
        m.plan.derived_discs.back().package = "remix";
        testing::internal::CaptureStderr();
        mod_runtime_on_dispatch(kTrigger);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "kivrel: mod plan fp1 rejected at 0x80020003 (expected-byte guard failed; no RAM patch is written "
                  "and the plan's plug-ins and disc patches stop here; already applied: the derived disc of remix, "
                  "disc patches on 3 sector read(s))\n");
        // Takes the simulated disc state away again; the second rejection stays in force for the
        // steps below.
        m.plan.derived_discs.clear();
        m.effective_disc_path.clear();
        m.disc_sectors_patched = 0;
    }

    // With 5 in the fourth byte both writes would now pass their guards, so it is the standing
    // rejection that keeps memory unchanged.
    set_ram(kPatched + 3, {5});
    mod_runtime_on_dispatch(kTrigger);
    EXPECT_EQ(ram_at(kPatched, 4), (std::vector<u8>{1, 2, 3, 5})) << "a later trigger does nothing";

    // The obvious fault kept out: a load after a rejection never writes the rejected plan, even when the
    // loaded memory would now pass the guard.
    testing::internal::CaptureStdout();
    // Loading a state is the other path to the writes, and it has to respect the rejection too.
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ram_at(kPatched, 4), (std::vector<u8>{1, 2, 3, 5}));
}

TEST_F(ModActivation, ALoadBeforeTheTriggerAcceptsThePlansOwnBytes)
{
    plan_write({1, 2}, {9, 8});
    mod_runtime_activate_plugins();
    struct Case {
        std::vector<u8> loaded;
        bool accepted;
    };
    // Each byte may be either the expected one or the plan's own. {1, 8} passes because 1 is
    // expected and 8 is already the patch; {5, 2} fails at its first byte, since 5 is neither 1
    // nor 9, and the message gives 0x80020000.
    for (const Case& c : {Case{{9, 8}, true}, Case{{1, 8}, true}, Case{{1, 2}, true}, Case{{5, 2}, false}}) {
        SCOPED_TRACE(static_cast<int>(c.loaded[0]));
        // An accepted case sets this flag, so it is cleared for the next one to start as a load
        // before the trigger.
        mod_runtime_state().main_writes_applied = false;
        set_ram(kPatched, c.loaded);
        testing::internal::CaptureStdout();
        // Both streams are captured because the outcome decides which one carries the message;
        // both are read back in each round, since a capture has to end before the next can begin.
        testing::internal::CaptureStderr();
        mod_runtime_on_savestate_loaded();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.accepted) {
            EXPECT_EQ(out, "kivrel: reapplied mod plan fp1 after savestate restore\n");
            EXPECT_EQ(ram_at(kPatched, 2), (std::vector<u8>{9, 8}));
            EXPECT_TRUE(mod_runtime_state().main_writes_applied);
        } else {
            EXPECT_EQ(err, "kivrel: mod plan fp1 rejected after savestate restore at 0x80020000 (expected-byte "
                           "guard failed)\n");
            // A refused load leaves memory as the state had it, with no part of the patch written.
            EXPECT_EQ(ram_at(kPatched, 2), c.loaded);
            EXPECT_FALSE(mod_runtime_state().main_writes_applied);
        }
    }
}

}  // namespace KV_TEST_FILE
