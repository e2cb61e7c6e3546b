// A package's derived disc built from the user's stock disc by the outside decoder, cached by the plan's
// fingerprint and reused while its digest holds, the cache pruned to the current image and the last; every
// failure names itself, removes its work file and leaves an older cached disc and the committed one as
// they were. Also the stock ranges an overlay replaces and
// the disc index of a committed plan.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "manifest_fixture.h"
#include "mods/derived_disc.h"
#include "mods/mod_runtime.h"
#include "support/chd_writer.h"
#include "support/derived_disc_fixture.h"
#include "support/disc_fixture.h"
#include "support/scoped_env.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;
using namespace KivrelV4;
namespace ddf = derived_disc_fixture;

// Builds xdelta3 patches between two generated disc images, installs them as mod packages and
// checks what the mod runtime caches, reports and leaves mounted. The fixture's session()
// initialises the runtime over a mods folder, enables one package and commits, and the tests then
// read the effective disc path, the captured output and the error text. Later tests skip the
// package manifest and hand a ModResolution built in memory to install_plan, to check stock
// ranges, conflicts and the sector index. The runtime state is shared by the whole process, so the
// fixture re-initialises it when a test ends. Tests that need a real decode skip themselves when
// no decoder is installed.
bool decoder_installed()
{
    // The error_code overload turns a failed lookup into false instead of an exception, so a
    // machine without the decoder reaches the skip.
    std::error_code ec;
    return fs::is_regular_file(ddf::kDecoder, ec);
}

// GTEST_SKIP returns from the function it is expanded in, so this belongs directly in a test body;
// inside a helper it would leave only the helper and the test would run on.
#define SKIP_WITHOUT_DECODER() \
    if (!decoder_installed())  \
    GTEST_SKIP() << "the xdelta3 decoder is not installed (" << ddf::kDecoder << "); scripts/setup.sh installs it"

struct DerivedDisc : testing::Test {
    // The discs are written in the body, after all members exist, because write_discs needs `work`
    // and its result goes into `discs`.
    DerivedDisc() : data("XDG_DATA_HOME", home.path().c_str()), decoder("KIVREL_XDELTA3", ddf::kDecoder)
    {
        discs = ddf::write_discs(work);
    }
    // A destructor's body runs before its members are destroyed, so the shared runtime is
    // re-initialised while the temporary folders it was using still exist.
    ~DerivedDisc() override { mod_runtime_initialize({}, "", 0, {}, nullptr); }

    // A legacy package "<id>" in `folder` whose derived disc is `patch_bytes`, declaring the given output.
    static void add_package(const ModsFolder& folder, const std::string& id, const std::string& patch_bytes, u64 size,
                            const std::string& sha, const std::string& patch_sha = "")
    {
        // The patch is written first because the manifest's digest is taken from the file on disk.
        // A caller that passes `patch_sha` replaces that digest, which is how a mismatch between
        // manifest and patch is staged.
        const std::string patch = folder.put("installed/" + id + "/1.0.0/disc.vcdiff", patch_bytes);
        folder.add(
            "installed", id, "1.0.0",
            ddf::derived_disc_table("disc.vcdiff", patch_sha.empty() ? ddf::file_sha256(patch) : patch_sha, size, sha));
    }
    std::string good_patch()
    {
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a string cannot do. The bytes are returned instead of the path so that a test
        // can cut them or place them in several folders.
        EXPECT_TRUE(ddf::make_patch(discs.stock_bin, discs.modded_bin, work.file("good.vcdiff")));
        return test_read_file(work.file("good.vcdiff"));
    }
    // Size and digest are read from the generated image on each call, so manifests follow the
    // fixture's discs with no constants to keep in step.
    u64 modded_size() const { return fs::file_size(discs.modded_bin); }
    std::string modded_sha() const { return ddf::file_sha256(discs.modded_bin); }

    // Only package `id` selected in the current session.
    static void select_only(const std::string& id)
    {
        ModPackageManager& manager = mod_runtime_state().manager;
        for (const auto& [package, versions] : manager.catalog) {
            (void)versions;
            // The other packages are switched off as well as `id` on. The failure test calls this
            // twice in one session, first for "good" and then for "bad", and the second plan must
            // not still contain the first package.
            EXPECT_TRUE(manager.set_enabled(package, package == id));
        }
    }
    bool commit(std::string& error, std::string* said = nullptr)
    {
        // GoogleTest allows one capture per stream at a time, so both are closed again before this
        // function returns; an early return in between would break the next capture.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = mod_runtime_commit(discs.stock_cue, &error, true);
        // Overwritten by each commit, so a test has to look at `logged` before it commits again.
        logged = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        if (said)
            *said = out;
        return ok;
    }
    // A new session over `folder` with only `id` selected, committed.
    bool session(const ModsFolder& folder, const std::string& id, std::string& error, std::string* said = nullptr)
    {
        // Has to come before select_only, which walks the catalog of the manager that belongs to
        // this session.
        EXPECT_TRUE(mod_runtime_initialize(folder.path(), "SLUS-00001", 0, {}, nullptr));
        select_only(id);
        return commit(error, said);
    }

