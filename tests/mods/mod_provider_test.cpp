// The launcher's mod provider: the one table and its slots, what the reading callbacks copy into the
// fixed records (cut texts, zeroed reserved bytes, inherited authors, byte order of ids and versions),
// and the changing callbacks, whose failures keep the selection and state.toml and say why in `error`.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "manifest_fixture.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"
#include "plan_fixture.h"
#include "support/temp_dir.h"
#include "zip_fixture.h"

namespace KV_TEST_FILE {

using namespace KivrelV4;
namespace fs = std::filesystem;

namespace {

// The number appears in both name and address, so a test can tell which link landed in which slot.
// A count of 11 gives link0 to link10, and a count of 0 gives an empty text.
std::string author_links(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "[[author_link]]\nname = \"link" + std::to_string(i) + "\"\nurl = \"https://example.org/" +
                std::to_string(i) + "\"\n";
    return text;
}

// A feature "g" with a boolean "on" that controls "level".
const std::string kControlledFeature = plan_feature("g", "") +
                                       "[[option]]\nfeature = \"g\"\nid = \"on\"\nlabel = \"On\"\n"
                                       "type = \"boolean\"\ndefault = false\n" +
                                       plan_int_option("g", "level", 0, 9, 3) + "disabled_by = \"on\"\n";

// Tests add their packages first, then call open(), which starts the runtime on the folder and
// fetches the table. Calling open() again on the same folder stands for a later session.
struct ModProvider : testing::Test {
    void open()
    {
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(mods.path(), kPlanGame, 0, {}, &error)) << error;
        p = mod_runtime_launcher_provider();
    }
    // The runtime state outlives a test, so it is reset to an empty folder and game. TearDown runs
    // before the fixture's members are destroyed, so the reset comes while the mods folder object
    // still exists.
    void TearDown() override { mod_runtime_initialize({}, "", 0, {}, nullptr); }
    // Reads the error through the table as the launcher would, so it needs open() to have set p.
    std::string error() const { return p->error(nullptr); }
    std::string state_file() const
    {
        std::error_code ec;
        const fs::path file = fs::path(mods.path()) / "state.toml";
        // A missing file gives a marker text instead of a failure, so comparing two readings also
        // notices the file appearing or disappearing.
        return fs::exists(file, ec) ? test_read_file(file.string()) : "(none)";
    }
    ModsFolder mods;
    // Archives and chosen files are kept here, outside the mods folder, so that writing them does
    // not alter the digest taken of that folder.
    TempDir downloads;
    TrenloLauncherCModProvider* p = nullptr;
};

// Every byte 0xAB first, so a field the callback leaves alone shows.
template <typename Record>
Record scribbled()
{
    Record r;
    // Filling by sizeof covers the padding between fields as well, which the byte range checks
    // rely on. Record has to be a plain C struct for this to be allowed.
    std::memset(&r, 0xAB, sizeof r);
    return r;
}

// The range includes from and excludes to, so 4144 to 4148 looks at four bytes. An empty range
// counts as zero.
bool zero_bytes(const void* record, size_t from, size_t to)
{
    const unsigned char* b = static_cast<const unsigned char*>(record);
    for (size_t i = from; i < to; ++i)
        if (b[i] != 0)
            return false;
    return true;
}

}  // namespace

TEST_F(ModProvider, TheOneTableFillsItsSlotsAndLeavesTheOptionalOnesNull)
{
    open();
    EXPECT_EQ(mod_runtime_launcher_provider(), p) << "every call gives the same table";
    EXPECT_EQ(p->user, nullptr);
    EXPECT_NE(p->feature_set_quick, nullptr);
    EXPECT_NE(p->commit_netplay, nullptr);
    EXPECT_NE(p->feature_resource_set_path, nullptr);
    // These slots are expected to be null, so whoever uses the table has to test them before
    // calling.
    EXPECT_EQ(p->archive_extension, nullptr);
    EXPECT_EQ(p->archive_description, nullptr);
    EXPECT_NE(p->load_failure_count, nullptr);
    EXPECT_NE(p->install_progress, nullptr);
    EXPECT_EQ(p->prepare_request, nullptr);
    EXPECT_EQ(p->plan_revision, nullptr);
    EXPECT_EQ(p->background_prepare, 0);
    // The flag is a field of the table itself. The pointer fetched earlier sees the change without
    // being fetched again, and the last call puts the flag back.
    mod_runtime_set_hide_hidden_features(true);
    EXPECT_EQ(p->hide_hidden_features, 1);
    mod_runtime_set_hide_hidden_features(false);
    EXPECT_EQ(p->hide_hidden_features, 0);
}

