#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/sha256.h"
#include "support/child_run.h"
#include "support/disc_fixture.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A synthetic disc whose boot file (and so its serial) is renamed: "SLES_123.45" gives "SLES-12345".
std::string write_disc(const TempDir& dir, const std::string& name, const std::string& boot_file)
{
    std::string path = disc_fixture::write_iso(dir, name);
    std::string bytes = test_read_file(path);
    // The search resumes one byte past the last hit, so renaming to the same name, as us.iso does,
    // still ends. As many bytes are overwritten as boot_file has, so nothing in the image moves; a
    // new name must be 11 characters long like the old one, or it would spill over its neighbours
    // or leave a tail.
    for (size_t at = bytes.find("SLUS_123.45"); at != std::string::npos; at = bytes.find("SLUS_123.45", at + 1))
        bytes.replace(at, boot_file.size(), boot_file);
    test_write_file(path, bytes);
    return path;
}

std::string sha256_of(const std::string& path)
{
    u8 digest[32];
    EXPECT_EQ(psx_sha256_file(path.c_str(), digest), 0);
    // 32 bytes give 64 hex digits, the length a catalog entry needs: CatalogFaultsEndTheRun has a
    // digest of 63 refused.
    return psx_digest_hex(digest, 32);
}

// Gives one TOML table that ends in a newline, so entries can be joined in any order. Keys of the
// whole catalog, such as disc_selection_locked, have to come before the first entry, or TOML would
// count them as part of that entry. Values are not escaped, so they must hold no quote or
// backslash.
std::string profile(const std::string& id, const std::string& sha, u64 size, const std::string& backend)
{
    return "[[profile]]\nid = \"" + id + "\"\nsha256 = \"" + sha + "\"\nsize = " + std::to_string(size) +
           "\nbackend = \"" + backend + "\"\n";
}

// A release package of the tests' own: the program as "Kelvarion", a recording back end as
// "eu/Kelvarion-EU", a disc for each and the catalog that names them. Built once for the suite.
struct Package {
    // Members are initialized in the order declared, and the paths below are built from dir and
    // then from pkg, so this order must stay.
    TempDir dir;
    fs::path pkg = fs::path(dir.path()) / "pkg";
    fs::path program = pkg / "Kelvarion";
    fs::path backend = pkg / "eu" / "Kelvarion-EU";
    std::string us_disc, eu_disc;
    std::string us_profile, eu_profile;

    Package()
    {
        fs::create_directories(pkg / "eu");
        fs::copy_file(KV_PROGRAM_PATH, program);
        fs::copy_file(KV_FAKE_BACKEND_PATH, backend);
        // The discs lie beside pkg, not in it. Size and digest are taken below only after
        // write_disc has renamed the boot file, so the profiles describe the bytes that the
        // program will read.
        us_disc = write_disc(dir, "us.iso", "SLUS_123.45");
        eu_disc = write_disc(dir, "eu.iso", "SLES_123.45");
        us_profile = profile("SLUS-12345", sha256_of(us_disc), fs::file_size(us_disc), "Kelvarion");
        eu_profile = profile("SLES-12345", sha256_of(eu_disc), fs::file_size(eu_disc), "eu/Kelvarion-EU");
    }
};

class Regional : public testing::Test {
protected:
    static void SetUpTestSuite() { s_package = new Package(); }
    static void TearDownTestSuite()
    {
        delete s_package;
        s_package = nullptr;
    }
    void SetUp() override
    {
        // Removing a file that does not exist is no error for fs::remove, so this also works
        // before the first test.
        for (const char* name : {"regional-launch.toml", "europe-selection.toml", "game.toml"})
            fs::remove(p().pkg / name);
        fs::remove(p().backend.string() + ".argv");
        // Undoes the 0777 of ACatalogOthersCouldChangeIsIgnored, whatever order the tests run in;
        // with that mode left on the shared folder, later tests would have their catalog ignored.
        fs::permissions(p().pkg, fs::perms(0755));
    }

    static Package& p() { return *s_package; }
    void catalog(const std::string& text) { test_write_file((p().pkg / "regional-launch.toml").string(), text); }
    void standard_catalog() { catalog("disc_selection_locked = true\n" + p().us_profile + p().eu_profile); }

