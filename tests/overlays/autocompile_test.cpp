// The autocompile pipeline with a fake compile command (a shell script): its configuration and checks,
// the result-line grammar, a failed run's growing delay, the status report, and the child's environment
// and process group. The real compile script is shown end to end in autocompile_end_to_end_test.cpp.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "overlays/autocompile.h"
#include "overlays/autocompile_state.h"
#include "overlays/code_provider.h"
#include "overlays/pump_hooks.h"
#include "platform/process.h"
#include "support/child_run.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// The clock moves on when a test adds to it, so a run takes no time by it and delays can be
// checked to the millisecond. No test sets it back; assertions therefore compare differences, not
// absolute times.
u64 s_now = 1000000;
u64 fake_now() { return s_now; }

// The pipeline's state is global, so the fixture resets it on both sides of each test. A test that
// loops over cases has to call autocompile_reset itself when the cases must not see each other's
// counts, delay or degraded reason.
class Autocompile : public testing::Test {
protected:
    void SetUp() override
    {
        autocompile_reset();
        autocompile_set_clock(fake_now);
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the folder in `dir` still
        // exists while the pipeline is reset.
        autocompile_reset();
        autocompile_set_clock(nullptr);
    }

    // Configures `script` (the body of a shell script) as the command, with the cache in `dir`.
    void configure_script(const std::string& body)
    {
        // Each call overwrites the same fake.sh, so a test can swap the command between runs by
        // calling this again.
        test_write_file(dir.file("fake.sh"), body);
        // Googletest allows one stdout capture at a time, so a test must call this helper before
        // it starts its own capture. Whatever configuring prints is dropped here and can't be
        // mistaken for a run's output.
        testing::internal::CaptureStdout();
        autocompile_configure(("sh " + dir.file("fake.sh")).c_str(), dir.path().c_str());
        testing::internal::GetCapturedStdout();
        autocompile_set_cache_paths(dir.file("cache").c_str(), dir.file("captures.json").c_str());
        // The result is ignored because a second call in the same test finds the folder already
        // there.
        mkdir(dir.file("cache").c_str(), 0700);
    }

    // Polls as the host pump does until the run has ended (a bound only a hung run reaches).
    void run_to_end()
    {
        // The sleeps alone add up to 120000 x 1 ms, two minutes, before scaling for sanitized
        // builds. The poll belongs in the loop because the host pump's part of the work is done on
        // this thread.
        for (int i = 0; i < 120000 * kSanitizedWaitScale && autocompile_busy(); i++) {
            autocompile_poll_main();
            usleep(1000);
        }
        // A failed ASSERT leaves this helper but not the test that called it, so the caller's next
        // lines still run.
        ASSERT_FALSE(autocompile_busy()) << "the run ended";
    }

    // Returns the report as text, so tests can search it for fragments of JSON instead of parsing
    // it.
    std::string status()
    {
        char text[8192];
        autocompile_status_json(text, sizeof text);
        return text;
    }

    // Made anew for each test, but shared by all the cases a test loops over.
    TempDir dir;
};

TEST_F(Autocompile, ACommandOfUpTo8191BytesIsAcceptedAndALongerOneLeavesItUnconfigured)
{
    // The text starts with 6 characters and is padded with 8185 more to reach exactly 8191, the
    // longest length accepted.
    std::string command = "true #";
    command.resize(8191, 'x');
    testing::internal::CaptureStdout();
    autocompile_configure(command.c_str(), "");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(autocompile_configured(), 1);

    // Without this reset, the configured flag of the accepted command could hide what the longer
    // one does.
    autocompile_reset();
    command += "x";
    testing::internal::CaptureStderr();
    autocompile_configure(command.c_str(), "");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(autocompile_configured(), 0);
    EXPECT_NE(err.find("is 8192 chars, over the 8191-char limit; autocompile DISABLED"), std::string::npos) << err;
    EXPECT_EQ(autocompile_request(), 0) << "no run starts unconfigured";
    // Polling with nothing configured has to be harmless: the state stays idle and the run count
    // stays 0.
    autocompile_poll_main();
    EXPECT_NE(status().find("\"configured\":0,\"state\":\"idle\",\"runs\":0"), std::string::npos) << status();
}

