// The plan fingerprint: the canonical text peers compare, held whole for one rich plan, and which
// changes of a selection change it.
#include <gtest/gtest.h>

#include "mods/mod_plan_steps.h"
#include "mods/mod_plugin_registry.h"
#include "plan_fixture.h"
#include "support/fixtures.h"

using namespace KivrelV4;

namespace KV_TEST_FILE {

// This target reuses kPlanDisc, the disc the tests hand to mod_plan_fingerprint_text, so the rich
// plan and the printed source_disc line speak of the same disc.
const std::string kDiscTarget = "[[target]]\ngame_id = \"SLUS-00001\"\ndisc_sha256 = \"" + kPlanDisc + "\"\n";
// Exactly 16 bytes, the size beta's manifest declares. The hash there is taken from this constant,
// but the size is written by hand, so a change of length needs both.
const std::string kMedia = "0123456789abcdef";
// The feature is on by default and its plug-in is marked host_only, so it enters a plan without
// any selection. Both beta and solo append this text to their manifests.
const std::string kHostFeature = "[[feature]]\nid = \"host\"\nname = \"Host\"\ndefault_enabled = true\n"
                                 "[[plugin]]\nfeature = \"host\"\nid = \"kv.host\"\nnetplay = \"host_only\"\n";

class ModPlanFingerprint : public testing::Test {
protected:
    void SetUp() override
    {
        // Registered plug-ins outlive a test, and a filled slot refuses a second registration, so
        // a leftover kv.fp would fail the assertion below.
        mod_clear_plugins_for_tests();
        ASSERT_TRUE(mod_register_activation_plugin("kv.fp", [] {}));
        ASSERT_TRUE(mod_register_activation_plugin("kv.host", [] {}));
    }
    void TearDown() override { mod_clear_plugins_for_tests(); }

    // alpha: a sparse write, an overlay and a plug-in; beta: a verified resource and a host-only feature.
    ModPackageManager rich(ModsFolder& mods)
    {
        // The same literal is hashed for the overlay's sha256 below, so the file and the manifest
        // text have to change together.
        mods.put("installed/alpha/1.2.0/a.bin", "payload-a");
        // The patch guard is 11 22 33 44. Option n has default 3, so the field at offset 0 puts 03
        // over 11, and the literal at offset 2 puts 99 over 33. Feature g is off and yet has an
        // option of its own.
        mods.add("installed", "alpha", "1.2.0",
                 plan_feature("f") + plan_int_option("f", "n", 0, 255, 3) + plan_feature("g", "") +
                     plan_int_option("g", "m", 0, 9, 1) +
                     plan_patch("11223344", "fields = [ { offset = 0, option = \"n\", encoding = \"u8\" }, "
                                            "{ offset = 2, replace = \"99\" } ]\n") +
                     "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0x800\nfile = \"a.bin\"\n"
                     "sha256 = \"" +
                     fingerprint_text(std::string("payload-a")) + "\"\n[[plugin]]\nfeature = \"f\"\nid = \"kv.fp\"\n",
                 "", 11, kDiscTarget);
        mods.add("installed", "beta", "0.1.0",
                 plan_feature("r") +
                     "[[resource]]\nfeature = \"r\"\nid = \"media\"\nlabel = \"Media\"\nsize = 16\n"
                     "sha256 = \"" +
                     fingerprint_text(kMedia) + "\"\n" + kHostFeature);
        // The manager is made once both packages are on disk. EXPECT is used here because an
        // ASSERT cannot leave a function that returns a value.
        ModPackageManager m = mods.manager();
        EXPECT_TRUE(m.set_feature_resource_path("beta", "r", "media", mods.put("user/media.bin", kMedia)));
        return m;
    }
};

TEST_F(ModPlanFingerprint, TheTextOfARichPlanIsFixed)
{
    ModsFolder mods;
    const ModPackageManager m = rich(mods);
    const ModResolution plan = resolve_plan(m);
    ASSERT_TRUE(plan.ok) << plan_errors(plan);
    const std::string text = mod_plan_fingerprint_text(plan, plan.selections, kPlanDisc);
    // The fixture is compared byte for byte, so a new line, another order or a different separator
    // in the canonical text shows up here before peers disagree over it.
    const std::string expected = test_read_file(test_fixture_path("mods/rich_plan_fingerprint.txt"));
    EXPECT_EQ(text, expected);
    // The plan's own fingerprint must be the hash of that same text, which ties the field to the
    // function checked above.
    EXPECT_EQ(plan.fingerprint, fingerprint_text(expected));
}

TEST_F(ModPlanFingerprint, WhatChangesTheFingerprint)
{
    ModsFolder mods;
    ModPackageManager m = rich(mods);
    const std::string base = resolve_plan(m).fingerprint;
    // Without this check an empty fingerprint could make the later inequality pass for the wrong
    // reason; 64 characters is a SHA-256 in hex.
    ASSERT_EQ(base.size(), 64u);

    ASSERT_TRUE(m.set_feature_option("alpha", "f", "n", "3"));
    EXPECT_EQ(resolve_plan(m).fingerprint, base) << "the default stored explicitly is the same plan";

    // The verified media at another path is the same content.
    ASSERT_TRUE(m.set_feature_resource_path("beta", "r", "media", mods.put("elsewhere/copy.bin", kMedia)));
    EXPECT_EQ(resolve_plan(m).fingerprint, base);

    // Only m moves, from its default 1 to 2; feature g stays off.
    ASSERT_TRUE(m.set_feature_option("alpha", "g", "m", "2"));
    const std::string changed = resolve_plan(m).fingerprint;
    EXPECT_NE(changed, base) << "an option of a feature that is off still counts";
    EXPECT_EQ(changed.size(), 64u);
}

TEST_F(ModPlanFingerprint, AFolderResourceCountsByItsPathAndHostOnlyFeaturesNotAtAll)
{
    ModsFolder mods;
    mods.add("installed", "tex", "1.0.0",
             plan_feature("f") + "[[resource]]\nfeature = \"f\"\nid = \"dir\"\nlabel = \"D\"\nformat = \"folder\"\n");
    mods.add("installed", "solo", "1.0.0", kHostFeature);
    // Both folders hold the same file with the same content, so the path is all that differs
    // between the two plans.
    mods.put("one/x.txt", "x");
    mods.put("two/x.txt", "x");
    ModPackageManager m = mods.manager();
    ASSERT_TRUE(m.set_feature_resource_path("tex", "f", "dir", mods.path() + "/one"));
    const ModResolution plan = resolve_plan(m);
    ASSERT_TRUE(plan.ok) << plan_errors(plan);
    EXPECT_EQ(mod_plan_fingerprint_text(plan, plan.selections, kPlanDisc),
              "source_disc=" + kPlanDisc + "\ntex@1.0.0\nfeature:f=enabled\nresource:tex:f:dir=" + mods.path() +
                  "/one\n")
        << "a package of host-only features prints nothing, nor does its host-only plug-in";
    ASSERT_EQ(plan.plugins.size(), 1u) << "yet the plug-in is in the plan";
    ASSERT_TRUE(m.set_feature_resource_path("tex", "f", "dir", mods.path() + "/two"));
    EXPECT_NE(resolve_plan(m).fingerprint, plan.fingerprint) << "a folder moved is another plan";
}

}  // namespace KV_TEST_FILE