    std::string logged;  // what the last commit wrote to standard error
    // Members are initialised in declaration order: `data` takes its value from home.path(), so
    // `home` must stay declared above it.
    TempDir home, work;
    ScopedEnv data, decoder;
    ModsFolder mods;
    ddf::Discs discs;
};

TEST_F(DerivedDisc, BuiltOnceThenReusedWhileItsDigestHolds)
{
    SKIP_WITHOUT_DECODER();
    add_package(mods, "modded", good_patch(), modded_size(), modded_sha());
    std::string error, said;
    ASSERT_TRUE(session(mods, "modded", error, &said)) << error;
    const fs::path cached = mod_runtime_effective_disc_path();
    // The cache lies inside the mods folder, and the file is named by the plan's fingerprint, so
    // an unchanged plan finds its image again under the same name.
    EXPECT_EQ(cached.parent_path(), fs::path(mods.path()) / "cache");
    EXPECT_EQ(cached.filename(), mod_runtime_fingerprint() + ".bin");
    // Built once and compared twice. The rebuild further down must print the same path, because
    // damage to the cached file does not change the plan or its fingerprint.
    const std::string building =
        "kivrel: building derived disc for modded...\nkivrel: cached derived disc " + cached.string() + "\n";
    EXPECT_EQ(said, building);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both disc images when they differ.
    EXPECT_TRUE(test_read_file(cached.string()) == test_read_file(discs.modded_bin));
    EXPECT_TRUE(test_temporary_files(mods.path() + "/cache").empty());

    ASSERT_TRUE(session(mods, "modded", error, &said)) << error;
    EXPECT_EQ(said, "") << "an intact cached disc is reused";
    EXPECT_EQ(mod_runtime_effective_disc_path(), cached);

    // One byte changed in the cached copy, its size kept: built again, never mounted as it is.
    std::string changed = test_read_file(cached.string());
    // Flipping the lowest bit always gives a different byte. The size stays right, so a check of
    // the size alone would accept this file; only reading the content can bring about the rebuild
    // expected below.
    changed[changed.size() / 2] ^= 1;
    test_write_file(cached.string(), changed);
    ASSERT_TRUE(session(mods, "modded", error, &said)) << error;
    EXPECT_EQ(said, building);
    EXPECT_TRUE(test_read_file(cached.string()) == test_read_file(discs.modded_bin));
}