TEST_F(Autocompile, TheToolchainHashHeaderIsReadInAnyBaseAndTheFirstDegradedCauseStays)
{
    // The folder holds no header yet, and a missing header counts as a match rather than as a
    // finding. The same goes for an empty folder name.
    EXPECT_EQ(autocompile_check_toolchain_hash(dir.path().c_str(), 123456), 1) << "no header: nothing to check";
    EXPECT_EQ(autocompile_check_toolchain_hash("", 123456), 1);
    test_write_file(dir.file("overlay_codegen_hash.h"), "#pragma once\n#define PSX_OVERLAY_CODEGEN_HASH 123456\n");
    // 0x1E240 is 123456, so the decimal text in the header equals the number passed in.
    EXPECT_EQ(autocompile_check_toolchain_hash(dir.path().c_str(), 0x1E240), 1) << "decimal, equal";
    test_write_file(dir.file("overlay_codegen_hash.h"), "#define PSX_OVERLAY_CODEGEN_HASH 0x1e240\n");
    EXPECT_EQ(autocompile_check_toolchain_hash(dir.path().c_str(), 123456), 1) << "hexadecimal, equal";
    EXPECT_EQ(autocompile_degraded_reason(), nullptr);

    // The header still says 0x1e240 from the step above, so 7 is a mismatch. The message prints
    // both hashes as eight hexadecimal digits, whatever base the header used.
    EXPECT_EQ(autocompile_check_toolchain_hash(dir.path().c_str(), 7), 0);
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    // Copied into a string, so the comparison below uses the text as it was before the second
    // finding.
    const std::string first = autocompile_degraded_reason();
    EXPECT_NE(first.find("stale overlay toolchain: " + dir.file("overlay_codegen_hash.h") +
                         " names codegen hash 0x0001e240 but this runtime was built with 0x00000007"),
              std::string::npos)
        << first;
    testing::internal::CaptureStdout();
    // Gives the pipeline a second finding. It is still printed to stdout, although the stored
    // reason does not change.
    autocompile_configure("kv-no-such-interpreter --x", "");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("interpreter 'kv-no-such-interpreter' does not resolve on PATH"), std::string::npos) << out;
    EXPECT_EQ(autocompile_degraded_reason(), first) << "two causes: the first is kept";
    EXPECT_EQ(autocompile_configured(), 1) << "a finding only warns";
}

// The command's own words: a quoted interpreter is taken whole, a relative path option is checked inside
// the working folder.
TEST_F(Autocompile, TheInterpreterAndThePathOptionsAreCheckedAsTheCommandNamesThem)
{
    struct Case {
        std::string command;
        const char* reason;  // null: no finding
    };
    mkdir(dir.file("gen").c_str(), 0700);
    // The relative options below name this file from inside `dir`, which is passed as the working
    // folder; they pass because the check resolves them there.
    test_write_file(dir.file("gen/kivrel_cli.py"), "");
    const Case cases[] = {
        {"\"/no such/py thon\" -c x", "interpreter \"/no such/py thon\" does not resolve on PATH"},
        {"sh --recompiler=gen/kivrel_cli.py", nullptr},
        {"sh --recompiler \"gen/kivrel_cli.py\"", nullptr},
        {"sh --recompiler=gen/missing.py",
         "--recompiler \"gen/missing.py\" does not exist (resolved to \"DIR/gen/missing.py\")"},
        {"sh --runtime-include=/no/such/include", "--runtime-include \"/no/such/include\" does not exist"},
    };
    for (const Case& c : cases) {
        // The first degraded reason sticks, so without a reset every later case would be judged by
        // the first finding.
        autocompile_reset();
        testing::internal::CaptureStdout();
        autocompile_configure(c.command.c_str(), dir.path().c_str());
        testing::internal::GetCapturedStdout();
        const char* reason = autocompile_degraded_reason();
        if (!c.reason) {
            EXPECT_EQ(reason, nullptr) << c.command << ": " << reason;
            continue;
        }
        // The temporary folder's name is known only at run time, so the table writes DIR and the
        // real path is put in here.
        std::string want = c.reason;
        if (want.find("DIR") != std::string::npos)
            want.replace(want.find("DIR"), 3, dir.path());
        ASSERT_NE(reason, nullptr) << c.command;
        EXPECT_NE(std::string(reason).find(want), std::string::npos) << c.command << ": " << reason;
    }
}

