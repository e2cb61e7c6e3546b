// What a package adds to a plan besides writes: overlays (with their order, conditions and payloads),
// plug-ins, resources with their verified media, and what deferring prepared media leaves out.
#include <gtest/gtest.h>

#include "mods/mod_plugin_registry.h"
#include "plan_fixture.h"

using namespace KivrelV4;

namespace KV_TEST_FILE {

const std::string kDiscTarget = "[[target]]\ngame_id = \"SLUS-00001\"\ndisc_sha256 = \"" + kPlanDisc + "\"\n";
// The slices below are measured against this length: 10 + 6 ends exactly at 16, and 11 + 6 would
// need a 17th byte.
const std::string kMedia = "0123456789abcdef";  // the verified media: 16 bytes

// The digest is taken over "payload-" plus the file name, the same text the tests write into the
// installed file. Change one without the other and the overlay is refused.
std::string file_overlay(const std::string& payload, u64 offset, int order, const std::string& extra = "")
{
    return "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " + std::to_string(offset) + "\nfile = \"" +
           payload + "\"\nsha256 = \"" + fingerprint_text(std::string("payload-") + payload) +
           "\"\norder = " + std::to_string(order) + "\n" + extra;
}

// Size and digest together make this verified media: its bytes are checked and loaded into the
// plan. A resource declared without them passes on just its path.
std::string media_resource(const std::string& extra = "")
{
    return "[[resource]]\nfeature = \"f\"\nid = \"media\"\nlabel = \"Media\"\nsize = " + std::to_string(kMedia.size()) +
           "\nsha256 = \"" + fingerprint_text(kMedia) + "\"\n" + extra;
}

// The sha256 covers the slice alone, not the whole media. The offset must not exceed 16, or substr
// throws. The expected digest is just 64 well-formed digits; resolving a plan succeeds without
// matching it against disc bytes.
std::string resource_overlay(u64 slice_offset, u64 size)
{
    return "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0x9000\nresource = \"media\"\n"
           "resource_offset = " +
           std::to_string(slice_offset) + "\nsize = " + std::to_string(size) + "\nsha256 = \"" +
           fingerprint_text(kMedia.substr(slice_offset, size)) + "\"\nexpected_sha256 = \"" + std::string(64, 'e') +
           "\"\n";
}

// A one-package setup. The payload files and the manifest have to be written before manager()
// reads the folder, so the order in the constructor matters. The media file exists from the start
// but belongs to no resource until choose_media() is called.
struct Package {
    explicit Package(const std::string& tables, const std::string& top = "")
    {
        for (const char* name : {"a.bin", "b.bin"})
            mods.put(std::string("installed/p/1.0.0/") + name, std::string("payload-") + name);
        mods.add("installed", "p", "1.0.0", plan_feature("f") + tables, top, 11, kDiscTarget);
        media = mods.put("user/media.bin", kMedia);
        m = mods.manager();
    }
    bool choose_media() { return m.set_feature_resource_path("p", "f", "media", media); }
    ModsFolder mods;
    ModPackageManager m;
    std::string media;
};

TEST(ModPlanContent, OverlaysFollowTheirOrderAndAnotherPackagesFeature)
{
    ModsFolder mods;
    const std::string when_off = "when_feature = { package = \"q\", feature = \"g\", enabled = false }\n";
    const std::string when_on = "when_feature = { package = \"q\", feature = \"g\", enabled = true }\n";
    for (const char* name : {"a.bin", "b.bin"})
        mods.put(std::string("installed/p/1.0.0/") + name, std::string("payload-") + name);
    // The manifest order is deliberately not the plan order. The overlay at 0x300 has order 0 and
    // would come first, but it asks for g to be on and drops out; the other two are then sorted as
    // 1 and 2.
    mods.add("installed", "p", "1.0.0",
             plan_feature("f") + file_overlay("a.bin", 0x100, 2, when_off) + file_overlay("b.bin", 0x200, 1) +
                 file_overlay("a.bin", 0x300, 0, when_on),
             "", 11, kDiscTarget);
    // This package is made for another game, so it is installed without being active for the disc
    // in use. A condition on its feature still gets an answer instead of an error.
    mods.add("installed", "q", "1.0.0", plan_feature("g"), "", 11, "[[target]]\ngame_id = \"SLES-99999\"\n");
    ModPackageManager m = mods.manager();
    ASSERT_TRUE(m.set_feature_enabled("q", "g", false));
    ModResolution plan = resolve_plan(m);
    ASSERT_TRUE(plan.ok) << plan_errors(plan);
    ASSERT_EQ(plan.overlays.size(), 2u) << "q is installed, not active: its feature counts as off";
    EXPECT_EQ(plan.overlays[0].offset, 0x200u) << "order 1 before order 2";
    EXPECT_EQ(plan.overlays[1].offset, 0x100u);
    EXPECT_EQ(plan.overlays[1].data,
              std::vector<u8>({'p', 'a', 'y', 'l', 'o', 'a', 'd', '-', 'a', '.', 'b', 'i', 'n'}));
    EXPECT_EQ(plan.overlays[1].target, ModPatchTarget::disc_user);
    EXPECT_EQ(plan.overlays[1].package, "p");

    // The installed payload changed since it was checked.
    test_write_file(mods.path() + "/installed/p/1.0.0/b.bin", "payload-B.bin");
    plan = resolve_plan(m);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"p/f: overlay payload changed after installation"});
}

