// Media preparation: which packages and features are prepared, what a preparer is given, which of its
// outputs are kept, and that a failure or a cancel anywhere leaves the selections as they were.
// Preparers are process-wide, so each case registers its own under an id of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "manifest_fixture.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_plugin_registry.h"

using namespace KivrelV4;
namespace fs = std::filesystem;

namespace KV_TEST_FILE {

// The game id passed to each run. The fixture's usual target covers it, so a package is skipped
// only when a case gives it another target.
const char* const kGame = "SLUS-00001";
// Sixty-four hex digits, the length of a SHA-256 in text. The cases expect success with paths such
// as /t, so what they exercise is that a digest is declared, not what a file contains.
const std::string kDigest(64, 'a');

// Feature f ("Fast loads", on by default) with a required input "src" and a required output "table",
// an optional output "extra" and an output "plain" without a digest.
std::string prepared_tables()
{
    // Each resource differs in one property that decides how an output is judged: src is an input,
    // table must be returned, extra may be left out, and plain lacks the digest an output needs to
    // be accepted.
    const std::string tables =
        "[[feature]]\nid = \"f\"\nname = \"Fast loads\"\ndefault_enabled = true\n"
        "[[resource]]\nfeature = \"f\"\nid = \"src\"\nlabel = \"Source disc\"\ninput_only = true\nrequired = true\n"
        "[[resource]]\nfeature = \"f\"\nid = \"table\"\nlabel = \"Load table\"\nrequired = true\nsize = 4\n"
        "sha256 = \"" +
        kDigest +
        "\"\n"
        "[[resource]]\nfeature = \"f\"\nid = \"extra\"\nlabel = \"Extra\"\nsize = 4\nsha256 = \"" +
        kDigest +
        "\"\n"
        "[[resource]]\nfeature = \"f\"\nid = \"plain\"\nlabel = \"Plain\"\n";
    return tables;
}

// The calls have an order: add() writes packages to disk, load() builds the manager from them, and
// run() prepares. A package added after load() is not applied to the manager until load() runs
// again.
struct Prepare {
    ModsFolder mods;
    ModPackageManager m;
    std::vector<std::string> progress_texts;
    // While empty it equals neither of the expected progress texts, so the callback keeps
    // answering true and the run goes on.
    std::string cancel_at;  // the progress text that answers false
    std::string error;