TEST_F(DerivedDisc, TheCacheKeepsTheCurrentImageAndTheOneBeforeIt)
{
    SKIP_WITHOUT_DECODER();
    // Five derived discs, each its own patch and its own image.
    std::vector<std::string> images, patches;
    // Adding `i` to the word gives five different images. All the patches start from the same
    // stock disc, so any of them can be applied at any time.
    for (u32 i = 0; i < 5; i++) {
        images.push_back(work.write("variant" + std::to_string(i) + ".bin", ddf::raw_disc(ddf::kModdedWord + i)));
        patches.push_back(work.file("variant" + std::to_string(i) + ".vcdiff"));
        ASSERT_TRUE(ddf::make_patch(discs.stock_bin, images.back(), patches.back()));
    }
    // Copies patch `i` into the package's folder and returns its manifest table. The patch digest
    // comes from the copy, the output size and digest from the full image, and `when` is appended
    // as the condition that selects the table.
    auto disc_table = [&](const ModsFolder& folder, const std::string& id, u32 i, const std::string& when) {
        const std::string name = "variant" + std::to_string(i) + ".vcdiff";
        const std::string patch = folder.put("installed/" + id + "/1.0.0/" + name, test_read_file(patches[i]));
        return ddf::derived_disc_table(name, ddf::file_sha256(patch), fs::file_size(images[i]),
                                       ddf::file_sha256(images[i])) +
               when;
    };
    // The plan changes five times in turn, each time to a plan with its own cached image: by selecting
    // another package, or by changing the option of one package that picks its derived disc.
    enum class Change { selection, option };
    // Each round gets a ModsFolder of its own, so the second one starts without the images the
    // first one cached.
    for (const Change change : {Change::selection, Change::option}) {
        const char* what = change == Change::selection ? "selection" : "option";
        ModsFolder folder;
        // The list starts with a "stock" choice, which none of the tables added below names in its
        // condition, so the option's default picks no derived disc.
        std::string choices = "{ value = \"stock\", label = \"Stock\" }", variants;
        for (u32 i = 0; i < 5; i++) {
            const std::string value = "v" + std::to_string(i);
            if (change == Change::selection) {
                folder.add("installed", "disc" + std::to_string(i), "1.0.0",
                           disc_table(folder, "disc" + std::to_string(i), i, ""));
            } else {
                // For i = 2 this adds the choice "v2" and a table that applies when `variant` is
                // "v2". All five tables go to the one package "variants".
                choices += ", { value = \"" + value + "\", label = \"" + value + "\" }";
                variants += disc_table(folder, "variants", i, "when = { variant = \"" + value + "\" }\n");
            }
        }
        // Added after the loop because the single manifest needs the finished choice list and all
        // five tables, whereas the selection round adds one package per pass.
        if (change == Change::option)
            folder.add("installed", "variants", "1.0.0",
                       "[[option]]\nid = \"variant\"\nlabel = \"Variant\"\ntype = \"choice\"\ndefault = \"stock\"\n"
                       "choice = [" +
                           choices + "]\n" + variants);
        // Makes image `i` the current one in whichever way the round tests. Both ways start a new
        // session, so what survives between calls is what lies in the folder.
        auto use = [&](u32 i, std::string& error, std::string* said) {
            if (change == Change::selection)
                return session(folder, "disc" + std::to_string(i), error, said);
            EXPECT_TRUE(mod_runtime_initialize(folder.path(), "SLUS-00001", 0, {}, nullptr));
            select_only("variants");
            // The option is set after the package is enabled and before the commit, since the
            // commit is what turns the choice into a mounted disc.
            EXPECT_TRUE(mod_runtime_state().manager.set_option("variants", "variant", "v" + std::to_string(i), &error))
                << error;
            return commit(error, said);
        };
        std::vector<fs::path> used;
        for (u32 i = 0; i < 5; i++) {
            std::string error;
            ASSERT_TRUE(use(i, error, nullptr)) << what << " " << i << ": " << error;
            used.push_back(mod_runtime_effective_disc_path());
            std::vector<std::string> left;
            // Every entry is counted, whatever its name, so a work file left behind would also
            // push the count over the limit.
            for (const auto& entry : fs::directory_iterator(folder.path() + "/cache"))
                left.push_back(entry.path().filename().string());
            // An upper bound and not an exact count: after the first pass there is one image at
            // most, and from the second pass on the current one and its predecessor.
            EXPECT_LE(left.size(), 2u) << what << " " << i;
            EXPECT_TRUE(test_read_file(used.back().string()) == test_read_file(images[i]))
                << what << " " << i << ": the image in use is whole and is the one chosen";
            // The first pass has no predecessor to compare with.
            if (i > 0) {
                EXPECT_NE(used[i], used[i - 1]) << what << " " << i;
                EXPECT_TRUE(fs::exists(used[i - 1])) << what << " " << i << ": the last one is kept for a switch back";
            }
        }
        // Switching back to the one before costs no rebuild.
        std::string error, said;
        // After the pass with i = 4 the cache holds used[4] and used[3] and has no room for a
        // third, so 3 is the one earlier image that can come back without a build.
        ASSERT_TRUE(use(3, error, &said)) << what << ": " << error;
        EXPECT_EQ(said, "") << what;
        EXPECT_EQ(mod_runtime_effective_disc_path(), used[3]) << what;
    }
}

