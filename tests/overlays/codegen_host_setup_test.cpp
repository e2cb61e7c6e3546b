// The set-up wizard's jobs: the generator's progress protocol, the choices kept in bios.cfg and disc.cfg,
// the BIOS the generator gets, disc sets, the loop-breaker note, and generate run for real on the build's
// test disc in a project tree of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_records.h"
#include "overlays/codegen_host.h"
#include "overlays/codegen_host_fixture.h"
#include "psx_memory_map.h"
#include "support/crc_forge.h"
#include "support/disc_fixture.h"
#include "support/guest_image.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

// resolve_bios_arg() adopts a file found by its search if it has this checksum and 524,288 bytes.
// The tests make such files with write_bios(), so no real image is needed.
constexpr u32 kRetailCrc = 0x37157331u;

std::vector<ProgressLog::Report> reports_of(const std::vector<std::string>& lines)
{
    ProgressLog log;
    for (const std::string& line : lines)
        handle_progress_line(line.c_str(), ProgressLog::record, &log);
    return log.reports;
}

// A BIOS-sized file of the tests' own whose CRC-32 is `crc`.
std::string write_bios(const std::string& path, size_t size, u32 crc)
{
    // forge_crc32_tail() changes the data so that the whole file has the wanted CRC-32. Size and
    // checksum can thus be chosen apart, which the tests use to get one right and the other wrong.
    std::vector<unsigned char> data(size, 0x5A);
    forge_crc32_tail(data, crc);
    fs::create_directories(fs::path(path).parent_path());
    test_write_file(path, std::string(data.begin(), data.end()));
    return path;
}

// The four places the choices go, with the build folder holding the expected program.
struct SetupPlaces {
    // The expected program lies in the build folder, so that folder covers two of the places and
    // three paths are enough.
    std::vector<std::string> folders;
    explicit SetupPlaces(const ProjectTree& tree)
    {
        const std::string build = tree.file("build-release");
        fs::create_directories(build);
        std::snprintf(g_project_root, sizeof g_project_root, "%s", tree.root.c_str());
        std::snprintf(g_build_dir, sizeof g_build_dir, "%s", build.c_str());
        std::snprintf(g_exe_path, sizeof g_exe_path, "%s/Kelvarion", build.c_str());
        folders = {tree.root, tree.cwd, build};
    }
};

TEST(CodegenHostProgress, LinesOfTheProtocol)
{
    const std::string long_message(10000, 'm');
    struct Case {
        const char* rule;
        std::string line;
        std::vector<ProgressLog::Report> expected;
    };
    // An expected fraction of -1 means that the line gave no number, "(none)" that the report had
    // no text, and an empty list that the callback was not called. The fractions 0.25, 0.5 and
    // 0.75 are exact in binary, so comparing floats for equality works.
    const std::vector<Case> cases = {
        {"a phase passes its message and fraction",
         R"({"event":"phase","phase":"read","message":"Reading","pct":0.25})",
         {{0.25f, "Reading"}}},
        {"the phase name stands in for a missing message",
         R"({"event":"phase","phase":"read","pct":0.5})",
         {{0.5f, "read"}}},
        {"blanks may follow the colon of pct", R"({"event":"phase","phase":"read","pct":  0.75})", {{0.75f, "read"}}},
        {"a quoted pct is no number", R"({"event":"phase","phase":"read","pct":"0.5"})", {{-1.0f, "read"}}},
        {"a phase without texts reports no text", R"({"event":"phase"})", {{-1.0f, "(none)"}}},
        {"a blank after the colon of event is not the key text", R"({"event": "phase","message":"x","pct":0.5})", {}},
        {"an empty log message reports nothing", R"({"event":"log","message":""})", {}},
        {"an error line without a message reports nothing", R"({"event":"error","phase":"x"})", {}},
        {"an error passes its message without a fraction",
         R"({"event":"error","message":"bad \"disc\""})",
         {{-1.0f, "bad \"disc\""}}},
        {"a backslash takes the next character as it is",
         R"({"event":"log","message":"a\nb\\c"})",
         {{-1.0f, "anb\\c"}}},
        {"a result reports nothing", R"({"event":"result","message":"done"})", {}},
        {"other events report nothing", R"({"event":"tick","message":"x"})", {}},
        {"a line not starting with a brace is no progress", R"( {"event":"log","message":"x"})", {}},
        {"plain text is no progress", "Traceback (most recent call last):", {}},
        {"a long message is cut at 239 characters",
         R"({"event":"log","message":")" + long_message + "\"}",
         {{-1.0f, std::string(239, 'm')}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reports_of({c.line}), c.expected) << c.rule;
}