// Pins the boundary from both sides: an entry of 479 characters is searched and one of 480 is
// passed over, although both hold a matching file.
TEST_F(Autocompile, APathEntryOf480CharactersIsSkipped)
{
    // Folders whose full paths are 479 and 480 characters, each holding a "gcc".
    auto folder_of = [&](size_t length) {
        // Two levels are needed because Linux limits one path component to 255 bytes. With a
        // 30-character `dir`, the first level ends at 30 + 1 + 200 + 3 = 234, the slash makes 235,
        // and 244 letters fill the path up to 479. The length in the name keeps the two folders
        // apart.
        std::string path = dir.path() + "/" + std::string(200, 'a') + std::to_string(length);
        mkdir(path.c_str(), 0700);
        path += "/";
        path += std::string(length - path.size(), 'b');
        mkdir(path.c_str(), 0700);
        test_write_file(path + "/gcc", "");
        return path;
    };
    const std::string short_one = folder_of(479), long_one = folder_of(480);
    // If the built lengths were off by one, the checks below would test something other than the
    // boundary, so they are confirmed first.
    ASSERT_EQ(short_one.size(), 479u);
    ASSERT_EQ(long_one.size(), 480u);
    EXPECT_EQ(autocompile_toolchain_on_path(short_one.c_str()), 1);
    EXPECT_EQ(autocompile_toolchain_on_path(long_one.c_str()), 0);
    // Neither a missing folder nor an overlong entry ends the search; the good entry in last place
    // is still reached.
    EXPECT_EQ(autocompile_toolchain_on_path(("/no/such:" + long_one + ":" + short_one).c_str()), 1);
    EXPECT_EQ(autocompile_toolchain_on_path(""), 0);
    EXPECT_EQ(autocompile_toolchain_on_path(nullptr), 0);
}

// Result 1 stands for gcc and 3 for tcc. The line checked beside it shows both what was wanted and
// what took effect, which differ for auto and auto-no-gcc.
TEST_F(Autocompile, TheBackEndResolvesFromTheOverrideTheNameAndTheToolchain)
{
    struct Case {
        const char* env;  // PSX_OVERLAY_BACKEND, null for unset
        const char* configured;
        int gcc;
        int result;
        const char* line;
    };
    // The environment beats the configured name, but an empty or unknown value there is ignored:
    // "kv-unknown" with "tcc" gives tcc. An unknown or null configured name counts as auto, which
    // picks gcc when the toolchain is present and tcc otherwise. A plain "gcc" is kept even with
    // gcc_toolchain=0.
    const Case cases[] = {
        {nullptr, "", 0, 3, "want=auto effective=tcc (gcc_toolchain=0)"},
        {nullptr, nullptr, 1, 1, "want=auto effective=gcc (gcc_toolchain=1)"},
        {nullptr, "tcc", 1, 3, "want=tcc effective=tcc"},
        {nullptr, "auto-no-gcc", 1, 3, "want=auto-no-gcc effective=tcc"},
        {nullptr, "bogus", 1, 1, "want=auto effective=gcc"},
        {"tcc", "gcc", 1, 3, "want=tcc effective=tcc"},
        {"auto", "tcc", 1, 1, "want=auto effective=gcc"},
        {"kv-unknown", "tcc", 1, 3, "want=tcc effective=tcc"},
        {"", "gcc", 0, 1, "want=gcc effective=gcc (gcc_toolchain=0)"},
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so each case's override is undone before the next one
        // starts.
        ScopedEnv env("PSX_OVERLAY_BACKEND", c.env);
        EXPECT_EQ(overlay_backend_resolve(c.configured, c.gcc), c.result)
            << (c.env ? c.env : "-") << " " << c.configured;
        EXPECT_EQ(overlay_backend_active(), c.result);
        EXPECT_NE(std::string(overlay_backend_resolution()).find(c.line), std::string::npos)
            << overlay_backend_resolution();
        // Has to run while the override is still set: the case of "tcc" over a configured "gcc"
        // yields 3 only under it.
        EXPECT_EQ(code_provider_init(c.configured, c.gcc), c.result);
    }
    // 0 is auto itself; 5 is outside the known values and falls back to the same name.
    EXPECT_STREQ(overlay_backend_name(0), "auto");
    EXPECT_STREQ(overlay_backend_name(5), "auto");
    EXPECT_STREQ(overlay_backend_name(4), "auto-no-gcc");
    // The active provider is the one left by the last row of the table, which resolved to gcc.
    // Adding a row after it with another result would change the name expected below.
    const PsxCodeProvider* provider = code_provider_active();
    ASSERT_NE(provider, nullptr);
    EXPECT_STREQ(provider->name, "gcc");
    // The provider must hand out these very functions, so that a caller going through it and one
    // calling directly drive the same pipeline.
    EXPECT_EQ(provider->request, autocompile_request);
    EXPECT_EQ(provider->poll, autocompile_poll_main);
}