TEST_F(DerivedDisc, EachFailureNamesItselfAndKeepsWhatWasThere)
{
    SKIP_WITHOUT_DECODER();
    const std::string good = good_patch();
    // A patch made against another stock disc decodes (with -n the decoder checks no source digest) into
    // bytes of the right size that are not the disc it promises; only the output digest catches it.
    std::vector<u8> other_source = ddf::raw_disc(ddf::kStockWord);
    std::vector<u8> other_target = ddf::raw_disc(ddf::kModdedWord);
    // The same byte is flipped in source and target, so the foreign patch records no change at
    // 5000. Decoding it against the real stock disc brings over the stock value there, and the
    // result differs from `other_target` in that byte while its length is right.
    other_source[5000] ^= 0xFF;
    other_target[5000] ^= 0xFF;
    // This line also writes other-target.bin, which the make_patch call below opens by name, so
    // the two must stay in this order.
    const std::string other_sha = ddf::file_sha256(work.write("other-target.bin", other_target));
    ASSERT_TRUE(ddf::make_patch(work.write("other-stock.bin", other_source), work.file("other-target.bin"),
                                work.file("foreign.vcdiff")));
    // One package to be refused: what its manifest claims, the decoder in force while it is
    // committed, and the exact error expected.
    struct Case {
        const char* what;
        std::string patch;
        u64 size;
        std::string sha;
        std::string patch_sha;  // empty: the patch's own
        const char* decoder;
        std::string message;
    };
    // Each row spoils one thing and keeps the rest valid, so the message can have one cause only.
    // The size row claims 2352 bytes, one raw sector, more than the patch produces. Errors about
    // the package's own files begin with its id, "bad: "; those about the decoder do not.
    const Case cases[] = {
        {"the decoder is missing", good, modded_size(), modded_sha(), "", "/no/such/xdelta3",
         "this mod needs the trusted xdelta3 decoder, but it is missing: /no/such/xdelta3"},
        {"a truncated patch", good.substr(0, good.size() / 2), modded_size(), modded_sha(), "", ddf::kDecoder,
         "trusted xdelta3 decoder failed with exit code 1"},
        {"a wrong output size", good, modded_size() + 2352, modded_sha(), "", ddf::kDecoder,
         "bad: derived disc has the wrong output size"},
        {"a patch against another stock disc", test_read_file(work.file("foreign.vcdiff")), modded_size(), other_sha,
         "", ddf::kDecoder, "bad: derived disc checksum failed"},
        {"a patch that is not the one the manifest names", good, modded_size(), modded_sha(), std::string(64, 'e'),
         ddf::kDecoder, "bad: derived-disc patch checksum failed"},
    };
    // "good" is committed first so that there is a mounted disc to lose. "bad" is then selected in
    // the same session, without initialising again, as a user would switch mods.
    for (const Case& c : cases) {
        ModsFolder folder;
        add_package(folder, "good", good, modded_size(), modded_sha());
        add_package(folder, "bad", c.patch, c.size, c.sha, c.patch_sha);
        std::string error;
        ASSERT_TRUE(session(folder, "good", error)) << c.what << ": " << error;
        const fs::path committed = mod_runtime_effective_disc_path();
        ASSERT_FALSE(committed.empty());
        select_only("bad");
        // The bad plan's own cache name, holding an older disc of the wrong size.
        std::string stock_digest;
        // The resolver is given the stock disc's digest so that the fingerprint is the one the
        // commit will arrive at, and the file planted below lies under the name the commit looks
        // up.
        ASSERT_TRUE(sha256_file(discs.stock_cue, stock_digest, nullptr));
        const ModResolution bad = mod_runtime_state().manager.resolve("SLUS-00001", "", stock_digest, false);
        // Without a full fingerprint the planted file would have some other name, and finding it
        // untouched would prove nothing.
        ASSERT_EQ(bad.fingerprint.size(), 64u) << c.what;
        const fs::path older = fs::path(folder.path()) / "cache" / (bad.fingerprint + ".bin");
        // Thirteen bytes cannot pass for the declared image, so the commit has to attempt a build
        // instead of reusing the file.
        test_write_file(older.string(), "an older disc");

        // Set only after "good" is committed, so that package is still built by the real decoder
        // in the row where the decoder is missing.
        ScopedEnv chosen("KIVREL_XDELTA3", c.decoder);
        EXPECT_FALSE(commit(error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
        EXPECT_EQ(mod_runtime_state().error, c.message) << c.what;
        // rfind with position 0 can match only at the start, so this asks whether the message
        // begins with these words. It holds for the truncated patch, the row in which the decoder
        // runs and fails.
        if (c.message.rfind("trusted xdelta3 decoder failed", 0) == 0) {
            EXPECT_EQ(logged.rfind("kivrel: xdelta3: ", 0), 0u) << "the decoder's own words are logged: " << logged;
        }
        EXPECT_EQ(mod_runtime_effective_disc_path(), committed) << c.what;
        // The old file survives because a new image takes over the cache name only once it has
        // been accepted.
        EXPECT_TRUE(test_read_file(older.string()) == "an older disc") << c.what;
        EXPECT_TRUE(test_temporary_files(folder.path() + "/cache").empty()) << c.what;
        // Looks for the work file by its exact name, the fingerprint followed by this process's
        // id; the runtime works inside the test process, so getpid() gives the same number here.
        EXPECT_FALSE(fs::exists(older.parent_path() / (bad.fingerprint + ".tmp." + std::to_string(getpid()))))
            << c.what;
    }
}

// The patch is hashed as the file the decoder is given: one named like a CUE sheet is not judged by the
// track the sheet names.
TEST_F(DerivedDisc, APatchIsHashedAsTheFileItIs)
{
    const std::string folder = "installed/cue/1.0.0/";
    mods.put(folder + "disc.cue", "FILE \"named.bin\" BINARY\n");
    const std::string named = mods.put(folder + "named.bin", test_read_file(discs.stock_bin));
    // The manifest states the digest of named.bin for disc.cue. Hashing that followed the sheet
    // would find a match and go on to the decoder; hashing the sheet's own bytes gives the
    // checksum error.
    mods.add("installed", "cue", "1.0.0",
             ddf::derived_disc_table("disc.cue", ddf::file_sha256(named), modded_size(), modded_sha()));
    std::string error;
    EXPECT_FALSE(session(mods, "cue", error));
    EXPECT_EQ(error, "cue: derived-disc patch checksum failed");
}

TEST_F(DerivedDisc, TheDecoderIsFoundBesideTheModsFolderWhenNoneIsNamed)
{
    ScopedEnv empty("KIVREL_XDELTA3", "");
    // `root` is a folder inside the temporary one, which makes xdelta3 its sibling: the search
    // looks next to the mods folder, not in it.
    const fs::path root = fs::path(mods.path()) / "mods";
    const fs::path beside = fs::path(mods.path()) / "xdelta3";
    // On a machine without an installed decoder the expected answer is the path beside the folder,
    // although nothing exists there yet, so this test needs no skip.
    const fs::path system = decoder_installed() ? fs::path(ddf::kDecoder) : beside;
    EXPECT_EQ(derived_disc_decoder(root), system) << "nothing beside: the system's installed decoder";
    // Created only after the first check. It gets no execute permission, as the lookup only
    // chooses a path and starts nothing.
    test_write_file(beside.string(), "#!/bin/sh\n");
    EXPECT_EQ(derived_disc_decoder(root), beside);
    // A decoder named in the environment wins over the one beside the folder and is returned as
    // given; the test does not create /opt/decoder.
    ScopedEnv named("KIVREL_XDELTA3", "/opt/decoder");
    EXPECT_EQ(derived_disc_decoder(root), fs::path("/opt/decoder"));
}

// The cache name is the plan's fingerprint only when it is one, and the patch must lie in its package.
TEST_F(DerivedDisc, UnsafeNamesAreRefusedBeforeAnythingIsWritten)
{
    ModResolution::DerivedDisc disc;
    disc.package = "p";
    disc.patch = fs::path(mods.path()) / "p" / "disc.vcdiff";
    disc.output_size = 10;
    std::string error;
    // A path that climbs out of the cache, the right length in capitals, and the right letters one
    // short. The later calls pass 64 lowercase letters 'a' and get beyond this check.
    for (const std::string& fp : {std::string("../../escape"), std::string(64, 'A'), std::string(63, 'a')}) {
        EXPECT_TRUE(
            build_or_reuse_derived_disc(mods.path(), discs.stock_cue, fp, fs::path(mods.path()) / "p", disc, error)
                .empty());
        EXPECT_EQ(error, "p: derived disc has no plan fingerprint to be cached under") << fp;
    }
    mods.put("p/disc.vcdiff", "x");
    mods.put("outside.vcdiff", "x");
    // As text the path begins with the package folder, but it resolves to the file next to it.
    // That file exists, so the refusal is about where the patch lies and not about a missing file.
    disc.patch = fs::path(mods.path()) / "p" / ".." / "outside.vcdiff";
    EXPECT_TRUE(build_or_reuse_derived_disc(mods.path(), discs.stock_cue, std::string(64, 'a'),
                                            fs::path(mods.path()) / "p", disc, error)
                    .empty());
    EXPECT_EQ(error, "p: derived-disc patch path is unsafe");
    // The patch is put back inside the package, which leaves the missing stock disc as the one
    // reason to refuse.
    disc.patch = fs::path(mods.path()) / "p" / "disc.vcdiff";
    EXPECT_TRUE(
        build_or_reuse_derived_disc(mods.path(), "", std::string(64, 'a'), fs::path(mods.path()) / "p", disc, error)
            .empty());
    EXPECT_EQ(error, "p: a derived disc is made from the stock disc, and no disc is chosen");
    // Checked after all five refusals: not even the cache folder has been created.
    EXPECT_FALSE(fs::exists(fs::path(mods.path()) / "cache"));
}

// The decoder gets its options, then absolute paths only (a file named like an option is still a file),
// is read while it writes, and is stopped with its group when it runs past its deadline.
TEST_F(DerivedDisc, TheDecoderIsStartedFromAnArgumentVectorAndBounded)
{
    const std::string args = work.file("args.txt");
    // The decoder is started as a program, so each script needs the execute bit as well as its
    // interpreter line.
    auto script = [&](const char* name, const std::string& body) {
        const std::string path = work.file(name);
        test_write_file(path, "#!/bin/sh\n" + body);
        ::chmod(path.c_str(), 0755);
        return path;
    };
    // Writes one argument per line. The quoted "$@" keeps an argument whole even if it contains
    // spaces, so the file shows the vector as it was passed.
    const std::string recorder = script("recorder", "printf '%s\\n' \"$@\" > '" + args + "'\n");
    // A megabyte is more than a pipe holds by default, so the script blocks until somebody reads.
    // A caller that waited for the exit before reading would be stuck until the deadline.
    const std::string chatty = script("chatty", "head -c 1000000 /dev/zero >&2\nexit 0\n");
    const std::string failing = script("failing", "echo 'xdelta3: target window checksum mismatch' >&2\nexit 7\n");
    const std::string sleeper = script("sleeper", "sleep 300\n");
    const fs::path here = fs::current_path();
    // The names below are relative, so the working directory decides where they point. It belongs
    // to the whole process and is therefore restored before anything is checked.
    fs::current_path(work.path());
    std::string error;
    // "-rf.bin" would be taken for options if it were passed as written; made absolute it begins
    // with a slash.
    EXPECT_TRUE(run_xdelta_decode(recorder, "-rf.bin", "patch.vcdiff", "out.bin", error)) << error;
    fs::current_path(here);
    EXPECT_EQ(test_read_file(args), "-f\n-n\n-d\n-s\n" + work.file("-rf.bin") + "\n" + work.file("patch.vcdiff") +
                                        "\n" + work.file("out.bin") + "\n");
    // The long limit leaves the first two scripts time to end by themselves, while 50 ms is far
    // less than the 300 s the last one sleeps.
    struct Case {
        std::string decoder;
        long timeout_ms;
        const char* message;  // null: succeeds
    } cases[] = {
        {chatty, 120000, nullptr},
        {failing, 120000, "trusted xdelta3 decoder failed with exit code 7"},
        {sleeper, 50, "trusted xdelta3 decoder did not finish in time and was stopped"},
    };
    for (const Case& c : cases) {
        error.clear();
        testing::internal::CaptureStderr();
        // No files named a, b or c are needed, since these scripts ignore their arguments.
        const bool ok = run_xdelta_decode(c.decoder, "a", "b", "c", error, c.timeout_ms);
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, c.message == nullptr) << c.decoder;
        EXPECT_EQ(error, c.message ? c.message : "") << c.decoder;
        if (c.decoder == failing) {
            // The prefix appears twice because the runtime puts "kivrel: xdelta3: " before each
            // line and the script's own text starts with "xdelta3: " too.
            EXPECT_EQ(logged, "kivrel: xdelta3: xdelta3: target window checksum mismatch\n");
        }
    }
}

// ---- stock ranges

ModResolution overlay_plan(ModPatchTarget target, u64 offset, size_t size, const std::string& expected)
{
    ModResolution plan;
    // Set by hand because no resolver produced this plan.
    plan.ok = true;
    ModResolution::Overlay o;
    o.target = target;
    o.offset = offset;
    o.data.assign(size, 0xAB);
    // Describes the stock bytes the overlay is meant to replace, not the 0xAB filler it puts
    // there.
    o.expected_sha256 = expected;
    // Package and feature together form the "p/f" that opens the messages expected below.
    o.package = "p";
    o.feature = "f";
    plan.overlays.push_back(o);
    return plan;
}

std::string sha_of(const std::vector<u8>& bytes, size_t at, size_t size)
{
    u8 digest[32];
    // Nothing is checked here: the caller keeps at + size within `bytes`.
    psx_sha256_compute(bytes.data() + at, size, digest);
    return psx_digest_hex(digest, 32);
}

TEST_F(DerivedDisc, StockRangesAreReadInTheOverlaysSectorsOnEveryImageKind)
{
    TempDir dir;
    const std::vector<u8> user = disc_fixture::iso_user_data();
    std::vector<u8> raw;
    // Sectors are joined in order, so raw byte n of sector s lies at s * 2352 + n, the same
    // arithmetic a raw overlay's offset uses.
    for (u32 lba = 0; lba < disc_fixture::kDataSectors; lba++) {
        const std::vector<u8> s = disc_fixture::raw_sector(lba);
        raw.insert(raw.end(), s.begin(), s.end());
    }
    // The same fixture sectors in three containers, so one expected digest serves the rows of
    // every image kind.
    const std::string bin = disc_fixture::write_cue_bin(dir);
    const std::string chd = write_fixture_chd(dir.file("disc.chd"), {});
    const std::string iso = disc_fixture::write_iso(dir);
    // 2,000 bytes into user sector 16: its last 48 bytes, then the next sector's user data.
    const u64 at = 16 * 2048 + 2000;
    const std::string user_sha = sha_of(user, at, 100);
    // Also crosses a sector boundary: 352 bytes end raw sector 17 and the other 348 open sector
    // 18, headers included, because raw offsets count whole sectors.
    const std::string raw_sha = sha_of(raw, 17 * 2352 + 2000, 700);
    const u64 past = u64(disc_fixture::kSectorCount) * 2352;
    // The range rows fail at different edges: 199 * 2048 + 2000 has 48 bytes left in its sector
    // and needs 52 from the next, the ISO row runs 90 bytes past the end, and `past` starts beyond
    // the last sector. Their digest does not belong to the range, yet the range error is what is
    // expected, so the bounds come before the checksum.
    struct Case {
        std::string disc;
        ModPatchTarget target;
        u64 offset;
        size_t size;
        std::string expected;
        const char* message;  // null: installs
    } cases[] = {
        {bin, ModPatchTarget::disc_user, at, 100, user_sha, nullptr},
        {chd, ModPatchTarget::disc_user, at, 100, user_sha, nullptr},
        {iso, ModPatchTarget::disc_user, at, 100, user_sha, nullptr},
        {bin, ModPatchTarget::disc_raw, 17 * 2352 + 2000, 700, raw_sha, nullptr},
        {chd, ModPatchTarget::disc_raw, 17 * 2352 + 2000, 700, raw_sha, nullptr},
        {bin, ModPatchTarget::disc_user, at, 100, std::string(64, '0'), "p/f: stock overlay range checksum failed"},
        {chd, ModPatchTarget::disc_user, at, 100, std::string(64, '0'), "p/f: stock overlay range checksum failed"},
        {bin, ModPatchTarget::disc_user, 199 * 2048 + 2000, 100, user_sha,
         "overlay expected range exceeds stock image"},
        {iso, ModPatchTarget::disc_user, user.size() - 10, 100, user_sha, "overlay expected range exceeds stock image"},
        {chd, ModPatchTarget::disc_raw, past, 10, user_sha, "overlay expected range exceeds stock CHD"},
        {dir.file("absent.chd"), ModPatchTarget::disc_raw, 0, 10, user_sha, nullptr},  // message below: names the path
    };
    for (const Case& c : cases) {
        // Only the disc path changes from row to row; install_plan reads the stock range from the
        // image named there.
        RuntimeMods& m = mod_runtime_state();
        m.disc_path = c.disc;
        // A message an earlier operation left must not stand in for this range's own.
        m.error = "an older, unrelated message";
        std::string error;
        const bool ok = install_plan(overlay_plan(c.target, c.offset, c.size, c.expected), false, false, &error);
        const std::string what = c.disc + " @" + std::to_string(c.offset);
        // Tested first because this row carries a null message although it fails, and the last
        // branch would take null for success.
        if (c.disc == dir.file("absent.chd")) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, "cannot open stock CHD range: " + c.disc);
        } else if (c.message) {
            EXPECT_FALSE(ok) << what;
            EXPECT_EQ(error, c.message) << what;
        } else {
            EXPECT_TRUE(ok) << what << ": " << error;
            // A successful install also clears the message planted above.
            EXPECT_TRUE(m.error.empty()) << what;
        }
    }
    // An overlay without an expected digest is not read at all.
    mod_runtime_state().disc_path = dir.file("absent.bin");
    std::string error;
    EXPECT_TRUE(install_plan(overlay_plan(ModPatchTarget::disc_raw, 0, 10, ""), false, false, &error)) << error;
}

