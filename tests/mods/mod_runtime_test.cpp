// The mod session as start-up opens and commits it: the texture-pack folders it makes, a second session
// that forgets the first, a mods folder that cannot be read, the disc measured once per local commit, a
// failing plan that leaves the committed one, and the save-state scope.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "disc/chd_reader.h"
#include "execution/instruction_sites.h"
#include "manifest_fixture.h"
#include "mod_counter_total.h"
#include "mods/mod_counters.h"
#include "mods/mod_runtime.h"
#include "support/chd_writer.h"
#include "support/child_run.h"
#include "support/disc_fixture.h"
#include "support/scoped_env.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;
using namespace KivrelV4;

// Each test gets an empty data home and ends with the process-wide mod session reset. The
// ModsFolder a test creates is a local of its body, so it is gone before this fixture is
// destroyed; without the reset the session would still name a deleted folder when the next test
// starts.
struct ModRuntime : testing::Test {
    ModRuntime() : data("XDG_DATA_HOME", home.path().c_str()) {}
    // The destructor body runs before the members are destroyed, so the reset still happens with
    // the temporary data home in place.
    ~ModRuntime() override { mod_runtime_initialize({}, "", 0, {}, nullptr); }
    // Must stay declared before data: members are constructed in declaration order, and the
    // initializer of data reads home.path().
    TempDir home;
    ScopedEnv data;
};

TEST_F(ModRuntime, StartUpMakesTheTexturePackFolderOfTheGameUnderAFolderSafeName)
{
    ModsFolder mods;
    const std::string pack = "[[feature]]\nid = \"tex\"\nname = \"T\"\ndefault_enabled = true\n"
                             "[[resource]]\nfeature = \"tex\"\nid = \"pack\"\nlabel = \"P\"\nformat = \"folder\"\n"
                             "[[plugin]]\nfeature = \"tex\"\nid = \"psx.hd-textures\"\n";
    mods.add("installed", "hd", "1.0.0", pack, "", 11, "[[target]]\ngame_id = \"A b.c\"\n");
    // Both packages share one manifest body and differ only in the case of the first letter of
    // game_id, so the empty path checked for "other" can only come from the target comparison.
    mods.add("installed", "other", "1.0.0", pack, "", 11, "[[target]]\ngame_id = \"a b.c\"\n");
    // The preset text shows that a successful start leaves the caller's error string alone; an
    // empty string could not tell "not written" from "cleared".
    std::string error = "untouched";
    ASSERT_TRUE(mod_runtime_initialize(mods.path(), "A b.c", 0x80010000, {}, &error));
    EXPECT_EQ(error, "untouched");
    // The space and the dot of "A b.c" each become an underscore, giving "A_b_c". The test chooses
    // no path for the resource, so the path the manager reports below was filled in by start-up.
    const fs::path folder = fs::path(mods.path()) / "texture-packs" / "A_b_c";
    EXPECT_TRUE(fs::is_directory(folder / "replacements"));
    EXPECT_TRUE(fs::is_directory(folder / "dumps"));
    EXPECT_EQ(mod_runtime_state().manager.feature_resource_path("hd", "tex", "pack"), folder);
    EXPECT_TRUE(mod_runtime_state().manager.feature_resource_path("other", "tex", "pack").empty())
        << "a target differing in letter case is another game";
    EXPECT_EQ(mod_runtime_root(), fs::path(mods.path()));
    EXPECT_EQ(mod_runtime_state().main_write_trigger, 0x00010000u) << "kept as a physical address";
}