TEST_F(ModProvider, RecordsAreZeroFilledAndManifestTextsAreCutToTheirFields)
{
    // Six characters plus 34 make 40, which is longer than the version field. The record keeps the
    // first 31 and a terminator.
    const std::string long_version = "1.0.0-" + std::string(34, 'a');
    ASSERT_EQ(long_version.size(), 40u);
    mods.add("installed", "demo", "1.0.0",
             author_links(11) + plan_feature("f", "") +
                 "[[feature]]\nid = \"own\"\nname = \"Own\"\n"
                 "author = \"Feature Author\"\n" +
                 kControlledFeature,
             "author = \"Package Author\"\ndescription = \"" + std::string(600, 'd') +
                 "\"\nsource_url = \"https://example.org/src\"\n");
    mods.add("installed", "long", long_version, plan_feature("f", ""));
    open();
    ASSERT_EQ(p->package_count(nullptr), 2);

    auto package = scribbled<TrenloLauncherCModPackage>();
    ASSERT_EQ(p->package_get(nullptr, 0, &package), 1);
    EXPECT_STREQ(package.id, "demo");
    EXPECT_STREQ(package.author, "Package Author");
    EXPECT_EQ(package.author_link_count, 8) << "the record holds 8 of the 11 links";
    EXPECT_STREQ(package.author_links[7].name, "link7");
    EXPECT_STREQ(package.author_links[7].url, "https://example.org/7");
    // Of the 600 characters written to the manifest, 511 remain, leaving room for the terminator.
    EXPECT_EQ(std::strlen(package.description), 511u);
    // The manifest gives an address but no name for it, so this text is filled in by the
    // provider's side.
    EXPECT_STREQ(package.source_name, "Project page");
    // The package's count runs over its features: "on" and "level" both belong to g, while f and
    // own add nothing.
    EXPECT_EQ(package.option_count, 2);
    EXPECT_EQ(package.removable, 1);
    // The numbers are byte offsets into the record. A change to its fields moves them, so these
    // checks have to follow the layout.
    EXPECT_TRUE(zero_bytes(&package, 3876, 4132));
    EXPECT_TRUE(zero_bytes(&package, 4144, 4148)) << "reserved";

    // The record still holds the demo package's texts, so this read also shows that an earlier
    // reading is replaced.
    ASSERT_EQ(p->package_get(nullptr, 1, &package), 1);
    EXPECT_EQ(std::strlen(package.version), 31u);
    EXPECT_EQ(std::string(package.version), long_version.substr(0, 31));
    // An index just past the end and a negative one both answer 0 rather than reading a package.
    EXPECT_EQ(p->package_get(nullptr, 2, &package), 0);
    EXPECT_EQ(p->package_get(nullptr, -1, &package), 0);

    // One numbering runs through all packages: demo's f, own and g are 0 to 2, and long's f is 3.
    ASSERT_EQ(p->feature_count(nullptr), 4);
    auto feature = scribbled<TrenloLauncherCModFeature>();
    ASSERT_EQ(p->feature_get(nullptr, 0, &feature), 1);
    EXPECT_STREQ(feature.id, "f");
    EXPECT_STREQ(feature.author, "Package Author") << "a feature without an author reports the package's";
    // The links are inherited together with the author and are cut to 8 here as well.
    EXPECT_EQ(feature.author_link_count, 8);
    EXPECT_STREQ(feature.source_url, "https://example.org/src");
    EXPECT_STREQ(feature.group, "General");
    EXPECT_TRUE(zero_bytes(&feature, 4400, 4404)) << "reserved";
    ASSERT_EQ(p->feature_get(nullptr, 1, &feature), 1);
    EXPECT_STREQ(feature.author, "Feature Author");
    ASSERT_EQ(p->feature_get(nullptr, 2, &feature), 1);
    EXPECT_STREQ(feature.id, "g");
    EXPECT_EQ(feature.option_count, 2);
    ASSERT_EQ(p->feature_get(nullptr, 3, &feature), 1);
    EXPECT_STREQ(feature.package_id, "long");
    EXPECT_EQ(p->feature_get(nullptr, 4, &feature), 0);

    auto option = scribbled<TrenloLauncherCModOption>();
    // This index counts through the options of the whole package, whereas feature_option_get below
    // counts within one feature. Level is 1 either way, because no feature before g has options.
    ASSERT_EQ(p->option_get(nullptr, "demo", 1, &option), 1);
    EXPECT_STREQ(option.id, "level");
    EXPECT_STREQ(option.value, "3");
    EXPECT_EQ(option.type, 2);
    EXPECT_EQ(option.max, 9);
    EXPECT_TRUE(zero_bytes(&option, 1092, 1096)) << "padding";
    EXPECT_EQ(p->feature_option_get(nullptr, "demo", "f", 0, &option), 0) << "f has no option of its own";
    ASSERT_EQ(p->feature_option_get(nullptr, "demo", "g", 0, &option), 1);
    EXPECT_STREQ(option.id, "on");
    EXPECT_STREQ(option.value, "false");
}

