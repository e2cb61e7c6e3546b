// The overlay worker's decisions, one child process per case with an environment and a project tree of
// its own: where the capture file goes, what environment files give, the blocklist line, the staged
// compiler, the switches that change the compile command, and a capture path refused twice.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/memory.h"
#include "execution/fntrace.h"
#include "overlays/autocompile.h"
#include "overlays/autocompile_state.h"
#include "overlays/code_provider.h"
#include "overlays/overlay_autocapture.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_loader.h"
#include "overlays/pump_hooks.h"
#include "platform/process.h"
#include "psx_memory_map.h"
#include "startup/overlay_worker.h"
#include "startup/session_end.h"
#include "support/child_run.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

// A project with its game.toml folder and an executable's folder beside it, in one private folder.
struct WorkerTree {
    // The folder must stay the first member: members are initialised in the order they are
    // declared, and the three paths below read dir.path() while the object is built.
    TempDir dir;
    const fs::path project = fs::path(dir.path()) / "project";
    const fs::path exe = fs::path(dir.path()) / "bin";
    const fs::path elsewhere = fs::path(dir.path()) / "elsewhere";
    WorkerTree()
    {
        fs::create_directories(project);
        fs::create_directories(exe);
        fs::create_directories(elsewhere);
    }
    // A staged toolchain whose compiler.txt holds `compiler_line`.
    void stage_toolchain(const std::string& compiler_line) const
    {
        // The folder name and the layout under it are what the worker looks for beside the
        // executable: the script, the header in include and compiler.txt. The toolchain cases
        // match this folder in the worker's own lines.
        const fs::path t = exe / "overlay_toolchain";
        fs::create_directories(t / "include");
        test_write_file((t / "compile_overlays.py").string(), "# the compile script\n");
        // The header carries the hash that this very build's loader reports, so the staged
        // toolchain agrees with the program under test. The text needs 45 bytes with its final NUL
        // (35 up to 0x, eight digits, a newline), well inside the 96.
        char hash[96];
        std::snprintf(hash, sizeof hash, "#define PSX_OVERLAY_CODEGEN_HASH 0x%08X\n",
                      static_cast<unsigned>(overlay_loader_codegen_hash()));
        test_write_file((t / "include" / "overlay_codegen_hash.h").string(), hash);
        // The text is written byte for byte, so a case decides what follows the compiler's name:
        // CR LF, a tab or a plain newline.
        test_write_file((t / "compiler.txt").string(), compiler_line);
    }
    // Gives the settings the cases share. Fields not set here keep their defaults until a case's
    // adjust changes them, and game.toml is only a path: the tree does not create the file.
    OverlayWorkerSettings settings() const
    {
        OverlayWorkerSettings s;
        s.exe_dir = exe;
        s.project_root = project;
        s.game_toml = project / "game.toml";
        s.game_id = "SLUS_000.01";
        return s;
    }
};

// Runs the worker in a child and reports what it left: "configured", "autocapture", "backend" and the
// command it configured, after the worker's own lines.
ChildResult run_worker(const WorkerTree& tree, const std::function<void(OverlayWorkerSettings&)>& adjust,
                       const std::vector<std::string>& env)
{
    // The settings are adjusted in the parent and copied into the child's function by value, so
    // adjust may refer to locals of the calling test.
    OverlayWorkerSettings s = tree.settings();
    adjust(s);
    return run_in_child(
        [s] {
            // The outcome of the start is known only after the join. A false join becomes exit
            // code 1, which the refused capture path test expects; the table's cases expect 0.
            overlay_worker_start(s);
            if (!overlay_worker_join())
                return 1;
            int autocapture = 0;
            overlay_autocapture_get_status(&autocapture, nullptr, nullptr);
            // A bar follows each argument, so a check can match whole arguments: --gcc followed by
            // /bin/sh reads |--gcc|/bin/sh|, and a longer compiler path beginning with /bin/sh
            // would not match.
            std::string argv;
            for (const std::string& a : g_autocompile.argv)
                argv += a + "|";
            int offered = 0;
            overlay_autocapture_get_gates(nullptr, nullptr, nullptr, nullptr, &offered, nullptr);
            // The cases match parts of this text literally, so its wording, order and line breaks
            // are a contract with them. For example, "configured=0 autocapture=0 backend=3" spans
            // three values, and the offered checks include the newline on both sides.
            std::printf("configured=%d autocapture=%d backend=%d\ncommand=%s\nargv=%s\noffered=%d\n",
                        autocompile_configured(), autocapture, overlay_backend_active(), g_autocompile.command.c_str(),
                        argv.c_str(), offered);
            return 0;
        },
        tree.elsewhere.string(), env);
}