TEST_F(ModRuntime, ASecondSessionForgetsTheFirstAndAnUnreadableImageIsNoError)
{
    ModsFolder mods;
    ASSERT_TRUE(mod_runtime_initialize(mods.path(), "SLUS-00001", 0, {}, nullptr));
    ASSERT_TRUE(mod_runtime_commit({}, nullptr, true));
    // The reference is taken once and read again after the second initialize, so the test relies
    // on the session being one object that is reset in place, not replaced.
    RuntimeMods& m = mod_runtime_state();
    EXPECT_TRUE(m.committed);
    // These fields are filled by hand because an empty commit would leave nothing in them to
    // forget. Each has its own check after the second start, and a new per-session field needs a
    // line in both places.
    m.plan.fingerprint = "first";
    m.effective_disc_path = "/first/derived.bin";
    m.user_overlay_index[3] = {0};
    m.disc_patches_enabled = true;
    mod_runtime_set_session_plan_fp(std::string(64, 'a'));

    std::string error;
    // The image path names a file that does not exist. The start still succeeds and leaves the
    // image digest empty, with no text in either the caller's error or the session's own.
    ASSERT_TRUE(mod_runtime_initialize(mods.path(), "SLUS-00001", 0, fs::path(mods.path()) / "absent.bin", &error));
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(m.image_sha256.empty());
    EXPECT_TRUE(m.error.empty());
    EXPECT_TRUE(m.ready);
    EXPECT_FALSE(m.committed);
    EXPECT_TRUE(mod_runtime_fingerprint().empty());
    EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
    EXPECT_TRUE(m.user_overlay_index.empty());
    EXPECT_FALSE(m.disc_patches_enabled);
    EXPECT_TRUE(mod_runtime_session_plan_fp().empty());
}