TEST_F(ModProvider, DisabledFollowsTheControllingBooleanOnlyWhenItReadsExactlyTrue)
{
    mods.add("installed", "demo", "1.0.0", kControlledFeature);
    open();
    struct Case {
        const char* stored;
        i32 disabled;
    };
    for (const Case& c : {Case{"true", 1}, Case{"false", 0}, Case{"TRUE", 0}, Case{"1", 0}}) {
        // The text is put straight into the selection, bypassing feature_set_option, so the case
        // tests how a stored value is read and not what a setter accepts.
        mod_runtime_state().manager.selections["demo"].features["g"].values["on"] = c.stored;
        TrenloLauncherCModOption option;
        ASSERT_EQ(p->feature_option_get(nullptr, "demo", "g", 1, &option), 1);
        EXPECT_EQ(option.disabled, c.disabled) << c.stored;
        // Both ways of reading the option have to agree on whether it is disabled.
        ASSERT_EQ(p->option_get(nullptr, "demo", 1, &option), 1);
        EXPECT_EQ(option.disabled, c.disabled) << c.stored;
    }
}

TEST_F(ModProvider, IdsAndVersionsComeInByteOrderAndAMissingSelectedVersionIsCountedButNotRead)
{
    mods.add("installed", "demo", "1.9.0", plan_feature("f", ""));
    mods.add("installed", "demo", "1.10.0", plan_feature("f", ""));
    mods.add("bundled", "base", "1.0.0", plan_feature("f", ""));
    open();
    ASSERT_EQ(p->version_count(nullptr, "demo"), 2);
    EXPECT_EQ(p->version_count(nullptr, "nothing"), 0);
    // A null id is treated like an unknown package and counts no versions.
    EXPECT_EQ(p->version_count(nullptr, nullptr), 0);
    TrenloLauncherCModVersion version;
    ASSERT_EQ(p->version_get(nullptr, "demo", 0, &version), 1);
    // Byte order compares the third characters, '1' and '9', so 1.10.0 comes before 1.9.0. It is
    // also the higher version, since 10 is greater than 9, which is why it is the one selected.
    EXPECT_STREQ(version.version, "1.10.0");
    EXPECT_EQ(version.selected, 1) << "with no version named the highest one is selected";
    EXPECT_EQ(version.removable, 1);
    ASSERT_EQ(p->version_get(nullptr, "demo", 1, &version), 1);
    EXPECT_STREQ(version.version, "1.9.0");
    EXPECT_EQ(version.selected, 0);
    ASSERT_EQ(p->version_get(nullptr, "base", 0, &version), 1);
    EXPECT_EQ(version.removable, 0) << "the game's own package folder";

    TrenloLauncherCModPackage package;
    ASSERT_EQ(p->package_get(nullptr, 0, &package), 1);
    EXPECT_STREQ(package.id, "base");
    EXPECT_EQ(package.removable, 0);

    // Enabling a feature puts the package in use. Its selected version was removable above and no
    // longer is, and the package record changes with it.
    ASSERT_EQ(p->feature_enable(nullptr, "demo", "f", 1), 1) << error();
    ASSERT_EQ(p->version_get(nullptr, "demo", 0, &version), 1);
    EXPECT_EQ(version.removable, 0) << "the selected version of a package in use";
    ASSERT_EQ(p->package_get(nullptr, 1, &package), 1);
    EXPECT_EQ(package.has_enabled_feature, 1);
    EXPECT_EQ(package.removable, 0);

    // The version is written directly because select refuses one that is not installed. The count
    // still includes the package, so a loop up to package_count must check what package_get
    // answers.
    mod_runtime_state().manager.selections["demo"].version = "2.0.0";
    EXPECT_EQ(p->package_count(nullptr), 2);
    EXPECT_EQ(p->package_get(nullptr, 1, &package), 0) << "the selection names a version that is not installed";
    // Only base's feature is left: demo's is not listed while its selected version cannot be
    // found.
    EXPECT_EQ(p->feature_count(nullptr), 1);
}

