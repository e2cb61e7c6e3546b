// The checks of a plan's contributions against each other: what two packages may both do, what makes
// the later one collide, and the location each report names.
#include <gtest/gtest.h>

#include "mods/mod_plan_steps.h"
#include "mods/mod_plugin_registry.h"
#include "plan_fixture.h"

using namespace KivrelV4;

namespace KV_TEST_FILE {

// Most cases aim both packages at this one offset, so the addresses in the expected messages are
// 0x800 plus the index of the byte.
const std::string kUser800 = "target = \"disc_user\"\noffset = 0x800\n";

// Packages "a" and "b", each with feature "f" and the given tables.
ModResolution plan_of_two(const std::string& a, const std::string& b)
{
    // The folder lasts only for this call and the plan is returned by value. Both packages have to
    // be in place before manager() reads them. In the reports, "b" is the later one and "a" the
    // one it meets.
    ModsFolder mods;
    mods.add("installed", "a", "1.0.0", plan_feature("f") + a);
    mods.add("installed", "b", "1.0.0", plan_feature("f") + b);
    return resolve_plan(mods.manager());
}

TEST(ModPlanConflicts, TheSameChangeFromTwoPackagesIsKept)
{
    const std::string patch = plan_patch("11223344", "replace = \"55667788\"\n", "f", kUser800);
    const ModResolution plan = plan_of_two(patch, patch);
    ASSERT_TRUE(plan.ok) << plan_errors(plan);
    // Equal writes are not merged: both stay, each with its own package, so the same bytes are
    // listed twice.
    ASSERT_EQ(plan.writes.size(), 2u);
    EXPECT_EQ(plan.writes[0].package, "a");
    EXPECT_EQ(plan.writes[1].package, "b");
}

TEST(ModPlanConflicts, TheLaterOfTwoDisagreeingWritesIsDroppedAndReported)
{
    // 55667788 and 5566ff88 differ in the third byte alone, so the collision is narrowed to 0x800
    // + 2 = 0x802. The end of a reported range is exclusive, which gives 0x802-0x803.
    const ModResolution plan = plan_of_two(plan_patch("11223344", "replace = \"55667788\"\n", "f", kUser800),
                                           plan_patch("11223344", "replace = \"5566ff88\"\n", "f", kUser800));
    EXPECT_FALSE(plan.ok);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"b/f collides at disc_user:0x802-0x803 with a/f"});
    ASSERT_EQ(plan.diagnostics.size(), 1u);
    const ModResolution::Diagnostic& d = plan.diagnostics[0];
    EXPECT_EQ(d.resource, "disc_user:0x802-0x803");
    EXPECT_EQ(d.package, "b");
    EXPECT_EQ(d.other_package, "a");
    EXPECT_EQ(d.message, plan.errors[0]);
    EXPECT_TRUE(plan.writes.empty()) << "a failed plan carries no writes";
}

TEST(ModPlanConflicts, GuardsThatDisagreeWhereTheyOverlapAreIncompatible)
{
    // a guards 0x800..0x803, b guards 0x803..0x806; they disagree at 0x803 and neither writes it.
    const ModResolution plan =
        plan_of_two(plan_patch("00000000", "fields = [ { offset = 0, replace = \"01\" } ]\n", "f", kUser800),
                    plan_patch("ff000000", "fields = [ { offset = 3, replace = \"01\" } ]\n", "f",
                               "target = \"disc_user\"\noffset = 0x803\n"));
    // At 0x803 package a expects 00 and b expects ff, and no disc can satisfy both. The writes
    // themselves go to 0x800 and 0x803 + 3 = 0x806 and would not meet.
    EXPECT_EQ(plan.errors, std::vector<std::string>{"b/f has an incompatible guard at disc_user:0x803-0x804 with a/f"});
}

TEST(ModPlanConflicts, ASparseWriteMeetsAWholeWriteOnlyInsideItsFields)
{
    // A whole replacement claims all four bytes, including those equal to the guard. A field at
    // offset 1 with aa therefore agrees with it, while 99 at offset 3 collides with the 44 that
    // the whole write leaves there.
    const std::string whole = plan_patch("11223344", "replace = \"11aa3344\"\n", "f", kUser800);
    const ModResolution agree =
        plan_of_two(whole, plan_patch("11223344", "fields = [ { offset = 1, replace = \"aa\" } ]\n", "f", kUser800));
    EXPECT_TRUE(agree.ok) << plan_errors(agree);
    const ModResolution disagree =
        plan_of_two(whole, plan_patch("11223344", "fields = [ { offset = 3, replace = \"99\" } ]\n", "f", kUser800));
    EXPECT_EQ(disagree.errors, std::vector<std::string>{"b/f collides at disc_user:0x803-0x804 with a/f"});
}