TEST(CodegenHostProgress, LongLinesAreCutNotLostWithTheStream)
{
    // The text around the message adds 28 characters, so this line has 10,028 before its line feed
    // and fits. The next has 20,028 and must be cut.
    const std::string long_log = R"({"event":"log","message":")" + std::string(10000, 'x') + "\"}\n";
    const std::string overlong = "{\"event\":\"log\",\"message\":\"" + std::string(20000, 'y') + "\"}\r\n";
    const std::string stream = long_log + overlong + R"({"event":"phase","phase":"write","pct":1.0})" + "\r\n" +
                               R"({"event":"log","message":"tail without a line feed"})";
    ProgressLog log;
    CliLineSplitter splitter;
    // The length is taken before the line is handled, which keeps the two cuts apart: the
    // splitter's at 16,383 characters a line and the handler's at 239 a message. The callback is a
    // plain function, so its state comes through the context pointer.
    struct Sink {
        ProgressLog* log;
        std::vector<size_t> lengths;
        static void on_line(void* context, const char* line)
        {
            Sink* sink = static_cast<Sink*>(context);
            sink->lengths.push_back(std::strlen(line));
            handle_progress_line(line, ProgressLog::record, sink->log);
        }
    } sink{&log, {}};
    // Pieces of 512 bytes do not match the lines: the first line alone runs through 20 of them.
    // The splitter has to keep an unfinished line from one call to the next.
    for (size_t at = 0; at < stream.size(); at += 512)
        cli_line_splitter_feed(&splitter, stream.data() + at, std::min<size_t>(512, stream.size() - at), Sink::on_line,
                               &sink);
    // The last line has no line feed and is handed over by this call; without it three lines would
    // arrive instead of four.
    cli_line_splitter_end(&splitter, Sink::on_line, &sink);
    ASSERT_EQ(sink.lengths.size(), 4u);
    EXPECT_EQ(sink.lengths[0], long_log.size() - 1) << "10,000 characters fit a line";
    EXPECT_EQ(sink.lengths[1], 16383u) << "a longer line keeps its first 16,383 characters";
    ASSERT_EQ(log.reports.size(), 4u);
    EXPECT_EQ(log.reports[0].second, std::string(239, 'x'));
    EXPECT_EQ(log.reports[1].second, std::string(239, 'y')) << "the cut line's start still reports";
    EXPECT_EQ(log.reports[2], (ProgressLog::Report{1.0f, "write"})) << "carriage returns are dropped";
    EXPECT_EQ(log.reports[3].second, "tail without a line feed");
}

TEST(CodegenHostProgress, TheTailKeepsTheLastLineAndTheLastError)
{
    CliTail tail{};
    // From a JSON line the message is kept, not the line itself; from plain text, as further down,
    // the line is kept.
    cli_tail_note(&tail, R"({"event":"phase","phase":"read","message":"Reading the disc","pct":0.05})");
    EXPECT_STREQ(tail.last_line, "Reading the disc");
    EXPECT_STREQ(tail.last_error, "");
    cli_tail_note(&tail, R"({"event":"error","message":"the boot program is short"})");
    EXPECT_STREQ(tail.last_error, "the boot program is short") << "an error event counts as an error line";
    cli_tail_note(&tail, R"({"event":"log","message":""})");
    cli_tail_note(&tail, "");
    EXPECT_STREQ(tail.last_line, "the boot program is short") << "empty lines and messages change nothing";
    cli_tail_note(&tail, R"({"event":"log","message":"linking failed"})");
    EXPECT_STREQ(tail.last_error, "linking failed") << "a message naming a failure counts";
    cli_tail_note(&tail, "plain words");
    EXPECT_STREQ(tail.last_line, "plain words");
    EXPECT_STREQ(tail.last_error, "linking failed");
    cli_tail_note(&tail, "Fatal: out of disc");
    EXPECT_STREQ(tail.last_error, "Fatal: out of disc");
    // The line of 1,006 characters counts as an error because of its first word, but only 479
    // characters are kept.
    cli_tail_note(&tail, ("Error " + std::string(1000, 'e')).c_str());
    EXPECT_EQ(std::strlen(tail.last_error), 479u);
}