// A broken state.toml must not end the game: the session runs without mods, and its save states share
// the scope of a run with none instead of refusing the session for a catalog that never loaded.
TEST_F(ModRuntime, AnUnreadableSelectionRunsWithoutModsAndSharesTheSaveStateScope)
{
    ModsFolder mods;
    mods.put("state.toml", "[[[ not toml");
    std::string error;
    EXPECT_FALSE(mod_runtime_initialize(mods.path(), "SLUS-00001", 0, {}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(mod_runtime_state().ready);
    EXPECT_TRUE(mod_runtime_root().empty());
    // Both strings start as "x" so that the empty scope checked below must have been written by
    // the call, not left over from construction.
    std::string scope = "x", scope_error = "x";
    EXPECT_TRUE(mod_runtime_savestate_scope(scope, scope_error)) << scope_error;
    EXPECT_EQ(scope, "");
    // Start-up has failed, yet the commit succeeds, so a caller may go on to commit without first
    // asking whether the session is ready.
    EXPECT_TRUE(mod_runtime_commit({}, &error, true)) << "nothing to commit";
    // Read after the commit as well as the start, so it covers both chances to overwrite the file.
    // The text must match byte for byte, broken syntax included.
    EXPECT_EQ(test_read_file(mods.path() + "/state.toml"), "[[[ not toml") << "the user's file is left alone";
}

TEST_F(ModRuntime, ALocalCommitMeasuresADiscOnceAndANetplayCommitEveryTime)
{
    ModsFolder mods;
    TempDir discs;
    const std::string disc = disc_fixture::write_iso(discs);
    ASSERT_TRUE(mod_runtime_initialize(mods.path(), "SLUS-00001", 0, {}, nullptr));
    struct Case {
        bool local;
        u64 measured;
    } cases[] = {{true, 1}, {true, 0}, {false, 1}, {false, 1}};
    for (const Case& c : cases) {
        // The counter's total is compared as a difference, since earlier commits may already have
        // added to it. With a total of 1 before the second row, the total must still be 1 after
        // it.
        const u64 before = mod_counter_total("startup.disc_hash");
        std::string error;
        ASSERT_TRUE(mod_runtime_commit(disc, &error, c.local)) << error;
        EXPECT_EQ(mod_counter_total("startup.disc_hash") - before, c.measured) << "local " << c.local;
        // Checked on the rows that measure nothing too: a reused digest must still be present at
        // its full 64 characters, together with its path.
        EXPECT_EQ(mod_runtime_state().disc_digest.size(), 64u);
        EXPECT_EQ(mod_runtime_state().disc_path, fs::path(disc));
    }
}

TEST_F(ModRuntime, AFailingPlanReportsEveryErrorAndLeavesTheCommittedOne)
{
    ModsFolder mods;
    ASSERT_TRUE(mod_runtime_initialize(mods.path(), "SLUS-00001", 0, {}, nullptr));
    ASSERT_TRUE(mod_runtime_commit({}, nullptr, true));
    RuntimeMods& m = mod_runtime_state();
    m.plan.fingerprint = "committed";
    ModResolution bad;
    bad.fingerprint = "bad";
    // Two errors are needed to see the joining: they come out in order with one newline between
    // them and none at the end.
    bad.errors = {"a/f: first fault", "b/g: second fault"};
    // A leftover message shows that the failing plan replaces the session's error and does not
    // append to it.
    m.error = "an older, unrelated message";
    // The file is removed first so that its absence at the end proves that install_plan did not
    // write it. fs::remove does not fail if the file was not there.
    fs::remove(mods.path() + "/state.toml");
    std::string error;
    EXPECT_FALSE(install_plan(bad, true, false, &error));
    EXPECT_EQ(error, "a/f: first fault\nb/g: second fault");
    EXPECT_EQ(m.error, error);
    EXPECT_EQ(m.plan.fingerprint, "committed");
    EXPECT_TRUE(m.committed);
    // The failing plan does land in preview while plan keeps the committed one, so code that needs
    // what is in force must read plan, not preview.
    EXPECT_EQ(m.preview.fingerprint, "bad");
    EXPECT_FALSE(fs::exists(mods.path() + "/state.toml")) << "a failing plan writes no selection";
}

TEST_F(ModRuntime, TheSaveStateScope)
{
    ModsFolder mods;
    ASSERT_TRUE(mod_runtime_initialize(mods.path(), "SLUS-00001", 0, {}, nullptr));
    std::string scope, error;
    // Before a commit the scope is refused outright. An empty scope would be a wrong answer here,
    // because empty is also the valid shared scope that the same call returns after the commit.
    EXPECT_FALSE(mod_runtime_savestate_scope(scope, error));
    EXPECT_EQ(error, "Save-state content plan has not been committed");
    ASSERT_TRUE(mod_runtime_commit({}, nullptr, true));
    EXPECT_TRUE(mod_runtime_savestate_scope(scope, error)) << error;
    EXPECT_EQ(scope, "") << "no isolated package: the shared scope";

    // Fixed immediates turn even the shared scope into a digest of the 64 selectors.
    const int live = g_psx_mod_immediate_live;
    g_psx_mod_immediate_live = 1;
    // Builds a scope from a known selector state: reset, open a session, set at most one selector
    // inside an activation, then ask. The live flag is set to 1 again after the activation ends,
    // so the answer does not depend on what the calls before it left there.
    auto scope_with = [](u32 slot, u32 value) {
        psx_mod_immediate_reset();
        psx_mod_immediate_begin_session(0);
        psx_mod_immediate_begin_activation();
        // A value of 0 skips the setter, so scope_with(0, 0) is the digest with no selector set,
        // whatever slot is passed.
        if (value)
            psx_mod_set_immediate_selector(slot, value);
        psx_mod_immediate_end_activation();
        g_psx_mod_immediate_live = 1;
        std::string s, e;
        EXPECT_TRUE(mod_runtime_savestate_scope(s, e)) << e;
        return s;
    };
    const std::string none = scope_with(0, 0);
    EXPECT_EQ(none.size(), 64u);
    EXPECT_EQ(none.find_first_not_of("0123456789abcdef"), std::string::npos);
    std::vector<std::string> seen = {none};
    // The slots are both ends of the range, 0 and 63, with 1 and 31 between them. The value is 1
    // in each, so only the position differs, and every new scope is compared with all earlier
    // ones: a digest that ignored the slot would fail at slot 1.
    for (u32 slot : {0u, 1u, 31u, 63u}) {
        const std::string s = scope_with(slot, 1);
        for (const std::string& other : seen)
            EXPECT_NE(s, other) << "slot " << slot;
        seen.push_back(s);
    }
    // Runs after slot 63 was set, so it also shows that the reset clears earlier selectors and
    // that nothing of them leaks into the digest.
    EXPECT_EQ(scope_with(0, 0), none) << "the same selectors, the same scope";
    // The selectors and the live flag are global to the process, so both are put back for the
    // tests that follow.
    psx_mod_immediate_reset();
    g_psx_mod_immediate_live = live;
}

TEST_F(ModRuntime, AnIsolatedPackageNeedsAVerifiedPlan)
{
    ModsFolder mods;
    mods.add("installed", "iso", "1.0.0", "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n",
             "save_compatibility = \"isolated\"\n");
    ASSERT_TRUE(mod_runtime_initialize(mods.path(), "SLUS-00001", 0, {}, nullptr));
    std::string error;
    // Each scan warning becomes a failure with its own text, so a mistake in the manifest above
    // shows up here and not as a puzzling package count below.
    for (const std::string& warning : mod_runtime_state().manager.scan_warnings)
        ADD_FAILURE() << warning;
    ASSERT_TRUE(mod_runtime_commit({}, &error, true)) << error;
    std::string scope;
    ASSERT_TRUE(mod_runtime_savestate_scope(scope, error)) << error;
    ASSERT_EQ(mod_runtime_state().plan.packages.size(), 1u) << "its feature is on by default";
    // With an isolated package in the plan the scope is the plan's fingerprint, so a different
    // plan gets its own save states.
    EXPECT_EQ(scope, mod_runtime_fingerprint());
    EXPECT_EQ(scope.size(), 64u);
    // The resource is pushed straight into the committed plan with an empty digest. The scope call
    // that succeeded a moment ago now fails, so the check runs at each call and not just at
    // commit. The message takes "iso/f" and "media" from the first three fields.
    mod_runtime_state().plan.resources.push_back({"iso", "f", "media", {}, "file", "", nullptr});
    EXPECT_FALSE(mod_runtime_savestate_scope(scope, error));
    EXPECT_EQ(error, "iso/f: netplay requires a verified size and SHA-256 for resource media");
}

}  // namespace KV_TEST_FILE

namespace KV_TEST_FILE {

// The launcher's commit runs with its progress function; a cancel there is "Preparation canceled." and
// keeps the plan committed before. Media preparers import into the user's own data folder, made private.
TEST_F(ModRuntime, ALauncherCommitCanBeCanceledAndImportsStayPrivate)
{
    ModsFolder mods;
    ASSERT_TRUE(mod_runtime_initialize(mods.path(), "SLUS-00001", 0, {}, nullptr));
    std::vector<std::string> said;
    std::string error;
    // Returning true lets the commit go on, and the texts are collected in order. Only the first
    // and last are pinned, so steps may be added between them without breaking the test.
    ASSERT_TRUE(mod_runtime_prepare_for_launcher({}, &error, [&](float, const std::string& text) {
        said.push_back(text);
        return true;
    })) << error;
    ASSERT_GE(said.size(), 2u);
    EXPECT_EQ(said.front(), "Checking selected content");
    EXPECT_EQ(said.back(), "Content ready");
    // The marker replaces the real fingerprint. An empty commit would resolve to the same plan
    // again, so without it a canceled call that wrongly installed its plan would go unnoticed.
    mod_runtime_state().plan.fingerprint = "kept";
    EXPECT_FALSE(mod_runtime_prepare_for_launcher({}, &error, [](float, const std::string&) { return false; }));
    EXPECT_EQ(error, "Preparation canceled.");
    EXPECT_EQ(mod_runtime_fingerprint(), "kept");
    // If the canceling function were still installed, this plain commit would fail with
    // "Preparation canceled." too.
    EXPECT_TRUE(mod_runtime_commit({}, &error, true)) << "the progress function was the launcher's call's alone";

    const std::string imports = home.path() + "/kivrel/imports";
    EXPECT_FALSE(fs::exists(imports)) << "no package has a preparer to run";

    ModsFolder prepared;
    prepared.add("installed", "prep", "1.0.0", "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n",
                 "prepare = \"test.nowhere\"\n");
    // This package names a preparer that nobody registered, so the commit fails. The imports
    // folder is nevertheless there afterwards, which means it is made before the preparer is
    // looked up.
    ASSERT_TRUE(mod_runtime_initialize(prepared.path(), "SLUS-00001", 0, {}, nullptr));
    EXPECT_FALSE(mod_runtime_commit({}, &error, true));
    EXPECT_EQ(error, "Demo: media preparer is not installed");
    struct stat st {};
    ASSERT_EQ(::stat(imports.c_str(), &st), 0);
    // The mask 0777 drops the file-type bits that st_mode also carries. What is left must be
    // exactly 0700: full access for the owner, none for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace KV_TEST_FILE

namespace KV_TEST_FILE {

// A pack folder's verdict is kept until a forced check asks again; "replacements" off skips the check.
TEST_F(ModRuntime, TheTexturePackCheckKeepsItsVerdictUnlessForced)
{
    ModsFolder mods;
    mods.add("installed", "hd", "1.0.0",
             "[[feature]]\nid = \"tex\"\nname = \"T\"\ndefault_enabled = true\n"
             "[[resource]]\nfeature = \"tex\"\nid = \"pack\"\nlabel = \"P\"\nformat = \"folder\"\n"
             "texture_game_id = \"SLUS-00001\"\n");
    ASSERT_TRUE(mod_runtime_initialize(mods.path(), "SLUS-00001", 0, {}, nullptr));
    const std::string folder = mods.path() + "/pack";
    fs::create_directory(folder);
    std::string error;
    ASSERT_TRUE(mod_runtime_state().manager.set_feature_resource_path("hd", "tex", "pack", folder, &error)) << error;
    // The path is chosen while the folder exists and the folder is removed afterwards, which gives
    // a selected path that points nowhere.
    fs::remove(folder);
    const ModPackage& package = *mod_runtime_state().manager.selected_package("hd");
    // Clears verdicts that may have been kept earlier in the same process, so that the first check
    // below really looks at the disk.
    mod_runtime_forget_texture_verdicts();
    EXPECT_FALSE(texture_install_check(package, "tex", error, false));
    EXPECT_EQ(error, "No texture pack installed - selected folder is missing.");
    fs::create_directory(folder);
    // Emptied so that the next check has to supply the text itself: a kept verdict carries its
    // message, not just the refusal.
    error.clear();
    EXPECT_FALSE(texture_install_check(package, "tex", error, false)) << "the kept verdict";
    EXPECT_EQ(error, "No texture pack installed - selected folder is missing.");
    // Asked again, the folder is there but holds no pack for the game: a verdict of its own.
    EXPECT_FALSE(texture_install_check(package, "tex", error, true));
    const std::string asked_again = error;
    // rfind with position 0 can match only at the start, so this is a prefix test; the text after
    // that sentence is left open.
    EXPECT_EQ(asked_again.rfind("Not installed - Incompatible or unidentified pack: no target for SLUS-00001.", 0), 0u)
        << asked_again;
    // With the folder gone, a fresh look would report it as missing again. Getting the other
    // message shows that the forced verdict replaced the first one in the store.
    fs::remove(folder);
    EXPECT_FALSE(texture_install_check(package, "tex", error, false));
    EXPECT_EQ(error, asked_again) << "the newer verdict is kept";
}

}  // namespace KV_TEST_FILE

namespace KV_TEST_FILE {

std::vector<u8> file_bytes(const std::string& path)
{
    const std::string text = test_read_file(path);
    return std::vector<u8>(text.begin(), text.end());
}

// Computes the expected value directly from the bytes, without sha256_file, so the two can be
// compared as separate results. The 32 digest bytes become 64 hex characters.
std::string digest_of(const std::vector<u8>& bytes)
{
    u8 digest[32];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    return psx_digest_hex(digest, 32);
}

// A CUE sheet is fingerprinted over its data track's file, a CHD over its decoded sectors, so a CHD
// compressed another way keeps its fingerprint; an image that cannot be read names itself.
TEST(ModImageFingerprint, OverTheDataTrackOrTheDecodedSectors)
{
    TempDir dir;
    const std::string cue = disc_fixture::write_cue_bin(dir);
    const std::string plain_chd = write_fixture_chd(dir.file("plain.chd"), {});
    ChdWriteOptions packed;
    packed.codecs = {kChdCodecCdZlib};
    const std::string packed_chd = write_fixture_chd(dir.file("packed.chd"), packed);
    std::string digest, error;
    ASSERT_TRUE(sha256_file(cue, digest, &error)) << error;
    EXPECT_EQ(digest, digest_of(file_bytes(dir.file("disc (Track 1).bin"))));
    std::string plain, compressed;
    ASSERT_TRUE(sha256_file(plain_chd, plain, &error)) << error;
    ASSERT_TRUE(sha256_file(packed_chd, compressed, &error)) << error;
    EXPECT_EQ(plain, compressed);
    EXPECT_EQ(plain.size(), 64u);
    // Guards the equality above: the two CHD digests must match because of their decoded content,
    // so hashing the container file itself has to give something else.
    EXPECT_NE(plain, digest_of(file_bytes(plain_chd))) << "not the file's bytes";

    // An empty path means no image and is a success with an empty digest, unlike a path that
    // cannot be read, which fails in the loop below.
    EXPECT_TRUE(sha256_file({}, digest, &error));
    EXPECT_EQ(digest, "");
    struct Case {
        std::string image;
        std::string message;
    } cases[] = {
        {dir.file("absent.iso"), "cannot fingerprint image: " + dir.file("absent.iso")},
        {dir.write("broken.chd", std::vector<u8>(100, 7)),
         "cannot decode image fingerprint: cannot open the CHD image \"" + dir.file("broken.chd") +
             "\": not a CHD file (no \"MComprHD\" signature)"},
    };
    for (const Case& c : cases) {
        digest = "old";
        EXPECT_FALSE(sha256_file(c.image, digest, &error)) << c.image;
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(digest, "") << "no digest is left from before";
    }
}

// A CHD of 420 frames whose track record claims a pregap of 2^31 sectors it does not store: the digest
// would hash zeros for hours. It is refused when the image is opened, well within the two seconds the
// child is given before its alarm ends it.
TEST(ModImageFingerprint, AnImageClaimingMoreSectorsThanItHoldsIsRefusedAtOnce)
{
    TempDir dir;
    const std::string chd = dir.file("lie.chd");
    ASSERT_TRUE(chd_write(chd, disc_fixture::chd_frames(),
                          {{1, "MODE2_RAW", 200}, {2, "AUDIO", 100, 2147483000, "MODE2"}}, {}));
    // The digest runs in a child process because the alarm's default action kills the process it
    // fires in. A hang then ends just the child, and the exit code is not 3.
    const ChildResult r = run_in_child([&] {
        alarm(2);
        std::string digest, error;
        const bool hashed = measured_disc_digest(chd, digest, &error);
        // The child's strings do not reach the parent, so the error text travels through stderr
        // and is read from r.err. Exit code 3 marks a refusal, 0 a digest that was computed.
        std::fprintf(stderr, "%s\n", error.c_str());
        return hashed ? 0 : 3;
    });
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_NE(
        r.err.find("cannot decode image fingerprint: the CHD image \"" + chd + "\" has track 2 with PREGAP:2147483000"),
        std::string::npos)
        << r.err;
}

// A netplay commit installs only a plan this machine resolves exactly as the session's host did.
TEST_F(ModRuntime, ANetplayCommitNeedsTheSessionsPlan)
{
    ModsFolder mods;
    ASSERT_TRUE(mod_runtime_initialize(mods.path(), "SLUS-00001", 0, {}, nullptr));
    const std::string here = mod_runtime_plan_fingerprint_portable();
    ASSERT_EQ(here.size(), 64u);
    const std::string host = std::string(64, '0');
    struct Case {
        std::string session;
        bool ok;
    } cases[] = {{"", true}, {here, true}, {host, false}};
    for (const Case& c : cases) {
        mod_runtime_set_session_plan_fp(c.session);
        std::string error;
        EXPECT_EQ(mod_runtime_commit({}, &error, false), c.ok) << c.session;
        if (!c.ok) {
            EXPECT_EQ(error, "this machine resolves the session's mods differently from the host (host " +
                                 host.substr(0, 16) + ", here " + here.substr(0, 16) + ")");
        }
    }
    // Cleared so that the refusal expected below comes from the resource check and not from the
    // host comparison that just failed.
    mod_runtime_set_session_plan_fp("");

    ModResolution plan;
    plan.ok = true;
    // Unlike a resource with an empty digest, this one carries 64 characters of digest, and the
    // plan is still refused: the text alone does not make a resource verified.
    plan.resources.push_back({"p", "f", "media", {}, "file", std::string(64, 'a'), nullptr});
    std::string error;
    EXPECT_FALSE(install_plan(plan, false, true, &error));
    EXPECT_EQ(error, "p/f: netplay requires a verified size and SHA-256 for resource media");
}

// The test compares only this function's address with the stored provider.
int provider(i32* index)
{
    *index = 1;
    return 1;
}

// A plug-in's disc-change request is kept only while a committed plan's plug-in activates; none always
// clears it.
TEST_F(ModRuntime, ADiscRequestProviderIsTakenOnlyDuringActivation)
{
    ModsFolder mods;
    ASSERT_TRUE(mod_runtime_initialize(mods.path(), "SLUS-00001", 0, {}, nullptr));
    ASSERT_TRUE(mod_runtime_commit({}, nullptr, true));
    RuntimeMods& m = mod_runtime_state();
    ModResolution::Plugin plugin;
    // The first row meets all conditions and each later row changes exactly one of them, so a
    // failing row names the condition that is not being checked.
    struct Case {
        const char* what;
        bool ok, activating, running, netplay_view, taken;
    } cases[] = {
        {"an activating plug-in", true, true, true, false, true},
        {"outside activation", true, false, true, false, false},
        {"with no plug-in running", true, true, false, false, false},
        {"for a plan that is not usable", false, true, true, false, false},
        {"for a netplay view", true, true, true, true, false},
    };
    for (const Case& c : cases) {
        // Clearing first keeps a provider taken in an earlier row from being mistaken for one
        // taken in this row.
        psx_mod_set_disc_request_provider(nullptr);
        m.plan.ok = c.ok;
        m.activating = c.activating;
        m.running_plugin = c.running ? &plugin : nullptr;
        m.netplay_view = c.netplay_view;
        psx_mod_set_disc_request_provider(provider);
        EXPECT_EQ(g_disc_request_provider == provider, c.taken) << c.what;
        EXPECT_EQ(g_disc_request_owner == &plugin, c.taken) << c.what;
    }
    // Activation is switched off before the clearing call, which shows that passing null works
    // outside activation, where a real provider would be refused.
    m.activating = false;
    psx_mod_set_disc_request_provider(nullptr);
    EXPECT_EQ(g_disc_request_provider, nullptr);
    EXPECT_EQ(g_disc_request_owner, nullptr);
    // The session points at plugin, a local of this test, so the pointer must be dropped before
    // the test returns.
    m.running_plugin = nullptr;
    m.netplay_view = false;
}

TEST_F(ModRuntime, APackageCountsAsEnabledByAnyOfItsFeatures)
{
    ModsFolder mods;
    mods.add("installed", "two", "1.0.0",
             "[[feature]]\nid = \"a\"\nname = \"A\"\n[[feature]]\nid = \"b\"\nname = \"B\"\n");
    ASSERT_TRUE(mod_runtime_initialize(mods.path(), "SLUS-00001", 0, {}, nullptr));
    ModPackageManager& manager = mod_runtime_state().manager;
    const ModPackage& package = *manager.selected_package("two");
    EXPECT_FALSE(package_has_enabled_feature(package));
    // The second feature is the one switched on, so a check that stopped after the first feature
    // would still answer false.
    ASSERT_TRUE(manager.set_feature_enabled("two", "b", true));
    EXPECT_TRUE(package_has_enabled_feature(package));
}

}  // namespace KV_TEST_FILE
