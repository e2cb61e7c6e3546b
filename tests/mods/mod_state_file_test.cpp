// state.toml: what a save writes and a load reads back, the refusals of a damaged file, and that no
// failure of a save (a folder that cannot be written, a rename that fails, a writer killed before its
// rename) costs the previous file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "manifest_fixture.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_state_file.h"
#include "platform/atomic_file.h"
#include "support/child_run.h"
#include "support/file_size_limit.h"

using namespace KivrelV4;
namespace fs = std::filesystem;

namespace KV_TEST_FILE {

// The two features differ in their default: "on" declares default_enabled = true and "off" leaves
// the key out. The layout test needs that difference to see which flag is written for a feature
// that was never switched.
const std::string kFeatures = "[[feature]]\nid = \"on\"\nname = \"On\"\ndefault_enabled = true\n"
                              "[[feature]]\nid = \"off\"\nname = \"Off\"\n";

std::string state_path(const ModsFolder& mods) { return mods.path() + "/state.toml"; }

// Loads `text` as state.toml; "" when it loads, else the message after "<path>: ".
std::string load_fault(const ModsFolder& mods, ModPackageManager& m, const std::string& text)
{
    // The manager belongs to the caller and is not reset here, so a test can look at what a
    // refused load left in it, or load a second text over the first.
    test_write_file(state_path(mods), text);
    std::string error;
    if (m.load_state(&error))
        return "";
    const std::string prefix = state_path(mods) + ": ";
    // rfind with position 0 matches only at the very start, so a path that turns up later in the
    // message does not count.
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
    // A message shorter than the prefix would make substr throw std::out_of_range; the min turns
    // that case into "" and leaves the failure to the expectation above.
    return error.substr(std::min(prefix.size(), error.size()));
}

TEST(ModStateFile, EveryTextComesBackAsItWasSaved)
{
    // Two entries depend on how they are spelled. "\x01byte" in one literal would read the b as a
    // third hex digit and give 0x1B, hence the split. The text with a NUL needs its length, 3 + 1
    // + 6 = 10, or the string would end at "nul".
    const std::string texts[] = {
        "plain",
        "quote \" and\nnewline",
        "tab\there",
        std::string("one\x01"
                    "byte"),
        "del\x7f",
        "back\\slash\r",
        std::string("nul\0inside", 10),
        "caf\xc3\xa9",
    };
    for (const std::string& text : texts) {
        ModsFolder mods;
        ModPackageManager m(mods.path());
        // The same text goes through each place that holds free text: a version, a feature value,
        // two kinds of path, and last a key, where quoting matters as much as in a value.
        m.selections["p"].version = text;
        m.selections["p"].features["f"].values["o"] = text;
        m.selections["p"].features["f"].resources["r"] = "/media/" + text;
        m.sources["donor"] = "/srv/" + text;
        m.quick_visibility["p/" + text] = true;
        std::string error;
        ASSERT_TRUE(m.save_state(&error)) << error;
        // A second manager on the same folder starts without the selections, so what it holds
        // after the load came from the file and not from memory.
        ModPackageManager back(mods.path());
        ASSERT_TRUE(back.load_state(&error)) << error << "\n" << test_read_file(state_path(mods));
        const ModSelection& s = back.selections["p"];
        EXPECT_EQ(s.version, text);
        EXPECT_EQ(s.features.at("f").values.at("o"), text);
        EXPECT_EQ(s.features.at("f").resources.at("r"), "/media/" + text);
        EXPECT_EQ(back.sources.at("donor"), fs::path("/srv/" + text));
        // The text is part of the key here, so a wrongly escaped character would show as a missing
        // entry rather than a different value.
        EXPECT_EQ(back.quick_visibility.count("p/" + text), 1u);
    }
    EXPECT_EQ(quote_toml("a\x01\x1f\x7f\t"), "\"a\\u0001\\u001F\\u007F\\t\"");
}

TEST(ModStateFile, TheLayoutFollowsTheCatalog)
{
    ModsFolder mods;
    // One package with features and one with a plain option, because the two are saved
    // differently: "old" gets an enabled line and a values table, "feat" just its id, with its
    // state in the [[feature]] tables.
    mods.add("installed", "feat", "1.0.0", kFeatures);
    mods.add("installed", "old", "1.0.0", "[[option]]\nid = \"flag\"\nlabel = \"Flag\"\ntype = \"boolean\"\n");
    ModPackageManager m = mods.manager();
    ASSERT_TRUE(m.set_enabled("old", true));
    ASSERT_TRUE(m.set_option("old", "flag", "true"));
    ASSERT_TRUE(m.set_feature_enabled("feat", "off", true));
    // Touched through its values only: saved with the manifest's default flag.
    m.selections["feat"].features["on"].values["x"] = "1";
    // "gone" has no manifest in the folder. Its version must survive the save, but the enabled
    // flag set on the next line is not written, as the expected text shows.
    m.selections["gone"].version = "2.0.0";
    m.selections["gone"].enabled = true;
    ASSERT_TRUE(m.save_state());
    // Comparing the whole text pins the order too: packages by id (feat, gone, old), then features
    // by id (off before on), whatever order they were touched in above.
    EXPECT_EQ(test_read_file(state_path(mods)), "format_version = 2\n"
                                                "\n[[package]]\nid = \"feat\"\n"
                                                "\n[[package]]\nid = \"gone\"\nversion = \"2.0.0\"\n"
                                                "\n[[package]]\nid = \"old\"\nenabled = true\n[package.values]\n"
                                                "\"flag\" = \"true\"\n"
                                                "\n[[feature]]\npackage_id = \"feat\"\nid = \"off\"\nenabled = true\n"
                                                "\n[[feature]]\npackage_id = \"feat\"\nid = \"on\"\nenabled = true\n"
                                                "[feature.values]\n\"x\" = \"1\"\n");
    ModPackageManager back = mods.manager();
    ASSERT_TRUE(back.load_state());
    // Nobody chose "on"; its flag was written from the manifest's default, and an enabled line in
    // the file is read back as an explicit choice.
    EXPECT_TRUE(back.selections["feat"].features["on"].enabled_set) << "the default was saved as a choice";
    EXPECT_TRUE(back.selections["feat"].features["on"].enabled);
    EXPECT_FALSE(back.selections["feat"].enabled) << "a feature-style package has no enabled line";
    EXPECT_TRUE(back.selections["old"].enabled);
    EXPECT_EQ(back.selections["old"].values["flag"], "true");
    EXPECT_EQ(back.selections["gone"].version, "2.0.0");
}

TEST(ModStateFile, ADamagedFileIsRefusedWithItsPathAndWhatWasReadStays)
{
    // 97 characters make an id that is refused for its length alone, since the letter itself is
    // allowed.
    const std::string long_id(97, 'a');
    // Each text is well-formed TOML with one fault of meaning, so the message comes from the state
    // reader. The second case puts a good package before the bad one and is used again below by
    // its index, so keep its place when adding cases.
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"format_version = 3\n", "unsupported state format_version"},
        {"format_version = 2\n[[package]]\nid = \"a\"\n[[package]]\nid = \"" + long_id + "\"\n",
         "invalid state package id"},
        {"format_version = 2\n[[package]]\nid = \".a\"\n", "invalid state package id"},
        {"format_version = 2\n[[package]]\nid = \"a\"\n[package.values]\nx = 1.5\n",
         "state option values must be scalar"},
        {"format_version = 2\n[sources]\n\"Bad Id\" = \"/x\"\n", "invalid shared source binding"},
        {"format_version = 2\n[sources]\nok = 3\n", "invalid shared source binding"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"B\"\nenabled = true\n",
         "invalid state feature identity"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"b\"\nenabled = true\n[feature.values]\nx = [1]\n",
         "state feature option values must be scalar"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"b\"\nenabled = true\n[feature.resources]\n"
         "\"R\" = \"/x\"\n",
         "invalid state feature resource id"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"b\"\nenabled = true\n[feature.resources]\n"
         "r = 1\n",
         "state feature resource paths must be strings"},
    };
    for (const Case& c : cases) {
        // A fresh folder and manager for each case keep one refusal from colouring the next.
        ModsFolder mods;
        ModPackageManager m(mods.path());
        EXPECT_EQ(load_fault(mods, m, c.text), c.message) << c.text;
    }
    ModsFolder mods;
    ModPackageManager m(mods.path());
    // The load is not rolled back: package "a" was stored before the over-long id was reached, and
    // it is still in the manager after the failure.
    ASSERT_NE(load_fault(mods, m, cases[1].text), "");
    EXPECT_EQ(m.selections.size(), 1u) << "the package read before the bad one stays";
    EXPECT_EQ(m.selections.count("a"), 1u);
    // For the next three texts just the presence of a message is checked, not its wording;
    // load_fault still insists that it begins with the file's path.
    EXPECT_NE(load_fault(mods, m, "format_version = \"2\"\n"), "") << "the library's own message";
    EXPECT_NE(load_fault(mods, m, "[[package]\n"), "");
    EXPECT_NE(load_fault(mods, m, "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"b\"\n"), "")
        << "a feature without its enabled flag";
}