TEST(ModPlanContent, AResourceOverlayTakesItsSliceOfTheVerifiedMedia)
{
    // The slice starts at 10 and takes the remaining 6 bytes, the longest that fits from there.
    Package p(media_resource() + resource_overlay(10, kMedia.size() - 10));
    ModResolution plan = resolve_plan(p.m);
    EXPECT_EQ(plan.errors, (std::vector<std::string>{"p/f: donor file size does not match"}))
        << "no path chosen: the overlay's media cannot be loaded (the optional resource itself adds nothing)";
    ASSERT_TRUE(p.choose_media());
    plan = resolve_plan(p.m);
    ASSERT_TRUE(plan.ok) << plan_errors(plan);
    ASSERT_EQ(plan.overlays.size(), 1u) << "a slice that ends at the end of the media";
    EXPECT_EQ(plan.overlays[0].data, std::vector<u8>(kMedia.begin() + 10, kMedia.end()));
    ASSERT_EQ(plan.resources.size(), 1u);
    ASSERT_NE(plan.resources[0].content, nullptr);
    EXPECT_EQ(*plan.resources[0].content, std::vector<u8>(kMedia.begin(), kMedia.end()));
    const ModResolution copy = plan;
    // The loaded media is held through a shared pointer, so copying a plan does not duplicate what
    // may be a large file.
    EXPECT_EQ(copy.resources[0].content.get(), plan.resources[0].content.get()) << "a copy shares the bytes";

    // One byte further than the media holds (the manifest reader refuses this; an installed copy that
    // says so is still never read past its end).
    p.m.catalog["p"]["1.0.0"].overlays[0].resource_offset = 11;
    plan = resolve_plan(p.m);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"p/f: overlay resource is unavailable or out of bounds"});

    // Still 16 bytes, with a different last one, so the size passes and the digest fails. The
    // overlay is removed next so that the resource's own check is the one that reports.
    test_write_file(p.media, "0123456789abcdeX");
    p.m.catalog["p"]["1.0.0"].overlays.clear();
    plan = resolve_plan(p.m);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"p/f: media: donor SHA-256 does not match"});
    // Five bytes: the wrong size is reported, and no digest message follows it.
    test_write_file(p.media, "short");
    plan = resolve_plan(p.m);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"p/f: media: donor file size does not match"});
}

TEST(ModPlanContent, DeferringPreparedMediaLeavesOutWhatAPreparerMakes)
{
    // One of each kind of content, so the two plans show what deferring takes out. The preparer
    // kv.prep is not registered, and both plans still resolve.
    Package p(media_resource() + resource_overlay(0, 4) + file_overlay("a.bin", 0x100, 0) +
                  plan_patch("00", "replace = \"01\"\n") + "[[plugin]]\nfeature = \"f\"\nid = \"kv.content\"\n",
              "prepare = \"kv.prep\"\n");
    mod_clear_plugins_for_tests();
    ASSERT_TRUE(mod_register_vblank_plugin("kv.content", [] {}));
    ASSERT_TRUE(p.choose_media());
    const ModResolution full = resolve_plan(p.m, false);
    ASSERT_TRUE(full.ok) << plan_errors(full);
    EXPECT_EQ(full.overlays.size(), 2u);
    EXPECT_EQ(full.resources.size(), 1u);
    // Deferring drops the media resource and the overlay cut from it, as that media may not have
    // been made yet. The file overlay, the write and the plug-in do not depend on it and remain.
    const ModResolution deferred = resolve_plan(p.m, true);
    ASSERT_TRUE(deferred.ok) << plan_errors(deferred);
    ASSERT_EQ(deferred.overlays.size(), 1u) << "the file overlay stays";
    EXPECT_EQ(deferred.overlays[0].offset, 0x100u);
    EXPECT_TRUE(deferred.resources.empty());
    EXPECT_EQ(deferred.writes.size(), 1u);
    EXPECT_EQ(deferred.plugins.size(), 1u);
    mod_clear_plugins_for_tests();
}