    // Package `id` of the shape above, with its input chosen unless `with_input` is false.
    void add(const std::string& id, const std::string& prepare, bool with_input = true,
             const std::string& target = kPlainTarget)
    {
        mods.add("installed", id, "1.0.0", prepared_tables(), "prepare = \"" + prepare + "\"\n", 11, target);
        // The choice is only remembered here, because the manager that has to store the path is
        // not built until load().
        inputs[id] = with_input;
    }
    void load()
    {
        m = mods.manager();
        // The file is written before its path is chosen and stays unused when no package takes an
        // input.
        mods.put("disc.bin", "the user's disc");
        for (const auto& [id, with_input] : inputs)
            if (with_input) {
                // A failed ASSERT leaves only load(), not the test that called it, so the message
                // is what points back to a broken set-up.
                ASSERT_TRUE(m.set_feature_resource_path(id, "f", "src", mods.path() + "/disc.bin", &error)) << error;
            }
    }
    bool run(bool use_secondary = false)
    {
        return m.prepare_resources(kGame, "/games/image.cue", "/imports", &error, use_secondary,
                                   [this](float fraction, const std::string& text) {
                                       EXPECT_EQ(fraction, -1.0f);
                                       // The text is recorded before the answer is worked out, so
                                       // a canceled run still lists the report at which it
                                       // stopped.
                                       progress_texts.push_back(text);
                                       return text != cancel_at;
                                   });
    }
    std::map<std::string, bool> inputs;
};

// Registers a preparer under a fresh id that answers with `outputs` (or fails with `fault`).
std::string preparer(const std::map<std::string, fs::path>& outputs, const std::string& fault = "",
                     ModMediaPrepareFn secondary = nullptr)
{
    // The counter lives as long as the process, giving test.prep-1, test.prep-2 and so on. The ids
    // written out in other cases end in a word, so they cannot collide with these.
    static int s_serial = 0;
    const std::string id = "test.prep-" + std::to_string(++s_serial);
    // EXPECT is used because ASSERT needs a function returning void. The lambda copies outputs and
    // fault, since it is called long after this function has returned.
    EXPECT_TRUE(mod_register_media_preparer(
        id,
        [outputs, fault](const ModPrepareContext&, std::map<std::string, fs::path>& out, std::string& error) {
            // A fault wins over outputs: the preparer then answers false and leaves the output map
            // untouched.
            if (!fault.empty()) {
                error = fault;
                return false;
            }
            out = outputs;
            return true;
        },
        std::move(secondary)));
    return id;
}

TEST(ModPrepare, DeclaredOutputsBecomeTheFeatureResourcePaths)
{
    Prepare t;
    // The preparer writes here through a reference and stays registered after this test ends, when
    // seen no longer exists. No other case may therefore use its id.
    ModPrepareContext seen;
    const std::string id = "test.prep-context";
    ASSERT_TRUE(mod_register_media_preparer(
        id,
        [&seen](const ModPrepareContext& context, std::map<std::string, fs::path>& out, std::string&) {
            seen = context;
            out["table"] = "/imports/table.bin";
            return true;
        },
        nullptr));
    t.add("a", id);
    t.load();
    const ModSelections before = t.m.selections;
    ASSERT_TRUE(t.run()) << t.error;
    EXPECT_EQ(t.progress_texts, (std::vector<std::string>{"Preparing Fast loads", "Verifying prepared content"}));
    // ASSERT stops the test here, since the next line reads through the pointer.
    ASSERT_NE(seen.package, nullptr);
    EXPECT_EQ(seen.package->id, "a");
    EXPECT_EQ(seen.feature_id, "f");
    EXPECT_EQ(seen.game_image, "/games/image.cue");
    EXPECT_EQ(seen.imports_folder, "/imports");
    EXPECT_EQ(seen.data_folder, fs::path(t.mods.path()).parent_path());
    // The whole map is compared, so this also shows that the output resources are not handed over
    // as inputs.
    EXPECT_EQ(seen.inputs, (std::map<std::string, fs::path>{{"src", t.mods.path() + "/disc.bin"}}));
    EXPECT_TRUE(seen.progress);
    const ModFeatureSelection& f = t.m.selections.at("a").features.at("f");
    EXPECT_EQ(f.resources.at("table"), "/imports/table.bin");
    // The new path is merged into the feature's resources; the input the user chose must survive
    // beside it.
    EXPECT_EQ(f.resources.at("src"), before.at("a").features.at("f").resources.at("src"));
    EXPECT_TRUE(t.m.feature_enabled("a", "f")) << "the feature's state is as it was";
}

TEST(ModPrepare, EveryFailureNamesItsCauseAndKeepsTheSelections)
{
    // An empty fault marks a row that must succeed; otherwise it is the complete error text,
    // including the package name where the manager puts it in front.
    struct Case {
        const char* what;
        std::string prepare;
        bool with_input;
        std::string fault;
    } cases[] = {
        {"no such preparer", "test.nowhere", true, "Demo: media preparer is not installed"},
        {"a required input not chosen", preparer({{"table", "/t"}}), false, "Demo: select Source disc"},
        {"the preparer fails", preparer({}, "the disc cannot be read"), true, "Demo: the disc cannot be read"},
        {"an input returned", preparer({{"table", "/t"}, {"src", "/s"}}), true,
         "preparer returned an undeclared or unverified output"},
        {"an unknown output", preparer({{"table", "/t"}, {"nope", "/n"}}), true,
         "preparer returned an undeclared or unverified output"},
        {"an output without a digest", preparer({{"table", "/t"}, {"plain", "/p"}}), true,
         "preparer returned an undeclared or unverified output"},
        {"a required output missing", preparer({{"extra", "/e"}}), true, "Demo: preparer omitted Load table"},
        {"an optional output missing", preparer({{"table", "/t"}}), true, ""},
    };
    for (const Case& c : cases) {
        // A fresh folder and manager for each row keep one row's selections and progress texts out
        // of the next.
        Prepare t;
        t.add("a", c.prepare, c.with_input);
        t.load();
        const ModSelections before = t.m.selections;
        EXPECT_EQ(t.run(), c.fault.empty()) << c.what;
        // A successful run stores the table path, so the comparison with the earlier selections
        // below would not hold for it.
        if (c.fault.empty())
            continue;
        EXPECT_EQ(t.error, c.fault) << c.what;
        EXPECT_EQ(t.m.selections, before) << c.what;
        // The preparer is looked up before its feature is announced; nothing is verified after a failure.
        EXPECT_EQ(t.progress_texts.size(), c.prepare == "test.nowhere" ? 0u : 1u) << c.what;
    }
}

TEST(ModPrepare, ALaterPackageFailingDiscardsTheEarlierOutputs)
{
    Prepare t;
    t.add("a", preparer({{"table", "/a-table"}}));
    t.add("b", preparer({}, "broken"));
    t.load();
    const ModSelections before = t.m.selections;
    EXPECT_FALSE(t.run());
    EXPECT_EQ(t.error, "Demo: broken");
    EXPECT_EQ(t.m.selections, before);
    // Two announcements show that a was already prepared when b failed, and the absent
    // verification text shows that the run stopped there.
    EXPECT_EQ(t.progress_texts, (std::vector<std::string>{"Preparing Fast loads", "Preparing Fast loads"}));
}

TEST(ModPrepare, CancellingChangesNothing)
{
    // The second text comes after the preparer has answered, so its outputs are already collected
    // and still have to be dropped.
    for (const char* at : {"Preparing Fast loads", "Verifying prepared content"}) {
        Prepare t;
        t.add("a", preparer({{"table", "/t"}}));
        t.load();
        t.cancel_at = at;
        const ModSelections before = t.m.selections;
        EXPECT_FALSE(t.run()) << at;
        EXPECT_EQ(t.error, "Preparation canceled.") << at;
        EXPECT_EQ(t.m.selections, before) << at;
    }
}

TEST(ModPrepare, PackagesForOtherGamesAndFeaturesThatAreOffAreSkipped)
{
    Prepare other_game;
    // The unregistered preparer works as a tripwire: looking it up would fail the run, so success
    // proves the package was passed over.
    other_game.add("a", "test.unregistered", true, "[[target]]\ngame_id = \"SLES-99999\"\n");
    other_game.load();
    EXPECT_TRUE(other_game.run()) << other_game.error << ": its preparer is never looked up";
    // Verification is announced even when no feature was prepared.
    EXPECT_EQ(other_game.progress_texts, (std::vector<std::string>{"Verifying prepared content"}));

    Prepare off;
    off.add("a", "test.unregistered");
    off.load();
    // The feature is on by default, so it has to be switched off after loading for the skip to be
    // tested.
    ASSERT_TRUE(off.m.set_feature_enabled("a", "f", false, &off.error)) << off.error;
    EXPECT_TRUE(off.run()) << off.error;

    // The counterpart to the first case: "*" covers kGame too, so the same unregistered preparer
    // is now looked up and the run fails.
    Prepare wildcard;
    wildcard.add("a", "test.unregistered", true, "[[target]]\ngame_id = \"*\"\n");
    wildcard.load();
    EXPECT_FALSE(wildcard.run());
    EXPECT_EQ(wildcard.error, "Demo: media preparer is not installed");
}

TEST(ModPrepare, TheSecondaryFunctionRunsOnlyWhenAskedFor)
{
    Prepare t;
    const std::string id = preparer({{"table", "/primary"}}, "",
                                    [](const ModPrepareContext&, std::map<std::string, fs::path>& out, std::string&) {
                                        out["table"] = "/secondary";
                                        return true;
                                    });
    t.add("a", id);
    t.load();
    ASSERT_TRUE(t.run(true)) << t.error;
    EXPECT_EQ(t.m.selections.at("a").features.at("f").resources.at("table"), "/secondary");
    // The second run replaces the path stored by the first, which shows that the choice of
    // function belongs to the call and is not remembered.
    ASSERT_TRUE(t.run(false)) << t.error;
    EXPECT_EQ(t.m.selections.at("a").features.at("f").resources.at("table"), "/primary");

    Prepare none;
    none.add("a", preparer({{"table", "/t"}}));
    none.load();
    // There is no falling back to the primary function, although it is registered and would
    // succeed.
    EXPECT_FALSE(none.run(true));
    EXPECT_EQ(none.error, "Demo: ") << "no secondary function";
}

TEST(ModPrepare, AnErrorRaisedByAPreparerEndsTheRunWithItsMessage)
{
    Prepare t;
    // The explicit bool return type is needed because a body that only throws would be deduced as
    // void, which does not convert to the registered function type.
    ASSERT_TRUE(mod_register_media_preparer(
        "test.prep-throws",
        [](const ModPrepareContext&, std::map<std::string, fs::path>&, std::string&) -> bool {
            throw std::runtime_error("the image vanished");
        },
        nullptr));
    t.add("a", "test.prep-throws");
    t.load();
    const ModSelections before = t.m.selections;
    EXPECT_FALSE(t.run());
    // The exception's text arrives as it is, without the "Demo: " that precedes an error a
    // preparer reports by answering false.
    EXPECT_EQ(t.error, "the image vanished");
    EXPECT_EQ(t.m.selections, before);
}

}  // namespace KV_TEST_FILE