TEST_F(ModProvider, ATexturePackIsCheckedUnlessReplacementsIsOffAndAnEmptyPathSkipsTheCheck)
{
    mods.add("installed", "tex", "1.0.0",
             plan_feature("f", "") +
                 "[[option]]\nfeature = \"f\"\nid = \"replacements\"\nlabel = \"Replacements\"\n"
                 "type = \"boolean\"\ndefault = false\n"
                 "[[resource]]\nfeature = \"f\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
                 "texture_game_id = \"SLUS-00001\"\n");
    open();
    const std::string folder = downloads.path();  // a folder, and no texture pack
    EXPECT_EQ(p->feature_resource_count(nullptr, "tex", "f"), 1);
    // The folder is accepted although it holds no texture pack, because replacements still has its
    // default of false.
    ASSERT_EQ(p->feature_resource_set_path(nullptr, "tex", "f", "pack", folder.c_str()), 1) << error();
    TrenloLauncherCModResource resource;
    ASSERT_EQ(p->feature_resource_get(nullptr, "tex", "f", 0, &resource), 1);
    EXPECT_EQ(std::string(resource.path), folder);
    EXPECT_STREQ(resource.format, "folder");

    // The refusal leaves the option at false, so the next step has to store "true" directly to
    // reach the state it wants to test.
    ASSERT_EQ(p->feature_set_option(nullptr, "tex", "f", "replacements", "true"), 0)
        << "switching replacements on checks the pack too";
    mod_runtime_state().manager.selections["tex"].features["f"].values["replacements"] = "true";
    const ModSelections before = mod_runtime_state().manager.selections;
    // The same folder that was accepted above is now refused; only the option's value has changed.
    EXPECT_EQ(p->feature_resource_set_path(nullptr, "tex", "f", "pack", folder.c_str()), 0);
    const std::string refused = error();
    EXPECT_FALSE(refused.empty());
    EXPECT_EQ(mod_runtime_state().manager.selections, before);
    ASSERT_EQ(p->feature_resource_get(nullptr, "tex", "f", 0, &resource), 1);
    EXPECT_EQ(resource.ok, 0u);
    EXPECT_EQ(std::string(resource.status), refused) << "the check's verdict is the status";

    // Replacements is still "true" here, so a texture check would have produced its own message.
    EXPECT_EQ(p->feature_resource_set_path(nullptr, "tex", "f", "pack", ""), 0);
    EXPECT_EQ(error(), "resource path is empty") << "the manager, not the texture check, refused it";
}

TEST_F(ModProvider, FailedChangesSayWhyAndKeepTheSelectionAndStateFile)
{
    mods.add("installed", "demo", "1.0.0",
             kControlledFeature + "[[resource]]\nfeature = \"g\"\nid = \"data\"\nlabel = \"Data\"\n");
    open();
    // With g enabled, version 1.0.0 is in use, which is what makes its removal below a failing
    // change.
    ASSERT_EQ(p->feature_enable(nullptr, "demo", "g", 1), 1) << error();
    std::string save_error;
    // Saving first gives the cases a settled state file to compare with. The folder's digest has
    // to be taken after this, since it covers the saved file.
    ASSERT_TRUE(mod_runtime_state().manager.save_state(&save_error)) << save_error;
    const std::string state = state_file();
    const ModSelections selections = mod_runtime_state().manager.selections;
    const std::string tree = tree_digest(mods.path());

    const std::string traversal = downloads.write("up.zip", zip_build({{"../x", zip_text("escaped")}}));
    const std::string absolute = downloads.write("abs.zip", zip_build({{"/x", zip_text("escaped")}}));
    // The text begins with the signature of a ZIP entry but has no archive structure behind it, so
    // it looks like an archive only in its first bytes.
    const std::string damaged = downloads.write("bad.zip", zip_text("PK\x03\x04 not an archive"));
    // This only forms a path; nothing is written there, as the last case needs it to be absent.
    const std::string missing = downloads.file("missing");
    struct Case {
        const char* what;
        std::function<i32()> change;
    };
    // The lambdas capture by reference and do nothing until the loop calls them, so the texts and
    // p have to outlive the table. The value 12 fails because level runs from 0 to 9.
    const std::vector<Case> cases = {
        {"an entry above the archive", [&] { return p->install(nullptr, traversal.c_str()); }},
        {"an absolute entry", [&] { return p->install(nullptr, absolute.c_str()); }},
        {"a damaged archive", [&] { return p->install(nullptr, damaged.c_str()); }},
        {"the version in use", [&] { return p->remove(nullptr, "demo", "1.0.0"); }},
        {"a value off the grid", [&] { return p->feature_set_option(nullptr, "demo", "g", "level", "12"); }},
        {"an unknown option", [&] { return p->set_option(nullptr, "demo", "nothing", "1"); }},
        {"an unknown version", [&] { return p->select(nullptr, "demo", "3.0.0"); }},
        {"a path that does not exist",
         [&] { return p->feature_resource_set_path(nullptr, "demo", "g", "data", missing.c_str()); }},
    };
    for (const Case& c : cases) {
        // Clearing first ensures that a text found afterwards was set by this change and not by
        // the case before it.
        mod_runtime_state().error.clear();
        EXPECT_EQ(c.change(), 0) << c.what;
        EXPECT_FALSE(error().empty()) << c.what;
        EXPECT_EQ(mod_runtime_state().manager.selections, selections) << c.what;
        EXPECT_EQ(state_file(), state) << c.what;
        // The digest catches files left behind by a broken-off unpacking, which neither the
        // selections nor state.toml would show.
        EXPECT_EQ(tree_digest(mods.path()), tree) << c.what;
    }
    std::error_code ec;
    // Both places an entry could have escaped to are checked: "../x" beside the mods folder, and
    // "/x" at the root.
    EXPECT_FALSE(fs::exists(fs::path(mods.path()).parent_path() / "x", ec));
    EXPECT_FALSE(fs::exists("/x", ec));
    EXPECT_EQ(p->install(nullptr, nullptr), 0);
    EXPECT_FALSE(error().empty()) << "a null text keeps the earlier failure";
}