TEST_F(Autocompile, TheStatusReportMeasuresItselfAndEscapesItsTexts)
{
    char none[1] = {'#'};
    // With capacity 0 the call still returns the full length, as snprintf does, so a caller can
    // size its buffer first. The '#' would be overwritten if even a terminator were stored.
    const int length = autocompile_status_json(none, 0);
    EXPECT_EQ(none[0], '#') << "capacity 0 writes nothing";
    // Holds because nothing changes the state between the two calls and the report fits the 8192
    // bytes of status().
    EXPECT_EQ(length, static_cast<int>(status().size()));

    struct Case {
        std::string in;
        const char* out;
    };
    const Case cases[] = {
        {"a\tb", "a\\tb"},    {"a\rb", "ab"},    {"\xE9", "\\u00e9"},
        {"\"\\", "\\\"\\\\"}, {"x\ny", "x\\ny"}, {std::string("\x01", 1), "\\u0001"},
    };
    for (const Case& c : cases) {
        char out[64];
        json_escape_into(out, sizeof out, c.in.data(), c.in.size());
        EXPECT_STREQ(out, c.out);
    }
    // 12 - 8 = 4, hence four letters. The longest escape takes six characters, so one more escape
    // and the terminator always fit in the eight kept free.
    char small[12];
    json_escape_into(small, sizeof small, "abcdefgh", 8);
    EXPECT_STREQ(small, "abcd") << "escaping stops once the output reaches 8 characters short of the capacity";
}

// The result line: three counts and then only KEY=DIGITS items; anything else makes it no result line,
// and a run without one fails.
TEST_F(Autocompile, AResultLineTakesKeyDigitItemsButNotABareWord)
{
    struct Case {
        const char* line;
        int clean;
    };
    // Tabs separate items as well as spaces do, and a trailing carriage return is tolerated. The
    // last row is a well-formed line, but its failed=1 fails the run all the same.
    const Case cases[] = {
        {"PSX_SHARD_RESULT ok=2 failed=0 skipped=1", 1},
        {"PSX_SHARD_RESULT ok=2 failed=0 skipped=1 KEY=12", 1},
        {"PSX_SHARD_RESULT ok=2 failed=0 skipped=1\tA_1=3 B=4\r", 1},
        {"PSX_SHARD_RESULT ok=2 failed=0 skipped=1 bare", 0},
        {"PSX_SHARD_RESULT ok=2 failed=0 skipped=1 KEY=", 0},
        {"PSX_SHARD_RESULT ok=2 failed=1 skipped=0", 0},
    };
    for (const Case& c : cases) {
        // The clock stands still in this test, so without a reset the delay after a failing case
        // would refuse the next request. It also brings the counters back to 0, which the exact
        // counts below rely on.
        autocompile_reset();
        autocompile_set_clock(fake_now);
        // The first line of output is no result line; it must be passed over without failing the
        // run.
        configure_script(std::string("echo noise\necho '") + c.line + "'\n");
        ASSERT_EQ(autocompile_request(), 1) << c.line;
        run_to_end();
        EXPECT_EQ(g_autocompile.fails, c.clean ? 0u : 1u) << c.line << "\n" << status();
        EXPECT_EQ(g_autocompile.consecutive_fails, c.clean ? 0u : 1u) << c.line;
        EXPECT_EQ(g_autocompile.runs, 1u);
    }
}