TEST(CodegenHostProgress, AResultNamesTheToolchainItUsed)
{
    TempDir tmp;
    HostEnv host(tmp);
    const std::string bin = tmp.file("pack/bin");
    fs::create_directories(bin);
    handle_progress_line(("{\"event\":\"result\",\"toolchain_bin\":\"" + tmp.file("missing/bin") + "\"}").c_str(),
                         nullptr, nullptr);
    EXPECT_STREQ(g_cli_toolchain_bin, "") << "a folder that is not there is not taken";
    handle_progress_line(("{\"event\":\"result\",\"toolchain_bin\":\"" + bin + "\"}").c_str(), nullptr, nullptr);
    EXPECT_EQ(std::string(g_cli_toolchain_bin), bin);
    // The children are given the pack, which is the parent of its bin folder. The null check comes
    // first because a std::string must not be made from a null pointer.
    ASSERT_NE(codegen_host_child_env_get("KIVREL_TOOLCHAIN_DIR"), nullptr);
    EXPECT_EQ(std::string(codegen_host_child_env_get("KIVREL_TOOLCHAIN_DIR")), tmp.file("pack"));
}

// The generator's children always learn the temporary folder, from this process or the system.
TEST(CodegenHostSetup, ChildrenAreToldTheTemporaryFolder)
{
    TempDir tmp;
    HostEnv host(tmp);
    // All entries are gathered, not just the first, so the comparison with a list of one also
    // fails on a TMPDIR given twice.
    const auto tmpdir_entries = [] {
        std::vector<std::string> found;
        for (const std::string& entry : codegen_host_child_envp())
            if (entry.rfind("TMPDIR=", 0) == 0)
                found.push_back(entry);
        return found;
    };
    host.env.set("TMPDIR", tmp.path().c_str());
    EXPECT_EQ(tmpdir_entries(), std::vector<std::string>{"TMPDIR=" + tmp.path()});
    // With the variable unset, the value has to come from the system's choice of folder, which the
    // next check asks for in the same environment.
    host.env.set("TMPDIR", nullptr);
    EXPECT_EQ(tmpdir_entries(), std::vector<std::string>{"TMPDIR=" + fs::temp_directory_path().string()});
}

TEST(CodegenHostSetup, ChoicesAreKeptInTheFourPlacesAndTheBuiltInBiosDeletesThem)
{
    TempDir tmp;
    HostEnv host(tmp);
    ProjectTree tree(tmp);
    SetupPlaces places(tree);
    const std::string bios = write_bios(tmp.file("dumps/mine.bin"), 524288, 1);
    host_persist_setup(nullptr, "/discs/game.cue", bios.c_str());
    EXPECT_EQ(g_wizard_bios_explicit, 1);
    EXPECT_EQ(std::string(g_wizard_bios), bios);
    for (const std::string& folder : places.folders) {
        EXPECT_EQ(test_read_file(folder + "/bios.cfg"), bios + "\n") << folder;
        EXPECT_EQ(test_read_file(folder + "/disc.cfg"), "/discs/game.cue\n") << folder;
    }
    // The built-in BIOS is an empty choice: every bios.cfg goes, the disc stays.
    host_persist_setup(nullptr, nullptr, "");
    // The flag stays 1 while the path is empty. The two together mean that the built-in BIOS was
    // chosen; a flag of 0 means that no choice was made.
    EXPECT_EQ(g_wizard_bios_explicit, 1);
    EXPECT_STREQ(g_wizard_bios, "");
    for (const std::string& folder : places.folders) {
        EXPECT_FALSE(fs::exists(folder + "/bios.cfg")) << folder;
        EXPECT_TRUE(fs::exists(folder + "/disc.cfg")) << folder;
    }
    // A named file that is not there is no BIOS either.
    host_persist_setup(nullptr, nullptr, tmp.file("gone.bin").c_str());
    EXPECT_FALSE(fs::exists(tree.file("bios.cfg")));
}