TEST_F(ModProvider, QuickTogglesKeepAnEarlierFailureAndANetplayCommitWithoutNegotiationClearsIt)
{
    mods.add("installed", "demo", "1.0.0", kControlledFeature);
    open();
    ASSERT_EQ(p->select(nullptr, "demo", "9.9.9"), 0);
    const std::string earlier = error();
    ASSERT_FALSE(earlier.empty());
    // The toggle succeeds, yet the message of the failed select stays; a caller must go by the
    // answer and not by whether an error text is present.
    ASSERT_EQ(p->feature_set_quick(nullptr, "demo", "g", 1), 1);
    EXPECT_EQ(error(), earlier);
    TrenloLauncherCModFeature feature;
    ASSERT_EQ(p->feature_get(nullptr, 0, &feature), 1);
    EXPECT_EQ(feature.quick, 1);

    // With negotiation off the commit answers 1 and, unlike the quick toggle, clears the message
    // of the earlier select.
    mod_runtime_set_netplay_content_negotiation(false);
    EXPECT_EQ(p->commit_netplay(nullptr, ""), 1);
    EXPECT_EQ(error(), "");
}

TEST_F(ModProvider, DiagnosticsOfThePreviewConcernBothSidesOfARequirement)
{
    // The range ^2.0.0 accepts 2.0.0 up to but not including 3.0.0, so the 1.4.0 of q below cannot
    // satisfy it.
    mods.add("installed", "p", "1.0.0",
             plan_feature("old", "") + "[[requirement]]\nfeature = \"old\"\npackage = \"q\"\nversion = \"^2.0.0\"\n"
                                       "requires_feature = \"g\"\n");
    mods.add("installed", "q", "1.4.0", plan_feature("g", ""));
    open();
    mod_runtime_state().disc_path = downloads.file("disc.bin");  // as a commit leaves it: previews resolve
    // An unmet requirement does not stop the switch; it is reported through the diagnostics
    // instead.
    ASSERT_EQ(p->feature_enable(nullptr, "p", "old", 1), 1) << error();
    // The install check says it on p's side, in place of the plan's words; q's side keeps the plan's.
    const std::string message =
        "\"old\" needs q/g (^2.0.0), but only 1.4.0 of q is installed. Install a matching version.";
    EXPECT_EQ(p->diagnostic_count(nullptr, "p", "old"), 1);
    EXPECT_EQ(p->diagnostic_count(nullptr, "q", "g"), 1) << "the other side of the requirement";
    // Package and feature are matched as a pair: q and old both occur in the requirement, but not
    // on the same side.
    EXPECT_EQ(p->diagnostic_count(nullptr, "q", "old"), 0);
    EXPECT_EQ(p->diagnostic_count(nullptr, nullptr, "old"), 0);

    auto diagnostic = scribbled<TrenloLauncherCModDiagnostic>();
    ASSERT_EQ(p->diagnostic_get(nullptr, "p", "old", 0, &diagnostic), 1);
    EXPECT_EQ(diagnostic.severity, 2u);
    // The code is built from the kind of problem and the other side, as package/feature.
    EXPECT_STREQ(diagnostic.code, "requirement:q/g");
    EXPECT_EQ(std::string(diagnostic.message), message);
    EXPECT_STREQ(diagnostic.related_package, "q");
    EXPECT_STREQ(diagnostic.related_feature, "g");
    ASSERT_EQ(p->diagnostic_get(nullptr, "q", "g", 0, &diagnostic), 1);
    EXPECT_STREQ(diagnostic.related_package, "p") << "seen from q the other side is p";
    EXPECT_STREQ(diagnostic.related_feature, "old");
    EXPECT_EQ(p->diagnostic_get(nullptr, "q", "g", 1, &diagnostic), 0);

    auto feature = scribbled<TrenloLauncherCModFeature>();
    ASSERT_EQ(p->feature_get(nullptr, 0, &feature), 1);
    EXPECT_STREQ(feature.id, "old");
    EXPECT_EQ(feature.enabled, 1);
    EXPECT_EQ(feature.has_diagnostic, 1);
    EXPECT_EQ(std::string(feature.diagnostic), message);
    ASSERT_EQ(p->feature_get(nullptr, 1, &feature), 1);
    // The diagnostic is shown on g although g is off, so has_diagnostic must not be read as a sign
    // that the feature runs.
    EXPECT_EQ(feature.has_diagnostic, 1);
    EXPECT_EQ(feature.enabled, 0);
}