// A last line without a line feed is a parse fail, but the final scan of the output still finds the
// result in it.
TEST_F(Autocompile, OutputEndingWithoutALineFeedIsSettledByTheFinalScan)
{
    configure_script("printf 'PSX_SHARD_RESULT ok=3 failed=0 skipped=2 KEY=12'\n");
    ASSERT_EQ(autocompile_request(), 1);
    run_to_end();
    // The unfinished line is counted as a parse fail and yet its numbers are taken: ok=3 and
    // skipped=2 show up in the state and in the report.
    EXPECT_EQ(g_autocompile.parse_fails, 1u);
    EXPECT_EQ(g_autocompile.result_seen, 1);
    EXPECT_EQ(g_autocompile.shard_ok, 3u);
    EXPECT_EQ(g_autocompile.shard_skipped, 2u);
    EXPECT_EQ(g_autocompile.fails, 1u) << "the parse fail still fails the run";
    const std::string s = status();
    EXPECT_NE(s.find("\"shard_ok\":3,\"shard_fail\":0,\"shard_skipped\":2"), std::string::npos) << s;
    EXPECT_NE(s.find("\"output_tail\":\"PSX_SHARD_RESULT ok=3"), std::string::npos) << s;
}

TEST_F(Autocompile, FailedRunsBackOffFromOneSecondToFiveMinutesAndWarnOnceAtTheThird)
{
    configure_script("echo 'compiler says no'\nexit 4\n");
    // The delay after failure i is 1000 << i milliseconds, capped at 300000: the ninth gives
    // 256000, and the tenth would give 512000 but stays at the cap.
    const u64 expected[] = {1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000};
    std::string warnings;
    for (size_t i = 0; i < sizeof expected / sizeof expected[0]; i++) {
        testing::internal::CaptureStdout();
        ASSERT_EQ(autocompile_request(), 1) << "run " << i;
        run_to_end();
        const std::string out = testing::internal::GetCapturedStdout();
        // A silent run adds nothing, and a talking one is labelled with its index. The text
        // checked below goes straight from "run 0" to "run 2", which also proves that run 1 said
        // nothing.
        if (!out.empty())
            warnings += "run " + std::to_string(i) + ": " + out;
        EXPECT_EQ(g_autocompile.retry_not_before_ms - s_now, expected[i]) << "run " << i;
        EXPECT_EQ(autocompile_request(), 0) << "not before the delay";
        // Stops one millisecond short of the retry time, then steps onto it. The next pass's
        // request is then made at the exact moment it is first allowed.
        s_now += expected[i] - 1;
        EXPECT_EQ(autocompile_request(), 0) << "not a millisecond early";
        s_now += 1;
    }
    // The first failure says its cause once; the third in a row warns once more.
    EXPECT_EQ(warnings.rfind("run 0: kivrel: overlay compile failed (exit 4); overlays stay in the interpreter:\n"
                             "  compiler says no\n"
                             "run 2: kivrel: WARNING: overlay autocompile has failed 3 consecutive runs (last exit 4).",
                             0),
              0u)
        << warnings;
    // Searches again from just past the first hit, so a second warning from any of the later
    // failures would be found.
    EXPECT_EQ(warnings.find("has failed", warnings.find("has failed") + 1), std::string::npos) << "once";
    EXPECT_NE(warnings.find("  Last compiler output:\ncompiler says no\n"), std::string::npos) << warnings;
    // Eleven runs have failed by now, but the reason still names 3: it was set at the third and is
    // not rewritten.
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    EXPECT_NE(
        std::string(autocompile_degraded_reason()).find("overlay autocompile failed 3 consecutive runs (last exit 4)"),
        std::string::npos);

    // A clean run clears the count and the delay.
    configure_script("echo 'PSX_SHARD_RESULT ok=0 failed=0 skipped=0'\n");
    // Accepted without moving the clock, because the loop's last step already reached the retry
    // time.
    ASSERT_EQ(autocompile_request(), 1);
    run_to_end();
    EXPECT_EQ(g_autocompile.consecutive_fails, 0u);
    EXPECT_EQ(g_autocompile.retry_not_before_ms, 0u);
    EXPECT_EQ(autocompile_request(), 1) << "at once";
    run_to_end();
}