TEST(CodegenHostSetup, BiosForTheGenerator)
{
    TempDir tmp;
    HostEnv host(tmp);
    ProjectTree tree(tmp);
    SetupPlaces places(tree);
    char out[1100];

    // A retail image found by its size and checksum is adopted.
    const std::string retail = write_bios(tree.file("bios/SCPH1001.BIN"), 524288, kRetailCrc);
    // A hit does more than fill the caller's buffer: the path also goes into g_wizard_bios and the
    // bios.cfg files. The next step has to undo this before it can test another case.
    ASSERT_EQ(resolve_bios_arg(out), 1);
    EXPECT_EQ(std::string(out), retail);
    EXPECT_EQ(std::string(g_wizard_bios), retail);
    EXPECT_EQ(test_read_file(tree.file("bios.cfg")), retail + "\n");
    EXPECT_EQ(test_read_file(tree.cwd + "/bios.cfg"), retail + "\n");

    // A bios.cfg naming a missing file is the built-in choice: no search, no BIOS.
    g_wizard_bios[0] = '\0';
    test_write_file(tree.file("bios.cfg"), tmp.file("moved-away.bin") + "\n");
    // The first part can have left the retail path in these two files, and either could still
    // supply it. The image itself stays where it was, so a 0 below shows that it was not searched
    // for.
    fs::remove(tree.cwd + "/bios.cfg");
    fs::remove(g_build_dir + std::string("/bios.cfg"));
    EXPECT_EQ(resolve_bios_arg(out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_STREQ(g_wizard_bios, "") << "nothing was adopted";

    // Only an image of exactly the retail size and checksum is taken.
    fs::remove(tree.file("bios.cfg"));
    // One byte too long but with the right checksum, then the right size with the lowest bit of
    // the checksum flipped: each file breaks one condition alone.
    write_bios(tree.file("bios/SCPH1001.BIN"), 524289, kRetailCrc);
    EXPECT_EQ(resolve_bios_arg(out), 0) << "524,289 bytes";
    write_bios(tree.file("bios/SCPH1001.BIN"), 524288, kRetailCrc ^ 1);
    EXPECT_EQ(resolve_bios_arg(out), 0) << "another checksum";
    EXPECT_FALSE(fs::exists(tree.file("bios.cfg")));

    // Found in a parent folder's "system" under another of the names.
    const std::string up = write_bios(tmp.file("system/scph-1001.bin"), 524288, kRetailCrc);
    ASSERT_EQ(resolve_bios_arg(out), 1);
    EXPECT_EQ(std::string(out), up);
}

TEST(CodegenHostSetup, DiscSetsAndTheirRecording)
{
    TempDir tmp;
    HostEnv host(tmp);
    ProjectTree tree(tmp);
    SetupPlaces places(tree);
    const std::string log = tmp.file("python.log");
    std::snprintf(g_python, sizeof g_python, "%s", make_recording_python(tmp.file("python"), log).c_str());
    std::snprintf(g_cli_path, sizeof g_cli_path, "%s", tree.file("kivrel/kivrel_cli.py").c_str());
    std::snprintf(g_game_toml, sizeof g_game_toml, "%s", tree.file("game.toml").c_str());

    // Three discs with an empty second: disc.cfg keeps the empty line, and the set is not recorded.
    const char* const gap[] = {"/d/one.cue", nullptr, "/d/three.cue"};
    // An empty disc in the middle keeps its place, so the count stays 3 and the third disc stays
    // on the third line. The set then has a gap, and host_update_disc_set() returns without a
    // report.
    host_persist_setup_discs(nullptr, gap, 3, nullptr);
    EXPECT_EQ(g_wizard_disc_count, 3);
    EXPECT_EQ(g_wizard_bios_explicit, 0) << "no BIOS argument is no choice";
    for (const std::string& folder : places.folders)
        EXPECT_EQ(test_read_file(folder + "/disc.cfg"), "/d/one.cue\n\n/d/three.cue\n") << folder;
    ProgressLog progress;
    host_update_disc_set(ProgressLog::record, &progress);
    EXPECT_TRUE(progress.reports.empty());
    EXPECT_FALSE(fs::exists(log)) << "the recording script did not run";

    // Two discs are recorded through the generator's script, in order.
    const char* const pair[] = {"/d/one.cue", "/d/two.cue", ""};
    // The last entry is empty and falls away: of three entries given, two count.
    host_persist_setup_discs(nullptr, pair, 3, nullptr);
    EXPECT_EQ(g_wizard_disc_count, 2);
    host_update_disc_set(ProgressLog::record, &progress);
    const auto runs = recorded_runs(log);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{tree.file("kivrel/tools/new_project_layout/update_disc_set.py"),
                                                 "--game-toml", tree.file("game.toml"), "/d/one.cue", "/d/two.cue"}));
    ASSERT_EQ(progress.reports.size(), 1u);
    EXPECT_EQ(progress.reports[0], (ProgressLog::Report{0.03f, "Recording the disc set\u2026"}));

    // All empty: nothing is written.
    fs::remove(tree.file("disc.cfg"));
    const char* const none[] = {"", nullptr};
    host_persist_setup_discs(nullptr, none, 2, nullptr);
    EXPECT_FALSE(fs::exists(tree.file("disc.cfg")));
}