TEST(ModPlanConflicts, APlugInActivatedByTwoPackagesCollides)
{
    // The plug-in registry is shared by the whole process, so it is cleared before and after. The
    // id has to be registered, since resolving reports an unknown plug-in as an error of its own.
    mod_clear_plugins_for_tests();
    ASSERT_TRUE(mod_register_vblank_plugin("kv.once", [] {}));
    const std::string plugin = "[[plugin]]\nfeature = \"f\"\nid = \"kv.once\"\n";
    const ModResolution plan = plan_of_two(plugin + plugin, plugin);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"b/f collides at plugin:kv.once with a/f"})
        << "the same plug-in twice from one feature is merged";
    ASSERT_EQ(plan.diagnostics.size(), 1u);
    EXPECT_EQ(plan.diagnostics[0].resource, "plugin:kv.once");
    mod_clear_plugins_for_tests();
}

TEST(ModPlanConflicts, MalformedWritesAndOverlaysOverWrites)
{
    // Built by hand, because the manifest route is not needed to reach the check:
    // mod_plan_check_conflicts works on any plan and changes it in place.
    ModResolution plan;
    ModResolution::Write good;
    good.target = ModPatchTarget::disc_raw;
    good.address = 0x1000;
    good.expected = {0, 0, 0, 0};
    good.bytes = {1, 2, 3, 4};
    good.package = "a";
    good.feature = "f";
    ModResolution::Write shorter = good;
    shorter.address = 0x2000;
    // One replacement byte against four guarded ones: a whole write has to be as long as its
    // guard.
    shorter.bytes = {1};
    shorter.package = "b";
    ModResolution::Write overlapping_fields = good;
    overlapping_fields.address = 0x3000;
    overlapping_fields.bytes.clear();
    // The first field covers offsets 0 and 1 and the second starts at 1, so the write would set
    // one byte twice.
    overlapping_fields.fields = {{0, {1, 2}}, {1, {3}}};
    plan.writes = {good, shorter, overlapping_fields};
    // Bytes 3 and 4 land on 0x1002 and 0x1003, where the good write puts the same values, and 5
    // lies past its end. The overlay agrees and stays.
    plan.overlays.push_back({ModPatchTarget::disc_raw, 0x1002, {3, 4, 5}, "s", "", "c", "g"});
    // The 9 falls just before the write, but the 7 lands on 0x1000, where the write has 1. That
    // single byte is the reported range, and the overlay is dropped.
    plan.overlays.push_back({ModPatchTarget::disc_raw, 0x0FFF, {9, 7}, "s", "", "d", "g"});
    plan.overlays.push_back({ModPatchTarget::disc_raw, 0x1002, {3, 4, 5}, "s", "", "e", "g"});
    plan.overlays.push_back({ModPatchTarget::disc_raw, 0x1002, {3, 4, 5}, "s", std::string(64, 'e'), "e", "g"});
    mod_plan_check_conflicts(plan);
    EXPECT_EQ(plan.errors,
              (std::vector<std::string>{"b/f: resolver emitted invalid write", "a/f: resolver emitted invalid write",
                                        "d/g collides at disc_raw:0x1000-0x1001 with a/f"}));
    // The two malformed writes are removed and the good one remains despite the errors. Emptying a
    // failed plan, as seen with resolve_plan, is not done by this check.
    EXPECT_EQ(plan.writes.size(), 1u);
    ASSERT_EQ(plan.overlays.size(), 2u) << "the same overlay twice is merged; another expected digest stays";
    // Of two equal overlays the first stays, so the package named is c and not e.
    EXPECT_EQ(plan.overlays[0].package, "c");
    EXPECT_EQ(plan.overlays[1].expected_sha256, std::string(64, 'e'));
    EXPECT_EQ(byte_resource(ModPatchTarget::disc_raw, 0x1A3F), "disc_raw:0x1a3f-0x1a40");
    EXPECT_EQ(byte_resource(ModPatchTarget::main_exe, 0x80010000), "main_exe:0x80010000-0x80010001");
}

TEST(ModPlanConflicts, OnlyOneDerivedDisc)
{
    ModResolution plan;
    for (const char* id : {"x", "y", "z"})
        plan.derived_discs.push_back({"vcdiff", "d", "", 1, "", id});
    mod_plan_check_conflicts(plan);
    // Three providers give one message that lists them in plan order, not one for each pair. There
    // is no byte range or single opponent to point to, so no diagnostic goes with it.
    EXPECT_EQ(plan.errors, std::vector<std::string>{"more than one derived-disc provider is active: x, y, z"});
    EXPECT_TRUE(plan.diagnostics.empty());
}

}  // namespace KV_TEST_FILE