TEST_F(Autocompile, ShutdownMidRunKillsTheChildsWholeGroup)
{
    // The shell starts the sleep as its own child, prints its process id, and waits. Ending just
    // the shell would leave the sleep running, and that is what this test looks for.
    configure_script("sleep 300 &\necho \"sleeper $!\"\nwait\n");
    ASSERT_EQ(autocompile_request(), 1);
    std::string tail;
    // Waits for the line feed, not just for some text, so the process id is known to be complete
    // before it is parsed. This loop does not poll; the output arrives without the main thread's
    // help.
    for (int i = 0; i < 120000 * kSanitizedWaitScale && tail.find('\n') == std::string::npos; i++) {
        usleep(1000);
        // The output buffer and its length are filled while this thread runs, so they are copied
        // together under the mutex. The sleep comes before the lock so that the writer isn't held
        // up.
        std::lock_guard<std::mutex> hold(g_autocompile.section);
        tail.assign(g_autocompile.tail, g_autocompile.tail_len);
    }
    // Has to stop the test on a mismatch, because the next line skips the 8 characters of "sleeper
    // " and parses the rest as a number.
    ASSERT_EQ(tail.rfind("sleeper ", 0), 0u) << tail;
    const long sleeper = std::stol(tail.substr(8));
    EXPECT_EQ(autocompile_busy(), 1);
    autocompile_shutdown();
    // Checked with no poll in between: when shutdown returns, the run must already be over.
    EXPECT_EQ(autocompile_busy(), 0);
    EXPECT_TRUE(test_process_ended(sleeper)) << "the grandchild sleep is gone";
}

// A session killed while its compile writes work files leaves them in its folder under cache/tmp; the
// next start removes them, and never the folder of a session that still runs.
TEST_F(Autocompile, TheWorkFilesOfAKilledSessionsCompileAreRemovedAtTheNextStart)
{
    const std::string tmp = dir.file("cache") + "/tmp";
    for (int kill_round = 0; kill_round < 3; kill_round++) {
        SCOPED_TRACE(kill_round);
        // The session is a process of its own, so it can be killed without taking the test along.
        // The return values 1 and 2 tell a refused request or a survived kill apart from the
        // expected -1.
        const ChildResult killed = run_in_child([&] {
            // TMPDIR is cache/tmp/run.<pid>, so three levels up is `dir`, outside the folder being
            // cleaned. The ready file is written last: once it exists, all three work files do
            // too.
            configure_script("mkdir \"$TMPDIR/cc-work\"\necho part > \"$TMPDIR/cc-work/a.s\"\n"
                             "echo part > \"$TMPDIR/ld-1.o\"\necho ready > \"$TMPDIR/../../../ready\"\nsleep 300\n");
            if (autocompile_request() != 1)
                return 1;
            for (int i = 0; i < 120000 * kSanitizedWaitScale && access(dir.file("ready").c_str(), F_OK) != 0; i++)
                usleep(1000);
            // SIGKILL can't be caught, so no shutdown, reset or destructor runs in the session and
            // its folder stays behind.
            raise(SIGKILL);
            return 2;
        });
        EXPECT_EQ(killed.exit_code, -1) << "the session was killed mid-compile";
        // Without this the next round would find the old file and kill its session before the work
        // files were written.
        ASSERT_EQ(std::remove(dir.file("ready").c_str()), 0);
        // Shows that there was something to remove; otherwise the emptiness check below could pass
        // for nothing.
        size_t left = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp))
            left += entry.is_regular_file() ? 1 : 0;
        EXPECT_GT(left, 0u) << "the kill left work files";

        configure_script("echo 'PSX_SHARD_RESULT ok=0 failed=0 skipped=0'\n");  // the next start
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "nothing of the killed compile is left";
    }

    // The folder of a session that runs on is kept.
    configure_script("echo part > \"$TMPDIR/mine.o\"\necho 'PSX_SHARD_RESULT ok=0 failed=0 skipped=0'\n");
    // The run ends but its work folder remains, since the folder belongs to the session and not to
    // the single run.
    ASSERT_EQ(autocompile_request(), 1);
    run_to_end();
    const std::string own = tmp + "/run." + std::to_string(getpid());
    // Repeats the start-up step with the same cache while this process is alive. Its own folder
    // must survive, file included.
    autocompile_set_cache_paths(dir.file("cache").c_str(), dir.file("captures.json").c_str());
    EXPECT_TRUE(std::filesystem::exists(own + "/mine.o"));
    autocompile_shutdown();
    EXPECT_FALSE(std::filesystem::exists(own)) << "a session removes its own at its end";
}