    // The packaged program with these arguments, from a clean environment.
    ChildResult run(std::vector<std::string> args)
    {
        args.insert(args.begin(), p().program.string());
        std::string program = p().program.string();
        return run_in_child(
            [args, program]() mutable {
                alarm(60);  // survives the exec: a run that waits for ever (on a FIFO) ends
                std::vector<char*> argv;
                // By reference, because the pointers must lead into the closure's own strings,
                // which live until execv; a copy would be gone after its round of the loop.
                for (std::string& a : args)
                    argv.push_back(a.data());
                argv.push_back(nullptr);
                execv(program.c_str(), argv.data());
                // Reached only when execv fails, since a successful one does not return; the tests
                // expect 0 or 1, so 127 stands out.
                return 127;
            },
            p().dir.path(),
            {"PSX_HEADLESS", "PSX_HIDDEN_WINDOW", "PSX_NETPLAY", "PSX_NO_LAUNCHER", "PSX_GAME_MODE",
             "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
    }

    // The arguments the back end was started with; empty when it did not start within a few seconds.
    static std::vector<std::string> backend_argv()
    {
        std::string record = p().backend.string() + ".argv";
        // Ends as soon as the record exists, at the latest after 12000 sleeps of 10 ms, which is
        // 120 seconds, times the sanitizer scale. The back end renames a finished file into place,
        // so a record that exists is complete.
        for (int i = 0; i < 12000 * kSanitizedWaitScale && !fs::exists(record); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string bytes = test_read_file(record);
        std::vector<std::string> args;
        // Splits at the NUL that follows each argument: the five bytes of "a", NUL, "bc", NUL give
        // "a" from 0 to 1, then "bc" from 2 to 4, and start becomes 5, the end. An empty argument
        // is kept as an empty string.
        for (size_t start = 0; start < bytes.size();) {
            size_t end = bytes.find('\0', start);
            args.push_back(bytes.substr(start, end - start));
            start = end + 1;
        }
        return args;
    }

    static std::string selection() { return test_read_file((p().pkg / "europe-selection.toml").string()); }

    static Package* s_package;
};

Package* Regional::s_package = nullptr;

}  // namespace

TEST_F(Regional, AnotherRegionsDiscStartsItsBackEndWithTheArgumentsUnchanged)
{
    standard_catalog();
    // The spaces, quotes and two trailing backslashes would come out changed if the arguments went
    // through a shell or were joined into one command line and split again.
    ChildResult r =
        run({"--game", "x.toml", "--disc", p().eu_disc, "say \"hi\" there", "trailing\\\\", "--headless", "--disc"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> want = {p().backend.string(), "--disc",     p().eu_disc, "say \"hi\" there",
                                     "trailing\\\\",       "--headless", "--disc"};
    EXPECT_EQ(backend_argv(), want) << "--game and its value are dropped; a last --disc without a value is forwarded";
    std::string record = selection();
    EXPECT_TRUE(contains(record, "profile = \"SLES-12345\"")) << record;
    EXPECT_TRUE(contains(record, "disc = \"" + p().eu_disc + "\"")) << record;
    EXPECT_FALSE(contains(r.err, "kivrel: main() entered")) << "this process ends at once";

    // Without this the first run's record would satisfy backend_argv at once, and the old
    // arguments would be compared.
    fs::remove(p().backend.string() + ".argv");
    ChildResult route = run({"--regional-ui-route-probe", "--disc", p().eu_disc});
    EXPECT_EQ(route.exit_code, 0) << route.err;
    // The route probe option is taken out, and the back end gets --regional-exec-probe as its last
    // argument instead.
    EXPECT_EQ(backend_argv(),
              (std::vector<std::string>{p().backend.string(), "--disc", p().eu_disc, "--regional-exec-probe"}));
}

TEST_F(Regional, TheProgramsOwnDiscContinuesWithItSelected)
{
    standard_catalog();
    // SetUp removed game.toml, so this run fails, but only after it has written the selection that
    // the run without --disc relies on below.
    ChildResult missing = run({"--headless", "--disc", p().us_disc});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(contains(missing.err, "Missing regional backend game.toml\n")) << missing.err;
    EXPECT_TRUE(contains(selection(), "disc = \"" + p().us_disc + "\"")) << "the choice is remembered";

    test_write_file((p().pkg / "game.toml").string(),
                    "[game]\nname = \"Regional Game\"\nexe = \"MAIN.EXE\"\nload_address = \"80010000\"\n"
                    "entry_pc = \"80010000\"\ntext_size = \"1000\"\n[recompiler]\nseeds = \"s.toml\"\n");
    // Without --disc the remembered disc is the run's: no disc is asked for, and the run goes on to the
    // BIOS, which this package lacks.
    ChildResult from_record = run({"--headless"});
    EXPECT_EQ(from_record.exit_code, 1);
    EXPECT_TRUE(contains(from_record.out, "kivrel: loaded game config " + (p().pkg / "game.toml").string()))
        << from_record.out;
    EXPECT_FALSE(contains(from_record.err, "disc image")) << from_record.err;
    EXPECT_TRUE(contains(from_record.err, "kivrel: no BIOS selected; exiting.\n")) << from_record.err;
    EXPECT_FALSE(fs::exists(p().backend.string() + ".argv"));

    // The exec probe is answered by the program itself here, as the disc is its own; for the other
    // disc it is passed on to the back end.
    ChildResult probe = run({"--regional-exec-probe", "--disc", p().us_disc});
    EXPECT_EQ(probe.exit_code, 0);
    EXPECT_EQ(probe.out, "regional entered=SLUS-12345\n");
    ChildResult which = run({"--regional-probe", "--disc", p().eu_disc});
    EXPECT_EQ(which.exit_code, 0);
    // The probe only names the back end, by its file name without the "eu/" folder, and starts
    // nothing.
    EXPECT_EQ(which.out, "regional profile=SLES-12345 backend=Kelvarion-EU\n");
}

TEST_F(Regional, UnknownDiscsAndNoCatalog)
{
    standard_catalog();
    TempDir other;
    std::string stranger = write_disc(other, "jp.iso", "SLPS_123.45");
    ChildResult unknown = run({"--regional-probe", "--disc", stranger});
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_EQ(unknown.err, "Unsupported European disc or missing backend\n");
    // A FIFO named as the disc is neither identified nor hashed, and nothing waits for a writer.
    const std::string fifo = other.file("fifo.iso");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading blocks until a writer comes, and none does here. A program that
    // opened it would be ended by the alarm set in run, and the exit code would not be 1.
    ChildResult pipe = run({"--regional-probe", "--disc", fifo});
    EXPECT_EQ(pipe.exit_code, 1);
    EXPECT_EQ(pipe.err, "Unsupported European disc or missing backend\n");
    // A record the parser cannot take, one that would make it recurse without end, one of invalid UTF-8.
    for (const std::string& record :
         {std::string("disc = ["), "disc = " + std::string(20000, '['), std::string("\xff = 1")}) {
        test_write_file((p().pkg / "europe-selection.toml").string(), record);
        ChildResult bad_record = run({"--regional-select-only"});
        // On failure the record's size is shown, not its text, as one of them is over 20000
        // characters long.
        EXPECT_EQ(bad_record.exit_code, 1) << record.size();
        EXPECT_EQ(bad_record.err, "Ignoring unreadable European selection record\n");
    }

    fs::remove(p().pkg / "regional-launch.toml");
    ChildResult none = run({"--headless", "--regional-probe", "--disc", p().eu_disc});
    EXPECT_EQ(none.exit_code, 1) << "without a catalog the run goes on and ends at the missing BIOS";
    // This line shows that start-up went past the regional step; the hand-over test relies on its
    // absence.
    EXPECT_TRUE(contains(none.err, "kivrel: main() entered\n"));
    EXPECT_FALSE(contains(none.out + none.err, "regional")) << none.out << none.err;
    EXPECT_FALSE(fs::exists(p().backend.string() + ".argv"));
}

TEST_F(Regional, CatalogFaultsEndTheRun)
{
    const std::string sha63(63, 'a');
    // A second name for the same file. The entry that uses it below has its own id, digest, size
    // and path, so only the identity of the file can make it a duplicate.
    fs::create_hard_link(p().backend, p().pkg / "eu" / "Alias");
    // The first two catalogs do not declare the running program. The others start with its valid
    // entry, so that the fault in the second or third entry is what gets reported.
    struct Case {
        std::string catalog;
        std::string message;
    } cases[] = {
        {p().eu_profile, "Executable not declared in regional catalog"},
        {"profile = []\n", "Executable not declared in regional catalog"},
        {p().us_profile + p().eu_profile + profile("SCES-00001", std::string(64, 'b'), 9, "eu/Alias"),
         "Duplicate regional profile"},
        {p().us_profile + profile("SCES-00001", std::string(64, 'b'), 9, "../x"), "Profile backend escapes package"},
        {p().us_profile + profile("SCES-00001", std::string(64, 'b'), 9, "/x"), "Profile backend must be relative"},
        {p().us_profile + profile("SCES-00001", sha63, 9, "eu/Kelvarion-EU"), "Invalid regional identity"},
        {p().us_profile + profile("SLUS-12345", std::string(64, 'b'), 9, "eu/Kelvarion-EU"),
         "Duplicate regional profile"},
    };
    for (const Case& c : cases) {
        catalog(c.catalog);
        ChildResult r = run({"--headless"});
        EXPECT_EQ(r.exit_code, 1) << c.message;
        EXPECT_EQ(r.err, "regional launcher: " + c.message + "\n") << c.catalog;
    }
    catalog("[[profile]]\nid = \"SLUS-12345\"\n");
    ChildResult r = run({});
    EXPECT_EQ(r.exit_code, 1);
    // rfind from position 0 tests for a prefix; the text after it belongs to the library and is
    // not fixed here.
    EXPECT_EQ(r.err.rfind("regional launcher: ", 0), 0u) << "the TOML library's own error: " << r.err;
    // The package is shared, and creating the link again, as in a repeated run of this test, would
    // throw if the name were still there.
    fs::remove(p().pkg / "eu" / "Alias");
}

TEST_F(Regional, ACatalogOthersCouldChangeIsIgnored)
{
    standard_catalog();
    fs::permissions(p().pkg, fs::perms(0777));
    ChildResult r = run({"--headless", "--disc", p().eu_disc});
    EXPECT_TRUE(contains(r.err, "kivrel: regional catalog " + (p().pkg / "regional-launch.toml").string() +
                                    " ignored: its folder can be changed by other users\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "kivrel: main() entered\n")) << "the run goes on as if there were no catalog";
    EXPECT_FALSE(fs::exists(p().backend.string() + ".argv"));
}

}  // namespace KV_TEST_FILE