TEST(CodegenHostSetup, LoopBreakerNoteForARecentGenerate)
{
    TempDir tmp;
    HostEnv host(tmp);
    ProjectTree tree(tmp);
    g_cfg = &kCodegenConfig;
    std::snprintf(g_project_root, sizeof g_project_root, "%s", tree.root.c_str());
    fs::create_directories(tree.file("generated"));
    // The configured marker is SCES_904.18_dispatch.c, so this file shows that something was
    // generated under another name, the case the first note is about.
    test_write_file(tree.file("generated/SLUS_000.00_dispatch.c"), "");
    // The time is passed in, so the limit can be tested to the second without the clock: 21,600
    // seconds are six hours and count, 21,601 do not.
    const std::time_t now = 1800000000;
    // The stamp is the time of the Generate in seconds, as text. A negative argument puts it in
    // the future: -5 writes 1800000005.
    const auto stamp = [&](long long seconds_ago) {
        test_write_file(tree.file(".kivrel_last_generate"), std::to_string(now - seconds_ago) + "\n");
    };
    stamp(21600);
    const char* note = host_loop_breaker_note_at(now);
    ASSERT_NE(note, nullptr) << "six hours ago still counts";
    EXPECT_STREQ(note,
                 "A Generate completed here recently, yet the launcher still cannot find "
                 "generated/SCES_904.18_dispatch.c. generated/ contains: SLUS_000.00_dispatch.c. Running Generate "
                 "again will very likely loop \u2014 please report this to the port maintainer: the project's "
                 "boot-EXE names disagree.");
    stamp(21601);
    EXPECT_EQ(host_loop_breaker_note_at(now), nullptr);
    stamp(-5);
    EXPECT_EQ(host_loop_breaker_note_at(now), nullptr) << "a stamp in the future";
    test_write_file(tree.file(".kivrel_last_generate"), "soon\n");
    EXPECT_EQ(host_loop_breaker_note_at(now), nullptr);
    // A fresh stamp, so that the null below comes from the marker made next and not from the
    // stamp's age.
    stamp(10);
    test_write_file(tree.file("generated/SCES_904.18_dispatch.c"), "");
    EXPECT_EQ(host_loop_breaker_note_at(now), nullptr) << "nothing is missing";
    host_clear_generate_stamp();
    EXPECT_FALSE(fs::exists(tree.file(".kivrel_last_generate")));

    // generated/ deleted after that Generate: the stamp is stale, and said so, not a disagreement of names.
    stamp(10);
    fs::remove_all(tree.file("generated"));
    note = host_loop_breaker_note_at(now);
    ASSERT_NE(note, nullptr);
    EXPECT_STREQ(note, "generated/ holds no *_dispatch.c since the last Generate here (it was removed or emptied), so "
                       "that Generate's stamp is stale: run Generate again.");
    EXPECT_FALSE(fs::exists(tree.file(".kivrel_last_generate"))) << "the stale stamp goes";
    // The call before deleted the stamp, so the note comes once and the second call has nothing to
    // go on.
    EXPECT_EQ(host_loop_breaker_note_at(now), nullptr);
}