// The child's environment carries the paths; the command's text never holds them, so a path a shell would
// read as code stays a path.
TEST_F(Autocompile, AnOddCapturePathReachesTheChildIntactAndRunsNothing)
{
    // The output name is relative, so seen.txt lands in `dir`, the command's working folder. The
    // middle field joins three variables without a separator, which is why it reads as
    // "10linux-x64" below.
    configure_script(
        "printf '%s|%s|%s|%s' \"$PSX_OVERLAY_CAPTURES\" \"$PSX_OVERLAY_CACHE_DIR\" "
        "\"$PSX_OVERLAY_LIVE_AUTOCOMPILE$PSX_OVERLAY_FLAVOR$PSX_OVERLAY_ARCH_ABI\" \"$TMPDIR\" > seen.txt\n"
        "echo 'PSX_SHARD_RESULT ok=0 failed=0 skipped=0'\n");
    // Holds both kinds of quote, a command substitution and a semicolon. If a shell ever read it
    // as code, the touch commands would leave x or y.json in the working folder, where the last
    // checks look.
    const std::string odd = dir.file("it's a \"capture\" $(touch x); touch y.json");
    autocompile_set_cache_paths(dir.file("cache").c_str(), odd.c_str());
    ASSERT_EQ(autocompile_request(), 1);
    run_to_end();
    EXPECT_EQ(test_read_file(dir.file("seen.txt")), odd + "|" + dir.file("cache") + "|10linux-x64|" +
                                                        dir.file("cache") + "/tmp/run." + std::to_string(getpid()));
    EXPECT_NE(access(dir.file("x").c_str(), F_OK), 0) << "nothing of the path ran";
    EXPECT_NE(access(dir.file("y.json").c_str(), F_OK), 0);
    EXPECT_EQ(g_autocompile.fails, 0u);
}

// A compile that fails says why, once, in the log and as a toast: the staged script run on a capture of
// one routine with a broken script, a compiler.txt naming a compiler that is not there, no python3 on
// PATH, and a PATH without the assembler. The PATHs are folders of the test's own.
// The command says first how many of the capture's modules it will build: a compile start is one line in
// the log, and a run that finds everything built says nothing.
TEST_F(Autocompile, ACompileStartIsSaidOnlyWhenTheCommandHasModulesToBuild)
{
    struct Case {
        const char* pending_line;
        const char* said;  // null: no start line
    };
    const std::string captures = dir.file("captures.json");
    // The noun follows the total: "3 modules" but "1 module". A count of 0 is silent, and a line
    // with an extra word or without its total is not taken as a pending line at all.
    const Case cases[] = {
        {"PSX_SHARD_PENDING n=2 of=3", "kivrel: overlay compile started: 2 of the capture's 3 modules to build from "},
        {"PSX_SHARD_PENDING n=1 of=1", "kivrel: overlay compile started: 1 of the capture's 1 module to build from "},
        {"PSX_SHARD_PENDING n=0 of=4", nullptr},
        {"PSX_SHARD_PENDING n=2 of=3 more", nullptr},
        {"PSX_SHARD_PENDING n=2", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pending_line);
        autocompile_reset();
        // A good result line follows in each case, so the run itself succeeds and a missing start
        // line can only come from the pending line.
        configure_script(std::string("echo '") + c.pending_line +
                         "'\necho 'PSX_SHARD_RESULT ok=0 failed=0 skipped=0'\n");
        testing::internal::CaptureStdout();
        ASSERT_EQ(autocompile_request(), 1);
        run_to_end();
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.said)
            EXPECT_NE(out.find(std::string(c.said) + captures + "\n"), std::string::npos) << out;
        else
            EXPECT_EQ(out.find("compile started"), std::string::npos) << out;
    }
}