TEST_F(ModProvider, AnInstallShowsEveryProblemOfThePackageAtOnceAndPlayNamesThem)
{
    // A package for another game, needing a package that is missing and one in another version, with a
    // feature that needs a feature of a package that is not there and a file the user has not chosen.
    const std::string manifest =
        package_text("broken", "1.0.0", 11, "",
                     "[[dependency]]\nid = \"missing\"\nversion = \"^1.0.0\"\n"
                     "[[dependency]]\nid = \"q\"\nversion = \"^2.0.0\"\n" +
                         plan_feature("f") +
                         "[[requirement]]\nfeature = \"f\"\npackage = \"absent\"\nversion = \"*\"\n"
                         "requires_feature = \"x\"\n"
                         "[[resource]]\nfeature = \"f\"\nid = \"data\"\nlabel = \"Data file\"\nrequired = true\n",
                     "[[target]]\ngame_id = \"SLPS-99999\"\n");
    mods.add("installed", "q", "1.4.0", plan_feature("g", ""));
    open();
    const std::string archive =
        downloads.write("broken.zip", zip_build({{.name = "manifest.toml", .data = zip_text(manifest)}}));
    // The install succeeds in spite of the unmet needs, which are then reported as diagnostics
    // without opening the runtime again.
    ASSERT_EQ(p->install(nullptr, archive.c_str()), 1) << error();

    // The order is part of the expectation: the target first, then the two dependencies as the
    // manifest lists them, then the feature's requirement, and last its file.
    const std::vector<std::string> expected = {
        "This package is made for SLPS-99999, not for this game (SLUS-00001); it never runs here. Remove it on "
        "the Installed page.",
        "Needs the package missing (^1.0.0), which is not installed. Install it first.",
        "Needs q ^2.0.0, but only 1.4.0 is installed. Install a matching version.",
        "\"f\" needs absent/x (*), and absent is not installed. Install it first.",
        "\"f\" needs Data file, which is not chosen yet. Choose it on the Features page, under this feature.",
    };
    // ASSERT keeps the loop from asking for entries that are not there when the number differs.
    ASSERT_EQ(p->diagnostic_count(nullptr, "broken", "f"), static_cast<i32>(expected.size()));
    for (size_t i = 0; i < expected.size(); i++) {
        auto d = scribbled<TrenloLauncherCModDiagnostic>();
        ASSERT_EQ(p->diagnostic_get(nullptr, "broken", "f", static_cast<i32>(i), &d), 1);
        EXPECT_EQ(std::string(d.message), expected[i]) << i;
    }
    auto feature = scribbled<TrenloLauncherCModFeature>();
    ASSERT_EQ(p->feature_get(nullptr, 0, &feature), 1);
    ASSERT_STREQ(feature.package_id, "broken");
    EXPECT_EQ(feature.has_diagnostic, 1);
    // The feature record has room for one text and carries the first of the five; the others are
    // reached through diagnostic_get.
    EXPECT_EQ(std::string(feature.diagnostic), expected[0]);

    // The checks stay with the package in a later session too.
    open();
    EXPECT_EQ(p->diagnostic_count(nullptr, "broken", "f"), static_cast<i32>(expected.size()));

    // PLAY names the package, every problem and the fix; a run without the window is told the file and key.
    std::string said;
    // The commit is refused and hands back one line for each problem, with the package's name and
    // id in front, followed by the way out.
    EXPECT_FALSE(mod_runtime_commit(downloads.write("disc.bin", {1, 2, 3}), &said, true));
    std::string lines;
    for (const std::string& e : expected)
        lines += "Demo (broken): " + e + "\n";
    EXPECT_EQ(said, lines + "Switch the package off on the Mods page to play without it.");
    // The hint is compared whole, because its last lines are meant to be copied into state.toml
    // and so have to match the keys used there.
    EXPECT_EQ(mod_runtime_switch_off_hint(),
              "kivrel: to play without broken, switch it off on the launcher's Mods page, or set in " + mods.path() +
                  "/state.toml (adding the table where it is missing):\n"
                  "[[feature]]\npackage_id = \"broken\"\nid = \"f\"\nenabled = false\n");

    // Switched off, nothing stands in the way and no problem of an inactive feature is shown.
    ASSERT_EQ(p->feature_enable(nullptr, "broken", "f", 0), 1) << error();
    EXPECT_EQ(p->diagnostic_count(nullptr, "broken", "f"), 4) << "the file is asked for only while the feature is on";
    // The four remaining diagnostics do not block: with its only feature off, the package no
    // longer stands in the way of a start.
    EXPECT_TRUE(mod_runtime_state().manager.blocking_packages().empty());
}

