// The launcher stub, run the way a user runs it: a copy of the built program in a folder of its own, with
// stand-in games around it that record how they were started.
#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The three places the stub looks for the game, in the order it looks.
enum class Place { Release, Beside, Build };

struct PlaceInfo {
    const char* folder;  // relative to the stub's folder, with its trailing '/'
    const char* name;
};

constexpr PlaceInfo k_places[] = {{"build-release/", "release"}, {"", "beside"}, {"build/", "build"}};
constexpr Place k_all_places[] = {Place::Release, Place::Beside, Place::Build};

const char* place_folder(Place place) { return k_places[static_cast<int>(place)].folder; }
const char* place_name(Place place) { return k_places[static_cast<int>(place)].name; }

// What the game must find in its environment, whatever the user had set.
const std::map<std::string, std::string> k_presentation_values = {
    {"PSX_RENDER_THREAD", "1"},       {"PSX_PRESENT_THREAD", "1"}, {"PSX_FRAME_GEN", "0"},
    {"PSX_FRAME_INTERPOLATION", "0"}, {"PSX_VSYNC", "0"},          {"PSX_FPS_TELEMETRY", "0"},
    {"PSX_WS_FORCE_FULLSCREEN", "1"}, {"PSX_WS_FORCE_3D", "1"},    {"PSX_WS_FORCE_2D", "0"},
    {"PSX_ASPECT_RATIO", "16:9"},
};

// A user environment that disagrees with every one of them, plus a variable of the user's own.
const std::map<std::string, std::string> k_user_values = {
    {"PSX_RENDER_THREAD", "0"},
    {"PSX_PRESENT_THREAD", "0"},
    {"PSX_FRAME_GEN", "1"},
    {"PSX_FRAME_INTERPOLATION", "1"},
    {"PSX_VSYNC", "1"},
    {"PSX_FPS_TELEMETRY", "1"},
    {"PSX_WS_FORCE_FULLSCREEN", "0"},
    {"PSX_WS_FORCE_3D", "0"},
    {"PSX_WS_FORCE_2D", "1"},
    {"PSX_ASPECT_RATIO", "4:3"},
    {"KV_STUB_TEST_USER_VALUE", "kept"},
};

// A temporary folder holding "stub/" (a copy of the stub, never a link: it finds its folder through the
// kernel's view of its own executable) and "elsewhere/", the folder the stub is started from.
class StubFolder {
public:
    StubFolder()
    {
        fs::create_directories(stub_dir());
        fs::create_directories(elsewhere_dir());
        fs::copy_file(KV_LAUNCHER_STUB_PATH, stub_dir() + "/Kelvarion_Start");
    }

    std::string stub_dir() const { return fs::weakly_canonical(m_dir.path()).string() + "/stub"; }
    std::string elsewhere_dir() const { return fs::weakly_canonical(m_dir.path()).string() + "/elsewhere"; }
    std::string game_path(Place place) const { return stub_dir() + "/" + place_folder(place) + "Kelvarion"; }
    std::string report_path(Place place) const { return m_dir.file(std::string("ran-") + place_name(place)); }

    // A stand-in game under `root` that records its arguments, path, working folder and environment in
    // the report of `place`, then ends with `ending` (a shell command).
    void add_game(const std::string& root, Place place, const std::string& ending) const
    {
        std::string folder = root + "/" + place_folder(place);
        fs::create_directories(folder);
        std::string path = folder + "Kelvarion";
        std::ofstream out(path);
        out << "#!/bin/sh\n"
            << "{ echo \"#argc=$#\"; echo \"#self=$0\"; echo \"#cwd=$(pwd -P)\"; env; } > '" << report_path(place)
            << "'\n"
            << ending << "\n";
        out.close();
        fs::permissions(path, fs::perms::owner_all);
    }
    void add_game(Place place, const std::string& ending) const { add_game(stub_dir(), place, ending); }

    // Runs the stub from "elsewhere/" with some arguments of its own and the user environment above.
    // Returns its exit code, or -1 when it did not exit normally.
    int run_stub() const
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; e++) {
            std::string entry = *e;
            if (!k_user_values.count(entry.substr(0, entry.find('='))))
                env.push_back(entry);
        }
        for (const auto& [name, value] : k_user_values)
            env.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        std::string stub = stub_dir() + "/Kelvarion_Start";
        // argv[0] is a bare name so that nothing can be learnt from it about where the stub lives.
        std::string args[] = {"Kelvarion_Start", "--fullscreen", "disc.cue"};
        char* argv[] = {args[0].data(), args[1].data(), args[2].data(), nullptr};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, elsewhere_dir().c_str());
        pid_t child = 0;
        int rc = posix_spawn(&child, stub.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            ADD_FAILURE() << "cannot start the stub: " << std::strerror(rc);
            return -1;
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The report of `place` as name -> value; empty when that game never ran.
    std::map<std::string, std::string> report(Place place) const
    {
        std::map<std::string, std::string> values;
        std::ifstream in(report_path(place));
        std::string line;
        while (std::getline(in, line)) {
            size_t eq = line.find('=');
            if (eq != std::string::npos)
                values.emplace(line.substr(0, eq), line.substr(eq + 1));
        }
        return values;
    }

private:
    TempDir m_dir;
};

struct StartCase {
    std::vector<Place> present;
    Place started;
    const char* working_folder;  // relative to the stub's folder
    const char* game_ending;     // how the stand-in game ends: its own result must not reach the stub
};

TEST(LauncherStub, StartsTheFirstGameFoundWithItsWorkingFolderAndThePresentationVariables)
{
    const StartCase cases[] = {
        {{Place::Release, Place::Beside, Place::Build}, Place::Release, "/build-release", "exit 7"},
        {{Place::Release, Place::Build}, Place::Release, "/build-release", "exit 0"},
        {{Place::Beside, Place::Build}, Place::Beside, "", "exit 1"},
        {{Place::Build}, Place::Build, "", "kill -KILL $$"},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(std::string("started from ") + place_name(c.started) + ", game ends with " + c.game_ending);
        StubFolder folder;
        for (Place place : c.present)
            folder.add_game(place, c.game_ending);

        EXPECT_EQ(folder.run_stub(), 0) << "the stub returns 0 once the game has ended, whatever its result";

        for (Place place : k_all_places) {
            if (place != c.started) {
                EXPECT_TRUE(folder.report(place).empty()) << "only the first game found runs";
            }
        }
        std::map<std::string, std::string> report = folder.report(c.started);
        ASSERT_FALSE(report.empty()) << "the first game found ran";
        EXPECT_EQ(report["#cwd"], folder.stub_dir() + c.working_folder);
        EXPECT_EQ(report["#argc"], "0") << "the stub's own arguments are not passed on";
        EXPECT_EQ(report["#self"], folder.game_path(c.started));
        for (const auto& [name, value] : k_presentation_values)
            EXPECT_EQ(report[name], value) << name << " overrides the user's own value";
        EXPECT_EQ(report["KV_STUB_TEST_USER_VALUE"], "kept") << "the rest of the environment is inherited";
    }
}

TEST(LauncherStub, ReturnsOneWhenNoGameIsBesideIt)
{
    StubFolder folder;
    // Games around the folder the stub is started from do not count: it looks only beside itself.
    for (Place place : k_all_places)
        folder.add_game(folder.elsewhere_dir(), place, "exit 0");

    EXPECT_EQ(folder.run_stub(), 1);
    for (Place place : k_all_places)
        EXPECT_TRUE(folder.report(place).empty());
}

}  // namespace