TEST(ModStateFile, WhatTheFileMayOmitOrHoldBesides)
{
    ModsFolder mods;
    ModPackageManager m(mods.path());
    // The subscript alone creates an entry. Both maps are filled first so that the load has
    // something to clear; with empty maps the checks below would pass even if it did nothing.
    m.selections["x"];
    m.quick_visibility["x/y"] = true;
    std::string error;
    ASSERT_TRUE(m.load_state(&error)) << "no file is no selection: " << error;
    EXPECT_TRUE(m.selections.empty());
    EXPECT_TRUE(m.quick_visibility.empty());

    // Values of the wrong type are not errors here: enabled = "yes" reads as false and version = 3
    // as empty. Option values are kept as text instead, so 3 becomes "3" and true becomes "true".
    EXPECT_EQ(load_fault(mods, m,
                         "format_version = 1\n[quick_mods]\n\"a/b\" = \"yes\"\n\"a/c\" = false\n"
                         "[[package]]\nid = \"a\"\nenabled = \"yes\"\nversion = 3\n[package.values]\nn = 3\nb = true\n"
                         "[[feature]]\npackage_id = \"a\"\nid = \"b\"\nenabled = true\n"),
              "");
    EXPECT_EQ(m.quick_visibility.size(), 1u) << "an entry that is no boolean is skipped";
    // The entry is stored with its value false, so hidden and absent are different states; at()
    // would throw if "a/c" had been dropped.
    EXPECT_FALSE(m.quick_visibility.at("a/c"));
    EXPECT_FALSE(m.selections["a"].enabled);
    EXPECT_EQ(m.selections["a"].version, "");
    EXPECT_EQ(m.selections["a"].values["n"], "3");
    EXPECT_EQ(m.selections["a"].values["b"], "true");
    EXPECT_TRUE(m.selections["a"].features.empty()) << "format 1 has no feature tables";

    // The same manager loads again, now with a feature whose package has no [[package]] table of
    // its own.
    EXPECT_EQ(load_fault(mods, m, "format_version = 2\n[[feature]]\npackage_id = \"q\"\nid = \"b\"\nenabled = false\n"),
              "");
    ASSERT_EQ(m.selections.count("q"), 1u) << "a feature table makes its package's selection";
    EXPECT_FALSE(m.selections["q"].enabled);
    EXPECT_TRUE(m.selections["q"].version.empty());
    // enabled_set records that the file had the line, not what it said: it is true here although
    // the line says false.
    EXPECT_TRUE(m.selections["q"].features["b"].enabled_set);
}