TEST_F(DerivedDisc, AnOverlayOnBytesTheDerivedDiscChangedIsAConflict)
{
    SKIP_WITHOUT_DECODER();
    const std::string patch = mods.put("installed/remix/1.0.0/disc.vcdiff", good_patch());
    const std::vector<u8> stock = ddf::raw_disc(ddf::kStockWord), modded = ddf::raw_disc(ddf::kModdedWord);
    // The search has no bound of its own; it ends because the two images are built from different
    // words.
    size_t first = 0;
    while (stock[first] == modded[first])
        first++;
    // The user-data offset of the first byte the derived disc changes (Mode 2 Form 1: 24 header bytes).
    const u64 user = (first / 2352) * 2048 + (first % 2352 - 24);
    // Overlays of 4 bytes. At user - 8 the last byte is user - 5, short of the change; at user - 2
    // the third byte falls on it; at user + 64 the overlay lies beyond it. "conflict" only marks
    // the row, as the full text is put together below.
    struct Case {
        u64 offset;
        const char* message;  // null: installs
    } cases[] = {
        {user - 8, nullptr},
        {user - 2, "conflict"},  // reaches the first changed byte: disagrees there
        {user + 64, nullptr},
    };
    for (const Case& c : cases) {
        RuntimeMods& m = mod_runtime_state();
        // No session was started here, so the manager's root, under which the derived disc is
        // cached, is set directly.
        m.manager.root = mods.path();
        m.disc_path = discs.stock_cue;
        ModResolution plan = overlay_plan(ModPatchTarget::disc_user, c.offset, 4, "");
        // A well-formed fingerprint is needed for a cache name; all three rows use the same one
        // because they describe the same derived disc.
        plan.fingerprint = std::string(64, 'c');
        ModPackage remix;
        remix.id = "remix";
        // The patch has to lie inside its package's folder, so this must be the folder it was put
        // into above.
        remix.root = mods.path() + "/installed/remix/1.0.0";
        // The plan stores a pointer, so `remix` must be alive while install_plan runs.
        plan.packages.push_back(&remix);
        plan.derived_discs.push_back(
            {"vcdiff", patch, ddf::file_sha256(patch), static_cast<s64>(modded_size()), modded_sha(), "remix"});
        std::string error;
        // Captured only to keep the build's progress line out of the test output; the text is
        // dropped.
        testing::internal::CaptureStdout();
        const bool ok = install_plan(plan, false, false, &error);
        testing::internal::GetCapturedStdout();
        if (!c.message) {
            EXPECT_TRUE(ok) << c.offset << ": " << error;
            continue;
        }
        // Large enough: two 16-digit offsets with the prefixes come to 47 characters and the
        // terminator.
        char location[80];
        std::snprintf(location, sizeof location, "disc_user:0x%llx-0x%llx", static_cast<unsigned long long>(user),
                      static_cast<unsigned long long>(user + 1));
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, std::string("p/f collides at ") + location + " with remix/derived disc");
        // The conflict must also reach the preview, with the same location as its resource and the
        // plan marked as not ok.
        ASSERT_EQ(m.preview.diagnostics.size(), 1u) << "the launcher's plan shows it";
        EXPECT_EQ(m.preview.diagnostics[0].resource, location);
        EXPECT_FALSE(m.preview.ok);
    }
}