// Each step removes the cause of one refusal and meets another: tools not ready, no disc, a root
// in the temporary folder, a BIOS that is gone. Moving a check to another place in the host can
// change which message comes first.
TEST(CodegenHostSetup, GenerateRefusesWhatCannotWork)
{
    TempDir tmp;
    HostEnv host(tmp);
    ProjectTree tree(tmp);
    char out[512] = "", message[256] = "";
    EXPECT_EQ(host_prepare_generate("/d/game.cue", out, sizeof out, message, sizeof message, nullptr, nullptr), 0);
    EXPECT_STREQ(message, "Local codegen tools are not available.");
    g_ready = 1;
    EXPECT_EQ(host_prepare_generate("", out, sizeof out, message, sizeof message, nullptr, nullptr), 0);
    EXPECT_STREQ(message, "No disc selected.");
    // A root inside the system's temporary folder.
    tree.env.set("TMPDIR", tmp.path().c_str());
    // TMPDIR now names the test's own folder, which holds the tree, so this root counts as
    // temporary. Further down TMPDIR moves to another folder, as the same refusal would otherwise
    // hide the one about the BIOS.
    std::snprintf(g_project_root, sizeof g_project_root, "%s", tree.root.c_str());
    EXPECT_EQ(host_prepare_generate("/d/game.cue", out, sizeof out, message, sizeof message, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(message).rfind("This game is running from a temporary folder (" + tree.root + ")", 0), 0u)
        << message;
    // A wizard BIOS that vanished.
    tree.env.set("TMPDIR", tmp.file("systmp").c_str());
    const std::string log = tmp.file("python.log");
    host.env.set("DORVIK_PYTHON", make_recording_python(tmp.file("python"), log).c_str());
    std::snprintf(g_wizard_bios, sizeof g_wizard_bios, "%s", tmp.file("gone.bin").c_str());
    EXPECT_EQ(host_prepare_generate("/d/game.cue", out, sizeof out, message, sizeof message, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(message), "Staged BIOS not found: " + tmp.file("gone.bin"));
    EXPECT_FALSE(fs::exists(log)) << "the generator did not run";
}

TEST(CodegenHostSetup, GenerateCommandLineWithAndWithoutBios)
{
    TempDir tmp;
    HostEnv host(tmp);
    ProjectTree tree(tmp);
    TrenloLauncherCGameInfo info{};
    // The apply call sets up the host's globals and also the function pointers in info that the
    // second half uses.
    kivrel_codegen_host_apply(&info, &kCodegenConfig);
    ASSERT_EQ(g_ready, 1);
    const std::string log = tmp.file("python.log");
    host.env.set("DORVIK_PYTHON", make_recording_python(tmp.file("python"), log).c_str());
    const std::string disc = tmp.file("discs/a b.cue");
    // "--bios" and its path go between this part and the next, so the two expected command lines
    // differ only there. The disc's name has a blank and must stay one argument.
    const std::vector<std::string> head = {tree.file("kivrel/kivrel_cli.py"),
                                           "generate",
                                           "--project-root",
                                           tree.root,
                                           "--config",
                                           tree.file("game.toml"),
                                           "--disc",
                                           disc};
    const std::vector<std::string> tail = {"--gen-marker", "SCES_904.18_dispatch.c", "--json-progress"};
    char out[512] = "", message[256] = "";

    // bios.cfg names a missing file and the wizard chose nothing: no "--bios", and no retail image is
    // searched for even though one lies where the search would look.
    test_write_file(tree.file("bios.cfg"), tmp.file("moved-away.bin") + "\n");
    write_bios(tree.file("bios/SCPH1001.BIN"), 524288, kRetailCrc);
    ASSERT_EQ(host_prepare_generate(disc.c_str(), out, sizeof out, message, sizeof message, nullptr, nullptr), 1)
        << message;
    std::vector<std::string> expected = head;
    expected.insert(expected.end(), tail.begin(), tail.end());
    auto runs = recorded_runs(log);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], expected);
    EXPECT_EQ(std::string(out), disc);
    EXPECT_TRUE(fs::exists(tree.file(".kivrel_last_generate")));

    // The wizard's BIOS goes as a full path.
    fs::remove(log);
    const std::string bios = write_bios(tmp.file("my bios.bin"), 524288, 7);
    // The choice replaces the bios.cfg that named a missing file and sets the wizard's BIOS, so
    // the next run finds one. The log was removed because runs are added to it.
    info.persist_setup(info.persist_user, disc.c_str(), bios.c_str());
    ASSERT_EQ(info.generate(disc.c_str(), out, sizeof out, message, sizeof message, nullptr, nullptr), 1) << message;
    expected = head;
    expected.push_back("--bios");
    expected.push_back(bios);
    expected.insert(expected.end(), tail.begin(), tail.end());
    runs = recorded_runs(log);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], expected);
}

