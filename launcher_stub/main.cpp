// The launcher stub: the small program an end user starts. It fixes the presentation settings through the
// environment, finds the game executable beside itself or in a build folder, runs it and waits for it.
//
// It shares nothing with the game: everything it hands over travels through the inherited environment and
// the working folder. It is deliberately self-contained (no runtime library), so it stays small and starts
// instantly. Exit code: 0 once the game has run and ended, whatever the game's own result; 1 when the game
// could not be started.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct StubVariable {
    const char* name;
    const char* value;
};

// The game reads each of these at start-up as an override of the matching setting. Set in this order, and
// over whatever the user's environment already holds.
constexpr StubVariable k_stub_variables[] = {
    {"PSX_RENDER_THREAD", "1"},       {"PSX_PRESENT_THREAD", "1"}, {"PSX_FRAME_GEN", "0"},
    {"PSX_FRAME_INTERPOLATION", "0"}, {"PSX_VSYNC", "0"},          {"PSX_FPS_TELEMETRY", "0"},
    {"PSX_WS_FORCE_FULLSCREEN", "1"}, {"PSX_WS_FORCE_3D", "1"},    {"PSX_WS_FORCE_2D", "0"},
    {"PSX_ASPECT_RATIO", "16:9"},
};

// The stub's own path, from the kernel rather than argv[0], so it holds however the stub was started.
// Empty when it cannot be read.
std::string stub_own_path()
{
    std::string path(256, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);  // the link may have been cut short: read it again with more room
    }
}

// The folder part of `path`: everything before the last '/', or the whole path when there is none.
std::string stub_own_folder(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return path;
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool stub_path_present(const std::string& path)
{
    // Any entry of that name counts, a folder included; starting it then fails and is reported as such.
    return access(path.c_str(), F_OK) == 0;
}

struct GameCandidate {
    std::string exe;
    std::string working_folder;
};

// The packaged release folder beside the stub wins; then a game beside the stub; then a developer build
// folder. The last is not tested: when it is missing too, starting it fails.
GameCandidate stub_find_game(const std::string& folder)
{
    std::string release = folder + "/build-release";
    if (stub_path_present(release + "/Kelvarion"))
        return {release + "/Kelvarion", release};
    if (stub_path_present(folder + "/Kelvarion"))
        return {folder + "/Kelvarion", folder};
    return {folder + "/build/Kelvarion", folder};
}

// Starts the game with no arguments of its own and the inherited environment, in `game.working_folder`.
// Returns false when it could not be started; otherwise waits for it to end.
bool stub_run_game(const GameCandidate& game)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    int rc = posix_spawn_file_actions_addchdir_np(&actions, game.working_folder.c_str());
    pid_t child = 0;
    if (rc == 0) {
        char* argv[] = {const_cast<char*>(game.exe.c_str()), nullptr};
        rc = posix_spawn(&child, game.exe.c_str(), &actions, nullptr, argv, environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "kivrel: cannot start %s: %s\n", game.exe.c_str(), std::strerror(rc));
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

}  // namespace

int main()
{
    // The stub's own arguments are deliberately not passed on: the game starts with none.
    for (const StubVariable& v : k_stub_variables)
        setenv(v.name, v.value, 1);

    std::string self = stub_own_path();
    if (self.empty()) {
        std::fprintf(stderr, "kivrel: cannot find the launcher's own folder: %s\n", std::strerror(errno));
        return 1;
    }
    std::string folder = stub_own_folder(self);
    // The stub works from its own folder. Every path below is absolute, so nothing hangs on this succeeding.
    if (chdir(folder.c_str()) != 0) {
    }

    GameCandidate game = stub_find_game(folder);
    return stub_run_game(game) ? 0 : 1;
}