TEST_F(DerivedDisc, TheIndexListsEverySectorAWriteOrOverlayTouches)
{
    ModResolution plan;
    plan.ok = true;
    ModResolution::Overlay user;
    user.target = ModPatchTarget::disc_user;
    // Bytes 1000 to 3999, which touch user sectors 0 and 1.
    user.offset = 1000;
    user.data.assign(3000, 1);
    ModResolution::Overlay raw = user;
    raw.target = ModPatchTarget::disc_raw;
    // The last byte of raw sector 4 and the first of sector 5: the shortest overlay that spans two
    // sectors.
    raw.offset = 2352 * 5 - 1;
    raw.data.assign(2, 1);
    plan.overlays = {user, raw};
    ModResolution::Write main, disc_raw, disc_user;
    main.target = ModPatchTarget::main_exe;
    main.address = 0x80010000;
    disc_raw.target = ModPatchTarget::disc_raw;
    disc_raw.address = 2352;
    disc_user.target = ModPatchTarget::disc_user;
    disc_user.address = 2048 * 7 + 5;
    // The same raw write stands at positions 1 and 3, and the executable write at 0 makes sure
    // that positions count the whole list and not just the disc writes.
    plan.writes = {main, disc_raw, disc_user, disc_raw};
    std::string error;
    ASSERT_TRUE(install_plan(plan, false, false, &error)) << error;
    const RuntimeMods& m = mod_runtime_state();
    using Index = std::map<u32, std::vector<u64>>;
    EXPECT_EQ(m.user_overlay_index, (Index{{0, {0}}, {1, {0}}}));
    EXPECT_EQ(m.raw_overlay_index, (Index{{4, {1}}, {5, {1}}}));
    EXPECT_EQ(m.raw_write_index, (Index{{1, {1, 3}}})) << "the main-executable write is not indexed";
    // 2048 * 7 + 5 divided by 2048 gives sector 7, and the write is third in the list, position 2.
    EXPECT_EQ(m.user_write_index, (Index{{7, {2}}}));

    // A second install has to replace the indexes and not add to them; `m` is a reference, so it
    // shows the new state.
    ASSERT_TRUE(install_plan(
        [] {
            ModResolution empty;
            empty.ok = true;
            return empty;
        }(),
        false, false, &error));
    EXPECT_TRUE(m.user_overlay_index.empty() && m.raw_overlay_index.empty() && m.raw_write_index.empty() &&
                m.user_write_index.empty());
}

}  // namespace KV_TEST_FILE