TEST(CodegenHostSetup, AFailedGenerateSaysWhy)
{
    TempDir tmp;
    HostEnv host(tmp);
    ProjectTree tree(tmp);
    TrenloLauncherCGameInfo info{};
    kivrel_codegen_host_apply(&info, &kCodegenConfig);
    const std::string log = tmp.file("python.log");
    struct Case {
        const char* rule;
        const char* then;
        const char* message;
    };
    // Exit code 3 means a failed disc check. An error message is put after the fixed words, and
    // with none a likely cause stands instead. For other codes the number is given, with the last
    // line if there was one, even when it was no error.
    const Case cases[] = {
        {"exit 3 with an error line", "echo '{\"event\":\"error\",\"message\":\"not this game\"}'; exit 3",
         "Disc verification failed: not this game"},
        {"exit 3 with nothing said", "exit 3", "Disc verification failed (wrong dump)."},
        {"another code names the last line", "echo 'just stopping'; exit 5",
         "kivrel generate failed (exit 5): just stopping"},
        {"another code with nothing said", "exit 1", "kivrel generate failed (exit 1)."},
    };
    for (const Case& c : cases) {
        host.env.set("DORVIK_PYTHON", make_recording_python(tmp.file("python"), log, c.then).c_str());
        char out[512] = "", message[256] = "";
        EXPECT_EQ(info.generate("/d/x.cue", out, sizeof out, message, sizeof message, nullptr, nullptr), 0) << c.rule;
        EXPECT_STREQ(message, c.message) << c.rule;
        // A stamp after a failure would make the loop-breaker note speak of a Generate that never
        // completed.
        EXPECT_FALSE(fs::exists(tree.file(".kivrel_last_generate"))) << c.rule;
    }
}

// A generate has no time limit: only the launcher's cancel ends a generator that goes on, with its whole
// process group.
TEST(CodegenHostSetup, TheLaunchersCancelEndsAGenerateThatGoesOn)
{
    TempDir tmp;
    HostEnv host(tmp);
    ProjectTree tree(tmp);
    TrenloLauncherCGameInfo info{};
    kivrel_codegen_host_apply(&info, &kCodegenConfig);
    host.env.set("DORVIK_PYTHON",
                 make_recording_python(tmp.file("python"), tmp.file("python.log"),
                                       "echo '{\"event\":\"log\",\"message\":\"started\"}'; sleep 600 & wait")
                     .c_str());
    // Waiting for the text "started" makes sure that the child is running when the cancel comes.
    // The fraction is recorded as -1, since this test does not look at it.
    struct Cancel {
        static void on_progress(void* context, float, const char* text)
        {
            ProgressLog::record(context, -1, text);
            if (text && std::strcmp(text, "started") == 0)
                codegen_host_cancel_child();  // as the launcher's cancel does from its thread
        }
    };
    ProgressLog progress;
    char out[512] = "", message[256] = "";
    EXPECT_EQ(info.generate("/d/x.cue", out, sizeof out, message, sizeof message, Cancel::on_progress, &progress), 0);
    EXPECT_EQ(std::string(message).rfind("kivrel generate failed", 0), 0u) << message;
    EXPECT_FALSE(fs::exists(tree.file(".kivrel_last_generate")));
}