TEST(ModPlanContent, ResourcesAndPlugInsOfEnabledFeatures)
{
    // Three kinds of resource next to a missing and a present plug-in: one that has to be chosen,
    // one that may stay empty, and a folder whose path comes from a generated default rather than
    // from the user.
    Package p("[[resource]]\nfeature = \"f\"\nid = \"needed\"\nlabel = \"N\"\nrequired = true\n"
              "[[resource]]\nfeature = \"f\"\nid = \"optional\"\nlabel = \"O\"\n"
              "[[resource]]\nfeature = \"f\"\nid = \"tex\"\nlabel = \"T\"\nformat = \"folder\"\n"
              "[[plugin]]\nfeature = \"f\"\nid = \"kv.missing\"\n"
              "[[plugin]]\nfeature = \"f\"\nid = \"kv.present\"\nnetplay = \"input\"\n");
    mod_clear_plugins_for_tests();
    ASSERT_TRUE(mod_register_activation_plugin("kv.present", [] {}));
    ASSERT_TRUE(p.m.set_generated_feature_resource_default("p", "f", "tex", "textures/p"));
    ModResolution plan = resolve_plan(p.m);
    // Both problems are reported in one pass, the plug-in before the resource, although the
    // manifest lists its resources first.
    EXPECT_EQ(plan.errors, (std::vector<std::string>{"p/f: trusted plugin is unavailable: kv.missing",
                                                     "p/f: required resource not selected: needed"}));
    // Registering afterwards is enough, without building a new manager, because the registry is
    // looked up again whenever a plan is resolved.
    ASSERT_TRUE(mod_register_activation_plugin("kv.missing", [] {}));
    ASSERT_TRUE(p.m.set_feature_resource_path("p", "f", "needed", p.media));
    plan = resolve_plan(p.m);
    ASSERT_TRUE(plan.ok) << plan_errors(plan);
    ASSERT_EQ(plan.plugins.size(), 2u);
    EXPECT_EQ(plan.plugins[1].id, "kv.present");
    EXPECT_TRUE(plan.plugins[1].netplay_input);
    ASSERT_EQ(plan.resources.size(), 2u) << "the optional resource with no path adds nothing";
    EXPECT_EQ(plan.resources[0].id, "needed");
    EXPECT_EQ(plan.resources[0].path, std::filesystem::path(p.media));
    EXPECT_EQ(plan.resources[0].content, nullptr) << "not verified media";
    // The user chose no path for this folder, so the generated default fills in and the resource
    // counts as selected.
    EXPECT_EQ(plan.resources[1].path, p.m.generated_resource_default("p", "f", "tex"));
    mod_clear_plugins_for_tests();
}

TEST(ModPlanContent, ALegacyPackageBuildsADerivedDisc)
{
    ModsFolder mods;
    const std::string delta = mods.put("installed/old/1.0.0/disc.vcdiff", "delta");
    // There is no feature table, so the package is switched on as a whole with set_enabled. The
    // digest is that of the patch file itself.
    mods.add("installed", "old", "1.0.0",
             "[[derived_disc]]\npatch = \"disc.vcdiff\"\npatch_sha256 = \"" + fingerprint_text(std::string("delta")) +
                 "\"\noutput_size = 2048\noutput_sha256 = \"" + std::string(64, 'c') + "\"\n");
    ModPackageManager m = mods.manager();
    ASSERT_TRUE(m.set_enabled("old", true));
    const ModResolution plan = resolve_plan(m);
    ASSERT_TRUE(plan.ok) << plan_errors(plan);
    ASSERT_EQ(plan.derived_discs.size(), 1u);
    // Resolving records the patch and the expected output without building the disc: five bytes of
    // plain text pass as the patch because just their digest is checked here.
    EXPECT_EQ(plan.derived_discs[0].patch, std::filesystem::path(delta));
    EXPECT_EQ(plan.derived_discs[0].output_size, 2048);
    EXPECT_EQ(plan.derived_discs[0].package, "old");
}

}  // namespace KV_TEST_FILE