TEST_F(ModProvider, ASwitchOrOptionChangedOnThePagesIsSavedAtOnce)
{
    mods.add("installed", "p", "1.0.0", plan_feature("f") + plan_int_option("f", "level", 0, 9, 3));
    open();
    ASSERT_EQ(p->feature_enable(nullptr, "p", "f", 0), 1) << error();
    // Searching for the three lines together ties the value to this package and feature, not to
    // some other table in the file.
    EXPECT_NE(state_file().find("package_id = \"p\"\nid = \"f\"\nenabled = false\n"), std::string::npos)
        << "kept without a PLAY: " << state_file();
    ASSERT_EQ(p->feature_set_option(nullptr, "p", "f", "level", "7"), 1) << error();
    // The value is kept as quoted text even though the option is an integer.
    EXPECT_NE(state_file().find("\"level\" = \"7\""), std::string::npos) << state_file();

    // What the next start reads back.
    open();
    auto feature = scribbled<TrenloLauncherCModFeature>();
    ASSERT_EQ(p->feature_get(nullptr, 0, &feature), 1);
    EXPECT_EQ(feature.enabled, 0);
}

TEST_F(ModProvider, APackageThatCannotBeReadIsListedWithItsReasonFirst)
{
    mods.add("installed", "good", "1.0.0", plan_feature("f"));
    // The manifest stops after the id, so reading it fails on the missing version, while the good
    // package beside it adds no failure.
    mods.put("installed/bad/1.0.0/manifest.toml", "format_version = 11\nid = \"bad\"\n");
    open();
    ASSERT_EQ(p->load_failure_count(nullptr), 1);
    auto d = scribbled<TrenloLauncherCModDiagnostic>();
    ASSERT_EQ(p->load_failure_get(nullptr, 0, &d), 1);
    EXPECT_EQ(d.severity, 2u);
    // For a load failure the code field carries the path of the manifest, since no package was
    // loaded that could be named.
    EXPECT_EQ(std::string(d.code), mods.path() + "/installed/bad/1.0.0/manifest.toml");
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // message begins with the reason.
    EXPECT_EQ(std::string(d.message).rfind("[error] key \"version\" not found", 0), 0u)
        << "the reason first: " << d.message;
    EXPECT_EQ(p->load_failure_get(nullptr, 1, &d), 0);
}