// A PS-X EXE around a guest program, loaded at its own base address.
std::vector<u8> guest_exe(const GuestImage& g)
{
    // The header fills one block of 2,048 bytes. The program after it is padded to whole blocks by
    // rounding up: 5,000 bytes give 7,047 / 2,048 = 3 blocks, or 6,144 bytes.
    std::vector<u8> exe(2048, 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    std::vector<u8> text = g.bytes;
    text.resize((text.size() + 2047) / 2048 * 2048);
    // Offset 0x10 holds the start address, 0x18 the load address and 0x1C the size of the text,
    // each little-endian. Start and load address are the same, so the program begins at its first
    // byte. The size is taken after the padding.
    psx_store_le32(exe.data() + 0x10, g.base);
    psx_store_le32(exe.data() + 0x18, g.base);
    psx_store_le32(exe.data() + 0x1C, static_cast<u32>(text.size()));
    exe.insert(exe.end(), text.begin(), text.end());
    return exe;
}

TEST(CodegenHostGenerate, TheRealGeneratorOnTheTestDiscEndToEnd)
{
    TempDir tmp;
    HostEnv host(tmp);
    ProjectTree tree(tmp);
    fs::create_directories(tree.file("build-release"));
    TrenloLauncherCGameInfo info{};
    kivrel_codegen_host_apply(&info, &kCodegenConfig);
    ASSERT_EQ(info.setup_required, 1) << "no generated sources yet";
    ASSERT_NE(info.generate, nullptr);
    ASSERT_NE(info.persist_setup, nullptr);

    const std::string bios = write_bios(tmp.file("dumps/SCPH1001.BIN"), 524288, kRetailCrc);
    info.persist_setup(info.persist_user, KV_TEST_DISC_CUE, bios.c_str());
    for (const std::string& folder : {tree.root, tree.cwd, tree.file("build-release")}) {
        EXPECT_EQ(test_read_file(folder + "/bios.cfg"), bios + "\n") << folder;
        EXPECT_EQ(test_read_file(folder + "/disc.cfg"), std::string(KV_TEST_DISC_CUE) + "\n") << folder;
    }

    ProgressLog progress;
    char out[512] = "", message[256] = "";
    ASSERT_EQ(info.generate(KV_TEST_DISC_CUE, out, sizeof out, message, sizeof message, ProgressLog::record, &progress),
              1)
        << message;
    EXPECT_STREQ(out, KV_TEST_DISC_CUE);
    ASSERT_FALSE(progress.reports.empty());
    EXPECT_EQ(progress.reports.front(), (ProgressLog::Report{0.02f, "Starting kivrel generate\u2026"}));
    EXPECT_EQ(progress.reports.back(), (ProgressLog::Report{1.0f, "Generate complete"}));
    // Fractions must not fall from one report to the next, or a progress bar would jump back.
    // Reports with a negative fraction carry text alone and are left out of the comparison.
    float last = 0;
    bool generator_phase = false;
    for (const auto& [fraction, text] : progress.reports) {
        if (fraction < 0)
            continue;
        EXPECT_GE(fraction, last) << text;
        last = fraction;
        generator_phase = generator_phase || text == "Reading the disc";
    }
    EXPECT_TRUE(generator_phase) << "the generator's own phases were passed on";
    EXPECT_TRUE(fs::is_regular_file(tree.file("generated/SCES_904.18_dispatch.c")));
    EXPECT_TRUE(fs::is_regular_file(tree.file("generated/SCES_904.18")));
    EXPECT_TRUE(fs::is_regular_file(tree.file(".kivrel_last_generate")));

    // The sources are there now: apply raises no set-up flag and clears the stamp.
    TrenloLauncherCGameInfo again{};
    kivrel_codegen_host_apply(&again, &kCodegenConfig);
    EXPECT_EQ(again.setup_required, 0);
    EXPECT_EQ(again.build_required, 0);
    EXPECT_FALSE(fs::exists(tree.file(".kivrel_last_generate")));
}

TEST(CodegenHostGenerate, ADiscWhoseProgramMissesTheGameTextFailsVerification)
{
    TempDir tmp;
    HostEnv host(tmp);
    ProjectTree tree(tmp);
    GuestImage g;
    std::string error;
    // The guest program plays the part of another game: the disc has a proper boot entry, but the
    // program it names does not match the project's game.
    ASSERT_TRUE(guest_image_load("hello", &g, &error)) << error;
    disc_fixture::ListedTree listed;
    // SYSTEM.CNF is where a disc names its boot program; the ";1" is the file version that ISO
    // 9660 puts after a name.
    const std::string cnf = "BOOT = cdrom:\\HELLO.EXE;1\r\n";
    listed.files = {{"SYSTEM.CNF", std::vector<u8>(cnf.begin(), cnf.end())}, {"HELLO.EXE", guest_exe(g)}};
    const std::string disc = tmp.write("other.iso", disc_fixture::build_listed_iso(listed));

    TrenloLauncherCGameInfo info{};
    kivrel_codegen_host_apply(&info, &kCodegenConfig);
    char out[512] = "", message[256] = "";
    EXPECT_EQ(info.generate(disc.c_str(), out, sizeof out, message, sizeof message, nullptr, nullptr), 0);
    // The words after the first colon are the generator's own, passed on behind the host's fixed
    // words for a failed disc check. The comparison stops before the digits of the address, which
    // depend on the guest program.
    EXPECT_EQ(std::string(message).rfind("Disc verification failed: the boot program loads at 0x", 0), 0u) << message;
    EXPECT_FALSE(fs::exists(tree.file("generated/SCES_904.18_dispatch.c")));
    EXPECT_FALSE(fs::exists(tree.file(".kivrel_last_generate")));
}

}  // namespace KV_TEST_FILE
