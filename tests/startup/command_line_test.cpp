/*
 * Checks how start-up turns argv and two environment variables into a StartupCommandLine. Most
 * tests go through parse(), which builds an argv, clears the environment, fills in the netplay
 * defaults and hands back the parsed line with its value store. The environment test calls the
 * parser directly, because parse() would wipe the variables it sets. A table covers the options
 * one at a time, and the later tests cover what depends on order: repeats, missing values, split
 * paths and positional words.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "startup/command_line.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

// The store travels with the line because the strings behind argv die when parse() returns, while
// the tests read the option values afterwards.
struct Parsed {
    StartupCommandLine line;
    OptionValueStore store;
};

// Parses the arguments after the program name, from a clean environment.
Parsed parse(std::vector<std::string> args)
{
    // With PSX_HEADLESS=1 in the developer's shell, even an empty command line would come out
    // headless with the launcher skipped, so both variables are cleared before parsing.
    // TRENLO_LAUNCHER_PREGAME is left alone here, since the parser itself sets it and the table's
    // checks read it after this function returns.
    ScopedEnv env;
    env.set("PSX_HEADLESS", nullptr);
    env.set("PSX_HIDDEN_WINDOW", nullptr);
    // The program name goes in before any pointer is taken: an insert moves the strings, and
    // pointers collected earlier would no longer be valid.
    args.insert(args.begin(), "Kelvarion");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // The closing null is not counted in argc: for --bios x.bin, argc is 3 and argv has 4 entries.
    argv.push_back(nullptr);
    Parsed p;
    // Defaults come first so that the options write over them; in the other order they would undo
    // --net-slot and the like.
    psx_netplay_config_defaults(&p.line.netplay);
    parse_command_line(static_cast<int>(args.size()), argv.data(), p.line, p.store);
    return p;
}

}  // namespace

// Each option of the command line, one row: what it sets.
TEST(CommandLine, EveryOptionSetsItsValue)
{
    ScopedEnv keep("TRENLO_LAUNCHER_PREGAME", nullptr);
    // A check is a plain function pointer, so its lambda can capture nothing and sees only the
    // parsed line. Some rows pin down how values are read: "-1x" gives -1, " 5" gives 5, a
    // 100-character bind address is cut to 63, and session id 3000000000 does not fit a signed
    // 32-bit integer.
    struct Row {
        std::vector<std::string> args;
        void (*check)(const StartupCommandLine&);
    } rows[] = {
        {{"--bios", "x.bin"},
         [](const StartupCommandLine& l) {
             EXPECT_EQ(l.run_bios_path, "x.bin");
             EXPECT_TRUE(l.run_bios_from_user);
         }},
        {{"--game", "g.toml"}, [](const StartupCommandLine& l) { EXPECT_EQ(l.game_path, "g.toml"); }},
        {{"--disc", "d.cue"}, [](const StartupCommandLine& l) { EXPECT_EQ(l.disc_path, "d.cue"); }},
        {{"--debug-port", "4370"},
         [](const StartupCommandLine& l) {
             EXPECT_FALSE(l.run_bios_from_user) << "the port is consumed, not taken as the BIOS";
         }},
        {{"--memcard-dir", "cards"}, [](const StartupCommandLine& l) { EXPECT_EQ(l.memcard_dir, "cards"); }},
        {{"--renderer", "software"}, [](const StartupCommandLine& l) { EXPECT_EQ(l.renderer, 0); }},
        {{"--renderer", "opengl"}, [](const StartupCommandLine& l) { EXPECT_EQ(l.renderer, 1); }},
        {{"--renderer", "vulkan"}, [](const StartupCommandLine& l) { EXPECT_EQ(l.renderer, 2); }},
        {{"--renderer", "metal"},
         [](const StartupCommandLine& l) {
             // The same -1 as when no renderer is given, so an unknown word makes no choice.
             EXPECT_EQ(l.renderer, -1);
             EXPECT_FALSE(l.run_bios_from_user) << "the unknown word is consumed";
         }},
        {{"--window-title", "My Game"}, [](const StartupCommandLine& l) { EXPECT_EQ(l.window_title, "My Game"); }},
        {{"--netplay-query", "5"},
         [](const StartupCommandLine& l) {
             // Forces the launcher as --launcher does, but without setting the pregame variable.
             EXPECT_TRUE(l.launcher_forced);
             EXPECT_EQ(std::getenv("TRENLO_LAUNCHER_PREGAME"), nullptr);
         }},
        {{"--launcher-disc-check"}, [](const StartupCommandLine& l) { EXPECT_TRUE(l.launcher_disc_check); }},
        {{"--launcher"},
         [](const StartupCommandLine& l) {
             EXPECT_TRUE(l.launcher_forced);
             ASSERT_NE(std::getenv("TRENLO_LAUNCHER_PREGAME"), nullptr);
             EXPECT_STREQ(std::getenv("TRENLO_LAUNCHER_PREGAME"), "1");
         }},
        {{"--no-launcher"}, [](const StartupCommandLine& l) { EXPECT_TRUE(l.skip_launcher); }},
        {{"--game-mode"}, [](const StartupCommandLine& l) { EXPECT_EQ(l.game_mode, 1); }},
        {{"--no-game-mode"}, [](const StartupCommandLine& l) { EXPECT_EQ(l.game_mode, 0); }},
        {{"--headless-opengl"},
         [](const StartupCommandLine& l) { EXPECT_TRUE(l.headless && l.headless_opengl && l.skip_launcher); }},
        {{"--headless"},
         [](const StartupCommandLine& l) {
             EXPECT_TRUE(l.headless && l.skip_launcher);
             EXPECT_FALSE(l.headless_opengl);
         }},
        {{"--hidden-window"}, [](const StartupCommandLine& l) { EXPECT_TRUE(l.hidden_window && l.skip_launcher); }},
        {{"--netplay"}, [](const StartupCommandLine& l) { EXPECT_EQ(l.netplay.enabled, 1); }},
        {{"--net-slot", "1"},
         [](const StartupCommandLine& l) {
             // Giving a slot turns netplay on without --netplay; --net-peer does the same.
             EXPECT_EQ(l.netplay.enabled, 1);
             EXPECT_EQ(l.netplay.slot, 1);
         }},
        {{"--net-input-player", "-1x"}, [](const StartupCommandLine& l) { EXPECT_EQ(l.netplay.input_player, -1); }},
        {{"--net-bind", std::string(100, 'a')},
         [](const StartupCommandLine& l) { EXPECT_EQ(std::string(l.netplay.bind), std::string(63, 'a')); }},
        {{"--net-peer", "1.2.3.4:7777"},
         [](const StartupCommandLine& l) {
             EXPECT_EQ(l.netplay.enabled, 1);
             EXPECT_STREQ(l.netplay.peer, "1.2.3.4:7777");
         }},
        {{"--net-delay", " 5"}, [](const StartupCommandLine& l) { EXPECT_EQ(l.netplay.delay, 5); }},
        {{"--net-session-id", "3000000000"},
         [](const StartupCommandLine& l) { EXPECT_EQ(l.netplay.session_id, 3000000000u); }},
        {{"scph.bin"},
         [](const StartupCommandLine& l) {
             EXPECT_EQ(l.run_bios_path, "scph.bin");
             EXPECT_TRUE(l.run_bios_from_user);
         }},
    };
    for (const Row& row : rows) {
        // Cleared again for each row, or the "1" left by one row could reach another that expects
        // the variable unset.
        ScopedEnv clear("TRENLO_LAUNCHER_PREGAME", nullptr);
        SCOPED_TRACE(row.args[0]);
        Parsed p = parse(row.args);
        row.check(p.line);
    }
}

TEST(CommandLine, DefaultsWithNoArguments)
{
    Parsed p = parse({});
    EXPECT_EQ(p.line.run_bios_path, "bios/videdozu.bin");
    EXPECT_FALSE(p.line.run_bios_from_user);
    EXPECT_FALSE(p.line.game_path || p.line.disc_path || p.line.memcard_dir || p.line.window_title);
    // Both settings need a third value for "not given", because 0 is a real choice: the software
    // renderer, or --no-game-mode.
    EXPECT_EQ(p.line.renderer, -1);
    EXPECT_EQ(p.line.game_mode, -1);
    EXPECT_FALSE(p.line.skip_launcher || p.line.launcher_forced || p.line.headless);
}

TEST(CommandLine, UnknownOptionsAndTrailingValuedOptionsAreSkipped)
{
    // Unknown words that begin with dashes are passed over and do not become the positional BIOS.
    Parsed p = parse({"--regional-probe", "--frobnicate", "--disc"});
    EXPECT_FALSE(p.line.disc_path) << "--disc as the last argument takes no value";
    EXPECT_FALSE(p.line.run_bios_from_user);
    p = parse({"--debug-port"});
    EXPECT_FALSE(p.line.run_bios_from_user);
    p = parse({"--netplay-query"});
    EXPECT_FALSE(p.line.launcher_forced) << "--netplay-query last does nothing";
}

TEST(CommandLine, LaterValueWinsAndPositionalsAfterTheBiosAreRefused)
{
    testing::internal::CaptureStderr();
    // first.bin becomes the BIOS, second.bin is refused because one is already selected, and
    // --bios then replaces first.bin. The renderer goes from 1 to 0.
    Parsed p =
        parse({"first.bin", "second.bin", "--bios", "third.bin", "--renderer", "opengl", "--renderer", "software"});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.line.run_bios_path, "third.bin") << "a later --bios overrides a positional BIOS";
    EXPECT_EQ(p.line.renderer, 0);
    EXPECT_NE(err.find("kivrel: ignoring unexpected positional argument after BIOS selection: second.bin\n"),
              std::string::npos);
}

TEST(CommandLine, BiosFollowedByAnOptionIsReported)
{
    testing::internal::CaptureStderr();
    // --bios takes the next word even when it looks like an option, so --game never acts as one,
    // and "word" is left as a positional after a BIOS is already chosen.
    Parsed p = parse({"--bios", "--game", "word"});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.line.run_bios_path, "--game");
    EXPECT_FALSE(p.line.game_path);
    EXPECT_NE(err.find("--bios is followed by \"--game\""), std::string::npos) << err;
    EXPECT_NE(err.find("positional argument after BIOS selection: word"), std::string::npos);
}

TEST(CommandLine, ValueReaderJoinsAPathTheShellSplit)
{
    TempDir dir;
    test_write_file(dir.file("My BIOS.bin"), "x");
    test_write_file(dir.file("my game.toml"), "x");
    std::string bios_a = dir.file("My"), bios_b = "BIOS.bin";
    std::string game_a = dir.file("my"), game_b = "game.toml";

    testing::internal::CaptureStderr();
    Parsed positional = parse({bios_a, bios_b});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(positional.line.run_bios_path, bios_a) << "positional arguments are never joined";
    EXPECT_NE(err.find("positional argument after BIOS selection: BIOS.bin"), std::string::npos);

    // Both joined files were created above; the words are put together with one space, "My" and
    // "BIOS.bin" giving "My BIOS.bin".
    Parsed joined = parse({"--bios", bios_a, bios_b, "--game", game_a, game_b, "--disc", "d.cue"});
    EXPECT_EQ(joined.line.run_bios_path, dir.file("My BIOS.bin"));
    EXPECT_EQ(joined.line.game_path, dir.file("my game.toml"));
    EXPECT_EQ(joined.line.disc_path, "d.cue") << "the join stops at the next option";
}

TEST(CommandLine, ValueReaderLeavesUnjoinableWordsToTheMainLoop)
{
    // No such file exists with the words joined, so --game keeps only the first one. No BIOS is
    // selected yet, so b.bin is accepted as a positional.
    Parsed p = parse({"--game", "/nonexistent/a", "b.bin"});
    EXPECT_EQ(p.line.game_path, "/nonexistent/a");
    EXPECT_EQ(p.line.run_bios_path, "b.bin") << "the second word becomes the BIOS path";
    EXPECT_TRUE(p.line.run_bios_from_user);
}

TEST(CommandLine, StoredValuesStayValidAcrossLaterOptions)
{
    Parsed p = parse({"--bios", "a", "--game", "b", "--disc", "c", "--memcard-dir", "d"});
    ASSERT_EQ(p.store.values.size(), 4u);
    EXPECT_EQ(p.store.values[0], "a");
    // Eight words plus the program name make argc 9. Without the reserve, a growing vector would
    // move its strings, and pointers to the characters of short ones would dangle.
    EXPECT_GE(p.store.values.capacity(), 9u) << "room for argc values was reserved before parsing";
}

TEST(CommandLine, HeadlessAndHiddenWindowFromTheEnvironment)
{
    // "0" and the empty string count as not headless, just like an unset variable.
    struct Case {
        const char* headless;
        const char* hidden;
        bool want_headless, want_hidden, want_skip;
    } cases[] = {
        {"1", nullptr, true, false, true},
        {"0", nullptr, false, false, false},
        {"", nullptr, false, false, false},
        {nullptr, "1", false, true, false},  // a hidden window alone does not skip the launcher
    };
    for (const Case& k : cases) {
        ScopedEnv env;
        env.set("PSX_HEADLESS", k.headless);
        env.set("PSX_HIDDEN_WINDOW", k.hidden);
        // Only the program name is passed, so the flags checked below can come from the
        // environment alone.
        std::vector<char*> argv = {const_cast<char*>("Kelvarion"), nullptr};
        StartupCommandLine line;
        OptionValueStore store;
        psx_netplay_config_defaults(&line.netplay);
        parse_command_line(1, argv.data(), line, store);
        EXPECT_EQ(line.headless, k.want_headless) << (k.headless ? k.headless : "unset");
        EXPECT_EQ(line.hidden_window, k.want_hidden);
        EXPECT_EQ(line.skip_launcher, k.want_skip);
    }
    Parsed flag = parse({"--hidden-window"});
    EXPECT_TRUE(flag.line.skip_launcher) << "--hidden-window hides the window and skips the launcher";
}