// The file a failed save must leave as it was.
struct SavedState {
    // Saves version 1.0.0, keeps the file's bytes in `before`, then changes the version in memory
    // to 2.0.0. Without that last step a save that wrongly got through would write the same text
    // and go unnoticed.
    SavedState()
    {
        m = ModPackageManager(mods.path());
        m.selections["kept"].version = "1.0.0";
        EXPECT_TRUE(m.save_state());
        before = test_read_file(state_path(mods));
        m.selections["kept"].version = "2.0.0";
    }
    // Declared before the manager, so the folder exists when the manager is pointed at it and is
    // destroyed after it.
    ModsFolder mods;
    ModPackageManager m;
    std::string before;
};

TEST(ModStateFile, AFailedSaveLeavesThePreviousFileByteForByte)
{
    {
        SavedState s;
        // The bytes FF and FE never occur in UTF-8, so this path has no valid spelling in a TOML
        // file. It is legal as a file name, which is how such a path could get here.
        s.m.selections["kept"].features["f"].resources["r"] = std::string("/media/\xff\xfe.bin");
        std::string error;
        EXPECT_FALSE(s.m.save_state(&error));
        EXPECT_NE(error.find("feature kept/f"), std::string::npos) << "names what holds the name: " << error;
        EXPECT_NE(error.find(state_path(s.mods)), std::string::npos) << error;
        EXPECT_EQ(test_read_file(state_path(s.mods)), s.before);
    }
    {
        // A full disk: the new file cannot be written whole.
        SavedState s;
        s.m.selections["kept"].features["f"].values["long"] = std::string(4096, 'x');
        std::string error;
        {
            // The inner scope holds the limit around the save alone, so the reads and checks that
            // follow do not run under it. The 4096-byte value cannot fit in 256 bytes, so the
            // write must stop part way.
            FileSizeLimit full(256);
            EXPECT_FALSE(s.m.save_state(&error));
        }
        EXPECT_EQ(error.rfind("cannot write " + state_path(s.mods) + ": ", 0), 0u) << error;
        EXPECT_EQ(test_read_file(state_path(s.mods)), s.before);
        EXPECT_TRUE(test_temporary_files(s.mods.path()).empty()) << "the partial temporary is removed";
    }
    // A folder that cannot be written (its mode binds everyone but the superuser).
    if (geteuid() != 0) {
        SavedState s;
        // Mode 0500 still lets the owner list and read the folder but not create a file in it,
        // which the temporary needs.
        ASSERT_EQ(chmod(s.mods.path().c_str(), 0500), 0);
        std::string error;
        EXPECT_FALSE(s.m.save_state(&error));
        // Write permission comes back before the checks, so that the folder can be removed even
        // when one of them fails.
        chmod(s.mods.path().c_str(), 0700);
        EXPECT_EQ(error.rfind("cannot write " + state_path(s.mods) + ": ", 0), 0u) << error;
        EXPECT_EQ(test_read_file(state_path(s.mods)), s.before);
    }
    {
        // A folder where state.toml belongs: the rename cannot replace it, and nothing in it is lost.
        ModsFolder mods;
        ModPackageManager m(mods.path());
        // This puts a folder with content at the path the save wants to replace. A rename of a
        // file onto a folder fails, so the file inside must still be there.
        mods.put("state.toml/inside.txt", "keep me");
        m.selections["kept"];
        std::string error;
        EXPECT_FALSE(m.save_state(&error));
        EXPECT_NE(error.find(state_path(mods)), std::string::npos) << error;
        EXPECT_EQ(test_read_file(mods.path() + "/state.toml/inside.txt"), "keep me");
    }
    {
        // A file where the mods folder belongs.
        ModsFolder mods;
        mods.put("blocked", "a file");
        // The path runs through a plain file, so the mods folder cannot be made. The save stops at
        // that step, with its own message instead of "cannot write".
        ModPackageManager m(mods.path() + "/blocked/mods");
        std::string error;
        EXPECT_FALSE(m.save_state(&error));
        EXPECT_EQ(error.rfind("cannot create mods directory: ", 0), 0u) << error;
    }
}

TEST(ModStateFile, AWriterKilledBeforeItsRenameLeavesThePreviousFile)
{
    SavedState s;
    const ChildResult child = run_in_child([&] {
        // _exit ends the child at once, without destructors, which is as near to a kill as the
        // test can time. If the hook were never reached, the child would return 0 and the check
        // for 7 would fail.
        psx::atomic_write_set_before_rename_hook([](const char*) { _exit(7); });
        s.m.save_state();
        return 0;
    });
    EXPECT_EQ(child.exit_code, 7) << "the child stopped between its write and its rename";
    EXPECT_EQ(test_read_file(state_path(s.mods)), s.before);
    ModPackageManager back(s.mods.path());
    ASSERT_TRUE(back.load_state());
    EXPECT_EQ(back.selections["kept"].version, "1.0.0");
    // The hook was set in the child alone, so the parent's save goes through to its rename.
    ASSERT_TRUE(s.m.save_state()) << "and the next save succeeds";
    EXPECT_TRUE(test_temporary_files(s.mods.path()).empty()) << "the killed writer's temporary is cleared away";
}

}  // namespace KV_TEST_FILE