TEST_F(Autocompile, AFailedCompileSaysItsCauseOnceInTheLogAndAsAToast)
{
    namespace fs = std::filesystem;
    // The system's python3 itself, not a shim that needs more of PATH.
    std::string python;
    {
        // The narrowed PATH applies to this one lookup and is put back when the block ends.
        ScopedEnv system_path("PATH", "/usr/bin:/bin");
        python = platform_find_program("python3");
    }
    ASSERT_FALSE(python.empty());
    // The canonical path names the real executable, so the link made for each case points straight
    // at it.
    python = fs::canonical(python).string();
    std::string compiler = test_read_file(std::string(KV_OVERLAY_TOOLCHAIN) + "/compiler.txt");
    compiler = compiler.substr(0, compiler.find('\n'));
    // Each case spoils its own copy of the toolchain and lists fragments that must appear in the
    // log. The fragments are searched one by one, so their order is not checked.
    struct Case {
        const char* what;
        void (*spoil)(const fs::path& toolchain);
        bool python_on_path;
        std::vector<std::string> said;
    } cases[] = {
        {"a broken compile script",
         [](const fs::path& t) { test_write_file((t / "compile_overlays.py").string(), "def broken(:\n"); },
         true,
         {"kivrel: overlay compile failed (exit 1); overlays stay in the interpreter:\n", "SyntaxError"}},
        {"compiler.txt naming a compiler that is not there",
         [](const fs::path& t) { test_write_file((t / "compiler.txt").string(), "/nonexistent/kv-c++\n"); },
         true,
         {"kivrel: overlay compile failed (exit 1); overlays stay in the interpreter:\n",
          "No such file or directory: '/nonexistent/kv-c++'"}},
        {"no python3 on PATH",
         [](const fs::path&) {},
         false,
         {"kivrel: overlay compile failed: python3 is not on PATH; overlays stay in the interpreter\n"}},
        {"a PATH without the assembler",
         [](const fs::path&) {},
         true,
         {"kivrel: overlay compile failed (exit 1); overlays stay in the interpreter:\n", "cannot execute",
          "the compiler failed on 80100000_"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "a PATH without the assembler" && compiler.find("clang") != std::string::npos)
            continue;  // clang assembles on its own
        autocompile_reset();
        autocompile_set_clock(fake_now);
        TempDir work;
        const fs::path toolchain = fs::path(work.path()) / "overlay_toolchain", bin = fs::path(work.path()) / "bin";
        // Copied before `spoil` runs, so the broken script or compiler.txt never touches the
        // staged toolchain that other tests use.
        fs::copy(KV_OVERLAY_TOOLCHAIN, toolchain, fs::copy_options::recursive);
        fs::create_directories(bin);
        if (c.python_on_path)
            fs::create_symlink(python, bin / "python3");
        c.spoil(toolchain);
        // One routine: "jr ra; nop" at 0x80100000, entered through the dispatcher.
        test_write_file(work.file("captures.json"),
                        "[{\"schema\": \"kivrel overlay capture v3\", \"load_addr\": \"0x80100000\", \"bytes_b64\": "
                        "\"CADgAwAAAAA=\", \"dispatch_entry_pcs\": [\"0x80100000\"]}]\n");
        fs::create_directories(fs::path(work.path()) / "cache");
        // From here to the end of the case, PATH is a single folder holding python3 or nothing, so
        // neither the pipeline nor its child can find an assembler through it.
        ScopedEnv path("PATH", bin.c_str());
        testing::internal::CaptureStdout();
        // Passed as separate arguments, so the temporary path needs no quoting.
        autocompile_configure_argv({"python3", (toolchain / "compile_overlays.py").string(), "--game", "SLUS_000.01",
                                    "--config", "00000000", "--toolchain", toolchain.string()},
                                   work.path().c_str());
        // Kept for the failure message and not added to `said`: the cause has to be reported by
        // the runs, not at configuration.
        const std::string configured = testing::internal::GetCapturedStdout();
        autocompile_set_cache_paths(work.file("cache").c_str(), work.file("captures.json").c_str());
        std::string said;
        for (int run = 0; run < 2; run++) {
            testing::internal::CaptureStdout();
            // A request may be refused, as when there is no interpreter to start, so a refusal is
            // accepted here and the log decides the case.
            if (autocompile_request() == 1)
                run_to_end();
            said += testing::internal::GetCapturedStdout();
            // Longer than the 300000 ms cap, so the second request is not held back by the delay
            // and the check for a single message has a second failure to test.
            s_now += 400000;  // past the retry delay
        }
        for (const std::string& part : c.said)
            EXPECT_NE(said.find(part), std::string::npos) << part << "\n" << configured << said;
        EXPECT_EQ(said.find("overlay compile failed", said.find("overlay compile failed") + 1), std::string::npos)
            << "once\n"
            << said;
        char notice[64];
        // Both attempts together leave one notice, and taking it clears it.
        EXPECT_EQ(autocompile_take_notice(notice, sizeof notice), 1);
        EXPECT_STREQ(notice, "Overlay compile failed: see the log");
        EXPECT_EQ(autocompile_take_notice(notice, sizeof notice), 0) << "taken once";
    }
}

}  // namespace KV_TEST_FILE