// The whole line that names the capture file, up to its newline, so a path that merely begins with
// the expected one does not pass.
std::string store_line(const fs::path& capture)
{
    return "kivrel: additive overlay capture store = " + capture.string() + " (+ .d history)\n";
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each row prepares a tree, adjusts the settings, runs the worker in a child and checks the text
// it printed. The checks run in the parent, where a failed expectation is reported and the
// remaining rows still run.
TEST(OverlayWorker, EachCaseSetsTheOverlayMachineryUpAsItsSettingsSay)
{
    struct Case {
        const char* name;
        // Runs before the child starts, and is the place to put files into the tree, such as an
        // environment file, a toolchain or an earlier capture.
        std::function<void(const WorkerTree&)> prepare;
        std::function<void(OverlayWorkerSettings&)> adjust;
        // Entries are either NAME=value or a bare NAME; they are added behind the bare names every
        // case gets from the loop below.
        std::vector<std::string> env;
        std::function<void(const WorkerTree&, const ChildResult&)> check;
    };
    const auto no_change = [](OverlayWorkerSettings&) {};
    const auto nothing = [](const WorkerTree&) {};
    // PATHs of the test's own that hold python3 and a C compiler alone, or a C++ compiler.
    TempDir cc_tools, cxx_tools;
    // Python is looked up on the PATH the test itself was started with. Both folders get it, so
    // that the compiler cases turn on the compiler alone and not on a missing python3.
    for (const TempDir* d : {&cc_tools, &cxx_tools})
        fs::create_symlink(platform_find_program("python3"), fs::path(d->path()) / "python3");
    // The search goes by the program's name, so a link to /bin/true is enough: the cases using
    // these folders check which compiler is chosen or refused, not what it builds.
    fs::create_symlink("/bin/true", fs::path(cc_tools.path()) / "gcc");
    fs::create_symlink("/bin/true", fs::path(cxx_tools.path()) / "c++");
    const std::string with_cc_only = "PATH=" + cc_tools.path(), with_cxx = "PATH=" + cxx_tools.path();
    const Case cases[] = {
        {"a relative capture path lies under the project root, not the working folder",
         nothing,
         no_change,
         {"PSX_OVERLAY_CAPTURES=caps/run.json"},
         [](const WorkerTree& t, const ChildResult& r) {
             // The child works in the elsewhere folder, so a path taken from the working folder
             // would print a different line here.
             EXPECT_TRUE(has(r.out, store_line(t.project / "caps" / "run.json"))) << r.out;
             // Nothing in the tree creates caps, so finding it shows that the worker made the
             // capture file's parent folder.
             EXPECT_TRUE(fs::is_directory(t.project / "caps"));
         }},
        {"a value from the executable's .kivrel.env resolves against that file's folder",
         [](const WorkerTree& t) {
             // The file lies in the executable's folder while the project root is another one,
             // which tells the two bases apart. The root store then gives
             // store/SLUS_000.01/overlay_captures.json under the executable's folder: the game id
             // adds a level.
             test_write_file((t.exe / ".kivrel.env").string(), "PSX_OVERLAY_CAPTURE_ROOT=store\n");
         },
         no_change,
         {"PSX_OVERLAY_CAPTURES", "PSX_OVERLAY_CAPTURE_ROOT"},
         [](const WorkerTree& t, const ChildResult& r) {
             EXPECT_TRUE(has(r.out, store_line(t.exe / "store" / "SLUS_000.01" / "overlay_captures.json"))) << r.out;
         }},
        {"single quotes are removed and a comment with = is ignored",
         [](const WorkerTree& t) {
             // Three readings would give three paths: taking the comment gives commented.json,
             // keeping the quotes leaves them in the name, and only trimming the blanks and
             // removing the quotes gives quoted.json.
             test_write_file((t.project / ".kivrel.env").string(),
                             "# PSX_OVERLAY_CAPTURES=commented.json\n  PSX_OVERLAY_CAPTURES = 'quoted.json'  \n"
                             "OTHER=1\n");
         },
         no_change,
         {"PSX_OVERLAY_CAPTURES", "PSX_OVERLAY_CAPTURE_ROOT"},
         [](const WorkerTree& t, const ChildResult& r) {
             EXPECT_TRUE(has(r.out, store_line(t.project / "quoted.json"))) << r.out;
         }},
        {"one blocklist address is one entry",
         nothing,
         [](OverlayWorkerSettings& s) { s.native_block = {0x80010000}; },
         {},
         [](const WorkerTree&, const ChildResult& r) {
             // The newline is part of the match, so the singular form is checked as well as the
             // number.
             EXPECT_TRUE(has(r.out, "kivrel: overlay native blocklist seeded with 1 entry\n")) << r.out;
         }},
        {"two blocklist addresses are entries",
         nothing,
         [](OverlayWorkerSettings& s) {
             s.native_block = {0x80010000, 0x80020000};
         },
         {},
         [](const WorkerTree&, const ChildResult& r) {
             EXPECT_TRUE(has(r.out, "kivrel: overlay native blocklist seeded with 2 entries\n")) << r.out;
         }},
        {"compiler.txt ending in CR LF names the compiler",
         [](const WorkerTree& t) { t.stage_toolchain("/bin/sh\r\n"); },
         no_change,
         {},
         [](const WorkerTree& t, const ChildResult& r) {
             EXPECT_TRUE(has(r.out, "kivrel: gcc tier using bundled toolchain (" +
                                        (t.exe / "overlay_toolchain").string() + ") with /bin/sh\n"))
                 << r.out;
             // The same name must reach the configured command, not only the printed line.
             EXPECT_TRUE(has(r.out, "|--gcc|/bin/sh|")) << r.out;
             EXPECT_TRUE(has(r.out, "configured=1 autocapture=1")) << r.out;
         }},
        {"compiler.txt ending in a tab names no file: said once, with the compiler PATH gives",
         [](const WorkerTree& t) { t.stage_toolchain("/bin/sh\t\n"); },
         no_change,
         {with_cxx},
         [&](const WorkerTree& t, const ChildResult& r) {
             // The check refers to the test's cxx_tools folder, which outlives the loop that calls
             // it.
             const std::string cxx = (fs::path(cxx_tools.path()) / "c++").string();
             // Only the line ending is taken off the name. The tab stays part of it, so /bin/sh
             // followed by a tab is a file that does not exist, although /bin/sh does.
             EXPECT_TRUE(has(r.out, "kivrel: overlay toolchain's compiler.txt names /bin/sh\t, which does not exist; " +
                                        cxx + " from PATH builds the overlays instead\n"))
                 << r.out;
             EXPECT_TRUE(has(r.out, "kivrel: gcc tier using bundled toolchain (" +
                                        (t.exe / "overlay_toolchain").string() + ") with " + cxx + "\n"))
                 << r.out;
             EXPECT_TRUE(has(r.out, "|--gcc|" + cxx + "|")) << r.out;
         }},
        // A C compiler alone builds no module: the search says that it found none, once, and nothing more.
        {"compiler.txt naming a missing compiler with no C++ compiler on PATH turns autocompile off in one line",
         [](const WorkerTree& t) { t.stage_toolchain("/nonexistent/kv-c++\n"); },
         no_change,
         {with_cc_only},
         [](const WorkerTree&, const ChildResult& r) {
             // The PATH given here has python3 and gcc, so the refusal can come only from the lack
             // of a C++ compiler: gcc is not taken in place of c++, g++ or clang++.
             EXPECT_TRUE(has(r.out, "kivrel: overlay autocompile off: no C++ compiler to build overlays with "
                                    "(compiler.txt names /nonexistent/kv-c++, which does not exist, and none of c++, "
                                    "g++ or clang++ is on PATH) (overlay gaps -> interpreter)\n"))
                 << r.out;
             // Each of these pieces belongs to a line that would claim a tier, a compiler or an
             // enabled autocompile after it was said to be off.
             for (const char* contradiction : {"gcc tier", "tcc tier", "autocompile enabled", "from PATH builds"})
                 EXPECT_FALSE(has(r.out, contradiction)) << contradiction << "\n" << r.out;
             EXPECT_TRUE(has(r.out, "configured=0 autocapture=0")) << r.out;
         }},
        {"without python3 on PATH the staged script is said to need it",
         [](const WorkerTree& t) { t.stage_toolchain("/bin/sh\n"); },
         no_change,
         {"PATH=/nonexistent"},
         [](const WorkerTree& t, const ChildResult& r) {
             // The compiler named by compiler.txt exists, so python3 is the one thing lacking, and
             // the message must give that reason with the script's full path.
             EXPECT_TRUE(has(r.out, "kivrel: overlay autocompile off: python3 is not on PATH, and the compile script " +
                                        (t.exe / "overlay_toolchain" / "compile_overlays.py").string() +
                                        " runs under it (overlay gaps -> interpreter)\n"))
                 << r.out;
             // The toolchain was staged, so the worker must not also report it as absent.
             EXPECT_FALSE(has(r.out, "no bundled toolchain")) << r.out;
         }},
        {"PSX_OVERLAY_AUTOCOMPILE_OFF=0 leaves autocompile on",
         nothing,
         [](OverlayWorkerSettings& s) {
             // The command comes from the settings, so no toolchain has to be staged, and the
             // variable is the one thing that could turn autocompile off. Its value 0 must count
             // as not set to off.
             s.has_compile_cmd = true;
             s.compile_cmd = "true";
         },
         {"PSX_OVERLAY_AUTOCOMPILE_OFF=0"},
         [](const WorkerTree&, const ChildResult& r) {
             // The match stops before the cache path, which this case leaves open.
             EXPECT_TRUE(has(r.out, "kivrel: overlay autocompile enabled (gcc); cache=")) << r.out;
             EXPECT_TRUE(has(r.out, "configured=1 autocapture=1")) << r.out;
         }},
        // What an earlier session captured is handed to the compiler at the first frame; an empty capture is not.
        {"a capture an earlier session left is offered to the compiler",
         [](const WorkerTree& t) {
             // With no capture path given, the capture file is the one directly in the
             // executable's folder, without a level for the game id. One entry in the list is what
             // makes it worth offering.
             test_write_file((t.exe / "overlay_captures.json").string(),
                             "[\n  {\n    \"schema\": \"kivrel overlay capture v3\",\n  }\n]\n");
         },
         [](OverlayWorkerSettings& s) {
             s.has_compile_cmd = true;
             s.compile_cmd = "true";
         },
         {},
         [](const WorkerTree&, const ChildResult& r) { EXPECT_TRUE(has(r.out, "\noffered=1\n")) << r.out; }},
        {"an empty capture is not offered",
         [](const WorkerTree& t) { test_write_file((t.exe / "overlay_captures.json").string(), "[\n\n]\n"); },
         [](OverlayWorkerSettings& s) {
             // The command is the same as in the case before, so the two differ only in whether
             // the list in the file has an entry. The file's mere existence must not be enough.
             s.has_compile_cmd = true;
             s.compile_cmd = "true";
         },
         {},
         [](const WorkerTree&, const ChildResult& r) { EXPECT_TRUE(has(r.out, "\noffered=0\n")) << r.out; }},
        {"PSX_OVERLAY_AUTOCOMPILE_OFF=1 configures nothing",
         nothing,
         [](OverlayWorkerSettings& s) {
             // A usable command is configured, so the zeros expected below come from the variable
             // and not from having nothing to run.
             s.has_compile_cmd = true;
             s.compile_cmd = "true";
         },
         {"PSX_OVERLAY_AUTOCOMPILE_OFF=1"},
         [](const WorkerTree&, const ChildResult& r) {
             EXPECT_TRUE(has(r.out, "kivrel: overlay autocompile disabled by environment\n")) << r.out;
             EXPECT_TRUE(has(r.out, "configured=0 autocapture=0")) << r.out;
         }},
        {"PSX_OVERLAY_AUTOCOMPILE_CMD replaces a configured tcc command",
         nothing,
         [](OverlayWorkerSettings& s) {
             // Both sources give a command, each with its own text, so the printed command tells
             // which one won. The tier must stay tcc when the command is replaced.
             s.backend = "tcc";
             s.has_compile_cmd_tcc = true;
             s.compile_cmd_tcc = "echo from-game-toml";
         },
         {"PSX_OVERLAY_AUTOCOMPILE_CMD=echo from-environment", "PSX_OVERLAY_BACKEND"},
         [](const WorkerTree&, const ChildResult& r) {
             EXPECT_TRUE(has(r.out, "kivrel: overlay autocompile command overridden by environment\n")) << r.out;
             EXPECT_TRUE(has(r.out, "command=echo from-environment\n")) << r.out;
             EXPECT_TRUE(has(r.out, "kivrel: overlay autocompile enabled (tcc)")) << r.out;
         }},
        {"without a command autocapture stays off and the provider is still set up",
         nothing,
         no_change,
         {"PSX_OVERLAY_AUTOCOMPILE_CMD"},
         [](const WorkerTree&, const ChildResult& r) {
             // With no compiler to hand the tier resolves to tcc; a resolved tier shows the provider was set up.
             EXPECT_TRUE(has(r.out, "configured=0 autocapture=0 backend=3")) << r.out;
             EXPECT_FALSE(has(r.out, "overlay autocompile enabled")) << r.out;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case keeps one case's files from reaching the next. It lives until
        // the check is done, as the checks look at its folders.
        WorkerTree tree;
        c.prepare(tree);
        std::vector<std::string> env = {"PSX_OVERLAY_CAPTURES",        "PSX_OVERLAY_CAPTURE_ROOT",
                                        "PSX_OVERLAY_AUTOCOMPILE_CMD", "PSX_OVERLAY_AUTOCOMPILE_OFF",
                                        "PSX_OVERLAY_BACKEND",         "PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN"};
        // The case's entries go last, so a value such as PSX_OVERLAY_CAPTURES=caps/run.json comes
        // after the bare name of the same variable.
        env.insert(env.end(), c.env.begin(), c.env.end());
        const ChildResult r = run_worker(tree, c.adjust, env);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        c.check(tree, r);
    }
}

// A capture path the runtime refuses, and a default beside the executable it refuses too, end start-up:
// the worker's failure is reported by the main thread after the join.
TEST(OverlayWorker, ACapturePathRefusedTwiceEndsStartUpOnTheMainThread)
{
    WorkerTree tree;
    // Four names of 200 characters and three slashes make 803 characters. Each name stays within
    // the usual limit of 255 for one component, so the folders can be created and it is the whole
    // path that is too long.
    const std::string deep =
        std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f') + "/" + std::string(200, 'g');
    const fs::path long_exe = tree.exe / deep;
    fs::create_directories(long_exe);
    // The capture variable and the executable's folder both lead into the deep folder: the first
    // makes the wanted path too long, the second its fallback.
    const ChildResult r =
        run_worker(tree, [&](OverlayWorkerSettings& s) { s.exe_dir = long_exe; },
                   {"PSX_OVERLAY_CAPTURES=" + (long_exe / "c.json").string(), "PSX_OVERLAY_CAPTURE_ROOT"});
    // Exit code 1 is the value returned after a false join, so the worker's failure came back to
    // the caller.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.err, "kivrel: overlay cache init failed: overlay capture path exceeds runtime limit\n")) << r.err;
}

// A session that ends while the compiler runs: the compile child is stopped with its group, the
// automatic capture's writer is joined, the snapshot it was writing is not lost and the capture file is
// written last, holding the block the disc loaded.
TEST(OverlayWorker, ASessionEndedMidCompileStopsTheChildAndWritesTheCaptures)
{
    WorkerTree tree;
    const fs::path capture = tree.project / "captures.json";
    const fs::path marker = tree.project / "child.pid";
    const ChildResult r = run_in_child(
        [&] {
            OverlayWorkerSettings s = tree.settings();
            s.has_compile_cmd = true;
            // The shell writes its own pid and then exec replaces it with sleep under that same
            // pid, so the marker names the process that is left running. A sleep of 60 seconds
            // keeps the compile unfinished when the session ends.
            s.compile_cmd = "echo $$ > " + marker.string() + "; exec sleep 60";
            overlay_worker_start(s);
            if (!overlay_worker_join())
                return 1;
            // The first block the disc loads once the game runs starts the capture.
            fntrace_restore_game_started(1);
            u8* ram = memory_get_ram_ptr();
            // Gives the block 64 different bytes, none of them zero: 1, 8, 15 and so on, up to 442
            // cut to 186 for the last.
            for (u32 i = 0; i < 64; i++)
                ram[0xA0000 + i] = static_cast<u8>(i * 7 + 1);
            // The two calls bracket a disc load in this order. The bytes already lie in RAM, so
            // the same place serves as the source of the second call.
            overlay_capture_before_dma(0xA0000, 64);
            overlay_capture_on_dma(0xA0000, 64, ram + 0xA0000);
            // Its first word ran in the interpreter, entered through KSEG0.
            g_dirty_ram_exec_pc_bitmap[0xA0000 >> 7] |= 1;
            dirty_ram_mark_page_run(0xA0000);
            g_dirty_ram_dispatch_pc_bitmap[0xA0000 >> 7] |= 1;
            g_dirty_ram_dispatch_seg_bitmap[1][0xA0000 >> 7] |= 1;
            // Both jobs have to be under way before the shutdown, or it would have nothing to stop
            // and join. Exit code 2 tells this failure from the worker's 1.
            if (!code_provider_active()->request() || !autocap_write_start())
                return 2;
            // The compile child has started once it wrote its pid.
            for (int i = 0; i < 240000 * kSanitizedWaitScale && !fs::exists(marker); i++)
                usleep(500);
            const long pid = std::atol(test_read_file(marker.string()).c_str());
            shutdown_runtime();
            // Neither starts at 0, so the zeros expected below have to come from the call.
            int state = -1, job = -1;
            overlay_autocapture_get_gates(nullptr, &state, &job, nullptr, nullptr, nullptr);
            std::printf("child_ended=%d\nbusy=%d\nwrite_state=%d\njob=%d\n", test_process_ended(pid) ? 1 : 0,
                        autocompile_busy(), state, job);
            return 0;
        },
        tree.elsewhere.string(), {"PSX_OVERLAY_CAPTURES=" + capture.string(), "PSX_OVERLAY_AUTOCOMPILE_CMD"});
    // Stops here on failure, since a child that left early printed no values and the lookups below
    // would throw.
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const auto values = child_reported_values(r.out);
    EXPECT_EQ(values.at("child_ended"), "1") << "no compile child is left";
    EXPECT_EQ(values.at("busy"), "0");
    EXPECT_EQ(values.at("write_state"), "0") << "the autocapture writer was joined";
    EXPECT_EQ(values.at("job"), "0");
    ASSERT_TRUE(fs::exists(capture)) << r.out;
    // The block was loaded at 0xA0000, and the capture records it by its KSEG0 address, 0x80000000
    // higher.
    EXPECT_TRUE(has(test_read_file(capture.string()), "\"load_addr\": \"0x800A0000\""))
        << "the loaded block is in the captures";
}

}  // namespace KV_TEST_FILE