TEST_F(ModProvider, AnInstallReportsItsProgressAndStopsWhenCancelledWithoutHoldingTheLock)
{
    open();
    // Null may be passed for both numbers when only the answer matters.
    EXPECT_EQ(p->install_progress(nullptr, nullptr, nullptr), 0) << "no install runs";
    // The size is 64 MiB of one repeated byte. It packs small with deflate, method 8, yet takes
    // long enough to write out that the polling loop can catch the install at work.
    const std::vector<u8> big(64u << 20, 7);
    const std::string archive = downloads.write(
        "big.zip",
        zip_build({{.name = "manifest.toml", .data = zip_text(package_text("big", "1.0.0", 11, "", plan_feature("f")))},
                   {.name = "big.bin", .data = big, .method = 8}}));
    // The install answers 0 or 1, so -1 means it is still running. The value is atomic because
    // both threads use it.
    std::atomic<int> result{-1};
    // Between here and the join no ASSERT may be used: leaving the test with a joinable thread
    // would end the whole process.
    std::thread worker([&] { result = p->install(nullptr, archive.c_str()); });
    u64 written = 0, total = 0;
    // The loop ends when some bytes have been written or when the install is over. Without the
    // first condition, an install that finished before it was observed would leave the loop
    // waiting forever.
    while (result == -1 && !(p->install_progress(nullptr, &written, &total) == 1 && written > 0))
        std::this_thread::yield();
    // The window's own calls go on while the archive is unpacked.
    EXPECT_GE(p->package_count(nullptr), 0);
    p->install_cancel(nullptr);
    worker.join();
    EXPECT_EQ(p->install_progress(nullptr, nullptr, nullptr), 0);
    // A cancel that came after the last piece was written lets the install finish; otherwise it stops it.
    if (result == 0) {
        EXPECT_EQ(error(), "install cancelled");
        // The total counts unpacked bytes over both entries. The manifest is built again from the
        // same arguments to get its length.
        EXPECT_EQ(total, big.size() + package_text("big", "1.0.0", 11, "", plan_feature("f")).size());
        EXPECT_FALSE(fs::exists(mods.path() + "/installed/big"));
        // The cancel concerned only the install that was running; the same archive then installs
        // normally.
        ASSERT_EQ(p->install(nullptr, archive.c_str()), 1) << error();
    }
    // Whichever way the race went, the package is installed by now, so this check holds for both.
    EXPECT_TRUE(fs::exists(mods.path() + "/installed/big/1.0.0/big.bin"));
}

TEST_F(ModProvider, AResourceSaysWhetherItsPathIsChosenAndStillThere)
{
    mods.add("installed", "demo", "1.0.0",
             plan_feature("f", "") +
                 "[[resource]]\nfeature = \"f\"\nid = \"secret\"\nlabel = \"Secret\"\nhidden = true\n"
                 "[[resource]]\nfeature = \"f\"\nid = \"data\"\nlabel = \"Data\"\nrequired = true\n"
                 "file_patterns = \"*.bin\"\n");
    open();
    // The hidden resource is declared first, so finding data at index 0 below shows that hidden
    // ones are left out of the numbering too.
    ASSERT_EQ(p->feature_resource_count(nullptr, "demo", "f"), 1) << "a hidden resource is not listed";
    auto resource = scribbled<TrenloLauncherCModResource>();
    ASSERT_EQ(p->feature_resource_get(nullptr, "demo", "f", 0, &resource), 1);
    EXPECT_STREQ(resource.id, "data");
    // The record was scribbled over first, so an empty path here was written by the callback.
    EXPECT_STREQ(resource.path, "");
    EXPECT_STREQ(resource.status, "Not selected");
    EXPECT_EQ(resource.ok, 0u);
    EXPECT_EQ(resource.required, 1u);
    EXPECT_STREQ(resource.format, "file");
    EXPECT_STREQ(resource.file_patterns, "*.bin");
    EXPECT_EQ(p->feature_resource_get(nullptr, "demo", "f", 1, &resource), 0);

    const std::string file = downloads.write("data.bin", {1, 2, 3});
    ASSERT_EQ(p->feature_resource_set_path(nullptr, "demo", "f", "data", file.c_str()), 1) << error();
    ASSERT_EQ(p->feature_resource_get(nullptr, "demo", "f", 0, &resource), 1);
    EXPECT_EQ(std::string(resource.path), file);
    EXPECT_STREQ(resource.status, "Selected");
    EXPECT_EQ(resource.ok, 1u);

    fs::remove(file);
    // Nothing was set between the two reads, so the status is worked out from the disk at each
    // read and not remembered from the choice.
    ASSERT_EQ(p->feature_resource_get(nullptr, "demo", "f", 0, &resource), 1);
    EXPECT_STREQ(resource.status, "Selected path is missing");
    EXPECT_EQ(resource.ok, 0u);
}

}  // namespace KV_TEST_FILE
